// The bridge's trace rings and reports: a loop's control edges merge into
// one record, the rings' dumps print the newest records oldest first with
// the counts asked for, the accessors refuse what is gone, the execution
// share, the trace dump at the step cap and the bad-PB trap (exit 43).
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "support/machine_helpers.h"
#include "cpu/bridge_trace.h"
#include "cpu/guest_stack.h"
#include "cpu/interp_bridge.h"
#include "cpu/interp_counters.h"
#include "cpu/interp_counters_local.h"
#include "machine/rtl.h"
#include "machine/snes.h"

namespace {

class BridgeTrace : public mtest::MachineTest {
 protected:
  void SetUp() override {
    ASSERT_NE(BootRom("bridge_calls"), nullptr);
    cpu_guest_scope_unwind();
    interp_bridge_guest_scope_unwind();
    saved_steps_ = g_itrace_recent_n;
    saved_edges_ = g_interp_edges_n;
    saved_resume_ = g_resume_ring_n;
    // Earlier tests of the process leave records behind, and a new edge
    // merges with an equal one among the last few: start from empty rings.
    std::memset(g_itrace_recent, 0, sizeof g_itrace_recent);
    std::memset(g_interp_edges, 0, sizeof g_interp_edges);
    std::memset(g_resume_ring, 0, sizeof g_resume_ring);
    g_itrace_recent_n = g_interp_edges_n = g_resume_ring_n = 0;
  }
  void TearDown() override {
    g_itrace_recent_n = saved_steps_;
    g_interp_edges_n = saved_edges_;
    g_resume_ring_n = saved_resume_;
    interp_bridge_set_master_deadline(0);
    interp_bridge_guest_scope_unwind();
    mtest::MachineTest::TearDown();
  }
  // Guest code in WRAM at $7E:3000, run natively with I set.
  static uint32_t PutCode(std::initializer_list<uint8_t> bytes) {
    std::memcpy(g_ram + 0x3000, bytes.begin(), bytes.size());
    g_cpu.flag_e = 0;
    g_cpu.flag_i = 1;
    g_cpu.S = 0x1FF0;
    cpu_mirrors_to_p(&g_cpu);
    return 0x7E3000;
  }
  // REP #$10; LDX #1001; l: DEX; BNE l; RTS - 1,000 taken branches.
  static uint32_t PutCountdown() { return PutCode({0xC2, 0x10, 0xA2, 0xE9, 0x03, 0xCA, 0xD0, 0xFD, 0x60}); }

  // Runs a dump into a temporary stream and returns its text.
  template <class F>
  static std::string Dump(F dump) {
    FILE *f = std::tmpfile();
    dump(f);
    std::fflush(f);
    std::rewind(f);
    std::string text;
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) text.append(buf, n);
    std::fclose(f);
    return text;
  }
  // The number in "last N" of the first header that starts with `tag`.
  static int Printed(const std::string &text, const char *tag) {
    size_t at = text.find(tag);
    if (at == std::string::npos) return -1;
    return std::atoi(text.c_str() + at + std::strlen(tag) + std::strlen(" last "));
  }

  uint64_t saved_steps_ = 0, saved_edges_ = 0, saved_resume_ = 0;
};

