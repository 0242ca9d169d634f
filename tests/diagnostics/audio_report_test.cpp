// The audio health report on a fake clock: when a report is due (start,
// two-second windows, state resets, the final one), notes that change
// nothing, the lines it logs with their deltas and epochs, and cuts that
// never split a UTF-8 sequence.  The report logs breadcrumbs, so each case
// runs in a forked child with a fresh report and ring.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "diagnostics/audio_report.h"
#include "diagnostics/audio_trace.h"
#include "report_check.h"
#include "support/program_run.h"

namespace {

using reporttest::RunInChild;

SnesAudioReportNote Note(uint32_t frames, double wall, uint32_t rate = 48000) {
  return SnesAudioReportNote{frames, wall, frames / 60.0, rate};
}

std::vector<std::string> Audio(const std::string &err) {
  std::vector<std::string> out;
  for (const std::string &c : skvtest::Breadcrumbs(err))
    if (c.rfind("audio ", 0) == 0) out.push_back(c);
  return out;
}

TEST(AudioReport, NotesAskForAReportAtStartEveryTwoSecondsOnResetAndAtTheEnd) {
  skvtest::TempDir dir;
  auto r = RunInChild(dir, [] {
    struct Step {
      bool has_note;
      SnesAudioReportNote note;
      uint64_t generation;
      int final_report, want;
    } steps[] = {
        {true, Note(0, 10.0), 5, 0, 3},                 // start
        {true, Note(60, 11.0), 5, 0, 0},
        {true, Note(90, -1.0), 5, 0, 0},                // negative time: nothing
        {true, Note(90, NAN), 5, 0, 0},                 // not a number: nothing
        {true, Note(90, INFINITY), 5, 0, 0},
        {true, Note(120, 12.0), 5, 0, 1},               // two seconds: window
        {true, Note(121, 12.5), 5, 0, 1},               // still two seconds past the window start
        {true, Note(10, 13.0), 5, 0, 3},                // frames went back: state-reset
        {true, Note(20, 13.5), 6, 0, 3},                // another generation: state-reset
        {false, {}, 6, 0, 0},                           // no note, nothing changed
        {false, {}, 7, 0, 3},                           // no note, new generation
        {true, Note(40, 14.0), 7, 1, 3},                // final
        {true, Note(50, 20.0), 7, 0, 0},                // after the final report
        {true, Note(50, 20.0), 7, 1, 0},
    };
    int i = 0;
    for (const Step &s : steps) {
      int got = snes_audio_report_note(1, s.has_note ? &s.note : nullptr, s.generation, s.final_report);
      if (got != s.want) {
        fprintf(stderr, "step %d: %d, want %d\n", i, got, s.want);
        return 1;
      }
      i++;
    }
    // Disabled forgets the report; the next note starts afresh.
    if (snes_audio_report_note(0, nullptr, 0, 0) != 0) return 2;
    SnesAudioReportNote n = Note(1, 30.0);
    if (snes_audio_report_note(1, &n, 7, 0) != 3) return 3;
    return 0;
  });
  EXPECT_EQ(r.status, 0) << r.err;
}

uint64_t *Counters(uint64_t produced, uint64_t consumed, uint64_t underflows, uint64_t missing, uint64_t dropped,
                   uint32_t fill) {
  static uint64_t c[kAudioTraceStats];
  for (uint64_t &v : c) v = 0;
  c[kAtProduced] = produced;
  c[kAtConsumed] = consumed;
  c[kAtUnderflows] = underflows;
  c[kAtMissingFrames] = missing;
  c[kAtDropped] = dropped;
  c[kAtOccupancy] = uint64_t(fill) << 32 | 9999u;
  return c;
}

TEST(AudioReport, EmitLogsTotalsLossesWindowAndDeltas) {
  skvtest::TempDir dir;
  auto r = RunInChild(dir, [] {
    snes_audio_report_emit(Counters(1, 1, 1, 1, 1, 1), nullptr);  // not active yet: nothing
    SnesAudioReportNote n = Note(0, 1.0);
    snes_audio_report_note(1, &n, 1, 0);
    snes_audio_report_emit(Counters(1000, 900, 2, 30, 4, 512), nullptr);
    n = Note(100, 2.0);
    snes_audio_report_note(1, &n, 1, 0);
    n = Note(150, 3.5);
    if (snes_audio_report_note(1, &n, 1, 0) != 1) return 1;
    snes_audio_report_emit(Counters(5000, 4900, 3, 40, 4, 600), nullptr);
    // The counters went back (a reset): a new epoch.
    n = Note(300, 6.0);
    if (snes_audio_report_note(1, &n, 1, 0) != 1) return 2;
    snes_audio_report_emit(Counters(10, 10, 0, 0, 0, 5), nullptr);
    return 0;
  });
  ASSERT_EQ(r.status, 0) << r.err;
  const std::vector<std::string> want = {
      "audio totals e=1 f=0 p=1000 c=900 fill=512 hz=48000",
      "audio losses e=1 uf=2 miss=30 drop=4",
      "audio window e=1 reason=start seconds=0 frames=0 fps=0 guest_ms=0 gap_ms=0 (includes pauses)",
      "audio delta e=1 valid=0 uf=0 miss=0 drop=0",
      "audio totals e=1 f=150 p=5000 c=4900 fill=600 hz=48000",
      "audio losses e=1 uf=3 miss=40 drop=4",
      "audio window e=1 reason=window seconds=2.5 frames=150 fps=60 guest_ms=2500 gap_ms=1500 (includes pauses)",
      "audio delta e=1 valid=1 uf=1 miss=10 drop=0",
      "audio totals e=2 f=300 p=10 c=10 fill=5 hz=48000",
      "audio losses e=2 uf=0 miss=0 drop=0",
      "audio window e=2 reason=counter-reset seconds=0 frames=0 fps=0 guest_ms=5000 gap_ms=0 (includes pauses)",
      "audio delta e=2 valid=0 uf=0 miss=0 drop=0",
  };
  EXPECT_EQ(Audio(r.err), want);
}

TEST(AudioReport, BackendLinesSayUnavailableAndCutWholeCharacters) {
  skvtest::TempDir dir;
  auto r = RunInChild(dir, [] {
    SnesAudioReportNote n = Note(0, 0.0, 32040);
    snes_audio_report_note(1, &n, 1, 0);
    // 95 ASCII bytes, then a three-byte character straddling byte 96.
    static std::string device = std::string(95, 'd') + "\xE2\x80\x94" + "tail";
    SnesAudioReportBackend b = {"x11-driver-name-long", nullptr, "opengl", "OpenGL", device.c_str()};
    snes_audio_report_emit(Counters(0, 0, 0, 0, 0, 0), &b);
    return 0;
  });
  ASSERT_EQ(r.status, 0) << r.err;
  std::vector<std::string> lines = Audio(r.err);
  ASSERT_EQ(lines.size(), 6u);
  EXPECT_EQ(lines[4], "audio backend requested=opengl actual=OpenGL video=x11-driver-name- audio=unavailable");
  EXPECT_EQ(lines[5], "audio output device=" + std::string(95, 'd') + " rate=32040");
}

TEST(AudioReport, CutsNeverSplitASequence) {
  struct Case {
    const char *in;
    unsigned capacity;
    const char *out;
  } cases[] = {
      {"abcdef", 4, "abc"},
      {"ab\xC3\xA9", 4, "ab"},            // two-byte character needs bytes 3 and 4
      {"a\xC3\xA9", 4, "a\xC3\xA9"},      // fits exactly
      {"\xF0\x9F\x8E\xAE!", 4, ""},       // a four-byte character in three bytes of room
      {nullptr, 32, "unavailable"},
      {nullptr, 5, "unav"},
  };
  for (const Case &c : cases) {
    char out[64];
    snes_audio_report_cut(out, c.capacity, c.in);
    EXPECT_STREQ(out, c.out) << (c.in ? c.in : "(null)");
  }
}

}  // namespace
