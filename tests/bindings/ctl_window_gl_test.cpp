// The controller panels in the real launcher window (own Xvfb, Mesa's
// software GL) against golden pictures of our own: the SNES dashboard's
// controller panel with two players, the keyboard-profile Save modal
// offering to replace a profile, a Transfer Pak card whose cartridge file
// has vanished, and the Input panel.
#include <gtest/gtest.h>

#include <imgui.h>

#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "../launcher/env_var.h"
#include "../launcher/golden_shot.h"
#include "../launcher/launcher_display.h"
#include "../launcher/scratch_folder.h"
#include "../launcher/snes_window.h"
#include "bindings/ctl_kbprofile.h"
#include "bindings/ctl_panels.h"
#include "bindings/keyboard_profiles.h"
#include "launcher/launcher_binds.h"
#include "shell/launcher_dashboard.h"
#include "launcher/launcher_entry.h"
#include "launcher/launcher_model.h"

namespace {

using skvtest::ExpectLikeGolden;
using skvtest::Rect;

// Runs the real launcher window once per test from a script of waits, clicks and shots, then
// compares part of each picture with a golden one. SetUp builds the descriptor, settings and
// scratch folder that Run hands to the launcher. A test either lets the dashboard draw itself or
// calls Instead before Run to put one panel in its place. The shots land in the scratch folder, so
// they must be compared before TearDown drops it.
class ControllerWindow : public skvtest::LauncherGlTest {
 protected:
  void SetUp() override {
    LauncherGlTest::SetUp();
    // Returning from the base SetUp after a skip or fatal failure does not stop this one, so it
    // has to look for itself.
    if (IsSkipped() || HasFatalFailure()) return;
    folder_ = std::make_unique<ScratchFolder>();
    env_.Set("PATH", folder_->path("no-programs"));
    env_.Set("OVRANE_UI_KEYBOARD_PROFILES_DIR", folder_->path("profiles"));
    config_ = folder_->path("config.ini");
    skvtest::SnesWindowDescriptor(&desc_, config_, nullptr);
    desc_.expected_sha256_count = 0;
    settings_ = skvtest::WindowSettings();
    // The row's state is a global: without this, a selection, note or open modal from an earlier
    // test in the same process would show in the picture.
    g_kb_profiles = KbProfilesState{};
    ovu_kbp_invalidate();
  }
  void TearDown() override {
    // The hook holds the address of draw_, which dies with this fixture.
    launcher_views_set_test_draw(nullptr, nullptr);
    folder_.reset();
    LauncherGlTest::TearDown();
  }
  int Run(const std::string &script) {
    env_.Set("LNG_SCRIPT", script);
    return ovrane_launcher_run_window("T", settings_.get(), &desc_, nullptr, nullptr, rom_out_, sizeof rom_out_);
  }
  // Draws `draw` in place of the dashboard's panels.
  void Instead(std::function<void(LauncherModel *, const LauncherTheme *, float)> draw) {
    // The hook keeps only a raw pointer, so the callable must live in a member that outlasts this
    // call. The tests' lambdas capture locals by reference, so Run has to be called before those
    // go out of scope.
    draw_ = std::move(draw);
    launcher_views_set_test_draw(
        [](LauncherModel *m, const LauncherTheme *t, float w, void *user) {
          (*static_cast<std::function<void(LauncherModel *, const LauncherTheme *, float)> *>(user))(m, t, w);
        },
        &draw_);
  }

