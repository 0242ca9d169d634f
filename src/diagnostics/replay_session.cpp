// Replay session recording, and the steps playback shares with it.
//
// Sections: descriptor defaults and the environment; the failure line and
// the segment closing step; the header; the stem; starting a segment with
// the history limits; the per-frame entry points.
#include "diagnostics/replay_session.h"
#include "platform/env_path.h"

#include <SDL.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <initializer_list>
#include <new>

#include "diagnostics/replay_hash.h"
#include "diagnostics/replay_session_local.h"
#include "features/netplay.h"
#include "features/runahead.h"
#include "util/exe_paths.h"
#include "machine/audio_sync.h"
#include "machine/rtl.h"
#include "machine/snapshot.h"
#include "mods/mod_exchange.h"
#include "platform/fs.h"

// The one state that recording and playback share; playing decides which of the two the entry
// points run.
ReplaySessionState g_replay;

namespace {

// The suffixes evict_oldest deletes for each segment. A new sidecar has to be added here too, or
// it would outlive its segment.
const char *const kSidecars[5] = {"", ".sav", ".config.ini", ".mods.toml", ".mods.txt"};
constexpr uint64_t kMiB = 1048576;
constexpr uint64_t kDefaultHistory = 256 * kMiB;

const char *or_default(const char *text, const char *fallback) { return text ? text : fallback; }

const char *env_prefix() { return or_default(g_replay.game ? g_replay.game->env_prefix : nullptr, "DIDEDIRORO"); }

// With no prefix registered, "RECORD" looks up DIDEDIRORO_REPLAY_RECORD. The returned text belongs
// to the environment and must not be freed.
const char *session_env(const char *which) {
  char name[96];
  snprintf(name, sizeof name, "%s_REPLAY_%s", env_prefix(), which);
  return getenv(name);
}

}  // namespace

const char *replay_short_name() {
  return or_default(g_replay.game ? g_replay.game->short_name : nullptr, "snes");
}

uint64_t replay_checkpoint_cap() {
  uint64_t cap = g_replay.game ? g_replay.game->checkpoint_cap : 0;
  return cap ? cap : kReplayDefaultCheckpointCap;
}

int replay_env_record() {
  if (g_replay.env_record == -1) {
    const char *v = session_env("RECORD");
    // Caches 0 for off, 1 for on and 2 for unset or empty. Only the first character counts, so "0"
    // and "01" are off while "no" is on.
    g_replay.env_record = v && *v ? (v[0] == '0' ? 0 : 1) : 2;
  }
  return g_replay.env_record;
}

// The environment wins over the game's default. The default is asked again on each call, so it can
// change during a session. Case 2 needs a registered game, which the callers check first.
static bool recording_switch() {
  switch (replay_env_record()) {
    case 0: return false;
    case 1: return true;
    default: return g_replay.game->default_enabled && g_replay.game->default_enabled();
  }
}

// The history budget in bytes: HISTORY_MIB as a whole number of 2 .. 256,
// else 256 MiB.
static uint64_t history_budget() {
  // Zero means not worked out yet; the result is never zero, so the environment is read once.
  if (g_replay.limit) return g_replay.limit;
  uint64_t mib = 0;
  const char *v = session_env("HISTORY_MIB");
  bool digits = v && *v;
  for (const char *p = v; digits && *p; p++) {
    // Accumulation stops once the value is past 256, so a long number cannot overflow: "9999"
    // stops at 999 and falls back to the default, as "1" and "12x" do.
    if (*p < '0' || *p > '9') digits = false;
    else if (mib <= 256) mib = mib * 10 + uint64_t(*p - '0');
  }
  g_replay.limit = digits && mib >= 2 && mib <= 256 ? mib * kMiB : kDefaultHistory;
  return g_replay.limit;
}

bool replay_abspath(const char *text, char *out, size_t size) {
  char resolved[kReplayDirBuffer + kReplayPathBuffer];
  if (!didediroro_abspath(text, resolved, sizeof resolved)) return false;
  // Resolves into a scratch buffer first, so out keeps its old contents when the path is refused.
  // An equal length is refused too, as the NUL needs a place.
  if (strlen(resolved) >= size) return false;
  memcpy(out, resolved, strlen(resolved) + 1);
  return true;
}

// ---------------------------------------------------------------------------
// The failure line and closing the segment
// ---------------------------------------------------------------------------

