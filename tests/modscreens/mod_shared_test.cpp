// Shared mod-screen routines: the order of feature lists, the settings
// packages, the notice line, pattern splitting, links (only web URLs
// open), the author line, the enable flow with its missing-file prompt
// chain through the built-in browser, and the Files block.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "../launcher/env_var.h"
#include "shell/launcher_browser.h"
#include "launcher/launcher_pickers.h"
#include "mods_fake.h"
#include "modscreens/mod_shared.h"
#include "support/test_support.h"

namespace {

using modstest::Frames;
using modstest::ModsFake;
using modstest::Model;

// Builds one list row with the other fields zeroed; index tags the row with its starting position,
// so a test can read the order after sorting. The package defaults to "p", so rows tie on it
// unless a test passes another.
ModFeatureListItem Item(int index, const char *group, const char *id, const char *name, const char *pkg = "p") {
  ModFeatureListItem it{};
  it.index = index;
  snprintf(it.feature.group, sizeof it.feature.group, "%s", group);
  snprintf(it.feature.id, sizeof it.feature.id, "%s", id);
  snprintf(it.feature.name, sizeof it.feature.name, "%s", name);
  snprintf(it.feature.package_id, sizeof it.feature.package_id, "%s", pkg);
  return it;
}

// The expected order comes out in steps. The empty group leads (4). Within Display, package "a"
// wins the tie on the name Beta (6), the equal rows follow (3, 5), and debug-server comes last (2)
// although its name would sort first. Zeta (1), the high-byte group (7) and Advanced (0) end the
// list.
TEST(ModFeatureOrder, AdvancedLastDebugServerLastInGroupAndStableForEqualRows) {
  std::vector<ModFeatureListItem> rows = {
      Item(0, "Advanced", "a", "Alpha"),      Item(1, "Zeta", "z", "Zed"),
      Item(2, "Display", "debug-server", "A first by name"), Item(3, "Display", "b", "Beta"),
      Item(4, "", "g", "General one"),        Item(5, "Display", "b", "Beta"),  // equal to 3
      Item(6, "Display", "c", "Beta", "a"),   // same name, smaller package id
      Item(7, "\xC3\xA9", "e", "High byte group"),  // sorts after ASCII groups, before Advanced
  };
  // Rows 3 and 5 compare equal, so just a stable sort guarantees that they keep their input order;
  // the expected list depends on it.
  std::stable_sort(rows.begin(), rows.end(), mod_feature_less);
  std::vector<int> order;
  for (const ModFeatureListItem &r : rows) order.push_back(r.index);
  // Positions 2 and 3 now hold the equal rows 3 and 5, which is why the two checks below compare
  // exactly those positions.
  EXPECT_EQ(order, (std::vector<int>{4, 6, 3, 5, 2, 1, 7, 0}));
  // Irreflexive on equal rows, so the sort may rely on it.
  EXPECT_FALSE(mod_feature_less(rows[2], rows[3]));
  EXPECT_FALSE(mod_feature_less(rows[3], rows[2]));
}

// The lookup matches the whole id, case included. A trailing space, capital letters or a shortened
// id give null rather than a default group, and a null id is accepted as input.
TEST(ModSettingsGroup, SevenPackagesExactly) {
  struct Case {
    const char *id, *group;
  } cases[] = {
      {"psx.enhancement.crt-filter", "Display"}, {"psx.enhancement.image-filtering", "Display"},
      {"psx.enhancement.internal-resolution", "Display"}, {"psx.enhancement.pgxp", "Display"},
      {"psx.enhancement.enhanced-audio", "General"}, {"psx.feature.rewind", "General"},
      {"psx.runtime.settings", "Runtime"}, {"psx.runtime.settings ", nullptr},
      {"PSX.feature.rewind", nullptr}, {"psx.feature", nullptr}, {"", nullptr}, {nullptr, nullptr},
  };
  for (const Case &c : cases) {
    const char *g = launcher_settings_group(c.id);
    if (c.group)
      EXPECT_STREQ(g, c.group) << c.id;
    else
      EXPECT_EQ(g, nullptr) << (c.id ? c.id : "(null)");
  }
}

// The table is shared by the whole loop and the last two cases overwrite its last_error slot, so
// they must stay at the end: a text case placed after them would no longer reach fake.error.
TEST(ModNotice, ProviderTextOrTheDefault) {
  ModsFake fake;
  Model m(&fake.table);
  struct Case {
    const char *error;  // "#null": the slot answers null; "#none": no slot
    const char *want;
  } cases[] = {
      {"bad value for scale", "bad value for scale"},
      {"", "The mod operation failed."},
      {"#null", "The mod operation failed."},
      {"#none", "The mod operation failed."},
  };
  for (const Case &c : cases) {
    fake.error = c.error;
    if (!strcmp(c.error, "#null"))
      fake.table.last_error = [](void *) -> const char * { return nullptr; };
    if (!strcmp(c.error, "#none")) fake.table.last_error = nullptr;
    mod_note_error(m.m);
    EXPECT_STREQ(m->mod_notice, c.want) << c.error;
  }
  // A provider text longer than the line is cut and terminated.
  fake.table.last_error = [](void *) -> const char * {
    // The string is static because the slot hands back a bare pointer, which must still be valid
    // after the lambda returns.
    static std::string s(600, 'x');
    return s.c_str();
  };
  mod_note_error(m.m);
  // Of the 600 characters 255 remain, followed by the terminating zero.
  EXPECT_EQ(strlen(m->mod_notice), 255u);
  m->desc.mod_provider = nullptr;
  mod_note_error(m.m);
  EXPECT_STREQ(m->mod_notice, "The mod operation failed.");
  mod_note_error(nullptr);  // no model: nothing to write
}

TEST(ModResourcePatterns, CommasSplitAndEmptyPiecesDrop) {
  using V = std::vector<std::string>;
  // The text splits at its four commas into five pieces: empty, "*.cue", empty, "*.chd", empty.
  // The two that are not empty survive, in order.
  EXPECT_EQ(mod_resource_patterns(",*.cue,,*.chd,"), (V{"*.cue", "*.chd"}));
  EXPECT_EQ(mod_resource_patterns(" *.bin , *.iso"), (V{" *.bin ", " *.iso"}));  // not trimmed
  EXPECT_EQ(mod_resource_patterns(",,,"), V{});
  EXPECT_EQ(mod_resource_patterns(""), V{});
  EXPECT_EQ(mod_resource_patterns(nullptr), V{});
}

// ---------------------------------------------------------------------------
// Links and the author line
// ---------------------------------------------------------------------------
std::vector<std::string> g_opened;
// Takes the place of the real URL opener and logs what it was asked to open. Returning 0 counts as
// success, which the Files block test relies on for its "opened" notice. The log is global, so a
// test has to clear it before counting.
int RecordOpen(const char *url) {
  g_opened.push_back(url);
  return 0;
}

// Installs the recorder around each link test, so a simulated click adds to g_opened instead of
// starting a browser, and removes it afterwards so that it does not carry over into other tests.
class ModLinks : public ::testing::Test {
 protected:
  void SetUp() override {
    g_opened.clear();
    mod_set_url_opener(RecordOpen);
  }
  void TearDown() override { mod_set_url_opener(nullptr); }
};

TEST_F(ModLinks, OnlyWebUrlsOpenOthersAreText) {
  struct Case {
    const char *url;
    bool opens;
  } cases[] = {
      {"https://example.org/mod", true}, {"HTTP://example.org", true}, {"file:///home/u/.bashrc", false},
      {"file:C:/x.exe", false},          {"javascript:alert(1)", false}, {"httpx://a", false},
      {"", false},                       {"//example.org", false},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(mod_url_openable(c.url), c.opens) << c.url;
    Frames ui;
    ImRect at;
    // The rectangle must be read directly after the link is submitted, while the link is still the
    // last item. The same lambda serves for measuring and for clicking, so both see the same
    // layout.
    auto draw = [&] {
      mod_url_link("Project page", c.url, &ui.theme);
      at = modstest::LastItem();
    };
    // The first frame lays the link out and fills the rectangle; without it there would be no
    // position to click.
    ui.frame(draw);
    g_opened.clear();
    ui.click(modstest::Centre(at), draw);
    // An allowed link reaches the opener once and with its URL unchanged; a refused one leaves the
    // log empty.
    EXPECT_EQ(g_opened, c.opens ? std::vector<std::string>{c.url} : std::vector<std::string>{}) << c.url;
    EXPECT_TRUE(ui.has("Project page")) << c.url;
  }
  EXPECT_FALSE(mod_url_openable(nullptr));
}

// Names are found by their place in the author text, not by their order in the array. "and" is
// listed as a link but has no URL, so it must behave like plain text.
TEST_F(ModLinks, AuthorLineLinksEachNameWhereItOccurs) {
  OvraneLauncherCModAuthorLink links[3] = {};
  // Listed in the opposite order of the text; one link without a URL.
  snprintf(links[0].text, sizeof links[0].text, "Bo");
  snprintf(links[0].url, sizeof links[0].url, "https://bo.example");
  snprintf(links[1].text, sizeof links[1].text, "Ann");
  snprintf(links[1].url, sizeof links[1].url, "https://ann.example");
  snprintf(links[2].text, sizeof links[2].text, "and");
  Frames ui;
  auto draw = [&] { draw_linkified_mod_author("Ann and Bo, 2024", links, 3, &ui.theme); };
  // The expected text below has a space before the comma that the author string lacks; it marks
  // the break between two pieces drawn separately.
  ui.frame(draw);
  // Pieces in order: "by: ", the first link, the plain text, the second
  // link, the rest.
  EXPECT_EQ(ui.texts, "by: Ann and Bo , 2024");
  // The links are where their names are: clicking the start of the line
  // after "by: " opens the first person's page.
  float x = ImGui::CalcTextSize("by: ").x + ImGui::GetStyle().WindowPadding.x + 2;
  // Halfway down the first text line, so the three clicks differ in their horizontal position
  // alone.
  float y = ImGui::GetStyle().WindowPadding.y + ImGui::GetFontSize() / 2;
  ui.click(ImVec2(x, y), draw);
  // Measuring the text in front of "Bo" gives its left edge, and two more pixels put the click
  // inside the name.
  float bo = ImGui::GetStyle().WindowPadding.x + ImGui::CalcTextSize("by: Ann and ").x + 2;
  ui.click(ImVec2(bo, y), draw);
  // This point falls within "and", the entry without a URL. The click must add nothing, so the log
  // ends with two addresses after three clicks.
  float plain = ImGui::GetStyle().WindowPadding.x + ImGui::CalcTextSize("by: Ann a").x;
  ui.click(ImVec2(plain, y), draw);
  EXPECT_EQ(g_opened, (std::vector<std::string>{"https://ann.example", "https://bo.example"}));
  // No links, or no author: plain text, or nothing.
  ui.frame([&] { draw_linkified_mod_author("Solo", nullptr, 0, &ui.theme); });
  EXPECT_EQ(ui.texts, "by: Solo");
  // An empty author suppresses the "by: " prefix too, even though links are passed.
  ui.frame([&] { draw_linkified_mod_author("", links, 3, &ui.theme); });
  EXPECT_EQ(ui.texts, "");
}

// ---------------------------------------------------------------------------
// Siblings
// ---------------------------------------------------------------------------
TEST(ModSibling, SamePackageOnlyFirstMatchCopied) {
  ModsFake fake;
  // The p2 row stands before the p1 rows with the same id, so a search by id alone would return
  // "Other OSD". The two p1 "osd" rows then show that the first match is taken.
  fake.features = {{"p1", "inputs", "Inputs", ""}, {"p2", "osd", "Other OSD", ""},
                   {"p1", "osd", "On-screen", ""}, {"p1", "osd", "Duplicate", ""}};
  OvraneLauncherCModFeature inputs{};
  ASSERT_TRUE(fake.table.feature_get(fake.table.context, 0, &inputs));
  OvraneLauncherCModFeature out{};
  EXPECT_TRUE(diagnostic_sibling(&fake.table, &inputs, "osd", &out));
  EXPECT_STREQ(out.name, "On-screen");
  // A null output is allowed and turns the call into a plain existence check.
  EXPECT_TRUE(diagnostic_sibling(&fake.table, &inputs, "osd", nullptr));
  EXPECT_FALSE(diagnostic_sibling(&fake.table, &inputs, "rewind", &out));
  EXPECT_FALSE(diagnostic_sibling(nullptr, &inputs, "osd", &out));
  fake.table.feature_get = nullptr;
  EXPECT_FALSE(diagnostic_sibling(&fake.table, &inputs, "osd", &out));
}

// ---------------------------------------------------------------------------
// Enable flow and the prompt chain (pickers through the built-in browser)
// ---------------------------------------------------------------------------
class ModEnable : public ::testing::Test {
 protected:
  // The picker state is global, so it is reset before each test; otherwise a picker or failure
  // flag left by an earlier test would decide how this one runs.
  void SetUp() override {
    g_native_picker_failed = false;
    g_picker = BuiltinPickerState();
    fake_.features = {{"pkg", "hd", "HD pack", ""}, {"pkg", "plain", "Plain", ""}};
    m_->rom_selected = 1;
  }
  // Runs while m_ and fake_ still exist, so a picker left open by a failed test is discarded
  // before the objects it was opened for.
  void TearDown() override { g_picker = BuiltinPickerState(); }
  // Fetches a row through the provider table. The result is a snapshot: later changes to
  // fake_.features do not show in it, and it needs the feature_get slot to be set.
  OvraneLauncherCModFeature Row(int i) {
    OvraneLauncherCModFeature f{};
    EXPECT_TRUE(fake_.table.feature_get(fake_.table.context, i, &f));
    return f;
  }
  // Replaces the resource list of pkg/hd. The order matters, because it sets the order of the
  // prompts and the tests address rows by position: 1 is optional, 2 is bios and 4 is textures.
  void AddResources() {
    fake_.resources = {
        {"pkg", "hd", "managed", "Managed", "", "managed"},
        {"pkg", "hd", "optional", "Optional", "", "file", "", "", false},
        {"pkg", "hd", "bios", "BIOS image", "", "file", ",*.bin,,*.rom,", "BIOS files"},
        {"pkg", "hd", "chosen", "Chosen already", "/x", "file"},
        {"pkg", "hd", "textures", "Texture folder", "", "folder"},
    };
  }
  EnvVar display_{"DISPLAY", nullptr};  // no desktop dialog: the built-in browser
  ModsFake fake_;
  // Declared after fake_ because it is built from the address of fake_.table; members are
  // constructed in declaration order and destroyed in reverse.
  Model m_{&fake_.table};
};

TEST_F(ModEnable, RefusalsEndInTheNoticeAndChangeNothing) {
  // Concealed rows while the provider hides them are not listed.
  static auto concealed = [](void *c, int i, OvraneLauncherCModFeature *row) {
    // The lambda captures nothing, so it can sit in the table as a plain function; the fake
    // arrives through the context argument instead.
    auto *self = static_cast<skvtest::FakeModProvider *>(c);
    if (i < 0 || i >= int(self->features.size())) return 0;
    *row = OvraneLauncherCModFeature{};
    snprintf(row->package_id, sizeof row->package_id, "%s", self->features[size_t(i)].package.c_str());
    snprintf(row->id, sizeof row->id, "%s", self->features[size_t(i)].id.c_str());
    row->hidden_engine_setting = 1;
    return 1;
  };
  struct Case {
    const char *what;
    std::function<void(ModsFake &, LauncherModel *)> spoil;
  } cases[] = {
      {"no enable slot", [](ModsFake &f, LauncherModel *) { f.table.feature_enable = nullptr; }},
      {"mods may not open", [](ModsFake &, LauncherModel *m) { m->abort_requested = 1; }},
      {"concealed while hidden",
       [](ModsFake &f, LauncherModel *) {
         f.table.hide_engine_settings = 1;
         f.table.feature_get = concealed;
       }},
      {"provider refuses", [](ModsFake &f, LauncherModel *) { f.refuse = "plain"; }},
  };
  for (const Case &c : cases) {
    // Each case gets its own fake and model, since spoil changes the table or the model and the
    // damage must not reach the next case.
    ModsFake fake;
    fake.features = {{"pkg", "plain", "Plain", ""}, {"pkg", "plain", "Plain", ""}};
    Model m(&fake.table);
    // Spoiling comes before the row is fetched, so in the concealed case the row passed on already
    // carries the hidden flag.
    c.spoil(fake, m.m);
    OvraneLauncherCModFeature f{};
    ASSERT_TRUE(fake.table.feature_get(fake.table.context, 1, &f)) << c.what;
    change_mod_feature(m.m, &f, 1);
    // The notice is the provider's error text in each case, even where the enable slot is missing
    // and so could not be called.
    EXPECT_STREQ(m->mod_notice, "refused by the test") << c.what;
    EXPECT_FALSE(fake.features[0].enabled || fake.features[1].enabled) << c.what;
  }
  // Without a provider the notice still says so.
  m_->desc.mod_provider = nullptr;
  // The row still comes from the fake's own table; it is the model that has lost its provider, so
  // the default text appears.
  OvraneLauncherCModFeature f = Row(1);
  change_mod_feature(m_.m, &f, 1);
  EXPECT_STREQ(m_->mod_notice, "The mod operation failed.");
}

TEST_F(ModEnable, EnablePromptsForTheFirstMissingRequiredFileThenTheNext) {
  AddResources();
  OvraneLauncherCModFeature f = Row(0);
  change_mod_feature(m_.m, &f, 1);
  EXPECT_TRUE(fake_.features[0].enabled);  // enabled before its files are asked for
  // "managed", optional and chosen rows are passed over.
  ASSERT_TRUE(g_picker.open);
  EXPECT_EQ(g_picker.kind, 0);
  EXPECT_STREQ(g_picker.title, "BIOS image");
  // The resource's ",*.bin,,*.rom," reaches the picker already split, with the empty pieces
  // dropped.
  EXPECT_EQ(g_picker.patterns, (std::vector<std::string>{"*.bin", "*.rom"}));
  EXPECT_EQ(g_picker.description, "BIOS files");
  // Accepted: the next missing one, a folder, opens.
  builtin_picker_finish("/games/bios.bin");
  EXPECT_STREQ(m_->mod_notice, "BIOS image verified. Changes apply on PLAY.");
  ASSERT_TRUE(g_picker.open);
  // Kind 2 goes with the "folder" format, where the "file" resource above gave kind 0.
  EXPECT_EQ(g_picker.kind, 2);
  EXPECT_STREQ(g_picker.title, "Texture folder");
  // Cancelled: the chain ends with the second resource's label.
  builtin_picker_finish(nullptr);
  EXPECT_FALSE(g_picker.open);
  EXPECT_STREQ(m_->mod_notice, "Texture folder not selected. Select it under Files before PLAY.");
  EXPECT_TRUE(fake_.features[0].enabled);  // stays enabled
  // The log proves the order, enabling first and then the path, and that the cancelled folder
  // prompt sent nothing to the provider.
  EXPECT_EQ(fake_.log, (std::vector<std::string>{"enable pkg/hd=1", "path pkg/hd/bios=/games/bios.bin"}));
}

TEST_F(ModEnable, RejectedFileEndsTheChainSilentlyAndImportsQueue) {
  AddResources();
  fake_.resources[2].refuse_path = "/bad.bin";
  fake_.error = "not a BIOS";
  OvraneLauncherCModFeature f = Row(0);
  change_mod_feature(m_.m, &f, 1);
  builtin_picker_finish("/bad.bin");
  EXPECT_FALSE(g_picker.open);  // no second picker
  EXPECT_STREQ(m_->mod_notice, "not a BIOS");

  // An importable row with slot 35 queues an import and stops the chain.
  fake_.resources[2].importable = true;
  fake_.table.import_resource = [](void *, const char *, const char *, const char *, const char *, const char *,
                                   OvraneLauncherCModProgressFn *, void *, char *, size_t) { return 1; };
  m_->rom_selected = 0;  // the import refuses without a game image, which shows it was asked for
  // Drops the enable entry from the first half, so that an empty log later means no path was set.
  fake_.log.clear();
  prompt_missing_mod_resources(m_.m, "pkg", "hd", 0);
  ASSERT_TRUE(g_picker.open);
  builtin_picker_finish("/games/bios.bin");
  EXPECT_FALSE(g_picker.open);
  EXPECT_TRUE(fake_.log.empty());  // not set through slot 27
  EXPECT_STRNE(m_->mod_notice, "BIOS image verified. Changes apply on PLAY.");
}

TEST_F(ModEnable, DisableNeverPromptsAndPickerNeedsItsSlot) {
  AddResources();
  fake_.features[0].enabled = true;
  OvraneLauncherCModFeature f = Row(0);
  change_mod_feature(m_.m, &f, 0);
  EXPECT_FALSE(fake_.features[0].enabled);
  EXPECT_FALSE(g_picker.open);
  // Without slots 27 and 35 nothing is prompted and nothing reported.
  fake_.table.resource_set_path = nullptr;
  // Emptied first, so the check below shows that this enable wrote no notice rather than finding
  // old text.
  m_->mod_notice[0] = 0;
  change_mod_feature(m_.m, &f, 1);
  EXPECT_FALSE(g_picker.open);
  EXPECT_STREQ(m_->mod_notice, "");
  // A managed row never gets a picker, and no continuation runs.
  fake_.table.resource_set_path = [](void *, const char *, const char *, const char *, const char *) { return 1; };
  OvraneLauncherCModResource managed{};
  snprintf(managed.format, sizeof managed.format, "managed");
  bool called = false;
  pick_mod_feature_resource(m_.m, "pkg", "hd", &managed, [&](const char *, bool) { called = true; });
  EXPECT_FALSE(g_picker.open);
  EXPECT_FALSE(called);
}

// ---------------------------------------------------------------------------
// Files block
// ---------------------------------------------------------------------------
TEST_F(ModEnable, FilesBlockListsPickableRowsClearsAndOpensFolders) {
  // A real directory is needed, because opening a folder that does not exist ends in an error
  // notice, as the last step shows.
  skvtest::TempDir dir;
  AddResources();
  fake_.resources[1].path = "/mods/opt/file.dat";  // optional with a path: Clear selection
  fake_.resources[4].path = dir.path();           // a folder with a path: Open folder
  fake_.resources[4].valid = true;
  fake_.resources[4].status = "Texture folder found";
  g_opened.clear();
  // This fixture does not install the recorder itself, so the test does so here and removes it at
  // the end.
  mod_set_url_opener(RecordOpen);
  Frames ui;
  OvraneLauncherCModFeature f = Row(0);
  auto draw = [&] { draw_mod_feature_files(m_.m, &f, &ui.theme); };
  ui.frame(draw);
  EXPECT_TRUE(ui.has("Files"));
  EXPECT_FALSE(ui.has("Managed"));
  EXPECT_TRUE(ui.has("Optional (optional)"));
  // The row shows the last part of the path "/mods/opt/file.dat", not the whole path.
  EXPECT_TRUE(ui.has("file.dat"));
  EXPECT_TRUE(ui.has("Not selected"));
  EXPECT_TRUE(ui.has("Texture folder found"));
  // Button ids are scoped by resource id, which tells apart buttons with the same label in
  // different rows.
  auto press = [&](const char *res, const char *label) { ui.press(Frames::Id({res}, label), draw); };
  press("optional", "Clear selection");
  EXPECT_STREQ(m_->mod_notice, "Optional selection cleared. Changes apply on PLAY.");
  EXPECT_EQ(fake_.resources[1].path, "");
  press("textures", "Open folder");
  EXPECT_STREQ(m_->mod_notice, "Texture folder opened.");
  ASSERT_EQ(g_opened.size(), 1u);
  // The folder goes to the opener as a file URL, although mod_url_openable refuses that scheme for
  // links; the two routes are separate.
  EXPECT_EQ(g_opened[0].compare(0, 7, "file://"), 0);
  // A folder that is gone: the conversion's error.
  fake_.resources[4].path = dir.file("gone");
  press("textures", "Open folder");
  EXPECT_STREQ(m_->mod_notice, "Could not open folder: The selected folder does not exist.");
  mod_set_url_opener(nullptr);
}

}  // namespace

