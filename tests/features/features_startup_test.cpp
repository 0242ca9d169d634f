// The bindings file through a whole start of the desktop main, in a child
// process per run: the first start writes keybinds.ini beside the
// executable, the next one loads it.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "host/host_main.h"
#include "machine/rtl.h"
#include "support/program_run.h"
#include "support/test_support.h"

namespace {

const RtlGameInfo kGame = [] {
  RtlGameInfo g = {};
  g.title = "keybindstest";
  return g;
}();

skvtest::ProgramOutcome RunMain(const skvtest::TempDir &dir) {
  const std::string cfg = dir.file("cfg.ini");
  return skvtest::RunProgramInChild(
      dir, "game", {"--config", cfg, "--no-launcher", "--exit-at-frame", "2", dir.file("demo.sfc")},
      {skvtest::EnvSet("SDL_VIDEODRIVER", "dummy"), skvtest::EnvDefault("SDL_AUDIODRIVER", "dummy")},
      [](int argc, char **argv) {
        SnesDesktopDescriptor d = {};
        d.display_name = "Keybinds Test";
        d.game_info = &kGame;
        return didediroro_desktop_main(&d, argc, argv);
      });
}

TEST(KeybindsStartup, FirstStartWritesTheFileBesideTheExecutableAndTheNextLoadsIt) {
  std::vector<uint8_t> demo = skvtest::LoadRom("demo");
  ASSERT_FALSE(demo.empty());
  skvtest::TempDir dir;
  ASSERT_TRUE(skvtest::WriteFileBytes(dir.file("demo.sfc"), demo.data(), demo.size()));
  ASSERT_TRUE(skvtest::WriteFileBytes(dir.file("cfg.ini"), "", 0));
  const std::string path = dir.file("keybinds.ini");
  skvtest::ProgramOutcome first = RunMain(dir);
  EXPECT_EQ(first.status, 0) << first.err;
  EXPECT_NE(first.out.find("[Keybinds] Wrote " + path + "\n"), std::string::npos) << first.out;
  EXPECT_EQ(skvtest::ReadText(path),
            skvtest::ReadText(std::string(SKV_SOURCE_DIR) + "/tests/features/data/keybinds_default.ini"));
  skvtest::ProgramOutcome second = RunMain(dir);
  EXPECT_EQ(second.status, 0) << second.err;
  EXPECT_NE(second.out.find("[Keybinds] Loaded " + path + "\n"), std::string::npos) << second.out;
  EXPECT_EQ(second.out.find("[Keybinds] Wrote"), std::string::npos) << second.out;
}

}  // namespace
