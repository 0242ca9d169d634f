// Writing config.ini back: key-by-key updates that keep every other line,
// the rows a game owns, migrations, failures that must leave the old file,
// and the default file of a first start.
#include <gtest/gtest.h>
#include <errno.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "host/config.h"
#include "host/config_default.h"
#include "platform/fs.h"
#include "support/test_support.h"

namespace {

// Each test runs inside its own temporary folder, so bare names such as config.ini resolve there.
// The config module keeps global state, g_config among it, so that state is reset on both sides of
// a test.
class ConfigWrite : public ::testing::Test {
 protected:
  void SetUp() override {
    ConfigResetForTests();
    // The old folder has to be saved before chdir, because TearDown returns to it by this path.
    // getcwd gives null if the path does not fit in cwd_, which ends the set-up here.
    ASSERT_TRUE(getcwd(cwd_, sizeof(cwd_)));
    ASSERT_EQ(chdir(dir_.path().c_str()), 0);
  }
  void TearDown() override {
    // The file hooks go back first: a test that stops at a failed ASSERT skips its own restore,
    // and the next test would inherit a failing write or rename.
    platform_fs_restore_defaults();
    // Leaves the temporary folder while dir_ still exists; gtest destroys the fixture and its
    // members only after TearDown.
    ASSERT_EQ(chdir(cwd_), 0);
    ConfigResetForTests();
  }
  static void Put(const std::string &name, const std::string &text) {
    // A failed ASSERT returns from Put alone. The calling test is marked failed but carries on.
    ASSERT_TRUE(skvtest::WriteFileBytes(name, text.data(), text.size()));
  }
  static std::string Get(const std::string &name) {
    std::vector<uint8_t> bytes;
    // ASSERT needs a void function, so a failed read is recorded with EXPECT and the text of
    // whatever bytes holds is returned.
    EXPECT_TRUE(skvtest::ReadFileBytes(name, bytes)) << name;
    return std::string(bytes.begin(), bytes.end());
  }
  // The module as after a start-up read of an empty file: every parse default.
  static void StartFromDefaults() {
    ConfigResetForTests();
    // The name differs from config.ini so that a test can still start with no config.ini at all.
    // The file stays in the folder and shows up in later listings.
    Put("defaults.ini", "");
    ParseConfigFile("defaults.ini");
  }

