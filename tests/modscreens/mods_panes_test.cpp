// The Mods view's panes in headless ImGui frames over a fake provider
// table: Disable all and its rollback, the feature list (search, selection,
// groups), the feature detail, the package pane, the ROM PATCH block, the
// Quick Mods list and view 4 as the view switch arranges it.
#include <gtest/gtest.h>

#include <imgui.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "../launcher/drawn_text.h"
#include "../launcher/headless_ui.h"
#include "launcher/launcher_model.h"
#include "launcher/launcher_patch.h"
#include "shell/launcher_views.h"
#include "mods_view_fake.h"
#include "mods_frames.h"
#include "modscreens/mod_shared.h"
#include "modscreens/mods_view.h"

namespace {

using mstest::FFeature;
using mstest::FOption;
using mstest::FPackage;
using skvtest::tap::Centre;
using skvtest::tap::Find;
using skvtest::tap::Hit;
using skvtest::tap::Labels;

using Log = std::vector<std::string>;

// A global because Opener is a plain function that cannot reach the fixture. SetUp empties it, so
// an address opened in one test does not count in the next.
std::vector<std::string> g_opened;
int Opener(const char *url) {
  g_opened.push_back(url);
  return 0;
}

// The name is the id plus " name", so searches such as "b name" and tooltips such as "Enable a
// name" in the tests below go back to this line. A test that needs other texts overwrites the
// fields afterwards.
FFeature Feature(const std::string &package, const std::string &id, bool enabled = false,
                 const std::string &group = "") {
  FFeature f;
  f.package = package, f.id = id, f.name = id + " name", f.enabled = enabled, f.group = group;
  return f;
}

// Draws a single pane per frame straight from its draw function, without the view switch, and then
// reads the labels recorded for that frame. A test changes the fake's rows, its table or the
// model, draws again, and compares the labels, the fake's call log and the model's fields.
class Panes : public ::testing::Test {
 public:
  void SetUp() override {
    // The descriptor holds the table's address, so a test may null an entry or set a flag in
    // mods.table later on and the next frame works with the change.
    desc_.mod_provider = &mods.table;
    m = std::make_unique<LauncherModel>();
    launcher_model_init(m.get(), nullptr, &desc_, nullptr);
    g_opened.clear();
    mod_set_url_opener(Opener);
  }
  void TearDown() override { mod_set_url_opener(nullptr); }

  void Features() {
    ui.frame([&] { draw_mod_features(m.get(), &ui.theme); });
  }
  void Packages() {
    ui.frame([&] { draw_mod_packages(m.get(), &ui.theme); });
  }
  void Patch() {
    ui.frame([&] { draw_rom_patch(m.get(), &ui.theme); });
  }
  void Quick() {
    ui.frame([&] { draw_quick_mods(m.get()); });
  }
  // Clicks what the last frame showed under `label`, drawing with `draw`.
  void Click(const std::string &label, void (Panes::*draw)()) {
    // The label must have been drawn by the frame before. If it was not, the ASSERT inside ClickOn
    // leaves only that helper: the test is marked failed but runs on. The lambda binds the member
    // function to this fixture, because the press helper draws its frames through a plain
    // callable.
    mstest::ClickOn(label, [&] { (this->*draw)(); });
  }
  // The position is taken from the hit before the next frame is drawn. The mouse then rests there
  // for three frames, to give the tooltip time to appear, and it stays there afterwards, so a
  // further frame still draws the hovered state.
  void Hover(const std::string &label, void (Panes::*draw)()) {
    const Hit *h = Find(label);
    ASSERT_NE(h, nullptr) << label;
    ImGui::GetIO().MousePos = Centre(h);
    for (int i = 0; i < 3; i++) (this->*draw)();
  }
  bool Has(const std::string &label) { return Find(label) != nullptr; }
  // The feature rows the list shows, in order ("pkg/id", ":selected" kept).
  std::vector<std::string> Rows() { return Labels("feature:"); }
  // The suffix ":selected" has 9 characters: "p/b:selected" has 12, its last 9 match, and "p/b" is
  // returned. The result is empty when no listed row is selected, for instance while a search
  // hides the chosen one.
  std::string Selected() {
    for (const std::string &r : Rows())
      if (r.size() > 9 && r.substr(r.size() - 9) == ":selected") return r.substr(0, r.size() - 9);
    return "";
  }

