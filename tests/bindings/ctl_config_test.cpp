// The controller-configuration page drawn headless over binding files in
// a scratch folder: the SNES grid and its captures, the pad-profile
// buttons, the rename modal, the dead-zone range, Auto Map, the camera
// block, the blocks other consoles switch on, the PlayStation key table,
// the shortcut editor and the fast-forward settings.
#include <gtest/gtest.h>
#include <SDL.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "../launcher/binds_fixture.h"
#include "../launcher/headless_ui.h"
#include "../launcher/settings_ui.h"
#include "bindings/ctl_config.h"
#include "launcher/launcher_capture.h"
#include "shell/launcher_sources.h"
#include "launcher/launcher_model.h"

namespace {

using namespace skvtest::tap;

// A key press as SDL reports it (no video subsystem: the scancode is given).
SDL_Event KeyDown(SDL_Scancode code) {
  SDL_Event e;
  // SDL_Event is a union, so it is zeroed whole before the key fields are set; any field left out,
  // such as the modifiers or the repeat count, then reads as 0 instead of stack garbage.
  memset(&e, 0, sizeof e);
  e.type = SDL_KEYDOWN;
  e.key.state = SDL_PRESSED;
  e.key.keysym.scancode = code;
  // SDL gives Escape a character keycode (27) that the scancode macro cannot produce, so it is
  // chosen by hand. The macro's result for a letter is not SDLK_k and the like either, so a
  // binding made from these events has to be read from the scancode.
  e.key.keysym.sym = code == SDL_SCANCODE_ESCAPE ? SDLK_ESCAPE : SDL_SCANCODE_TO_KEYCODE(code);
  return e;
}

std::string Caption(const std::string &cell) {
  for (const std::string &c : Labels("caption:"))
    if (c.compare(0, cell.size() + 1, cell + "=") == 0) return c.substr(cell.size() + 1);
  return "<none>";
}

bool Shown(const std::string &text) { return Find("text:" + text) != nullptr; }

// Drives the page through two separate inputs: Press hands SDL events straight to the capture
// code, while clicks, typing and hovering go through ImGui's own input. Either way a frame must be
// drawn afterwards before the recorded labels and captions show the result, which is why the
// helpers end in a frame or begin with Settle.
class ConfigPage : public bindtest::BindsTest {
 protected:
  void SetUp() override {
    BindsTest::SetUp();
  }
  void TearDown() override {
    // The pad list is global, so a pad added by one test would otherwise still be connected in the
    // next.
    g_pad_count = 0;
    BindsTest::TearDown();
  }
  std::function<void()> Draw() {
    // The model is looked up at each draw, not when the function is made.
    return [this] { panel_controller_config_draw(model_.get(), &ui_.theme); };
  }
  void Settle() { ui_.settle(Draw()); }
  void Click(const std::string &label) { ui_.click(label, Draw()); }
  // Needs a running capture: the event must be consumed by try_capture, or the expectation fails.
  // The frame after it lets the page show the new binding and, in an Auto Map run, go on to the
  // next row.
  void Press(SDL_Scancode key) {
    SDL_Event e = KeyDown(key);
    Quiet([&] { EXPECT_TRUE(try_capture(model_.get(), &e)); });
    ui_.frame(Draw());
  }
  // A click at the right end of a slider reported as `label`.
  void DragToEnd(const std::string &label) { ClickAt(label, -2); }
  // A click `dx` pixels in from the left edge (negative: from the right).
  void ClickAt(const std::string &label, float dx) {
    // Lays the page out first, so that the rectangle looked up next belongs to the state the test
    // has just set.
    Settle();
    const Hit *h = Find(label);
    ASSERT_NE(h, nullptr) << label;
    ImGuiIO &io = ImGui::GetIO();
    // With dx = -2 the pointer lands two pixels inside the right edge, and with dx = 20 twenty
    // pixels in from the left; the height is the middle of the item.
    io.MousePos = ImVec2(dx < 0 ? h->max.x + dx : h->min.x + dx, (h->min.y + h->max.y) / 2);
    // Moving, pressing and releasing take a frame apiece. ImGui samples the button once per frame,
    // so a press and release set between two frames would never be seen.
    ui_.frame(Draw());
    io.MouseDown[0] = true;
    ui_.frame(Draw());
    io.MouseDown[0] = false;
    ui_.frame(Draw());
    // Parked off the page, so that later frames show no hover colour or tooltip from this click.
    io.MousePos = ImVec2(-100, -100);
  }