TEST_F(BridgeTrace, ALoopBranchingBackAThousandTimesLeavesOneBranchRecord) {
  uint32_t pc = PutCountdown();
  uint64_t edges = g_interp_edges_n, steps = g_itrace_recent_n;
  ASSERT_EQ(interp_bridge_run(&g_cpu, pc), 1);
  // The run's entry and the merged branch; the 16-bit LDX's fall-through
  // and the not-taken BNE make no edge.
  ASSERT_EQ(g_interp_edges_n - edges, 2u);
  InterpEdgeRecord entry, branch;
  ASSERT_EQ(interp_bridge_edge_get(edges, &entry), 1);
  ASSERT_EQ(interp_bridge_edge_get(edges + 1, &branch), 1);
  EXPECT_EQ(entry.from, 0u);
  EXPECT_EQ(entry.to, 0x7E3000u);
  EXPECT_STREQ(interp_bridge_edge_kind_name(entry.kind), "entry");
  EXPECT_EQ(branch.from, 0x7E3006u);
  EXPECT_EQ(branch.to, 0x7E3005u);
  EXPECT_EQ(branch.count, 1000u);
  EXPECT_EQ(branch.opcode, 0xD0);
  EXPECT_STREQ(interp_bridge_edge_kind_name(branch.kind), "branch");
  // REP, LDX, 1,001 times DEX and BNE, RTS: one recent-step record each.
  EXPECT_EQ(g_itrace_recent_n - steps, 2005u);
  const InterpRecentStep &last = g_itrace_recent[(g_itrace_recent_n - 1) % kInterpRecentSteps];
  EXPECT_EQ(last.pc, 0x7E3008u);
  EXPECT_EQ(last.opcode, 0x60);
}

// The look back covers exactly the last 8 records wherever the ring's write
// position stands: at the start, in the middle, just past a wrap (where the
// last 8 straddle the ring's end) and after many wraps.
TEST_F(BridgeTrace, AnEdgeMergesOnlyWithAnEqualOneAmongTheLastEight) {
  for (uint64_t start : {0ull, 3ull, 8ull, 100ull, 16380ull, 16383ull, 16384ull * 3 + 2}) {
    SCOPED_TRACE(start);
    std::memset(g_interp_edges, 0, sizeof g_interp_edges);
    g_interp_edges_n = start;
    auto note = [](uint32_t i, uint8_t kind) { interp_edge_note(0x808000 + i, 0x818000 + i, kind, 0xD0, 0x1FF0); };
    auto count_at = [&](uint64_t offset) {
      InterpEdgeRecord e;
      return interp_bridge_edge_get(start + offset, &e) ? e.count : 0u;
    };
    for (uint32_t i = 0; i < 9; i++) note(i, kEdgeBranch);
    ASSERT_EQ(g_interp_edges_n, start + 9);
    note(1, kEdgeBranch);  // the 8th newest: merged
    EXPECT_EQ(g_interp_edges_n, start + 9);
    EXPECT_EQ(count_at(1), 2u);
    note(0, kEdgeBranch);  // the 9th newest: a new record
    EXPECT_EQ(g_interp_edges_n, start + 10);
    EXPECT_EQ(count_at(0), 1u);
    note(8, kEdgeJump);  // same ends, another kind: a new record
    EXPECT_EQ(g_interp_edges_n, start + 11);
    note(8, kEdgeBranch);  // now the 3rd newest: merged
    note(8, kEdgeJump);    // the newest
    EXPECT_EQ(g_interp_edges_n, start + 11);
    EXPECT_EQ(count_at(8), 2u);
    EXPECT_EQ(count_at(10), 2u);
    InterpEdgeRecord last;
    ASSERT_EQ(interp_bridge_edge_get(start + 10, &last), 1);
    EXPECT_EQ(last.from, 0x808008u);
    EXPECT_EQ(last.to, 0x818008u);
    EXPECT_EQ(last.kind, kEdgeJump);
  }
}

TEST_F(BridgeTrace, DumpsPrintTheNewestRecordsOldestFirst) {
  ASSERT_EQ(interp_bridge_run(&g_cpu, PutCountdown()), 1);
  unsigned long long total = static_cast<unsigned long long>(g_itrace_recent_n);
  const int f = static_cast<int>(snes_frame_counter);
  std::string steps = Dump([](FILE *f) { interp_bridge_dump_recent_steps(5, f); });
  char want[512];
  std::snprintf(want, sizeof want,
                "[interp_recent] last 5 interp steps (of %llu total):\n"
                "  f%-6d $7E3005 op=CA sp=1FF0\n"
                "  f%-6d $7E3006 op=D0 sp=1FF0\n"
                "  f%-6d $7E3005 op=CA sp=1FF0\n"
                "  f%-6d $7E3006 op=D0 sp=1FF0\n"
                "  f%-6d $7E3008 op=60 sp=1FF0\n",
                total, f, f, f, f, f);
  EXPECT_EQ(steps, want);
  std::string edges = Dump([](FILE *f) { interp_bridge_dump_recent_edges(2, f); });
  std::snprintf(want, sizeof want,
                "[interp_edges] last 2 control transfers (of %llu recorded):\n"
                "  f%-6d..%-6d %-8s $000000 -> $7E3000 op=00 sp=1FF0 x1\n"
                "  f%-6d..%-6d %-8s $7E3006 -> $7E3005 op=D0 sp=1FF0 x1000\n",
                static_cast<unsigned long long>(g_interp_edges_n), f, f, "entry", f, f, "branch");
  EXPECT_EQ(edges, want);
}

