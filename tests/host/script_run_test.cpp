// Whole runs driven by --script on SDL's dummy drivers, each in a child
// process (the desktop main changes the working directory and may end
// through Die): a script that presses a button the game waits for ends the
// run with status 0, one whose condition never holds times out with 3.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "host/host_main.h"
#include "util/digest.h"
#include "machine/joypad.h"
#include "machine/rtl.h"
#include "machine/snes.h"
#include "support/program_run.h"
#include "support/test_support.h"

namespace {

// The game's frame: six frames after it first sees A on pad 1 (counting
// that one) it sets $7E0200 to $42.
int s_frames_since_a;
void WatchForA() {
  if (RtlGetPadState(0) & 0x100 || s_frames_since_a) s_frames_since_a++;
  if (s_frames_since_a == 6) g_ram[0x200] = 0x42;
}
RtlGameInfo MakeGame() {
  RtlGameInfo g = {};
  g.title = "scripttest";
  g.run_frame = WatchForA;
  return g;
}
const RtlGameInfo kGame = MakeGame();

using Outcome = skvtest::ProgramOutcome;

class ScriptRun : public ::testing::Test {
 protected:
  void SetUp() override {
    std::vector<uint8_t> rom = skvtest::LoadRom("demo");
    ASSERT_FALSE(rom.empty());
    ASSERT_TRUE(skvtest::WriteFileBytes(dir.file("demo.sfc"), rom.data(), rom.size()));
    uint8_t digest[32];
    sha256_compute(rom.data(), rom.size(), digest);
    for (int i = 0; i < 32; i++) snprintf(sha + 2 * i, 3, "%02x", digest[i]);
  }

  Outcome Play(const std::string &script) {
    EXPECT_TRUE(skvtest::WriteFileBytes(dir.file("run.script"), script.data(), script.size()));
    return skvtest::RunProgramInChild(
        dir, "game", {dir.file("demo.sfc"), "--script", "run.script", "--exit-at-frame", "600"},
        {skvtest::EnvSet("SDL_VIDEODRIVER", "dummy"), skvtest::EnvSet("SDL_AUDIODRIVER", "dummy")},
        [this](int argc, char **argv) {
          SnesDesktopDescriptor d = {};
          d.display_name = "Script Test";
          d.rom_sha256 = sha;
          d.game_info = &kGame;
          return didediroro_desktop_main(&d, argc, argv);
        });
  }

  skvtest::TempDir dir;
  char sha[65] = {};
};

TEST_F(ScriptRun, PressUntilDumpQuitEndsWithStatusZero) {
  Outcome r = Play(
      "# the game sets $200 once it sees A\n"
      "wait 3\n"
      "press a 2\n"
      "until 200 == 42 30\n"
      "dump probe\n"
      "quit\n"
      "press b\n");  // never reached
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_NE(r.out.find("script: loaded 5 entries from '" + dir.file("run.script") + "'\n"), std::string::npos) << r.out;
  // The press reaches the guest on frames 4 and 5, the game answers on
  // frame 9; the condition first looks after frame 6 and holds after frame 9.
  EXPECT_NE(r.out.find("script f=9 until 00200 ok after 3 frames\n"), std::string::npos) << r.out;
  size_t dump = r.out.find("script f=9 dump probe ");
  EXPECT_NE(dump, std::string::npos) << r.out;
  EXPECT_NE(r.out.find("script f=9 quit\n", dump), std::string::npos) << r.out;
  EXPECT_NE(r.err.find("exit: script quit after 9 frames"), std::string::npos) << r.err;
}

TEST_F(ScriptRun, FailingScriptsEndWithStatusThree) {
  struct Case {
    const char *script;
    const char *out;  // printed on standard output
    const char *err;
  };
  const Case cases[] = {
      {"until 200 == 42 10\nquit\n", "script f=10 until 00200 timed out after 10 frames\n",
       "exit: script until timed out after 10 frames"},
      {"turbo sometimes\nwait 5\nquit\n", "", "script: expected 'turbo on' or 'turbo off': turbo sometimes\n"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.script);
    Outcome r = Play(c.script);
    EXPECT_EQ(r.status, 3) << r.out << r.err;
    EXPECT_NE(r.out.find(c.out), std::string::npos) << r.out;
    EXPECT_NE(r.err.find(c.err), std::string::npos) << r.err;
    EXPECT_EQ(r.out.find("script f=0 quit"), std::string::npos);
  }
}

}  // namespace
