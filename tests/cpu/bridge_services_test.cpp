// The bridge's services: the deadline test translated code asks inside a
// bounce, yield unwinds and the resume ring, the run-back record "SRBI",
// bus reads and their epochs, word accesses, access leads, slice stops
// (WAI, pending IRQ, step cap) and the switches read once.

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "support/machine_helpers.h"
#include "cpu/dispatch.h"
#include "cpu/guest_stack.h"
#include "cpu/interp_bridge.h"
#include "cpu/interp_bridge_local.h"
#include "machine/snes.h"

namespace {

class BridgeServices : public mtest::MachineTest {
 protected:
  void SetUp() override {
    ASSERT_NE(BootRom("bridge_calls"), nullptr);
    cpu_guest_scope_unwind();
    interp_bridge_guest_scope_unwind();
  }
  void TearDown() override {
    cpu_select_program(nullptr, 0, nullptr, 0);
    interp_bridge_set_master_deadline(0);
    interp_bridge_set_irq_deadline(nullptr);
    interp_bridge_guest_scope_unwind();
    mtest::MachineTest::TearDown();
  }
  // Guest code in WRAM at $7E:3000, run with I set in emulation mode.
  static uint32_t PutCode(std::initializer_list<uint8_t> bytes) {
    std::memcpy(g_ram + 0x3000, bytes.begin(), bytes.size());
    g_cpu.flag_i = 1;
    cpu_mirrors_to_p(&g_cpu);
    return 0x7E3000;
  }
  static const ResumeRecord &LastRing(int back = 0) {
    return g_resume_ring[(g_resume_ring_n - 1 - back) % kResumeRingSize];
  }
};

TEST_F(BridgeServices, DeadlineOutsideABounceIsLeftToTheRunLoop) {
  g_cpu.master_clock = 5000;
  interp_bridge_set_master_deadline(100);
  EXPECT_EQ(interp_bridge_lle_master_deadline_reached(&g_cpu), 0);
  EXPECT_EQ(interp_bridge_lle_master_deadline_reached(nullptr), 0);
}

// What the probe routine saw inside its bounce.
struct Probe {
  int unmarked = -1, marked_i_set = -1, raised_flag = -1, latch_past = -1, latch_future = -1, latch_zero = -1;
  int latch_calls = 0;
  uint64_t latch_answer = 0;
};
Probe s_probe;

uint64_t ProbeLatch() {
  s_probe.latch_calls++;
  return s_probe.latch_answer;
}

// Sits at add_one ($00:8100): asks the deadline test in the situations the
// bounce offers, then hands its whole body to the interpreter.
uint32_t probe(CpuState *c) {
  OvraneStackPush("bank_00_8100_M0X0");
  uint16_t entry_s = c->S;
  uint8_t kind = c->host_return_valid;
  Probe &p = s_probe;
  interp_bridge_set_irq_deadline(ProbeLatch);
  p.unmarked = interp_bridge_lle_master_deadline_reached(c);
  cpu_aot_instruction_boundary(c);
  p.marked_i_set = interp_bridge_lle_master_deadline_reached(c);
  c->flag_i = 0;
  g_snes->irqFlag = 1;
  cpu_aot_instruction_boundary(c);
  p.raised_flag = interp_bridge_lle_master_deadline_reached(c);
  g_snes->irqFlag = 0;
  for (auto [answer, out] : {std::pair<uint64_t, int *>{c->master_clock, &p.latch_past},
                             {c->master_clock + 1, &p.latch_future},
                             {0, &p.latch_zero}}) {
    p.latch_answer = answer;
    cpu_aot_instruction_boundary(c);
    *out = interp_bridge_lle_master_deadline_reached(c);
  }
  c->flag_i = 1;
  interp_bridge_set_irq_deadline(nullptr);
  OvraneStackPop();
  return interp_tier_dispatch_tail(c, 0x008100, 0x008100, entry_s, kind);
}

TEST_F(BridgeServices, IrqInsideABounceIsJudgedAtMarkedBoundaries) {
  DispatchEntry table[] = {{0x8100, {probe, nullptr, nullptr, nullptr}, 0}};
  cpu_select_program(table, 1, nullptr, 0);
  s_probe = {};
  uint32_t pc = cpu_read8(&g_cpu, 0, 0xFFFC) | cpu_read8(&g_cpu, 0, 0xFFFD) << 8;
  uint64_t ring0 = g_resume_ring_n;
  interp_bridge_set_master_deadline(g_cpu.master_clock + 100000);
  EXPECT_EQ(interp_bridge_run_until_quiescent(&g_cpu, pc), 1);
  EXPECT_EQ(s_probe.unmarked, 0);
  EXPECT_EQ(s_probe.marked_i_set, 0);
  EXPECT_EQ(s_probe.raised_flag, 1);
  EXPECT_EQ(s_probe.latch_past, 1);
  EXPECT_EQ(s_probe.latch_future, 0);
  EXPECT_EQ(s_probe.latch_zero, 0);
  EXPECT_EQ(s_probe.latch_calls, 3);  // the raised flag fired without asking

  // The tail fallback inside the bounce interpreted nothing: it armed an
  // unwind at $00:8100, a deadline one since the test fired, and the slice
  // that owns the bounce ended there.
  bool armed = false, ended = false;
  for (uint64_t i = ring0; i < g_resume_ring_n; i++) {
    const ResumeRecord &r = g_resume_ring[i % kResumeRingSize];
    armed |= r.site == kResumeYieldPrimitive && r.kind == kResumeUnwindArm && r.new_pc == 0x008100;
    ended |= r.site == kResumeDeadlineUnwind && r.kind == kResumeSet && r.new_pc == 0x008100;
  }
  EXPECT_TRUE(armed);
  EXPECT_TRUE(ended);
  EXPECT_EQ(interp_bridge_lle_resume_pc(), 0x008100u);
  EXPECT_EQ(g_ram[0x10], 0);
  // The next slice interprets add_one's INC (54 clocks) from there.
  cpu_select_interpreted_program();
  interp_bridge_set_master_deadline(g_cpu.master_clock + 60);
  EXPECT_EQ(interp_bridge_run_until_quiescent(&g_cpu, interp_bridge_lle_resume_pc()), 1);
  EXPECT_EQ(g_ram[0x10], 1);
  EXPECT_TRUE(interp_bridge_guest_scope_idle());
}

TEST_F(BridgeServices, YieldUnwindsChainTheirResumePcsInTheRing) {
  EXPECT_EQ(interp_bridge_lle_yield_unwind(&g_cpu, 0x12808000), kDeadlineUnwind);
  EXPECT_EQ(interp_bridge_lle_yield_unwind(&g_cpu, 0x809000), kDeadlineUnwind);
  EXPECT_EQ(interp_bridge_lle_unwind_pending(), 1);
  EXPECT_EQ(LastRing(1).prev_pc, 0u);
  EXPECT_EQ(LastRing(1).new_pc, 0x808000u);
  EXPECT_EQ(LastRing().prev_pc, 0x808000u);
  EXPECT_EQ(LastRing().new_pc, 0x809000u);
  EXPECT_STREQ(interp_bridge_resume_site_name(LastRing().site), "yield_primitive");
  EXPECT_STREQ(interp_bridge_resume_kind_name(LastRing().kind), "unwind_arm");
  EXPECT_STREQ(interp_bridge_resume_site_name(16), "?");
  EXPECT_STREQ(interp_bridge_resume_kind_name(4), "?");
  interp_bridge_guest_scope_unwind();
  EXPECT_EQ(interp_bridge_lle_unwind_pending(), 0);
}

TEST_F(BridgeServices, RunBackRecordRoundTripsAndRejectsMalformedOnes) {
  interp_bridge_reset_dynamic_cache();
  bridge_bus_read(&g_cpu, 0x001234);  // one cache entry and a live-read epoch
  interp_bridge_set_lle_resume_pc(0x808123);
  interp_bridge_set_master_deadline(777);
  std::vector<uint8_t> rec(interp_bridge_rb_state_size());
  interp_bridge_rb_state_save(rec.data());
  ASSERT_EQ(rec.size(), 584u);
  EXPECT_EQ(std::memcmp(rec.data(), "SRBI", 4), 0);
  EXPECT_EQ(interp_bridge_rb_state_valid(rec.data(), rec.size(), g_cpu.master_clock), 1);

  // Loading it back over a changed state restores it and rings a rollback.
  interp_bridge_reset_dynamic_cache();
  interp_bridge_set_lle_resume_pc(0x808000);
  interp_bridge_set_master_deadline(1);
  interp_bridge_rb_state_load(rec.data());
  EXPECT_EQ(interp_bridge_lle_resume_pc(), 0x808123u);
  EXPECT_STREQ(interp_bridge_resume_site_name(LastRing().site), "rollback");
  EXPECT_STREQ(interp_bridge_resume_kind_name(LastRing().kind), "restore");
  std::vector<uint8_t> again(584);
  interp_bridge_rb_state_save(again.data());
  EXPECT_EQ(again, rec);
  uint64_t n = g_resume_ring_n;
  interp_bridge_rb_state_load(rec.data());  // same resume PC: no record
  EXPECT_EQ(g_resume_ring_n, n);

  struct Bad {
    const char *what;
    size_t len;
    size_t at;
    uint8_t value;
  } bad[] = {
      {"short", 583, 0, 'S'},
      {"long", 585, 0, 'S'},
      {"magic", 584, 0, 'X'},
      {"pending high half", 584, 13, 1},
      {"bus cycles", 584, 50, 1},
      {"timing flag", 584, 52, 2},
      {"resume PC", 584, 59, 1},
      {"WAI flag", 584, 60, 2},
      {"cache valid byte", 584, 72 + 8 * 5 + 5, 2},
      {"cache address", 584, 72 + 8 * 7 + 3, 1},
      {"pending audio clocks past a second", 584, 11, 0x10},
      {"bus clocks past a second", 584, 43, 0x10},
      {"a deadline 2^40 from the clock", 584, 69, 0x01},
  };
  for (const Bad &b : bad) {
    SCOPED_TRACE(b.what);
    std::vector<uint8_t> r = rec;
    r.resize(std::max<size_t>(b.len, 584));
    r[b.at] = b.value;
    if (std::string(b.what) == "cache address") r[72 + 8 * 7 + 5] = 1;  // valid entry at $1000000
    EXPECT_EQ(interp_bridge_rb_state_valid(r.data(), b.len, g_cpu.master_clock), 0);
  }
  EXPECT_EQ(interp_bridge_rb_state_valid(nullptr, 584, 0), 0);
  // A wrong magic changes nothing on load.
  std::vector<uint8_t> wrong = rec;
  wrong[0] = 'X';
  interp_bridge_set_lle_resume_pc(0x808000);
  interp_bridge_rb_state_load(wrong.data());
  EXPECT_EQ(interp_bridge_lle_resume_pc(), 0x808000u);
}

// Live-read epochs as the run-back record stores them.
struct Epochs {
  uint64_t continuous, dynamic;
};
Epochs ReadEpochs() {
  uint8_t rec[584];
  interp_bridge_rb_state_save(rec);
  Epochs e;
  std::memcpy(&e.continuous, rec + 24, 8);
  std::memcpy(&e.dynamic, rec + 32, 8);
  return e;
}

TEST_F(BridgeServices, ByteReadsCountLiveReadsOutsideThePlainWramBanks) {
  interp_bridge_reset_dynamic_cache();
  g_ram[0x1234] = 0x55;
  bridge_bus_read(&g_cpu, 0x7E1234);
  EXPECT_EQ(ReadEpochs().continuous, 0u);
  EXPECT_EQ(bridge_bus_read(&g_cpu, 0x001234), 0x55);
  EXPECT_EQ(ReadEpochs().continuous, 1u);
  EXPECT_EQ(ReadEpochs().dynamic, 1u);
  bridge_bus_read(&g_cpu, 0x001234);  // same value: the cache knows it
  EXPECT_EQ(ReadEpochs().continuous, 2u);
  EXPECT_EQ(ReadEpochs().dynamic, 1u);
  g_ram[0x1234] = 0x56;
  bridge_bus_read(&g_cpu, 0x001234);
  EXPECT_EQ(ReadEpochs().dynamic, 2u);
  bridge_bus_read(&g_cpu, 0x008000);  // ROM: plain
  EXPECT_EQ(ReadEpochs().continuous, 3u);
}

// Stores the stage-window hook saw.
std::vector<uint16_t> s_stage_stores;
void NoteStageStore(uint16_t offset, uint32_t) { s_stage_stores.push_back(offset); }

TEST_F(BridgeServices, WramThroughTheCallbacksLandsWhereTheBusPutsIt) {
  struct Case {
    uint32_t adr;
    uint32_t at;  // WRAM index
  } cases[] = {
      {0x000000, 0x00000}, {0x001FFF, 0x01FFF}, {0x3F0123, 0x00123}, {0x801E75, 0x01E75}, {0xBF1ABC, 0x01ABC},
      {0x7E0000, 0x00000}, {0x7E1E75, 0x01E75}, {0x7E2140, 0x02140}, {0x7E4200, 0x04200}, {0x7EFFFF, 0x0FFFF},
      {0x7F0000, 0x10000}, {0x7F1E75, 0x11E75}, {0x7FFFFF, 0x1FFFF},
  };
  bridge_bus_write(&g_cpu, 0x7E0100, 0);  // the write log settles its gate on the first store
  for (bool hooked : {false, true}) {
    s_stage_stores.clear();
    cpu_set_stage_window_store_hook(hooked ? NoteStageStore : nullptr);
    uint8_t v = hooked ? 0x80 : 0x10;
    for (const Case &k : cases) {
      SCOPED_TRACE(testing::Message() << std::hex << k.adr << (hooked ? " hooked" : ""));
      v++;
      g_cpu.open_bus = 0;
      bridge_bus_write(&g_cpu, k.adr, v);
      EXPECT_EQ(g_ram[k.at], v);
      EXPECT_EQ(g_cpu.open_bus, v);
      EXPECT_EQ(g_snes->cart->cpuBusAddress, k.adr);
      EXPECT_EQ(cpu_read8(&g_cpu, static_cast<uint8_t>(k.adr >> 16), static_cast<uint16_t>(k.adr)), v);
      g_ram[k.at] = static_cast<uint8_t>(~v);
      g_cpu.open_bus = 0;
      g_snes->cart->cpuBusAddress = 0;
      EXPECT_EQ(bridge_bus_read(&g_cpu, k.adr), static_cast<uint8_t>(~v));
      EXPECT_EQ(g_cpu.open_bus, static_cast<uint8_t>(~v));
      EXPECT_EQ(g_snes->cart->cpuBusAddress, k.adr);
    }
    // The stage window is watched in the low mirror and bank $7E, not $7F.
    const std::vector<uint16_t> want = hooked ? std::vector<uint16_t>{0x1E75, 0x1E75} : std::vector<uint16_t>{};
    EXPECT_EQ(s_stage_stores, want);
  }
  cpu_set_stage_window_store_hook(nullptr);
}

TEST_F(BridgeServices, WordAccessesAreTakenOnlyForUnsplitRegisterPairs) {
  struct Case {
    uint32_t adr, next;
    bool split, taken;
  } cases[] = {
      {0x00213F, 0x002140, false, true},
      {0x00213F, 0x002140, true, false},
      {0x7E213F, 0x7E2140, false, false},  // bank bit 6
      {0x001FFF, 0x002000, false, false},
      {0x005FFF, 0x006000, false, false},
      {0x002118, 0x002120, false, false},  // not adjacent
  };
  for (const Case &k : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << k.adr << " split " << k.split);
    EXPECT_EQ(bridge_bus_write_word(&g_cpu, k.adr, k.next, 0x1234, k.split), k.taken);
    uint16_t v;
    if (!k.split) {
      EXPECT_EQ(bridge_bus_read_word(&g_cpu, k.adr, k.next, &v), k.taken);
    }
  }
}

