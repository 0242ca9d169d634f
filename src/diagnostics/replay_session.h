// The replay session ("Gameplay Diagnostics"): records a play session as
// numbered segment files of at most 600 executions, and plays one segment
// back frame by frame, checking four hashes of the machine after every
// frame (replay_playback.cpp).
//
// A game opts in through the host descriptor's replay slot; the host then
// registers the descriptor, passes the command line through
// SnesReplaySessionParseArgs, and calls Begin / End / Rendered around every
// frame.  One session per process, main thread only, no lock; every write
// goes through the SNES writer handle, so the frame loop never waits for
// the disk.  Everything printed goes to standard error.
//
// Files of segment n, beside the stem "<dir>/<short>-replay-<stamp>-<pid>":
// "%s-%06u.replay" (header and records), plus ".sav" (checkpoints),
// ".config.ini", ".mods.toml" and ".mods.txt".
#pragma once

#include <cstddef>
#include <cstdint>

// One part of the machine after a frame; a null pointer or no bytes hashes
// as the empty part.
struct SnesReplayFramePart {
  const void *data;
  uint64_t size;
};

// The game's replay descriptor (static, owned by the game).  Null pointers
// and zero numbers take the defaults in the comments.
struct SnesReplayGame {
  const char *short_name;      // "[%s-replay]" and file names; "snes"
  const char *env_prefix;      // "%s_REPLAY_RECORD" etc.; "DIDEDIRORO"
  const char *format_name;     // first word of the header
  uint32_t format_version;     // second word of the header
  const char *build_id;        // "BUILD %s"; "dev"
  const char *app_folder;      // folder under the temporary directory; "DIDEDiroro"
  const char *header_extra;    // whole lines after RECORDS; ""
  uint64_t checkpoint_cap;     // largest checkpoint in bytes; 8 MiB
  bool (*default_enabled)();   // recording on when the environment is silent; off
  const char *(*suspend_reason)();                    // non-null: do not record now
  bool (*encode_settings)(char *buffer, size_t capacity);  // settings of "I"; none
  const char *(*apply_settings)(const char *settings);     // playback; settings must be empty
  void (*frame_parts)(SnesReplayFramePart parts[4]);  // required: WRAM, part1, part2, VRAM
  char execution_kind;                                // 0: no per-execution record
  bool (*write_execution_record)(char *buffer, size_t capacity);
  const char *(*check_execution_record)(const char *text);  // null: accepted
  char render_kind;                                         // 0: no render record
  bool (*write_render_record)(char *buffer, size_t capacity);
  const char *(*check_render_record)(const char *text);  // null: accepted
  const char *(*verify_render)();                        // null: accepted
};

void SnesReplaySessionRegister(const SnesReplayGame *game);
const SnesReplayGame *SnesReplaySessionRegistered();
// Recording switched on: false while playing, after a failure or without a
// descriptor; else the RECORD variable ("0..." off, other non-empty on),
// else default_enabled.
bool SnesReplaySessionDiagnosticsEnabled();
// Before a frame, with the frame's input word.  Recording: true.  Playing:
// true when the word now holds the recorded input; false at the end of the
// replay or on a failure (the host then ends the run).
bool SnesReplaySessionBegin(uint32_t *input);
// After the frame ran.
void SnesReplaySessionEnd();
// After the frame's picture was drawn.
void SnesReplaySessionRendered();
// After every successful snapshot load: the next record needs a checkpoint.
void SnesReplaySessionStateLoaded();
// The FNV-1a 32-bit identity of the loaded ROM (0 without a descriptor or bytes).
uint32_t SnesReplaySessionRomLoaded(const uint8_t *rom, uint64_t size);
// The configuration file copied beside every segment (made absolute).
void SnesReplaySessionSetConfigPath(const char *path);
// The current segment or the replay being played; empty before either.
const char *SnesReplaySessionPath();
bool SnesReplaySessionPlaying();
bool SnesReplaySessionFinished();
bool SnesReplaySessionFailed();
// Closes the segment and waits for the writer; harmless when repeated.
void SnesReplaySessionShutdown();
// The session's pass over the command line before the host's own: handles
// "--config" (kept) and "--replay-diagnostic <file>" (removed).  False ends
// the start with exit status 2.
bool SnesReplaySessionParseArgs(int *argc, char **argv);
// Starts playback of a replay file, as "--replay-diagnostic" does.
bool SnesReplaySessionPlayback(const char *path);
// The process's exit status: while playing, 2 unless the replay finished.
int SnesReplaySessionExitCode(int status);
// FNV-1a 32-bit ($811C9DC5 for no bytes), for games that hash on their own.
uint32_t SnesReplayHash(const uint8_t *data, uint64_t size);
