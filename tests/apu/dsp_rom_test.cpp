// The tone ROM on the whole machine: the 65816 uploads the sound program
// through the audio ports and the boot program, the SPC700 runs it, and the
// output ring, drained after every video frame and written to a WAV file,
// must show the program's tone (pitch, start delay, envelope, echo) on
// either S-DSP engine.
#include <gtest/gtest.h>

#include <vector>

#include "dsp_sound_test_util.h"
#include "apu/apu.h"
#include "machine/audio_sync.h"
#include "machine/snes.h"
#include "support/rom_runner.h"

using namespace dsptest;

namespace {

TEST(DspRom, ToneThroughTheMainCpu) {
  skvtest::TempDir tmp;
  for (bool perClock : {true, false}) {
    SCOPED_TRACE(perClock ? "per clock" : "per sample");
    EnvGuard env;
    dsp_env()->perClock = perClock;
    // The game drives the audio unit from the master clock (its init hook
    // selects that mode); so does this test.
    bool masterBefore = rtl_apu_master_clock();
    RtlApuUseMasterClock(true, 0);
    {
      skvtest::RomRunner rom;
      ASSERT_TRUE(rom.BootRom("dsp_tone"));
      Dsp *dsp = rom.snes()->apu->dsp;
      std::vector<DspFrame> frames;
      auto drain = [&] { drainFrames(dsp, frames); };
      int frame = 0;
      for (; frame < 120 && rom.Result().status == skvtest::kRomRunning; frame++) {
        rom.Frame();
        drain();
      }
      skvtest::RomResult r = rom.Result();
      ASSERT_TRUE(r.signature);
      ASSERT_EQ(r.status, skvtest::kRomPass) << "progress " << r.progress << " failed check " << r.failedCheck;
      for (int i = 0; i < 60; i++) {  // the release and the echo tail
        rom.Frame();
        drain();
      }
      // About 534 frames per video frame (17,060 APU cycles at 32 each).
      EXPECT_NEAR(double(frames.size()) / (frame + 60), 533.1, 2.0);
      std::string wav = tmp.file("rom.wav");
      ASSERT_TRUE(writeWav(wav, frames));
      std::vector<DspFrame> back;
      ASSERT_TRUE(readWav(wav, back));
      expectTone(analyseTone(channel(back, 0)));
    }
    RtlApuUseMasterClock(masterBefore, 0);
  }
}

// The demo ROM plays its note (pitch $0218: 262 Hz) through the same path
// while its picture and frame counter go on.
TEST(DspRom, DemoPlaysItsNote) {
  bool masterBefore = rtl_apu_master_clock();
  RtlApuUseMasterClock(true, 0);
  {
    skvtest::RomRunner rom;
    ASSERT_TRUE(rom.BootRom("demo"));
    Dsp *dsp = rom.snes()->apu->dsp;
    std::vector<DspFrame> frames;
    for (int i = 0; i < 90; i++) {
      rom.Frame();
      drainFrames(dsp, frames);
    }
    std::vector<int> left = channel(frames, 0);
    EXPECT_GT(rom.Result().progress, 80) << "NMI frame counter";
    long start = firstAbove(left, 0);
    ASSERT_GE(start, 0);
    ASSERT_GT(left.size(), size_t(start) + 32040);
    // The echo's feedback adds delayed copies, so the period is found by
    // autocorrelation rather than zero crossings: 32,040 / 262 = 122.3.
    int bestLag = 0;
    double best = -1e300;
    for (int lag = 60; lag <= 250; lag++) {
      double c = 0;
      for (size_t i = size_t(start) + 2000; i < size_t(start) + 12000; i++) c += double(left[i]) * left[i + lag];
      if (c > best) best = c, bestLag = lag;
    }
    EXPECT_NEAR(bestLag, 16.0 * 0x1000 / 0x218, 1.5) << "frames per period";
    EXPECT_GT(peakAbs(left, size_t(start), size_t(start) + 32040), 3000);
  }
  RtlApuUseMasterClock(masterBefore, 0);
}

}  // namespace
