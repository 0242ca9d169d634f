// The hotkey capture end to end in the real launcher window (its own
// Xvfb): the script opens the settings view, starts the capture of
// "Fast-forward", takes a screenshot while it waits, presses F5 and takes
// another; the panel shows the chord and config.ini's [KeyMap] holds it.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "../launcher/env_var.h"
#include "shell/launcher_backend.h"
#include "launcher/launcher_model.h"
#include "launcher/launcher_platform.h"
#include "theme/launcher_theme.h"
#include "../launcher/launcher_display.h"
#include "../launcher/scratch_folder.h"
#include "support/test_support.h"

namespace {

class HotkeyCaptureWindow : public skvtest::LauncherGlTest {};

TEST_F(HotkeyCaptureWindow, F5IsCapturedShownAndWritten) {
  ScratchFolder scratch;
  std::string config = scratch.put("config.ini", std::string("[KeyMap]\nTurbo = Tab\n"));
  std::string binds = scratch.path("keybinds.ini");
  std::string before = scratch.path("before.png"), after = scratch.path("after.png");
  LauncherTheme theme{};
  launcher_theme_for_game(&theme, nullptr);
  auto model = std::make_unique<LauncherModel>();
  launcher_model_init(model.get(), nullptr, nullptr, nullptr);
  launcher_binds_load(model.get(), config.c_str(), binds.c_str());
  LauncherPlatform platform{};
  ASSERT_EQ(launcher_platform_open(&platform, "hotkeys", 1280, 720), 1);
  ScopedEnv env;
  env.Set("LNG_SCRIPT", "view:settings;caphk:4;wait:2;shot:" + before + ";key:F5;wait:2;shot:" + after + ";quit");
  launcher_backend_run(&platform, model.get(), &theme);
  launcher_platform_close(&platform);

  EXPECT_STREQ(model->hotkey_label[4], "F5");
  EXPECT_FALSE(model->hotkey_capture_active);
  std::vector<uint8_t> ini;
  ASSERT_TRUE(skvtest::ReadFileBytes(config, ini));
  std::string text(ini.begin(), ini.end());
  size_t keymap = text.find("[KeyMap]");
  ASSERT_NE(keymap, std::string::npos) << text;
  EXPECT_NE(text.find("F5", keymap), std::string::npos) << text;
  // Both pictures were taken, and the capture changed what the panel shows.
  std::vector<uint8_t> a, b;
  ASSERT_TRUE(skvtest::ReadFileBytes(before, a));
  ASSERT_TRUE(skvtest::ReadFileBytes(after, b));
  EXPECT_NE(a, b);
}

}  // namespace
