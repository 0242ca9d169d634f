// Run-ahead: the frames setting and its messages, the frame loop on a
// running machine (speculative frames, the capture order, the rollback to
// the real frame), the game's refusals and a failed rollback load.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "cpu/cpu_state.h"
#include "cpu/interp816.h"
#include "features/runahead.h"
#include "machine/audio_sync.h"
#include "machine/rollback.h"
#include "machine/rtl.h"
#include "machine/saveload.h"
#include "machine/snapshot.h"
#include "machine/snes.h"
#include "support/rom_runner.h"

namespace {

// Takes a plain function pointer, so a call that needs an argument has to go through a wrapper
// such as SetTo. Calls cannot be nested, because gtest allows one stderr capture at a time; the
// fixture tests, which hold a capture open, use Messages instead.
std::string Printed(void (*fn)()) {
  testing::internal::CaptureStderr();
  fn();
  return testing::internal::GetCapturedStderr();
}

// Carries the argument for SetTo, since Printed can pass none. Set it before each Printed(SetTo).
int s_set_to;
void SetTo() { snes_runahead_set_frames(s_set_to); }

}  // namespace

TEST(Runahead, FramesAreClampedAndAChangeIsToldOnce) {
  struct Case {
    const char *env;  // null: the setting itself
    int frames;
    const char *printed;
    int stored;
  } cases[] = {
      {nullptr, 9, "[runahead] 4 frame(s)\n", 4}, {nullptr, 9, "", 4},
      {nullptr, -1, "[runahead] 0 frame(s) (off)\n", 0}, {nullptr, 0, "", 0},
      {nullptr, 2, "[runahead] 2 frame(s)\n", 2}, {"3", 0, "[runahead] 3 frame(s)\n", 3},
      {"", 0, "", 3},  // empty: not given
      {"fast", 0, "[runahead] 0 frame(s) (off)\n", 0},
      {"1", 0, "[runahead] 1 frame(s)\n", 1},
  };
  // The rows run in order on one process-wide setting, so each depends on the value the row before
  // left. The first 9 is clamped to 4 and reported; the second clamps to 4 again, finds no change
  // and prints nothing. Rows with an environment string ignore their frames column.
  for (const Case &c : cases) {
    SCOPED_TRACE(std::string(c.env ? c.env : "setting") + " " + std::to_string(c.frames));
    if (c.env) {
      setenv("DIDEDIRORO_RUNAHEAD", c.env, 1);
      EXPECT_EQ(Printed(snes_runahead_configure), c.printed);
    } else {
      s_set_to = c.frames;
      EXPECT_EQ(Printed(SetTo), c.printed);
    }
    EXPECT_EQ(snes_runahead_frames(), c.stored);
  }
  unsetenv("DIDEDIRORO_RUNAHEAD");
  EXPECT_EQ(Printed(snes_runahead_configure), "") << "unset: the setting stays";
  EXPECT_EQ(snes_runahead_frames(), 1);
  // Leaves run-ahead off, since the setting outlives this test.
  s_set_to = 0;
  Printed(SetTo);
}

namespace {

// A machine on the pad test ROM whose game table also carries what lives
// outside the chips (the interpreter and the CPU record with its clocks),
// so that a rollback puts the whole guest back.
struct Calls {
  std::vector<int> flags;           // capture flags in order
  int frames_run = 0;               // frames through the game's pre-frame hook
  std::vector<uint32_t> ram_at_show;  // WRAM CRC at the flag-1 capture
  uint32_t counter_at_show = 0;
  uint32_t cursor_at_real = 0;
  uint64_t bound_answer = 1;  // the game's rollback-bound answer
  bool refuse_load = false;
};
Calls g;
Interp816 *g_interp;

// Works on a copy so that the live record keeps its RAM pointer. The pointer is nulled in the copy
// because a host address has no meaning in a saved image.
void ExtSave(SaveLoadInfo *sli) {
  CpuState c = g_cpu;
  c.ram = nullptr;
  sli->copy(sli, &c, sizeof c);
  interp816_saveload(g_interp, sli);
}
// Mirrors ExtSave: the same two items in the same order, or the bytes would be read into the wrong
// places.
void ExtLoad(SaveLoadInfo *sli, int) {
  CpuState c;
  sli->copy(sli, &c, sizeof c);
  interp816_saveload(g_interp, sli);
  // A failed read leaves g_cpu as it was, because the record is filled in a local first. Only
  // after this check does it get the live RAM pointer back and replace the global.
  if (sli_failed(sli)) return;
  c.ram = g_ram;
  g_cpu = c;
}
bool PreFrame(uint32_t *) {
  g.frames_run++;
  return true;
}
uint64_t Bound() { return g.bound_answer; }
// A one-byte extension, so that the game's load has something to refuse.
uint64_t ExtRollbackSave(uint8_t *buffer, uint64_t capacity) {
  if (capacity < 1) return 0;
  buffer[0] = 0x5A;
  return 1;
}
bool ExtRollbackLoad(const uint8_t *, uint64_t) { return !g.refuse_load; }

// Despite the name this is a 32-bit FNV-1a hash over the whole of WRAM, not a CRC. It only serves
// to tell whether two moments hold equal memory.
uint32_t RamCrc() {
  uint32_t h = 2166136261u;
  for (size_t i = 0; i < kWramSize; i++) h = (h ^ g_ram[i]) * 16777619u;
  return h;
}

// Flag 0 arrives at the real frame and flag 1 at the frame to be shown, so each flag samples the
// state that the test later compares with the machine after rollback.
int Capture(void *context, int flag) {
  EXPECT_EQ(context, &g);
  g.flags.push_back(flag);
  if (flag == 0) g.cursor_at_real = RtlAudioProducerCursor();
  if (flag == 1) {
    g.ram_at_show.push_back(RamCrc());
    g.counter_at_show = snes_frame_counter;
  }
  return 1;
}

// Keeps a stderr capture open from SetUp to TearDown, so run-ahead messages can be read at any
// point with Messages.
class RunaheadMachine : public testing::Test {
 protected:
  skvtest::RomRunner runner;
  RtlGameInfo table{};
  static constexpr uint32_t kStart = 0x008;  // START held