  // Members are destroyed from the last to the first, so the model goes before the descriptor, the
  // provider table and the UI it was working with.
  skvtest::Ui ui;
  mstest::FakeMods mods;
  OvraneLauncherCConfig desc_{};
  std::unique_ptr<LauncherModel> m;
};

// ---------------------------------------------------------------------------
// Disable all
// ---------------------------------------------------------------------------
TEST_F(Panes, DisableAllRollsBackLastFirstWhenOneFeatureRefuses) {
  // The rows are a, off, b, c, d and hidden. "off" is disabled already and "hidden" is concealed,
  // so neither may appear in the calls. When d refuses, the three switched off before it come back
  // on in reverse order c, b, a. An empty error text from the provider is replaced by a general
  // message.
  struct Case {
    const char *what;
    std::string refuse, error;
    Log calls;
    const char *notice;
    bool still_on;  // a, b and c enabled again afterwards
  } cases[] = {
      {"refusal", "d", "d is locked",
       {"enable p/a=0", "enable p/b=0", "enable p/c=0", "enable p/d=0", "enable p/c=1", "enable p/b=1", "enable p/a=1"},
       "d is locked", true},
      {"refusal without text", "d", "",
       {"enable p/a=0", "enable p/b=0", "enable p/c=0", "enable p/d=0", "enable p/c=1", "enable p/b=1", "enable p/a=1"},
       "The mod operation failed.", true},
      {"all succeed", "", "", {"enable p/a=0", "enable p/b=0", "enable p/c=0", "enable p/d=0"},
       "All mod features disabled. Changes apply on PLAY.", false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    mods.features = {Feature("p", "a", true), Feature("p", "off"), Feature("p", "b", true), Feature("p", "c", true),
                     Feature("p", "d", true), Feature("p", "hidden", true)};
    mods.features.back().concealed = true;
    mods.table.hide_engine_settings = 1;  // concealed features are left alone
    mods.refuse = c.refuse, mods.error = c.error;
    // Cleared so that the message left by the case before cannot satisfy this one.
    m->mod_notice[0] = 0;
    Features();
    // Discards whatever was logged before the click, so the next Take returns the calls of Disable
    // all and nothing else.
    mods.Take();
    Click("Disable all", &Panes::Features);
    EXPECT_EQ(mods.Take(), c.calls);
    EXPECT_STREQ(m->mod_notice, c.notice);
    for (const char *id : {"a", "b", "c"}) EXPECT_EQ(mods.Feat("p", id)->enabled, c.still_on) << id;
    EXPECT_TRUE(mods.Feat("p", "hidden")->enabled);
    // When d refuses, it stays on because its own switch failed, not because of the rollback,
    // which is why it is missing from the re-enabling calls. In the last case nothing refuses and
    // d ends up off.
    EXPECT_TRUE(mods.Feat("p", "d")->enabled == !c.refuse.empty());
  }
  // Nothing installed: only the notice.
  mods.features.clear();
  m->mod_notice[0] = 0;
  Features();
  Click("Disable all", &Panes::Features);
  // With no features there is nothing to switch, so the provider gets no call, yet the success
  // notice appears just the same.
  EXPECT_TRUE(mods.Take().empty());
  EXPECT_STREQ(m->mod_notice, "All mod features disabled. Changes apply on PLAY.");
}

// ---------------------------------------------------------------------------
// The list: search, selection, groups
// ---------------------------------------------------------------------------
TEST_F(Panes, SearchCoversEveryTextOfTheRowAndTheBadgeWord) {
  FFeature a = Feature("shiny.pack", "alpha", false, "Display");
  a.name = "Alpha Shine", a.author = "Ann Author", a.description = "Brightens sprites", a.package_name = "Shiny Pack";
  a.status = "Enabled", a.channel = 1;
  FFeature b = Feature("other.pack", "beta");
  b.name = "Beta", b.status = "Needs files", b.channel = 2;
  FFeature c = Feature("other.pack", "gamma");
  // Provider order is alpha, beta, gamma. The list order differs: beta and gamma have an empty
  // group and come before alpha in "Display", which the search for "a" checks.
  mods.features = {a, b, c};
  struct Case {
    const char *search;
    std::vector<std::string> rows;
  } cases[] = {
      {"shine", {"shiny.pack/alpha"}},          // name
      {"ALPHA", {"shiny.pack/alpha"}},          // id, any case
      {"display", {"shiny.pack/alpha"}},        // group
      {"ann author", {"shiny.pack/alpha"}},     // author
      {"brightens", {"shiny.pack/alpha"}},      // description
      {"shiny pack", {"shiny.pack/alpha"}},     // package name
      {"shiny.pack", {"shiny.pack/alpha"}},     // package id
      {"needs files", {"other.pack/beta"}},     // status
      {"experimental", {"shiny.pack/alpha"}},   // badge of channel 1
      {"Developer", {"other.pack/beta"}},       // badge of channel 2
      {"gamma", {"other.pack/gamma"}},
      {"a", {"other.pack/beta", "other.pack/gamma", "shiny.pack/alpha"}},  // group, then name
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.search);
    snprintf(m->mod_search_text, sizeof m->mod_search_text, "%s", c.search);
    Features();
    std::vector<std::string> rows = Rows();
    // For a row without the suffix, find returns npos and substr keeps the whole row, so the
    // comparison does not depend on which row happens to be selected.
    for (std::string &r : rows) r = r.substr(0, r.find(":selected"));
    EXPECT_EQ(rows, c.rows);
  }
  // A miss keeps the selection on the listed feature it was on.
  m->mod_selected_feature = 1;
  snprintf(m->mod_search_text, sizeof m->mod_search_text, "no such thing");
  Features();
  EXPECT_TRUE(Rows().empty());
  EXPECT_TRUE(Has("text:No matching features."));
  // Index 1 is beta in the provider's array, although the unfiltered list shows beta first. The
  // selection counts in provider order, not in list position.
  EXPECT_EQ(m->mod_selected_feature, 1);
  EXPECT_TRUE(Has("text:Beta")) << "the detail still shows it";
}

TEST_F(Panes, SelectionIsClampedFollowsTheListAndSurvivesRebuilds) {
  mods.features = {Feature("p", "a"), Feature("p", "b"), Feature("p", "c")};
  // With three features, index 7 is brought back to 2, the last one, while -1 goes to the first
  // row that is kept. A valid index is left alone even when the search hides its row: 2 is c, and
  // "b name" lists only b.
  struct Case {
    const char *what;
    int selected;
    const char *search;
    int after;
  } cases[] = {
      {"beyond the count: the last index", 7, "", 2},
      {"negative: the first kept row", -1, "", 0},
      {"search hides it: kept", 2, "b name", 2},
      {"listed and kept: kept", 1, "", 1},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    m->mod_selected_feature = c.selected;
    snprintf(m->mod_search_text, sizeof m->mod_search_text, "%s", c.search);
    Features();
    EXPECT_EQ(m->mod_selected_feature, c.after);
  }
  // A concealed feature is not listed: a selection on it moves to the first
  // row the search keeps.
  mods.features[0].concealed = true;
  mods.table.hide_engine_settings = 1;
  // Index 0 is now the concealed a. The search leaves only c, so the selection must land on 2; a
  // plain step to the next unconcealed feature would give b at 1.
  m->mod_selected_feature = 0;
  snprintf(m->mod_search_text, sizeof m->mod_search_text, "c name");
  Features();
  EXPECT_EQ(m->mod_selected_feature, 2);
  // Chosen by a click, the selection stays while the list is rebuilt with
  // more rows and under a search that hides it.
  m->mod_search_text[0] = 0;
  Features();
  Click("feature:p/b", &Panes::Features);
  EXPECT_EQ(Selected(), "p/b");
  // Appended at the end, so b keeps index 1 while the list around it grows.
  mods.features.push_back(Feature("q", "z"));
  Features();
  EXPECT_EQ(Selected(), "p/b");
  snprintf(m->mod_search_text, sizeof m->mod_search_text, "z name");
  Features();
  EXPECT_EQ(m->mod_selected_feature, 1);
  EXPECT_TRUE(Has("text:b name"));
  // Nothing installed.
  mods.features.clear();
  m->mod_search_text[0] = 0;
  // An index left over from a longer list must not outlive the rows: with nothing installed it
  // goes back to 0.
  m->mod_selected_feature = 5;
  Features();
  EXPECT_EQ(m->mod_selected_feature, 0);
  EXPECT_TRUE(Has("text:No mod features installed."));
  EXPECT_TRUE(Has("text:Install or select a feature to configure it."));
}

TEST_F(Panes, GroupsAreRunsWithGeneralForTheEmptyOneAndSearchOpensThemAll) {
  mods.features = {Feature("p", "a"), Feature("p", "b"), Feature("p", "c", false, "Display"),
                   Feature("p", "d", false, "Advanced")};
  Features();
  // Both features with an empty group share one header, "General". Display stands before Advanced,
  // so the headers are not in alphabetical order.
  EXPECT_EQ(Labels("group:"), (std::vector<std::string>{"General", "Display", "Advanced"}));
  EXPECT_EQ(Rows().size(), 4u);
  // Folded, a header hides its rows; a search opens it again.
  Click("group:Display", &Panes::Features);
  EXPECT_FALSE(Has("feature:p/c"));
  EXPECT_TRUE(Has("feature:p/d"));
  // The helper puts "name" in the name of all four features, so this search filters nothing out.
  // Row c reappears because a search overrides the folded header.
  snprintf(m->mod_search_text, sizeof m->mod_search_text, "name");
  Features();
  EXPECT_TRUE(Has("feature:p/c"));
}

// Rows equal under the list order keep the provider's order: with 40 such
// rows an unstable sort moves the chosen one away from its place.
TEST_F(Panes, EqualRowsKeepTheProvidersOrder) {
  mods.features.assign(40, Feature("p", "same"));
  // The 40 rows have the same text, so the ":selected" mark is the one thing that tells them
  // apart. If the sort moved the chosen row, the mark would turn up at another position than its
  // provider index; the first, a middle and the last row are tried.
  for (int chosen : {0, 17, 39}) {
    m->mod_selected_feature = chosen;
    Features();
    std::vector<std::string> rows = Rows();
    ASSERT_EQ(rows.size(), 40u);
    EXPECT_EQ(rows[size_t(chosen)], "p/same:selected") << chosen;
  }
}

TEST_F(Panes, TheListCheckboxSwitchesTheFeatureAndTellsARefusal) {
  mods.features = {Feature("p", "a"), Feature("p", "b", true)};
  Features();
  Click("enabled:p/a", &Panes::Features);
  EXPECT_EQ(mods.Take(), Log{"enable p/a=1"});
  EXPECT_TRUE(mods.Feat("p", "a")->enabled);
  mods.refuse = "b";
  Click("enabled:p/b", &Panes::Features);
  // The fake logs a call before refusing it, so the attempt is in the log although the feature
  // stays as it was. The notice checked next is the fake's own error text, which this test does
  // not set.
  EXPECT_EQ(mods.Take(), Log{"enable p/b=0"});
  EXPECT_STREQ(m->mod_notice, "refused by the test");
  EXPECT_TRUE(Has("text:refused by the test")) << "the notice line shows it";
  // The tooltip names the action, the description and the status.
  mods.features[0].description = "Does a.", mods.features[0].status = "Enabled";
  Features();
  Hover("enabled:p/a", &Panes::Features);
  // The click above switched a on, so the tooltip now offers the opposite action. Action,
  // description and status stand on a line of their own, in that order.
  EXPECT_TRUE(Has("tooltip:Disable a name\nDoes a.\nEnabled"));
}

// A description of any length is wrapped in the list's tooltip: at
// 1280 x 800 every glyph of it is drawn inside the window, none cut at its
// right edge.
TEST_F(Panes, TheListTooltipWrapsALongDescriptionInsideTheWindow) {
  // Set before the first frame, so that layout and wrapping work with the width the checks at the
  // end compare against.
  ImGui::GetIO().DisplaySize = ImVec2(1280, 800);
  std::string description;
  for (int i = 0; i < 14; i++) description += "Brightens every stage of the game. ";  // 489 bytes
  // Drops the blank after the last sentence, so the expected tooltip text ends with the full stop.
  description.pop_back();
  FFeature f = Feature("p", "a");
  f.description = description;
  mods.features = {f};
  Features();
  Hover("enabled:p/a", &Panes::Features);
  Features();
  const std::string tip = "Enable a name\n" + description;
  ASSERT_TRUE(Has("tooltip:" + tip));
  ImGuiWindow *window = nullptr;
  // ImGui keeps windows of earlier frames in this list, so the Active test is needed to pick a
  // tooltip that belongs to the current frame.
  for (ImGuiWindow *w : GImGui->Windows)
    if (w->Active && (w->Flags & ImGuiWindowFlags_Tooltip)) window = w;
  ASSERT_NE(window, nullptr);
  std::string drawn;
  float right = 0;
  // Joins the text of the drawn lines and keeps the rightmost glyph edge. Wrapping breaks the text
  // at blanks, so the joined text is compared with the blank-free form of the tooltip: a missing
  // glyph shows as a difference.
  for (const skvtest::DrawnLine &line : skvtest::DrawnLines(window->DrawList)) {
    drawn += line.text;
    right = std::max(right, line.right);
  }
  EXPECT_EQ(drawn, skvtest::Unblanked(tip)) << "nothing cut";
  EXPECT_LE(right, 1280);
  // The glyph edge alone would not show a tooltip whose frame or padding sticks out of the
  // display, so the window's own right edge is checked as well.
  EXPECT_LE(window->Pos.x + window->Size.x, 1280);
}

// ---------------------------------------------------------------------------
// Detail
// ---------------------------------------------------------------------------
TEST_F(Panes, DetailShowsTheRowsTextsOptionGroupsStatusAndValidation) {
  FFeature f = Feature("p", "a", true, "Looks");
  f.name = "Shine", f.package_name = "Shiny Pack", f.version = "2.1", f.channel = 1, f.description = "Brightens.";
  f.status = "Needs a file", f.attention = true;
  f.source_url = "https://example.org/shine";
  // The first group is "Look"; an empty group after it is "Configuration".
  f.options = {FOption{"o1", "", "Look", "true", ""}, FOption{"o2", "", "", "x", ""}, FOption{"o3", "", "", "1", ""},
               FOption{"o4", "", "Look", "1", ""}};
  // After the severity and the message come the resource and then the other package and feature
  // involved. With both given the pane shows "other / b"; with an empty package it shows the
  // feature alone, "c".
  f.diagnostics = {mstest::Diagnostic(2, "Missing texture pack", "textures"),
                   mstest::Diagnostic(1, "Conflicts", "", "other", "b"),
                   mstest::Diagnostic(1, "Needs its sibling", "", "", "c")};
  mods.features = {f};
  Features();
  for (const char *text : {"text:Shine", "text:EXPERIMENTAL", "text:Looks", "text:From Shiny Pack 2.1",
                           "text:Source: ", "text:Brightens.", "text:Configuration", "text:Look",
                           "text:Needs a file", "text:Validation", "text:Missing texture pack", "text:Resource: textures",
                           "text:Also involved: other / b", "text:Also involved: c"})
    EXPECT_TRUE(Has(text)) << text;
  EXPECT_TRUE(Has("text:Works, but has not been validated on this game. Expect rough edges, and turn it off if "
                  "something looks wrong."));
  // One header per run of option groups.
  EXPECT_EQ(skvtest::tap::Count("text:Configuration"), 1);
  // The option groups run Look, empty, empty, Look. Equal neighbours share a header, which makes
  // three: Look, Configuration, Look. A group that returns after another one gets its header
  // again.
  EXPECT_EQ(skvtest::tap::Count("text:Look"), 2);
  EXPECT_FALSE(Has("Show in Quick Mods")) << "the descriptor does not offer Quick Mods";
  EXPECT_FALSE(Has("Review Camera Bindings"));
  // An https source opens on a click.
  const Hit *link = Find("link:Project page");
  ASSERT_NE(link, nullptr);
  EXPECT_TRUE(link->enabled);
  Click("link:Project page", &Panes::Features);
  EXPECT_EQ(g_opened, std::vector<std::string>{"https://example.org/shine"});
  // Without a name the package id, without a version no trailing space.
  mods.features[0].package_name = "", mods.features[0].version = "";
  Features();
  EXPECT_TRUE(Has("text:From p"));
}

TEST_F(Panes, SourceLinksOpenOnlyHttpAndHttpsAddresses) {
  // The scheme decides, in upper or lower case. An address with another scheme still shows its
  // link, but disabled, and the click made on it below must not reach the opener.
  struct Case {
    const char *url;
    bool opens;
  } cases[] = {{"file:///home/u/.local/share/mods/run.desktop", false},
               {"javascript:alert(1)", false},
               {"HTTPS://example.org", true},
               {"http://example.org", true},
               {"ftp://example.org", false}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.url);
    FFeature f = Feature("p", "a");
    f.source_url = c.url, f.source_name = "Home";
    mods.features = {f};
    g_opened.clear();
    Features();
    const Hit *link = Find("link:Home");
    ASSERT_NE(link, nullptr);
    EXPECT_EQ(link->enabled, c.opens);
    Click("link:Home", &Panes::Features);
    EXPECT_EQ(g_opened.size(), c.opens ? 1u : 0u);
  }
}

