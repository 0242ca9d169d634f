// The replay session on real frames: a test plays the registering host's
// part (Begin before each frame, End after it, Rendered after drawing) for
// a game descriptor whose parts are WRAM, a CPU register record, the PPU
// registers and VRAM; recordings are split into segments with checkpoints
// at every discontinuity, old segments are evicted, and every segment
// plays back on a fresh machine.  Playback refuses damaged or foreign
// replays with the session's own reasons and exit status 2.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "diagnostics/replay_hash.h"
#include "diagnostics/replay_session.h"
#include "diagnostics/replay_session_local.h"
#include "machine/joypad.h"
#include "machine/snapshot.h"
#include "ppu/ppu.h"
#include "support/machine_helpers.h"
#include "support/test_support.h"
#include "replay_lines.h"

namespace {

// Plays the host's part around real emulated frames, then inspects the replay files and what the
// session prints when it plays them back. ReplaySession sets up the environment, the game
// descriptor and a temporary folder; its Record runs frames to a finished recording, and its Play
// starts a reset session on a fresh machine. ReplayPlayback adds a short recording that its tests
// edit and replay. The session, the machine and the environment variables are process-wide, so
// state is reset between recordings, playbacks and table rows. File names are taken from the
// recording before a playback resets the session.
struct CpuRecord {
  uint16_t a, x, y, s, d;
  uint8_t db, pb, p, e;
};
// Global because a frame part keeps only a pointer: a local record would be gone once TestParts
// returns.
CpuRecord g_cpu_record;

// The order is part of the format: the hashes on an H line follow it, and a divergence report
// names a part by its index, so the PPU registers are part 2.
void TestParts(SnesReplayFramePart parts[4]) {
  // Refreshed at each call, as the other parts point straight at machine memory while this one is
  // a copy.
  g_cpu_record = {g_cpu.A, g_cpu.X, g_cpu.Y, g_cpu.S, g_cpu.D, g_cpu.DB, g_cpu.PB, g_cpu.P, g_cpu.flag_e};
  parts[0] = {g_ram, kWramSize};
  // Five 16-bit fields and four bytes make 14 bytes with no padding, so the hash covers no byte
  // that was left unset.
  parts[1] = {&g_cpu_record, sizeof g_cpu_record};
  parts[2] = {&g_snes->ppu->regs, sizeof g_snes->ppu->regs};
  parts[3] = {g_snes->ppu->vram, sizeof g_snes->ppu->vram};
}
// Returns the record's text without a line feed. The text depends on the program bank alone, so it
// comes out the same in a playback that follows the recording.
bool WriteExecution(char *buf, size_t cap) { return snprintf(buf, cap, "pc=%02x", g_cpu.PB) > 0; }
bool WriteRender(char *buf, size_t cap) { return snprintf(buf, cap, "drawn") > 0; }
bool AlwaysOn() { return true; }

// Null lets capture run; a text suspends it and is printed as the reason. Tests change it between
// frames, and SetUp clears it.
const char *g_suspend = nullptr;
const char *Suspend() { return g_suspend; }

SnesReplayGame MakeGame() {
  // Zeroed first, so that optional fields such as header_extra are null unless a test sets them.
  SnesReplayGame g{};
  g.format_name = "SKVREPLAY";
  g.format_version = 3;
  g.build_id = "test-build";
  g.default_enabled = AlwaysOn;
  g.suspend_reason = Suspend;
  g.frame_parts = TestParts;
  // This letter and render_kind start the per-frame lines, and together they form the header line
  // "RECORDS XR".
  g.execution_kind = 'X';
  g.write_execution_record = WriteExecution;
  g.render_kind = 'R';
  g.write_render_record = WriteRender;
  return g;
}

using replaytest::Lines;

size_t Count(const std::string &text, const std::string &what) {
  size_t n = 0;
  // The search resumes one character after each hit, so overlapping matches would count as well.
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) n++;
  return n;
}

// A repeatable input for each frame: the product wraps at 32 bits and 12 bits of it are kept.
// Frame 0 gives 0, frame 1 gives 0x779 and frame 2 gives 0xEF3, so neighbouring frames differ.
uint32_t InputFor(uint32_t frame) { return (frame * 2654435761u >> 8) & 0xFFF; }

