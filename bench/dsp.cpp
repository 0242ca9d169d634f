// S-DSP cost per emulated second, for each engine: eight voices playing
// looping BRR samples at different pitches with ADSR, noise on one voice,
// pitch modulation on another, and echo with an 8-tap FIR and feedback.
// Measured on the bare S-DSP (the clock calls the APU would make) and on the
// whole audio unit with an SPC700 driver loop polling a timer; the
// per-sample engine also with the shadow mixer armed.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "apu/apu.h"

static double seconds(std::chrono::steady_clock::time_point t0) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

static volatile long g_sink;  // keeps the drained frames observable

static const uint32_t kFramesPerSecond = 32040, kCyclesPerSecond = 1025280;

// Audio RAM: a directory at $0800 with two sources (a square and a filtered
// saw), echo buffer at $C000; registers for all eight voices.
static void setup(uint8_t *ram, Dsp *dsp) {
  uint8_t *p = ram + 0x1000;
  for (int i = 0; i < 9; i++) p[i] = i == 0 ? 0xB3 : i <= 4 ? 0x77 : 0x99;  // square, end+loop
  uint8_t *q = ram + 0x1100;
  for (int b = 0; b < 4; b++) {
    q[b * 9] = uint8_t(0xA4 | (b == 3 ? 3 : 0));  // filter 1
    for (int i = 1; i < 9; i++) q[b * 9 + i] = uint8_t(0x11 * ((i + b) & 7));
  }
  const uint16_t src[2] = {0x1000, 0x1100};
  for (int s = 0; s < 2; s++) {
    ram[0x800 + s * 4] = uint8_t(src[s]), ram[0x801 + s * 4] = uint8_t(src[s] >> 8);
    ram[0x802 + s * 4] = uint8_t(src[s]), ram[0x803 + s * 4] = uint8_t(src[s] >> 8);
  }
  for (int v = 0; v < 8; v++) {
    uint8_t b = uint8_t(v << 4);
    uint16_t pitch = uint16_t(0x0400 + v * 0x0280);
    const uint8_t regs[][2] = {{uint8_t(b | 0), uint8_t(40 + v)}, {uint8_t(b | 1), uint8_t(60 - v)},
                               {uint8_t(b | 2), uint8_t(pitch)},  {uint8_t(b | 3), uint8_t(pitch >> 8)},
                               {uint8_t(b | 4), uint8_t(v & 1)},  {uint8_t(b | 5), 0x8C},
                               {uint8_t(b | 6), 0x9F},            {uint8_t(b | 0xF), uint8_t(v == 0 ? 64 : 8)}};
    for (const auto &r : regs) dsp_write(dsp, r[0], r[1]);
  }
  const uint8_t globals[][2] = {{0x5D, 0x08}, {0x0C, 100}, {0x1C, 100}, {0x2C, 40}, {0x3C, 40}, {0x0D, 50},
                                {0x6D, 0xC0}, {0x7D, 3},   {0x4D, 0xF0}, {0x3D, 0x80}, {0x2D, 0x04},
                                {0x6C, 0x1C}, {0x5C, 0},   {0x4C, 0xFF}};
  for (const auto &r : globals) dsp_write(dsp, r[0], r[1]);
}

// The bare engine: one emulated second per iteration, the ring drained as
// the host would.
static void bareEngine(bool perClock, int seconds_) {
  dsp_env()->perClock = perClock;
  std::vector<uint8_t> ram(65536);
  Dsp *dsp = dsp_init(ram.data());
  dsp_reset(dsp);
  setup(ram.data(), dsp);
  long sum = 0;
  auto t0 = std::chrono::steady_clock::now();
  for (int s = 0; s < seconds_; s++) {
    for (uint32_t f = 0; f < kFramesPerSecond; f++) {
      if (perClock)
        for (int k = 0; k < 32; k++) dsp_clock(dsp);
      else
        dsp_cycle(dsp);
      if (dsp_available(dsp) >= 512) {
        int16_t l, r;
        dsp_peek(dsp, 0, &l, &r);
        sum += l;
        dsp_advance(dsp, dsp_available(dsp));
      }
    }
  }
  double t = seconds(t0) / seconds_;
  g_sink = sum;
  printf("s-dsp %-22s %7.3f ms per emulated second (%5.2f%% of real time)\n",
         perClock ? "per-clock" : dsp->shadow ? "per-sample + shadow" : "per-sample", t * 1e3, t * 100);
  dsp_free(dsp);
}

// SPC700: enable timer 0, then poll it and write a DSP register now and then.
static const uint8_t kDriver[] = {
    0x8F, 0x40, 0xFA,  // mov $FA,#$40
    0x8F, 0x01, 0xF1,  // mov $F1,#$01
    0xE4, 0xFD,        // loop: mov a,$FD
    0xF0, 0xFC,        // beq loop
    0x8F, 0x0C, 0xF2,  // mov $F2,#$0C
    0xC4, 0xF3,        // mov $F3,a   (MVOL L follows the timer)
    0x2F, 0xF5,        // bra loop
};

static void wholeUnit(bool perClock, int seconds_) {
  dsp_env()->perClock = perClock;
  Apu *apu = apu_init();
  apu_reset(apu);
  setup(apu->ram, apu->dsp);
  memcpy(apu->ram + 0x200, kDriver, sizeof kDriver);
  apu->spc->pc = 0x200;
  apu->opcodeCyclesLeft = 0;
  auto t0 = std::chrono::steady_clock::now();
  const uint32_t perFrame = 17088;  // one video frame of APU cycles
  uint64_t total = uint64_t(seconds_) * kCyclesPerSecond;
  for (uint64_t done = 0; done < total; done += perFrame) {
    apu_runCycles(apu, perFrame);
    dsp_advance(apu->dsp, dsp_available(apu->dsp));
  }
  double t = seconds(t0) * kCyclesPerSecond / double(total);
  printf("apu   %-22s %7.3f ms per emulated second (%5.2f%% of real time)\n", perClock ? "per-clock" : "per-sample",
         t * 1e3, t * 100);
  apu_free(apu);
}

int main() {
  const int n = 20;
  printf("audio cost, %d emulated seconds each (8 voices, echo, noise, pitch modulation)\n", n);
  bareEngine(true, n);
  bareEngine(false, n);
  setenv("DIDEDIRORO_AUDIO_SHADOW", "1", 1);
  fflush(stdout);
  bareEngine(false, n);
  unsetenv("DIDEDIRORO_AUDIO_SHADOW");
  wholeUnit(true, n);
  wholeUnit(false, n);
  return 0;
}
