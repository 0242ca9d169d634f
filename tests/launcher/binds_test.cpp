// The per-console keyboard adapters, the labels of every profile and the
// single-row binding changes: the SNES profile on its real files, the
// other consoles through their binding stores and files.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include <SDL.h>

#include "binds_fixture.h"
#include "bindings/pad_binds.h"

namespace {

using bindtest::BindsTest;
using bindtest::ProfileById;

// Copies the ids into strings of its own, because kb_adapter refills one shared record and a later
// lookup would change the text behind row_ids.
std::vector<std::string> Ids(const KeyboardBindAdapter *a) {
  std::vector<std::string> ids;
  for (int i = 0; i < a->rows; i++) ids.push_back(a->row_ids[i]);
  return ids;
}

// Fourteen names are more than the twelve rows of the SNES-style adapters and fewer than the
// eighteen of n64, so one table tests both the cut at a console's row count and the filling up
// with numbered ids.
LauncherProfileButton kFourteen[14] = {{"Up", 0},    {"Down", 1}, {"Left", 2},  {"Right", 3}, {"A", 4},
                                       {"B", 5},     {"X", 6},    {"Y", 7},     {"L", 8},     {"R", 9},
                                       {"Start", 10}, {"Select", 11}, {"Z", 12}, {"C", 13}};

// The id and the buttons are kept as bare pointers, so both must outlive the returned profile.
// Fields not set here stay zero or null, and tests pass a null id or table on purpose to get a
// refusal.
LauncherSystemProfile Custom(const char *id, const LauncherProfileButton *buttons, int count) {
  LauncherSystemProfile p{};
  p.id = id;
  p.buttons = buttons;
  p.button_count = count;
  return p;
}

TEST_F(BindsTest, AdapterOfEveryProfile) {
  const LauncherSystemProfile vb = Custom("vb", kFourteen, 14), tdo = Custom("3do", kFourteen, 14),
                              gba = Custom("gba", kFourteen, 14), n64 = Custom("n64", kFourteen, 14);
  // Position is the adapter's row, value is the button index in the store. Row 4 ("a") holds 0, so
  // binding row 4 ends up as store button 0, and the four directions of rows 0 to 3 sit at 8 to
  // 11.
  const int32_t snes_index[12] = {8, 9, 10, 11, 0, 1, 2, 3, 4, 5, 6, 7};
  // Store index 3 is left out, so from row 7 on each value is one higher than in snes_index: row 7
  // gives 4 instead of 3.
  const int32_t tdo_index[11] = {8, 9, 10, 11, 0, 1, 2, 4, 5, 6, 7};
  // Store indexes 2 and 3 are both left out, so row 6 jumps from 1 to 4 and ten rows remain.
  const int32_t gba_index[10] = {8, 9, 10, 11, 0, 1, 4, 5, 6, 7};
  // The binds member is the file expected when no override path is set. A null index means the
  // adapter must have no row_index at all, as opposed to one that maps each row to itself.
  struct Case {
    const LauncherSystemProfile *profile;
    int players, rows, slots;
    const char *binds, *first_id, *last_id;
    const int32_t *index;
  } cases[] = {
      {ProfileById("snes"), 8, 12, 1, "keybinds.ini", "up", "select", snes_index},
      {&vb, 8, 12, 1, "keybinds.ini", "up", "select", snes_index},  // 14 buttons give 12 rows
      {&tdo, 8, 11, 1, "keybinds.ini", "up", "start", tdo_index},
      {&gba, 8, 10, 1, "keybinds.ini", "up", "r", gba_index},
      {ProfileById("psx"), 5, 24, 2, "keybinds.ini", "up", "rs_right", nullptr},
      {ProfileById("ps2"), 5, 24, 2, "keybinds.ini", "up", "rs_right", nullptr},
      {ProfileById("nes"), 4, 8, 1, "keybinds.ini", "up", "select", nullptr},
      {ProfileById("genesis"), 2, 12, 1, "settings.ini", "up", "mode", nullptr},
      {ProfileById("gb"), 1, 8, 2, "runtime_prefs.ini", "up", "select", nullptr},
      {ProfileById("gbc"), 1, 8, 2, "runtime_prefs.ini", "up", "select", nullptr},
      {&n64, 4, 18, 2, "input.cfg", "up", "button17", nullptr},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.profile->id);
    model_->profile = c.profile;
    // An empty override counts as none: the console's own file name must come back for it, while a
    // set path replaces that name for all the consoles in the table.
    for (const char *over : {"", "saves/mine.ini"}) {
      g_launcher_keybinds_path = over;
      const char *binds = nullptr;
      const KeyboardBindAdapter *a = kb_adapter(model_.get(), &binds);
      ASSERT_NE(a, nullptr);
      // The id is compared as well as the sizes because gb and gbc share the same file and layout
      // and differ only here.
      EXPECT_STREQ(a->system_id, c.profile->id);
      EXPECT_EQ(a->players, c.players);
      EXPECT_EQ(a->rows, c.rows);
      EXPECT_EQ(a->slots, c.slots);
      EXPECT_STREQ(binds, over[0] ? over : c.binds);
      EXPECT_EQ(Ids(a).front(), c.first_id);
      EXPECT_EQ(Ids(a).back(), c.last_id);
      if (c.index) {
        // Must stop the test on null, since the next check reads c.rows entries through this
        // pointer.
        ASSERT_NE(a->row_index, nullptr);
        EXPECT_EQ(std::vector<int32_t>(a->row_index, a->row_index + c.rows),
                  std::vector<int32_t>(c.index, c.index + c.rows));
      } else {
        EXPECT_EQ(a->row_index, nullptr);
      }
    }
  }
  // The model still holds the n64 profile from the last case. This lookup also shows that a null
  // override and a null out-pointer are accepted. The fourteen names give rows 0 to 13, and rows
  // 14 to 17 are named after their position.
  g_launcher_keybinds_path = nullptr;
  EXPECT_EQ(Ids(kb_adapter(model_.get(), nullptr)),
            (std::vector<std::string>{"up", "down", "left", "right", "a", "b", "x", "y", "l", "r", "start", "select",
                                      "z", "c", "button14", "button15", "button16", "button17"}));
}

