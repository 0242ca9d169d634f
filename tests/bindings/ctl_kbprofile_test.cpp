// The keyboard-profile row in headless frames over a real profile folder:
// the name box's verdicts, the Save / Rename / Delete modals, the in-use
// line that follows the keys, the notes and the load from a picked file.
#include <gtest/gtest.h>
#include <unistd.h>

#include <imgui.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "../launcher/binds_fixture.h"
#include "../launcher/env_var.h"
#include "../launcher/settings_ui.h"
#include "bindings/ctl_kbprofile.h"
#include "bindings/keyboard_profiles.h"
#include "launcher/launcher_pickers.h"
#include "support/fake_zenity.h"

namespace {

using skvtest::SettingsUi;
namespace tap = skvtest::tap;

class KbProfileRow : public bindtest::BindsTest {
 protected:
  void SetUp() override {
    BindsTest::SetUp();
    folder_ = std::make_unique<EnvVar>("OVRANE_UI_KEYBOARD_PROFILES_DIR", dir_.path("profiles").c_str());
    g_kb_profiles = KbProfilesState{};
    s_kb_profile_loaded_until = 0;
    ovu_kbp_invalidate();
  }
  void TearDown() override {
    ovu_kbp_invalidate();
    folder_.reset();
    BindsTest::TearDown();
  }
  // A profile saved from player 2's keys with one key changed first.
  void Saved(const char *name, int key) {
    Quiet([&] { launcher_binds_set_button(model_.get(), 2, 0, key); });
    ASSERT_EQ(launcher_binds_kb_profile_save_as(model_.get(), 2, name, 0), kKbpDone) << name;
  }
  std::vector<std::string> Listed() {
    char names[16][33];
    int n = launcher_binds_kb_profile_list(model_.get(), names, 16);
    return std::vector<std::string>(names, names + n);
  }
  std::function<void()> Row(int player = 1) {
    return [this, player] { draw_kb_profile_row(model_.get(), &ui_.theme, player); };
  }
  bool Shows(const std::string &text) { return tap::Find("text:" + text) != nullptr; }
  // The last item under a label: a modal's button drawn after the row's.
  static const tap::Hit *Last(const std::string &label) {
    const tap::Hit *last = nullptr;
    for (const tap::Hit &h : tap::g_hits)
      if (h.label == label) last = &h;
    return last;
  }
  void ClickLast(const std::string &label) {
    const tap::Hit *h = Last(label);
    ASSERT_NE(h, nullptr) << label;
    ImGuiIO &io = ImGui::GetIO();
    io.MousePos = tap::Centre(h);
    ui_.frame(Row());
    io.MouseDown[0] = true;
    ui_.frame(Row());
    io.MouseDown[0] = false;
    ui_.settle(Row());
  }
  void Type(const char *text) {
    ui_.type(text, Row());
    ui_.settle(Row());
  }

