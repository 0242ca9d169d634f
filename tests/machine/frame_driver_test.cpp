// The beam frame driver through RtlRunFrame: NMI counted over 60 frames,
// the frame ends' master-clock deltas (full and short-line frames) in exact
// and coarse mode, timer IRQs at their lines with the guest waiting in WAI
// (with I clear and set) or spinning, NMI turned on while its V-blank flag
// is up, the reset back to the reset vector and into the console's reset
// state, the frame-end position of beam and CPU, the game's PEA patch on the
// bridge's interpreter, and watchdog trips inside the driver's slices.
#include <gtest/gtest.h>

#include <vector>

#include "machine/audio_sync.h"
#include "cpu/cpu_bus.h"
#include "cpu/cpu_state.h"
#include "cpu/dispatch.h"
#include "cpu/guest_stack.h"
#include "machine/frame_driver.h"
#include "machine/joypad.h"
#include "cpu/interp_bridge.h"
#include "machine/rtl.h"
#include "machine/snes.h"
#include "support/hang_helpers.h"
#include "support/test_support.h"

namespace {

std::vector<uint64_t> g_frame_ends;
std::vector<bool> g_first_flags;
uint32_t g_nmis_taken;

void OnFrameStart(uint64_t e, bool first) {
  g_frame_ends.push_back(e);
  g_first_flags.push_back(first);
}
void OnInterrupt(bool nmi, uint64_t, bool) { g_nmis_taken += nmi; }

const SnesBeamFrameHooks kHooks = {OnFrameStart, OnInterrupt, nullptr, nullptr, nullptr};

// This game's configuration: master-clock audio (exact beam mode, refresh
// at the beam, the short line) and the beam driver in the run-frame slot.
void GameInit() { RtlApuUseMasterClock(true, 0); }

class BeamDriver : public ::testing::Test {
 protected:
  void SetUp() override {
    g_frame_ends.clear();
    g_first_flags.clear();
    g_nmis_taken = 0;
    table_.title = "beam";
    table_.init = GameInit;
    table_.run_frame = snes_beam_frame_driver_run_frame;
    table_.reset_hook_a = snes_beam_frame_driver_reset;
    RtlRegisterGame(&table_);
    snes_beam_frame_driver_set_hooks(&kHooks);
  }
  void TearDown() override {
    snes_beam_frame_driver_set_hooks(nullptr);
    snes_beam_frame_driver_reset();
    snes_free(g_snes);
    g_snes = nullptr;
    RtlRegisterGame(nullptr);
    RtlApuUseMasterClock(false, 0);
  }
  bool Boot(const char *rom) {
    image_ = skvtest::LoadRom(rom);
    snes_beam_frame_driver_reset();
    return SnesInit(image_.data(), image_.size()) != nullptr;
  }
  // Frames until the ROM's result block leaves "running" (at most max).
  skvtest::RomResult RunUntilDone(int max) {
    skvtest::RomResult r{};
    for (int f = 0; f < max && r.status == skvtest::kRomRunning; f++) {
      RtlRunFrame(0);
      r = skvtest::ReadRomResult(g_ram);
    }
    return r;
  }
  uint16_t Word(uint32_t data_offset) const {
    return static_cast<uint16_t>(g_ram[skvtest::kRomResultBase + 0x10 + data_offset] |
                                 g_ram[skvtest::kRomResultBase + 0x11 + data_offset] << 8);
  }
  RtlGameInfo table_{};
  std::vector<uint8_t> image_;
};

TEST_F(BeamDriver, SixtyFramesCountTheirNmisAtLineTwoTwentyFiveWithFrameDeltasOfTheBeam) {
  ASSERT_TRUE(Boot("frame_nmi"));
  ASSERT_TRUE(snes_beam_frame_driver_exact());
  for (int f = 0; f < 60; f++) {
    RtlRunFrame(0);
    // Every frame ends with the beam at the start of line 225 and the CPU at
    // most the soft end plus one instruction past it.
    ASSERT_EQ(g_snes->vPos, 225) << f;
    ASSERT_GE(g_cpu.master_clock, g_frame_ends.back()) << f;
    ASSERT_LT(g_cpu.master_clock, g_frame_ends.back() + kBeamSoftEndClocks + 64) << f;
  }
  skvtest::RomResult r = skvtest::ReadRomResult(g_ram);
  ASSERT_TRUE(r.signature);
  EXPECT_EQ(r.status, skvtest::kRomPass) << "check " << r.failedCheck;
  // No NMI in the booting frame, one at the start of each later one; each
  // NMI wakes the WAI loop once.
  EXPECT_EQ(Word(0), 59);
  EXPECT_EQ(Word(2), 59);
  EXPECT_EQ(g_nmis_taken, 59u);
  EXPECT_EQ(Word(4), 225);
  ASSERT_EQ(g_frame_ends.size(), 60u);
  EXPECT_TRUE(g_first_flags[0]);
  EXPECT_FALSE(g_first_flags[1]);
  // From the second frame on E moves by whole fields: 357,368 clocks, and
  // 4 fewer for the odd field with its short line 240; the two alternate.
  int shorts = 0;
  for (size_t i = 2; i < g_frame_ends.size(); i++) {
    uint64_t d = g_frame_ends[i] - g_frame_ends[i - 1];
    ASSERT_TRUE(d == kFrameClocks || d == kFrameClocks - 4) << i << ": " << d;
    shorts += d == kFrameClocks - 4;
    if (i > 2) {
      EXPECT_NE(d, g_frame_ends[i - 1] - g_frame_ends[i - 2]) << i;
    }
  }
  EXPECT_EQ(shorts, 29);
}

void CoarseInit();

TEST_F(BeamDriver, CoarseFramesTakeTheirNmiAndEndWithTheBeamAtTheFrameEnd) {
  table_.init = CoarseInit;
  ASSERT_TRUE(Boot("frame_nmi"));
  ASSERT_FALSE(snes_beam_frame_driver_exact());
  for (int f = 0; f < 30; f++) {
    RtlRunFrame(0);
    ASSERT_EQ(g_snes->beamClock, g_frame_ends.back()) << f;
    ASSERT_EQ(g_snes->vPos, 225) << f;
    ASSERT_EQ(g_snes->hPos, 0) << f;
    ASSERT_GE(g_cpu.master_clock, g_frame_ends.back()) << f;
    if (f >= 2) {
      uint64_t d = g_frame_ends[f] - g_frame_ends[f - 1];
      ASSERT_TRUE(d == kFrameClocks || d == kFrameClocks - 4) << f << ": " << d;
    }
  }
  skvtest::RomResult r = skvtest::ReadRomResult(g_ram);
  EXPECT_EQ(r.status, skvtest::kRomPass) << "check " << r.failedCheck;
  EXPECT_EQ(Word(0), 29);  // none in the booting frame
  EXPECT_EQ(Word(2), 29);  // each NMI ends one WAI with I set
  EXPECT_EQ(g_nmis_taken, 29u);
  EXPECT_EQ(Word(4), 225);
  table_.init = GameInit;
}

TEST_F(BeamDriver, TimerIrqsArriveAtTheirLinesWhileTheGuestWaits) {
  ASSERT_TRUE(Boot("frame_irq"));
  const int frames = 12;
  for (int f = 0; f < frames; f++) RtlRunFrame(0);
  skvtest::RomResult r = skvtest::ReadRomResult(g_ram);
  ASSERT_TRUE(r.signature);
  EXPECT_EQ(r.status, skvtest::kRomRunning) << "check " << r.failedCheck;  // check 1 never failed
  uint16_t irqs = Word(0);
  // Four lines per frame; the booting frame sees those after its start-up.
  EXPECT_GE(irqs, 4 * (frames - 1));
  EXPECT_LE(irqs, 4 * frames);
  EXPECT_EQ(irqs, g_snes->irqFiredCount);
  EXPECT_EQ(Word(2), frames - 1);
  // The ring holds the lines in the order they came.
  static const uint8_t kLines[4] = {50, 100, 150, 200};
  int start = (irqs - 8) & 7;  // oldest entry
  int phase = -1;
  for (int i = 0; i < 4 && phase < 0; i++)
    if (r.data[8 + start] == kLines[i]) phase = i;
  ASSERT_GE(phase, 0);
  for (int k = 0; k < 8; k++) EXPECT_EQ(r.data[8 + ((start + k) & 7)], kLines[(phase + k) % 4]) << k;
}

TEST_F(BeamDriver, ResetBootsFromTheResetVectorWithoutAnNmi) {
  ASSERT_TRUE(Boot("frame_nmi"));
  for (int f = 0; f < 5; f++) RtlRunFrame(0);
  EXPECT_EQ(Word(0), 4);
  ASSERT_TRUE(g_snes->nmiEnabled);
  uint32_t pc = 0;
  uint8_t wai = 0;
  snes_beam_frame_driver_get_position(&pc, &wai);
  EXPECT_NE(pc, 0u);
  EXPECT_EQ(wai, 1);  // the loop waits between NMIs

  // The machine's registers keep NMI enabled; the driver's reset alone
  // sends the next frame to the reset vector, which takes no NMI.
  snes_beam_frame_driver_reset();
  g_nmis_taken = 0;
  RtlRunFrame(0);
  EXPECT_TRUE(g_first_flags.back());
  EXPECT_EQ(g_nmis_taken, 0u);
  EXPECT_EQ(Word(0), 0);  // the boot code cleared the count again
  RtlRunFrame(0);
  EXPECT_EQ(g_nmis_taken, 1u);
  EXPECT_EQ(Word(0), 1);
}

TEST_F(BeamDriver, PeaC2AEClearsYThroughTheBridge) {
  ASSERT_TRUE(Boot("frame_nmi"));
  RtlRunFrame(0);
  skvtest::RomResult r = skvtest::ReadRomResult(g_ram);
  ASSERT_TRUE(r.signature);
  EXPECT_EQ(r.status, skvtest::kRomPass) << "check " << r.failedCheck;
  EXPECT_EQ(Word(6), 0x0000);
  EXPECT_EQ(Word(8), 0x5555);
  EXPECT_EQ(Word(10), 0xC2AE);

}

// ---------------------------------------------------------------------------
// Turning NMI on during V-blank
// ---------------------------------------------------------------------------

TEST_F(BeamDriver, NmiTurnedOnWhileItsFlagIsUpFiresAtOnce) {
  struct Case {
    uint8_t cfg;
    const char *what;
    uint16_t nmisPerFrame;
  };
  const Case cases[] = {{0, "flag up: the NMI comes after the next instruction", 1},
                        {1, "flag acknowledged first: no NMI", 0}};
  for (const Case &k : cases) {
    SCOPED_TRACE(k.what);
    ASSERT_TRUE(Boot("frame_nmi_poll"));
    ASSERT_TRUE(snes_beam_frame_driver_exact());
    g_ram[0x0F80] = k.cfg;
    RtlRunFrame(0);  // boots; V-blank begins at its end
    EXPECT_EQ(Word(4), 0);
    for (int f = 1; f <= 6; f++) {
      RtlRunFrame(0);
      EXPECT_EQ(Word(4), f);  // one V-blank per frame, seen by the poll
      EXPECT_EQ(Word(0), f * k.nmisPerFrame);
      EXPECT_EQ(Word(2), k.nmisPerFrame);  // counted right after the enable, not a frame later
      if (k.nmisPerFrame) {
        EXPECT_EQ(Word(6), 225);  // taken at the start of V-blank
      }
    }
    EXPECT_EQ(g_nmis_taken, 6u * k.nmisPerFrame);
    snes_free(g_snes);
    g_snes = nullptr;
    g_nmis_taken = 0;
  }
}

// ---------------------------------------------------------------------------
// A reset from the middle of the game
// ---------------------------------------------------------------------------

TEST_F(BeamDriver, ResetRestartsTheGuestInTheConsolesResetState) {
  table_.reset_hook_b = snes_beam_frame_driver_reset;
  ASSERT_TRUE(Boot("reset_state"));
  auto expect_reset_code_ran = [&](const char *when) {
    SCOPED_TRACE(when);
    skvtest::RomResult r = skvtest::ReadRomResult(g_ram);
    ASSERT_TRUE(r.signature);
    EXPECT_EQ(r.status, skvtest::kRomPass);
    EXPECT_EQ(r.data[0] & 0x3C, 0x34);  // emulation-mode push: bits 5 and 4 set, I set, D clear
    EXPECT_EQ(r.data[2], 0x01);         // S in page 1
    EXPECT_EQ(r.data[3], 0x00);         // D = 0
    EXPECT_EQ(r.data[4], 0x00);
    EXPECT_EQ(r.data[5], 0x00);  // DB = 0
    EXPECT_EQ(r.data[6], 0x01);  // emulation mode
    EXPECT_EQ(r.data[7], 0x5A);  // 8-bit immediates
    EXPECT_EQ(r.data[8], 0xA5);
    EXPECT_EQ(r.data[9], 0x01);
  };
  for (int f = 0; f < 3; f++) RtlRunFrame(0);
  expect_reset_code_ran("first boot");
  // The frame ended in the 16-bit decimal-mode code with D and DB moved.
  ASSERT_EQ(g_cpu.flag_e, 0);
  ASSERT_EQ(g_cpu.flag_m, 0);
  ASSERT_EQ(g_cpu.flag_x, 0);
  ASSERT_EQ(g_cpu.flag_d, 1);
  ASSERT_EQ(g_cpu.D, 0x1234);
  ASSERT_EQ(g_cpu.DB, 0x7E);

  RtlReset(1);
  EXPECT_EQ(g_cpu.flag_e, 1);
  EXPECT_EQ(g_cpu.PB, 0);
  for (int f = 0; f < 2; f++) RtlRunFrame(0);
  expect_reset_code_ran("after the reset");
}

// ---------------------------------------------------------------------------
// Timer IRQs at their points, field after field
// ---------------------------------------------------------------------------

// Exact mode is this game's (master-clock audio); coarse mode is what the
// driver runs without it.
void CoarseInit() { RtlApuUseMasterClock(false, 0); }

TEST_F(BeamDriver, TimerIrqsLatchTheSameBeamPositionInEveryField) {
  enum : uint8_t { kV = 0, kH = 1, kHV = 2, kWai = 4, kMasked = 8 };
  struct Case {
    uint8_t cfg;
    const char *name;
  };
  const Case cases[] = {
      {kV | kWai, "V, WAI"},          {kV | kWai | kMasked, "V, WAI with I set"},   {kV, "V, busy loop"},
      {kH | kWai, "H, WAI"},          {kH | kWai | kMasked, "H, WAI with I set"},   {kH, "H, busy loop"},
      {kHV | kWai, "H+V, WAI"},       {kHV | kWai | kMasked, "H+V, WAI with I set"}, {kHV, "H+V, busy loop"},
  };
  for (bool exact : {true, false}) {
    for (const Case &k : cases) {
      SCOPED_TRACE(std::string(k.name) + (exact ? ", exact" : ", coarse"));
      table_.init = exact ? GameInit : CoarseInit;
      ASSERT_TRUE(Boot("frame_timer_irq"));
      ASSERT_EQ(snes_beam_frame_driver_exact(), exact);
      g_ram[0x0F80] = k.cfg;
      for (int f = 0; f < 4; f++) RtlRunFrame(0);  // both field parities before counting
      uint16_t irqs = Word(0), skips = Word(6), h = Word(4);
      for (int f = 0; f < 8; f++) {
        RtlRunFrame(0);
        if ((k.cfg & 3) == kH) {
          // One IRQ per line, none skipped or taken on the next line.
          EXPECT_EQ(Word(0) - irqs, 262) << f;
          EXPECT_EQ(Word(6), skips) << f;
        } else {
          EXPECT_EQ(Word(0) - irqs, 1) << f;
          EXPECT_EQ(Word(2), 50) << f;
          if (exact && (k.cfg & kWai)) {
            EXPECT_EQ(Word(4), h) << f;  // woken at the point, the same dot each field
          }
        }
        irqs = Word(0);
        h = Word(4);
      }
      snes_free(g_snes);
      g_snes = nullptr;
    }
  }
  table_.init = GameInit;
}

// ---------------------------------------------------------------------------
// Watchdog trips inside the driver's slices and interrupt entries
// ---------------------------------------------------------------------------

using skvtest::HangForever;
uint64_t FastClock() { return skvtest::FastWatchdogClock(); }

uint64_t g_prior_hook_calls;
void PriorHook(uint32_t, bool, bool) { g_prior_hook_calls++; }

class BeamWatchdog : public BeamDriver {
 protected:
  void TearDown() override {
    WatchdogSetTimeoutMs(0);
    WatchdogSetClockForTest(nullptr);
    cpu_select_interpreted_program();
    g_interp_bridge_pc_hook = nullptr;
    BeamDriver::TearDown();
  }
};

TEST_F(BeamWatchdog, HungFramesRestoreTheDriversHooksAndFlagsAndPlayGoesOn) {
  static const DispatchEntry kTable[] = {{0x008100, {HangForever, HangForever, HangForever, HangForever}, 0}};
  struct Case {
    uint8_t mode;
    const char *where;
  };
  const Case cases[] = {{1, "a later slice"}, {2, "the NMI's first slice"}, {3, "the IRQ handler"}};
  for (bool exact : {true, false})
  for (const Case &k : cases) {
    SCOPED_TRACE(k.where);
    SCOPED_TRACE(exact ? "exact" : "coarse");
    table_.init = exact ? GameInit : CoarseInit;
    ASSERT_TRUE(Boot("frame_watchdog"));
    ASSERT_EQ(snes_beam_frame_driver_exact(), exact);
    cpu_select_program(kTable, 1, nullptr, 0);
    g_ram[0x0F80] = k.mode;
    g_interp_bridge_pc_hook = PriorHook;  // someone else's hook, chained by every slice
    WatchdogSetTimeoutMs(100);
    WatchdogSetClockForTest(FastClock);
    RtlRunFrame(0);  // the booting frame: the watchdog never trips in frame 0
    ASSERT_EQ(g_watchdog_tripped, 0);
    const uint16_t stack = g_cpu.S;  // the main loop's, at its WAI
    // Three hung frames in a row; a hang the main loop reaches after its
    // wake-up comes every other frame, the NMI's every frame.
    int trips = 0;
    for (int f = 0; f < 3; f++) {
      testing::internal::CaptureStderr();
      RtlRunFrame(0);
      std::string err = testing::internal::GetCapturedStderr();
      trips += g_watchdog_tripped;
      if (f == 0) {
        ASSERT_EQ(g_watchdog_tripped, 1);
      }
      if (g_watchdog_tripped) {
        EXPECT_NE(err.find("[0] bank_00_8100"), std::string::npos) << err;
      }
      EXPECT_EQ(g_interp_bridge_pc_hook, PriorHook) << f;
      EXPECT_EQ(g_snes->nmiFlag, 0) << f;
      uint64_t d = 1, h = 1;
      snes_beam_frame_driver_deadlines(&d, &h);
      EXPECT_EQ(d, 0u);
      EXPECT_EQ(h, 0u);
    }
    EXPECT_GE(trips, k.mode == 2 ? 3 : 2);
    // Without the hang the game plays on, NMI by NMI.
    g_ram[0x0F80] = 0;
    uint16_t nmis = Word(0);
    g_prior_hook_calls = 0;
    for (int f = 0; f < 3; f++) {
      RtlRunFrame(0);
      EXPECT_EQ(g_snes->vPos, 225) << f;
      EXPECT_EQ(g_snes->hPos, 0) << f;
    }
    EXPECT_EQ(g_watchdog_tripped, 0);
    EXPECT_EQ(Word(0), nmis + 3);
    // A handler left by a trip went on where it hung and returned: nothing
    // of its frame is left on the stack, and the timer IRQ still comes.
    EXPECT_EQ(g_cpu.S, stack);
    if (k.mode == 3) {
      uint8_t irqs = uint8_t(Word(4));
      RtlRunFrame(0);
      EXPECT_EQ(uint8_t(Word(4) - irqs), 1);
    }
    EXPECT_GT(g_prior_hook_calls, 0);
    EXPECT_EQ(g_interp_bridge_pc_hook, PriorHook);
    cpu_select_interpreted_program();
    g_interp_bridge_pc_hook = nullptr;
    snes_free(g_snes);
    g_snes = nullptr;
  }
}

}  // namespace