TEST_F(BindsTest, AdapterRefusalsAndRefill) {
  // Two ways a profile can be unusable: a known id without buttons, and buttons without an id.
  const LauncherSystemProfile none = Custom("vb", nullptr, 0), unnamed = Custom(nullptr, kFourteen, 14);
  // A marker text: a refused lookup must return null and also leave the caller's pointer as it
  // was, which is checked once after all the refusals.
  const char *binds = "untouched";
  model_->profile = &none;
  EXPECT_EQ(kb_adapter(model_.get(), &binds), nullptr);
  model_->profile = &unnamed;
  EXPECT_EQ(kb_adapter(model_.get(), &binds), nullptr);
  model_->profile = nullptr;
  EXPECT_EQ(kb_adapter(model_.get(), &binds), nullptr);
  EXPECT_EQ(kb_adapter(nullptr, &binds), nullptr);
  model_->profile = ProfileById("snes");
  model_->desc.per_player_bindings = 1;  // the host keeps the bindings
  EXPECT_EQ(kb_adapter(model_.get(), &binds), nullptr);
  EXPECT_STREQ(binds, "untouched");
  // Cleared again, or the lookups below would be refused like the one above and return null.
  model_->desc.per_player_bindings = 0;

  // The record is refilled by every lookup: an earlier pointer follows.
  const KeyboardBindAdapter *snes = kb_adapter(model_.get(), nullptr);
  const LauncherSystemProfile tdo = Custom("3do", kFourteen, 14);
  model_->profile = &tdo;
  // The result is dropped on purpose. What counts is the side effect on the record that the
  // earlier pointer still refers to. Code that needs two adapters at once has to copy what it
  // wants from the first.
  kb_adapter(model_.get(), nullptr);
  EXPECT_STREQ(snes->system_id, "3do");
  EXPECT_EQ(snes->rows, 11);
}

