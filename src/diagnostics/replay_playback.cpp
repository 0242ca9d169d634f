// Replay playback: runs one recorded segment again and checks it frame by
// frame against its hashes.  The numbers in a replay file come from bug
// reports, so every one is read digit by digit with a range check; a line
// that does not parse exactly is refused, never guessed at.
#include <cstdlib>
#include <cstring>

#include "diagnostics/replay_hash.h"
#include "diagnostics/replay_session.h"
#include "diagnostics/replay_session_local.h"
#include "features/runahead.h"
#include "machine/rtl.h"
#include "machine/snapshot.h"
#include "util/text_util.h"

// restore_checkpoint loads through this pointer, after size and hash have been checked; a false
// result is reported as a bad checkpoint.
bool (*g_replay_load_checkpoint)(const uint8_t *image, uint64_t size) = RtlLoadSnapshotFromMemory;

namespace {

const char kBadCheckpoint[] = "missing, damaged or incompatible machine checkpoint";
const char kIncompleteHashes[] = "incomplete checkpoint after input (the original frame may have hung/crashed)";

// Reasons for the first header line that differs, by its index.
const char *const kHeaderWhy[6] = {
    "different replay format; use the recording's exact release",
    "different runtime build or target; use the recording's exact release and platform",
    "different source ROM",
    "different gameplay mods; enable the recording's set (its .mods.txt sidecar)",
    "different replay record layout",
    "different execution mode in replay header",
};

// Only replay_playback_begin tells the failures apart, because the end of the file there can mean
// success; the other readers accept kLine and nothing else.
enum LineResult { kLine, kEndOfFile, kReadError, kOversized };

// One line into buf without its line end (LF or CR LF).  A last line
// without a line feed counts as the end of the file.
LineResult read_line(FILE *f, char buf[kReplayLineBuffer]) {
  if (!f) return kReadError;
  if (!fgets(buf, kReplayLineBuffer, f)) return ferror(f) ? kReadError : kEndOfFile;
  size_t n = strlen(buf);
  // No line feed means the buffer filled up, the file ended, or a NUL byte cut the string short.
  // At the end of the file the partial text is dropped, so a half-written last record is not taken
  // for a whole one.
  if (n == 0 || buf[n - 1] != '\n') {
    if (ferror(f)) return kReadError;
    return feof(f) ? kEndOfFile : kOversized;
  }
  buf[--n] = '\0';
  if (n > 0 && buf[n - 1] == '\r') buf[--n] = '\0';
  return kLine;
}

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

const char *skip_blanks(const char *p) {
  while (is_blank(*p)) p++;
  return p;
}

// A decimal number of at most 32 bits after optional blanks, as "%u" reads
// it but refusing values that do not fit.
bool read_dec(const char **at, uint32_t *out) {
  const char *p = skip_blanks(*at);
  if (*p < '0' || *p > '9') return false;
  uint64_t v = 0;
  for (; *p >= '0' && *p <= '9'; p++) {
    // Checking after each digit keeps v far below the 64-bit limit however long the number is:
    // 4294967295 passes, 4294967296 is refused. On refusal neither *at nor *out has been changed.
    v = v * 10 + uint64_t(*p - '0');
    if (v > 0xFFFFFFFFull) return false;
  }
  *out = uint32_t(v);
  *at = p;
  return true;
}

// A hexadecimal number of at most 32 bits ("0x" allowed, as "%x" reads it).
bool read_hex(const char **at, uint32_t *out) {
  const char *p = skip_blanks(*at);
  // The prefix is skipped only when a digit follows it. A bare "0x" reads as 0 and leaves the "x"
  // behind for the caller's next check to refuse.
  if (p[0] == '0' && (p[1] == 'x' || p[1] == 'X') && HexDigitValue(p[2]) >= 0) p += 2;
  if (HexDigitValue(*p) < 0) return false;
  uint64_t v = 0;
  for (; HexDigitValue(*p) >= 0; p++) {
    v = v * 16 + uint64_t(HexDigitValue(*p));
    if (v > 0xFFFFFFFFull) return false;
  }
  *out = uint32_t(v);
  *at = p;
  return true;
}

bool nothing_after(const char *p) { return *skip_blanks(p) == '\0'; }

// "<kind> <number> <text>" of a per-execution or render record.
bool parse_kind_record(const char *line, char kind, uint32_t frame, const char **text) {
  // On success *text points into line, so it is valid only until the caller reads the next record
  // into the same buffer.
  if (line[0] != kind || line[1] != ' ') return false;
  const char *p = line + 2;
  uint32_t n;
  if (!read_dec(&p, &n) || n != frame) return false;
  *text = skip_blanks(p);
  return true;
}

// Reads and restores the checkpoint of an "S offset size hash" line.
bool restore_checkpoint(const char *line) {
  const char *p = line + 1;
  uint32_t offset, size, hash;
  if (!read_dec(&p, &offset) || !read_dec(&p, &size) || !read_hex(&p, &hash) || !nothing_after(p)) return false;
  // Testing offset first keeps the unsigned subtraction from wrapping. An offset equal to the
  // window leaves room for 0 bytes, which no accepted size fits.
  if (offset > kReplayWindowBytes || size == 0 || size > kReplayWindowBytes - offset) return false;
  // The size comes from the file, so it must be within the checkpoint cap before memory is
  // allocated for it.
  if (size > replay_checkpoint_cap() || !replay_grow_snapshot(size)) return false;
  if (fseek(g_replay.states, long(offset), SEEK_SET) != 0) return false;
  if (fread(g_replay.snapshot, 1, size, g_replay.states) != size) return false;
  // The hash is compared before the load, so damaged bytes leave the running machine untouched.
  if (replay_fnv1a32(g_replay.snapshot, size) != hash) return false;
  return g_replay_load_checkpoint(g_replay.snapshot, size);
}

// Composes the header this build would write now and compares it with the file line by line, then
// opens the checkpoint file. It runs on the first replay_playback_begin, and loaded keeps it from
// running again.
bool check_header() {
  char header[kReplayLineBuffer];
  if (replay_compose_header(header) >= int(kReplayLineBuffer)) {
    replay_failure("replay header too large");
    return false;
  }
  int index = 0;
  for (const char *at = header; *at; index++) {
    const char *nl = strchr(at, '\n');
    size_t len = nl ? size_t(nl - at) : strlen(at);
    char line[kReplayLineBuffer];
    if (read_line(g_replay.stream, line) != kLine) {
      replay_failure("invalid or truncated replay header");
      return false;
    }
    // Equal lengths are required first, so memcmp stays inside both lines and a mere prefix does
    // not match.
    if (strlen(line) != len || memcmp(line, at, len) != 0) {
      // The index follows the line order of replay_compose_header: 0 format, 1 BUILD, 2 ROM, 3
      // MODS, 4 RECORDS. Lines from the game's header_extra start at 5 and share the last reason.
      replay_failure(kHeaderWhy[index < 5 ? index : 5]);
      return false;
    }
    at += len + (nl ? 1 : 0);
  }
  if (snes_runahead_active()) {
    replay_failure("replay requires run-ahead disabled");
    return false;
  }
  if (g_replay.game->suspend_reason) {
    if (const char *reason = g_replay.game->suspend_reason()) {
      replay_failure(reason);
      return false;
    }
  }
  char states[1400];
  snprintf(states, sizeof states, "%s.sav", g_replay.path);
  g_replay.states = OpenRegularFile(states);
  if (!g_replay.states) {
    replay_failure("missing machine checkpoint sidecar");
    return false;
  }
  g_replay.loaded = true;
  return true;
}

// Steps 3 to 5 of the command-line pass: leave recording, open the replay.
bool start_playback(const char *value) {
  // Closing and dropping the writer come before the flags are cleared, because closing can set
  // failed and a recording error must not count against the playback.
  replay_close_segment();
  replay_drop_writer(true, false);
  replay_free_snapshot();
  // Set before the path is checked, so that a failed open also makes SnesReplaySessionExitCode
  // return 2.
  g_replay.playing = true;
  g_replay.loaded = g_replay.failed = g_replay.finished = false;
  g_replay.playback_rows = 0;
  if (!g_replay.game) {
    replay_failure("this build has no Gameplay Diagnostics replay");
    return false;
  }
  if (!value || !replay_abspath(value, g_replay.path, sizeof g_replay.path)) {
    replay_failure("invalid replay path");
    return false;
  }
  g_replay.stream = OpenRegularFile(g_replay.path);
  if (!g_replay.stream) {
    replay_failure("cannot open replay");
    return false;
  }
  return true;
}

}  // namespace

