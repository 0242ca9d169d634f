// Interpreter throughput: guest instructions per second on a CPU-bound loop
// (tests/roms/interp_bench.s), stepping interp816_runOpcode through its bus
// callbacks with the always-on counters and the profilers off.
//
// Each bus configuration below maps the ROM and serves the callbacks its own
// way; the machine's bus joins the table once it exists.

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "bench_file.h"
#include "cpu/interp816.h"

namespace {

// Flat: one 16 MiB array, the ROM's 32 KiB banks at $nn:8000 (LoROM layout),
// RAM everywhere else.  The cheapest possible callbacks.
struct Flat {
  std::unique_ptr<uint8_t[]> mem{new uint8_t[1 << 24]()};
  static uint8_t Read(void *u, uint32_t adr) { return static_cast<Flat *>(u)->mem[adr & 0xFFFFFF]; }
  static void Write(void *u, uint32_t adr, uint8_t v) { static_cast<Flat *>(u)->mem[adr & 0xFFFFFF] = v; }
};

struct BusConfig {
  const char *name;
  // Prepares the bus for `rom` and fills the callbacks; false when unavailable.
  bool (*setup)(const std::vector<uint8_t> &rom, Interp816 *cpu, void **state);
  void (*teardown)(void *state);
};

bool FlatSetup(const std::vector<uint8_t> &rom, Interp816 *cpu, void **state) {
  auto *f = new Flat;
  for (size_t off = 0; off + 0x8000 <= rom.size(); off += 0x8000)
    memcpy(&f->mem[(off / 0x8000) << 16 | 0x8000], &rom[off], 0x8000);
  cpu->user = f;
  cpu->read = Flat::Read;
  cpu->write = Flat::Write;
  *state = f;
  return true;
}

void FlatTeardown(void *state) { delete static_cast<Flat *>(state); }

const BusConfig kConfigs[] = {
    {"flat 16 MiB", FlatSetup, FlatTeardown},
};

constexpr uint64_t kDefaultSteps = 100000000;  // per run
constexpr int kRuns = 5;

}  // namespace

int main(int argc, char **argv) {
  std::string romPath = argc > 1 ? argv[1] : std::string(SKV_ROM_DIR) + "/interp_bench.sfc";
  // A second argument sets the steps per run (fewer for callgrind).
  const uint64_t kSteps = argc > 2 && std::atoll(argv[2]) > 0 ? static_cast<uint64_t>(std::atoll(argv[2])) : kDefaultSteps;
  std::vector<uint8_t> rom = bench_read_file(romPath);
  if (rom.size() < 0x8000) {
    fprintf(stderr, "bench_interp: cannot read %s\n", romPath.c_str());
    return 1;
  }
  printf("interpreter throughput, %s: %d runs of %llu steps each\n", romPath.c_str(), kRuns,
         static_cast<unsigned long long>(kSteps));
  for (const BusConfig &cfg : kConfigs) {
    double best = 0, rates[kRuns];
    uint64_t cycles = 0;
    for (int run = 0; run < kRuns; run++) {
      Interp816 cpu;
      memset(&cpu, 0, sizeof cpu);
      void *state = nullptr;
      if (!cfg.setup(rom, &cpu, &state)) {
        printf("  %-16s unavailable\n", cfg.name);
        break;
      }
      interp816_reset(&cpu);
      cycles = 0;
      auto t0 = std::chrono::steady_clock::now();
      for (uint64_t i = 0; i < kSteps; i++) cycles += static_cast<uint64_t>(interp816_runOpcode(&cpu));
      double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
      cfg.teardown(state);
      rates[run] = kSteps / secs;
      best = std::max(best, rates[run]);
    }
    std::sort(rates, rates + kRuns);
    printf("  %-16s best %7.1f M instr/s, median %7.1f M instr/s (%.2f ns/instr, %.2f cycles/instr)\n",
           cfg.name, best / 1e6, rates[kRuns / 2] / 1e6, 1e9 / rates[kRuns / 2],
           static_cast<double>(cycles) / kSteps);
  }
  return 0;
}
