// The machine: creation, the beam at its key clocks, the timer IRQ points,
// the H/V latch, the WRAM port on the B bus and the machine's save stream.
#include <gtest/gtest.h>

#include "support/machine_helpers.h"
#include "machine/cpu_regs.h"
#include "machine/dma.h"
#include "machine/rtl.h"
#include "support/test_stream.h"

using mtest::MachineTest;

// Checks a booted machine by driving its beam to exact master clocks and comparing position, flags
// and counters with worked-out numbers. Clocks count from boot: a line is 1364 clocks and a full
// field 262 lines, so 357368 clocks. At moves the beam, and the query functions are then held
// against where it really went. Machine state is shared through globals such as g_snes, g_cpu and
// g_ram, beside switches like the master-clock mode and the save version, so tests set these
// themselves. IRQ enables are mostly set after the beam is placed, because an armed timer can stop
// it on the way.
class Machine : public MachineTest {};

static int s_init_calls;
static void GameInit() {
  s_init_calls++;
  g_ram[0x100] = 0x77;  // cleared again by the hard reset that follows
}

TEST_F(Machine, SnesInitBuildsAResetMachineAroundWram) {
  static const RtlGameInfo info = [] {
    RtlGameInfo i{};
    i.title = "test";
    i.init = GameInit;
    return i;
  }();
  // The info is static, so the registered pointer stays valid for as long as it is registered.
  RtlRegisterGame(&info);
  s_init_calls = 0;
  // The fill makes the later zero checks mean something: byte 0x1FFFF would still be 0xCC if the
  // reset did not clear WRAM to its end, and byte 0x100 would be 0x77 if it ran before GameInit.
  std::memset(g_ram, 0xCC, sizeof g_ram);
  g_cpu.master_clock = 12345;
  Snes *s = BootRom("map_lorom");
  // Unregistering keeps GameInit from running in machines booted by later tests.
  RtlRegisterGame(nullptr);
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(g_snes, s);
  EXPECT_EQ(s->ram, g_ram);
  EXPECT_EQ(g_cpu.ram, g_ram);
  EXPECT_EQ(g_snes_cpu, s->cpu);
  EXPECT_EQ(g_dma, s->dma);
  EXPECT_EQ(g_ppu, s->ppu);
  EXPECT_EQ(g_rom, s->cart->rom);
  EXPECT_EQ(s_init_calls, 1);
  EXPECT_EQ(g_ram[0x100], 0);
  EXPECT_EQ(g_ram[0x1FFFF], 0);
  // CpuState starts over; the beam is anchored to its clock.
  EXPECT_EQ(g_cpu.S, 0x01FF);
  EXPECT_EQ(g_cpu.P, 0x34);
  EXPECT_EQ(s->beamClock, g_cpu.master_clock);
  // Reset values of the machine and native mode of its register file.
  EXPECT_EQ(s->hTimer, 0x1FF);
  EXPECT_EQ(s->vTimer, 0x1FF);
  // These are the results of all-ones operands: 255 * 255 = 65025 = 0xFE01, and 65535 / 255 = 257
  // = 0x0101 for the quotient.
  EXPECT_EQ(s->multiplyResult, 0xFE01);
  EXPECT_EQ(s->divideResult, 0x0101);
  EXPECT_EQ(s->ppuLatch, 1);
  EXPECT_EQ(s->cpu->e, 0);
  EXPECT_EQ(s->cpu->sp, 0x01FF);
  EXPECT_EQ(s->cpu->i, 1);
  EXPECT_EQ(s->cpu->xf, 0);
  EXPECT_EQ(s->cpu->mf, 0);
  EXPECT_EQ(s->dma->channels[3].aAdr, 0xFFFF);
  // The cartridge reads time through a pointer to the clock at the start of the instruction, not
  // to the running master_clock.
  EXPECT_EQ(s->cart->masterClock, &g_cpu.insn_start_clock);
}

TEST_F(Machine, MachineWithoutRomHasTwoKilobytesOfSram) {
  snes_free(g_snes);
  // The global is cleared so that nothing can follow the pointer to the freed machine before
  // SnesInit builds the next one.
  g_snes = nullptr;
  Snes *s = SnesInit(nullptr, 0);
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->cart->type, kCartUnknown);
  EXPECT_EQ(g_sram_size, 2048);
  EXPECT_EQ(g_sram, s->cart->sram);
  // With no ROM loaded, a read from the ROM area has to give 0.
  EXPECT_EQ(cart_read(s->cart, 0x00, 0x8000), 0);
}

