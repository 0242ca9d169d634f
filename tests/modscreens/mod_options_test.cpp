// Mod option controls through headless frames: booleans ("true" only),
// choices, integers (typed edits committed on deactivation, the step grid,
// step buttons, following the provider, slider forms, the audio-buffer
// form, full 64-bit ranges), bindings (labels, capture through the shared
// record, dropped captures, right-click clear, Reset) and text options
// (the shared edit buffer, Browse and Clear of a registered path option).
#include <gtest/gtest.h>

#include <SDL.h>

#include <climits>
#include <cstring>
#include <string>
#include <vector>

#include "../launcher/env_var.h"
#include "shell/launcher_browser.h"
#include "launcher/launcher_options.h"
#include "launcher/launcher_pickers.h"
#include "mods_fake.h"
#include "modscreens/mod_options.h"

namespace {

using modstest::Frames;
using modstest::ModsFake;
using modstest::Model;

// Starts from zeroes, so a test sets just the fields it is about. The type numbers used in these
// tests are 0 boolean, 1 choice, 2 integer, 3 text and 4 binding.
OvraneLauncherCModOption Option(const char *id, int type, const char *value) {
  OvraneLauncherCModOption o{};
  snprintf(o.id, sizeof o.id, "%s", id);
  snprintf(o.label, sizeof o.label, "Label %s", id);
  snprintf(o.value, sizeof o.value, "%s", value);
  o.type = type;
  return o;
}

// The package and feature IDs become the front of each logged change, as in "set
// pkg/feat/flag=true".
OvraneLauncherCModFeature Feature(const char *pkg, const char *id) {
  OvraneLauncherCModFeature f{};
  snprintf(f.package_id, sizeof f.package_id, "%s", pkg);
  snprintf(f.id, sizeof f.id, "%s", id);
  return f;
}

class ModOptions : public ::testing::Test {
 protected:
  void SetUp() override {
    // The capture record is shared by all binding controls and outlives a test, so it is reset
    // before and after each one; a capture left open would take the next test's events.
    s_mod_binding_capture = ModBindingCapture();
    // Headless frames have no window that could hold the focus, and a capture is dropped without
    // it, so the probe says yes unless a test replaces it.
    mod_set_focus_probe([] { return true; });
    ui_.frame([] {});
  }
  void TearDown() override {
    mod_set_focus_probe(nullptr);
    s_mod_binding_capture = ModBindingCapture();
  }
  // One option row of feature pkg/feat, with `value` as the provider has it.
  std::function<void()> Row(OvraneLauncherCModOption *o) {
    // Keeps the pointer and not a copy: the option must outlive the returned function, and a value
    // the test changes is drawn on the next frame.
    return [this, o] { draw_mod_feature_option(m_.m, &f_, o); };
  }
  ModsFake fake_;
  Model m_{&fake_.table};
  OvraneLauncherCModFeature f_ = Feature("pkg", "feat");
  Frames ui_;
};

// The row is pressed once, so what is written is the opposite of what was shown. "True" and "1"
// both write "true", which proves that they were drawn unticked.
TEST_F(ModOptions, BooleanIsTickedOnlyByExactlyTrue) {
  struct Case {
    const char *value, *written;
  } cases[] = {{"true", "false"}, {"True", "true"}, {"1", "true"}, {"false", "true"}, {"", "true"}};
  for (const Case &c : cases) {
    fake_.log.clear();
    OvraneLauncherCModOption o = Option("flag", 0, c.value);
    auto draw = Row(&o);
    ui_.frame(draw);
    // The ID is built from the option's own scope and the label, the way the control builds it, so
    // two options with the same label stay apart.
    ui_.press(Frames::TextId(Frames::Scope({"flag"}), "Label flag"), draw);
    EXPECT_EQ(fake_.log, (std::vector<std::string>{std::string("set pkg/feat/flag=") + c.written})) << c.value;
  }
  // Read-only rows do not change; a refused value leaves the provider's text.
  OvraneLauncherCModOption o = Option("flag", 0, "true");
  // The press lands on the same ID as before and must not reach the provider.
  o.read_only = 1;
  fake_.log.clear();
  auto draw = Row(&o);
  ui_.press(Frames::TextId(Frames::Scope({"flag"}), "Label flag"), draw);
  EXPECT_TRUE(fake_.log.empty());
  o.read_only = 0;
  // The provider turns down this option by its ID; the text it gives as the reason ends up in the
  // notice.
  fake_.refuse = "flag";
  fake_.error = "flag is locked";
  ui_.press(Frames::TextId(Frames::Scope({"flag"}), "Label flag"), draw);
  EXPECT_STREQ(m_->mod_notice, "flag is locked");
}

// The middle choice has an empty label on purpose, so that "b" has to be shown by its value. Out
// of range indexes answer 0 and leave the row alone.
int LabelledChoice(void *, const char *, const char *, const char *, int i, OvraneLauncherCModChoice *row) {
  static const char *const kValues[] = {"a", "b", "c"}, *const kLabels[] = {"Alpha", "", "Gamma"};
  if (i < 0 || i > 2) return 0;
  *row = OvraneLauncherCModChoice{};
  snprintf(row->value, sizeof row->value, "%s", kValues[i]);
  snprintf(row->label, sizeof row->label, "%s", kLabels[i]);
  return 1;
}

TEST_F(ModOptions, ChoicePreviewIsTheLabelOrTheValueAndPickingWritesTheValue) {
  fake_.table.feature_choice_get = LabelledChoice;
  struct Case {
    const char *value, *preview;
  } cases[] = {{"a", "Alpha"}, {"b", "b"}, {"c", "Gamma"}, {"gone", "gone"}};
  for (const Case &c : cases) {
    OvraneLauncherCModOption o = Option("mode", 1, c.value);
    // "gone" is none of the three values, so its preview is the stored text itself and not an
    // empty box or the first choice.
    o.choice_count = 3;
    ui_.frame(Row(&o));
    EXPECT_TRUE(ui_.has(c.preview)) << c.value << ": " << ui_.texts;
  }
  OvraneLauncherCModOption o = Option("mode", 1, "a");
  o.choice_count = 2;  // "c" lies beyond the count and is not offered
  auto draw = Row(&o);
  ui_.press(Frames::Id({"mode"}, "##choice"), draw);
  // Dear ImGui names combo popups by their depth in the popup stack, so the first one open is
  // "##Combo_00".
  ImGuiWindow *popup = ImGui::FindWindowByName("##Combo_00");
  ASSERT_NE(popup, nullptr);
  EXPECT_TRUE(popup->Active);
  EXPECT_TRUE(ui_.has("Alpha"));
  EXPECT_FALSE(ui_.has("Gamma"));
  fake_.log.clear();
  // Each entry sits in a scope numbered by its index, here 1, below the popup's ID. This keeps
  // entries with the same text apart.
  ui_.press(Frames::TextId(Frames::Id(popup->ID, 1), "b"), draw);
  EXPECT_EQ(fake_.log, (std::vector<std::string>{"set pkg/feat/mode=b"}));
}

// ---------------------------------------------------------------------------
// Integers
// ---------------------------------------------------------------------------
TEST(ModIntegerGrid, ClampsAndAlignsDownFromMinOverTheWhole64BitRange) {
  // The result is min plus the whole steps that fit. 17 in 5..100 by 10 is 12 above min, so one
  // step fits and gives 15. Steps of 0 or less count as 1, and for a range turned round, as in
  // 10..0, the answer is min.
  struct Case {
    // The full range spans 2^64 - 1, which does not fit a signed 64-bit number, so the distance
    // from min must be taken unsigned. That span leaves 5 when divided by 10, hence LLONG_MAX - 5,
    // and nothing when divided by 3, hence LLONG_MAX itself.
    long long value, min, max, step, want;
  } cases[] = {
      {47, 0, 100, 10, 40},
      {120, 0, 100, 10, 100},
      {-3, 0, 100, 10, 0},
      {17, 5, 100, 10, 15},  // the grid starts at min
      {-7, -10, 10, 4, -10},
      {7, 0, 100, 0, 7},      // no step: 1
      {7, 0, 100, -5, 7},
      {5, 10, 0, 1, 10},      // min wins over max
      {LLONG_MAX, LLONG_MIN, LLONG_MAX, 10, LLONG_MAX - 5},
      {LLONG_MAX, LLONG_MIN, LLONG_MAX, 3, LLONG_MAX},
      {-1, LLONG_MIN, 0, 1LL << 62, -(1LL << 62)},
      {LLONG_MIN, LLONG_MIN, LLONG_MAX, LLONG_MAX, LLONG_MIN},
  };
  for (const Case &c : cases)
    EXPECT_EQ(mod_integer_commit_value(c.value, c.min, c.max, c.step), c.want)
        << c.value << " in " << c.min << ".." << c.max << " step " << c.step;
}

class ModInteger : public ModOptions {
 protected:
  // The defaults give a grid of 0, 10, 20 up to 100, which many of the expected numbers below rely
  // on.
  OvraneLauncherCModOption Int(const char *id, const char *value, long long min = 0, long long max = 100,
                               long long step = 10) {
    OvraneLauncherCModOption o = Option(id, 2, value);
    o.min = min, o.max = max, o.step = step;
    return o;
  }
  // The option row; when the provider holds the option, every frame first
  // takes the provider's value, as the feature pane does.  at_ is the
  // control's rectangle on the last frame.
  std::function<void()> Kept(OvraneLauncherCModOption *o) {
    // Without Keep the provider has no such option and the lookup finds nothing; the option's own
    // value then stays, and the test can change it by hand.
    return [this, o] {
      if (const skvtest::FakeOption *kept = fake_.FindOption("pkg", "feat", o->id))
        snprintf(o->value, sizeof o->value, "%s", kept->value.c_str());
      draw_mod_feature_option(m_.m, &f_, o);
      // Takes the last item drawn, so it has to follow the option row directly.
      at_ = modstest::LastItem();
    };
  }
  // A provider that keeps what it is given.
  void Keep(const OvraneLauncherCModOption &o) {
    // From here on a committed value is stored by the provider and comes back through Kept on the
    // next frame, which is what lets a test see the box after a commit.
    fake_.features = {{"pkg", "feat", "Feat", ""}};
    fake_.features[0].options = {{o.id, "", o.value, 2}};
  }
  // Clicks into the box at the left of the control, types, and clicks away.
  void Type(OvraneLauncherCModOption *o, const char *text) {
    // The first frame is drawn only to learn where the control is; at_ means nothing before it.
    auto draw = Kept(o);
    ui_.frame(draw);
    ui_.click(ImVec2(at_.Min.x + 6, modstest::Centre(at_).y), draw);
    // Everything the box held is selected on activation; typing replaces it.
    ui_.type(text, draw);
    // Empty space well below the control: the click takes the focus away, and losing it is what
    // commits the number.
    ui_.click(ImVec2(at_.Min.x + 6, at_.Max.y + 200), draw);
  }
  // The box's "-" step button, left of "+" at the right end of the control.
  ImVec2 Minus() const {
    // The step buttons are squares as high as the frame. With a height of 20 and a spacing of 4
    // this aims 34 left of the right edge, the middle of the second button from the right.
    float button = ImGui::GetFrameHeight();
    return ImVec2(at_.Max.x - button - ImGui::GetStyle().ItemInnerSpacing.x - button / 2, modstest::Centre(at_).y);
  }
  ImRect at_;
};

TEST_F(ModInteger, TypedValuesCommitClampedOnTheStepGridWhenTheBoxLetsGo) {
  struct Case {
    const char *typed, *written;
  } cases[] = {{"47", "40"}, {"120", "100"}, {"-5", "0"}, {"100", "100"}};
  for (const Case &c : cases) {
    fake_.log.clear();
    // A new ID for each row gives each box its own state in Dear ImGui, so no edit carries over
    // from the row before.
    std::string id = std::string("int_") + c.typed;
    OvraneLauncherCModOption o = Int(id.c_str(), "50");
    Type(&o, c.typed);
    EXPECT_EQ(fake_.log, (std::vector<std::string>{"set pkg/feat/" + id + "=" + c.written})) << c.typed;
  }
}

// A commit that clamps or aligns the typed number leaves the box on the
// committed number, and the step buttons count from there.
TEST_F(ModInteger, AfterACommitTheBoxShowsTheCommittedNumberAndStepsFromIt) {
  // The last row starts from the bottom of the range: -99 is clamped to -50, and "-" still writes,
  // but the same -50 again.
  struct Case {
    long long min, max, step;
    const char *typed, *committed, *after_minus;
  } cases[] = {
      {1, 4, 1, "9", "4", "3"},
      {0, 100, 10, "47", "40", "30"},
      {0, 100, 10, "120", "100", "90"},
      {-50, 50, 25, "-99", "-50", "-50"},
  };
  for (const Case &c : cases) {
    std::string id = std::string("kept_") + c.typed;
    OvraneLauncherCModOption o = Int(id.c_str(), "2", c.min, c.max, c.step);
    Keep(o);
    fake_.log.clear();
    Type(&o, c.typed);
    std::string set = "set pkg/feat/" + id + "=";
    EXPECT_EQ(fake_.log, (std::vector<std::string>{set + c.committed})) << c.typed;
    auto draw = Kept(&o);
    // This frame fetches the committed value back from the provider. A box that kept the typed 47
    // would show that here, and its "-" would count down from 47 and not from 40.
    ui_.frame(draw);
    // The braces are how Dear ImGui's text log sets off the content of a field, so a match means
    // the box and not some label.
    EXPECT_TRUE(ui_.has(std::string("{ ") + c.committed + " }")) << c.typed << ": " << ui_.texts;
    fake_.log.clear();
    ui_.click(Minus(), draw);
    EXPECT_EQ(fake_.log, (std::vector<std::string>{set + c.after_minus})) << c.typed;
    ui_.frame(draw);
    EXPECT_TRUE(ui_.has(std::string("{ ") + c.after_minus + " }")) << c.typed << ": " << ui_.texts;
  }
}

// The slider forms commit on the grid too, and then show the grid value,
// not the point the pointer let go of.
TEST_F(ModInteger, AfterASliderCommitTheSliderShowsTheCommittedNumber) {
  struct Case {
    long long scale;
    const char *shown;  // 400 as the slider writes it
  } cases[] = {{0, "400"}, {10, "40.0"}};
  for (const Case &c : cases) {
    // The scale is part of the ID, so the second slider does not take over the state of the first.
    std::string id = "slid_" + std::to_string(c.scale);
    OvraneLauncherCModOption o = Int(id.c_str(), "0", 0, 1000, 100);
    o.decimal_display = 1;
    o.display_scale = c.scale;
    Keep(o);
    auto draw = Kept(&o);
    ui_.frame(draw);
    fake_.log.clear();
    // Let go near 47 % of the way: between two grid points.
    ui_.click(ImVec2(at_.Min.x + 0.47f * at_.GetWidth(), modstest::Centre(at_).y), draw);
    // 47 % of 0..1000 is about 470, which aligns down to 400. The provider gets the plain number
    // in both rows; the scale of 10 changes only the text, to 40.0.
    ASSERT_EQ(fake_.log, (std::vector<std::string>{"set pkg/feat/" + id + "=400"})) << c.scale;
    ui_.frame(draw);
    EXPECT_TRUE(ui_.has(std::string("{ ") + c.shown + " }")) << c.scale << ": " << ui_.texts;
  }
}

// Draws without taking the provider's value each frame, so the test decides when the stored value
// moves.
TEST_F(ModInteger, NothingCommitsWhileTypingAndStepButtonsCommitAtOnce) {
  OvraneLauncherCModOption o = Int("steps", "50");
  ImRect at;
  auto draw = [&] {
    draw_mod_feature_option(m_.m, &f_, &o);
    at = modstest::LastItem();
  };
  ui_.frame(draw);
  ui_.click(ImVec2(at.Min.x + 6, modstest::Centre(at).y), draw);
  // Replaces the 50 in the box. The 73 stays an edit until the click below lets the box go, and
  // then aligns down to 70.
  ui_.type("73", draw);
  ui_.frame(draw);
  EXPECT_TRUE(fake_.log.empty());  // still active: nothing yet
  ui_.click(ImVec2(at.Min.x + 6, at.Max.y + 200), draw);
  EXPECT_EQ(fake_.log, (std::vector<std::string>{"set pkg/feat/steps=70"}));
  // The provider's value moves on: the edit follows it, and "+" adds a step.
  fake_.log.clear();
  snprintf(o.value, sizeof o.value, "70");
  ui_.frame(draw);
  // Four pixels in from the right edge is inside the "+" button. It counts from the 70 just taken
  // over, not from the 73 that was typed.
  ui_.click(ImVec2(at.Max.x - 4, modstest::Centre(at).y), draw);
  EXPECT_EQ(fake_.log, (std::vector<std::string>{"set pkg/feat/steps=80"}));
  // An unparsable value shows as min.
  fake_.log.clear();
  // The number must be the whole text: "12abc" is not read as 12 but shown as min, which is 0
  // here, and one step from there writes 10.
  snprintf(o.value, sizeof o.value, "12abc");
  ui_.frame(draw);
  ui_.click(ImVec2(at.Max.x - 4, modstest::Centre(at).y), draw);
  EXPECT_EQ(fake_.log, (std::vector<std::string>{"set pkg/feat/steps=10"}));
}

TEST_F(ModInteger, ExtremeManifestRangesStayDefined) {
  // The value sits at the very top, so adding a step of 1000 would overflow if it were not held at
  // the maximum.
  OvraneLauncherCModOption o = Int("wide", "9223372036854775807", LLONG_MIN, LLONG_MAX, 1000);
  ImRect at;
  auto draw = [&] {
    draw_mod_feature_option(m_.m, &f_, &o);
    at = modstest::LastItem();
  };
  ui_.frame(draw);
  ui_.click(ImVec2(at.Max.x - 4, modstest::Centre(at).y), draw);  // "+" at the top of the range
  // The span of 2^64 - 1 leaves 615 when divided by 1000, so the last grid point lies 615 below
  // LLONG_MAX. "+" at the top therefore writes a smaller number than the one shown.
  EXPECT_EQ(fake_.log, (std::vector<std::string>{"set pkg/feat/wide=9223372036854775192"}));
  // The scaled slider over a range it cannot hold exactly falls back to the box.
  o.decimal_display = 1;
  // A "+" is drawn by the box and not by a slider, so finding it tells which form was chosen.
  o.display_scale = 100;
  ui_.frame(draw);
  EXPECT_TRUE(ui_.has("+"));
}

// The scale divides the number and sets the decimals: none for 0 and 1, one from 10, two from 20,
// three at 1000. 38 at scale 19 shows 2.0, and 47 at scale 20 shows 2.35. In the last row the
// slider is off, and the box shows the raw 50 whatever the scale.
TEST_F(ModInteger, SliderFormsAndTheirDecimals) {
  struct Case {
    int slider;
    long long scale;
    const char *value, *shown;
    bool box;
  } cases[] = {
      {1, 0, "50", "50", false},      {1, 1, "50", "50", false},       {1, 10, "4750", "475.0", false},
      {1, 19, "38", "2.0", false},    {1, 20, "47", "2.35", false},    {1, 100, "4750", "47.50", false},
      {1, 1000, "4750", "4.750", false}, {0, 100, "50", "50", true},
  };
  for (const Case &c : cases) {
    OvraneLauncherCModOption o = Int("slide", c.value, 0, 10000, 1);
    o.decimal_display = c.slider;
    o.display_scale = c.scale;
    ui_.frame(Row(&o));
    EXPECT_TRUE(ui_.has(c.shown)) << c.scale << ": " << ui_.texts;
    EXPECT_EQ(ui_.has("+"), c.box) << c.scale;
  }
  // Outside +-2^62 the 64-bit slider gives way to the box too.
  OvraneLauncherCModOption o = Int("slide", "5", LLONG_MIN, 10, 1);
  o.decimal_display = 1;
  ui_.frame(Row(&o));
  EXPECT_TRUE(ui_.has("+"));
}

// The first row matches, and each of the others changes one thing: the step, the feature or the
// package. Any one of them is enough to bring back the ordinary box with its "+".
TEST_F(ModInteger, AudioBufferFormOnlyForTheLowLatencyTarget) {
  struct Case {
    const char *pkg, *feat, *opt;
    long long min, max, step;
    bool audio;
  } cases[] = {
      {"psx.audio.low-latency", "low-latency-audio", "target_ms", 20, 180, 5, true},
      {"psx.audio.low-latency", "low-latency-audio", "target_ms", 20, 180, 10, false},
      {"psx.audio.low-latency", "other", "target_ms", 20, 180, 5, false},
      {"pkg", "low-latency-audio", "target_ms", 20, 180, 5, false},
  };
  for (const Case &c : cases) {
    OvraneLauncherCModFeature f = Feature(c.pkg, c.feat);
    OvraneLauncherCModOption o = Int(c.opt, "70", c.min, c.max, c.step);
    ui_.frame([&] { draw_mod_feature_option(m_.m, &f, &o); });
    EXPECT_EQ(ui_.has("+"), !c.audio) << c.feat << " step " << c.step << ": " << ui_.texts;
    EXPECT_EQ(ui_.has("Reset to Defaults"), c.audio) << c.feat << " step " << c.step;
  }
}

// ---------------------------------------------------------------------------
// Bindings
// ---------------------------------------------------------------------------
class ModBinding : public ModOptions {
 protected:
  // The default key:41 differs from the values the tests start with, so a Reset can be recognised
  // in the log.
  OvraneLauncherCModOption Bind(const char *value, bool wheel = false) {
    OvraneLauncherCModOption o = Option("keys", 4, value);
    snprintf(o.default_value, sizeof o.default_value, "key:41");
    o.wheel_allowed = wheel;
    return o;
  }
  // The slot number is part of the ID, since empty slots share the label "Add..." and would
  // otherwise be one button to Dear ImGui.
  ImGuiID Slot(int i, const char *label) { return Frames::Id(Frames::Id(Frames::Id({"keys"}, ""), i), label); }
};

// There are three slots. An empty token between commas keeps its place as an empty slot, a fourth
// token is not shown, and a token that cannot be named appears as it is written.
TEST_F(ModBinding, TokensShowTheirNames) {
  struct Case {
    const char *value;
    std::vector<const char *> labels;
  } cases[] = {
      {"key:4", {"A", "Add...", "Add..."}},
      {"mouse:1,mouse:3,mouse:5", {"Left mouse", "Right mouse", "Mouse X2"}},
      {"wheel:up,,wheel:down", {"Wheel up", "Add...", "Wheel down"}},
      {"key:999,mouse:9,bogus,key:5", {"key:999", "mouse:9", "bogus"}},
      {"", {"Add...", "Add...", "Add..."}},
  };
  for (const Case &c : cases) {
    OvraneLauncherCModOption o = Bind(c.value);
    ui_.frame(Row(&o));
    // The whole row is compared and not just searched, so a fourth slot or a missing Reset would
    // show as well.
    std::string want = "Label keys";
    for (const char *l : c.labels) want += std::string(" [ ") + l + " ]";
    want += " [ Reset ]";
    EXPECT_EQ(ui_.texts, want) << c.value;
  }
}

TEST_F(ModBinding, CaptureFillsItsSlotKeepingTheNoneInBetween) {
  OvraneLauncherCModOption o = Bind("key:4", true);
  auto draw = Row(&o);
  ui_.frame(draw);
  // Slot 2 is the third one while slot 1 is still empty; the value written has to hold slot 1 open
  // with "none", or the wheel would move up into it.
  ui_.press(Slot(2, "Add..."), draw);
  EXPECT_NE(s_mod_binding_capture.control_id, 0u);
  EXPECT_EQ(s_mod_binding_capture.slot, 2);
  EXPECT_TRUE(s_mod_binding_capture.wheel_allowed);
  EXPECT_TRUE(ui_.has("Press..."));
  SDL_Event e{};
  e.type = SDL_MOUSEWHEEL;
  e.wheel.y = 2;
  // The event only records what was captured. The control writes it when it is next drawn, which
  // is why a frame must follow before the log is checked.
  EXPECT_TRUE(mod_binding_capture_event(&e));
  ui_.frame(draw);
  EXPECT_EQ(fake_.log, (std::vector<std::string>{"set pkg/feat/keys=key:4,none,wheel:up"}));
  // A control_id of 0 means that no capture is running.
  EXPECT_EQ(s_mod_binding_capture.control_id, 0u);
}

TEST_F(ModBinding, EscapeUndrawnOrUnfocusedCapturesEndWithoutAChange) {
  OvraneLauncherCModOption o = Bind("key:4");
  auto draw = Row(&o);
  SDL_Event esc{};
  esc.type = SDL_KEYDOWN;
  esc.key.keysym.scancode = SDL_SCANCODE_ESCAPE;
  ui_.frame(draw);
  ui_.press(Slot(1, "Add..."), draw);
  ASSERT_NE(s_mod_binding_capture.control_id, 0u);
  EXPECT_TRUE(mod_binding_capture_event(&esc));
  // Escape ends the capture inside the event itself, before any frame is drawn.
  EXPECT_EQ(s_mod_binding_capture.control_id, 0u);
  ui_.frame(draw);
  EXPECT_TRUE(fake_.log.empty());

  // Drawn every frame, the capture stays; one frame without the control
  // (another view) drops it when the control is drawn again.
  ui_.press(Slot(1, "Add..."), draw);
  ui_.frame(draw);
  EXPECT_NE(s_mod_binding_capture.control_id, 0u);
  // Neither this frame nor the event feed can tell that the control is gone. The control notices
  // the gap when it is drawn again, and drops the capture then.
  ui_.frame([] {});
  ui_.frame(draw);
  EXPECT_EQ(s_mod_binding_capture.control_id, 0u);

  // Focus lost: dropped on the next frame.
  ui_.press(Slot(1, "Add..."), draw);
  ASSERT_NE(s_mod_binding_capture.control_id, 0u);
  // The control asks the probe while it is drawn, so the loss takes effect with the next frame and
  // not at once.
  mod_set_focus_probe([] { return false; });
  ui_.frame(draw);
  EXPECT_EQ(s_mod_binding_capture.control_id, 0u);
  EXPECT_TRUE(fake_.log.empty());
}

TEST_F(ModBinding, RightClickClearsASlotAndResetRestoresTheDefault) {
  OvraneLauncherCModOption o = Bind("key:4,key:5");
  ImVec2 row;
  auto draw = [&] {
    // Taken before the row is drawn, because its place on the screen is needed for a real mouse
    // click; a press by ID would not be a right click.
    row = ImGui::GetCursorScreenPos();
    draw_mod_feature_option(m_.m, &f_, &o);
  };
  ui_.frame(draw);
  ImGuiWindow *host = ImGui::FindWindowByName("host");
  // The point lies 320 to the right of the window's edge, inside the first slot's button, and half
  // a frame height down the row.
  ImVec2 first(host->Pos.x + 260 + 60, row.y + ImGui::GetFrameHeight() / 2);
  ui_.click(first, draw, 1);
  // Clearing the first slot leaves "none" in its place, so key:5 stays in the second slot and does
  // not move up.
  EXPECT_EQ(fake_.log, (std::vector<std::string>{"set pkg/feat/keys=none,key:5"}));
  fake_.log.clear();
  snprintf(o.value, sizeof o.value, "key:4");
  ui_.frame(draw);
  ui_.click(first, draw, 1);
  // With nothing behind it the cleared slot still writes "none" and not an empty value; the unused
  // slots after it are left out.
  EXPECT_EQ(fake_.log, (std::vector<std::string>{"set pkg/feat/keys=none"}));
  fake_.log.clear();
  ui_.press(Frames::Id({"keys"}, "Reset"), draw);
  EXPECT_EQ(fake_.log, (std::vector<std::string>{"set pkg/feat/keys=key:41"}));
}

// taken says whether the event is kept from the rest of the launcher, still whether the capture
// goes on. A captured token leaves the capture running, because the control has yet to write it.
// Releases, button 6 and a wheel that is not allowed are taken without being captured, while key
// repeats and mouse motion pass on.
TEST(ModBindingFeed, EventsTheCaptureTakesOrPassesOn) {
  struct Case {
    const char *what;
    SDL_Event e;
    bool wheel;
    bool taken;
    const char *captured;
    bool still;
  };
  auto key = [](int code, int repeat = 0) {
    SDL_Event e{};
    e.type = SDL_KEYDOWN;
    e.key.keysym.scancode = SDL_Scancode(code);
    e.key.repeat = Uint8(repeat);
    return e;
  };
  auto other = [](Uint32 type) {
    SDL_Event e{};
    e.type = type;
    return e;
  };
  SDL_Event button{}, big_button{}, flipped{}, still_wheel{};
  button.type = big_button.type = SDL_MOUSEBUTTONDOWN;
  // Button 2 gives the token "mouse:2"; the button 6 set below lies beyond those that can be
  // bound.
  button.button.button = 2;
  big_button.button.button = 6;
  flipped.type = still_wheel.type = SDL_MOUSEWHEEL;
  // A y of 1 would be up, but with the flipped direction the same event means down. still_wheel
  // keeps its y of 0, which names no direction at all.
  flipped.wheel.y = 1;
  flipped.wheel.direction = SDL_MOUSEWHEEL_FLIPPED;
  Case cases[] = {
      {"key", key(SDL_SCANCODE_F5), false, true, "key:62", true},
      {"repeat", key(SDL_SCANCODE_F5, 1), false, false, "", true},
      {"escape", key(SDL_SCANCODE_ESCAPE), false, true, "", false},
      {"key release", other(SDL_KEYUP), false, true, "", true},
      {"button", button, false, true, "mouse:2", true},
      {"button 6", big_button, false, true, "", true},
      {"button release", other(SDL_MOUSEBUTTONUP), false, true, "", true},
      {"flipped wheel", flipped, true, true, "wheel:down", true},
      {"wheel not allowed", flipped, false, true, "", true},
      {"wheel at rest", still_wheel, true, true, "", true},
      {"motion", other(SDL_MOUSEMOTION), true, false, "", true},
  };
  for (const Case &c : cases) {
    s_mod_binding_capture = ModBindingCapture();
    // Any nonzero number marks a capture as running; no control is drawn in this test.
    s_mod_binding_capture.control_id = 9;
    s_mod_binding_capture.wheel_allowed = c.wheel;
    EXPECT_EQ(mod_binding_capture_event(&c.e), c.taken) << c.what;
    EXPECT_EQ(s_mod_binding_capture.captured, c.captured) << c.what;
    EXPECT_EQ(s_mod_binding_capture.control_id != 0, c.still) << c.what;
  }
  // No capture: nothing is taken.
  s_mod_binding_capture = ModBindingCapture();
  SDL_Event k = key(SDL_SCANCODE_A);
  EXPECT_FALSE(mod_binding_capture_event(&k));
  EXPECT_EQ(s_mod_binding_capture.captured, "");
}

// ---------------------------------------------------------------------------
// Text
// ---------------------------------------------------------------------------
class ModText : public ModOptions {
 protected:
  // The path registration is tied to the address of the provider's table and the picker is a
  // global, so both are put back while the provider still exists. The base class follows last.
  void TearDown() override {
    ovrane_launcher_unregister_mod_text_paths(&fake_.table);
    g_picker = BuiltinPickerState();
    ModOptions::TearDown();
  }
  EnvVar display_{"DISPLAY", nullptr};  // picks go to the built-in browser
};

TEST_F(ModText, EditBufferIsKeptWhileTypingAndWrittenWhenTheBoxLetsGo) {
  OvraneLauncherCModOption o = Option("name", 3, "abc");
  ImRect at;
  auto draw = [&] {
    draw_mod_feature_option(m_.m, &f_, &o);
    at = modstest::LastItem();
  };
  ui_.frame(draw);
  EXPECT_TRUE(ui_.has("abc"));
  EXPECT_FALSE(ui_.has("Browse"));  // not a registered path
  // A click at the right end puts the caret behind "abc", so the typed "d" is added to it. Unlike
  // the integer box, this one does not select everything on activation.
  ui_.click(ImVec2(at.Max.x - 4, modstest::Centre(at).y), draw);
  ui_.type("d", draw);
  snprintf(o.value, sizeof o.value, "provider moved");  // the edit is not overwritten
  ui_.frame(draw);
  EXPECT_TRUE(fake_.log.empty());
  ui_.click(ImVec2(at.Min.x, at.Max.y + 200), draw);
  // The write carries the edit as typed, although the provider's value had moved on to something
  // else in the meantime.
  EXPECT_EQ(fake_.log, (std::vector<std::string>{"set pkg/feat/name=abcd"}));
  // Once let go the box follows the provider again.
  ui_.frame(draw);
  EXPECT_TRUE(ui_.has("provider moved"));
}

// Each text box keeps its own edit: however the box typed in is left, it
// commits what was typed there, and the boxes around it commit nothing.
TEST_F(ModText, EachBoxCommitsItsOwnEditHoweverItIsLeft) {
  ImGuiIO &io = ImGui::GetIO();
  enum { kEnter = 13, kTab = 9 };
  // This Dear ImGui takes key presses through its own KeyMap and KeysDown tables; Enter and Tab do
  // nothing until they are mapped to an index.
  io.KeyMap[ImGuiKey_Enter] = kEnter;
  io.KeyMap[ImGuiKey_Tab] = kTab;
  enum Leave { kClickEmpty, kEnterKey, kTabKey, kClickAbove, kClickBelow };
  const struct {
    const char *what;
    Leave leave;
  } cases[] = {{"click on empty space", kClickEmpty},
               {"Enter", kEnterKey},
               {"Tab", kTabKey},
               {"click into the box above", kClickAbove},
               {"click into the box below", kClickBelow}};
  for (const auto &c : cases) {
    // The middle box is the one typed in, so there is a neighbour on both sides that could wrongly
    // commit or be committed to. The three values differ, so a mixed-up buffer would show in the
    // log.
    OvraneLauncherCModOption rows[] = {Option("top", 3, "first"), Option("aaa", 3, "abc"),
                                       Option("bbb", 3, "OTHERVALUE")};
    ImRect at[3];
    auto draw = [&] {
      for (int k = 0; k < 3; k++) {
        draw_mod_feature_option(m_.m, &f_, &rows[k]);
        at[k] = modstest::LastItem();
      }
    };
    auto into = [&](int k) { return ImVec2(at[k].Max.x - 4, modstest::Centre(at[k]).y); };
    auto key = [&](int k) {
      // Down for one frame and up for the next, because Dear ImGui sees a press as a change
      // between frames.
      io.KeysDown[k] = true;
      ui_.frame(draw);
      io.KeysDown[k] = false;
      ui_.frame(draw);
    };
    fake_.log.clear();
    ui_.frame(draw);
    ui_.click(into(1), draw);
    ui_.type("d", draw);
    switch (c.leave) {
      case kClickEmpty: ui_.click(ImVec2(at[2].Min.x, at[2].Max.y + 200), draw); break;
      case kEnterKey: key(kEnter); break;
      case kTabKey: key(kTab); break;
      case kClickAbove: ui_.click(into(0), draw); break;
      case kClickBelow: ui_.click(into(2), draw); break;
    }
    ui_.frame(draw);
    // Whatever box took the focus is let go untouched.
    ui_.click(ImVec2(at[2].Min.x, at[2].Max.y + 200), draw);
    ui_.frame(draw);
    // Exactly one write: leaving by Enter must not be followed by a second commit when the last
    // click takes the focus away, and a neighbour that merely had the focus writes nothing.
    EXPECT_EQ(fake_.log, (std::vector<std::string>{"set pkg/feat/aaa=abcd"})) << c.what;
  }
}

TEST_F(ModText, RegisteredPathsBrowseAndClear) {
  OvraneLauncherCModTextPath reg{};
  snprintf(reg.title, sizeof reg.title, "Cue sheets");
  reg.pattern_count = 2;
  snprintf(reg.patterns[0], sizeof reg.patterns[0], "*.cue");
  snprintf(reg.patterns[1], sizeof reg.patterns[1], "*.chd");
  // The registration is looked up by provider, package, feature and option ID together, so it
  // holds for this one text option.
  ASSERT_EQ(ovrane_launcher_register_mod_text_path_v1(&fake_.table, "pkg", "feat", "disc", &reg), 1);
  fake_.features = {{"pkg", "feat", "Feat", ""}};
  fake_.features[0].options = {{"disc", "", "/old.cue", 3}};
  OvraneLauncherCModOption o = Option("disc", 3, "/old.cue");
  auto draw = Row(&o);
  ui_.frame(draw);
  EXPECT_TRUE(ui_.has("Browse"));
  // Clear goes straight to the provider with an empty value. The option in the test keeps
  // "/old.cue", as nothing copies the provider's value back here.
  ui_.press(Frames::Id({"disc"}, "Clear"), draw);
  EXPECT_EQ(fake_.log, (std::vector<std::string>{"set pkg/feat/disc="}));
  fake_.log.clear();
  ui_.press(Frames::Id({"disc"}, "Browse"), draw);
  // The patterns are handed to the picker as registered. Its title is the option's label, and the
  // registered title becomes the description of the file type.
  ASSERT_TRUE(g_picker.open);
  EXPECT_STREQ(g_picker.title, "Label disc");
  EXPECT_EQ(g_picker.patterns, (std::vector<std::string>{"*.cue", "*.chd"}));
  EXPECT_EQ(g_picker.description, "Cue sheets");
  EXPECT_TRUE(fake_.log.empty());  // Browse reports no change of its own
  // Stands for the user choosing a file. The write happens in the picker's callback, some time
  // after the frame that drew the button.
  builtin_picker_finish("/games/new.cue");
  EXPECT_EQ(fake_.log, (std::vector<std::string>{"set pkg/feat/disc=/games/new.cue"}));
  // A pending value is stored before the picker opens; a cancel stores nothing.
  fake_.log.clear();
  // The text not yet committed goes to the provider first, so that cancelling the picker does not
  // lose what was typed.
  ovu_mod_text_browse(&fake_.table, "pkg", "feat", "disc", "Pick", m_.m, "/typed.cue");
  builtin_picker_finish(nullptr);
  EXPECT_EQ(fake_.log, (std::vector<std::string>{"set pkg/feat/disc=/typed.cue"}));
  // A refused path leaves the provider's error.
  fake_.refuse = "disc";
  fake_.error = "no such disc";
  // A null pending value stores nothing up front, so the refusal seen below belongs to the picked
  // path.
  ovu_mod_text_browse(&fake_.table, "pkg", "feat", "disc", "Pick", m_.m, nullptr);
  builtin_picker_finish("/x.cue");
  EXPECT_STREQ(m_->mod_notice, "no such disc");
}

}  // namespace
