// Settings-row cyclers, toggles, setters and labels against descriptor
// fixtures: value orders, wraps, clamps, the fall-back for unknown values,
// the offer gates, the aspect and view-mode rows, the renderer choice and
// the label walk on a scratch copy.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "launcher/launcher_model.h"

namespace {

using Settings = OvraneLauncherCSettings;
using Config = OvraneLauncherCConfig;

// A null settings pointer goes to launcher_model_init here, so the model starts from whatever init
// picks by itself. Tests that need stored settings to be read at start-up call init directly
// instead, as the renderer and internal resolution tests do.
std::unique_ptr<LauncherModel> Build(const Config &d) {
  auto m = std::make_unique<LauncherModel>();
  launcher_model_init(m.get(), nullptr, &d, nullptr);
  return m;
}

// Value initialisation leaves each offer gate and count at zero and each list pointer null, so a
// row that depends on an offer is off until the test turns it on. A test that forgets to set a
// gate therefore checks the refused case.
Config Snes() {
  Config d{};
  d.console_name = "SUPER NINTENDO";
  return d;
}

// One step of an int setting: start value -> stored value with the offer
// on; with the offer off (when it has one) the value must stay.
struct Step {
  // Used for the failure trace alone, together with the start value, so several rows may share a
  // name.
  const char *name;
  void (*op)(LauncherModel *);
  // Returns a reference, so the same accessor writes the start value before the call and reads the
  // result after it.
  int32_t &(*field)(Settings &);
  int32_t Config::*gate;  // null: always on
  // The expected value counts for the pass with the gate on; with the gate off the start value
  // itself is expected.
  int start, expect;
  // Runs after the gate is set and before the model is built, so init already sees the change.
  // Rows that need nothing more leave it out and get null.
  void (*extra)(Config &) = nullptr;
};

// Adds value 4 to the vsync cycle: from 3 the step goes to 4 with this set, and back to 1 without
// it.
void Vrr(Config &d) { d.vrr_allowed = 1; }

// An accessor of one int setting, so tables can name array elements too.
#define F(member) [](Settings &s) -> int32_t & { return s.member; }

// Unknown start values follow two different rules, and the rows pin which one each setting uses.
// Some land on the first choice, as 22050 does by going to 32000. Others count as a default and
// step on from there: a rewind depth of 75 counts as 50 and goes to 100, and an interval of 10
// counts as 15 and goes to 30.
TEST(LauncherCyclers, StepsWrapClampAndCatchUnknownValues) {
  // Out-of-range values depend on the side they fall on. A supersampling of 0 or -3 counts as 1
  // and steps to 2, while 9 wraps to 1. The screen cycler has a null gate because it steps even
  // with screen_model_offered at zero, whereas launcher_model_set_screen_kind, tested further
  // down, obeys that offer.
  const Step steps[] = {
      {"freq", launcher_model_cycle_freq, F(audio_freq), nullptr, 32000, 44100},
      {"freq", launcher_model_cycle_freq, F(audio_freq), nullptr, 48000, 32040},
      {"freq", launcher_model_cycle_freq, F(audio_freq), nullptr, 32040, 32000},
      {"freq", launcher_model_cycle_freq, F(audio_freq), nullptr, 22050, 32000},
      {"window", launcher_model_cycle_window_size, F(window_size_preset), nullptr, 1920, 960},
      {"window", launcher_model_cycle_window_size, F(window_size_preset), nullptr, 0, 1280},
      {"ss", launcher_model_cycle_supersampling, F(supersampling), nullptr, 3, 4},
      {"ss", launcher_model_cycle_supersampling, F(supersampling), nullptr, 4, 1},
      {"ss", launcher_model_cycle_supersampling, F(supersampling), nullptr, 0, 2},
      {"ss", launcher_model_cycle_supersampling, F(supersampling), nullptr, -3, 2},
      {"ss", launcher_model_cycle_supersampling, F(supersampling), nullptr, 9, 1},
      {"aa", launcher_model_cycle_aa, F(antialiasing), nullptr, 4, 8},
      {"aa", launcher_model_cycle_aa, F(antialiasing), nullptr, 8, 0},
      {"aa", launcher_model_cycle_aa, F(antialiasing), nullptr, 3, 0},
      {"fmv", launcher_model_cycle_fmv_filter, F(fmv_filter), &Config::fmv_filter_offered, 4, 1},
      {"fmv", launcher_model_cycle_fmv_filter, F(fmv_filter), &Config::fmv_filter_offered, 2, 3},
      {"fmv", launcher_model_cycle_fmv_filter, F(fmv_filter), &Config::fmv_filter_offered, 0, 1},
      {"screen", launcher_model_cycle_screen_kind, F(screen_kind), nullptr, 3, 0},
      {"screen", launcher_model_cycle_screen_kind, F(screen_kind), nullptr, -2, 1},
      {"depth", launcher_model_cycle_rewind_depth, F(rewind_depth), &Config::rewind_offered, 200, 50},
      {"depth", launcher_model_cycle_rewind_depth, F(rewind_depth), &Config::rewind_offered, 75, 100},
      {"interval", launcher_model_cycle_rewind_interval, F(rewind_interval), &Config::rewind_offered, 15, 30},
      {"interval", launcher_model_cycle_rewind_interval, F(rewind_interval), &Config::rewind_offered, 30, 1},
      {"interval", launcher_model_cycle_rewind_interval, F(rewind_interval), &Config::rewind_offered, 10, 30},
      {"vsync", launcher_model_cycle_vsync, F(vsync), &Config::vsync_offered, 3, 1},
      {"vsync", launcher_model_cycle_vsync, F(vsync), &Config::vsync_offered, 0, 2},
      {"vsync", launcher_model_cycle_vsync, F(vsync), &Config::vsync_offered, 4, 2},
      {"vsync vrr", launcher_model_cycle_vsync, F(vsync), &Config::vsync_offered, 3, 4, Vrr},
      {"vsync vrr", launcher_model_cycle_vsync, F(vsync), &Config::vsync_offered, 4, 1, Vrr},
      {"vsync toggle", launcher_model_toggle_vsync, F(vsync), &Config::vsync_offered, 2, 1},
      {"vsync toggle", launcher_model_toggle_vsync, F(vsync), &Config::vsync_offered, 3, 2},
      {"fullscreen", launcher_model_cycle_fullscreen, F(fullscreen), nullptr, 2, 0},
      {"fullscreen", launcher_model_cycle_fullscreen, F(fullscreen), nullptr, -1, 1},
      {"fullscreen", launcher_model_cycle_fullscreen, F(fullscreen), nullptr, 5, 0},
      {"fs toggle", launcher_model_toggle_fullscreen, F(fullscreen), nullptr, 2, 0},
      {"fs toggle", launcher_model_toggle_fullscreen, F(fullscreen), nullptr, 0, 1},
      {"deadzone", launcher_model_cycle_deadzone_pct, F(deadzone[0]), nullptr, 47, 50},
      {"deadzone", launcher_model_cycle_deadzone_pct, F(deadzone[0]), nullptr, 50, 0},
      {"deadzone", launcher_model_cycle_deadzone_pct, F(deadzone[0]), nullptr, 80, 0},
      {"spu", launcher_model_toggle_spu_hq, F(spu_hq), nullptr, 0, 1},
      {"skip fmv", launcher_model_toggle_skip_fmv, F(skip_fmv), nullptr, 1, 0},
      {"turbo", launcher_model_toggle_turbo_loads, F(turbo_loads), nullptr, 0, 1},
      {"interp", launcher_model_toggle_frame_interp, F(frame_interpolation), nullptr, 1, 0},
      {"rewind", launcher_model_toggle_rewind_enabled, F(rewind_enabled), &Config::rewind_offered, 0, 1},
      {"ws", launcher_model_toggle_widescreen, F(widescreen), &Config::widescreen_offered, 0, 1},
      {"adaptive", launcher_model_toggle_adaptive_view, F(adaptive_view), &Config::adaptive_view_offered, 0,
       1},
      {"quality", launcher_model_toggle_automatic_quality, F(automatic_quality),
       &Config::automatic_quality_offered, 0, 1},
      {"replay", launcher_model_toggle_record_replay, F(record_replay), &Config::record_replay_offered, 0, 1},
  };
  // Each pass builds its own descriptor and model, so no row can see what an earlier one stored.
  for (const Step &c : steps) {
    for (int gate_on : {1, 0}) {
      // A row without a gate has no refused case, so its second pass is left out.
      if (!c.gate && !gate_on) continue;
      SCOPED_TRACE(std::string(c.name) + " from " + std::to_string(c.start) + (gate_on ? "" : " (not offered)"));
      Config d = Snes();
      // Writes through the member pointer, so one loop can serve rows with different gates.
      if (c.gate) d.*c.gate = gate_on;
      if (c.extra) c.extra(d);
      auto m = Build(d);
      // The start value is stored after init has run. Init may correct settings it reads, as it
      // does with the renderer index, and a value passed in earlier might not reach the cycler
      // unchanged.
      c.field(m->settings) = c.start;
      c.op(m.get());
      EXPECT_EQ(c.field(m->settings), gate_on ? c.expect : c.start);
      // The deadzone row sets players 1 and 2 together.
      if (c.op == launcher_model_cycle_deadzone_pct) {
        // Comparing with the expected value and not with the start is right here because the
        // deadzone rows have no gate and run in the first pass alone.
        EXPECT_EQ(m->settings.deadzone[1], c.expect);
      }
    }
  }
}

// Setters that take a value: (offer, start, argument) -> stored value.
TEST(LauncherCyclers, SettersClampAndHonourTheirOffers) {
  // Two kinds of bad argument are kept apart. Ranges are clamped: volume 90 plus 30 gives 120 and
  // is stored as 100, and a run-ahead of 9 becomes 4. Vsync refuses instead: 4 without
  // vrr_allowed, or 0, leaves the old value. The volume argument is a change to the current value;
  // the other rows pass the new value itself.
  struct Case {
    const char *name;
    void (*op)(LauncherModel *, int);
    int32_t &(*field)(Settings &);
    int32_t Config::*gate;
    int start, arg, expect;
  } cases[] = {
      {"volume up", launcher_model_volume_delta, F(volume), nullptr, 90, 30, 100},
      {"volume down", launcher_model_volume_delta, F(volume), nullptr, 20, -50, 0},
      {"screen", launcher_model_set_screen_kind, F(screen_kind), &Config::screen_model_offered, 0, 9, 3},
      {"screen", launcher_model_set_screen_kind, F(screen_kind), &Config::screen_model_offered, 2, -2, 0},
      {"scanline", launcher_model_set_scanline_strength_pct, F(scanline_strength),
       &Config::scanlines_offered, 50, 0, 1},
      {"scanline", launcher_model_set_scanline_strength_pct, F(scanline_strength),
       &Config::scanlines_offered, 50, 150, 100},
      {"vsync", launcher_model_set_vsync, F(vsync), &Config::vsync_offered, 1, 3, 3},
      {"vsync vrr refused", launcher_model_set_vsync, F(vsync), &Config::vsync_offered, 1, 4, 1},
      {"vsync 0 refused", launcher_model_set_vsync, F(vsync), &Config::vsync_offered, 2, 0, 2},
      {"fullscreen", launcher_model_set_fullscreen, F(fullscreen), nullptr, 0, 7, 2},
      {"run-ahead", launcher_model_set_run_ahead, F(run_ahead), &Config::run_ahead_offered, 0, 9, 4},
      {"run-ahead", launcher_model_set_run_ahead, F(run_ahead), &Config::run_ahead_offered, 2, -1, 0},
  };
  // Same two passes as for the steps above: gate on first, then off, where the argument must have
  // no effect at all.
  for (const Case &c : cases) {
    for (int gate_on : {1, 0}) {
      if (!c.gate && !gate_on) continue;
      SCOPED_TRACE(std::string(c.name) + (gate_on ? "" : " (not offered)"));
      Config d = Snes();
      if (c.gate) d.*c.gate = gate_on;
      auto m = Build(d);
      c.field(m->settings) = c.start;
      c.op(m.get(), c.arg);
      EXPECT_EQ(c.field(m->settings), gate_on ? c.expect : c.start);
    }
  }
  // Scanlines switched on with no strength get 50; a kept strength stays.
  Config d = Snes();
  // A descriptor of its own is needed because the table's last pass leaves nothing behind to
  // reuse; without this gate the toggle would be refused.
  d.scanlines_offered = 1;
  auto m = Build(d);
  launcher_model_toggle_scanlines(m.get());
  EXPECT_EQ(m->settings.scanlines, 1);
  EXPECT_EQ(m->settings.scanline_strength, 50);
  // Switched off by hand, so that the next toggle is a switch-on again and meets a strength that
  // is already set.
  m->settings.scanlines = 0;
  m->settings.scanline_strength = 20;
  launcher_model_toggle_scanlines(m.get());
  EXPECT_EQ(m->settings.scanline_strength, 20);
}

// Languages and layouts store an index into their list, while the texture filter stores the listed
// value. Mixing the two up would show here, because the filter values 0, 3 and 7 differ from their
// positions 0, 1 and 2.
TEST(LauncherCyclers, ListDrivenCyclersFollowTheDescriptorLists) {
  static const char *const kLanguages[] = {"English", "Deutsch", "Français"};
  static const char *const kLayouts[] = {"Stacked", "Side by side"};
  static const char *const kFilterLabels[] = {"Point", "Smooth", "Sharp"};
  static const int32_t kFilterValues[] = {0, 3, 7};
  Config d = Snes();
  d.language_labels = kLanguages;
  d.language_count = 3;
  d.display_layout_labels = kLayouts;
  d.display_layout_count = 2;
  d.texture_filter_labels = kFilterLabels;
  d.texture_filter_values = kFilterValues;
  d.texture_filter_count = 3;
  auto m = Build(d);
  // Index 2 is the last of three languages, so one step wraps to 0.
  m->settings.language = 2;
  launcher_model_cycle_language(m.get());
  EXPECT_EQ(m->settings.language, 0);
  EXPECT_STREQ(launcher_model_language_label(m.get()), "English");
  m->settings.display_layout = 1;
  launcher_model_cycle_display_layout(m.get());
  EXPECT_EQ(m->settings.display_layout, 0);
  // A negative index counts as 0 before the step, so -4 moves to 1 and not to 0.
  m->settings.display_layout = -4;
  launcher_model_cycle_display_layout(m.get());
  EXPECT_EQ(m->settings.display_layout, 1);
  EXPECT_STREQ(launcher_model_display_layout_label(m.get()), "Side by side");
  // The first element spells out std::pair so that the element type can be deduced; the bare
  // braces after it then convert. The pairs cover the wrap from the last value, a normal step, and
  // the unlisted 5, which falls to the first value.
  for (auto [from, to] : {std::pair{7, 0}, {3, 7}, {5, 0}}) {
    m->settings.texture_filter = from;
    launcher_model_toggle_texture_filter(m.get());
    EXPECT_EQ(m->settings.texture_filter, to) << from;
  }
  m->settings.texture_filter = 7;
  EXPECT_STREQ(launcher_model_texture_filter_label(m.get()), "Sharp");
  m->settings.texture_filter = 5;  // not listed: the first label
  EXPECT_STREQ(launcher_model_texture_filter_label(m.get()), "Point");

  // Without lists: languages and layouts do nothing, the filter is 0/1.
  auto plain = Build(Snes());
  // The language is left at 1 with no list to point into, which shows that the cycler does not
  // reset it to 0 and that the label is an empty string, not null.
  plain->settings.language = 1;
  launcher_model_cycle_language(plain.get());
  EXPECT_EQ(plain->settings.language, 1);
  EXPECT_STREQ(launcher_model_language_label(plain.get()), "");
  EXPECT_STREQ(launcher_model_display_layout_label(plain.get()), "Default");
  // With no value list, 5 goes to 0, and the second toggle then takes 0 to 1, which gives the two
  // built-in labels.
  plain->settings.texture_filter = 5;
  launcher_model_toggle_texture_filter(plain.get());
  EXPECT_EQ(plain->settings.texture_filter, 0);
  EXPECT_STREQ(launcher_model_texture_filter_label(plain.get()), "Nearest");
  launcher_model_toggle_texture_filter(plain.get());
  EXPECT_STREQ(launcher_model_texture_filter_label(plain.get()), "Bilinear");
}

// The refresh rate in the descriptor decides which rates the cycle passes through. At 144 Hz the
// step from 120 reaches 144 and the next one returns to 0. A stored 165 is not in that list, so it
// counts as 0 and moves to 90. At 60 Hz even a stored 90 stays, because nothing is stepped or
// corrected.
TEST(LauncherCyclers, InterpolationRatesFollowTheRefreshClass) {
  struct Case {
    int hz, start, expect;
  } cases[] = {
      {144, 0, 90},  {144, 120, 144}, {144, 144, 0}, {144, 165, 90},  // class 4: 0, 90, 120, 144
      {400, 240, 360}, {400, 360, 0},                                 // class 7: every rate
      {60, 0, 0},    {60, 90, 90},                                    // class 1: nothing moves
  };
  for (const Case &c : cases) {
    Config d = Snes();
    d.display_refresh_hz = c.hz;
    auto m = Build(d);
    m->settings.interpolation_fps = c.start;
    launcher_model_cycle_interp_fps(m.get());
    EXPECT_EQ(m->settings.interpolation_fps, c.expect) << c.hz << " Hz from " << c.start;
  }
}

TEST(LauncherCyclers, WidescreenCellsNeedTheProfile) {
  auto m = Build(Snes());
  // Zero is stored to show that the refused call returns the 0 it finds and does not turn it into
  // the default of 8.
  m->settings.widescreen_cells = 0;
  EXPECT_EQ(launcher_model_ws_cells_delta(m.get(), 3), 0);  // the SNES profile has no cells
  // The profile is copied and the model pointed at the copy, so the profile other models may use
  // stays as it is. The copy is a local, so the model may use it only inside this test.
  LauncherSystemProfile cells = *m->profile;
  cells.widescreen_cells_offered = 1;
  m->profile = &cells;
  EXPECT_EQ(launcher_model_ws_cells_delta(m.get(), 3), 11);  // 0 counts as 8
  // The calls build on each other: 11 plus 40 is held at 16, and 16 minus 40 is held at 1. The
  // order of these lines therefore matters.
  EXPECT_EQ(launcher_model_ws_cells_delta(m.get(), 40), 16);
  EXPECT_EQ(launcher_model_ws_cells_delta(m.get(), -40), 1);
  EXPECT_STREQ(launcher_model_ws_cells_label(m.get()), "1 cells");
  m->settings.widescreen_cells = 0;
  EXPECT_STREQ(launcher_model_ws_cells_label(m.get()), "8 cells");
}

// Value -> label for the labels that read one int setting.
TEST(LauncherCyclers, LabelsOfEveryValue) {
  // Labels must cope with the same unknown values as the cyclers, but show them without changing
  // the setting. A supersampling of 9 shows as the top choice, a rewind depth of 75 as 50, and an
  // antialiasing of 6, which is no listed step, as a plain "On".
  struct Case {
    const char *(*label)(const LauncherModel *);
    int32_t &(*field)(Settings &);
    int value;
    const char *text;
  } cases[] = {
      {launcher_model_supersampling_label, F(supersampling), 3, "3x"},
      {launcher_model_supersampling_label, F(supersampling), 9, "4x"},
      {launcher_model_supersampling_label, F(supersampling), 0, "1x"},
      {launcher_model_aa_label, F(antialiasing), 0, "Off"},
      {launcher_model_aa_label, F(antialiasing), 8, "8x"},
      {launcher_model_aa_label, F(antialiasing), 6, "On"},
      {launcher_model_fmv_filter_label, F(fmv_filter), 3, "Sharp"},
      {launcher_model_fmv_filter_label, F(fmv_filter), 0, "Bicubic"},
      {launcher_model_screen_kind_label, F(screen_kind), 1, "CRT"},
      {launcher_model_screen_kind_label, F(screen_kind), 12, "Trinitron"},
      {launcher_model_interp_fps_label, F(interpolation_fps), 0, "Display refresh"},
      {launcher_model_interp_fps_label, F(interpolation_fps), 165, "165 fps"},
      {launcher_model_rewind_depth_label, F(rewind_depth), 150, "150"},
      {launcher_model_rewind_depth_label, F(rewind_depth), 75, "50"},
      {launcher_model_rewind_interval_label, F(rewind_interval), 30, "30"},
      {launcher_model_rewind_interval_label, F(rewind_interval), 10, "15"},
      {launcher_model_vsync_label, F(vsync), 2, "Off"},
      {launcher_model_vsync_label, F(vsync), 4, "VRR"},
      {launcher_model_vsync_label, F(vsync), 0, "On"},
      {launcher_model_fullscreen_label, F(fullscreen), 1, "Borderless"},
      {launcher_model_fullscreen_label, F(fullscreen), 9, "Exclusive"},
      {launcher_model_fullscreen_label, F(fullscreen), -1, "Off"},
      {launcher_model_deadzone_pct_label, F(deadzone[0]), 70, "50%"},
      {launcher_model_aspect_label, F(display_aspect), 2, "21:9 (Ultrawide)"},
      {launcher_model_aspect_label, F(display_aspect), 7, "21:9 (Ultrawide)"},
  };
  // One model serves all rows, and each row overwrites just its own field. Values from earlier
  // rows stay in place, so a label that came to read a second setting could be affected by the row
  // order.
  auto m = Build(Snes());
  for (const Case &c : cases) {
    c.field(m->settings) = c.value;
    EXPECT_STREQ(c.label(m.get()), c.text) << c.value;
  }
  // The table does not touch scanline_strength, so this still reads what init left there.
  EXPECT_EQ(launcher_model_scanline_strength_pct(m.get()), 50);  // 0 is not a strength
  m->settings.scanline_strength = 30;
  EXPECT_EQ(launcher_model_scanline_strength_pct(m.get()), 30);
  // Null models show the defaults.
  EXPECT_STREQ(launcher_model_aa_label(nullptr), "Off");
  // Labels hand back a real string for a null model, so a caller can print the result without a
  // check.
  EXPECT_STREQ(launcher_model_view_mode_label(nullptr), "Native");
  EXPECT_STREQ(launcher_model_user_dir(nullptr), "");
}

// The height comes from the width and the aspect and is cut to a whole number: 1920 * 9 / 21 is
// 822.86 and shows as 822. An aspect of 5 counts as 21:9, so 1600 gives 685, and a width of 0
// counts as 960. The escaped bytes are the UTF-8 multiplication sign.
TEST(LauncherCyclers, WindowSizeLabelFollowsTheAspect) {
  struct Case {
    int width, aspect;
    const char *text;
  } cases[] = {
      {0, 0, "960 \xC3\x97 720"},
      {1280, 1, "1280 \xC3\x97 720"},
      {1920, 2, "1920 \xC3\x97 822"},
      {1600, 5, "1600 \xC3\x97 685"},
  };
  auto m = Build(Snes());
  for (const Case &c : cases) {
    m->settings.window_size_preset = c.width;
    m->settings.display_aspect = c.aspect;
    EXPECT_STREQ(launcher_model_window_size_label(m.get()), c.text);
  }
}

// Collects the labels of a walk in order. The callback has no captures, because it must convert to
// a plain function pointer, so the vector travels through the user pointer. Each text is copied
// into a std::string at once, which matters when a label function reuses one buffer for all its
// results.
std::vector<std::string> Walk(const LauncherModel *m, LauncherCycleFn cycle, LauncherLabelFn label) {
  std::vector<std::string> out;
  int n = launcher_model_each_cycle_label(
      m, cycle, label, [](const char *text, void *user) { static_cast<std::vector<std::string> *>(user)->push_back(text); },
      &out);
  // The returned count must match the number of callbacks made. EXPECT is used because the ASSERT
  // macros need a function that returns void.
  EXPECT_EQ(n, int(out.size()));
  return out;
}

TEST(LauncherCyclers, LabelWalkUsesAScratchCopy) {
  Config d = Snes();
  auto m = Build(d);
  m->settings.antialiasing = 4;
  // Keeps the model's raw bytes from after the antialiasing change, so the later comparison covers
  // the whole struct and not just the setting being cycled.
  std::vector<uint8_t> before(reinterpret_cast<uint8_t *>(m.get()),
                              reinterpret_cast<uint8_t *>(m.get()) + sizeof(LauncherModel));
  // The walk opens with the current label, 4x, and ends when that label comes round again, so it
  // is not listed twice.
  EXPECT_EQ(Walk(m.get(), launcher_model_cycle_aa, launcher_model_aa_label),
            (std::vector<std::string>{"4x", "8x", "Off", "2x"}));
  EXPECT_EQ(0, memcmp(before.data(), m.get(), sizeof(LauncherModel)));
  // A cycler that never repeats stops at 64 labels.
  auto volume_up = [](LauncherModel *x) { x->settings.audio_freq++; };
  // Prints the audio_freq that the cycler above raises by one each time, so no label repeats and
  // the walk has to stop at its limit. The static buffer is overwritten by each call, so a text is
  // valid until the next one.
  auto freq_label = [](const LauncherModel *x) {
    static char buf[16];
    snprintf(buf, sizeof buf, "%d", x->settings.audio_freq);
    // Without the cast the lambda would return char * and could not convert to the label function
    // type, which returns const char *.
    return static_cast<const char *>(buf);
  };
  EXPECT_EQ(Walk(m.get(), volume_up, freq_label).size(), 64u);
  EXPECT_EQ(launcher_model_each_cycle_label(nullptr, launcher_model_cycle_aa, launcher_model_aa_label,
                                            [](const char *, void *) {}, nullptr),
            0);
}

// The view-mode row draws its choices from one of three sources: the descriptor's own labels, the
// aspect mask, or the plain widescreen offer. The adaptive view, where offered, comes last in
// each. Mask bits match aspect indices: 6 is bits 1 and 2, which adds 16:9 and 21:9, while 4 is
// bit 2 alone and leaves 16:9 out. 4:3 appears in both mask rows although bit 0 is clear.
TEST(LauncherCyclers, AspectAndViewModeRows) {
  static const char *const kAspects[] = {"Original", "Wide", "Ultra"};
  struct Case {
    const char *name;
    int mask, labels, widescreen, adaptive;
    // The expected labels in cycle order, starting from the choice a fresh model shows.
    std::vector<std::string> view_modes;
  } cases[] = {
      {"labels + adaptive", 0, 1, 0, 1, {"Original", "Wide", "Ultra", "Adaptive"}},
      {"labels", 0, 1, 0, 0, {"Original", "Wide", "Ultra"}},
      {"mask 6 + adaptive", 6, 0, 0, 1, {"4:3 (Native)", "16:9 (Widescreen)", "21:9 (Ultrawide)", "Adaptive"}},
      {"mask 4", 4, 0, 0, 0, {"4:3 (Native)", "21:9 (Ultrawide)"}},
      {"neither, all offered", 0, 0, 1, 1, {"Native", "16:9 fixed", "Adaptive"}},
      {"neither, no widescreen", 0, 0, 0, 1, {"Native", "Adaptive"}},
      {"nothing offered", 0, 0, 0, 0, {"Native"}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    Config d = Snes();
    d.aspect_mask = c.mask;
    // List and count are set together; rows without labels leave both empty so the mask or the
    // widescreen offer decides.
    if (c.labels) {
      d.aspect_labels = kAspects;
      d.aspect_label_count = 3;
    }
    d.widescreen_offered = c.widescreen;
    d.adaptive_view_offered = c.adaptive;
    auto m = Build(d);
    // The walk works on a copy, so the model is still at its first choice when the real steps
    // below begin.
    EXPECT_EQ(Walk(m.get(), launcher_model_cycle_view_mode, launcher_model_view_mode_label), c.view_modes);
    // The full round trip really comes back to the first choice.
    for (size_t i = 0; i < c.view_modes.size(); ++i) launcher_model_cycle_view_mode(m.get());
    EXPECT_EQ(launcher_model_view_mode_label(m.get()), c.view_modes[0]);
    // The matching label alone would not prove the round trip: the step past Adaptive also has to
    // clear the adaptive flag.
    EXPECT_EQ(m->settings.adaptive_view, 0);
  }
  // The aspect row alone: mask 4 skips 16:9; labels wrap; a negative index
  // goes to 1; fullscreen in the adaptive view freezes it; neither: nothing.
  Config d = Snes();
  d.aspect_mask = 4;
  auto m = Build(d);
  EXPECT_EQ(Walk(m.get(), launcher_model_cycle_aspect, launcher_model_aspect_label),
            (std::vector<std::string>{"4:3 (Native)", "21:9 (Ultrawide)"}));
  EXPECT_EQ(launcher_model_aspect_offered(m.get(), 0), 1);
  EXPECT_EQ(launcher_model_aspect_offered(m.get(), 1), 0);
  EXPECT_EQ(launcher_model_aspect_offered(m.get(), 2), 1);
  // Starts from a fresh descriptor so the mask of 4 does not carry over into the label case.
  d = Snes();
  d.aspect_labels = kAspects;
  d.aspect_label_count = 3;
  d.adaptive_view_offered = 1;
  m = Build(d);
  m->settings.display_aspect = -5;
  launcher_model_cycle_aspect(m.get());
  EXPECT_EQ(m->settings.display_aspect, 1);
  m->settings.display_aspect = 2;
  launcher_model_cycle_aspect(m.get());
  EXPECT_EQ(m->settings.display_aspect, 0);
  // The aspect is 0 from the step before. With the adaptive view on and fullscreen set, the next
  // cycle must leave it there, where it would otherwise move to 1.
  m->settings.adaptive_view = 1;
  m->settings.fullscreen = 1;
  launcher_model_cycle_aspect(m.get());
  EXPECT_EQ(m->settings.display_aspect, 0);
  m = Build(Snes());
  m->settings.display_aspect = 1;
  launcher_model_cycle_aspect(m.get());
  EXPECT_EQ(m->settings.display_aspect, 1);
}

// The choice is held twice, as an index and as an id string, and init and the setters must keep
// the two in step. Which one leads depends on the descriptor: with ids the string decides the
// index, and without them the index stands alone and the string stays empty.
TEST(LauncherCyclers, RendererChoiceByIdsLabelsOrNeither) {
  static const char *const kIds[] = {"gl", "vk", "sw"};
  static const char *const kLabels[] = {"OpenGL", "Vulkan", ""};
  static const char *const kOnlyLabels[] = {"Software", "OpenGL 3.3"};
  Config ids = Snes();
  ids.renderer_offered = 1;
  ids.renderer_ids = kIds;
  ids.renderer_labels = kLabels;
  ids.renderer_count = 3;
  Settings s{};
  // The stored id is what init looks up; renderer_index is left at 0, so a result of 1 can come
  // only from the string.
  snprintf(s.renderer, sizeof s.renderer, "vk");
  auto m = std::make_unique<LauncherModel>();
  launcher_model_init(m.get(), &s, &ids, nullptr);
  EXPECT_EQ(m->settings.renderer_index, 1);  // applied at construction
  EXPECT_STREQ(launcher_model_renderer_label(m.get()), "Vulkan");
  // An id that is not in the list falls back to the first entry. The same model is initialised
  // again here and below, which starts it over from the given settings.
  snprintf(s.renderer, sizeof s.renderer, "dx");
  launcher_model_init(m.get(), &s, &ids, nullptr);
  EXPECT_EQ(m->settings.renderer_index, 0);
  EXPECT_STREQ(launcher_model_renderer_id(m.get()), "gl");
  // An index past the end is clamped to the last entry, 2, and the id string follows it to "sw".
  launcher_model_set_renderer(m.get(), 9);
  EXPECT_EQ(m->settings.renderer_index, 2);
  EXPECT_STREQ(m->settings.renderer, "sw");
  EXPECT_STREQ(launcher_model_renderer_label(m.get()), "sw");  // empty label: the id
  launcher_model_toggle_renderer(m.get());
  EXPECT_STREQ(m->settings.renderer, "gl");
  launcher_model_set_renderer_id(m.get(), "zz");  // unknown: nothing changes
  EXPECT_STREQ(m->settings.renderer, "gl");
  launcher_model_set_renderer_id(m.get(), "vk");
  EXPECT_EQ(m->settings.renderer_index, 1);
  // Index 3 equals the count, so it is one past the end and gives an empty string, not null.
  EXPECT_STREQ(launcher_model_renderer_label_at(m.get(), 3), "");
  EXPECT_EQ(launcher_model_renderer_count(m.get()), 3);

  Config labels = Snes();
  labels.renderer_offered = 1;
  labels.renderer_labels = kOnlyLabels;
  labels.renderer_count = 2;
  // Clears the id left from the first part, since the check below expects an empty string with
  // this label-only descriptor.
  s = Settings{};
  // Index 5 is outside the two labels. The fall-back is not the first entry here but the one whose
  // label contains "OpenGL", which is index 1.
  s.renderer_index = 5;
  launcher_model_init(m.get(), &s, &labels, nullptr);
  EXPECT_EQ(m->settings.renderer_index, 1);  // the first label naming OpenGL
  launcher_model_set_renderer(m.get(), -3);
  EXPECT_EQ(m->settings.renderer_index, 0);
  launcher_model_set_renderer(m.get(), 7);
  EXPECT_EQ(m->settings.renderer_index, 1);
  EXPECT_STREQ(m->settings.renderer, "");
  EXPECT_STREQ(launcher_model_renderer_label_at(m.get(), 2), "");

  Config neither = Snes();
  neither.renderer_offered = 1;
  // With no list at all there are two built-in choices, 0 for Software and 1 for OpenGL. The
  // stored 7 is corrected to 1, and the toggle then moves to 0.
  s.renderer_index = 7;
  launcher_model_init(m.get(), &s, &neither, nullptr);
  EXPECT_EQ(m->settings.renderer_index, 1);
  EXPECT_STREQ(launcher_model_renderer_label(m.get()), "OpenGL");
  launcher_model_toggle_renderer(m.get());
  EXPECT_STREQ(launcher_model_renderer_label(m.get()), "Software");
  EXPECT_EQ(launcher_model_renderer_count(m.get()), 2);

  neither.renderer_offered = 0;  // the gate holds every operation
  // With the offer withdrawn, init leaves the out-of-range 7 alone too, so the setting passes
  // through unchanged and not merely uncycled.
  launcher_model_init(m.get(), &s, &neither, nullptr);
  EXPECT_EQ(m->settings.renderer_index, 7);
  launcher_model_toggle_renderer(m.get());
  launcher_model_set_renderer(m.get(), 0);
  EXPECT_EQ(m->settings.renderer_index, 7);
  EXPECT_EQ(launcher_model_renderer_offered(m.get()), 0);
}

// Choosing a shader also changes the output method and the renderer, so one call has to leave
// three settings that agree. Clearing the path is checked for the path alone.
TEST(LauncherCyclers, ShaderPathSwitchesToOpenGl) {
  static const char *const kIds[] = {"sdl", "opengl"};
  static const char *const kLabels[] = {"SDL", "OpenGL"};
  // With a count of 2 the list includes "opengl"; with 1 it ends at "sdl", so no listed id can be
  // used.
  for (int count : {2, 1}) {
    SCOPED_TRACE(count);
    Config d = Snes();
    d.shader_offered = d.renderer_offered = 1;
    d.renderer_ids = kIds;
    d.renderer_labels = kLabels;
    d.renderer_count = count;
    auto m = Build(d);
    launcher_model_set_shader_path(m.get(), "");
    EXPECT_EQ(m->settings.output_method, 0);  // an empty path changes nothing else
    launcher_model_set_shader_path(m.get(), "shaders/crt.glslp");
    EXPECT_STREQ(m->settings.shader_path, "shaders/crt.glslp");
    EXPECT_EQ(m->settings.output_method, 2);
    EXPECT_EQ(m->settings.renderer_index, 1);
    // The index is 1 in both passes, so the id string is what tells them apart: the listed id, or
    // empty when the list has no such entry.
    EXPECT_STREQ(m->settings.renderer, count == 2 ? "opengl" : "");
    launcher_model_clear_shader_path(m.get());
    EXPECT_STREQ(m->settings.shader_path, "");
  }
  // Without shader_offered the setter must do nothing, even for a path short enough to store.
  auto m = Build(Snes());
  launcher_model_set_shader_path(m.get(), "x.glsl");
  EXPECT_STREQ(m->settings.shader_path, "");
  // At 700 characters this is longer than the setting accepts. A shortened path would name a
  // different file, so the old value and the output method both have to stay.
  std::string longer(700, 'p');
  Config d = Snes();
  d.shader_offered = 1;
  m = Build(d);
  launcher_model_set_shader_path(m.get(), longer.c_str());
  EXPECT_STREQ(m->settings.shader_path, "");  // refused whole, never cut
  EXPECT_EQ(m->settings.output_method, 0);
}

// The setter takes a position in the list but stores the value found there: position 2 stores 4.
// The values 1, 2 and 4 differ from their positions, so a mix-up would show.
TEST(LauncherCyclers, InternalResolutionList) {
  static const char *const kLabels[] = {"Native", "2x", "4x"};
  static const int32_t kValues[] = {1, 2, 4};
  Config d = Snes();
  d.internal_resolution_labels = kLabels;
  d.internal_resolution_values = kValues;
  d.internal_resolution_count = 3;
  d.internal_resolution_note = "GPU only";
  Settings s{};
  s.internal_resolution = 3;
  auto m = std::make_unique<LauncherModel>();
  launcher_model_init(m.get(), &s, &d, nullptr);
  EXPECT_EQ(m->settings.internal_resolution, 1);  // not listed: the first value
  launcher_model_set_internal_resolution(m.get(), 2);
  EXPECT_STREQ(launcher_model_internal_resolution_label(m.get()), "4x");
  EXPECT_EQ(launcher_model_internal_resolution_index(m.get()), 2);
  launcher_model_set_internal_resolution(m.get(), 3);  // out of range: ignored
  EXPECT_EQ(m->settings.internal_resolution, 4);
  // Written straight into the settings, past both init and the setter, to reach the state where
  // the value is not listed. The index is then -1 and the label empty, while the note does not
  // depend on the value.
  m->settings.internal_resolution = 8;
  EXPECT_EQ(launcher_model_internal_resolution_index(m.get()), -1);
  EXPECT_STREQ(launcher_model_internal_resolution_label(m.get()), "");
  EXPECT_STREQ(launcher_model_internal_resolution_note(m.get()), "GPU only");
  auto plain = Build(Snes());
  EXPECT_EQ(launcher_model_internal_resolution_offered(plain.get()), 0);
  EXPECT_STREQ(launcher_model_internal_resolution_label_at(plain.get(), 0), "");
}

// A provider whose feature rows come from a table.
struct FeatureRow {
  const char *id, *name;
  int enabled, forces;
};
// The provider callbacks are plain function pointers without captures, so the table reaches them
// through these globals. A test has to set all three before the model asks for features, since
// values from an earlier test would otherwise remain.
const FeatureRow *g_rows;
int g_row_count;
bool g_throw;

// Callbacks not set here stay null. The returned struct must outlive a model whose descriptor
// points at it.
OvraneLauncherCModProvider FeatureProvider() {
  OvraneLauncherCModProvider p{};
  p.feature_count = [](void *) {
    // Throws an int, which a handler for std::exception would not catch.
    if (g_throw) throw 1;
    return g_row_count;
  };
  // The index is used unchecked, so g_row_count must not exceed the rows in the table. Texts are
  // cut to the size of the fields and always end in a zero.
  p.feature_get = [](void *, int i, OvraneLauncherCModFeature *row) {
    snprintf(row->id, sizeof row->id, "%s", g_rows[i].id);
    snprintf(row->name, sizeof row->name, "%s", g_rows[i].name);
    row->enabled = g_rows[i].enabled;
    row->forces_vsync_off = g_rows[i].forces;
    return 1;
  };
  return p;
}

// A row counts when it is both enabled and forces vsync off, and the first such row wins. The
// first two rows each meet one condition, the third meets both, and the fourth would match too but
// comes later.
TEST(LauncherCyclers, VsyncForcedOffByAnEnabledModFeature) {
  static const FeatureRow rows[] = {
      {"plain", "Plain", 1, 0},
      {"off-but-disabled", "Disabled", 0, 1},
      {"no-vsync", "", 1, 1},
      {"later", "Later", 1, 1},
  };
  g_rows = rows;
  g_row_count = 4;
  g_throw = false;
  OvraneLauncherCModProvider p = FeatureProvider();
  Config d = Snes();
  d.mod_provider = &p;
  auto m = Build(d);
  EXPECT_STREQ(launcher_model_vsync_forced_off_by(m.get()), "no-vsync");  // unnamed: its id
  // Hides the two matching rows without touching the table, which leaves no reason to report and
  // gives null.
  g_row_count = 2;
  EXPECT_EQ(launcher_model_vsync_forced_off_by(m.get()), nullptr);
  g_row_count = 4;
  // The exception must stop inside the model and read as no forcing feature. The count is back at
  // 4 first, so the null result comes from the throw and not from a short table.
  g_throw = true;
  EXPECT_EQ(launcher_model_vsync_forced_off_by(m.get()), nullptr);
  g_throw = false;
  // Changed after the model was built, and still seen, because the descriptor holds the provider's
  // address.
  p.feature_get = nullptr;
  EXPECT_EQ(launcher_model_vsync_forced_off_by(m.get()), nullptr);
  // The temporary model lives until the end of the full expression, long enough for the call.
  EXPECT_EQ(launcher_model_vsync_forced_off_by(Build(Snes()).get()), nullptr);
}

TEST(LauncherCyclers, SeatSwapExchangesPlayersOneAndTwo) {
  auto m = Build(Snes());
  // A reference into the model, so the checks after the swap read the swapped values.
  Settings &s = m->settings;
  // The two seats get different values so that a one-way copy would show. Several fields below are
  // set on one side only, which also checks that the empty side moves across.
  s.player_source[0] = 3;
  s.player_source[1] = 2;
  s.pad_ref[1] = 7;
  s.pad_mode[0] = 1;
  s.deadzone[1] = 25;
  snprintf(s.gamepad_guid[1], sizeof s.gamepad_guid[1], "030000005e0400008e02000014010000");
  // The third seat is set so that a swap reaching beyond the first two would be noticed.
  s.player_source[2] = 1;
  // The instance and name of a pad live in the model and not in the settings, but have to move
  // with the seat; otherwise the settings of one player would be paired with the pad of the other.
  m->pad_instance[0] = 4;
  snprintf(m->pad_name[1], sizeof m->pad_name[1], "Pad (2)");
  swap_seats_0_1(m.get());
  EXPECT_EQ(m->pad_instance[1], 4);
  EXPECT_EQ(m->pad_instance[0], 0);
  EXPECT_STREQ(m->pad_name[0], "Pad (2)");
  EXPECT_STREQ(m->pad_name[1], "");
  EXPECT_EQ(s.player_source[0], 2);
  EXPECT_EQ(s.player_source[1], 3);
  EXPECT_EQ(s.pad_ref[0], 7);
  EXPECT_EQ(s.pad_ref[1], 0);
  EXPECT_EQ(s.pad_mode[1], 1);
  EXPECT_EQ(s.deadzone[0], 25);
  EXPECT_STREQ(s.gamepad_guid[0], "030000005e0400008e02000014010000");
  EXPECT_STREQ(s.gamepad_guid[1], "");
  EXPECT_EQ(s.player_source[2], 1);
  // A null model must be accepted and simply return.
  swap_seats_0_1(nullptr);
}

}  // namespace