// ---------------------------------------------------------------------------
// Beam
// ---------------------------------------------------------------------------

static void At(Snes *s, uint64_t clock) { snes_sync_master_clock(s, clock); }
// Takes the line before the clock within it, the reverse of the h, v order of snes_beam_at_clock.
// The label names the table case in a failure message.
static void ExpectBeam(Snes *s, int v, int h, const char *what = "") {
  EXPECT_EQ(s->vPos, v) << what;
  EXPECT_EQ(s->hPos, h) << what;
}

TEST_F(Machine, VblankNmiAutoJoypadAndFieldWrap) {
  Snes *s = BootRom("map_lorom");
  s->autoJoyRead = 1;
  At(s, 225 * 1364 - 1);
  ExpectBeam(s, 224, 1363);
  EXPECT_EQ(s->nmiFlagBeam, 0);
  EXPECT_EQ(s->inVblank, 0);
  At(s, 225 * 1364);
  ExpectBeam(s, 225, 0);
  EXPECT_EQ(s->nmiFlagBeam, 1);
  EXPECT_EQ(s->inVblank, 1);
  EXPECT_EQ(s->autoJoyTimer, 0);  // starts with the first step of line 225
  At(s, 225 * 1364 + 100);
  EXPECT_EQ(s->autoJoyTimer, 4224 - 100);
  At(s, 225 * 1364 + 4224);
  EXPECT_EQ(s->autoJoyTimer, 0);
  EXPECT_EQ(s->oddFrame, 0);
  At(s, 262 * 1364);
  ExpectBeam(s, 0, 0);
  EXPECT_EQ(s->oddFrame, 1);
  EXPECT_EQ(s->nmiFlagBeam, 0);
  EXPECT_EQ(s->inVblank, 0);
  EXPECT_EQ(s->beamClock, 262u * 1364);
}

TEST_F(Machine, ShortLineOfOddFields) {
  struct Case {
    bool masterClock, interlace;
    uint32_t line240;
  };
  const Case cases[] = {{true, false, 1360}, {true, true, 1364}, {false, false, 1364}};
  for (const Case &c : cases) {
    Snes *s = BootRom("map_lorom");
    RtlApuUseMasterClock(c.masterClock, 0);
    s->ppu->regs.setini = c.interlace ? 1 : 0;
    const uint64_t odd = 357368;  // the first field is even and always full length
    At(s, odd);
    ExpectBeam(s, 0, 0);
    ASSERT_EQ(s->oddFrame, 1);
    At(s, odd + 240 * 1364);
    ExpectBeam(s, 240, 0);
    At(s, odd + 240 * 1364 + 1360);
    if (c.line240 == 1360) ExpectBeam(s, 241, 0, "short");
    else ExpectBeam(s, 240, 1360, "long");
    int h, v;
    bool isShort;
    // Asks for a clock just behind the beam, so the line's length has to be found looking back as
    // well as ahead.
    snes_beam_at_clock(s, odd + 240 * 1364 + 1359, &h, &v, &isShort);
    EXPECT_EQ(v, 240);
    EXPECT_EQ(h, 1359);
    EXPECT_EQ(isShort, c.line240 == 1360);
    // A short line ends the whole field four clocks early: 357364 clocks instead of 357368.
    uint64_t fieldEnd = odd + 262 * 1364 - (1364 - c.line240);
    At(s, fieldEnd - 1);
    ExpectBeam(s, 261, 1363);
    At(s, fieldEnd);
    ExpectBeam(s, 0, 0);
    EXPECT_EQ(s->oddFrame, 0);
  }
}

