// The dashboard's controller panel, the pak cards and the Input panel in
// headless frames: the player strip and its shoulder-button moves, the
// card layouts by width, the status line, the pad-mode choices, the fixed
// controller, the pak picker's offer and the Transfer Pak body.
#include <gtest/gtest.h>

#include <SDL.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "../launcher/headless_ui.h"
#include "../launcher/scratch_folder.h"
#include "../launcher/settings_ui.h"
#include "bindings/ctl_panels.h"
#include "launcher/launcher_model.h"
#include "shell/launcher_panels.h"
#include "launcher/launcher_pickers.h"
#include "shell/launcher_sources.h"
#include "support/fake_zenity.h"
#include "support/virtual_pads.h"

namespace {

using skvtest::Child;
using skvtest::SettingsUi;
namespace tap = skvtest::tap;

// The edit hook runs on the zeroed description before launcher_model_init, so a test's offers are
// in place when the model is set up. It is a plain function pointer, so only lambdas without
// captures fit. A test that needs a value of its own has to write m->desc afterwards.
std::unique_ptr<LauncherModel> Model(const char *console, int players, void (*edit)(OvraneLauncherCConfig *) = nullptr) {
  OvraneLauncherCConfig d{};
  d.console_name = console;
  d.player_count = players;
  if (edit) edit(&d);
  auto m = std::make_unique<LauncherModel>();
  launcher_model_init(m.get(), nullptr, &d, nullptr);
  return m;
}

std::unique_ptr<LauncherModel> Snes(int players) { return Model("SUPER NINTENDO", players); }

// Two N64 players with Transfer Paks checked for readable files.
std::unique_ptr<LauncherModel> N64TwoPaks() {
  auto m = Model("NINTENDO 64", 2, [](OvraneLauncherCConfig *d) { d->transfer_pak_offered = 1; });
  // State 1 marks a Transfer Pak in place for both seats. The opposite case below writes -1 to
  // both, which withdraws the panel although the description still offers the pak.
  m->settings.tpak_state[0] = m->settings.tpak_state[1] = 1;
  return m;
}

// Reads the list left by the last drawn frame, so a frame has to run between a change to the model
// and this check.
bool Shows(const std::string &text) { return tap::Find("text:" + text) != nullptr; }

// A click on an item found in the last frame (the tap's list is rebuilt
// by each frame, so the place is taken first).
void ClickAt(SettingsUi &ui, const tap::Hit *hit, const std::function<void()> &draw) {
  // An ASSERT inside a helper returns from the helper only. A null hit therefore records a failure
  // and skips the click, while the calling test goes on.
  ASSERT_NE(hit, nullptr);
  ImGuiIO &io = ImGui::GetIO();
  io.MousePos = tap::Centre(hit);
  // The pointer rests over the item for one frame before the button goes down, because ImGui works
  // out what is hovered from frame to frame. Press and release then get frames of their own, since
  // a button fires on release.
  ui.frame(draw);
  io.MouseDown[0] = true;
  ui.frame(draw);
  io.MouseDown[0] = false;
  ui.settle(draw);
}

TEST(ControllerPanel, OnePlayerHasNoStripAndTwoPlayersShowTheirStatus) {
  SettingsUi ui(900);
  auto one = Snes(1);
  // A single player gives a strip of 0 and no tabs, while the panel below still draws that
  // player's card.
  ui.settle([&] { EXPECT_EQ(draw_player_strip(one.get(), &ui.theme), 0); });
  EXPECT_TRUE(tap::Labels("tab:").empty());
  ui.settle([&] { panel_controller_draw(one.get(), &ui.theme); });
  EXPECT_NE(Child("player0"), nullptr);
  EXPECT_TRUE(Shows("PLAYER 1"));

  auto two = Snes(2);
  // Source 1 counts as connected without any device, and source 0 is an empty seat. Only the
  // player shown has a status on the card, which is why "not assigned" is missing until the second
  // tab is clicked.
  two->settings.player_source[0] = 1;
  two->settings.player_source[1] = 0;
  auto draw = [&] { panel_controller_draw(two.get(), &ui.theme); };
  ui.settle(draw);
  EXPECT_EQ(tap::Labels("tab:"), (std::vector<std::string>{"Player 1", "Player 2"}));
  EXPECT_TRUE(Shows("connected"));
  EXPECT_FALSE(Shows("not assigned"));
  ui.click("tab:Player 2", draw);
  EXPECT_EQ(launcher_model_player_tab(two.get()), 1);
  EXPECT_NE(Child("player1"), nullptr);
  EXPECT_TRUE(Shows("PLAYER 2"));
  EXPECT_TRUE(Shows("not assigned"));
  // A gamepad source is connected only while that pad is plugged in.
  two->settings.player_source[1] = 2;
  // The reference is the instance id plus one: pad 7 is stored as 8, and the seat goes back to 0
  // when it has no pad.
  two->settings.pad_ref[1] = 8;  // instance 7
  g_pad_count = 0;
  ui.settle(draw);
  EXPECT_TRUE(Shows("not assigned"));
  EXPECT_FALSE(Shows("connected"));
  // The slot is cleared before its id is set, so nothing left in the global table from elsewhere
  // can affect the match.
  g_pads[0] = {};
  g_pads[0].instance_id = 7;
  g_pad_count = 1;
  ui.settle(draw);
  EXPECT_TRUE(Shows("connected"));
  // The pad table is global and outlives the test. The count goes back to 0 so that later tests
  // start without a plugged pad.
  g_pad_count = 0;
  two->settings.player_source[1] = 0;
  two->settings.pad_ref[1] = 0;
  // Configure opens the page for the player shown.
  ui.click("Configure", draw);
  EXPECT_EQ(two->view, 2);
  EXPECT_EQ(two->config_player, 1);
  // A hidden panel draws nothing and has no tabs.
  two->desc.controller_panel_hidden = 1;
  ui.settle(draw);
  EXPECT_TRUE(tap::g_hits.empty());
}

TEST(ControllerPanel, NetplayNamesTheLocalSeatOverPlayerOne) {
  SettingsUi ui(600);
  auto m = Snes(2);
  m->netplay_on = 1;
  // The seat argument counts from zero, so 0 is "PLAYER 1". With netplay on, that seat alone gets
  // the suffix here and seat 1 keeps its plain name.
  ui.settle([&] { draw_player_panel(m.get(), &ui.theme, 0, 600); });
  EXPECT_TRUE(Shows("PLAYER 1 / NETPLAY"));
  ui.settle([&] { draw_player_panel(m.get(), &ui.theme, 1, 600); });
  EXPECT_TRUE(Shows("PLAYER 2"));
}

// Gives each test one virtual SDL pad and a UI that reads it. The UI is a member, so it is built
// before SetUp starts SDL's controller subsystem and destroyed after TearDown has stopped it.
class ShoulderButtons : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(skvtest::StartVirtualPads(SDL_INIT_GAMECONTROLLER), 0) << SDL_GetError();
    // The virtual pad has 6 axes, 15 buttons and no hats, so the shoulder and face button
    // constants used below are valid button indices.
    int index = SDL_JoystickAttachVirtual(SDL_JOYSTICK_TYPE_GAMECONTROLLER, 6, 15, 0);
    ASSERT_GE(index, 0) << SDL_GetError();
    SDL_PumpEvents();
    // A device index can shift when pads come and go, but the instance id stays with the pad, so
    // the id is what Hold looks up later.
    id_ = uint32_t(SDL_JoystickGetDeviceInstanceID(index));
    LauncherPadInfo pads[8];
    testing::internal::CaptureStderr();
    // SDL_JoystickFromInstanceID finds only opened joysticks and the fixture opens none itself, so
    // this poll has to come before the first Hold. Its stderr output is captured and dropped.
    launcher_input_poll(pads, 8, false);
    testing::internal::GetCapturedStderr();
  }
  void TearDown() override { skvtest::StopVirtualPads(); }
  void Hold(int button, bool held) {
    // The controller constant is passed as the raw joystick button, which relies on the virtual
    // pad mapping its buttons one to one. The update afterwards makes the new state visible to the
    // next frame.
    SDL_JoystickSetVirtualButton(SDL_JoystickFromInstanceID(SDL_JoystickID(id_)), button, held ? 1 : 0);
    SDL_JoystickUpdate();
  }
  // Presses and releases the buttons together, one frame each.
  void Press(std::vector<int> buttons, const std::function<void()> &draw) {
    for (int b : buttons) Hold(b, true);
    ui_.frame(draw);
    // The frame with the buttons up ends the press. Without it a second Press of the same button
    // would look like one long hold and would not move the tab again.
    for (int b : buttons) Hold(b, false);
    ui_.frame(draw);
  }
  uint32_t id_ = 0;
  SettingsUi ui_{900};
};

