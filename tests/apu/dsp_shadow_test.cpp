// The shadow mixer: when it is created, the verifier's verdicts (trust after
// a good window, silence ignored, calibration of the level, degradation with
// a growing number of good windows required) and the mixer beside the
// per-sample engine.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "apu/dsp.h"
#include "apu/dsp_shadow.h"
#include "dsp_sound_test_util.h"

namespace {

struct ShadowEnv {
  DspEnv saved = *dsp_env();
  explicit ShadowEnv(const char *value) {
    if (value)
      setenv("DIDEDIRORO_AUDIO_SHADOW", value, 1);
    else
      unsetenv("DIDEDIRORO_AUDIO_SHADOW");
  }
  ~ShadowEnv() {
    unsetenv("DIDEDIRORO_AUDIO_SHADOW");
    *dsp_env() = saved;
  }
};

TEST(DspShadow, CreatedOnlyWhenAskedFor) {
  struct Case {
    const char *value;
    bool created;
  } cases[] = {{nullptr, false}, {"0", false}, {"00", true}, {"1", true}, {"", true}};
  for (const Case &c : cases) {
    ShadowEnv env(c.value);
    testing::internal::CaptureStderr();
    DspShadow *s = dsp_shadow_create();
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(s != nullptr, c.created) << (c.value ? c.value : "(unset)");
    if (s) {
      EXPECT_NE(err.find("[audio] SNES S-DSP shadow mixer ARMED"), std::string::npos);
      EXPECT_EQ(s->enabled, 1u);
      EXPECT_EQ(s->verifier.levelGain, 1.0f);
      EXPECT_EQ(s->verifier.requiredGood, 1u);
      EXPECT_FALSE(s->verifier.trusted);
    } else {
      EXPECT_TRUE(err.empty());
    }
    dsp_shadow_free(s);
  }
}

// ---- the verifier on synthetic levels -------------------------------------------------

const uint32_t kWindow = kShadowHistory * kShadowDecimation;  // 65,536 frames

// Feeds frames whose level swells and fades (so the envelopes have a shape to
// correlate); the shadow is the hardware scaled by `gain`, or an unrelated
// swell of the same mean level when `unrelated`.
struct Feeder {
  ShadowVerifier v;
  uint64_t t = 0;
  Feeder() { shadow_verifier_init(&v); }
  void frames(uint32_t n, float gain, bool silent = false, bool unrelated = false) {
    for (uint32_t i = 0; i < n; i++, t++) {
      float sign = (t / 8) & 1 ? -1.0f : 1.0f;
      float a = silent ? 0.0f : 0.3f + 0.2f * std::sin(float(t) * 2 * 3.14159265f / 9000);
      float b = 0.3f + 0.2f * std::sin(float(t) * 2 * 3.14159265f / 2300 + 1.0f);
      float hw = a * sign, sh = (unrelated ? b : a * gain) * sign;
      if (silent) sh = 0;
      shadow_verifier_judge(&v, hw, hw, sh, sh);
    }
  }
  void windows(int n, float gain, bool silent = false, bool unrelated = false) {
    for (int i = 0; i < n; i++) frames(kWindow, gain, silent, unrelated);
  }
};

TEST(DspShadowVerifier, TrustedOnlyAfterAGoodWindow) {
  Feeder f;
  f.frames(kWindow - 1, 1.0f);
  EXPECT_FALSE(f.v.trusted) << "one frame short of the first window";
  f.frames(1, 1.0f);
  EXPECT_TRUE(f.v.trusted);
  EXPECT_EQ(f.v.historyCount, 0u);
  EXPECT_FALSE(f.v.levelCalibrated) << "no calibration needed at ratio 1";
}

TEST(DspShadowVerifier, SilenceNeitherHelpsNorHurts) {
  Feeder f;
  f.windows(3, 1.0f, true);
  EXPECT_FALSE(f.v.trusted) << "silence is no evidence";
  EXPECT_EQ(f.v.goodCount, 0u);
  f.windows(1, 1.0f);
  ASSERT_TRUE(f.v.trusted);
  f.windows(1, 8.0f);  // one bad window while trusted
  EXPECT_EQ(f.v.badCount, 1u);
  f.windows(4, 1.0f, true);
  EXPECT_TRUE(f.v.trusted);
  EXPECT_EQ(f.v.badCount, 1u) << "silence does not count against it either";
  f.windows(1, 1.0f);
  EXPECT_EQ(f.v.badCount, 0u) << "a good window forgives one bad one";
}

// A ratio far outside (mismatch) or a shape that does not follow (weak)
// three times while trusted degrades the verifier; each degradation doubles
// the good windows needed to trust it again, up to 16.
TEST(DspShadowVerifier, DegradationDoublesTheGoodWindowsNeeded) {
  Feeder f;
  f.windows(1, 1.0f);
  ASSERT_TRUE(f.v.trusted);
  const uint32_t expectRequired[] = {2, 4, 8, 16, 16};
  for (int round = 0; round < 5; round++) {
    bool weak = round % 2 == 1;
    f.windows(2, weak ? 1.0f : 8.0f, false, weak);
    EXPECT_TRUE(f.v.trusted) << "two bad windows are tolerated";
    f.frames(kWindow - 1, weak ? 1.0f : 8.0f, false, weak);
    testing::internal::CaptureStderr();
    f.frames(1, weak ? 1.0f : 8.0f, false, weak);
    testing::internal::GetCapturedStderr();
    EXPECT_FALSE(f.v.trusted) << "round " << round;
    EXPECT_EQ(f.v.requiredGood, expectRequired[round]);
    EXPECT_NE(strstr(f.v.message, weak ? "correlation 0." : "correlation 1.00, level ratio 8.00"), nullptr)
        << f.v.message;
    f.v.message[0] = 0;
    f.windows(int(expectRequired[round]) - 1, 1.0f);
    EXPECT_FALSE(f.v.trusted) << "round " << round;
    f.windows(1, 1.0f);
    EXPECT_TRUE(f.v.trusted) << "round " << round;
  }
}

// A shadow at a steady fraction of the hardware level is calibrated after
// three consistent ratios instead of being trusted.
TEST(DspShadowVerifier, CalibratesASteadyLevelRatio) {
  Feeder f;
  f.windows(2, 0.5f);
  EXPECT_FALSE(f.v.levelCalibrated);
  EXPECT_EQ(f.v.ratioSampleCount, 2u);
  f.windows(1, 0.5f);
  EXPECT_TRUE(f.v.levelCalibrated);
  EXPECT_NEAR(f.v.levelGain, 2.0f, 0.02f);
  EXPECT_FALSE(f.v.trusted) << "calibration is not a good verdict";

  Feeder wild;  // ratios that disagree never calibrate
  wild.windows(1, 0.3f);
  wild.windows(1, 0.6f);
  wild.windows(1, 0.3f);
  EXPECT_FALSE(wild.v.levelCalibrated);
  EXPECT_EQ(wild.v.levelGain, 1.0f);
}

// ---- beside the per-sample engine ---------------------------------------------------------

struct Engine {
  std::vector<uint8_t> ram = std::vector<uint8_t>(65536);
  Dsp *dsp;
  explicit Engine() {
    dsp = dsp_init(ram.data());
    dsp_reset(dsp);
    // A few samples under the power-on FLG, in the engine selected.
    for (int i = 0; i < 4; i++) {
      if (dsp_perClock())
        for (int k = 0; k < 32; k++) dsp_clock(dsp);
      else
        dsp_cycle(dsp);
    }
    dsp_advance(dsp, dsp_available(dsp));
    std::vector<uint8_t> block = dsptest::squareBlock(3);
    memcpy(&ram[0x1000], block.data(), block.size());
    ram[0x800] = 0x00, ram[0x801] = 0x10, ram[0x802] = 0x00, ram[0x803] = 0x10;
    const uint8_t regs[][2] = {{0x5D, 0x08}, {0x0C, 127}, {0x1C, 127}, {0x6C, 0x20}, {0x00, 64}, {0x01, 64},
                               {0x02, 0x00}, {0x03, 0x04}, {0x04, 0},   {0x05, 0},    {0x07, 0x7F}, {0x4C, 1}};
    for (const auto &r : regs) dsp_write(dsp, r[0], r[1]);
  }
  ~Engine() { dsp_free(dsp); }
  // One frame; the voice's volume swells and fades slowly.
  DspFrame frame(uint32_t t) {
    if (t % 256 == 0) {
      int vol = int(64 + 50 * std::sin(t * 2 * 3.14159265 / 20000));
      dsp_write(dsp, 0x00, uint8_t(vol));
      dsp_write(dsp, 0x01, uint8_t(vol));
    }
    dsp_cycle(dsp);
    DspFrame f;
    dsp_peek(dsp, 0, &f.left, &f.right);
    dsp_advance(dsp, 1);
    return f;
  }
};

// The shadow's cubic runs at half the hardware level, so the verifier first
// calibrates (three windows), then trusts it; until then the output is the
// hardware mix frame for frame, afterwards a mix of the same level.
TEST(DspShadowMixer, HardwareMixUntilTrustedThenTheShadow) {
  ShadowEnv env("1");
  dsp_env()->perClock = 0;
  testing::internal::CaptureStderr();
  Engine shadowed;
  testing::internal::GetCapturedStderr();
  unsetenv("DIDEDIRORO_AUDIO_SHADOW");
  Engine plain;
  ASSERT_NE(shadowed.dsp->shadow, nullptr);
  ASSERT_EQ(plain.dsp->shadow, nullptr);
  const ShadowVerifier *v = &shadowed.dsp->shadow->verifier;
  uint32_t t = 0, trustedAt = 0;
  for (; t < 6 * kWindow && !trustedAt; t++) {
    DspFrame a = shadowed.frame(t), b = plain.frame(t);
    if (v->trusted) {
      trustedAt = t;
      break;
    }
    ASSERT_EQ(a.left, b.left) << "frame " << t;
    ASSERT_EQ(a.right, b.right) << "frame " << t;
  }
  ASSERT_NE(trustedAt, 0u) << "never trusted";
  EXPECT_GE(trustedAt, 4 * kWindow - 8) << "three calibration windows, then a good one";
  EXPECT_TRUE(v->levelCalibrated);
  EXPECT_NEAR(v->levelGain, 2.0f, 0.2f);

  double sumA = 0, sumB = 0, sumD = 0;
  for (uint32_t i = 0; i < 20000; i++, t++) {
    DspFrame a = shadowed.frame(t), b = plain.frame(t);
    sumA += double(a.left) * a.left;
    sumB += double(b.left) * b.left;
    sumD += (double(a.left) - b.left) * (double(a.left) - b.left);
  }
  EXPECT_GT(sumD, 0) << "the shadow is what is heard";
  EXPECT_NEAR(std::sqrt(sumA / sumB), 1.0, 0.05) << "at the hardware's level";
}

// Under the per-clock engine the mixer is armed but never runs.
TEST(DspShadowMixer, IdleUnderThePerClockEngine) {
  ShadowEnv env("1");
  dsp_env()->perClock = 1;
  testing::internal::CaptureStderr();
  Engine e;
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("ARMED"), std::string::npos);
  ASSERT_NE(e.dsp->shadow, nullptr);
  for (int i = 0; i < 32 * 1000; i++) dsp_clock(e.dsp);
  EXPECT_EQ(dsp_available(e.dsp), 1000u);
  EXPECT_EQ(e.dsp->shadow->verifier.decimation, 0u) << "not a single frame judged";
  EXPECT_EQ(e.dsp->shadow->verifier.historyCount, 0u);
  EXPECT_EQ(e.dsp->shadow->verifier.envelope[0], 0.0f);
}

}  // namespace
