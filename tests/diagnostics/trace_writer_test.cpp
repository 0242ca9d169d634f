// The trace writer through its plain functions: what open refuses, the
// row limits, an overflow of an 8-byte ring while the writer is held, the
// segment rotation and the segments kept, folders in the stem, the flush
// rule on a fake clock, whole rows per segment, and write failures from a
// full device.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <functional>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "diagnostics/ovrane/trace_writer.h"
#include "support/test_support.h"

namespace {

const char kQueueFull[] = "disk writer fell behind; bounded queue full";
const char kBadRow[] = "diagnostic row exceeds its bounded buffer";
const char kFileError[] = "cannot write diagnostic file";

std::string Seg(const std::string &stem, unsigned n) {
  char name[32];
  snprintf(name, sizeof name, "-%03u.csv", n);
  return stem + name;
}

// Waits for the writer thread; the minute's ceiling only stops a hung one.
bool Eventually(const std::function<bool()> &done) { return skvtest::PollUntil(done); }

std::string Str(const char *s) { return s ? s : "(null)"; }

TEST(TraceWriter, OpenRefusesBadArgumentsAndOptions) {
  skvtest::TempDir dir;
  std::string stem = dir.file("t");
  struct Case {
    const char *name;
    void (*edit)(OvraneTraceOptions &);
  } cases[] = {
      {"struct size", [](OvraneTraceOptions &o) { o.struct_size = 87; }},
      {"ring 12", [](OvraneTraceOptions &o) { o.ring_bytes = 12; }},
      {"ring 4", [](OvraneTraceOptions &o) { o.ring_bytes = 4; }},
      {"ring 2 GiB", [](OvraneTraceOptions &o) { o.ring_bytes = 2ull << 30; }},
      {"row 0", [](OvraneTraceOptions &o) { o.max_row_bytes = 0; }},
      {"row ring - 4", [](OvraneTraceOptions &o) { o.max_row_bytes = o.ring_bytes - 4; }},
      {"buffer 0", [](OvraneTraceOptions &o) { o.file_buffer_bytes = 0; }},
      {"buffer 1 MiB + 1", [](OvraneTraceOptions &o) { o.file_buffer_bytes = (1u << 20) + 1; }},
      {"segment 0", [](OvraneTraceOptions &o) { o.segment_bytes = 0; }},
      {"keep 0", [](OvraneTraceOptions &o) { o.keep_segments = 0; }},
  };
  for (const Case &c : cases) {
    OvraneTraceOptions o;
    ovrane_trace_options(&o, 1000, 2);
    c.edit(o);
    EXPECT_EQ(ovrane_trace_open(stem.c_str(), "h\n", &o), nullptr) << c.name;
  }
  OvraneTraceOptions o;
  EXPECT_EQ(ovrane_trace_options(&o, 1000, 2), &o);
  EXPECT_EQ(o.struct_size, 88u);
  EXPECT_EQ(o.ring_bytes, 4u << 20);
  EXPECT_EQ(o.max_row_bytes, 8192u);
  EXPECT_EQ(o.file_buffer_bytes, 65536u);
  EXPECT_EQ(o.idle_sleep_ms, 2u);
  EXPECT_EQ(o.flush_interval_ms, 1000u);
  EXPECT_EQ(ovrane_trace_open(std::string(2048, 'a').c_str(), "h\n", &o), nullptr) << "stem of 2,048 bytes";
  EXPECT_EQ(ovrane_trace_open(nullptr, "h\n", &o), nullptr);
  EXPECT_EQ(ovrane_trace_open(stem.c_str(), nullptr, &o), nullptr);
  EXPECT_EQ(ovrane_trace_open(stem.c_str(), "h\n", nullptr), nullptr);
  EXPECT_FALSE(skvtest::FileExists(Seg(stem, 1))) << "nothing created";
  // The smallest ring takes rows of up to three bytes.
  o.ring_bytes = 8;
  o.max_row_bytes = 3;
  OvraneTraceWriter *w = ovrane_trace_open(stem.c_str(), "h\n", &o);
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(ovrane_trace_free_bytes(w), 7u);
  EXPECT_EQ(ovrane_trace_write(w, "abc", 3), 1);
  EXPECT_EQ(ovrane_trace_close(w), nullptr);
  EXPECT_EQ(skvtest::ReadText(Seg(stem, 1)), "h\nabc");
  EXPECT_EQ(ovrane_trace_free_bytes(nullptr), 0u);
  EXPECT_EQ(ovrane_trace_error(nullptr), nullptr);
  EXPECT_EQ(ovrane_trace_close(nullptr), nullptr);
  EXPECT_EQ(ovrane_trace_write(nullptr, "a", 1), 0);
}

TEST(TraceWriter, RowsOutsideTheirLimitEndTheTrace) {
  skvtest::TempDir dir;
  struct Case {
    const char *name;
    const void *row;
    uint64_t length;
  } cases[] = {{"max + 1", "0123456789", 9}, {"empty", "x", 0}, {"missing", nullptr, 3}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    std::string stem = dir.file(c.name);
    OvraneTraceOptions o;
    ovrane_trace_options(&o, 1 << 20, 1);
    o.max_row_bytes = 8;
    OvraneTraceWriter *w = ovrane_trace_open(stem.c_str(), "", &o);
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(ovrane_trace_write(w, "12345678", 8), 1) << "exactly the limit";
    EXPECT_EQ(ovrane_trace_write(w, c.row, c.length), 0);
    EXPECT_EQ(Str(ovrane_trace_error(w)), kBadRow);
    EXPECT_EQ(ovrane_trace_write(w, "ok", 2), 0) << "every later row is refused";
    EXPECT_EQ(Str(ovrane_trace_close(w)), kBadRow);
    EXPECT_EQ(skvtest::ReadText(Seg(stem, 1)), "12345678") << "the row queued before is written";
  }
}

struct Gate {
  std::atomic<bool> open{false}, started{false};
};

void HoldUntilOpen(void *user) {
  Gate *g = static_cast<Gate *>(user);
  g->started = true;
  while (!g->open) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

TEST(TraceWriter, AnOverflowWhileTheWriterIsHeldKeepsWhatWasQueued) {
  skvtest::TempDir dir;
  std::string stem = dir.file("t");
  Gate gate;
  OvraneTraceOptions o;
  ovrane_trace_options(&o, 1 << 20, 1);
  o.ring_bytes = 8;
  o.max_row_bytes = 3;
  o.user = &gate;
  o.on_start = HoldUntilOpen;
  OvraneTraceWriter *w = ovrane_trace_open(stem.c_str(), "H\n", &o);
  ASSERT_NE(w, nullptr);
  ASSERT_TRUE(Eventually([&] { return gate.started.load(); }));
  EXPECT_EQ(ovrane_trace_write(w, "ab\n", 3), 1);
  EXPECT_EQ(ovrane_trace_free_bytes(w), 0u);
  EXPECT_EQ(ovrane_trace_write(w, "c\n", 2), 0);
  EXPECT_EQ(Str(ovrane_trace_error(w)), kQueueFull);
  gate.open = true;
  EXPECT_EQ(Str(ovrane_trace_close(w)), kQueueFull);
  EXPECT_EQ(skvtest::ReadText(Seg(stem, 1)), "H\nab\n");
}

// A clock the test moves by hand, and a sleep that only yields.
struct FakeClock {
  std::atomic<uint32_t> now{5000};
  std::atomic<int> sleeps{0};
};
uint32_t FakeNow(void *user) { return static_cast<FakeClock *>(user)->now; }
void FakeSleep(void *user, uint32_t) {
  static_cast<FakeClock *>(user)->sleeps++;
  std::this_thread::sleep_for(std::chrono::microseconds(200));
}

TEST(TraceWriter, RowsReachTheFileOnlyAtTheFlushInterval) {
  skvtest::TempDir dir;
  std::string stem = dir.file("t");
  FakeClock clock;
  OvraneTraceOptions o;
  ovrane_trace_options(&o, 1 << 20, 1);
  o.user = &clock;
  o.now_ms = FakeNow;
  o.sleep_ms = FakeSleep;
  OvraneTraceWriter *w = ovrane_trace_open(stem.c_str(), "head\n", &o);
  ASSERT_NE(w, nullptr);
  ASSERT_EQ(ovrane_trace_write(w, "r1\n", 3), 1);
  ASSERT_TRUE(Eventually([&] { return ovrane_trace_free_bytes(w) == (4u << 20) - 1; })) << "the row was taken";
  int after = clock.sleeps + 20;
  ASSERT_TRUE(Eventually([&] { return clock.sleeps > after; }));
  EXPECT_EQ(skvtest::ReadText(Seg(stem, 1)), "") << "999 ms of fake time: still buffered";
  clock.now += 1000;
  EXPECT_TRUE(Eventually([&] { return skvtest::ReadText(Seg(stem, 1)) == "head\nr1\n"; }));
  // Within an interval from that flush, a new row waits again.
  ASSERT_EQ(ovrane_trace_write(w, "r2\n", 3), 1);
  after = clock.sleeps + 20;
  ASSERT_TRUE(Eventually([&] { return clock.sleeps > after; }));
  EXPECT_EQ(skvtest::ReadText(Seg(stem, 1)), "head\nr1\n");
  EXPECT_EQ(ovrane_trace_close(w), nullptr);
  EXPECT_EQ(skvtest::ReadText(Seg(stem, 1)), "head\nr1\nr2\n") << "close writes the rest";
}

// Segments rotate once they hold segment_bytes, whole rows only, and only
// the newest keep_segments remain.
TEST(TraceWriter, SegmentsRotateKeepTheNewestAndNeverSplitARow) {
  skvtest::TempDir dir;
  std::string stem = dir.file("s");
  ASSERT_TRUE(skvtest::WriteFileBytes(Seg(stem, 9), "old", 3));  // another number of an earlier run
  OvraneTraceOptions o;
  ovrane_trace_options(&o, 20, 2);
  o.idle_sleep_ms = 0;
  OvraneTraceWriter *w = ovrane_trace_open(stem.c_str(), "hdr\n", &o);
  ASSERT_NE(w, nullptr);
  for (int i = 0; i < 10; i++) {
    std::string row = "row" + std::to_string(i) + (i % 2 ? "-long-row\n" : "\n");
    ASSERT_EQ(ovrane_trace_write(w, row.data(), row.size()), 1);
  }
  EXPECT_EQ(ovrane_trace_close(w), nullptr);
  // Each segment: the header (4 bytes), then rows until it holds 20 bytes.
  // Rows: 5, 15, 5, 15, ... so each segment takes "hdr\n" + two rows.
  EXPECT_FALSE(skvtest::FileExists(Seg(stem, 1)));
  EXPECT_FALSE(skvtest::FileExists(Seg(stem, 3)));
  EXPECT_EQ(skvtest::ReadText(Seg(stem, 4)), "hdr\nrow6\nrow7-long-row\n");
  EXPECT_EQ(skvtest::ReadText(Seg(stem, 5)), "hdr\nrow8\nrow9-long-row\n");
  EXPECT_FALSE(skvtest::FileExists(Seg(stem, 6))) << "no segment before a row needs it";
  EXPECT_EQ(skvtest::ReadText(Seg(stem, 9)), "old");
}

// Run on the writer thread once segment 1 is open: an empty folder takes
// the segment's name before the rotation reaches it.
void FolderAtFirstSegment(void *user) {
  const std::string &first = *static_cast<const std::string *>(user);
  unlink(first.c_str());
  mkdir(first.c_str(), 0755);
}

// The rotation deletes the segment it no longer keeps, and only a file: an
// empty folder under that name stays, and the trace ends as a file error.
TEST(TraceWriter, RotationLeavesAFolderAtASegmentName) {
  skvtest::TempDir dir;
  std::string stem = dir.file("s"), first = Seg(stem, 1);
  OvraneTraceOptions o;
  ovrane_trace_options(&o, 4, 1);
  o.user = &first;
  o.on_start = FolderAtFirstSegment;
  OvraneTraceWriter *w = ovrane_trace_open(stem.c_str(), "hdr\n", &o);
  ASSERT_NE(w, nullptr);
  ASSERT_EQ(ovrane_trace_write(w, "a\n", 2), 1);
  EXPECT_EQ(Str(ovrane_trace_close(w)), kFileError);
  struct stat st;
  ASSERT_EQ(stat(first.c_str(), &st), 0) << "the folder is not the trace's to delete";
  EXPECT_TRUE(S_ISDIR(st.st_mode));
  EXPECT_FALSE(skvtest::FileExists(Seg(stem, 2)));
}

TEST(TraceWriter, ASegmentSizeWithinTheHeaderGivesEveryRowItsOwnSegment) {
  skvtest::TempDir dir;
  std::string stem = dir.file("s");
  OvraneTraceOptions o;
  ovrane_trace_options(&o, 4, 10);
  OvraneTraceWriter *w = ovrane_trace_open(stem.c_str(), "hdr\n", &o);
  ASSERT_NE(w, nullptr);
  for (const char *row : {"a\n", "b\n", "c\n"}) ASSERT_EQ(ovrane_trace_write(w, row, 2), 1);
  EXPECT_EQ(ovrane_trace_close(w), nullptr);
  EXPECT_EQ(skvtest::ReadText(Seg(stem, 1)), "hdr\n");
  EXPECT_EQ(skvtest::ReadText(Seg(stem, 2)), "hdr\na\n");
  EXPECT_EQ(skvtest::ReadText(Seg(stem, 4)), "hdr\nc\n");
}

TEST(TraceWriter, StemFoldersOneLevelIsMadeTwoMissingFail) {
  skvtest::TempDir dir;
  OvraneTraceOptions o;
  ovrane_trace_options(&o, 100, 1);
  std::string stem = dir.file("logs/t");
  OvraneTraceWriter *w = ovrane_trace_open(stem.c_str(), "h\n", &o);
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(ovrane_trace_close(w), nullptr);
  EXPECT_EQ(skvtest::ReadText(Seg(stem, 1)), "h\n") << "nothing written: the header alone";

  std::string deep = dir.file("outer/inner/t");
  w = ovrane_trace_open(deep.c_str(), "h\n", &o);
  ASSERT_NE(w, nullptr);
  EXPECT_TRUE(Eventually([&] { return ovrane_trace_error(w) != nullptr; }));
  EXPECT_EQ(Str(ovrane_trace_error(w)), kFileError);
  EXPECT_EQ(ovrane_trace_write(w, "r\n", 2), 0);
  EXPECT_EQ(Str(ovrane_trace_close(w)), kFileError);
  EXPECT_FALSE(skvtest::FileExists(dir.file("outer")));
}

// Segment 1 leads to a full device: the first flush fails.  The writer
// thread may fail before the first row is handed over, so that row's
// answer is not judged; the status at close is, and the writer is closed
// (its thread joined) on every path.
TEST(TraceWriter, AWriteFailureEndsTheTraceWithItsStatus) {
  skvtest::TempDir dir;
  std::string stem = dir.file("t");
  ASSERT_EQ(symlink("/dev/full", Seg(stem, 1).c_str()), 0);
  for (uint32_t interval : {0u, 1000u}) {
    SCOPED_TRACE(interval);
    OvraneTraceOptions o;
    ovrane_trace_options(&o, 1 << 20, 1);
    o.flush_interval_ms = interval;
    OvraneTraceWriter *w = ovrane_trace_open(stem.c_str(), "h\n", &o);
    ASSERT_NE(w, nullptr);
    const int first = ovrane_trace_write(w, "r\n", 2);
    EXPECT_TRUE(first == 1 || ovrane_trace_error(w) != nullptr) << "a refused row has its status";
    if (interval == 0) {
      EXPECT_TRUE(Eventually([&] { return ovrane_trace_error(w) != nullptr; })) << "flushed at once, failed at once";
      EXPECT_EQ(ovrane_trace_write(w, "r\n", 2), 0);
    }
    EXPECT_EQ(Str(ovrane_trace_close(w)), kFileError) << "the close's flush fails too";
  }
}

TEST(TraceWriter, GameSideFunctionsUseTheDefaults) {
  skvtest::TempDir dir;
  std::string stem = dir.file("g");
  OvraneTraceWriter *w = SnesTraceWriterOpen(stem.c_str(), "frame,value\n", 1 << 20, 3);
  ASSERT_NE(w, nullptr);
  EXPECT_TRUE(SnesTraceWriterWrite(w, "1,2\n", 4));
  EXPECT_FALSE(SnesTraceWriterWrite(w, "", 0));
  EXPECT_EQ(Str(SnesTraceWriterError(w)), kBadRow);
  EXPECT_EQ(Str(SnesTraceWriterClose(w)), kBadRow);
  EXPECT_EQ(skvtest::ReadText(Seg(stem, 1)), "frame,value\n1,2\n");
  EXPECT_EQ(SnesTraceWriterOpen(stem.c_str(), "h", 100, 0), nullptr) << "keep 0 is refused";
}

}  // namespace
