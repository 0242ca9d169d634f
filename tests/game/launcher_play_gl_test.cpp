// The front door of a build made without the game's digest (the default
// build): a ROM chosen in the launcher, named on the command line or picked
// in the built-in browser, is shown as another ROM and PLAY runs it; and a
// launcher visit that touches nothing leaves the configuration and the
// player's keyboard as they were.
#include <gtest/gtest.h>
#include <SDL.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "features/keybinds.h"
#include "host/host_main.h"
#include "host/host_rom_identity.h"
#include "launcher_window_run.h"
#include "support/zip_builder.h"
#include "util/digest.h"
#include "util/rom_file.h"
#include "util/text_util.h"

namespace {

using skvtest::ClickAt;
using skvtest::LauncherRun;
using skvtest::ReadText;

std::string Sha256Hex(const std::vector<uint8_t> &data) {
  uint8_t d[32];
  sha256_compute(data.data(), data.size(), d);
  char hex[65];
  HexBytes(d, 32, hex, false);
  return hex;
}

class UnknownDigestLauncher : public skvtest::LauncherWindowRun {
 protected:
  void SetUp() override {
    if (!snes_rom_digest_unknown(kGameHost.rom_sha256)) GTEST_SKIP() << "this build knows the game's digest";
    LauncherWindowRun::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    demo = skvtest::LoadRom("demo");
    ASSERT_FALSE(demo.empty());
    // The browser starts at home: the ROM, a note the filter hides, a folder.
    std::filesystem::create_directories(dir.file("roms/sub"));
    demo_path = dir.file("roms/demo.sfc");
    ASSERT_TRUE(skvtest::WriteFileBytes(demo_path, demo.data(), demo.size()));
    ASSERT_TRUE(skvtest::WriteFileBytes(dir.file("roms/notes.txt"), "not a game", 10));
    ASSERT_TRUE(skvtest::WriteFileBytes(dir.file("roms/sub/keep.txt"), "x", 1));
  }
  LauncherRun Launch(const std::vector<std::string> &args, const std::string &script) {
    Fresh({"roms"});
    return skvtest::RunWithLauncher(dir, args, script, {skvtest::EnvSet("HOME", dir.file("roms"))});
  }
  // The game ran the demo ROM from the launcher's PLAY to the frame limit.
  void ExpectPlayed(const LauncherRun &r) {
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(r.Crumb("launcher: action=0 rom=" + demo_path)) << r.err;
    EXPECT_TRUE(r.Crumb("rom resolved: " + demo_path));
    EXPECT_TRUE(r.Crumb("exit: RUN_FRAMES reached after 3 frames")) << testing::PrintToString(r.crumbs);
  }