// Holds what a recording needs and the helpers that run one. The descriptor is registered by
// address, so it has to stay alive while the session uses it, which is why it is a member.
class ReplaySession : public mtest::BeamRomTest {
 protected:
  void SetUp() override {
    UseBeamGame("replay", "snap_mix");
    // Built anew for each test, since some tests change fields of the descriptor.
    game = MakeGame();
    g_suspend = nullptr;
    replay_session_reset_for_tests();
    // The writer thread may fall far behind on a loaded machine; these
    // tests judge what is recorded, not how fast the disk keeps up.
    g_replay_wait_for_writer = true;
    // With the record switch unset the descriptor's default decides, and with the history size
    // unset the budget is 256 MiB; values from the caller's own environment would change the
    // results.
    setenv("DIDEDIRORO_REPLAY_DIR", dir.path().c_str(), 1);
    unsetenv("DIDEDIRORO_REPLAY_RECORD");
    unsetenv("DIDEDIRORO_REPLAY_HISTORY_MIB");
  }
  // The variables and the wait flag belong to the process, so they are put back here for the tests
  // that follow. The base class goes last, mirroring SetUp.
  void TearDown() override {
    replay_session_reset_for_tests();
    g_replay_wait_for_writer = false;
    unsetenv("DIDEDIRORO_REPLAY_DIR");
    unsetenv("DIDEDIRORO_REPLAY_RECORD");
    unsetenv("DIDEDIRORO_REPLAY_HISTORY_MIB");
    BeamRomTest::TearDown();
  }
  // A fresh machine for this session: the ROM identity is taken at start-up.
  void Boot() { BootFresh(); }
  // One frame as a registering host runs it; false when playback supplied
  // no input.
  bool Frame(uint32_t input) {
    // Begin gets the address of the input because playback replaces the value with the recorded
    // one. The frame must run after it and End must follow the frame, as the hashes describe the
    // state the frame leaves.
    if (!SnesReplaySessionBegin(&input)) return false;
    RtlRunFrame(input);
    SnesReplaySessionEnd();
    SnesReplaySessionRendered();
    return true;
  }
  // Records frames with a snapshot load before frame load_at (back to the
  // state after frame 100) and a reset before frame reset_at; returns what
  // the session printed.
  std::string Record(uint32_t frames, uint32_t load_at = 0, uint32_t reset_at = 0) {
    // Zero switches load_at or reset_at off. A load needs load_at of at least 100, because the
    // snapshot is only taken in that round and an earlier load would find an empty buffer.
    SnesReplaySessionRegister(&game);
    Boot();
    std::vector<uint8_t> saved;
    testing::internal::CaptureStderr();
    for (uint32_t f = 0; f < frames; f++) {
      if (f == 100 && load_at) {
        // A call with no buffer returns the size needed; the second call fills the buffer. This
        // happens before round 100 runs its frame, so rounds 0 to 99 are in the snapshot.
        saved.resize(RtlSaveSnapshotToMemory(nullptr, 0));
        RtlSaveSnapshotToMemory(saved.data(), saved.size());
      }
      if (f == load_at && load_at) RtlLoadSnapshotFromMemory(saved.data(), saved.size());
      if (f == reset_at && reset_at) RtlReset(1);
      Frame(InputFor(f));
    }
    // Shut down while stderr is still captured, so that messages from closing the recording are
    // returned too. Callers read the files only after this.
    SnesReplaySessionShutdown();
    return testing::internal::GetCapturedStderr();
  }
  // Plays path on a fresh machine in a fresh session; returns what it printed.
  std::string Play(const std::string &path, uint32_t *frames = nullptr) {
    // The session is left as playback ended it, so a caller can ask for the exit code or the
    // failure state afterwards.
    replay_session_reset_for_tests();
    SnesReplaySessionRegister(&game);
    Boot();
    testing::internal::CaptureStderr();
    uint32_t n = 0;
    // The recorded inputs take the place of the 0 passed here. The cap of 5,000 frames keeps a
    // playback that never ends from hanging the test, and a refused replay leaves the count at 0.
    if (SnesReplaySessionPlayback(path.c_str()))
      while (n < 5000 && Frame(0)) n++;
    if (frames) *frames = n;
    return testing::internal::GetCapturedStderr();
  }
  // Uses the stem of the current session, so it is meant for the recording just made; tests that
  // play something first keep the names they need. Segment 1 ends in "-000001.replay".
  std::string Segment(unsigned n) {
    std::string stem = g_replay.stem;
    char name[32];
    snprintf(name, sizeof name, "-%06u.replay", n);
    return stem + name;
  }
  // Sidecars are left out, as their names go on after ".replay". Tests read the first entry as the
  // oldest segment and the last as the newest, so they count on ListDir returning names in order.
  std::vector<std::string> Replays() {
    std::vector<std::string> out;
    for (const std::string &name : skvtest::ListDir(dir.path()))
      if (name.size() > 7 && name.compare(name.size() - 7, 7, ".replay") == 0) out.push_back(dir.file(name));
    return out;
  }