  skvtest::TempDir dir_;
  char cwd_[4096];
};

// Section names of the headers in text, in order.
std::vector<std::string> Headers(const std::string &text) {
  std::vector<std::string> out;
  size_t pos = 0;
  // A header counts only after a newline, so one at the very start of text is not found. Appended
  // sections begin with a blank line, which supplies that newline.
  while ((pos = text.find("\n[", pos)) != std::string::npos) {
    size_t end = text.find(']', pos);
    // Skips the newline and the bracket. For "\n[Sound]" pos is 0 and end is 7, so 5 characters
    // from index 2 give "Sound".
    out.push_back(text.substr(pos + 2, end - pos - 2));
    pos = end;
  }
  return out;
}

using Names = std::vector<std::string>;

// One run of the writer over input. The output must start with head exactly, the headers after it
// must equal tail in number and order, and each text of tail_has must occur somewhere in that
// remainder.
struct WriteCase {
  const char *name;
  std::function<void()> setup;  // after the defaults are in place
  const char *input;
  const char *head;  // the output up to the end of the input's own lines
  Names tail;        // sections appended after that, in order
  Names tail_has;    // texts the appended part must hold
};

TEST_F(ConfigWrite, KeyByKeyCases) {
  // Every case starts from the values an empty file gives; only what a case
  // changes is written.
  const WriteCase cases[] = {
      {"a changed key is rewritten in place, section and key in any case",
       [] { g_config.volume = 40; },
       "[sound]\nvolume=100\nEnableAudio = 1\nAudioFreq = 32040\n",
       "[sound]\nVolume = 40\nEnableAudio = 1\nAudioFreq = 32040\n", {}, {}},
      {"a commented-out key comes back with the current value",
       [] { g_config.volume = 40; },
       "[Sound]\nEnableAudio = 1\n  #  Volume = 80\nAudioFreq = 32040\n",
       "[Sound]\nEnableAudio = 1\nVolume = 40\nAudioFreq = 32040\n", {}, {}},
      {"with a live line the comment stays, and every live copy gets the value",
       [] { g_config.volume = 40; },
       "[Sound]\n# Volume = 80\nVolume = 100\nEnableAudio = 1\nAudioFreq = 32040\nVolume = 70\n",
       "[Sound]\n# Volume = 80\nVolume = 40\nEnableAudio = 1\nAudioFreq = 32040\nVolume = 40\n", {}, {}},
      {"a changed key the file lacks goes after its section's last line; unchanged ones are not added",
       [] {
         // Three values change, but the file already says EnableAudio = 0 and PlayerName = Ann, so
         // only Volume needs a new line. It lands below the section's note and blank line, just
         // before [Netplay]. AudioFreq is missing too, yet it is unchanged and stays out.
         g_config.volume = 40;
         g_config.enable_audio = 0;
         strcpy(g_config.player_name, "Ann");
       },
       "; before any section\n[Sound]\nEnableAudio = 0\n; sound note\n\n[Netplay]\nPlayerName = Ann\nLobby = eu\n",
       "; before any section\n[Sound]\nEnableAudio = 0\n; sound note\n\nVolume = 40\n"
       "[Netplay]\nPlayerName = Ann\nLobby = eu\n",
       {}, {}},
      {"foreign lines stay; the old MSU-1 sound keys go",
       [] { g_config.source[0] = 2; },
       "[Controller]\nSourceP10 = 1\nSourceP1 = 1\nDeadzone = 5\n[Controller.0300ab]\nSourceP1 = 9\n[Video]\n"
       "FrameBlend = 1\n[Sound]\nMsu1Enabled = 1\n# Msu1Dir = x\nVolume = 100\n[General]\nMsu1Enabled = 1\n",
       "[Controller]\nSourceP10 = 1\nSourceP1 = 2\nDeadzone = 5\n"
       "[Controller.0300ab]\nSourceP1 = 9\n[Video]\nFrameBlend = 1\n[Sound]\nVolume = 100\n"
       "[General]\nMsu1Enabled = 1\n",
       {}, {}},
      {"CR LF lines come back with LF",
       [] { g_config.volume = 40; },
       "[Sound]\r\nVolume = 100\r\n; note\r\n",
       "[Sound]\nVolume = 40\n; note\n", {}, {}},
      {"rows of features the game lacks are left alone and never added",
       [] {
         // None of the calls that switch on optional features is made here, so the changed rewind
         // depth and pad binding must not reach the file. The volume change shows that the write
         // itself did take place.
         g_config.rewind_depth = 30;
         g_config.save_state_menu_pad = 9;
         g_config.volume = 40;
       },
       "[Rewind]\nDepth = 99\n[KeyMap]\nVolumeUp = Shift+=\n[Controller]\nAction1Key = 5\nSaveStateMenuPad = 7\n"
       "GuidP3 = x\n",
       "[Rewind]\nDepth = 99\n[KeyMap]\nVolumeUp = Shift+=\n[Controller]\nAction1Key = 5\nSaveStateMenuPad = 7\n"
       "GuidP3 = x\n",
       {"Sound"}, {"[Sound]\nVolume = 40\n"}},
      {"changed rows of features the game offers are written",
       [] {
         // These calls make the optional rows writable; the changes below then count. Array
         // indexes and seats start at 0 and row names at 1, so action_key[0] becomes Action1Key,
         // enable_gamepad[2] becomes EnableGamepad3 and seat 2 becomes GuidP3.
         ConfigSetPadSeats(3);
         ConfigEnableInputActions(1);
         ConfigEnableStateMenuPadBinding();
         ConfigEnableRewindKeys();
         g_config.save_state_menu_pad = 1384;
         g_config.action_key[0] = 44;
         g_config.rewind_depth = 30;
         g_config.enable_gamepad[2] = 1;
         ConfigSetPlayerGuid(2, "0300ab00000000000000000000000001");
       },
       "[Controller]\nAction2Key = 7\n",
       "[Controller]\nAction2Key = 7\nSaveStateMenuPad = 1384\nAction1Key = 44\n"
       "GuidP3 = 0300ab00000000000000000000000001\n",
       {"GamepadMap", "Rewind"}, {"[GamepadMap]\nEnableGamepad3 = true\n", "[Rewind]\nDepth = 30\n"}},
      {"value texts",
       [] {
         // The file as read held a scale and a renderer of its own.
         g_config.window_scale = 2;
         strcpy(g_config.renderer, "gl");
         // Makes scale 2 and renderer gl the values that later changes are measured against. The 0
         // and the empty name set below are written as 3 and auto, the same texts an untouched
         // default gives, so without this step they would not stand out as changes.
         ConfigNoteSavedValues();
         g_config.vsync = 2;
         g_config.output_method = 2;
         g_config.display_aspect = 1;
         g_config.window_scale = 0;
         // The field is a plain char pointer, hence the cast. It points at a literal, which must
         // not be written through.
         g_config.shader = const_cast<char *>("my shader.glslp");
         g_config.renderer[0] = 0;
         g_config.mode7_scale = 16;
         g_config.widescreen = 1;
         g_config.enable_gamepad[1] = 0;
         // If the newline got through, [Graphics] would start a line of its own in the output and
         // appear as an extra header after Netplay, which the exact comparison with tail would
         // catch.
         strcpy(g_config.player_name, "Eve\n[Graphics]");  // one line, whatever the text holds
       },
       "[Graphics]\nVSync = 1\nOutputMethod = SDL\nDisplayAspect = 4:3\nWindowScale = 2\nShader = \nRenderer = gl\n",
       "[Graphics]\nVSync = adaptive\nOutputMethod = OpenGL\nDisplayAspect = 8:7\nWindowScale = 3\n"
       "Shader = my shader.glslp\nRenderer = auto\nMode7Scale = 16\nWidescreen = 1\n",
       {"GamepadMap", "Netplay"},
       {"EnableGamepad2 = false\n", "[Netplay]\nPlayerName = Eve\n"}},
  };
  for (const WriteCase &wc : cases) {
    SCOPED_TRACE(wc.name);
    // Runs again for each case, since the previous setup left its changes and enabled features in
    // the module.
    StartFromDefaults();
    wc.setup();
    // The input is never parsed into g_config. The writer meets it only when it merges, so a
    // change is measured against the empty file's values and not against what this text says.
    Put("config.ini", wc.input);
    ASSERT_EQ(WriteConfigFile("config.ini"), 1);
    std::string out = Get("config.ini");
    // Has to be an ASSERT: if the output were shorter than head, the substr below would throw.
    ASSERT_EQ(out.substr(0, strlen(wc.head)), wc.head) << out;
    std::string tail = out.substr(strlen(wc.head));
    // An empty tail means that no section may be added, which is how most cases check that
    // unchanged rows stay out.
    EXPECT_EQ(Headers(tail), wc.tail) << tail;
    for (const std::string &t : wc.tail_has) EXPECT_NE(tail.find(t), std::string::npos) << t << "\n" << tail;
  }
}

TEST_F(ConfigWrite, MissingFileIsCreatedWithEveryOwnedRow) {
  StartFromDefaults();
  // A null name stands for config.ini, as the read below shows. With no file to merge into,
  // unchanged rows are written as well, but rows of features that were not enabled are still left
  // out.
  ASSERT_EQ(WriteConfigFile(nullptr), 1);
  EXPECT_EQ(Get("config.ini"),
            "\n[Graphics]\nMode7Enabled = 1\nMode7Scale = 8\nMode7Supersample = 1\nWindowScale = 3\nFullscreen = 0\n"
            "DisplayAspect = 4:3\nOutputMethod = SDL\nLinearFiltering = 0\nShader = \nWidescreen = 0\nFrameBlend = 0\n"
            "VSync = 1\nRenderer = auto\n"
            "\n[Sound]\nEnableAudio = 1\nAudioFreq = 32040\nVolume = 100\n"
            "\n[GamepadMap]\nEnableGamepad1 = true\nEnableGamepad2 = true\nGamepadDeadzone = 3277\n"
            "\n[General]\nSkipLauncher = 0\nRunAhead = 0\n"
            "\n[Netplay]\nPlayerName = \n"
            "\n[Controller]\nSourceP1 = 1\nSourceP2 = 0\nGuidP1 = \nGuidP2 = \n");
}

TEST_F(ConfigWrite, MigrationRewritesOnlyItsOwnLines) {
  // A file that already holds every owned row, as the writer puts them.
  StartFromDefaults();
  // Starting from a complete file means the later write has no missing rows to add, so each
  // difference from user must come from a migration.
  ASSERT_EQ(WriteConfigFile("full.ini"), 1);
  std::string full = Get("full.ini");
  std::string dz = "GamepadDeadzone = 3277\n";
  ASSERT_NE(full.find(dz), std::string::npos);

  std::string user = "# my settings\n" + full;
  // 10000 is the value the migration replaces. DeadzoneP2 is a row this parser does not know, and
  // it has to survive the rewrite.
  user.replace(user.find(dz), dz.size(), "GamepadDeadzone = 10000\nDeadzoneP2 = 30\n");
  user += "\n[KeyMap]\n# hotkeys\nVolumeUp = Shift+=\nReset = Ctrl+r\nVolumeDown = Shift+-\n[Features]\nX = 1\n";
  Put("config.ini", user);

  // Drops the state left from writing full.ini, so the migration flags checked below can come only
  // from this parse.
  ConfigResetForTests();
  testing::internal::CaptureStderr();
  ParseConfigFile("config.ini");
  size_t xline = std::count(user.begin(), user.begin() + user.find("X = 1"), '\n') + 1;
  size_t dzline = std::count(user.begin(), user.begin() + user.find("DeadzoneP2"), '\n') + 1;
  // The launcher's own deadzone row is not ours to read.
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "config.ini:" + std::to_string(dzline) +
                                                        ": Can't parse 'DeadzoneP2'\nconfig.ini:" +
                                                        std::to_string(xline) + ": Can't parse 'X'\n");
  // Both flags must be set before the write, or the rewritten lines below would have no cause.
  ASSERT_TRUE(ConfigKeyMapMigrated());
  ASSERT_TRUE(ConfigDeadzoneMigrated());
  ASSERT_EQ(WriteConfigFile("config.ini"), 1);

