// Model construction against descriptor and settings fixtures, profile
// choice, the view switch's activity reports, the window and filter
// accessors, disc accessors, and the ROM cache fallbacks.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "launcher/launcher_model.h"
#include "platform/process.h"
#include "support/test_support.h"

namespace {

// Runs a test inside a scratch folder (the ROM cache files are read and
// written in the working directory) with the executable "placed" there.
class InFolder {
 public:
  // Remembers the current directory before moving, so the destructor can go back. If getcwd fails,
  // old_ stays empty and the destructor skips the way back. The executable path is a plain string
  // here: nothing creates bin/game.
  InFolder() {
    char here[4096];
    if (getcwd(here, sizeof here)) old_ = here;
    EXPECT_EQ(chdir(dir_.path().c_str()), 0);
    exe_ = dir_.file("bin/game");
    // The override is given a pointer into exe_. Keeping the string as a member leaves that
    // pointer valid until the destructor clears the override.
    plat_set_exe_path_override(exe_.c_str());
  }
  // The body runs before the members are destroyed, so the override is dropped while exe_ still
  // exists, and the process has left the scratch folder before dir_ goes. A new member that
  // depends on the folder must respect this order.
  ~InFolder() {
    plat_set_exe_path_override(nullptr);
    if (!old_.empty()) {
      EXPECT_EQ(chdir(old_.c_str()), 0);
    }
  }
  std::string file(const std::string &name) const { return dir_.file(name); }
  // ASSERT_TRUE returns from the function it stands in, which is why this helper is void. A failed
  // write is recorded as a fatal failure, but the calling test carries on with its next statement.
  void write(const std::string &name, const std::string &text) const {
    ASSERT_TRUE(skvtest::WriteFileBytes(file(name), text.data(), text.size()));
  }