TEST_F(BridgeTrace, DumpCountsFollowWhatIsAvailable) {
  struct Case {
    uint64_t total;
    int count;
    int printed;
  } cases[] = {
      {3, 5, 3}, {3, 0, 3}, {3, -1, 3}, {3, 2, 2}, {0, 5, 0}, {10000, 0, 8192}, {10000, 9000, 8192}, {10000, 100, 100},
  };
  for (const Case &k : cases) {
    SCOPED_TRACE(testing::Message() << k.total << " " << k.count);
    g_itrace_recent_n = k.total;
    std::string text = Dump([&](FILE *f) { interp_bridge_dump_recent_steps(k.count, f); });
    EXPECT_EQ(Printed(text, "[interp_recent]"), k.printed);
    size_t lines = 0;
    for (char c : text) lines += c == '\n';
    EXPECT_EQ(lines, static_cast<size_t>(k.printed) + 1);
  }
  // The three dumps together: steps as asked, edges a quarter of that from
  // 4 on, and up to 64 resume records.
  g_itrace_recent_n = 10000;
  g_interp_edges_n = 20000;
  g_resume_ring_n = 100;
  struct Together {
    int count, steps, edges;
  } together[] = {{3, 3, 3}, {512, 512, 128}};
  for (const Together &k : together) {
    std::string text = Dump([&](FILE *f) { interp_bridge_dump_recent(k.count, f); });
    EXPECT_EQ(Printed(text, "[interp_recent]"), k.steps);
    EXPECT_EQ(Printed(text, "[interp_edges]"), k.edges);
    EXPECT_EQ(Printed(text, "[interp_resume]"), 64);
  }
}

TEST_F(BridgeTrace, AccessorsRefuseRecordsNotThereOrOverwritten) {
  g_interp_edges_n = 20000;
  g_resume_ring_n = 3000;
  InterpEdgeRecord e;
  std::memset(&e, 0xAB, sizeof e);
  InterpEdgeRecord untouched = e;
  EXPECT_EQ(interp_bridge_edge_get(20000, &e), 0);
  EXPECT_EQ(interp_bridge_edge_get(20000 - 16385, &e), 0);
  EXPECT_EQ(std::memcmp(&e, &untouched, sizeof e), 0);
  EXPECT_EQ(interp_bridge_edge_get(20000 - 16384, &e), 1);
  EXPECT_EQ(interp_bridge_edge_get(19999, nullptr), 0);
  ResumeRecord r;
  EXPECT_EQ(interp_bridge_resume_get(3000, &r), 0);
  EXPECT_EQ(interp_bridge_resume_get(3000 - 1025, &r), 0);
  EXPECT_EQ(interp_bridge_resume_get(3000 - 1024, &r), 1);
  EXPECT_EQ(interp_bridge_edge_capacity(), 16384u);
  EXPECT_EQ(interp_bridge_resume_capacity(), 1024u);
  EXPECT_STREQ(interp_bridge_edge_kind_name(0), "?");
  EXPECT_STREQ(interp_bridge_edge_kind_name(9), "?");
  EXPECT_STREQ(interp_bridge_edge_kind_name(7), "aot_call");
}