  skvtest::TempDir dir;
  SnesReplayGame game;
};

TEST_F(ReplaySession, RecordsSegmentsAndEachPlaysBack) {
  skvtest::WriteFileBytes(dir.file("config.ini"), "[General]\n", 10);
  SnesReplaySessionRegister(&game);
  SnesReplaySessionSetConfigPath(dir.file("config.ini").c_str());
  // Recorded and played back in the same process: the playbacks start
  // from machines booted after the recording one, whose reset and frames
  // must leave nothing behind.
  const std::string err = Record(1300, 400, 900);
  // The start message appears once for the whole recording, not once per segment.
  EXPECT_EQ(Count(err, "] recording "), 1u) << err;
  EXPECT_EQ(Count(err, "256 MiB checkpoints"), 1u) << err;
  auto replays = Replays();
  ASSERT_EQ(replays.size(), 3u) << err;
  const std::string seg1 = replays[0];
  // A dash, six digits and the seven characters of ".replay" make 14.
  ASSERT_EQ(seg1.substr(seg1.size() - 14), "-000001.replay");
  // Hides the fixture's method because the playbacks below reset the session. Cutting 8 characters
  // removes the last digit and the suffix, so this works for segments 1 to 9 only.
  auto Segment = [&](unsigned n) { return seg1.substr(0, seg1.size() - 8) + char('0' + n) + ".replay"; };

  char rom[32];
  // The ROM line carries the FNV-1a hash of the image the fixture booted.
  snprintf(rom, sizeof rom, "ROM %08x", replay_fnv1a32(image_.data(), image_.size()));
  char mods[32];
  // Without mods the hash is taken over the same seven bytes that the .mods.txt sidecar holds.
  snprintf(mods, sizeof mods, "MODS %08x", replay_fnv1a32("(none)\n", 7));
  // The 1,300 frames split at 600: rounds 0 to 599, 600 to 1,199 and 1,200 to 1,299. Each segment
  // opens with a checkpoint; the load at 400 adds a second to segment 1 and the reset at 900 a
  // second to segment 2.
  struct Expect {
    unsigned segment;
    size_t rows;
    size_t checkpoints;
  } expect[] = {{1, 600, 2}, {2, 600, 2}, {3, 100, 1}};
  for (const Expect &e : expect) {
    const std::string path = Segment(e.segment);
    auto lines = Lines(skvtest::ReadText(path));
    ASSERT_GE(lines.size(), 6u);
    EXPECT_EQ(lines[0], "SKVREPLAY 3");
    EXPECT_EQ(lines[1], "BUILD test-build");
    EXPECT_EQ(lines[2], rom);
    EXPECT_EQ(lines[3], mods);
    EXPECT_EQ(lines[4], "RECORDS XR");
    // Every execution: optional S, then I, H, X, R; S only before an I.
    size_t rows = 0, checkpoints = 0;
    // A segment cut short must fail here, never read past its last line.
    auto kind = [&](size_t at) { return at < lines.size() && !lines[at].empty() ? lines[at][0] : '\0'; };
    for (size_t i = 5; i < lines.size(); i++) {
      if (kind(i) == 'S') {
        checkpoints++;
        // A checkpoint is only valid directly before an input, so two in a row or one at the end
        // of the file fail here.
        ASSERT_EQ(kind(i + 1), 'I') << e.segment << ":" << i;
        continue;
      }
      ASSERT_EQ(kind(i), 'I') << e.segment << ":" << i;
      ASSERT_EQ(kind(i + 1), 'H') << e.segment << ":" << i;
      ASSERT_EQ(kind(i + 2), 'X') << e.segment << ":" << i;
      ASSERT_EQ(kind(i + 3), 'R') << e.segment << ":" << i;
      // Together with the loop's own step this passes the four lines of one execution.
      i += 3;
      rows++;
    }
    EXPECT_EQ(kind(5), 'S');
    EXPECT_EQ(rows, e.rows) << e.segment;
    EXPECT_EQ(checkpoints, e.checkpoints) << e.segment;
    EXPECT_EQ(skvtest::ReadText(path + ".mods.txt"), "(none)\n");
    EXPECT_EQ(skvtest::ReadText(path + ".config.ini"), "[General]\n");
    // No mod state path was given, so no sidecar is written for it.
    EXPECT_FALSE(skvtest::FileExists(path + ".mods.toml"));
  }
  // The load before frame 400 rewinds the frame counter: a checkpoint in
  // the same segment, then inputs from frame 101 on.
  std::string text = skvtest::ReadText(seg1);
  EXPECT_NE(text.find("\nI 100 "), std::string::npos);
  EXPECT_NE(text.find("\nI 101 "), std::string::npos);

  // All names are collected before the first playback, which resets the session.
  std::vector<std::string> segments;
  for (const Expect &e : expect) segments.push_back(Segment(e.segment));
  for (const Expect &e : expect) {
    uint32_t frames = 0;
    std::string out = Play(segments[e.segment - 1], &frames);
    EXPECT_NE(out.find("all recorded checkpoints matched (" + std::to_string(e.rows) + " executions)"),
              std::string::npos)
        << out;
    // Playback must supply exactly one input per recorded execution and then stop by itself.
    EXPECT_EQ(frames, e.rows);
    EXPECT_TRUE(SnesReplaySessionFinished());
    EXPECT_EQ(SnesReplaySessionExitCode(0), 0);
  }
}

