// config.ini reading: syntax and includes, every section's values and
// ranges, the key and pad binding tables, layering of config.local.ini and
// the section reloads.
#include <SDL.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "host/config.h"
#include "host/config_default.h"
#include "support/test_support.h"

namespace {

// Each test runs in a fresh folder of its own (the reader takes
// "config.local.ini" from the working folder) with the module reset.
class ConfigRead : public ::testing::Test {
 protected:
  // The module is reset before anything is read, so bindings and settings of an earlier test
  // cannot show through. The old working folder is saved before the chdir, because TearDown needs
  // it to find its way back.
  void SetUp() override {
    ConfigResetForTests();
    ASSERT_TRUE(getcwd(cwd_, sizeof(cwd_)));
    ASSERT_EQ(chdir(dir_.path().c_str()), 0);
  }
  // Steps out of the temporary folder while it still exists: dir_ is a member, so it is destroyed
  // only after TearDown has run. The final reset keeps this test's settings from reaching tests
  // outside the fixture.
  void TearDown() override {
    ASSERT_EQ(chdir(cwd_), 0);
    ConfigResetForTests();
  }
  // Writes a file relative to the working folder, which is the test's own. Only the last folder of
  // the name is made, so "cfg/main.ini" works but a deeper path needs its parents first. The
  // result of mkdir is ignored because several files may share a folder; a folder that could not
  // be made shows up as a failed write.
  static void Write(const std::string &name, const std::string &text) {
    size_t slash = name.rfind('/');
    if (slash != std::string::npos) mkdir(name.substr(0, slash).c_str(), 0777);
    ASSERT_TRUE(skvtest::WriteFileBytes(name, text.data(), text.size())) << name;
  }
  // Everything the call printed on standard error.
  static std::string Stderr(const std::function<void()> &f) {
    // GoogleTest allows one stderr capture at a time, so f must not start a capture of its own,
    // and calls of this helper cannot be nested.
    testing::internal::CaptureStderr();
    f();
    return testing::internal::GetCapturedStderr();
  }
  // Returns the messages of the parse and leaves the settings in g_config for the caller to check.
  // The name is fixed, which is why expected messages start with "config.ini:" and a line number
  // counted from 1.
  static std::string Parse(const std::string &text) {
    Write("config.ini", text);
    return Stderr([] { ParseConfigFile("config.ini"); });
  }