TEST_F(Panes, QuickModsCheckboxAndCameraReviewInTheDetail) {
  FFeature f = Feature("p", "a", true);
  f.camera = true;
  mods.features = {f};
  // Quick Mods are offered only with this option set; the detail test above leaves it unset and
  // expects no checkbox.
  m->save_panel_option = 1;
  Features();
  Click("Show in Quick Mods", &Panes::Features);
  EXPECT_EQ(mods.Take(), Log{"quick p/a=1"});
  EXPECT_TRUE(mods.Feat("p", "a")->quick);
  mods.refuse = "a";
  Click("Show in Quick Mods", &Panes::Features);
  EXPECT_STREQ(m->mod_notice, "refused by the test");
  // Without the provider's entry there is no checkbox.
  mods.table.set_quick_mod = nullptr;
  Features();
  EXPECT_FALSE(Has("Show in Quick Mods"));
  // Camera controls of an enabled feature lead to player 1's controller page.
  m->config_player = 3;
  Click("Review Camera Bindings", &Panes::Features);
  // The click only changes the model. The fixture keeps drawing the feature pane regardless of the
  // view number, which is why the test can go on below without returning to view 4.
  EXPECT_EQ(m->view, 2);
  // Players count from 0, so player 1 is 0. The test starts from 3 to make the reset visible.
  EXPECT_EQ(m->config_player, 0);
  mods.features[0].enabled = false;
  Features();
  EXPECT_FALSE(Has("Review Camera Bindings"));
  EXPECT_TRUE(Has("text:Enable this feature to expose its camera bindings on the Controller page."));
}

