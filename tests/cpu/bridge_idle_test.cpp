// The wait-loop fast paths and the idle detector of the bridge's slices:
// whole frames of the game's three wait loops give the same machine with the
// fast paths on and off and take fewer interpreted steps with them on; the
// flag wait loop's stops and preconditions; the V-blank fast-forward's
// landing taken from the beam (after a reset re-anchors it and after fields
// with the short line); slices that stop as idle and those that never do.
//
// Every configuration runs in a child process so that the switches, read
// once, and the machine start from the same state each time.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "ppu/ppu.h"
#include "support/machine_helpers.h"
#include "machine/audio_sync.h"
#include "cpu/bridge_idle.h"
#include "cpu/cpu_bus.h"
#include "machine/frame_driver.h"
#include "cpu/interp_bridge.h"
#include "cpu/interp_counters.h"
#include "machine/joypad.h"
#include "machine/rtl.h"
#include "machine/snes.h"
#include "machine/snes_regs.h"
#include "support/test_support.h"

namespace {

// Addresses of the idle_waits image (bank $C0 runs the game's loops).
constexpr uint32_t kVblankStart = 0xC0849E;  // LDA $4212; BPL
constexpr uint32_t kVblankEnd = 0xC084A3;    // LDA $4212; BMI
constexpr uint32_t kAfterPolls = 0xC084A8;
constexpr uint32_t kFlagLda = 0xC084B2, kFlagBeq = 0xC084B4, kFlagExit = 0xC084B6;
constexpr uint32_t kWaiInWram = 0x7E3000;

struct Outcome {
  uint64_t clock, cycles, steps;
  uint32_t resume;
  uint8_t site, quiescent;
  uint16_t a, x, y, s, d;
  uint8_t db, pb, p;
  uint64_t wram_hash, picture_hash;
  uint16_t loops, irqs, nmis;
  // Instruction starts of the polls, relative to the field's start: the
  // first and last of the BPL loop, the last of the BMI loop.
  int64_t bpl_first, bpl_last, bmi_last;
  int bpl_polls, bmi_polls;
  uint64_t field_len;
};

uint64_t Hash(const void *data, size_t n) {
  const uint8_t *p = static_cast<const uint8_t *>(data);
  uint64_t h = 1469598103934665603ull;
  for (size_t i = 0; i < n; i++) h = (h ^ p[i]) * 1099511628211ull;
  return h;
}

// Runs `body` in a child process with the two fast paths switched as asked
// and returns what it filled in.
template <class F>
Outcome InChild(bool fast, F body) {
  int fds[2];
  EXPECT_EQ(pipe(fds), 0);
  std::fflush(stdout);
  std::fflush(stderr);
  pid_t pid = fork();
  if (pid == 0) {
    close(fds[0]);
    alarm(60);  // a fast path that skips the event it waits for never ends the slice
    if (fast) {
      unsetenv("DIDEDIRORO_NO_D9FF");
      unsetenv("DIDEDIRORO_NO_VBLANK_FF");
    } else {
      setenv("DIDEDIRORO_NO_D9FF", "1", 1);
      setenv("DIDEDIRORO_NO_VBLANK_FF", "1", 1);
    }
    bridge_idle_reset_switches();
    Outcome o;
    std::memset(&o, 0, sizeof o);
    body(o);
    ssize_t w = write(fds[1], &o, sizeof o);
    _exit(w == static_cast<ssize_t>(sizeof o) ? 0 : 3);
  }
  close(fds[1]);
  Outcome o;
  std::memset(&o, 0, sizeof o);
  size_t got = 0;
  while (got < sizeof o) {
    ssize_t r = read(fds[0], reinterpret_cast<char *>(&o) + got, sizeof o - got);
    if (r <= 0) break;
    got += static_cast<size_t>(r);
  }
  close(fds[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "child status " << status;
  EXPECT_EQ(got, sizeof o);
  return o;
}

void TakeRegisters(Outcome &o) {
  o.clock = g_cpu.master_clock;
  o.cycles = g_cpu.cycles;
  o.steps = g_interp_bridge_steps;
  mtest::TakeCpuRegisters(o);
}

uint16_t ResultWord(int offset) {
  return static_cast<uint16_t>(g_ram[skvtest::kRomResultBase + 0x10 + offset] |
                               g_ram[skvtest::kRomResultBase + 0x11 + offset] << 8);
}

// ---------------------------------------------------------------------------
// Whole frames through the beam frame driver
// ---------------------------------------------------------------------------

void GameInit() { RtlApuUseMasterClock(true, 0); }

void RunFrames(Outcome &o, int frames) {
  static RtlGameInfo table{};
  table.title = "idle";
  table.init = GameInit;
  table.run_frame = snes_beam_frame_driver_run_frame;
  table.reset_hook_a = snes_beam_frame_driver_reset;
  RtlRegisterGame(&table);
  std::vector<uint8_t> image = skvtest::LoadRom("idle_waits");
  snes_beam_frame_driver_reset();
  if (!SnesInit(image.data(), image.size())) return;
  // The step counter is process-wide: the child inherits what earlier tests ran.
  uint64_t steps = g_interp_bridge_steps;
  for (int f = 0; f < frames; f++) RtlRunFrame(0);
  TakeRegisters(o);
  o.steps -= steps;
  o.wram_hash = Hash(g_ram, kWramSize);
  std::vector<uint32_t> pixels(256 * 224);
  PpuBeginDrawing(g_ppu, pixels.data(), 256 * 4, kPpuRenderFast);
  snes_beam_frame_driver_draw_ppu_frame();
  o.picture_hash = Hash(pixels.data(), pixels.size() * 4);
  o.loops = ResultWord(0);
  o.irqs = ResultWord(2);
  o.nmis = ResultWord(4);
  uint32_t pc = 0;
  uint8_t wai = 0;
  snes_beam_frame_driver_get_position(&pc, &wai);
  o.resume = pc;
}

TEST(BridgeFastPaths, WholeFramesMatchWithTheFastPathsOffAndTakeFewerSteps) {
  const int frames = 24;
  Outcome on = InChild(true, [&](Outcome &o) { RunFrames(o, frames); });
  Outcome off = InChild(false, [&](Outcome &o) { RunFrames(o, frames); });
  // The guest really went round its loops: one pass, one IRQ and one NMI a frame.
  EXPECT_GE(off.loops, frames - 2);
  EXPECT_GE(off.irqs, frames - 2);
  EXPECT_EQ(off.nmis, frames - 1);
  EXPECT_EQ(on.loops, off.loops);
  EXPECT_EQ(on.irqs, off.irqs);
  EXPECT_EQ(on.nmis, off.nmis);
  EXPECT_EQ(on.wram_hash, off.wram_hash);
  EXPECT_EQ(on.picture_hash, off.picture_hash);
  EXPECT_EQ(on.clock, off.clock);
  EXPECT_EQ(on.cycles, off.cycles);
  EXPECT_EQ(on.resume, off.resume);
  EXPECT_EQ(on.a, off.a);
  EXPECT_EQ(on.x, off.x);
  EXPECT_EQ(on.y, off.y);
  EXPECT_EQ(on.s, off.s);
  EXPECT_EQ(on.d, off.d);
  EXPECT_EQ(on.db, off.db);
  EXPECT_EQ(on.pb, off.pb);
  EXPECT_EQ(on.p, off.p);
  // The flag wait spans most of each frame: skipping it saves most steps.
  EXPECT_LT(on.steps * 4, off.steps) << on.steps << " vs " << off.steps;
}

// ---------------------------------------------------------------------------
// Single slices on the idle_waits machine, without the frame driver
// ---------------------------------------------------------------------------

// Machine booted from idle_waits with FastROM and the registers the game's
// loops run with (native mode, 8-bit A and index, D = 0, DB = 0, I clear).
// The registers the polls run with: native mode, 8-bit, I clear.
void SetSliceCpu() {
  g_cpu.flag_e = 0;
  g_cpu.flag_m = g_cpu.flag_x = 1;
  g_cpu.flag_i = 0;
  g_cpu.flag_d = 0;
  g_cpu.D = 0;
  g_cpu.DB = 0;
  g_cpu.S = 0x1FFF;
  g_cpu.A = 0;
  cpu_mirrors_to_p(&g_cpu);
}

void BootSliceMachine() {
  RtlRegisterGame(nullptr);
  std::vector<uint8_t> image = skvtest::LoadRom("idle_waits");
  static std::vector<uint8_t> keep;
  keep = image;
  SnesInit(keep.data(), keep.size());
  g_memsel = 1;
  SetSliceCpu();
  g_ram[0x3000] = 0xCB;  // WAI: where a slice is sent to stop
  snes_frame_counter = 20;
}

// Moves guest time and the beam forward to `pos` clocks into the next field
// whose oddness is `odd` (either when -1), charging no refresh for the wait.
uint64_t PlaceInNextField(uint64_t pos, int odd = -1) {
  for (int tries = 0; tries < 3; tries++) {
    uint64_t c = g_cpu.master_clock;
    int h, v;
    snes_beam_at_clock(g_snes, c, &h, &v, nullptr);
    uint64_t left = static_cast<uint64_t>(snes_clocks_to_line_ahead(g_snes, kLinesPerFrame - g_snes->vPos)) -
                    (c - g_snes->beamClock);
    uint64_t field = c + left;
    g_cpu.master_clock = field;
    snes_sync_master_clock_parked(g_snes, field);
    if (odd < 0 || g_snes->oddFrame == odd) {
      g_cpu.master_clock = field + pos;
      g_cpu.insn_start_clock = g_cpu.master_clock;
      snes_sync_master_clock_parked(g_snes, g_cpu.master_clock);
      snes_refresh_exempt();
      return field;
    }
  }
  return 0;
}

Outcome *s_watch;
uint64_t s_field;

void WatchPolls(uint32_t pc24, bool, bool) {
  if (pc24 != kVblankStart && pc24 != kVblankEnd) return;
  int64_t at = static_cast<int64_t>(g_cpu.master_clock) - static_cast<int64_t>(s_field);
  if (pc24 == kVblankStart) {
    if (s_watch->bpl_polls++ == 0) s_watch->bpl_first = at;
    s_watch->bpl_last = at;
  } else {
    s_watch->bmi_polls++;
    s_watch->bmi_last = at;
  }
}

void ToWai(CpuState *, uint32_t) { interp_bridge_pre_opcode_redirect(kWaiInWram); }

// One slice with no deadline from `pc` until the polls are over (the
// instruction after them is sent to a WAI); poll starts are recorded
// relative to `field`, the start of the field the slice begins in.
void RunPolls(Outcome &o, uint32_t pc, uint64_t field) {
  s_watch = &o;
  s_field = field;
  o.field_len = static_cast<uint64_t>(kLinesPerFrame - 1) * kLineClocks + snes_line_clocks(240, g_snes->oddFrame);
  uint64_t steps = g_interp_bridge_steps;
  g_interp_bridge_pc_hook = WatchPolls;
  interp_bridge_add_pre_opcode_hook(kAfterPolls, ToWai);
  interp_bridge_set_master_deadline(0);
  interp_bridge_run_until_quiescent(&g_cpu, pc);
  g_interp_bridge_pc_hook = nullptr;
  TakeRegisters(o);
  o.steps = g_interp_bridge_steps - steps;
  o.resume = interp_bridge_lle_resume_pc();
}

// The iteration that ends each loop starts at most one iteration (42 clocks
// here) and one refresh stall after the line it waits for; with the exact
// $4212 timing the read inside the LDA may see that line 20 clocks early.
void ExpectExitsAtTheBoundaries(const Outcome &o) {
  EXPECT_EQ(o.resume, kWaiInWram + 1);
  const int64_t vblank = 225 * kLineClocks, end = static_cast<int64_t>(o.field_len);
  EXPECT_GE(o.bpl_last, vblank - 20);
  EXPECT_LT(o.bpl_last, vblank + 42 + 40);
  EXPECT_GE(o.bmi_last, end - 20);
  EXPECT_LT(o.bmi_last, end + 42 + 40);
}

TEST(BridgeVblankFastForward, WaitsThroughVblankWithFewerStepsAndTheSameExits) {
  auto run = [](Outcome &o) {
    BootSliceMachine();
    uint64_t field = PlaceInNextField(20 * kLineClocks + 100, 0);
    RunPolls(o, kVblankStart, field);
  };
  Outcome on = InChild(true, run);
  Outcome off = InChild(false, run);
  ExpectExitsAtTheBoundaries(off);
  ExpectExitsAtTheBoundaries(on);
  EXPECT_EQ(on.a, off.a);
  EXPECT_EQ(on.p, off.p);
  EXPECT_EQ(on.s, off.s);
  EXPECT_LT(on.steps * 10, off.steps) << on.steps << " vs " << off.steps;
}

TEST(BridgeVblankFastForward, DoesNothingInTheFirstFramesOrWithAnHIrq) {
  struct Case {
    const char *name;
    int frame;
    bool hirq;
  } cases[] = {{"frame 10", 10, false}, {"H-IRQ enabled", 20, true}};
  for (const Case &k : cases) {
    SCOPED_TRACE(k.name);
    Outcome o = InChild(true, [&](Outcome &out) {
      BootSliceMachine();
      snes_frame_counter = static_cast<uint32_t>(k.frame);
      if (k.hirq) {
        // Enabled but never raised: the beam's timer IRQs are off.
        snes_set_raster_irq_beam_enabled(false);
        g_snes->hTimer = 100;
        g_snes->hIrqEnabled = 1;
      }
      uint64_t field = PlaceInNextField(200 * kLineClocks, 0);
      RunPolls(out, kVblankStart, field);
    });
    ExpectExitsAtTheBoundaries(o);
    // Every iteration was interpreted: 25 lines of BPL polls, 37 of BMI, at
    // 42 clocks each and 40 more for the refresh of every line.
    EXPECT_GT(o.bpl_polls, 25 * (kLineClocks - 40) / 42 - 5);
    EXPECT_GT(o.bmi_polls, 37 * (kLineClocks - 40) / 42 - 5);
  }
}

TEST(BridgeVblankFastForward, TakesThePositionFromTheBeamAfterAResetAndAfterShortLines) {
  // After a reset the beam starts its field at an arbitrary clock; after
  // many odd fields with their short line the clock has drifted 4 clocks a
  // field from whole frames.  Either way the polls end at line 225 and at
  // the end of the same field, as the beam has them.
  struct Case {
    const char *name;
    bool reset;
    int field_pairs;
  } cases[] = {{"reset", true, 0}, {"short lines", false, 120}};
  for (const Case &k : cases) {
    SCOPED_TRACE(k.name);
    Outcome o = InChild(true, [&](Outcome &out) {
      BootSliceMachine();
      if (k.field_pairs) RtlApuUseMasterClock(true, 0);  // the short line is on
      g_cpu.master_clock += 1000003;
      snes_sync_master_clock_parked(g_snes, g_cpu.master_clock);
      if (k.reset) {
        RtlReset(1);
        // The reset cleared WRAM and the frame count and put the CPU into
        // emulation mode.
        SetSliceCpu();
        g_ram[0x3000] = 0xCB;
        snes_frame_counter = 20;
      }
      for (int f = 0; f < 2 * k.field_pairs; f++) PlaceInNextField(0);
      uint64_t field = PlaceInNextField(200 * kLineClocks + 500, 1);
      RunPolls(out, kVblankStart, field);
      out.clock = field;
    });
    // The field really starts off whole frames of the clock.
    EXPECT_NE(o.clock % kFrameClocks, 0u);
    ExpectExitsAtTheBoundaries(o);
    EXPECT_LT(o.steps, 600u);
  }
}

}  // namespace

namespace {

void TakeSlice(Outcome &o, uint64_t steps_before) {
  TakeRegisters(o);
  o.steps = g_interp_bridge_steps - steps_before;
  o.resume = interp_bridge_lle_resume_pc();
  o.site = g_resume_ring[(g_resume_ring_n - 1) % kResumeRingSize].site;
  o.quiescent = static_cast<uint8_t>(interp_bridge_lle_took_quiescent());
}

TEST(BridgeFlagWait, StopsWhereInterpretingStopsWithoutInterpreting) {
  struct Case {
    const char *name;
    uint16_t d;
    uint8_t e, flag;
    uint64_t deadline;  // clocks from the start; 0 = none
    bool fast;          // the loop is run natively
    const char *site;   // of the native run
  } cases[] = {
      {"the timer IRQ at line 216 ends it", 0, 0, 0, 0, true, "d9_irq"},
      {"the deadline ends it", 0, 0, 0, 5000, true, "d9_deadline"},
      {"flag already set: LDA and BEQ not taken", 0, 0, 1, 0, true, "wai"},
      {"D = $0100 is interpreted", 0x0100, 0, 0, 5000, false, "deadline"},
      {"emulation mode is interpreted", 0, 1, 0, 5000, false, "deadline"},
  };
  for (const Case &k : cases) {
    SCOPED_TRACE(k.name);
    auto run = [&](Outcome &o) {
      BootSliceMachine();
      g_cpu.D = k.d;
      g_cpu.flag_e = k.e;
      cpu_mirrors_to_p(&g_cpu);
      g_ram[0xD9] = k.flag;
      PlaceInNextField(100 * kLineClocks + 7, 0);
      snes_write(g_snes, 0x4209, 216);
      snes_write(g_snes, 0x420A, 0);
      snes_write(g_snes, 0x4200, 0x20);  // V-IRQ
      // Past the loop the slice is sent to a WAI.
      interp_bridge_add_pre_opcode_hook(kFlagExit, ToWai);
      uint64_t steps = g_interp_bridge_steps;
      interp_bridge_set_master_deadline(k.deadline ? g_cpu.master_clock + k.deadline : 0);
      interp_bridge_run_until_quiescent(&g_cpu, kFlagLda);
      interp_bridge_set_master_deadline(0);
      TakeSlice(o, steps);
    };
    Outcome on = InChild(true, run);
    Outcome off = InChild(false, run);
    EXPECT_STREQ(interp_bridge_resume_site_name(on.site), k.site);
    EXPECT_EQ(on.resume, off.resume);
    EXPECT_EQ(on.clock, off.clock);
    EXPECT_EQ(on.cycles, off.cycles);
    EXPECT_EQ(on.a, off.a);
    EXPECT_EQ(on.p, off.p);
    if (k.flag) {
      // The loop is left at the BEQ's fall-through after LDA and the BEQ not
      // taken; only the WAI is interpreted.
      EXPECT_EQ(on.resume, kWaiInWram + 1);
      EXPECT_EQ(on.steps, 1u);
      EXPECT_EQ(off.steps, 3u);
    } else if (k.fast) {
      EXPECT_EQ(on.steps, 0u);
      EXPECT_GT(off.steps, 100u);
    } else {
      EXPECT_EQ(on.steps, off.steps);
    }
  }
}

TEST(BridgeIdleDetector, StopsALoopThatChangesNothingButNotOneThatReadsLiveOrWrites) {
  struct Case {
    uint32_t pc;
    const char *site;
  } cases[] = {
      {0x008600, "quiescent"},  // ROM and bank $7E data only
      {0x008610, "deadline"},   // $4212
      {0x008620, "deadline"},   // low work RAM
      {0x008630, "deadline"},   // a write every pass
  };
  for (const Case &k : cases) {
    SCOPED_TRACE(k.pc);
    Outcome o = InChild(true, [&](Outcome &out) {
      BootSliceMachine();
      g_cpu.flag_i = 1;
      cpu_mirrors_to_p(&g_cpu);
      g_ram[0x1000] = 0x5A;
      uint64_t steps = g_interp_bridge_steps;
      interp_bridge_set_master_deadline(g_cpu.master_clock + 20 * kLineClocks);
      interp_bridge_run_until_quiescent(&g_cpu, k.pc);
      interp_bridge_set_master_deadline(0);
      TakeSlice(out, steps);
    });
    EXPECT_STREQ(interp_bridge_resume_site_name(o.site), k.site);
    bool idle = std::strcmp(k.site, "quiescent") == 0;
    EXPECT_EQ(o.quiescent, idle ? 1 : 0);
    if (idle) {
      // It stops within the detector's window, at one of the loop's two PCs.
      EXPECT_LT(o.steps, 100u);
      EXPECT_TRUE(o.resume == k.pc || o.resume == k.pc + 4) << std::hex << o.resume;
    } else {
      EXPECT_GT(o.steps, 300u);
    }
  }
}

}  // namespace