TEST_F(BridgeServices, AccessLeadPlacesATimedAccessInItsInstruction) {
  EXPECT_EQ(interp_bridge_access_lead(0x2137, -7), -7);
  g_ib.bus_timing_active = 1;
  g_ib.bus_cycles = 0;
  g_ib.bus_master = 16;  // two slow fetches before the access
  bridge_bus_read(&g_cpu, 0x002137);
  EXPECT_EQ(interp_bridge_access_lead(0x2137, -7), 16 + 6 + 2 - 6);
  EXPECT_EQ(interp_bridge_access_lead(0x2138, -7), 16 + 6 + 2);
  EXPECT_EQ(interp_bridge_access_lead(0x4201, -7), -7);
  g_ib.bus_timing_active = 0;
  EXPECT_EQ(interp_bridge_access_lead(0x2137, -7), -7);
}

TEST_F(BridgeServices, WaiStopsASliceOnceButNotAPlainRun) {
  uint32_t pc = PutCode({0xCB, 0x60});  // WAI; RTS
  interp_bridge_set_master_deadline(g_cpu.master_clock + 10000);
  EXPECT_EQ(interp_bridge_run_until_quiescent(&g_cpu, pc), 1);
  EXPECT_EQ(interp_bridge_lle_resume_pc(), 0x7E3001u);
  EXPECT_EQ(interp_bridge_lle_took_wai(), 1);
  EXPECT_EQ(interp_bridge_lle_took_wai(), 0);

  // A plain run goes on through WAI to its RTS, which leaves its frame.
  g_cpu.S = 0x01F0;
  g_ram[0x01F1] = 0x33;
  g_ram[0x01F2] = 0x80;
  EXPECT_EQ(interp_bridge_run(&g_cpu, pc), 1);
  EXPECT_EQ(g_cpu.S, 0x01F2);
  EXPECT_EQ(interp_bridge_lle_took_wai(), 0);
}