TEST_F(Panes, PaneNeedsEveryFeatureEntryAndNoOpenWizard) {
  mods.features = {Feature("p", "a")};
  Features();
  EXPECT_TRUE(Has("Disable all"));
  m->setup_wizard_open = 1;
  Features();
  EXPECT_FALSE(Has("Disable all"));
  // The wizard is closed again first, so the missing table entry is the one remaining reason for
  // the pane to stay empty.
  m->setup_wizard_open = 0;
  mods.table.feature_set_option = nullptr;
  Features();
  EXPECT_FALSE(Has("Disable all"));
}

// Texts a provider fills to the last byte, unterminated, are read only to
// the end of their fields (the sanitizer build catches a read past them).
TEST_F(Panes, RowsFilledToTheBrimAreReadOnlyWithinTheirFields) {
  mods.features = {Feature("p", "a")};  // the count
  // Replaces the fake's row reader, while the row count still comes from mods.features. Filling
  // the whole row with one letter leaves no terminator in any text field, and the neighbouring
  // bytes are the same letter, so reading too far would also show as a longer text.
  mods.table.feature_get = [](void *, int i, OvraneLauncherCModFeature *r) {
    if (i != 0) return 0;
    memset(r, 'A', sizeof *r);
    // The memset also fills the number fields, so those that steer the panes are set afterwards to
    // values the test means.
    r->enabled = 1, r->option_count = 0, r->needs_attention = 1, r->channel = 0, r->camera_controls = 0;
    r->author_link_count = 1000;  // far past the eight links
    r->hidden_engine_setting = 0, r->quick_mod = 1;
    return 1;
  };
  mods.table.package_count = [](void *) { return 1; };
  mods.table.package_get = [](void *, int i, OvraneLauncherCModPackage *r) {
    if (i != 0) return 0;
    memset(r, 'B', sizeof *r);
    // The package row takes the other extreme for the link count, a negative number, where the
    // feature row claims far too many.
    r->author_link_count = -5, r->option_count = 0, r->needs_attention = 1, r->removable = 0;
    return 1;
  };
  // Together with quick_mod in the row, this makes the detail draw its Quick Mods checkbox, and
  // the Quick call below lists the same unterminated row.
  m->save_panel_option = 1;
  Features();
  EXPECT_TRUE(Has(std::string("text:") + std::string(127, 'A')));
  Packages();
  Quick();
  EXPECT_TRUE(Has(std::string("text:") + std::string(127, 'A')));
}