 private:
  // Declared first and so destroyed last, after the strings made from its paths.
  skvtest::TempDir dir_;
  std::string old_, exe_;
};

// Value-initialises a model on the heap and runs the real construction on it. Settings, descriptor
// and cached ROM path go through unchanged, null included, because several tests check what
// construction does without them.
std::unique_ptr<LauncherModel> Build(const OvraneLauncherCSettings *s, const OvraneLauncherCConfig *d,
                                     const char *cached = nullptr) {
  auto m = std::make_unique<LauncherModel>();
  launcher_model_init(m.get(), s, d, cached);
  return m;
}

// A descriptor with a console name and nothing else: every other field is zero or null, so no
// feature is offered until the test switches it on.
OvraneLauncherCConfig Snes() {
  OvraneLauncherCConfig d{};
  d.console_name = "SUPER NINTENDO";
  return d;
}

// The table pins the order of the choice as well as the matches. An offered renderer gives "psx"
// even for the console name "SNES", letter case does not matter ("playstation 2" is "ps2"), and a
// longer name must not be taken by a shorter one inside it, as with "Game Boy Color" and "Game
// Boy".
TEST(LauncherModel, ProfileChoiceAndFallbacks) {
  struct Case {
    const char *console;
    int renderer_offered;
    const char *id;
  } cases[] = {
      {"Super Nintendo", 0, "snes"}, {"SNES", 1, "psx"},          {"SNES", 0, "snes"},
      {nullptr, 0, "snes"},          {"", 1, "psx"},              {"playstation 2", 0, "ps2"},
      {"PlayStation", 0, "psx"},     {"SEGA 32X", 0, "genesis"},  {"famicom disk system", 0, "nes"},
      {"Game Boy Color", 0, "gbc"},  {"Game Boy", 0, "gb"},       {"3do", 0, "3do"},
      {"PSP", 0, "psp"},             {"Master System", 0, "smsgg"}, {"Virtual Boy", 0, "vb"},
  };
  for (const Case &c : cases) {
    OvraneLauncherCConfig d{};
    d.console_name = c.console;
    d.renderer_offered = c.renderer_offered;
    EXPECT_STREQ(launcher_profile_for(&d)->id, c.id) << (c.console ? c.console : "(null)");
  }
  EXPECT_STREQ(launcher_profile_for(nullptr)->id, "snes");
  // Every profile is reachable by its own console name.
  for (int i = 0; i < kLauncherProfileCount; ++i) {
    OvraneLauncherCConfig d{};
    d.console_name = launcher_profile_at(i)->console_name;
    // Compares the profile pointers, not the ids, so this fails when another profile in the table
    // claims the name first. It guards the match order whenever a profile is added.
    EXPECT_EQ(launcher_profile_for(&d), launcher_profile_at(i)) << d.console_name;
  }
  // One past the last index must answer null.
  EXPECT_EQ(launcher_profile_at(kLauncherProfileCount), nullptr);
}

TEST(LauncherModel, IdentityAndPlayers) {
  InFolder folder;
  // With neither settings nor descriptor, construction must still give a complete model: a title,
  // a profile, two players and named keys, with -1 for the assist action since there is no list to
  // point into.
  auto none = Build(nullptr, nullptr);
  EXPECT_STREQ(none->title, "Unknown Game");
  EXPECT_STREQ(none->media_noun, "ROM");
  EXPECT_EQ(none->player_count, 2);
  EXPECT_EQ(none->assist_initial_action, -1);
  EXPECT_STREQ(none->profile->id, "snes");
  EXPECT_EQ(none->netplay_seats, 2);
  EXPECT_STREQ(none->key_names[0], "Up");
  EXPECT_STREQ(none->key_names[11], "RShift");
  EXPECT_STREQ(none->bind_names[2][11], "(unbound)");

  // A count of 0 means unset and becomes 2, while a negative one is raised to 1. The upper limit
  // depends on the console: 12 becomes 8 on SUPER NINTENDO, 8 becomes 2 on PLAYSTATION 2 and 5
  // becomes 1 on GAME BOY. The online seats follow the clamped count but stay at 2 or more, so one
  // local player still has two seats.
  struct Case {
    int players;
    const char *console;
    int expected, seats;
  } cases[] = {
      {0, "SUPER NINTENDO", 2, 2}, {1, "SUPER NINTENDO", 1, 2}, {12, "SUPER NINTENDO", 8, 8},
      {-3, "SUPER NINTENDO", 1, 2}, {8, "PLAYSTATION 2", 2, 2},  {5, "GAME BOY", 1, 2},
  };
  for (const Case &c : cases) {
    OvraneLauncherCConfig d{};
    d.console_name = c.console;
    d.player_count = c.players;
    auto m = Build(nullptr, &d);
    EXPECT_EQ(m->player_count, c.expected) << c.players << " " << c.console;
    EXPECT_EQ(m->netplay_seats, c.seats) << c.players << " " << c.console;
  }

  OvraneLauncherCConfig d = Snes();
  d.title = "Game";
  d.config_path = "cfg/sub/config.ini";
  // The descriptor takes a bare pointer to this array, so it has to outlive the models built from
  // the descriptor below.
  const char *labels[] = {"Save states", "A", "B"};
  d.assist_action_labels = labels;
  d.assist_action_count = 3;
  // One past the last of three labels: construction pulls it back to index 2.
  d.assist_initial_action = 3;
  // An unusable fast-forward range. The minimum 0 is raised to 2, the maximum 1 then follows it up
  // to 2, and the scale 1000 comes out as 1. The speed setting, zero because no settings are
  // passed, ends inside the repaired range at 2.
  d.fast_forward_min = 0;
  d.fast_forward_max = 1;
  d.fast_forward_scale = 1000;
  d.display_refresh_hz = 144;
  auto m = Build(nullptr, &d);
  EXPECT_STREQ(m->title, "Game");
  EXPECT_STREQ(m->user_dir, "cfg/sub/");
  EXPECT_EQ(m->assist_initial_action, 2);
  EXPECT_EQ(m->desc.fast_forward_min, 2);
  EXPECT_EQ(m->desc.fast_forward_max, 2);
  EXPECT_EQ(m->desc.fast_forward_scale, 1);
  EXPECT_EQ(m->refresh_class, 4);
  EXPECT_EQ(m->settings.fast_forward_speed, 2);

  d.config_path = "config.ini";  // no folder: the working directory
  m = Build(nullptr, &d);
  char here[4096];
  // The expected folder is read back with getcwd, since that resolves symbolic links and may
  // differ in spelling from the path the scratch folder was entered by.
  ASSERT_TRUE(getcwd(here, sizeof here));
  EXPECT_EQ(std::string(m->user_dir), std::string(here) + "/");
  std::string long_path(600, 'a');
  long_path += "/config.ini";
  d.config_path = long_path.c_str();
  // A folder of 600 characters is expected to give an empty user_dir, not a shortened path that
  // would name some other folder. The temporary model lives until the end of the full expression,
  // so its buffer can be compared directly.
  EXPECT_STREQ(Build(nullptr, &d)->user_dir, "");
}

// The settings normalisation of construction, one offered feature at a time.
TEST(LauncherModel, SettingsNormalisation) {
  InFolder folder;
  // One row per rule. The lambdas capture nothing and so convert to plain function pointers. A
  // getter that checks two fields packs them as tens and units: 11 for "patch with block" means
  // the flag 5 became 1 and the path was kept, and 10 for "sharp off when linear" means linear is
  // 1 and sharp was cleared.
  struct Case {
    const char *what;
    void (*offer)(OvraneLauncherCConfig &);
    void (*set)(OvraneLauncherCSettings &);
    int (*get)(const OvraneLauncherCSettings &);
    // The value after construction. Some rules fall back to a default (rewind depth 120 gives 50,
    // interval -1 gives 15), others clamp (run-ahead 7 gives 4). The shared deadzone is rounded
    // and capped, 37 to 35 and 80 to 50, and player one's value overwrites player two's 90.
    // Several rules apply only when the feature is offered: run-ahead 7 and width 1366 stay as
    // they are without the offer.
    int expected;
  } cases[] = {
      {"depth 120", [](OvraneLauncherCConfig &) {}, [](OvraneLauncherCSettings &s) { s.rewind_depth = 120; },
       [](const OvraneLauncherCSettings &s) { return s.rewind_depth; }, 50},
      {"depth 150", [](OvraneLauncherCConfig &) {}, [](OvraneLauncherCSettings &s) { s.rewind_depth = 150; },
       [](const OvraneLauncherCSettings &s) { return s.rewind_depth; }, 150},
      // 30 is one of the cycle's values: it stays.
      {"interval 30", [](OvraneLauncherCConfig &) {}, [](OvraneLauncherCSettings &s) { s.rewind_interval = 30; },
       [](const OvraneLauncherCSettings &s) { return s.rewind_interval; }, 30},
      {"interval 16", [](OvraneLauncherCConfig &) {}, [](OvraneLauncherCSettings &s) { s.rewind_interval = 16; },
       [](const OvraneLauncherCSettings &s) { return s.rewind_interval; }, 15},
      {"interval -1", [](OvraneLauncherCConfig &) {}, [](OvraneLauncherCSettings &s) { s.rewind_interval = -1; },
       [](const OvraneLauncherCSettings &s) { return s.rewind_interval; }, 15},
      {"interval 8", [](OvraneLauncherCConfig &) {}, [](OvraneLauncherCSettings &s) { s.rewind_interval = 8; },
       [](const OvraneLauncherCSettings &s) { return s.rewind_interval; }, 8},
      {"run-ahead 7 offered", [](OvraneLauncherCConfig &d) { d.run_ahead_offered = 1; },
       [](OvraneLauncherCSettings &s) { s.run_ahead = 7; }, [](const OvraneLauncherCSettings &s) { return s.run_ahead; },
       4},
      {"run-ahead 7 not offered", [](OvraneLauncherCConfig &) {}, [](OvraneLauncherCSettings &s) { s.run_ahead = 7; },
       [](const OvraneLauncherCSettings &s) { return s.run_ahead; }, 7},
      {"width 1366 presets", [](OvraneLauncherCConfig &d) { d.window_size_offered = 1; d.console_name = "SUPER NINTENDO"; },
       [](OvraneLauncherCSettings &s) { s.window_size_preset = 1366; },
       [](const OvraneLauncherCSettings &s) { return s.window_size_preset; }, 960},
      {"width 1366 no presets", [](OvraneLauncherCConfig &) {},
       [](OvraneLauncherCSettings &s) { s.window_size_preset = 1366; },
       [](const OvraneLauncherCSettings &s) { return s.window_size_preset; }, 1366},
      {"vsync 4 with VRR", [](OvraneLauncherCConfig &d) { d.vsync_offered = 1; d.vrr_allowed = 1; },
       [](OvraneLauncherCSettings &s) { s.vsync = 4; }, [](const OvraneLauncherCSettings &s) { return s.vsync; }, 4},
      {"vsync 4 without VRR", [](OvraneLauncherCConfig &d) { d.vsync_offered = 1; },
       [](OvraneLauncherCSettings &s) { s.vsync = 4; }, [](const OvraneLauncherCSettings &s) { return s.vsync; }, 1},
      {"vsync 0", [](OvraneLauncherCConfig &d) { d.vsync_offered = 1; },
       [](OvraneLauncherCSettings &s) { s.vsync = 0; }, [](const OvraneLauncherCSettings &s) { return s.vsync; }, 1},
      {"144 Hz keeps 120",
       [](OvraneLauncherCConfig &d) { d.frame_interpolation_offered = 1; d.display_refresh_hz = 144; },
       [](OvraneLauncherCSettings &s) { s.interpolation_fps = 120; },
       [](const OvraneLauncherCSettings &s) { return s.interpolation_fps; }, 120},
      {"144 Hz drops 165",
       [](OvraneLauncherCConfig &d) { d.frame_interpolation_offered = 1; d.display_refresh_hz = 144; },
       [](OvraneLauncherCSettings &s) { s.interpolation_fps = 165; },
       [](const OvraneLauncherCSettings &s) { return s.interpolation_fps; }, 0},
      {"deadzone 37 shared p1", [](OvraneLauncherCConfig &d) { d.deadzone_shared = 1; },
       [](OvraneLauncherCSettings &s) { s.deadzone[0] = 37; s.deadzone[1] = 90; },
       [](const OvraneLauncherCSettings &s) { return s.deadzone[0]; }, 35},
      {"deadzone 37 shared p2", [](OvraneLauncherCConfig &d) { d.deadzone_shared = 1; },
       [](OvraneLauncherCSettings &s) { s.deadzone[0] = 37; s.deadzone[1] = 90; },
       [](const OvraneLauncherCSettings &s) { return s.deadzone[1]; }, 35},
      {"deadzone 80 shared", [](OvraneLauncherCConfig &d) { d.deadzone_shared = 1; },
       [](OvraneLauncherCSettings &s) { s.deadzone[0] = 80; },
       [](const OvraneLauncherCSettings &s) { return s.deadzone[1]; }, 50},
      {"deadzone 37 not shared", [](OvraneLauncherCConfig &) {},
       [](OvraneLauncherCSettings &s) { s.deadzone[0] = 37; },
       [](const OvraneLauncherCSettings &s) { return s.deadzone[0]; }, 37},
      {"patch without block", [](OvraneLauncherCConfig &) {},
       [](OvraneLauncherCSettings &s) { s.rom_patch_enabled = 1; strcpy(s.rom_patch_path, "p.ips"); },
       [](const OvraneLauncherCSettings &s) { return s.rom_patch_enabled * 10 + (s.rom_patch_path[0] != 0); }, 0},
      {"patch with block", [](OvraneLauncherCConfig &d) { d.rom_patch_offered = 1; },
       [](OvraneLauncherCSettings &s) { s.rom_patch_enabled = 5; strcpy(s.rom_patch_path, "p.ips"); },
       [](const OvraneLauncherCSettings &s) { return s.rom_patch_enabled * 10 + (s.rom_patch_path[0] != 0); }, 11},
      {"sharp off when linear", [](OvraneLauncherCConfig &d) { d.scaling_filter_offered = 1; },
       [](OvraneLauncherCSettings &s) { s.linear_filtering = 3; s.sharp_fractional = 1; },
       [](const OvraneLauncherCSettings &s) { return s.linear_filtering * 10 + s.sharp_fractional; }, 10},
      {"record replay in game", [](OvraneLauncherCConfig &d) { d.record_replay_offered = 1; d.in_game = 1; },
       [](OvraneLauncherCSettings &s) { s.record_replay = 1; },
       [](const OvraneLauncherCSettings &s) { return s.record_replay; }, 0},
      {"record replay offered", [](OvraneLauncherCConfig &d) { d.record_replay_offered = 1; },
       [](OvraneLauncherCSettings &s) { s.record_replay = 1; },
       [](const OvraneLauncherCSettings &s) { return s.record_replay; }, 1},
      {"aspect 21:9 not allowed", [](OvraneLauncherCConfig &d) { d.aspect_mask = 2; },
       [](OvraneLauncherCSettings &s) { s.display_aspect = 2; },
       [](const OvraneLauncherCSettings &s) { return s.display_aspect; }, 1},
      {"memory card negative", [](OvraneLauncherCConfig &) {},
       [](OvraneLauncherCSettings &s) { s.memory_card_inserted[0] = -4; s.memory_card_inserted[1] = 9; },
       [](const OvraneLauncherCSettings &s) { return s.memory_card_inserted[0] * 10 + s.memory_card_inserted[1]; }, 1},
      {"mouse defaults", [](OvraneLauncherCConfig &d) { d.mouse_source_offered = 1; },
       [](OvraneLauncherCSettings &s) { s.mouse_settings.sensitivity = 0; },
       [](const OvraneLauncherCSettings &s) { return s.player_source[0] * 10 + s.mouse_settings.invert_y; }, 11},
      {"netplay match cleared", [](OvraneLauncherCConfig &) {},
       [](OvraneLauncherCSettings &s) { s.netplay_match.active = 1; s.netplay_match.session_id = 9; },
       [](const OvraneLauncherCSettings &s) { return s.netplay_match.active + static_cast<int>(s.netplay_match.session_id); }, 0},
  };
  for (const Case &c : cases) {
    OvraneLauncherCConfig d = Snes();
    c.offer(d);
    auto s = std::make_unique<OvraneLauncherCSettings>();
    // Starting values for the two rewind fields, set before the row's own edit so that the row can
    // replace them.
    s->rewind_depth = 100;
    s->rewind_interval = 4;
    c.set(*s);
    auto m = Build(s.get(), &d);
    // Reads the model's own settings, which construction has normalised, and not the input struct.
    EXPECT_EQ(c.get(m->settings), c.expected) << c.what;
  }
}

// The activity callback has no user pointer, so its reports are collected in a global. The test
// clears it before each sequence it checks.
std::vector<std::pair<int, int>> g_activity;
void RecordActivity(int active, int view) { g_activity.push_back({active, view}); }

// A report is due when the view crosses between the offline and the online side, not on each
// change. View 8 reports {1, 8}; the repeat of 8 and the moves to 3 and 1 stay silent; the return
// to 0 reports {0, 0} and its repeat nothing. The out-of-range views 10 and -1 are ignored and
// leave the view at 0.
TEST(LauncherModel, SetViewReportsOnlineActivityOnce) {
  InFolder folder;
  // An empty callback table is enough: the assertion on netplay_on below shows that the offer plus
  // a non-null table turns online play on.
  OvraneLauncherCNetplayCallbacks np{};
  OvraneLauncherCConfig d = Snes();
  d.netplay_offered = 1;
  d.netplay_callbacks = &np;
  d.netplay_activity = RecordActivity;
  g_activity.clear();
  auto m = Build(nullptr, &d);
  ASSERT_TRUE(m->netplay_on);
  launcher_model_set_view(m.get(), 10);
  launcher_model_set_view(m.get(), -1);
  EXPECT_EQ(m->view, 0);
  launcher_model_set_view(m.get(), 8);
  launcher_model_set_view(m.get(), 8);
  launcher_model_set_view(m.get(), 3);
  EXPECT_EQ(m->view, 3);
  // Set by hand here. Leaving the lobby list for another view must drop the flag that says it was
  // opened at startup.
  m->lobby_list_startup = 1;
  launcher_model_set_view(m.get(), 1);
  EXPECT_EQ(m->lobby_list_startup, 0);
  launcher_model_set_view(m.get(), 0);
  launcher_model_set_view(m.get(), 0);
  EXPECT_EQ(g_activity, (std::vector<std::pair<int, int>>{{1, 8}, {0, 0}}));
  // The player index is clamped to the last of eight, so 12 opens the page of player 7, counted
  // from zero.
  launcher_model_open_config(m.get(), 12);
  EXPECT_EQ(m->view, 2);
  EXPECT_EQ(m->config_player, 7);

  // Without online play nothing is reported.
  g_activity.clear();
  // The offer flag stays set, so this also shows that the offer without a callback table leaves
  // online play off.
  d.netplay_callbacks = nullptr;
  m = Build(nullptr, &d);
  launcher_model_set_view(m.get(), 7);
  launcher_model_set_view(m.get(), 0);
  EXPECT_TRUE(g_activity.empty());
  // Passes by returning: a null model must be tolerated.
  launcher_model_set_view(nullptr, 3);
}

TEST(LauncherModel, ScaleAndFilterCycles) {
  InFolder folder;
  OvraneLauncherCConfig d = Snes();
  d.scaling_filter_offered = 1;
  auto m = Build(nullptr, &d);
  // Cycling steps through 1 to 6 and wraps from 6 to 1. A stored value outside that range restarts
  // at 1 instead of being stepped, which is why -2 and 9 both lead there.
  struct Case {
    int from, to;
  } cycle[] = {{0, 1}, {5, 6}, {6, 1}, {-2, 1}, {9, 1}};
  for (const Case &c : cycle) {
    m->settings.window_scale = c.from;
    launcher_model_cycle_scale(m.get());
    EXPECT_EQ(m->settings.window_scale, c.to) << c.from;
  }
  // Setting clamps where cycling wraps: 0 becomes 1 and 9 becomes 6.
  launcher_model_set_scale(m.get(), 0);
  EXPECT_EQ(m->settings.window_scale, 1);
  launcher_model_set_scale(m.get(), 9);
  EXPECT_EQ(m->settings.window_scale, 6);
  // In fullscreen both calls must do nothing. From scale 6 the cycle would give 1 and the set
  // would give 3, so a 6 afterwards proves that neither took effect.
  m->settings.fullscreen = 1;
  launcher_model_cycle_scale(m.get());
  launcher_model_set_scale(m.get(), 3);
  EXPECT_EQ(m->settings.window_scale, 6);

  std::vector<std::string> labels;
  // Reads the label before stepping, so four rounds show the three states in order and then the
  // return to the first.
  for (int i = 0; i < 4; ++i) {
    labels.push_back(launcher_model_scaling_filter_label(m.get()));
    launcher_model_cycle_scaling_filter(m.get());
  }
  EXPECT_EQ(labels, (std::vector<std::string>{"Nearest", "Linear", "Sharp fractional", "Nearest"}));
  // Both flags on is a state the cycle does not produce. The label must then let sharp win over
  // linear.
  m->settings.linear_filtering = 1;
  m->settings.sharp_fractional = 1;
  EXPECT_STREQ(launcher_model_scaling_filter_label(m.get()), "Sharp fractional");
  launcher_model_toggle_filter(m.get());  // linear off; sharp stays
  EXPECT_EQ(m->settings.linear_filtering, 0);
  launcher_model_toggle_filter(m.get());  // on again clears sharp
  EXPECT_EQ(m->settings.sharp_fractional, 0);
  EXPECT_STREQ(launcher_model_scaling_filter_label(nullptr), "Nearest");

  // Offer-gated toggles.
  launcher_model_toggle_frame_blend(m.get());
  launcher_model_toggle_affine_filter(m.get());
  EXPECT_EQ(m->settings.frame_blend, 0);
  EXPECT_EQ(m->settings.affine_smoothing, 0);
  // The offers are changed in the model's own descriptor after construction, so the toggles have
  // to look at it on each call.
  m->desc.frame_blend_offered = m->desc.affine_smoothing_offered = 1;
  launcher_model_toggle_frame_blend(m.get());
  launcher_model_toggle_affine_filter(m.get());
  EXPECT_EQ(m->settings.frame_blend, 1);
  EXPECT_EQ(m->settings.affine_smoothing, 1);
}

// Restoring takes the host's defaults through the value rules instead of copying them as they are:
// depth 7 becomes 50, interval 16 becomes 15 and run-ahead 9 becomes 4. Run-ahead is clamped here
// although it is not offered, unlike in construction, where an unoffered 7 is left alone.
TEST(LauncherModel, RestoreDefaults) {
  InFolder folder;
  auto defaults = std::make_unique<OvraneLauncherCSettings>();
  defaults->window_scale = 3;
  defaults->rewind_depth = 7;
  defaults->rewind_interval = 16;  // none of the offered values
  defaults->run_ahead = 9;
  defaults->record_replay = 0;
  OvraneLauncherCConfig d = Snes();
  auto m = Build(nullptr, &d);
  // The descriptor has no defaults yet, so the request must not open the dialog either.
  EXPECT_FALSE(launcher_model_can_restore_defaults(m.get()));
  launcher_model_request_restore_defaults(m.get());
  EXPECT_EQ(m->restore_defaults_open, 0);
  d.defaults = defaults.get();
  d.record_replay_offered = 1;
  auto s = std::make_unique<OvraneLauncherCSettings>();
  s->record_replay = 1;
  m = Build(s.get(), &d);
  // The request just opens the confirmation. The settings change in the separate restore call,
  // which also closes it.
  launcher_model_request_restore_defaults(m.get());
  EXPECT_EQ(m->restore_defaults_open, 1);
  launcher_model_restore_defaults(m.get());
  EXPECT_EQ(m->restore_defaults_open, 0);
  EXPECT_EQ(m->settings.window_scale, 3);
  EXPECT_EQ(m->settings.rewind_depth, 50);
  EXPECT_EQ(m->settings.rewind_interval, 15);
  EXPECT_EQ(m->settings.run_ahead, 4);
  // The player's own choice survives: the defaults say 0, the stored setting was 1, and 1 remains.
  EXPECT_EQ(m->settings.record_replay, 1);
  EXPECT_FALSE(launcher_model_can_restore_defaults(nullptr));
}

TEST(LauncherModel, RomFromHostOrCacheFiles) {
  InFolder f;
  f.write("game.sfc", "rom");
  f.write("other.sfc", "rom");
  f.write("disc.bin", "disc");
  const std::string game = f.file("game.sfc"), other = f.file("other.sfc");
  OvraneLauncherCConfig d = Snes();

  // An existing host path wins.
  f.write("rom.cfg", other + "\r\n");
  EXPECT_EQ(std::string(Build(nullptr, &d, game.c_str())->rom_path), game);
  // A missing one falls back to rom.cfg (its CR LF dropped).
  EXPECT_EQ(std::string(Build(nullptr, &d, "gone.sfc")->rom_path), other);
  // fixed_rom keeps the host's path even when it is missing.
  d.fixed_rom = 1;
  auto fixed = Build(nullptr, &d, "gone.sfc");
  EXPECT_STREQ(fixed->rom_path, "gone.sfc");
  EXPECT_EQ(fixed->fixed_rom, 1);
  // Switched off again, or the checks below would keep the host's path and skip the cache files.
  d.fixed_rom = 0;
  // A named cache file that is missing falls back to rom.cfg, then disc.cfg.
  d.rom_cache_file_name = "mine.cfg";
  // No mine.cfg exists yet and rom.cfg still names other.sfc from the start of the test.
  EXPECT_EQ(std::string(Build(nullptr, &d, nullptr)->rom_path), other);
  // A cache file that can be read but names a missing ROM must not end the search, so disc.cfg
  // gets its turn.
  f.write("rom.cfg", "stale.sfc\n");
  f.write("disc.cfg", f.file("disc.bin") + "\n");
  EXPECT_EQ(std::string(Build(nullptr, &d, nullptr)->rom_path), f.file("disc.bin"));
  // Once the named cache file exists and its entry opens, it comes before rom.cfg and disc.cfg.
  f.write("mine.cfg", game + "\n");
  EXPECT_EQ(std::string(Build(nullptr, &d, nullptr)->rom_path), game);
  // Nothing openable: the host's path as given.
  remove(f.file("mine.cfg").c_str());
  // rom.cfg stays behind with its stale entry, so the fallback is reached with a cache file
  // present and not just with none.
  remove(f.file("disc.cfg").c_str());
  auto none = Build(nullptr, &d, "gone.sfc");
  EXPECT_STREQ(none->rom_path, "gone.sfc");
  EXPECT_STREQ(none->rom_file_name, "gone.sfc");
  // A path longer than the line the reader holds is not used cut: its
  // first 1,023 bytes name a file that exists, which is not the one meant.
  std::string cut = f.file("");
  while (cut.size() < 1023 - 210) cut += std::string(200, 'd') + "/";
  std::filesystem::create_directories(cut);
  // Fills the path up to exactly 1,023 bytes. With a scratch path of ordinary length the loop
  // above stops between 813 and 1,013 bytes, which leaves 10 to 210 bytes for this last name,
  // within the usual limit of 255 for one name.
  cut += std::string(1023 - cut.size(), 'r');
  ASSERT_EQ(cut.size(), 1023u);
  ASSERT_TRUE(skvtest::WriteFileBytes(cut, "rom", 3));
  // The full line cannot be opened, because it treats the long-named file as a folder. A reader
  // that cut the line at 1,023 bytes would find that file and select it, so getting the host's
  // path back shows that the line was rejected whole.
  f.write("rom.cfg", cut + "/more.sfc\n");
  EXPECT_STREQ(Build(nullptr, &d, "gone.sfc")->rom_path, "gone.sfc");
}

TEST(LauncherModel, CommitRemembersOnlyAcceptedCartridges) {
  InFolder f;
  f.write("game.sfc", "rom");
  const std::string game = f.file("game.sfc");
  auto out = std::make_unique<OvraneLauncherCSettings>();
  OvraneLauncherCConfig d = Snes();
  auto m = Build(nullptr, &d, game.c_str());
  m->settings.volume = 77;
  // Commit does two things: it copies the settings out and it may write the ROM cache. The later
  // calls pass null for the output because they look at the cache alone.
  launcher_model_commit(m.get(), out.get());
  EXPECT_EQ(out->volume, 77);
  // No fingerprint: any openable file is remembered, beside the executable (here).
  EXPECT_EQ(skvtest::ReadText(f.file("rom.cfg")), game + "\n");

  // With a fingerprint only a verified file is remembered.
  remove(f.file("rom.cfg").c_str());
  d.has_expected_crc32 = 1;
  m = Build(nullptr, &d, game.c_str());
  // The verdict is set by hand to stand for a file that does not match the fingerprint. Below, 1
  // is the verified verdict.
  m->rom_verdict = 4;
  launcher_model_commit(m.get(), nullptr);
  EXPECT_FALSE(skvtest::FileExists(f.file("rom.cfg")));
  m->rom_verdict = 1;
  launcher_model_commit(m.get(), nullptr);
  EXPECT_EQ(skvtest::ReadText(f.file("rom.cfg")), game + "\n");
  // A host that remembers the ROM it was handed once it has loaded: PLAY
  // writes nothing here (the ROM may yet fail to load); a close without
  // PLAY remembers the pick only when its file, read again, still passes.
  remove(f.file("rom.cfg").c_str());
  // Drops the fingerprint rule so that the next checks depend on the action and the file's
  // contents, not on the verdict.
  m->desc.has_expected_crc32 = 0;
  m->desc.rom_cache_after_load = 1;
  m->action = 1;
  launcher_model_commit(m.get(), nullptr);
  EXPECT_FALSE(skvtest::FileExists(f.file("rom.cfg")));
  m->action = 2;
  f.write("game.sfc", "");  // replaced after the launcher judged it
  launcher_model_commit(m.get(), nullptr);
  EXPECT_FALSE(skvtest::FileExists(f.file("rom.cfg")));
  f.write("game.sfc", "rom");
  launcher_model_commit(m.get(), nullptr);
  EXPECT_EQ(skvtest::ReadText(f.file("rom.cfg")), game + "\n");
  // The cache is one line: a path holding a line break is never written.
  remove(f.file("rom.cfg").c_str());
  f.write("two\nlines.sfc", "rom");
  // The descriptor still asks for a fingerprint, so the flag is cleared on the new model.
  // Otherwise the missing verdict alone could keep the cache from being written and the line break
  // would go untested.
  m = Build(nullptr, &d, f.file("two\nlines.sfc").c_str());
  m->desc.has_expected_crc32 = 0;
  m->action = 2;
  launcher_model_commit(m.get(), nullptr);
  EXPECT_FALSE(skvtest::FileExists(f.file("rom.cfg")));
  m->desc.rom_cache_after_load = 0;
  launcher_model_commit(m.get(), nullptr);
  EXPECT_FALSE(skvtest::FileExists(f.file("rom.cfg")));
  m = Build(nullptr, &d, game.c_str());
  // The path is fine and the verdict accepted, so the volatile flag is the one thing left that can
  // hold the write back.
  m->rom_verdict = 1;
  // The setup wizard and volatile caches never write it.
  remove(f.file("rom.cfg").c_str());
  m->desc.rom_cache_volatile = 1;
  launcher_model_commit(m.get(), nullptr);
  EXPECT_FALSE(skvtest::FileExists(f.file("rom.cfg")));
  launcher_model_commit(nullptr, out.get());
}

TEST(LauncherModel, CachePathNames) {
  // Small on purpose: the folder of 70 characters further down cannot fit and must make the call
  // return 0.
  char out[64];
  // A name that already holds a path is used as it stands and the folder ignored. Both slashes
  // count as separators, and so does a drive prefix with something after it: "c:f" is kept, while
  // a bare "c:" is joined like an ordinary name. An empty name fails and leaves the output empty.
  struct Case {
    const char *folder, *name, *expected;
    int ok;
  } cases[] = {
      {"/x", "rom.cfg", "/x/rom.cfg", 1}, {"/x", "a/rom.cfg", "a/rom.cfg", 1}, {"/x", "a\\b", "a\\b", 1},
      {"/x", "c:", "/x/c:", 1},           {"/x", "c:f", "c:f", 1},             {"", "rom.cfg", "rom.cfg", 1},
      {"/x", "", "", 0},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(lm_cache_candidate_path(c.folder, c.name, out, sizeof out), c.ok) << c.name;
    EXPECT_STREQ(out, c.expected) << c.name;
  }
  EXPECT_EQ(lm_cache_candidate_path(std::string(70, 'f').c_str(), "rom.cfg", out, sizeof out), 0);
  // The comparison uses the last path component and ignores case. An empty name does not match.
  EXPECT_TRUE(lm_same_cache_name("a/b/ROM.CFG", "rom.cfg"));
  EXPECT_FALSE(lm_same_cache_name("rom.cfg", ""));
}

TEST(LauncherModel, DiscAccessors) {
  InFolder f;
  f.write("one.cue", "x");
  const std::string one = f.file("one.cue");
  // A number of 0 takes the position, so the first disc is 1, and a null label becomes "Disc 1".
  // The empty path in the third row ends the list, so the fourth disc is not counted although its
  // path is filled in.
  OvraneLauncherCDisc discs[] = {
      {0, nullptr, one.c_str()}, {5, "Second", "dir\\two.cue"}, {0, "Third", ""}, {0, "Fourth", "four.cue"}};
  OvraneLauncherCConfig d{};
  d.console_name = "PLAYSTATION";
  d.discs = discs;
  d.disc_count = 4;
  auto s = std::make_unique<OvraneLauncherCSettings>();
  s->selected_disc = 9;
  auto m = Build(s.get(), &d);
  EXPECT_EQ(launcher_model_disc_count(m.get()), 2);  // stops at the empty default path
  // The stored selection 9 is pulled back to index 1, the last of the two usable discs.
  EXPECT_EQ(launcher_model_disc_selected(m.get()), 1);
  EXPECT_EQ(launcher_model_disc_number(m.get(), 0), 1);
  EXPECT_EQ(launcher_model_disc_number(m.get(), 1), 5);
  EXPECT_EQ(launcher_model_disc_number(m.get(), 2), 0);
  EXPECT_STREQ(launcher_model_disc_label(m.get(), 0), "Disc 1");
  EXPECT_STREQ(launcher_model_disc_label(m.get(), 1), "Second");
  EXPECT_STREQ(launcher_model_disc_label(m.get(), 2), "");
  // The suggested name must drop the folder of a path written with backslashes too.
  EXPECT_STREQ(launcher_model_disc_suggested_name(m.get(), 1), "two.cue");
  // Ready means that the disc's file exists: one.cue was written above and two.cue was not.
  // Pointing the second disc at the same file makes both ready, so the count does not look for
  // duplicates.
  EXPECT_EQ(launcher_model_discs_ready_count(m.get()), 1);
  strcpy(m->disc_paths[1], one.c_str());
  EXPECT_EQ(launcher_model_discs_ready_count(m.get()), 2);
  EXPECT_EQ(launcher_model_disc_selected(nullptr), -1);
  EXPECT_STREQ(launcher_model_disc_path(nullptr, 0), "");

  // Serial notes and the two-frame reveal.
  char note[128];
  int reveal = 0;
  // The disc state is set field by field, without any real disc being read. disc_serial is still
  // empty here, which selects the "No serial was found" wording. Once it is filled, the same
  // refusal names both serials.
  m->rom_selected = 1;
  m->disc_serial_check = 2;
  m->disc_status = 3;
  strcpy(m->disc_required_serial, "SLUS-1");
  EXPECT_STREQ(launcher_model_disc_note(m.get(), note, sizeof note, &reveal),
               "No serial was found on this disc. This build needs SLUS-1.");
  EXPECT_EQ(reveal, 1);
  EXPECT_TRUE(launcher_model_disc_serial_refused(m.get()));
  strcpy(m->disc_serial, "SLES-2");
  EXPECT_FALSE(launcher_model_disc_serial_ok(m.get()));
  EXPECT_STREQ(launcher_model_disc_note(m.get(), note, sizeof note, nullptr),
               "This disc is SLES-2. This build needs SLUS-1.");
  int frames[4];
  for (int &v : frames) v = launcher_model_disc_note_reveal(m.get());
  // The reveal is on for two frames after the note changes and then stays off. The disc_note calls
  // above did not use up either frame.
  EXPECT_EQ(std::vector<int>(frames, frames + 4), (std::vector<int>{1, 1, 0, 0}));
  m->disc_required_serial[0] = 0;  // a changed note reveals again
  EXPECT_TRUE(launcher_model_disc_note_reveal(m.get()));
  EXPECT_STREQ(launcher_model_disc_note(m.get(), nullptr, 0, nullptr), "");
}

TEST(LauncherModel, ScrollIntoView) {
  // The result is the distance to scroll, not a position. For 90 to 120 with margin 5 in a band
  // ending at 100 it is 120 + 5 - 100 = 25, and for a top of -30 it is -30 - 5 = -35. An item
  // taller than the band is aligned by its top, giving 150, where aligning its bottom would give
  // 300 and hide its beginning.
  struct Case {
    float top, bottom, view_top, view_bottom, margin, expected;
  } cases[] = {
      {10, 20, 0, 100, 0, 0},     // inside
      {90, 120, 0, 100, 5, 25},   // below: end - view_bottom
      {150, 400, 0, 100, 0, 150},  // taller than the band: start - view_top
      {-30, 10, 0, 100, 5, -35},  // above
  };
  for (const Case &c : cases)
    EXPECT_FLOAT_EQ(launcher_model_scroll_into_view(c.top, c.bottom, c.view_top, c.view_bottom, c.margin), c.expected)
        << c.top;
}

TEST(LauncherModel, RomAccessors) {
  EXPECT_STREQ(launcher_model_effective_rom_path(nullptr), "");
  EXPECT_FALSE(launcher_model_rom_verified(nullptr));
  auto m = std::make_unique<LauncherModel>();
  // Construction is skipped, so the accessors see just the fields set here. This is why the media
  // noun and the title are filled in by hand.
  memset(m.get(), 0, sizeof *m);
  strcpy(m->media_noun, "ROM");
  strcpy(m->rom_path, "a.sfc");
  EXPECT_STREQ(launcher_model_effective_rom_path(m.get()), "a.sfc");
  strcpy(m->patched_rom_path, "patched.sfc");
  EXPECT_STREQ(launcher_model_effective_rom_path(m.get()), "patched.sfc");
  char text[256];
  // The headline depends on rom_selected and not on the path, which is already set. The return
  // value is the text's length.
  EXPECT_EQ(launcher_model_rom_headline(m.get(), text, sizeof text), 13);
  EXPECT_STREQ(text, "No ROM loaded");
  m->rom_selected = 1;
  m->rom_verdict = 1;
  EXPECT_TRUE(launcher_model_rom_verified(m.get()));
  launcher_model_rom_headline(m.get(), text, sizeof text);
  EXPECT_STREQ(text, "ROM verified");
  EXPECT_EQ(launcher_model_rom_report(m.get(), nullptr, 0), 0);
  strcpy(m->title, "T");
  int n = launcher_model_rom_report(m.get(), text, sizeof text);
  // The report names the file that was picked, although the effective path is the patched one.
  EXPECT_STREQ(text, "T: ROM verified\nFile: a.sfc\n");
  EXPECT_EQ(n, static_cast<int>(strlen(text)));
  // Five bytes hold four characters and the terminator. The return value is the length written,
  // not the full length snprintf would report.
  EXPECT_EQ(launcher_model_rom_report(m.get(), text, 5), 4);
  EXPECT_STREQ(text, "T: R");
}

}  // namespace