TEST_F(BridgeServices, PendingIrqStopsASliceOnlyWithIClear) {
  uint32_t pc = PutCode({0xEA, 0xEA, 0xEA, 0xEA, 0xEA, 0xEA, 0x80, 0xFE});
  g_snes->irqFlag = 1;
  interp_bridge_set_master_deadline(g_cpu.master_clock + 40);
  EXPECT_EQ(interp_bridge_run_until_quiescent(&g_cpu, pc), 1);
  EXPECT_STREQ(interp_bridge_resume_site_name(LastRing().site), "deadline");
  uint32_t at_deadline = interp_bridge_lle_resume_pc();
  EXPECT_GT(at_deadline, 0x7E3001u);

  g_cpu.flag_i = 0;
  cpu_mirrors_to_p(&g_cpu);
  interp_bridge_set_master_deadline(g_cpu.master_clock + 10000);
  EXPECT_EQ(interp_bridge_run_until_quiescent(&g_cpu, pc), 1);
  // Not before the first step: the slice makes progress first.
  EXPECT_EQ(interp_bridge_lle_resume_pc(), 0x7E3001u);
  EXPECT_STREQ(interp_bridge_resume_site_name(LastRing().site), "irq_pending");
  g_snes->irqFlag = 0;
}

// The flush hands pending clocks to the audio unit either as catch-up debt
// or, with the frame timeline open on an SA-1 board or under extended frame
// timing, by the frame position alone; both record when they synced.
TEST_F(BridgeServices, AudioFlushPicksTheTimelineOnlyWhereTheTimelineRules) {
  if (std::getenv("DIDEDIRORO_INTERP_NOAPU")) GTEST_SKIP();
  RtlApuUseMasterClock(false, 0);
  struct Case {
    uint8_t timeline, extended;
    bool catchup;
  } cases[] = {{0, 0, true}, {0, 1, true}, {1, 0, true}, {1, 1, false}};
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << "timeline=" << int(c.timeline) << " extended=" << int(c.extended));
    g_apu_frame_time_valid = c.timeline;
    g_extended_frame_timing = c.extended;
    // The open frame starts now at the audio unit's own count: the frame
    // position asks for nothing more.
    g_apu_frame_start_master = g_cpu.master_clock;
    g_apu_frame_clock[1] = g_snes->apu->cycles;
    g_snes->apuCatchupCycles = 0;
    g_apu_last_sync_master = 0;
    uint64_t before = g_snes->apu->cycles;
    g_ib.apu_pending_master = 100000;  // about 4,780 audio cycles
    bridge_apu_flush();
    EXPECT_EQ(g_ib.apu_pending_master, 0u);
    EXPECT_EQ(g_apu_last_sync_master, g_cpu.master_clock);
    uint64_t ran = g_snes->apu->cycles - before;
    if (c.catchup) EXPECT_GE(ran, 4700u);
    else EXPECT_LT(ran, 100u);
  }
  g_apu_frame_time_valid = 0;
  g_extended_frame_timing = 0;
}