bool replay_playback_begin(uint32_t *input) {
  if (g_replay.finished || g_replay.failed) return false;
  const SnesReplayGame *g = g_replay.game;
  if (!g_replay.loaded && !check_header()) return false;
  char line[kReplayLineBuffer];
  switch (read_line(g_replay.stream, line)) {
    case kLine: break;
    case kReadError: replay_failure("input read failed"); return false;
    case kOversized: replay_failure("truncated or oversized replay record"); return false;
    case kEndOfFile:
      // The end of the file is a success only between executions and after at least one was
      // verified.
      if (g_replay.playback_rows == 0) {
        replay_failure("replay has no completed executions");
        return false;
      }
      g_replay.finished = true;
      replay_close_segment();
      fprintf(stderr, "[%s-replay] all recorded checkpoints matched (%u executions)\n", replay_short_name(),
              g_replay.playback_rows);
      return false;
  }
  if (line[0] == 'S') {
    if (!restore_checkpoint(line) || read_line(g_replay.stream, line) != kLine) {
      replay_failure(kBadCheckpoint);
      return false;
    }
    g_replay.next_frame = snes_frame_counter;
  } else if (g_replay.playback_rows == 0) {
    replay_failure("first input has no machine checkpoint");
    return false;
  }
  const char *p = line + 1;
  uint32_t frame, word;
  if (line[0] != 'I' || !read_dec(&p, &frame) || !read_hex(&p, &word) || frame != g_replay.next_frame) {
    replay_failure("invalid input record or discontinuity without checkpoint");
    return false;
  }
  const char *settings = skip_blanks(p);
  // The game's function also gets an empty text when the line has no settings. Without such a
  // function any text is refused, since it could not be applied.
  if (g->apply_settings) {
    if (const char *why = g->apply_settings(settings)) {
      replay_failure(why);
      return false;
    }
  } else if (*settings) {
    replay_failure("unexpected settings");
    return false;
  }
  g_replay.pending = true;
  g_replay.next_frame = frame + 1;
  *input = word;
  return true;
}

