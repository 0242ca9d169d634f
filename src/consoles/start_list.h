// The start list of disc-based editions: instead of from power-on, the
// player may start from a save-state slot of the game and BIOS used most
// recently, or from a recorded replay.  The scan reads the saves folder,
// checks every file's header, marks entries written by another build of
// the generated code, sorts them newest first and keeps 24 of each kind;
// the launcher model holds the list and the player's choice, which reaches
// the runtime through PSX_LOAD_SLOT and PSX_REPLAY_FILE.
//
// Files read (all little-endian):
//   <saves>/<bios>/state_<game:8 hex>[_disc<n>]_slot<nn>.pst  bios "scph1001"
//       or "openbios"; header 0x50535842 at 0, code-generation hash at 16
//   the same path with ".thumb": "PSTH", width, height (1..512), pixels
//   <saves>/replays/<id>-boot-<yyyymmdd>-<hhmmss>Z[-<1..99>].psxrpl
//   <base>/overlay_toolchain/include/overlay_codegen_hash.h, else
//   <base>/overlay_codegen_hash.h: "PSX_OVERLAY_CODEGEN_HASH <hex>"
//
// Files that do not pass are left out silently.  Launcher main thread only.
#pragma once

#include <cstddef>
#include <cstdint>

#include "consoles/start_list_records.h"

struct LauncherModel;

extern "C" {

// --- Launcher model (each accepts a null model) --------------------------------
int launcher_model_start_from_available(const LauncherModel *model);
// Copies up to 48 entries (none for a null array or a negative count),
// clears the selection and copies the summary (zeroes it when null).
void launcher_model_set_start_entries(LauncherModel *model, const LauncherStartEntry *entries, int count,
                                      const LauncherStartSummary *summary);
int launcher_model_start_count(const LauncherModel *model);  // 0 while the list is not offered
const LauncherStartEntry *launcher_model_start_entry(const LauncherModel *model, int index);  // null outside
int launcher_model_start_selected(const LauncherModel *model);  // -1 none
// While this session is being recorded, no start entry stays chosen.
void launcher_model_start_sync(LauncherModel *model);
// The choice to hand over: 2 and the replay's path, 1 and the state's slot,
// else 0.  Given outputs are first set to -1 and null.
int launcher_model_start_handover(const LauncherModel *model, int *slot_out, const char **path_out);

// --- Host side --------------------------------------------------------------------
// Scans (saves_dir, else base_dir/saves) into the model when it offers the list.
void psx_start_from_load(LauncherModel *model, const char *base_dir, const char *saves_dir);
// Writes at most capacity entries (states, then replays) and returns how
// many; summary_out may be null.
int psx_start_scan(const char *saves_dir, const char *base_dir, LauncherStartEntry *out, int capacity,
                   LauncherStartSummary *summary_out);
// The current code-generation hash from the build-hash header: 1 when found.
int psx_start_codegen_hash(const char *base_dir, uint32_t *hash_out);

struct PsxStartVar {
  const char *name;  // "PSX_LOAD_SLOT", then "PSX_REPLAY_FILE"
  char value[520];   // "" when the choice does not set it
};
// The two assignments of the model's choice (both empty when suppress is
// non-zero), without touching the environment.
void psx_start_from_vars(const LauncherModel *model, int suppress, PsxStartVar out[2]);
// Puts them into the process environment for a runtime started afterwards:
// a value is set; an empty one removes the variable only when this module
// set it, so a variable someone else set is never removed.
void psx_start_from_apply(const LauncherModel *model, int suppress);

// --- File checks (also the fuzzing surface) -------------------------------------
struct ReplayInfo {
  uint32_t records;
  bool from_power_on;
  bool has_codegen_hash;
  uint32_t codegen_hash;
  char title[97];  // "" when the replay has none
  int32_t thumbnail_offset;  // 0: no thumbnail
  int32_t thumbnail_width;
  int32_t thumbnail_height;
};
// Checks a replay held in memory: data holds at least the header and the
// chunk area (available bytes), file_size is the whole file's size.
// 1 when valid, and then info is filled.
int psx_replay_parse(const uint8_t *data, size_t available, uint64_t file_size, ReplayInfo *info);
// 1 when name (a file name, no folder) has the form of a replay's name.
int psx_replay_name_ok(const char *name);
// 1 when a state header of size bytes carries the state value; the
// code-generation hash goes to hash_out (may be null).
int psx_state_header_ok(const uint8_t *data, size_t size, uint32_t *hash_out);
// 1 when a thumbnail header of a file of file_size bytes passes; its
// dimensions go to the outputs (may be null).
int psx_thumb_header_ok(const uint8_t *data, size_t size, uint64_t file_size, int *width, int *height);

}  // extern "C"
