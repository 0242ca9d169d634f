// The binding load of a launcher run, hotkeys, player defaults, the
// keyboard-profile front end and the PlayStation pad housekeeping.
#include <SDL.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <iterator>
#include <filesystem>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "binds_fixture.h"
#include "bindings/keyboard_profiles.h"
#include "env_var.h"
#include "host/config.h"
#include "platform/fs.h"
#include "support/fs_fault.h"
#include "support/read_only_mount.h"
#include "shell/launcher_sources.h"

namespace {

using bindtest::BindsTest;
using bindtest::ProfileById;

const char *const kDefaults[21] = {"Alt+Return", "Ctrl+R", "Shift+P", "P",  "Tab", "",       "",
                                   "Keypad +",   "Keypad -", "F",     "R",  "",    "",       "",
                                   "F8",         "F7",     "Ctrl+L",  "F9", "F5",  "Shift+F5", "PrintScreen"};

std::vector<std::string> Labels(const LauncherModel *m) {
  std::vector<std::string> out;
  for (const auto &l : m->hotkey_label) out.push_back(l);
  return out;
}

TEST_F(BindsTest, KeyMapReading) {
  const std::string long_value(100, 'v');
  struct Case {
    const char *what;
    std::string config;
    int row;
    std::string label;
  } cases[] = {
      {"no [KeyMap]", "[Sound]\nReset = F2\n", 1, "Ctrl+R"},
      {"a value", "[KeyMap]\nRewind = F12\n", 14, "F12"},
      {"None", "[KeyMap]\nRewind = None\n", 14, "(unbound)"},
      {"empty", "[KeyMap]\nRewind =\n", 14, "(unbound)"},
      {"(UNBOUND)", "[KeyMap]\nRewind = (UNBOUND)\n", 14, "(unbound)"},
      {"a comment after the value", "[KeyMap]\nRewind = F12   # the host's\n", 14, "F12"},
      {"the later line wins", "[KeyMap]\nFullscreen = F11\nFullscreen = Alt+F\n", 0, "Alt+F"},
      {"lower-case header", "[keymap]\nReset = Ctrl+T\n", 1, "Ctrl+T"},
      {"key case ignored", "[KeyMap]\nRESET = Ctrl+T\n", 1, "Ctrl+T"},
      {"a longer header name", "[KeyMapX]\nReset = Ctrl+T\n", 1, "Ctrl+R"},
      {"another section ends it", "[KeyMap]\n[Sound]\nReset = Ctrl+T\n", 1, "Ctrl+R"},
      {"repeated sections", "[KeyMap]\nReset = A\n[Sound]\n[KeyMap]\nReset = B\n", 1, "B"},
      {"a '#' line is dropped", "[KeyMap]\n# Reset = Ctrl+T\n", 1, "Ctrl+R"},
      {"blanks and CR LF", "  [KeyMap]\r\n\t Reset \t=  Ctrl+T \t\r\n", 1, "Ctrl+T"},
      {"unvalidated, cut to 31", "[KeyMap]\nReset = " + long_value + "\n", 1, std::string(31, 'v')},
      {"a NUL inside the value", std::string("[KeyMap]\nReset = A\0B\n", 21), 1, "A"},
      {"no '=' line", "[KeyMap]\nReset\n", 1, "Ctrl+R"},
      {"an unknown key", "[KeyMap]\nFooBar = F1\n", 1, "Ctrl+R"},
  };
  for (const Case &c : cases) {
    ASSERT_TRUE(skvtest::WriteFileBytes(dir_.path("config.ini"), c.config.data(), c.config.size()));
    Load();
    EXPECT_EQ(model_->hotkey_label[c.row], c.label) << c.what;
  }
  // Without config.ini every row shows the launcher default.
  remove(dir_.path("config.ini").c_str());
  Load();
  EXPECT_EQ(Labels(model_.get()), std::vector<std::string>(kDefaults, kDefaults + 21));
}

// The paths a run names are the caller's only until the run ends; the
// bindings go on reading and writing through them afterwards.
TEST_F(BindsTest, LoadKeepsItsOwnCopiesOfThePaths) {
  std::string config = dir_.path("config.ini"), binds = dir_.path("mine.ini");
  Quiet([&] { launcher_binds_load(model_.get(), config.c_str(), binds.c_str()); });
  // The caller's texts are reused for something else, as a finished run's are.
  std::fill(config.begin(), config.end(), 'x');
  std::fill(binds.begin(), binds.end(), 'y');
  launcher_binds_set_hotkey(model_.get(), 1, SDLK_F2, 0);
  EXPECT_NE(File("config.ini").find("Reset = F2\n"), std::string::npos);
  ASSERT_NE(g_launcher_keybinds_path, nullptr);
  EXPECT_EQ(std::string(g_launcher_keybinds_path), dir_.path("mine.ini"));
  Quiet([&] { launcher_binds_load(model_.get(), nullptr, nullptr); });
  EXPECT_EQ(g_launcher_config_path, nullptr);
  EXPECT_EQ(g_launcher_keybinds_path, nullptr);
}

TEST_F(BindsTest, PsxAssistKeysFromKeyMap) {
  model_->desc.assist_action_count = 3;
  model_->settings.assist_keys[3] = 7;
  Use("psx");
  EXPECT_EQ(std::vector<int32_t>(model_->settings.assist_keys, model_->settings.assist_keys + 4),
            (std::vector<int32_t>{65, 64, 43, 7}));
  EXPECT_EQ(model_->assist_default_keys[2], 43);
  std::string config = "[KeyMap]\nrewind = Space\nSaveStateMenu = Ctrl+S\nTurbo = A,B\nTurboToggle = F1\n";
  ASSERT_TRUE(skvtest::WriteFileBytes(config_, config.data(), config.size()));
  Load();
  EXPECT_EQ(std::vector<int32_t>(model_->settings.assist_keys, model_->settings.assist_keys + 4),
            (std::vector<int32_t>{44, 0, 0, 7}));  // action 3 is beyond the count
  EXPECT_STREQ(model_->hotkey_label[14], "Space");  // a hotkey row as well
  config = "[KeyMap]\nRewind = NoSuchKey\n";
  ASSERT_TRUE(skvtest::WriteFileBytes(config_, config.data(), config.size()));
  Load();
  EXPECT_EQ(model_->settings.assist_keys[0], 0);
}

TEST_F(BindsTest, LoadOpensTheActiveStore) {
  // What opening each store leaves in the folder: the files it creates.
  struct Case {
    const char *id;
    std::string changed;
    std::vector<std::pair<const char *, const char *>> rows;  // file, text it begins with
  } cases[] = {
      {"psx", "keybinds.ini;input.ini;",
       {{"keybinds.ini", "# PSXOvrane Keyboard Keybinds"}, {"input.ini", "; PSXOvrane input mapping."}}},
      {"ps2", "keybinds.ini;input.ini;",
       {{"keybinds.ini", "# PSXOvrane Keyboard Keybinds"}, {"input.ini", "; PSXOvrane input mapping."}}},
      {"n64", "input.ini;", {{"input.ini", "; Fenwright input mapping."}}},
      {"nes", "keybinds.ini;", {{"keybinds.ini", "# NES Controller Keybinds\n"}}},
      {"genesis", "", {}},
      {"gb", "", {}},
      {"gbc", "", {}},
      {"snes", "keybinds.ini;", {}},  // the launcher's own keybinds store
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.id);
    ResetStores();
    Use(c.id);
    EXPECT_EQ(Changed(), c.changed);
    for (const auto &[file, text] : c.rows) EXPECT_EQ(File(file).rfind(text, 0), 0u) << file;
  }
  // The stores that only read take the folder's files at the load.
  for (const char *id : {"genesis", "gb", "n64"}) {
    SCOPED_TRACE(id);
    ResetStores();
    const std::string genesis = "[input.p1]\nkey.Up = 44\n", gb = "keyboard.up.0=key:44\n", n64 = "kb.A.0=key:44\n";
    ASSERT_TRUE(skvtest::WriteFileBytes(dir_.path("settings.ini"), genesis.data(), genesis.size()));
    ASSERT_TRUE(skvtest::WriteFileBytes(dir_.path("runtime_prefs.ini"), gb.data(), gb.size()));
    ASSERT_TRUE(skvtest::WriteFileBytes(dir_.path("input.cfg"), n64.data(), n64.size()));
    Use(id);
    if (!strcmp(id, "genesis")) EXPECT_EQ(ovu_genesis_binds_get_key(nullptr, 0, 0), 44);
    if (!strcmp(id, "gb")) EXPECT_EQ(ovu_gb_binds_get_slot(nullptr, 0, 0), 44);
    if (!strcmp(id, "n64")) {
      int kind = 0, code = 0;
      ovu_n64_binds_get(nullptr, 0, 0, 0, &kind, &code);
      EXPECT_EQ(code, 44);
    }
  }
  ResetStores();
  Use("psx");
  EXPECT_TRUE(skvtest::ReadText(dir_.path("keybinds.ini")).find("[player1]") != std::string::npos);

