// Whole runs driven by --script on SDL's dummy drivers, each in a child
// process (the desktop main changes the working directory and may end
// through Die): a script that presses a button the game waits for ends the
// run with status 0, one whose condition never holds times out with 3.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "host/host_main.h"
#include "platform/process.h"
#include "runtime/digest.h"
#include "runtime/joypad.h"
#include "runtime/rtl.h"
#include "runtime/snes.h"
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

std::string Read(const std::string &path) {
  std::vector<uint8_t> b;
  skvtest::ReadFileBytes(path, b);
  return std::string(b.begin(), b.end());
}

struct Outcome {
  int status = -1;
  std::string out, err;
};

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
    std::string out_path = dir.file(".out"), err_path = dir.file(".err");
    fflush(stdout);
    fflush(stderr);
    pid_t pid = fork();
    if (pid == 0) {
      int o = open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      int e = open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      dup2(o, 1);
      dup2(e, 2);
      if (chdir(dir.path().c_str()) != 0) _exit(99);
      setenv("SDL_VIDEODRIVER", "dummy", 1);
      setenv("SDL_AUDIODRIVER", "dummy", 1);
      std::string exe = dir.file("game");
      plat_set_exe_path_override(exe.c_str());
      SnesDesktopDescriptor d = {};
      d.display_name = "Script Test";
      d.rom_sha256 = sha;
      d.game_info = &kGame;
      std::vector<std::string> words = {exe, dir.file("demo.sfc"), "--script", "run.script", "--exit-at-frame",
                                        "600"};
      std::vector<char *> argv;
      for (std::string &w : words) argv.push_back(w.data());
      argv.push_back(nullptr);
      int status = didediroro_desktop_main(&d, int(words.size()), argv.data());
      fflush(stdout);
      fflush(stderr);
      _exit(status);
    }
    int ws = 0;
    waitpid(pid, &ws, 0);
    Outcome r;
    r.status = WIFEXITED(ws) ? WEXITSTATUS(ws) : 128 + WTERMSIG(ws);
    r.out = Read(out_path);
    r.err = Read(err_path);
    return r;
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
