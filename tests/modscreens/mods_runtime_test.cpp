// The Mods view over the real mod runtime and a fixture mods folder in a
// temporary directory: groups, the version combo, the
// enable checkbox reaching the runtime and the search over runtime rows.
#include <gtest/gtest.h>

#include <imgui.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "../launcher/headless_ui.h"
#include "../mods/mod_test_util.h"
#include "launcher/launcher_model.h"
#include "shell/launcher_views.h"
#include "mods/mod_provider.h"
#include "mods_frames.h"
#include "modscreens/mods_view.h"

namespace {

using modtest::FeatureText;
using skvtest::tap::Centre;
using skvtest::tap::Find;
using skvtest::tap::Hit;
using skvtest::tap::Labels;

// Goes after the FeatureText blocks in a manifest; each option finds its feature through the
// feature key, here shine. TOML attaches an option.choice table to the latest option table above
// it, so the warm and cold choices must stay between the tone and level options. If they moved
// below level, they would belong to level.
const std::string kOptions =
    "[[option]]\nfeature = \"shine\"\nid = \"on\"\nlabel = \"On\"\n"
    "[[option]]\nfeature = \"shine\"\nid = \"tone\"\nlabel = \"Tone\"\ntype = \"choice\"\ndefault = \"warm\"\n"
    "[[option.choice]]\nvalue = \"warm\"\nlabel = \"Warm\"\n[[option.choice]]\nvalue = \"cold\"\nlabel = \"Cold\"\n"
    "[[option]]\nfeature = \"shine\"\nid = \"level\"\nlabel = \"Level\"\ntype = \"integer\"\ndefault = 40\n"
    "min = 0\nmax = 100\nstep = 10\n";

class RuntimeView : public ::testing::Test {
 protected:
  // Adds the packages first, then starts the runtime, and only then takes its provider table and
  // builds the model on it. If an ASSERT here fails, gtest skips the test body but still runs
  // TearDown.
  void SetUp() override {
    // "looks" in two versions; features in the groups "", "Display" and
    // "Advanced"; an inputs/osd pair; a required resource.
    for (const char *version : {"1.0", "2.0"})
      root_.Add("looks", version,
                FeatureText("shine", "group = \"Display\"\n") + FeatureText("plain") +
                    FeatureText("debug-server", "group = \"Advanced\"\n") + kOptions);
    root_.Add("hud", "1.0",
              FeatureText("inputs") + FeatureText("osd") +
                  "[[resource]]\nfeature = \"inputs\"\nid = \"font\"\nlabel = \"Font\"\n");
    ASSERT_TRUE(root_.Init());
    provider_ = snes_mod_runtime_launcher_provider_c();
    ASSERT_NE(provider_, nullptr);
    desc_.mod_provider = provider_;
    m_ = std::make_unique<LauncherModel>();
    launcher_model_init(m_.get(), nullptr, &desc_, nullptr);
    m_->view = 4;
    // The tap is one process-wide hook rather than part of the model, so TearDown clears it before
    // another test runs. Find and Labels depend on what it records while frames are drawn.
    launcher_views_set_tap(skvtest::tap::Record);
  }
  void TearDown() override { launcher_views_set_tap(nullptr); }
  void View() { mstest::ViewFrame(m_.get(), &ui_.theme); }
  // ClickOn gets the drawing of a frame as a callback, so this helper works with whatever model
  // state the test has set up.
  void Click(const std::string &label) {
    mstest::ClickOn(label, [&] { View(); });
  }
  // Asks the runtime's provider rather than the view, so a test can tell a real change from a
  // checkbox that only looks ticked. An unknown feature records a failure as well as returning
  // false, so a misspelt name cannot pass an ASSERT_FALSE on this result.
  bool Enabled(const std::string &package, const std::string &feature) {
    for (int i = 0; i < provider_->feature_count(provider_->context); i++) {
      OvraneLauncherCModFeature f{};
      if (provider_->feature_get(provider_->context, i, &f) && package == f.package_id && feature == f.id)
        return f.enabled != 0;
    }
    ADD_FAILURE() << package << "/" << feature;
    return false;
  }