  // The NES light gun: from the store, or from the settings block.
  ResetStores();
  ovu_nes_zapper_set("keybinds.ini", 0, 1);
  Use("nes");
  EXPECT_EQ(model_->zapper_follows_mouse, 0);
  EXPECT_EQ(model_->zapper_crosshair_on, 1);
  model_->desc.per_player_bindings = 1;
  model_->settings.zapper_mouse = 1;
  model_->settings.zapper_crosshair = -1;
  Changed();
  Use("nes");
  EXPECT_EQ(Changed(), "");
  EXPECT_EQ(model_->zapper_follows_mouse, 1);
  EXPECT_EQ(model_->zapper_crosshair_on, 0);

  // The override names the binds file and the pad store's folder.
  model_->desc.per_player_bindings = 0;
  ResetStores();
  std::filesystem::create_directories(dir_.path("saves"));
  binds_override_ = "saves/psx.binds";
  Use("psx");
  EXPECT_EQ(Changed(), "saves/psx.binds;saves/input.ini;");
  EXPECT_EQ(File("saves/psx.binds").rfind("# PSXOvrane Keyboard Keybinds", 0), 0u);
}

TEST_F(BindsTest, HotkeyChords) {
  struct Case {
    int index, keycode, mods;
    const char *value, *label;
  } cases[] = {
      {18, SDLK_F5, KMOD_LSHIFT | KMOD_RCTRL, "Ctrl+Shift+F5", "Ctrl+Shift+F5"},
      {18, SDLK_F5, KMOD_LALT, "Alt+F5", "Alt+F5"},
      {0, SDLK_RETURN, KMOD_RALT | KMOD_LCTRL | KMOD_RSHIFT, "Ctrl+Alt+Shift+Return", "Ctrl+Alt+Shift+Return"},
      {1, 'r', KMOD_NUM, "R", "R"},
      {2, 0, KMOD_LCTRL, "None", "(unbound)"},
      {3, int(SDLK_SCANCODE_MASK | 0x1F0), KMOD_LCTRL, "None", "(unbound)"},  // a key without a name
  };
  for (const Case &c : cases) {
    launcher_binds_set_hotkey(model_.get(), c.index, c.keycode, c.mods);
    std::string line = std::string(c.index == 18 ? "QuickSave" : c.index == 0 ? "Fullscreen"
                                                   : c.index == 1 ? "Reset" : c.index == 2 ? "Pause" : "PauseDimmed") +
                       " = " + c.value + "\n";
    EXPECT_NE(File("config.ini").find(line), std::string::npos) << line;
    EXPECT_STREQ(model_->hotkey_label[c.index], c.label);
  }
  std::string before = File("config.ini");
  launcher_binds_set_hotkey(model_.get(), 21, SDLK_F5, 0);
  launcher_binds_set_hotkey(model_.get(), -1, SDLK_F5, 0);
  launcher_binds_set_hotkey(nullptr, 0, SDLK_F5, 0);
  EXPECT_EQ(File("config.ini"), before);
  // A later load shows what was written.
  Load();
  EXPECT_STREQ(model_->hotkey_label[18], "Alt+F5");
  EXPECT_STREQ(model_->hotkey_label[2], "(unbound)");
}