// With a 2 MiB budget the window is smaller than a full checkpoint cap:
// every discontinuity starts a new segment, and the oldest segments go.
TEST_F(ReplaySession, HistoryBudgetEvictsOldSegments) {
  setenv("DIDEDIRORO_REPLAY_HISTORY_MIB", "2", 1);
  SnesReplaySessionRegister(&game);
  Boot();
  const uint64_t size = RtlSaveSnapshotToMemory(nullptr, 0);
  ASSERT_GT(size, 0u);
  // The number of whole checkpoints that fit into 2,097,152 bytes; snapshots of 300,000 bytes, for
  // example, would give 6.
  const unsigned per_budget = unsigned((2u << 20) / size);
  testing::internal::CaptureStderr();
  for (uint32_t f = 0; f < 40; f++) {
    // Resets come at frames 0, 2 and so on up to 38, twenty in all. Each opens a segment with one
    // checkpoint, hence the 20 segments below and one surviving replay per checkpoint that fits.
    if (f % 2 == 0) RtlReset(1);  // a discontinuity every other frame
    Frame(InputFor(f));
  }
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("up to one hour / 2 MiB checkpoints"), std::string::npos) << err;
  EXPECT_EQ(g_replay.segment, 20u);
  SnesReplaySessionShutdown();
  auto replays = Replays();
  EXPECT_EQ(replays.size(), size_t(per_budget)) << "checkpoint of " << size << " bytes";
  EXPECT_EQ(replays.back(), Segment(20));
  EXPECT_FALSE(skvtest::FileExists(Segment(1)));
  // Eviction has to take the sidecars along with the replay, above all the .sav file, which holds
  // the checkpoints that count against the budget.
  EXPECT_FALSE(skvtest::FileExists(Segment(1) + ".sav"));
  EXPECT_FALSE(skvtest::FileExists(Segment(1) + ".mods.txt"));
  EXPECT_LE(g_replay.history_bytes, 2u << 20);
}

