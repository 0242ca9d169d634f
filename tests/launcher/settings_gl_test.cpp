// The real launcher window (own Xvfb, Mesa's software GL) on the SNES
// settings view: two columns at 1280 x 720 and the stacked single column
// of a narrow window, each against a golden picture of our own.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "env_var.h"
#include "golden_image.h"
#include "launcher/launcher_entry.h"
#include "launcher/launcher_model.h"
#include "launcher_display.h"
#include "scratch_folder.h"

namespace {

using skvtest::ExpectLikeGolden;
using skvtest::Rect;

class LauncherSettingsWindow : public skvtest::LauncherGlTest {
 protected:
  void SetUp() override {
    LauncherGlTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    folder_ = std::make_unique<ScratchFolder>();
    env_.Set("PATH", folder_->path("no-programs"));
    config_ = folder_->path("config.ini");
    // This build's display offers: renderer choice, shader, blending,
    // VSync and run-ahead.
    desc_.console_name = "SUPER NINTENDO";
    desc_.config_path = config_.c_str();
    desc_.renderer_offered = 1;
    desc_.shader_offered = 1;
    desc_.frame_blend_offered = 1;
    desc_.vsync_offered = 1;
    desc_.run_ahead_offered = 1;
    settings_ = std::make_unique<OvraneLauncherCSettings>();
    settings_->window_scale = 2;
    settings_->audio_freq = 48000;
    settings_->volume = 80;
    settings_->vsync = 1;
  }
  void TearDown() override {
    folder_.reset();
    LauncherGlTest::TearDown();
  }
  int Run(const std::string &script) {
    env_.Set("LNG_SCRIPT", script);
    return ovrane_launcher_run_window("T", settings_.get(), &desc_, nullptr, nullptr, rom_out_, sizeof rom_out_);
  }

  std::unique_ptr<ScratchFolder> folder_;
  std::string config_;
  OvraneLauncherCConfig desc_{};
  std::unique_ptr<OvraneLauncherCSettings> settings_;
  char rom_out_[1024] = "";
  ScopedEnv env_;
};

TEST_F(LauncherSettingsWindow, TwoColumnsAtFullWidth) {
  const std::string shot = folder_->path("settings.png");
  EXPECT_EQ(Run("size:1280x720;view:settings;wait:6;shot:" + shot + ";quit"), kLauncherResultQuit);
  ExpectLikeGolden(shot, "settings_snes_1280.png", {{0, 0, 1280, 720}});
}

TEST_F(LauncherSettingsWindow, OneColumnWhenNarrow) {
  const std::string shot = folder_->path("settings_narrow.png");
  EXPECT_EQ(Run("size:720x900;view:settings;wait:6;shot:" + shot + ";quit"), kLauncherResultQuit);
  ExpectLikeGolden(shot, "settings_snes_narrow.png", {{0, 0, 720, 900}});
}

}  // namespace