void replay_close_segment() {
  // Can be called again at no cost, since recording and both file pointers are cleared as they are
  // handled. Recording uses the first part and playback the second; failed is only ever set here,
  // not cleared.
  if (g_replay.recording) {
    if (!SnesReplayWriterEnd(g_replay.writer)) g_replay.failed = true;
    g_replay.recording = false;
  }
  for (FILE **f : {&g_replay.stream, &g_replay.states}) {
    if (*f) {
      if (fclose(*f) != 0) g_replay.failed = true;
      *f = nullptr;
    }
  }
  g_replay.awaiting_render = false;
  g_replay.pending = false;
  g_replay.rows = 0;
}

// Prints one line, then marks the session failed and closes the segment. The text is printed
// first, while path still names the segment concerned. A recording failure lasts until recording
// is switched off and on again.
void replay_failure(const char *reason) {
  fprintf(stderr, "[%s-replay] %s: %s\n", replay_short_name(), g_replay.path[0] ? g_replay.path : "(no segment)",
          reason ? reason : "recording stopped");
  g_replay.failed = true;
  replay_close_segment();
  fflush(stderr);
}

static void fail_with_writer_error(const char *fallback) {
  // The fallback covers refusals that did not come from the handle, such as a game function
  // returning false. If both texts are null, replay_failure prints "recording stopped".
  const char *text = SnesReplayWriterError(g_replay.writer);
  replay_failure(text ? text : fallback);
}

// Destroying the handle writes out what is queued and gives its last error, a static text that
// outlives the handle. With print false the error is discarded and set_failed has no effect.
void replay_drop_writer(bool print, bool set_failed) {
  if (!g_replay.writer) return;
  const char *text = SnesReplayWriterDestroy(g_replay.writer);
  g_replay.writer = nullptr;
  if (text && print) {
    fprintf(stderr, "[%s-replay] %s; capture stopped\n", replay_short_name(), text);
    if (set_failed) g_replay.failed = true;
  }
}

void replay_free_snapshot() {
  free(g_replay.snapshot);
  g_replay.snapshot = nullptr;
  g_replay.snapshot_capacity = 0;
}

// Only ever grows the buffer. When realloc fails, the old buffer and its capacity are still valid
// and still owned by g_replay.
bool replay_grow_snapshot(uint64_t size) {
  if (size <= g_replay.snapshot_capacity) return true;
  void *grown = realloc(g_replay.snapshot, size);
  if (!grown) return false;
  g_replay.snapshot = static_cast<uint8_t *>(grown);
  g_replay.snapshot_capacity = size;
  return true;
}

// ---------------------------------------------------------------------------
// The header
// ---------------------------------------------------------------------------

// FNV-1a of the mod runtime's effective mod set text; 0 when empty,
// ffffffff when its length is out of range.
static uint32_t mod_identity() {
  static char text[kReplayModTextBuffer];
  int n = snes_mod_runtime_effective_set_c(text, sizeof text);
  // A length that does not fit means the text may be cut, so a marker is returned instead of the
  // hash of a part.
  if (n < 0 || n > int(kReplayModTextBuffer - 1)) return 0xFFFFFFFFu;
  if (n == 0) return 0;
  return replay_fnv1a32(text, uint64_t(n));
}

// Recording writes this text and playback compares against it, so both sides must build it here.
// The return value is snprintf's full length, which callers test for truncation. A line added
// before header_extra would shift the reasons in kHeaderWhy.
int replay_compose_header(char out[kReplayLineBuffer]) {
  const SnesReplayGame *g = g_replay.game;
  char kinds[3] = {};
  int k = 0;
  if (g->execution_kind) kinds[k++] = g->execution_kind;
  if (g->render_kind) kinds[k++] = g->render_kind;
  // Execution kind 'E' with render kind 'R' would give "RECORDS ER"; with neither the line is
  // "RECORDS -".
  return snprintf(out, kReplayLineBuffer, "%s %u\nBUILD %s\nROM %08x\nMODS %08x\nRECORDS %s\n%s",
                  or_default(g->format_name, ""), g->format_version, or_default(g->build_id, "dev"),
                  g_replay.rom_identity, mod_identity(), k ? kinds : "-", or_default(g->header_extra, ""));
}

// ---------------------------------------------------------------------------
// The stem
// ---------------------------------------------------------------------------