  skvtest::SettingsUi ui_{1200};
};

// ---------------------------------------------------------------------------
// The SNES grid
// ---------------------------------------------------------------------------
TEST_F(ConfigPage, SnesKeyboardGridListsColumnsOfFourAndCapturesAKey) {
  // Source 1 is the keyboard and source 2 a gamepad; the index is the player counted from 0.
  model_->settings.player_source[0] = 1;
  Settle();
  // Row-major cells of three columns: Up Down Left Right / A B X Y / L R Start Select.
  std::vector<std::string> cells;
  for (const std::string &c : Labels("cell:")) cells.push_back(c);
  EXPECT_EQ(cells, (std::vector<std::string>{"Up", "A", "L", "Down", "B", "R", "Left", "X", "Start", "Right", "Y",
                                             "Select"}));
  EXPECT_TRUE(Shown("INPUT BINDINGS - PLAYER 1"));
  // Labels are indexed in binding order, Up Down Left Right A B X Y L R Start Select, so A is 4
  // although it is the second cell drawn.
  EXPECT_EQ(Caption("cell:A"), std::string(model_->key_label[0][4]));

  const uint32_t stamp = launcher_binds_kb_keys_stamp(model_.get(), 1);
  Click("cell:A");
  EXPECT_EQ(Caption("cell:A"), "[ press a key... ]");
  EXPECT_TRUE(Shown("Listening... (Esc cancels, Backspace unbinds)"));
  Press(SDL_SCANCODE_F7);
  ui_.frame(Draw());
  EXPECT_FALSE(model_->capture_active);
  EXPECT_EQ(Caption("cell:A"), "F7");
  EXPECT_EQ(Changed(), "keybinds.ini;");
  // The keys stamp moved, so the profile row re-reads the keys in use; the
  // row is drawn for the keyboard player on every frame.
  EXPECT_NE(launcher_binds_kb_keys_stamp(model_.get(), 1), stamp);
  EXPECT_FALSE(Labels("combo:kb_profile=").empty());
}

TEST_F(ConfigPage, ACaptureReadsPressKeyOrClickWhereMouseButtonsBindAndTakesTheClick) {
  model_->settings.player_source[0] = 1;
  model_->desc.mouse_binding_offered = 1;
  Click("cell:B");
  EXPECT_EQ(Caption("cell:B"), "Press key or click");
  SDL_Event e;
  memset(&e, 0, sizeof e);
  // The click to bind is an SDL event given to the capture, not ImGui mouse input, so it cannot
  // press anything on the page. SDL's button number goes into the caption: 3 becomes "Mouse3".
  e.type = SDL_MOUSEBUTTONDOWN;
  e.button.button = 3;
  Quiet([&] { EXPECT_TRUE(try_capture(model_.get(), &e)); });
  Settle();
  EXPECT_EQ(Caption("cell:B"), "Mouse3");
}

TEST_F(ConfigPage, GamepadCellsShowPadLabelsAndHaveNoProfileRow) {
  SetPad(0, "03000000aaaa0000bbbb000000000000");
  Settle();
  EXPECT_EQ(Caption("cell:Up"), std::string(model_->pad_label[0][0]));
  Click("cell:Y");
  EXPECT_TRUE(model_->capture_pad);
  // Y is the eighth button in binding order, counted from 0.
  EXPECT_EQ(model_->capture_index, 7);
  EXPECT_EQ(Caption("cell:Y"), "[ press a button... ]");
  EXPECT_TRUE(Labels("combo:kb_profile=").empty());
}

TEST_F(ConfigPage, PadProfileButtonsNeedAGamepadSourceWithAGuid) {
  struct Case {
    int source;
    const char *guid;
    // A pad profile is stored under the pad's GUID, so a gamepad source without one has nothing to
    // save, rename or delete, just like the keyboard.
    bool enabled;
  } cases[] = {{1, "", false}, {2, "", false}, {2, "03000000aaaa0000bbbb000000000000", true}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.source);
    model_->settings.player_source[0] = c.source;
    snprintf(model_->settings.gamepad_guid[0], 40, "%s", c.guid);
    Settle();
    for (const char *b : {"Save Profile", "Rename", "Delete Profile"}) {
      ASSERT_NE(Find(b), nullptr) << b;
      EXPECT_EQ(Find(b)->enabled, c.enabled) << b;
    }
  }
}