TEST(BindsRowIds, BuiltFromButtonNames) {
  // Covers the ways a name becomes an id: letters are lowered, digits kept, and a slash or space
  // turned into an underscore. An empty or null name falls back to "button" and its position.
  const LauncherProfileButton buttons[] = {
      {"L/R Swap", 0}, {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcd", 1}, {"", 2}, {"Mode 2", 3}, {nullptr, 4}};
  LauncherSystemProfile p{};
  p.buttons = buttons;
  p.button_count = 5;
  char ids[32][24];
  kb_label_ids(&p, ids);
  EXPECT_STREQ(ids[0], "l_r_swap");  // a slash and a space: two underscores
  // The name has 30 letters, but an id has room for 24 bytes including the terminator, so it is
  // cut after the 23rd letter, w.
  EXPECT_STREQ(ids[1], "abcdefghijklmnopqrstuvw");
  EXPECT_STREQ(ids[2], "button2");
  EXPECT_STREQ(ids[3], "mode_2");
  EXPECT_STREQ(ids[4], "button4");
  // All 32 entries are filled although the profile has five buttons, so a console with more rows
  // than names still finds an id for each.
  EXPECT_STREQ(ids[31], "button31");
  p.buttons = nullptr;  // a count without names
  kb_label_ids(&p, ids);
  EXPECT_STREQ(ids[0], "button0");
}

// Mouse buttons are coded as 512 plus the button number, from 513 to 517, so 512 and 518 test both
// edges of that range. Zero, a negative code and a keyboard code without a key name (0x1F0) all
// read as unbound rather than giving an empty label.
TEST(BindsKeyLabel, Codes) {
  struct Case {
    int32_t code;
    const char *label;
  } cases[] = {{0, "(unbound)"}, {4, "A"},           {62, "F5"},          {513, "Mouse1"}, {517, "Mouse5"},
               {518, "(unbound)"}, {512, "(unbound)"}, {-3, "(unbound)"}, {0x1F0, "(unbound)"}};
  for (const Case &c : cases) {
    char out[32];
    launcher_binds_key_label(c.code, out);
    EXPECT_STREQ(out, c.label) << c.code;
  }
}

// SNES on its real files: keybinds.ini through the launcher store and the
// pad rows of config.ini.
TEST_F(BindsTest, SnesKeyBindingWritesKeybindsFile) {
  // Row 4 goes through the row map to store button 0, which is why the store is asked for button 0
  // below. The player number is 1-based here and in the store, while the label arrays count from
  // 0.
  Quiet([&] { launcher_binds_set_button(model_.get(), 2, 4, 514); });  // row A of player 2
  EXPECT_EQ(ovraneui_keybinds_get_button(2, 0), 514);
  EXPECT_NE(File("keybinds.ini").find("[player2]\na       = Mouse2\n"), std::string::npos);
  EXPECT_STREQ(model_->key_label[1][4], "Mouse2");
  EXPECT_STREQ(model_->key_label[0][4], "X");  // player 1 (model index 0) is untouched
  // Code 0 clears the binding. It is written as None in the file but shown as "(unbound)" in the
  // label.
  Quiet([&] { launcher_binds_set_button(model_.get(), 2, 4, 0); });
  EXPECT_STREQ(model_->key_label[1][4], "(unbound)");
  EXPECT_NE(File("keybinds.ini").find("[player2]\na       = None\n"), std::string::npos);

  // Out of range: row 12, players 0 and 9.
  Quiet([&] {
    launcher_binds_set_button(model_.get(), 2, 12, 44);
    launcher_binds_set_button(model_.get(), 0, 0, 44);
    launcher_binds_set_button(model_.get(), 9, 0, 44);
  });
  // Code 44 is Space. The refused calls must not have been clamped or wrapped onto a button of
  // player 1.
  for (int i = 0; i < 16; i++) EXPECT_NE(ovraneui_keybinds_get_button(1, i), 44) << i;
  EXPECT_EQ(Changed(), "keybinds.ini;");  // the launcher's own store, no other console's
}

// The model counts players from 0 and the binding stores from 1: a key
// captured for the second player (model index 1) lands under [player2].
TEST_F(BindsTest, ACapturedKeyReachesTheStoreAsTheSamePlayer) {
  // Index 1 here is player 2 in the store, so the capture has to add one on the way. The last
  // checks look at both players, because a missing step would put J on player 1's button A
  // instead.
  model_->config_player = 1;
  launcher_model_begin_capture(model_.get(), 4);  // row A
  ASSERT_TRUE(model_->capture_active);
  SDL_Event e{};
  e.type = SDL_KEYDOWN;
  // The scancode is what the store keeps; the check below compares the stored value with
  // SDL_SCANCODE_J.
  e.key.keysym.scancode = SDL_SCANCODE_J;
  e.key.keysym.sym = SDLK_j;
  bool taken = false;
  Quiet([&] { taken = try_capture(model_.get(), &e); });
  EXPECT_TRUE(taken);
  EXPECT_FALSE(model_->capture_active);
  EXPECT_EQ(ovraneui_keybinds_get_button(2, 0), int(SDL_SCANCODE_J));
  EXPECT_NE(ovraneui_keybinds_get_button(1, 0), int(SDL_SCANCODE_J));
  EXPECT_NE(File("keybinds.ini").find("[player2]\na       = J\n"), std::string::npos) << File("keybinds.ini");
}

TEST_F(BindsTest, SnesPadRowsGoToGamepadMap) {
  // After the row come the kind of input (0 none, 1 button, 2 axis), its index and, for an axis,
  // the direction. In the config line Back and Start stand between the directions and A, so row 4
  // turns up as the seventh entry, not the fifth.
  launcher_binds_set_pad_button(model_.get(), 2, 4, 1, 0, 0);  // row A of player 2 on pad button A
  EXPECT_NE(File("config.ini").find("ControlsP2 = DpadUp, DpadDown, DpadLeft, DpadRight, Back, Start, A,"),
            std::string::npos);
  EXPECT_STREQ(model_->pad_label[1][4], "A");
  // The whole text is kept so that the refused second-slot call can be shown to leave no trace in
  // the file.
  std::string before = File("config.ini");
  launcher_binds_set_pad_button_slot(model_.get(), 2, 4, 1, 1, 3, 0);  // no second pad slot on SNES
  EXPECT_EQ(File("config.ini"), before);
  launcher_binds_set_pad_button_slot(model_.get(), 2, 5, 0, 1, 3, 0);  // slot 0 is the row itself
  EXPECT_STREQ(model_->pad_label[1][5], "Y");
  // Changed does not report config.ini, so the empty list means that the pad rows were written
  // without touching a binding store such as keybinds.ini.
  EXPECT_EQ(Changed(), "");
}

TEST_F(BindsTest, LabelsOfEveryProfile) {
  // Fills the label arrays with a marker. A label that still reads "keep" after a reload was not
  // written, which is how the cases check that rows past a console's count, or players it lacks,
  // are left alone.
  auto keep = [&] {
    for (auto &player : model_->key_label)
      for (auto &row : player) snprintf(row, 32, "keep");
    for (auto &player : model_->key_label_alt)
      for (auto &row : player) snprintf(row, 32, "keep");
    for (auto &player : model_->pad_label)
      for (auto &row : player) snprintf(row, 32, "keep");
  };
  // The player0 member is the 0-based model index. The arrange step writes straight to a store,
  // and most stores count players from 0 too, but ovraneui_keybinds counts from 1, so its player 8
  // shows at index 7. The n64 case writes store player 0 and reads index 6, as its key rows are
  // shared between players. Pad inputs without a known name differ by kind: button 99 reads
  // "(unbound)", while axis 99 keeps its sign as "axis+".
  struct Case {
    const char *id;
    std::function<void()> arrange;
    int player0;
    const char *(*label)(LauncherModel *);
    const char *want;
  } cases[] = {
      {"psx", [] { ovu_psx_binds_set_slot("keybinds.ini", 4, 23, 1, 44); }, 4,
       [](LauncherModel *m) { return (const char *)m->key_label_alt[4][23]; }, "Space"},
      {"psx", [&] { SetPad(1, "G2"), ovu_psx_pad_binds_set("input.ini", "G2", 3, 1, 2, 0); }, 1,
       [](LauncherModel *m) { return (const char *)m->pad_label[1][3]; }, "x"},
      {"nes", [] { ovu_nes_binds_set("keybinds.ini", 3, 7, 44); }, 3,
       [](LauncherModel *m) { return (const char *)m->key_label[3][7]; }, "Space"},
      {"nes", [] {}, 0, [](LauncherModel *m) { return (const char *)m->key_label[0][8]; }, "keep"},
      {"genesis", [] { ovu_genesis_binds_set_pad("settings.ini", 1, 11, 2, 1, -1); }, 1,
       [](LauncherModel *m) { return (const char *)m->pad_label[1][11]; }, "lefty-"},
      {"genesis", [] { ovu_genesis_binds_set_pad("settings.ini", 0, 2, 1, 0, 0); }, 0,
       [](LauncherModel *m) { return (const char *)m->pad_label[0][2]; }, "a"},
      {"genesis", [] { ovu_genesis_binds_set_pad("settings.ini", 0, 2, 1, 99, 0); }, 0,
       [](LauncherModel *m) { return (const char *)m->pad_label[0][2]; }, "(unbound)"},
      {"genesis", [] { ovu_genesis_binds_set_pad("settings.ini", 0, 2, 2, 99, 1); }, 0,
       [](LauncherModel *m) { return (const char *)m->pad_label[0][2]; }, "axis+"},
      {"gb", [] { ovu_gb_binds_set_slot("runtime_prefs.ini", 7, 1, 44); }, 0,
       [](LauncherModel *m) { return (const char *)m->key_label_alt[0][7]; }, "Space"},
      {"gbc", [] {}, 1, [](LauncherModel *m) { return (const char *)m->key_label[1][0]; }, "keep"},
      {"n64", [] { ovu_n64_binds_set("input.cfg", 0, 17, 0, 3, 2); }, 6,
       [](LauncherModel *m) { return (const char *)m->key_label[6][17]; }, "R-Stick Right"},
      {"n64", [] {}, 0, [](LauncherModel *m) { return (const char *)m->key_label[0][18]; }, "keep"},
      {"snes", [] { ovraneui_keybinds_set_button(8, 7, 44); }, 7,
       [](LauncherModel *m) { return (const char *)m->key_label[7][11]; }, "Space"},  // select
      {"snes", [] {}, 7, [](LauncherModel *m) { return (const char *)m->pad_label[7][0]; }, "D-Pad Up"},
      {"snes", [] {}, 0, [](LauncherModel *m) { return (const char *)m->key_label[0][12]; }, "keep"},
      {"vb", [] {}, 0, [](LauncherModel *m) { return (const char *)m->key_label[0][11]; }, "Right Shift"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(std::string(c.id) + " player0 " + std::to_string(c.player0));
    ResetStores();
    model_->profile = ProfileById(c.id);
    keep();
    // Runs after the stores are reset and the markers set, so the reload below is the only step
    // that can bring the new binding into the labels.
    c.arrange();
    // The reload takes a 1-based player, hence the added one.
    reload_player_display(model_.get(), c.player0 + 1);
    EXPECT_STREQ(c.label(model_.get()), c.want);
  }
  // No profile reads the SNES-style store with twelve rows.
  model_->profile = nullptr;
  keep();
  // Without a profile the key labels are still loaded, but the pad labels keep the marker, unlike
  // under snes, where they are filled from config.ini.
  launcher_binds_refresh(model_.get());
  EXPECT_STREQ(model_->key_label[0][0], "Up");
  EXPECT_STREQ(model_->key_label[0][12], "keep");
  EXPECT_STREQ(model_->pad_label[0][0], "keep");
}

TEST_F(BindsTest, GbaPadSlotsInInputIni) {
  model_->profile = ProfileById("gba");
  SetPad(0, "0300000000000000000000000000aa01");
  launcher_binds_set_pad_button_slot(model_.get(), 1, 0, 1, 1, 0, 0);  // second slot of Up: button A
  EXPECT_STREQ(model_->pad_label_alt[0][0], "a");
  // The second slot is stored apart from the first, so Up keeps its default next to the new
  // button.
  EXPECT_STREQ(model_->pad_label[0][0], "dpup");
  EXPECT_NE(File("input.ini").find("0300000000000000000000000000aa01 = Pad"), std::string::npos);
  launcher_binds_set_pad_button(model_.get(), 1, 9, 1, 1, 0);  // the first slot through the plain form
  EXPECT_STREQ(model_->pad_label[0][9], "b");
  // Taken after the valid changes. The three calls that follow each break one limit: player 2
  // where only player 1 has pad slots, row 10 of rows 0 to 9, and slot 2 of slots 0 and 1.
  std::string before = File("input.ini");
  launcher_binds_set_pad_button_slot(model_.get(), 2, 0, 1, 1, 0, 0);  // player 2
  launcher_binds_set_pad_button_slot(model_.get(), 1, 10, 1, 1, 0, 0);
  launcher_binds_set_pad_button_slot(model_.get(), 1, 0, 2, 1, 0, 0);
  EXPECT_EQ(File("input.ini"), before);
}

// Every other profile's binding operations against the real stores: the
// store file each one changes with the row it writes, or none.
TEST_F(BindsTest, RoutingOfOtherProfiles) {
  const char *g = "GUID";
  // An empty changed list means that the operation must be refused without writing any store.
  // Otherwise it names the files written, each followed by a semicolon, and rows holds pieces of
  // text that must then be found in them.
  struct Case {
    const char *id;
    std::function<void(LauncherModel *)> op;
    std::string changed;
    std::vector<std::pair<const char *, const char *>> rows;  // file, text it holds
  } cases[] = {
      {"genesis", [](LauncherModel *m) { launcher_binds_set_button(m, 2, 11, 44); }, "settings.ini;",
       {{"settings.ini", "[input.p2]\nkey.Up = 12\n"}, {"settings.ini", "key.Mode = 44\n"}}},
      {"genesis", [](LauncherModel *m) { launcher_binds_set_button(m, 3, 0, 44); }, "", {}},
      {"genesis", [](LauncherModel *m) { launcher_binds_set_pad_button(m, 2, 0, 2, 1, -1); }, "settings.ini;",
       {{"settings.ini", "[input.p2]\n"}, {"settings.ini", "pad.Up = axis:1:-\n"}}},
      {"genesis", [](LauncherModel *m) { launcher_binds_set_pad_button(m, 3, 0, 1, 1, 0); }, "", {}},
      {"gb", [](LauncherModel *m) { launcher_binds_set_button(m, 1, 7, 44); }, "runtime_prefs.ini;",
       {{"runtime_prefs.ini", "keyboard.select.0=key:44\n"}}},
      {"gb", [](LauncherModel *m) { launcher_binds_set_button(m, 2, 0, 44); }, "", {}},
      {"gbc", [](LauncherModel *m) { launcher_binds_set_button_slot(m, 1, 0, 1, 44); }, "runtime_prefs.ini;",
       {{"runtime_prefs.ini", "keyboard.up.1=key:44\n"}}},
      {"gbc", [](LauncherModel *m) { launcher_binds_set_button_slot(m, 1, 8, 1, 44); }, "", {}},
      {"gb", [](LauncherModel *m) { launcher_binds_set_button_slot(m, 1, 0, 2, 44); }, "", {}},
      {"nes", [](LauncherModel *m) { launcher_binds_set_button(m, 4, 7, 44); }, "keybinds.ini;",
       {{"keybinds.ini", "[player4]\nselect = Space\n"}}},
      {"nes", [](LauncherModel *m) { launcher_binds_set_button(m, 1, 8, 44); }, "", {}},
      {"nes", [](LauncherModel *m) { launcher_binds_set_button_slot(m, 1, 0, 1, 44); }, "", {}},
      {"nes", [](LauncherModel *m) { launcher_binds_set_camera(m, 11, 44); }, "keybinds.ini;",
       {{"keybinds.ini", "\ntoggle = Space\n"}}},
      {"nes", [](LauncherModel *m) { launcher_binds_set_camera(m, 12, 44); }, "", {}},
      {"nes",
       [](LauncherModel *m) {
         // With the host keeping the bindings, both setting and resetting the camera keys must
         // leave the file alone.
         m->desc.per_player_bindings = 1;
         launcher_binds_set_camera(m, 0, 44);
         launcher_binds_reset_camera(m);
       },
       "", {}},
      {"nes",
       [&](LauncherModel *m) {
         ovu_nes_camera_bind_set("keybinds.ini", 2, 44);
         // Uses up the report of the direct write above, so that the list checked later comes from
         // the reset alone.
         Changed();
         launcher_binds_reset_camera(m);
       },
       "keybinds.ini;", {{"keybinds.ini", "\nlook_left = Keypad 4\n"}}},
      {"snes", [](LauncherModel *) { launcher_binds_set_zapper(0, 1); }, "keybinds.ini;",
       {{"keybinds.ini", "[zapper]\nmouse = false\ncrosshair = true\n"}}},
      {"snes", [](LauncherModel *m) { launcher_binds_set_camera(m, 0, 44); }, "", {}},
      {"n64", [](LauncherModel *m) { launcher_binds_set_button(m, 8, 17, 44); }, "input.cfg;",
       {{"input.cfg", "kb.STICK_RIGHT.0=key:44\n"}}},
      {"n64", [](LauncherModel *m) { launcher_binds_set_button(m, 1, 18, 44); }, "", {}},
      {"n64", [](LauncherModel *m) { launcher_binds_set_field(m, 1, 2, 1, 1, 44); }, "input.cfg;",
       {{"input.cfg", "kb.Z.0=key:225\nkb.Z.1=key:44\n"}}},
      {"n64",
       [](LauncherModel *m) {
         // Source 2 is a gamepad, and it decides which lines the field call edits: pad.Z here, but
         // kb.Z in the next case, where the same call runs with the source unset. The value 5 of
         // kind 2 is stored as button:5, and slot 1 keeps its default.
         m->settings.player_source[0] = 2;
         launcher_binds_set_field(m, 1, 2, 0, 2, 5);
       },
       "input.cfg;", {{"input.cfg", "pad.Z.0=button:5\npad.Z.1=axis+:5\n"}}},
      {"n64", [](LauncherModel *m) { launcher_binds_set_field(m, 1, 2, 0, 2, 5); }, "input.cfg;",
       {{"input.cfg", "kb.Z.0=button:5\n"}}},
      {"n64", [](LauncherModel *m) { launcher_binds_set_field(m, 1, 18, 0, 1, 5); }, "", {}},
      {"n64",
       [&](LauncherModel *m) {
         // An n64 pad change goes to two files: the mapping under the pad's GUID in input.ini and
         // the pad line in input.cfg. Without a GUID neither is written, as a later case shows.
         SetPad(0, g);
         launcher_binds_set_pad_button(m, 1, 3, 2, 1, -1);  // an axis pushed negatively
       },
       "input.cfg;input.ini;",
       {{"input.ini", "[gamepads]\nGUID = Pad\n"},
        {"input.ini", "[mapping.GUID]\n"},
        {"input.ini", "start       = lefty-\n"},
        {"input.cfg", "pad.START.0=axis-:1\n"}}},
      {"n64",
       [&](LauncherModel *m) {
         SetPad(0, g);
         launcher_binds_set_pad_button(m, 1, 3, 1, 7, 0);
         // Kind 0 clears a row, which both files record as none. Button 7 of the call before is
         // SDL's left stick click, stored by name in one file and by number in the other.
         launcher_binds_set_pad_button(m, 1, 4, 0, 0, 0);
       },
       "input.cfg;input.ini;",
       {{"input.ini", "start       = leftstick\ndpad_up     = none\n"},
        {"input.cfg", "pad.START.0=button:7\npad.DPAD_UP.0=none\n"}}},
      {"n64", [](LauncherModel *m) { launcher_binds_set_pad_button(m, 1, 3, 1, 7, 0); }, "", {}},  // no GUID
      // The store has players 1 to 5: player 8's key goes nowhere.
      {"psx", [](LauncherModel *m) { launcher_binds_set_button(m, 8, 23, 44); }, "", {}},
      {"psx", [](LauncherModel *m) { launcher_binds_set_button(m, 5, 23, 44); }, "keybinds.ini;",
       {{"keybinds.ini", "[player5]\n"}, {"keybinds.ini", "rs_right  = Space\n\n"}}},
      {"ps2", [](LauncherModel *m) { launcher_binds_set_button_slot(m, 1, 0, 1, 44); }, "keybinds.ini;",
       {{"keybinds.ini", "[player1]\nup        = Up, Space\n"}}},
      {"psx", [](LauncherModel *m) { launcher_binds_set_button(m, 1, 24, 44); }, "", {}},
      {"psx",
       [&](LauncherModel *m) {
         // Index 1 is the second player, matching player 2 in the call below. The mapping is
         // stored under the pad's GUID and not under the player, so the same call without a pad
         // changes nothing.
         SetPad(1, g);
         launcher_binds_set_pad_button(m, 2, 23, 1, 2, 0);
       },
       "input.ini;", {{"input.ini", "[gamepads]\nGUID = Pad\n"}, {"input.ini", "rs_right  = x\n"}}},
      {"psx", [](LauncherModel *m) { launcher_binds_set_pad_button(m, 2, 0, 1, 2, 0); }, "", {}},
      {"psx", [](LauncherModel *m) { launcher_binds_set_field(m, 1, 0, 0, 1, 5); }, "", {}},
      {"genesis", [](LauncherModel *m) { launcher_binds_set_field(m, 1, 0, 0, 1, 5); }, "", {}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(std::string(c.id) + " expecting " + c.changed);
    ResetStores();
    // A fresh model per case, because some operations change it, for instance per_player_bindings
    // or player_source, and that would alter the routing of the cases after it.
    model_ = std::make_unique<LauncherModel>();
    Use(c.id);  // the stores open (and create their files) first
    // Drops the changes made by creating the files, so the next call reports only what the
    // operation wrote.
    Changed();
    c.op(model_.get());
    EXPECT_EQ(Changed(), c.changed);
    for (const auto &[file, text] : c.rows) EXPECT_NE(File(file).find(text), std::string::npos) << file << ": " << text;
  }
  // The binds-file override and the pad store beside it.
  ResetStores();
  // Both files are expected inside this folder, so it is made before any store is used.
  std::filesystem::create_directories(dir_.path("saves"));
  model_->profile = ProfileById("psx");
  // Only the keyboard file takes the override's name. The pad file keeps the name input.ini and
  // moves to the folder of the override.
  g_launcher_keybinds_path = "saves/psx.binds";
  SetPad(0, g);
  launcher_binds_set_button(model_.get(), 1, 0, 44);
  launcher_binds_set_pad_button(model_.get(), 1, 0, 1, 2, 0);
  EXPECT_EQ(Changed(), "saves/psx.binds;saves/input.ini;");
  EXPECT_NE(File("saves/psx.binds").find("[player1]\nup        = Space\n"), std::string::npos);
  EXPECT_NE(File("saves/input.ini").find("[mapping.GUID]"), std::string::npos);
  EXPECT_NE(File("saves/input.ini").find("GUID = Pad"), std::string::npos);
}

TEST_F(BindsTest, LabelsAfterAChange) {
  model_->profile = ProfileById("genesis");
  // Each change must show in the labels at once, without an explicit reload by the caller.
  launcher_binds_set_pad_button(model_.get(), 1, 0, 2, 1, -1);
  EXPECT_STREQ(model_->pad_label[0][0], "lefty-");
  launcher_binds_set_button(model_.get(), 2, 3, 44);
  EXPECT_STREQ(model_->key_label[1][3], "Space");
  model_->profile = ProfileById("psx");
  // Plants an outdated label in a row that the next call does not bind. It can only disappear if
  // the whole player is rebuilt, not just row 5.
  snprintf(model_->key_label_alt[2][23], 32, "old");
  launcher_binds_set_button_slot(model_.get(), 3, 5, 1, 4);
  EXPECT_STREQ(model_->key_label_alt[2][5], "A");
  EXPECT_STREQ(model_->key_label_alt[2][23], "(unbound)");  // all 24 rows of the player rebuilt
  model_->profile = ProfileById("nes");
  launcher_binds_set_camera(model_.get(), 2, 513);
  EXPECT_STREQ(model_->camera_label[2], "Mouse1");
  // Camera action 2 goes back to its default key, and its label has to follow.
  launcher_binds_reset_camera(model_.get());
  EXPECT_STREQ(model_->camera_label[2], "Keypad 4");
}

TEST_F(BindsTest, AssistKeysInKeyMap) {
  model_->profile = ProfileById("psx");
  // The count limits which assist actions can be bound: with 4, the indexes 0 to 3 are accepted.
  model_->desc.assist_action_count = 4;
  launcher_binds_set_assist_key(model_.get(), 0, 69);  // F12
  // Code 0 is written as None, so the line stays in the file with no key on it.
  launcher_binds_set_assist_key(model_.get(), 3, 0);
  EXPECT_EQ(File("config.ini"), "[KeyMap]\nRewind = F12\nTurboToggle = None\n");
  EXPECT_EQ(model_->settings.assist_keys[0], 69);
  // Lowering the count makes index 2 invalid although it was valid before; index 4 lies beyond
  // either count.
  model_->desc.assist_action_count = 2;
  launcher_binds_set_assist_key(model_.get(), 2, 69);  // beyond the count
  launcher_binds_set_assist_key(model_.get(), 4, 69);
  model_->profile = ProfileById("snes");
  // The count is back at 4 and index 1 is in range, so it is the snes profile that keeps this call
  // from adding a line to the file.
  model_->desc.assist_action_count = 4;
  launcher_binds_set_assist_key(model_.get(), 1, 69);
  EXPECT_EQ(File("config.ini"), "[KeyMap]\nRewind = F12\nTurboToggle = None\n");
}

TEST_F(BindsTest, N64PadProfiles) {
  model_->profile = ProfileById("n64");
  const char *guid = "030000005e0400008e02000010010000";
  SetPad(0, guid, "Gamepad");
  // Above the top of the range: 140 is saved as 100 in the pad's mapping.
  model_->settings.deadzone[0] = 140;
  launcher_binds_save_n64_gamepad(model_.get(), 1);
  EXPECT_EQ(Changed(), "input.ini;");
  std::string ini = File("input.ini");
  // The generic name "Gamepad" is replaced by one built from the last eight characters of the
  // GUID. The literal is split after \xA6 because a hex escape takes in all hex digits that
  // follow, and the 1 of 10010000 would become part of it.
  EXPECT_NE(ini.find("[gamepads]\n030000005e0400008e02000010010000 = Controller \xE2\x80\xA6" "10010000\n"),
            std::string::npos);
  EXPECT_NE(ini.find("[mapping.030000005e0400008e02000010010000]\ndeadzone    = 100\nname_custom = 0\n"),
            std::string::npos);
  EXPECT_STREQ(model_->pad_name[0], "Controller \xE2\x80\xA6" "10010000");
  // A GUID of fewer than eight characters is used whole and without the ellipsis, and an empty
  // name is replaced in the same way as the generic one.
  SetPad(1, "abcde", "");
  launcher_binds_save_n64_gamepad(model_.get(), 2);
  EXPECT_STREQ(model_->pad_name[1], "Controller abcde");
  model_->settings.player_source[1] = 1;  // save needs a gamepad source
  launcher_binds_save_n64_gamepad(model_.get(), 2);
  EXPECT_EQ(Changed(), "input.ini;");
  EXPECT_NE(File("input.ini").find("abcde = Controller abcde\n"), std::string::npos);
  EXPECT_NE(File("input.ini").find("[mapping.abcde]\ndeadzone    = 0\nname_custom = 0\n"), std::string::npos);

  // The name buffer holds 64 bytes, so 80 letters are cut to 63 and the terminator.
  std::string long_name(80, 'n');
  launcher_binds_rename_n64_gamepad(model_.get(), 1, long_name.c_str());
  EXPECT_EQ(std::string(model_->pad_name[0]), std::string(63, 'n'));
  launcher_binds_rename_n64_gamepad(model_.get(), 1, "");
  // Uses up the report of the renames, so the next list shows the delete alone.
  Changed();
  // Puts a third player on the first player's pad, since deleting works by GUID and has to release
  // all the players who use it. The pad of player 2 keeps its mapping.
  SetPad(2, guid);
  launcher_binds_delete_n64_gamepad(model_.get(), 1);
  EXPECT_EQ(Changed(), "input.ini;");
  EXPECT_EQ(File("input.ini").find("030000005e0400008e02000010010000"), std::string::npos);
  EXPECT_NE(File("input.ini").find("[mapping.abcde]"), std::string::npos);
  EXPECT_EQ(model_->settings.player_source[0], 1);  // both players on that pad go to the keyboard
  EXPECT_EQ(model_->settings.player_source[2], 1);
  EXPECT_EQ(model_->settings.player_source[1], 1);
}

TEST_F(BindsTest, PsxPadNamesHydrated) {
  Use("psx");
  // The four players cover the naming rules: a stored name replaces the generic "Gamepad", an
  // empty name with an unknown GUID gets a generated one, a name of the player's own stays, and a
  // player on the keyboard is skipped.
  KnowPsxPad("G1", "Stored pad", 1);
  SetPad(0, "G1", "Gamepad");
  SetPad(1, "0123456789abcdef", "");
  SetPad(2, "G3", "Mine");
  model_->settings.player_source[3] = 1;
  // A leftover GUID on a keyboard player must not bring up a pad name; the source decides, not the
  // GUID.
  snprintf(model_->settings.gamepad_guid[3], 40, "G4");
  launcher_binds_hydrate_psx_pad_names(model_.get());
  EXPECT_STREQ(model_->pad_name[0], "Stored pad");
  EXPECT_STREQ(model_->pad_name[1], "Controller \xE2\x80\xA6" "89abcdef");
  EXPECT_STREQ(model_->pad_name[2], "Mine");
  EXPECT_STREQ(model_->pad_name[3], "");
}

}  // namespace