namespace {

using modstest::FakeResource;

// Whether any vertex of the host window was drawn in colour c.
bool Drawn(ImVec4 c) {
  // Vertices store packed 32-bit colours, so the wanted colour is converted the same way and
  // compared for an exact match.
  ImU32 want = ImGui::ColorConvertFloat4ToU32(c);
  ImGuiWindow *w = ImGui::FindWindowByName("host");
  for (const ImDrawVert &v : w->DrawList->VtxBuffer)
    if (v.col == want) return true;
  return false;
}
ImVec4 V(const LngColor &c) { return ImVec4(c.r, c.g, c.b, c.a); }

TEST_F(ModEnable, FilesBlockColoursAndButtonsFollowTheRow) {
  Frames ui;
  // The heading is drawn in the accent colour; a distinct value keeps its vertices from being
  // taken for a row's status colour.
  ui.theme.accent = {0.1f, 0.2f, 0.3f, 1};  // the heading's colour, apart from the others
  const ImVec4 green(0.25f, 0.8f, 0.35f, 1), accent2 = V(ui.theme.accent2), muted = V(ui.theme.text_muted),
               warn = V(ui.theme.warn);
  // The status wording matters as well as the flags: an invalid required row is muted for "Not
  // installed" or "No texture pack installed", but gets the warning colour for "Bad checksum". A
  // stored path turns Select into Change for files, and adds Clear selection when the row is
  // optional. "file-or-directory" offers both pickers.
  struct Case {
    const char *what;
    bool valid, required;
    const char *description, *status, *path, *format;
    ImVec4 colour;
    const char *buttons;
  } cases[] = {
      {"texture pack", true, true, "HD texture pack", "Pack found", "/t", "directory", green,
       "[ Select Texture Pack Folder ] [ Open folder ]"},
      {"valid file", true, true, "", "Verified", "/f.bin", "file", accent2, "[ Change file ]"},
      {"not installed", false, true, "", "Not installed: get it first", "", "file", muted, "[ Select file ]"},
      {"no pack", false, true, "", "No texture pack installed", "", "folder", muted, "[ Select folder ]"},
      {"bad required", false, true, "", "Bad checksum", "", "file-or-directory", warn,
       "[ Select file ] [ Select folder ]"},
      {"bad optional with path", false, false, "", "Bad", "/o.bin", "file", warn,
       "[ Change file ] [ Clear selection ]"},
      {"optional, nothing chosen", false, false, "", "", "", "file", muted, "[ Select file ]"},
  };
  for (const Case &c : cases) {
    FakeResource r{"pkg", "hd", "res", "Res", c.path, c.format, "", c.description, c.required};
    r.valid = c.valid;
    r.status = c.status;
    // One row at a time, so a colour found in the window cannot come from another resource.
    fake_.resources = {r};
    OvraneLauncherCModFeature f = Row(0);
    ui.frame([&] { draw_mod_feature_files(m_.m, &f, &ui.theme); });
    EXPECT_TRUE(Drawn(c.colour)) << c.what;
    // The other status colours must be absent. Muted is not in this list, so for a muted row all
    // three are checked.
    for (ImVec4 other : {green, accent2, warn})
      if (memcmp(&other, &c.colour, sizeof other)) EXPECT_FALSE(Drawn(other)) << c.what;
    EXPECT_NE(ui.texts.find(c.buttons), std::string::npos) << c.what << ": " << ui.texts;
    // "Not selected" stands in exactly when the provider gives an empty status.
    EXPECT_EQ(ui.has("Not selected"), !c.status[0]) << c.what;
  }
  // Without slot 27 only importable rows with slot 35 are listed.
  fake_.table.resource_set_path = nullptr;
  ui.frame([&] {
    OvraneLauncherCModFeature f = Row(0);
    draw_mod_feature_files(m_.m, &f, &ui.theme);
  });
  // The remaining row is not importable, so the block draws nothing, not even its heading.
  EXPECT_EQ(ui.texts, "");
}

}  // namespace
