// The real launcher window (own Xvfb, Mesa's software GL) on the SNES
// settings view: two columns at 1280 x 720 and the stacked single column
// of a narrow window, each against a golden picture of our own.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "../launcher/golden_shot.h"
#include "launcher/launcher_entry.h"
#include "../launcher/script_window.h"

namespace {

using skvtest::ExpectLikeGolden;
using skvtest::Rect;

class LauncherSettingsWindow : public skvtest::LauncherScriptWindow {
 protected:
  void SetUp() override {
    LauncherScriptWindow::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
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