// A chord that cannot be stored leaves the chord in force on the row (the
// file and so the game keep it) and a line saying why; the next chord that
// is stored clears the line.
TEST_F(BindsTest, HotkeyNotStoredKeepsTheChordInForceAndSaysWhy) {
  struct Case {
    const char *what;
    bool folder;  // config.ini is a folder, not a read-only file
    int keycode;
    const char *note;
    bool folder_refuses = false;  // the file is writable, its folder takes no new file
  } cases[] = {
      {"read-only", false, 't', "Ctrl+T was not saved: config.ini is read-only."},
      {"unbinding, read-only", false, 0, "Unbinding was not saved: config.ini is read-only."},
      {"a folder", true, 't', "Ctrl+T was not saved: config.ini could not be written (Is a directory)."},
      // What the write met, not a mark the file does not carry.
      {"a folder that takes no new file", false, 't',
       "Ctrl+T was not saved: config.ini could not be written (Permission denied).", true},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    std::filesystem::remove_all(config_);
    const std::string text = "[KeyMap]\nReset = Ctrl+r\n";
    skvtest::WriteFileBytes(config_, text.data(), text.size());
    Load();
    ASSERT_STREQ(model_->hotkey_label[1], "Ctrl+r");
    if (c.folder) {
      std::filesystem::remove(config_);
      std::filesystem::create_directory(config_);
    } else if (c.folder_refuses) {
      // The replacement is made beside the file under a temporary name.
      skvtest::InstallFsFault(skvtest::FsFault::kOpen, ".tmp");
    } else {
      chmod(config_.c_str(), 0444);
    }
    testing::internal::CaptureStderr();
    launcher_binds_set_hotkey(model_.get(), 1, c.keycode, KMOD_LCTRL);
    testing::internal::GetCapturedStderr();
    platform_fs_restore_defaults();
    EXPECT_STREQ(model_->hotkey_label[1], "Ctrl+r");
    EXPECT_STREQ(model_->hotkey_note[1], c.note);
    EXPECT_STREQ(model_->hotkey_note[2], "");
    if (!c.folder) EXPECT_EQ(File("config.ini"), text);
    std::filesystem::remove_all(config_);
    launcher_binds_set_hotkey(model_.get(), 1, 't', KMOD_LCTRL);
    EXPECT_STREQ(model_->hotkey_label[1], "Ctrl+T");
    EXPECT_STREQ(model_->hotkey_note[1], "");
  }
}

