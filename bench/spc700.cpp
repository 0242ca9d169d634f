// SPC700 and APU throughput: instructions per second of the bare processor
// over a flat memory, and APU cycles per second of a sound-driver-like loop
// (timers, ports, S-DSP registers) through the APU's chunked run.
#include <chrono>
#include <cstdio>
#include <cstring>
#include <vector>

#include "hw/apu.h"

static double seconds(std::chrono::steady_clock::time_point t0) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

// A loop of loads, arithmetic, stores, a word add, a compare and a branch.
static const uint8_t kLoop[] = {
    0xE4, 0x10,        // mov a,$10
    0x84, 0x11,        // adc a,$11
    0xC4, 0x12,        // mov $12,a
    0x7A, 0x14,        // addw ya,$14
    0xDA, 0x16,        // movw $16,ya
    0x3D,              // inc x
    0xD7, 0x18,        // mov [$18]+y,a
    0xC8, 0x80,        // cmp x,#$80
    0xD0, 0xEF,        // bne start
    0x2F, 0xED,        // bra start
};

static const uint8_t kDriver[] = {
    0x8F, 0x07, 0xF1,  // mov $F1,#$07
    0x8F, 0x10, 0xFA,  // mov $FA,#$10
    0xE4, 0xFD,        // loop: mov a,$FD
    0x84, 0xF4,        // adc a,$F4
    0xC4, 0xF5,        // mov $F5,a
    0x8F, 0x0C, 0xF2,  // mov $F2,#$0C
    0xC4, 0xF3,        // mov $F3,a
    0x2F, 0xF3,        // bra loop
};

int main() {
  {
    std::vector<uint8_t> memory(65536);
    memcpy(&memory[0x200], kLoop, sizeof kLoop);
    Spc *spc = spc_init(nullptr);
    SpcTestBus bus{};
    bus.memory = memory.data();
    spc->testBus = &bus;
    spc->pc = 0x200;
    const uint64_t n = 50'000'000;
    uint64_t cycles = 0;
    auto t0 = std::chrono::steady_clock::now();
    for (uint64_t i = 0; i < n; i++) {
      bus.count = 0;
      cycles += spc_runOpcode(spc);
    }
    double s = seconds(t0);
    printf("spc700 (test bus, every access logged): %.1f M instructions/s, %.1f M cycles/s\n", n / s / 1e6,
           cycles / s / 1e6);
    spc_free(spc);
  }
  for (int perClock = 1; perClock >= 0; perClock--) {
    dsp_env()->perClock = uint8_t(perClock);
    Apu *apu = apu_init();
    apu_reset(apu);
    memcpy(apu->ram + 0x200, kDriver, sizeof kDriver);
    apu->spc->pc = 0x200;
    const uint32_t frames = 60 * 60;  // one emulated minute at 17,088 cycles per frame
    auto t0 = std::chrono::steady_clock::now();
    for (uint32_t f = 0; f < frames; f++) {
      apu_enqueuePortWriteAt(apu, 0, uint8_t(f), apu->cycles + 5000);
      apu_runCycles(apu, 17088);
      dsp_advance(apu->dsp, dsp_available(apu->dsp));
    }
    double s = seconds(t0);
    printf("apu (%s S-DSP stand-in): %.1f M APU cycles/s, %.0fx real time\n", perClock ? "per-clock" : "per-sample",
           frames * 17088.0 / s / 1e6, frames * 17088.0 / 1'025'280.0 / s);
    apu_free(apu);
  }
  return 0;
}