  std::unique_ptr<ScratchFolder> folder_;
  std::string config_;
  OvraneLauncherCConfig desc_{};
  std::unique_ptr<OvraneLauncherCSettings> settings_;
  char rom_out_[1024] = "";
  ScopedEnv env_;
  std::function<void(LauncherModel *, const LauncherTheme *, float)> draw_;
};

TEST_F(ControllerWindow, SnesDashboardPanelWithOnePlayerConnected) {
  settings_->player_source[0] = 1;
  settings_->player_source[1] = 0;
  const std::string shot = folder_->path("dashboard.png"), second = folder_->path("player2.png");
  // Player 2's tab sits at the right half of the strip.
  EXPECT_EQ(Run("size:1280x720;wait:8;shot:" + shot + ";click:1056,126;wait:4;shot:" + second + ";quit"),
            kLauncherResultQuit);
  // The right column: the player strip and the shown player's card.
  ExpectLikeGolden(shot, "ctl_dashboard_snes_two_players.png", {{440, 0, 1280, 420}});
  // The numbers are edges, not sizes: x 440 to 1280 and y 0 to 420. The left column is not
  // compared.
  ExpectLikeGolden(second, "ctl_dashboard_snes_not_assigned.png", {{440, 0, 1280, 420}});
}

TEST_F(ControllerWindow, SaveModalReadsReplaceForAProfileOfAnotherCase) {
  // The drawing runs every frame, but the profile must be saved and the modal opened just once. It
  // happens in here because the window's own model is first handed over in this call.
  bool first = true;
  Instead([&](LauncherModel *m, const LauncherTheme *t, float) {
    if (first) {
      first = false;
      testing::internal::CaptureStdout();
      // Players count from 1 here and in the save, but from 0 in the row below: 1 and 0 are the
      // same player. The key changes first so that the saved keys differ from Default's.
      launcher_binds_set_button(m, 1, 0, 44);
      testing::internal::GetCapturedStdout();
      launcher_binds_kb_profile_save_as(m, 1, "Couch", 0);
      g_kb_profiles.save_open = true;
      snprintf(g_kb_profiles.name_buffer, sizeof g_kb_profiles.name_buffer, "couch");
    }
    draw_kb_profile_row(m, t, 0);
  });
  const std::string shot = folder_->path("save_modal.png");
  EXPECT_EQ(Run("size:1280x720;wait:40;shot:" + shot + ";quit"), kLauncherResultQuit);
  // The modal in the middle of the window.
  ExpectLikeGolden(shot, "ctl_kb_save_modal_replace.png", {{250, 340, 850, 540}});
}

TEST_F(ControllerWindow, TransferPakCardWithAVanishedCartridge) {
  OvraneLauncherCConfig n64{};
  n64.console_name = "NINTENDO 64";
  n64.transfer_pak_offered = 1;
  LauncherModel pak{};
  launcher_model_init(&pak, nullptr, &n64, nullptr);
  const std::string cart = folder_->put("carts/pocket.gbc", std::string(64, 'c'));
  launcher_model_set_n64_pak_kind(&pak, 0, 1);
  launcher_model_set_tpak_rom(&pak, 0, cart.c_str());
  // The file exists when it is chosen and is gone before the pak kind goes to 0 and back to 1, so
  // the card shows a pak put back without its cartridge file.
  remove(cart.c_str());
  launcher_model_set_n64_pak_kind(&pak, 0, 0);
  launcher_model_set_n64_pak_kind(&pak, 0, 1);
  Instead([&](LauncherModel *, const LauncherTheme *t, float) { draw_pak_card(&pak, t, 0, 340); });
  const std::string shot = folder_->path("tpak.png");
  EXPECT_EQ(Run("size:1280x720;wait:8;shot:" + shot + ";quit"), kLauncherResultQuit);
  ExpectLikeGolden(shot, "ctl_tpak_card_vanished.png", {{0, 0, 440, 420}});
}

TEST_F(ControllerWindow, InputPanel) {
  OvraneLauncherCConfig psx{};
  psx.console_name = "PLAYSTATION";
  psx.player_count = 4;
  psx.analog_offered = 1;
  psx.virtual_stylus_offered = 1;
  LauncherModel input{};
  launcher_model_init(&input, nullptr, &psx, nullptr);
  launcher_model_toggle_multitap(&input);
  Instead([&](LauncherModel *, const LauncherTheme *t, float) {
    // Height 0 takes the rest of the window. EndChild is due whatever BeginChild returns.
    ImGui::BeginChild("input_column", ImVec2(420, 0));
    panel_input_draw(&input, t);
    ImGui::EndChild();
  });
  const std::string shot = folder_->path("input.png");
  EXPECT_EQ(Run("size:1280x720;wait:8;shot:" + shot + ";quit"), kLauncherResultQuit);
  ExpectLikeGolden(shot, "ctl_input_panel.png", {{0, 0, 460, 300}});
}

}  // namespace
