// The internal registers at the function level: status flags and their
// clearing reads, the H/V latch edge, the divider's zero case, the $4212
// poll nudge, the DMA charge with its alignment, and both refresh models.
#include <gtest/gtest.h>

#include "support/machine_helpers.h"
#include "machine/dma.h"
#include "machine/io_regs.h"
#include "machine/snes_regs.h"

using mtest::MachineTest;

class CpuIo : public MachineTest {
 protected:
  Snes *s = nullptr;
  void SetUp() override { s = BootRom("map_lorom"); }
};

TEST_F(CpuIo, StatusReadsClearTheirFlags) {
  s->irqFlag = 1;
  EXPECT_EQ(snes_readReg(s, 0x4211, 0), 0x80);
  EXPECT_EQ(snes_readReg(s, 0x4211, 0), 0x00);
  s->nmiFlagBeam = 1;
  EXPECT_EQ(snes_readReg(s, 0x4210, 0), 0x82);
  EXPECT_EQ(snes_readReg(s, 0x4210, 0), 0x02);
  s->nmiFlag = 1;  // the frame driver's own NMI flag
  EXPECT_EQ(snes_readReg(s, 0x4210, 0), 0x82);
  EXPECT_EQ(snes_readReg(s, 0x4210, 0), 0x02);
  // Turning both timer IRQs off drops a pending one; NMI-only keeps nothing.
  s->irqFlag = 1;
  snes_writeReg(s, 0x4200, 0x81);
  EXPECT_EQ(s->irqFlag, 0);
  EXPECT_EQ(s->nmiEnabled, 1);
  EXPECT_EQ(s->autoJoyRead, 1);
  s->autoJoyTimer = 100;
  snes_writeReg(s, 0x4200, 0x30);
  EXPECT_EQ(s->autoJoyTimer, 0);
  EXPECT_EQ(s->hIrqEnabled + s->vIrqEnabled, 2);
  EXPECT_EQ(snes_readReg(s, 0x4220, 0x55), 0);  // nothing there
}

TEST_F(CpuIo, MultiplyAndDivideAtTheirEdges) {
  struct Case {
    uint16_t dividend;
    uint8_t divisor;
    uint16_t quotient, remainder;
  };
  const Case cases[] = {{0x1234, 0, 0xFFFF, 0x1234}, {0xFFFF, 1, 0xFFFF, 0}, {7, 9, 0, 7}, {1000, 7, 142, 6}};
  for (const Case &c : cases) {
    snes_writeReg(s, 0x4204, uint8_t(c.dividend));
    snes_writeReg(s, 0x4205, uint8_t(c.dividend >> 8));
    snes_writeReg(s, 0x4206, c.divisor);
    EXPECT_EQ(snes_readReg(s, 0x4214, 0) | snes_readReg(s, 0x4215, 0) << 8, c.quotient) << c.dividend;
    EXPECT_EQ(snes_readReg(s, 0x4216, 0) | snes_readReg(s, 0x4217, 0) << 8, c.remainder) << c.dividend;
  }
  // Through the paced bus: the product is there for the next access, and
  // the two accesses cost their region speed only (6 each at $42xx).
  uint64_t t0 = g_cpu.master_clock;
  cpu_write8_paced(&g_cpu, 0, 0x4202, 200);
  cpu_write8_paced(&g_cpu, 0, 0x4203, 201);
  uint16_t p = cpu_read16_paced(&g_cpu, 0, 0x4216);
  EXPECT_EQ(p, 200 * 201);
  EXPECT_EQ(g_cpu.master_clock - t0, 6u + 6 + 12);
}

TEST_F(CpuIo, HvLatchOnlyOnAFallingBit7) {
  g_cpu.master_clock = s->beamClock + 5 * kLineClocks + 400;  // line 5, dot 100
  snes_sync_master_clock(s, g_cpu.master_clock);
  snes_writeReg(s, 0x4201, 0x00);  // 1 -> 0: latches
  EXPECT_EQ(s->ppuLatch, 0);
  ppu_read(s->ppu, 0x3F);
  EXPECT_EQ(ppu_read(s->ppu, 0x3D), 5);
  EXPECT_EQ(ppu_read(s->ppu, 0x3C), 100);
  g_cpu.master_clock += kLineClocks;
  snes_sync_master_clock(s, g_cpu.master_clock);
  snes_writeReg(s, 0x4201, 0x00);  // stays 0: no new latch
  ppu_read(s->ppu, 0x3F);
  EXPECT_EQ(ppu_read(s->ppu, 0x3D), 5);
  EXPECT_EQ(snes_readReg(s, 0x4213, 0), 0x00);
  snes_writeReg(s, 0x4201, 0xC0);
  EXPECT_EQ(snes_readReg(s, 0x4213, 0), 0xC0);
}

