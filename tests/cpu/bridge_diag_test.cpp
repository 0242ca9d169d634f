// The run loop's diagnostics: the "[ibr]" lines of a watched run (its
// start PC in DIDEDIRORO_IBRWATCH during DIDEDIRORO_IBRWATCH_FRAME), the PC
// trace, the direct-page trace, the per-step cycle watch, the yield-stack
// line of a consumed yield unwind, and the write-log scope of the fallback
// target.  The switches are read once per process, so every configuration
// runs in a child (death-test "threadsafe" style re-runs the test binary).
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "cpu/dispatch.h"
#include "cpu/guest_stack.h"
#include "cpu/interp_bridge.h"
#include "machine/rtl.h"
#include "machine/snes.h"
#include "support/test_support.h"

namespace {

// Runs body in a child with its standard error sent to a file; the text.
template <class Body>
std::string StderrOfChild(Body body) {
  // Named after the test, so that tests run side by side keep apart; the
  // child re-runs the test and names the same file.
  const std::string name =
      std::string("bridge_diag_") + testing::UnitTest::GetInstance()->current_test_info()->name() + ".txt";
  const char *path = name.c_str();
  std::remove(path);
  EXPECT_EXIT(
      {
        if (!std::freopen(path, "w", stderr)) std::exit(5);
        int rc = body();
        std::fflush(stderr);
        std::exit(rc);
      },
      testing::ExitedWithCode(0), "");
  std::string text = skvtest::ReadText(path);
  std::remove(path);
  return text;
}

void ExpectLines(const std::string &text, std::initializer_list<const char *> present,
                 std::initializer_list<const char *> absent = {}) {
  for (const char *line : present) EXPECT_NE(text.find(line), std::string::npos) << line << "\nin:\n" << text;
  for (const char *line : absent) EXPECT_EQ(text.find(line), std::string::npos) << line << "\nin:\n" << text;
}

struct Env {
  const char *name, *value;
};

// At $00:8100: yields at once, resuming the interpreter at $7E:3020.
uint32_t yielding_routine(CpuState *c) {
  OvraneStackPush("bank_00_8100_M0X0");
  OvraneStackPopYield();
  return interp_bridge_lle_yield_unwind(c, 0x7E3020);
}

// Boots a machine in the child with the environment set, lays the code at
// $7E:3000 (and optional code at $7E:3020) and runs it as a plain run.
int RunInChild(std::initializer_list<Env> env, std::initializer_list<uint8_t> code,
               std::initializer_list<uint8_t> at3020 = {}, uint32_t frame = 0) {
  for (const Env &e : env) setenv(e.name, e.value, 1);
  std::vector<uint8_t> rom = skvtest::LoadRom("bridge_calls");
  if (rom.empty() || !SnesInit(rom.data(), rom.size())) return 3;
  static DispatchEntry table[] = {
      {0x008100, {yielding_routine, yielding_routine, yielding_routine, yielding_routine}, 0}};
  cpu_select_program(table, 1, nullptr, 0);
  std::memcpy(g_ram + 0x3000, code.begin(), code.size());
  if (at3020.size()) std::memcpy(g_ram + 0x3020, at3020.begin(), at3020.size());
  snes_frame_counter = frame;
  g_cpu.S = 0x01F0;
  g_cpu.D = 0;
  g_cpu.flag_i = 1;
  cpu_mirrors_to_p(&g_cpu);
  return interp_bridge_run(&g_cpu, 0x7E3000) == 1 ? 0 : 4;
}

class BridgeDiag : public ::testing::Test {
 protected:
  void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

// JSR $3010; RTS / $3010: RTS -- an interpreted call and both returns.
#define CALL_AND_RETURN {0x20, 0x10, 0x30, 0x60, 0xEA, 0xEA, 0xEA, 0xEA, 0xEA, 0xEA, 0xEA, 0xEA, 0xEA, 0xEA, 0xEA, 0xEA, 0x60}

TEST_F(BridgeDiag, WatchedRunsPrintTheirCallsAndReturnsInTheWatchedFrameOnly) {
  const std::initializer_list<const char *> lines = {
      "[ibr] ENTER frame=0 pc=$7E3000 s_exit=$01F0 cpu->S=$01F0\n",
      "[ibr] call op=$20 pc=$7E3000 -> $7E3010 (interp into target) sp=$01EE\n",
      "[ibr] ret  op=$60 pc=$7E3010 sp=$01F0 (s_enter=$01F0 exit=0)\n",
      "[ibr] ret  op=$60 pc=$7E3003 sp=$01F2 (s_enter=$01F0 exit=1)\n"};
  struct Case {
    const char *range, *frame;
    bool watched;
  } cases[] = {
      {"7e3000-7e3000", nullptr, true},
      {"7E2000-7E3000", "0x0", true},  // the frame is parsed with a base prefix
      {"7E3000-7E3000", "-1", true},   // any frame
      {"7E3000-7E3000", "3", false},
      {"7E3001-7E3FFF", nullptr, false},  // only the start PC is matched
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.range);
    std::string err = StderrOfChild([&] {
      if (c.frame) setenv("DIDEDIRORO_IBRWATCH_FRAME", c.frame, 1);
      return RunInChild({{"DIDEDIRORO_IBRWATCH", c.range}}, CALL_AND_RETURN);
    });
    if (c.watched) ExpectLines(err, lines);
    else ExpectLines(err, {}, {"[ibr]"});
  }
}

TEST_F(BridgeDiag, ConsumedYieldUnwindIsWatchedAndReportedPastTheDiagFrame) {
  // JSL $008100 (translated: yields to $7E:3020); RTS / $3020: RTL.
  std::string err = StderrOfChild([] {
    return RunInChild({{"DIDEDIRORO_IBRWATCH", "7E3000-7E3000"}, {"DIDEDIRORO_YIELD_STACK_DIAG", "1"}},
                      {0x22, 0x00, 0x81, 0x00, 0x60}, {0x6B}, 5390);
  });
  ExpectLines(err, {"[ibr] call op=$22 pc=$7E3000 -> $008100 sp_pre=$01ED aot_ret=1073741824 sp_post=$01ED\n",
                    "[yield_stack] frame=5390 bounce=$008100 sp_pre=$01ED sp_unwind=$01ED resume=$7E3020\n",
                    "[ibr] yield-unwind -> $7E3020 sp=$01ED yield_pc=$000000 sched=0 depth=1\n",
                    "[ibr] ret  op=$6B pc=$7E3020 sp=$01F0 (s_enter=$01F0 exit=0)\n",
                    "[ibr] ret  op=$60 pc=$7E3004 sp=$01F2 (s_enter=$01F0 exit=1)\n"});
  err = StderrOfChild([] {
    return RunInChild({{"DIDEDIRORO_YIELD_STACK_DIAG", "1"}}, {0x22, 0x00, 0x81, 0x00, 0x60}, {0x6B}, 5389);
  });
  ExpectLines(err, {}, {"[yield_stack]"});
}

TEST_F(BridgeDiag, PcTraceDirectPageTraceAndCycleWatch) {
  // NOP; PEA $1234; PLD; RTS
  std::string err = StderrOfChild([] {
    return RunInChild({{"DIDEDIRORO_INTERP_PCTRACE", "2"},
                       {"DIDEDIRORO_INTERP_DTRACE", "1"},
                       {"DIDEDIRORO_CYC_WATCH", "7E3001-7E3001"}},
                      {0xEA, 0xF4, 0x34, 0x12, 0x2B, 0x60});
  });
  ExpectLines(err,
              {"[pctrace] step=0 pc=7E3000 op=EA\n", "[pctrace] step=0 pre-runOpcode pc=7E3000\n",
               "[pctrace] step=0 post-runOpcode cyc=2 pc=7E:3001\n", "[pctrace] step=2 pc=7E3004 op=2B\n",
               "[pctrace] step=3 pre-runOpcode pc=7E3005\n",
               "[interp_d] f=0 pc=$7E3004 op=$2B D=$0000->$1234 S=$01EE->$01F0\n",
               "[cyc] f=0 pc=$7E3001 op=$F4 cyc=5 bus_xfers=5 "},
              {"[pctrace] step=1 pc=", "[cyc] f=0 pc=$7E3000", "[interp_d] f=0 pc=$7E3001"});
}

TEST_F(BridgeDiag, FallbackToTheWriteLogTargetIsAScopeOfItsOwn) {
  const std::string path = "bridge_diag_wlog.txt";
  struct Case {
    const char *target;
    bool scoped;
  } cases[] = {{"7E3000", true}, {"7E3001", false}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.target);
    std::remove(path.c_str());
    auto child = [&] {
      setenv("DIDEDIRORO_WLOG", path.c_str(), 1);
      setenv("DIDEDIRORO_WLOG_INTERP_TARGET", c.target, 1);
      std::vector<uint8_t> rom = skvtest::LoadRom("bridge_calls");
      if (rom.empty() || !SnesInit(rom.data(), rom.size())) return 3;
      const uint8_t code[] = {0xA9, 0xAB, 0x8D, 0x02, 0x00, 0x60};  // LDA #$AB; STA $0002; RTS
      std::memcpy(g_ram + 0x3000, code, sizeof code);
      g_cpu.S = 0x01F0;
      g_cpu.DB = 0;
      g_cpu.flag_i = 1;
      cpu_mirrors_to_p(&g_cpu);
      uint32_t r = interp_tier_dispatch_balanced(&g_cpu, 0x7E3000, 0x7E3000, 0x01F0, 2, 0);
      return r == 0 && g_ram[2] == 0xAB ? 0 : 4;
    };
    EXPECT_EXIT(std::exit(child()), testing::ExitedWithCode(0), "");
    std::string log = skvtest::ReadText(path);
    EXPECT_EQ(log.find("# CALL 0 interp:scoped_target") == 0, c.scoped) << log;
    EXPECT_EQ(log.find("00:0002=AB w1") != std::string::npos, c.scoped) << log;
  }
  std::remove(path.c_str());
}

}  // namespace