// Only a whole number of 2 to 256 sets the history budget.
TEST_F(ReplaySession, HistoryBudgetValues) {
  // One boot serves all values, since each of them records a single frame.
  Boot();
  // An unusable value falls back to 256 and is not moved to the nearest limit: "1" gives 256, not
  // 2. "0100" is read as decimal 100, not as octal 64, and the last value does not fit in 64 bits.
  const struct {
    const char *value;
    unsigned mib;
  } cases[] = {{"1", 256}, {"257", 256}, {"64k", 256}, {"", 256}, {"2", 2}, {"0100", 100}, {"99999999999999999999", 256}};
  for (const auto &c : cases) {
    replay_session_reset_for_tests();
    skvtest::TempDir d;
    setenv("DIDEDIRORO_REPLAY_DIR", d.path().c_str(), 1);
    setenv("DIDEDIRORO_REPLAY_HISTORY_MIB", c.value, 1);
    SnesReplaySessionRegister(&game);
    testing::internal::CaptureStderr();
    Frame(1);
    SnesReplaySessionShutdown();
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("up to one hour / " + std::to_string(c.mib) + " MiB checkpoints"), std::string::npos)
        << c.value << ": " << err;
  }
}

TEST_F(ReplaySession, RecordSwitch) {
  // The variable beats the default both ways: "0" stops a game that records by default, and "1"
  // starts one that does not. Text that is not a number, such as "false", switches recording on,
  // while "0000" counts as zero.
  struct Case {
    const char *record;  // null: unset
    bool default_on;
    bool records;
  } cases[] = {{"0", true, false}, {"false", false, true}, {"1", false, true}, {"", false, false},
               {nullptr, true, true}, {"0000", true, false}};
  for (const Case &c : cases) {
    replay_session_reset_for_tests();
    skvtest::TempDir d;
    setenv("DIDEDIRORO_REPLAY_DIR", d.path().c_str(), 1);
    if (c.record)
      setenv("DIDEDIRORO_REPLAY_RECORD", c.record, 1);
    else
      unsetenv("DIDEDIRORO_REPLAY_RECORD");
    // A descriptor without this callback does not record by default.
    game.default_enabled = c.default_on ? AlwaysOn : nullptr;
    SnesReplaySessionRegister(&game);
    // The answer is known once the descriptor is registered, before any machine boots or frame
    // runs.
    EXPECT_EQ(SnesReplaySessionDiagnosticsEnabled(), c.records) << (c.record ? c.record : "unset");
    // A game that is on by default but switched off also runs a frame, to prove that nothing is
    // written.
    if (c.records || c.default_on) {
      Boot();
      testing::internal::CaptureStderr();
      Frame(1);
      SnesReplaySessionShutdown();
      testing::internal::GetCapturedStderr();
      EXPECT_EQ(skvtest::ListDir(d.path()).empty(), !c.records) << (c.record ? c.record : "unset");
    }
  }
}

TEST_F(ReplaySession, SuspensionAndHeaderLimit) {
  SnesReplaySessionRegister(&game);
  Boot();
  testing::internal::CaptureStderr();
  for (uint32_t f = 0; f < 12; f++) {
    // Rounds 3 to 7 are suspended. The machine goes on running, so the second segment starts at
    // input 8, and the reason is printed once for the five frames.
    g_suspend = f >= 3 && f < 8 ? "menu open" : nullptr;
    Frame(InputFor(f));
  }
  SnesReplaySessionShutdown();
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(Count(err, "[snes-replay] capture suspended: menu open\n"), 1u) << err;
  ASSERT_EQ(Replays().size(), 2u);
  auto second = Lines(skvtest::ReadText(Segment(2)));
  ASSERT_GE(second.size(), 7u) << err;
  // The five header lines come first, then the checkpoint that every segment opens with, then its
  // first input.
  EXPECT_EQ(second[5].substr(0, 2), "S ");
  EXPECT_EQ(second[6].substr(0, 4), "I 8 ");

  // A header of exactly 512 bytes is refused at the segment start.
  replay_session_reset_for_tests();
  SnesReplayGame big = MakeGame();
  SnesReplaySessionRegister(&big);
  char header[kReplayLineBuffer];
  const int base = replay_compose_header(header);
  // Fills the header up to exactly 512 with the line feed included: a base of 200 would need 311
  // letters and the line feed.
  std::string extra(size_t(512 - base - 1), 'e');
  extra += "\n";
  big.header_extra = extra.c_str();
  // The descriptor was registered before header_extra was set, so this also shows that the session
  // reads the registered object and not a copy.
  EXPECT_EQ(replay_compose_header(header), 512);
  testing::internal::CaptureStderr();
  Frame(1);
  err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find(": replay header too large\n"), std::string::npos) << err;
  EXPECT_TRUE(SnesReplaySessionFailed());
  // Shortens the text by one byte and ends it with a line feed again. header_extra still points at
  // this string, so it needs no new assignment.
  extra.pop_back();
  extra.back() = '\n';  // 511 bytes fit
  replay_session_reset_for_tests();
  SnesReplaySessionRegister(&big);
  testing::internal::CaptureStderr();
  Frame(1);
  testing::internal::GetCapturedStderr();
  EXPECT_FALSE(SnesReplaySessionFailed());
}