// ---------------------------------------------------------------------------
// Package pane
// ---------------------------------------------------------------------------
FPackage Package(const std::string &id, const std::string &version = "1.0") {
  FPackage p;
  p.id = id, p.name = id + " pack", p.version = version, p.versions = {version};
  return p;
}

TEST_F(Panes, PackageLabelsAndControlsFollowTheProvidersMode) {
  FPackage a = Package("a");
  a.enabled = true;
  a.options = {FOption{"o1", "Loud", "", "true", ""}};
  mods.packages = {a, Package("b")};
  mods.features = {Feature("a", "f")};
  struct Case {
    bool feature_mode;
    std::vector<std::string> rows;
  } cases[] = {
      {true, {"a pack\n1.0:selected", "b pack\n1.0"}},
      {false, {"a pack\n1.0  [enabled]:selected", "b pack\n1.0  [disabled]"}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.feature_mode);
    // Without feature_enable the pane switches whole packages: the rows gain "[enabled]" or
    // "[disabled]", and the detail gains the Enabled checkbox and the options. The entry is not
    // restored, so this case must come last, and the clicks after the loop rely on it.
    if (!c.feature_mode) mods.table.feature_enable = nullptr;
    Packages();
    EXPECT_EQ(Labels("package:"), c.rows);
    EXPECT_EQ(Has("Enabled"), !c.feature_mode);
    EXPECT_EQ(Has("option:o1"), !c.feature_mode);
  }
  Click("Enabled", &Panes::Packages);
  EXPECT_EQ(mods.Take(), Log{"package a=0"});
  Click("option:o1", &Panes::Packages);
  // Package a was switched off by the click before, and its option can still be changed.
  EXPECT_EQ(mods.Take(), Log{"option a/o1=false"});
  mods.refuse = "o1";
  Click("option:o1", &Panes::Packages);
  EXPECT_STREQ(m->mod_notice, "refused by the test");
}

