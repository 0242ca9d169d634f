// The game built with a digest: this executable's game takes one of our
// test ROMs (map_lorom) for its accepted dump.  That ROM verifies in the
// launcher and plays, with the game's own battery save; any other keeps
// PLAY disabled.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../game/launcher_window_run.h"
#include "host/host_rom_identity.h"
#include "util/digest.h"
#include "util/text_util.h"

namespace {

using skvtest::ClickAt;
using skvtest::LauncherRun;

class KnownDigestLauncher : public skvtest::LauncherWindowRun {
 protected:
  void SetUp() override {
    LauncherWindowRun::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    for (const char *name : {SKV_KNOWN_DIGEST_ROM, "demo"}) {
      std::vector<uint8_t> rom = skvtest::LoadRom(name);
      ASSERT_FALSE(rom.empty()) << name;
      ASSERT_TRUE(skvtest::WriteFileBytes(dir.file(std::string(name) + ".sfc"), rom.data(), rom.size()));
    }
  }
  LauncherRun Launch(const std::string &rom, const std::string &script) {
    Fresh({SKV_KNOWN_DIGEST_ROM ".sfc", "demo.sfc"});
    return skvtest::RunWithLauncher(dir, {"--launcher", dir.file(rom), "--exit-at-frame", "3"}, script);
  }
};

TEST_F(KnownDigestLauncher, TheBuildsRomVerifiesAndPlaysAnotherKeepsPlayDisabled) {
  // The build's digest is the test ROM's, not the placeholder.
  std::vector<uint8_t> own = skvtest::LoadRom(SKV_KNOWN_DIGEST_ROM);
  uint8_t digest[32];
  sha256_compute(own.data(), own.size(), digest);
  char hex[65];
  HexBytes(digest, 32, hex, false);
  ASSERT_STREQ(kGameHost.rom_sha256, hex);
  ASSERT_TRUE(snes_rom_digest_known(kGameHost.rom_sha256));

  struct Case {
    const char *rom;
    const char *headline;
    bool play;
  } cases[] = {
      {SKV_KNOWN_DIGEST_ROM ".sfc", "ROM verified", true},
      {"demo.sfc", "ROM not recognized", false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.rom);
    LauncherRun looked = Launch(c.rom, "quit");
    ASSERT_TRUE(looked.Crumb("launcher: action=1 rom=(none)")) << looked.err;
    EXPECT_TRUE(looked.Drew(c.headline)) << looked.Labels();
    const skvtest::Tap *play = looked.Last("PLAY");
    ASSERT_NE(play, nullptr) << looked.Labels();
    EXPECT_EQ(play->enabled, c.play);
    if (!c.play) continue;
    LauncherRun played = Launch(c.rom, ClickAt(play) + "wait:60;quit");
    EXPECT_EQ(played.status, 0) << played.err;
    EXPECT_TRUE(played.Crumb("launcher: action=0 rom=" + dir.file(c.rom))) << played.err;
    EXPECT_TRUE(played.Crumb("exit: RUN_FRAMES reached after 3 frames")) << testing::PrintToString(played.crumbs);
    // The game's own dump keeps the game's battery save.
    EXPECT_TRUE(played.Crumb("battery file: save.srm")) << testing::PrintToString(played.crumbs);
  }
}

}  // namespace