// Plays a changed copy of a short recording.
class ReplayPlayback : public ReplaySession {
 protected:
  void SetUp() override {
    ReplaySession::SetUp();
    const std::string err = Record(20);
    // A recording that stopped early would make the edited copies fail for the wrong reason.
    ASSERT_EQ(err.find("capture stopped"), std::string::npos) << err;
    // Text and sidecar path are kept now, because Play resets the session that Segment gets its
    // stem from.
    source = Skvtext(Segment(1));
    sav = Segment(1) + ".sav";
  }
  static std::string Skvtext(const std::string &p) { return skvtest::ReadText(p); }
  // Writes text as a replay beside the recorded sidecar and plays it.
  std::string PlayText(const std::string &text, uint32_t *frames = nullptr) {
    // One fixed name, overwritten by each call. Playback looks for checkpoint data under the
    // replay's own name plus ".sav", so the sidecar has to be copied with it.
    const std::string p = dir.file("edit.replay");
    skvtest::WriteFileBytes(p, text.data(), text.size());
    std::vector<uint8_t> s;
    skvtest::ReadFileBytes(sav, s);
    skvtest::WriteFileBytes(p + ".sav", s.data(), s.size());
    return Play(p, frames);
  }
  std::string ReplaceLine(const std::string &prefix, const std::string &with) {
    auto lines = Lines(source);
    std::string out;
    bool done = false;
    for (const std::string &l : lines) {
      // Only the first line with the prefix is replaced, and an empty replacement deletes it.
      // Later lines with the same prefix stay as recorded.
      if (!done && l.rfind(prefix, 0) == 0) {
        done = true;
        if (!with.empty()) out += with + "\n";
        continue;
      }
      out += l + "\n";
    }
    // A prefix that matches nothing would leave the replay valid, so that is reported as a failure
    // of its own.
    EXPECT_TRUE(done) << prefix;
    return out;
  }
  std::string source, sav;
};

