// The generic gamepad binding store: the file it writes, reading and
// healing, pads and names, the store limits and the rewrite's durability.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>

#include "bindings/pad_binds.h"
#include "bindings_fixture.h"

namespace {

// The text a new input.ini opens with, compared byte for byte with what the store writes. A file
// that already exists without it does not get it added, which ForeignSectionSurvivesEveryRewrite
// checks.
const char kHeader[] =
    "; snesovrane input mapping. A SNES button is active when any listed\n"
    "; source is pressed. Per-device overrides live in [mapping.<guid>],\n"
    "; keyed by SDL joystick GUID so each controller keeps its own layout.\n"
    "; [gamepads] lists previously used pads (guid = display name).\n"
    "\n";

// Follows the header in a new file. The order of the lines is the input index the tests pass: 0 is
// up, 4 select, 6 a and 11 r. Keys are padded to 12 columns. The letters cross over (a = b, x = y)
// because the SNES and SDL layouts give the same letter to different button positions.
const char kDefaultMapping[] =
    "[mapping]\n"
    "up          = dpup\n"
    "down        = dpdown\n"
    "left        = dpleft\n"
    "right       = dpright\n"
    "select      = back\n"
    "start       = start\n"
    "a           = b\n"
    "b           = a\n"
    "x           = y\n"
    "y           = x\n"
    "l           = leftshoulder\n"
    "r           = rightshoulder\n"
    "\n";

// A spec with an input that has no default, markers and a key column of 6.
const char *const kTestKeys[] = {"fire", "jump"};
// An empty default leaves the input unbound from the start: the file gets "none" for jump and its
// label reads "(unbound)".
const char *const kTestDefaults[] = {"a", ""};
const char *const kTestMarkers[] = {"; layout 2", ""};
// The 2 is the number of inputs, so index 2 is already out of range. The 25 is the dead zone
// reported in FifthSpecGetsNoStore, where no store exists to hold another value.
const PadBindSpec kTestSpec = {kTestKeys, kTestDefaults, 2, 0, 25, 6, nullptr, kTestMarkers, 0};

// The size argument lets a test pretend the buffer is smaller than it is, so it must lie between 1
// and 48. The returned string ends at the terminator the label call writes.
std::string Label(const PadBindSpec *spec, const std::string &path, const char *guid, int input, size_t size = 48) {
  char out[48];
  ovu_pad_binds_label(spec, path.c_str(), guid, input, out, size);
  return out;
}

class PadStore : public testing::Test {
 protected:
  // Returns the file as it stands after loading, so a caller can compare it with the body and see
  // whether init rewrote it. EXPECT is used because gtest's ASSERT macros cannot be used in a
  // function that returns a value.
  std::string Init(const std::string &body) {
    EXPECT_TRUE(skvtest::WriteFileBytes(path, body.data(), body.size()));
    ovu_snes_pad_binds_init(path.c_str());
    return skvtest::ReadText(path);
  }
  // Must stay above path, whose initializer uses it: members are built in the order they are
  // declared.
  skvtest::TempDir dir;
  std::string path = dir.file("input.ini");
};

TEST_F(PadStore, MissingFileGetsHeaderAndDefaultMapping) {
  char out[48];
  // No init comes first: asking for a label is enough to load the store and create the missing
  // file. The empty GUID stands for the shared [mapping] section.
  ovu_snes_pad_binds_label(path.c_str(), "", 0, out, sizeof out);
  EXPECT_STREQ(out, "dpup");
  EXPECT_EQ(skvtest::ReadText(path), std::string(kHeader) + kDefaultMapping);
  // A null path is input.ini in the working directory; the key column is
  // the PadBindSpec's own key_width when it gives one.
  skvtest::TempDir other;
  std::string p = other.file("t.ini");
  ovu_pad_binds_init(&kTestSpec, p.c_str());
  EXPECT_EQ(skvtest::ReadText(p), "[mapping]\nfire   = a\njump   = none\n\n");
}

// Two opposite directions on one source would make one of them unreachable, so loading puts the
// wrong one back to its default and saves the file. In the first case up and down are both dpdown,
// so up returns to dpup. A plain swap still has two distinct sources and is left alone, as is up
// moved to a.
TEST_F(PadStore, HealingRepairsSharedDirectionsButKeepsSwaps) {
  struct Case {
    const char *what, *file;
    const char *up, *down;
    bool rewritten;
  } cases[] = {
      {"both on down", "[mapping]\nup = dpdown\ndown = dpdown\n", "dpup", "dpdown", true},
      {"swap", "[mapping]\nup = dpdown\ndown = dpup\n", "dpdown", "dpup", false},
      {"pad's own map", "[mapping.abc]\nleft = dpright\n", "dpup", "dpdown", true},
      {"one moved elsewhere", "[mapping]\nup = a\n", "a", "dpdown", false},
  };
  for (const Case &c : cases) {
    std::string after = Init(c.file);
    EXPECT_EQ(Label(&kSnesPadSpec, path, "", 0), c.up) << c.what;
    EXPECT_EQ(Label(&kSnesPadSpec, path, "", 1), c.down) << c.what;
    // The fourth file lists one input out of twelve and still must not change: missing keys are no
    // reason to rewrite.
    EXPECT_EQ(after != c.file, c.rewritten) << c.what;
  }
  EXPECT_EQ(Label(&kSnesPadSpec, path, "abc", 2), "dpleft");
}

// Covers how loosely the file is read. Section names, keys and tokens match in any case, the first
// of several sources or repeated names wins, and both "None" and "disabled" mean unbound. GUIDs in
// section names and in [gamepads] are found under their lower-case form.
TEST_F(PadStore, ValuesKeepTheFirstSourceAndReadNoneAsUnbound) {
  std::string after = Init(
      "[Mapping]\n  UP = DpUp, A\nselect = None\nstart = disabled\nbogus = x\n"
      "[mapping.AbC]\nDeadZone = +35x\nname = First\nname = Second\nname_custom = 2\nb = X\n"
      "[gamepads]\nDEF = Other Pad\n");
  // The null name and the dead zone of -1 carry no values, so pad zz keeps the default of 10
  // checked below. The call serves to make the store write out what it read.
  ovu_snes_pad_binds_save_profile(path.c_str(), "zz", nullptr, 0, -1);  // rewrite
  after = skvtest::ReadText(path);
  EXPECT_NE(after.find("up          = dpup\n"), std::string::npos);
  EXPECT_NE(after.find("select      = none\n"), std::string::npos);
  EXPECT_NE(after.find("start       = none\n"), std::string::npos);
  EXPECT_EQ(Label(&kSnesPadSpec, path, "abc", 7), "x");
  EXPECT_EQ(Label(&kSnesPadSpec, path, "abc", 4), "back");  // unbound shared falls back to the default
  // Parsing takes the leading number and drops the rest: "+35x" gives 35.
  EXPECT_EQ(ovu_snes_pad_binds_deadzone(path.c_str(), "abc"), 35);
  EXPECT_EQ(ovu_snes_pad_binds_deadzone(path.c_str(), "zz"), 10);
  EXPECT_EQ(ovu_snes_pad_binds_deadzone(path.c_str(), ""), 10);
  // The flag is normalized on reading, so name_custom = 2 comes back as 1.
  EXPECT_EQ(ovu_snes_pad_binds_name_is_custom(path.c_str(), "abc"), 1);
  char name[64];
  ovu_snes_pad_binds_name(path.c_str(), "abc", name, sizeof name);
  EXPECT_STREQ(name, "First");
  ovu_snes_pad_binds_name(path.c_str(), "def", name, sizeof name);
  EXPECT_STREQ(name, "Other Pad");
  // An unknown pad must clear the buffer, which still holds "Other Pad" from the call before.
  ovu_snes_pad_binds_name(path.c_str(), "nope", name, sizeof name);
  EXPECT_STREQ(name, "");
}

// The lookup order is the pad's own token, the shared one, the spec's default and last
// "(unbound)". An unbound token does not stop the search, so a pad cannot switch off an input that
// has a shared token or a default.
TEST_F(PadStore, LabelFallsBackToSharedDefaultAndUnbound) {
  ovu_pad_binds_init(&kTestSpec, path.c_str());
  ovu_pad_binds_set(&kTestSpec, path.c_str(), "g1", 0, 0, 0, 0);  // the pad's own fire: unbound
  EXPECT_EQ(Label(&kTestSpec, path, "g1", 0), "a");                // default
  ovu_pad_binds_set(&kTestSpec, path.c_str(), "g2", 1, 1, 0, 0);
  EXPECT_EQ(Label(&kTestSpec, path, "g2", 1), "a");
  EXPECT_EQ(Label(&kTestSpec, path, "g1", 1), "(unbound)");
  // Five bytes hold four characters and the terminator.
  EXPECT_EQ(Label(&kTestSpec, path, "g1", 1, 5), "(unb");
  EXPECT_EQ(Label(&kTestSpec, path, "g1", 2), "(unbound)");
  EXPECT_EQ(Label(&kTestSpec, path, "g1", -1), "(unbound)");
  // A shared token set in the file wins over the default for a pad whose
  // own token is empty.
  const std::string file = "; layout 2\n[mapping]\njump = b\n[mapping.g1]\njump = none\n";
  ASSERT_TRUE(skvtest::WriteFileBytes(path, file.data(), file.size()));
  // The file was replaced behind the store's back, so init is run again to load it.
  ovu_pad_binds_init(&kTestSpec, path.c_str());
  EXPECT_EQ(Label(&kTestSpec, path, "g1", 1), "b");
}

// Kind 1 is a button and kind 2 an axis, with the code as SDL's index and the sign as the
// direction. A sign of 0 counts as positive, so axis 0 gives "leftx+". A button without a name
// becomes "none", while an unknown axis keeps the fallback "axis-".
TEST_F(PadStore, SetWritesSdlNames) {
  struct Case {
    int kind, code, sign;
    const char *token;
  } cases[] = {
      {1, 0, 0, "a"},          {1, 9, 0, "leftshoulder"}, {1, 11, 0, "dpup"}, {1, 99, 0, "none"},
      {2, 4, -1, "lefttrigger-"}, {2, 0, 1, "leftx+"},   {2, 0, 0, "leftx+"}, {2, 99, -1, "axis-"},
      {0, 0, 0, "none"},       {7, 0, 0, "none"},
  };
  ovu_snes_pad_binds_init(path.c_str());
  for (const Case &c : cases) {
    // The result is 1 even where the token ends up as "none": it reports that the pad's entry was
    // set, not that something is bound.
    EXPECT_EQ(ovu_snes_pad_binds_set(path.c_str(), "pad", 6, c.kind, c.code, c.sign), 1);
    std::string text = skvtest::ReadText(path);
    // The shared section has its own line for a, so the search must start at the pad's section. If
    // that section is missing, substr throws and the test fails.
    std::string section = text.substr(text.find("[mapping.pad]"));
    EXPECT_NE(section.find(std::string("a           = ") + c.token + "\n"), std::string::npos) << c.token;
  }
  // Set works on a pad's own section, so the empty GUID of the shared mapping is refused. Input 12
  // is one past the last.
  EXPECT_EQ(ovu_snes_pad_binds_set(path.c_str(), "", 6, 1, 0, 0), 0);
  EXPECT_EQ(ovu_snes_pad_binds_set(path.c_str(), "pad", 12, 1, 0, 0), 0);
}

// Lines the store does not own are kept in order with their indentation, while CRLF becomes LF and
// the blank line among them is dropped. They come out ahead of the store's own sections. The "[x]"
// inside a value must not be taken for a section header.
TEST_F(PadStore, ForeignSectionSurvivesEveryRewrite) {
  const std::string foreign = "# other program\r\n[other]\r\nkey = 1\r\n\r\n  indented = [x]\r\n";
  Init(foreign + "[mapping]\nup = dpdown\ndown = dpdown\n[Gamepads]\nold = Old\n");
  ovu_snes_pad_binds_remember(path.c_str(), "p1", "Pad One", 20);
  ovu_snes_pad_binds_rename(path.c_str(), "p1", "Mine");
  // Reset drops the pad's bindings but not its name or dead zone, which is why the expected
  // section still has deadzone 20 and name_custom 1 beside the binding set afterwards.
  ovu_snes_pad_binds_reset(path.c_str(), "p1");
  ovu_snes_pad_binds_delete(path.c_str(), "old");
  ovu_snes_pad_binds_set(path.c_str(), "p1", 0, 1, 12, 0);
  std::string text = skvtest::ReadText(path);
  EXPECT_EQ(text.find("\r"), std::string::npos);
  // With position 0, rfind can match just at the start, so this is a "starts with" check.
  EXPECT_EQ(text.rfind("# other program\n[other]\nkey = 1\n  indented = [x]\n[gamepads]\np1 = Mine\n\n[mapping]\n", 0),
            0u);
  EXPECT_EQ(text.find("snesovrane"), std::string::npos);
  EXPECT_NE(text.find("[mapping.p1]\ndeadzone    = 20\nname_custom = 1\nup          = dpdown\n"), std::string::npos);
  EXPECT_EQ(text.find("old"), std::string::npos);
}

// A pad whose product name is null or the generic "Gamepad" gets a made-up one: "Controller" plus
// the last eight characters of its GUID, or "Controller" alone for the GUID "short". A negative
// dead zone means none was given and leaves 10, while 150 is held to 100.
TEST_F(PadStore, RememberNamesAndKnownPads) {
  ovu_snes_pad_binds_init(path.c_str());
  ovu_snes_pad_binds_remember(path.c_str(), "0300abcd12345678", "Gamepad", -5);
  ovu_snes_pad_binds_remember(path.c_str(), "short", nullptr, 150);
  char guid[40], name[64];
  ASSERT_EQ(ovu_snes_pad_binds_known_at(path.c_str(), 0, guid, sizeof guid, name, sizeof name), 1);
  EXPECT_STREQ(guid, "0300abcd12345678");
  // The literal is split because a hex escape takes as many hex digits as follow; joined, \xA6
  // would swallow the 12345678. The three bytes are a UTF-8 ellipsis.
  EXPECT_STREQ(name, "Controller \xE2\x80\xA6" "12345678");
  EXPECT_EQ(ovu_snes_pad_binds_deadzone(path.c_str(), "0300abcd12345678"), 10);
  ASSERT_EQ(ovu_snes_pad_binds_known_at(path.c_str(), 1, guid, sizeof guid, name, sizeof name), 1);
  EXPECT_STREQ(name, "Controller");
  EXPECT_EQ(ovu_snes_pad_binds_deadzone(path.c_str(), "short"), 100);
  EXPECT_EQ(ovu_snes_pad_binds_known_at(path.c_str(), 2, guid, sizeof guid, name, sizeof name), 0);
  EXPECT_EQ(ovu_snes_pad_binds_known_at(path.c_str(), -1, guid, sizeof guid, name, sizeof name), 0);
  // A user's name is kept against the pad's product name, which only
  // fills an empty one.
  ovu_snes_pad_binds_rename(path.c_str(), "short", "Mine");
  ovu_snes_pad_binds_remember(path.c_str(), "short", "Product", -1);
  ovu_snes_pad_binds_name(path.c_str(), "short", name, sizeof name);
  EXPECT_STREQ(name, "Mine");
  // A name takes one line of the file, so it is cut at the line break; otherwise the rest would be
  // read back as a [mapping] section. The made-up name gives way to a real product name here.
  ovu_snes_pad_binds_remember(path.c_str(), "0300abcd12345678", "Product\n[mapping]\nup = a", -1);
  ovu_snes_pad_binds_name(path.c_str(), "0300abcd12345678", name, sizeof name);
  EXPECT_STREQ(name, "Product");
  EXPECT_EQ(ovu_snes_pad_binds_rename(path.c_str(), "short", ""), 0);
  // Everything comes back from the file.
  ovu_snes_pad_binds_init(path.c_str());
  EXPECT_EQ(ovu_snes_pad_binds_known_count(path.c_str()), 2);
  EXPECT_EQ(ovu_snes_pad_binds_name_is_custom(path.c_str(), "short"), 1);
  // An empty name leaves "Mine" in place, but the custom flag of 0 and the dead zone of 55 are
  // still stored.
  ovu_snes_pad_binds_save_profile(path.c_str(), "short", "", 0, 55);
  ovu_snes_pad_binds_init(path.c_str());
  ovu_snes_pad_binds_name(path.c_str(), "short", name, sizeof name);
  EXPECT_STREQ(name, "Mine");
  EXPECT_EQ(ovu_snes_pad_binds_name_is_custom(path.c_str(), "short"), 0);
  EXPECT_EQ(ovu_snes_pad_binds_deadzone(path.c_str(), "short"), 55);
  EXPECT_EQ(ovu_snes_pad_binds_delete(path.c_str(), "SHORT"), 0);  // GUIDs match exactly
  EXPECT_EQ(ovu_snes_pad_binds_delete(path.c_str(), "short"), 1);
  EXPECT_EQ(ovu_snes_pad_binds_known_count(path.c_str()), 1);
}

// The store holds 16 pads, so pad0 to pad15 fit. The section of pad16 says up = a, but its label
// is the shared dpup, which shows that the section was not taken in.
TEST_F(PadStore, SeventeenthPadIsNotRemembered) {
  std::string file = "[mapping]\n";
  for (int i = 0; i < 17; i++) file += "[mapping.pad" + std::to_string(i) + "]\nup = a\n";
  Init(file);
  EXPECT_EQ(ovu_snes_pad_binds_known_count(path.c_str()), 16);
  EXPECT_EQ(Label(&kSnesPadSpec, path, "pad16", 0), "dpup");
  std::string before = skvtest::ReadText(path);
  // With the table full, both calls must report 0 and leave the file untouched.
  EXPECT_EQ(ovu_snes_pad_binds_set(path.c_str(), "new", 0, 1, 0, 0), 0);
  EXPECT_EQ(ovu_snes_pad_binds_remember(path.c_str(), "new", "N", 1), 0);
  EXPECT_EQ(skvtest::ReadText(path), before);
  // A freed slot is reused by the next new pad.
  ovu_snes_pad_binds_delete(path.c_str(), "pad3");
  EXPECT_EQ(ovu_snes_pad_binds_set(path.c_str(), "new", 0, 1, 0, 0), 1);
  char guid[40];
  // Index 3 was pad3's, so the new pad takes over the freed position instead of joining the end. A
  // null name buffer of size 0 is accepted.
  ovu_snes_pad_binds_known_at(path.c_str(), 3, guid, sizeof guid, nullptr, 0);
  EXPECT_STREQ(guid, "new");
}

// The spec's marker tells whether a file has the current layout. Without it the file is written
// afresh with its values kept, so fire stays on x. With it, even indented, the file stays byte for
// byte the same although jump is missing.
TEST_F(PadStore, MarkersDecideARewrite) {
  const std::string stale = "[mapping]\nfire = x\n", current = "  ; layout 2\n[mapping]\nfire = x\n";
  ASSERT_TRUE(skvtest::WriteFileBytes(path, stale.data(), stale.size()));
  ovu_pad_binds_init(&kTestSpec, path.c_str());
  EXPECT_EQ(skvtest::ReadText(path), "[mapping]\nfire   = x\njump   = none\n\n");
  ASSERT_TRUE(skvtest::WriteFileBytes(path, current.data(), current.size()));
  ovu_pad_binds_init(&kTestSpec, path.c_str());
  EXPECT_EQ(skvtest::ReadText(path), current);
}

TEST_F(PadStore, FifthSpecGetsNoStore) {
  // The copies are equal in content yet count as new specs, so a store belongs to the spec's
  // address. With kSnesPadSpec and kTestSpec, the first two fill the four stores and the third
  // finds none.
  static const PadBindSpec more[3] = {kTestSpec, kTestSpec, kTestSpec};
  ovu_snes_pad_binds_init(path.c_str());
  ovu_pad_binds_init(&kTestSpec, dir.file("t.ini").c_str());
  ovu_pad_binds_init(&more[0], dir.file("m0.ini").c_str());
  ovu_pad_binds_init(&more[1], dir.file("m1.ini").c_str());
  testing::internal::CaptureStderr();
  ovu_pad_binds_init(&more[2], dir.file("m2.ini").c_str());
  EXPECT_EQ(ovu_pad_binds_set(&more[2], dir.file("m2.ini").c_str(), "g", 0, 1, 0, 0), 0);
  char label[16];
  ovu_pad_binds_label(&more[2], dir.file("m2.ini").c_str(), "g", 0, label, sizeof label);
  std::string err = testing::internal::GetCapturedStderr();
  char expected[128];
  snprintf(expected, sizeof expected, "[pad_binds] no free store for spec %p \xE2\x80\x94 raise OVU_PAD_MAX_STORES\n",
           static_cast<const void *>(&more[2]));
  // Several calls run under the capture and may add more output, so just the beginning is
  // compared. The expected pointer text comes from %p as well, since its form depends on the
  // platform.
  EXPECT_EQ(err.substr(0, strlen(expected)), expected);
  EXPECT_STREQ(label, "(unbound)");
  EXPECT_EQ(ovu_pad_binds_deadzone(&more[2], nullptr, "g"), 25);
  EXPECT_FALSE(skvtest::FileExists(dir.file("m2.ini")));
}

TEST_F(PadStore, FailedRewriteKeepsTheFileAndUnreadableIsNeverReplaced) {
  Init("[other]\nk = 1\n[mapping]\nup = dpup\n");
  const std::string before = skvtest::ReadText(path);
  bindtest::ExpectFaultsKeepFile(dir, "input.ini", before,
                                 [&] { ovu_snes_pad_binds_rename(path.c_str(), "p", "Name"); });
  // Makes reading fail with an error, which differs from a missing file: the contents are unknown,
  // so a rewrite would lose the [other] section.
  g_platform_fs.read = [](int, void *, size_t) -> ssize_t {
    errno = EIO;
    return -1;
  };
  ovu_snes_pad_binds_init(path.c_str());
  ovu_snes_pad_binds_rename(path.c_str(), "p", "Other");
  // Restored before the check and for the tests that follow, since the hook table is global.
  platform_fs_restore_defaults();
  EXPECT_EQ(skvtest::ReadText(path), before);
}

TEST_F(PadStore, ANameLongerThanTheStoreHoldsIsRefusedNotCut) {
  // 1,100 bytes of folders: the first 1,023 name another folder, which
  // exists, so a cut name would write a file there.
  std::string folder = dir.path();
  while (folder.size() < 1023 - 10) folder += "/" + std::string(200, 'f');
  folder = folder.substr(0, 1023 - 10);
  if (folder.back() == '/') folder.pop_back();
  std::filesystem::create_directories(folder);
  std::string whole = folder + "/" + std::string(100, 'g');
  // The real folder exists too, so a missing directory cannot be the reason that no file appears.
  std::filesystem::create_directories(whole);
  whole += "/input.ini";
  char out[48] = "unchanged";
  testing::internal::CaptureStderr();
  ovu_snes_pad_binds_label(whole.c_str(), "", 0, out, sizeof out);
  ovu_snes_pad_binds_label(whole.c_str(), "", 1, out, sizeof out);  // per frame in the UI: told once
  const std::string said = testing::internal::GetCapturedStderr();
  const std::string line = "the name is longer than the 1023 bytes held";
  EXPECT_NE(said.find(line), std::string::npos) << said;
  // Equal first and last positions mean the line occurs once. The check above is needed as well,
  // because two failed searches would also compare equal.
  EXPECT_EQ(said.find(line), said.rfind(line)) << said;
  EXPECT_FALSE(std::filesystem::exists(whole));
  for (const auto &e : std::filesystem::recursive_directory_iterator(dir.path()))
    EXPECT_FALSE(e.is_regular_file()) << e.path();
}

// The file name replaces what follows the last separator, be it a slash or a backslash. An empty
// file name leaves the output as it was, which the "unchanged" text makes visible.
TEST(PadBindsPaths, SiblingPathAndSnesTables) {
  struct Case {
    const char *base, *file, *out;
  } cases[] = {
      {"C:\\games\\snes/keybinds.ini", "input.ini", "C:\\games\\snes/input.ini"},
      {"a/b\\keybinds.ini", "input.ini", "a/b\\input.ini"},
      {"keybinds.ini", "input.ini", "input.ini"},
      {nullptr, "input.ini", "input.ini"},
      {"a/b", "", "unchanged"},
  };
  for (const Case &c : cases) {
    char out[64] = "unchanged";
    ovu_pad_binds_sibling_path(c.base, c.file, out, sizeof out);
    EXPECT_STREQ(out, c.out) << (c.base ? c.base : "null");
  }
  // Too long for the buffer: none, never a cut path naming another file.
  char small[13] = "unchanged";
  ovu_pad_binds_sibling_path("dir/x", "input.ini", small, sizeof small);
  EXPECT_STREQ(small, "");
  char fits[14] = "";
  ovu_pad_binds_sibling_path("dir/x", "input.ini", fits, sizeof fits);
  EXPECT_STREQ(fits, "dir/input.ini");
  // The screen lists the face and shoulder buttons before Start and Select, so row 4 is input 6
  // (a), and the last two rows are inputs 5 and 4.
  const int ui[] = {0, 1, 2, 3, 6, 7, 8, 9, 10, 11, 5, 4};
  for (int row = 0; row < 12; row++) EXPECT_EQ(ovu_snes_pad_binds_index_from_ui(row), ui[row]);
  EXPECT_EQ(ovu_snes_pad_binds_index_from_ui(12), -1);
  EXPECT_EQ(ovu_snes_pad_binds_index_from_ui(-1), -1);
  struct Token {
    const char *name, *token;
  } tokens[] = {{"DpadUp", "dpup"}, {"dpadright", "dpright"}, {"GUIDE", "guide"}, {"Lb", "leftshoulder"},
                {"l1", "leftshoulder"}, {"R1", "rightshoulder"}, {"L2", "lefttrigger"}, {"r3", "rightstick"},
                {"B", "b"}, {"dpup", nullptr}, {"", nullptr}, {nullptr, nullptr},
                {"DpadUpDpadUpDpadUpDpadUp", nullptr}};
  // Old names match in any case but as a whole: a long string that begins with "DpadUp" gives
  // null, and so does "dpup", which is a new token. EXPECT_STREQ treats two null pointers as
  // equal.
  for (const Token &t : tokens) {
    const char *got = ovu_snes_pad_binds_legacy_token(t.name);
    EXPECT_STREQ(got, t.token) << (t.name ? t.name : "null");
  }
}

}  // namespace
