// Plain-function handles over the replay writer (replay_writer.h), for
// callers across module boundaries: no exceptions, no standard containers.
//
// ovrane_replay_*: the library's interface.  Every write copies what it is
// given before returning and keeps the first failure as a sticky text in
// the handle; after it every later write is refused.  A write the writer
// refuses for lack of room therefore stops the handle for good.
//
// SnesReplayWriter*: the SNES edition's handle, fixed to format fnv32 with
// a 16 MiB ring, which checks every size against fixed limits before it
// forwards and has a sticky error of its own.
//
// Every error text is a static string, valid after the handle is gone.
// One producer thread per handle.
#pragma once

#include <cstdint>

struct ovrane_replay;

struct ovrane_replay_part {
  const void *data;
  uint64_t size;
  bool unchanged;  // print the hash last computed for this index instead
};

struct ovrane_replay_sidecar {
  const char *source;       // copies: an existing file's path; texts: the text
  const char *destination;  // full path of the file to create, as given
};

// Format rotating with its 16 MiB ring; null on failure.
ovrane_replay *ovrane_replay_create();
// format 0 hash64, 1 rotating, 2 fnv32; capacity 0 = the format's default.
ovrane_replay *ovrane_replay_create_profile(unsigned format, uint64_t capacity);
// Writes everything queued, frees the handle; the handle's sticky error,
// else the writer's final text, else null.
const char *ovrane_replay_destroy(ovrane_replay *replay);
// The sticky error, else the writer's current text (null or queue_full).
const char *ovrane_replay_error(ovrane_replay *replay);

// Begins path with header at its start and the sidecars path + ".config.ini"
// (config_text), ".mods.toml" (copy of mods_state_path), ".mods.txt".
bool ovrane_replay_begin(ovrane_replay *replay, const char *path, const char *header, const char *config_text,
                         const char *mods_state_path, const char *mods_text);
// The same with the configuration copied from config_path.
bool ovrane_replay_begin_files(ovrane_replay *replay, const char *path, const char *header, const char *config_path,
                               const char *mods_state_path, const char *mods_text);
// At most 64 of each list.
bool ovrane_replay_begin_with_sidecars(ovrane_replay *replay, const char *path, const char *header,
                                       const ovrane_replay_sidecar *copies, uint64_t copy_count,
                                       const ovrane_replay_sidecar *texts, uint64_t text_count);
// A checkpoint of kind 'K'.
bool ovrane_replay_snapshot(ovrane_replay *replay, const void *data, uint64_t size);
bool ovrane_replay_snapshot_raw(ovrane_replay *replay, const void *data, uint64_t size);
// text up to its NUL; the caller supplies the line end.
bool ovrane_replay_line(ovrane_replay *replay, const char *text);
bool ovrane_replay_remove(ovrane_replay *replay, const char *path);
// At most 12 parts.
bool ovrane_replay_frame_parts(ovrane_replay *replay, uint64_t frame, const ovrane_replay_part *parts, unsigned count);
// "H <frame> <four 8-digit hashes>" for a caller that hashed the parts itself.
bool ovrane_replay_hashes(ovrane_replay *replay, uint32_t frame, const uint32_t *hashes);
bool ovrane_replay_end(ovrane_replay *replay);
// Returns once the writer thread has consumed every queued write, or has
// failed; nothing for a null handle.  Recording never calls it (the
// producer must not wait for the disk); it lets a caller be sure the
// writer has caught up, which a test on a loaded machine needs.
void ovrane_replay_drain(ovrane_replay *replay);

// The SNES handle.
struct SnesReplayWriter;

enum : uint64_t {
  kSnesReplayPathLimit = 1280,        // path strictly shorter
  kSnesReplayHeaderLimit = 512,       // header strictly shorter
  kSnesReplayConfigPathLimit = 1200,  // config and state paths strictly shorter
  kSnesReplayModTextMax = 0x3FFF,     // mod text at most
  kSnesReplayDataLimit = 16777216,    // snapshots and lines strictly smaller
  kSnesReplayRemoveLimit = 1400,      // removed paths strictly shorter
};

SnesReplayWriter *SnesReplayWriterCreate();
bool SnesReplayWriterBegin(SnesReplayWriter *writer, const char *path, const char *header, const char *config_path,
                           const char *mods_state_path, const char *mods_text);
bool SnesReplayWriterSnapshot(SnesReplayWriter *writer, const uint8_t *data, uint64_t size);
// A null text gives false and leaves the error as it was.
bool SnesReplayWriterLine(SnesReplayWriter *writer, const char *text);
// Four parts in order, each at most 16,777,215 bytes.
bool SnesReplayWriterFrame(SnesReplayWriter *writer, uint32_t frame, const void *data0, uint64_t size0,
                           const void *data1, uint64_t size1, const void *data2, uint64_t size2, const void *data3,
                           uint64_t size3);
bool SnesReplayWriterRemove(SnesReplayWriter *writer, const char *path);
bool SnesReplayWriterEnd(SnesReplayWriter *writer);
// ovrane_replay_drain on the handle's writer.
void SnesReplayWriterDrain(SnesReplayWriter *writer);
const char *SnesReplayWriterError(SnesReplayWriter *writer);
const char *SnesReplayWriterDestroy(SnesReplayWriter *writer);