// Checks the records in the order record_end writes them: the H line, the execution record if the
// game has one, then the render record.
void replay_playback_end() {
  const SnesReplayGame *g = g_replay.game;
  SnesReplayFramePart parts[4] = {};
  if (g->frame_parts) g->frame_parts(parts);
  uint32_t ours[4], recorded[4];
  // A part without data hashes as zero bytes whatever its size says, matching record_end, which
  // sets such sizes to 0.
  for (int i = 0; i < 4; i++) ours[i] = replay_fnv1a32(parts[i].data, parts[i].data ? parts[i].size : 0);
  char line[kReplayLineBuffer];
  const char *p = line + 1;
  uint32_t frame;
  bool parsed = read_line(g_replay.stream, line) == kLine && line[0] == 'H' && read_dec(&p, &frame);
  // Stops at the first hash that does not parse; recorded is compared only once all four have been
  // filled.
  for (int i = 0; parsed && i < 4; i++) parsed = read_hex(&p, &recorded[i]);
  if (!parsed || !nothing_after(p) || frame != g_replay.next_frame) {
    replay_failure(kIncompleteHashes);
    return;
  }
  // Matching hashes are not enough: the frame counter must also have advanced by exactly one from
  // the input's frame.
  if (g_replay.next_frame != snes_frame_counter || memcmp(ours, recorded, sizeof ours) != 0) {
    fprintf(stderr,
            "[%s-replay] FIRST DIVERGENCE execution=%u frame=%u WRAM=%08x/%08x part1=%08x/%08x part2=%08x/%08x "
            "VRAM=%08x/%08x\n",
            replay_short_name(), g_replay.playback_rows, g_replay.next_frame - 1, ours[0], recorded[0], ours[1],
            recorded[1], ours[2], recorded[2], ours[3], recorded[3]);
    // Saves the machine as it stands right after the diverging execution.
    if (RtlSaveSnapshot("replay-divergence.sav"))
      fprintf(stderr, "[%s-replay] saved replay-divergence.sav\n", replay_short_name());
    replay_failure("checkpoint mismatch");
    return;
  }
  const char *text;
  if (g->execution_kind) {
    if (read_line(g_replay.stream, line) != kLine) {
      replay_failure("incomplete per-execution record (the original frame may have hung/crashed)");
      return;
    }
    if (!parse_kind_record(line, g->execution_kind, g_replay.next_frame, &text)) {
      replay_failure("invalid per-execution record");
      return;
    }
    if (g->check_execution_record) {
      if (const char *why = g->check_execution_record(text)) {
        replay_failure(why);
        return;
      }
    }
  }
  // Without render records the execution is complete here; otherwise replay_playback_rendered
  // counts it.
  if (!g->render_kind) {
    g_replay.playback_rows++;
    return;
  }
  g_replay.incomplete_render = false;
  if (read_line(g_replay.stream, line) != kLine) {
    // A missing render line is only noted for now, so that verify_render can run first and give
    // its more specific reason.
    g_replay.incomplete_render = true;
    g_replay.awaiting_render = true;
    return;
  }
  if (!parse_kind_record(line, g->render_kind, g_replay.next_frame, &text)) {
    replay_failure("invalid render record");
    return;
  }
  if (g->check_render_record) {
    if (const char *why = g->check_render_record(text)) {
      replay_failure(why);
      return;
    }
  }
  g_replay.awaiting_render = true;
}

