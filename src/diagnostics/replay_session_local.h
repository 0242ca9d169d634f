// State and steps shared by replay recording (replay_session.cpp) and
// playback (replay_playback.cpp).  Nothing outside these two files may
// touch it.
#pragma once

#include <cstdint>
#include <cstdio>

#include "diagnostics/replay_handles.h"
#include "diagnostics/replay_session.h"

enum : uint32_t {
  kReplaySegmentRows = 600,
  kReplayMaxSegments = 360,
  kReplayRecordBuffer = 480,   // settings and kind record texts
  kReplayLineBuffer = 512,     // composed and read lines, the header
  kReplayStemBuffer = 1200,
  kReplayPathBuffer = 1280,
  kReplayDirBuffer = 1024,
  kReplayModTextBuffer = 16384,
};
constexpr uint64_t kReplayWindowBytes = 16777216;  // checkpoint bytes per segment
constexpr uint64_t kReplayDefaultCheckpointCap = 8388608;

struct ReplaySessionState {
  const SnesReplayGame *game = nullptr;
  int env_record = -1;  // -1 unread, 0 off, 1 on, 2 default_enabled decides
  bool last_enabled = false;
  bool recording = false;
  bool pending = false;
  bool awaiting_render = false;
  bool failed = false;
  SnesReplayWriter *writer = nullptr;
  char stem[kReplayStemBuffer] = {};
  char path[kReplayPathBuffer] = {};
  char config_path[kReplayStemBuffer] = "config.ini";
  uint32_t segment = 0;
  uint32_t oldest = 1;
  uint32_t rows = 0;
  uint32_t next_frame = 0;
  uint64_t generation = 0;
  uint64_t load_sequence = 0;
  uint64_t recorded_load_sequence = 0;
  uint64_t segment_bytes = 0;
  uint64_t history_bytes = 0;
  uint64_t history_sizes[kReplayMaxSegments] = {};
  uint32_t rom_identity = 0;
  uint8_t *snapshot = nullptr;
  uint64_t snapshot_capacity = 0;
  uint64_t limit = 0;
  bool warned = false;
  bool exit_registered = false;
  // Playback.
  bool playing = false;
  bool finished = false;
  bool loaded = false;
  bool incomplete_render = false;
  uint32_t playback_rows = 0;
  FILE *stream = nullptr;
  FILE *states = nullptr;
};

extern ReplaySessionState g_replay;

const char *replay_short_name();
uint64_t replay_checkpoint_cap();
// "[short-replay] place: reason", sets failed, closes the segment.
void replay_failure(const char *reason);
void replay_close_segment();
// Destroys the writer handle; a final error text is printed (and sets
// failed when asked).
void replay_drop_writer(bool print, bool set_failed);
void replay_free_snapshot();
bool replay_grow_snapshot(uint64_t size);
// This run's header; its full length (>= kReplayLineBuffer: too large).
int replay_compose_header(char out[kReplayLineBuffer]);
// The RECORD variable, read when not read yet; 0 off, 1 on, 2 unset.
int replay_env_record();
bool replay_prepare_stem();
// Makes text absolute into out (size bytes); out unchanged on failure.
bool replay_abspath(const char *text, char *out, size_t size);

// Playback steps (replay_playback.cpp).
bool replay_playback_begin(uint32_t *input);
void replay_playback_end();
void replay_playback_rendered();

// The checkpoint loader of playback (RtlLoadSnapshotFromMemory); the
// fuzz target puts a stand-in here to play replays without a machine.
extern bool (*g_replay_load_checkpoint)(const uint8_t *image, uint64_t size);

// Set by tests: each frame's recording waits for the disk writer to catch
// up before it queues more, so that a loaded machine cannot make the ring
// refuse a write.  Off in the program, where a writer that falls behind
// stops the capture by design.
extern bool g_replay_wait_for_writer;

// Back to the state of a fresh process (tests run many sessions in one).
void replay_session_reset_for_tests();