TEST_F(ReplayPlayback, RefusalsAndTheirReasons) {
  auto lines = Lines(source);
  ASSERT_GE(lines.size(), 7u) << source;
  const std::string s_line = lines[5];
  ASSERT_EQ(s_line.substr(0, 2), "S ");
  std::string crlf;
  // Carriage returns before the line feeds must not matter: this copy plays to its end.
  for (const std::string &l : lines) crlf += l + "\r\n";
  std::string header_only;
  for (int i = 0; i < 5; i++) header_only += lines[i] + "\n";
  // Each case damages one thing, so that the reason printed can be tied to it. The checkpoint
  // cases cover a wrong hash, extra fields, an offset of 4,294,967,296, which does not fit in 32
  // bits, and one of 16,777,216, which is exactly 16 MiB.
  struct Case {
    const char *name;
    std::string text;
    const char *reason;  // null: plays to the end
  } cases[] = {
      {"crlf", crlf, nullptr},
      {"rom", ReplaceLine("ROM ", "ROM 00000000"), "different source ROM"},
      {"build", ReplaceLine("BUILD ", "BUILD other"), "different runtime build or target"},
      {"mods", ReplaceLine("MODS ", "MODS 00000001"), "different gameplay mods"},
      {"records", ReplaceLine("RECORDS ", "RECORDS X"), "different replay record layout"},
      {"no checkpoint", ReplaceLine("S ", ""), "first input has no machine checkpoint"},
      {"64-bit S", ReplaceLine("S ", s_line.substr(0, s_line.rfind(' ')) + " 00000000" + s_line.substr(s_line.rfind(' ') + 1) + " K"),
       "missing, damaged or incompatible machine checkpoint"},
      {"S with kind", ReplaceLine("S ", s_line + " K"), "missing, damaged or incompatible machine checkpoint"},
      {"S offset out of range", ReplaceLine("S ", "S 4294967296 10 00000000"), "missing, damaged or incompatible machine checkpoint"},
      {"S past 16 MiB", ReplaceLine("S ", "S 16777216 1 00000000"), "missing, damaged or incompatible machine checkpoint"},
      {"S bad hash", ReplaceLine("S ", s_line.substr(0, s_line.rfind(' ')) + " 12345678"), "missing, damaged or incompatible machine checkpoint"},
      {"input frame", ReplaceLine("I ", "I 7 00000000"), "invalid input record or discontinuity without checkpoint"},
      {"input overflow", ReplaceLine("I ", "I 99999999999 0"), "invalid input record or discontinuity without checkpoint"},
      {"settings", ReplaceLine("I ", lines[6] + " fast=1"), "unexpected settings"},
      {"no H", ReplaceLine("H ", ""), "incomplete checkpoint after input"},
      {"header only", header_only, "replay has no completed executions"},
      {"truncated header", lines[0] + "\n" + lines[1] + "\n", "invalid or truncated replay header"},
      {"long input after S", header_only + s_line + "\n" + std::string(600, 'I') + "\n", "missing, damaged"},
      {"long record", header_only + std::string(511, 'S') + "\n", "truncated or oversized replay record"},
      {"bad X", ReplaceLine("X ", "X 0 pc=00"), "invalid per-execution record"},
      {"bad R", ReplaceLine("R ", "Q 1 drawn"), "invalid render record"},
  };
  for (const Case &c : cases) {
    uint32_t frames = 0;
    std::string out = PlayText(c.text, &frames);
    if (!c.reason) {
      EXPECT_NE(out.find("all recorded checkpoints matched (20 executions)"), std::string::npos) << c.name << out;
      // After a good playback the program's own status passes through, here 7; after a refusal
      // even a status of 0 turns into 2.
      EXPECT_EQ(SnesReplaySessionExitCode(7), 7) << c.name;
      continue;
    }
    // The reason must follow a colon and a space, so it is matched from its beginning and not
    // somewhere inside another message.
    EXPECT_NE(out.find(std::string(": ") + c.reason), std::string::npos) << c.name << "\n" << out;
    EXPECT_TRUE(SnesReplaySessionFailed()) << c.name;
    EXPECT_EQ(SnesReplaySessionExitCode(0), 2) << c.name;
  }
}

TEST_F(ReplayPlayback, FirstDivergenceSavesTheMachine) {
  auto lines = Lines(source);
  // Change the third hash of the fifth execution's H line.
  std::string text;
  int h_seen = 0;
  std::string recorded;
  // Taken by value, as the line may be changed before it is added to the text.
  for (std::string l : lines) {
    if (l[0] == 'H' && ++h_seen == 5) {
      size_t at = 0;
      // Stops at the fourth space, the one before the third hash. In "H 4 aaaaaaaa bbbbbbbb
      // cccccccc dddddddd" the spaces are at 1, 3, 12 and 21, so the hash starts at 22.
      for (int k = 0; k < 4 && at != std::string::npos; k++) at = l.find(' ', at + 1);
      ASSERT_TRUE(at != std::string::npos && at + 9 <= l.size()) << l;
      recorded = l.substr(at + 1, 8);
      // The replacement must differ from the recorded value, so a hash that is already all zeros
      // becomes 00000001.
      l.replace(at + 1, 8, recorded == "00000000" ? "00000001" : "00000000");
    }
    text += l + "\n";
  }
  ASSERT_EQ(recorded.size(), 8u) << source;
  // The divergence state lands in the working folder: this test's own, so
  // that other test processes beside it cannot touch the file.
  char old_cwd[4096];
  ASSERT_NE(getcwd(old_cwd, sizeof old_cwd), nullptr);
  ASSERT_EQ(chdir(dir.path().c_str()), 0);
  // Goes back to the old folder on every way out of the test, a failed ASSERT included, since the
  // working folder is shared by the whole process.
  struct Back {
    const char *to;
    ~Back() { EXPECT_EQ(chdir(to), 0); }
  } back{old_cwd};
  uint32_t frames = 0;
  std::string out = PlayText(text, &frames);
  // Executions count from 0, so the fifth one is reported as 4.
  EXPECT_NE(out.find("[snes-replay] FIRST DIVERGENCE execution=4 frame=4 WRAM="), std::string::npos) << out;
  EXPECT_NE(out.find("part2=" + recorded + "/"), std::string::npos) << out;
  EXPECT_NE(out.find("[snes-replay] saved replay-divergence.sav\n"), std::string::npos) << out;
  EXPECT_NE(out.find(": checkpoint mismatch\n"), std::string::npos) << out;
  // The mismatch is found after the frame has run, so the diverging frame counts as well and only
  // the next Begin refuses.
  EXPECT_EQ(frames, 5u);
  EXPECT_EQ(SnesReplaySessionExitCode(0), 2);
  // The saved file is a complete snapshot that loads again, and its relative name works only while
  // the test's folder is still current.
  EXPECT_TRUE(RtlLoadSnapshot("replay-divergence.sav"));
}