  // The expectation is built from the input by three replacements, so comments, Reset, DeadzoneP2
  // and the [Features] section must come back byte for byte. The lengths 23, 18 and 20 cover the
  // old text without its newline.
  std::string expected = user;
  expected.replace(expected.find("GamepadDeadzone = 10000"), 23, "GamepadDeadzone = 3277");
  expected.replace(expected.find("VolumeUp = Shift+="), 18, "VolumeUp = Keypad +");
  expected.replace(expected.find("VolumeDown = Shift+-"), 20, "VolumeDown = Keypad -");
  EXPECT_EQ(Get("config.ini"), expected);
}

// --- Only changes are written ---------------------------------------------------------

TEST_F(ConfigWrite, OnlyConfigIniOwnChangesReachIt) {
  // The player's own layout, a local override of the window scale, and a
  // file without most of the rows the writer owns.
  const std::string mine =
      "# my settings\n[Graphics]\nwindowscale=3   # big\n\n[Sound]\n  Volume = 80\n[Controller]\n# none yet\n";
  Put("config.ini", mine);
  Put("config.local.ini", "[Graphics]\nWindowScale = 1\n");
  ConfigResetForTests();
  ParseConfigFileWithLocal("config.ini", "config.local.ini");
  // Confirms that the override is really in force; otherwise the checks below could not tell
  // whether it leaks into config.ini.
  ASSERT_EQ(g_config.window_scale, 1);

  // Nothing changed (a launcher visit with nothing touched): the file stays.
  ASSERT_EQ(WriteConfigFile("config.ini"), 1);
  // An exact match also proves that the odd case and spacing of the windowscale line are kept and
  // that no missing row is added.
  EXPECT_EQ(Get("config.ini"), mine);

  // One change: that line alone; the local scale never reaches config.ini.
  g_config.volume = 55;
  ASSERT_EQ(WriteConfigFile("config.ini"), 1);
  std::string expected = mine;
  // The 13 characters include the two leading spaces, because a rewritten row loses its indent.
  expected.replace(expected.find("  Volume = 80"), 13, "Volume = 55");
  EXPECT_EQ(Get("config.ini"), expected);
  EXPECT_EQ(Get("config.local.ini"), "[Graphics]\nWindowScale = 1\n");
}

