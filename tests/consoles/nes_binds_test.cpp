// NES keybinds.ini: players, Zapper and camera keys on real files.
#include "consoles/nes_binds.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "consoles_fixture.h"

namespace {

using constest::Has;
using constest::Put;
using skvtest::ReadText;

// Indices of a player's buttons in the calls below; the valid range is 0 to 7. Index 5, used as a
// bare number further down, is b.
enum { kUp = 0, kA = 4, kStart = 6, kSelect = 7 };

// The row order is also the index order of the camera calls: look_up is 0, zoom_in 6 and toggle
// 11. Moving a row here would break the tests that use those numbers.
const char kCameraRows[] =
    "look_up = Keypad 8\nlook_down = Keypad 2\nlook_left = Keypad 4\nlook_right = Keypad 6\n"
    "roll_left = Keypad 7\nroll_right = Keypad 9\nzoom_in = Keypad +\nzoom_out = Keypad -\n"
    "sprite_smaller = Keypad 1\nsprite_larger = Keypad 3\nreset = Keypad 5\ntoggle = Keypad 0\n";

// Compared byte for byte with what init writes, so comments, blank lines and row order all count.
// Each doubled backslash followed by \n is one backslash key name and a line end.
const std::string kDefaultFile = std::string(
    "# NES Controller Keybinds\n"
    "# Edit key names to customize. Use SDL key names.\n"
    "# Common keys: Z, X, Tab, Return, Up, Down, Left, Right\n"
    "# A, B, C, ..., W, S, D, K, L, Space, Left Shift, Right Shift\n"
    "\n"
    "[player1]\na = Z\nb = X\nselect = \\\nstart = Return\nup = Up\ndown = Down\nleft = Left\nright = Right\n\n"
    "[player2]\na = K\nb = L\nselect = Right Shift\nstart = \\\nup = W\ndown = S\nleft = A\nright = D\n\n"
    "[zapper]\n"
    "# Mouse as the Zapper light gun (default on for Zapper games):\n"
    "# left click = trigger, mouse position = aim.  Set false to disable.\n"
    "mouse = true\n"
    "# Show a crosshair at the aim point (and hide the OS cursor).\n"
    "crosshair = true\n\n"
    "[camera]\n"
    "# Optional Verir/3D camera keys. Gamepad look defaults to the right stick.\n") +
    kCameraRows +
    "\n"
    "# Gamepad bindings (SDL game-controller button names).\n"
    "# Values may list multiple buttons separated by commas, e.g. \"a, b\".\n"
    "# Valid names: a b x y back start guide leftshoulder rightshoulder\n"
    "#   leftstick rightstick dpup dpdown dpleft dpright (use \"none\" to unbind).\n"
    "# deadzone: left-stick threshold 0-32767.  analog: stick also moves the d-pad.\n"
    "# Names are positional (a=bottom, b=right, x=left, y=top on an Xbox pad).\n"
    "\n"
    "[gamepad1]\na = a,b\nb = x,y\nselect = back\nstart = start\nup = dpup\ndown = dpdown\nleft = dpleft\n"
    "right = dpright\ndeadzone = 16000\nanalog = true\n\n"
    "[gamepad2]\na = a,b\nb = x,y\nselect = back\nstart = start\nup = dpup\ndown = dpdown\nleft = dpleft\n"
    "right = dpright\ndeadzone = 16000\nanalog = true\n\n";

class NesBinds : public testing::Test {
 protected:
  // Init may rewrite the file as it loads it, so a test that reads the file after Load sees init's
  // result and not necessarily the text given here.
  void Load(const std::string &text) {
    Put(path, text);
    ovu_nes_binds_init(path.c_str());
  }
  skvtest::TempDir dir;
  // Must stay below dir: members are initialised in declaration order and this one calls dir.
  std::string path = dir.file("keybinds.ini");
};

TEST_F(NesBinds, MissingFileBecomesTheRuntimesDefaultFile) {
  ovu_nes_binds_init(path.c_str());
  EXPECT_EQ(ReadText(path), kDefaultFile);
  // Read back, the file gives the same keys; the gamepad sections are not
  // the launcher's.
  ovu_nes_binds_init(path.c_str());
  // A file that is already complete must come through a second init without a changed byte.
  EXPECT_EQ(ReadText(path), kDefaultFile);
  // Keys are SDL scancodes: 49 is the backslash, 14 is K and 87 is Keypad +. The lone backslash in
  // the file is a plain key name and not the start of an escape.
  EXPECT_EQ(ovu_nes_binds_get(path.c_str(), 0, kSelect), 49);
  EXPECT_EQ(ovu_nes_binds_get(path.c_str(), 1, kStart), 49);
  EXPECT_EQ(ovu_nes_binds_get(path.c_str(), 1, kA), 14);
  // The default file has no section for player 3, whose buttons are unbound, and 0 stands for no
  // key.
  EXPECT_EQ(ovu_nes_binds_get(path.c_str(), 2, kA), 0);
  EXPECT_EQ(ovu_nes_camera_bind_get(path.c_str(), 6), 87);
}

TEST_F(NesBinds, FileWithoutCameraRowsGainsThem) {
  Load("[player1]\na = K\n");
  // Only the camera section is filled in, after a blank line at the end; the missing player and
  // zapper sections are not added.
  EXPECT_EQ(ReadText(path), std::string("[player1]\na = K\n\n[camera]\n") + kCameraRows);
  // Rows already there stay as they are; only the missing ones are added.
  Load("[camera]\nzoom_in = P\n# look_up = Q\n");
  const std::string text = ReadText(path);
  EXPECT_TRUE(Has(text, "zoom_in = P\n"));
  EXPECT_TRUE(Has(text, "[camera]\nzoom_in = P\nlook_up = Keypad 8\nlook_down = Keypad 2\n"));  // the comment became the row
  EXPECT_FALSE(Has(text, "zoom_in = Keypad +"));
  // 19 is P, the file's own value, and not the 87 of the default row.
  EXPECT_EQ(ovu_nes_camera_bind_get(path.c_str(), 6), 19);
}

TEST_F(NesBinds, SectionsRowsAndZapperValues) {
  // Only yes, true and 1 switch a flag on, in any letter case. The whole value must match, so "yes
  // please" is off, and so is any other word, such as "on".
  struct Case {
    const char *value;
    int on;
  } flags[] = {{"Yes", 1}, {"on", 0}, {"TRUE", 1}, {"1", 1}, {"0", 0}, {"false", 0}, {"yes please", 0}, {"", 0}};
  for (const Case &c : flags) {
    Load(std::string("[camera]\n[zapper]\nmouse = ") + c.value + "\n");
    // Starting at -1 shows that the getter wrote both values, as neither 0 nor 1 could be left
    // over.
    int mouse = -1, crosshair = -1;
    ovu_nes_zapper_get(path.c_str(), &mouse, &crosshair);
    EXPECT_EQ(mouse, c.on) << c.value;
    EXPECT_EQ(crosshair, 1) << c.value;  // a flag without a row stays on
  }
  Load(
      "a = P\n"  // before any section
      "[Player1]\nb = P\n"
      "[player3]\r\n  START\t=  Return \r\n"
      "[player4]\nselect = lshift\nup = Nonsense\nnoequals\n"
      "[camera]\nlook_up = mouse1\n");
  // The row stands before any section and is dropped, so a keeps its default Z (29) and does not
  // become P (19).
  EXPECT_EQ(ovu_nes_binds_get(path.c_str(), 0, kA), 29);
  // Section names are matched with their letter case, so [Player1] is not read and b keeps its
  // default X (27).
  EXPECT_EQ(ovu_nes_binds_get(path.c_str(), 0, 5), 27);
  // Row names ignore case, and the blanks, the tab and the carriage return around name and value
  // are trimmed, which leaves Return (40).
  EXPECT_EQ(ovu_nes_binds_get(path.c_str(), 2, kStart), 40);
  EXPECT_EQ(ovu_nes_binds_get(path.c_str(), 3, kSelect), 225);
  // An unknown key name gives no key, and the line without an equals sign does not stop the load.
  EXPECT_EQ(ovu_nes_binds_get(path.c_str(), 3, kUp), 0);
  EXPECT_EQ(ovu_nes_camera_bind_get(path.c_str(), 0), 0);  // no mouse names here
  // Resetting player 3 writes its unbound defaults.
  ovu_nes_binds_reset(path.c_str(), 2);
  // The start row was there already, so it is rewritten in place and stays first; the missing rows
  // follow it in index order.
  EXPECT_TRUE(Has(ReadText(path),
                  "[player3]\nstart = None\nup = None\ndown = None\nleft = None\nright = None\na = None\nb = None\n"
                  "select = None\n"));
  for (int b = 0; b < 8; b++) EXPECT_EQ(ovu_nes_binds_default(2, b), 0);
  EXPECT_EQ(ovu_nes_binds_default(0, kSelect), 49);
  EXPECT_EQ(ovu_nes_binds_default(1, 8), 0);
}

TEST_F(NesBinds, ChangesWriteOneRowEach) {
  Load("[player2]\n# a = Q\nup = W\n[other]\nkeep = 1\n");
  // Key 0 is written as None, and the row takes the place of the commented-out a row.
  ovu_nes_binds_set(path.c_str(), 1, kA, 0);
  ovu_nes_binds_set(path.c_str(), 0, kStart, 44);
  // Any non-zero flag counts as on, so 7 is written as true.
  ovu_nes_zapper_set(path.c_str(), 0, 7);
  ovu_nes_camera_bind_set(path.c_str(), 11, 30);
  std::string text = ReadText(path);
  // Searching backwards from position 0 can only match at the start, so this checks that the text
  // begins with these lines and that the unknown section is kept.
  EXPECT_EQ(text.rfind("[player2]\na = None\nup = W\n[other]\nkeep = 1\n", 0), 0u);
  EXPECT_TRUE(Has(text, "\n[player1]\nstart = Space\n"));
  EXPECT_TRUE(Has(text, "\n[zapper]\nmouse = false\ncrosshair = true\n"));
  // Scancode 30 is the key named 1, so this 1 is a key name and not a flag.
  EXPECT_TRUE(Has(text, "toggle = 1\n"));
  ovu_nes_binds_init(path.c_str());
  int mouse = -1;
  ovu_nes_zapper_get(path.c_str(), &mouse, nullptr);
  EXPECT_EQ(mouse, 0);
  // None must read back as no key; falling back to the default would give 14.
  EXPECT_EQ(ovu_nes_binds_get(path.c_str(), 1, kA), 0);
  EXPECT_EQ(ovu_nes_camera_bind_get(path.c_str(), 11), 30);
  ovu_nes_camera_bind_reset(path.c_str());
  EXPECT_TRUE(Has(ReadText(path), "toggle = Keypad 0\n"));
  // Out of range: nothing written, getters 0.
  text = ReadText(path);
  // Player 4, button 8, player -1 and camera key 12 each lie one step outside their range.
  ovu_nes_binds_set(path.c_str(), 4, 0, 9);
  ovu_nes_binds_set(path.c_str(), 0, 8, 9);
  ovu_nes_binds_reset(path.c_str(), -1);
  ovu_nes_camera_bind_set(path.c_str(), 12, 9);
  EXPECT_EQ(ReadText(path), text);
  EXPECT_EQ(ovu_nes_binds_get(path.c_str(), 0, -1), 0);
  EXPECT_EQ(ovu_nes_camera_bind_get(path.c_str(), 12), 0);
}

// The reader takes only the section names as written here; a set key must
// come back after a reload even when the file already holds a header of
// that name in other letters, which stays as it was.
TEST_F(NesBinds, SetKeysComeBackWhateverTheHeadersCase) {
  // The lambdas capture nothing, so they convert to plain function pointers and take the path as
  // an argument. Each wanted value differs from the one a reader would give if it missed the new
  // row.
  struct Case {
    const char *file, *kept;
    void (*set)(const char *path);
    int (*get)(const char *path);
    int want;
  } cases[] = {
      {"[Player1]\nup = W\n", "[Player1]\nup = W\n", [](const char *p) { ovu_nes_binds_set(p, 0, kUp, 20); },
       [](const char *p) { return int(ovu_nes_binds_get(p, 0, kUp)); }, 20},
      {"[PLAYER2]\na = Q\n", "[PLAYER2]\na = Q\n", [](const char *p) { ovu_nes_binds_set(p, 1, kA, 0); },
       [](const char *p) { return int(ovu_nes_binds_get(p, 1, kA)); }, 0},
      {"[player1]\nup = W\n", "", [](const char *p) { ovu_nes_binds_set(p, 0, kUp, 20); },
       [](const char *p) { return int(ovu_nes_binds_get(p, 0, kUp)); }, 20},
      {"[Camera]\ntoggle = P\n", "[Camera]\ntoggle = P\n",
       [](const char *p) { ovu_nes_camera_bind_set(p, 11, 30); },
       [](const char *p) { return int(ovu_nes_camera_bind_get(p, 11)); }, 30},
      {"[ZAPPER]\nmouse = true\n", "[ZAPPER]\nmouse = true\n", [](const char *p) { ovu_nes_zapper_set(p, 0, 1); },
       [](const char *p) {
         int mouse = -1;
         ovu_nes_zapper_get(p, &mouse, nullptr);
         return mouse;
       },
       0},
  };
  for (const Case &c : cases) {
    Load(c.file);
    c.set(path.c_str());
    // Loading again makes the getter answer from the file and not from what the set call left in
    // memory.
    ovu_nes_binds_init(path.c_str());
    EXPECT_EQ(c.get(path.c_str()), c.want) << c.file;
    EXPECT_TRUE(Has(ReadText(path), c.kept)) << c.file;
  }
}

TEST_F(NesBinds, FailedWritesLeaveTheFileAsItWas) {
  for (const bindtest::WriteFault &fault : bindtest::WriteFaults()) {
    fault.install();
    ovu_nes_binds_init(path.c_str());  // the default file cannot be created
    // The real file functions must be back before the folder is listed and before the next fault
    // is installed. An empty folder also shows that no partial file was left.
    platform_fs_restore_defaults();
    EXPECT_TRUE(skvtest::ListDir(dir.path()).empty()) << fault.step;
  }
  ovu_nes_binds_init(path.c_str());
  // Both calls ask for values other than the defaults, A for Z and false for true, so a write that
  // got through would change the text.
  bindtest::ExpectFaultsKeepFile(dir, "keybinds.ini", kDefaultFile, [&] {
    ovu_nes_binds_set(path.c_str(), 0, kA, 4);
    ovu_nes_zapper_set(path.c_str(), 0, 0);
  });
}

}  // namespace
