// The BIOS rows, the solar panel and the host's folder entries drawn
// headless: what each state shows, the GBA and PlayStation variants, the
// postal-code editor, the full-sun default, and the host entries' size
// rules and chosen folders (through a stand-in zenity).
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "launcher/launcher_model.h"
#include "shell/launcher_panels.h"
#include "shell/launcher_settingsb_panels.h"
#include "../launcher/scratch_folder.h"
#include "../launcher/settings_ui.h"
#include "support/fake_zenity.h"

namespace {

using namespace skvtest::tap;

// Draws the BIOS, solar, host folder and identity panels headless and checks the labels, tooltips
// and stored settings that result. A test builds a model for one system profile, sets the state of
// interest, lets SettingsUi draw the panel or act on a widget, and then looks the widgets up by
// label. Some state lives outside the model: the solar editor and the registered host controls are
// global, so their fixtures reset them on the way out. Tests that open a folder or file dialog
// must queue the zenity answer before the click.
std::unique_ptr<LauncherModel> Model(const LauncherSystemProfile *profile) {
  auto m = std::make_unique<LauncherModel>();
  launcher_model_init(m.get(), nullptr, nullptr, nullptr);
  m->profile = profile;
  return m;
}

// Sees the widgets recorded by drawing, so a change to the model shows up here after another frame
// is drawn. Prefixes such as "text:", "good:", "warn:" and "tooltip:" are part of the label.
bool Has(const std::string &label) { return Find(label) != nullptr; }

TEST(NamedBiosRow, StatusLineFollowsTheBiosState) {
  // The two shown columns vary independently. The path decides the first: a chosen path is shown
  // even when bios_ok is 0. The second is "good:" only with ok set and warn clear, so ok with a
  // warning keeps the OK wording but turns into "warn:". A model status text replaces that
  // wording.
  struct Case {
    const char *name;
    int ok, warn;
    const char *status, *path;
    const char *shown, *line;  // line is "good:..." or "warn:..."
  } cases[] = {
      {"nothing chosen", 0, 0, "", "", "text:Not selected", "warn:PlayStation required"},
      {"found automatically", 1, 0, "", "", "text:Found automatically", "good:PlayStation OK"},
      {"found, with a warning", 1, 1, "", "", "text:Found automatically", "warn:PlayStation OK"},
      {"model status text", 1, 0, "BIOS is region-locked.", "", "text:Found automatically",
       "good:BIOS is region-locked."},
      {"a chosen path", 0, 0, "", "/b/scph.bin", "text:/b/scph.bin", "warn:PlayStation required"},
  };
  for (const Case &c : cases) {
    auto m = Model(launcher_profile_psx());
    m->desc.bios_info = "PlayStation";
    m->bios_ok = c.ok;
    m->bios_status_warn = c.warn;
    strcpy(m->bios_status_text, c.status);
    strcpy(m->settings.bios_path, c.path);
    skvtest::SettingsUi ui(600);
    ui.settle([&] { panel_system_draw(m.get(), &ui.theme); });
    EXPECT_TRUE(Has(c.shown)) << c.name;
    EXPECT_TRUE(Has(c.line)) << c.name;
    // Clear is offered only when there is a chosen path to forget, not for a file that was found
    // automatically.
    EXPECT_EQ(Has("Clear"), c.path[0] != 0) << c.name;
  }
}

TEST(NamedBiosRow, ClearForgetsTheChosenFile) {
  auto m = Model(launcher_profile_psx());
  m->desc.bios_info = "PlayStation";
  strcpy(m->settings.bios_path, "/b/scph.bin");
  skvtest::SettingsUi ui(600);
  auto draw = [&] { draw_named_system_file(m.get(), &ui.theme); };
  // The tooltip exists only while the pointer is over the button, so it is checked before the
  // click removes the path and the button with it.
  ui.hover("Clear", draw);
  EXPECT_TRUE(Has("tooltip:Forget this file and look for PlayStation automatically (beside the game, then in bios/)."));
  ui.click("Clear", draw);
  EXPECT_STREQ(m->settings.bios_path, "");
}

TEST(GenericBiosRow, ProfileVariants) {
  // GBA: the retail BIOS is required; its picker title and Clear tooltip.
  skvtest::FakeZenity zenity;
  // Queued before Browse is clicked. Exit status 1 is a cancelled dialog, which is enough here
  // because only the arguments it was started with are checked.
  zenity.Answer("", 1);  // cancelled
  const LauncherSystemProfile *gba = nullptr;
  for (int i = 0; i < kLauncherProfileCount; i++)
    if (!strcmp(launcher_profile_at(i)->id, "gba")) gba = launcher_profile_at(i);
  ASSERT_NE(gba, nullptr);
  auto m = Model(gba);
  skvtest::SettingsUi ui(600);
  auto draw = [&] { draw_system_controls(m.get(), &ui.theme); };
  ui.settle(draw);
  EXPECT_TRUE(Has("text:Retail GBA BIOS required"));
  ui.click("Browse", draw);
  auto dialogs = zenity.Dialogs();
  ASSERT_EQ(dialogs.size(), 1u);
  std::string args;
  // Joined with spaces, so the title is found whether it is an argument of its own or part of a
  // longer one.
  for (const std::string &a : dialogs[0]) args += a + " ";
  EXPECT_NE(args.find("Select Game Boy Advance BIOS (gba_bios.bin)"), std::string::npos) << args;
  strcpy(m->settings.bios_path, "/b/gba_bios.bin");
  ui.hover("Clear", draw);
  EXPECT_TRUE(Has("tooltip:Remove this selection. A retail GBA BIOS is required before the game can launch."));

  // Another profile without the built-in BIOS.
  auto nes = Model(launcher_profile_snes());
  // Without a built-in BIOS and without a path, the row has nothing to name and nothing to clear.
  nes->builtin_bios_available = 0;
  auto draw_nes = [&] { draw_system_controls(nes.get(), &ui.theme); };
  ui.settle(draw_nes);
  EXPECT_TRUE(Has("text:(none selected)"));
  EXPECT_FALSE(Has("Clear"));
}

TEST(GenericBiosRow, PlayStationButtonsGreyWhileTheyCannotAct) {
  ScratchFolder scratch;  // "Use OpenBIOS" writes the path files of the working and executable folders
  auto m = Model(launcher_profile_psx());
  m->builtin_bios_available = 1;
  // Does nothing and reports 0. The test never clicks the button; it reads just the enabled state
  // and the tooltip.
  m->desc.fmv_optimise = [](const char *, char *, int, char *, int, OvraneLauncherCProgressFn *, void *) { return 0; };
  m->rom_selected = 1;
  strcpy(m->rom_path, "/discs/game.cue");
  // This placeholder size is what keeps the FMV button grey: rom_selected and rom_path are already
  // set, yet the tooltip still asks for a disc.
  strcpy(m->rom_size_text, "--");
  skvtest::SettingsUi ui(600);
  auto draw = [&] { draw_system_controls(m.get(), &ui.theme); };
  ui.settle(draw);
  EXPECT_TRUE(Has("text:OpenBIOS"));
  ASSERT_TRUE(Has("Use OpenBIOS"));
  // No BIOS path is chosen yet, so there is no selection for the button to drop.
  EXPECT_FALSE(Find("Use OpenBIOS")->enabled);
  EXPECT_FALSE(Find("Optimize FMV Playback")->enabled);
  ui.hover("Optimize FMV Playback", draw);
  EXPECT_TRUE(Has("tooltip:Select a disc image first."));
  // The size is still "--", so both reasons for greying hold at once; the running job must win the
  // tooltip. The pointer is still over the button from the hover above, so one more frame shows
  // the new text.
  m->setup_busy = 1;
  ui.frame(draw);
  EXPECT_TRUE(Has("tooltip:A build job is already running."));
  m->setup_busy = 0;
  strcpy(m->rom_size_text, "650 MB");
  strcpy(m->settings.bios_path, "/b/scph.bin");
  ui.settle(draw);
  EXPECT_TRUE(Find("Optimize FMV Playback")->enabled);
  EXPECT_TRUE(Find("Use OpenBIOS")->enabled);
  EXPECT_FALSE(Has("Clear"));  // the PlayStation row has "Use OpenBIOS" instead
  ui.click("Use OpenBIOS", draw);
  EXPECT_STREQ(m->settings.bios_path, "");
}

struct SolarTest : ::testing::Test {
  std::unique_ptr<LauncherModel> m = Model(launcher_profile_snes());
  skvtest::SettingsUi ui{600};
  // Captures this, so it reads the model and the ui afresh on each draw.
  std::function<void()> draw = [this] { panel_solar_draw(m.get(), &ui.theme); };
  SolarTest() {
    m->desc.solar_offered = 1;
    // Whether the postal-code editor is open is kept outside the model, so an editor left open by
    // one test would greet the next. It is reset both before and after.
    settings_solar_edit_reset();
  }
  ~SolarTest() override { settings_solar_edit_reset(); }
};

TEST_F(SolarTest, EnterSavesThePostalCodeWithoutSave) {
  strcpy(m->settings.solar_postal_code, "10115");
  ui.click("Edit", draw);
  ASSERT_TRUE(Has("##solarzip"));
  // Focus the input, replace its text and press Enter.
  ui.click("##solarzip", draw);
  ImGuiIO &io = ImGui::GetIO();
  // Ctrl+A selects the stored "10115" so that typing replaces it. Ctrl must be released before the
  // text goes in, because ImGui's input field ignores typed characters while it is held.
  io.KeyCtrl = true;
  ui.key(ImGuiKey_A, draw);
  io.KeyCtrl = false;
  ui.type("80331", draw);
  ui.key(ImGuiKey_Enter, draw);
  EXPECT_STREQ(m->settings.solar_postal_code, "80331");
  // The setting is already stored at this point, but the row has to be drawn again to show it as
  // plain text in place of the editor.
  ui.settle(draw);
  EXPECT_TRUE(Has("text:80331"));
  EXPECT_FALSE(Has("##solarzip"));
}

TEST_F(SolarTest, CancelKeepsTheStoredCode) {
  ui.settle(draw);
  EXPECT_TRUE(Has("text:(not set \xE2\x80\x94 sensor stays dark)"));
  ui.click("Edit", draw);
  ui.click("##solarzip", draw);
  ui.type("99999", draw);
  // Typing changes the editor's own text and not the setting, so Cancel has nothing to undo in the
  // model.
  ui.click("Cancel", draw);
  EXPECT_STREQ(m->settings.solar_postal_code, "");
  EXPECT_TRUE(Has("Edit"));
}

TEST_F(SolarTest, FullSunShows900ForZeroWithoutStoring) {
  // Zero stands for "not set": the slider shows 900 in its place, but merely drawing it must not
  // write 900 back.
  m->settings.solar_full_sun = 0;
  ui.settle(draw);
  EXPECT_TRUE(Has("value:900"));
  EXPECT_EQ(m->settings.solar_full_sun, 0);
  // The fixed source swaps the live rows for the level slider.
  ui.click("Fixed", draw);
  EXPECT_EQ(m->settings.solar_source, 1);
  EXPECT_TRUE(Has("Fixed \xE2\x9C\x93"));
  EXPECT_TRUE(Has("##solarlevel"));
  EXPECT_FALSE(Has("##solarfullsun"));
}

// The host's folder entries: buffers and answers of the test.
struct HostEntries {
  std::vector<std::string> ids;
  std::vector<std::vector<char>> buffers;
  std::vector<OvraneLauncherCHostFolder> entries;
  OvraneLauncherCHostControls controls{};
  std::vector<int> changed;
  std::string answer;
  HostEntries(const std::vector<int> &sizes) {
    // The entries below keep raw pointers into these strings. Growing the vector would move short
    // strings, whose characters sit inside the string object, and leave those pointers dangling.
    ids.reserve(sizes.size());
    buffers.reserve(sizes.size());
    for (size_t i = 0; i < sizes.size(); i++) {
      ids.push_back("Folder " + std::to_string(i));
      // At least one byte is allocated, so even a size of 0 gives a valid empty string. The entry
      // still reports the size as given.
      buffers.emplace_back(std::max(sizes[i], 1), '\0');
      entries.push_back({ids.back().c_str(), nullptr, buffers.back().data(), sizes[i], 0});
    }
    // The callback finds its way back through this pointer, and the registration below points at a
    // member, so the object must stay where it was built.
    controls.user = this;
    controls.system_entries = entries.data();
    controls.system_count = int(entries.size());
    controls.system_entry_changed = [](void *user, int index) -> const char * {
      auto *self = static_cast<HostEntries *>(user);
      self->changed.push_back(index);
      // The returned pointer is borrowed from answer, so answer must not change while the caller
      // still uses it.
      return self->answer.c_str();
    };
    ovrane_launcher_set_host_controls(&controls);
  }
  // Unregisters the controls before their storage goes away; otherwise later panels would draw
  // from freed memory.
  ~HostEntries() { ovrane_launcher_set_host_controls(nullptr); }
};

TEST(HostSystem, EntriesOutsideTheSizeRulesAndPastSixteenAreNotDrawn) {
  // Twenty valid entries, four of which are then set to the edges: 2 and 65536 are the smallest
  // and largest sizes drawn, 1 and 65537 fall just outside.
  std::vector<int> sizes(20, 64);
  sizes[1] = 1;
  sizes[2] = 65537;
  sizes[3] = 65536;
  sizes[4] = 2;
  HostEntries host(sizes);
  auto m = Model(launcher_profile_psx());
  skvtest::SettingsUi ui(600);
  ui.settle([&] { panel_system_draw(m.get(), &ui.theme); });
  std::vector<std::string> drawn;
  for (size_t i = 0; i < sizes.size(); i++)
    if (Has(host.ids[i])) drawn.push_back(host.ids[i]);
  std::vector<std::string> want;
  // The limit of sixteen applies to the index, not to the number drawn. Entries 1 and 2 are
  // skipped but still use up their places, so 14 entries appear and 16 to 19 do not move up.
  for (int i : {0, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15}) want.push_back(host.ids[size_t(i)]);
  EXPECT_EQ(drawn, want);
  EXPECT_FALSE(Has("text:SYSTEM"));  // the host's panel replaces the BIOS rows
}

TEST(HostSystem, ChosenFolderMustLeaveRoomForTheTerminator) {
  skvtest::FakeZenity zenity;
  const std::string folder = "/tmp";  // an existing folder of 4 characters
  struct Case {
    int size;
    bool taken;
  } cases[] = {{4, false}, {5, true}};
  // "/tmp" needs 4 characters and a terminator, so 5 bytes fit it exactly and 4 do not. A folder
  // that doesn't fit is dropped whole: the buffer stays empty, the host is not called and rom_path
  // is untouched.
  for (const Case &c : cases) {
    HostEntries host({c.size});
    host.answer = "/tmp/game.cue";
    auto m = Model(launcher_profile_psx());
    // The dialog's output ends in a newline, which must be stripped before the length check, or
    // the 5-byte case would be refused too.
    zenity.Answer(folder + "\n", 0);
    skvtest::SettingsUi ui(600);
    ui.click("Choose folder", [&] { draw_host_system(m.get()); });
    EXPECT_EQ(std::string(host.buffers[0].data()), c.taken ? folder : "") << c.size;
    EXPECT_EQ(host.changed.size(), c.taken ? 1u : 0u) << c.size;
    // The path returned by the host's callback becomes the selected disc, so choosing a folder can
    // also choose the game.
    EXPECT_EQ(std::string(m->rom_path), c.taken ? host.answer : "") << c.size;
  }
}

}  // namespace

namespace {

TEST(IdentityPanel, EditsTheNameInPlaceAndShowsTheHostsNote) {
  auto m = Model(launcher_profile_snes());
  m->desc.identity_text = "Shown to other players in the lobby.";
  skvtest::SettingsUi ui(500);
  auto draw = [&] { panel_identity_draw(m.get(), &ui.theme); };
  // The click gives the field the keyboard focus; it keeps it for both rounds of typing below.
  ui.click("##identity_name", draw);
  EXPECT_TRUE(Has("text:Shown to other players in the lobby."));
  ui.type("Kestrel", draw);
  EXPECT_STREQ(m->settings.identity_name, "Kestrel");
  // The buffer holds 63 characters at most, however much is typed.
  ui.type(std::string(100, 'x').c_str(), draw);
  // "Kestrel" already takes 7 of them, so 56 of the 100 typed characters fit and the rest are
  // dropped.
  EXPECT_EQ(strlen(m->settings.identity_name), 63u);
}

}  // namespace