// ---------------------------------------------------------------------------
// STP
// ---------------------------------------------------------------------------

// A guest that executes STP stays stopped over many frames (no store after
// it, no NMI although NMI is on) while its time still passes frame by
// frame; the machine's reset starts it again from the reset vector.
TEST_F(BeamDriver, StpStopsTheGuestUntilTheReset) {
  table_.reset_hook_b = snes_beam_frame_driver_reset;
  for (bool exact : {true, false}) {
    SCOPED_TRACE(exact ? "exact" : "coarse");
    table_.init = exact ? GameInit : CoarseInit;
    ASSERT_TRUE(Boot("cpu_stp"));
    ASSERT_EQ(snes_beam_frame_driver_exact(), exact);
    for (int f = 0; f < 3; f++) RtlRunFrame(0);
    skvtest::RomResult r = skvtest::ReadRomResult(g_ram);
    ASSERT_TRUE(r.signature);
    ASSERT_EQ(r.status, skvtest::kRomPass) << "check " << r.failedCheck;
    ASSERT_EQ(Word(2), 1);  // STP is next
    uint32_t stopped_pc = 0;
    snes_beam_frame_driver_get_position(&stopped_pc, nullptr);
    g_nmis_taken = 0;
    for (int f = 0; f < 10; f++) {
      uint64_t before = g_cpu.master_clock;
      RtlRunFrame(0);
      ASSERT_GE(g_cpu.master_clock - before, kFrameClocks - 4) << f;  // time still passes
    }
    EXPECT_EQ(Word(4), 0);  // the code after STP never ran
    EXPECT_EQ(Word(0), 1);  // nor did the NMI handler
    EXPECT_EQ(g_nmis_taken, 0u);
    uint32_t pc = 0;
    snes_beam_frame_driver_get_position(&pc, nullptr);
    EXPECT_EQ(pc, stopped_pc);
    EXPECT_EQ(snes_read(g_snes, pc), 0xDB);  // it rests on the STP

    RtlReset(1);
    RtlRunFrame(0);
    EXPECT_EQ(Word(2), 0);  // the boot code ran again
    for (int f = 0; f < 3; f++) RtlRunFrame(0);
    r = skvtest::ReadRomResult(g_ram);
    EXPECT_EQ(r.status, skvtest::kRomPass) << "check " << r.failedCheck;
    EXPECT_EQ(Word(0), 1);
    EXPECT_EQ(Word(2), 1);
    EXPECT_EQ(Word(4), 0);
    snes_free(g_snes);
    g_snes = nullptr;
  }
  table_.init = GameInit;
}

