// The diagnostic session: presets and file names, construction checks,
// adoption and pruning of earlier files, streamed segments with their
// limits and gaps, the session log and shutdown.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "diagnostics/diag_session.h"
#include "support/test_support.h"
#include "replay_lines.h"
#include "diag_session_check.h"
#include "writer_hold.h"

namespace {

namespace fs = std::filesystem;
using ovrane::diagnostics::DiagnosticSession;
using Options = DiagnosticSession::Options;
using diagtest::Begin;
using replaytest::Lines;
using skvtest::TempDir;

// The presets differ in numbering as well as in names: after its first Begin the gba session is at
// segment 1 and pads the number to six digits, while the gb session is at segment 0 and pads it to
// twelve.
TEST(DiagSession, PresetsNameTheirFiles) {
  TempDir d;
  {
    DiagnosticSession s(DiagnosticSession::gba_profile(d.path(), "run1"));
    ASSERT_TRUE(Begin(s));
    EXPECT_EQ(s.segment(), 1u);
    EXPECT_EQ(s.segment_path(), d.file("run1-000001.replay"));
    // The gba preset keeps no session log, so this text must leave no file; the exact folder
    // listing below would show one.
    s.log("ignored");
    EXPECT_TRUE(s.line("L\n"));
    // An empty final line adds nothing: the file read back ends with "L".
    s.shutdown("");
  }
  EXPECT_EQ(skvtest::ListDir(d.path()), (std::vector<std::string>{"run1-000001.replay", "run1-000001.replay.state"}));
  EXPECT_EQ(skvtest::ReadText(d.file("run1-000001.replay")), "HEAD 1\nL\n");

  TempDir g;
  {
    DiagnosticSession s(DiagnosticSession::gb_profile(g.path(), "run1"));
    // Until the first Begin both numbers hold the largest 32-bit value; one step up from it wraps
    // to 0, the first gb segment.
    EXPECT_EQ(s.segment(), 4294967295u);
    EXPECT_EQ(s.oldest_segment(), 4294967295u);
    EXPECT_TRUE(fs::exists(g.file("session-run1.log")));
    EXPECT_EQ(fs::file_size(g.file("session-run1.log")), 0u);
    ASSERT_TRUE(Begin(s));
    EXPECT_EQ(s.segment(), 0u);
    EXPECT_EQ(s.message(), "Local diagnostics ready.");
  }
  // No shutdown was called in this block, so these files are what the session leaves after its
  // destructor alone.
  EXPECT_TRUE(fs::exists(g.file("segment-run1-000000000000.replay")));
  EXPECT_TRUE(fs::exists(g.file("segment-run1-000000000000.replay.state")));
}

TEST(DiagSession, ConstructionFailuresStopTheSession) {
  struct Case {
    const char *name;
    uint64_t queue_bytes;
    const char *error;
  } cases[] = {
      {"", 1024, "invalid diagnostic session name"},
      {"a/b", 1024, "invalid diagnostic session name"},
      {"run", 67108864, "diagnostic storage worker unavailable"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    TempDir d;
    // The folder does not exist beforehand, so its presence afterwards tells whether construction
    // got as far as making it.
    fs::path dir = fs::path(d.path()) / "sub";
    Options o = DiagnosticSession::gb_profile(dir, c.name);
    o.queue_bytes = c.queue_bytes;
    DiagnosticSession s(o);
    EXPECT_EQ(s.status(), 3);
    EXPECT_STREQ(s.error(), c.error);
    EXPECT_EQ(s.message(), std::string("Diagnostics stopped: ") + c.error);
    EXPECT_FALSE(s.recording());
    EXPECT_FALSE(Begin(s));
    // Only a valid name reaches the directory.
    EXPECT_EQ(fs::exists(dir), c.error[0] != 'i');
    // On a stopped session shutdown hands back the reason it stopped; after a run without an error
    // it returns null.
    EXPECT_STREQ(s.shutdown(""), c.error);
  }
}

TEST(DiagSession, SmallQueueAndFrameClamp) {
  TempDir d;
  // 100 bytes: the ring takes 1,024, but jobs and checkpoints are judged by 100.
  Options o = DiagnosticSession::gba_profile(d.path(), "q");
  o.queue_bytes = 100;
  DiagnosticSession s(o);
  ASSERT_EQ(s.status(), 0);
  EXPECT_GT(s.free_bytes(), 500u);
  ASSERT_TRUE(Begin(s));
  // A checkpoint must be smaller than half the requested queue: of 100 bytes, 49 pass and exactly
  // 50 are refused.
  std::vector<uint8_t> cp(49, 1);
  EXPECT_TRUE(s.snapshot(cp.data(), cp.size(), 'F'));
  EXPECT_FALSE(s.snapshot(cp.data(), 50, 'F'));
  EXPECT_STREQ(s.error(), "machine checkpoint exceeds the replay queue");

  struct Case {
    uint32_t frames, acts_as;
  } cases[] = {{0, 1}, {1000, 600}, {7, 7}};
  for (const Case &c : cases) {
    TempDir e;
    Options p = DiagnosticSession::gba_profile(e.path(), "f");
    p.frames_per_segment = c.frames;
    DiagnosticSession t(p);
    ASSERT_TRUE(Begin(t));
    // This completes one frame fewer than the limit, so the next one must tip it. For 1000,
    // clamped to 600, that is 599 frames here and the 600th below; for 0, which acts as 1, the
    // loop does not run at all.
    for (uint32_t i = 1; i < c.acts_as; i++) t.completed_frame();
    EXPECT_FALSE(t.needs_segment(0, 0)) << c.frames;
    t.completed_frame();
    EXPECT_TRUE(t.needs_segment(0, 0)) << c.frames;
  }
}

TEST(DiagSession, AdoptsAndPrunesOnlyOwnedFiles) {
  TempDir d;
  std::vector<char> kib(1024, 'x');
  for (int i = 0; i < 400; i++) {
    char name[64];
    snprintf(name, sizeof name, "segment-old-%04d.replay", i);
    ASSERT_TRUE(skvtest::WriteFileBytes(d.file(name), kib.data(), kib.size()));
  }
  // None of the next four entries may be adopted: a symlink, its target, a name with a further
  // suffix and a name with another prefix. The last three names tested sort ahead of
  // segment-old-0000, where pruning in name order would reach them first if they were counted.
  ASSERT_TRUE(skvtest::WriteFileBytes(d.file("target"), "t", 1));
  ASSERT_EQ(symlink(d.file("target").c_str(), d.file("segment-aaa.replay").c_str()), 0);
  ASSERT_TRUE(skvtest::WriteFileBytes(d.file("segment-aab.replay.bak"), "b", 1));
  ASSERT_TRUE(skvtest::WriteFileBytes(d.file("other-aac.replay"), "o", 1));
  // Nine earlier logs and the session's own make ten; eight are kept, so log0 and log1 go.
  for (int i = 0; i < 9; i++) {
    std::string name = "session-log" + std::to_string(i) + ".log";
    ASSERT_TRUE(skvtest::WriteFileBytes(d.file(name), "l", 1));
  }
  {
    DiagnosticSession s(DiagnosticSession::gb_profile(d.path(), "zz"));
    ASSERT_EQ(s.status(), 0) << s.error();
    // With earlier files adopted the oldest number is 0, not the 4294967295 seen in an empty
    // folder.
    EXPECT_EQ(s.oldest_segment(), 0u);
  }
  int segments = 0, logs = 0;
  for (const std::string &n : skvtest::ListDir(d.path())) {
    if (n.rfind("segment-old-", 0) == 0) segments++;
    if (n.rfind("session-", 0) == 0) logs++;
  }
  // Of 400 files 360 stay, so the 40 lowest numbers, 0000 to 0039, are gone; the checks below take
  // both sides of that edge.
  EXPECT_EQ(segments, 360);
  EXPECT_FALSE(fs::exists(d.file("segment-old-0039.replay")));
  EXPECT_TRUE(fs::exists(d.file("segment-old-0040.replay")));
  // is_symlink looks at the link itself, where exists would follow it to the target.
  EXPECT_TRUE(fs::is_symlink(d.file("segment-aaa.replay")));
  EXPECT_TRUE(fs::exists(d.file("segment-aab.replay.bak")));
  EXPECT_TRUE(fs::exists(d.file("other-aac.replay")));
  EXPECT_EQ(logs, 8);
  EXPECT_FALSE(fs::exists(d.file("session-log0.log")));
  EXPECT_FALSE(fs::exists(d.file("session-log1.log")));
  EXPECT_TRUE(fs::exists(d.file("session-zz.log")));
}

TEST(DiagSession, NeedsSegmentAndEpochs) {
  TempDir d;
  DiagnosticSession s(DiagnosticSession::gba_profile(d.path(), "n"));
  EXPECT_TRUE(s.needs_segment(0, 0));  // nothing open
  // With no segment open there is nothing to break off, whatever the epoch.
  EXPECT_FALSE(s.discontinuity(5));
  ASSERT_TRUE(Begin(s));
  s.accept_epoch(1);
  EXPECT_EQ(s.epoch(), 1u);
  EXPECT_TRUE(s.discontinuity(2));
  EXPECT_FALSE(s.discontinuity(1));
  // 10 MiB of checkpoints sent in pieces below half the 32 MiB ring.
  std::vector<uint8_t> mib(1048576, 7);
  for (int i = 0; i < 10; i++) ASSERT_TRUE(s.snapshot(mib.data(), mib.size(), 'F'));
  // On top of the 10 MiB already sent, 6 MiB more still fits and 7 MiB does not, so the size cap
  // lies between those two totals.
  struct Case {
    uint64_t epoch, checkpoint;
    bool needs;
  } cases[] = {
      {1, 100u << 20, false},  // the accepted epoch never needs one
      {2, 6u << 20, false},
      {2, 7u << 20, true},
      {2, 17u << 20, true},  // larger than the cap itself
  };
  for (const Case &c : cases) EXPECT_EQ(s.needs_segment(c.epoch, c.checkpoint), c.needs) << c.checkpoint;
}

TEST(DiagSession, EvictionDeletesOldestSegmentFiles) {
  TempDir d;
  Options o = DiagnosticSession::gba_profile(d.path(), "e");
  o.max_segments = 2;
  DiagnosticSession s(o);
  // The companion .txt file has to go together with its segment. Four segments with room for two
  // leave 3 and 4, each with all three of its files.
  for (int i = 0; i < 4; i++) ASSERT_TRUE(Begin(s, {{"", ".txt"}}));
  s.drain();
  EXPECT_EQ(s.oldest_segment(), 3u);
  s.shutdown("");
  EXPECT_EQ(skvtest::ListDir(d.path()),
            (std::vector<std::string>{"e-000003.replay", "e-000003.replay.state", "e-000003.replay.txt",
                                      "e-000004.replay", "e-000004.replay.state", "e-000004.replay.txt"}));
}

TEST(DiagSession, FullRingLeavesGapOrStops) {
  for (bool gb : {false, true}) {
    SCOPED_TRACE(gb ? "gb" : "gba");
    TempDir d;
    // The hold comes before the session so that nothing leaves the ring while the loop below fills
    // it.
    diagtest::WriterHold hold;
    Options o = gb ? DiagnosticSession::gb_profile(d.path(), "g") : DiagnosticSession::gba_profile(d.path(), "g");
    o.queue_bytes = 4096;
    DiagnosticSession s(o);
    ASSERT_TRUE(Begin(s));
    std::string filler(200, 'f');
    filler += "\n";
    int queued = 0;
    while (s.line(filler)) queued++;
    ASSERT_GT(queued, 5);
    // The same full ring ends a gb session for good, without counting a gap, while a gba session
    // closes the segment and can go on in a new one.
    if (gb) {
      EXPECT_STREQ(s.error(), "background writer queue is full.");
      EXPECT_EQ(s.status(), 3);
      EXPECT_EQ(s.gaps(), 0u);
      // Locals are destroyed in reverse order, so without this release the session would be torn
      // down with its writer still held.
      hold.Release();
      continue;
    }
    EXPECT_EQ(s.status(), 1);
    EXPECT_EQ(s.gaps(), 1u);
    EXPECT_TRUE(s.has_gap());
    EXPECT_FALSE(s.segment_open());
    EXPECT_TRUE(s.recording());
    EXPECT_FALSE(s.line("x\n"));
    EXPECT_FALSE(s.ready());  // still held back, the ring is full
    hold.Release();
    s.drain();
    ASSERT_TRUE(s.ready());
    EXPECT_FALSE(s.has_gap());
    ASSERT_TRUE(Begin(s));
    // Recording resumes in a new segment; the one with the gap is not reopened.
    EXPECT_EQ(s.segment(), 2u);
    s.shutdown("");
    std::vector<std::string> lines = Lines(skvtest::ReadText(d.file("g-000001.replay")));
    // The two extra lines are the head and the closing "G"; the refused lines are not in the file.
    ASSERT_EQ(lines.size(), size_t(queued) + 2);
    EXPECT_EQ(lines.back(), "G");
  }
}

TEST(DiagSession, SessionLogCutsStampsAndCaps) {
  TempDir d;
  DiagnosticSession s(DiagnosticSession::gb_profile(d.path(), "log"));
  s.log(std::string(5000, 'a'));
  s.drain();
  std::string text = skvtest::ReadText(d.file("session-log.log"));
  // The 5,000 characters are cut to 4,096. The stamp takes 15 for date and time, a dash and 16
  // digits, then come a space, the text and a newline: 4,130 bytes in all.
  ASSERT_EQ(text.size(), 15u + 1 + 16 + 1 + 4096 + 1) << text.substr(0, 40);
  // 20261215-200000-1781553600123456: date, time, then the full microsecond count.
  EXPECT_EQ(text[8], '-');
  EXPECT_EQ(text[15], '-');
  EXPECT_EQ(text[32], ' ');
  long long micros = std::atoll(text.substr(16, 16).c_str());
  EXPECT_GT(micros, 1700000000000000LL);
  EXPECT_EQ(text.substr(33), std::string(4096, 'a') + "\n");

  // 4,130 bytes a line: the line that crosses 1 MiB is kept whole, the rest dropped.
  for (int i = 0; i < 300; i++) s.log(std::string(4096, 'b'));
  s.drain();
  uint64_t size = fs::file_size(d.file("session-log.log"));
  uint64_t line = text.size();
  EXPECT_GT(size, 1048576u);
  // 1048576 / 4130 is 253, so 254 lines are kept, 1,049,020 bytes, and the other 47 of the 301
  // sent are dropped.
  EXPECT_EQ(size, line * (1048576 / line + 1)) << size;
}

TEST(DiagSession, ShutdownWritesOwedGapMarkerAndFinalLine) {
  TempDir d;
  diagtest::WriterHold hold;
  Options o = DiagnosticSession::gba_profile(d.path(), "s");
  o.queue_bytes = 2048;
  DiagnosticSession s(o);
  ASSERT_TRUE(Begin(s));
  int queued = 0;
  while (s.line("0123456789012345678901234567890123456789\n")) queued++;
  ASSERT_EQ(s.gaps(), 1u);
  hold.Release();
  // There is no drain first: shutdown itself must get the queued lines out, then the gap marker
  // that found no room earlier, then the final line.
  const char *r = s.shutdown("Q\n");
  EXPECT_EQ(r, nullptr);
  // A second call repeats the result and writes nothing; the line count below would show "again".
  EXPECT_EQ(s.shutdown("again\n"), nullptr);
  std::vector<std::string> lines = Lines(skvtest::ReadText(d.file("s-000001.replay")));
  // Three more than were queued: the head, "G" and "Q".
  ASSERT_EQ(lines.size(), size_t(queued) + 3);
  EXPECT_EQ(lines[lines.size() - 2], "G");
  EXPECT_EQ(lines.back(), "Q");
}

TEST(DiagSession, StopKeepsLogAndEndWorking) {
  TempDir d;
  DiagnosticSession s(DiagnosticSession::gb_profile(d.path(), "st"));
  ASSERT_TRUE(Begin(s));
  s.stop("user asked");
  EXPECT_EQ(s.status(), 3);
  EXPECT_EQ(s.message(), "Diagnostics stopped: user asked");
  EXPECT_FALSE(s.line("x\n"));
  EXPECT_FALSE(Begin(s));
  // A stop refuses replay lines and new segments, but the log still takes text and the open
  // segment can still be ended.
  s.log("after");
  EXPECT_TRUE(s.end());
  s.drain();
  EXPECT_NE(skvtest::ReadText(d.file("session-st.log")).find(" after\n"), std::string::npos);
}

}  // namespace

namespace {

TEST(DiagSession, UnwritableLogFailsTheWriter) {
  skvtest::TempDir d;
  ovrane::diagnostics::DiagnosticSession s(ovrane::diagnostics::DiagnosticSession::gb_profile(d.path(), "u"));
  // The constructor has already made the log, so it is swapped afterwards for a folder of the same
  // name, which cannot be opened for writing even by root. This relies on the writer opening the
  // log by name later; a handle kept open would go on writing to the removed file.
  std::filesystem::remove(d.file("session-u.log"));
  std::filesystem::create_directory(d.file("session-u.log"));
  s.log("lost");
  // The write fails in the background, so the status is read only after the queue has drained.
  s.drain();
  EXPECT_EQ(s.status(), 3);
  EXPECT_FALSE(s.recording());
  EXPECT_EQ(s.message(), "Diagnostics stopped: replay file write failed");
}

}  // namespace