TEST_F(ShoulderButtons, MoveBetweenTabsWithTheirExceptions) {
  // Mask 0x0B is binary 1011: bits 0, 1 and 3 give players 1, 2 and 4. Tabs are numbered by their
  // place in the strip, so Player 4 is tab 2, not 3.
  auto m = Model("SUPER NINTENDO", 3, [](OvraneLauncherCConfig *d) { d->player_port_mask = 0x0B; });
  char text[32] = "";
  bool with_field = false;
  auto draw = [&] {
    if (with_field) ImGui::InputText("##field", text, sizeof text);
    draw_player_strip(m.get(), &ui_.theme);
  };
  const int L = SDL_CONTROLLER_BUTTON_LEFTSHOULDER, R = SDL_CONTROLLER_BUTTON_RIGHTSHOULDER;
  ui_.settle(draw);
  EXPECT_EQ(tap::Labels("tab:"), (std::vector<std::string>{"Player 1", "Player 2", "Player 4"}));
  Press({R}, draw);
  EXPECT_EQ(launcher_model_player_tab(m.get()), 1);
  // From tab 1 the first left press reaches tab 0 and the second goes round the start to tab 2.
  // The right press after that goes round the end, back to 0.
  Press({L}, draw);
  Press({L}, draw);  // wraps to the last tab
  EXPECT_EQ(launcher_model_player_tab(m.get()), 2);
  Press({R}, draw);
  EXPECT_EQ(launcher_model_player_tab(m.get()), 0);
  Press({L, R}, draw);  // both in one frame cancel
  EXPECT_EQ(launcher_model_player_tab(m.get()), 0);
  // Holding the left face button keeps the tab.
  Hold(SDL_CONTROLLER_BUTTON_X, true);
  Press({R}, draw);
  // The button is let go before the text field case, so there only the field can be what keeps the
  // tab.
  Hold(SDL_CONTROLLER_BUTTON_X, false);
  EXPECT_EQ(launcher_model_player_tab(m.get()), 0);
  // Nor does a press while a text field is being edited.
  with_field = true;
  // The field is drawn first when it is on, so it lies at the top left of the window and this
  // point falls inside it. Clicking there leaves it active for the frames that follow.
  ImGui::GetIO().MousePos = ImVec2(20, 10);
  ui_.frame(draw);
  ImGui::GetIO().MouseDown[0] = true;
  ui_.frame(draw);
  ImGui::GetIO().MouseDown[0] = false;
  ui_.frame(draw);
  // Confirms that the click really started text entry. Otherwise a missed click would show up
  // below as a fault in the tab handling.
  ASSERT_TRUE(ImGui::GetIO().WantTextInput);
  Press({R}, draw);
  EXPECT_EQ(launcher_model_player_tab(m.get()), 0);
}