// ---------------------------------------------------------------------------
// Interrupts that come due during a general DMA
// ---------------------------------------------------------------------------

// The timer IRQ raised while the DMA holds the CPU is taken right after the
// instruction that started it; the frame's NMI, due while the DMA runs past
// the start of V-blank, after one more instruction (the one in flight at
// the frame end).  The console takes each one or two instructions later.
TEST_F(BeamDriver, InterruptsDueDuringAGeneralDmaWaitForItsEnd) {
  ASSERT_TRUE(Boot("irq_after_dma"));
  skvtest::RomResult r = RunUntilDone(8);
  ASSERT_TRUE(r.signature);
  EXPECT_EQ(r.status, skvtest::kRomPass) << "check " << r.failedCheck;
  EXPECT_EQ(Word(0), 0);  // instructions after the DMA before the IRQ
  EXPECT_EQ(Word(4), 1);  // ... before the NMI
  // 8 KiB at 8 clocks a byte: 48 lines from the start near line 0 or 200.
  EXPECT_GE(Word(2), 48);
  EXPECT_LE(Word(2), 52);
  EXPECT_GE(Word(6), 248);
  EXPECT_LE(Word(6), 252);
}

// ---------------------------------------------------------------------------
// HDMA and a general DMA on one channel
// ---------------------------------------------------------------------------

