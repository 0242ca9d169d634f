// Our 65816 test ROMs (tests/roms/interp_*.s) run on the interpreter over a
// small LoROM memory map; each leaves its verdict in the WRAM result block.
// They cover what the reference vectors do not: decimal arithmetic at both
// widths, block moves, emulation-mode stack and direct page, the indirect
// addressing forms, interrupts in both modes, and mode switches.

#include <gtest/gtest.h>

#include <string>

#include "interp816_testbus.h"
#include "cpu/interp816.h"
#include "support/test_support.h"

namespace {

using interptest::LoRomBus;

class Roms : public ::testing::TestWithParam<const char *> {};

TEST_P(Roms, PassesItsOwnChecks) {
  LoRomBus bus;
  bus.rom = skvtest::LoadRom(GetParam());
  ASSERT_FALSE(bus.rom.empty());
  Interp816 *c = interp816_init(&bus, LoRomBus::Read, LoRomBus::Write);
  ASSERT_NE(c, nullptr);
  interp816_set_brk_hook_enabled(c, false);
  uint64_t steps = bus.Run(c, 2000000);
  EXPECT_TRUE(c->stopped) << "still running after " << steps << " steps at $" << std::hex << int(c->k) << ":"
                          << c->pc;
  skvtest::RomResult r = skvtest::ReadRomResult(bus.wram.get());
  EXPECT_TRUE(r.signature);
  EXPECT_EQ(r.status, skvtest::kRomPass) << "first failed check: " << r.failedCheck;
  interp816_free(c);
}

INSTANTIATE_TEST_SUITE_P(Interp, Roms,
                         ::testing::Values("interp_bcd", "interp_blockmove", "interp_emu", "interp_indirect", "interp_irq"),
                         [](const ::testing::TestParamInfo<const char *> &info) { return std::string(info.param); });

}  // namespace

namespace {

// The benchmark's ROM never stops; it must spend its steps in its loop (a
// ROM that fell into BRK or STP would measure the wrong thing).
TEST(Roms, BenchmarkLoopRunsAndAdvances) {
  interptest::LoRomBus bus;
  bus.rom = skvtest::LoadRom("interp_bench");
  ASSERT_FALSE(bus.rom.empty());
  Interp816 *c = interp816_init(&bus, interptest::LoRomBus::Read, interptest::LoRomBus::Write);
  ASSERT_NE(c, nullptr);
  bus.Run(c, 200000);
  EXPECT_FALSE(c->stopped);
  EXPECT_EQ(c->e, 0);
  skvtest::RomResult r = skvtest::ReadRomResult(bus.wram.get());
  EXPECT_TRUE(r.signature);
  EXPECT_GT(r.progress, 500);  // one pass of the outer loop is about 250 steps
  interp816_free(c);
}

}  // namespace