// On a read-only mount the row says so by what the write met, not as a
// mark the file carries.
TEST_F(BindsTest, HotkeyNotStoredOnAReadOnlyMountSaysWhatTheWriteMet) {
  const std::string text = "[KeyMap]\nReset = Ctrl+r\n";
  skvtest::WriteFileBytes(config_, text.data(), text.size());
  Load();
  const std::string folder = config_.substr(0, config_.rfind('/'));
  fflush(nullptr);
  const pid_t child = fork();
  if (child == 0) {
    if (!skvtest::MountReadOnly(folder)) _exit(2);
    testing::internal::CaptureStderr();
    launcher_binds_set_hotkey(model_.get(), 1, 't', KMOD_LCTRL);
    testing::internal::GetCapturedStderr();
    const bool ok = !strcmp(model_->hotkey_note[1],
                            "Ctrl+T was not saved: config.ini could not be written (Read-only file system).") &&
                    !strcmp(model_->hotkey_label[1], "Ctrl+r");
    if (!ok) fprintf(stderr, "note: %s\n", model_->hotkey_note[1]);
    _exit(ok ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  if (WEXITSTATUS(status) == 2) GTEST_SKIP() << "no mount namespace of its own for a test here";
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(File("config.ini"), text);
}

// What the launcher writes, the host's reader binds.
TEST_F(BindsTest, HostReaderBindsEveryChordWritten) {
  struct Case {
    int index, keycode, mods, cmd;
  } cases[] = {
      {0, SDLK_RETURN, KMOD_LALT, kCmd_Fullscreen},
      {1, SDLK_r, KMOD_LCTRL | KMOD_LSHIFT, kCmd_Reset},
      {2, SDLK_p, KMOD_LCTRL | KMOD_LALT | KMOD_LSHIFT, kCmd_Pause},
      {4, SDLK_TAB, 0, kCmd_Turbo},
      {7, SDLK_KP_PLUS, 0, kCmd_VolumeUp},
      {9, SDLK_F5, KMOD_RSHIFT, kCmd_DisplayPerf},
      {16, SDLK_l, KMOD_RCTRL, kCmd_OpenLauncher},
      {20, SDLK_PRINTSCREEN, KMOD_LALT, kCmd_Screenshot},
  };
  for (const Case &c : cases) launcher_binds_set_hotkey(model_.get(), c.index, c.keycode, c.mods);
  ConfigResetForTests();
  ConfigReloadKeyMap(config_.c_str());
  for (const Case &c : cases)
    EXPECT_EQ(FindCmdForSdlKey(c.keycode, uint16_t(c.mods)), c.cmd) << model_->hotkey_label[c.index];
  ConfigResetForTests();
}

// Every key SDL names, written as a hotkey: the launcher's label, its next
// load and the host's reader all come back to the same key.
TEST_F(BindsTest, EveryKeyNameRoundTripsThroughAHotkey) {
  // The launcher rows the host binds, with the host's commands.
  const struct {
    int index, cmd;
  } rows[] = {{0, kCmd_Fullscreen},     {1, kCmd_Reset},         {2, kCmd_Pause},       {3, kCmd_PauseDimmed},
              {4, kCmd_Turbo},          {5, kCmd_WindowBigger},  {6, kCmd_WindowSmaller}, {7, kCmd_VolumeUp},
              {8, kCmd_VolumeDown},     {9, kCmd_DisplayPerf},   {10, kCmd_ToggleRenderer}, {14, kCmd_Rewind},
              {15, kCmd_SaveStateMenu}, {16, kCmd_OpenLauncher}, {20, kCmd_Screenshot}};
  const int per_round = int(std::size(rows));
  std::vector<SDL_Keycode> keys;
  for (int c = 1; c < SDL_NUM_SCANCODES; c++) {
    const char *name = SDL_GetScancodeName(SDL_Scancode(c));
    SDL_Keycode k = name && name[0] ? SDL_GetKeyFromName(name) : SDLK_UNKNOWN;
    if (k != SDLK_UNKNOWN && std::find(keys.begin(), keys.end(), k) == keys.end()) keys.push_back(k);
  }
  ASSERT_GT(keys.size(), 200u);
  for (size_t at = 0; at < keys.size(); at += per_round) {
    std::vector<std::string> chords(per_round);
    std::vector<int> mods(per_round);
    for (int r = 0; r < per_round && at + r < keys.size(); r++) {
      const SDL_Keycode k = keys[at + r];
      // A modifier key is never its own modifier.
      const bool modifier = k >= SDLK_LCTRL && k <= SDLK_RGUI;
      mods[r] = modifier ? 0 : (at + r) % 3 == 1 ? KMOD_LCTRL : (at + r) % 3 == 2 ? KMOD_RALT | KMOD_LSHIFT : 0;
      chords[r] = std::string(mods[r] & KMOD_CTRL ? "Ctrl+" : "") + (mods[r] & KMOD_ALT ? "Alt+" : "") +
                  (mods[r] & KMOD_SHIFT ? "Shift+" : "") + SDL_GetKeyName(k);
      launcher_binds_set_hotkey(model_.get(), rows[r].index, k, mods[r]);
      EXPECT_EQ(model_->hotkey_label[rows[r].index], chords[r].substr(0, 31)) << "written";
    }
    Load();
    ConfigResetForTests();
    testing::internal::CaptureStderr();
    ConfigReloadKeyMap(config_.c_str());
    const std::string complaints = testing::internal::GetCapturedStderr();
    EXPECT_EQ(complaints, "");
    for (int r = 0; r < per_round && at + r < keys.size(); r++) {
      SCOPED_TRACE(chords[r]);
      EXPECT_EQ(model_->hotkey_label[rows[r].index], chords[r].substr(0, 31)) << "read back";
      EXPECT_EQ(FindCmdForSdlKey(keys[at + r], uint16_t(mods[r])), rows[r].cmd);
    }
  }
  ConfigResetForTests();
  // The comma and the hash are written as words the readers share.
  launcher_binds_set_hotkey(model_.get(), 1, SDLK_COMMA, KMOD_LCTRL);
  launcher_binds_set_hotkey(model_.get(), 2, SDLK_HASH, 0);
  launcher_binds_set_hotkey(model_.get(), 3, SDLK_KP_COMMA, 0);
  launcher_binds_set_hotkey(model_.get(), 4, SDLK_KP_HASH, KMOD_LSHIFT);
  const std::string config = File("config.ini");
  for (const char *line : {"Reset = Ctrl+Comma\n", "Pause = Hash\n", "PauseDimmed = Keypad Comma\n",
                           "Turbo = Shift+Keypad Hash\n"})
    EXPECT_NE(config.find(line), std::string::npos) << line << config;
}

// Files written before the aliases hold SDL's "," as it stands; the host
// still binds it, and SDL's own names keep working beside the aliases.
TEST_F(BindsTest, HostReadsOlderCommaHotkeysAndAliasesInAnyCase) {
  const std::string config =
      "[KeyMap]\nReset = Ctrl+,\nPause = ,\nPauseDimmed = Keypad ,\nTurbo = hash\nRewind = Shift+KEYPAD HASH\n"
      "Fullscreen = Alt+Return, Ctrl+Comma\n";
  ASSERT_TRUE(skvtest::WriteFileBytes(config_, config.data(), config.size()));
  ConfigResetForTests();
  testing::internal::CaptureStderr();
  ConfigReloadKeyMap(config_.c_str());
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  EXPECT_EQ(FindCmdForSdlKey(SDLK_COMMA, KMOD_LCTRL), kCmd_Reset);
  EXPECT_EQ(FindCmdForSdlKey(SDLK_COMMA, 0), kCmd_Pause);
  EXPECT_EQ(FindCmdForSdlKey(SDLK_KP_COMMA, 0), kCmd_PauseDimmed);
  EXPECT_EQ(FindCmdForSdlKey(SDLK_HASH, 0), kCmd_Turbo);
  EXPECT_EQ(FindCmdForSdlKey(SDLK_KP_HASH, KMOD_RSHIFT), kCmd_Rewind);
  EXPECT_EQ(FindCmdForSdlKey(SDLK_RETURN, KMOD_LALT), kCmd_Fullscreen);
  EXPECT_EQ(FindCmdForSdlKey(SDLK_COMMA, KMOD_RCTRL), kCmd_Reset);  // the older binding of the key stays
  ConfigResetForTests();
  // The launcher shows SDL's names for what the file spells as aliases.
  Load();
  EXPECT_STREQ(model_->hotkey_label[4], "#");
  EXPECT_STREQ(model_->hotkey_label[14], "Shift+Keypad #");
  EXPECT_STREQ(model_->hotkey_label[1], "Ctrl+,");
}

TEST_F(BindsTest, SnesResetPlayerRestoresKeysAndPadRow) {
  Quiet([&] {
    for (int row = 0; row < 12; row++) launcher_binds_set_button(model_.get(), 2, row, 44);
  });
  ovraneui_keybinds_set_button(2, 15, 44);  // r3, a button no SNES row shows
  launcher_binds_set_pad_button(model_.get(), 2, 0, 1, 0, 0);
  launcher_binds_set_pad_button(model_.get(), 1, 0, 1, 0, 0);
  Quiet([&] { launcher_binds_reset_player(model_.get(), 2); });
  for (int i = 0; i < 16; i++) EXPECT_EQ(ovraneui_keybinds_get_button(2, i), ovraneui_keybinds_default_button(2, i)) << i;
  std::string config = File("config.ini");
  EXPECT_NE(config.find("ControlsP2 = DpadUp, DpadDown, DpadLeft, DpadRight, Back, Start, B, A, Y, X, Lb, Rb\n"),
            std::string::npos);
  EXPECT_NE(config.find("Controls = A,"), std::string::npos);  // player 1 keeps its row
  EXPECT_NE(File("keybinds.ini").find("[player2]\na       = X\n"), std::string::npos);
  EXPECT_STREQ(model_->key_label[1][4], "X");
  EXPECT_STREQ(model_->pad_label[1][0], "D-Pad Up");
}

TEST_F(BindsTest, ResetPlayerOfOtherProfiles) {
  struct Case {
    const char *id;
    std::function<void(LauncherModel *)> arrange;
    int player;
    std::string changed;
    const char *file, *text;  // a row the reset writes
  } cases[] = {
      {"nes", [](LauncherModel *) {}, 4, "keybinds.ini;", "keybinds.ini", "[player4]\nup = None\n"},
      {"nes", [](LauncherModel *) {}, 8, "", nullptr, nullptr},  // the store has four players
      {"genesis", [](LauncherModel *) {}, 2, "settings.ini;", "settings.ini", "[input.p2]\nkey.Up = 12\n"},
      {"genesis", [](LauncherModel *) {}, 3, "", nullptr, nullptr},
      {"gb", [](LauncherModel *) {}, 1, "runtime_prefs.ini;", "runtime_prefs.ini", "keyboard.start.1=none\n"},
      {"gbc", [](LauncherModel *) {}, 2, "", nullptr, nullptr},
      {"n64", [](LauncherModel *) {}, 1, "input.cfg;", "input.cfg", "kb.A.0=key:27\n"},
      {"n64", [&](LauncherModel *) { SetPad(0, "G"); }, 1, "input.cfg;input.ini;", "input.ini", "[mapping.G]\n"},
      {"psx", [](LauncherModel *) { ovu_psx_binds_set_slot("keybinds.ini", 2, 0, 0, 44); }, 3, "keybinds.ini;",
       "keybinds.ini", "[player3]\nup        = Up\n"},
      {"psx", [&](LauncherModel *) { SetPad(2, "G"); }, 3, "input.ini;", "input.ini", "[mapping.G]\n"},
      {"psx", [](LauncherModel *) {}, 9, "", nullptr, nullptr},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(std::string(c.id) + " player " + std::to_string(c.player));
    ResetStores();
    model_ = std::make_unique<LauncherModel>();
    Use(c.id);  // the stores open (and create their files) first
    c.arrange(model_.get());
    Changed();
    launcher_binds_reset_player(model_.get(), c.player);
    EXPECT_EQ(Changed(), c.changed);
    if (c.file) EXPECT_NE(File(c.file).find(c.text), std::string::npos) << File(c.file);
  }
  // "gba": player 1's pad back to the defaults, only on a gamepad source.
  model_->profile = ProfileById("gba");
  SetPad(0, "0300000000000000000000000000aa01");
  launcher_binds_set_pad_button(model_.get(), 1, 0, 1, 0, 0);
  EXPECT_STREQ(model_->pad_label[0][0], "a");
  model_->settings.player_source[0] = 1;
  launcher_binds_reset_player(model_.get(), 1);
  EXPECT_STREQ(model_->pad_label[0][0], "a");
  model_->settings.player_source[0] = 2;
  launcher_binds_reset_player(model_.get(), 1);
  EXPECT_STREQ(model_->pad_label[0][0], "dpup");
}

TEST_F(BindsTest, KeysStamp) {
  uint32_t zero = 2166136261u;
  for (int i = 0; i < 48; i++) zero = (zero ^ 0u) * 16777619u;
  EXPECT_EQ(launcher_binds_kb_keys_stamp(model_.get(), 3), zero);  // players 3..8 start unbound
  Quiet([&] { launcher_binds_set_button(model_.get(), 3, 0, 0x1234); });
  uint32_t bound = launcher_binds_kb_keys_stamp(model_.get(), 3);
  // Row 0 (Up) holds 0x1234: its four bytes go in least significant first.
  uint32_t want = 2166136261u;
  const uint8_t first[4] = {0x34, 0x12, 0, 0};
  for (uint8_t b : first) want = (want ^ b) * 16777619u;
  for (int i = 4; i < 48; i++) want = (want ^ 0u) * 16777619u;
  EXPECT_EQ(bound, want);
  EXPECT_EQ(launcher_binds_kb_keys_stamp(model_.get(), 9), 0u);
  EXPECT_EQ(launcher_binds_kb_keys_stamp(model_.get(), 0), 0u);
  model_->profile = ProfileById("gb");  // two slots, one player
  EXPECT_NE(launcher_binds_kb_keys_stamp(model_.get(), 1), 0u);
  EXPECT_EQ(launcher_binds_kb_keys_stamp(model_.get(), 2), 0u);
}

TEST_F(BindsTest, KeyboardProfileFrontEnd) {
  EnvVar folder("OVRANE_UI_KEYBOARD_PROFILES_DIR", dir_.path("profiles").c_str());
  // Refusals: no adapter (bindings in the settings block) and players out of range.
  for (int refused : {0, 1}) {
    model_->desc.per_player_bindings = refused;
    int player = refused ? 1 : 9;
    char name[33] = "stale";
    char list[4][33];
    EXPECT_EQ(launcher_binds_kb_profiles_supported(model_.get(), player), 0);
    EXPECT_EQ(launcher_binds_kb_profile_in_use(model_.get(), player, name, sizeof name), 0);
    EXPECT_STREQ(name, "");
    EXPECT_EQ(launcher_binds_kb_profile_save_as(model_.get(), player, "Mine", 0), kKbpFailed);
    EXPECT_EQ(launcher_binds_kb_profile_load(model_.get(), player, "Mine"), kKbpFailed);
    EXPECT_EQ(launcher_binds_load_keyboard_file(model_.get(), player, "x.ini"), 0);
    if (refused) {
      EXPECT_STREQ(launcher_binds_kb_profiles_dir(model_.get()), "");
      EXPECT_EQ(launcher_binds_kb_profile_list(model_.get(), list, 4), 0);
      EXPECT_EQ(launcher_binds_kb_profile_rename(model_.get(), "Mine", "Yours"), kKbpFailed);
      EXPECT_EQ(launcher_binds_kb_profile_delete(model_.get(), "Mine"), kKbpFailed);
    }
  }
  model_->desc.per_player_bindings = 0;
  EXPECT_EQ(launcher_binds_kb_profiles_supported(model_.get(), 0), 0);
  EXPECT_EQ(launcher_binds_kb_profiles_supported(model_.get(), 8), 1);
  EXPECT_EQ(launcher_binds_kb_profiles_dir(model_.get()), dir_.path("profiles") + "/snes");

  // A round trip for player 2.
  Quiet([&] { launcher_binds_set_button(model_.get(), 2, 0, 44); });
  EXPECT_EQ(launcher_binds_kb_profile_save_as(model_.get(), 2, "Couch", 0), kKbpDone);
  Quiet([&] { launcher_binds_set_button(model_.get(), 2, 0, 4); });
  char name[33];
  EXPECT_EQ(launcher_binds_kb_profile_in_use(model_.get(), 2, name, sizeof name), 0);
  Quiet([&] { EXPECT_EQ(launcher_binds_kb_profile_load(model_.get(), 2, "Couch"), kKbpDone); });
  EXPECT_STREQ(model_->key_label[1][0], "Space");
  EXPECT_EQ(launcher_binds_kb_profile_in_use(model_.get(), 2, name, sizeof name), 1);
  EXPECT_STREQ(name, "Couch");
  char list[4][33];
  EXPECT_EQ(launcher_binds_kb_profile_list(model_.get(), list, 4), 2);
  EXPECT_STREQ(list[1], "Couch");
  EXPECT_EQ(launcher_binds_kb_profile_rename(model_.get(), "Couch", "Desk"), kKbpDone);
  EXPECT_EQ(launcher_binds_kb_profile_delete(model_.get(), "Desk"), kKbpDone);
  EXPECT_EQ(launcher_binds_kb_profile_list(model_.get(), list, 4), 1);
  std::string file = dir_.path("other.ini");
  ASSERT_TRUE(skvtest::WriteFileBytes(file, "[player1]\nup = Z\n", 17));
  int loaded = -1;
  Quiet([&] { loaded = launcher_binds_load_keyboard_file(model_.get(), 2, file.c_str()); });
  EXPECT_EQ(loaded, 1);
  EXPECT_STREQ(model_->key_label[1][0], "Z");
}

TEST_F(BindsTest, PsxPadMatchingEveryFrame) {
  Use("psx");
  model_->player_count = 3;
  model_->settings.multitap = 1;  // a third PlayStation player needs the multitap
  KnowPsxPad("KNOWN1", "", 0);
  KnowPsxPad("SAVED", "Saved name", 1);
  // No pad connected: a GUID-less gamepad player takes a known pad no one uses.
  SetPad(0, "", "");
  SetPad(1, "SAVED", "Gamepad");
  launcher_binds_sync_psx_pad_sources(model_.get(), nullptr, 0);
  EXPECT_STREQ(model_->settings.gamepad_guid[0], "KNOWN1");
  EXPECT_STREQ(model_->pad_name[0], "Controller");  // a GUID of fewer than eight characters adds none
  EXPECT_STREQ(model_->pad_name[1], "Saved name");
  EXPECT_EQ(model_->pad_instance[1], 0);

  // Connected: the matched instance and the device's name (remembered),
  // unless the stored name is the user's own.
  LauncherPadInfo pads[2] = {};
  pads[0].instance_id = 5;
  snprintf(pads[0].name, 64, "Dual Pad");
  snprintf(pads[0].guid, 40, "KNOWN1");
  pads[1].instance_id = 6;
  snprintf(pads[1].name, 64, "Other Pad");
  snprintf(pads[1].guid, 40, "SAVED");
  SetPad(2, "", "");
  Changed();
  launcher_binds_sync_psx_pad_sources(model_.get(), pads, 2);
  EXPECT_EQ(model_->pad_instance[0], 5);
  EXPECT_STREQ(model_->pad_name[0], "Dual Pad");
  EXPECT_EQ(model_->pad_instance[1], 6);
  EXPECT_STREQ(model_->pad_name[1], "Saved name");
  EXPECT_STREQ(model_->settings.gamepad_guid[2], "KNOWN1");  // every pad in use: the first listed
  EXPECT_EQ(Changed(), "input.ini;");
  EXPECT_NE(File("input.ini").find("KNOWN1 = Dual Pad\n"), std::string::npos);
  EXPECT_NE(File("input.ini").find("SAVED = Saved name\n"), std::string::npos);
  launcher_binds_sync_psx_pad_sources(model_.get(), pads, 2);
  EXPECT_EQ(Changed(), "");  // the names are unchanged now

  // Only "psx", and only up to the visible players.
  model_->player_count = 1;
  SetPad(1, "", "");
  launcher_binds_sync_psx_pad_sources(model_.get(), pads, 2);
  EXPECT_STREQ(model_->settings.gamepad_guid[1], "");
  model_->profile = ProfileById("ps2");
  SetPad(0, "", "");
  launcher_binds_sync_psx_pad_sources(model_.get(), pads, 2);
  EXPECT_STREQ(model_->settings.gamepad_guid[0], "");
}

TEST_F(BindsTest, PsxLaunchHandOverAndPadProfiles) {
  Use("psx");
  KnowPsxPad("SAVED", "", 1);
  LauncherPadInfo pad{};
  pad.instance_id = 9;
  snprintf(pad.name, 64, "Dual Pad");
  snprintf(pad.guid, 40, "0123456789");
  SetPad(0, "", "");
  SetPad(1, "SAVED", "Mine");
  SetPad(2, "GONE", "Gamepad");
  model_->settings.deadzone[2] = -4;
  Changed();
  launcher_binds_prepare_psx_launch(model_.get(), &pad, 1);
  EXPECT_EQ(Changed(), "input.ini;");
  std::string ini = File("input.ini");
  EXPECT_NE(ini.find("[gamepads]\nSAVED = Controller SAVED\n0123456789 = Dual Pad\nGONE = Controller GONE\n"),
            std::string::npos)
      << ini;
  for (const char *guid : {"0123456789", "GONE"})
    EXPECT_NE(ini.find(std::string("[mapping.") + guid + "]\ndeadzone  = 0\nname_custom = 0\n"), std::string::npos)
        << guid;
  EXPECT_NE(ini.find("[mapping.SAVED]\ndeadzone  = 0\nname_custom = 1\n"), std::string::npos);
  EXPECT_EQ(model_->pad_instance[0], 9);

  // Apply, rename, save, delete, keyboard save.
  KnowPsxPad("0123456789", "Stored", 0);
  launcher_binds_apply_psx_pad_profile(model_.get(), -3);  // clamped to player 1
  EXPECT_STREQ(model_->pad_name[0], "Stored");
  EXPECT_EQ(model_->settings.deadzone[0], 25);
  launcher_binds_rename_psx_gamepad(model_.get(), 1, "Renamed");
  launcher_binds_save_psx_gamepad(model_.get(), 1);
  EXPECT_EQ(Changed(), "input.ini;");
  EXPECT_NE(File("input.ini").find("0123456789 = Renamed\n"), std::string::npos);
  EXPECT_NE(File("input.ini").find("[mapping.0123456789]\ndeadzone  = 25\nname_custom = 1\n"), std::string::npos);
  // The keyboard save writes the binds file (seen here after it was removed).
  remove(dir_.path("keybinds.ini").c_str());
  Changed();
  launcher_binds_save_psx_keyboard(model_.get(), 1);
  EXPECT_EQ(Changed(), "keybinds.ini;");
  EXPECT_EQ(File("keybinds.ini").rfind("# PSXOvrane Keyboard Keybinds", 0), 0u);
  EXPECT_EQ(launcher_binds_psx_known_count(), 3);  // the launch hand-over remembered GONE too
  char guid[40], name[64];
  EXPECT_EQ(launcher_binds_psx_known_at(1, guid, sizeof guid, name, sizeof name), 1);
  EXPECT_STREQ(guid, "0123456789");
  EXPECT_STREQ(name, "Renamed");
  EXPECT_EQ(launcher_binds_psx_known_at(2, guid, sizeof guid, name, sizeof name), 1);
  EXPECT_STREQ(guid, "GONE");
  EXPECT_EQ(launcher_binds_psx_known_at(3, guid, sizeof guid, name, sizeof name), 0);
  EXPECT_EQ(launcher_binds_psx_name_is_custom("0123456789"), 1);
  EXPECT_EQ(launcher_binds_psx_name_is_custom(""), 0);
  EXPECT_EQ(launcher_binds_psx_name_is_custom(nullptr), 0);
  SetPad(3, "0123456789");
  launcher_binds_delete_psx_gamepad(model_.get(), 1);
  EXPECT_EQ(Changed(), "input.ini;");
  EXPECT_EQ(File("input.ini").find("0123456789"), std::string::npos);
  EXPECT_EQ(model_->settings.player_source[0], 1);
  EXPECT_EQ(model_->settings.player_source[3], 1);
  EXPECT_EQ(model_->settings.player_source[1], 2);

  // Other profiles: nothing.
  model_->profile = ProfileById("snes");
  SetPad(0, "G");
  launcher_binds_prepare_psx_launch(model_.get(), &pad, 1);
  launcher_binds_save_psx_gamepad(model_.get(), 1);
  launcher_binds_delete_psx_gamepad(model_.get(), 1);
  EXPECT_EQ(Changed(), "");
}

}  // namespace

namespace {

// The frame loop's pad step: the pads are published for the source lists
// and the SNES players are matched to them (player 2 is model index 1).
TEST_F(BindsTest, FramePadStep) {
  LauncherPadInfo pads[9] = {};
  for (int i = 0; i < 9; i++) {
    pads[i].instance_id = uint32_t(10 + i);
    snprintf(pads[i].name, 64, "Pad %d", i);
    snprintf(pads[i].guid, 40, "%032d", i);
  }
  model_->settings.player_source[1] = 2;  // player 2 on a gamepad, no pad chosen yet
  launcher_binds_refresh_pads(model_.get(), pads, 9);
  EXPECT_EQ(g_pad_count, 8);
  EXPECT_STREQ(g_pads[7].name, "Pad 7");
  EXPECT_STREQ(model_->settings.gamepad_guid[1], pads[0].guid);
  EXPECT_EQ(model_->pad_instance[1], 10);
  EXPECT_EQ(model_->settings.pad_ref[1], 11);
  EXPECT_STREQ(model_->pad_name[1], "Pad 0");
  EXPECT_EQ(model_->settings.player_source[0], 0);
  launcher_binds_refresh_pads(model_.get(), nullptr, 3);
  EXPECT_EQ(g_pad_count, 0);
  EXPECT_EQ(model_->pad_instance[1], 0);  // its pad is gone
}

}  // namespace