TEST_F(BridgeServices, DefaultSwitches) {
  if (std::getenv("DIDEDIRORO_INTERP_STEP_CAP") || std::getenv("DIDEDIRORO_LLE_APU_FLUSH_THRESH")) GTEST_SKIP();
  EXPECT_EQ(interp_bridge_step_cap(), 2000000);
  EXPECT_EQ(bridge_apu_flush_threshold(), 1024);
}

// The switches are read once per process: each value gets a fresh one.
class BridgeSwitchDeath : public BridgeServices {
 protected:
  void SetUp() override {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    BridgeServices::SetUp();
  }
};

TEST_F(BridgeSwitchDeath, StepCapAndFlushThresholdParsing) {
  struct Case {
    const char *cap;
    int32_t want_cap;
    const char *thresh;
    int64_t want_thresh;
  } cases[] = {
      {"500", 1000, "-5", 0}, {"0", 1000, "", 1024}, {"junk", 1000, "0x40", 64}, {"1500", 1500, "010", 8},
  };
  for (const Case &k : cases) {
    SCOPED_TRACE(k.cap);
    EXPECT_EXIT(
        {
          setenv("DIDEDIRORO_INTERP_STEP_CAP", k.cap, 1);
          setenv("DIDEDIRORO_LLE_APU_FLUSH_THRESH", k.thresh, 1);
          bool ok = interp_bridge_step_cap() == k.want_cap && bridge_apu_flush_threshold() == k.want_thresh;
          std::exit(ok ? 0 : 1);
        },
        testing::ExitedWithCode(0), "");
  }
}

