// Registration and the frame: the table's slots in their order, the input
// word's sanitising, the first-frame multitap setting, the WRAM trace, and
// RtlReset of a running game.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "support/machine_helpers.h"
#include "machine/audio_lock.h"
#include "machine/cpu_regs.h"
#include "machine/joypad.h"
#include "cpu/guest_stack.h"
#include "machine/rtl.h"
#include "support/fs_fault.h"
#include "support/rom_runner.h"
#include "support/test_support.h"

using mtest::MachineTest;

namespace {

std::vector<std::string> g_calls;
uint32_t g_rewrite = 0;
bool g_allow = true;
uint32_t g_dumped_frame = 0;

bool PreFrame(uint32_t *input) {
  g_calls.push_back("pre");
  if (g_rewrite) *input = g_rewrite;
  return g_allow;
}
void RunFrame() { g_calls.push_back("run"); }
void PostFrame() { g_calls.push_back("post"); }
void Dump(uint32_t frame, const uint8_t *) {
  g_calls.push_back("dump");
  g_dumped_frame = frame;
}

class RtlFrame : public MachineTest {
 protected:
  RtlGameInfo table{};
  void SetUp() override {
    g_calls.clear();
    g_rewrite = 0;
    g_allow = true;
    table.title = "frametest";
    table.pre_frame = PreFrame;
    table.run_frame = RunFrame;
    table.post_frame = PostFrame;
    RtlRegisterGame(&table);
    BootRom("map_lorom");
  }
  void TearDown() override {
    g_framedump_callback = nullptr;
    RtlRegisterGame(nullptr);
    MachineTest::TearDown();
  }
};

}  // namespace

TEST_F(RtlFrame, SlotsRunInOrderAndASkippedFrameChangesNothing) {
  EXPECT_STREQ(rtl_game_title(), "frametest");
  g_framedump_callback = Dump;
  uint32_t before = snes_frame_counter;
  EXPECT_EQ(RtlRunFrame(0), 0);
  EXPECT_EQ(g_calls, (std::vector<std::string>{"pre", "run", "dump", "post"}));
  EXPECT_EQ(g_dumped_frame, before);  // told before the counter moves
  EXPECT_EQ(snes_frame_counter, before + 1);
  EXPECT_TRUE(rtl_on_guest_main_thread());

  g_calls.clear();
  g_allow = false;
  RtlRunFrame(0x123);
  EXPECT_EQ(g_calls, std::vector<std::string>{"pre"});
  EXPECT_EQ(snes_frame_counter, before + 1);
  EXPECT_EQ(g_snes->pad1State, 0);  // the skipped frame's input never arrived
}

TEST_F(RtlFrame, InputWordIsSanitisedAndSplitIntoTwoPads) {
  struct Case {
    uint32_t input, pad1, pad2;
  };
  const Case cases[] = {
      {0x00000030, 0x000, 0x000},  // pad 1 up+down
      {0x000000C5, 0x005, 0x000},  // pad 1 left+right, B and Select kept
      {0x00030000, 0x000, 0x000},  // pad 2 up+down
      {0x000C0A00, 0xA00, 0x000},  // pad 2 left+right
      {0xFF8A1F5F, 0xF5F, 0x8A1},  // up and left alone pass; 12 bits each; bits 24-31 ignored
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.input);
    RtlRunFrame(c.input);
    EXPECT_EQ(g_snes->pad1State, c.pad1);
    EXPECT_EQ(g_snes->pad2State, c.pad2);
    EXPECT_EQ(RtlGetPadState(0), c.pad1);
    EXPECT_EQ(RtlGetPadState(1), c.pad2);
  }
  // pre_frame may rewrite the word; sanitising applies to what it left.
  g_rewrite = 0x030031;
  RtlRunFrame(0);
  EXPECT_EQ(g_snes->pad1State, 0x001);
  EXPECT_EQ(g_snes->pad2State, 0x000);
}

TEST_F(RtlFrame, FrameOpensTheAudioTimelineAtTheCpuClock) {
  g_cpu.master_clock += 12345;
  uint64_t at = g_cpu.master_clock;
  RtlRunFrame(0);
  EXPECT_TRUE(rtl_apu_frame_timeline_active());
  EXPECT_EQ(g_apu_frame_start_master, at);
}

