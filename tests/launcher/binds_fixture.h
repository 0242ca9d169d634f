// A launcher model on a chosen console profile over binding files in a
// scratch working folder, with the other consoles' binding stores and
// the launcher keybinds store back at their start state.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <string>

#include "bindings/ovraneui_keybinds.h"
#include "bindings/snes_gamepad.h"
#include "consoles/gb_binds.h"
#include "consoles/genesis_binds.h"
#include "consoles/n64_binds.h"
#include "consoles/nes_binds.h"
#include "consoles/psx_binds.h"
#include "launcher/launcher_binds.h"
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
    ResetStores();
    for (int p = 1; p <= 8; p++) ovraneui_keybinds_reset_player(p);
    model_ = std::make_unique<LauncherModel>();
    model_->player_count = 2;
    Use("snes");
    Changed();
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
  // Puts the other consoles' stores back at their defaults, with no file
  // read: each loads from this test's folder at its next use (the pad
  // stores reopen because their path changes).  The files the stores
  // wrote in the working folder are removed.
  void ResetStores() {
    for (const char *name : kStoreFiles) remove(dir_.path(name).c_str());
    ovu_psx_binds_host_defaults(nullptr, 0);
    ovu_nes_binds_init(nullptr);
    ovu_genesis_binds_init(nullptr);
    ovu_gb_binds_init(nullptr);
    ovu_n64_binds_init(spare_.file("input.cfg").c_str());
    ovu_psx_pad_binds_init(spare_.file("psx.ini").c_str());
    ovu_n64_pad_binds_init(spare_.file("n64.ini").c_str());
    Changed();
  }
  // The store files of the working folder whose bytes changed since the
  // last look, as "name;" each in a fixed order.
  std::string Changed() {
    std::string changed;
    for (const char *name : kStoreFiles) {
      std::string now = skvtest::FileExists(dir_.path(name)) ? skvtest::ReadText(dir_.path(name)) : "<none>";
      if (seen_[name] != now) changed += std::string(name) + ";";
      seen_[name] = now;
    }
    return changed;
  }
  // Makes the PlayStation pad store know a pad.
  void KnowPsxPad(const char *guid, const char *name, int custom, int deadzone = 25) {
    ovu_psx_pad_binds_save_profile("input.ini", guid, name, custom, deadzone);
  }
  static constexpr const char *kStoreFiles[] = {"keybinds.ini",  "settings.ini",    "runtime_prefs.ini",
                                                "input.cfg",     "input.ini",       "saves/psx.binds",
                                                "saves/input.ini"};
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
  skvtest::TempDir spare_;  // where the stores are parked between tests
  std::map<std::string, std::string> seen_;
  std::unique_ptr<LauncherModel> model_;
  std::string config_, binds_override_;
};

}  // namespace bindtest