// A directory works when a file can be created, closed and deleted in it.
static bool probe_dir(const char *dir) {
  // The process id in the name keeps two running instances from probing with the same file.
  char name[kReplayDirBuffer + 64];
  if (snprintf(name, sizeof name, "%s/.%s-replay-%ld", dir, replay_short_name(), long(getpid())) >=
      int(sizeof name))
    return false;
  FILE *f = platform_fs_fopen_output(name, kPlatformFsOutTruncate);
  if (!f) return false;
  if (fclose(f) != 0) return false;
  g_platform_fs.unlink(name);
  return true;
}

// The result is ignored because the directory may exist already; probe_dir decides whether it can
// be used.
static void make_dir(const char *dir) { g_platform_fs.mkdir(dir, 0777); }

// Picks the directory once and fixes the common start of all segment names. The order is the DIR
// variable, then logs from didediroro_exe_dir_path, then a folder under TEMP, TMPDIR or the
// current directory. The stem is stored last, so a failed attempt can be repeated.
bool replay_prepare_stem() {
  if (g_replay.stem[0]) return true;
  char dir[kReplayDirBuffer];
  bool chosen = false;
  const char *named = session_env("DIR");
  if (named && *named) {
    if (strlen(named) >= sizeof dir) return false;
    strcpy(dir, named);
    make_dir(dir);
    // A directory named by the user has no fallback; if it cannot be used, the whole call fails.
    if (!probe_dir(dir)) return false;
    chosen = true;
  }
  if (!chosen && didediroro_exe_dir_path("logs", dir, sizeof dir)) {
    make_dir(dir);
    chosen = probe_dir(dir);
  }
  if (!chosen) {
    const char *base = platform_env_path("TEMP");
    if (!base || !*base) base = platform_env_path("TMPDIR");
    if (!base || !*base) base = ".";
    const char *folder = or_default(g_replay.game ? g_replay.game->app_folder : nullptr, "DIDEDiroro");
    if (snprintf(dir, sizeof dir, "%s/%s", base, folder) >= int(sizeof dir)) return false;
    // Created one level at a time, because mkdir does not create missing parents.
    make_dir(dir);
    if (strlen(dir) + strlen("/logs") >= sizeof dir) return false;
    strcat(dir, "/logs");
    make_dir(dir);
    if (!probe_dir(dir)) return false;
  }
  char absolute[kReplayDirBuffer];
  // Made absolute so that later segments go to the same place even if the working directory
  // changes.
  if (!replay_abspath(dir, absolute, sizeof absolute)) return false;
  char stamp[32] = "session";
  time_t now = time(nullptr);
  struct tm local;
  // If the clock or its conversion fails, the stamp stays "session" and the process id still sets
  // the name apart.
  if (now != time_t(-1) && localtime_r(&now, &local)) strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &local);
  char stem[kReplayStemBuffer];
  if (snprintf(stem, sizeof stem, "%s/%s-replay-%s-%ld", absolute, replay_short_name(), stamp, long(getpid())) >=
      int(sizeof stem))
    return false;
  strcpy(g_replay.stem, stem);
  // The flag keeps the shutdown from being registered more than once per process.
  if (!g_replay.exit_registered) {
    g_replay.exit_registered = true;
    atexit(SnesReplaySessionShutdown);
  }
  return true;
}

// ---------------------------------------------------------------------------
// Segments
// ---------------------------------------------------------------------------

// Deletes the five files of the oldest segment and forgets its bytes.
static bool evict_oldest() {
  for (const char *suffix : kSidecars) {
    char name[kReplayPathBuffer + 16];
    snprintf(name, sizeof name, "%s-%06u.replay%s", g_replay.stem, g_replay.oldest, suffix);
    if (!SnesReplayWriterRemove(g_replay.writer, name)) {
      fail_with_writer_error(nullptr);
      return false;
    }
  }
  // Sizes are kept in a ring indexed by segment number; clearing the slot lets a later segment
  // start adding from 0.
  uint64_t &bytes = g_replay.history_sizes[g_replay.oldest % kReplayMaxSegments];
  g_replay.history_bytes -= bytes;
  bytes = 0;
  g_replay.oldest++;
  return true;
}

