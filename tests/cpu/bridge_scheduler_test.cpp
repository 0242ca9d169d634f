// The checks of scheduler runs and of the plain runs nested in them: the
// yield flag with the scheduler's own wait idiom, the poll gate's stable
// poll, the joypad wait, the nested hand-off through a bounce; and the
// idle-poll replay of a slice, which must leave the guest exactly where
// interpreting the same loop to the deadline leaves it.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

#include "cpu/bridge_idle.h"
#include "cpu/dispatch.h"
#include "cpu/guest_stack.h"
#include "cpu/interp_bridge.h"
#include "cpu/interp_bridge_local.h"
#include "machine/rollback.h"
#include "support/machine_helpers.h"

namespace {

class BridgeScheduler : public mtest::MachineTest {
 protected:
  void SetUp() override {
    ASSERT_NE(BootRom("bridge_calls"), nullptr);
    cpu_guest_scope_unwind();
    interp_bridge_guest_scope_unwind();
    interp_bridge_clear_idle_polls();
    g_cpu.S = 0x01F0;
    g_cpu.DB = 0;
    g_cpu.flag_i = 1;
    cpu_mirrors_to_p(&g_cpu);
  }
  void TearDown() override {
    cpu_select_program(nullptr, 0, nullptr, 0);
    interp_bridge_set_master_deadline(0);
    interp_bridge_clear_idle_polls();
    interp_bridge_guest_scope_unwind();
    mtest::MachineTest::TearDown();
  }
  // Emulation-mode code in WRAM.
  static void Put(uint16_t at, std::initializer_list<uint8_t> bytes) {
    std::memcpy(g_ram + at, bytes.begin(), bytes.size());
  }
  // Sites of the ring records written since `from`, in order.
  static std::string SitesSince(uint64_t from) {
    std::string out;
    for (uint64_t i = from; i < g_resume_ring_n; i++) {
      const ResumeRecord &r = g_resume_ring[i % kResumeRingSize];
      out += std::string(out.empty() ? "" : " ") + interp_bridge_resume_site_name(r.site) + "/" +
             interp_bridge_resume_kind_name(r.kind);
    }
    return out;
  }
};

TEST_F(BridgeScheduler, YieldFlagStopsAtTheYieldPcOrWaitsInTheIdiom) {
  // $7E:3000: LDA $0050; BNE $3000 -- the scheduler's wait for its flag.
  Put(0x3000, {0xAD, 0x50, 0x00, 0xD0, 0xFB});
  struct Case {
    uint8_t flag;
    const char *sites;
  } cases[] = {
      {0, "yield_flag/set"},   // the flag holds the yield value: stop at once
      {1, "stable_poll/set"},  // it does not: the idiom waits until the poll gate sees it settle
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(int(c.flag));
    g_ram[0x50] = c.flag;
    g_cpu.DB = 0x40;  // no WRAM there: the idiom reads its flag in its own bank
    uint64_t ring0 = g_resume_ring_n;
    EXPECT_EQ(interp_bridge_run_loop(&g_cpu, 0x7E3000, 0x7E3000, 0x0050, 0), 1);
    EXPECT_EQ(SitesSince(ring0), c.sites);
    EXPECT_EQ(interp_bridge_lle_resume_pc(), 0x7E3000u);
    EXPECT_EQ(g_cpu.DB, c.flag ? 0x7E : 0x40);
    EXPECT_TRUE(interp_bridge_guest_scope_idle());
  }
}

const uint8_t kFlagWait[] = {0xAD, 0x50, 0x00, 0xD0, 0xFB};

// Without the poll gate the idiom runs until it is back at the yield PC
// after more than 16 steps (its 18th) and the run ends there; the
// diagnostic names the flag it waits for.
TEST_F(BridgeScheduler, YieldFlagIdiomEndsTheRunAfterSixteenSteps) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  auto child = [] {
    setenv("DIDEDIRORO_NO_POLLGATE", "1", 1);
    setenv("DIDEDIRORO_YIELD_DIAG", "1", 1);
    bridge_idle_reset_switches();
    std::memcpy(g_ram + 0x3000, kFlagWait, sizeof kFlagWait);
    g_ram[0x50] = 1;
    uint64_t ring0 = g_resume_ring_n;
    uint64_t steps0 = g_interp_bridge_steps;
    int r = interp_bridge_run_loop(&g_cpu, 0x7E3000, 0x7E3000, 0x0050, 0);
    return r == 1 && g_interp_bridge_steps - steps0 == 18 && g_resume_ring_n == ring0;
  };
  EXPECT_EXIT(std::exit(child() ? 0 : 1), testing::ExitedWithCode(0),
              "\\[yield_diag\\] pc=\\$7E3000 flag=\\$01 want=\\$00 m=1");
}