TEST_F(CpuIo, HvbjoyPollNudgesTheBeamUnlessPaced) {
  // Line 224 near its end: a poll crosses into V-blank and raises NMI.
  s->vPos = 224;
  s->hPos = kLineClocks - 40;
  uint8_t v = snes_readReg(s, 0x4212, 0);
  EXPECT_EQ(s->vPos, 225);
  EXPECT_EQ(s->hPos, 24);
  EXPECT_EQ(s->nmiFlagBeam, 1);
  EXPECT_EQ(v & 0x80, 0x80);
  uint16_t h = s->hPos;
  snes_readReg(s, 0x4212, 0);
  EXPECT_EQ(s->hPos, h + 64);
  // A paced read charged its clocks already: the beam only follows them.
  uint64_t before = s->beamClock;
  h = s->hPos;
  g_cpu.master_clock = s->beamClock;
  cpu_read8_paced(&g_cpu, 0, 0x4212);
  EXPECT_EQ(s->beamClock - before, 6u);
  EXPECT_EQ(s->hPos, h + 6);
  // H-blank (approximate form) and the auto-joypad busy bit.
  s->hPos = 1100;
  s->autoJoyTimer = 0;
  s->pacedAccess = 1;
  EXPECT_EQ(snes_readReg(s, 0x4212, 0), 0xC0);
  s->autoJoyTimer = 10;
  EXPECT_EQ(snes_readReg(s, 0x4212, 0), 0xC1);
  s->pacedAccess = 0;
}

// The charge of a general DMA: (count + 1) x 8 per channel (a count of 0
// is 65,536 bytes), after a lead-in that puts the transfer on the 8-clock
// grid: 16 - (now mod 8), or 12 more/6 more right after a frame start.
TEST_F(CpuIo, GeneralDmaChargeFollowsTheAlignmentFormula) {
  snes_set_hdma_beam_enabled(s, false);  // charged at once, whatever the unit moves
  struct Case {
    uint64_t clockInFrame;  // master clocks after the start of line 0
    uint8_t enable;
    uint16_t sizes[2];
    uint64_t charge;
  };
  // Line 5 starts at 4 mod 8 from a frame start on the grid.
  const uint64_t line5 = 5 * kLineClocks;
  const Case cases[] = {
      {line5 + 4, 0x01, {1, 0}, 16 + 16},       // on the grid: a full 16-clock lead-in
      {line5 + 7, 0x01, {1, 0}, 13 + 16},       // 3 past it
      {line5 + 11, 0x03, {1, 1}, 9 + 16 + 16},  // 7 past it, two channels
      {line5 + 4, 0x01, {0, 0}, 16 + 0x80008},  // count 0
      {line5 + 4, 0x00, {1, 0}, 0},             // nothing enabled: nothing charged
      // Line 0 with F' = frame start + 12: the clock counts 12 later when
      // within 0..5 of F', 6 later within 6..17, else as it is.
      {12, 0x01, {1, 0}, 16 + 16},  // +12 -> 0 mod 8
      {19, 0x01, {1, 0}, 15 + 16},  // +6 -> 1 mod 8
      {30, 0x01, {1, 0}, 10 + 16},  // beyond: 6 mod 8
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.clockInFrame);
    // Put the beam at the start of a frame on the 8-clock grid.
    uint64_t f = (s->beamClock + snes_master_clocks_until_line(s, 0) + 7) & ~7ull;
    g_cpu.master_clock = f;
    snes_sync_master_clock(s, f);
    ASSERT_EQ(s->vPos, 0);
    ASSERT_EQ(s->hPos, 0);
    g_cpu.master_clock = f + c.clockInFrame;
    snes_sync_master_clock(s, g_cpu.master_clock);
    for (int ch = 0; ch < 2; ch++) s->dma->channels[ch].size = c.sizes[ch];
    uint64_t t0 = g_cpu.master_clock;
    snes_writeReg(s, 0x420B, c.enable);
    EXPECT_EQ(g_cpu.master_clock - t0, c.charge);
    EXPECT_EQ(s->beamClock, g_cpu.master_clock);  // the stall moved the beam too
  }
}