  std::unique_ptr<EnvVar> folder_;
  SettingsUi ui_{900};
};

TEST_F(KbProfileRow, NameBoxJudgesTrimmedNamesAgainstTheListIgnoringCase) {
  Saved("Couch", 44);
  Saved("Desk", 45);
  kb_profile_read(model_.get(), 1);
  struct Case {
    bool save;
    const char *under_rename;  // the selected profile
    const char *typed;
    const char *out;
    const char *message;
    bool accepted;
  } cases[] = {
      {true, "Default", "  Lounge  ", "Lounge", " ", true},
      {true, "Default", "couch", "couch", "A profile of that name exists. Saving replaces its keys.", true},
      {true, "Default", "   ", "", " ", false},
      {true, "Default", "default", "default", "Default is built in and cannot be replaced.", false},
      {true, "Default", "a/b", "a/b", "Use letters, digits, spaces and - _ . ( ) +  (32 at most).", false},
      {false, "Couch", "COUCH", "COUCH", " ", true},
      {false, "Couch", "desk", "desk", "A profile of that name exists.", false},
      {false, "Couch", "DEFAULT", "DEFAULT", "Default is built in and cannot be replaced.", false},
      {false, "Couch", "", "", " ", false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.typed);
    snprintf(g_kb_profiles.selected, sizeof g_kb_profiles.selected, "%s", c.under_rename);
    snprintf(g_kb_profiles.name_buffer, sizeof g_kb_profiles.name_buffer, "%s", c.typed);
    const char *exists = c.save ? "A profile of that name exists. Saving replaces its keys."
                                : "A profile of that name exists.";
    char out[33] = "stale";
    bool accepted = false;
    ui_.settle([] {});  // the field of the case before lets go of its text
    ui_.frame([&] { accepted = kb_profile_name_box(&ui_.theme, "##box", out, exists, c.save); });
    EXPECT_STREQ(out, c.out);
    EXPECT_EQ(accepted, c.accepted);
    EXPECT_TRUE(Shows(c.message));
  }
}

TEST_F(KbProfileRow, SavingUnderAnOtherCaseNameReplacesAndKeepsTheListedSpelling) {
  Saved("Couch", 44);
  Quiet([&] { launcher_binds_set_button(model_.get(), 2, 0, 30); });
  ui_.click("Save as...", Row());
  ASSERT_TRUE(g_kb_profiles.save_open);
  EXPECT_STREQ(g_kb_profiles.name_buffer, "");  // Default selected: nothing to start from
  EXPECT_FALSE(tap::Find("Save")->enabled);     // an empty name
  Type("couch");
  EXPECT_EQ(tap::Find("Save"), nullptr);
  ASSERT_NE(tap::Find("Replace"), nullptr);
  EXPECT_TRUE(tap::Find("Replace")->enabled);
  ui_.click("Replace", Row());
  EXPECT_FALSE(g_kb_profiles.save_open);
  EXPECT_EQ(Listed(), (std::vector<std::string>{"Default", "Couch"}));
  EXPECT_STREQ(g_kb_profiles.selected, "Couch");
  EXPECT_STREQ(g_kb_profiles.note, "Profile saved: Couch");
  EXPECT_FALSE(g_kb_profiles.note_is_error);
  // The profile now holds the new key: loading it onto player 1 shows it.
  Quiet([&] { EXPECT_EQ(launcher_binds_kb_profile_load(model_.get(), 1, "Couch"), kKbpDone); });
  EXPECT_STREQ(model_->key_label[0][0], "1");
}

// Replace over a profile the player made read-only keeps the file and its
// mode, and the note under the row says why.
TEST_F(KbProfileRow, ReplaceOverAReadOnlyProfileKeepsItAndSaysSo) {
  Saved("Couch", 44);
  const std::string file = dir_.path("profiles") + "/snes/Couch.ini";
  const std::string before = skvtest::ReadText(file);
  ASSERT_EQ(chmod(file.c_str(), 0444), 0);
  Quiet([&] { launcher_binds_set_button(model_.get(), 2, 0, 30); });
  ui_.click("Save as...", Row());
  Type("Couch");
  ui_.click("Replace", Row());
  EXPECT_FALSE(g_kb_profiles.save_open);
  EXPECT_STREQ(g_kb_profiles.note, "\"Couch\" is read-only; it was not replaced.");
  EXPECT_TRUE(g_kb_profiles.note_is_error);
  ui_.frame([&] { draw_kb_profile_notes(&ui_.theme); });
  EXPECT_TRUE(Shows("\"Couch\" is read-only; it was not replaced."));
  EXPECT_EQ(skvtest::ReadText(file), before);
  struct stat st {};
  ASSERT_EQ(stat(file.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0444u);
}

TEST_F(KbProfileRow, ANameTypedWithSpacesIsSavedWithoutThemAndTheFieldHoldsThirtyTwo) {
  Quiet([&] { launcher_binds_set_button(model_.get(), 2, 0, 44); });  // keys that are not Default's
  ui_.click("Save as...", Row());
  Type(std::string(40, 'x').c_str());
  EXPECT_EQ(strlen(g_kb_profiles.name_buffer), 32u);
  ui_.click("Cancel", Row());
  EXPECT_FALSE(g_kb_profiles.save_open);
  ui_.click("Save as...", Row());
  Type("  Arcade stick  ");
  ui_.click("Save", Row());
  EXPECT_EQ(Listed(), (std::vector<std::string>{"Default", "Arcade stick"}));
  EXPECT_STREQ(g_kb_profiles.selected, "Arcade stick");
  EXPECT_STREQ(g_kb_profiles.in_use, "Arcade stick");
  EXPECT_TRUE(Shows("Keys in use: Arcade stick"));
}

TEST_F(KbProfileRow, RenameRefusesAnEmptyNameEvenOnEnterAndTakesAnotherCase) {
  Saved("Couch", 44);
  ui_.settle(Row());
  // A selection that names a listed profile stays, in the listed spelling.
  snprintf(g_kb_profiles.selected, sizeof g_kb_profiles.selected, "couch");
  g_kb_profiles.dirty = true;
  ui_.settle(Row());
  EXPECT_STREQ(g_kb_profiles.selected, "Couch");
  ui_.click("Rename", Row());
  ASSERT_TRUE(g_kb_profiles.rename_open);
  EXPECT_STREQ(g_kb_profiles.name_buffer, "Couch");
  // Empty the field (it has keyboard focus) and press Enter.
  for (int i = 0; i < 6; i++) ui_.key(ImGuiKey_Backspace, Row());
  ui_.settle(Row());
  EXPECT_STREQ(g_kb_profiles.name_buffer, "");
  EXPECT_FALSE(Last("Rename")->enabled);
  ui_.key(ImGuiKey_Enter, Row());
  ui_.settle(Row());
  EXPECT_TRUE(g_kb_profiles.rename_open);
  EXPECT_EQ(Listed(), (std::vector<std::string>{"Default", "Couch"}));
  EXPECT_STREQ(g_kb_profiles.note, "");
  ui_.click("##kb_profile_rename", Row());
  Type("COUCH");
  EXPECT_TRUE(Last("Rename")->enabled);
  ClickLast("Rename");
  EXPECT_FALSE(g_kb_profiles.rename_open);
  EXPECT_EQ(Listed(), (std::vector<std::string>{"Default", "COUCH"}));
  EXPECT_STREQ(g_kb_profiles.selected, "COUCH");
  EXPECT_STREQ(g_kb_profiles.note, "Profile renamed: COUCH");
}

TEST_F(KbProfileRow, DefaultCannotBeRenamedOrDeletedAndDeleteKeepsTheKeys) {
  Saved("Couch", 44);
  ui_.settle(Row());
  EXPECT_STREQ(g_kb_profiles.selected, "Couch");  // player 2 holds its keys
  ui_.click("Delete", Row());
  ASSERT_TRUE(g_kb_profiles.delete_open);
  EXPECT_TRUE(Shows("Delete the profile \"Couch\"? Every game loses it."));
  ClickLast("Delete");
  EXPECT_EQ(Listed(), (std::vector<std::string>{"Default"}));
  EXPECT_STREQ(g_kb_profiles.note, "Profile deleted: Couch");
  EXPECT_STREQ(model_->key_label[1][0], "Space");  // the keys in use stay
  // The selection falls back to Default: Rename and Delete are off and say why.
  EXPECT_STREQ(g_kb_profiles.selected, "Default");
  EXPECT_FALSE(tap::Find("Rename")->enabled);
  EXPECT_FALSE(tap::Find("Delete")->enabled);
  ui_.hover("Delete", Row());
  EXPECT_NE(tap::Find("tooltip:Default is built in. It cannot be renamed or deleted."), nullptr);
  ui_.click("Rename", Row());
  EXPECT_FALSE(g_kb_profiles.rename_open);
}

TEST_F(KbProfileRow, TheInUseLineFollowsEveryKeyChange) {
  Saved("Couch", 44);
  ui_.settle(Row());
  EXPECT_TRUE(Shows("Keys in use: Couch"));
  // A rebind outside the row (as a capture does) changes the keys stamp.
  uint32_t before = g_kb_profiles.keys_stamp;
  Quiet([&] { launcher_binds_set_button(model_.get(), 2, 1, 46); });
  ui_.settle(Row());
  EXPECT_NE(g_kb_profiles.keys_stamp, before);
  EXPECT_TRUE(Shows("Keys in use: not saved as a profile"));
  // Another player is read afresh: player 1 has the defaults.
  ui_.settle(Row(0));
  EXPECT_EQ(g_kb_profiles.player, 0);
  EXPECT_TRUE(Shows("Keys in use: Default"));
  EXPECT_STREQ(g_kb_profiles.selected, "Default");
}

TEST_F(KbProfileRow, NotesNameEachResultAndLastThreeSeconds) {
  struct Case {
    int result;
    const char *note;
  } cases[] = {
      {0, "Profile loaded: Couch"},
      {1, "Not a profile name."},
      {2, "Default is built in. It cannot be replaced, renamed or deleted."},
      {3, "A profile of that name exists."},
      {4, "That profile is no longer in the folder."},
      {5, "That file holds no keys; keys unchanged."},
      {6, "The profile could not be read or written."},
      {7, "\"Couch\" is read-only; it was not replaced."},
      {8, "\"Couch\" is not a regular file; it was not replaced."},
      {-1, "The profile could not be read or written."},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.result);
    ui_.frame([&] {
      kb_profile_note(c.result, "Profile loaded", "Couch");
      draw_kb_profile_notes(&ui_.theme);
    });
    EXPECT_TRUE(Shows(c.note));
    EXPECT_EQ(g_kb_profiles.note_is_error, c.result != 0);
    EXPECT_TRUE(g_kb_profiles.dirty);
  }
  auto notes = [&] { draw_kb_profile_notes(&ui_.theme); };
  ui_.frame(notes);
  EXPECT_TRUE(Shows("The profile could not be read or written."));
  ImGui::GetIO().DeltaTime = 3.1f;
  ui_.frame(notes);
  ImGui::GetIO().DeltaTime = 1.0f / 60;
  ui_.frame(notes);
  EXPECT_TRUE(tap::Labels("text:").empty());
}

TEST_F(KbProfileRow, LoadFromFileTakesKeysOnlyFromAKeybindsFile) {
  skvtest::FakeZenity zenity;
  g_native_picker_failed = false;
  const std::string good = dir_.put("mine.ini", std::string("[player1]\nup = Z\n"));
  const std::string bad = dir_.put("notes.ini", std::string("just text\n"));
  auto draw = [&] {
    draw_kb_load_file_button(model_.get(), 1);
    draw_kb_profile_notes(&ui_.theme);
  };
  zenity.Answer(good, 0);
  Quiet([&] { ui_.click("Load from file", draw); });
  ASSERT_EQ(zenity.Dialogs().size(), 1u);
  EXPECT_TRUE(Shows("Input Profile Loaded!"));
  EXPECT_STREQ(model_->key_label[1][0], "Z");
  zenity.Answer(bad, 0);
  Quiet([&] { ui_.click("Load from file", draw); });
  EXPECT_TRUE(Shows("Not a keybinds profile; keys unchanged."));
  EXPECT_STREQ(model_->key_label[1][0], "Z");
  // A file too large to be a profile (sparse: never read) says why.
  const std::string big = dir_.put("big.ini", std::string());
  ASSERT_EQ(truncate(big.c_str(), 1572864000), 0);
  zenity.Answer(big, 0);
  Quiet([&] { ui_.click("Load from file", draw); });
  EXPECT_TRUE(Shows("Not read: it is 1572864000 bytes, more than the 1048576 a keyboard profile may have; keys "
                    "unchanged."));
  EXPECT_STREQ(model_->key_label[1][0], "Z");
  // Names the reader does not know leave their inputs unbound, and say so.
  const std::string odd = dir_.put("odd.ini", std::string("[player1]\nup = Blorp\ndown = Zorp\nleft = X\n"));
  zenity.Answer(odd, 0);
  Quiet([&] { ui_.click("Load from file", draw); });
  EXPECT_TRUE(Shows("Input Profile Loaded; 2 key names not understood, their inputs left unbound."));
  EXPECT_STREQ(model_->key_label[1][0], "(unbound)");
  EXPECT_STREQ(model_->key_label[1][2], "X");
  // The dialog asked for INI files under the row's title.
  std::string args;
  const auto dialogs = zenity.Dialogs();
  for (const std::string &a : dialogs[0]) args += a + " ";
  EXPECT_NE(args.find("Load keyboard profile"), std::string::npos) << args;
  EXPECT_NE(args.find("*.ini"), std::string::npos) << args;
}

}  // namespace