TEST_F(ConfigWrite, ReadOnlyFileIsLeftAloneWithAMessage) {
  const std::string old = "[Sound]\nVolume = 100\n";
  Put("config.ini", old);
  ConfigResetForTests();
  ParseConfigFile("config.ini");
  g_config.volume = 5;
  ASSERT_EQ(chmod("config.ini", 0444), 0);
  testing::internal::CaptureStderr();
  // Equal to the value in the file, so the write succeeds without touching it, even though the
  // file is read-only.
  g_config.volume = 100;  // nothing to write, nothing to say
  EXPECT_EQ(WriteConfigFile("config.ini"), 1);
  g_config.volume = 5;
  EXPECT_EQ(WriteConfigFile("config.ini"), 0);
  // The capture spans both calls, so a single warning proves that the first one was silent.
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "Warning: config file config.ini is read-only; settings were not saved to it\n");
  EXPECT_EQ(Get("config.ini"), old);
  struct stat st;
  ASSERT_EQ(stat("config.ini", &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0444u);
  // No temporary file may remain beside the refused one.
  EXPECT_EQ(skvtest::ListDir(dir_.path()), (Names{"config.ini"}));
  ASSERT_EQ(chmod("config.ini", 0644), 0);
  // The refused write must not have counted the volume as saved: the change is still pending and
  // goes out once the file is writable.
  EXPECT_EQ(WriteConfigFile("config.ini"), 1);
  EXPECT_EQ(Get("config.ini"), "[Sound]\nVolume = 5\n");
}