// HDMA working on the channel of a general DMA in progress ends that
// channel's transfer at its first HDMA point, a line's table load or the
// frame's set-up at line 0; the bytes moved stay, the count register keeps
// the rest, another channel of the same DMA runs to its end, and HDMA then
// transfers on each line until it is disabled.
TEST_F(BeamDriver, HdmaOnTheChannelOfARunningGeneralDmaEndsItsTransfer) {
  ASSERT_TRUE(Boot("dma_hdma_same_channel"));
  skvtest::RomResult r = RunUntilDone(12);
  ASSERT_TRUE(r.signature);
  EXPECT_EQ(r.status, skvtest::kRomPass) << "check " << r.failedCheck;
  EXPECT_EQ(Word(0), 16);  // channel 0
  EXPECT_GE(Word(2), 1);   // channel 1 up to the next HDMA point
  EXPECT_LE(Word(2), 1364 / 8);
  EXPECT_EQ(Word(2) + Word(6), 0x1000);
  // From inside line 240 to line 0 of the next frame, 21 to 22 lines at 8
  // clocks a byte.
  EXPECT_GE(Word(8), 21 * 1364 / 8);
  EXPECT_LE(Word(8), 22 * 1364 / 8);
  EXPECT_EQ(Word(8) + Word(12), 0x3000);
  EXPECT_EQ(Word(14), 0);
  // Lines 0 to 9 of HDMA after the set-up.
  EXPECT_GE(Word(10), 9);
  EXPECT_LE(Word(10), 11);
}

