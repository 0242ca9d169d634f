// The runtime's face towards the game: the game table and its
// registration, and RtlRunFrame, which prepares the input, runs one guest
// frame under the watchdog, writes the optional state traces and brings the
// audio unit up to the frame boundary.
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
  // The CPU master clock the extension (the payload's bytes after the
  // machine, already passed by the preflight) installs, when it carries
  // one; the dry pass holds the chips' clocks against it.  Null or false:
  // the live clock stays.
  bool (*loaded_machine_clock)(const uint8_t *extension, uint64_t size, uint64_t *clock);
};

extern const RtlGameInfo *g_rtl_game_info;
// Frames run since the last reset.
extern uint32_t snes_frame_counter;
// Called after each frame's game code with the frame counter and WRAM.
typedef void RtlFrameDumpFn(uint32_t frame, const uint8_t *wram);
extern RtlFrameDumpFn *g_framedump_callback;

// Stores the table (it stays registered for the process) and returns what
// the MSU-1 start-up gives.
int RtlRegisterGame(const RtlGameInfo *info);
// The state traces (DIDEDIRORO_*_TRACE_FILE) as in a process that never
// ran a frame: open files closed, the variables read again at the next.
void RtlStateTracesResetForTests();
const char *rtl_game_title();
// One frame; the input word holds pad 1 in bits 0-11 and pad 2 in bits
// 12-23.  Always returns 0.
int RtlRunFrame(uint32_t input);
// Runs body so that a watchdog trip inside it first calls on_abandon, which
// puts back every hook and flag body installs for the duration of a call,
// and then goes on to the jump point RtlRunFrame set.  Frame slots that
// install such things wrap their work in it.
void rtl_watchdog_scope(void (*body)(), void (*on_abandon)());
// The calling thread runs frames (the host's audio lock asks).
bool rtl_on_guest_main_thread();
// Time spent in the frame-boundary audio sync (with DIDEDIRORO_PHASE_MS).
void rtl_apu_perf_snapshot(uint64_t *nanoseconds, uint64_t *calls);