TEST_F(BridgeScheduler, PollGateAndJoypadWaitYieldCooperatively) {
  struct Case {
    const char *what;
    std::initializer_list<uint8_t> code;
    const char *site;
    uint32_t resume;
  } cases[] = {
      // l: LDA $0060; BEQ l -- nothing changes between passes.
      {"stable poll", {0xAD, 0x60, 0x00, 0xF0, 0xFB}, "stable_poll/set", 0x7E3000},
      // l: LDA $4218; BNE +5; LDA $4219; BEQ l -- no button is down.
      {"joypad wait", {0xAD, 0x18, 0x42, 0xD0, 0x05, 0xAD, 0x19, 0x42, 0xF0, 0xF6}, "joypad_wait/set", 0x7E3000},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    std::memcpy(g_ram + 0x3000, c.code.begin(), c.code.size());
    g_ram[0x60] = 0;
    uint64_t ring0 = g_resume_ring_n, steps0 = g_interp_bridge_steps;
    // The yield PC lies elsewhere; its flag never holds the value.
    EXPECT_EQ(interp_bridge_run_loop(&g_cpu, 0x7E3000, 0x7E3F00, 0x0051, 0xFF), 1);
    EXPECT_EQ(SitesSince(ring0), c.site);
    EXPECT_EQ(interp_bridge_lle_resume_pc(), c.resume);
    EXPECT_LT(g_interp_bridge_steps - steps0, 12u);
  }
}

// At $00:8100 (a ROM address with a row): hands the call to a nested plain
// run of $7E:3200, which sets the flag and jumps to the yield PC.
uint32_t handoff_routine(CpuState *c) {
  OvraneStackPush("bank_00_8100_M0X0");
  uint32_t r = interp_tier_run_call_frame(c, 0x7E3200, 0x008100, 3, nullptr);
  OvraneStackPop();
  return r;
}

TEST_F(BridgeScheduler, NestedRunHandsTheYieldToTheSchedulerBelow) {
  DispatchEntry table[] = {{0x008100, {handoff_routine, handoff_routine, handoff_routine, handoff_routine}, 0}};
  cpu_select_program(table, 1, nullptr, 0);
  Put(0x3000, {0x22, 0x00, 0x81, 0x00, 0x80, 0xFE});  // JSL $008100; BRA *
  Put(0x3100, {0xEA, 0x80, 0xFE});                    // the yield PC: NOP; BRA *
  Put(0x3200, {0xE6, 0x50, 0x4C, 0x00, 0x31});        // INC $50; JMP $3100
  g_ram[0x50] = 0;
  uint64_t ring0 = g_resume_ring_n;
  EXPECT_EQ(interp_bridge_run_loop(&g_cpu, 0x7E3000, 0x7E3100, 0x0050, 1), 1);
  EXPECT_EQ(g_ram[0x50], 1);
  // Armed by the nested run for the scheduler, consumed there, which then
  // stopped on its own flag at the yield PC.
  EXPECT_EQ(SitesSince(ring0), "nested_handoff/unwind_arm yield_unwind/unwind_consume yield_flag/set");
  EXPECT_EQ(interp_bridge_lle_resume_pc(), 0x7E3100u);
  EXPECT_TRUE(interp_bridge_guest_scope_idle());
}