  std::vector<uint8_t> demo;
  std::string demo_path;
};

TEST_F(UnknownDigestLauncher, NamedRomIsAnotherRomAndPlays) {
  const std::vector<std::string> args = {"--launcher", demo_path, "--exit-at-frame", "3"};
  LauncherRun looked = Launch(args, "quit");
  ASSERT_TRUE(looked.Crumb("launcher: action=1 rom=(none)")) << looked.err;
  // The verdict says what the file is and what that means; no digest of the
  // game is named, least of all the placeholder.
  EXPECT_TRUE(looked.Drew("ROM not verified")) << looked.Labels();
  EXPECT_TRUE(looked.Drew("Its header reads \"SKARVELO DEMO\" v1.0 (Japan). Its SHA-256 is " + Sha256Hex(demo) + "."))
      << looked.Labels();
  EXPECT_TRUE(looked.Drew("runs as another ROM, through the interpreter.")) << looked.Labels();
  EXPECT_FALSE(looked.Drew(std::string(16, '0'))) << looked.Labels();
  const skvtest::Tap *play = looked.Last("PLAY");
  ASSERT_NE(play, nullptr) << looked.Labels();
  EXPECT_TRUE(play->enabled);

  ExpectPlayed(Launch(args, ClickAt(play) + "wait:60;quit"));
}

TEST_F(UnknownDigestLauncher, BuiltInBrowserPickPlays) {
  const std::vector<std::string> args = {"--launcher", "--exit-at-frame", "3"};
  LauncherRun empty = Launch(args, "quit");
  const skvtest::Tap *browse = empty.Last("Browse For ", "(built-in)");
  ASSERT_NE(browse, nullptr) << empty.Labels();
  const skvtest::Tap *play = empty.Last("PLAY");
  ASSERT_NE(play, nullptr) << empty.Labels();
  EXPECT_FALSE(play->enabled) << "nothing is chosen yet";

  std::string script = ClickAt(browse) + "wait:4;";
  LauncherRun opened = Launch(args, script + "quit");
  ASSERT_TRUE(opened.browser) << opened.Labels();
  // The first row is the folder, the second the ROM (the note is filtered).
  script += ClickAt(opened.row_x, opened.row_y + opened.pitch) + "wait:3;" +
            ClickAt(opened.confirm_x, opened.confirm_y) + "wait:6;";
  LauncherRun picked = Launch(args, script + "quit");
  EXPECT_FALSE(picked.browser);
  EXPECT_TRUE(picked.Drew("ROM not verified")) << picked.Labels();
  play = picked.Last("PLAY");
  ASSERT_NE(play, nullptr) << picked.Labels();
  ASSERT_TRUE(play->enabled) << picked.Labels();

  ExpectPlayed(Launch(args, script + ClickAt(play) + "wait:60;quit"));
}

// A file the start-up would refuse is refused in the launcher first, with
// the start-up's own reason in the verdict and PLAY disabled, and is never
// remembered; a remembered one under SkipLauncher opens the launcher with
// that reason instead of ending every start.
TEST_F(UnknownDigestLauncher, AFileThatCannotBeARomIsShownWithItsReasonAndNeverPlayed) {
  std::vector<uint8_t> pad(40000);
  for (size_t i = 0; i < pad.size(); i++) pad[i] = uint8_t(i * 29 + i / 199);
  std::vector<uint8_t> zip = skvtest::BuildZip({{"game.sfc", {}}, {"pad.bin", pad}});
  struct Case {
    const char *file;
    std::vector<uint8_t> bytes;
    const char *reason;
    const char *headline;
  } cases[] = {
      {"roms/tiny.sfc", std::vector<uint8_t>(100, 'x'), "100 bytes is too small for a ROM (at least 32768)",
       "ROM unreadable"},
      {"roms/empty.zip", zip, "the ROM inside the ZIP archive: 0 bytes is too small for a ROM (at least 32768)",
       "Archive, not a ROM"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.file);
    const std::string path = dir.file(c.file);
    ASSERT_TRUE(skvtest::WriteFileBytes(path, c.bytes.data(), c.bytes.size()));
    const std::string sentence = RomRefusalSentence(c.reason);

    LauncherRun looked = Launch({"--launcher", path, "--exit-at-frame", "3"}, "quit");
    ASSERT_TRUE(looked.Crumb("launcher: action=1 rom=(none)")) << looked.err;
    EXPECT_TRUE(looked.Drew(c.headline)) << looked.Labels();
    EXPECT_TRUE(looked.Drew(sentence)) << looked.Labels();
    EXPECT_FALSE(looked.Drew("runs as another ROM")) << looked.Labels();
    const skvtest::Tap *play = looked.Last("PLAY");
    ASSERT_NE(play, nullptr) << looked.Labels();
    EXPECT_FALSE(play->enabled);
    EXPECT_FALSE(skvtest::FileExists(dir.file("rom.cfg"))) << "a refused file is never remembered";
    // A click on the disabled PLAY starts nothing.
    LauncherRun clicked = Launch({"--launcher", path, "--exit-at-frame", "3"}, ClickAt(play) + "wait:30;quit");
    EXPECT_EQ(clicked.status, 0) << clicked.err;
    EXPECT_FALSE(clicked.Crumb("rom resolved: ")) << clicked.err;

    // Remembered under SkipLauncher: the launcher opens and says why.
    Fresh({"roms"});
    const std::string config = "[General]\nSkipLauncher = 1\n", cached = path + "\n";
    ASSERT_TRUE(skvtest::WriteFileBytes(dir.file("config.ini"), config.data(), config.size()));
    ASSERT_TRUE(skvtest::WriteFileBytes(dir.file("rom.cfg"), cached.data(), cached.size()));
    LauncherRun skipped = skvtest::RunWithLauncher(dir, {"--exit-at-frame", "3"}, "quit",
                                                   {skvtest::EnvSet("HOME", dir.file("roms"))});
    EXPECT_EQ(skipped.status, 0) << skipped.err;
    EXPECT_FALSE(skipped.Crumb("launcher skipped")) << skipped.err;
    EXPECT_NE(skipped.err.find("[Launcher] Refused '" + path + "': " + c.reason + "\n"), std::string::npos)
        << skipped.err;
    EXPECT_TRUE(skipped.Drew(sentence)) << skipped.Labels();
    play = skipped.Last("PLAY");
    ASSERT_NE(play, nullptr) << skipped.Labels();
    EXPECT_FALSE(play->enabled);
  }
}

// From the third frame on: the keys player 1's keyboard binds to Select
// and R, the save-state browser's chord, held down; a little later the
// window is closed, which also closes the browser.
int s_chord_frames;
uint32_t Close(uint32_t, void *) {
  SDL_Event ev;
  memset(&ev, 0, sizeof ev);
  ev.type = SDL_QUIT;
  SDL_PushEvent(&ev);
  return 0;
}
void HoldChord() {
  if (++s_chord_frames != 3) return;
  uint8_t *keys = const_cast<uint8_t *>(SDL_GetKeyboardState(nullptr));
  for (int b = 0; b < keybinds_button_count(); b++) {
    if (strcmp(keybinds_button_name(b), "select") != 0 && strcmp(keybinds_button_name(b), "r") != 0) continue;
    int code = keybinds_get_button(1, b);
    if (code > 0 && code < SDL_NUM_SCANCODES) keys[code] = 1;
  }
  SDL_AddTimer(300, Close, nullptr);
}

TEST_F(UnknownDigestLauncher, AVisitThatTouchesNothingKeepsTheKeyboardAndTheConfiguration) {
  // The first start writes the default configuration.
  Fresh({"roms"});
  skvtest::ProgramOutcome first = skvtest::RunProgramInChild(
      dir, "skarvelo", {"--no-launcher", demo_path, "--exit-at-frame", "1"},
      {skvtest::EnvSet("SDL_VIDEODRIVER", "dummy"), skvtest::EnvDefault("SDL_AUDIODRIVER", "dummy")},
      [](int argc, char **argv) { return SkarveloMain(argc, argv); });
  ASSERT_EQ(first.status, 0) << first.err;
  const std::string config = ReadText(dir.file("config.ini"));
  ASSERT_FALSE(config.empty());
  ASSERT_EQ(config.find("SourceP1"), std::string::npos);

  // Open the launcher and quit it.
  LauncherRun visit = skvtest::RunWithLauncher(dir, {"--launcher", demo_path}, "quit");
  ASSERT_TRUE(visit.Crumb("launcher: action=1 rom=(none)")) << visit.err;
  EXPECT_EQ(ReadText(dir.file("config.ini")), config) << "the visit changed nothing";
  // Player 1 is shown on the keyboard, which is there.
  EXPECT_TRUE(visit.Drew("combo:src=Keyboard")) << visit.Labels();

  // The keyboard still drives player 1: its chord opens the save-state browser.
  skvtest::ProgramOutcome played = skvtest::RunProgramInChild(
      dir, "skarvelo", {"--no-launcher", demo_path, "--exit-at-frame", "600"},
      {skvtest::EnvSet("SDL_VIDEODRIVER", "dummy"), skvtest::EnvDefault("SDL_AUDIODRIVER", "dummy")},
      [](int argc, char **argv) {
        SnesDesktopDescriptor d = kGameHost;
        d.on_pre_frame = HoldChord;
        return didediroro_desktop_main(&d, argc, argv);
      });
  ASSERT_EQ(played.status, 0) << played.err;
  std::vector<std::string> crumbs = skvtest::Breadcrumbs(played.err);
  bool opened = false;
  for (const std::string &c : crumbs) opened = opened || c.rfind("save-state browser OPEN", 0) == 0;
  EXPECT_TRUE(opened) << played.err;
}

}  // namespace