TEST(ControllerPanel, CardWidthFollowsTheWindowAndTheTransferPakCardGoesBesideOrBelow) {
  // Two cards need 600 plus the gap. With a gap of 16 that is 616, where each card gets (616 - 16)
  // / 2 = 300; at 615 they stack at full width.
  struct Case {
    float width;
    bool wide;
  } cases[] = {{900, true}, {615, false}, {616, true}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.width);
    SettingsUi ui(c.width);
    const float gap = ui.theme.gap_md;
    auto m = N64TwoPaks();
    // More than one frame is needed because ImGui sizes a child to its content from what it
    // measured in the frame before.
    for (int i = 0; i < 4; i++) ui.frame([&] { panel_controller_draw(m.get(), &ui.theme); });
    ImGuiWindow *pc = Child("pc"), *pak = Child("pk0");
    ASSERT_NE(pc, nullptr);
    ASSERT_NE(pak, nullptr);
    const float half = (c.width - gap) / 2;
    EXPECT_FLOAT_EQ(pc->Size.x, c.wide ? half : c.width);
    EXPECT_FLOAT_EQ(pak->Size.x, c.wide ? half : c.width);
    if (c.wide) {
      EXPECT_FLOAT_EQ(pak->Pos.x, pc->Pos.x + half + gap);
      EXPECT_FLOAT_EQ(pak->Pos.y, pc->Pos.y);
    } else {
      EXPECT_FLOAT_EQ(pak->Pos.x, pc->Pos.x);
      // A lower bound, not an equality: the stacked card must clear the first by at least the gap,
      // and extra item spacing is allowed.
      EXPECT_GE(pak->Pos.y, pc->Pos.y + pc->Size.y + gap);
    }
  }
  // SNES has no pak port: the card takes the whole width, with no pak card.
  SettingsUi ui(900);
  auto m = Snes(2);
  for (int i = 0; i < 3; i++) ui.frame([&] { panel_controller_draw(m.get(), &ui.theme); });
  ASSERT_NE(Child("pc"), nullptr);
  EXPECT_FLOAT_EQ(Child("pc")->Size.x, 900);
  EXPECT_EQ(Child("pk0"), nullptr);
  EXPECT_EQ(tap::Find("combo:pakkind=None"), nullptr);
}