// The H point lies at hTimer * 4 and the V point at clock 0 of its line. hTimer 100 gives clock
// 400 and a stop at 401; 340 gives 1360, still inside the line; 341 gives 1364, which is past its
// end and never reached.
TEST_F(Machine, TimerIrqStopsTheBeamJustPastItsPoint) {
  struct Case {
    const char *name;
    uint8_t h, v;
    uint16_t hTimer, vTimer;
    bool fires;
    int line, hPos;
  };
  const Case cases[] = {
      {"H at 100", 1, 0, 100, 0, true, 0, 401},
      {"H at 340, last dot", 1, 0, 340, 0, true, 0, 1361},
      {"H at 341 never", 1, 0, 341, 0, false, 0, 0},
      {"V at 50", 0, 1, 0, 50, true, 50, 1},
      {"V at the current line from hPos 0", 0, 1, 0, 0, true, 0, 1},
      {"V at 225", 0, 1, 0, 225, true, 225, 1},
      {"V at 261", 0, 1, 0, 261, true, 261, 1},
      {"V beyond the frame never", 0, 1, 0, 300, false, 0, 0},
      {"H and V", 1, 1, 200, 100, true, 100, 801},
  };
  // Two whole frames are enough for any reachable point to come up, and let the silent-frame
  // counter reach 2 when none does.
  const uint64_t target = 2 * 357368;
  for (const Case &c : cases) {
    Snes *s = BootRom("map_lorom");
    s->hIrqEnabled = c.h;
    s->vIrqEnabled = c.v;
    s->hTimer = c.hTimer;
    s->vTimer = c.vTimer;
    At(s, target);
    if (c.fires) {
      ExpectBeam(s, c.line, c.hPos, c.name);
      // A firing IRQ ends the sync early, so beamClock holds the stop clock and not the requested
      // target.
      EXPECT_EQ(s->beamClock, uint64_t(c.line) * 1364 + c.hPos) << c.name;
      EXPECT_EQ(s->irqFlag, 1) << c.name;
      EXPECT_EQ(s->irqFiredCount, 1u) << c.name;
    } else {
      EXPECT_EQ(s->beamClock, target) << c.name;
      EXPECT_EQ(s->irqFlag, 0) << c.name;
      EXPECT_EQ(s->irqSilentFrames, 2u) << c.name;
      EXPECT_EQ(snes_master_clocks_until_irq(s), 0u) << c.name;
    }
  }
  // During a general DMA the beam raises the IRQ and goes on.
  Snes *s = BootRom("map_lorom");
  s->hIrqEnabled = 1;
  s->hTimer = 100;
  s->dma->dmaBusy = 1;
  At(s, 3 * 1364);
  EXPECT_EQ(s->beamClock, 3u * 1364);
  EXPECT_EQ(s->irqFlag, 1);
  EXPECT_EQ(s->irqFiredCount, 3u);
}

// A result of 0 means no IRQ to wait for: none enabled, a point out of range, or one already
// pending. A V point at the beam's own position therefore counts as a full frame away, although
// the sync itself raises it at once there.
TEST_F(Machine, ClocksUntilIrq) {
  struct Case {
    const char *name;
    uint8_t h, v;
    uint16_t hTimer, vTimer;
    uint16_t hPos;
    uint8_t pending;
    uint32_t clocks;
  };
  const Case cases[] = {
      {"H ahead", 1, 0, 100, 0, 0, 0, 400},
      {"H behind: next line", 1, 0, 100, 0, 500, 0, 1364 - 500 + 400},
      {"V now counts a whole frame", 0, 1, 0, 0, 0, 0, 357368},
      {"V ahead", 0, 1, 0, 10, 0, 0, 13640},
      {"H and V on this line, H ahead", 1, 1, 100, 0, 0, 0, 400},
      {"H and V on this line, H behind", 1, 1, 100, 0, 500, 0, 357368 - 500 + 400},
      {"H and V ahead", 1, 1, 100, 10, 0, 0, 13640 + 400},
      {"hTimer 341", 1, 0, 341, 0, 0, 0, 0},
      {"vTimer 262", 0, 1, 0, 262, 0, 0, 0},
      {"none enabled", 0, 0, 100, 10, 0, 0, 0},
      {"IRQ pending", 1, 0, 100, 0, 0, 1, 0},
  };
  for (const Case &c : cases) {
    Snes *s = BootRom("map_lorom");
    // The beam is placed before the timers are armed, so that moving to hPos 500 cannot raise the
    // IRQ at clock 400.
    At(s, c.hPos);
    s->hIrqEnabled = c.h;
    s->vIrqEnabled = c.v;
    s->hTimer = c.hTimer;
    s->vTimer = c.vTimer;
    s->irqFlag = c.pending;
    EXPECT_EQ(snes_master_clocks_until_irq(s), c.clocks) << c.name;
  }
}