static bool start_segment() {
  replay_close_segment();
  // Closing the previous segment can itself set failed, in which case no new one may be opened.
  if (g_replay.failed) return false;
  if (!replay_prepare_stem()) {
    replay_failure("cannot create replay directory");
    return false;
  }
  if (!g_replay.writer && !(g_replay.writer = SnesReplayWriterCreate())) {
    replay_failure("cannot start replay worker");
    return false;
  }
  g_replay.segment++;
  // Keeps at most kReplayMaxSegments segments, the new one included. Segments exactly that many
  // apart would share a slot in history_sizes, so the old one must go before the new one adds to
  // it.
  while (g_replay.segment - g_replay.oldest > kReplayMaxSegments - 1)
    if (!evict_oldest()) return false;
  g_replay.segment_bytes = 0;
  snprintf(g_replay.path, sizeof g_replay.path, "%s-%06u.replay", g_replay.stem, g_replay.segment);
  char header[kReplayLineBuffer];
  if (replay_compose_header(header) >= int(kReplayLineBuffer)) {
    replay_failure("replay header too large");
    return false;
  }
  static char mods[kReplayModTextBuffer];
  int n = snes_mod_runtime_effective_set_c(mods, sizeof mods);
  if (n < 0 || n > int(kReplayModTextBuffer - 1)) {
    replay_failure("cannot save the active mod selection");
    return false;
  }
  // The sidecar says "(none)" for an empty set, while the header's MODS value for the same set is
  // 0.
  if (n == 0) strcpy(mods, "(none)\n");
  char state[kReplayStemBuffer] = "";
  // An unresolved path does not stop the segment at this point; the writer is given an empty
  // string instead.
  if (!replay_abspath("mods/preloaded/state.toml", state, sizeof state)) state[0] = '\0';
  if (!SnesReplayWriterBegin(g_replay.writer, g_replay.path, header, g_replay.config_path, state, mods)) {
    fail_with_writer_error(nullptr);
    return false;
  }
  // Set only after the writer accepted the segment, so that replay_close_segment does not end one
  // that never began.
  g_replay.recording = true;
  if (g_replay.segment == 1)
    fprintf(stderr,
            "[%s-replay] recording %s (Gameplay Diagnostics; background writer; up to one hour / %u MiB "
            "checkpoints; attach every segment and sidecar of the session)\n",
            replay_short_name(), g_replay.path, unsigned(history_budget() / kMiB));
  return true;
}

static bool take_checkpoint() {
  const uint64_t cap = replay_checkpoint_cap();
  // The call without a buffer only asks for the size; the second call must return the same number,
  // or the checkpoint is refused.
  uint64_t size = RtlSaveSnapshotToMemory(nullptr, 0);
  // The cap is tested before the buffer grows. The window test mirrors restore_checkpoint, which
  // refuses offsets and sizes reaching past the same limit.
  if (size == 0 || size > cap || !replay_grow_snapshot(size) || size > kReplayWindowBytes - g_replay.segment_bytes ||
      RtlSaveSnapshotToMemory(g_replay.snapshot, size) != size) {
    replay_failure("cannot serialize machine checkpoint");
    return false;
  }
  // The current segment is never deleted, so it alone may exceed the budget.
  while (g_replay.oldest < g_replay.segment && g_replay.history_bytes + size > history_budget())
    if (!evict_oldest()) return false;
  if (!SnesReplayWriterSnapshot(g_replay.writer, g_replay.snapshot, size)) {
    fail_with_writer_error(nullptr);
    return false;
  }
  // The sizes are added only once the writer has taken the checkpoint; take_checkpoint adds to all
  // three and evict_oldest subtracts from the history total.
  g_replay.segment_bytes += size;
  g_replay.history_bytes += size;
  g_replay.history_sizes[g_replay.segment % kReplayMaxSegments] += size;
  return true;
}