  // Declared first and so destroyed last: the mods root outlives the model, which is declared last
  // and goes first.
  modtest::ModsRoot root_;
  skvtest::Ui ui_;
  // Borrowed from the runtime; the fixture never frees it.
  const OvraneLauncherCModProvider *provider_ = nullptr;
  OvraneLauncherCConfig desc_{};
  std::unique_ptr<LauncherModel> m_;
};

// A package the catalog scan skipped for a bad manifest is listed under the
// view's problem header, folded, by its manifest file and the reason with
// its line; the packages that loaded are listed as before.
TEST(RuntimeCatalogProblems, ASkippedPackageIsListedWithItsFileAndLine) {
  modtest::ModsRoot root;
  root.Add("good", "1.0", FeatureText("main"));
  const std::string manifest = root.file("packages/bad/1.0/manifest.toml");
  // The third line's key holds raw control bytes, ESC and BEL, around printable text. The hex
  // escapes end where they should because the next characters, a bracket and a space, are not hex
  // digits.
  modtest::WriteText(manifest, "format_version = 1\nid = \"bad\"\n\x1b]0;owned\x07 = 1\n");
  ::testing::internal::CaptureStderr();
  ASSERT_TRUE(root.Init());
  ::testing::internal::GetCapturedStderr();
  const OvraneLauncherCModProvider *p = snes_mod_runtime_launcher_provider_c();
  // Provider entries are plain function pointers and may be null, so this must stop the test
  // before the call below.
  ASSERT_NE(p->catalog_diagnostic_count, nullptr);
  // Only the bad package counts; the good one adds no row.
  ASSERT_EQ(p->catalog_diagnostic_count(p->context), 1);
  OvraneLauncherCModDiagnostic row{};
  ASSERT_EQ(p->catalog_diagnostic_get(p->context, 0, &row), 1);
  EXPECT_EQ(row.kind, 2);
  EXPECT_STREQ(row.code, manifest.c_str());
  EXPECT_STREQ(row.message, "invalid or unsupported manifest field '\\x1b]0;owned\\x07' on line 3");
  // With one row, index 1 is the first past the end and must be refused.
  EXPECT_EQ(p->catalog_diagnostic_get(p->context, 1, &row), 0);

  // This test does not use the fixture, so it builds the model and sets the tap by hand, in the
  // same order as SetUp.
  skvtest::Ui ui;
  OvraneLauncherCConfig desc{};
  desc.mod_provider = p;
  auto m = std::make_unique<LauncherModel>();
  launcher_model_init(m.get(), nullptr, &desc, nullptr);
  m->view = 4;
  launcher_views_set_tap(skvtest::tap::Record);
  auto view = [&] { mstest::ViewFrame(m.get(), &ui.theme); };
  view();
  EXPECT_NE(Find("header:1 mod package could not be loaded"), nullptr) << testing::PrintToString(Labels(""));
  // The header starts folded, so the manifest path is looked for only after this click opens it.
  mstest::ClickOn("header:1 mod package could not be loaded", view);
  std::vector<std::string> texts = Labels("text:");
  EXPECT_NE(std::find(texts.begin(), texts.end(), manifest), texts.end()) << testing::PrintToString(texts);
  // No TearDown does this here. The checks after the tap is set are EXPECTs, so a failed one still
  // reaches this line.
  launcher_views_set_tap(nullptr);
}

TEST_F(RuntimeView, FeaturePaneOverTheRuntimesRows) {
  View();
  std::vector<std::string> groups = Labels("group:");
  // A group may be recorded more than once, and std::unique drops only neighbouring duplicates,
  // hence the sort. Features with no group key, such as plain, are expected under General.
  std::sort(groups.begin(), groups.end());
  groups.erase(std::unique(groups.begin(), groups.end()), groups.end());
  EXPECT_EQ(groups, (std::vector<std::string>{"Advanced", "Display", "General"}));
  for (const char *row : {"feature:looks/shine", "feature:looks/plain", "feature:looks/debug-server",
                          "feature:hud/inputs"}) {
    // Matches by prefix, since a recorded label may carry more text after the feature id.
    const bool shown = std::any_of(skvtest::tap::g_hits.begin(), skvtest::tap::g_hits.end(),
                                   [&](const Hit &h) { return h.label.rfind(row, 0) == 0; });
    EXPECT_TRUE(shown) << row;
  }
  // The checkbox reaches the runtime.
  ASSERT_FALSE(Enabled("looks", "shine"));
  Click("enabled:looks/shine");
  EXPECT_TRUE(Enabled("looks", "shine"));
  EXPECT_NE(Find("enabled:looks/shine"), nullptr);
  // A search over the runtime's texts: the package name and the group.
  snprintf(m_->mod_search_text, sizeof m_->mod_search_text, "LOOKS PACK");
  View();
  // The capitals must not matter to the search. The three rows are the features of looks: shine,
  // plain and debug-server.
  EXPECT_EQ(Labels("feature:").size(), 3u);
  snprintf(m_->mod_search_text, sizeof m_->mod_search_text, "advanced");
  View();
  // An ASSERT, because the next line reads element 0.
  ASSERT_EQ(Labels("feature:").size(), 1u);
  EXPECT_EQ(Labels("feature:")[0].rfind("looks/debug-server", 0), 0u);
}

TEST_F(RuntimeView, PackagePaneOffersRollbackOnlyForTheTwoVersionPackage) {
  m_->mod_show_packages = 1;
  View();
  std::vector<std::string> rows = Labels("package:");
  ASSERT_GE(rows.size(), 2u);
  for (int i = 0; i < provider_->package_count(provider_->context); i++) {
    OvraneLauncherCModPackage p{};
    ASSERT_TRUE(provider_->package_get(provider_->context, i, &p));
    // The selection is the provider's package index, so the row fetched with the same i describes
    // the package on show.
    m_->mod_selected_package = i;
    View();
    View();
    // Compares two booleans, so it checks both ways: the version combo must be there for looks,
    // with 1.0 and 2.0, and must be absent for hud, with 1.0 alone.
    EXPECT_EQ(Find("##mod_version") != nullptr, std::string(p.id) == "looks") << p.id;
  }
}

}  // namespace