// The walk to the next IRQ point must name the very clock at which the
// beam's advance raises the IRQ (the beam stops one clock past it), from
// anywhere in the frame, over a frame wrap and across the short line of an
// odd field; with no reachable point it gives 0 and no IRQ comes.
TEST_F(Machine, NextIrqPointIsWhereTheBeamRaisesIt) {
  struct Case {
    const char *name;
    bool shortLine;   // master-clock mode turns the short line on
    uint64_t beamAt;  // where the beam is put before the IRQ is enabled
    uint8_t h, v;
    uint16_t hTimer, vTimer;
    bool fires;
  };
  const uint64_t kOddField = 357368;  // the second field is the odd one
  const Case cases[] = {
      {"H ahead on this line", false, 5 * 1364 + 100, 1, 0, 200, 0, true},
      {"H just passed: the next line", false, 5 * 1364 + 801, 1, 0, 200, 0, true},
      {"H exactly at the beam", false, 5 * 1364 + 800, 1, 0, 200, 0, true},
      {"V on this line from its start", false, 40 * 1364, 0, 1, 0, 40, true},
      {"V on this line, passed: a frame on", false, 40 * 1364 + 2, 0, 1, 0, 40, true},
      {"V in the next frame", false, 250 * 1364, 0, 1, 0, 10, true},
      {"H and V across the short line", true, kOddField + 200 * 1364 + 7, 1, 1, 100, 250, true},
      {"V across the long line 240 of an even field", true, 200 * 1364 + 7, 0, 1, 0, 250, true},
      {"hTimer 341 never", false, 1000, 1, 0, 341, 0, false},
      {"vTimer beyond the frame never", false, 1000, 0, 1, 0, 300, false},
      {"nothing enabled", false, 1000, 0, 0, 100, 10, false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    RtlApuUseMasterClock(c.shortLine, 0);
    Snes *s = BootRom("map_lorom");
    At(s, c.beamAt);
    s->hIrqEnabled = c.h;
    s->vIrqEnabled = c.v;
    s->hTimer = c.hTimer;
    s->vTimer = c.vTimer;
    // The result is in the caller's own clock, here counted from 1000000. With that base, even a
    // distance of 0 stays apart from the 0 that means no IRQ.
    uint64_t next = snes_next_irq_master(s, 1000000);
    // Two frames cover a point that was just passed and only comes round again a frame later.
    At(s, s->beamClock + 2 * 357368);
    if (!c.fires) {
      EXPECT_EQ(next, 0u);
      EXPECT_EQ(s->irqFlag, 0);
      continue;
    }
    ASSERT_EQ(s->irqFlag, 1);
    // The beam stands one clock past the point, so one is taken off. In the first case it starts
    // at clock 6920 and stops at 7621, which gives a distance of 700 and a result of 1000700.
    EXPECT_EQ(next, 1000000 + (s->beamClock - 1 - c.beamAt));
  }
}

// The auto-read order: bit i of the pad word is bit 15 - i of the result.
TEST_F(Machine, SwapInputBitsReversesTheWord) {
  const uint16_t cases[][2] = {
      {0x0001, 0x8000}, {0x0800, 0x0010}, {0x0F0F, 0xF0F0}, {0x1234, 0x2C48}, {0xFFFF, 0xFFFF}, {0, 0}};
  for (const auto &c : cases) {
    EXPECT_EQ(SwapInputBits(c[0]), c[1]) << std::hex << c[0];
    // Reversing twice gives the word back, so each pair must hold in both directions.
    EXPECT_EQ(SwapInputBits(c[1]), c[0]) << std::hex << c[1];
  }
}

// A point that lies behind the beam when the timer is armed is recorded as missed, with its line
// and lateness: point 40 seen from clock 100 is 60 late.
TEST_F(Machine, LateIrqPointIsCountedOnceAsAMiss) {
  Snes *s = BootRom("map_lorom");
  At(s, 100);
  s->hIrqEnabled = 1;
  s->hTimer = 10;  // point 40, already passed on line 0
  At(s, 10 * 1364);
  EXPECT_EQ(s->irqMissCount, 1u);
  EXPECT_EQ(s->irqMissLine, 0);
  EXPECT_EQ(s->irqMissLate, 60);
  EXPECT_EQ(s->irqMissKey, 40u);
  ExpectBeam(s, 1, 41);  // then it fires on the next line
  s->irqFlag = 0;
  // The beam now stands at clock 41, one past a point that did fire. Going on from there must not
  // count that point as a miss.
  At(s, 10 * 1364);
  EXPECT_EQ(s->irqMissCount, 1u);
}

TEST_F(Machine, SyncBelowTheBeamOnlyReanchors) {
  Snes *s = BootRom("map_lorom");
  At(s, 5000);
  ExpectBeam(s, 3, 5000 - 3 * 1364);
  At(s, 1000);
  EXPECT_EQ(s->beamClock, 1000u);
  ExpectBeam(s, 3, 5000 - 3 * 1364);
  At(s, 1100);
  ExpectBeam(s, 3, 5100 - 3 * 1364);
  // The charge hook moves the CPU clock and the beam with it.
  g_cpu.master_clock = 1100;
  rtl_snes_charge_master_cycles(s, 264);
  EXPECT_EQ(g_cpu.master_clock, 1364u);
  EXPECT_EQ(s->beamClock, 1364u);
}

// The settle's quick advance after an instruction takes only steps the full
// sync would spend moving along the line, and lands where the sync would.
TEST_F(Machine, QuietAdvanceOnlyWhereTheSyncMeetsNothing) {
  struct Case {
    const char *name;
    uint16_t v, h;
    uint32_t clocks;
    uint8_t hIrq, vIrq;
    uint16_t autoJoy;
    bool hdmaOff, hold, quiet;
  };
  const Case cases[] = {
      {"inside a visible line", 10, 200, 30, 0, 0, 0, false, false, true},
      {"to just short of the HDMA point", 10, 1000, 103, 0, 0, 0, false, false, true},
      {"onto the HDMA point", 10, 1000, 104, 0, 0, 0, false, false, false},
      {"past the HDMA point to just short of the line end", 10, 1200, 163, 0, 0, 0, false, false, true},
      {"onto the line end", 10, 1200, 164, 0, 0, 0, false, false, false},
      {"from a line start", 10, 0, 8, 0, 0, 0, false, false, false},
      {"across clock 1104 in V-blank", 230, 1000, 200, 0, 0, 0, false, false, true},
      {"across clock 1104 with HDMA not beam-driven", 10, 1000, 200, 0, 0, 0, true, false, true},
      {"H-IRQ armed", 10, 200, 30, 1, 0, 0, false, false, false},
      {"V-IRQ armed", 10, 200, 30, 0, 1, 0, false, false, false},
      {"auto-joypad read running", 10, 200, 30, 0, 0, 100, false, false, false},
      {"beam held", 10, 200, 30, 0, 0, 0, false, true, false},
      {"no clocks", 10, 200, 0, 0, 0, 0, false, false, false},
  };
  for (const Case &k : cases) {
    SCOPED_TRACE(k.name);
    Snes *s = BootRom("map_lorom");
    At(s, uint64_t(k.v) * 1364 + k.h);
    ExpectBeam(s, k.v, k.h, k.name);
    s->hIrqEnabled = k.hIrq;
    s->vIrqEnabled = k.vIrq;
    // This H point would be clock 4000, beyond any line, so in the armed cases the enable bit
    // alone has to make the quick path refuse.
    s->hTimer = 1000;
    s->autoJoyTimer = k.autoJoy;
    snes_set_hdma_beam_enabled(s, !k.hdmaOff);
    snes_beam_hold(k.hold);
    const Snes before = *s;
    // The beam line is kept in a global outside Snes, so copying the struct alone would not be
    // enough to rewind the machine.
    const SnesBeamLine line = g_snes_beam_line;
    uint64_t to = s->beamClock + k.clocks;
    EXPECT_EQ(snes_sync_master_clock_quiet(s, to), k.quiet);
    // The hold is not tied to a machine, so it is released here before the full sync runs and
    // before the next case boots.
    snes_beam_hold(0);
    if (!k.quiet) {  // nothing moved
      EXPECT_EQ(s->beamClock, before.beamClock);
      EXPECT_EQ(s->hPos, before.hPos);
      EXPECT_EQ(s->vPos, before.vPos);
      continue;
    }
    // The quick result is set aside and the machine rewound, so the full sync covers the same
    // clocks from the same start and the two can be compared.
    const Snes quick = *s;
    *s = before;
    g_snes_beam_line = line;
    At(s, to);
    EXPECT_EQ(quick.beamClock, to);
    EXPECT_EQ(s->beamClock, to);
    EXPECT_EQ(quick.hPos, s->hPos);
    EXPECT_EQ(quick.vPos, s->vPos);
    EXPECT_EQ(quick.inVblank, s->inVblank);
  }
}

TEST_F(Machine, PositionsAndDistancesAcrossFields) {
  Snes *s = BootRom("map_lorom");
  RtlApuUseMasterClock(true, 0);  // short line on
  EXPECT_EQ(snes_clocks_to_line_ahead(s, 262), 357368);  // even field
  EXPECT_EQ(snes_master_clocks_until_line(s, 0), 0u);
  EXPECT_EQ(snes_master_clocks_until_line(s, 1), 1364u);
  EXPECT_EQ(snes_master_clocks_until_line(s, 262), 0u);
  int h, v;
  bool isShort;
  // Ahead, through the odd field's short line.
  snes_beam_at_clock(s, 357368 + 241 * 1364 - 4 + 2, &h, &v, &isShort);
  EXPECT_EQ(v, 241);
  EXPECT_EQ(h, 2);
  At(s, 357368 + 5 * 1364 + 7);
  EXPECT_EQ(snes_clocks_to_line_ahead(s, 262), 357364 - 7);  // crosses line 240 of the odd field
  EXPECT_EQ(snes_master_clocks_until_line(s, 5), 357364u - 7);
  // Behind, back across the field boundary.
  snes_beam_at_clock(s, 357368 - 1, &h, &v, &isShort);
  EXPECT_EQ(v, 261);
  EXPECT_EQ(h, 1363);
  snes_beam_at_clock(s, 240 * 1364 + 1363, &h, &v, &isShort);  // even field: long line 240
  EXPECT_EQ(v, 240);
  EXPECT_EQ(h, 1363);
  EXPECT_FALSE(isShort);
  // Far ahead, the walk agrees with the beam really going there.
  const uint64_t far = 11 * 357368 + 123457;
  snes_beam_at_clock(s, far, &h, &v, &isShort);
  At(s, far);
  EXPECT_EQ(s->vPos, v);
  EXPECT_EQ(s->hPos, h);
}

// Dots are four clocks long except 323 and 327, which take six. Dot 323 covers clocks 1292 to 1297
// and dot 327 covers 1310 to 1315, so past both the dot is (h - 4) / 4 and clock 1363 gives 339.
TEST_F(Machine, LatchedDotsHaveTwoLongDots) {
  struct Case {
    int h, dot;
  };
  const Case normal[] = {{0, 0},       {4, 1},       {1291, 322},  {1292, 323}, {1293, 323},
                         {1297, 323},  {1298, 324},  {1309, 326},  {1310, 327}, {1311, 327},
                         {1315, 327},  {1316, 328},  {1363, 339}};
  for (const Case &c : normal) {
    Snes *s = BootRom("map_lorom");
    At(s, 5 * 1364 + c.h);
    // The latch hook takes no clock argument; it works from the CPU's master clock, which has to
    // be set to the position under test.
    g_cpu.master_clock = s->beamClock;
    // Neither start value is a possible position, so an output the hook leaves unwritten shows up
    // as a failure.
    uint16_t dot = 0xFFFF, line = 0xFFFF;
    ASSERT_NE(g_ppu_latch_position_hook, nullptr);
    g_ppu_latch_position_hook(&dot, &line);
    EXPECT_EQ(dot, c.dot) << c.h;
    EXPECT_EQ(line, 5) << c.h;
  }
  // The short line has no long dots; the latch looks ahead of the beam
  // without moving it.
  Snes *s = BootRom("map_lorom");
  RtlApuUseMasterClock(true, 0);
  g_cpu.master_clock = 357368 + 240 * 1364 + 1300;
  uint16_t dot, line;
  g_ppu_latch_position_hook(&dot, &line);
  EXPECT_EQ(line, 240);
  // Plain division holds here: 1300 / 4 = 325. On a normal line the long dot 323 would make it
  // 324.
  EXPECT_EQ(dot, 325);
  EXPECT_EQ(s->beamClock, 0u);
  int hc, vl;
  EXPECT_TRUE(g_ppu_beam_hook(0x2137, &hc, &vl));
  // The beam hook reports the horizontal position in master clocks, not dots, and returns false
  // once master-clock mode is off.
  EXPECT_EQ(hc, 1300);
  RtlApuUseMasterClock(false, 0);
  EXPECT_FALSE(g_ppu_beam_hook(0x2137, &hc, &vl));
}

// ---------------------------------------------------------------------------
// Bus routing
// ---------------------------------------------------------------------------

TEST_F(Machine, WramPortAddressAndWrap) {
  Snes *s = BootRom("map_lorom");
  snes_write(s, 0x002181, 0x34);
  snes_write(s, 0x002182, 0x12);
  // The address has 17 bits, so of 0xFF only bit 0 counts and becomes bit 16, giving 0x11234.
  snes_write(s, 0x002183, 0xFF);  // only bit 16
  EXPECT_EQ(s->ramAdr, 0x11234u);
  snes_write(s, 0x002180, 0xAB);
  EXPECT_EQ(g_ram[0x11234], 0xAB);
  EXPECT_EQ(s->ramAdr, 0x11235u);
  s->ramAdr = 0x1FFFF;
  g_ram[0x1FFFF] = 0x5C;
  EXPECT_EQ(snes_read(s, 0x002180), 0x5C);
  // Reads step the address just as writes do, and after 0x1FFFF it wraps to 0.
  EXPECT_EQ(s->ramAdr, 0u);
  EXPECT_EQ(snes_read(s, 0x002181), 0);
  // Only the data port steps the address; reading the address register leaves it alone.
  EXPECT_EQ(s->ramAdr, 0u);
}

TEST_F(Machine, CpuSpaceOfTheMachineBus) {
  Snes *s = BootRom("map_lorom");
  snes_write(s, 0x7E1234, 0x11);
  snes_write(s, 0x7F1234, 0x22);
  snes_write(s, 0x800123, 0x33);  // low mirror of a FastROM bank
  EXPECT_EQ(g_ram[0x1234], 0x11);
  EXPECT_EQ(g_ram[0x11234], 0x22);
  // The byte written through bank 0x80 must appear at the same offset in bank 0x3F and in bank
  // 0x7E, since all three reach the first 8 KB of WRAM.
  EXPECT_EQ(snes_read(s, 0x3F0123), 0x33);
  EXPECT_EQ(snes_read(s, 0x7E0123), 0x33);
  EXPECT_EQ(snes_read(s, 0x00FFC0), 'S');
  // LoROM maps 32 KB per bank, so this address is offset 0x8004 in the ROM, the start of its
  // second bank plus 4.
  EXPECT_EQ(snes_read(s, 0x018004), 1);
  snes_write(s, 0xFF0010, 0x44);  // SRAM through the cartridge's write
  EXPECT_EQ(s->cart->sram[0x10], 0x44);
  EXPECT_EQ(snes_read(s, 0x700010), 0x44);
}

// ---------------------------------------------------------------------------
// Save stream
// ---------------------------------------------------------------------------

TEST_F(Machine, SaveStreamCarriesTheTimingBlockInItsLayout) {
  Snes *s = BootRom("map_lorom");
  // Multi-byte values are chosen with differing bytes, so a swapped byte order or a shifted offset
  // in the stream cannot pass unnoticed.
  s->hPos = 0x0102;
  s->vPos = 0x00F3;
  s->apuCatchupCycles = 12.5;
  s->hTimer = 0x1AB;
  s->vTimer = 0x0CD;
  s->irqMissKey = 0xA1B2C3D4;
  s->inVblank = 1;
  s->autoJoyTimer = 4000;
  s->divideResult = 0xBEEF;
  s->ramAdr = 0x1F00F;
  s->portLatch2 = 0x8421;
  s->nmiFlagBeam = 1;
  s->oddFrame = 1;
  g_ram[0x1FFFF] = 0x99;
  snes_saveload_set_version(0);
  // Setting version 0 selects the current format, which is 12.
  EXPECT_EQ(snes_saveload_get_version(), 12);

  std::vector<uint8_t> bytes;
  skvtest::RecordingStream st = skvtest::SavingStream(bytes);
  snes_saveload(s, &st.base);
  // The timing block is the 96-byte piece right before WRAM.
  size_t wram = 0;
  // Finds the piece by WRAM's size of 128 KB. The index stays 0 if there is none, and the check
  // after the loop then stops the test before wram - 1 is used.
  for (size_t i = 0; i < st.sizes.size(); i++)
    if (st.sizes[i] == 0x20000) wram = i;
  ASSERT_GT(wram, 0u);
  ASSERT_EQ(st.sizes[wram - 1], 96u);
  const uint8_t *t = bytes.data() + st.positions[wram - 1];
  EXPECT_EQ(t[0] | t[1] << 8, 0x0102);
  EXPECT_EQ(t[2] | t[3] << 8, 0x00F3);
  double cyc;
  std::memcpy(&cyc, t + 8, 8);
  EXPECT_EQ(cyc, 12.5);
  EXPECT_EQ(t[20] | t[21] << 8, 0x1AB);
  EXPECT_EQ(t[22] | t[23] << 8, 0x0CD);
  // The top byte is widened to unsigned before the shift, because 0xA1 shifted by 24 does not fit
  // a signed int.
  EXPECT_EQ(uint32_t(t[44] | t[45] << 8 | t[46] << 16 | uint32_t(t[47]) << 24), 0xA1B2C3D4u);
  EXPECT_EQ(t[80], 1);
  EXPECT_EQ(t[84] | t[85] << 8, 4000);
  EXPECT_EQ(t[92] | t[93] << 8, 0xBEEF);
  // Gaps in the layout must be written as zeros, such as bytes 4 to 7 between vPos and the double
  // at 8, and the last two bytes after divideResult.
  for (int i : {4, 5, 6, 7, 19, 26, 27, 39, 60, 79, 83, 94, 95}) EXPECT_EQ(t[i], 0) << i;

  // Loading puts everything back; the register file leaves emulation mode.
  s->hPos = s->vPos = 0;
  s->hTimer = 0;
  s->ramAdr = 0;
  s->portLatch2 = 0;
  s->oddFrame = 0;
  g_ram[0x1FFFF] = 0;
  s->cpu->e = 1;
  skvtest::RecordingStream in = skvtest::LoadingStream(bytes);
  snes_saveload(s, &in.base);
  EXPECT_FALSE(in.overrun);
  // Loading has to consume exactly the bytes that saving produced, neither running past the end
  // nor leaving a rest.
  EXPECT_EQ(in.pos, bytes.size());
  EXPECT_EQ(s->hPos, 0x0102);
  EXPECT_EQ(s->vPos, 0x00F3);
  EXPECT_EQ(s->hTimer, 0x1AB);
  EXPECT_EQ(s->ramAdr, 0x1F00Fu);
  EXPECT_EQ(s->portLatch2, 0x8421);
  EXPECT_EQ(s->oddFrame, 1);
  EXPECT_EQ(g_ram[0x1FFFF], 0x99);
  EXPECT_EQ(s->cpu->e, 0);

  // A version-11 stream has no field parity byte.
  snes_saveload_set_version(11);
  std::vector<uint8_t> oldBytes;
  skvtest::RecordingStream old = skvtest::SavingStream(oldBytes);
  snes_saveload(s, &old.base);
  EXPECT_EQ(oldBytes.size(), bytes.size() - 1);
  skvtest::RecordingStream oldIn = skvtest::LoadingStream(oldBytes);
  snes_saveload(s, &oldIn.base);
  EXPECT_FALSE(oldIn.overrun);
  // The machine still had oddFrame at 1, so the load must set the missing parity to even and not
  // keep the old value.
  EXPECT_EQ(s->oddFrame, 0);
  // The version is a global setting used for both saving and loading, so it goes back to 12 for
  // whatever runs next.
  snes_saveload_set_version(12);
}
