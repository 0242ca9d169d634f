// The test aids on the game's own dump (this executable takes map_lorom for
// it): lives are raised in work RAM and in the battery RAM, which reaches
// the game's battery file, and nothing is said to be ignored.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "game/game.h"
#include "support/program_run.h"
#include "support/test_support.h"

namespace {

TEST(KnownDigestAids, InfiniteLivesActOnTheGamesOwnRom) {
  skvtest::TempDir dir;
  std::vector<uint8_t> rom = skvtest::LoadRom(SKV_KNOWN_DIGEST_ROM);
  ASSERT_FALSE(rom.empty());
  ASSERT_TRUE(skvtest::WriteFileBytes(dir.file("game.sfc"), rom.data(), rom.size()));
  ASSERT_EQ(system(("mkdir -p '" + dir.file("dump") + "'").c_str()), 0);
  skvtest::ProgramOutcome o = skvtest::RunProgramInChild(
      dir, "skarvelo", {dir.file("game.sfc"), "--exit-at-frame", "30"},
      {skvtest::EnvSet("SDL_VIDEODRIVER", "dummy"), skvtest::EnvDefault("SDL_AUDIODRIVER", "dummy"),
       skvtest::EnvUnset("DISPLAY"), skvtest::EnvUnset("WAYLAND_DISPLAY"),
       skvtest::EnvSet("SKARVELO_TEST_INFINITE_LIVES", "1"), skvtest::EnvSet("SKARVELO_TEST_RAMDUMP", dir.file("dump")),
       skvtest::EnvSet("SKARVELO_TEST_RAMDUMP_FROM", "20"), skvtest::EnvSet("SKARVELO_TEST_RAMDUMP_TO", "20")},
      [](int argc, char **argv) { return SkarveloMain(argc, argv); });
  ASSERT_EQ(o.status, 0) << o.err;
  EXPECT_EQ(o.err.find("ignored"), std::string::npos) << o.err;
  std::vector<uint8_t> wram, battery;
  ASSERT_TRUE(skvtest::ReadFileBytes(dir.file("dump/000020.wram"), wram));
  ASSERT_GT(wram.size(), 0xACu);
  EXPECT_EQ(wram[0xAC], 2);
  ASSERT_TRUE(skvtest::ReadFileBytes(dir.file("saves/save.srm"), battery)) << o.err;
  ASSERT_GT(battery.size(), 0x1706u);
  EXPECT_EQ(battery[0x1706], 2);
}

}  // namespace