namespace {

TEST_F(KbProfileRow, TheComboOnlySelectsReadsTheFolderAfreshAndLoadPutsTheKeysOn) {
  Saved("Couch", 44);
  Quiet([&] { launcher_binds_set_button(model_.get(), 2, 0, 4); });  // not Couch's keys any more
  auto row = Row();
  ui_.settle(row);
  EXPECT_STREQ(g_kb_profiles.selected, "Default");
  // A profile another game wrote meanwhile shows once the combo opens.
  std::filesystem::copy_file(dir_.path("profiles") + "/snes/Couch.ini", dir_.path("profiles") + "/snes/Arcade.ini");
  ui_.click("combo:kb_profile=Default", row);
  ui_.frame(row);
  EXPECT_EQ(tap::Labels("item:"), (std::vector<std::string>{"Default", "Arcade", "Couch"}));
  ui_.click("item:Couch", row);
  EXPECT_STREQ(g_kb_profiles.selected, "Couch");
  EXPECT_STREQ(model_->key_label[1][0], "A");  // choosing loads nothing
  ui_.hover("Load", row);
  EXPECT_NE(tap::Find("tooltip:Put the keys of \"Couch\" on Player 2."), nullptr);
  Quiet([&] { ui_.click("Load", row); });
  EXPECT_STREQ(model_->key_label[1][0], "Space");
  EXPECT_STREQ(g_kb_profiles.note, "Profile loaded: Couch");
  EXPECT_FALSE(g_kb_profiles.note_is_error);
  ui_.settle(row);
  EXPECT_TRUE(Shows("Keys in use: Arcade"));  // the first listed profile with these keys
  // A profile with a name no reader knows loads the rest and says so.
  std::filesystem::path odd = dir_.path("profiles") + "/snes/Odd.ini";
  ASSERT_TRUE(skvtest::WriteFileBytes(odd.string(), "[player1]\nup = Blorp\n", 21));
  ovu_kbp_invalidate();
  snprintf(g_kb_profiles.selected, sizeof g_kb_profiles.selected, "Odd");
  Quiet([&] { ui_.click("Load", row); });
  EXPECT_STREQ(g_kb_profiles.note, "Profile loaded: Odd; 1 key name not understood, its input left unbound.");
  EXPECT_TRUE(g_kb_profiles.note_is_error);
  EXPECT_STREQ(model_->key_label[1][0], "(unbound)");
}

}  // namespace
