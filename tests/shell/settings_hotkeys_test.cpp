// The Hotkeys panel drawn headless: which hotkeys it lists, its column
// count by width, the shared-chord warnings and the capture button; and
// the short gamepad-button names.
#include <gtest/gtest.h>
#include <SDL.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "launcher/launcher_model.h"
#include "shell/launcher_settingsb_panels.h"
#include "../launcher/settings_ui.h"

namespace {

using namespace skvtest::tap;

std::unique_ptr<LauncherModel> SnesModel() {
  auto m = std::make_unique<LauncherModel>();
  OvraneLauncherCConfig desc{};
  desc.in_game_launcher_offered = 1;
  launcher_model_init(m.get(), nullptr, &desc, nullptr);
  m->profile = launcher_profile_snes();
  for (auto &label : m->hotkey_label) strcpy(label, "(unbound)");
  return m;
}

TEST(HotkeysPanel, ListsTheProfilesHotkeysWithTheOffersAdded) {
  auto m = SnesModel();
  skvtest::SettingsUi ui(900);
  auto draw = [&] { panel_hotkeys_draw(m.get(), &ui.theme); };
  ui.settle(draw);
  EXPECT_EQ(Count("hotkey:(unbound)"), 14);
  EXPECT_EQ(settings_hotkey_mask(m.get()), 0xC7FFu | (1u << 16));
  m->desc.screenshot_offered = m->desc.solar_offered = 1;
  EXPECT_EQ(settings_hotkey_mask(m.get()), 0xC7FFu | 0x3800u | (1u << 16) | (1u << 20));
  m->profile = nullptr;
  m->desc = OvraneLauncherCConfig{};
  EXPECT_EQ(settings_hotkey_mask(m.get()), 0x7FFu);
}

TEST(HotkeysPanel, ColumnsFollowTheWidth) {
  struct Case {
    float width;
    size_t columns;
  } cases[] = {{559, 1}, {560, 2}, {839, 2}, {840, 3}, {1600, 3}};
  for (const Case &c : cases) {
    auto m = SnesModel();
    skvtest::SettingsUi ui(c.width);
    ui.settle([&] { panel_hotkeys_draw(m.get(), &ui.theme); });
    std::set<float> xs;
    for (const Hit &h : g_hits)
      if (h.label.rfind("hotkey:", 0) == 0) xs.insert(h.min.x);
    EXPECT_EQ(xs.size(), c.columns) << c.width;
  }
}

TEST(HotkeysPanel, SharedChordsWarnAndNameTheLowestOther) {
  struct Case {
    const char *name;
    std::vector<std::pair<int, const char *>> chords;
    std::vector<std::string> warned;  // hotkey names in the warning colour
  } cases[] = {
      {"two listed", {{1, "F5"}, {4, "F5"}}, {"Reset", "Fast-forward"}},
      // Hotkey 11 is not listed for the SNES profile without the solar offer.
      {"one listed, one not", {{1, "F5"}, {11, "F5"}}, {}},
      {"three", {{0, "X"}, {2, "X"}, {5, "X"}}, {"Fullscreen", "Pause", "Window bigger"}},
      {"unbound and empty", {{0, "(unbound)"}, {1, ""}, {2, ""}}, {}},
      // Chords as the game reads them: key names in any case, the
      // prefixes in any order, each item of a list, never an unknown name.
      {"key name case", {{1, "Ctrl+r"}, {4, "Ctrl+R"}}, {"Reset", "Fast-forward"}},
      {"prefix order and case", {{1, "shift+ctrl+a"}, {4, "Ctrl+Shift+A"}}, {"Reset", "Fast-forward"}},
      {"one item of a list", {{1, "F5, F6"}, {4, "f6"}}, {"Reset", "Fast-forward"}},
      {"other modifiers", {{1, "Ctrl+R"}, {4, "R"}, {5, "Alt+R"}}, {}},
      {"unknown names", {{1, "NoSuchKey"}, {4, "nosuchkey"}}, {}},
  };
  for (const Case &c : cases) {
    auto m = SnesModel();
    for (auto &[i, chord] : c.chords) strcpy(m->hotkey_label[i], chord);
    skvtest::SettingsUi ui(900);
    ui.settle([&] { panel_hotkeys_draw(m.get(), &ui.theme); });
    EXPECT_EQ(Labels("warn:"), c.warned) << c.name;
  }
  // The tooltips of the three-way case: each names the lowest other one.
  auto m = SnesModel();
  for (int i : {0, 2, 5}) strcpy(m->hotkey_label[i], "X");
  skvtest::SettingsUi ui(900);
  auto draw = [&] { panel_hotkeys_draw(m.get(), &ui.theme); };
  std::vector<std::string> tips;
  ui.settle(draw);
  std::vector<Hit> buttons;
  for (const Hit &h : g_hits)
    if (h.label == "hotkey:X") buttons.push_back(h);
  ASSERT_EQ(buttons.size(), 3u);
  for (const Hit &b : buttons) {
    ImGui::GetIO().MousePos = Centre(&b);
    for (int i = 0; i < 3; i++) ui.frame(draw);
    std::vector<std::string> t = Labels("tooltip:");
    tips.push_back(t.empty() ? "" : t.back());
  }
  EXPECT_EQ(tips, (std::vector<std::string>{"Also assigned to Pause", "Also assigned to Fullscreen",
                                            "Also assigned to Fullscreen"}));
}

// A chord that was not stored: the row's button shows the chord in force
// and the reason stands under it, in the warning colour's tap.
TEST(HotkeysPanel, ARowTellsWhyItsChordWasNotStored) {
  auto m = SnesModel();
  strcpy(m->hotkey_label[1], "Ctrl+r");
  strcpy(m->hotkey_note[1], "Ctrl+T was not saved: config.ini is read-only.");
  skvtest::SettingsUi ui(900);
  ui.settle([&] { panel_hotkeys_draw(m.get(), &ui.theme); });
  EXPECT_EQ(Count("hotkey:Ctrl+r"), 1);
  EXPECT_EQ(Labels("note:"), (std::vector<std::string>{"Ctrl+T was not saved: config.ini is read-only."}));
  const Hit *button = Find("hotkey:Ctrl+r"), *note = Find("note:Ctrl+T was not saved: config.ini is read-only.");
  ASSERT_TRUE(button && note);
  EXPECT_GT(note->min.y, button->min.y);  // under the row
  EXPECT_LT(note->min.x, button->min.x);  // in the row's own cell
}

TEST(HotkeysPanel, MaskZeroShowsOnlyTheHeading) {
  auto m = SnesModel();
  LauncherSystemProfile none = *launcher_profile_snes();
  none.hotkey_mask = 0;
  m->profile = &none;
  m->desc.in_game_launcher_offered = 0;
  skvtest::SettingsUi ui(900);
  ui.settle([&] { panel_hotkeys_draw(m.get(), &ui.theme); });
  EXPECT_TRUE(Labels("hotkey:").empty());
}

TEST(HotkeysPanel, PressingAButtonStartsItsCapture) {
  auto m = SnesModel();
  strcpy(m->hotkey_label[4], "Tab");
  strcpy(m->hotkey_label[2], "P");
  skvtest::SettingsUi ui(900);
  auto draw = [&] { panel_hotkeys_draw(m.get(), &ui.theme); };
  ui.click("hotkey:Tab", draw);
  EXPECT_TRUE(m->hotkey_capture_active);
  EXPECT_EQ(m->hotkey_capture_index, 4);
  ui.settle(draw);
  EXPECT_EQ(Count("hotkey:[ press... ]"), 1);
  EXPECT_EQ(Count("hotkey:Tab"), 0);
  EXPECT_EQ(Count("hotkey:P"), 1);  // the others keep their chords
  // Pressing another hotkey moves the capture to it.
  ui.click("hotkey:P", draw);
  EXPECT_EQ(m->hotkey_capture_index, 2);
  EXPECT_EQ(Count("hotkey:Tab"), 1);
}

// The capture button is filled with the accent whether the pointer rests
// on it (where the click that started the capture left it), holds it down
// or is away: the toolkit's hover and press colours never show there.
TEST(HotkeysPanel, TheCaptureButtonKeepsTheAccentHoveredAndHeld) {
  auto m = SnesModel();
  strcpy(m->hotkey_label[4], "Tab");
  skvtest::SettingsUi ui(900);
  auto draw = [&] { panel_hotkeys_draw(m.get(), &ui.theme); };
  ui.click("hotkey:Tab", draw);
  ASSERT_TRUE(m->hotkey_capture_active);
  ui.settle(draw);
  const Hit *found = Find("hotkey:[ press... ]");
  ASSERT_NE(found, nullptr);
  const Hit button = *found;
  const LngColor a = ui.theme.accent;
  struct Case {
    const char *what;
    bool over, down;
  } cases[] = {{"pointer away", false, false}, {"hovered", true, false}, {"held", true, true}};
  ImGuiIO &io = ImGui::GetIO();
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    io.MousePos = c.over ? Centre(&button) : ImVec2(-100, -100);
    io.MouseDown[0] = c.down;
    ui.frame(draw);
    ui.frame(draw);
    ASSERT_NE(Find("hotkey:[ press... ]"), nullptr);
    const std::set<ImU32> colours = ColoursIn(button);
    EXPECT_EQ(colours.count(ImGui::GetColorU32(ImVec4(a.r, a.g, a.b, a.a))), 1u) << "filled with the accent";
    EXPECT_EQ(colours.count(ImGui::GetColorU32(ImGuiCol_ButtonHovered)), 0u);
    EXPECT_EQ(colours.count(ImGui::GetColorU32(ImGuiCol_ButtonActive)), 0u);
  }
  io.MouseDown[0] = false;
  ui.frame(draw);
  EXPECT_TRUE(m->hotkey_capture_active) << "a press on it restarts the same capture";
  EXPECT_EQ(m->hotkey_capture_index, 4);
}

TEST(PadButtonLabel, ShortNames) {
  struct Case {
    int button;
    const char *label;
  } cases[] = {
      {SDL_CONTROLLER_BUTTON_BACK, "select"},          {SDL_CONTROLLER_BUTTON_LEFTSTICK, "l3"},
      {SDL_CONTROLLER_BUTTON_RIGHTSTICK, "r3"},        {SDL_CONTROLLER_BUTTON_LEFTSHOULDER, "l1"},
      {SDL_CONTROLLER_BUTTON_RIGHTSHOULDER, "r1"},     {SDL_CONTROLLER_BUTTON_A, "a"},
      {SDL_CONTROLLER_BUTTON_DPAD_UP, "dpup"},         {SDL_CONTROLLER_BUTTON_START, "start"},
      {SDL_CONTROLLER_BUTTON_INVALID, "button"},       {999, "button"},
  };
  for (const Case &c : cases) EXPECT_STREQ(settings_pad_button_label(c.button), c.label) << c.button;
}

}  // namespace