// At a larger font (a scaled display, a longer translation) the buttons of
// a fixed width grow to their labels instead of clipping them, and the
// right-aligned ones still end at the block's content edge.
TEST_F(ConfigPage, FixedWidthButtonsFitTheirLabelsInsideTheBlock) {
  struct Case {
    const char *profile;
    int source;
    const char *button;
    bool right_aligned;
  } cases[] = {
      {"snes", 2, "Delete Profile", true}, {"snes", 1, "Load from file", true},
      {"n64", 2, "Delete Gamepad", true},  {"psx", 2, "Rename Gamepad", false},
      {"psx", 2, "Delete Gamepad", false},
  };
  const float pad = 12;
  ImGui::GetStyle().WindowPadding = ImVec2(pad, pad);
  ImGui::GetIO().FontGlobalScale = 1.6f;
  for (const Case &c : cases) {
    SCOPED_TRACE(std::string(c.profile) + " " + c.button);
    Use(c.profile);
    model_->settings.player_source[0] = c.source;
    snprintf(model_->settings.gamepad_guid[0], 40, "%s", "03000000aaaa0000bbbb000000000000");
    Settle();
    const Hit *h = Find(c.button);
    ASSERT_NE(h, nullptr);
    // The label's width plus the frame padding on both sides. It is measured after Settle because
    // ImGui applies the global font scale when a frame begins; before that the text would measure
    // at the old size.
    const float need = ImGui::CalcTextSize(c.button).x + 2 * ImGui::GetStyle().FramePadding.x;
    EXPECT_GE(h->max.x - h->min.x + 0.5f, need);
    // The page's window and the block's frame each keep their padding.
    const float edge = ui_.width - 2 * pad;
    if (c.right_aligned)
      EXPECT_NEAR(h->max.x, edge, 1.0f);
    else
      EXPECT_LE(h->max.x, edge);
  }
}

TEST_F(ConfigPage, RenameModalRefusesAnEmptyNameAndStoresAGivenOne) {
  const char *guid = "03000000aaaa0000bbbb000000000000";
  SetPad(0, guid, "Old Pad");
  Click("Rename");
  ASSERT_NE(Find("##snes_rename_pad"), nullptr);
  EXPECT_TRUE(Find("OK")->enabled);
  // Emptied: OK is disabled and Enter does nothing.
  ui_.key(ImGuiKey_Backspace, Draw());
  // With the Backspace before the loop this makes nine for the seven characters of "Old Pad", so
  // the field ends up empty whether the caret started at the end or the whole name was selected.
  // Surplus presses do nothing.
  for (int i = 0; i < 8; i++) ui_.key(ImGuiKey_Backspace, Draw());
  ui_.frame(Draw());
  EXPECT_FALSE(Find("OK")->enabled);
  ui_.key(ImGuiKey_Enter, Draw());
  ASSERT_NE(Find("##snes_rename_pad"), nullptr) << "the modal stays open";
  EXPECT_STREQ(model_->pad_name[0], "Old Pad");
  // Enter ends ImGui's text editing even when the name is refused, so the field is clicked to take
  // the focus again before typing.
  ui_.click("##snes_rename_pad", Draw());
  ui_.type("Blue Pad", Draw());
  ui_.key(ImGuiKey_Enter, Draw());
  ui_.frame(Draw());
  EXPECT_EQ(Find("##snes_rename_pad"), nullptr);
  EXPECT_STREQ(model_->pad_name[0], "Blue Pad");
  char name[64];
  // Reads the name back from the stored profile, as the model's copy alone would not show that the
  // rename was saved.
  ASSERT_TRUE(snes_profile_get(guid, "Name", name, sizeof name));
  EXPECT_STREQ(name, "Blue Pad");
}