TEST(ControllerPanel, TransferPakCardsSitSideBySideOnlyWhileTwoFit) {
  for (float width : {500.0f, 615.0f, 616.0f, 1000.0f}) {
    SCOPED_TRACE(width);
    SettingsUi ui(width);
    auto m = N64TwoPaks();
    // The Transfer Pak panel stands in for the controller panel, so the latter must be hidden
    // before the former becomes available.
    m->desc.controller_panel_hidden = 1;
    EXPECT_TRUE(launcher_panel_available(launcher_panel_find("tpak"), m.get()));
    for (int i = 0; i < 3; i++) ui.frame([&] { panel_tpak_draw(m.get(), &ui.theme); });
    ImGuiWindow *a = Child("pk0"), *b = Child("pk1");
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    // The same limit as in the controller panel: both cards share a row from 600 plus the gap, and
    // otherwise each takes the full width on its own row.
    bool side = width >= 600 + ui.theme.gap_md;
    EXPECT_EQ(a->Pos.y == b->Pos.y, side);
    EXPECT_FLOAT_EQ(a->Size.x, side ? (width - ui.theme.gap_md) / 2 : width);
    EXPECT_TRUE(Shows("PLAYER 2 - TRANSFER PAK"));
  }
  // Shown only in place of the controller panel, and only with a Transfer Pak.
  auto m = N64TwoPaks();
  EXPECT_FALSE(launcher_panel_available(launcher_panel_find("tpak"), m.get()));
  m->desc.controller_panel_hidden = 1;
  // Hiding the controller panel is not enough. With no seat left that can hold a Transfer Pak, the
  // panel stays unavailable.
  m->settings.tpak_state[0] = m->settings.tpak_state[1] = -1;
  EXPECT_FALSE(launcher_panel_available(launcher_panel_find("tpak"), m.get()));
}

TEST(ControllerPanel, PakPickerListsNoneAndTheOfferedKinds) {
  // The host registers its number of pak kinds; the picker offers the
  // kinds below it.
  struct Case {
    int offered;
    std::vector<std::string> items;
  } cases[] = {
      {3, {"None", "Transfer Pak", "Rumble Pak"}},
      {2, {"None", "Transfer Pak"}},
      {1, {"None"}},
  };
  // One kind for each seat: 0 is None, 1 Transfer Pak and 2 Rumble Pak. Seat 0 starts with the
  // Rumble Pak in every case.
  uint32_t kinds[4] = {2, 0, 0, 0};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.offered);
    ovrane_launcher_set_n64_pak_options(c.offered, kinds);
    SettingsUi ui(400);
    auto m = N64TwoPaks();
    auto draw = [&] { pak_kind_picker(m.get(), 0, 300); };
    // The closed picker names the stored kind even when it is no longer offered. With 2 kinds
    // offered the list stops at Transfer Pak, yet the label still says Rumble Pak.
    ui.click("combo:pakkind=Rumble Pak", draw);
    // Opening the list and drawing its entries may fall in different frames, so one more frame
    // runs before the entries are read.
    ui.frame(draw);
    EXPECT_EQ(tap::Labels("item:"), c.items);
  }
  // Choosing an entry stores the kind in the host's table.
  SettingsUi ui(400);
  ovrane_launcher_set_n64_pak_options(3, kinds);
  auto m = N64TwoPaks();
  auto draw = [&] { pak_kind_picker(m.get(), 0, 300); };
  ui.click("combo:pakkind=Rumble Pak", draw);
  ui.click("item:None", draw);
  EXPECT_EQ(kinds[0], 0u);
  // The launcher writes through the registered pointer, and the table is a local array. It has to
  // be unregistered before the test returns, or later picks would write to a dead stack frame.
  ovrane_launcher_set_n64_pak_options(0, nullptr);
}