TEST_F(Panes, VersionComboOnlyWithTwoInstalledVersions) {
  FPackage two = Package("two", "2.0");
  two.versions = {"1.0", "2.0"};
  mods.packages = {Package("one"), two};
  Packages();
  EXPECT_FALSE(Has("##mod_version"));
  m->mod_selected_package = 1;
  Packages();
  ASSERT_TRUE(Has("##mod_version"));
  Hover("##mod_version", &Panes::Packages);
  EXPECT_TRUE(Has("tooltip:Select an installed version (rollback)"));
}

TEST_F(Panes, RemovalMovesTheSelectionUpOnlyWhenItSucceeds) {
  // Removing the first row leaves the selection at 0, now on the old b; removing the last of three
  // moves it from 2 to 1. A refused removal keeps both the selection and the three packages.
  struct Case {
    int selected;
    const char *refuse;
    int after;
    size_t left;
  } cases[] = {{0, "", 0, 2}, {2, "", 1, 2}, {2, "c", 2, 3}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.selected);
    mods.packages = {Package("a"), Package("b"), Package("c")};
    mods.refuse = c.refuse;
    m->mod_notice[0] = 0;
    m->mod_selected_package = c.selected;
    Packages();
    Click("Remove", &Panes::Packages);
    // The button only opens the confirmation, and one more frame is drawn to have it on screen.
    // Its own button is recorded as "modal:Remove", apart from the pane's "Remove".
    Packages();
    ASSERT_TRUE(Has("text:Remove " + mods.packages[size_t(c.selected)].name + " 1.0 from this installation?"));
    Click("modal:Remove", &Panes::Packages);
    EXPECT_EQ(m->mod_selected_package, c.after);
    EXPECT_EQ(mods.packages.size(), c.left);
    EXPECT_EQ(std::string(m->mod_notice), c.refuse[0] ? "refused by the test" : "");
    Packages();
    EXPECT_FALSE(Has("modal:Remove")) << "the popup closes either way";
  }
}

TEST_F(Panes, PackageSearchListsMatchingPackagesAndOptionsOutsideFeatureMode) {
  FPackage a = Package("a");
  // An option's texts are given as id, label, group, value and description. Only the description
  // of o1 contains the searched word.
  a.options = {FOption{"o1", "Volume", "", "true", "Sets the tone"}, FOption{"o2", "Speed", "", "true", "Other"}};
  FPackage b = Package("b");
  b.description = "Has a Tone too";
  mods.packages = {a, b};
  mods.table.feature_enable = nullptr;  // per package: options live here
  snprintf(m->mod_search_text, sizeof m->mod_search_text, "TONE");
  Packages();
  // Package a has no match in its own texts and drops out of the list even though its option o1
  // matches: options filter the detail, not the list.
  EXPECT_EQ(Labels("package:"), std::vector<std::string>{"b pack\n1.0  [disabled]"});
  // The detail stays on a; of its options only the one whose description
  // matches.
  EXPECT_TRUE(Has("option:o1"));
  EXPECT_FALSE(Has("option:o2"));
  // The group counts even after a description that fills its whole field.
  mods.packages[0].options.push_back(FOption{"o3", "Detail", "Zephyr", "true", std::string(511, 'w')});
  snprintf(m->mod_search_text, sizeof m->mod_search_text, "zephyr");
  Packages();
  EXPECT_TRUE(Has("option:o3"));
  EXPECT_FALSE(Has("option:o1"));
  snprintf(m->mod_search_text, sizeof m->mod_search_text, "nothing");
  Packages();
  EXPECT_TRUE(Has("text:No matching packages."));
  // Nothing installed: the message, the selection left alone.
  mods.packages.clear();
  m->mod_selected_package = 4;
  Packages();
  EXPECT_TRUE(Has("text:No matching packages."));
  EXPECT_TRUE(Has("text:Install or select a package to configure it."));
  // Unlike the feature list, which goes back to 0 when nothing is installed, the package pane
  // leaves an index beyond the count as it is.
  EXPECT_EQ(m->mod_selected_package, 4);
}