TEST_F(BridgeTrace, ExecutionShareIsTheInterpretedPartOfTheCpuCycles) {
  interp_counters::reset_for_test();
  ASSERT_EQ(interp_bridge_run(&g_cpu, PutCountdown()), 1);
  const uint64_t interp = interp816_cycles_total();
  ASSERT_GT(interp, 0u);
  struct Case {
    uint64_t cpu;
    const char *interp_pct, *aot_pct;
  } cases[] = {{0, "0.0000", "0.0000"}, {4 * interp, "25.0000", "75.0000"}, {interp / 2, "100.0000", "0.0000"}};
  for (const Case &k : cases) {
    SCOPED_TRACE(k.cpu);
    g_cpu.cycles = k.cpu;
    g_cpu.master_clock = 123456;
    snes_frame_counter = 7;
    std::string json = Dump([](FILE *f) { InterpExecutionShareDumpJson(f); });
    char want[512];
    std::snprintf(want, sizeof want,
                  "  \"execution_share\": {\"frame\": 7, \"interp_insns\": 2005, \"interp_cycles\": %llu, "
                  "\"cpu_cycles\": %llu, \"master_cycles\": 123456, \"interp_cycle_pct\": %s, \"aot_cycle_pct\": %s},\n",
                  static_cast<unsigned long long>(interp), static_cast<unsigned long long>(k.cpu), k.interp_pct,
                  k.aot_pct);
    EXPECT_EQ(json, want);
  }
}

class BridgeTraceDeath : public BridgeTrace {
 protected:
  void SetUp() override {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    BridgeTrace::SetUp();
  }
};

TEST_F(BridgeTraceDeath, BadProgramBankEndsTheProcessWithItsDumps) {
  EXPECT_EXIT(
      {
        setenv("DIDEDIRORO_TRAP_BADPB", "1", 1);
        itrace_reset_switches();
        // Bank $7E is no bad bank: this run returns.
        if (interp_bridge_run(&g_cpu, PutCode({0x60})) != 1) std::exit(1);
        interp_bridge_run(&g_cpu, 0xC08000);
        std::exit(2);
      },
      testing::ExitedWithCode(43),
      "\\[trap-badpb\\] interp entered PB=\\$C0 at pc=\\$C08000 op=\\$[0-9A-F]{2} frame=[0-9]+ sp=\\$[0-9A-F]{4} .* corrupted "
      "control transfer\n"
      "\\[interp_trace\\] BAIL entry=\\$C08000 total_steps=1\n"
      "\\[interp_trace\\] entry path:\n"
      "    \\[0\\] \\$C08000 op=\\$[0-9A-F]{2}\n"
      "\\[interp_trace\\] last 0 steps \\(the spin\\):\n"
      "\\[interp_recent\\] last [0-9]+ interp steps");
}

TEST_F(BridgeTraceDeath, StepCapWithTheTraceOnDumpsTheSpinInOrder) {
  EXPECT_EXIT(
      {
        setenv("DIDEDIRORO_INTERP_STEP_CAP", "1000", 1);
        setenv("DIDEDIRORO_INTERP_TRACE", "1", 1);
        itrace_reset_switches();
        // NOP; l: LDA $000000; BRA l - polls live low WRAM, never idle.
        uint32_t pc = PutCode({0xEA, 0xAF, 0x00, 0x00, 0x00, 0x80, 0xFA});
        interp_bridge_set_master_deadline(0);
        std::exit(interp_bridge_run_until_quiescent(&g_cpu, pc) == 0 ? 0 : 1);
      },
      testing::ExitedWithCode(0),
      "\\[interp_cap\\] edges: \\$000000>\\$7E3000\\(entry x1\\) \\$7E3005>\\$7E3001\\(branch x[0-9]+\\)\n"
      // The first read of the polled byte counts as progress: one more step.
      "\\[interp_trace\\] BAIL entry=\\$7E3000 total_steps=1001\n"
      "\\[interp_trace\\] entry path:\n"
      "    \\[0\\] \\$7E3000 op=\\$EA\n"
      "    \\[1\\] \\$7E3001 op=\\$AF\n"
      "    \\[2\\] \\$7E3005 op=\\$80\n"
      "(.|\n)*"
      "\\[interp_trace\\] last 48 steps \\(the spin\\):\n"
      "    \\$7E3001 op=\\$AF\n"
      "    \\$7E3005 op=\\$80\n"
      "    \\$7E3001 op=\\$AF\n"
      "(.|\n)*"
      "\\[interp_edges\\] last [0-9]+ control transfers");
}