TEST_F(ConfigPage, DeadzoneSliderReachesFiftyOrAHundred) {
  struct Case {
    // The slider's range follows the value it starts from: at 40 or 50 its far end is 50, while 70
    // lies beyond that and stretches the range to 100.
    int deadzone, end;
  } cases[] = {{40, 50}, {50, 50}, {70, 100}};
  for (const Case &c : cases) {
    model_->settings.deadzone[0] = c.deadzone;
    DragToEnd("slider:##dz");
    EXPECT_EQ(model_->settings.deadzone[0], c.end) << c.deadzone;
  }
}

TEST_F(ConfigPage, AutoMapWalksTheOrderAndEscapeSkipsTheRowUnderCapture) {
  model_->settings.player_source[0] = 1;
  Settle();
  // Kept for the end of the test, as the skipped row must still show this caption.
  const std::string down_before = Caption("cell:Down");
  Click("Auto Map All");
  ui_.frame(Draw());
  EXPECT_TRUE(Shown("Auto Map 1/12 - press Up"));
  ASSERT_NE(Find("Cancel Auto Map"), nullptr);
  // One key for each of the twelve rows, in binding order, with Escape falling on Down. The keys
  // all differ, so a row that was repeated or shifted would show the wrong caption: Left must get
  // 3, not 4, and Select the last one, P.
  const SDL_Scancode keys[] = {SDL_SCANCODE_1, SDL_SCANCODE_ESCAPE, SDL_SCANCODE_3, SDL_SCANCODE_4,
                               SDL_SCANCODE_5, SDL_SCANCODE_6,      SDL_SCANCODE_7, SDL_SCANCODE_8,
                               SDL_SCANCODE_9, SDL_SCANCODE_0,      SDL_SCANCODE_O, SDL_SCANCODE_P};
  for (SDL_Scancode k : keys) {
    // On the keyboard the next row's capture starts in the frame Press draws, with no wait for a
    // release. Stopping here keeps a stalled run from sending keys to nothing.
    ASSERT_TRUE(model_->capture_active);
    Press(k);
  }
  ui_.frame(Draw());
  EXPECT_FALSE(model_->capture_active);
  ASSERT_NE(Find("Auto Map All"), nullptr) << "the run ended after the last row";
  EXPECT_EQ(Caption("cell:Up"), "1");
  EXPECT_EQ(Caption("cell:Down"), down_before);
  EXPECT_EQ(Caption("cell:Left"), "3");
  EXPECT_EQ(Caption("cell:Select"), "P");
}

TEST_F(ConfigPage, EscapeBetweenRowsEndsTheRun) {
  model_->settings.player_source[0] = 1;
  Click("Auto Map All");
  Press(SDL_SCANCODE_1);
  // Between rows (no capture runs) Escape reaches the page and ends the run.
  launcher_model_cancel_capture(model_.get());
  // Sent through ImGui, since Press expects a capture to take the event. The same key thus has two
  // meanings: during a capture it skips the row, between rows it ends the run.
  ui_.key(ImGuiKey_Escape, Draw());
  ui_.frame(Draw());
  EXPECT_FALSE(model_->capture_active);
  EXPECT_NE(Find("Auto Map All"), nullptr);
}

// The frame loop keeps gamepad navigation off while a run goes on, rows
// under capture and the waits between them alike; a run left behind with
// its page holds nothing back on another screen, and goes on when the page
// is back.
TEST_F(ConfigPage, AutoMapRunsOnlyWhileItsPageIsShown) {
  model_->settings.player_source[0] = 1;
  Settle();
  EXPECT_FALSE(ctl_auto_map_running());
  Click("Auto Map All");
  EXPECT_TRUE(ctl_auto_map_running());
  model_->capture_active = 0;  // between rows
  EXPECT_TRUE(ctl_auto_map_running());
  // An empty frame stands for another screen: the page's draw function is not called in it.
  ui_.frame([] {});
  EXPECT_FALSE(ctl_auto_map_running()) << "another screen was drawn";
  ui_.frame(Draw());
  EXPECT_TRUE(ctl_auto_map_running());
  // Clearing capture_active ended the first row without a key. The run counts that row as done, so
  // on its return it stands at the second, Down.
  EXPECT_TRUE(Shown("Auto Map 2/12 - press Down"));
  // The run is not part of the model (ctl_auto_map_running takes none), so it is ended here and
  // not left for whatever draws the page next.
  Click("Cancel Auto Map");
  EXPECT_FALSE(ctl_auto_map_running());
  launcher_model_cancel_capture(model_.get());
}