TEST(ModTextMatches, SearchesNameIdAuthorAndDescriptionInAnyCase) {
  OvraneLauncherCModPackage p{};
  mstest::FakeMods::Put(p.name, "Crisp Audio");
  mstest::FakeMods::Put(p.id, "crisp.audio");
  mstest::FakeMods::Put(p.author, "Jo Maker");
  mstest::FakeMods::Put(p.description, "Cleaner SOUND");
  mstest::FakeMods::Put(p.license, "MIT");
  // The four texts are searched as one, in the order name, id, author, description. "maker
  // cleaner" therefore matches across the end of the author and the start of the description,
  // while "sound crisp" fails because the order is reversed. The licence is not part of it.
  struct Case {
    const char *search;
    bool match;
  } cases[] = {{"", true},          {"crisp audio", true}, {"CRISP.AUDIO", true}, {"jo maker", true},
               {"sound", true},     {"sound crisp", false}, {"mit", false},       {"maker cleaner", true}};
  for (const Case &c : cases) EXPECT_EQ(mod_text_matches(c.search, &p), c.match) << c.search;
  // A null search counts as an empty one and matches, while a null package does not match a search
  // that has text.
  EXPECT_TRUE(mod_text_matches(nullptr, &p));
  EXPECT_FALSE(mod_text_matches("x", nullptr));
}

// ---------------------------------------------------------------------------
// ROM PATCH block
// ---------------------------------------------------------------------------
TEST_F(Panes, RomPatchBlockAsksForAFileFirstAndClearsOnlyAChosenOne) {
  Patch();
  EXPECT_TRUE(skvtest::tap::g_hits.empty()) << "not offered: nothing";
  m->desc.rom_patch_offered = 1;
  Patch();
  ASSERT_TRUE(Has("Clear"));
  EXPECT_FALSE(Find("Clear")->enabled);
  EXPECT_TRUE(Has("text:No patch selected"));
  // The label carries the checkbox state. Without a file the click must leave it off and bring up
  // the hint instead.
  Click("Enable ROM patch:off", &Panes::Patch);
  EXPECT_EQ(m->settings.rom_patch_enabled, 0);
  EXPECT_TRUE(Has("Enable ROM patch:off"));
  EXPECT_TRUE(Has("text:Select a patch file first."));
  launcher_model_set_rom_patch(m.get(), "/patches/fix.ips");
  Patch();
  // Choosing a file also switches the patch on; no click on the checkbox is needed.
  EXPECT_TRUE(Has("Enable ROM patch:on"));
  EXPECT_TRUE(Find("Clear")->enabled);
  EXPECT_TRUE(Has("text:/patches/fix.ips"));
  EXPECT_FALSE(Has("text:Select a patch file first."));
  Click("Enable ROM patch:on", &Panes::Patch);
  EXPECT_EQ(m->settings.rom_patch_enabled, 0);
  // The patch is switched off at this point but its path is still set, so Clear goes by the path
  // and not by the checkbox.
  Click("Clear", &Panes::Patch);
  EXPECT_STREQ(m->settings.rom_patch_path, "");
  // The descriptor's note, when it gives one.
  m->desc.rom_patch_info = "Patches apply to a copy.";
  Patch();
  EXPECT_TRUE(Has("text:Patches apply to a copy."));
}

// ---------------------------------------------------------------------------
// Quick Mods
// ---------------------------------------------------------------------------
TEST_F(Panes, QuickModsListsMarkedListedFeaturesAndSwitchesThem) {
  FFeature shown = Feature("p", "shown"), hidden = Feature("p", "hidden", true), plain = Feature("p", "plain");
  shown.quick = hidden.quick = true;
  hidden.concealed = true;
  mods.features = {plain, shown, hidden};
  struct Case {
    int hide;
    std::vector<std::string> rows;
  } cases[] = {{1, {"p/shown:off"}}, {0, {"p/hidden:on", "p/shown:off"}}};  // by name
  // With hiding on, the concealed feature is left out; with hiding off it is listed, and before
  // "shown" although the provider has it last. "plain" is not marked for Quick Mods and appears in
  // neither case.
  for (const Case &c : cases) {
    mods.table.hide_engine_settings = c.hide;
    Quick();
    EXPECT_TRUE(Has("text:Quick Mods"));
    EXPECT_EQ(Labels("quick:"), c.rows) << c.hide;
  }
  mods.table.hide_engine_settings = 1;
  Quick();  // the rows move up once the concealed one is gone
  Click("quick:p/shown:off", &Panes::Quick);
  EXPECT_EQ(mods.Take(), Log{"enable p/shown=1"});
  // A left click on the name switches too.
  Click("text:shown name", &Panes::Quick);
  EXPECT_EQ(mods.Take(), Log{"enable p/shown=0"});
  // The tooltip: the notice, or the status of a feature needing attention.
  snprintf(m->mod_notice, sizeof m->mod_notice, "Last change refused");
  Hover("quick:p/shown:off", &Panes::Quick);
  EXPECT_TRUE(Has("tooltip:Last change refused"));
  // The notice set above is still in place, so this also checks precedence: the status of a
  // feature needing attention wins over the notice.
  mods.features[1].attention = true, mods.features[1].status = "Needs a file";
  Hover("quick:p/shown:off", &Panes::Quick);
  EXPECT_TRUE(Has("tooltip:Needs a file"));
  // While the Mods view may not open, the list is drawn disabled.
  m->abort_requested = 1;
  Quick();
  ASSERT_TRUE(Has("quick:p/shown:off"));
  EXPECT_FALSE(Find("quick:p/shown:off")->enabled);
  // A disabled row is still recorded, so both ways of switching, the checkbox and the name, can be
  // tried. Neither may reach the provider.
  Click("quick:p/shown:off", &Panes::Quick);
  Click("text:shown name", &Panes::Quick);
  EXPECT_TRUE(mods.Take().empty());
  // Without a model or provider only the heading.
  ui.frame([] { draw_quick_mods(nullptr); });
  EXPECT_EQ(Labels("text:"), std::vector<std::string>{"Quick Mods"});
}