// $7E:8000 JMP $3000; $7E:3000 COP #0 (the vector RTIs back); XCE; RTS.
int RunLowCopXce() {
  setenv("DIDEDIRORO_INTERP_TRACE", "1", 1);
  setenv("DIDEDIRORO_XCE_TRACE", "1", 1);
  itrace_reset_switches();
  std::memcpy(g_ram + 0x3000, "\x02\x00\xFB\x60", 4);
  std::memcpy(g_ram + 0x8000, "\x4C\x00\x30", 3);
  g_cpu.flag_e = 0;
  g_cpu.flag_i = 1;
  g_cpu.flag_c = 0;
  g_cpu.S = 0x1FF0;
  cpu_mirrors_to_p(&g_cpu);
  return interp_bridge_run(&g_cpu, 0x7E8000) == 1 ? 0 : 1;
}

TEST_F(BridgeTraceDeath, TraceReportsLowExecutionCopAndXce) {
  EXPECT_EXIT(std::exit(RunLowCopXce()),
      testing::ExitedWithCode(0),
      "\\[interp_low_exec\\] from=\\$7E8000/4C to=\\$7E3000 m=[01] x=[01] db=\\$[0-9A-F]{2} sp=\\$1FF0 "
      "a=\\$[0-9A-F]{4} prior: \\$7E8000/4C\n"
      "\\[interp_cop\\] pc=\\$7E3000 m=[01] x=[01] db=\\$[0-9A-F]{2} sp=\\$1FF0 a=\\$[0-9A-F]{4} prior: "
      "\\$7E8000/4C\n"
      "(.|\n)*"
      "\\[xce\\] f=[0-9]+ pc=\\$7E3002 e=0->0 sp=\\$1FF0\n");
}

}  // namespace

// Fall-through PCs decide which steps are control edges: a wrong length
// notes a spurious edge or hides a real one.  Each row is one addressing
// form whose length is easy to get wrong.
TEST(BridgeTraceFallThrough, InstructionLengthsByForm) {
  struct Case {
    uint8_t op;
    bool m8, x8;
    uint32_t len;
  } cases[] = {
      {0x5C, true, true, 4},   // JML long
      {0xDC, true, true, 3},   // JML [abs]
      {0x7C, true, true, 3},   // JMP (abs,X)
      {0x22, true, true, 4},   // JSL long
      {0x62, true, true, 3},   // PER
      {0x82, true, true, 3},   // BRL
      {0xC2, true, true, 2},   // REP #
      {0xA9, true, true, 2},   // LDA # with 8-bit A
      {0xA9, false, true, 3},  // LDA # with 16-bit A
      {0x89, false, true, 3},  // BIT # with 16-bit A
      {0xA2, true, false, 3},  // LDX # with 16-bit index
      {0xA2, false, true, 2},  // LDX # follows X, not M
      {0xE0, true, false, 3},  // CPX # with 16-bit index
      {0x44, true, true, 3},   // MVP
      {0xF4, true, true, 3},   // PEA
      {0xD4, true, true, 2},   // PEI
      {0x40, true, true, 1},   // RTI
      {0x6B, true, true, 1},   // RTL
      {0xAF, true, true, 4},   // LDA long
      {0xBF, true, true, 4},   // LDA long,X
      {0xB9, true, true, 3},   // LDA abs,Y
  };
  for (const Case &c : cases)
    EXPECT_EQ(interp_fall_through(0x808000, c.op, c.m8, c.x8), 0x808000 + c.len)
        << "op $" << std::hex << int(c.op) << " m8=" << c.m8 << " x8=" << c.x8;
  // The program counter wraps inside its bank.
  EXPECT_EQ(interp_fall_through(0x80FFFE, 0x5C, true, true), 0x800002u);
}