static void record_begin(uint32_t *input) {
  const SnesReplayGame *g = g_replay.game;
  if (!recording_switch()) {
    g_replay.last_enabled = false;
    if (g_replay.recording) replay_close_segment();
    return;
  }
  if (!g_replay.last_enabled) {
    // Switched on again: a failure is forgotten and a fresh writer made.
    if (g_replay.failed) {
      // The old handle's error is sticky, so it has to be dropped; its text is not printed again.
      // start_segment then creates a new one.
      replay_close_segment();
      replay_drop_writer(false, false);
      g_replay.failed = false;
    }
    g_replay.last_enabled = true;
  } else if (g_replay.failed) {
    replay_close_segment();
    return;
  }
  // Writing happens in the background, so an error may belong to an earlier frame and is asked for
  // on every frame.
  if (const char *text = SnesReplayWriterError(g_replay.writer)) {
    replay_failure(text);
    return;
  }
  const char *reason = nullptr;
  if (snes_runahead_active() || RtlSpeculativeFrame())
    reason = "run-ahead or speculative rendering is active";
  else if (g->suspend_reason)
    reason = g->suspend_reason();
  if (reason) {
    // warned limits the message to the first suspended frame. Closing the segment makes the next
    // allowed frame start a new one.
    if (!g_replay.warned) fprintf(stderr, "[%s-replay] capture suspended: %s\n", replay_short_name(), reason);
    g_replay.warned = true;
    replay_close_segment();
    return;
  }
  const uint32_t frame = snes_frame_counter;
  // After frame 100 only frame 101 continues the segment. A loaded state breaks it even if the
  // number happens to fit, which is why the generation and the load count are compared as well.
  const bool continuous = frame == g_replay.next_frame && RtlStateGeneration() == g_replay.generation &&
                          g_replay.load_sequence == g_replay.recorded_load_sequence;
  const uint64_t budget = history_budget();
  const uint64_t window = budget < kReplayWindowBytes ? budget : kReplayWindowBytes;
  bool checkpoint;
  if (!g_replay.recording || g_replay.rows >= kReplaySegmentRows) {
    if (!start_segment()) return;
    checkpoint = true;
  } else if (!continuous) {
    const uint64_t used = g_replay.segment_bytes;
    // A jump stays in the segment if a checkpoint of the largest allowed size still fits. With a 2
    // MiB budget, a 1 MiB cap and 1.5 MiB used, it does not, so a new segment starts. The first
    // comparison guards the unsigned subtraction.
    if (!(used <= window && window - used >= replay_checkpoint_cap()) && !start_segment()) return;
    checkpoint = true;
  } else {
    // No completed execution yet means the earlier begin had no matching end, so the state is
    // saved again.
    checkpoint = g_replay.rows == 0;
  }
  if (checkpoint && !take_checkpoint()) return;
  // These become the baseline for the next frame's continuity test, so they are stored only after
  // any needed checkpoint succeeded.
  g_replay.generation = RtlStateGeneration();
  g_replay.recorded_load_sequence = g_replay.load_sequence;
  char settings[kReplayRecordBuffer] = {};
  if (g->encode_settings && !g->encode_settings(settings, sizeof settings)) {
    replay_failure("cannot encode replay settings");
    return;
  }
  settings[sizeof settings - 1] = '\0';
  char line[kReplayLineBuffer];
  // The separating blank is written only with settings, giving "I 100 00000080" without them.
  snprintf(line, sizeof line, "I %u %08x%s%s\n", frame, *input, settings[0] ? " " : "", settings);
  if (!SnesReplayWriterLine(g_replay.writer, line)) {
    fail_with_writer_error(nullptr);
    return;
  }
  g_replay.next_frame = frame + 1;
  g_replay.pending = true;
}

// "%c %u %s\n" of a kind record; false when the game's writer or the
// handle refuses.
static bool emit_kind_record(char kind, bool (*write)(char *, size_t)) {
  char text[kReplayRecordBuffer] = {};
  // A missing write function counts as a refusal, so a game that names a kind must also supply its
  // writer.
  if (!write || !write(text, sizeof text)) return false;
  text[sizeof text - 1] = '\0';
  char line[kReplayLineBuffer];
  // Uses the counter after the execution, the number parse_kind_record expects in playback.
  snprintf(line, sizeof line, "%c %u %s\n", kind, snes_frame_counter, text);
  return SnesReplayWriterLine(g_replay.writer, line);
}

// Writes the H line and then the execution record, the order in which replay_playback_end reads
// them.
static void record_end() {
  const SnesReplayGame *g = g_replay.game;
  SnesReplayFramePart parts[4] = {};
  if (g->frame_parts) g->frame_parts(parts);
  for (SnesReplayFramePart &p : parts)
    if (!p.data) p.size = 0;
  if (!SnesReplayWriterFrame(g_replay.writer, snes_frame_counter, parts[0].data, parts[0].size, parts[1].data,
                             parts[1].size, parts[2].data, parts[2].size, parts[3].data, parts[3].size)) {
    fail_with_writer_error(nullptr);
    return;
  }
  if (g->execution_kind && !emit_kind_record(g->execution_kind, g->write_execution_record)) {
    fail_with_writer_error("cannot write per-execution record");
    return;
  }
  // Counts completed executions toward kReplaySegmentRows; replay_close_segment sets it back to 0.
  g_replay.rows++;
  if (g->render_kind) g_replay.awaiting_render = true;
}

