// Keyboard profiles on real temporary folders, through a SNES adapter over
// the launcher's keybinds store and a two-slot adapter over a table.
#include <SDL.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "bindings/keyboard_profiles.h"
#include "bindings/launcher_ini.h"
#include "bindings/ovraneui_keybinds.h"
#include "bindings_fixture.h"

namespace {

// --- Fixture adapters ----------------------------------------------------------------------
const char *const kSnesIds[] = {"up", "down", "left", "right", "a", "b", "x", "y", "l", "r", "start", "select"};
const int32_t kSnesIndex[] = {8, 9, 10, 11, 0, 1, 2, 3, 4, 5, 6, 7};

int32_t StoreGet(const KeyboardBindAdapter *a, const char *, int p, int row, int) {
  return ovraneui_keybinds_get_button(p + 1, a->row_index[row]);
}
int32_t StoreDefault(const KeyboardBindAdapter *a, int p, int row, int) {
  return ovraneui_keybinds_default_button(p + 1, a->row_index[row]);
}
void StoreApply(const KeyboardBindAdapter *a, const char *, int p, const int32_t *codes) {
  for (int r = 0; r < a->rows; r++) ovraneui_keybinds_set_button(p + 1, a->row_index[r], codes[r]);
  testing::internal::CaptureStdout();
  ovraneui_keybinds_save();
  testing::internal::GetCapturedStdout();
}

const KeyboardBindAdapter kSnes = {"snes",   nullptr,    nullptr,    kSnesIndex, 8,  12, 1, kSnesIds,
                                   StoreGet, StoreDefault, StoreApply, nullptr, nullptr, nullptr, nullptr, nullptr};

const char *const kDuoIds[] = {"fire", "jump"};
int32_t g_duo[2][4];  // two players, rows x slots
int32_t DuoGet(const KeyboardBindAdapter *, const char *, int p, int row, int slot) { return g_duo[p][row * 2 + slot]; }
int32_t DuoDefault(const KeyboardBindAdapter *, int, int row, int slot) { return row * 2 + slot + 4; }  // A B C D
void DuoApply(const KeyboardBindAdapter *, const char *, int p, const int32_t *codes) { memcpy(g_duo[p], codes, 16); }
const KeyboardBindAdapter kDuo = {"duo",  nullptr,    nullptr,  nullptr, 2,       2,       2,       kDuoIds,
                                  DuoGet, DuoDefault, DuoApply, nullptr, nullptr, nullptr, nullptr, nullptr};

// 32 rows of two slots: 64 keys per profile, so a few profiles carry
// every scancode in both the first and the alternate place.
const char *const kWideIds[32] = {"k0",  "k1",  "k2",  "k3",  "k4",  "k5",  "k6",  "k7",  "k8",  "k9",  "k10",
                                  "k11", "k12", "k13", "k14", "k15", "k16", "k17", "k18", "k19", "k20", "k21",
                                  "k22", "k23", "k24", "k25", "k26", "k27", "k28", "k29", "k30", "k31"};
int32_t g_wide[2][64];
int32_t WideGet(const KeyboardBindAdapter *, const char *, int p, int row, int slot) { return g_wide[p][row * 2 + slot]; }
int32_t WideDefault(const KeyboardBindAdapter *, int, int, int) { return 0; }
void WideApply(const KeyboardBindAdapter *, const char *, int p, const int32_t *codes) {
  memcpy(g_wide[p], codes, sizeof g_wide[p]);
}
const KeyboardBindAdapter kWide = {"wide",  nullptr,     nullptr,   nullptr, 2,       32,      2,       kWideIds,
                                   WideGet, WideDefault, WideApply, nullptr, nullptr, nullptr, nullptr, nullptr};

class KeyboardProfiles : public testing::Test {
 protected:
  void SetUp() override {
    // The store's file lives in this test's folder.
    testing::internal::CaptureStdout();
    ovraneui_keybinds_init(dir.file("game").c_str());
    testing::internal::GetCapturedStdout();
    for (int p = 1; p <= 8; p++) ovraneui_keybinds_reset_player(p);
    folder = dir.file("profiles/snes");
    ovu_kbp_invalidate();
  }
  std::vector<std::string> Listed() {
    char names[200][33];
    int n = ovu_kbp_list(folder.c_str(), names, 200);
    return std::vector<std::string>(names, names + n);
  }
  void Put(const std::string &name, const std::string &text) {
    mkdir(dir.file("profiles").c_str(), 0700);
    mkdir(folder.c_str(), 0700);
    ASSERT_TRUE(skvtest::WriteFileBytes(folder + "/" + name, text.data(), text.size()));
  }
  std::string InUse(int player0) {
    char out[33];
    ovu_kbp_in_use(&kSnes, folder.c_str(), "keybinds.ini", player0, out, sizeof out);
    return out;
  }
  skvtest::TempDir dir;
  std::string folder;
};

TEST(KeyboardProfileNames, CheckTable) {
  struct Case {
    const char *name;
    int result;
  } cases[] = {
      {"Default", 2},  {"DEFAULT", 2},   {"default", 2},  {"", 1},        {nullptr, 1},
      {" x", 1},       {"x.", 1},        {"x ", 1},       {".x", 1},      {"a/b", 1},
      {"a*b", 1},      {"a\\b", 1},      {"caf\xC3\xA9", 1}, {"con", 1}, {"CON.ini", 1},
      {"Lpt3", 1},     {"com0.x", 1},    {"nul", 1},      {"console", 0}, {"co", 0},
      {"lpt", 0},      {"comx", 0},      {"x.con", 0},    {"Arcade", 0},  {"My (2) + v1.0_b-c", 0},
      {"Default2", 0}, {"..", 1},
  };
  for (const Case &c : cases) EXPECT_EQ(ovu_kbp_check_name(c.name), c.result) << (c.name ? c.name : "null");
  EXPECT_EQ(ovu_kbp_check_name(std::string(32, 'a').c_str()), 0);
  EXPECT_EQ(ovu_kbp_check_name(std::string(33, 'a').c_str()), 1);
}

TEST(KeyboardProfileFolder, VariablesAndConfigHome) {
  const char *saved_home = getenv("HOME");
  std::string home = saved_home ? saved_home : "";
  unsetenv("OVRANE_UI_KEYBOARD_PROFILES_DIR");
  unsetenv("XDG_CONFIG_HOME");
  setenv("HOME", "/home/u", 1);
  char out[256];
  ASSERT_EQ(ovu_kbp_dir(&kSnes, out, sizeof out), 1);
  EXPECT_STREQ(out, "/home/u/.config/ovrane-ui/keyboard-profiles/snes");
  setenv("XDG_CONFIG_HOME", "relative", 1);  // not absolute: ignored
  ovu_kbp_dir(&kSnes, out, sizeof out);
  EXPECT_STREQ(out, "/home/u/.config/ovrane-ui/keyboard-profiles/snes");
  setenv("XDG_CONFIG_HOME", "/cfg", 1);
  ovu_kbp_dir(&kSnes, out, sizeof out);
  EXPECT_STREQ(out, "/cfg/ovrane-ui/keyboard-profiles/snes");
  setenv("OVRANE_UI_KEYBOARD_PROFILES_DIR", "/kp", 1);
  ovu_kbp_dir(&kSnes, out, sizeof out);
  EXPECT_STREQ(out, "/kp/snes");
  KeyboardBindAdapter own = kSnes;
  own.profiles_env = "KBP_TEST_OWN_DIR";
  setenv("KBP_TEST_OWN_DIR", "/own", 1);
  ovu_kbp_dir(&own, out, sizeof out);
  EXPECT_STREQ(out, "/own");
  unsetenv("KBP_TEST_OWN_DIR");
  unsetenv("OVRANE_UI_KEYBOARD_PROFILES_DIR");
  own.profiles_subdir = "vendor/kb";
  ovu_kbp_dir(&own, out, sizeof out);
  EXPECT_STREQ(out, "/cfg/vendor/kb");
  // Too long for the buffer, no system id, or no folder at all: 0 and empty.
  EXPECT_EQ(ovu_kbp_dir(&kSnes, out, 10), 0);
  EXPECT_STREQ(out, "");
  own = kSnes;
  own.system_id = "";
  EXPECT_EQ(ovu_kbp_dir(&own, out, sizeof out), 0);
  unsetenv("XDG_CONFIG_HOME");
  unsetenv("HOME");
  strcpy(out, "x");
  EXPECT_EQ(ovu_kbp_dir(&kSnes, out, sizeof out), 0);
  EXPECT_STREQ(out, "");
  EXPECT_EQ(ovu_kbp_dir(nullptr, out, sizeof out), 0);
  if (saved_home) setenv("HOME", home.c_str(), 1);
}

TEST_F(KeyboardProfiles, SaveOverwriteRenameDelete) {
  ovraneui_keybinds_set_button(2, 0, 515);  // player index 1: a on Mouse3
  ASSERT_EQ(ovu_kbp_save_as(&kSnes, folder.c_str(), "Arcade", "keybinds.ini", 1, 0), 0);
  EXPECT_EQ(skvtest::ReadText(folder + "/Arcade.ini"),
            "# snes keyboard profile: one player's keys. The file name is the\n"
            "# profile's name. Values are SDL key names, which name a key by its\n"
            "# place on the keyboard; \"None\" leaves an input unbound.\n"
            "\n[player1]\n"
            "up        = Up\ndown      = Down\nleft      = Left\nright     = Right\n"
            "a         = Mouse3\nb         = Z\nx         = S\ny         = A\n"
            "l         = C\nr         = V\nstart     = Return\nselect    = Right Shift\n");
  EXPECT_EQ(ovu_kbp_save_as(&kSnes, folder.c_str(), "arcade", "keybinds.ini", 1, 0), 3);
  ovraneui_keybinds_set_button(2, 0, 4);
  EXPECT_EQ(ovu_kbp_save_as(&kSnes, folder.c_str(), "arcade", "keybinds.ini", 1, 1), 0);
  EXPECT_EQ(skvtest::ListDir(folder), std::vector<std::string>{"Arcade.ini"});
  EXPECT_NE(skvtest::ReadText(folder + "/Arcade.ini").find("a         = A\n"), std::string::npos);
  EXPECT_EQ(ovu_kbp_save_as(&kSnes, folder.c_str(), "Default", "keybinds.ini", 1, 1), 2);
  EXPECT_EQ(ovu_kbp_save_as(&kSnes, folder.c_str(), "../up", "keybinds.ini", 1, 1), 1);
  EXPECT_EQ(ovu_kbp_save_as(&kSnes, folder.c_str(), "x", "keybinds.ini", 8, 1), 6);
  EXPECT_EQ(ovu_kbp_save_as(&kSnes, "", "x", "keybinds.ini", 0, 1), 6);
  ASSERT_EQ(ovu_kbp_save_as(&kSnes, folder.c_str(), "Beta", "keybinds.ini", 0, 0), 0);
  EXPECT_EQ(Listed(), (std::vector<std::string>{"Default", "Arcade", "Beta"}));

  struct Case {
    const char *from, *to;
    int result;
    std::vector<std::string> files;
  } cases[] = {
      {"Arcade", "ARCADE", 0, {"ARCADE.ini", "Beta.ini"}},  // a change of case moves the file
      {"arcade", "ARCADE", 0, {"ARCADE.ini", "Beta.ini"}},  // the same path: nothing touched
      {"ARCADE", "beta", 3, {"ARCADE.ini", "Beta.ini"}},
      {"Default", "X", 2, {"ARCADE.ini", "Beta.ini"}},
      {"ARCADE", "default", 2, {"ARCADE.ini", "Beta.ini"}},
      {"ARCADE", "a/b", 1, {"ARCADE.ini", "Beta.ini"}},
      {"con", "X", 1, {"ARCADE.ini", "Beta.ini"}},
      {"Gone", "X", 4, {"ARCADE.ini", "Beta.ini"}},
      {"ARCADE", "Gamma", 0, {"Beta.ini", "Gamma.ini"}},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(ovu_kbp_rename(folder.c_str(), c.from, c.to), c.result) << c.from << " -> " << c.to;
    EXPECT_EQ(skvtest::ListDir(folder), c.files) << c.from << " -> " << c.to;
  }
  EXPECT_EQ(ovu_kbp_delete(folder.c_str(), "DEFAULT"), 2);
  EXPECT_EQ(ovu_kbp_delete(folder.c_str(), "a*"), 1);
  EXPECT_EQ(ovu_kbp_delete(folder.c_str(), "Nope"), 4);
  EXPECT_EQ(ovu_kbp_delete(folder.c_str(), "gamma"), 0);
  EXPECT_EQ(skvtest::ListDir(folder), std::vector<std::string>{"Beta.ini"});
}

// Save as with Replace renames a new file over the profile: one the player
// made read-only, or a FIFO or folder at the name, keeps what it holds and
// the result says why, listed or not.
TEST_F(KeyboardProfiles, SaveKeepsWhatIsNotAProfileToReplace) {
  struct Case {
    const char *what;
    int overwrite, result;
  } cases[] = {
      {"read-only", 1, kKbpReadOnly},
      {"fifo", 1, kKbpNotAFile},
      {"folder", 0, kKbpNotAFile},  // a folder is never listed: no Replace asked
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    skvtest::TempDir own;
    const std::string f = own.file("snes"), target = f + "/Kept.ini";
    ASSERT_EQ(mkdir(f.c_str(), 0700), 0);
    struct stat before {};
    if (!strcmp(c.what, "read-only")) {
      ASSERT_TRUE(skvtest::WriteFileBytes(target, "[player1]\n", 10));
      ASSERT_EQ(chmod(target.c_str(), 0444), 0);
    } else if (!strcmp(c.what, "fifo")) {
      ASSERT_EQ(mkfifo(target.c_str(), 0600), 0);
    } else {
      ASSERT_EQ(mkdir(target.c_str(), 0700), 0);
    }
    ASSERT_EQ(stat(target.c_str(), &before), 0);
    ovraneui_keybinds_set_button(1, 0, 20);
    EXPECT_EQ(ovu_kbp_save_as(&kSnes, f.c_str(), "Kept", "keybinds.ini", 0, c.overwrite), c.result);
    struct stat after {};
    ASSERT_EQ(stat(target.c_str(), &after), 0);
    EXPECT_EQ(after.st_ino, before.st_ino) << "the name still holds what it held";
    EXPECT_EQ(after.st_mode, before.st_mode);
    EXPECT_EQ(skvtest::ListDir(f), std::vector<std::string>{"Kept.ini"}) << "no temporary file stays";
    if (!strcmp(c.what, "read-only")) EXPECT_EQ(skvtest::ReadText(target), "[player1]\n");
  }
}

TEST_F(KeyboardProfiles, ListingRulesAndLimit) {
  Put("b.ini", "");
  Put("B.INI", "");
  Put("a.Ini", "");
  Put("con.ini", "");            // a device name
  Put("x.txt", "");
  Put(".ini", "");               // no stem
  Put(std::string(33, 'n') + ".ini", "");  // stem too long
  mkdir((folder + "/dir.ini").c_str(), 0700);
  EXPECT_EQ(Listed(), (std::vector<std::string>{"Default", "a", "B", "b"}));
  char one[1][33];
  EXPECT_EQ(ovu_kbp_list(folder.c_str(), one, 1), 1);
  EXPECT_STREQ(one[0], "Default");
  EXPECT_EQ(ovu_kbp_list(folder.c_str(), nullptr, 5), 0);
  EXPECT_EQ(ovu_kbp_list(folder.c_str(), one, 0), 0);
  EXPECT_EQ(ovu_kbp_list("", one, 1), 1);
  for (int i = 0; i < 140; i++) Put("p" + std::to_string(i) + ".ini", "");
  EXPECT_EQ(Listed().size(), 129u);
}

// Linux lets a folder others share hold names that differ only in letter
// case: two pairs of them, and a profile whose extension is upper case,
// each file with its own key on a.  Every row acts on the file it was
// listed from, a name typed picks exactly that name first, and a name two
// files answer to alike is refused; no other file changes by a byte.
TEST_F(KeyboardProfiles, EachRowActsOnItsOwnFileAndANameTwoFilesShareIsRefused) {
  struct File {
    const char *name;
    const char *key;
    int32_t code;
  } const files[] = {{"Arcade.ini", "A", 4}, {"ARCADE.ini", "B", 5}, {"Pad.ini", "C", 6},
                     {"Pad.Ini", "D", 7},    {"Solo.INI", "E", 8}};
  auto fixture = [&] {
    std::filesystem::remove_all(folder);
    for (const File &f : files) Put(f.name, std::string("[player1]\na = ") + f.key + "\n");
  };
  auto bytes = [&] {
    std::map<std::string, std::string> all;
    for (const std::string &n : skvtest::ListDir(folder)) all[n] = skvtest::ReadText(folder + "/" + n);
    return all;
  };
  auto key = [] { return ovraneui_keybinds_get_button(1, 0); };  // player 1's a
  fixture();
  char names[8][33], listed_files[8][kKbpFileSize];
  ASSERT_EQ(ovu_kbp_list(folder.c_str(), names, 8, listed_files), 6);
  const std::vector<std::string> rows(names + 1, names + 6), row_files(listed_files + 1, listed_files + 6);
  EXPECT_EQ(rows, (std::vector<std::string>{"ARCADE", "Arcade", "Pad", "Pad", "Solo"}));
  EXPECT_EQ(row_files, (std::vector<std::string>{"ARCADE.ini", "Arcade.ini", "Pad.Ini", "Pad.ini", "Solo.INI"}));
  EXPECT_STREQ(listed_files[0], "") << "Default is no file";
  const std::map<std::string, std::string> whole = bytes();
  auto code_of = [&](const std::string &file) {
    for (const File &f : files)
      if (file == f.name) return f.code;
    return -1;
  };
  for (size_t r = 0; r < rows.size(); r++) {
    SCOPED_TRACE(row_files[r]);
    const char *name = rows[r].c_str(), *file = row_files[r].c_str();
    // Load, and the keys in use are found in that row's own file.
    ovraneui_keybinds_reset_player(1);
    ASSERT_EQ(ovu_kbp_load(&kSnes, folder.c_str(), name, "keybinds.ini", 0, file), kKbpDone);
    EXPECT_EQ(key(), code_of(file));
    EXPECT_EQ(InUse(0), rows[r]);
    EXPECT_EQ(bytes(), whole);
    // Rename moves that file alone.
    ASSERT_EQ(ovu_kbp_rename(folder.c_str(), name, "Moved", file), kKbpDone);
    std::map<std::string, std::string> want = whole;
    want["Moved.ini"] = want[file];
    want.erase(file);
    EXPECT_EQ(bytes(), want);
    fixture();
    // Delete removes that file alone.
    ASSERT_EQ(ovu_kbp_delete(folder.c_str(), name, file), kKbpDone);
    want = whole;
    want.erase(file);
    EXPECT_EQ(bytes(), want);
    fixture();
    // Saved over, that file alone takes the keys.
    ovraneui_keybinds_set_button(1, 0, 9);
    ASSERT_EQ(ovu_kbp_save_as(&kSnes, folder.c_str(), name, "keybinds.ini", 0, 1, file), kKbpDone);
    std::map<std::string, std::string> now = bytes();
    EXPECT_NE(now[file].find("a         = F\n"), std::string::npos) << now[file];
    now[file] = whole.at(file);
    EXPECT_EQ(now, whole);
    fixture();
  }
  // A name typed: exactly that name, else the one file of that name in
  // another case; two files that answer alike are never chosen between.
  struct Typed {
    const char *name;
    int result;
    const char *file;  // the file it acts on, when it does
  } const typed[] = {
      {"Arcade", kKbpDone, "Arcade.ini"}, {"ARCADE", kKbpDone, "ARCADE.ini"}, {"arcade", kKbpAmbiguous, nullptr},
      {"Pad", kKbpAmbiguous, nullptr},    {"PAD", kKbpAmbiguous, nullptr},    {"Solo", kKbpDone, "Solo.INI"},
      {"solo", kKbpDone, "Solo.INI"},     {"Nope", kKbpMissing, nullptr},
  };
  for (const Typed &t : typed) {
    SCOPED_TRACE(t.name);
    ovraneui_keybinds_reset_player(1);
    const int32_t before = key();
    EXPECT_EQ(ovu_kbp_load(&kSnes, folder.c_str(), t.name, "keybinds.ini", 0), t.result);
    EXPECT_EQ(key(), t.file ? code_of(t.file) : before);
    EXPECT_EQ(ovu_kbp_delete(folder.c_str(), t.name), t.result);
    std::map<std::string, std::string> want = whole;
    if (t.file) want.erase(t.file);
    EXPECT_EQ(bytes(), want);
    fixture();
    // Save as without Replace: a name a file answers to exists, one two
    // answer to is refused, a new one is made.
    const int saved = ovu_kbp_save_as(&kSnes, folder.c_str(), t.name, "keybinds.ini", 0, 0);
    EXPECT_EQ(saved, t.result == kKbpDone ? kKbpExists : t.result == kKbpAmbiguous ? kKbpAmbiguous : kKbpDone);
    want = whole;
    if (saved == kKbpDone) want["Nope.ini"] = bytes()["Nope.ini"];
    EXPECT_EQ(bytes(), want);
    fixture();
  }
  // A new name another file answers to in any letter case is taken.
  EXPECT_EQ(ovu_kbp_rename(folder.c_str(), "Arcade", "arcade", "Arcade.ini"), kKbpExists);
  EXPECT_EQ(ovu_kbp_rename(folder.c_str(), "Pad", "Pad", "Pad.Ini"), kKbpExists);
  EXPECT_EQ(ovu_kbp_rename(folder.c_str(), "Solo", "Solo", "Solo.INI"), kKbpDone);  // its own name: left as it is
  EXPECT_EQ(ovu_kbp_rename(folder.c_str(), "Arcade", "Moved", "Gone.ini"), kKbpMissing);
  EXPECT_EQ(bytes(), whole);
}

TEST_F(KeyboardProfiles, LoadingFilesAndSections) {
  Put("P3.ini", "[player3]\nup = W\n");
  Put("Keyless.ini", "# nothing\n[player1]\nfoo = W\n");
  Put("Odd.ini", "[player1]\r\n  UP =  Blorp  \r\nDown = lalt\nleft = mouse2\n[ player2 ]\nup = X\n");
  EXPECT_EQ(ovu_kbp_load(&kSnes, folder.c_str(), "p3", "keybinds.ini", 0), 5);
  EXPECT_EQ(ovraneui_keybinds_get_button(1, 8), 82);
  EXPECT_EQ(ovu_kbp_load(&kSnes, folder.c_str(), "P3", "keybinds.ini", 2), 0);
  EXPECT_EQ(ovraneui_keybinds_get_button(3, 8), 26);  // W
  EXPECT_EQ(ovraneui_keybinds_get_button(3, 9), 0);   // player 3's default: unbound
  EXPECT_EQ(ovu_kbp_load(&kSnes, folder.c_str(), "Keyless", "keybinds.ini", 0), 5);
  EXPECT_EQ(ovu_kbp_load(&kSnes, folder.c_str(), "Gone", "keybinds.ini", 0), 4);
  EXPECT_EQ(ovu_kbp_load(&kSnes, folder.c_str(), "../x", "keybinds.ini", 0), 1);
  // Unknown names unbind; lalt is a profile alias; the SNES adapter reads
  // mouse names; player 2 has no section of its own and reads player1's.
  EXPECT_EQ(ovu_kbp_load(&kSnes, folder.c_str(), "odd", "keybinds.ini", 1), 0);
  EXPECT_EQ(ovraneui_keybinds_get_button(2, 8), 0);
  EXPECT_EQ(ovraneui_keybinds_get_button(2, 9), 226);
  EXPECT_EQ(ovraneui_keybinds_get_button(2, 10), 514);
  EXPECT_EQ(ovraneui_keybinds_get_button(2, 0), 27);  // untouched rows keep the defaults
  // Default restores the defaults.
  EXPECT_EQ(ovu_kbp_load(&kSnes, folder.c_str(), "default", "keybinds.ini", 1), 0);
  EXPECT_EQ(ovraneui_keybinds_get_button(2, 8), 82);
  // Any file loads without being copied anywhere.
  std::string loose = dir.file("loose.cfg");
  ASSERT_TRUE(skvtest::WriteFileBytes(loose, "[player1]\nstart = Q\n", 20));
  std::vector<std::string> before = skvtest::ListDir(dir.path());
  EXPECT_EQ(ovu_kbp_load_file(&kSnes, "keybinds.ini", 0, loose.c_str()), 1);
  EXPECT_EQ(ovraneui_keybinds_get_button(1, 6), 20);
  EXPECT_EQ(skvtest::ListDir(dir.path()), before);
  EXPECT_EQ(ovu_kbp_load_file(&kSnes, "keybinds.ini", 0, dir.file("none.ini").c_str()), 0);
  EXPECT_EQ(ovu_kbp_load_file(&kSnes, "keybinds.ini", 0, ""), 0);
  EXPECT_EQ(ovu_kbp_load_file(nullptr, "keybinds.ini", 0, loose.c_str()), 0);
  // A listed profile that cannot be read is not said to hold no keys, and
  // its reason outlives a scan of the folder that reads the others.
  ASSERT_EQ(truncate((folder + "/Keyless.ini").c_str(), off_t(kSettingsFileMaxBytes) + 1), 0);
  EXPECT_EQ(ovu_kbp_load(&kSnes, folder.c_str(), "Keyless", "keybinds.ini", 0), kKbpFailed);
  const std::string why = ovu_kbp_last_refusal();
  EXPECT_NE(why.find("bytes, more than the"), std::string::npos) << why;
  char in_use[64];
  ovu_kbp_in_use(&kSnes, folder.c_str(), "keybinds.ini", 0, in_use, sizeof in_use);
  EXPECT_EQ(ovu_kbp_last_refusal(), why);
}

TEST_F(KeyboardProfiles, TwoSlotsWriteAndReadAlternates) {
  memset(g_duo, 0, sizeof g_duo);
  g_duo[0][0] = 44;   // fire: Space, alternate Mouse1 (a plain scancode name here)
  g_duo[0][1] = 513;
  g_duo[0][2] = 4;    // jump: A, no alternate
  std::string f = dir.file("duo");
  ASSERT_EQ(ovu_kbp_save_as(&kDuo, f.c_str(), "Two", "", 0, 0), 0);
  EXPECT_EQ(skvtest::ReadText(f + "/Two.ini"),
            "# duo keyboard profile: one player's keys. The file name is the\n"
            "# profile's name. Values are SDL key names, which name a key by its\n"
            "# place on the keyboard; \"None\" leaves an input unbound; a second name after a comma is the "
            "alternate key.\n\n[player1]\nfire      = Space, None\njump      = A\n");
  const std::string alt = "[player2]\nfire = B, C\njump = D\nFIRE = Mouse1, E\n";
  ASSERT_TRUE(skvtest::WriteFileBytes(f + "/Alt.ini", alt.data(), alt.size()));
  EXPECT_EQ(ovu_kbp_load(&kDuo, f.c_str(), "alt", "", 1), 0);
  EXPECT_EQ(g_duo[1][0], 0);   // mouse names are the SNES profile's only
  EXPECT_EQ(g_duo[1][1], 8);   // E
  EXPECT_EQ(g_duo[1][2], 7);   // D
  EXPECT_EQ(g_duo[1][3], 0);   // no comma: no alternate
}

TEST_F(KeyboardProfiles, InUseFollowsKeysAndGeneration) {
  EXPECT_EQ(InUse(0), "Default");
  ovraneui_keybinds_set_button(1, 0, 20);
  EXPECT_EQ(InUse(0), "");
  ASSERT_EQ(ovu_kbp_save_as(&kSnes, folder.c_str(), "Zed", "keybinds.ini", 0, 0), 0);
  ASSERT_EQ(ovu_kbp_save_as(&kSnes, folder.c_str(), "Alpha", "keybinds.ini", 0, 0), 0);
  EXPECT_EQ(InUse(0), "Alpha");  // the first in list order
  char small[3];
  EXPECT_EQ(ovu_kbp_in_use(&kSnes, folder.c_str(), "keybinds.ini", 0, small, sizeof small), 1);
  EXPECT_STREQ(small, "Al");
  // A file added outside the program is seen only after invalidate.
  Put("Aardvark.ini", skvtest::ReadText(folder + "/Alpha.ini"));
  EXPECT_EQ(InUse(0), "Alpha");
  ovu_kbp_invalidate();
  EXPECT_EQ(InUse(0), "Aardvark");
  // A change of keys is seen at once; another folder is another answer.
  ovraneui_keybinds_set_button(1, 0, 27);
  EXPECT_EQ(InUse(0), "Default");
  ovraneui_keybinds_set_button(1, 0, 20);
  char out[33] = "x";
  EXPECT_EQ(ovu_kbp_in_use(&kSnes, dir.file("elsewhere").c_str(), "keybinds.ini", 0, out, sizeof out), 0);
  EXPECT_STREQ(out, "");
  EXPECT_EQ(ovu_kbp_in_use(&kSnes, folder.c_str(), "keybinds.ini", 8, out, sizeof out), 0);
}

TEST_F(KeyboardProfiles, FailedSaveLeavesNoTemporaryFile) {
  ASSERT_EQ(ovu_kbp_save_as(&kSnes, folder.c_str(), "Arcade", "keybinds.ini", 0, 0), 0);
  const std::string before = skvtest::ReadText(folder + "/Arcade.ini");
  ovraneui_keybinds_set_button(1, 0, 20);
  skvtest::TempDir unused;
  for (const bindtest::WriteFault &fault : bindtest::WriteFaults()) {
    fault.install();
    int result = ovu_kbp_save_as(&kSnes, folder.c_str(), "Arcade", "keybinds.ini", 0, 1);
    platform_fs_restore_defaults();
    EXPECT_EQ(result, 6) << fault.step;
    EXPECT_EQ(skvtest::ReadText(folder + "/Arcade.ini"), before) << fault.step;
    EXPECT_EQ(skvtest::ListDir(folder), std::vector<std::string>{"Arcade.ini"}) << fault.step;
  }
}

// The result of a rename says where the file is: a folder that cannot be
// synced after the move still has the profile under its new name, and a
// move the file system refuses leaves it under the old one.
TEST_F(KeyboardProfiles, RenameResultFollowsTheMove) {
  ASSERT_EQ(ovu_kbp_save_as(&kSnes, folder.c_str(), "Arcade", "keybinds.ini", 0, 0), 0);
  struct Case {
    const char *fault, *to;
    void (*install)();
    int result;
    std::vector<std::string> files;
  } cases[] = {
      {"folder sync fails", "Beta",
       [] {
         g_platform_fs.fsync = [](int) -> int {
           errno = EIO;
           return -1;
         };
       },
       0, {"Beta.ini"}},
      {"move refused", "Gamma",
       [] {
         g_platform_fs.rename_noreplace = [](const char *, const char *) -> int {
           errno = EACCES;
           return -1;
         };
       },
       6, {"Beta.ini"}},
  };
  const char *from = "Arcade";
  for (const Case &c : cases) {
    c.install();
    int result = ovu_kbp_rename(folder.c_str(), from, c.to);
    platform_fs_restore_defaults();
    EXPECT_EQ(result, c.result) << c.fault;
    EXPECT_EQ(skvtest::ListDir(folder), c.files) << c.fault;
    if (result == 0) from = c.to;
  }
  EXPECT_EQ(Listed(), (std::vector<std::string>{"Default", "Beta"}));
}

TEST_F(KeyboardProfiles, EveryScancodeNameRoundTrips) {
  std::vector<int32_t> named;
  for (int c = 1; c < SDL_NUM_SCANCODES; c++) {
    const char *n = SDL_GetScancodeName(SDL_Scancode(c));
    if (n && n[0]) named.push_back(c);
  }
  ASSERT_GT(named.size(), 200u);
  const std::string f = dir.file("wide");
  for (size_t at = 0, round = 0; at < named.size(); at += 64, round++) {
    memset(g_wide, 0, sizeof g_wide);
    // Each key once in the first place and once as the alternate.
    for (size_t i = 0; i < 64; i++) {
      size_t k = at + (i % 2 ? i - 1 : i + 1);
      g_wide[0][i] = k < named.size() ? named[k] : 0;
    }
    const std::string name = "Round" + std::to_string(round);
    ASSERT_EQ(ovu_kbp_save_as(&kWide, f.c_str(), name.c_str(), "", 0, 0), 0);
    ASSERT_EQ(ovu_kbp_load(&kWide, f.c_str(), name.c_str(), "", 1), 0);
    EXPECT_EQ(ovu_kbp_last_dropped(), 0);
    for (size_t i = 0; i < 64; i++) {
      if (!g_wide[0][i]) continue;
      // Two scancodes share the name "Return": a name, not a code, comes back.
      EXPECT_STREQ(SDL_GetScancodeName(SDL_Scancode(g_wide[1][i])), SDL_GetScancodeName(SDL_Scancode(g_wide[0][i])))
          << "code " << g_wide[0][i] << " in slot " << i % 2;
    }
  }
  // The names SDL spells with a comma or '#' are written as their aliases.
  memset(g_wide, 0, sizeof g_wide);
  g_wide[0][0] = SDL_SCANCODE_COMMA;
  g_wide[0][1] = SDL_SCANCODE_KP_COMMA;
  g_wide[0][2] = SDL_SCANCODE_NONUSHASH;
  g_wide[0][3] = SDL_SCANCODE_KP_HASH;
  ASSERT_EQ(ovu_kbp_save_as(&kWide, f.c_str(), "Marks", "", 0, 0), 0);
  const std::string text = skvtest::ReadText(f + "/Marks.ini");
  EXPECT_NE(text.find("k0        = Comma, Keypad Comma\nk1        = Hash, Keypad Hash\n"), std::string::npos) << text;
}

// Files from before the aliases, and names a load does not know.
TEST_F(KeyboardProfiles, OlderCommaNamesLoadAndUnknownNamesAreCounted) {
  const std::string f = dir.file("wide");
  mkdir(f.c_str(), 0700);
  struct Case {
    const char *value;
    int32_t first, second;
    int dropped;
  } cases[] = {
      {",", SDL_SCANCODE_COMMA, 0, 0},
      {"Keypad ,", SDL_SCANCODE_KP_COMMA, 0, 0},
      {",, X", SDL_SCANCODE_COMMA, SDL_SCANCODE_X, 0},
      {"Keypad ,, Keypad ,", SDL_SCANCODE_KP_COMMA, SDL_SCANCODE_KP_COMMA, 0},
      {"X, ,", SDL_SCANCODE_X, SDL_SCANCODE_COMMA, 0},
      {"comma, keypad hash", SDL_SCANCODE_COMMA, SDL_SCANCODE_KP_HASH, 0},
      {"X, None", SDL_SCANCODE_X, 0, 0},
      {"Blorp, X", 0, SDL_SCANCODE_X, 1},
      {"Blorp, Zorp", 0, 0, 2},
      {"X, Y, Z", SDL_SCANCODE_X, 0, 1},  // "Y, Z" names no key
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.value);
    const std::string body = std::string("[player1]\nk0 = ") + c.value + "\nk1 = A\n";
    ASSERT_TRUE(skvtest::WriteFileBytes(f + "/Old.ini", body.data(), body.size()));
    memset(g_wide, 0, sizeof g_wide);
    ASSERT_EQ(ovu_kbp_load(&kWide, f.c_str(), "Old", "", 0), 0);
    EXPECT_EQ(g_wide[0][0], c.first);
    EXPECT_EQ(g_wide[0][1], c.second);
    EXPECT_EQ(g_wide[0][2], SDL_SCANCODE_A);
    EXPECT_EQ(ovu_kbp_last_dropped(), c.dropped);
    // The same count after a load of a loose file; Default and a refused
    // load leave none.
    EXPECT_EQ(ovu_kbp_load_file(&kWide, "", 0, (f + "/Old.ini").c_str()), 1);
    EXPECT_EQ(ovu_kbp_last_dropped(), c.dropped);
    EXPECT_EQ(ovu_kbp_load(&kWide, f.c_str(), "Default", "", 0), 0);
    EXPECT_EQ(ovu_kbp_last_dropped(), 0);
  }
  // Only the applied section counts.
  const std::string two = "[player2]\nk0 = Blorp\n[player1]\nk0 = X\n";
  ASSERT_TRUE(skvtest::WriteFileBytes(f + "/Two.ini", two.data(), two.size()));
  ASSERT_EQ(ovu_kbp_load(&kWide, f.c_str(), "Two", "", 0), 0);
  EXPECT_EQ(ovu_kbp_last_dropped(), 0);
  ASSERT_EQ(ovu_kbp_load(&kWide, f.c_str(), "Two", "", 1), 0);
  EXPECT_EQ(ovu_kbp_last_dropped(), 1);
  EXPECT_EQ(ovu_kbp_load(&kWide, f.c_str(), "Gone", "", 1), 4);
  EXPECT_EQ(ovu_kbp_last_dropped(), 0);
}

}  // namespace
