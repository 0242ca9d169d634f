// The launcher's keybinds store: the first-start file, reading over the
// live table, the sections written back, the player mapping and the pad
// word, and the durability of its rewrite.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "bindings/keybinds_ini.h"
#include "bindings/ovraneui_keybinds.h"
#include "bindings_fixture.h"

namespace {

// The file a first start writes, kept as the user sees it on disk: the
// header, then both players' default sections.  Later files are built from
// its two halves.
std::string FirstStartFile() {
  return skvtest::ReadText(std::string(SKV_SOURCE_DIR) + "/tests/bindings/data/keybinds_first_start.ini");
}

std::string Header() {
  std::string f = FirstStartFile();
  return f.substr(0, f.find("[player1]\n"));
}

// One default section's lines, without its "[playerN]" line.
std::string DefaultSection() {
  std::string f = FirstStartFile();
  size_t from = f.find("[player1]\n") + 10;
  return f.substr(from, f.find("[player2]\n") - from);
}

std::string NoneSection(int player) {
  std::string s = "[player" + std::to_string(player) + "]\n";
  for (int b = 0; b < 16; b++) {
    char line[32];
    snprintf(line, sizeof line, "%-7s = None\n", ovraneui_keybinds_button_name(b));
    s += line;
  }
  return s + "\n";
}

// The live table lives for the process: every test starts from defaults.
class KeybindsStore : public testing::Test {
 protected:
  void SetUp() override {
    for (int p = 1; p <= 8; p++) ovraneui_keybinds_reset_player(p);
  }
  std::string Init(const std::string &body) {
    EXPECT_TRUE(skvtest::WriteFileBytes(dir.file("keybinds.ini"), body.data(), body.size()));
    return bindtest::Stdout([&] { ovraneui_keybinds_init(dir.file("game").c_str()); });
  }
  skvtest::TempDir dir;
};

TEST_F(KeybindsStore, FirstStartWritesHeaderAndBothPlayers) {
  std::string out = bindtest::Stdout([&] { ovraneui_keybinds_init(dir.file("game").c_str()); });
  std::string path = dir.file("keybinds.ini");
  EXPECT_EQ(out, "[Keybinds] Wrote " + path + "\n");
  EXPECT_EQ(skvtest::ReadText(path), FirstStartFile());
  // Reading it back keeps the defaults and says so.
  out = bindtest::Stdout([&] { ovraneui_keybinds_init(dir.file("game").c_str()); });
  EXPECT_EQ(out, "[Keybinds] Loaded " + path + "\n");
  EXPECT_EQ(ovraneui_keybinds_get_button(1, 7), 229);
}

TEST_F(KeybindsStore, ValuesNameKeysAliasesAndMouseButtons) {
  struct Case {
    const char *value;
    int32_t code;
  } cases[] = {
      {"Left Shift", 225}, {"lshift", 225}, {"LSHIFT", 225}, {"None", 0},    {"", 0},
      {"Mouse3", 515},     {"mouse5", 517}, {"Mouse6", 0},   {"esc", 41},    {"Enter", 40},
      {"bogus", 0},        {"lalt", 0},     {"F12", 69},     {"backslash", 49},
  };
  for (const Case &c : cases) {
    ovraneui_keybinds_set_button(2, 0, 99);
    Init(std::string("[player2]\na = ") + c.value + "\n");
    EXPECT_EQ(ovraneui_keybinds_get_button(2, 0), c.code) << c.value;
    EXPECT_EQ(ovraneui_keybinds_get_button(1, 0), 27) << c.value;
  }
}

// Every code is written as a text that reads back as that code: SDL names
// scancode 158 "Return" as it does 40, and some not at all; those are
// written "Scancode<N>", which reads back in any case and only as N.
TEST_F(KeybindsStore, EveryCodeIsWrittenAsATextThatReadsBackAsItself) {
  char buffer[16];
  int numbered = 0;
  for (int32_t code = 1; code <= 517; code++) {
    if (code == 512) continue;
    const char *text = kbi_code_name(code, 1, buffer, sizeof buffer);
    EXPECT_EQ(kbi_code_from_name(text, kKbiNamesKeybinds), code) << text;
    numbered += strncmp(text, "Scancode", 8) == 0;
  }
  EXPECT_STREQ(kbi_code_name(158, 1, buffer, sizeof buffer), "Scancode158");
  EXPECT_STREQ(kbi_code_name(40, 1, buffer, sizeof buffer), "Return");
  EXPECT_STREQ(kbi_code_name(54, 1, buffer, sizeof buffer), "Comma");  // the file's alias, as before
  EXPECT_GT(numbered, 0);
  EXPECT_LT(numbered, 300) << "named keys keep their names";
  struct Case {
    const char *text;
    int32_t code;
  } cases[] = {{"scancode158", 158}, {"SCANCODE1", 1}, {"Scancode511", 511}, {"Scancode0", 0},
               {"Scancode512", 0},   {"Scancode015", 0}, {"Scancode1x", 0},  {"Scancode", 0},
               {"Scancode+5", 0},    {"Scancode99999999999", 0}};
  for (const Case &c : cases) EXPECT_EQ(kbi_scancode_from_name(c.text), c.code) << c.text;
  // Through the file: saved, read again, the same key.
  Init("");
  ovraneui_keybinds_set_button(1, 0, 158);
  ovraneui_keybinds_set_button(1, 1, 40);
  bindtest::Stdout([] { ovraneui_keybinds_save(); });
  const std::string text = skvtest::ReadText(dir.file("keybinds.ini"));
  EXPECT_NE(text.find("[player1]\na       = Scancode158\nb       = Return\n"), std::string::npos) << text;
  ovraneui_keybinds_set_button(1, 0, 99);
  bindtest::Stdout([&] { ovraneui_keybinds_init(dir.file("game").c_str()); });
  EXPECT_EQ(ovraneui_keybinds_get_button(1, 0), 158);
  EXPECT_EQ(ovraneui_keybinds_get_button(1, 1), 40);
}

TEST_F(KeybindsStore, SectionNamesAreExactAndKeysFoldCase) {
  Init(
      "a = Q\n"                       // before any section
      "[player9]\na = Q\n"            // no such player
      "[Player1]\nb = Q\n"            // section names are case-sensitive
      "[player1]\nSTART = Q\n"        // key names are not
      "  select   =   W  \n"
      "up = W\nup = E\n"              // the later line wins
      "# " + std::string(300, 'x') + "\nleft = T\n"  // an over-long comment's tail is no key line
      + "[player1] x = Q\n"           // the header ends at ']'
      + "y\n"                         // no '='
      + std::string("[player1]\nright = W\0Q\n", 22));  // a NUL ends the line's text
  EXPECT_EQ(ovraneui_keybinds_get_button(1, 0), 27);
  EXPECT_EQ(ovraneui_keybinds_get_button(1, 1), 29);
  EXPECT_EQ(ovraneui_keybinds_get_button(1, 6), 20);  // Q
  EXPECT_EQ(ovraneui_keybinds_get_button(1, 7), 26);  // W
  EXPECT_EQ(ovraneui_keybinds_get_button(1, 8), 8);   // E
  EXPECT_EQ(ovraneui_keybinds_get_button(1, 10), 23);  // T
  EXPECT_EQ(ovraneui_keybinds_get_button(1, 11), 26);  // W
}

TEST_F(KeybindsStore, LaterSectionsWrittenByMaskOrValues) {
  Init("[player5]\n[player1]\na = Q\n");
  ovraneui_keybinds_set_button(7, 15, 515);
  bindtest::Stdout([] { ovraneui_keybinds_save(); });
  std::string p1 = DefaultSection().replace(0, 11, "a       = Q");
  std::string p7 = NoneSection(7);
  p7.replace(p7.find("r3      = None"), 14, "r3      = Mouse3");
  EXPECT_EQ(skvtest::ReadText(dir.file("keybinds.ini")),
            Header() + "[player1]\n" + p1 + "[player2]\n" + DefaultSection() + NoneSection(5) + p7);
  // The mask is the last file's: a file without player 5 drops it again.
  Init("[player1]\n");
  ovraneui_keybinds_set_button(7, 15, 0);
  bindtest::Stdout([] { ovraneui_keybinds_save(); });
  EXPECT_EQ(skvtest::ReadText(dir.file("keybinds.ini")).find("[player5]"), std::string::npos);
}

TEST_F(KeybindsStore, PlayerNumbersAndButtonIndexes) {
  ovraneui_keybinds_set_button(1, 3, 7);
  ovraneui_keybinds_set_button(3, 3, 9);
  EXPECT_EQ(ovraneui_keybinds_get_button(0, 3), 7);
  EXPECT_EQ(ovraneui_keybinds_get_button(9, 3), 7);
  EXPECT_EQ(ovraneui_keybinds_get_button(-4, 3), 7);
  EXPECT_EQ(ovraneui_keybinds_get_button(3, 3), 9);
  EXPECT_EQ(ovraneui_keybinds_get(), ovraneui_keybinds_get());
  EXPECT_EQ(ovraneui_keybinds_get()[2][3], 9);
  EXPECT_EQ(ovraneui_keybinds_get_button(1, 16), 0);
  EXPECT_EQ(ovraneui_keybinds_get_button(1, -1), 0);
  ovraneui_keybinds_set_button(1, 16, 5);  // ignored, and no neighbour changes
  EXPECT_EQ(ovraneui_keybinds_get_button(2, 0), 27);
  EXPECT_EQ(ovraneui_keybinds_button_count(), 16);
  EXPECT_STREQ(ovraneui_keybinds_button_name(12), "l2");
  EXPECT_STREQ(ovraneui_keybinds_button_name(16), "?");
  EXPECT_STREQ(ovraneui_keybinds_button_name(-1), "?");
  EXPECT_EQ(ovraneui_keybinds_default_button(2, 13), 8);
  EXPECT_EQ(ovraneui_keybinds_default_button(3, 0), 0);
  ovraneui_keybinds_reset_player(0);
  EXPECT_EQ(ovraneui_keybinds_get_button(1, 3), 4);
}

TEST_F(KeybindsStore, PadWordOrderAndMouseNeverHeld) {
  uint8_t keys[512] = {};
  keys[29] = 1;   // Z: b, bit 11
  keys[25] = 1;   // V: r, bit 0
  keys[81] = 1;   // Down: bit 6
  keys[20] = 1;   // Q: l2, no bit
  EXPECT_EQ(ovraneui_keybinds_read_player(keys, 1), (1u << 11) | (1u << 0) | (1u << 6));
  EXPECT_EQ(ovraneui_keybinds_read_player(nullptr, 1), 0);
  ovraneui_keybinds_set_button(2, 0, 515);  // a on Mouse3
  memset(keys, 1, sizeof keys);
  uint16_t all = ovraneui_keybinds_read_player(keys, 2);
  EXPECT_EQ(all & (1u << 3), 0u);
  EXPECT_EQ(all, 0xFFFu & ~(1u << 3));
  EXPECT_EQ(ovraneui_keybinds_read_player(keys, 4), 0);  // unbound player
}

std::string g_first_open;

TEST_F(KeybindsStore, PathBesideTheSibling) {
  struct Case {
    std::string sibling, path;
  } cases[] = {
      // A long folder is kept whole: the start folder's namesake is never read instead.
      {"/" + std::string(496, 'd') + "/game", "/" + std::string(496, 'd') + "/keybinds.ini"},
      {"/" + std::string(497, 'd') + "/game", "/" + std::string(497, 'd') + "/keybinds.ini"},
      {"/" + std::string(200, 'd') + "/" + std::string(200, 'e') + "/" + std::string(200, 'f') + "/game",
       "/" + std::string(200, 'd') + "/" + std::string(200, 'e') + "/" + std::string(200, 'f') + "/keybinds.ini"},
      {"C:\\g\\x/y\\game.exe", "C:\\g\\x/y\\keybinds.ini"},
      {"a\\b/game", "a\\b/keybinds.ini"},
      {"game", "keybinds.ini"},
      {"", "keybinds.ini"},
  };
  for (const Case &c : cases) {
    g_first_open.clear();
    // Record the path read and keep everything off the disk.
    g_platform_fs.open = [](const char *path, int, mode_t) -> int {
      if (g_first_open.empty()) g_first_open = path;
      errno = ENOENT;
      return -1;
    };
    ovraneui_keybinds_init(c.sibling.c_str());
    platform_fs_restore_defaults();
    EXPECT_EQ(g_first_open, c.path) << c.sibling;
  }
  g_first_open.clear();
  g_platform_fs.open = [](const char *path, int, mode_t) -> int {
    if (g_first_open.empty()) g_first_open = path;
    errno = ENOENT;
    return -1;
  };
  ovraneui_keybinds_init(nullptr);
  platform_fs_restore_defaults();
  EXPECT_EQ(g_first_open, "keybinds.ini");
}

TEST_F(KeybindsStore, UnreadableFileIsNeitherReadNorReplaced) {
  Init("[player1]\na = Q\n");
  ASSERT_EQ(ovraneui_keybinds_get_button(1, 0), 20);
  const std::string before = "[player1]\na = W\n";
  ASSERT_TRUE(skvtest::WriteFileBytes(dir.file("keybinds.ini"), before.data(), before.size()));
  g_platform_fs.read = [](int, void *, size_t) -> ssize_t {
    errno = EIO;
    return -1;
  };
  ovraneui_keybinds_init(dir.file("game").c_str());
  platform_fs_restore_defaults();
  EXPECT_EQ(ovraneui_keybinds_get_button(1, 0), 20);
  EXPECT_EQ(skvtest::ReadText(dir.file("keybinds.ini")), before);
}

TEST_F(KeybindsStore, FailedSaveKeepsTheOldFile) {
  Init("[player1]\na = Q\n");
  ovraneui_keybinds_set_button(1, 0, 26);
  bindtest::ExpectFaultsKeepFile(dir, "keybinds.ini", "[player1]\na = Q\n", [] {
    EXPECT_EQ(bindtest::Stdout([] { ovraneui_keybinds_save(); }), "");
  });
  EXPECT_EQ(ovraneui_keybinds_get_button(1, 0), 26);  // the change stays for the next save
}

// A keybinds.ini the user made read-only (checked by its mode, so the test
// holds for root too), or a FIFO in its place, is left as it is: no
// "Wrote" line, the reason on standard error, and the change kept for a
// later save.
TEST_F(KeybindsStore, AFileThatIsNotOursToReplaceIsLeftAsItIs) {
  Init("[player1]\na = Q\n");
  const std::string path = dir.file("keybinds.ini");
  struct Case {
    const char *what;
    bool fifo;
    const char *told;
  } cases[] = {{"read-only", false, " is read-only; it was not written\n"},
               {"FIFO", true, " is not a regular file; it was not written\n"}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    unlink(path.c_str());
    if (c.fifo) {
      ASSERT_EQ(mkfifo(path.c_str(), 0644), 0);
    } else {
      ASSERT_TRUE(skvtest::WriteFileBytes(path, "[player1]\na = Q\n", 16));
      ASSERT_EQ(chmod(path.c_str(), 0444), 0);
    }
    ovraneui_keybinds_set_button(1, 0, 26);
    testing::internal::CaptureStderr();
    EXPECT_EQ(bindtest::Stdout([] { ovraneui_keybinds_save(); }), "");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "[ovu] " + path + c.told);
    struct stat st;
    ASSERT_EQ(lstat(path.c_str(), &st), 0);
    if (c.fifo) {
      EXPECT_TRUE(S_ISFIFO(st.st_mode));
    } else {
      EXPECT_EQ(st.st_mode & 0777, 0444u);
      EXPECT_EQ(skvtest::ReadText(path), "[player1]\na = Q\n");
    }
    EXPECT_EQ(skvtest::ListDir(dir.path()), std::vector<std::string>{"keybinds.ini"});
    EXPECT_EQ(ovraneui_keybinds_get_button(1, 0), 26);
  }
}

}  // namespace
