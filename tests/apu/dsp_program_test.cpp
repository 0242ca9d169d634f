// The sound program of the tone ROM, run on the audio unit alone: its image
// is taken from the assembled ROM and handed over through the direct-upload
// support routines, the output ring is written to a WAV file and the tone is
// measured there.  The ROM test runs the same program through the 65816.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "dsp_sound_test_util.h"
#include "apu/apu.h"
#include "support/test_support.h"

using namespace dsptest;

namespace {

TEST(DspProgram, ToneProgramOnBothEngines) {
  std::vector<uint8_t> image = toneImage();
  ASSERT_FALSE(image.empty());
  skvtest::TempDir tmp;
  for (bool perClock : {true, false}) {
    EnvGuard env;
    dsp_env()->perClock = perClock;
    ApuOwner owner;
    Apu *apu = owner.apu;
    ASSERT_EQ(apu_waitForTransferReady(apu, 0, 0, 100000), 1);
    memcpy(apu->ram + 0x0200, image.data(), image.size());
    ASSERT_EQ(apu_finishHleTransfer(apu, 0x0200, 1000), 1);
    std::vector<DspFrame> frames;
    bool keyedOff = false;
    for (int chunk = 0; chunk < 40 && !(keyedOff && frames.size() > 18000); chunk++) {
      apu_runCycles(apu, 32 * 1024);
      drainFrames(apu->dsp, frames);
      keyedOff = keyedOff || apu->portOut[0] == 0x66;
    }
    EXPECT_TRUE(keyedOff);
    std::string wav = tmp.file(perClock ? "clock.wav" : "sample.wav");
    ASSERT_TRUE(writeWav(wav, frames));
    std::vector<DspFrame> back;
    ASSERT_TRUE(readWav(wav, back));
    ToneShape t = analyseTone(channel(back, 0));
    SCOPED_TRACE(perClock ? "per clock" : "per sample");
    expectTone(t);
  }
}

}  // namespace