// ---------------------------------------------------------------------------
// Instruction timing through the H/V latch
// ---------------------------------------------------------------------------

// Master clocks of single instructions as the H/V latch measures them
// between two latches: region speeds per access (slow ROM and WRAM 8, the
// joypad port 12, $4218 6, FastROM 6) and 6 for each internal cycle; the
// line's DRAM refresh once.
TEST_F(BeamDriver, LatchedInstructionTimesAreTheirAccessAndInternalCycles) {
  ASSERT_TRUE(Boot("insn_timing"));
  skvtest::RomResult r = RunUntilDone(4);
  ASSERT_TRUE(r.signature);
  EXPECT_EQ(r.status, skvtest::kRomPass) << "check " << r.failedCheck;
  struct Case {
    const char *what;
    int clocks;
  };
  const Case cases[] = {
      {"NOP", 14},
      {"LDA #imm", 16},
      {"LDA dp", 24},
      {"LDA dp, D low byte set", 30},
      {"LDA abs", 32},
      {"LDA abs,X (16-bit X)", 38},
      {"LDA long", 40},
      {"STA abs", 32},
      {"LDA (dp),Y (16-bit Y)", 46},
      {"INC abs", 46},
      {"XBA", 20},
      {"BRA", 22},
      {"BNE not taken", 16},
      {"LDA $4016 (slow port)", 36},
      {"LDA $4218", 30},
      {"REP", 22},
      {"PHA + PLA", 50},
      {"JSR + RTS", 88},
      {"MVN (one byte, with its set-up)", 104},
      // 14 and the line's DRAM refresh between the latches: 40 clocks are
      // 10 dots, which the sum counts as 10.
      {"NOP with the refresh", 24},
  };
  for (size_t i = 0; i < sizeof cases / sizeof cases[0]; i++)
    EXPECT_EQ(int(Word(2 * (i + 1))) - int(Word(0)), cases[i].clocks) << cases[i].what;
  // From FastROM the fetch costs 6: NOP is 12, against the same code there.
  EXPECT_EQ(int(Word(44)) - int(Word(42)), 12);
  EXPECT_LT(Word(42), Word(0));
}

