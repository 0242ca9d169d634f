// The internal registers as a program sees them: the multiplier and divider,
// timer IRQs at programmed H/V positions with the $4211/$4212 flags there.
#include <gtest/gtest.h>

#include "machine/snes.h"
#include "support/rom_runner.h"

using skvtest::kRomPass;
using skvtest::RomResult;
using skvtest::RomRunner;

TEST(CpuIoRom, MultiplyAndDivideResultsAreReadyForTheNextInstruction) {
  RomRunner r;
  ASSERT_TRUE(r.BootRom("io_muldiv"));
  RomResult res = r.Run(3);
  ASSERT_TRUE(res.signature);
  EXPECT_EQ(res.status, kRomPass) << "failed check " << res.failedCheck;
}

TEST(CpuIoRom, TimerIrqsFireAtTheirPositionsWithTheStatusFlagsOfThere) {
  RomRunner r;
  ASSERT_TRUE(r.BootRom("io_timers"));
  RomResult res = r.Run(4);
  ASSERT_EQ(res.status, kRomPass);
  ASSERT_EQ(res.progress, 5);
  // The handler reads $4212 first and latches the counters a few hundred
  // clocks later, so H is checked against a window after the IRQ point.
  struct Case {
    int hDot, line, hvbjoy;
  };
  const Case cases[] = {
      {0, 50, 0x00},     // V only: start of the line, no blank
      {128, 60, 0x00},   // H and V: mid-line
      {262, 70, 0x40},   // H and V: past dot 262 the line is in H-blank
      {0, 230, 0x80},    // V-blank
      {0, 225, 0x81},    // V-blank's first line with the auto read running
  };
  for (int i = 0; i < 5; i++) {
    SCOPED_TRACE(i);
    const uint8_t *c = res.data + 8 * i;
    int h = c[3] | c[4] << 8, v = c[5] | c[6] << 8;
    EXPECT_EQ(c[0], cases[i].hvbjoy);
    EXPECT_EQ(c[1], 0x80);  // TIMEUP set by the IRQ ...
    EXPECT_EQ(c[2], 0x00);  // ... and cleared by reading it
    int at = cases[i].line * 341 + cases[i].hDot;  // dots from the frame start
    int got = v * 341 + h;
    EXPECT_GE(got, at);
    EXPECT_LT(got, at + 160);
  }
}