// ---------------------------------------------------------------------------
// 3D camera block
// ---------------------------------------------------------------------------
int FeatureCount(void *) { return 2; }
// Both features are enabled but just the second, f1, has camera controls, so the page has to look
// past the first row to find it.
int FeatureGet(void *, int index, OvraneLauncherCModFeature *row) {
  snprintf(row->id, sizeof row->id, "f%d", index);
  row->enabled = 1;
  row->camera_controls = index == 1;
  return 1;
}

TEST_F(ConfigPage, CameraBlockShowsForPlayerOneAndCapturesTheCameraKey) {
  OvraneLauncherCModProvider provider{};
  provider.feature_count = FeatureCount;
  provider.feature_get = FeatureGet;
  model_->desc.mod_provider = &provider;
  Use("nes");
  model_->settings.player_source[0] = 1;
  Settle();
  EXPECT_NE(skvtest::Child("cfg_camera"), nullptr);
  // Players count from 0, so this is Player 2's page.
  model_->config_player = 1;
  Settle();
  EXPECT_EQ(skvtest::Child("cfg_camera"), nullptr);
  model_->config_player = 0;
  Click("camera:2");
  EXPECT_EQ(Caption("camera:2"), "[ press a key... ]");
  Press(SDL_SCANCODE_KP_4);
  // Read from the file itself, which shows that the capture was saved and under the same index as
  // the row clicked.
  EXPECT_EQ(ovu_nes_camera_bind_get("keybinds.ini", 2), SDL_SCANCODE_KP_4);
  Settle();
  EXPECT_EQ(Caption("camera:2"), "Keypad 4");
  // Without an enabled camera feature the block is gone.
  model_->desc.mod_provider = nullptr;
  Settle();
  EXPECT_EQ(skvtest::Child("cfg_camera"), nullptr);
}

// Every capture cell of the page (the SNES key cells, the camera rows, the
// PlayStation key slots, the host shortcut keys) stays filled with the
// accent while its capture runs, where the click that started it leaves the
// pointer resting and while it is held: the toolkit's hover and press
// colours never show there.
TEST_F(ConfigPage, ACaptureCellKeepsTheAccentHoveredAndHeld) {
  OvraneLauncherCModProvider provider{};
  provider.feature_count = FeatureCount;
  provider.feature_get = FeatureGet;
  static constexpr const char *kAssist[] = {"Save states", "Turbo"};
  struct Cell {
    const char *what, *profile, *tap;
  } cells[] = {
      {"SNES key cell", nullptr, "cell:A"},
      {"camera row", "nes", "camera:2"},
      {"PlayStation key slot", "psx", "key:Cross"},
      {"host shortcut key", nullptr, "assist_key:1"},
  };
  const LngColor a = ui_.theme.accent;
  const ImU32 accent = ImGui::GetColorU32(ImVec4(a.r, a.g, a.b, a.a));
  for (const Cell &c : cells) {
    SCOPED_TRACE(c.what);
    // A row without a profile keeps the one in force: the SNES cell runs on the fixture's own, the
    // host shortcut key on "psx" left by the row before it.
    if (c.profile) Use(c.profile);
    model_->settings.player_source[0] = 1;
    model_->desc.mod_provider = &provider;
    model_->desc.assist_action_labels = kAssist;
    model_->desc.assist_action_count = 2;
    Click(c.tap);
    ASSERT_TRUE(model_->capture_active || model_->camera_capture_active);
    const Hit *found = Find(c.tap);
    ASSERT_NE(found, nullptr);
    // Copied, because the frames drawn below record their items anew and the pointer may not
    // outlast them.
    const Hit cell = *found;
    struct Pointer {
      const char *what;
      bool over, down;
    } pointers[] = {{"away", false, false}, {"hovered", true, false}, {"held", true, true}};
    ImGuiIO &io = ImGui::GetIO();
    for (const Pointer &p : pointers) {
      SCOPED_TRACE(p.what);
      io.MousePos = p.over ? Centre(&cell) : ImVec2(-100, -100);
      io.MouseDown[0] = p.down;
      // Two frames, so that the one examined is drawn with ImGui's hover and press state already
      // settled for this pointer.
      ui_.frame(Draw());
      ui_.frame(Draw());
      const std::set<ImU32> colours = ColoursIn(cell);
      EXPECT_EQ(colours.count(accent), 1u) << "filled with the accent";
      EXPECT_EQ(colours.count(ImGui::GetColorU32(ImGuiCol_ButtonHovered)), 0u);
      EXPECT_EQ(colours.count(ImGui::GetColorU32(ImGuiCol_ButtonActive)), 0u);
    }
    // The button comes up in the same frame in which the pointer leaves. ImGui buttons act on a
    // release over them, so this one does not click the cell again.
    io.MouseDown[0] = false;
    io.MousePos = ImVec2(-100, -100);
    ui_.frame(Draw());
    Press(SDL_SCANCODE_ESCAPE);  // ends the capture
    // The provider is a local of this test while the model belongs to the fixture, so the pointer
    // is taken back before the test ends.
    model_->desc.mod_provider = nullptr;
  }
}

