// Input sources, pad modes, pointer options, the skip confirmation, the
// capture state machine and the input labels of the launcher model, on
// models built from SNES and PlayStation test descriptors.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "launcher/launcher_model.h"
#include "scratch_folder.h"

namespace {

struct Desc {
  bool psx = false;
  bool mouse = false, guncon = false, negcon = false;
  bool pad_modes = false;
  int players = 2;
};

class InputModel : public ::testing::Test {
 protected:
  std::unique_ptr<LauncherModel> Build(const Desc &o) {
    OvraneLauncherCConfig d{};
    d.console_name = o.psx ? "PLAYSTATION" : "SUPER NINTENDO";
    d.player_count = o.players;
    d.mouse_offered = o.mouse;
    d.guncon_offered = o.guncon;
    d.negcon_offered = o.negcon;
    d.pad_modes_offered = d.analog_offered = o.pad_modes;
    auto m = std::make_unique<LauncherModel>();
    launcher_model_init(m.get(), nullptr, &d, nullptr);
    EXPECT_STREQ(m->profile->id, o.psx ? "psx" : "snes");
    return m;
  }
  ScratchFolder folder_;
};

TEST_F(InputModel, SourcesAreStoredOnlyWhereTheEditionTakesThem) {
  struct Case {
    Desc desc;
    int source, want;
  } cases[] = {
      {{}, 1, 1},
      {{}, -3, 0},
      {{}, 3, 0},                             // no PS1 mouse on the SNES
      {{}, 4, 0},                             // nor a GunCon
      {{}, 9, 0},                             // above the codes: GunCon, not available
      {{true, true, false}, 3, 3},            // PlayStation with the mouse offered
      {{true, true, false}, 4, 0},            // ... but no GunCon
      {{true, false, true}, 9, 4},            // above the codes with the GunCon offered
      {{false, true, true}, 3, 0},            // offered, but not a PlayStation edition
  };
  for (const Case &c : cases) {
    auto m = Build(c.desc);
    m->settings.player_source[1] = 1;
    launcher_model_set_source(m.get(), 1, c.source, 5, "Pad", "abc");
    EXPECT_EQ(m->settings.player_source[1], c.want) << c.source;
  }
}

TEST_F(InputModel, OneSnesPadDrivesOnePlayer) {
  auto m = Build({});
  launcher_model_set_source(m.get(), 0, 2, 7, "Arcade Stick", "0300aa");
  EXPECT_EQ(m->pad_instance[0], 7);
  EXPECT_EQ(m->settings.pad_ref[0], 8);
  EXPECT_STREQ(m->pad_name[0], "Arcade Stick");
  EXPECT_STREQ(m->settings.gamepad_guid[0], "0300aa");

  // Player 2 takes the same pad: player 1 is left with nothing.
  launcher_model_set_source(m.get(), 1, 2, 7, nullptr, nullptr);
  EXPECT_EQ(m->settings.player_source[0], 0);
  EXPECT_EQ(m->settings.pad_ref[0], 0);
  EXPECT_STREQ(m->pad_name[0], "");
  EXPECT_STREQ(m->settings.gamepad_guid[0], "");
  EXPECT_EQ(m->settings.player_source[1], 2);
  EXPECT_STREQ(m->pad_name[1], "Gamepad");

  // Another pad does not disturb player 2; a keyboard forgets the pad.
  launcher_model_set_source(m.get(), 0, 2, 9, "Other", "bb");
  EXPECT_EQ(m->settings.player_source[1], 2);
  launcher_model_set_source(m.get(), 1, 1, 9, "Other", "bb");
  EXPECT_EQ(m->settings.pad_ref[1], 0);
  EXPECT_EQ(m->pad_instance[1], 0);

  // Long names and GUIDs are cut and terminated.
  std::string longname(200, 'n');
  launcher_model_set_source(m.get(), 2, 2, 1, longname.c_str(), longname.c_str());
  EXPECT_EQ(strlen(m->pad_name[2]), 63u);
  EXPECT_EQ(strlen(m->settings.gamepad_guid[2]), 39u);

  // Out-of-range players are ignored.
  OvraneLauncherCSettings before = m->settings;
  launcher_model_set_source(m.get(), 8, 1, 0, nullptr, nullptr);
  launcher_model_set_source(m.get(), -1, 1, 0, nullptr, nullptr);
  launcher_model_cycle_player_src(m.get(), 8);
  launcher_model_set_deadzone(m.get(), 8, 40);
  EXPECT_EQ(memcmp(&before, &m->settings, sizeof before), 0);
}

TEST_F(InputModel, PlayStationPlayersMayShareAPadModel) {
  auto m = Build({true});
  launcher_model_set_source(m.get(), 0, 2, 7, "Pad", "g");
  launcher_model_set_source(m.get(), 1, 2, 7, "Pad", "g");
  EXPECT_EQ(m->settings.player_source[0], 2);
  EXPECT_EQ(m->settings.player_source[1], 2);
}

TEST_F(InputModel, CyclingSkipsWhatIsNotAvailable) {
  struct Case {
    Desc desc;
    std::vector<int> order;  // from none
  } cases[] = {
      {{}, {1, 2, 0}},
      {{true, true, true}, {1, 2, 3, 4, 0}},
      {{true, false, true}, {1, 2, 4, 0}},
      {{true, true, false}, {1, 2, 3, 0}},
  };
  for (const Case &c : cases) {
    auto m = Build(c.desc);
    m->settings.player_source[3] = 0;
    launcher_model_set_source(m.get(), 3, 2, 4, "Pad", "g");
    m->settings.player_source[3] = 0;
    std::vector<int> seen;
    for (size_t i = 0; i < c.order.size(); i++) {
      launcher_model_cycle_player_src(m.get(), 3);
      seen.push_back(m->settings.player_source[3]);
    }
    EXPECT_EQ(seen, c.order);
    // The pad fields stay as they were.
    EXPECT_EQ(m->settings.pad_ref[3], 5);
  }
}

TEST_F(InputModel, PadModesFollowSourcesAndProfiles) {
  // Without a mode table: a keyboard player stays digital, a pad goes analog.
  auto m = Build({true, false, false, true, true});
  launcher_model_set_source(m.get(), 0, 1, 0, nullptr, nullptr);
  EXPECT_EQ(m->settings.pad_mode[0], 2);
  launcher_model_set_pad_mode(m.get(), 0, 1);
  EXPECT_EQ(m->settings.pad_mode[0], 2);
  launcher_model_set_source(m.get(), 0, 2, 1, "Pad", "g");
  EXPECT_EQ(m->settings.pad_mode[0], 1);
  struct {
    int asked, want;
  } modes[] = {{2, 2}, {-5, 1}, {7, 2}, {3, 3}};  // 3: NeGcon is offered
  for (auto c : modes) {
    launcher_model_set_pad_mode(m.get(), 0, c.asked);
    EXPECT_EQ(m->settings.pad_mode[0], c.want) << c.asked;
  }
  // A NeGcon is kept whatever the source becomes.
  launcher_model_set_source(m.get(), 0, 1, 0, nullptr, nullptr);
  EXPECT_EQ(m->settings.pad_mode[0], 3);

  // Without NeGcon, mode 3 is clamped; without the pad-mode offer nothing moves.
  auto plain = Build({true, false, false, false, true});
  plain->settings.player_source[0] = 2;
  launcher_model_set_pad_mode(plain.get(), 0, 3);
  EXPECT_EQ(plain->settings.pad_mode[0], 2);
  auto off = Build({true});
  off->settings.pad_mode[0] = 1;
  launcher_model_set_pad_mode(off.get(), 0, 2);
  launcher_model_set_source(off.get(), 0, 1, 0, nullptr, nullptr);
  EXPECT_EQ(off->settings.pad_mode[0], 1);

  // A profile's own modes: only listed modes are stored, sources change no
  // mode, and the button count is the mode's.
  static const LauncherPadMode kModes[] = {{0, 8}, {1, 12}};
  LauncherSystemProfile genesis = *m->profile;
  genesis.id = "genesis";
  genesis.pad_modes = kModes;
  genesis.pad_mode_count = 2;
  genesis.button_count = 30;
  auto g = Build({false, false, false, false, true});
  g->profile = &genesis;
  g->settings.pad_mode[1] = 0;
  EXPECT_EQ(launcher_model_active_button_count(g.get(), 1), 8);
  launcher_model_set_pad_mode(g.get(), 1, 2);
  EXPECT_EQ(g->settings.pad_mode[1], 0);
  launcher_model_set_pad_mode(g.get(), 1, 1);
  EXPECT_EQ(g->settings.pad_mode[1], 1);
  EXPECT_EQ(launcher_model_active_button_count(g.get(), 1), 12);
  launcher_model_set_source(g.get(), 1, 1, 0, nullptr, nullptr);
  EXPECT_EQ(g->settings.pad_mode[1], 1);
  g->settings.pad_mode[1] = 5;  // unlisted: the profile's count, at most 24
  EXPECT_EQ(launcher_model_active_button_count(g.get(), 1), 24);
  EXPECT_EQ(launcher_model_active_button_count(m.get(), 0), 24);
  EXPECT_EQ(launcher_model_active_button_count(Build({}).get(), 0), 12);
  EXPECT_EQ(launcher_model_active_button_count(nullptr, 0), 12);
}

TEST_F(InputModel, DeadzonesStayWithinAHundred) {
  auto m = Build({});
  launcher_model_set_deadzone(m.get(), 1, 140);
  EXPECT_EQ(m->settings.deadzone[1], 100);
  launcher_model_deadzone_delta(m.get(), 1, -30);
  EXPECT_EQ(m->settings.deadzone[1], 70);
  launcher_model_deadzone_delta(m.get(), 1, -2147483647);
  EXPECT_EQ(m->settings.deadzone[1], 0);
  launcher_model_deadzone_delta(m.get(), 1, 2147483647);
  EXPECT_EQ(m->settings.deadzone[1], 100);
}

TEST_F(InputModel, ThePlayStationMousePairsWithAPadInAOnePlayerGame) {
  auto m = Build({true, true, false, false, false, 1});
  ASSERT_TRUE(launcher_model_mouse_pair_available(m.get()));
  EXPECT_EQ(launcher_model_mouse_pair_port(m.get()), 0);
  EXPECT_EQ(launcher_model_mouse_pair_pad_seat(m.get()), -1);

  // Player 2 holds the mouse: a mouse request for player 1 changes nothing.
  m->settings.player_source[0] = 1;
  m->settings.player_source[1] = 3;
  EXPECT_EQ(launcher_model_mouse_pair_port(m.get()), 2);
  EXPECT_EQ(launcher_model_mouse_pair_pad_seat(m.get()), 0);
  launcher_model_set_primary_source(m.get(), 3, 0, nullptr, nullptr);
  EXPECT_EQ(m->settings.player_source[0], 1);
  EXPECT_EQ(m->settings.player_source[1], 3);

  // Any other request takes the mouse from player 2 first.
  launcher_model_set_primary_source(m.get(), 2, 4, "Pad", "same");
  EXPECT_EQ(m->settings.player_source[0], 2);
  EXPECT_EQ(m->settings.player_source[1], 0);

  // A pad request frees player 2 when it holds the same pad model.
  launcher_model_set_source(m.get(), 1, 2, 6, "Pad", "same");
  launcher_model_set_primary_source(m.get(), 2, 6, "Pad", "same");
  EXPECT_EQ(m->settings.player_source[1], 0);

  // A mouse request with player 2 holding a pad: player 1 gets the mouse.
  launcher_model_set_source(m.get(), 1, 2, 9, "Other", "other");
  launcher_model_set_primary_source(m.get(), 3, 0, nullptr, nullptr);
  EXPECT_EQ(m->settings.player_source[0], 3);
  EXPECT_EQ(m->settings.pad_ref[0], 0);
  EXPECT_EQ(launcher_model_mouse_pair_port(m.get()), 1);
  EXPECT_EQ(launcher_model_mouse_pair_pad_seat(m.get()), 1);

  // Two players or the SNES: no pairing; a mouse request there gives none.
  EXPECT_FALSE(launcher_model_mouse_pair_available(Build({true, true}).get()));
  auto snes = Build({false, true, false, false, false, 1});
  EXPECT_FALSE(launcher_model_mouse_pair_available(snes.get()));
  snes->settings.player_source[0] = 1;
  launcher_model_set_primary_source(snes.get(), 3, 0, nullptr, nullptr);
  EXPECT_EQ(snes->settings.player_source[0], 0);
  launcher_model_set_source(snes.get(), 1, 2, 3, "Pad", "g");
  launcher_model_set_primary_source(snes.get(), 2, 3, "Pad", "g");
  EXPECT_EQ(snes->settings.player_source[1], 0);  // one pad, one player
  EXPECT_EQ(snes->settings.player_source[0], 2);
}

TEST_F(InputModel, MouseGyroAndZapperOptions) {
  auto m = Build({});
  // Keyboard and mouse together only where offered.
  m->settings.player_source[0] = 2;
  launcher_model_set_mouse_source(m.get(), 1);
  EXPECT_EQ(m->settings.player_source[0], 2);
  m->desc.mouse_source_offered = 1;
  m->desc.pad_modes_offered = m->desc.analog_offered = 1;
  launcher_model_set_source(m.get(), 0, 2, 3, "Pad", "g");
  launcher_model_set_mouse_source(m.get(), 1);
  EXPECT_EQ(m->settings.player_source[0], 1);
  EXPECT_EQ(m->settings.pad_ref[0], 0);
  EXPECT_EQ(m->settings.pad_mode[0], 2);
  EXPECT_EQ(m->settings.mouse_settings.source_option, 1);
  EXPECT_STREQ(launcher_model_player_src_label(m.get(), 0), "Keyboard + Mouse");
  launcher_model_set_mouse_source(m.get(), 0);
  EXPECT_STREQ(launcher_model_player_src_label(m.get(), 0), "Keyboard");

  struct {
    float in, want;
  } sens[] = {{0.2f, 0.2f}, {0.0f, 0.01f}, {9.0f, 0.5f}, {NAN, 0.01f}};
  for (auto c : sens) {
    launcher_model_set_mouse_sensitivity(m.get(), c.in);
    EXPECT_FLOAT_EQ(m->settings.mouse_settings.sensitivity, c.want);
  }
  launcher_model_toggle_mouse_invert_x(m.get());
  launcher_model_toggle_mouse_invert_y(m.get());
  launcher_model_toggle_mouse_invert_y(m.get());
  EXPECT_EQ(m->settings.mouse_settings.invert_x, 1);
  EXPECT_EQ(m->settings.mouse_settings.invert_y, 0);
  launcher_model_set_mouse_bind(m.get(), 0, 4);
  launcher_model_set_mouse_bind(m.get(), 1, -7);
  launcher_model_set_mouse_bind(m.get(), 2, 5);
  launcher_model_set_mouse_bind(m.get(), 3, 6);  // no fourth mouse button
  EXPECT_EQ(m->settings.mouse_settings.mapping[0], 4);
  EXPECT_EQ(m->settings.mouse_settings.mapping[1], -1);
  EXPECT_EQ(m->settings.mouse_settings.button, 5);

  m->settings.gyro_sensitivity = 1.0f;
  launcher_model_set_gyro_sensitivity(m.get(), 2.0f);  // no motion input offered
  EXPECT_FLOAT_EQ(m->settings.gyro_sensitivity, 1.0f);
  m->desc.gyro_offered = 1;
  launcher_model_set_gyro_sensitivity(m.get(), 9.0f);
  EXPECT_FLOAT_EQ(m->settings.gyro_sensitivity, 4.0f);
  launcher_model_set_gyro_sensitivity(m.get(), 0.0f);
  EXPECT_FLOAT_EQ(m->settings.gyro_sensitivity, 0.25f);

  // Zapper in the settings block: 0 counts as on, so the first toggle turns
  // it off (-1), the next on (1).
  m->settings.zapper_mouse = 0;
  launcher_model_toggle_zapper_mouse(m.get());
  EXPECT_EQ(m->settings.zapper_mouse, 0);  // not offered
  m->desc.zapper_offered = 1;
  m->desc.per_player_bindings = 1;
  launcher_model_toggle_zapper_mouse(m.get());
  EXPECT_EQ(m->settings.zapper_mouse, -1);
  EXPECT_EQ(m->zapper_follows_mouse, 0);
  launcher_model_toggle_zapper_mouse(m.get());
  EXPECT_EQ(m->settings.zapper_mouse, 1);
  m->settings.zapper_crosshair = -1;
  launcher_model_toggle_zapper_crosshair(m.get());
  EXPECT_EQ(m->settings.zapper_crosshair, 1);
  EXPECT_EQ(m->zapper_crosshair_on, 1);
  // Bindings in files: the model's flags flip, the settings block stays.
  m->desc.per_player_bindings = 0;
  launcher_model_toggle_zapper_crosshair(m.get());
  EXPECT_EQ(m->zapper_crosshair_on, 0);
  EXPECT_EQ(m->settings.zapper_crosshair, 1);
}

TEST_F(InputModel, SkipLauncherAsksBeforeTurningOn) {
  auto m = Build({});
  m->settings.skip_launcher = 0;
  launcher_model_request_skip_toggle(m.get());
  EXPECT_TRUE(launcher_model_skip_confirm_open(m.get()));
  EXPECT_EQ(m->settings.skip_launcher, 0);
  launcher_model_skip_cancel(m.get());
  EXPECT_FALSE(launcher_model_skip_confirm_open(m.get()));
  EXPECT_EQ(m->settings.skip_launcher, 0);
  launcher_model_request_skip_toggle(m.get());
  launcher_model_skip_confirm(m.get());
  EXPECT_FALSE(launcher_model_skip_confirm_open(m.get()));
  EXPECT_EQ(m->settings.skip_launcher, 1);
  // Off again at once, without asking.
  launcher_model_request_skip_toggle(m.get());
  EXPECT_EQ(m->settings.skip_launcher, 0);
  EXPECT_FALSE(launcher_model_skip_confirm_open(m.get()));
  EXPECT_FALSE(launcher_model_skip_confirm_open(nullptr));
}

// Which of the three captures run: binding, hotkey, camera.
std::vector<int> Running(const LauncherModel &m) {
  return {m.capture_active, m.hotkey_capture_active, m.camera_capture_active};
}

TEST_F(InputModel, EachCaptureStartEndsTheOthers) {
  auto m = Build({});
  launcher_model_begin_capture(m.get(), 12);  // a 12-button profile has no button 12
  EXPECT_EQ(Running(*m), (std::vector<int>{0, 0, 0}));
  launcher_model_begin_capture(m.get(), -1);
  EXPECT_EQ(Running(*m), (std::vector<int>{0, 0, 0}));

  launcher_model_begin_capture_slot(m.get(), 11, 1);
  EXPECT_EQ(Running(*m), (std::vector<int>{1, 0, 0}));
  EXPECT_EQ(m->capture_index, 11);
  EXPECT_EQ(m->capture_slot, 1);
  EXPECT_TRUE(m->capture_mouse_ok);
  EXPECT_FALSE(m->capture_pad);

  launcher_model_begin_hk_capture(m.get(), 5);  // ends the button capture
  EXPECT_EQ(Running(*m), (std::vector<int>{0, 1, 0}));
  EXPECT_EQ(m->hotkey_capture_index, 5);
  launcher_model_begin_camera_capture(m.get(), 11);
  EXPECT_EQ(Running(*m), (std::vector<int>{0, 0, 1}));
  launcher_model_begin_hk_capture(m.get(), 21);  // out of range: camera goes on
  EXPECT_EQ(Running(*m), (std::vector<int>{0, 0, 1}));
  launcher_model_begin_pad_capture(m.get(), 3);
  EXPECT_EQ(Running(*m), (std::vector<int>{1, 0, 0}));
  EXPECT_TRUE(m->capture_pad);
  EXPECT_EQ(m->capture_slot, 0);
  launcher_model_begin_camera_capture(m.get(), 0);
  EXPECT_EQ(Running(*m), (std::vector<int>{0, 0, 1}));
  EXPECT_FALSE(m->capture_pad);
  launcher_model_cancel_camera_capture(m.get());
  EXPECT_EQ(Running(*m), (std::vector<int>{0, 0, 0}));

  // A refused pad button turns a running key capture into a pad capture.
  launcher_model_begin_pad_capture(m.get(), 40);
  EXPECT_EQ(Running(*m), (std::vector<int>{0, 0, 0}));
  launcher_model_begin_capture(m.get(), 2);
  launcher_model_begin_pad_capture(m.get(), 40);
  EXPECT_TRUE(m->capture_pad);
  EXPECT_EQ(m->capture_index, 2);
  launcher_model_cancel_capture(m.get());
  EXPECT_EQ(Running(*m), (std::vector<int>{0, 0, 0}));
  EXPECT_FALSE(m->capture_pad);

  // Hotkey and button captures end each other; cancel stops only its own.
  launcher_model_begin_hk_capture(m.get(), 0);
  launcher_model_cancel_hk_capture(m.get());
  EXPECT_EQ(Running(*m), (std::vector<int>{0, 0, 0}));
  launcher_model_begin_hk_capture(m.get(), 20);
  launcher_model_begin_capture(m.get(), 0);
  EXPECT_EQ(Running(*m), (std::vector<int>{1, 0, 0}));
}

TEST_F(InputModel, AssistCapturesRespectFixedShortcuts) {
  static const char *const kLabels[] = {"Rewind", "Menu", "Turbo"};
  OvraneLauncherCConfig d{};
  d.console_name = "SUPER NINTENDO";
  d.assist_action_labels = kLabels;
  d.assist_action_count = 3;
  d.assist_initial_action = 2;  // the chord action, 0-based 1
  d.fixed_assist_mask = 1u << 2;
  static const int32_t kKeys[] = {10, 11, 12}, kButtons[] = {1, 2, 3};
  d.assist_default_keys = kKeys;
  d.assist_default_buttons = kButtons;
  auto m = std::make_unique<LauncherModel>();
  launcher_model_init(m.get(), nullptr, &d, nullptr);

  launcher_model_begin_camera_capture(m.get(), 4);
  launcher_model_begin_assist_capture(m.get(), 3, 0);  // no action 3
  EXPECT_FALSE(m->capture_active);
  launcher_model_begin_assist_capture(m.get(), 2, 0);  // its key is fixed
  EXPECT_FALSE(m->capture_active);
  launcher_model_begin_assist_capture(m.get(), 2, 1);  // its pad button is not
  EXPECT_TRUE(m->capture_active && m->capture_shortcut && m->capture_pad);
  EXPECT_TRUE(m->camera_capture_active);  // a shortcut capture leaves it running
  launcher_model_set_captured_key(m.get(), 44);  // a pad capture takes no key
  EXPECT_EQ(m->settings.assist_keys[2], 12);
  launcher_model_set_captured_pad(m.get(), 0);  // a fixed action never goes unbound
  EXPECT_EQ(m->settings.assist_buttons[2], -1);
  launcher_model_set_captured_pad(m.get(), 1080);
  EXPECT_EQ(m->settings.assist_buttons[2], 1080);

  launcher_model_begin_assist_capture(m.get(), 0, 0);
  launcher_model_set_captured_pad(m.get(), 9);  // a key capture takes no pad code
  EXPECT_EQ(m->settings.assist_buttons[0], 1);
  launcher_model_set_captured_key(m.get(), 44);
  EXPECT_EQ(m->settings.assist_keys[0], 44);
  EXPECT_EQ(m->settings.player_keys[0][0], 0);
  launcher_model_cancel_capture(m.get());
  EXPECT_FALSE(m->capture_shortcut);

  // The shortcut pad code of one button: a one-button chord on the chord
  // action, button + 1 elsewhere; nothing that does not fit.
  struct {
    int action, button, want;
  } codes[] = {{1, 3, 1008}, {0, 3, 4}, {1, 0, 1001}, {1, 30, 1000 + (1 << 30)}, {1, 31, 0},
               {0, 31, 32},  {0, 32, 0}, {1, 32, 0},  {0, -1, 0},  {1, -1, 0}};
  for (auto c : codes)
    EXPECT_EQ(launcher_model_assist_pad_button_capture_binding(m.get(), c.action, c.button), c.want)
        << c.action << " " << c.button;

  // Reset: keys outside the fixed mask and every pad code back to defaults.
  m->settings.assist_keys[0] = m->settings.assist_keys[2] = 99;
  m->settings.assist_buttons[2] = 77;
  launcher_model_reset_assist_bindings(m.get());
  EXPECT_EQ(m->settings.assist_keys[0], 10);
  EXPECT_EQ(m->settings.assist_keys[2], 99);
  EXPECT_EQ(m->settings.assist_buttons[2], 3);
  m->desc.assist_bindings_fixed = 1;
  m->settings.assist_keys[0] = 99;
  launcher_model_reset_assist_bindings(m.get());
  EXPECT_EQ(m->settings.assist_keys[0], 99);
  launcher_model_begin_assist_capture(m.get(), 0, 0);
  EXPECT_FALSE(m->capture_active);
}

TEST_F(InputModel, CapturedValuesLandOnTheConfiguredPlayersButton) {
  OvraneLauncherCSettings defaults{};
  defaults.player_keys[2][4] = 30;
  defaults.player_buttons[2][4] = 5;
  OvraneLauncherCConfig d{};
  d.console_name = "SUPER NINTENDO";
  d.player_count = 4;
  d.per_player_bindings = 1;
  d.defaults = &defaults;
  auto m = std::make_unique<LauncherModel>();
  launcher_model_init(m.get(), nullptr, &d, nullptr);
  m->config_player = 2;

  launcher_model_set_captured_key(m.get(), 7);  // nothing listens
  EXPECT_EQ(m->settings.player_keys[2][0], 0);
  launcher_model_begin_capture(m.get(), 4);
  launcher_model_set_captured_key(m.get(), 7);
  EXPECT_EQ(m->settings.player_keys[2][4], 7);
  EXPECT_TRUE(m->capture_active);  // storing does not end the capture
  launcher_model_begin_pad_capture(m.get(), 4);
  launcher_model_set_captured_pad(m.get(), 12);
  EXPECT_EQ(m->settings.player_buttons[2][4], 12);
  EXPECT_EQ(m->settings.player_keys[0][4], 0);

  launcher_model_reset_player_bindings(m.get(), 2);
  EXPECT_EQ(m->settings.player_keys[2][4], 30);
  EXPECT_EQ(m->settings.player_buttons[2][4], 5);
  // Without the flag nothing is reset.
  m->desc.per_player_bindings = 0;
  m->settings.player_keys[2][4] = 1;
  launcher_model_reset_player_bindings(m.get(), 2);
  EXPECT_EQ(m->settings.player_keys[2][4], 1);
}

TEST_F(InputModel, MapAllVisitsEveryPlayStationButtonInOrder) {
  auto snes = Build({});
  launcher_model_begin_map_all(snes.get());
  EXPECT_FALSE(snes->capture_map_all || snes->capture_active);

  auto m = Build({true});
  m->settings.player_source[0] = 1;
  launcher_model_begin_hk_capture(m.get(), 3);
  launcher_model_begin_map_all(m.get());
  EXPECT_FALSE(m->hotkey_capture_active);
  std::vector<int> visited;
  while (m->capture_active && visited.size() < 30) {
    EXPECT_FALSE(m->capture_pad);
    visited.push_back(m->capture_index);
    launcher_model_set_captured_key(m.get(), 100 + int(visited.size()));
    launcher_model_map_all_advance(m.get());
  }
  EXPECT_EQ(visited, std::vector<int>(kPsxGamepadBindOrder, kPsxGamepadBindOrder + 24));
  EXPECT_FALSE(m->capture_map_all);
  EXPECT_EQ(m->capture_map_all_step, 0);
  EXPECT_EQ(m->settings.player_keys[0][13], 124);  // the last row visited
  launcher_model_map_all_advance(m.get());         // nothing runs: nothing starts
  EXPECT_FALSE(m->capture_active);

  // With a pad that has a GUID, each step after the first waits for release.
  launcher_model_set_source(m.get(), 0, 2, 3, "Pad", "guid");
  launcher_model_begin_map_all(m.get());
  EXPECT_TRUE(m->capture_pad);
  EXPECT_FALSE(m->capture_wait_release);
  launcher_model_map_all_advance(m.get());
  EXPECT_TRUE(m->capture_pad && m->capture_wait_release);
  EXPECT_EQ(m->capture_index, 1);
  launcher_model_cancel_capture(m.get());
  EXPECT_FALSE(m->capture_map_all || m->capture_wait_release);
}

TEST_F(InputModel, LabelsAndNameTables) {
  auto m = Build({true, true, false});
  struct {
    int source;
    const char *name, *guid, *want;
  } cases[] = {
      {0, "", "", "None"},          {-2, "", "", "None"},        {1, "", "", "Keyboard"},
      {2, "Stick", "g1", "Stick"},  {2, "Gamepad", "g1", "g1"}, {2, "", "", "Gamepad"},
      {3, "", "", "PS1 Mouse"},     {4, "", "", "None"},         {9, "", "", "None"},
  };
  for (auto c : cases) {
    m->settings.player_source[1] = c.source;
    snprintf(m->pad_name[1], sizeof m->pad_name[1], "%s", c.name);
    snprintf(m->settings.gamepad_guid[1], sizeof m->settings.gamepad_guid[1], "%s", c.guid);
    EXPECT_STREQ(launcher_model_player_src_label(m.get(), 1), c.want) << c.source << " " << c.name;
  }
  EXPECT_STREQ(launcher_model_player_src_label(Build({}).get(), 8), "None");

  m->settings.window_scale = 0;
  EXPECT_STREQ(launcher_model_scale_label(m.get()), "1x");
  m->settings.window_scale = 4;
  EXPECT_STREQ(launcher_model_scale_label(m.get()), "4x");
  m->settings.audio_freq = 32040;
  EXPECT_STREQ(launcher_model_freq_label(m.get()), "32040 Hz");

  EXPECT_STREQ(launcher_button_name(0), "Up");
  EXPECT_STREQ(launcher_button_name(11), "Select");
  EXPECT_STREQ(launcher_button_name(12), "?");
  EXPECT_STREQ(launcher_button_name(-1), "?");
  EXPECT_STREQ(launcher_hotkey_name(3), "Pause (dimmed)");
  EXPECT_STREQ(launcher_hotkey_name(20), "Screenshot");
  EXPECT_STREQ(launcher_hotkey_name(21), "?");
  EXPECT_STREQ(launcher_view_name(5), "Dozuro Zodez");
  EXPECT_STREQ(launcher_view_name(7), "Lobby");
  EXPECT_STREQ(launcher_view_name(8), "?");

  EXPECT_EQ(launcher_model_relay_error_text(nullptr, 0), nullptr);
  EXPECT_EQ(launcher_model_relay_error_text("", 0), nullptr);
  EXPECT_EQ(launcher_model_relay_error_text("relay", 1), nullptr);
  EXPECT_STREQ(launcher_model_relay_error_text("host_relay_spectators", 0),
               "A match carried by the host can't include spectators. Remove them and press Play again.");
  EXPECT_STRNE(launcher_model_relay_error_text("relay_unavailable", 1),
               launcher_model_relay_error_text("relay_unavailable", 0));
  EXPECT_NE(strstr(launcher_model_relay_error_text("relay_unavailable", 0), "UPnP"), nullptr);
}

}  // namespace