// ---------------------------------------------------------------------------
// View 4 as the view switch arranges it
// ---------------------------------------------------------------------------
class ModsView : public Panes {
 public:
  // The base must run first because it creates the model. The recorder is handed to the view code
  // here since these tests draw through the view switch; TearDown takes it out before the base
  // cleans up.
  void SetUp() override {
    Panes::SetUp();
    launcher_views_set_tap(skvtest::tap::Record);
    m->view = 4;
  }
  void TearDown() override {
    launcher_views_set_tap(nullptr);
    Panes::TearDown();
  }
  // Uses ViewFrame rather than ui.frame because draw_ui lays out the whole window itself;
  // ViewFrame also clears the recorded hits before it draws.
  void View() { mstest::ViewFrame(m.get(), &ui.theme); }
  void ClickView(const std::string &label) {
    mstest::ClickOn(label, [&] { View(); });
  }
};

TEST_F(ModsView, SwitchChoosesThePaneAndFallsBackToPackages) {
  mods.features = {Feature("p", "a")};
  mods.packages = {Package("p")};
  m->desc.rom_patch_offered = 1;
  View();
  EXPECT_TRUE(Has("Enable ROM patch:off"));
  EXPECT_TRUE(Has("radio:Features"));
  EXPECT_TRUE(Has("Disable all"));
  ClickView("radio:Installed packages");
  EXPECT_EQ(m->mod_show_packages, 1);
  EXPECT_FALSE(Has("Disable all"));
  EXPECT_TRUE(Has("package:p pack\n1.0:selected"));
  ClickView("radio:Features");
  EXPECT_EQ(m->mod_show_packages, 0);
  EXPECT_TRUE(Has("Disable all"));
  // Without the feature entries: the package pane, no switch.
  auto option_get = mods.table.feature_option_get;
  mods.table.feature_option_get = nullptr;
  View();
  // The click before had chosen the features, so the 1 here is set by the fallback. With one entry
  // missing the packages are also switched as wholes, hence "[disabled]" in the row.
  EXPECT_EQ(m->mod_show_packages, 1);
  EXPECT_FALSE(Has("radio:Features"));
  EXPECT_TRUE(Has("package:p pack\n1.0  [disabled]:selected"));
  // PlayStation 2: always the features, the flag forced back.
  mods.table.feature_option_get = option_get;
  for (int i = 0; launcher_profile_at(i); i++)
    if (std::string(launcher_profile_at(i)->id) == "ps2") m->profile = launcher_profile_at(i);
  // The loop leaves the profile unchanged if no entry has this id, so the test stops here rather
  // than check the wrong platform.
  ASSERT_STREQ(m->profile->id, "ps2");
  View();
  // The flag was still 1 from the fallback above, so 0 shows that drawing this profile resets it.
  EXPECT_EQ(m->mod_show_packages, 0);
  EXPECT_FALSE(Has("radio:Features"));
  EXPECT_TRUE(Has("Disable all"));
  // Without a provider only the ROM PATCH block.
  m->desc.mod_provider = nullptr;
  View();
  EXPECT_TRUE(Has("Enable ROM patch:off"));
  EXPECT_FALSE(Has("Disable all"));
}

TEST_F(ModsView, CatalogProblemsFoldedThenEachNameBeforeItsMessage) {
  mods.features = {Feature("p", "a")};
  mods.catalog = {mstest::Diagnostic(2, "manifest.toml: unknown key", "packages/bad/1.0")};
  View();
  EXPECT_TRUE(Has("header:1 mod package could not be loaded"));
  EXPECT_FALSE(Has("text:manifest.toml: unknown key"));
  ClickView("header:1 mod package could not be loaded");
  std::vector<std::string> texts = skvtest::tap::Labels("text:");
  // Gives the position of a text in drawing order, or the size of the list when it is missing. The
  // two ASSERTs rule out the missing case first, as otherwise a lost message would still count as
  // coming after its name.
  auto at = [&](const char *t) { return std::find(texts.begin(), texts.end(), t) - texts.begin(); };
  ASSERT_LT(at("packages/bad/1.0"), long(texts.size()));
  ASSERT_LT(at("manifest.toml: unknown key"), long(texts.size()));
  EXPECT_LT(at("packages/bad/1.0"), at("manifest.toml: unknown key"));
  mods.catalog.push_back(mstest::Diagnostic(2, "second", ""));
  View();
  EXPECT_TRUE(Has("header:2 mod packages could not be loaded"));
  // The two problems are still in the catalogue; only the entry that reads a row is gone, and then
  // the header must go as well.
  mods.table.catalog_diagnostic_get = nullptr;
  View();
  EXPECT_FALSE(Has("header:2 mod packages could not be loaded")) << "no rows without the row entry";
}

}  // namespace
