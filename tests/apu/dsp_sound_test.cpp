// The S-DSP's sound, driven at the audio-unit level: audio RAM and registers
// written from the test, the APU run, the output ring read.  Most cases run
// on both engines; where the engines' timing differs by design (start delay,
// the end of an attack) the tolerance says so.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "apu/apu.h"
#include "apu/dsp_local.h"
#include "dsp_sound_test_util.h"
#include "support/test_stream.h"
#include "support/test_support.h"

using namespace dsptest;

namespace {

const uint16_t kDir = 0x0800;  // DIR = 8
const uint16_t kSamples = 0x1000;

// A reset audio unit whose SPC700 idles in its boot program (which never
// touches the S-DSP); the test plays the sound driver.
struct Sound {
  EnvGuard env;
  Apu *apu;
  Dsp *dsp;
  std::vector<DspFrame> out;

  explicit Sound(bool perClock) {
    dsp_env()->perClock = perClock;
    apu = apu_init();
    apu_reset(apu);
    dsp = apu->dsp;
    reg(0x5D, kDir >> 8);
    reg(0x0C, 127);
    reg(0x1C, 127);
    // A few samples under the power-on FLG ($E0: reset, mute) put every
    // voice into release, as a driver's start-up does; then out of reset,
    // unmuted, echo writes off.
    apu_runCycles(apu, 32 * 4);
    dsp_advance(dsp, dsp_available(dsp));
    reg(0x6C, 0x20);
  }
  ~Sound() { apu_free(apu); }
  Sound(const Sound &) = delete;

