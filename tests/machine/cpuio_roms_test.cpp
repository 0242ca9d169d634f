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
    // Each read is an LDA $42xx: the bits the registers do not drive show
    // the operand's high byte, $42, still on the data bus.
    EXPECT_EQ(c[0], cases[i].hvbjoy | 0x02);
    EXPECT_EQ(c[1], 0x80 | 0x42);  // TIMEUP set by the IRQ ...
    EXPECT_EQ(c[2], 0x00 | 0x42);  // ... and cleared by reading it
    int at = cases[i].line * 341 + cases[i].hDot;  // dots from the frame start
    int got = v * 341 + h;
    EXPECT_GE(got, at);
    EXPECT_LT(got, at + 160);
  }
}

// The status registers leave the bits they do not drive to the data bus:
// $4210 bits 4-6, $4211 bits 0-6 and $4212 bits 1-5 show the last byte the
// CPU fetched (the operand's high byte of an absolute read, the bank byte
// of a long pointer).  The masks leave out the flags the beam may change
// between the reads.
TEST(CpuIoRom, StatusRegistersShowTheOpenBusInTheBitsTheyDoNotDrive) {
  RomRunner r;
  ASSERT_TRUE(r.BootRom("io_openbus"));
  RomResult res = r.Run(3);
  ASSERT_EQ(res.status, kRomPass);
  struct Case {
    const char *read;
    uint8_t mask, want;
  };
  const Case cases[] = {
      {"P after BIT $4210: V from the bus", 0x40, 0x40},
      {"LDA $4210", 0x7F, 0x40 | 0x02},
      {"LDA $4211", 0xFF, 0x42},
      {"LDA $4212", 0x3F, 0x02},
      {"LDA [$10] -> $3F:4210", 0x7F, 0x30 | 0x02},
      {"LDA [$10] -> $3F:4211", 0xFF, 0x3F},
      {"LDA [$10] -> $3F:4212", 0x3F, 0x3E},
      {"LDA $4216: driven in full", 0xFF, 0x00},
  };
  for (int i = 0; i < 8; i++) EXPECT_EQ(res.data[i] & cases[i].mask, cases[i].want) << cases[i].read;
}