// ---------------------------------------------------------------------------
// Other consoles' blocks
// ---------------------------------------------------------------------------
TEST_F(ConfigPage, TheOtherConsolesBlocksFollowTheirProfilesAndOffers) {
  struct Case {
    const char *profile;
    bool offers;
    std::vector<std::string> shown;
  } cases[] = {
      {"snes", false, {}},
      {"n64", true, {"cfg_pak", "cfg_mouse", "cfg_motion", "cfg_zapper", "cfg_assist_binds"}},
      {"psx", true, {"cfg_pak", "cfg_mouse", "cfg_motion", "cfg_zapper", "cfg_assist_binds"}},
  };
  static const char *const kLabels[] = {"Fast forward"};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.profile);
    Use(c.profile);
    // Wipes the offers of the case before, so that the blocks shown come from this case alone.
    model_->desc = OvraneLauncherCConfig{};
    if (c.offers) {
      model_->desc.pak_port_count = 2;
      model_->desc.mouse_source_offered = 1;
      model_->desc.gyro_offered = 1;
      model_->desc.zapper_offered = 1;
      model_->desc.assist_action_labels = kLabels;
      model_->desc.assist_action_count = 1;
      model_->desc.fast_forward_scale = 1;
    }
    model_->settings.player_source[0] = 1;
    Settle();
    for (const char *block : {"cfg_pak", "cfg_mouse", "cfg_motion", "cfg_zapper", "cfg_assist_binds"}) {
      bool expected = std::find(c.shown.begin(), c.shown.end(), block) != c.shown.end();
      EXPECT_EQ(skvtest::Child(block) != nullptr, expected) << block;
    }
  }
}

TEST_F(ConfigPage, MotionMeterReadsPlayerOnesGyro) {
  // The expected values follow -rate * sensitivity * 128, held to 1536 either way: 1 * 2 gives
  // -256 and -1 * 0.5 gives 64, while 10 * 4 would give -5120 and stops at -1536.
  EXPECT_FLOAT_EQ(ctl_gyro_output(1.0f, 2.0f), -256.0f);
  EXPECT_FLOAT_EQ(ctl_gyro_output(-1.0f, 0.5f), 64.0f);
  EXPECT_FLOAT_EQ(ctl_gyro_output(10.0f, 4.0f), -1536.0f);
  EXPECT_FLOAT_EQ(ctl_gyro_output(-10.0f, 4.0f), 1536.0f);

  model_->desc.gyro_offered = 1;
  model_->settings.gyro_sensitivity = 2.0f;
  Settle();
  EXPECT_TRUE(Shown("No gyro controller detected"));
  SetPad(0, "03000000aaaa0000bbbb000000000000", "Motion Pad");
  // The instance id ties the player to an entry of the pad list; the entry below carries the same
  // 7.
  model_->pad_instance[0] = 7;
  g_pads[0] = LauncherPadInfo{};
  g_pads[0].instance_id = 7;
  snprintf(g_pads[0].name, sizeof g_pads[0].name, "Motion Pad");
  g_pad_count = 1;
  Settle();
  EXPECT_TRUE(Shown("Selected controller has no gyro sensor"));
  g_pads[0].gyro_valid = 1;
  g_pads[0].gyro_z = 1.0f;
  Settle();
  EXPECT_TRUE(Shown("Motion Pad"));
  EXPECT_TRUE(Shown("Output -256 / 1536   Sensor +1.00 rad/s"));
  // -30 * 2 * 128 is far past the limit, so the output stops at +1536 while the sensor text still
  // shows the raw rate.
  g_pads[0].gyro_z = -30.0f;
  Settle();
  EXPECT_TRUE(Shown("Output +1536 / 1536   Sensor -30.00 rad/s"));
}