  void reg(uint8_t a, uint8_t v) { dsp_write(dsp, a, v); }
  void load(uint16_t at, const std::vector<uint8_t> &bytes) { memcpy(apu->ram + at, bytes.data(), bytes.size()); }
  void entry(int srcn, uint16_t start, uint16_t loop) {
    uint8_t *e = apu->ram + kDir + srcn * 4;
    e[0] = uint8_t(start), e[1] = uint8_t(start >> 8), e[2] = uint8_t(loop), e[3] = uint8_t(loop >> 8);
  }
  // Voice v: source, pitch, envelope registers, volume.
  void voice(int v, int srcn, uint16_t pitch, uint8_t adsr1, uint8_t adsr2, uint8_t gain, int8_t vol = 64) {
    uint8_t b = uint8_t(v << 4);
    reg(b | 0, uint8_t(vol));
    reg(b | 1, uint8_t(vol));
    reg(b | 2, uint8_t(pitch));
    reg(b | 3, uint8_t(pitch >> 8));
    reg(b | 4, uint8_t(srcn));
    reg(b | 5, adsr1);
    reg(b | 6, adsr2);
    reg(b | 7, gain);
  }
  void keyOn(uint8_t mask) {
    reg(0x5C, 0);
    reg(0x4C, mask);
  }
  // Echo on the voices of `eon`: 512 frames of delay at $8000 (EDL 1, ESA
  // $80), the newest tap passed unchanged (C7 = 64), echo volume 127.
  void echo(uint8_t eon, uint8_t efb) {
    reg(0x4D, eon);
    reg(0x6D, 0x80);
    reg(0x7D, 1);
    reg(0x0D, efb);
    reg(0x7F, 64);
    reg(0x2C, 127);
    reg(0x3C, 127);
  }
  void drain() { drainFrames(dsp, out); }
  // Drained every 4,096 frames: the ring holds 8,192.
  void run(uint32_t frames) {
    while (frames > 0) {
      uint32_t n = frames < 4096 ? frames : 4096;
      apu_runCycles(apu, 32 * n);
      drain();
      frames -= n;
    }
  }
  // One frame at a time, with `each` called after every frame.
  template <typename F>
  void runEach(uint32_t frames, F each) {
    for (uint32_t i = 0; i < frames; i++) {
      run(1);
      each();
    }
  }
  std::vector<int> left() const { return channel(out, 0); }
};

// A looping one-block square wave at srcn 0 (16 samples per period).
void loopSquare(Sound &s) {
  s.load(kSamples, squareBlock(3));
  s.entry(0, kSamples, kSamples);
}

const uint8_t kDirectFull = 0x7F;  // GAIN: direct, level $7F0

// ---- pitch and level ----------------------------------------------------------------

// The tone goes through the ring into a WAV file; read back, its rising zero
// crossings give the pitch (32,040 Hz x P / $1000 / 16 samples per period)
// and the flat tops of the square its level.
TEST(DspTone, PitchAndLevelFromTheWav) {
  struct Case {
    uint16_t pitch;
    double hz;
  } cases[] = {{0x1000, 2002.5}, {0x0800, 1001.25}, {0x0400, 500.625}, {0x2000, 4005.0}, {0x0123, 142.3}};
  skvtest::TempDir tmp;
  for (bool perClock : {true, false}) {
    for (const Case &c : cases) {
      Sound s(perClock);
      loopSquare(s);
      s.voice(0, 0, c.pitch, 0, 0, kDirectFull);
      s.keyOn(1);
      s.run(32040 + 100);
      std::string wav = tmp.file("tone.wav");
      ASSERT_TRUE(writeWav(wav, s.out));
      std::vector<DspFrame> back;
      ASSERT_TRUE(readWav(wav, back));
      ASSERT_EQ(back.size(), s.out.size());
      std::vector<int> l = channel(back, 0), r = channel(back, 1);
      double hz = risingCrossings(l, 100, 100 + 32040);
      EXPECT_NEAR(hz, c.hz, c.hz * 0.01 + 1) << "pitch " << c.pitch << " per clock " << perClock;
      EXPECT_EQ(l, r) << "equal volumes";
      // Square level 7 << 11 >> 1 = 7,168; envelope $7F0; volume 64 and
      // master 127: 7,168 x 2,032 / 2,048 x 127 / 128 = 7,056.
      if (c.pitch <= 0x1000) {
        EXPECT_NEAR(peakAbs(l, 100, l.size()), 7056, 8) << "pitch " << c.pitch;
      }
    }
  }
}

// Negative volumes invert a channel; master volume scales the mix.
TEST(DspTone, VolumesAndMasterVolume) {
  for (bool perClock : {true, false}) {
    Sound s(perClock);
    loopSquare(s);
    s.voice(0, 0, 0x1000, 0, 0, kDirectFull, 0);
    s.reg(0x00, 100);
    s.reg(0x01, uint8_t(-50));
    s.reg(0x1C, 64);
    s.keyOn(1);
    s.run(400);
    std::vector<int> l = s.left(), r = channel(s.out, 1);
    int pl = peakAbs(l, 100, 400), pr = peakAbs(r, 100, 400);
    EXPECT_NEAR(pl, 7112 * 100 / 64 * 127 / 128, 12) << perClock;
    EXPECT_NEAR(pr, 7112 * 50 / 64 * 64 / 128, 12) << perClock;
    for (size_t i = 100; i < 400; i++)
      if (std::abs(l[i]) > 1000) {
        ASSERT_TRUE((l[i] > 0) != (r[i] > 0)) << "frame " << i;
      }
  }
}

// ---- key-on -----------------------------------------------------------------------

// A keyed-on voice is silent for its start delay and then plays from the
// directory's start address (here a positive block, the loop block being
// negative).
TEST(DspKeyOn, StartDelayAndStartAddress) {
  for (bool perClock : {true, false}) {
    Sound s(perClock);
    s.load(kSamples, dcBlock(0, 4));
    s.load(kSamples + 9, dcBlock(3, -4));
    s.entry(0, kSamples, kSamples + 9);
    s.voice(0, 0, 0x1000, 0, 0, kDirectFull);
    s.run(10);
    s.keyOn(1);
    s.run(60);
    std::vector<int> l = s.left();
    long first = firstAbove(l, 0);
    ASSERT_GE(first, 0);
    // Five silent samples, then up to three frames of pipeline (the key-on
    // is looked at every second sample; the per-clock voice 0 is mixed into
    // the frame after its step 3).
    EXPECT_GE(first - 10, 5) << perClock;
    EXPECT_LE(first - 10, 8) << perClock;
    EXPECT_GT(l[first + 2], 0) << "start block first";
    long loop = -1;
    for (size_t i = size_t(first); i < l.size(); i++)
      if (l[i] < 0) {
        loop = long(i);
        break;
      }
    EXPECT_NEAR(loop - first, 16, 2) << "one block at one sample per frame, then the loop block";
  }
}

// Per-clock engine: a key-on written between the step-29 clear and the
// step-30 latch of an alternate sample starts the voice on that sample; one
// written a step later waits two samples for the next alternate sample.
TEST(DspKeyOn, PerClockLatchWindow) {
  auto firstSound = [](int writeStep) {
    Sound s(true);
    loopSquare(s);
    s.voice(0, 0, 0x1000, 0, 0, kDirectFull);
    DspClockState *c = &s.dsp->clock;
    // Stop before a step 29 that makes `alternate` 1, then go on to the
    // write's step.
    for (int guard = 0; guard < 200; guard++) {
      if (c->step == 29 && c->alternate == 0) break;
      dsp_clock(s.dsp);
    }
    EXPECT_EQ(c->step, 29);
    for (int i = 29; i < writeStep; i++) dsp_clock(s.dsp);
    uint32_t before = dsp_output_ring_write(s.dsp);
    s.reg(0x4C, 1);
    for (int i = 0; i < 32 * 20; i++) dsp_clock(s.dsp);
    s.drain();
    std::vector<int> l = s.left();
    long first = firstAbove(l, before);
    EXPECT_GE(first, 0);
    return first - long(before);
  };
  long early = firstSound(29), atLatch = firstSound(30), late = firstSound(31);
  EXPECT_EQ(late - atLatch, 2) << atLatch << " " << late;
  EXPECT_EQ(early, atLatch);
}

// ---- envelopes ----------------------------------------------------------------------

// ENVX read back after every frame.  Each case sets the envelope registers
// (or plays at $7F0 under direct GAIN and then switches) and measures the
// frames from the first frame at `from` or beyond to the first at `target`
// or beyond (in the direction from `from` to `target`).  The expected counts
// follow from the steps and rate periods; the per-clock engine publishes
// ENVX up to two samples after the level it shows (taken before the step,
// written on a later clock), hence the tolerance of the switched cases.
TEST(DspEnvelope, ShapesOnBothEngines) {
  struct Case {
    const char *name;
    uint8_t adsr1, adsr2, gain;  // in force from the key-on, or from the switch
    bool fromFull;               // start at $7F0 under direct GAIN, then switch
    bool keyOff;                 // key off at the switch
    int from, target;            // ENVX values
    int frames, tolerance;
    bool holds;  // the level stays at the target afterwards
  } cases[] = {
      // Attack rate 15 adds 1,024: full on the second sample.
      {"attack 15", 0x8F, 0xE0, 0, false, false, 1, 0x7F, 1, 0, true},
      // Attack 10: +32 every 20 samples; 63 steps to $7E0.
      {"attack 10", 0x8A, 0xE0, 0, false, false, 1, 0x7D, 62 * 20, 20, true},
      // Decay 7 (every 2 samples) from $7FF towards sustain level 3 ($400):
      // 32 steps of 8, 37 of 7, 42 of 6 and 49 of 5 to below $410.  The
      // per-clock engine switches on the step's value even when the rate
      // does not let it store it, so it may hold just above $400.
      {"decay to sustain", 0xFF, 0x60, 0, false, false, 0x7F, 0x40, 2 * 160, 4, true},
      // Release: -8 every sample from $7F0.
      {"release", 0x8F, 0xE0, 0, true, true, 0x7F, 0, 254, 2, true},
      // GAIN linear decrease at rate 31 (every sample): -32 from $7F0.
      {"gain linear down", 0x00, 0x00, 0x9F, true, false, 0x7F, 0, 64, 2, true},
      // GAIN exponential decrease at rate 28 (every 4): 438 steps below $100.
      {"gain exp down", 0x00, 0x00, 0xBC, true, false, 0x7F, 0x0F, 4 * 438, 16, false},
      // GAIN linear increase at rate 31: +32 per sample.
      {"gain linear up", 0x00, 0x00, 0xDF, false, false, 1, 0x7F, 63, 1, true},
      // GAIN bent increase: +32 to $600, then +8 to $7F0.
      {"gain bent up", 0x00, 0x00, 0xFF, false, false, 1, 0x7F, 47 + 62, 2, true},
  };
  for (bool perClock : {true, false}) {
    for (const Case &c : cases) {
      Sound s(perClock);
      loopSquare(s);
      if (c.fromFull)
        s.voice(0, 0, 0x1000, 0, 0, kDirectFull);
      else
        s.voice(0, 0, 0x1000, c.adsr1, c.adsr2, c.gain);
      s.keyOn(1);
      bool rising = c.target > c.from;
      auto reached = [&](int v, int goal) { return rising ? v >= goal : v <= goal; };
      int envx = 0, t = 0;
      for (; t < 40; t++) {
        s.run(1);
        envx = dsp_read(s.dsp, 0x08);
        if (c.fromFull ? envx == 0x7F : envx >= c.from) break;
      }
      ASSERT_LT(t, 40) << c.name;
      if (c.fromFull) {
        if (c.keyOff) s.reg(0x5C, 1);
        s.reg(0x05, c.adsr1);
        s.reg(0x06, c.adsr2);
        s.reg(0x07, c.gain);
      }
      int frames = 0;
      for (; frames < 4000 && !reached(envx, c.target); frames++) {
        s.run(1);
        envx = dsp_read(s.dsp, 0x08);
      }
      EXPECT_NEAR(frames, c.frames, c.tolerance) << c.name << " per clock " << perClock;
      // Sustain rate 0, saturated GAIN and release hold the level there.
      s.run(300);
      int later = dsp_read(s.dsp, 0x08);
      EXPECT_TRUE(reached(later, c.target)) << c.name << " " << later;
      if (c.holds) {
        EXPECT_LE(std::abs(later - c.target), 2) << c.name << " per clock " << perClock;
      }
    }
  }
}

// ---- BRR end, ENDX, one-shot samples ------------------------------------------------

TEST(DspBrr, EndFlagsAndOneShot) {
  for (bool perClock : {true, false}) {
    Sound s(perClock);
    // srcn 0: two blocks, the second looping back to the first.
    s.load(kSamples, squareBlock(0));
    s.load(kSamples + 9, squareBlock(3));
    s.entry(0, kSamples, kSamples);
    // srcn 1: one square block, then an end block without loop.
    s.load(kSamples + 18, squareBlock(0));
    s.load(kSamples + 27, squareBlock(1));
    s.entry(1, kSamples + 18, kSamples + 18);
    s.voice(0, 0, 0x1000, 0, 0, kDirectFull, 0);
    s.voice(1, 1, 0x1000, 0, 0, kDirectFull);
    s.keyOn(3);
    s.reg(0x7C, 0);
    s.run(8);
    EXPECT_EQ(dsp_read(s.dsp, 0x7C), 0) << "nothing ended yet";
    s.run(40);  // 32 samples: both voices reached their end blocks
    EXPECT_EQ(dsp_read(s.dsp, 0x7C), 3) << perClock;
    EXPECT_EQ(dsp_read(s.dsp, 0x18), 0) << "one-shot voice released at level 0";
    s.reg(0x7C, 0x55);
    EXPECT_EQ(dsp_read(s.dsp, 0x7C), 0) << "any write clears all";
    s.run(32);
    EXPECT_EQ(dsp_read(s.dsp, 0x7C) & 1, 1) << "looping voice ends its block again";
    EXPECT_EQ(dsp_read(s.dsp, 0x08), 0x7F) << "and keeps playing";

    // The one-shot then falls silent for good.  The per-clock engine cuts
    // it as soon as its decoder reaches the end block (up to 12 samples
    // ahead of what is heard); the per-sample engine plays the end block and
    // releases when it is finished.
    std::vector<int> l = s.left();
    long first = firstAbove(l, 0);
    ASSERT_GE(first, 0);
    int lastSound = 0;
    for (size_t i = 0; i < l.size(); i++)
      if (l[i]) lastSound = int(i);
    if (perClock) {
      EXPECT_GE(lastSound - first, 3);
      EXPECT_LT(lastSound - first, 16);
    } else {
      EXPECT_NEAR(lastSound - first, 32, 2);
    }

    // A new key-on clears the voice's end flag.
    s.keyOn(1);
    s.run(4);
    EXPECT_EQ(dsp_read(s.dsp, 0x7C) & 1, 0) << perClock;
  }
}

// ---- noise and pitch modulation ------------------------------------------------------

// The noise value changes once per period of the FLG rate, shared by the
// voices that play it.
TEST(DspNoise, ChangesAtTheFlgRate) {
  struct Case {
    int rate, period;
  } cases[] = {{31, 1}, {28, 4}, {16, 64}, {0, 0}};
  for (bool perClock : {true, false}) {
    for (const Case &c : cases) {
      Sound s(perClock);
      loopSquare(s);
      s.voice(0, 0, 0x1000, 0, 0, kDirectFull);
      s.reg(0x3D, 1);
      s.reg(0x6C, uint8_t(0x20 | c.rate));
      s.keyOn(1);
      s.run(6400 + 20);
      std::vector<int> l = s.left();
      int changes = 0;
      for (size_t i = 21; i < l.size(); i++) changes += l[i] != l[i - 1];
      if (c.period)
        EXPECT_NEAR(changes, 6400 / c.period, 6400 / c.period / 50 + 1) << c.rate << " " << perClock;
      else
        EXPECT_EQ(changes, 0) << "rate 0 never steps";
      if (c.rate == 31) {
        EXPECT_GT(risingCrossings(l, 20, l.size()), 1000) << "noise, not the square";
        EXPECT_GT(peakAbs(l, 20, l.size()), 10000);
      }
    }
  }
}

// Voice 1's pitch is scaled by (voice 0's output / 16 + 1,024) / 1,024;
// voice 0 plays a constant level with volume 0 so that only voice 1 is heard.
TEST(DspPitchMod, ScalesByThePreviousVoice) {
  for (bool perClock : {true, false}) {
    for (bool mod : {false, true}) {
      Sound s(perClock);
      s.load(kSamples + 0x100, dcBlock(3, 4, 12));  // 4 << 12 >> 1 = 8,192
      s.entry(1, kSamples + 0x100, kSamples + 0x100);
      loopSquare(s);
      s.voice(0, 1, 0x1000, 0, 0, kDirectFull, 0);
      s.voice(1, 0, 0x0800, 0, 0, kDirectFull);
      s.reg(0x2D, mod ? 0x03 : 0x00);  // bit 0 is ignored: voice 0 has no predecessor
      s.keyOn(3);
      s.run(100 + 32040);
      std::vector<int> l = s.left();
      // Voice 0's output: 8,192 x $7F0 / $800 = 8,128; 8,128 / 16 = 508.
      double expect = 1001.25 * (mod ? (508.0 + 1024) / 1024 : 1.0);
      EXPECT_NEAR(risingCrossings(l, 100, l.size()), expect, expect * 0.01) << perClock << " " << mod;
    }
  }
}

// ---- echo ---------------------------------------------------------------------------

struct EchoRun {
  long dry = -1, echo1 = -1, echo2 = -1;  // first frames of each burst
  int dryPeak = 0, echo1Peak = 0, echo2Peak = 0;
};

// A 16-sample burst (a square block, then a silent end block) with echo on:
// EDL 1 is 512 frames of delay, C7 = 64 passes the newest tap unchanged.
EchoRun echoBurst(bool perClock, uint8_t efb, uint8_t flg = 0x00) {
  Sound s(perClock);
  s.load(kSamples, squareBlock(0));
  s.load(kSamples + 9, dcBlock(1, 0));
  s.entry(0, kSamples, kSamples);
  memset(s.apu->ram + 0x8000, 0, 0x800);
  s.voice(0, 0, 0x1000, 0, 0, kDirectFull);
  s.echo(1, efb);
  s.reg(0x6C, flg);
  s.run(600);  // let the echo buffer settle to zeros under the new size
  s.keyOn(1);
  s.run(1600);
  std::vector<int> l = s.left();
  EchoRun r;
  r.dry = firstAbove(l, 600);
  if (r.dry < 0) return r;
  r.dryPeak = peakAbs(l, size_t(r.dry), size_t(r.dry) + 30);
  r.echo1 = firstAbove(l, size_t(r.dry) + 40);
  if (r.echo1 < 0) return r;
  r.echo1Peak = peakAbs(l, size_t(r.echo1), size_t(r.echo1) + 30);
  r.echo2 = firstAbove(l, size_t(r.echo1) + 40);
  if (r.echo2 >= 0) r.echo2Peak = peakAbs(l, size_t(r.echo2), size_t(r.echo2) + 30);
  return r;
}

TEST(DspEcho, DelayLevelAndFeedback) {
  for (bool perClock : {true, false}) {
    EchoRun none = echoBurst(perClock, 0);
    ASSERT_GE(none.dry, 0);
    EXPECT_NEAR(none.echo1 - none.dry, 512, 2) << perClock;
    // The echo is read back halved: 127/128 x 1/2 of the voice's mix.
    EXPECT_NEAR(none.echo1Peak, none.dryPeak / 2, none.dryPeak / 50) << perClock;
    EXPECT_EQ(none.echo2, -1) << "no feedback, one echo";

    EchoRun fb = echoBurst(perClock, 64);  // feedback one half
    EXPECT_NEAR(fb.echo1 - fb.dry, 512, 2);
    EXPECT_NEAR(fb.echo2 - fb.echo1, 512, 2) << perClock;
    EXPECT_NEAR(fb.echo2Peak, fb.echo1Peak / 4, fb.echo1Peak / 40) << "halved feedback, halved read";

    EchoRun off = echoBurst(perClock, 64, 0x20);  // echo writes off
    EXPECT_GE(off.dry, 0);
    EXPECT_EQ(off.echo1, -1) << perClock;
  }
}

// EDL 0 is a one-frame echo: only the four bytes at ESA x 256 are used.
TEST(DspEcho, ZeroDelayUsesOneFrame) {
  for (bool perClock : {true, false}) {
    Sound s(perClock);
    loopSquare(s);
    memset(s.apu->ram + 0x8000, 0x55, 0x100);
    s.voice(0, 0, 0x1000, 0, 0, kDirectFull);
    s.reg(0x4D, 1);
    s.reg(0x6D, 0x80);
    s.reg(0x7D, 0);
    s.reg(0x6C, 0x00);
    s.keyOn(1);
    s.run(200);
    bool changed = memcmp(s.apu->ram + 0x8000, "\x55\x55\x55\x55", 4) != 0;
    EXPECT_TRUE(changed) << perClock;
    for (int i = 4; i < 0x100; i++) ASSERT_EQ(s.apu->ram[0x8000 + i], 0x55) << i << " " << perClock;
  }
}

// ---- FLG ----------------------------------------------------------------------------

// ---- isolated voices -------------------------------------------------------------

// Voice 0 (a square) and voice 1 (a quieter constant) with echo on both:
// EDL 1, feedback one half, C7 = 64.  `isolate` is applied once the echo
// buffer has settled (-1: left alone); `suspend` then suspends it.
struct VoicesRun {
  std::vector<DspFrame> out;
  std::vector<uint8_t> ram;
};
// The two voices and their echo set up, nothing keyed on yet.
void setUpVoices(Sound &s) {
  loopSquare(s);
  s.load(kSamples + 0x100, dcBlock(3, 5));
  s.entry(1, kSamples + 0x100, kSamples + 0x100);
  memset(s.apu->ram + 0x8000, 0, 0x800);
  s.voice(0, 0, 0x1000, 0, 0, kDirectFull);
  s.voice(1, 1, 0x0800, 0, 0, kDirectFull, 40);
  s.echo(3, 64);
  s.reg(0x6C, 0x00);
}
VoicesRun playVoices(bool perClock, uint8_t keyed, int isolate, bool suspend = false) {
  Sound s(perClock);
  setUpVoices(s);
  s.run(600);
  if (isolate >= 0) dsp_set_output_voices(s.dsp, uint8_t(isolate));
  if (suspend) dsp_suspend_output_filter(s.dsp, 1);
  s.keyOn(keyed);
  s.run(2500);
  return {s.out, std::vector<uint8_t>(s.apu->ram, s.apu->ram + 65536)};
}

// Isolating voice 0 gives exactly what voice 0 alone gives, its echo
// included, on both engines; the real audio RAM keeps the full mix's echo,
// and mask 255 or a suspended filter leave the output as it is.
TEST(DspIsolatedVoices, OnlyTheMaskedVoicesReachTheRing) {
  for (bool perClock : {true, false}) {
    SCOPED_TRACE(perClock);
    VoicesRun both = playVoices(perClock, 3, -1), alone = playVoices(perClock, 1, -1);
    ASSERT_EQ(both.out.size(), alone.out.size());
    ASSERT_NE(channel(both.out, 0), channel(alone.out, 0)) << "voice 1 must be heard in the full mix";
    VoicesRun isolated = playVoices(perClock, 3, 1);
    EXPECT_EQ(channel(isolated.out, 0), channel(alone.out, 0));
    EXPECT_EQ(channel(isolated.out, 1), channel(alone.out, 1));
    EXPECT_TRUE(isolated.ram == both.ram) << "the isolated echo has a delay line of its own";
    for (const VoicesRun &r : {playVoices(perClock, 3, 255), playVoices(perClock, 3, 1, true)}) {
      EXPECT_EQ(channel(r.out, 0), channel(both.out, 0));
      EXPECT_TRUE(r.ram == both.ram);
    }
  }
}

// A filter suspended for a while and then resumed mixes exactly as one
// created at the moment of resuming: nothing of its mix or echo from
// before the suspension is heard.
TEST(DspIsolatedVoices, ResumedFilterStartsAfresh) {
  for (bool perClock : {true, false}) {
    SCOPED_TRACE(perClock);
    auto run = [perClock](bool earlier) {
      Sound s(perClock);
      setUpVoices(s);
      s.keyOn(3);
      s.run(700);
      if (earlier) {
        dsp_set_output_voices(s.dsp, 1);
        s.run(900);
        dsp_suspend_output_filter(s.dsp, 1);
        s.run(300);
        dsp_suspend_output_filter(s.dsp, 0);
      } else {
        s.run(1200);
        dsp_set_output_voices(s.dsp, 1);
      }
      size_t from = s.out.size();
      s.run(1500);
      return std::vector<DspFrame>(s.out.begin() + long(from), s.out.end());
    };
    std::vector<DspFrame> resumed = run(true), fresh = run(false);
    ASSERT_EQ(resumed.size(), fresh.size());
    EXPECT_EQ(channel(resumed, 0), channel(fresh, 0));
    EXPECT_EQ(channel(resumed, 1), channel(fresh, 1));
  }
}

TEST(DspIsolatedVoices, CreatedOnlyForAMaskAndReportedWhileActive) {
  ApuOwner owner;
  Dsp *dsp = owner.apu->dsp;
  uint8_t mask = 0;
  dsp_set_output_voices(dsp, 255);
  EXPECT_EQ(dsp->voiceFilter, nullptr) << "mask 255 alone creates nothing";
  EXPECT_EQ(dsp_clock_output_filter(dsp, &mask), 0);
  EXPECT_EQ(mask, 255);
  dsp_suspend_output_filter(dsp, 1);  // nothing to suspend
  EXPECT_EQ(dsp->voiceFilter, nullptr);
  dsp_set_output_voices(dsp, 0x05);
  ASSERT_NE(dsp->voiceFilter, nullptr);
  EXPECT_EQ(dsp_clock_output_filter(dsp, &mask), 1);
  EXPECT_EQ(mask, 0x05);
  dsp_suspend_output_filter(dsp, 1);
  EXPECT_EQ(dsp_clock_output_filter(dsp, &mask), 0);
  dsp_suspend_output_filter(dsp, 0);
  dsp_reset(dsp);
  EXPECT_EQ(dsp_clock_output_filter(dsp, &mask), 1) << "a reset keeps the chosen voices";
  dsp_set_output_voices(dsp, 255);
  EXPECT_EQ(dsp_clock_output_filter(dsp, &mask), 0);
}

TEST(DspFlg, ResetMuteAndPowerOn) {
  for (bool perClock : {true, false}) {
    Sound s(perClock);
    loopSquare(s);
    s.voice(0, 0, 0x1000, 0, 0, kDirectFull);
    s.reg(0x6C, 0xE0);  // as after power-on: reset and mute
    s.keyOn(1);
    s.run(100);
    EXPECT_EQ(s.out.size(), 100u);
    EXPECT_EQ(firstAbove(s.left(), 0), -1);
    EXPECT_EQ(dsp_read(s.dsp, 0x08), 0) << "reset holds voices at level 0";

    s.reg(0x6C, 0x60);  // mute only
    s.keyOn(1);
    s.run(100);
    EXPECT_EQ(s.out.size(), 200u) << "muted frames are still produced";
    EXPECT_EQ(firstAbove(s.left(), 100), -1);
    EXPECT_EQ(dsp_read(s.dsp, 0x08), 0x7F) << "the voice runs behind the mute";

    s.reg(0x6C, 0x20);
    s.run(50);
    EXPECT_GT(firstAbove(s.left(), 200), 0);
  }
}

// ---- the two engines side by side -----------------------------------------------------

// A steady tone from each engine: after aligning the start (the engines'
// start pipelines differ by a few frames), the frames agree to a few units:
// the per-sample engine halves the interpolated sample where the per-clock
// engine keeps it doubled and clears bit 0 at its steps.
TEST(DspEngines, AgreeOnASteadyTone) {
  std::vector<int> tone[2];
  for (int perClock = 0; perClock < 2; perClock++) {
    Sound s(perClock);
    s.load(kSamples, squareBlock(0));
    s.load(kSamples + 9, dcBlock(0, 5));
    int ramp[16];
    for (int i = 0; i < 16; i++) ramp[i] = i / 2 - 4;
    s.load(kSamples + 18, brrBlock(ramp, 11, 3));
    s.entry(0, kSamples, kSamples);
    s.voice(0, 0, 0x1000, 0, 0, kDirectFull, 90);
    s.keyOn(1);
    s.run(3000);
    tone[perClock] = s.left();
  }
  long start0 = firstAbove(tone[0], 0), start1 = firstAbove(tone[1], 0);
  ASSERT_GE(start0, 0);
  ASSERT_GE(start1, 0);
  EXPECT_LE(std::abs(start0 - start1), 3) << "start delays";
  int best = 1 << 30, bestLag = 0;
  for (int lag = -4; lag <= 4; lag++) {
    int worst = 0;
    for (size_t i = 100; i < 2600; i++) worst = std::max(worst, std::abs(tone[0][i] - tone[1][i + lag]));
    if (worst < best) best = worst, bestLag = lag;
  }
  EXPECT_LE(best, 4) << "lag " << bestLag;
  EXPECT_LE(std::abs(bestLag - (start1 - start0)), 2);
}

// ---- snapshot -------------------------------------------------------------------------

// A tone with echo, noise, an ADSR and a GAIN envelope in progress.
void midTone(Sound &s) {
  loopSquare(s);
  s.voice(0, 0, 0x0C00, 0x8A, 0x2B, 0);
  s.voice(1, 0, 0x1000, 0, 0, 0xDA, 30);
  s.reg(0x3D, 2);
  s.reg(0x6C, 0x1A);
  s.reg(0x4D, 3);
  s.reg(0x6D, 0x80);
  s.reg(0x7D, 1);
  s.reg(0x0D, 40);
  s.reg(0x7F, 64);
  s.reg(0x2C, 60);
  s.keyOn(3);
  s.run(777);
}

// Saved in the middle of a tone with echo, noise and an envelope in
// progress, the machine goes on exactly as it would have.
TEST(DspSnapshot, RoundTripMidTone) {
  for (bool perClock : {true, false}) {
    Sound s(perClock);
    midTone(s);
    std::vector<uint8_t> image;
    skvtest::RecordingStream save = skvtest::SavingStream(image);
    apu_saveload(s.apu, &save.base);
    EXPECT_EQ(image.size(), size_t(kApuSaveBytes));
    s.out.clear();
    s.run(2000);
    std::vector<DspFrame> expect = s.out;

    skvtest::RecordingStream load = skvtest::LoadingStream(image);
    apu_reset(s.apu);
    apu_saveload(s.apu, &load.base);
    ASSERT_FALSE(load.overrun);
    s.out.clear();
    s.run(2000);
    ASSERT_EQ(s.out.size(), expect.size());
    EXPECT_EQ(memcmp(s.out.data(), expect.data(), expect.size() * sizeof(DspFrame)), 0) << perClock;
  }
}

// Runs of the per-clock engine of any length, entered at any step of its
// schedule and wrapping past its end, leave it as that many single clocks
// do: a tone with echo and noise, keyed off into silence, then keyed on.
TEST(DspEngines, ClockRunsOfAnyLength) {
  Sound one(true), many(true);
  midTone(one);
  midTone(many);
  const uint32_t lengths[] = {1, 2, 5, 31, 32, 33, 3, 64, 97, 7, 9000};
  for (uint8_t koff : {0, 3, 0}) {
    for (Sound *s : {&one, &many}) {
      if (koff)
        s->reg(0x5C, koff);
      else
        s->keyOn(3);
    }
    for (uint32_t n : lengths) {
      for (uint32_t i = 0; i < n; i++) dsp_clock(one.dsp);
      dsp_clocks(many.dsp, n);
      one.drain();
      many.drain();
      ASSERT_EQ(memcmp(&one.dsp->clock, &many.dsp->clock, sizeof(DspClockState)), 0) << n;
      ASSERT_EQ(memcmp(one.dsp->regs, many.dsp->regs, sizeof one.dsp->regs), 0) << n;
      ASSERT_EQ(memcmp(one.apu->ram, many.apu->ram, sizeof one.apu->ram), 0) << n;
      ASSERT_EQ(one.out.size(), many.out.size());
    }
  }
  EXPECT_EQ(memcmp(one.out.data(), many.out.data(), one.out.size() * sizeof(DspFrame)), 0);
  EXPECT_EQ(one.dsp->clock.voice[0].envPhase, kPhaseAttack) << "keyed on again at the end";
  EXPECT_GT(peakAbs(one.left(), 0, one.out.size()), 1000);
}

// What the engines index with or count on, in the ranges they produce.
void expectUsableState(const Dsp *d) {
  auto isPeriod = [](uint16_t p) { return std::count(kDspRatePeriod, kDspRatePeriod + 32, p) == 1; };
  EXPECT_LE(d->ringWrite - d->ringRead, kDspRingFrames);
  EXPECT_TRUE(d->sampleCounter >= 0 && d->sampleCounter <= 30719) << d->sampleCounter;
  EXPECT_LT(d->firIndex, 8);
  EXPECT_TRUE(isPeriod(d->noisePeriod)) << d->noisePeriod;
  for (const DspVoice &v : d->voice)
    for (uint16_t p : {v.attackPeriod, v.decayPeriod, v.sustainPeriod, v.gainPeriod})
      EXPECT_TRUE(isPeriod(p)) << p;
  const DspClockState &c = d->clock;
  EXPECT_LT(c.step, 32);
  EXPECT_LT(c.echoHistoryPos, 8);
  EXPECT_TRUE(c.pitchAccum >= 0 && c.pitchAccum <= 0x7FFF) << c.pitchAccum;
  EXPECT_TRUE(c.voiceOut >= -32768 && c.voiceOut <= 32767) << c.voiceOut;
  for (const DspClockVoice &v : c.voice) {
    EXPECT_TRUE(v.position >= 0 && v.position <= 0x7FFF) << v.position;
    EXPECT_TRUE(v.ringPos == 0 || v.ringPos == 4 || v.ringPos == 8) << int(v.ringPos);
    EXPECT_TRUE(v.level >= 0 && v.level <= 0x7FF) << v.level;
  }
}

// A snapshot is outside input.  Each field either engine indexes a table
// with or accumulates into, set far out of range, must load as a state the
// engines can play (the sanitizers watch the frames after it); a valid
// snapshot still loads and saves back byte for byte.
TEST(DspSnapshot, DamagedFieldsLoadIntoRange) {
  struct Case {
    const char *name;
    void (*damage)(Dsp *);
  } cases[] = {
      {"clock voice positions", [](Dsp *d) {
         for (auto &v : d->clock.voice) v.position = INT32_MAX;
         d->clock.voice[2].position = -0x12345;
       }},
      {"clock sample ring positions", [](Dsp *d) {
         for (int i = 0; i < 8; i++) d->clock.voice[i].ringPos = uint8_t(9 + i * 31);
       }},
      {"clock envelope levels", [](Dsp *d) {
         for (auto &v : d->clock.voice) v.level = v.levelShadow = INT32_MAX;
         d->clock.voice[1].level = d->clock.voice[1].levelShadow = INT32_MIN;
       }},
      {"clock accumulators", [](Dsp *d) {
         DspClockState &c = d->clock;
         c.pitchAccum = INT32_MAX, c.voiceOut = INT32_MIN, c.noiseLfsr = -1;
         c.mainOut[0] = c.echoOut[1] = INT32_MAX, c.mainOut[1] = c.echoOut[0] = INT32_MIN;
         c.echoIn[0] = INT32_MAX, c.echoIn[1] = INT32_MIN;
       }},
      {"clock schedule and echo history", [](Dsp *d) {
         d->clock.step = 0xE7, d->clock.echoHistoryPos = 0xF3, d->clock.rateClock = 0xFFFF;
       }},
      {"clock voice block state", [](Dsp *d) {
         for (auto &v : d->clock.voice) v.blockOffset = 0xFE, v.startDelay = 0xFF, v.envPhase = 0x77;
       }},
      {"sample rate periods", [](Dsp *d) {
         for (DspVoice &v : d->voice) v.attackPeriod = v.decayPeriod = v.sustainPeriod = v.gainPeriod = 0xFFFF;
         d->voice[0].envMode = kEnvAttack, d->voice[0].useGain = 0;
         d->voice[1].gainPeriod = 2049;
         d->noisePeriod = 0xFFFF;
       }},
      {"sample FIR index", [](Dsp *d) { d->firIndex = 0xC9; }},
      {"sample rate counter", [](Dsp *d) { d->sampleCounter = INT32_MIN; }},
      {"sample rate counter high", [](Dsp *d) { d->sampleCounter = INT32_MAX; }},
      {"output ring counters", [](Dsp *d) { d->ringWrite = 0x80000000u, d->ringRead = 3; }},
  };
  for (bool perClock : {true, false}) {
    SCOPED_TRACE(perClock ? "per clock" : "per sample");
    Sound s(perClock);
    midTone(s);
    std::vector<uint8_t> valid;
    skvtest::RecordingStream save = skvtest::SavingStream(valid);
    apu_saveload(s.apu, &save.base);
    // Where the S-DSP's image and the three fields and timing block after it
    // lie in the audio unit's section.
    size_t image = 0, at = 0;
    for (size_t i = 0; i < save.sizes.size(); i++) {
      if (save.sizes[i] == kDspImageBytes) image = at;
      at += save.sizes[i];
    }
    ASSERT_NE(image, 0u);
    auto saved = std::make_unique<Dsp>(*s.dsp);  // the state the image holds

    {
      std::vector<uint8_t> again;
      skvtest::RecordingStream load = skvtest::LoadingStream(valid), resave = skvtest::SavingStream(again);
      apu_reset(s.apu);
      apu_saveload(s.apu, &load.base);
      apu_saveload(s.apu, &resave.base);
      ASSERT_EQ(again.size(), valid.size());
      size_t first = std::mismatch(again.begin(), again.end(), valid.begin()).first - again.begin();
      EXPECT_EQ(first, again.size()) << "a valid snapshot loads and saves back unchanged";
    }

    for (const Case &c : cases) {
      SCOPED_TRACE(c.name);
      auto d = std::make_unique<Dsp>(*saved);
      c.damage(d.get());
      std::vector<uint8_t> bytes = valid;
      uint8_t *p = bytes.data() + image;
      memcpy(p, &d->regs, kDspImageBytes);
      memcpy(p + kDspImageBytes, d->sampleKonDelay, 8);
      memcpy(p + kDspImageBytes + 8, &d->sampleCounter, 4);
      memcpy(p + kDspImageBytes + 12, d->sampleEndxPending, 8);
      memcpy(p + kDspImageBytes + 20, &d->clock, sizeof d->clock);
      ASSERT_FALSE(bytes == valid);
      skvtest::RecordingStream load = skvtest::LoadingStream(bytes);
      apu_reset(s.apu);
      apu_saveload(s.apu, &load.base);
      ASSERT_FALSE(load.overrun);
      expectUsableState(s.dsp);
      s.out.clear();
      s.run(300);
      EXPECT_GE(s.out.size(), 300u);
      expectUsableState(s.dsp);
    }
  }
}

// ---- tables ---------------------------------------------------------------------------

// The interpolation table is the chip's own, entry for entry, as the
// published file gives it (comment lines start with "#").
TEST(DspTables, GaussianTableIsThePublishedOne) {
  std::string bytes, error;
  ASSERT_TRUE(skvtest::ReadReferenceFile(skvtest::TestDataPath("dsp-gauss-table.txt"), bytes, error)) << error;
  std::vector<int> published;
  std::string line;
  for (size_t i = 0; i <= bytes.size(); i++) {
    if (i < bytes.size() && bytes[i] != '\n') {
      line += char(bytes[i]);
      continue;
    }
    if (!line.empty() && line[0] != '#') published.push_back(std::atoi(line.c_str()));
    line.clear();
  }
  ASSERT_EQ(published.size(), 512u);
  for (int i = 0; i < 512; i++) ASSERT_EQ(kDspGauss[i], published[size_t(i)]) << "entry " << i;
}

}  // namespace