  void SetUp() override {
    g = Calls{};
    ASSERT_TRUE(runner.BootRom("capture_pad"));
    g_interp = runner.cpu();
    // Copied only after the ROM has booted, so the hooks below replace single entries and the rest
    // of the game's table stays in force.
    table = *g_rtl_game_info;
    table.snapshot_save = ExtSave;
    table.snapshot_load = ExtLoad;
    table.pre_frame = PreFrame;
    table.rollback_bound = Bound;
    table.rollback_save = ExtRollbackSave;
    table.rollback_load = ExtRollbackLoad;
    RtlRegisterGame(&table);
    snes_runahead_set_capture(Capture, &g);
    testing::internal::CaptureStderr();
  }
  void TearDown() override {
    snes_runahead_set_frames(0);
    snes_runahead_shutdown();
    RtlSetSpeculativeFrame(false);
    testing::internal::GetCapturedStderr();
  }
  // Returns what was printed since the last call and starts a new capture at once, because
  // TearDown expects one to be open. Calling it for its effect alone discards earlier output.
  static std::string Messages() {
    std::string s = testing::internal::GetCapturedStderr();
    testing::internal::CaptureStderr();
    return s;
  }
  // WRAM after each of n straight frames from the present moment, which is
  // then put back.
  std::vector<uint32_t> StraightRun(int n) {
    // The call with a null buffer asks for the size; the second call writes the image, which is
    // then cut to the length actually written.
    std::vector<uint8_t> image(size_t(RtlSaveSnapshotToMemory(nullptr, 0)));
    image.resize(size_t(RtlSaveSnapshotToMemory(image.data(), image.size())));
    uint32_t counter = snes_frame_counter;
    std::vector<uint32_t> crcs;
    for (int i = 0; i < n; i++) {
      runner.Frame(kStart);
      crcs.push_back(RamCrc());
    }
    EXPECT_TRUE(RtlLoadSnapshotFromMemory(image.data(), image.size()));
    // The counter is restored separately from the snapshot, and the hook count is cleared so that
    // these trial frames do not show up in a test's own count.
    snes_frame_counter = counter;
    g.frames_run = 0;
    return crcs;
  }
};

}  // namespace

