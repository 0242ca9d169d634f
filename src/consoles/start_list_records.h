// The records of the start list of disc-based editions (start_list.h): one
// start choice and the summary of what a scan left out.  Plain C layout;
// the launcher model holds 48 entries and one summary.
#pragma once

#include <cstdint>

extern "C" {

enum {
  kStartKindState = 1,   // a save-state slot
  kStartKindReplay = 2,  // a recorded replay
};

struct LauncherStartEntry {
  int32_t kind;          // kStartKind*
  int32_t slot;          // state slot 0..11 as named in the file; -1 for replays
  int32_t disc;          // disc number from the state name, 0 when it has none; 0 for replays
  int32_t build_match;   // 0 unknown, 1 current code-generation hash, 2 another one
  int32_t from_power_on; // replays: starts from power-on
  uint32_t records;      // replays: record count from the header
  int64_t modified;      // modification time, seconds
  char label[96];
  char path[512];            // UTF-8
  char thumbnail_path[512];  // UTF-8; "" when there is no thumbnail
  int32_t thumbnail_offset;  // byte offset of width x height 32-bit pixels
  int32_t thumbnail_width;
  int32_t thumbnail_height;
};

struct LauncherStartSummary {
  uint32_t hash_known;        // 1: the current code-generation hash was found
  int32_t other_game_states;  // states of another game or BIOS, left out
  int32_t states_beyond;      // states beyond the first 24
  int32_t replays_beyond;     // replays beyond the first 24
};
static_assert(sizeof(LauncherStartSummary) == 16, "summary layout");

enum { kLauncherStartCapacity = 48, kLauncherStartPerKind = 24 };

}  // extern "C"
