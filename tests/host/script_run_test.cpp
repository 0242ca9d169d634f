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

  Outcome Play(const std::string &script, const std::string &rom = "demo.sfc") {
    EXPECT_TRUE(skvtest::WriteFileBytes(dir.file("run.script"), script.data(), script.size()));
    return Run({"--script", "run.script", "--exit-at-frame", "600"}, rom);
  }

  // The program on a ROM of the run's folder with these options after it.
  Outcome Run(const std::vector<std::string> &options, const std::string &rom = "demo.sfc") {
    std::vector<std::string> args = {dir.file(rom)};
    args.insert(args.end(), options.begin(), options.end());
    return skvtest::RunProgramInChild(
        dir, "game", args,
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

// Every run ends as its script says, with an exit status and an exit line:
// a script that cannot do what it was asked (a step that fails, a file that
// cannot be read) ends the run with status 3 and its own reason, and a line
// the loader cannot read is told and runs nothing of itself.
TEST_F(ScriptRun, EachRunEndsWithItsStatusAndItsReason) {
  // Another ROM's state in this ROM's slot 5: saved by a run of that ROM.
  std::vector<uint8_t> other = skvtest::LoadRom("map_lorom");
  ASSERT_FALSE(other.empty());
  ASSERT_TRUE(skvtest::WriteFileBytes(dir.file("other.sfc"), other.data(), other.size()));
  uint8_t digest[32];
  sha256_compute(other.data(), other.size(), digest);
  char other_sha[17];
  for (int i = 0; i < 8; i++) snprintf(other_sha + 2 * i, 3, "%02x", digest[i]);
  game = &kGameInfo;
  Outcome saved = Play("savestate 5\nquit\n", "other.sfc");
  ASSERT_EQ(saved.status, 0) << saved.out << saved.err;
  const std::string foreign = skvtest::ReadText(dir.file("saves/rom-" + std::string(other_sha) + "-save5.sav"));
  ASSERT_FALSE(foreign.empty());

  const std::string script = dir.file("run.script");
  const std::string poke = "poke 200 " + std::string(400, '4');  // 200 bytes of $44, 409 characters
  const std::string nul_line("\0 start\n", 8);
  struct Case {
    const char *name;
    std::string text;                  // run.script, or the input script with --input-script
    std::vector<std::string> options;  // empty: --script run.script --exit-at-frame 600
    int status;
    std::string line;  // the exit line, or the line the run stops with
    std::string also;  // one more line it prints first ("" for none)
    bool states = false;  // runs the game's frame driver, whose states name their ROM
  };
  const Case cases[] = {
      {"an until that never holds", "until 200 == 42 10\nquit\n", {}, 3,
       "exit: script until timed out after 10 frames", "script f=10 until 00200 timed out after 10 frames"},
      {"a bad turbo line", "turbo sometimes\nwait 5\nquit\n", {}, 3,
       "exit: script line 1 refused: expected 'turbo on' or 'turbo off' after 0 frames",
       "script: expected 'turbo on' or 'turbo off' on line 1: turbo sometimes"},
      {"a bad renderer line", "wait 5\nrenderer flip\nquit\n", {}, 3,
       "exit: script line 2 refused: expected 'renderer toggle' after 0 frames"},
      {"a dump without a name", "dump\nquit\n", {}, 3, "exit: script line 1 refused: a dump needs a name after 0 frames"},
      {"a dump name with a folder", "dump nodir/x\nquit\n", {}, 3,
       "exit: script line 1 refused: a dump name cannot hold '/' after 0 frames"},
      {"a dump whose folder cannot be made", "wait 3\ndump probe\nquit\n", {}, 3,
       "exit: script dump probe failed: cannot make the folder 'plain/dumps': " + std::string(strerror(ENOTDIR)) +
           " after 3 frames",
       "script f=3 dump probe failed: cannot make the folder 'plain/dumps': " + std::string(strerror(ENOTDIR)) +
           "; missing .fb.bgrx .fb.bmp .wram.bin .vram.bin"},
      // Steps that fail as they run.
      {"a loadstate of an empty slot", "wait 2\nloadstate 4\nwait 2\nquit\n", {}, 3,
       "exit: script loadstate 4 failed: no state in " + Slot(4) + " after 2 frames",
       "script f=2 loadstate 4 failed: no state in " + Slot(4), true},
      {"a loadstate of another ROM's state", "wait 2\nloadstate 5\nwait 2\nquit\n", {}, 3,
       "exit: script loadstate 5 failed: " + Slot(5) + " did not load: the state was saved by another ROM (rom-" +
           std::string(other_sha) + ") after 2 frames",
       "[snapshot] not loaded: the state was saved by another ROM (rom-" + std::string(other_sha) + ")", true},
      {"a savestate onto a folder", "wait 2\nsavestate 3\nwait 2\nquit\n", {}, 3,
       "exit: script savestate 3 failed: " + Slot(3) + ": a folder is there, not a file after 2 frames",
       "[savestate] SAVE FAILED: SLOT 04: " + Slot(3), true},
      {"a screenshot without the OpenGL presenter", "wait 2\nscreenshot\nquit\n", {}, 3,
       "exit: script screenshot failed: screenshots need the OpenGL presenter after 2 frames",
       "Screenshots require OutputMethod = OpenGL in config.ini"},
      // Scripts that cannot be read stop the run before its first frame.
      {"a script that does not exist", "", {"--script", "no-such-file.txt", "--exit-at-frame", "30"}, 3,
       "script: cannot open '" + dir.file("no-such-file.txt") + "'"},
      {"a script that is a folder", "", {"--script", "saves", "--exit-at-frame", "30"}, 3,
       "script: cannot open '" + dir.file("saves") + "'"},
      // Lines read in part, and counts and values no frame can reach, are
      // refused whole; the rest of the script runs.
      {"an overlong poke", poke + "\nwait 1\nuntil 200 != 44 0\nquit\n", {}, 0, "exit: script quit after 1 frames",
       "script: line 1 is longer than 255 characters"},
      {"a quit far to the right", "wait 1" + std::string(250, ' ') + "quit\nwait 3\nquit\n", {}, 0,
       "exit: script quit after 3 frames", "script: line 1 is longer than 255 characters"},
      {"a pokefor past the bound of every count", "pokefor 300 01 4294967296\nwait 2\nquit\n", {}, 0,
       "exit: script quit after 2 frames", "script: bad pokefor line 1: pokefor 300 01 4294967296"},
      {"a one-byte until with a two-byte value", "until 200 == 4242 5\nwait 1\nquit\n", {}, 0,
       "exit: script quit after 1 frames",
       "script: bad until line 1: until 200 == 4242 5: VALUE is more than one byte (until16 compares two)"},
      // The input script's lines it cannot read fail the run before it starts.
      {"an input script frame below 0", "-1 start\n", {"--input-script", "run.script", "--exit-at-frame", "30"}, 3,
       "capture: input script '" + script + "' line 1: cannot read '-1 start'"},
      {"an input script frame past the bound", "99999999999999999999 start\n",
       {"--input-script", "run.script", "--exit-at-frame", "30"}, 3,
       "capture: input script '" + script + "' line 1: cannot read '99999999999999999999 start'"},
      {"an input script name left out", "12 a++b\n", {"--input-script", "run.script", "--exit-at-frame", "30"}, 3,
       "capture: input script '" + script + "' line 1: cannot read '12 a++b'"},
      {"an input script line starting with a NUL byte", "5 a\n" + nul_line,
       {"--input-script", "run.script", "--exit-at-frame", "30"}, 3,
       "capture: input script '" + script + "' line 2: cannot read '\\x00 start'"},
  };
  ASSERT_EQ(mkdir(dir.file("saves").c_str(), 0777) == 0 || errno == EEXIST, true);
  ASSERT_EQ(mkdir(dir.file(Slot(3)).c_str(), 0777), 0);
  ASSERT_TRUE(skvtest::WriteFileBytes(dir.file(Slot(5)), foreign.data(), foreign.size()));
  ASSERT_TRUE(skvtest::WriteFileBytes(dir.file("plain"), "x", 1));  // no folder can be made under it
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    game = c.states ? &kGameInfo : &kGame;
    dump_dir = "plain/dumps";
    ASSERT_TRUE(skvtest::WriteFileBytes(script, c.text.data(), c.text.size()));
    Outcome r = c.options.empty() ? Run({"--script", "run.script", "--exit-at-frame", "600"}) : Run(c.options);
    EXPECT_EQ(r.status, c.status) << r.out << r.err;
    const std::string all = r.out + r.err;
    EXPECT_NE(all.find(c.line), std::string::npos) << r.out << r.err;
    if (!c.also.empty()) {
      EXPECT_NE(all.find(c.also), std::string::npos) << r.out << r.err;
    }
    if (c.status != 0) EXPECT_EQ(r.out.find(" quit\n"), std::string::npos) << r.out;
    // A run that cannot read its script runs no frame.
    if (c.line.rfind("exit: ", 0) != 0) EXPECT_EQ(r.err.find("first frame simulated"), std::string::npos) << r.err;
  }
  // The foreign state stays as it was.
  EXPECT_EQ(skvtest::ReadText(dir.file(Slot(5))), foreign);
}

// A script's dump is of the frame just shown: its number is the one the
// picture unit's write log gave that frame, so the write table lists the
// frame's own register writes, and under turbo (which draws every 16th
// frame) its picture is still that frame's, as in a run without turbo.
TEST_F(ScriptRun, ADumpIsOfTheFrameJustShownUnderTurboToo) {
  game = &kGameInfo;
  for (const char *script : {"wait 20\ndump plain\nquit\n", "turbo on\nwait 20\ndump turbo\nquit\n",
                             "wait 21\ndump next\nquit\n"}) {
    Outcome r = Play(script);
    ASSERT_EQ(r.status, 0) << r.out << r.err;
  }
  ASSERT_NE(DumpDigest("next.fb.bgrx"), DumpDigest("plain.fb.bgrx")) << "the picture must move between frames";
  EXPECT_EQ(DumpDigest("turbo.wram.bin"), DumpDigest("plain.wram.bin"));
  EXPECT_EQ(DumpDigest("turbo.fb.bgrx"), DumpDigest("plain.fb.bgrx"));
  for (const char *stem : {"plain", "turbo"}) {
    SCOPED_TRACE(stem);
    const std::string info = skvtest::ReadText(dir.file(std::string(stem) + ".info.json"));
    EXPECT_EQ(info.rfind("{\"frame\": 19,", 0), 0u) << info;
    const std::string table = skvtest::ReadText(dir.file(std::string(stem) + ".ppuw.tsv"));
    size_t rows = 0;
    for (size_t at = table.find('\n'); at != std::string::npos && at + 1 < table.size(); at = table.find('\n', at + 1)) {
      EXPECT_EQ(table.compare(at + 1, 3, "19\t"), 0) << table.substr(at + 1, 40);
      rows++;
    }
    EXPECT_GT(rows, 0u) << table;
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
// a damaged slot fails the load.  Each is told with the slot and the file
// and ends the run with its reason; the old slot stays whole and no
// temporary file is left.
TEST_F(ScriptRun, SlotsTheStorageRefusesAreToldAndTheOldFilesStay) {
  ASSERT_EQ(mkdir(dir.file("saves").c_str(), 0777), 0);
  ASSERT_TRUE(skvtest::WriteFileBytes(dir.file(Slot(1)), "old state", 9));
  ASSERT_TRUE(skvtest::WriteFileBytes(dir.file(Slot(2)), "damaged", 7));
  file_size_limit = 96 * 1024;  // a state is larger
  Outcome save = Play("wait 2\nsavestate 1\nwait 2\ndump after\nquit\n");
  EXPECT_EQ(save.status, 3) << save.err;
  const std::string too_big = strerror(EFBIG);
  EXPECT_NE(save.err.find("[savestate] SAVE FAILED: SLOT 02: " + Slot(1) + ": " + too_big + "\n"), std::string::npos)
      << save.err;
  EXPECT_NE(save.err.find("exit: script savestate 1 failed: " + Slot(1) + ": " + too_big + " after 2 frames\n"),
            std::string::npos)
      << save.err;
  file_size_limit = 0;
  Outcome load = Play("wait 2\nloadstate 2\nwait 2\ndump after\nquit\n");
  EXPECT_EQ(load.status, 3) << load.err;
  EXPECT_NE(load.err.find("[savestate] LOAD FAILED: SLOT 03: " + Slot(2) + "\n"), std::string::npos) << load.err;
  EXPECT_NE(load.err.find("exit: script loadstate 2 failed: " + Slot(2) +
                          " did not load: it is damaged, or not a state of this game after 2 frames\n"),
            std::string::npos)
      << load.err;
  EXPECT_FALSE(skvtest::FileExists(dir.file("after.wram.bin"))) << "nothing runs after a failed step";
  EXPECT_EQ(skvtest::ReadText(dir.file(Slot(1))), "old state");
  EXPECT_EQ(skvtest::ReadText(dir.file(Slot(2))), "damaged");
  for (const std::string &name : skvtest::ListDir(dir.file("saves"))) EXPECT_EQ(name.find(".tmp"), std::string::npos) << name;
}

}  // namespace