// ---------------------------------------------------------------------------
// Resume PCs: $00:0000 is a place like any other
// ---------------------------------------------------------------------------

// What the frame_resume ROM recorded (see its source).
struct GuestRecord {
  uint16_t count = 0, nmis = 0, mains = 0, brks = 0;
  uint16_t samples[16] = {}, stacks[16] = {}, retpc[16] = {}, retpb[16] = {};
};

class FrameResume : public BeamDriver {
 protected:
  enum Mode : uint8_t { kCounter = 0, kJsr = 1, kHungNmi = 2, kHungIrq = 3 };
  bool Start(bool exact, Mode mode, uint16_t base) {
    table_.init = exact ? GameInit : CoarseInit;
    snes_free(g_snes);
    g_snes = nullptr;
    if (!Boot("frame_resume")) return false;
    g_ram[0x0FE0] = mode;
    g_ram[0x0FE2] = uint8_t(base);
    g_ram[0x0FE3] = uint8_t(base >> 8);
    return snes_beam_frame_driver_exact() == exact;
  }
  GuestRecord Read() const {
    GuestRecord r;
    r.count = Word(0);
    r.nmis = Word(2);
    r.mains = Word(4);
    r.brks = Word(6);
    for (uint32_t i = 0; i < 16; i++) {
      r.samples[i] = Word(16 + 2 * i);
      r.stacks[i] = Word(48 + 2 * i);
      r.retpc[i] = Word(80 + 2 * i);
      r.retpb[i] = Word(112 + 2 * i);
    }
    return r;
  }
};

