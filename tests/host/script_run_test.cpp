// Whole runs driven by --script on SDL's dummy drivers, each in a child
// process (the desktop main changes the working directory and may end
// through Die): a script that presses a button the game waits for ends the
// run with status 0, one whose condition never holds times out with 3.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "game/game.h"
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
        {skvtest::EnvSet("SDL_VIDEODRIVER", "dummy"), skvtest::EnvSet("SDL_AUDIODRIVER", "dummy"),
         dump_dir.empty() ? skvtest::EnvUnset("DIDEDIRORO_DUMP_DIR") : skvtest::EnvSet("DIDEDIRORO_DUMP_DIR", dump_dir)},
        [this](int argc, char **argv) {
          if (file_size_limit) {
            struct rlimit limit = {file_size_limit, file_size_limit};
            if (setrlimit(RLIMIT_FSIZE, &limit) != 0) return 97;
          }
          SnesDesktopDescriptor d = {};
          d.display_name = "Script Test";
          d.rom_sha256 = sha;
          d.game_info = game;
          return didediroro_desktop_main(&d, argc, argv);
        });
  }

  // The SHA-256 of a dump file written into the run's directory.
  std::string DumpDigest(const std::string &file) {
    std::vector<uint8_t> bytes;
    EXPECT_TRUE(skvtest::ReadFileBytes(dir.file(file), bytes)) << file;
    uint8_t digest[32];
    sha256_compute(bytes.data(), bytes.size(), digest);
    char hex[65];
    for (int i = 0; i < 32; i++) snprintf(hex + 2 * i, 3, "%02x", digest[i]);
    return hex;
  }

  skvtest::TempDir dir;
  char sha[65] = {};
  // The file of a save-state slot: the test ROM is not the game, so its
  // states are named after it.
  std::string Slot(int index) const {
    return "saves/rom-" + std::string(sha, 16) + "-save" + std::to_string(index) + ".sav";
  }
  const RtlGameInfo *game = &kGame;
  rlim_t file_size_limit = 0;  // ulimit -f of the child, in bytes; 0 = none
  std::string dump_dir;        // DIDEDIRORO_DUMP_DIR of the child; empty = unset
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

// Each failure ends the run with its own reason in the exit line.
TEST_F(ScriptRun, FailingScriptsEndWithStatusThree) {
  struct Case {
    const char *script;
    const char *dump_dir;
    const char *out;  // printed on standard output
    const char *err;
  };
  const Case cases[] = {
      {"until 200 == 42 10\nquit\n", "", "script f=10 until 00200 timed out after 10 frames\n",
       "exit: script until timed out after 10 frames\n"},
      {"turbo sometimes\nwait 5\nquit\n", "", "",
       "script: expected 'turbo on' or 'turbo off' on line 1: turbo sometimes\n"},
      {"wait 5\nrenderer flip\nquit\n", "", "",
       "exit: script line 2 refused: expected 'renderer toggle' after 0 frames\n"},
      {"dump\nquit\n", "", "", "exit: script line 1 refused: a dump needs a file name of 1 to 63 characters after 0 frames\n"},
      // The dump folder is missing: the dump writes nothing at all.
      {"wait 3\ndump probe\nquit\n", "no-such-folder",
       "script f=3 dump probe failed, no file written: missing .fb.bgrx .fb.bmp .wram.bin .vram.bin",
       "exit: script dump probe wrote no file after 3 frames\n"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.script);
    dump_dir = c.dump_dir;
    Outcome r = Play(c.script);
    EXPECT_EQ(r.status, 3) << r.out << r.err;
    EXPECT_NE(r.out.find(c.out), std::string::npos) << r.out;
    EXPECT_NE(r.err.find(c.err), std::string::npos) << r.err;
    EXPECT_EQ(r.out.find(" quit\n"), std::string::npos) << r.out;
  }
}