// The multitap setting and the traces are read at the first frame of the
// process, so each case runs in a process of its own.
class RtlFirstFrame : public RtlFrame {
 protected:
  void SetUp() override {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    RtlFrame::SetUp();
  }
};

TEST_F(RtlFirstFrame, MultitapSettingAppliesAtTheFirstFrameOnly) {
  struct Case {
    const char *value;
    bool p1, p2;
    const char *line;
  };
  const Case cases[] = {
      {"port1", true, false, "multitap port1=1 port2=0 \\(5 seats\\)"},
      {"2", false, true, "multitap port1=0 port2=1 \\(5 seats\\)"},
      {"both", true, true, "multitap port1=1 port2=1 \\(8 seats\\)"},
      {"sideways", false, false, "SNES_MULTITAP=sideways not understood"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.value);
    EXPECT_EXIT(
        {
          setenv("SNES_MULTITAP", c.value, 1);
          RtlRunFrame(0);
          bool ok = RtlGetMultitap(0) == c.p1 && RtlGetMultitap(1) == c.p2;
          setenv("SNES_MULTITAP", "both", 1);  // a later frame never looks again
          RtlSetMultitap(0, c.p1);
          RtlRunFrame(0);
          ok = ok && RtlGetMultitap(1) == c.p2;
          std::exit(ok ? 0 : 3);
        },
        testing::ExitedWithCode(0), c.line);
  }
}

// A trace whose write fails is told, and the lines of earlier runs stay
// without a cut line of this one.
TEST_F(RtlFirstFrame, AWramTraceThatCannotBeWrittenIsToldAndTakesBackThisRun) {
  const std::string path = "rtl_frame_failing_trace.jsonl";
  ASSERT_TRUE(skvtest::WriteFileBytes(path, "earlier\n", 8));
  EXPECT_EXIT(
      {
        skvtest::InstallFsFault(skvtest::FsFault::kShortWrite, path.c_str());
        setenv("DIDEDIRORO_WRAM_TRACE_FILE", path.c_str(), 1);
        RtlRunFrame(0);
        std::exit(0);
      },
      testing::ExitedWithCode(0),
      "\\[ram_trace\\] cannot write '/[^']*/rtl_frame_failing_trace.jsonl': File too large; what this run added to it "
      "was taken back\n");
  EXPECT_EQ(skvtest::ReadText(path), "earlier\n");
  std::remove(path.c_str());
}

TEST_F(RtlFirstFrame, WramTraceWritesAllBytesOnceThenOnlyChanges) {
  // The child process re-runs this body, so the path must not depend on it.
  const std::string path = "rtl_frame_wram_trace.jsonl";
  std::remove(path.c_str());
  EXPECT_EXIT(
      {
        setenv("DIDEDIRORO_WRAM_TRACE_FILE", path.c_str(), 1);
        g_ram[0x0005] = 0x12;
        RtlRunFrame(0);
        g_ram[0x0005] = 0x34;
        g_ram[0x1FFF] = 0x01;
        g_ram[0x2000] = 0x99;  // beyond the traced 8 KiB
        RtlRunFrame(0);
        std::exit(0);
      },
      testing::ExitedWithCode(0), "");
  std::vector<uint8_t> bytes;
  ASSERT_TRUE(skvtest::ReadFileBytes(path, bytes));
  std::string text(bytes.begin(), bytes.end());
  size_t lines = 0;
  for (char ch : text) lines += ch == '\n';
  EXPECT_EQ(lines, 8192u + 2);
  EXPECT_NE(text.find("{\"f\":1,\"adr\":\"0x00005\",\"old\":\"0x00\",\"val\":\"0x12\"}\n"), std::string::npos);
  EXPECT_NE(text.find("{\"f\":2,\"adr\":\"0x00005\",\"old\":\"0x12\",\"val\":\"0x34\"}\n"), std::string::npos);
  EXPECT_NE(text.find("{\"f\":2,\"adr\":\"0x01fff\",\"old\":\"0x00\",\"val\":\"0x01\"}\n"), std::string::npos);
  EXPECT_EQ(text.find("0x02000"), std::string::npos);
  std::remove(path.c_str());
}