// The same guest code copied to $0000 and to $0100 runs alike in both
// modes: a slice that stops at $00:0000 goes on there (not at the stop
// before it, with the registers and stack of now), so a loop counts as
// much across a vertical blank at either address, a JSR loop keeps its
// stack and never runs into BRK, and an NMI handler that never returns
// stays where it is: the main loop gets no pass after it.
TEST_F(FrameResume, GuestCodeAtZeroStopsAndResumesAsAnywhereElse) {
  struct Case {
    Mode mode;
    bool exact;
    int frames;
  } cases[] = {
      {kCounter, true, 8}, {kCounter, false, 8}, {kJsr, true, 8},
      {kJsr, false, 8},    {kHungNmi, true, 6},  {kHungNmi, false, 4},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << "mode " << int(c.mode) << (c.exact ? ", exact" : ", coarse"));
    GuestRecord at[2];
    uint16_t mains_after_hang[2] = {};
    for (int b = 0; b < 2; b++) {
      const uint16_t base = b ? 0x0100 : 0x0000;
      SCOPED_TRACE(testing::Message() << "at $" << std::hex << base);
      ASSERT_TRUE(Start(c.exact, c.mode, base));
      for (int f = 0; f < c.frames; f++) {
        RtlRunFrame(0);
        if (f == 1) mains_after_hang[b] = Word(4);
      }
      at[b] = Read();
      const GuestRecord &r = at[b];
      ASSERT_TRUE(skvtest::ReadRomResult(g_ram).signature);
      EXPECT_EQ(r.brks, 0);
      EXPECT_EQ(r.nmis, c.frames - 1);
      if (c.mode == kHungNmi) {
        // The handler took over in the second frame and kept it.
        EXPECT_GT(mains_after_hang[b], 0);
        EXPECT_EQ(r.mains, mains_after_hang[b]);
        EXPECT_GT(r.count, 0);
        continue;
      }
      for (int k = 0; k + 1 < r.nmis && k < 16; k++) {
        // At the loop (S as it started) or inside the routine it calls.
        EXPECT_TRUE(r.stacks[k] == 0x1FFF || (c.mode == kJsr && r.stacks[k] == 0x1FFD)) << k << ": " << r.stacks[k];
        EXPECT_EQ(r.retpb[k], 0) << k;
        EXPECT_GE(r.retpc[k], base) << k;
        EXPECT_LT(r.retpc[k], base + 9) << k;
      }
    }
    if (c.mode == kHungNmi) continue;
    for (int k = 1; k + 1 < at[0].nmis; k++) {
      const int zero = uint16_t(at[0].samples[k + 1] - at[0].samples[k]);
      const int page1 = uint16_t(at[1].samples[k + 1] - at[1].samples[k]);
      EXPECT_EQ(zero, page1) << "vertical blank " << k;
      EXPECT_GT(page1, 1000) << "vertical blank " << k;
    }
  }
}