TEST_F(ConfigPage, PsxKeyTableWarnsForAKeyOnTwoButtons) {
  Use("psx");
  model_->settings.player_source[0] = 1;
  Quiet([&] {
    // The argument before the key is the slot, 0 for the primary and 1 for the alternate. The two
    // bindings sit in different slots on purpose: a clash counts across slots, and each button's
    // tooltip names the other.
    launcher_binds_set_button_slot(model_.get(), 1, 6, 0, SDL_SCANCODE_K);  // Cross
    launcher_binds_set_button_slot(model_.get(), 1, 5, 1, SDL_SCANCODE_K);  // Circle, alternate
  });
  Settle();
  EXPECT_NE(Find("warn:key:Cross"), nullptr);
  EXPECT_NE(Find("warn:key:Circle:alt"), nullptr);
  EXPECT_EQ(Find("warn:key:Square"), nullptr);
  ui_.hover("key:Cross", Draw());
  EXPECT_NE(Find("tooltip:Primary bind: K\nAlso bound to: Circle\nClick to rebind (key or mouse button), right-click "
                 "to clear"),
            nullptr);
  ui_.hover("key:Circle:alt", Draw());
  EXPECT_NE(Find("tooltip:Alternate bind: K\nAlso bound to: Cross\nClick to rebind (key or mouse button), "
                 "right-click to clear"),
            nullptr);
  ImGui::GetIO().MousePos = ImVec2(-100, -100);
  // A right click clears the slot, and the warning goes.
  const Hit *h = Find("key:Circle:alt");
  ASSERT_NE(h, nullptr);
  ImGui::GetIO().MousePos = Centre(h);
  ui_.frame(Draw());
  // Mouse button 1 is the right one in ImGui. The pointer had a frame to arrive first, and the
  // button is let go before the page settles.
  ImGui::GetIO().MouseDown[1] = true;
  Quiet([&] { ui_.frame(Draw()); });
  ImGui::GetIO().MouseDown[1] = false;
  ui_.settle(Draw());
  // Clearing Circle's slot also takes the warning off Cross, whose own binding did not change.
  EXPECT_EQ(Find("warn:key:Cross"), nullptr);
  EXPECT_EQ(Caption("key:Circle:alt"), "-");
}

// ---------------------------------------------------------------------------
// Shortcuts and fast forward
// ---------------------------------------------------------------------------
class Shortcuts : public ConfigPage {
 protected:
  void SetUp() override {
    // The base set-up must run first, as the lines after it write into the model.
    ConfigPage::SetUp();
    model_->desc.assist_action_labels = kLabels;
    model_->desc.assist_action_count = 2;
    model_->settings.player_source[0] = 1;
  }
  // Static, because the model's description keeps a pointer to this array and not a copy.
  static constexpr const char *kLabels[] = {"Save states", "Turbo"};
};