TEST(ControllerPanel, AVanishedCartridgeIsMutedAndLocksTheSaveBrowse) {
  ScratchFolder folder;
  const std::string cart = folder.put("games/red.gbc", std::string(64, 'c'));
  const std::string save = folder.put("games/red.sav", std::string(32, 's'));
  SettingsUi ui(400);
  auto m = N64TwoPaks();
  launcher_model_set_tpak_rom(m.get(), 0, cart.c_str());
  launcher_model_set_tpak_save(m.get(), 0, save.c_str());
  auto draw = [&] { pak_body_transfer(m.get(), &ui.theme, 0); };
  ui.settle(draw);
  EXPECT_TRUE(Shows("red.gbc"));
  EXPECT_FALSE(Shows("Cartridge file unavailable"));
  // One Browse for the cartridge and one for the save, drawn in that order. The check on the
  // enabled flags further down depends on it.
  EXPECT_EQ(tap::Labels("Browse").size(), 2u);
  EXPECT_TRUE(tap::g_hits.back().enabled);  // the save's Clear
  // The files go away behind the model's back. It keeps its earlier result until something makes
  // it look again, which the change to None and back does.
  remove(cart.c_str());
  remove(save.c_str());
  launcher_model_set_n64_pak_kind(m.get(), 0, 0);
  launcher_model_set_n64_pak_kind(m.get(), 0, 1);  // re-checks the files
  ui.settle(draw);
  // The path is kept when the file is missing, so the card can still name the cartridge that was
  // chosen.
  EXPECT_TRUE(Shows("red.gbc"));
  EXPECT_TRUE(Shows("Cartridge file unavailable"));
  EXPECT_TRUE(Shows("Battery save file unavailable"));
  // Collected in drawing order: the cartridge's Browse stays usable so another file can be chosen,
  // while the save's Browse is locked until a cartridge is readable.
  std::vector<bool> browse;
  for (const tap::Hit &h : tap::g_hits)
    if (h.label == "Browse") browse.push_back(h.enabled);
  EXPECT_EQ(browse, (std::vector<bool>{true, false}));
  // Clear forgets both files and keeps the Transfer Pak in.
  ui.click("Clear", draw);
  EXPECT_STREQ(m->settings.tpak_rom_path[0], "");
  EXPECT_STREQ(m->settings.tpak_save_path[0], "");
  // Clearing the files and removing the pak are separate: the kind stays 1, and the body goes on
  // showing its empty texts.
  EXPECT_EQ(launcher_model_n64_pak_kind(m.get(), 0), 1);
  EXPECT_TRUE(Shows("No cartridge"));
  EXPECT_TRUE(Shows("No save selected"));
}

TEST(ControllerPanel, InspectedCartridgeShowsItsTitleAndPlatformLine) {
  SettingsUi ui(400);
  auto m = N64TwoPaks();
  // A path with backslashes, so the file name has to be cut at that separator on any platform. No
  // such file is needed, because the readable and inspected flags are set by hand below.
  snprintf(m->settings.tpak_rom_path[1], 512, "C:\\carts\\blue.gb");
  m->tpak_rom_readable[1] = 1;
  m->tpak_inspected[1] = 1;
  // The model keeps the inspection result as raw storage, and this cast gives it its type. The
  // layout written here has to be the one the card reads.
  auto *info = reinterpret_cast<LauncherTpakInspection *>(m->tpak_info[1]);
  snprintf(info->title, sizeof info->title, "POCKET QUEST");
  snprintf(info->platform, sizeof info->platform, "Game Boy Color");
  snprintf(info->id, sizeof info->id, "AQ7E");
  info->picture = 2;
  ui.settle([&] { pak_body_transfer(m.get(), &ui.theme, 1); });
  EXPECT_TRUE(Shows("POCKET QUEST"));
  // The two escaped bytes are the UTF-8 middle dot, with two spaces on either side.
  EXPECT_TRUE(Shows("Game Boy Color  \xC2\xB7  ID AQ7E"));
  // An empty title counts as no title, so the card falls back to the file name. An empty id leaves
  // the platform to stand by itself.
  info->title[0] = 0;
  info->id[0] = 0;
  ui.settle([&] { pak_body_transfer(m.get(), &ui.theme, 1); });
  EXPECT_TRUE(Shows("blue.gb"));  // the file name after the last separator
  EXPECT_TRUE(Shows("Game Boy Color"));
}