TEST_F(ReplayPlayback, CommandLine) {
  const std::string seg = Segment(1);
  // A null message leaves the output unchecked, an empty one demands silence, and other texts must
  // appear somewhere in it. The remaining arguments are compared only where parsing succeeds.
  struct Case {
    std::vector<std::string> args;
    bool ok;
    std::vector<std::string> left;
    const char *message;
  } cases[] = {
      {{"game", "--replay-diagnostic", seg, "--fullscreen"}, true, {"game", "--fullscreen"}, nullptr},
      {{"game", "--replay-diagnostic", seg, "--script", "s.txt"}, false, {}, "Replay playback cannot be combined with --resume-state or --script.\n"},
      {{"game", "--resume-state", "x", "--replay-diagnostic", seg}, false, {}, "cannot be combined"},
      {{"game", "--replay-diagnostic"}, false, {}, ""},
      {{"game", "--config"}, true, {"game", "--config"}, ""},
      {{"game", "--config", "c.ini", "--x"}, true, {"game", "--config", "c.ini", "--x"}, ""},
      {{"game", "--replay-diagnostic", dir.file("missing.replay")}, false, {}, ": cannot open replay\n"},
  };
  for (const Case &c : cases) {
    replay_session_reset_for_tests();
    SnesReplaySessionRegister(&game);
    std::vector<char *> argv;
    // The pointers refer to the case's own strings, which outlive the call. The list ends in a
    // null pointer that argc does not count, as main's arguments do.
    for (const std::string &a : c.args) argv.push_back(const_cast<char *>(a.c_str()));
    argv.push_back(nullptr);
    int argc = int(c.args.size());
    testing::internal::CaptureStderr();
    bool ok = SnesReplaySessionParseArgs(&argc, argv.data());
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(ok, c.ok) << c.args.back();
    if (c.message && *c.message) {
      EXPECT_NE(err.find(c.message), std::string::npos) << err;
    } else if (c.message) {
      EXPECT_EQ(err, "") << c.args.back();
    }
    if (c.ok) {
      std::vector<std::string> left(argv.begin(), argv.begin() + argc);
      EXPECT_EQ(left, c.left);
      // Taking out the option and its value must move the closing null pointer up too: four
      // arguments become two, and argv[2] is null.
      EXPECT_EQ(argv[argc], nullptr);
    }
  }
  // Without a descriptor a replay is refused with the default short name.
  replay_session_reset_for_tests();
  testing::internal::CaptureStderr();
  // The reset also dropped the descriptor, so the message shows the short name used without one.
  EXPECT_FALSE(SnesReplaySessionPlayback(seg.c_str()));
  EXPECT_NE(testing::internal::GetCapturedStderr().find("[snes-replay] (no segment): this build has no Gameplay Diagnostics replay"),
            std::string::npos);
  // A playback closed before the end of its file exits with 2.
  replay_session_reset_for_tests();
  SnesReplaySessionRegister(&game);
  Boot();
  testing::internal::CaptureStderr();
  ASSERT_TRUE(SnesReplaySessionPlayback(seg.c_str()));
  // One of the 20 recorded executions is played. No mismatch was found, but the replay was not
  // checked to its end, so it cannot count as a success.
  Frame(0);
  testing::internal::GetCapturedStderr();
  EXPECT_EQ(SnesReplaySessionExitCode(0), 2);
}

}  // namespace