struct SliceOutcome {
  uint64_t clock, cycles, steps;
  uint32_t resume;
  uint16_t a, x, y, s, d;
  uint8_t db, p, e, open_bus;
  std::string sites;
  uint64_t live_reads;  // bus reads the interpreter made
};

TEST_F(BridgeScheduler, IdlePollReplayLandsWhereInterpretingLands) {
  // l: LDA $0060; BEQ l in WRAM, the LDA reading live low work RAM.
  Put(0x3000, {0xAD, 0x60, 0x00, 0xF0, 0xFB});
  g_ram[0x60] = 0;
  // Distinct register values, so that a replay restoring one register from
  // another's place shows.
  g_cpu.X = 0x12;
  g_cpu.Y = 0x34;
  g_cpu.D = 0x5678;
  // Both slices start from the same machine: beam, refresh and bridge state
  // come back with the rollback blob.
  std::vector<uint8_t> blob(RtlRollbackSnapshotBound());
  blob.resize(RtlRollbackSaveToMemory(blob.data(), blob.size()));
  ASSERT_FALSE(blob.empty());
  auto slice = [&](bool replay) {
    EXPECT_TRUE(RtlRollbackLoadFromMemory(blob.data(), blob.size()));
    interp_bridge_clear_idle_polls();
    if (replay) {
      EXPECT_EQ(interp_bridge_set_idle_poll(0x7E3000), 1);
    }
    uint64_t ring0 = g_resume_ring_n, steps0 = g_interp_bridge_steps, reads0 = g_ib.continuous_read_epoch;
    interp_bridge_set_master_deadline(g_cpu.master_clock + 50000);
    EXPECT_EQ(interp_bridge_run_until_quiescent(&g_cpu, 0x7E3000), 1);
    interp_bridge_set_master_deadline(0);
    return SliceOutcome{g_cpu.master_clock, g_cpu.cycles, g_interp_bridge_steps - steps0,
                        interp_bridge_lle_resume_pc(), g_cpu.A, g_cpu.X, g_cpu.Y, g_cpu.S, g_cpu.D,
                        g_cpu.DB, cpu_mirrors_to_p(&g_cpu), g_cpu.flag_e, g_cpu.open_bus, SitesSince(ring0), g_ib.continuous_read_epoch - reads0};
  };
  SliceOutcome interp = slice(false);
  SliceOutcome replay = slice(true);
  EXPECT_EQ(interp.sites, "deadline/set");
  EXPECT_EQ(replay.sites, "deadline/set");
  EXPECT_EQ(replay.clock, interp.clock);
  EXPECT_EQ(replay.cycles, interp.cycles);
  EXPECT_EQ(replay.steps, interp.steps);  // a replayed step counts as a step
  EXPECT_EQ(replay.resume, interp.resume);
  EXPECT_EQ(replay.a, interp.a);
  EXPECT_EQ(replay.x, interp.x);
  EXPECT_EQ(replay.y, interp.y);
  EXPECT_EQ(replay.s, interp.s);
  EXPECT_EQ(replay.d, interp.d);
  EXPECT_EQ(replay.db, interp.db);
  EXPECT_EQ(replay.p, interp.p);
  EXPECT_EQ(replay.e, interp.e);
  EXPECT_EQ(interp.x, 0x12);
  EXPECT_EQ(interp.d, 0x5678);
  EXPECT_EQ(replay.open_bus, interp.open_bus);
  EXPECT_GT(interp.steps, 1000u);
  // The replay interpreted only the passes it needed to see the loop.
  EXPECT_GT(interp.live_reads, 800u);
  EXPECT_LT(replay.live_reads, 10u);
}

}  // namespace