TEST(ControllerPanel, PadModeChoicesFollowTheProfileAndTheSource) {
  // The list puts mode 2 before mode 1, so the test can tell that a profile's own order is kept
  // and not replaced by the built-in 1, 2.
  static const LauncherPadMode kModes[] = {{2, 10}, {1, 12}};
  struct Case {
    const char *what;
    bool list, negcon;
    std::vector<int> modes;
  } cases[] = {
      {"built-in pair", false, false, {1, 2}},
      {"with NeGcon", false, true, {1, 2, 3}},
      {"profile list", true, false, {2, 1}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    // The lambda cannot capture the case, so the NeGcon offer is written to the descriptor after
    // the model has been made.
    auto m = Model(c.negcon ? "PLAYSTATION" : "SUPER NINTENDO", 2, [](OvraneLauncherCConfig *d) {
      d->pad_modes_offered = 1;
      d->analog_offered = 1;
    });
    m->desc.negcon_offered = c.negcon;
    // The profile is copied and the model pointed at the copy, which leaves the model's original
    // profile unchanged for other tests. The copy has to stay alive while the model is in use.
    LauncherSystemProfile profile = *m->profile;
    if (c.list) {
      profile.pad_modes = kModes;
      profile.pad_mode_count = 2;
      m->profile = &profile;
    }
    LauncherPadModeOption options[kPadModeOptionsMax];
    int n = pad_mode_options(m.get(), options);
    std::vector<int> modes;
    for (int i = 0; i < n; i++) modes.push_back(options[i].mode);
    EXPECT_EQ(modes, c.modes);
  }
  // A keyboard player without a profile list cannot take Analog; D-Pad is
  // chosen by its button.
  SettingsUi ui(600);
  auto m = Model("SUPER NINTENDO", 2, [](OvraneLauncherCConfig *d) {
    d->pad_modes_offered = 1;
    d->analog_offered = 1;
  });
  // Source 1 is the keyboard. Starting from mode 1, Analog, makes the click on D-Pad a real change
  // to mode 2.
  m->settings.player_source[0] = 1;
  m->settings.pad_mode[0] = 1;
  auto draw = [&] { draw_player_panel(m.get(), &ui.theme, 0, 600); };
  ui.settle(draw);
  EXPECT_FALSE(tap::Find("Analog")->enabled);
  ui.click("D-Pad", draw);
  EXPECT_EQ(m->settings.pad_mode[0], 2);
  // No pad-mode buttons for a profile whose descriptor does not offer them.
  auto plain = Snes(2);
  // The SNES model never sets pad_modes_offered, so its card leaves out the buttons altogether
  // instead of drawing them disabled.
  ui.settle([&] { draw_player_panel(plain.get(), &ui.theme, 0, 600); });
  EXPECT_EQ(tap::Find("D-Pad"), nullptr);
}

// Checks both sides of the limit. At 479 the controls start within the first 132 pixels, where the
// picture would be; at 480 they move to its right.
TEST(ControllerPanel, TabbedCardPutsThePictureBesideTheControlsFrom480) {
  for (float width : {479.0f, 480.0f}) {
    SCOPED_TRACE(width);
    SettingsUi ui(width);
    auto m = Snes(2);
    LauncherSystemProfile profile = *m->profile;
    profile.dashboard_tabbed = 1;
    m->profile = &profile;
    for (int i = 0; i < 3; i++) ui.frame([&] { panel_controller_draw(m.get(), &ui.theme); });
    ASSERT_NE(Child("pc_tab"), nullptr);
    const tap::Hit *configure = tap::Find("Configure");
    ASSERT_NE(configure, nullptr);
    float w = configure->max.x - configure->min.x;
    if (width >= 480) {
      EXPECT_FLOAT_EQ(w, 150);
      // The picture takes 132 and the space after it 18, so the controls start at 150 or further
      // right.
      EXPECT_GE(configure->min.x, 132 + 18);
    } else {
      EXPECT_LT(configure->min.x, 132);
    }
    // The tabbed card captions its row "Input" and has no "Type" row.
    EXPECT_NE(tap::Find("text:Input"), nullptr);
    EXPECT_EQ(tap::Find("text:Type"), nullptr);
  }
}

// The tabbed card's container takes the room left in a region of its own
// height, but never less than the card (low in a region the room left is
// short of it), and the card's height in a column that is as tall as its
// content, which would otherwise grow every frame.
TEST(ControllerPanel, TabbedContainerTakesTheRoomLeftButNeverLessThanItsCard) {
  auto m = Snes(2);
  // One changed profile serves all three cases, so it is declared outside the loop and outlives
  // every frame drawn with it.
  LauncherSystemProfile profile = *m->profile;
  profile.dashboard_tabbed = 1;
  m->profile = &profile;
  SettingsUi ui(600);  // a host window 1400 high without padding
  struct Case {
    const char *what;
    float above;  // drawn before the panel
    bool column;  // inside a content-sized column
  } cases[] = {{"room left", 0, false}, {"less room than the card", 1320, false}, {"content-sized column", 0, true}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    float heights[2] = {};
    auto draw = [&] {
      // A spacer of 1320 in a window 1400 high leaves at most 80 for the panel, less than the card
      // needs.
      if (c.above > 0) ImGui::Dummy(ImVec2(10, c.above));
      if (c.column) begin_auto_container("column", 600, false, 0);
      panel_controller_draw(m.get(), &ui.theme);
      if (c.column) end_auto_container();
    };
    for (int i = 0; i < 12; i++) {
      ui.frame(draw);
      // The first ten frames let the layout settle. Frames 10 and 11 go into heights[0] and
      // heights[1], and two equal values show that the height no longer grows.
      if (i < 10) continue;
      // In the column case the column itself is measured, because that is the window that would
      // grow if its content kept asking for the room left.
      ImGuiWindow *w = Child(c.column ? "column" : "pc_tab");
      ASSERT_NE(w, nullptr);
      heights[i - 10] = w->Size.y;
    }
    EXPECT_FLOAT_EQ(heights[0], heights[1]);  // settled
    ImGuiWindow *box = Child("pc_tab"), *card = Child("player0");
    ASSERT_NE(box, nullptr);
    ASSERT_NE(card, nullptr);
    EXPECT_FLOAT_EQ(box->Size.x, 600);
    EXPECT_GT(card->Size.y, 50);
    if (c.above == 0 && !c.column) {
      EXPECT_FLOAT_EQ(box->Pos.y + box->Size.y, 1400);
      // The margin of 100 shows that the container really fills the window and does not just
      // happen to end at the card's height.
      EXPECT_GT(box->Size.y, card->Size.y + 100);
    } else {
      // First makes sure the case is a real one: a card starting here would run past the window's
      // bottom at 1400. The container must then match the card's height.
      if (!c.column) EXPECT_GT(box->Pos.y + card->Size.y, 1400);
      EXPECT_FLOAT_EQ(box->Size.y, card->Size.y);
    }
  }
}

TEST(ControllerPanel, FixedControllerClampsItsValuesAndDrivesTheTest) {
  struct Calls {
    std::vector<int> ops;
    bool active = false;
  } calls;
  static const char *const kDevices[] = {"Built-in microphone", "Headset"};
  // Both values start out of range. With two devices the last index is 1, so 7 becomes 1, and a
  // gain of 45 is cut to 30. The panel writes the results back through the pointers.
  int selected = 7, gain = 45;
  OvraneLauncherCFixedController f{};
  f.port = 0;
  f.name = "Voice unit";
  f.note = "Plugged into port 1";
  f.device_caption = "Input device";
  f.device_labels = kDevices;
  f.device_count = 2;
  f.selected_device = &selected;
  f.microphone_gain_db = &gain;
  f.user = &calls;
  // One callback serves the whole microphone test: op 0 polls, 1 starts and 2 stops. State travels
  // through the user pointer because the lambda cannot capture.
  f.test = [](void *user, int op, int device, OvraneLauncherCFixedControllerReport *r) {
    auto *c = static_cast<Calls *>(user);
    // Packs operation and device into one number: 1 is a poll of device 1, 11 starts it and 21
    // stops it. This stays unambiguous for device indices below 10.
    c->ops.push_back(op * 10 + device);
    if (op == 1) c->active = true;
    if (op == 2) c->active = false;
    r->active = c->active;
    r->level = 2.0f;
    snprintf(r->status, sizeof r->status, c->active ? "Listening" : "");
  };
  SettingsUi ui(500);
  auto m = Snes(2);
  // The descriptor holds only a pointer, so the struct and the two values it points to must
  // outlive every frame drawn here.
  m->desc.fixed_controller = &f;
  auto draw = [&] { panel_controller_draw(m.get(), &ui.theme); };
  ui.settle(draw);
  EXPECT_EQ(selected, 1);
  EXPECT_EQ(gain, 30);
  EXPECT_TRUE(Shows("Voice unit"));
  EXPECT_TRUE(Shows("Plugged into port 1"));
  EXPECT_EQ(calls.ops.back(), 1);  // a poll of device 1
  ui.click("Test microphone", draw);
  EXPECT_TRUE(calls.active);
  EXPECT_TRUE(Shows("Listening"));
  ui.click("Stop microphone test", draw);
  EXPECT_FALSE(calls.active);
  // Searches the whole record, because the polls of later frames follow a start or stop and it is
  // no longer the last entry.
  EXPECT_NE(std::find(calls.ops.begin(), calls.ops.end(), 11), calls.ops.end());
  EXPECT_NE(std::find(calls.ops.begin(), calls.ops.end(), 21), calls.ops.end());
  // The fixed controller's port counts as connected in the strip.
  EXPECT_EQ(Child("player0"), nullptr);
}

TEST(InputPanel, ShowsOnlyTheAvailableSwitchesAndTogglesThem) {
  SettingsUi ui(500);
  auto snes = Snes(2);
  // A console that offers none of the switches has no Input panel at all.
  EXPECT_FALSE(launcher_panel_available(launcher_panel_find("input"), snes.get()));
  auto m = Model("PLAYSTATION", 4, [](OvraneLauncherCConfig *d) {
    d->analog_offered = 1;
    d->virtual_stylus_offered = 1;
  });
  EXPECT_TRUE(launcher_panel_available(launcher_panel_find("input"), m.get()));
  auto draw = [&] { panel_input_draw(m.get(), &ui.theme); };
  ui.settle(draw);
  EXPECT_TRUE(Shows("INPUT"));
  // The label carries the state and the list follows drawing order. After a click the same box is
  // found under "=on", which is why the hover below uses another name.
  EXPECT_EQ(tap::Labels("checkbox:"),
            (std::vector<std::string>{"Multitap=off", "Multitap analog (hack)=off", "Virtual Stylus=on"}));
  ui.click("checkbox:Multitap=off", draw);
  EXPECT_EQ(launcher_model_multitap_enabled(m.get()), 1);
  ui.hover("checkbox:Multitap=on", draw);
  EXPECT_EQ(tap::Labels("tooltip:").size(), 1u);
  // Withdrawing the offer removes the box at the next frame, and the Multitap setting made before
  // is kept.
  m->desc.virtual_stylus_offered = 0;
  ui.settle(draw);
  EXPECT_EQ(tap::Labels("checkbox:"), (std::vector<std::string>{"Multitap=on", "Multitap analog (hack)=off"}));
}

TEST(ControllerPanel, ImageFitCentresThePictureOrItsEmptyBox) {
  SettingsUi ui(300);
  // The box is 120 by 78 in a width of 300. For 240 by 78 the scale is min(120/240, 78/78) = 0.5,
  // giving 120 by 39 at x = (300 - 120) / 2 = 90. For 60 by 100 it is min(2, 0.78), giving 46.8 by
  // 78 at x = 126.6.
  struct Case {
    LauncherTexture texture;
    float x, w, h;
  } cases[] = {
      {{1, 240, 78}, 90, 120, 39},       // scaled by the width
      {{1, 60, 100}, 126.6f, 46.8f, 78},  // by the height
      {{}, 90, 120, 78},                  // no texture: the empty box
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.x);
    ImVec2 min, size;
    ui.frame([&] {
      image_fit_centered(c.texture, 120, 78, 300);
      // The last item drawn is the picture or the empty box, so its rectangle gives both the place
      // and the size. It has to be read inside the frame.
      min = ImGui::GetItemRectMin();
      size = ImGui::GetItemRectSize();
    });
    EXPECT_NEAR(min.x, c.x, 0.5f);
    EXPECT_NEAR(size.x, c.w, 0.5f);
    EXPECT_NEAR(size.y, c.h, 0.5f);
  }
}

