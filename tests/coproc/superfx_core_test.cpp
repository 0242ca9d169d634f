// The GSU core around its instructions: timing in master clocks at both
// clock speeds, the sync budget, plotting into RAM bitplanes, the main
// CPU's window, the save stream, the job log and absent or odd-sized
// memory.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>

#include "coproc/superfx_fixture.h"
#include "machine/saveload.h"

using namespace sfxtest;

namespace {

// Fills cache line 0 through the main CPU's window (the last byte of the
// line makes it valid).
void PreloadLine0(Chip &chip, std::initializer_list<uint8_t> bytes) {
  uint8_t line[16] = {};
  size_t i = 0;
  for (uint8_t b : bytes) line[i++] = b;
  for (int k = 0; k < 16; k++) chip.Io(static_cast<uint16_t>(0x3100 + k), line[k]);
}

// ---------------------------------------------------------------------------
// Timing
// ---------------------------------------------------------------------------
struct TimingCase {
  const char *name;
  std::function<void(Chip &)> setup;  // loads code and starts the job
  std::function<int64_t(int64_t m, int64_t h, bool fast)> clocks;
};

TEST(SuperFxTiming, BudgetUsedEqualsTheCostsAtBothSpeeds) {
  const TimingCase cases[] = {
      {"uncached fetches",
       [](Chip &c) {
         c.Load(0, {NOP, STOP, NOP});
         c.Start(0x8000);
       },
       [](int64_t m, int64_t, bool) { return 3 * m; }},
      {"line fill then hits",
       [](Chip &c) {
         c.Load(0, {NOP, STOP, NOP});
         c.Start(0x0000);
       },
       [](int64_t m, int64_t h, bool) { return 16 * m + 2 * h; }},
      {"cache hits",
       [](Chip &c) {
         PreloadLine0(c, {NOP, STOP, NOP});
         c.Start(0x0000);
       },
       [](int64_t, int64_t h, bool) { return 3 * h; }},
      {"GETB waits for the ROM buffer",
       [](Chip &c) {
         PreloadLine0(c, {IWT(14), 0x00, 0x90, GETB, STOP, NOP});
         c.Start(0x0000);
       },
       [](int64_t m, int64_t h, bool) { return 5 * h + m; }},
      {"ROMB waits for the ROM buffer",
       [](Chip &c) {
         PreloadLine0(c, {IWT(14), 0x00, 0x90, ALT3, GETC, STOP, NOP});
         c.Start(0x0000);
       },
       [](int64_t m, int64_t h, bool) { return 5 * h + m; }},
      {"RAMB waits for a pending RAM write",
       [](Chip &c) {
         PreloadLine0(c, {ALT1, STW(1), ALT2, GETC, STOP, NOP});
         c.Start(0x0000);
       },
       [](int64_t m, int64_t h, bool) { return 4 * h + m; }},
      {"MULT with the fast multiplier",
       [](Chip &c) {
         c.Io(0x3037, 0x20);
         PreloadLine0(c, {MULT(0), STOP, NOP});
         c.Start(0x0000);
       },
       [](int64_t, int64_t h, bool) { return 3 * h; }},
      {"MULT with the slow multiplier",
       [](Chip &c) {
         PreloadLine0(c, {MULT(0), STOP, NOP});
         c.Start(0x0000);
       },
       [](int64_t, int64_t h, bool fast) { return 3 * h + (fast ? 1 : 2); }},
      {"FMULT with the fast multiplier",
       [](Chip &c) {
         c.Io(0x3037, 0x20);
         PreloadLine0(c, {FMULT, STOP, NOP});
         c.Start(0x0000);
       },
       [](int64_t, int64_t h, bool fast) { return 3 * h + (fast ? 3 : 6); }},
      {"LMULT with the slow multiplier",
       [](Chip &c) {
         PreloadLine0(c, {ALT1, FMULT, STOP, NOP});
         c.Start(0x0000);
       },
       [](int64_t, int64_t h, bool fast) { return 4 * h + (fast ? 7 : 14); }},
      {"word store: low byte at once, high byte pending",
       [](Chip &c) {
         PreloadLine0(c, {STW(1), STOP, NOP});
         c.Start(0x0000);
       },
       [](int64_t m, int64_t h, bool) { return 3 * h + m; }},
      {"second word store waits for the first's high byte",
       [](Chip &c) {
         PreloadLine0(c, {STW(1), STW(1), STOP, NOP});
         c.Start(0x0000);
       },
       [](int64_t m, int64_t h, bool) { return 3 * h + 3 * m; }},
      {"load waits for a pending byte store",
       [](Chip &c) {
         PreloadLine0(c, {ALT1, STW(1), LDW(1), STOP, NOP});
         c.Start(0x0000);
       },
       [](int64_t m, int64_t h, bool) { return 4 * h + m; }},
  };
  for (bool fast : {true, false}) {
    for (const TimingCase &tc : cases) {
      SCOPED_TRACE(testing::Message() << tc.name << (fast ? " at 21 MHz" : " at 10.7 MHz"));
      Chip chip;
      chip.Io(0x3039, fast ? 1 : 0);
      chip.SetR(1, 0x0100);
      tc.setup(chip);
      int64_t used = chip.ClocksToStop();
      EXPECT_FALSE(chip.Running());
      EXPECT_EQ(used, tc.clocks(fast ? 5 : 6, fast ? 1 : 2, fast));
    }
  }
}

// ---------------------------------------------------------------------------
// Sync budget
// ---------------------------------------------------------------------------
TEST(SuperFxSync, IdleStepsAndTheBudget) {
  Chip chip;
  chip.SyncBy(100);  // idle: 16 steps of 6
  EXPECT_EQ(chip.sfx->regs.budget, 4);
  EXPECT_EQ(chip.sfx->regs.lastSync, 100u);

  // A ROM fetch started by the main CPU completes while the chip idles.
  chip.rom[0x1234] = 0xAB;
  chip.Io(0x301C, 0x34);
  chip.Io(0x301D, 0x92);
  EXPECT_TRUE(chip.IoRead(0x3030) & kSfrR);
  chip.SyncBy(8);
  EXPECT_FALSE(chip.IoRead(0x3030) & kSfrR);
  EXPECT_EQ(chip.sfx->regs.romBuffer, 0xAB);

  // An earlier time runs nothing and zeroes the budget.
  chip.Load(0, {INC(5), BRA, 0xFD, NOP});  // endless
  chip.Start(0x8000);
  chip.SyncBy(300);
  uint64_t steps = chip.sfx->traceCounter;
  superfx_sync(chip.sfx, chip.now - 50);
  EXPECT_EQ(chip.sfx->regs.budget, 0);
  EXPECT_EQ(chip.sfx->regs.lastSync, chip.now - 50);
  EXPECT_EQ(chip.sfx->traceCounter, steps);
  superfx_sync(nullptr, 10);  // accepted
}

TEST(SuperFxSync, EndlessJobIsCappedAndOvershootCarried) {
  Chip chip;
  chip.Load(0, {BRA, 0xFE, NOP});  // branches to itself forever
  chip.Start(0x8000);
  chip.SyncBy(100000000);
  EXPECT_EQ(chip.sfx->traceCounter, 2000000u);
  EXPECT_TRUE(chip.Running());
  EXPECT_GT(chip.sfx->regs.budget, 6);  // the rest carries over
  chip.SyncBy(0);
  EXPECT_EQ(chip.sfx->traceCounter, 4000000u);

  // A line fill overdraws the budget; the next sync pays it back first.
  Chip fill;
  fill.Load(0, {NOP, NOP, STOP});
  fill.Start(0x0000);
  fill.Step();  // 16 x 6 clocks for one step
  EXPECT_EQ(fill.sfx->regs.budget, 6 - 96);
  fill.SyncBy(80);
  EXPECT_EQ(fill.sfx->traceCounter, 1u);
  EXPECT_EQ(fill.sfx->regs.budget, -10);
}

// ---------------------------------------------------------------------------
// Plotting
// ---------------------------------------------------------------------------
struct PlotCase {
  const char *name;
  uint8_t scmr, por, colr, scbr;
  uint16_t x, y;
  uint8_t fill;
  std::vector<std::pair<uint32_t, uint8_t>> bytes;  // RAM bytes that change
};

TEST(SuperFxPlot, BitplanesForEveryModeAndOption) {
  const PlotCase cases[] = {
      {"2bpp, 128 high", 0x00, 0, 3, 0, 9, 3, 0, {{0x106, 0x40}, {0x107, 0x40}}},
      {"screen base", 0x00, 0, 3, 2, 9, 3, 0, {{0x906, 0x40}, {0x907, 0x40}}},
      {"4bpp, 160 high", 0x05, 0, 5, 0, 17, 10, 0, {{0x524, 0x40}, {0x534, 0x40}}},
      {"8bpp, 192 high", 0x23, 0, 0x81, 0, 0, 8, 0, {{0x40, 0x80}, {0x71, 0x80}}},
      {"OBJ layout", 0x01, 0x10, 0x0F, 0, 130, 9, 0, {{0x2202, 0x20}, {0x2203, 0x20}, {0x2212, 0x20}, {0x2213, 0x20}}},
      {"height mode 3 is the OBJ layout", 0x25, 0, 0x0F, 0, 130, 9, 0,
       {{0x2202, 0x20}, {0x2203, 0x20}, {0x2212, 0x20}, {0x2213, 0x20}}},
      {"transparent colour is skipped", 0x01, 0, 0x10, 0, 0, 0, 0xFF, {}},
      {"POR bit 0 plots colour 0, merged by the mask", 0x01, 0x01, 0x10, 0, 0, 0, 0xFF,
       {{0x00, 0x7F}, {0x01, 0x7F}, {0x10, 0x7F}, {0x11, 0x7F}}},
      {"8bpp high nibble alone is opaque", 0x03, 0, 0x10, 0, 0, 0, 0, {{0x20, 0x80}}},
      {"8bpp with freeze: low nibble 0 is transparent", 0x03, 0x08, 0x10, 0, 0, 0, 0, {}},
      {"dither, odd pixel takes the high nibble", 0x01, 0x02, 0x5A, 0, 1, 0, 0, {{0x00, 0x40}, {0x10, 0x40}}},
      {"dither, even pixel takes the low nibble", 0x01, 0x02, 0x5A, 0, 0, 0, 0, {{0x01, 0x80}, {0x11, 0x80}}},
      {"no dither in 8bpp", 0x03, 0x02, 0x5A, 0, 1, 0, 0, {{0x01, 0x40}, {0x11, 0x40}, {0x20, 0x40}, {0x30, 0x40}}},
  };
  for (const PlotCase &c : cases) {
    SCOPED_TRACE(c.name);
    Chip chip;
    std::memset(chip.ram.data(), c.fill, 0x10000);
    chip.Io(0x303A, c.scmr);
    chip.Io(0x3038, c.scbr);
    Asm a;
    a.iwt(0, c.colr).b({COLOR}).iwt(0, c.por).b({ALT1, COLOR});  // COLOR, then CMODE
    a.b({PLOT, ALT1, PLOT, STOP, NOP});  // RPIX flushes both caches
    chip.Load(0, a.done());
    chip.SetR(1, c.x);
    chip.SetR(2, c.y);
    chip.Start(0x8000);
    ASSERT_TRUE(chip.RunToStop());
    EXPECT_EQ(chip.R(1), c.x + 1);  // transparent or not
    std::vector<uint8_t> want(chip.ram.begin(), chip.ram.begin() + 0x10000);
    std::memset(want.data(), c.fill, want.size());
    for (auto &b : c.bytes) want[b.first] = b.second;
    for (uint32_t i = 0; i < 0x10000; i++) ASSERT_EQ(chip.ram[i], want[i]) << "RAM offset " << std::hex << i;
  }
}

// Eight pixels of a group move to the secondary cache unwritten; a pixel
// of another group flushes the secondary first, and the group displaced
// from the primary waits in the secondary.
TEST(SuperFxPlot, PixelCachesFlushInOrder) {
  Chip chip;
  Asm a;
  a.iwt(0, 1).b({COLOR}).iwt(12, 8).iwt(13, 0x800A);
  a.label("loop").b({PLOT, LOOP, NOP});
  a.b({STOP, NOP});
  chip.Load(0, a.done());
  ASSERT_EQ(a.at("loop"), 10u);
  chip.Start(0x8000);
  ASSERT_TRUE(chip.RunToStop());
  EXPECT_EQ(chip.ram[0], 0);  // nothing written yet
  EXPECT_EQ(chip.sfx->regs.secondary.mask, 0xFF);
  EXPECT_EQ(chip.sfx->regs.primary.mask, 0);

  // Ninth pixel (group 1): group 0 is flushed whole; group 1 stays cached.
  chip.Load(0x100, {PLOT, STOP, NOP});
  chip.Start(0x8100);
  ASSERT_TRUE(chip.RunToStop());
  EXPECT_EQ(chip.ram[0x000], 0xFF);
  EXPECT_EQ(chip.ram[0x100], 0x00);
  EXPECT_EQ(chip.sfx->regs.primary.tag, 1);

  // Group 16 (x = 128): group 1 moves to the secondary; still unwritten.
  chip.SetR(1, 128);
  chip.Start(0x8100);
  ASSERT_TRUE(chip.RunToStop());
  EXPECT_EQ(chip.ram[0x100], 0x00);
  EXPECT_EQ(chip.sfx->regs.secondary.tag, 1);
  // Group 2 (x = 16): group 1 is flushed (partial, pixel 0 only).
  chip.SetR(1, 16);
  chip.Start(0x8100);
  ASSERT_TRUE(chip.RunToStop());
  EXPECT_EQ(chip.ram[0x100], 0x80);
  EXPECT_EQ(chip.ram[0x1000], 0x00);  // group 16 waits in the secondary
}

TEST(SuperFxPlot, RpixAfterPlotSeesThePixel) {
  Chip chip;
  chip.Io(0x303A, 0x01);
  Asm a;
  a.iwt(0, 5).b({COLOR, PLOT}).iwt(1, 3).b({TO(4), ALT1, PLOT});
  a.iwt(1, 4).b({TO(5), ALT1, PLOT, STOP, NOP});
  chip.Load(0, a.done());
  chip.SetR(1, 3);
  chip.SetR(2, 2);
  chip.Io(0x3030, kSfrS);
  chip.Start(0x8000);
  ASSERT_TRUE(chip.RunToStop());
  EXPECT_EQ(chip.R(4), 5);  // the pixel still in the primary cache
  EXPECT_EQ(chip.R(5), 0);
  EXPECT_EQ(chip.Sfr() & (kSfrS | kSfrZ), kSfrZ);
  EXPECT_EQ(chip.ram[0x04], 0x10);  // (3,2): planes 0 and 2, bit 4
  EXPECT_EQ(chip.ram[0x14], 0x10);
}

// ---------------------------------------------------------------------------
// The main CPU's view
// ---------------------------------------------------------------------------
TEST(SuperFxCpuView, RegistersVersionAndBusyRom) {
  Chip chip;
  EXPECT_EQ(chip.IoRead(0x303B), 4);
  chip.Io(0x3004, 0x34);
  chip.Io(0x3005, 0x12);
  EXPECT_EQ(superfx_reg(chip.sfx, 2), 0x1234);
  EXPECT_EQ(chip.IoRead(0x3005), 0x12);
  EXPECT_EQ(chip.IoRead(0x3037), 0);  // write-only
  chip.Io(0x3034, 0xFF);
  EXPECT_EQ(chip.IoRead(0x3034), 0x7F);
  EXPECT_EQ(chip.IoRead(0x3040), 0);
  superfx_set_reg(chip.sfx, 14, 0x8000);  // starts a ROM fetch, not marked written
  EXPECT_TRUE(chip.IoRead(0x3030) & kSfrR);
  EXPECT_EQ(chip.sfx->regs.r[14].written, 0);
  EXPECT_EQ(superfx_reg(chip.sfx, 14 + 16), 0x8000);  // the index is taken & 15

  chip.rom[0x7FEE] = 0x55;
  chip.rom[0x7FEF] = 0x66;
  chip.Load(0, {BRA, 0xFE, NOP});
  chip.Io(0x3034, 0);
  chip.Io(0x303A, 0x18);  // the GSU owns ROM and RAM
  chip.ram[0x10] = 0x42;
  EXPECT_EQ(superfx_cpu_read_rom(chip.sfx, 0x7FEE, 0), 0x55);  // not running yet
  chip.Start(0x8000);
  ASSERT_TRUE(superfx_is_running(chip.sfx));
  auto word = [&](uint32_t at) {
    return superfx_cpu_read_rom(chip.sfx, at, 0) | superfx_cpu_read_rom(chip.sfx, at + 1, 0) << 8;
  };
  EXPECT_EQ(word(0x7FEA), 0x0108);
  EXPECT_EQ(word(0x7FEE), 0x010C);
  EXPECT_EQ(word(0x7FFC), 0x0100);
  for (uint32_t odd = 1; odd < 64; odd += 2) ASSERT_EQ(superfx_cpu_read_rom(chip.sfx, odd, 0), 1) << odd;
  EXPECT_EQ(superfx_cpu_read_ram(chip.sfx, 0x10, 0x9A), 0x9A);  // open bus
  superfx_cpu_write_ram(chip.sfx, 0x11, 0x77);                   // writes still land
  EXPECT_EQ(chip.ram[0x11], 0x77);

  // Clearing G through $3030 stops the job, resets CBR and the cache.
  chip.SyncBy(200);
  chip.Io(0x3030, 0);
  EXPECT_FALSE(superfx_is_running(chip.sfx));
  EXPECT_EQ(superfx_cpu_read_rom(chip.sfx, 0x7FEE, 0), 0x55);
  EXPECT_EQ(superfx_cpu_read_ram(chip.sfx, 0x10, 0x9A), 0x42);
  EXPECT_EQ(chip.sfx->regs.lineValid[0], 0);
  EXPECT_EQ(chip.IoRead(0x303E) | chip.IoRead(0x303F), 0);
}

TEST(SuperFxCpuView, StopRaisesTheIrqUnlessMasked) {
  for (bool masked : {false, true}) {
    SCOPED_TRACE(masked ? "masked" : "unmasked");
    Chip chip;
    chip.Load(0, {NOP, STOP, NOP});
    chip.Io(0x3037, masked ? 0x80 : 0x00);
    chip.Start(0x8000);
    ASSERT_TRUE(chip.RunToStop());
    EXPECT_EQ(superfx_irq_pending(chip.sfx), masked ? 0 : 1);
    EXPECT_EQ(chip.IoRead(0x3031) & 0x80, masked ? 0 : 0x80);
    EXPECT_EQ(chip.IoRead(0x3031) & 0x80, 0);  // read once, then clear
    EXPECT_EQ(superfx_irq_pending(chip.sfx), 0);
    // STOP leaves the pipeline at NOP and the prefixes clear.
    EXPECT_EQ(chip.sfx->regs.pipeline, NOP);
    EXPECT_EQ(chip.sfx->currentAddress, 0xFFFFFFFFu);
  }
  EXPECT_EQ(superfx_irq_pending(nullptr), 0);
}

// After STOP a new job at a new R15 first runs the pipeline's NOP.
TEST(SuperFxCpuView, NewJobStartsWithThePipelineNop) {
  Chip chip;
  chip.Load(0, {STOP, NOP});
  chip.Load(0x40, {INC(5), STOP, NOP});
  chip.Start(0x8000);
  ASSERT_TRUE(chip.RunToStop());
  chip.Start(0x8040);
  EXPECT_EQ(chip.Step(), 6);  // NOP from the pipeline, fetch at $8040
  EXPECT_EQ(chip.R(15), 0x8041);
  EXPECT_EQ(chip.R(5), 0);
  ASSERT_TRUE(chip.RunToStop());
  EXPECT_EQ(chip.R(5), 1);
}

// ---------------------------------------------------------------------------
// Job log
// ---------------------------------------------------------------------------
TEST(SuperFxJobLog, OneEntryPerJobOldestFirst) {
  SuperFxJob none[1];
  EXPECT_EQ(superfx_job_log(none, -3), 0);
  EXPECT_EQ(superfx_job_log(nullptr, 4), 0);
  Chip chip;
  chip.Load(0, {NOP, NOP, STOP, NOP});
  chip.Io(0x3039, 1);
  int64_t behind = 0;  // the budget left before the last start
  for (int i = 0; i < 4100; i++) {
    chip.SyncBy(1000);
    behind = chip.sfx->regs.budget;
    chip.Start(0x8000);
    ASSERT_TRUE(chip.RunToStop());
  }
  static SuperFxJob jobs[4096];
  ASSERT_EQ(superfx_job_log(jobs, 4096), 4096);
  for (int i = 1; i < 4096; i++) ASSERT_LT(jobs[i - 1].start_master, jobs[i].start_master);
  const SuperFxJob &last = jobs[4095];
  EXPECT_EQ(last.pc24, 0x008000u);
  // Four uncached fetches at 21 MHz from the job's start, on the chip's
  // own clock (which was behind by the budget left at the start).
  EXPECT_EQ(static_cast<int64_t>(last.stop_master - last.start_master), 20 - behind);
  SuperFxJob two[2];
  ASSERT_EQ(superfx_job_log(two, 2), 2);
  EXPECT_EQ(two[1].start_master, last.start_master);
  EXPECT_EQ(two[0].start_master, jobs[4094].start_master);

  // A running job's entry has no end yet.
  chip.Load(0x100, {BRA, 0xFE, NOP});
  chip.Start(0x8100);
  chip.SyncBy(100);
  ASSERT_EQ(superfx_job_log(two, 1), 1);
  EXPECT_EQ(two[0].stop_master, 0u);
  EXPECT_EQ(two[0].pc24, 0x008100u);
}

// ---------------------------------------------------------------------------
// Save stream
// ---------------------------------------------------------------------------
TEST(SuperFxSave, RoundTripResumesTheJobAndMasksIndexes) {
  Chip a, b;
  Asm code;
  code.iwt(12, 50).iwt(13, 0x8006).label("l").b({INC(5), LOOP, NOP, STOP, NOP});
  std::vector<uint8_t> bytes = code.done();
  a.Load(0, bytes);
  b.Load(0, bytes);
  a.Start(0x8000);
  a.SyncBy(300);
  ASSERT_TRUE(a.Running());

  uint8_t buf[696];
  MemorySaveLoadInfo save = sli_memory_stream(buf, sizeof buf, 0, true);
  superfx_saveload(a.sfx, &save.base);
  ASSERT_EQ(save.position, 696u);
  MemorySaveLoadInfo load = sli_memory_stream(buf, sizeof buf, 0, false);
  superfx_saveload(b.sfx, &load.base);
  EXPECT_EQ(b.sfx->currentAddress, 0u << 16 | static_cast<uint16_t>(b.R(15) - 1));
  b.now = a.now;
  a.RunToStop();
  b.RunToStop();
  EXPECT_EQ(b.R(5), 50);
  EXPECT_EQ(std::memcmp(&a.sfx->regs, &b.sfx->regs, sizeof a.sfx->regs), 0);

  // A block from elsewhere cannot index out of range.
  SuperFxRegs bad;
  std::memset(&bad, 0xFF, sizeof bad);
  MemorySaveLoadInfo hostile = sli_memory_stream(reinterpret_cast<uint8_t *>(&bad), sizeof bad, 0, false);
  superfx_saveload(b.sfx, &hostile.base);
  EXPECT_EQ(b.sfx->regs.sreg, 15);
  EXPECT_EQ(b.sfx->regs.dreg, 15);
  EXPECT_EQ(b.sfx->regs.rambr, 1);
  EXPECT_EQ(b.sfx->regs.pbr, 0x7F);
  EXPECT_EQ(b.sfx->regs.cbr, 0xFFF0);
  b.SyncBy(100000);  // an earlier time than the loaded one: nothing runs
  b.SyncBy(100000);  // runs (bounded) from wherever the block points
}

// ---------------------------------------------------------------------------
// Absent and odd-sized memory
// ---------------------------------------------------------------------------
TEST(SuperFxMemory, AbsentRamReadsZeroAndDropsWrites) {
  Chip chip(0x20000, 0);
  chip.Load(0, {STW(1), TO(3), LDW(1), PLOT, ALT1, PLOT, STOP, NOP});
  chip.SetR(0, 0x1234);
  chip.SetR(3, 0x5555);
  chip.Start(0x8000);
  ASSERT_TRUE(chip.RunToStop());
  chip.SyncBy(100);
  EXPECT_EQ(chip.R(3), 0);
  EXPECT_EQ(superfx_cpu_read_ram(chip.sfx, 5, 0xAB), 0xAB);
  superfx_cpu_write_ram(chip.sfx, 5, 1);
  EXPECT_EQ(superfx_ram_peek(chip.sfx, 5), 0);

  Chip noRom(0, 0x1000);
  EXPECT_EQ(superfx_cpu_read_rom(noRom.sfx, 0x10, 0xCD), 0xCD);
  noRom.Start(0x8000);  // fetches 0: STOP
  ASSERT_TRUE(noRom.RunToStop());
}

TEST(SuperFxMemory, OddSizesWrapByRemainder) {
  Chip chip(0x18000, 0x3000);
  chip.rom[0x10005] = 0x5E;
  chip.ram[0x0005] = 0x7A;
  EXPECT_EQ(superfx_cpu_read_rom(chip.sfx, 0x10005, 0), 0x5E);
  EXPECT_EQ(superfx_cpu_read_rom(chip.sfx, 0x18005, 0), chip.rom[0x0005]);
  EXPECT_EQ(superfx_cpu_read_ram(chip.sfx, 0x3005, 0), 0x7A);
  superfx_cpu_write_ram(chip.sfx, 0x6006, 0x11);
  EXPECT_EQ(chip.ram[0x0006], 0x11);
  chip.Load(0, {STW(1), STOP, NOP});
  chip.SetR(0, 0xBEEF);
  chip.SetR(1, 0x3010);
  chip.Start(0x8000);
  ASSERT_TRUE(chip.RunToStop());
  chip.SyncBy(100);
  EXPECT_EQ(chip.ram[0x0010], 0xEF);
  EXPECT_EQ(chip.ram[0x0011], 0xBE);
}

TEST(SuperFxMemory, NullRecordIsAccepted) {
  superfx_destroy(nullptr);
  superfx_reset(nullptr);
  EXPECT_EQ(superfx_is_running(nullptr), 0);
  EXPECT_EQ(superfx_cpu_read_io(nullptr, 0x303B), 0);
  superfx_cpu_write_io(nullptr, 0x301F, 1);
  EXPECT_EQ(superfx_reg(nullptr, 3), 0);
}

}  // namespace
