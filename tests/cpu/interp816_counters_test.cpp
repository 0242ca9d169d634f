// Interpreter counters and the two profilers.  Each test starts from the
// process-start state (counters zero, switches unread) and sets the
// environment before the first step that reads it.

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "interp816_testbus.h"
#include "cpu/interp816.h"
#include "cpu/interp_counters.h"
#include "cpu/interp_counters_local.h"

namespace {

using interptest::FlatBus;

class Interp816Counters : public ::testing::Test {
 protected:
  void SetUp() override {
    unsetenv("DIDEDIRORO_PHASE_MS");
    unsetenv("DIDEDIRORO_INTERP_OPCODE_HIST");
    interp_counters::reset_for_test();
    interp_counters::set_host_counter(nullptr);
  }
  void TearDown() override { SetUp(); }

  // NOP at every address of bank $02, so steps run without end.
  Interp816 NopCpu() {
    memset(&bus.mem[0x020000], 0xEA, 0x10000);
    Interp816 c = bus.MakeCpu();
    c.k = 0x02;
    c.pc = 0x1000;
    return c;
  }
  FlatBus bus;
};

std::string CaptureDump(void (*dump)()) {
  testing::internal::CaptureStderr();
  dump();
  return testing::internal::GetCapturedStderr();
}

TEST_F(Interp816Counters, TotalsAndPagesCountExecutedInstructionsOnly) {
  bus.mem[0x7E80FF] = 0xEA;                               // NOP at the end of page $7E80
  bus.mem[0x7E8100] = 0xAD;                               // LDA $0000
  bus.mem[0x7E8103] = 0xCB;                               // WAI
  Interp816 c = bus.MakeCpu();
  c.k = 0x7E;
  c.pc = 0x80FF;
  c.e = 1;
  interp816_setFlags(&c, 0x34);
  for (int i = 0; i < 3; i++) interp816_runOpcode(&c);
  EXPECT_EQ(interp816_insns_total(), 3u);
  EXPECT_EQ(interp816_cycles_total(), 2u + 4u + 3u);
  EXPECT_EQ(interp816_page_insns(0x7E80), 1u);
  EXPECT_EQ(interp816_page_insns(0x7E81), 2u);
  EXPECT_EQ(interp816_page_cycles(0x7E81), 7u);

  interp816_runOpcode(&c);  // waiting
  c.nmiWanted = 1;
  interp816_runOpcode(&c);  // interrupt entry
  c.stopped = 1;
  interp816_runOpcode(&c);  // stopped
  EXPECT_EQ(interp816_insns_total(), 3u);
  EXPECT_EQ(interp816_cycles_total(), 9u);
  EXPECT_EQ(interp816_page_insns(0x0000), 0u);

  EXPECT_EQ(interp816_page_count(), 0x10000u);
  EXPECT_EQ(interp816_page_insns(0x10000), 0u);
  EXPECT_EQ(interp816_page_cycles(0x10000), 0u);
}

// The call count takes every step of every instance, those that execute
// nothing included, with the profilers off or on.
TEST_F(Interp816Counters, CallCountTakesEveryStepOfEveryInstance) {
  Interp816 a = NopCpu(), b = NopCpu();
  interp816_runOpcode(&a);
  interp816_runOpcode(&b);
  a.waiting = 1;
  interp816_runOpcode(&a);  // waiting
  a.nmiWanted = 1;
  interp816_runOpcode(&a);  // interrupt entry
  b.stopped = 1;
  interp816_runOpcode(&b);  // stopped
  EXPECT_EQ(interp_counters::s_interp816_opcodes_run, 5u);
  EXPECT_EQ(interp816_insns_total(), 2u);
  // The switch is read once; the reset has it read again, now on.
  setenv("DIDEDIRORO_PHASE_MS", "1", 1);
  interp_counters::reset_for_test();
  Interp816 c = NopCpu();
  for (int i = 0; i < 8; i++) interp816_runOpcode(&c);
  interp816_runOpcode(&b);  // still stopped
  EXPECT_EQ(interp_counters::s_interp816_opcodes_run, 9u);
  EXPECT_EQ(interp816_insns_total(), 8u);
  const std::string dump = CaptureDump(interp816_perf_dump);
  EXPECT_EQ(dump.substr(0, dump.find('\n')), "[phase] top interp PCs (sampled 1):") << "the profilers ran";
}

TEST_F(Interp816Counters, PcSamplerTakesEveryEighthStepWhenSwitchedOn) {
  Interp816 c = NopCpu();
  for (int i = 0; i < 16; i++) interp816_runOpcode(&c);  // switch unset: no samples
  EXPECT_EQ(CaptureDump(interp816_perf_dump), "[phase] top interp PCs (sampled 0):\n");

  interp_counters::reset_for_test();
  setenv("DIDEDIRORO_PHASE_MS", "", 1);  // present with any value turns it on
  c.pc = 0x1000;
  for (int i = 0; i < 7; i++) interp816_runOpcode(&c);
  EXPECT_EQ(CaptureDump(interp816_perf_dump), "[phase] top interp PCs (sampled 0):\n");
  interp816_runOpcode(&c);  // the 8th step samples the address it starts at
  EXPECT_EQ(CaptureDump(interp816_perf_dump), "[phase] top interp PCs (sampled 1):\n  $021007  1 (100.0%)\n");

  c.pc = 0x2000;
  for (int i = 0; i < 80; i++) interp816_runOpcode(&c);
  std::string out = CaptureDump(interp816_perf_dump);
  EXPECT_EQ(out.substr(0, out.find('\n')), "[phase] top interp PCs (sampled 10):");
  // Every sampled address is distinct; at most 16 lines follow the header.
  size_t lines = 0;
  for (char ch : out) lines += ch == '\n';
  EXPECT_EQ(lines, 11u);
  EXPECT_NE(out.find("  $022007  1 (10.0%)\n"), std::string::npos);  // 8th step of this run
  EXPECT_EQ(CaptureDump(interp816_perf_dump), "[phase] top interp PCs (sampled 0):\n");  // dump cleared
}

TEST_F(Interp816Counters, PcDumpRanksBucketsByCount) {
  setenv("DIDEDIRORO_PHASE_MS", "1", 1);
  // A two-instruction loop: BRA to itself is sampled at one address only.
  bus.mem[0x8000] = 0x80;
  bus.mem[0x8001] = 0xFE;
  Interp816 c = bus.MakeCpu();
  c.pc = 0x8000;
  for (int i = 0; i < 24; i++) interp816_runOpcode(&c);
  bus.mem[0x9000] = 0x80;
  bus.mem[0x9001] = 0xFE;
  c.pc = 0x9000;
  for (int i = 0; i < 8; i++) interp816_runOpcode(&c);
  EXPECT_EQ(CaptureDump(interp816_perf_dump),
            "[phase] top interp PCs (sampled 4):\n  $008000  3 (75.0%)\n  $009000  1 (25.0%)\n");
}

bool NoFrequency(int64_t *) { return false; }
bool NeverRead(int64_t *) { return false; }
bool Freq1000(int64_t *f) {
  *f = 1000;
  return true;
}
int64_t s_ticks;
bool ReadTicks(int64_t *t) {
  *t = s_ticks;
  return true;
}
// A nanosecond counter that moves one tick per read.
bool Freq1G(int64_t *f) {
  *f = 1000000000;
  return true;
}
bool TickPerRead(int64_t *t) {
  *t = s_ticks++;
  return true;
}

struct SwitchCase {
  const char *value;  // null: unset
  bool on;
};

TEST_F(Interp816Counters, OpcodeHistogramSwitchAndOneInSixtyFourSampling) {
  const SwitchCase cases[] = {{nullptr, false}, {"", false}, {"0", false}, {"0yes", false},
                              {"1", true},      {"yes", true}, {"on", true}};
  for (const SwitchCase &k : cases) {
    interp_counters::reset_for_test();
    if (k.value) setenv("DIDEDIRORO_INTERP_OPCODE_HIST", k.value, 1);
    else unsetenv("DIDEDIRORO_INTERP_OPCODE_HIST");
    const interp_counters::HostCounter ticking = {Freq1G, TickPerRead};
    interp_counters::set_host_counter(&ticking);
    Interp816 c = NopCpu();
    for (int i = 0; i < 129; i++) interp816_runOpcode(&c);  // samples at 1, 65 and 129
    std::string out = CaptureDump(interp816_opcode_hist_dump);
    EXPECT_EQ(out.compare(0, 24, k.on ? "[opcode_hist] samples=3 " : "[opcode_hist] samples=0 "), 0)
        << (k.value ? k.value : "(unset)") << ": " << out;
    if (k.on) {
      EXPECT_EQ(out, "[opcode_hist] samples=3 totalhost_ns=3\n  op=EA cnt=3 tot_ns=3 avg=1 (100.0%)\n");
    }
  }
}

TEST_F(Interp816Counters, HostClockScalesTicksAndIsZeroWhenUnavailable) {
  const interp_counters::HostCounter none = {NoFrequency, NeverRead};
  interp_counters::set_host_counter(&none);
  EXPECT_EQ(didediroro_host_now_ns(), 0u);
  EXPECT_EQ(didediroro_host_now_ns(), 0u);

  // Timed samples then add nothing.
  setenv("DIDEDIRORO_INTERP_OPCODE_HIST", "1", 1);
  Interp816 c = NopCpu();
  for (int i = 0; i < 65; i++) interp816_runOpcode(&c);
  // Ranked by time, all zero: opcode $00 (never run) comes first and ends the list.
  EXPECT_EQ(CaptureDump(interp816_opcode_hist_dump), "[opcode_hist] samples=2 totalhost_ns=0\n");

  const interp_counters::HostCounter khz = {Freq1000, ReadTicks};
  interp_counters::set_host_counter(&khz);
  s_ticks = 3;
  EXPECT_EQ(didediroro_host_now_ns(), 3000000u);  // a millisecond per tick

  interp_counters::set_host_counter(nullptr);
  uint64_t t0 = didediroro_host_now_ns(), t1 = didediroro_host_now_ns();
  EXPECT_GT(t0, 0u);
  EXPECT_GE(t1, t0);
}

}  // namespace
