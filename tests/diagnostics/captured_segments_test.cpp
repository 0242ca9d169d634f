// Captured segments: blobs closed by frame count, by a new epoch and on
// request, the boundary errors, and what a stopped session still does.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <string>
#include <vector>

#include "diagnostics/diag_session.h"
#include "support/test_support.h"
#include "diag_session_check.h"

namespace {

namespace fs = std::filesystem;
using ovrane::diagnostics::DiagnosticSession;
using Bytes = std::vector<uint8_t>;
using skvtest::TempDir;

Bytes Cp(uint8_t v, size_t n) { return Bytes(n, v); }

// The segment file: frame count, final size, checkpoint, inputs, final.
DiagnosticSession::Encoder Encode() {
  // Three header bytes come first, the third being the epoch, so the starting checkpoint begins at
  // offset 3. Each header value is cut to its low eight bits: 600 frames are stored as 88.
  return [](const Bytes &cp, const Bytes &in, uint64_t epoch, uint32_t frames, const Bytes &fin) {
    Bytes out{uint8_t(frames), uint8_t(fin.size()), uint8_t(epoch)};
    out.insert(out.end(), cp.begin(), cp.end());
    out.insert(out.end(), in.begin(), in.end());
    out.insert(out.end(), fin.begin(), fin.end());
    return out;
  };
}

Bytes ReadFile(const std::string &p) {
  Bytes b;
  // A failed read does not end the test here, so callers that index the result assert its size
  // first.
  EXPECT_TRUE(skvtest::ReadFileBytes(p, b)) << p;
  return b;
}

// Each pass is one completed frame. Both checkpoint functions go in every time, but a segment
// holds just the starting one from the frame that opened it (10 bytes) and the final one from the
// frame that filled it (3 bytes).
void Frames(DiagnosticSession &s, uint64_t epoch, int count, uint8_t input) {
  for (int i = 0; i < count; i++) {
    s.capture_begin(epoch, Bytes(4, input), [] { return Cp(0xC0, 10); }, Encode());
    s.capture_end([] { return Cp(0xF1, 3); });
  }
}

TEST(CapturedSegments, FullSegmentClosesOnTheLastFrame) {
  TempDir d;
  DiagnosticSession s(DiagnosticSession::gba_profile(d.path(), "c"));
  // One frame short of the profile's 600, so the blob must still be open and its number not yet
  // taken.
  Frames(s, 0, 599, 0xAA);
  EXPECT_TRUE(s.segment_open());
  EXPECT_EQ(s.segment(), 0u);
  Frames(s, 0, 1, 0xAA);
  EXPECT_FALSE(s.segment_open());
  EXPECT_EQ(s.segment(), 1u);
  EXPECT_TRUE(s.needs_segment(0, 0));  // no blob is open now
  s.drain();
  Bytes file = ReadFile(d.file("c-000001.replay"));
  // Header 3, one starting checkpoint of 10, 600 inputs of 4 bytes and a final checkpoint of 3
  // make 2416 bytes.
  ASSERT_EQ(file.size(), 3u + 10 + 600 * 4 + 3);
  EXPECT_EQ(file[0], uint8_t(600 & 0xFF));
  EXPECT_EQ(file[1], 3);
  EXPECT_EQ(Bytes(file.begin() + 3, file.begin() + 13), Cp(0xC0, 10));
  EXPECT_EQ(Bytes(file.begin() + 13, file.end() - 3), Bytes(2400, 0xAA));
  EXPECT_EQ(s.status(), 0);
}

TEST(CapturedSegments, CountedSizeDrivesEviction) {
  TempDir d;
  DiagnosticSession::Options o = DiagnosticSession::gba_profile(d.path(), "v");
  o.frames_per_segment = 2;
  o.segment_extra_bytes = 100;
  // A segment counts as 10 + 8 + 100 = 118 bytes, so the limit is 236. Six frames make three
  // segments, 354 bytes, and the first must go. The encoded files are only 24 bytes each, so
  // eviction by real file size would keep all three.
  o.max_history_bytes = 2 * (10 + 2 * 4 + 100);  // exactly two segments
  DiagnosticSession s(o);
  Frames(s, 0, 6, 1);
  s.drain();
  EXPECT_EQ(s.oldest_segment(), 2u);
  EXPECT_EQ(skvtest::ListDir(d.path()), (std::vector<std::string>{"v-000002.replay", "v-000003.replay"}));
}

TEST(CapturedSegments, BoundaryErrorsStopTheSession) {
  // Both cases stay in epoch 3, since a new epoch would close or discard the blob instead of
  // reporting an error. The first begins a frame while one is open; the second ends its frame
  // properly but then changes the input size from 4 to 5.
  struct Case {
    const char *what;
    size_t second_size;
    bool end_first;
  } cases[] = {{"second begin", 4, false}, {"other size", 5, true}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    TempDir d;
    DiagnosticSession s(DiagnosticSession::gba_profile(d.path(), "b"));
    s.capture_begin(3, Bytes(4, 1), [] { return Bytes{}; }, Encode());
    if (c.end_first) s.capture_end([] { return Bytes{}; });
    s.capture_begin(3, Bytes(c.second_size, 1), [] { return Bytes{}; }, Encode());
    EXPECT_STREQ(s.error(), "invalid diagnostic input boundary");
    EXPECT_EQ(s.status(), 3);
  }
}

TEST(CapturedSegments, EpochChangeClosesOrDiscardsTheBlob) {
  TempDir d;
  DiagnosticSession s(DiagnosticSession::gba_profile(d.path(), "e"));
  // An open frame with no completed one: discarded, no number used, no error.
  s.capture_begin(1, Bytes(4, 1), [] { return Cp(1, 2); }, Encode());
  s.capture_begin(2, Bytes(4, 2), [] { return Cp(2, 2); }, Encode());
  EXPECT_EQ(s.status(), 0) << s.error();
  EXPECT_EQ(s.segment(), 0u);
  EXPECT_EQ(s.epoch(), 2u);
  s.capture_end([] { return Bytes{}; });
  // With the frame ended just above this makes ten. The blob is already open, so its checkpoint
  // stays the 2-byte one given at the epoch change, not the 10-byte one passed here.
  Frames(s, 2, 9, 2);
  // Epoch 3 closes the 10-frame blob with an empty final checkpoint.
  s.capture_begin(3, Bytes(4, 3), [] { return Cp(3, 2); }, Encode());
  EXPECT_EQ(s.segment(), 1u);
  // The same call that closed epoch 2's blob has opened one for epoch 3.
  EXPECT_TRUE(s.segment_open());
  s.drain();
  Bytes file = ReadFile(d.file("e-000001.replay"));
  ASSERT_EQ(file.size(), 3u + 2 + 40);
  EXPECT_EQ(file[0], 10);
  EXPECT_EQ(file[1], 0);
  EXPECT_EQ(file[2], 2);
  EXPECT_EQ(file[3], 2);  // the checkpoint of epoch 2's blob
}

TEST(CapturedSegments, FinishBlobCutsAnOpenFrame) {
  TempDir d;
  DiagnosticSession s(DiagnosticSession::gba_profile(d.path(), "f"));
  s.finish_blob([] { return Bytes{}; });  // no blob: nothing
  s.capture_end([] { return Bytes{}; });
  EXPECT_EQ(s.segment(), 0u);
  Frames(s, 0, 3, 5);
  // This fourth frame is never ended; its input value 6 must not show up in the file.
  s.capture_begin(0, Bytes(4, 6), [] { return Bytes{}; }, Encode());
  bool called = false;
  s.finish_blob([&] {
    called = true;
    return Cp(9, 5);
  });
  EXPECT_TRUE(called);
  EXPECT_EQ(s.segment(), 1u);
  s.drain();
  Bytes file = ReadFile(d.file("f-000001.replay"));
  // Three frames, final size 0, epoch 0, ten checkpoint bytes and twelve input bytes. The final
  // checkpoint function ran, yet its five bytes are absent because a frame was cut.
  EXPECT_EQ(file, (Bytes{3, 0, 0, 0xC0, 0xC0, 0xC0, 0xC0, 0xC0, 0xC0, 0xC0, 0xC0, 0xC0, 0xC0, 5, 5, 5, 5, 5, 5, 5,
                         5, 5, 5, 5, 5}));

  // Completed frames only: the final checkpoint reaches the encoder.
  Frames(s, 0, 2, 7);
  s.finish_blob([] { return Cp(9, 5); });
  s.drain();
  Bytes second = ReadFile(d.file("f-000002.replay"));
  ASSERT_EQ(second.size(), 3u + 10 + 8 + 5);
  EXPECT_EQ(second[1], 5);
}

TEST(CapturedSegments, StoppedSessionRefusesTheSegmentJob) {
  TempDir d;
  DiagnosticSession s(DiagnosticSession::gba_profile(d.path(), "x"));
  Frames(s, 0, 4, 1);
  // The stop comes with four completed frames in an open blob, so there is a segment to refuse: it
  // takes its number but leaves no file and counts as no gap.
  s.stop("halt");
  s.capture_begin(0, Bytes(4, 1), [] { return Bytes{}; }, Encode());
  s.capture_end([] {
    ADD_FAILURE() << "capture_end ran after the stop";
    return Bytes{};
  });
  s.finish_blob([] { return Bytes{}; });
  EXPECT_EQ(s.segment(), 1u);  // the number is used up
  s.drain();
  EXPECT_TRUE(skvtest::ListDir(d.path()).empty());
  EXPECT_EQ(s.gaps(), 0u);
}

// A checkpoint function may throw what it likes: a value that is no
// standard exception stops the session like any other error and never
// reaches the caller.
TEST(CapturedSegments, AnythingACheckpointThrowsStopsTheSession) {
  struct Case {
    const char *what;
    void (*run)(DiagnosticSession &s);
  } cases[] = {
      {"the starting checkpoint",
       [](DiagnosticSession &s) {
         // The explicit return type is needed: a lambda that only throws would otherwise be
         // deduced as returning void.
         s.capture_begin(0, Bytes(4, 1), []() -> Bytes { throw 7; }, Encode());
       }},
      {"the final checkpoint of a full segment",
       [](DiagnosticSession &s) {
         // With two frames per segment, one completed frame leaves the next capture_end to fill
         // the segment and ask for the final checkpoint.
         Frames(s, 0, 1, 1);
         s.capture_begin(0, Bytes(4, 1), [] { return Bytes{}; }, Encode());
         s.capture_end([]() -> Bytes { throw "no state"; });
       }},
      {"the final checkpoint of finish_blob",
       [](DiagnosticSession &s) {
         // One completed frame of two keeps the blob open, so finish_blob has something to close
         // and calls the function.
         Frames(s, 0, 1, 1);
         s.finish_blob([]() -> Bytes { throw 7; });
       }},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    TempDir d;
    DiagnosticSession::Options o = DiagnosticSession::gba_profile(d.path(), "t");
    o.frames_per_segment = 2;
    DiagnosticSession s(o);
    c.run(s);
    EXPECT_FALSE(s.recording());
    EXPECT_EQ(s.status(), 3);
    EXPECT_STREQ(s.error(), "a capture function failed");
    EXPECT_EQ(s.message(), "Diagnostics stopped: a capture function failed");
    // Unlike a segment refused after a stop, one whose checkpoint threw uses up no number.
    EXPECT_EQ(s.segment(), 0u);
  }
}

TEST(CapturedSegments, FailingEncoderFailsTheWriter) {
  TempDir d;
  DiagnosticSession::Options o = DiagnosticSession::gba_profile(d.path(), "w");
  o.frames_per_segment = 1;
  DiagnosticSession s(o);
  // The encoder is empty, so the capture calls themselves succeed and the failure shows only once
  // the segment is written, which is why the checks wait for drain.
  s.capture_begin(0, Bytes(1, 1), [] { return Bytes{}; }, DiagnosticSession::Encoder());
  s.capture_end([] { return Bytes{}; });
  s.drain();
  EXPECT_EQ(s.status(), 3);
  EXPECT_FALSE(s.recording());
  EXPECT_EQ(s.message(), "Diagnostics stopped: replay file write failed");
}

}  // namespace