TEST_F(CpuIo, RefreshIsChargedOncePerLine) {
  // Phase model: 40 clocks per 1,364 spent, the rest carried over.
  snes_refresh_state_set(0, 1000);
  g_cpu.master_clock = 1000 + 3 * kLineClocks + 100;
  snes_refresh_charge();
  EXPECT_EQ(g_cpu.master_clock, 1000 + 3 * kLineClocks + 100 + 3 * 40u);
  uint64_t phase, upto;
  snes_refresh_state_get(&phase, &upto);
  EXPECT_EQ(phase, 100u);
  EXPECT_EQ(upto, g_cpu.master_clock);
  // A gap of more than 4,096 lines is not charged.
  g_cpu.master_clock += 5000ull * kLineClocks;
  uint64_t big = g_cpu.master_clock;
  snes_refresh_charge();
  EXPECT_EQ(g_cpu.master_clock, big);
  // An exempted stretch costs nothing.
  g_cpu.master_clock += 2 * kLineClocks;
  snes_refresh_exempt();
  snes_refresh_charge();
  snes_refresh_state_get(&phase, &upto);
  EXPECT_EQ(upto, g_cpu.master_clock);
}

TEST_F(CpuIo, RefreshAtTheBeamStallsAtClock538OfEachLine) {
  RtlApuUseMasterClock(true, 0);  // the at-beam model follows master-clock mode
  ASSERT_TRUE(snes_refresh_at_beam());
  uint64_t line = (s->beamClock + snes_master_clocks_until_line(s, 10));  // start of line 10
  g_cpu.master_clock = line;
  snes_sync_master_clock(s, line);
  uint64_t point = (line & ~7ull) + 538;
  EXPECT_EQ(snes_next_refresh(s, line), point);
  EXPECT_EQ(snes_next_refresh(s, point), ((line + kLineClocks) & ~7ull) + 538);
  snes_refresh_state_set(0, line);
  g_cpu.master_clock = point - 1;  // just before: nothing due
  snes_refresh_charge();
  EXPECT_EQ(g_cpu.master_clock, point - 1);
  g_cpu.master_clock = point + kLineClocks;  // this line's point and the next one's
  snes_refresh_charge();
  EXPECT_EQ(g_cpu.master_clock, point + kLineClocks + 80);
}

// The settle's quick refresh ask answers instruction-sized steps short of
// the next point and declines the step onto it, and any model but the beam's.
TEST_F(CpuIo, QuietRefreshAskStopsShortOfEachPoint) {
  RtlApuUseMasterClock(true, 0);
  ASSERT_TRUE(snes_refresh_at_beam());
  uint64_t line = s->beamClock + snes_master_clocks_until_line(s, 10);
  g_cpu.master_clock = line;
  snes_sync_master_clock(s, line);
  uint64_t point = (line & ~7ull) + 538;
  snes_refresh_state_set(0, line);
  EXPECT_FALSE(snes_refresh_charge_quiet(line, true));  // no point known yet
  snes_refresh_charge();
  int asks = 0, answered = 0;
  for (uint64_t t = line + 6; t < point; t += 6, asks++) {
    g_cpu.master_clock = t;
    answered += snes_refresh_charge_quiet(t, true);
    EXPECT_EQ(g_cpu.master_clock, t);
  }
  EXPECT_EQ(answered, asks);
  uint64_t upto;
  snes_refresh_state_get(nullptr, &upto);
  EXPECT_EQ(upto, g_cpu.master_clock);
  g_cpu.master_clock = point;
  EXPECT_FALSE(snes_refresh_charge_quiet(point, true));
  snes_refresh_charge();
  EXPECT_EQ(g_cpu.master_clock, point + 40);
  g_cpu.master_clock += 6;
  EXPECT_FALSE(snes_refresh_charge_quiet(g_cpu.master_clock, false));  // no machine
  RtlApuUseMasterClock(false, 0);  // the phase model
  EXPECT_FALSE(snes_refresh_charge_quiet(g_cpu.master_clock, true));
  RtlApuUseMasterClock(true, 0);
  EXPECT_TRUE(snes_refresh_charge_quiet(g_cpu.master_clock, true));
}
