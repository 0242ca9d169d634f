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

const std::string kOptions =
    "[[option]]\nfeature = \"shine\"\nid = \"on\"\nlabel = \"On\"\n"
    "[[option]]\nfeature = \"shine\"\nid = \"tone\"\nlabel = \"Tone\"\ntype = \"choice\"\ndefault = \"warm\"\n"
    "[[option.choice]]\nvalue = \"warm\"\nlabel = \"Warm\"\n[[option.choice]]\nvalue = \"cold\"\nlabel = \"Cold\"\n"
    "[[option]]\nfeature = \"shine\"\nid = \"level\"\nlabel = \"Level\"\ntype = \"integer\"\ndefault = 40\n"
    "min = 0\nmax = 100\nstep = 10\n";

class RuntimeView : public ::testing::Test {
 protected:
  void SetUp() override {
    // "looks" in two versions; features in the groups "", "Display" and
    // "Advanced"; an inputs/osd pair; a required resource.  (This runtime
    // refuses to start over a broken manifest and offers no catalog-problem
    // rows: the view's problem header is tested over a fake table.)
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
    launcher_views_set_tap(skvtest::tap::Record);
  }
  void TearDown() override { launcher_views_set_tap(nullptr); }
  void View() { mstest::ViewFrame(m_.get(), &ui_.theme); }
  void Click(const std::string &label) {
    mstest::ClickOn(label, [&] { View(); });
  }
  bool Enabled(const std::string &package, const std::string &feature) {
    for (int i = 0; i < provider_->feature_count(provider_->context); i++) {
      OvraneLauncherCModFeature f{};
      if (provider_->feature_get(provider_->context, i, &f) && package == f.package_id && feature == f.id)
        return f.enabled != 0;
    }
    ADD_FAILURE() << package << "/" << feature;
    return false;
  }

  modtest::ModsRoot root_;
  skvtest::Ui ui_;
  const OvraneLauncherCModProvider *provider_ = nullptr;
  OvraneLauncherCConfig desc_{};
  std::unique_ptr<LauncherModel> m_;
};

TEST_F(RuntimeView, FeaturePaneOverTheRuntimesRows) {
  View();
  std::vector<std::string> groups = Labels("group:");
  std::sort(groups.begin(), groups.end());
  groups.erase(std::unique(groups.begin(), groups.end()), groups.end());
  EXPECT_EQ(groups, (std::vector<std::string>{"Advanced", "Display", "General"}));
  for (const char *row : {"feature:looks/shine", "feature:looks/plain", "feature:looks/debug-server",
                          "feature:hud/inputs"}) {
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
  EXPECT_EQ(Labels("feature:").size(), 3u);
  snprintf(m_->mod_search_text, sizeof m_->mod_search_text, "advanced");
  View();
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
    m_->mod_selected_package = i;
    View();
    View();
    EXPECT_EQ(Find("##mod_version") != nullptr, std::string(p.id) == "looks") << p.id;
  }
}

}  // namespace
