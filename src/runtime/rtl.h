// The runtime's face towards the game: the game table and its registration.
// The frame (RtlRunFrame), traces and the frame-boundary audio sync come
// with the runtime-frame work.
#pragma once

#include <cstdint>

struct SaveLoadInfo;

// The game table; every function slot may be null.
struct RtlGameInfo {
  const char *title;                 // game identifier; null reads as "unknown"
  void (*init)();                    // once by SnesInit, after the ROM load, before the first reset
  void (*run_frame)();               // one guest frame
  void (*draw_ppu_frame)();          // composes the frame just run
  const void *unused;                // always null
  const char *save_prefix;           // save-state slot file prefix
  void (*snapshot_save)(SaveLoadInfo *sli);
  void (*snapshot_load)(SaveLoadInfo *sli, int version);
  void (*snapshot_loaded)(int version);
  void (*reset_hook_a)();
  void (*reset_hook_b)();
  uint32_t coverage_default;
  uint32_t min_snapshot_version;
  uint64_t (*rollback_bound)();
  uint64_t (*rollback_save)(uint8_t *buffer, uint64_t capacity);
  bool (*rollback_load)(const uint8_t *buffer, uint64_t size);
  const char *(*snapshot_identity)();
  bool (*load_preflight)(const uint8_t *payload, uint64_t size);
  bool (*saveload_gate)();
  bool (*pre_frame)(uint32_t *input);
  void (*post_frame)();
};

extern const RtlGameInfo *g_rtl_game_info;
// Frames run since the last reset.
extern uint32_t snes_frame_counter;

void RtlRegisterGame(const RtlGameInfo *info);
const char *rtl_game_title();
