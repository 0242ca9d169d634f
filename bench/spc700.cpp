// SPC700 throughput: instructions per second of the bare processor over a
// flat memory.  The whole audio unit (with either S-DSP engine) is timed by
// the dsp benchmark.
#include <chrono>
#include <cstdio>
#include <cstring>
#include <vector>

#include "apu/spc700.h"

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
  return 0;
}