TEST_F(RunaheadMachine, ShowsFrameTPlusNAndPutsTheMachineBackAtT) {
  for (int i = 0; i < 9; i++) runner.Frame(kStart);
  std::vector<uint32_t> straight = StraightRun(3);  // frames t, t + 1, t + 2
  ASSERT_NE(straight[0], straight[2]) << "the ROM changes WRAM from frame to frame";
  const uint32_t counter = snes_frame_counter;

  snes_runahead_set_frames(2);
  EXPECT_EQ(snes_runahead_active(), 1);
  EXPECT_EQ(snes_runahead_run_frame(kStart), 1);
  EXPECT_EQ(g.flags, (std::vector<int>{0, 1}));
  // With a setting of 2 that is 1 real frame plus 2 speculative ones. The middle one leaves no
  // entry in the flags.
  EXPECT_EQ(g.frames_run, 3) << "the real frame, one never captured, the shown one";
  ASSERT_EQ(g.ram_at_show.size(), 1u);
  EXPECT_EQ(g.ram_at_show[0], straight[2]) << "the picture shown is frame t + 2's";
  EXPECT_EQ(g.counter_at_show, counter + 3);
  EXPECT_EQ(RamCrc(), straight[0]) << "the machine is back at frame t";
  EXPECT_EQ(snes_frame_counter, counter + 1);
  // The cursor was sampled at the flag 0 capture, so equality shows that the speculative frames
  // left the audio position where the real frame put it.
  EXPECT_EQ(RtlAudioProducerCursor(), g.cursor_at_real);
  EXPECT_FALSE(RtlSpeculativeFrame());
  EXPECT_NE(Messages().find("[runahead] snapshot buffer is "), std::string::npos);

  // The next frame carries on from t: it shows t + 3 and stays at t + 1.
  g.ram_at_show.clear();
  std::vector<uint32_t> next = StraightRun(3);
  EXPECT_EQ(snes_runahead_run_frame(kStart), 1);
  EXPECT_EQ(g.ram_at_show[0], next[2]);
  EXPECT_EQ(RamCrc(), next[0]);
  EXPECT_EQ(Messages(), "") << "the buffer is reused";
}

TEST_F(RunaheadMachine, OffOrWithoutACaptureTheFrameIsLeftToTheCaller) {
  const uint32_t counter = snes_frame_counter;
  EXPECT_EQ(snes_runahead_run_frame(kStart), 0);
  EXPECT_EQ(snes_runahead_active(), 0);
  snes_runahead_set_capture(nullptr, nullptr);
  snes_runahead_set_frames(3);
  // Discards the line announcing 3 frames, so that the next check sees only the message about the
  // absent capture.
  Messages();
  EXPECT_EQ(snes_runahead_run_frame(kStart), 0);
  EXPECT_EQ(snes_runahead_frames(), 0);
  EXPECT_EQ(snes_frame_counter, counter) << "nothing ran";
  EXPECT_EQ(Messages(), "[runahead] host provided no frame capture; disabling run-ahead\n");
  snes_runahead_set_frames(3);
  snes_runahead_run_frame(kStart);
  EXPECT_EQ(Messages(), "[runahead] 3 frame(s)\n") << "told once per process";
}

TEST_F(RunaheadMachine, ARunOfRefusalsSwitchesItOffAtTheHundredAndTwentieth) {
  snes_runahead_set_frames(1);
  // An ASSERT inside the lambda ends only the lambda, not the whole test.
  const auto refused_frames = [&](int n) {
    g.bound_answer = 0;
    for (int i = 0; i < n; i++) {
      g.flags.clear();
      g.frames_run = 0;
      ASSERT_EQ(snes_runahead_run_frame(kStart), 1);
      ASSERT_EQ(g.flags, std::vector<int>{1}) << "presented without speculation";
      ASSERT_EQ(g.frames_run, 1);
    }
  };
  refused_frames(119);
  g.bound_answer = 1;
  EXPECT_EQ(snes_runahead_run_frame(kStart), 1);  // permission: the count restarts
  // Without the restart, the first of these would be refusal 120 and switch run-ahead off. As it
  // is, they reach 119 again, and the single refusal further down is the 120th.
  refused_frames(119);
  EXPECT_EQ(snes_runahead_frames(), 1);
  Messages();
  refused_frames(1);
  EXPECT_EQ(snes_runahead_frames(), 0);
  EXPECT_EQ(Messages(), "[runahead] this build cannot rewind the game's execution position; disabling run-ahead\n");
}

TEST_F(RunaheadMachine, AFailedRollbackLoadSwitchesItOffAndKeepsTheCounterWithTheMachine) {
  snes_runahead_set_frames(2);
  const uint32_t counter = snes_frame_counter;
  g.refuse_load = true;
  Messages();
  EXPECT_EQ(snes_runahead_run_frame(kStart), 1);
  EXPECT_NE(Messages().find("[runahead] rollback load FAILED; disabling run-ahead (the guest has advanced 2 extra "
                            "frame(s))\n"),
            std::string::npos);
  EXPECT_EQ(snes_runahead_frames(), 0);
  // One real frame and two speculative ones: with no rollback, the counter must not be put back to
  // counter + 1.
  EXPECT_EQ(snes_frame_counter, counter + 3) << "the machine ran three frames and its counter says so";
  EXPECT_FALSE(RtlSpeculativeFrame());
  EXPECT_EQ(g.flags, (std::vector<int>{0, 1}));
  ASSERT_EQ(g.ram_at_show.size(), 1u);
  EXPECT_EQ(RamCrc(), g.ram_at_show[0]) << "the machine stays where the speculation left it";
  EXPECT_EQ(snes_runahead_run_frame(kStart), 0) << "off now";
}
