// The real launcher window end to end (own Xvfb, Mesa's software GL): the
// SNES dashboard with a fixture ROM whose digest the descriptor expects,
// PLAY clicked by the UI script, and the same with a file of another digest
// showing the warning, each against a golden picture of our own.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "../launcher/env_var.h"
#include "../launcher/golden_shot.h"
#include "launcher/launcher_entry.h"
#include "launcher/launcher_model.h"
#include "theme/launcher_theme.h"
#include "../launcher/launcher_display.h"
#include "../launcher/scratch_folder.h"
#include "../launcher/snes_window.h"
#include "support/test_support.h"
#include "util/digest.h"

namespace {

using skvtest::CountingRom;
using skvtest::ExpectLikeGolden;
using skvtest::Rect;

class LauncherDashboardWindow : public skvtest::LauncherGlTest {
 protected:
  void SetUp() override {
    LauncherGlTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    folder_ = std::make_unique<ScratchFolder>();
    const std::vector<uint8_t> rom = CountingRom(1);
    rom_ = folder_->put("fixture.sfc", rom);
    ovmod_sha256_compute(rom.data(), rom.size(), digest_[0]);
    wrong_ = folder_->put("other.sfc", CountingRom(2));
    // No desktop picker on any machine: the picture shows the built-in
    // browse button.
    env_.Set("PATH", folder_->path("no-programs"));
    config_ = folder_->path("config.ini");
    skvtest::SnesWindowDescriptor(&desc_, config_, digest_);
    settings_ = skvtest::WindowSettings();
  }
  void TearDown() override {
    folder_.reset();
    LauncherGlTest::TearDown();
  }
  // PLAY's centre in a 1280 x 720 window: right-aligned 210 x 46 in the
  // footer under the body, which leaves 92 pixels at the bottom.
  std::string PlayClick() const {
    LauncherTheme t;
    launcher_theme_for_game(&t, nullptr);
    float x = 1280 - t.gap_md - 105;
    float y = 720 - t.gap_md - 92 + t.gap_sm + 1.5f + 22.25f + 23;
    return "click:" + std::to_string(int(x)) + "," + std::to_string(int(y));
  }
  int Run(const std::string &rom, const std::string &script) {
    env_.Set("LNG_SCRIPT", script);
    return ovrane_launcher_run_window("T", settings_.get(), &desc_, nullptr, rom.c_str(), rom_out_, sizeof rom_out_);
  }

  std::unique_ptr<ScratchFolder> folder_;
  std::string rom_, wrong_, config_;
  uint8_t digest_[1][32];
  OvraneLauncherCConfig desc_{};
  std::unique_ptr<OvraneLauncherCSettings> settings_;
  char rom_out_[1024] = "untouched";
  ScopedEnv env_;
};

// Compared: the left column (header, game panel, left footer) and the
// footer row around PLAY; the right column holds panels of their own.
const std::vector<Rect> kCompared = {{0, 0, 440, 720}, {440, 628, 1280, 720}};

TEST_F(LauncherDashboardWindow, PlayWithTheExpectedRomReturnsPlayAndItsPath) {
  const std::string shot = folder_->path("verified.png");
  EXPECT_EQ(Run(rom_, "size:1280x720;wait:6;shot:" + shot + ";" + PlayClick() + ";wait:20;quit"),
            kLauncherResultPlay);
  EXPECT_EQ(std::string(rom_out_), rom_);
  ExpectLikeGolden(shot, "dashboard_snes_verified.png", kCompared);
}

TEST_F(LauncherDashboardWindow, AFileOfAnotherDigestShowsTheWarningHeadline) {
  const std::string shot = folder_->path("wrong.png");
  EXPECT_EQ(Run(wrong_, "size:1280x720;wait:6;shot:" + shot + ";quit"), kLauncherResultQuit);
  EXPECT_EQ(std::string(rom_out_), "untouched");
  // PLAY's state here is the PLAY gate's business: only the left column.
  ExpectLikeGolden(shot, "dashboard_snes_wrong.png", {{0, 0, 440, 720}});
}

}  // namespace