// RtlReset in the middle of a running frame: WRAM cleared, the game's
// reset hook restarts the CPU, battery SRAM kept or cleared by the flag.
TEST(RtlReset, RestartsARunningGameKeepingOrClearingSram) {
  skvtest::RomRunner r;
  ASSERT_TRUE(r.BootRom("io_reset"));
  for (int i = 0; i < 3; i++) r.Frame();
  skvtest::RomResult res = r.Result();
  ASSERT_EQ(res.status, skvtest::kRomPass);
  EXPECT_EQ(res.data[0], 1);   // first boot
  EXPECT_GE(res.data[0x10], 2);  // NMIs counted
  for (int i = 0; i < 2000; i++) r.Step();  // part-way into the next frame
  Snes *s = r.snes();
  ASSERT_GT(s->vPos, 0);
  g_ram[0x1000] = 0xAA;
  RtlReset(1);
  EXPECT_EQ(g_ram[0x1000], 0);
  EXPECT_EQ(snes_frame_counter, 0u);
  EXPECT_EQ(s->vPos, 0);
  EXPECT_EQ(s->hPos, 0);
  EXPECT_LE(g_cpu.master_clock - s->beamClock, 16u);  // aligned, then the reset hook's vector fetch
  EXPECT_EQ(s->cpu->e, 0);
  EXPECT_EQ(s->cpu->sp, 0x01FF);
  r.Frame();
  res = r.Result();
  EXPECT_EQ(res.data[0], 2);  // SRAM kept: second boot
  EXPECT_EQ(s->cart->sram[0], 2);
  for (int i = 0; i < 100; i++) r.Step();
  RtlReset(0);
  EXPECT_EQ(s->cart->sram[0], 0);
  r.Frame();
  EXPECT_EQ(r.Result().data[0], 1);  // SRAM cleared: counts from 1 again
}

namespace {
// A music player as the host's descriptor makes one: its third slot is
// the reset function.
struct FakeSpcPlayer {
  void *slots[2] = {};
  void (*reset)(void *) = [](void *self) {
    auto *p = static_cast<FakeSpcPlayer *>(self);
    p->resets++;
    p->lock_depth = RtlApuLockDepth();
  };
  int resets = 0, lock_depth = -1;
};
}  // namespace

TEST(RtlReset, ResetsTheHostsMusicPlayerUnderTheAudioLock) {
  skvtest::RomRunner r;
  ASSERT_TRUE(r.BootRom("io_reset"));
  r.Frame();
  FakeSpcPlayer player;
  g_spc_player = &player;
  RtlReset(1);
  EXPECT_EQ(player.resets, 1);
  EXPECT_GE(player.lock_depth, 1);
  EXPECT_EQ(RtlApuLockDepth(), 0);
  player.lock_depth = -1;
  RtlResetSpcPlayer();  // the host's call after creating it
  EXPECT_EQ(player.resets, 2);
  EXPECT_GE(player.lock_depth, 1);
  player.reset = nullptr;  // a player without a reset entry is left alone
  RtlReset(1);
  EXPECT_EQ(player.resets, 2);
  g_spc_player = nullptr;
  RtlReset(1);  // none: nothing to call
}

namespace {
uint64_t s_late_ms;
uint64_t LateClock() { return s_late_ms; }
}  // namespace

// A frame that returned leaves no armed watchdog behind: guest code run
// after it (a driver's draw) would otherwise jump into the finished frame.
TEST_F(RtlFrame, TheWatchdogIsDisarmedWhenTheFrameReturns) {
  WatchdogSetTimeoutMs(1);
  WatchdogSetClockForTest(LateClock);
  s_late_ms = 0;
  RtlRunFrame(0);
  RtlRunFrame(0);  // the frame counter is past 0, where the watchdog is quiet
  s_late_ms = 1000000;
  for (int i = 0; i < 30000; i++) WatchdogCheck();  // a jump here would crash the test
  EXPECT_EQ(g_watchdog_tripped, 0);
  WatchdogSetClockForTest(nullptr);
  WatchdogSetTimeoutMs(0);
}