// A config.ini that is a link into a synchronised folder stays a link: the
// file it names gets the change and keeps its permissions.
TEST_F(ConfigWrite, ALinkedFileIsWrittenThroughTheLink) {
  ASSERT_EQ(mkdir("synced", 0777), 0);
  Put("synced/config.ini", "[Sound]\nVolume = 100\n");
  // A mode unlike the one a new file usually gets, so a replacement that forgot to copy
  // permissions would be noticed.
  ASSERT_EQ(chmod("synced/config.ini", 0600), 0);
  ASSERT_EQ(symlink("synced/config.ini", "config.ini"), 0);
  ConfigResetForTests();
  ParseConfigFile("config.ini");
  g_config.volume = 5;
  ASSERT_EQ(WriteConfigFile("config.ini"), 1);
  struct stat st;
  // lstat examines the link itself; stat would follow it and report a regular file.
  ASSERT_EQ(lstat("config.ini", &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
  EXPECT_EQ(Get("synced/config.ini"), "[Sound]\nVolume = 5\n");
  ASSERT_EQ(stat("synced/config.ini", &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(skvtest::ListDir("synced"), (Names{"config.ini"}));
}

// --- Failures leave the old file --------------------------------------------------------

int FailRename(const char *, const char *) {
  // Stands in for a full disk: -1 with errno set, as the real call reports it.
  errno = ENOSPC;
  return -1;
}
ssize_t FailWrite(int, const void *, size_t) {
  errno = ENOSPC;
  return -1;
}

TEST_F(ConfigWrite, FailedWriteKeepsTheOldFile) {
  const std::string old = "[Sound]\nVolume = 100\n; mine\n";
  StartFromDefaults();
  g_config.volume = 5;
  // The unary plus turns each lambda into a plain function pointer. Without it the two would have
  // different types and the list could not be deduced.
  for (auto inject : {+[] { g_platform_fs.write = FailWrite; }, +[] { g_platform_fs.rename = FailRename; }}) {
    Put("config.ini", old);
    inject();
    testing::internal::CaptureStderr();
    EXPECT_EQ(WriteConfigFile("config.ini"), 0);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Warning: unable to write config file config.ini\n");
    // Needed before the next round: with write still failing, the writer would never get as far as
    // the rename.
    platform_fs_restore_defaults();
    EXPECT_EQ(Get("config.ini"), old);
    EXPECT_EQ(skvtest::ListDir(dir_.path()), (Names{"config.ini", "defaults.ini"}));  // no temporary left
  }
}

TEST_F(ConfigWrite, FileThatCannotBeReadIsNotReplaced) {
  // Writing only our rows over a file we could not read would lose the rest.
  StartFromDefaults();
  // make creates the obstacle and returns 0 on success; type is the kind of file that must still
  // be there after the refused write.
  const struct {
    const char *name;
    int (*make)();
    mode_t type;
  } cases[] = {
      {"a folder", [] { return mkdir("config.ini", 0777); }, S_IFDIR},
      {"a link to itself (opening fails, a rename would succeed)", [] { return symlink("config.ini", "config.ini"); },
       S_IFLNK},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(c.make(), 0);
    testing::internal::CaptureStderr();
    // A missing file would be created here with return value 1, so a failed open must not be
    // mistaken for a missing file.
    EXPECT_EQ(WriteConfigFile("config.ini"), 0);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Warning: unable to write config file config.ini\n");
    struct stat st;
    // lstat again, because stat would fail on a link that points to itself.
    ASSERT_EQ(lstat("config.ini", &st), 0);
    EXPECT_EQ(st.st_mode & S_IFMT, c.type);
    // remove handles both an empty folder and a link, and frees the name for the next case.
    ASSERT_EQ(remove("config.ini"), 0);
  }
}

// --- The default file ---------------------------------------------------------------------

TEST_F(ConfigWrite, DefaultFileIsCreatedOnlyWhenMissing) {
  ASSERT_EQ(ConfigWriteDefaultFile("config.ini", ConfigDefaultText(kSkarveloConfigIni, 0)), 1);
  EXPECT_EQ(Get("config.ini"), kSkarveloConfigIni);
  Put("config.ini", "[Sound]\nVolume = 3\n");
  // Returns 0 when the file exists, against 1 for the creation above. The text offered differs
  // from the file's, so an overwrite would show.
  EXPECT_EQ(ConfigWriteDefaultFile("config.ini", kDefaultConfigIniContent), 0);
  EXPECT_EQ(Get("config.ini"), "[Sound]\nVolume = 3\n");
  EXPECT_EQ(skvtest::ListDir(dir_.path()), (Names{"config.ini"}));
}

}  // namespace
