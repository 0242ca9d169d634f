// SA-1 cartridges on the whole machine: our own ROMs with code for both
// processors, the main CPU on the test runner and the SA-1 on its own
// interpreter, synchronised by every cartridge access.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "coproc/sa1.h"
#include "cpu/interp816.h"
#include "machine/cart.h"
#include "machine/saveload.h"
#include "machine/snapshot.h"
#include "machine/snes.h"
#include "cpu/cpu_state.h"
#include "support/rom_runner.h"

namespace {

using skvtest::kRomPass;
using skvtest::RomResult;
using skvtest::RomRunner;

TEST(Sa1Rom, BothProcessorsPassEveryCheck) {
  RomRunner r;
  ASSERT_TRUE(r.BootRom("sa1_units"));
  ASSERT_EQ(r.snes()->cart->type, kCartSa1);
  ASSERT_NE(r.snes()->cart->sa1, nullptr);
  RomResult res = r.Run(20);
  ASSERT_TRUE(res.signature);
  EXPECT_EQ(res.status, kRomPass) << "failed check " << res.failedCheck;
  { Sa1DebugView v; sa1_debug_view(r.snes()->cart->sa1, &v);
    printf("sa1 pc=%06X a=%04X x=%04X p=%02X e=%d wai=%d stp=%d ins=%llu reset=%d wait=%d clk=%llu main pc=%02X:%04X\n", v.pc, v.a, v.x, v.p, v.e, v.waiting, v.stopped, (unsigned long long)v.instructions, v.reset_bit, v.wait_bit, (unsigned long long)v.master_clock, r.cpu()->k, r.cpu()->pc);
    printf("beam=%llu cpu=%llu\n", (unsigned long long)r.snes()->beamClock, (unsigned long long)g_cpu.master_clock); printf("iram100: "); for (int i=0;i<0x40;i++) printf("%02X ", v.iram[0x100+i]); printf("\n"); }
  EXPECT_GT(sa1_instructions_executed(r.snes()->cart->sa1), 100u);
}

}  // namespace