// Under netplay the replay's own cost is reported as a slow operation.
template <typename Step>
static void timed(const char *operation, Step step) {
  if (!snes_netplay_active()) {
    step();
    return;
  }
  uint64_t start = SDL_GetTicks();
  step();
  snes_netplay_note_slow_operation(operation, double(SDL_GetTicks() - start));
}

// ---------------------------------------------------------------------------
// Entry points
// ---------------------------------------------------------------------------

void SnesReplaySessionRegister(const SnesReplayGame *game) {
  g_replay.game = game;
  // The variable names depend on the game's prefix, so the cached switch must be read again.
  g_replay.env_record = -1;
}

const SnesReplayGame *SnesReplaySessionRegistered() { return g_replay.game; }

bool SnesReplaySessionDiagnosticsEnabled() {
  if (!g_replay.game || g_replay.playing || g_replay.failed) return false;
  return recording_switch();
}

bool g_replay_wait_for_writer = false;

static void wait_for_writer_if_asked() {
  // Called outside timed, so this waiting is not reported as a slow operation.
  if (g_replay_wait_for_writer) SnesReplayWriterDrain(g_replay.writer);
}

// Recording gives true even after a failure, so it does not stop the game. False comes only from
// playback, when the replay has ended or failed.
bool SnesReplaySessionBegin(uint32_t *input) {
  if (!g_replay.game) return true;
  if (g_replay.playing) return replay_playback_begin(input);
  wait_for_writer_if_asked();
  timed("replay_begin", [&] { record_begin(input); });
  return true;
}

void SnesReplaySessionEnd() {
  if (!g_replay.game || !g_replay.pending || g_replay.failed || g_replay.finished) return;
  // Cleared before the work, so a second call without a new begin does nothing.
  g_replay.pending = false;
  if (g_replay.playing) {
    replay_playback_end();
    return;
  }
  wait_for_writer_if_asked();
  timed("replay_end", [] { record_end(); });
}

// Acts only when the preceding end asked for a render record by setting awaiting_render.
void SnesReplaySessionRendered() {
  if (!g_replay.game || !g_replay.awaiting_render || g_replay.failed || g_replay.finished) return;
  g_replay.awaiting_render = false;
  if (g_replay.playing) {
    replay_playback_rendered();
    return;
  }
  wait_for_writer_if_asked();
  if (!emit_kind_record(g_replay.game->render_kind, g_replay.game->write_render_record))
    fail_with_writer_error("cannot write render record");
}

// The changed count makes the next recorded frame discontinuous, which forces a checkpoint.
void SnesReplaySessionStateLoaded() { g_replay.load_sequence++; }

uint32_t SnesReplaySessionRomLoaded(const uint8_t *rom, uint64_t size) {
  // Without a registered game the identity is 0, so registration has to come first. The value goes
  // into the header's ROM line and must be set before a segment or playback begins.
  g_replay.rom_identity = g_replay.game && rom && size ? replay_fnv1a32(rom, size) : 0;
  return g_replay.rom_identity;
}

void SnesReplaySessionSetConfigPath(const char *path) {
  if (!replay_abspath(path, g_replay.config_path, sizeof g_replay.config_path))
    fprintf(stderr, "[%s-replay] cannot resolve configuration path %s\n", replay_short_name(), path ? path : "");
}

const char *SnesReplaySessionPath() { return g_replay.path; }
bool SnesReplaySessionPlaying() { return g_replay.playing; }
bool SnesReplaySessionFinished() { return g_replay.finished; }
bool SnesReplaySessionFailed() { return g_replay.failed; }

// The segment is ended while the writer still exists, then destroying the writer flushes the
// queue. A second run finds nothing left to do.
void SnesReplaySessionShutdown() {
  replay_close_segment();
  replay_drop_writer(true, true);
  replay_free_snapshot();
}

uint32_t SnesReplayHash(const uint8_t *data, uint64_t size) { return replay_fnv1a32(data, data ? size : 0); }

void replay_session_reset_for_tests() {
  SnesReplaySessionShutdown();
  bool registered = g_replay.exit_registered;
  // Rebuilds the state in place. The exit flag is carried over because an atexit registration
  // cannot be undone and must not be repeated.
  g_replay.~ReplaySessionState();
  new (&g_replay) ReplaySessionState();
  g_replay.exit_registered = registered;
}