namespace {

TEST(LauncherModel, RefreshClasses) {
  InFolder folder;
  // The rows sit on both sides of the class borders, such as 239 and 240 for classes 5 and 6. A
  // rate of zero or below, which means unknown, is placed in class 6 together with 240 Hz.
  struct Case {
    int hz, cls;
  } cases[] = {{0, 6}, {-5, 6}, {60, 1}, {89, 1}, {90, 2}, {119, 2}, {120, 3}, {144, 4},
               {165, 5}, {239, 5}, {240, 6}, {359, 6}, {360, 7}, {1000, 7}};
  for (const Case &c : cases) {
    OvraneLauncherCConfig d = Snes();
    d.display_refresh_hz = c.hz;
    EXPECT_EQ(Build(nullptr, &d)->refresh_class, c.cls) << c.hz;
  }
}

// The answers the callbacks below give. A seats value of 0 means that the service states no limit,
// and reported starts at -1 so that a count handed back can be told from no call at all.
struct FakeService {
  const char *name = "Mika";
  int seats = 0, reported = -1, signed_in = 2;
};
// The callbacks ignore their user pointer and read this instead, so it must point at a living
// service before a model with these callbacks is built. The test resets it at its end because the
// service is a local there.
FakeService *g_service;
const char *SavedName(void *) { return g_service->name; }
const char *LobbyUrl(void *) { return "udp://lobby"; }
int Seats(void *, int) { return g_service->seats; }
int SetSeats(void *, int count) {
  g_service->reported = count;
  return 0;
}
int SignIn(void *) { return g_service->signed_in; }
int ToolsMissing(void *) { return 0; }
const char *MissingText() { return "Install the build tools first."; }

TEST(LauncherModel, OnlineAndSetupStateFromTheDescriptor) {
  InFolder folder;
  FakeService service;
  g_service = &service;
  OvraneLauncherCNetplayCallbacks np{};
  np.saved_name = SavedName;
  np.lobby_url = LobbyUrl;
  np.max_players = Seats;
  np.set_max_players = SetSeats;
  np.signin_state = SignIn;
  OvraneLauncherCConfig d = Snes();
  d.player_count = 4;
  d.netplay_offered = 1;
  d.netplay_callbacks = &np;
  d.netplay_autoconnect = 1;
  d.netplay_autoconnect_note = "Signed in: looking for lobbies";
  auto m = Build(nullptr, &d);
  EXPECT_STREQ(m->settings.player_name, "Mika");
  EXPECT_STREQ(m->np_lobby_title, "Mika's Lobby");
  EXPECT_STREQ(m->np_service_text, "udp://lobby");
  EXPECT_STREQ(m->np_address, "Detecting...");
  EXPECT_EQ(m->netplay_seats, 4);  // the service has no answer: the player count
  // The seat count the model settled on is also handed to the service.
  EXPECT_EQ(service.reported, 4);
  EXPECT_EQ(m->view, 3);  // auto-connect opens the lobby list
  EXPECT_EQ(m->lobby_list_startup, 1);
  EXPECT_STREQ(m->np_lobby_notice, "Signed in: looking for lobbies");
  service.seats = 12;
  // A limit from the service replaces the player count of 4, but 12 is still cut to the eight
  // seats a lobby can have.
  EXPECT_EQ(Build(nullptr, &d)->netplay_seats, 8);
  // A stored name wins over the service's.
  auto s = std::make_unique<OvraneLauncherCSettings>();
  strcpy(s->player_name, "Own");
  EXPECT_STREQ(Build(s.get(), &d)->np_lobby_title, "Own's Lobby");

  // Setup callbacks live only with the wizard; the toolchain notice with its step.
  OvraneLauncherCConfig setup = Snes();
  setup.toolchain_step_offered = 1;
  setup.toolchain_is_ready = ToolsMissing;
  setup.toolchain_missing_text = MissingText;
  setup.generate_required = 1;
  m = Build(nullptr, &setup);
  // Without the wizard, construction clears the callback from the model's copy of the descriptor,
  // so no notice about missing tools can appear. The same descriptor with the wizard offered keeps
  // it and shows the text.
  EXPECT_EQ(m->desc.toolchain_is_ready, nullptr);
  EXPECT_STREQ(m->setup_notice, "");
  setup.setup_wizard_offered = 1;
  m = Build(nullptr, &setup);
  EXPECT_EQ(m->setup_wizard_open, 1);  // no ROM chosen
  EXPECT_EQ(m->toolchain_ready, 0);
  EXPECT_STREQ(m->setup_notice, "Install the build tools first.");
  EXPECT_EQ(m->toolchain_step_done, 0);
  g_service = nullptr;
}

}  // namespace