// An IRQ handler that never returns is given back by its run a second of
// console time past the frame's deadline; the frames after go on inside
// the handler, with its registers and stack: the NMIs that interrupt it
// return into the handler's loop, the stack stays where the handler has
// it, and the main loop never runs again.
TEST_F(FrameResume, AnInterruptRunGivenBackGoesOnInsideTheHandler) {
  for (bool exact : {true, false}) {
    SCOPED_TRACE(exact ? "exact" : "coarse");
    ASSERT_TRUE(Start(exact, kHungIrq, 0));
    uint16_t mains = 0;
    for (int f = 0; f < 8; f++) {
      RtlRunFrame(0);
      if (Word(0) && !mains) mains = Word(4);
    }
    const GuestRecord r = Read();
    ASSERT_GT(r.count, 0) << "the IRQ handler never ran";
    EXPECT_EQ(r.mains, mains);
    int inside = 0;
    for (int k = 0; k < r.nmis && k < 16; k++) {
      if (!r.samples[k]) continue;  // before the IRQ
      inside++;
      EXPECT_EQ(r.retpb[k], 0) << k;
      EXPECT_GE(r.retpc[k], 0x8200) << k;
      EXPECT_LT(r.retpc[k], 0x8205) << k;
      EXPECT_EQ(r.stacks[k], 0x1FFF - 4) << k;  // the IRQ's frame, no more
    }
    EXPECT_GE(inside, 3);
  }
}