  skvtest::TempDir dir_;
  char cwd_[4096];
};

using Files = std::vector<std::pair<std::string, std::string>>;


// A key, a section, a key name or an included file is named whole in its
// message, however long, with its control bytes still spelled out.
TEST_F(ConfigRead, MessagesNameKeysSectionsAndFilesWhole) {
  // The included name has 1104 characters, far over the 255 that common file systems allow for one
  // name, and it is never written, so opening it has to fail. In the section name the escape byte
  // 0x1b must come out as the four characters \x1b.
  const std::string key(120, 'K'), section = "[" + std::string(120, 'S') + "\x1b]", item(120, 'Q'),
                    file = std::string(1100, 'i') + ".ini";
  // The comparison is for the whole output. In the section case this also shows that "Volume = 1"
  // below the refused header is passed over without a second message.
  struct Case {
    std::string text, message;
  } cases[] = {
      {"[Graphics]\n" + key + " = 1\n", "config.ini:2: Can't parse '" + key + "'\n"},
      {section + "\nVolume = 1\n", "config.ini:1: Invalid .ini section [" + std::string(120, 'S') + "\\x1b]\n"},
      {"[KeyMap]\nPause = " + item + "\n", "Unknown key: '" + item + "'\n"},
      {"[Sound]\n!include " + file + "\n", "Warning: Unable to read " + file + "\n"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.message.substr(0, 40));
    ConfigResetForTests();
    EXPECT_EQ(Parse(c.text), c.message);
  }
}

// --- Syntax, values and ranges --------------------------------------------------

struct ParseCase {
  // One row of the table below: what is on disk, the exact text expected on standard error, and
  // the settings expected afterwards.
  const char *name;
  // Names may hold a folder, which Write creates. Files after the first are reached only when an
  // !include names them.
  Files files;  // the first one is read
  const char *messages;
  // Runs after the messages are compared, and also when they differ, since that comparison does
  // not stop the loop.
  std::function<void(const HostConfig &)> check;
};

TEST_F(ConfigRead, ParseCases) {
  // A reference to the global itself and not a copy, so the checks captured in the table see what
  // the latest parse left there.
  const HostConfig &c = g_config;
  const ParseCase cases[] = {
      {"out-of-range Mode 7 numbers leave the defaults",
       {{"config.ini",
         "[Graphics]\nMode7Scale = 0\nMode7Scale = 65\nMode7Scale = 99999999999\nMode7Supersample = 5\n"
         "Mode7Supersample = 2x\n"}},
       "config.ini:2: Can't parse 'Mode7Scale'\nconfig.ini:3: Can't parse 'Mode7Scale'\n"
       "config.ini:4: Can't parse 'Mode7Scale'\nconfig.ini:5: Can't parse 'Mode7Supersample'\n"
       "config.ini:6: Can't parse 'Mode7Supersample'\n",
       [&](const HostConfig &) {
         // Zero, 65 and a number too big for an int are each refused and leave 8 standing. With 64
         // accepted in the next case, the upper bound lies exactly there. "2x" shows that trailing
         // characters spoil a number.
         EXPECT_EQ(c.mode7_scale, 8);
         EXPECT_EQ(c.mode7_supersample, 1);
       }},
      {"in-range Mode 7 numbers",
       {{"config.ini", "[Graphics]\nMode7Scale = 64\nMode7Supersample = 4\nMode7Enabled = off\n"}},
       "",
       [&](const HostConfig &) {
         EXPECT_EQ(c.mode7_scale, 64);
         EXPECT_EQ(c.mode7_supersample, 4);
         EXPECT_EQ(c.mode7_enabled, 0);
       }},
      {"GUIDs: upper case stored lower, 31 digits refused, empty clears",
       {{"config.ini",
         "[Controller]\nGuidP1 = 0123456789ABCDEF0123456789ABCDEF\nGuidP2 = 0123456789abcdef0123456789abcde\n"
         "GuidP3 = 00000000000000000000000000000003 ; pad\nGuidP3 =\nGuidP4 = 0123456789abcdef0123456789abcdef0\n"}},
       "config.ini:3: Can't parse 'GuidP2'\nconfig.ini:6: Can't parse 'GuidP4'\n",
       [&](const HostConfig &) {
         // A GUID has exactly 32 hex digits: 31 and 33 are both refused and leave the field empty.
         // GuidP3 is first set, with its trailing "; pad" cut off as a comment, and then cleared
         // by the empty value.
         EXPECT_STREQ(c.guid[0], "0123456789abcdef0123456789abcdef");
         EXPECT_STREQ(c.guid[1], "");
         EXPECT_STREQ(c.guid[2], "");
       }},
      {"bad booleans, enumerations and WindowSize",
       {{"config.ini",
         "[Graphics]\nWidescreen = maybe\nDisplayAspect = 16:9\nDisplayAspect = squarepixels\n"
         "VSync = adaptive\nFrameBlend = YES\nWindowSize = 1280\nOutputMethod = opengl\n"}},
       "config.ini:2: Can't parse 'Widescreen'\nconfig.ini:3: Can't parse 'DisplayAspect'\n"
       "config.ini:7: Can't parse 'WindowSize'\n",
       [&](const HostConfig &) {
         EXPECT_EQ(c.widescreen, 0);
         // The refused "16:9" comes first and "squarepixels" after it, so the 1 shows that a bad
         // value does not block a later good one for the same key.
         EXPECT_EQ(c.display_aspect, 1);
         EXPECT_EQ(c.vsync, 2);
         EXPECT_EQ(c.frame_blend, 1);
         EXPECT_EQ(c.window_width, 1280);  // set before the value was refused
         EXPECT_EQ(c.window_height, 0);
         EXPECT_EQ(c.output_method, 2);
       }},
      {"numbers: clamped volume, low bits, saturating integers",
       {{"config.ini",
         "[Sound]\nVolume = 150\nAudioFreq = 70000\nAudioChannels = 258\n[General]\nRunAhead = 99999999999\n"
         "Autosave = 7\n[Graphics]\nWindowSize = 640x480\nWindowScale = 260\n"}},
       "",
       [&](const HostConfig &) {
         EXPECT_EQ(c.volume, 100);
         // Only the low 16 bits are kept: 70000 - 65536 = 4464. No message is printed for the lost
         // part.
         EXPECT_EQ(c.audio_freq, 70000 & 0xFFFF);
         // Here the low 8 bits remain: 258 - 256 = 2. WindowScale below behaves the same way, 260
         // - 256 = 4.
         EXPECT_EQ(c.audio_channels, 2);
         // An integer too large for an int stops at the largest one and does not wrap, and the key
         // still counts as parsed.
         EXPECT_EQ(c.run_ahead, 2147483647);
         EXPECT_EQ(c.autosave, 1);
         EXPECT_EQ(c.window_width, 640);
         EXPECT_EQ(c.window_height, 480);
         EXPECT_EQ(c.window_scale, 4);
       }},
      {"unknown keys: refused where the section is closed, passed where it is open",
       {{"config.ini",
         "[Graphics]\nBogus = 1\n[Sound]\nMsu1Enabled = 1\n[Features]\nAnything = 1\n[Netplay]\nPlayerName = "
         "Ann\nHost = x\n[Rewind]\nFoo = 1\nDepth = 30\n[Controller]\nDeadzoneP9 = 4\nSourceP9 = 1\n"
         "[Controller.0300abcd]\nA = b\n[Emulation]\nLinearFilter = on\nShiny = 1\n[Diagnostics]\n"
         "CoverageCapture = yes\nExposeCoverageMod = 2\nOther = 1\n"}},
       "config.ini:2: Can't parse 'Bogus'\nconfig.ini:4: Can't parse 'Msu1Enabled'\n"
       "config.ini:6: Can't parse 'Anything'\nconfig.ini:9: Can't parse 'Host'\n"
       "config.ini:23: Can't parse 'ExposeCoverageMod'\nconfig.ini:24: Can't parse 'Other'\n",
       [&](const HostConfig &) {
         // The keys that draw no message mark the open sections: Foo under [Rewind], DeadzoneP9
         // and SourceP9 under [Controller], A under [Controller.0300abcd] and Shiny under
         // [Emulation]. The known keys beside them must still be stored.
         EXPECT_STREQ(c.player_name, "Ann");
         EXPECT_EQ(c.rewind_depth, 30);
         EXPECT_EQ(c.linear_filtering, 1);
         EXPECT_EQ(c.coverage_capture, 1);
       }},
      {"bytes of a binary file are quoted, never printed raw",
       {{"config.ini", "[Graphics]\n\x1b[31mKey\x07\xff = 1\n[Bogus\x1b]2J]\n"}},
       "config.ini:2: Can't parse '\\x1b[31mKey\\x07\\xff'\nconfig.ini:3: Invalid .ini section [Bogus\\x1b]2J]\n",
       [&](const HostConfig &) {}},
      {"controller codes: strict integers and the accepted code ranges",
       {{"config.ini",
         "[Controller]\nAction1Key = 517\nAction1Key = 512\naction2pad = 1001 ; both sticks\nAction2Pad = 50\n"
         "Action3Key = 12abc\nAction3Pad = 99999999999\nSaveStateMenuPad = -1\nSourceP3 = 3\nSourceP2 = 2\n"}},
       "config.ini:3: Can't parse 'Action1Key'\nconfig.ini:5: Can't parse 'Action2Pad'\n"
       "config.ini:6: Can't parse 'Action3Key'\nconfig.ini:7: Can't parse 'Action3Pad'\n"
       "config.ini:9: Can't parse 'SourceP3'\n",
       [&](const HostConfig &) {
         // The refused 512 comes after the accepted 517, so the earlier value has to survive. The
         // same holds for 1001 against the later 50 on the pad side.
         EXPECT_EQ(c.action_key[0], 517);
         EXPECT_EQ(c.action_pad[1], 1001);
         // "12abc" is refused whole; the leading 12 is not taken as a number.
         EXPECT_EQ(c.action_key[2], 0);
         EXPECT_EQ(c.save_state_menu_pad, -1);
         EXPECT_EQ(c.source[1], 2);
         EXPECT_EQ(c.source[2], 0);
         // Players are counted from 0 here, so 1 stands for SourceP2. Player 2's SourceP3 = 3 was
         // refused, and a refused value does not count as a source named by the file.
         EXPECT_EQ(ConfigHasPlayerSource(1), 1);
         EXPECT_EQ(ConfigHasPlayerSource(2), 0);
       }},
      {"former default deadzone is migrated",
       {{"config.ini", "[GamepadMap]\nGamepadDeadzone = 10000\nEnableGamepad3 = true\nEnableGamepad9 = true\n"}},
       "config.ini:4: Can't parse 'EnableGamepad9'\n",
       [&](const HostConfig &) {
         // The file's 10000 is replaced by 3277, the value a file without this key gets as well.
         // The separate flag is what tells the two situations apart.
         EXPECT_EQ(c.gamepad_deadzone, 3277);
         EXPECT_EQ(ConfigDeadzoneMigrated(), 1);
         EXPECT_EQ(c.enable_gamepad[2], 1);
       }},
      {"headers, key lines and case",
       {{"config.ini",
         "Volume = 5\n[sOUND]\nvolume=7\n[Sound] extra\nVolume = 9\nnot a key line\n[Bogus]\nVolume = 11\n"
         "[GRAPHICS]\nwidescreen = On   # trailing comment\n"}},
       "config.ini:1: Expecting [section]\nconfig.ini:4: Invalid .ini section [Sound] extra\n"
       "config.ini:6: Expecting 'key=value'\nconfig.ini:7: Invalid .ini section [Bogus]\n",
       [&](const HostConfig &) {
         EXPECT_EQ(c.volume, 7);
         EXPECT_EQ(c.widescreen, 1);
       }},
      {"CR LF line ends",
       {{"config.ini", "[Graphics]\r\nRenderer = opengl\r\nShader = a b.glslp\r\n\r\n[Sound]\r\nVolume = 1\r\nx\r\n"}},
       "config.ini:7: Expecting 'key=value'\n",
       [&](const HostConfig &) {
         // A carriage return left on the value would make this "opengl\r" and fail the comparison.
         // The blank CR LF line must likewise count as empty and not as a malformed key line.
         EXPECT_STREQ(c.renderer, "opengl");
         ASSERT_NE(c.shader, nullptr);
         EXPECT_STREQ(c.shader, "a b.glslp");
         EXPECT_EQ(c.volume, 1);
       }},
      {"include: relative to the including file, fresh section, caller's section resumes",
       {{"cfg/main.ini", "[Sound]\nVolume = 10\n!include \"more keys.ini\"\nEnableAudio = 0\n"},
        {"cfg/more keys.ini", "Orphan = 1\n[Graphics]\nWidescreen = 1\n"}},
       "cfg/more keys.ini:1: Expecting [section]\n",
       [&](const HostConfig &) {
         // The included file does not inherit [Sound]: its first key is refused for lack of a
         // section, under the included file's own name and line number. Its path is built from the
         // folder of the including file, hence "cfg/more keys.ini".
         EXPECT_EQ(c.volume, 10);
         EXPECT_EQ(c.widescreen, 1);
         EXPECT_EQ(c.enable_audio, 0);  // back under [Sound]
       }},
      {"missing include is reported and skipped",
       {{"cfg/main.ini", "[Sound]\n!include gone.ini\nVolume = 3\n!Include other.ini\n"}},
       "Warning: Unable to read cfg/gone.ini\ncfg/main.ini:4: Expecting 'key=value'\n",
       [&](const HostConfig &) { EXPECT_EQ(c.volume, 3); }},
      {"a file that includes itself is refused with the cycle named",
       {{"loop.ini", "[Sound]\nVolume = 4\n!include loop.ini\n"}},
       "loop.ini:3: Not including loop.ini: it is already being read (loop.ini includes loop.ini)\n",
       [&](const HostConfig &) { EXPECT_EQ(c.volume, 4); }},
      {"a cycle through another spelling of a name is the same file",
       {{"cyc/a.ini", "[Sound]\nVolume = 2\n!include b.ini\nEnableAudio = 0\n"},
        {"cyc/b.ini", "[Sound]\nVolume = 6\n!include ../cyc/./a.ini\n"}},
       "cyc/b.ini:3: Not including cyc/../cyc/./a.ini: it is already being read "
       "(cyc/a.ini includes cyc/b.ini includes cyc/../cyc/./a.ini)\n",
       [&](const HostConfig &) {
         // a.ini sets 2, then b.ini sets 6 and tries to include a.ini again. Were the second
         // spelling taken for a new file, a.ini would be read once more and put the 2 back.
         EXPECT_EQ(c.volume, 6);
         EXPECT_EQ(c.enable_audio, 0);  // a.ini goes on after the refused include
       }},
      {"a file included twice side by side is read twice: no cycle",
       {{"twice/top.ini", "[Sound]\n!include v.ini\nVolume = 1\n!include v.ini\n"},
        {"twice/v.ini", "[Sound]\nVolume = 8\n"}},
       "",
       [&](const HostConfig &) { EXPECT_EQ(c.volume, 8); }},
      {"a parse restores the defaults first",
       {{"config.ini", "[General]\nSkipLauncher = 1\n"}},
       "",
       [&](const HostConfig &) {
         // The file names SkipLauncher alone, so the other values are what a parse puts in for
         // keys that are not named.
         EXPECT_EQ(c.audio_samples, 512);
         EXPECT_EQ(c.audio_freq, 32040);
         // The -1 means the file said nothing; a file with CoverageCapture = yes gives 1. Code
         // that tests this field for truth would take the unset state for on.
         EXPECT_EQ(c.coverage_capture, -1);
         EXPECT_EQ(c.source[0], 1);
         EXPECT_EQ(c.gamepad_deadzone, 3277);
         EXPECT_EQ(c.vsync, 1);
         EXPECT_EQ(c.skip_launcher, 1);
         EXPECT_STREQ(c.guid[0], "");
         EXPECT_EQ(c.shader, nullptr);
       }},
  };
  // All cases run in one test and one folder, so the module is reset for each, and the files a
  // case reads must be written by that case. Leftover files from earlier cases stay on disk.
  for (const ParseCase &pc : cases) {
    SCOPED_TRACE(pc.name);
    ConfigResetForTests();
    for (const auto &f : pc.files) Write(f.first, f.second);
    std::string top = pc.files[0].first;
    // The whole output is compared, so order and number of messages matter, and an empty string
    // demands a silent parse.
    EXPECT_EQ(Stderr([&] { ParseConfigFile(top.c_str()); }), pc.messages);
    pc.check(g_config);
  }
}

// A file that cannot be read still yields a usable configuration: one warning, the default
// settings, and the default key and pad bindings. The pad seats are set before the parse because
// pad defaults go in only for the seats offered.
TEST_F(ConfigRead, UnreadableFileWarnsAndKeepsDefaults) {
  ConfigSetPadSeats(2);
  EXPECT_EQ(Stderr([] { ParseConfigFile("absent.ini"); }), "Warning: Unable to read config file absent.ini\n");
  EXPECT_EQ(g_config.mode7_scale, 8);
  EXPECT_EQ(FindCmdForSdlKey(SDLK_F1, KMOD_NONE), kCmd_Load);
  EXPECT_EQ(FindCmdForGamepadButton(SDL_CONTROLLER_BUTTON_START, 0), kCmd_Controls + 5);
}

TEST_F(ConfigRead, IncludeChainIsReadElevenLevelsDeep) {
  // f0 includes f1 ... includes f12; each sets Depth to its own number.
  for (int i = 0; i <= 12; i++) {
    // Depth stands before the include line, so a file further down the chain overwrites the number
    // of those above it, and the final value names the deepest file that was read.
    std::string text = "[Rewind]\nDepth = " + std::to_string(i) + "\n";
    if (i < 12) text += "!include f" + std::to_string(i + 1) + ".ini\n";
    Write("chain/f" + std::to_string(i) + ".ini", text);
  }
  // f12.ini does exist on disk; it is the depth limit that refuses it, with the same message as
  // for a missing file. f0 and the eleven below it are read, which leaves Depth at 11.
  EXPECT_EQ(Stderr([] { ParseConfigFile("chain/f0.ini"); }), "Warning: Unable to read chain/f12.ini\n");
  EXPECT_EQ(g_config.rewind_depth, 11);
}

// --- Keyboard bindings -------------------------------------------------------------

struct KeyProbe {
  // One key press and the command it must give. A cmd of 0 means the key is bound to nothing. Mods
  // are SDL modifier bits; left, right or both bits of a modifier count as the same modifier.
  SDL_Keycode key;
  uint16_t mods;
  int cmd;
};

// One [KeyMap] text with its messages and key presses. Setup may be null; otherwise it switches on
// an alternative set of defaults before the parse. Migrated is the expected answer of
// ConfigKeyMapMigrated.
struct KeyCase {
  const char *name;
  void (*setup)();
  const char *keymap;  // the [KeyMap] section's lines
  const char *messages;
  std::vector<KeyProbe> probes;
  int migrated;
};

// A row with several ids binds its items by position, so "Load = , None, (unbound), F9" puts F9 on
// kCmd_Load + 3. Naming a row drops all its defaults; rows not named keep theirs, unless the file
// already uses the key. With the state-menu defaults F7 and F8 belong to the menu and to rewind,
// so the Load row's seventh and eighth keys move to F11 and F12.
TEST_F(ConfigRead, KeyMapCases) {
  const KeyCase cases[] = {
      {"defaults when nothing is named", nullptr, "", "",
       {{SDLK_UP, 0, kCmd_Controls},
        {SDLK_RSHIFT, KMOD_RSHIFT, kCmd_Controls + 4},  // a modifier key is not its own modifier
        {SDLK_RETURN, KMOD_LALT, kCmd_Fullscreen},
        {SDLK_RETURN, 0, kCmd_Controls + 5},
        {SDLK_r, KMOD_RCTRL, kCmd_Reset},
        {SDLK_r, 0, kCmd_ToggleRenderer},
        {SDLK_F10, KMOD_LSHIFT, kCmd_Save + 9},
        {SDLK_F11, 0, kCmd_SaveStateMenu},
        {SDLK_KP_PLUS, 0, kCmd_VolumeUp},
        {SDLK_l, KMOD_CTRL, 0},  // OpenLauncher has no default of its own
        {SDLK_F1, KMOD_CTRL, 0}},
       0},
      {"a named row binds slots by position and loses the other defaults", nullptr, "Load = F1, F2\n", "",
       {{SDLK_F1, 0, kCmd_Load}, {SDLK_F2, 0, kCmd_Load + 1}, {SDLK_F3, 0, 0}, {SDLK_F1, KMOD_SHIFT, kCmd_Save}},
       0},
      {"empty, None and (unbound) items keep their slot", nullptr, "Load = , None, (unbound), F9\n", "",
       {{SDLK_F9, 0, kCmd_Load + 3}, {SDLK_F1, 0, 0}},
       0},
      {"an empty row removes every default of the row", nullptr, "Load =\n", "", {{SDLK_F1, 0, 0}}, 0},
      {"Null holds a key against a later default", nullptr, "Null = F1\n", "", {{SDLK_F1, 0, 0}, {SDLK_F2, 0, kCmd_Load + 1}}, 0},
      {"a one-id row binds every item", nullptr, "Fullscreen = F9, Alt+Return\n", "",
       {{SDLK_F9, 0, kCmd_Fullscreen}, {SDLK_RETURN, KMOD_ALT, kCmd_Fullscreen}},
       0},
      {"the save-state menu takes a slot's key, either order, silently", nullptr,
       "Load = F1\nSaveStateMenu = F1\nRewind = F5\nSave = F5\n", "",
       {{SDLK_F1, 0, kCmd_SaveStateMenu}, {SDLK_F5, 0, kCmd_Rewind}},
       0},
      {"first binding wins, one message per extra binding", nullptr, "Reset = F5\nPause = F5\nTurbo = f5\n",
       "Duplicate key: 'F5'\nDuplicate key: 'f5'\n",
       {{SDLK_F5, 0, kCmd_Reset}},
       0},
      {"a file binding is not displaced by a default", nullptr, "Reset = F1\n", "", {{SDLK_F1, 0, kCmd_Reset}}, 0},
      {"modifier prefixes in any order and case; unknown names", nullptr,
       "Reset = ctrl+SHIFT+r, Hyper+Q\nPause = ALT+Keypad Enter\n", "Unknown key: 'Hyper+Q'\n",
       {{SDLK_r, KMOD_LCTRL | KMOD_RSHIFT, kCmd_Reset},
        {SDLK_r, KMOD_CTRL, 0},
        {SDLK_KP_ENTER, KMOD_RALT, kCmd_Pause}},
       0},
      {"a key name beyond nine bits is refused", nullptr, "Reset = \xce\xa9\n", "Unknown key: '\xce\xa9'\n",
       {{0x3A9, 0, 0}, {0x1A9, 0, 0}},
       0},
      {"old volume keys move to the keypad", nullptr, "VolumeUp = Shift+=\nVolumeDown = Shift+-\n", "",
       {{SDLK_KP_PLUS, 0, kCmd_VolumeUp}, {SDLK_KP_MINUS, 0, kCmd_VolumeDown}, {SDLK_EQUALS, KMOD_SHIFT, 0}},
       1},
      {"state-menu defaults", [] { ConfigUseStateMenuDefaults(); },
       "Load = F1,F2,F3,F4,F5,F6,F7,F8\n", "",
       {{SDLK_F11, 0, kCmd_Load + 6}, {SDLK_F12, 0, kCmd_Load + 7}, {SDLK_F7, 0, kCmd_SaveStateMenu},
        {SDLK_F8, 0, kCmd_Rewind}},
       0},
      {"in-game launcher default", [] { ConfigUseInGameLauncherDefaults(); }, "", "",
       {{SDLK_l, KMOD_LCTRL, kCmd_OpenLauncher}},
       0},
      {"unknown rows are not parsable", nullptr, "Jump = Space\nControlsP9 = Up\n",
       "config.ini:2: Can't parse 'Jump'\nconfig.ini:3: Can't parse 'ControlsP9'\n",
       {{SDLK_SPACE, 0, 0}},
       0},
  };
  for (const KeyCase &kc : cases) {
    SCOPED_TRACE(kc.name);
    ConfigResetForTests();
    // Has to run between the reset and the parse: the reset returns the module to its starting
    // state, and the defaults are bound during the parse.
    if (kc.setup) kc.setup();
    EXPECT_EQ(Parse(std::string("[KeyMap]\n") + kc.keymap), kc.messages);
    for (const KeyProbe &p : kc.probes)
      EXPECT_EQ(FindCmdForSdlKey(p.key, p.mods), p.cmd) << SDL_GetKeyName(p.key) << " mods " << p.mods;
    EXPECT_EQ(ConfigKeyMapMigrated(), kc.migrated);
  }
}

// --- Gamepad bindings ----------------------------------------------------------------

constexpr uint32_t Bit(int b) { return 1u << b; }
// SDL names face buttons after the Xbox layout, where A is the bottom button and B the right one.
// The names A and B in the ini text mean these same buttons.
constexpr int kSouth = SDL_CONTROLLER_BUTTON_A, kEast = SDL_CONTROLLER_BUTTON_B,
              kBack = SDL_CONTROLLER_BUTTON_BACK, kGuide = SDL_CONTROLLER_BUTTON_GUIDE,
              kStart = SDL_CONTROLLER_BUTTON_START, kL1 = SDL_CONTROLLER_BUTTON_LEFTSHOULDER,
              kR1 = SDL_CONTROLLER_BUTTON_RIGHTSHOULDER, kUp = SDL_CONTROLLER_BUTTON_DPAD_UP,
              kDown = SDL_CONTROLLER_BUTTON_DPAD_DOWN;

// One button press on one pad, with the seat counted from 0. also_held lists the other buttons
// down at that moment, as a mask made with Bit; the pressed button is added by the loop.
struct PadProbe {
  int seat, button;
  uint32_t also_held;
  int cmd;
};

// Seats is the number of pads offered to the game; it decides which seats receive default
// bindings, not which ones a file may bind.
struct PadCase {
  const char *name;
  int seats;
  const char *gamepadmap;
  const char *messages;
  std::vector<PadProbe> probes;
};

// In a chord the last name is the button pressed and the names before it must be held. With "Pause
// = R1+A" and "Turbo = L1 + R1 + A", pressing A with R1 and L1 held matches both, and Turbo wins
// with two modifiers against one. With L1 alone neither matches and A keeps its plain binding.
// Names are matched as prefixes, so Back has to be tried before B, or "Back" would bind the B
// button.
TEST_F(ConfigRead, GamepadMapCases) {
  const PadCase cases[] = {
      {"defaults for the offered seats only", 2, "", "",
       {{0, kUp, 0, kCmd_Controls},
        {0, kEast, 0, kCmd_Controls + 6},
        {0, kSouth, 0, kCmd_Controls + 7},
        {1, kR1, 0, kCmd_ControlsP2 + 11},
        {2, kUp, 0, 0}}},
      {"seat 3 gets defaults when the game has three players", 3, "", "", {{2, kStart, 0, kCmd_ControlsP3 + 5}}},
      {"more held modifiers win, whatever the file order", 2, "Pause = R1+A\nTurbo = L1 + R1 + A\n", "",
       {{0, kSouth, 0, kCmd_Controls + 7},
        {0, kSouth, Bit(kR1), kCmd_Pause},
        {0, kSouth, Bit(kR1) | Bit(kL1), kCmd_Turbo},
        {0, kSouth, Bit(kL1), kCmd_Controls + 7}}},
      {"a hotkey row takes its first item only", 2, "Fullscreen = Guide, Start\n", "",
       {{0, kGuide, 0, kCmd_Fullscreen}, {0, kStart, 0, kCmd_Controls + 5}}},
      {"a file binding goes before a default and before older equal ones", 2, "Pause = Start\nReset = Guide\nRewind = guide\n",
       "", {{0, kStart, 0, kCmd_Pause}, {0, kGuide, 0, kCmd_Rewind}}},
      {"a Controls row drops that seat's defaults only", 2, "Controls = DpadUp\n", "",
       {{0, kUp, 0, kCmd_Controls}, {0, kDown, 0, 0}, {1, kDown, 0, kCmd_ControlsP2 + 1}}},
      {"empty and unknown items use up their id", 2, "ControlsP2 = , DpadUp\nControls = Foo, DpadDown\n",
       "Unknown gamepad button: 'Foo'\n", {{1, kUp, 0, kCmd_ControlsP2 + 1}, {0, kDown, 0, kCmd_Controls + 1}}},
      {"names are tried as prefixes in table order", 2, "Pause = Back\nReset = Lb\nTurbo = B\nRewind = R2+L2\n", "",
       {{0, kBack, 0, kCmd_Pause},
        {0, kL1, 0, kCmd_Reset},
        {0, kEast, 0, kCmd_Turbo},
        {0, kPadButtonLeftTrigger, Bit(kPadButtonRightTrigger), kCmd_Rewind}}},
      {"ControlsP3 binds seat 2 even beyond the offered seats", 2, "ControlsP3 = A\n", "",
       {{2, kSouth, 0, kCmd_ControlsP3}}},
  };
  for (const PadCase &pc : cases) {
    SCOPED_TRACE(pc.name);
    ConfigResetForTests();
    // Comes after the reset and before the parse, which hands out the defaults for exactly this
    // number of seats.
    ConfigSetPadSeats(pc.seats);
    EXPECT_EQ(Parse(std::string("[GamepadMap]\n") + pc.gamepadmap), pc.messages);
    // Button numbers of all seats form one range: seat times kPadSlotsPerSeat plus the button. The
    // held mask has no seat part and must contain the pressed button too.
    for (const PadProbe &p : pc.probes)
      EXPECT_EQ(FindCmdForGamepadButton(p.seat * kPadSlotsPerSeat + p.button, Bit(p.button) | p.also_held), p.cmd)
          << "seat " << p.seat << " button " << p.button;
  }
  // The two nearest numbers outside the range, -1 and one past the last seat's last slot, must
  // give no command, even with every held bit set so that no modifier could be what rules a
  // binding out.
  EXPECT_EQ(FindCmdForGamepadButton(-1, ~0u), 0);
  EXPECT_EQ(FindCmdForGamepadButton(kPadSeats * kPadSlotsPerSeat, ~0u), 0);
}

// The row holds 1001 items, and overflowing the table ends the process. EXPECT_DEATH runs the
// parse in a child process and matches its standard error, so the text is written with Write and
// parsed directly; Parse would capture that output itself.
TEST_F(ConfigRead, GamepadTableHasABound) {
  std::string many = "[GamepadMap]\nNull = A";
  for (int i = 0; i < 1000; i++) many += ",A";
  Write("config.ini", many + "\n");
  EXPECT_DEATH(ParseConfigFile("config.ini"), "Too many joypad keys");
}

// --- config.local.ini over config.ini ------------------------------------------------

TEST_F(ConfigRead, LocalFileLayersOverTheMainFile) {
  // The two texts overlap on purpose: Load and Controls are named in both, Volume, Mode7Scale,
  // SourceP2 and Pause only here, and the key p is claimed by both files.
  Write("config.ini",
        "[Sound]\nVolume = 40\n[Graphics]\nMode7Scale = 16\n[KeyMap]\nLoad = F1, F2\nPauseDimmed = p\n"
        "[GamepadMap]\nControls = DpadUp, DpadDown\nPause = Start\n[Controller]\nSourceP2 = 2\n");
  Write("config.local.ini",
        "[Graphics]\nWidescreen = 1\n[KeyMap]\nLoad = F5\nReset = p\nTurbo = p\n[GamepadMap]\nControls = A\n");
  // Three rows want p but only one message appears. Reset and Turbo collide inside the local file,
  // which is reported; the main file's PauseDimmed loses p to the local file without a word.
  EXPECT_EQ(Stderr([] { ParseConfigFileWithLocal("config.ini", "config.local.ini"); }), "Duplicate key: 'p'\n");
  EXPECT_EQ(g_config.volume, 40);  // not named locally: the main file's value
  EXPECT_EQ(g_config.mode7_scale, 16);
  EXPECT_EQ(g_config.widescreen, 1);
  EXPECT_EQ(g_config.source[1], 2);
  EXPECT_EQ(ConfigHasPlayerSource(1), 1);
  // The local Load row replaces the main one; the local Reset takes p.
  EXPECT_EQ(FindCmdForSdlKey(SDLK_F1, 0), 0);
  // Rows are replaced as a whole and not merged slot by slot: F5 takes the first slot, and the
  // main file's F1 is gone with its row.
  EXPECT_EQ(FindCmdForSdlKey(SDLK_F5, 0), kCmd_Load);
  EXPECT_EQ(FindCmdForSdlKey(SDLK_p, 0), kCmd_Reset);
  EXPECT_EQ(FindCmdForSdlKey(SDLK_p, KMOD_SHIFT), kCmd_Pause);  // default of a row neither names
  // The same rule for pads: the local Controls row has one item, so the main file's DpadUp is
  // unbound and the seat's defaults do not come back for it.
  EXPECT_EQ(FindCmdForGamepadButton(kUp, Bit(kUp)), 0);
  EXPECT_EQ(FindCmdForGamepadButton(kSouth, Bit(kSouth)), kCmd_Controls);
  // The local file does not name Pause in its [GamepadMap], so the main file's binding stays and
  // still goes before the default use of Start.
  EXPECT_EQ(FindCmdForGamepadButton(kStart, Bit(kStart)), kCmd_Pause);

  // Without a local file the start-up read is the main file alone.
  ConfigResetForTests();
  // A missing local file is normal and draws no warning, unlike an unreadable main file. The reset
  // before it matters, or the Widescreen checked below could be left from the first read.
  EXPECT_EQ(Stderr([] { ParseConfigFileWithLocal("config.ini", "missing.local.ini"); }), "");
  EXPECT_EQ(FindCmdForSdlKey(SDLK_F1, 0), kCmd_Load);
  EXPECT_EQ(g_config.widescreen, 0);
}

TEST_F(ConfigRead, SectionReloadsRebuildOnlyTheirTable) {
  Write("config.ini", "[KeyMap]\nReset = F5\n[GamepadMap]\nEnableGamepad2 = false\nPause = Guide\n");
  // A null name stands for config.ini in the working folder, which is why the text was written
  // under that name.
  ParseConfigFile(nullptr);
  ASSERT_EQ(FindCmdForSdlKey(SDLK_F5, 0), kCmd_Reset);
  ASSERT_EQ(g_config.enable_gamepad[1], 0);
  g_config.enable_gamepad[1] = 1;  // changed at run time, not yet written

  // Carries bait for the reloads: a [Sound] value they must not take over, a malformed line they
  // must not report, and an EnableGamepad2 that contradicts the value changed at run time.
  Write("config.ini",
        "[Sound]\nVolume = 5\n[KeyMap]\n!include keys.ini\nbroken line\n[GamepadMap]\nEnableGamepad2 = false\n"
        "EnableGamepad3 = true\nTurbo = Guide\n");
  Write("keys.ini", "[KeyMap]\nPause = F5\n");
  Write("config.local.ini", "[KeyMap]\nReset = F6\n[GamepadMap]\nReset = Back\n");
  // Each reload rebuilds its table from the main file, its includes and config.local.ini together.
  // Nothing may be printed, although "broken line" would draw a message from a full parse.
  EXPECT_EQ(Stderr([] {
              ConfigReloadKeyMap(nullptr);
              ConfigReloadGamepadMap(nullptr);
            }),
            "");
  EXPECT_EQ(FindCmdForSdlKey(SDLK_F5, 0), kCmd_Pause);  // from the included file
  EXPECT_EQ(FindCmdForSdlKey(SDLK_F6, 0), kCmd_Reset);
  EXPECT_EQ(FindCmdForSdlKey(SDLK_F1, 0), kCmd_Load);  // defaults are back
  // Guide belonged to Pause after the first parse. Getting Turbo now shows that the old table was
  // emptied before the new rows went in.
  EXPECT_EQ(FindCmdForGamepadButton(kGuide, Bit(kGuide)), kCmd_Turbo);
  EXPECT_EQ(FindCmdForGamepadButton(kBack, Bit(kBack)), kCmd_Reset);
  EXPECT_EQ(FindCmdForGamepadButton(kUp, Bit(kUp)), kCmd_Controls);
  EXPECT_EQ(g_config.volume, 100);          // other sections untouched
  EXPECT_EQ(g_config.enable_gamepad[1], 1);  // kept by the gamepad reload
  EXPECT_EQ(g_config.enable_gamepad[2], 1);
}

// The settings point into the file texts, so every text read stays held
// for the life of the process, also those of a reload after the launcher:
// left as it is here (no reset), the leak checker at the process's end
// sees whether any of them was dropped.
TEST(ConfigTexts, TextsOfReloadsStayHeldToTheEnd) {
  // This test stands outside the fixture because TearDown would reset the module at its end. The
  // file is therefore named by its full path and the working folder stays as it is.
  skvtest::TempDir dir;
  const std::string config = dir.file("config.ini");
  const std::string text = "[KeyMap]\nReset = F5\n[GamepadMap]\nPause = Guide\n";
  ASSERT_TRUE(skvtest::WriteFileBytes(config, text.data(), text.size()));
  ConfigResetForTests();
  ParseConfigFile(config.c_str());
  // Both reloads read the file again, so together with the parse three texts have been taken in by
  // the end.
  ConfigReloadKeyMap(config.c_str());
  ConfigReloadGamepadMap(config.c_str());
  EXPECT_EQ(FindCmdForSdlKey(SDLK_F5, 0), kCmd_Reset);
}

// --- The default texts ---------------------------------------------------------------

TEST_F(ConfigRead, DefaultTextsParseCleanly) {
  // Counts newline characters, so a last line without one would not be included. The counts below
  // are exact, and adding or removing a line in a default text means changing them here.
  auto lines = [](const char *t) { return std::count(t, t + strlen(t), '\n'); };
  EXPECT_EQ(lines(kSkarveloConfigIni), 72);
  EXPECT_EQ(lines(kDefaultConfigIniContent), 68);

  // The shipped text must give no message at all, so a key renamed in the reader but not in this
  // text fails here.
  EXPECT_EQ(Parse(kSkarveloConfigIni), "");
  ASSERT_NE(g_config.shader, nullptr);
  EXPECT_STREQ(g_config.shader, "assets/shaders/Crisp (sharp bilinear).glslp");
  EXPECT_EQ(g_config.window_scale, 3);
  EXPECT_EQ(g_config.no_sprite_limits, 1);
  EXPECT_EQ(g_config.audio_freq, 32000);
  EXPECT_EQ(FindCmdForSdlKey(SDLK_UP, KMOD_LCTRL), kCmd_WindowBigger);
  EXPECT_EQ(FindCmdForSdlKey(SDLK_F10, 0), kCmd_Load + 9);
  EXPECT_EQ(FindCmdForSdlKey(SDLK_F10, KMOD_SHIFT), kCmd_Save + 9);
  EXPECT_EQ(FindCmdForSdlKey(SDLK_F12, 0), kCmd_Rewind);
  EXPECT_EQ(FindCmdForGamepadButton(kPadSlotsPerSeat + kEast, Bit(kEast)), kCmd_ControlsP2 + 6);
  EXPECT_EQ(ConfigKeyMapMigrated(), 0);

  // Without this reset the shader and bindings of the text parsed above could hide what the second
  // text leaves unset. The state-menu defaults are then chosen before the parse that applies them.
  ConfigResetForTests();
  ConfigUseStateMenuDefaults();
  EXPECT_EQ(Parse(ConfigDefaultText(nullptr, 1)), "");
  EXPECT_EQ(g_config.shader, nullptr);
  EXPECT_EQ(FindCmdForSdlKey(SDLK_F7, 0), kCmd_SaveStateMenu);
  // The seventh Load slot sits on F11 because F7 now opens the save-state menu, as checked on the
  // line before.
  EXPECT_EQ(FindCmdForSdlKey(SDLK_F11, 0), kCmd_Load + 6);
  // EXPECT_EQ on char pointers compares addresses, not characters: the caller's own text must come
  // back as it is. The two checks at the end likewise demand the very same built-in text.
  EXPECT_EQ(ConfigDefaultText(kSkarveloConfigIni, 1), kSkarveloConfigIni);
  // A descriptor's empty text is no text: the host's own is written.
  EXPECT_EQ(ConfigDefaultText("", 0), kDefaultConfigIniContent);
  EXPECT_EQ(ConfigDefaultText("", 1), ConfigDefaultText(nullptr, 1));
}

// Players run from 0 to 7 here. A good GUID is stored in lower case and an empty one clears the
// field, both with result 1. A short GUID, player 8 and a null text give 0, and the refused "12"
// leaves the stored GUID as it was.
TEST_F(ConfigRead, PlayerGuidSetter) {
  EXPECT_EQ(ConfigSetPlayerGuid(7, "FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF"), 1);
  EXPECT_STREQ(g_config.guid[7], "ffffffffffffffffffffffffffffffff");
  EXPECT_EQ(ConfigSetPlayerGuid(7, "12"), 0);
  EXPECT_STREQ(g_config.guid[7], "ffffffffffffffffffffffffffffffff");
  EXPECT_EQ(ConfigSetPlayerGuid(8, ""), 0);
  EXPECT_EQ(ConfigSetPlayerGuid(0, nullptr), 0);
  EXPECT_EQ(ConfigSetPlayerGuid(7, ""), 1);
  EXPECT_STREQ(g_config.guid[7], "");
}

}  // namespace