TEST_F(BridgeSwitchDeath, StepCapEndsASliceThatMakesNoProgress) {
  EXPECT_EXIT(
      {
        setenv("DIDEDIRORO_INTERP_STEP_CAP", "1000", 1);
        // The loop polls live low WRAM, so it never counts as idle.
        uint32_t pc = PutCode({0xEA, 0xAF, 0x00, 0x00, 0x00, 0x80, 0xFA});  // NOP; l: LDA $000000; BRA l
        interp_bridge_set_master_deadline(0);
        int r = interp_bridge_run_until_quiescent(&g_cpu, pc);
        bool ok = r == 0 && interp_bridge_lle_resume_pc() == 0x7E3001u &&
                  std::string(interp_bridge_resume_site_name(LastRing().site)) == "step_cap" &&
                  interp_bridge_guest_scope_idle();
        std::exit(ok ? 0 : 1);
      },
      testing::ExitedWithCode(0), "\\[interp_cap\\] entry=\\$7E3000 last=\\$7E3001 op=\\$AF");
}

}  // namespace

namespace {

// The copy into the CPU record before each step, against the field-by-field
// copy with P rebuilt from the copied flags: every combination of the nine
// flags, over registers whose bytes all differ; host_return_valid and the
// fields past the register block are left alone.
TEST(BridgeRegisterCopy, CopyInMatchesFieldByFieldForEveryFlagCombination) {
  for (uint32_t flags = 0; flags < 512; flags++) {
    Interp816 in;
    std::memset(&in, 0, sizeof in);
    in.a = 0x1122;
    in.x = 0x3344;
    in.y = 0x5566;
    in.sp = 0x7788;
    in.pc = 0x99AA;
    in.dp = 0xBBCC;
    in.k = 0xDD;
    in.db = 0xEE;
    uint8_t *bits[9] = {&in.c, &in.z, &in.v, &in.n, &in.i, &in.d, &in.xf, &in.mf, &in.e};
    for (int b = 0; b < 9; b++) *bits[b] = (flags >> b) & 1;

    CpuState want, got;
    std::memset(&want, 0xA5, sizeof want);
    want.host_return_valid = 3;
    want.open_bus = 0x5A;
    want.cycles = 77;
    std::memcpy(&got, &want, sizeof want);
    want.A = in.a;
    want.X = in.x;
    want.Y = in.y;
    want.S = in.sp;
    want.D = in.dp;
    want.DB = in.db;
    want.PB = in.k;
    want.flag_c = in.c;
    want.flag_z = in.z;
    want.flag_i = in.i;
    want.flag_d = in.d;
    want.flag_x = in.xf;
    want.flag_m = in.mf;
    want.flag_v = in.v;
    want.flag_n = in.n;
    want.flag_e = in.e;
    cpu_mirrors_to_p(&want);

    sync_interp_to_cpu(&in, &got);
    ASSERT_EQ(std::memcmp(&got, &want, sizeof want), 0) << "flags " << flags << " P " << int(got.P) << " want " << int(want.P);
  }
}

}  // namespace