// A slot saved in one run is the machine the next run loads: the script's
// savestate, and the autosave written at quit and loaded at the start.  The
// guest runs the game's own frame driver, so its work RAM and picture move
// every frame and only a real save-and-load brings them back.
TEST_F(ScriptRun, SavedStatesComeBackInTheNextRun) {
  game = &kGameInfo;
  Outcome saved = Play("wait 40\nsavestate 3\nwait 8\ndump saved\nquit\n");
  ASSERT_EQ(saved.status, 0) << saved.out << saved.err;
  EXPECT_NE(saved.out.find("*** Saved slot 4: " + Slot(3) + "\n"), std::string::npos) << saved.out;
  ASSERT_TRUE(skvtest::FileExists(dir.file(Slot(3))));

  Outcome fresh = Play("wait 2\nwait 8\ndump fresh\nquit\n");
  ASSERT_EQ(fresh.status, 0) << fresh.err;
  Outcome loaded = Play("wait 2\nloadstate 3\nwait 8\ndump loaded\nquit\n");
  ASSERT_EQ(loaded.status, 0) << loaded.out << loaded.err;
  EXPECT_NE(loaded.out.find("*** Loaded slot 4: " + Slot(3) + "\n"), std::string::npos) << loaded.out;
  ASSERT_NE(DumpDigest("fresh.wram.bin"), DumpDigest("saved.wram.bin")) << "the guest must move between frames";
  EXPECT_EQ(DumpDigest("loaded.wram.bin"), DumpDigest("saved.wram.bin"));
  EXPECT_EQ(DumpDigest("loaded.fb.bgrx"), DumpDigest("saved.fb.bgrx"));

  // Autosave: written when the run ends, loaded as the next one starts.
  const std::string ini = "[General]\nAutosave = 1\n";
  ASSERT_TRUE(skvtest::WriteFileBytes(dir.file("config.ini"), ini.data(), ini.size()));
  Outcome quit = Play("wait 40\ndump at_quit\nquit\n");
  ASSERT_EQ(quit.status, 0) << quit.out << quit.err;
  EXPECT_NE(quit.out.find("*** Saved slot 1: " + Slot(0) + "\n"), std::string::npos) << quit.out;
  Outcome resumed = Play("dump resumed\nquit\n");
  ASSERT_EQ(resumed.status, 0) << resumed.out << resumed.err;
  EXPECT_EQ(DumpDigest("resumed.wram.bin"), DumpDigest("at_quit.wram.bin"));
}

// Saving and loading by script with storage that refuses: a file-size limit
// smaller than a state fails the write (it must not end the process), and
// a damaged slot fails the load.  Both are told with the slot and the file,
// the old slot stays whole, no temporary file is left, and the run goes on.
TEST_F(ScriptRun, SlotsTheStorageRefusesAreToldAndTheOldFilesStay) {
  ASSERT_EQ(mkdir(dir.file("saves").c_str(), 0777), 0);
  ASSERT_TRUE(skvtest::WriteFileBytes(dir.file(Slot(1)), "old state", 9));
  ASSERT_TRUE(skvtest::WriteFileBytes(dir.file(Slot(2)), "damaged", 7));
  file_size_limit = 96 * 1024;  // a state is larger
  Outcome run = Play("wait 2\nsavestate 1\nwait 2\nloadstate 2\nwait 2\ndump after\nquit\n");
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_NE(run.err.find("[savestate] SAVE FAILED: SLOT 02: " + Slot(1) + ": " + std::string(strerror(EFBIG)) +
                         "\n"),
            std::string::npos)
      << run.err;
  EXPECT_NE(run.err.find("[savestate] LOAD FAILED: SLOT 03: " + Slot(2) + "\n"), std::string::npos)
      << run.err;
  EXPECT_TRUE(skvtest::FileExists(dir.file("after.wram.bin"))) << "the script went on after both";
  EXPECT_EQ(skvtest::ReadText(dir.file(Slot(1))), "old state");
  for (const std::string &name : skvtest::ListDir(dir.file("saves"))) EXPECT_EQ(name.find(".tmp"), std::string::npos) << name;
}

}  // namespace