TEST_F(Shortcuts, FastForwardFieldSliderAndPresetsStoreSteps) {
  struct Case {
    // The speed is stored in whole steps, `steps` of them to 1x: typed value times steps, rounded,
    // then held to min and max. So 7.3 * 10 = 73 becomes 50, 1.26 * 10 = 12.6 becomes 13, 0.2 * 4
    // = 0.8 is raised to 4, and 2.5 * 3 = 7.5 becomes 8.
    int steps, min, max;
    const char *typed;
    int stored;
  } cases[] = {{10, 10, 50, "7.3", 50}, {10, 10, 50, "1.26", 13}, {4, 4, 20, "0.2", 4}, {3, 3, 15, "2.5", 8}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.typed);
    model_->desc.fast_forward_scale = c.steps;
    model_->desc.fast_forward_min = c.min;
    model_->desc.fast_forward_max = c.max;
    model_->settings.fast_forward_speed = c.min;
    ClickAt("field:Speed", 20);
    ui_.type(c.typed, Draw());
    ui_.key(ImGuiKey_Enter, Draw());
    EXPECT_EQ(model_->settings.fast_forward_speed, c.stored);
  }
  // A preset stores its multiple of the steps even outside the range.
  model_->desc.fast_forward_scale = 10;
  model_->desc.fast_forward_min = 10;
  model_->desc.fast_forward_max = 20;
  // Three times 10 steps is 30, above the maximum of 20 set just before.
  Click("3x");
  EXPECT_EQ(model_->settings.fast_forward_speed, 30);
  // The slider's far end is the maximum.
  DragToEnd("slider:##ff_slider");
  EXPECT_EQ(model_->settings.fast_forward_speed, 20);
  // Not a number: nothing changes.
  ctl_store_fast_forward(model_.get(), std::nan(""));
  // Still the slider's 20. NaN fails every ordered comparison and has no defined conversion to
  // int, so limiting the value to the range would not be enough to stop it.
  EXPECT_EQ(model_->settings.fast_forward_speed, 20);
}

TEST_F(Shortcuts, BlockCapturesAKeyAndSavesIt) {
  Settle();
  EXPECT_TRUE(Shown("HOST SHORTCUTS"));
  Click("assist_key:1");
  EXPECT_EQ(Caption("assist_key:1"), "[ key... ]");
  Press(SDL_SCANCODE_T);
  Settle();
  EXPECT_EQ(model_->settings.assist_keys[1], SDL_SCANCODE_T);
  EXPECT_EQ(Caption("assist_key:1"), "T");
}

TEST_F(Shortcuts, FixedShortcutsUseTheEditor) {
  struct Case {
    int fixed;
    // One bit per action: mask 1 fixes action 0 alone and leaves action 1 its key cell, whereas
    // `fixed` takes the whole keyboard column away. The controller cells stay in both cases.
    uint32_t mask;
    const char *heading;
    bool keyboard_column;
  } cases[] = {{1, 0, "CONTROLLER SHORTCUTS", false}, {0, 1, "HOST SHORTCUTS", true}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.heading);
    model_->desc.assist_bindings_fixed = c.fixed;
    model_->desc.fixed_assist_mask = c.mask;
    Settle();
    EXPECT_TRUE(Shown(c.heading));
    EXPECT_EQ(Find("assist_key:1") != nullptr, c.keyboard_column);
    EXPECT_NE(Find("assist_pad:0"), nullptr);
    EXPECT_EQ(Find("assist_key:0"), nullptr);  // fixed or in the mask
    EXPECT_EQ(Shown("See Hotkeys"), c.mask != 0);
  }
}

TEST_F(Shortcuts, PsxHidesTheControllerColumnUntilPlayerOnesPadIsThere) {
  Use("psx");
  model_->settings.player_source[0] = 1;
  // The stored number is one above the pad button it means: 5 is shown below with the label of
  // button 4.
  model_->settings.assist_buttons[0] = 5;
  Settle();
  EXPECT_EQ(Find("assist_pad:0"), nullptr);
  EXPECT_TRUE(Shown("Controller shortcuts hidden: set Player 1's input source to a gamepad."));
  // The player now has a gamepad source, but the list of connected pads is still empty, so the
  // reason shown changes from the source to the connection.
  SetPad(0, "03000000aaaa0000bbbb000000000000");
  Settle();
  EXPECT_TRUE(Shown("Controller shortcuts hidden: Player 1's gamepad is not connected."));
  g_pads[0] = LauncherPadInfo{};
  // The same GUID in capitals: the page must still recognise it as Player 1's pad.
  snprintf(g_pads[0].guid, sizeof g_pads[0].guid, "03000000AAAA0000BBBB000000000000");
  g_pad_count = 1;
  Settle();
  EXPECT_EQ(Caption("assist_pad:0"), "select + " + std::string(settings_pad_button_label(4)));
  EXPECT_TRUE(Shown("Single-button shortcuts fire with Select held; capture two buttons together for a chord without "
                    "Select."));
}

}  // namespace