void replay_playback_rendered() {
  const SnesReplayGame *g = g_replay.game;
  if (g->verify_render) {
    if (const char *why = g->verify_render()) {
      replay_failure(why);
      return;
    }
  }
  if (g_replay.incomplete_render) {
    replay_failure("incomplete render record (the original raster may have hung/crashed)");
    return;
  }
  // Reached only when the render checks passed, so playback_rows counts fully verified executions.
  g_replay.playback_rows++;
}

bool SnesReplaySessionPlayback(const char *path) { return start_playback(path); }

// Leaves --config and its value in argv but removes --replay-diagnostic with its value. False
// means the program should not go on with these arguments.
bool SnesReplaySessionParseArgs(int *argc, char **argv) {
  int i = 1;
  while (i < *argc) {
    if (strcmp(argv[i], "--config") == 0) {
      if (i + 1 >= *argc) break;
      SnesReplaySessionSetConfigPath(argv[i + 1]);
      i += 2;
      continue;
    }
    if (strcmp(argv[i], "--replay-diagnostic") == 0) {
      if (i + 1 >= *argc) return false;
      if (!start_playback(argv[i + 1])) return false;
      // Moves the rest down by two, including the null at argv[argc]. With argc 4 and i 1, argv[3]
      // goes to 1 and the null to 2. The index stays put to look at what moved in.
      for (int k = i; k + 2 <= *argc; k++) argv[k] = argv[k + 2];
      *argc -= 2;
      continue;
    }
    i++;
  }
  // Checked after the whole scan, so the conflicting options are found whether they stand before
  // or after the replay option.
  if (g_replay.playing) {
    for (int k = 1; k < *argc; k++) {
      if (strcmp(argv[k], "--resume-state") == 0 || strcmp(argv[k], "--script") == 0) {
        fprintf(stderr, "Replay playback cannot be combined with --resume-state or --script.\n");
        replay_close_segment();
        replay_drop_writer(true, true);
        replay_free_snapshot();
        return false;
      }
    }
    return true;
  }
  if (!g_replay.game) return true;
  // Also prepares the stem when the variable is unset, as the game's default may turn recording on
  // later. A failure is ignored here because start_segment tries again.
  if (replay_env_record() != 0) replay_prepare_stem();
  return true;
}

int SnesReplaySessionExitCode(int status) {
  if (!g_replay.playing) return status;
  // Tested before finished, because closing the files at the end of a replay can still set failed.
  // A replay stopped early also gives 2.
  if (g_replay.failed) return 2;
  return g_replay.finished ? status : 2;
}