TEST(ControllerPanel, TransferPakBrowseButtonsPickTheirFiles) {
  ScratchFolder folder;
  const std::string cart = folder.put("carts/green.gb", std::string(64, 'g'));
  const std::string save = folder.put("carts/green.srm", std::string(32, 's'));
  skvtest::FakeZenity zenity;
  // The failure flag is global, so it is cleared here to keep an earlier test's failed dialog from
  // influencing this one.
  g_native_picker_failed = false;
  SettingsUi ui(400);
  auto m = N64TwoPaks();
  auto draw = [&] { pak_body_transfer(m.get(), &ui.theme, 1); };
  // The answer has to be ready before the click, because the click is what opens the dialog.
  zenity.Answer(cart, 0);
  ui.click("Browse", draw);
  EXPECT_STREQ(m->settings.tpak_rom_path[1], cart.c_str());
  zenity.Answer(save, 0);
  ui.settle(draw);
  // Both buttons have the same label and a click by label took the cartridge's. The loop keeps the
  // last match, which is the save's.
  const tap::Hit *save_browse = nullptr;
  for (const tap::Hit &h : tap::g_hits)
    if (h.label == "Browse") save_browse = &h;
  ASSERT_NE(save_browse, nullptr);
  // The save's Browse is open only because the cartridge just picked is readable.
  ASSERT_TRUE(save_browse->enabled);
  ClickAt(ui, save_browse, draw);
  EXPECT_STREQ(m->settings.tpak_save_path[1], save.c_str());
  EXPECT_TRUE(Shows("green.srm"));
  // Each dialog named its file kinds.
  const auto dialogs = zenity.Dialogs();
  ASSERT_EQ(dialogs.size(), 2u);
  std::string first, second;
  for (const std::string &a : dialogs[0]) first += a + " ";
  for (const std::string &a : dialogs[1]) second += a + " ";
  EXPECT_NE(first.find("Select Game Boy cartridge"), std::string::npos) << first;
  // Each letter is a bracket pair, so the pattern matches the extension in either case, as in .gbc
  // and .GBC.
  EXPECT_NE(first.find("*.[gG][bB][cC]"), std::string::npos) << first;
  EXPECT_NE(second.find("Select battery save"), std::string::npos) << second;
  EXPECT_NE(second.find("*.[sS][rR][mM]"), std::string::npos) << second;
  // The save's Clear empties only the save.
  ui.settle(draw);
  // Points into the list of the last frame and is valid only until the next one. ClickAt reads the
  // position before it draws, so passing it on works.
  const tap::Hit *save_clear = &tap::g_hits.back();
  ASSERT_EQ(save_clear->label, "Clear");
  ClickAt(ui, save_clear, draw);
  EXPECT_STREQ(m->settings.tpak_save_path[1], "");
  EXPECT_STREQ(m->settings.tpak_rom_path[1], cart.c_str());
}

}  // namespace
