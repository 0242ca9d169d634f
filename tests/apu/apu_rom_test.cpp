// The audio unit's register and envelope details as a sound program sees
// them, on the whole machine: timer outputs before any start, the test
// register $F0 (no effect), a timer stopped and started again, and the
// envelope's phase when GAIN takes over while an ADSR decay runs.
#include <gtest/gtest.h>

#include "machine/audio_sync.h"
#include "support/rom_runner.h"

namespace {

TEST(ApuRom, TimersTestRegisterAndGainDuringDecay) {
  bool masterBefore = rtl_apu_master_clock();
  RtlApuUseMasterClock(true, 0);
  {
    skvtest::RomRunner rom;
    ASSERT_TRUE(rom.BootRom("apu_details"));
    skvtest::RomResult r = rom.Run(120);
    ASSERT_TRUE(r.signature);
    EXPECT_EQ(r.status, skvtest::kRomPass) << "failed check " << r.failedCheck;
    for (int step = 0; step < 4; step++) EXPECT_EQ(r.data[step * 4 + 3], 0x11 + step) << step;
    EXPECT_EQ(r.data[4], 0xA5);  // RAM written although $F0 said no
    // 58 cycles of timer 2 (16 cycles a tick) after its start.
    EXPECT_GE(r.data[5], 3);
    EXPECT_LE(r.data[5], 4);
    EXPECT_LE(r.data[8], 1);
    EXPECT_EQ(r.data[9], 0);
    // 16 ms of GAIN from about $700: below $100 after about 13 ms, then one
    // step a sample; frozen there in sustain.
    EXPECT_GE(r.data[12], 4);
    EXPECT_LE(r.data[12], 14);
    EXPECT_EQ(r.data[13], r.data[12]);
  }
  RtlApuUseMasterClock(masterBefore, 0);
}

}  // namespace
