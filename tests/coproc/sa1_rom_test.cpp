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
  EXPECT_GT(sa1_instructions_executed(r.snes()->cart->sa1), 100u);
}

}  // namespace
