// A launcher model on a chosen console profile over binding files in a
// scratch working folder, with the other consoles' stand-in stores and
// the launcher keybinds store back at their start state.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

#include "bindings/ovraneui_keybinds.h"
#include "bindings/snes_gamepad.h"
#include "launcher/launcher_binds.h"
#include "launcher/launcher_binds_standins.h"
#include "launcher/launcher_model.h"
#include "scratch_folder.h"
#include "support/test_support.h"

namespace bindtest {

// A profile of the built-in table by id, or a stand-alone one.
inline const LauncherSystemProfile *ProfileById(const char *id) {
  for (int i = 0; i < kLauncherProfileCount; i++)
    if (!strcmp(launcher_profile_at(i)->id, id)) return launcher_profile_at(i);
  return nullptr;
}

class BindsTest : public testing::Test {
 protected:
  void SetUp() override {
    ovu_standin_reset();
    for (int p = 1; p <= 8; p++) ovraneui_keybinds_reset_player(p);
    model_ = std::make_unique<LauncherModel>();
    model_->player_count = 2;
    Use("snes");
  }
  void TearDown() override {
    g_launcher_config_path = nullptr;
    g_launcher_keybinds_path = nullptr;
  }

  // Switches the model to a built-in profile and loads its bindings.
  void Use(const char *id) {
    model_->profile = ProfileById(id);
    ASSERT_NE(model_->profile, nullptr) << id;
    Load();
  }
  void Load() {
    config_ = dir_.path("config.ini");
    testing::internal::CaptureStdout();
    launcher_binds_load(model_.get(), config_.c_str(), binds_override_.empty() ? nullptr : binds_override_.c_str());
    testing::internal::GetCapturedStdout();
  }
  // The calls the stand-in stores saw since the last look.
  std::string Calls() {
    std::string calls = ovu_standin_calls();
    ovu_standin_calls_clear();
    return calls;
  }
  // Runs fn with standard output (the keybinds store's lines) swallowed.
  template <typename Fn>
  void Quiet(Fn fn) {
    testing::internal::CaptureStdout();
    fn();
    testing::internal::GetCapturedStdout();
  }
  std::string File(const char *name) { return skvtest::ReadText(dir_.path(name)); }
  void SetPad(int player0, const char *guid, const char *name = "Pad") {
    model_->settings.player_source[player0] = 2;
    snprintf(model_->settings.gamepad_guid[player0], 40, "%s", guid);
    snprintf(model_->pad_name[player0], 64, "%s", name);
  }

  ScratchFolder dir_;
  std::unique_ptr<LauncherModel> model_;
  std::string config_, binds_override_;
};

}  // namespace bindtest
