// The bug-report archive: its exact bytes, the screenshot, the replay
// list, the failures that leave no archive, pruning and refused jobs.
// Every archive is read back by the project's ZIP reader and by Python.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "diagnostics/diag_session.h"
#include "support/test_support.h"
#include "util/le_bytes.h"
#include "diag_session_check.h"

namespace {

namespace fs = std::filesystem;
using ovrane::diagnostics::DiagnosticSession;
using Bytes = std::vector<uint8_t>;
using diagtest::Begin;
using diagtest::ReadArchive;
using skvtest::TempDir;

// Names keep the archive's order, so comparing them with a list also checks the order of the
// entries.
std::vector<std::string> Names(const std::vector<std::pair<std::string, Bytes>> &entries) {
  std::vector<std::string> out;
  for (const auto &e : entries) out.push_back(e.first);
  return out;
}

// One streamed segment, closed and on disk.
void StreamOne(DiagnosticSession &s) {
  // The drain waits for the writer thread, so the caller can delete or replace the files
  // afterwards. An ASSERT here leaves only this helper, which is why callers wrap it in
  // ASSERT_NO_FATAL_FAILURE.
  ASSERT_TRUE(Begin(s));
  ASSERT_TRUE(s.end());
  s.drain();
}

// A report that must fail in its job: no archive, no temporary file, writer failed.
void ExpectFailedReport(DiagnosticSession &s, const TempDir &d) {
  // The job is accepted and its path returned before the writer thread runs it. The failure
  // therefore shows only after the drain, in the status, the message and the folder.
  fs::path p = s.report({}, nullptr, 0, 0, 0, "t");
  ASSERT_FALSE(p.empty());
  s.drain();
  EXPECT_EQ(s.status(), 3);
  EXPECT_EQ(s.message(), "Diagnostics stopped: replay file write failed");
  EXPECT_FALSE(fs::exists(p));
  for (const std::string &n : skvtest::ListDir(d.path())) EXPECT_EQ(n.find("bug-report-"), std::string::npos) << n;
}

// The size is a local header of 30 + 10 bytes, a directory entry of 46 + 10 and an end record of
// 22: 118. Bytes not set below must be zero, the time and date fields among them, so the same
// report gives the same archive whenever it is written.
TEST(BugReport, MinimalArchiveBytes) {
  TempDir d;
  DiagnosticSession s(DiagnosticSession::gba_profile(d.path(), "run1"));
  fs::path p = s.report({}, nullptr, 0, 0, 0, "");
  EXPECT_EQ(p, fs::path(d.file("bug-report-run1-000000000001.zip")));
  s.drain();
  Bytes got;
  ASSERT_TRUE(skvtest::ReadFileBytes(p.string(), got));
  Bytes want(118, 0);
  uint8_t *l = want.data();
  le_put32(l, 0x04034B50);
  le_put16(l + 4, 20);
  le_put16(l + 26, 10);
  memcpy(l + 30, "report.txt", 10);
  uint8_t *c = l + 40;
  le_put32(c, 0x02014B50);
  le_put16(c + 4, 20);
  le_put16(c + 6, 20);
  le_put16(c + 28, 10);
  memcpy(c + 46, "report.txt", 10);
  uint8_t *e = c + 56;
  le_put32(e, 0x06054B50);
  le_put16(e + 8, 1);
  le_put16(e + 10, 1);
  // The directory is 56 bytes long and begins at offset 40, right after the one local entry.
  le_put32(e + 12, 56);
  le_put32(e + 16, 40);
  EXPECT_EQ(got, want);
  EXPECT_EQ(Names(ReadArchive(p.string())), (std::vector<std::string>{"report.txt"}));
  EXPECT_EQ(s.message(), "Saved bug report: bug-report-run1-000000000001.zip");
}

TEST(BugReport, ScreenshotOnlyForAMatchingPicture) {
  uint32_t px[2] = {0x00FF0000, 0xFF00FF00};
  struct Case {
    const uint32_t *pixels;
    uint64_t count;
    uint32_t width, height;
  } none[] = {{px, 4097, 4097, 1}, {px, 0, 2, 0}, {nullptr, 2, 2, 1}, {px, 3, 2, 1}};
  // Four pictures that must be refused: a width of 4097 although the count agrees, a height of 0,
  // no pixels, and 3 pixels for a 2 x 1 picture. The first claims 4097 pixels where px has two, so
  // it has to be turned down before any is read. The report itself is still saved, without a
  // screenshot.
  for (const Case &c : none) {
    SCOPED_TRACE(c.width * 10 + c.height);
    TempDir d;
    DiagnosticSession s(DiagnosticSession::gba_profile(d.path(), "p"));
    fs::path p = s.report({1, 2}, c.pixels, c.count, c.width, c.height, "why");
    s.drain();
    EXPECT_EQ(Names(ReadArchive(p.string())), (std::vector<std::string>{"report.txt", "current.state"}));
  }
  TempDir d;
  DiagnosticSession s(DiagnosticSession::gba_profile(d.path(), "p"));
  fs::path p = s.report({}, px, 2, 2, 1, "why");
  s.drain();
  auto entries = ReadArchive(p.string());
  ASSERT_EQ(Names(entries), (std::vector<std::string>{"report.txt", "screenshot.ppm"}));
  EXPECT_EQ(std::string(entries[0].second.begin(), entries[0].second.end()), "why");
  std::string head = "P6\n2 1\n255\n";
  Bytes want(head.begin(), head.end());
  // The top byte of a pixel is dropped and the rest goes out as red, green, blue: 0x00FF0000
  // becomes FF 00 00 and 0xFF00FF00 becomes 00 FF 00.
  for (uint8_t b : {0xFF, 0x00, 0x00, 0x00, 0xFF, 0x00}) want.push_back(b);
  EXPECT_EQ(entries[1].second, want);
}

TEST(BugReport, NewestSegmentsWithTheirCheckpoints) {
  TempDir d;
  DiagnosticSession s(DiagnosticSession::gba_profile(d.path(), "r"));
  // Segments count from 1 and i from 0, so segment 10 carries the checkpoint {9, 1, 2}. Ten
  // segments are made and the newest six, 5 to 10, are expected.
  for (int i = 0; i < 10; i++) {
    ASSERT_TRUE(Begin(s));
    uint8_t cp[3] = {uint8_t(i), 1, 2};
    ASSERT_TRUE(s.snapshot(cp, 3, 'F'));
  }
  ASSERT_TRUE(s.line("tail\n"));
  // Queued after the line: the archive sees it flushed.
  fs::path p = s.report({}, nullptr, 0, 0, 0, "t");
  s.drain();
  auto entries = ReadArchive(p.string());
  std::vector<std::string> want{"report.txt"};
  for (int i = 5; i <= 10; i++) {
    char name[64];
    snprintf(name, sizeof name, "replays/r-%06d.replay", i);
    want.push_back(name);
    want.push_back(std::string(name) + ".state");
  }
  EXPECT_EQ(Names(entries), want);
  // With report.txt at index 0 and two entries per segment, the last segment's replay is entry 11
  // and its checkpoint entry 12.
  std::string last(entries[11].second.begin(), entries[11].second.end());
  EXPECT_EQ(last.rfind("HEAD 10\n", 0), 0u) << last;
  EXPECT_EQ(last.substr(last.size() - 5), "tail\n");
  EXPECT_EQ(entries[12].second, (Bytes{9, 1, 2}));

  // Without entries, or with report_segments 0: no replays.
  TempDir e;
  DiagnosticSession::Options o = DiagnosticSession::gb_profile(e.path(), "z");
  // A segment exists but must stay out of the archive, which leaves the session log as the only
  // extra entry.
  o.report_segments = 0;
  DiagnosticSession t(o);
  ASSERT_TRUE(Begin(t));
  t.log("hello");
  fs::path q = t.report({}, nullptr, 0, 0, 0, "t");
  t.drain();
  auto log_only = ReadArchive(q.string());
  ASSERT_EQ(Names(log_only), (std::vector<std::string>{"report.txt", "session.log"}));
  EXPECT_NE(std::string(log_only[1].second.begin(), log_only[1].second.end()).find(" hello\n"), std::string::npos);
}

TEST(BugReport, CaptureSessionNeedsNoCheckpointSidecar) {
  TempDir d;
  DiagnosticSession::Options o = DiagnosticSession::gba_profile(d.path(), "cap");
  // Two frames fill a segment, so the two captures below share the first one. The encoder hands
  // its input back unchanged, which makes the expected replay simply the two frames' bytes, {0,
  // 1}. That segment has no .state entry, and its absence must not fail the report.
  o.frames_per_segment = 2;
  DiagnosticSession s(o);
  auto encode = [](const Bytes &, const Bytes &in, uint64_t, uint32_t, const Bytes &) { return in; };
  for (int i = 0; i < 2; i++) {
    s.capture_begin(0, Bytes{uint8_t(i)}, [] { return Bytes{}; }, encode);
    s.capture_end([] { return Bytes{}; });
  }
  // A streamed segment after it still brings its own sidecar.
  ASSERT_TRUE(Begin(s));
  ASSERT_TRUE(s.end());
  fs::path p = s.report({}, nullptr, 0, 0, 0, "t");
  s.drain();
  EXPECT_EQ(s.status(), 0) << s.message();
  auto entries = ReadArchive(p.string());
  EXPECT_EQ(Names(entries), (std::vector<std::string>{"report.txt", "replays/cap-000001.replay",
                                                      "replays/cap-000002.replay", "replays/cap-000002.replay.state"}));
  EXPECT_EQ(entries[1].second, (Bytes{0, 1}));
}

TEST(BugReport, FailuresLeaveNoArchive) {
  {
    SCOPED_TRACE("missing .state of a streamed segment");
    TempDir d;
    DiagnosticSession s(DiagnosticSession::gba_profile(d.path(), "m"));
    ASSERT_NO_FATAL_FAILURE(StreamOne(s));
    // The segment was streamed, so its missing checkpoint is an error, unlike that of a captured
    // segment.
    fs::remove(d.file("m-000001.replay.state"));
    ExpectFailedReport(s, d);
  }
  {
    SCOPED_TRACE("replay over 128 MiB");
    TempDir d;
    DiagnosticSession s(DiagnosticSession::gb_profile(d.path(), "big"));
    ASSERT_NO_FATAL_FAILURE(StreamOne(s));
    // 134217729 is 128 x 1024 x 1024 + 1, one byte over the limit.
    fs::resize_file(d.file("segment-big-000000000000.replay"), 134217729);
    ExpectFailedReport(s, d);
  }
  {
    SCOPED_TRACE("session log is a link");
    TempDir d;
    DiagnosticSession s(DiagnosticSession::gb_profile(d.path(), "lk"));
    // The link gets an existing, readable target, so the report can fail only because of the link
    // itself. The log's name is cleared first, since symlink does not replace an existing file.
    ASSERT_TRUE(skvtest::WriteFileBytes(d.file("elsewhere"), "x", 1));
    fs::remove(d.file("session-lk.log"));
    ASSERT_EQ(symlink(d.file("elsewhere").c_str(), d.file("session-lk.log").c_str()), 0);
    ExpectFailedReport(s, d);
  }
  // A pipe with no writer at either name must not hold the writer thread
  // (and the drain below with it) for ever.
  {
    SCOPED_TRACE("session log is a pipe");
    TempDir d;
    DiagnosticSession s(DiagnosticSession::gb_profile(d.path(), "fl"));
    fs::remove(d.file("session-fl.log"));
    ASSERT_EQ(mkfifo(d.file("session-fl.log").c_str(), 0600), 0);
    ExpectFailedReport(s, d);
  }
  {
    SCOPED_TRACE("replay is a pipe");
    TempDir d;
    DiagnosticSession s(DiagnosticSession::gb_profile(d.path(), "fr"));
    ASSERT_NO_FATAL_FAILURE(StreamOne(s));
    fs::remove(d.file("segment-fr-000000000000.replay"));
    ASSERT_EQ(mkfifo(d.file("segment-fr-000000000000.replay").c_str(), 0600), 0);
    ExpectFailedReport(s, d);
  }
  {
    SCOPED_TRACE("replay is a link");
    TempDir d;
    DiagnosticSession s(DiagnosticSession::gb_profile(d.path(), "rl"));
    ASSERT_NO_FATAL_FAILURE(StreamOne(s));
    // The replay's content is intact and reachable through the link; just the kind of file at its
    // name has changed.
    fs::rename(d.file("segment-rl-000000000000.replay"), d.file("moved"));
    ASSERT_EQ(symlink(d.file("moved").c_str(), d.file("segment-rl-000000000000.replay").c_str()), 0);
    ExpectFailedReport(s, d);
  }
}

TEST(BugReport, KeepsTheNewestTwoArchives) {
  TempDir d;
  DiagnosticSession s(DiagnosticSession::gb_profile(d.path(), "k"));
  // All three reports are queued before the drain. Pruning takes the lowest number, 1, and leaves
  // the session log in the same folder alone.
  for (int i = 0; i < 3; i++) ASSERT_FALSE(s.report({}, nullptr, 0, 0, 0, "t").empty());
  s.drain();
  EXPECT_EQ(skvtest::ListDir(d.path()), (std::vector<std::string>{"bug-report-k-000000000002.zip",
                                                                   "bug-report-k-000000000003.zip", "session-k.log"}));
  EXPECT_EQ(s.message(), "Saved bug report: bug-report-k-000000000003.zip");
  // A stopped session still writes reports.
  s.stop("done");
  fs::path p = s.report({}, nullptr, 0, 0, 0, "t");
  s.drain();
  EXPECT_TRUE(fs::exists(p));
}

TEST(BugReport, RefusedJobUsesItsNumber) {
  // A 4097-byte state is refused although queue_bytes is 8192. The two profiles react differently:
  // the gba one counts a gap and carries on with status 0, the gb one goes to status 3 with no
  // gap. In both, the refused report has used up number 1, so the next archive is number 2.
  for (bool gb : {false, true}) {
    SCOPED_TRACE(gb ? "gb" : "gba");
    TempDir d;
    DiagnosticSession::Options o =
        gb ? DiagnosticSession::gb_profile(d.path(), "f") : DiagnosticSession::gba_profile(d.path(), "f");
    o.queue_bytes = 8192;
    DiagnosticSession s(o);
    EXPECT_TRUE(s.report(Bytes(4097, 1), nullptr, 0, 0, 0, "").empty());
    EXPECT_EQ(s.gaps(), gb ? 0u : 1u);
    EXPECT_EQ(s.status(), gb ? 3 : 0);
    fs::path p = s.report({}, nullptr, 0, 0, 0, "");
    EXPECT_EQ(p.filename(), "bug-report-f-000000000002.zip");
  }
}

}  // namespace
