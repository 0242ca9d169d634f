// The dashboard's save panel in headless frames: when it is offered, the
// manager button (versions, in-game, opening a session against the fake
// card service), the grid and tab layouts, slot names, and "New" over an
// existing file through a stand-in desktop dialog.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>

#include "../launcher/headless_ui.h"
#include "consoles/memcard_ui.h"
#include "fake_card_service.h"
#include "launcher/launcher_model.h"
#include "shell/launcher_dashboard.h"
#include "support/fake_zenity.h"
#include "support/test_support.h"

namespace {

namespace tap = skvtest::tap;
namespace ui = card_manager_ui;
using constest::FakeCardService;

std::unique_ptr<LauncherModel> Psx(const OvraneLauncherCCardService *service, int in_game = 0) {
  OvraneLauncherCConfig d{};
  d.console_name = "PLAYSTATION";
  d.card_service = service;
  d.in_game = in_game;
  auto m = std::make_unique<LauncherModel>();
  launcher_model_init(m.get(), nullptr, &d, nullptr);
  return m;
}

std::string Read(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST(SavePanel, OfferedForMemoryCardsAndForOfferedBatterySaves) {
  LauncherSystemProfile cards = *launcher_profile_psx(), battery = *launcher_profile_snes(), none = battery;
  none.card_tabs[0] = 0;
  struct Case {
    const char *name;
    const LauncherSystemProfile *profile;
    int battery_offer;
    int available;
  } cases[] = {
      {"no profile", nullptr, 1, 0},         {"memory cards", &cards, 0, 1},
      {"battery, offered", &battery, 1, 1},  {"battery, not offered", &battery, 0, 0},
      {"no saves at all", &none, 1, 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    auto m = std::make_unique<LauncherModel>();
    m->profile = c.profile;
    m->has_native_saves = c.battery_offer;
    EXPECT_EQ(avail_save(m.get()), c.available);
  }
  EXPECT_EQ(avail_save(nullptr), 0);
}

TEST(SavePanel, ManagerButtonNeedsVersionOneAndIsGreyedInGame) {
  FakeCardService fake;
  struct Case {
    const char *name;
    int version, in_game;
    bool shown, enabled;
  } cases[] = {{"version 1", 1, 0, true, true}, {"version 2", 2, 0, false, false}, {"in game", 1, 1, true, false}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    skvtest::Ui u;
    auto m = Psx(fake.table(c.version), c.in_game);
    auto draw = [&] { panel_save_draw(m.get(), &u.theme); };
    u.frame(draw);
    const tap::Hit *button = tap::Find("Open Memory Card Manager");
    ASSERT_EQ(button != nullptr, c.shown);
    if (!button) continue;
    EXPECT_EQ(button->enabled, c.enabled);
    u.click(tap::Centre(button), draw);
    u.frame(draw);
    EXPECT_EQ(ui::open, c.enabled);
    EXPECT_EQ(tap::Find("tooltip:Close the game before editing memory cards.") != nullptr, c.in_game != 0);
    ui::shutdown();
  }
}

TEST(SavePanel, OpeningTheManagerStartsASessionWithBothSlotCards) {
  FakeCardService fake;
  fake.files["/cards/one.mcd"] = {{"BASLUS-1", "One", 1, {}}};
  skvtest::Ui u;
  auto m = Psx(fake.table());
  snprintf(m->settings.memory_card_path[0], 512, "/cards/one.mcd");
  snprintf(m->settings.memory_card_path[1], 512, "/cards/gone.mcd");
  auto draw = [&] { panel_save_draw(m.get(), &u.theme); };
  u.frame(draw);
  u.click(tap::Centre(tap::Find("Open Memory Card Manager")), draw);
  EXPECT_TRUE(ui::open);
  EXPECT_EQ(fake.opened, 1);
  ASSERT_EQ(fake.Of(kCardOpOpen).size(), 2u);
  EXPECT_EQ(fake.Of(kCardOpOpen)[0].path, "/cards/one.mcd");
  EXPECT_EQ(fake.Of(kCardOpOpen)[1].r.card, 1);
  EXPECT_TRUE(ui::cards[0].loaded);
  EXPECT_EQ(ui::cards[0].selected, -1);
  // The card that did not open shows why and keeps the path tried.
  EXPECT_EQ(ui::notice, "Cannot read /cards/gone.mcd");
  EXPECT_EQ(ui::cards[1].unavailable, "Cannot read /cards/gone.mcd");
  EXPECT_EQ(ui::cards[1].path, "/cards/gone.mcd");

  // Opening again replaces the session; a service that gives no handle
  // leaves the window closed with its text.
  ui::open = false;
  fake.open_fails = true;
  u.click(tap::Centre(tap::Find("Open Memory Card Manager")), draw);
  EXPECT_EQ(fake.closed, 1);
  EXPECT_FALSE(ui::open);
  EXPECT_EQ(ui::notice, "Cannot create card service");
  ui::shutdown();
}

TEST(SavePanel, GridColumnsFollowTheWidth) {
  struct Case {
    float width;
    int quick;
    int cells;
    float cell_w;
    int columns;
  } cases[] = {{299, 0, 2, 299, 1}, {610, 0, 2, 300, 2}, {610, 1, 3, 300, 2}, {1000, 1, 3, 300, 3}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.width);
    // The host window's padding (8 each side) around the panel's width.
    skvtest::Ui u(c.width + 16, 900);
    u.theme.gap_md = 10;
    auto m = Psx(nullptr);
    m->desc.save_panel_option = c.quick;
    auto draw = [&] { panel_save_draw(m.get(), &u.theme); };
    for (int i = 0; i < 3; ++i) u.frame(draw);
    const tap::Hit *first = tap::Find("mcc0");
    ASSERT_NE(first, nullptr);
    EXPECT_FLOAT_EQ(first->max.x - first->min.x, c.cell_w);
    EXPECT_EQ(tap::Find("mcc" + std::to_string(c.cells)), nullptr);
    for (int i = 1; i < c.cells; ++i) {
      const tap::Hit *cell = tap::Find("mcc" + std::to_string(i));
      ASSERT_NE(cell, nullptr) << i;
      const int column = i % c.columns;
      EXPECT_FLOAT_EQ(cell->min.x, first->min.x + column * (c.cell_w + 10)) << i;
      if (column == 0) {
        EXPECT_GT(cell->min.y, first->max.y) << i;
      } else {
        EXPECT_FLOAT_EQ(cell->min.y, tap::Find("mcc" + std::to_string(i - column))->min.y) << i;
      }
    }
  }
}

// Where the dashboard gives the panel its whole height, each slot's
// Browse and New buttons end at the bottom of the cell's content, not
// below it where they would be cut off.
TEST(SavePanel, FillModeButtonsEndAtTheCellsVisibleBottom) {
  for (float height : {300.0f, 420.0f, 640.0f}) {
    SCOPED_TRACE(height);
    skvtest::Ui u(616 + 16, height);
    auto m = Psx(nullptr);
    g_save_fill_h = true;
    auto draw = [&] { panel_save_draw(m.get(), &u.theme); };
    for (int i = 0; i < 3; ++i) u.frame(draw);
    g_save_fill_h = false;
    for (int card = 0; card < 2; ++card) {
      ImGuiWindow *cell = skvtest::Child(("mcp" + std::to_string(card)).c_str());
      ASSERT_NE(cell, nullptr) << card;
      const float bottom = cell->Pos.y + cell->Size.y - cell->WindowPadding.y;
      int buttons = 0;
      for (const tap::Hit &h : tap::g_hits) {
        if ((h.label != "Browse" && h.label != "New") || h.min.x < cell->Pos.x || h.max.x > cell->Pos.x + cell->Size.x)
          continue;
        buttons++;
        EXPECT_LE(h.max.y, bottom + 0.5f) << h.label;
        EXPECT_GE(h.max.y, bottom - 0.5f) << h.label << ": the room below the strip is filled";
      }
      EXPECT_EQ(buttons, 2) << card;
    }
  }
}

TEST(SavePanel, CardTabsShowTheUsedCountAndSwitchTheSlot) {
  skvtest::Ui u(700, 700);
  auto m = Psx(nullptr);
  LauncherSystemProfile tabbed = *launcher_profile_psx();
  tabbed.dashboard_tabbed = 1;
  m->profile = &tabbed;
  m->memcard_inspected[0] = m->memcard_inspected[1] = 1;
  m->memcard_usage[0] = 0x25;  // blocks 1, 3 and 6
  m->memcard_usage[1] = 0;
  m->settings.memory_card_inserted[0] = 1;
  auto draw = [&] { panel_save_draw(m.get(), &u.theme); };
  for (int i = 0; i < 3; ++i) u.frame(draw);
  EXPECT_EQ(tap::Labels("tab:"), (std::vector<std::string>{"Card 1 \xC2\xB7 3/15", "Card 2 \xC2\xB7 0/15"}));
  // The wide layout of the selected card: its name and one Enabled box.
  EXPECT_EQ(tap::Labels("name:"), std::vector<std::string>{"Memory Card 1"});
  EXPECT_EQ(tap::Count("checkbox:Enabled"), 1);
  launcher_model_set_card_tab(m.get(), 1);
  u.frame(draw);
  EXPECT_EQ(tap::Labels("name:"), std::vector<std::string>{"Memory Card 2"});
}

// The wide layout (buttons 150 px wide) starts where the card's child is
// 480 px wide, whatever room its border and padding leave inside.
TEST(SavePanel, CardTabsTurnWideAtAChildOf480) {
  for (float child : {479.0f, 480.0f, 490.0f, 507.0f}) {
    SCOPED_TRACE(child);
    // The host window's padding (8 each side) around the panel's width.
    skvtest::Ui u(child + 16, 700);
    auto m = Psx(nullptr);
    LauncherSystemProfile tabbed = *launcher_profile_psx();
    tabbed.dashboard_tabbed = 1;
    m->profile = &tabbed;
    auto draw = [&] { panel_save_draw(m.get(), &u.theme); };
    for (int i = 0; i < 3; ++i) u.frame(draw);
    ImGuiWindow *card = skvtest::Child("mcp");
    ASSERT_NE(card, nullptr);
    EXPECT_FLOAT_EQ(card->Size.x, child);
    const tap::Hit *browse = tap::Find("Browse");
    ASSERT_NE(browse, nullptr);
    EXPECT_EQ(browse->max.x - browse->min.x == 150, child >= 480);
  }
}

TEST(SavePanel, SlotNamesComeFromThePathOrTheSlotNumber) {
  auto m = Psx(nullptr);
  struct Case {
    const char *path;
    int card;
    std::string name;
  } cases[] = {
      {"/cards/my card.mcd", 0, "my card.mcd"},
      {"C:\\cards\\win.mcr", 1, "win.mcr"},
      {"/cards/", 0, "Memory Card 1"},
      {"", 1, "Memory Card 2"},
      // 38 letters and a two-byte character: the character would end past
      // byte 39, so it goes whole.
      {"/c/aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa\xC3\xA9.mcd", 0, std::string(38, 'a')},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.path);
    snprintf(m->settings.memory_card_path[c.card], 512, "%s", c.path);
    EXPECT_EQ(memcard_slot_name(m.get(), c.card), c.name);
  }
}

TEST(SavePanel, NewOntoAnExistingFileLeavesTheSlotAlone) {
  skvtest::FakeZenity zenity;
  skvtest::TempDir dir;
  const std::string existing = dir.file("old.mcd"), fresh = dir.file("fresh.mcd");
  ASSERT_TRUE(skvtest::WriteFileBytes(existing, "keep", 4));
  skvtest::Ui u(700, 700);
  auto m = Psx(nullptr);
  snprintf(m->settings.memory_card_path[0], 512, "/cards/before.mcd");
  auto draw = [&] { panel_save_draw(m.get(), &u.theme); };
  for (int i = 0; i < 2; ++i) u.frame(draw);
  zenity.Answer(existing, 0);
  u.click(tap::Centre(tap::Find("New")), draw);
  ASSERT_FALSE(zenity.Dialogs().empty());
  EXPECT_STREQ(m->settings.memory_card_path[0], "/cards/before.mcd");
  EXPECT_EQ(Read(existing), "keep");
  // A new name is written blank and taken.
  zenity.Answer(fresh, 0);
  u.click(tap::Centre(tap::Find("New")), draw);
  EXPECT_EQ(std::string(m->settings.memory_card_path[0]), fresh);
  EXPECT_EQ(Read(fresh).size(), 131072u);
  // Browse takes an existing image as it is.
  zenity.Answer(existing, 0);
  u.click(tap::Centre(tap::Find("Browse")), draw);
  EXPECT_EQ(std::string(m->settings.memory_card_path[0]), existing);
}

}  // namespace
