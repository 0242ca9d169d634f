// The mod context through its function interface: null and fresh contexts,
// the boundary rule, the feature walk, diagnostic rows, the activation pass
// and the per-thread active context.
#include <cstring>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "modcore/plugins.h"
#include "modcore_test_util.h"

using namespace OvraneMod;
using coretest::Head;
using coretest::InstallPackage;
using coretest::kRomSha;
namespace fs = std::filesystem;

namespace {

std::vector<std::string> g_log;

TEST(ModContext, NullContextRefusesEverything) {
  ovmod_context *n = nullptr;
  EXPECT_STREQ(ovmod_error(n), "Null mod context");
  EXPECT_EQ(ovmod_initialize(n, "mods", "game", kRomSha.c_str()), 0);
  EXPECT_EQ(ovmod_install(n, "a.ovmod"), 0);
  EXPECT_EQ(ovmod_enable(n, "p", "f", 1), 0);
  EXPECT_EQ(ovmod_activate(n), 0);
  EXPECT_EQ(ovmod_feature_count(n), 0u);
  ovmod_feature_info f;
  EXPECT_EQ(ovmod_feature_at(n, 0, &f), 0);
  EXPECT_EQ(ovmod_diagnostic_count(n), 0u);
  ovmod_diagnostic_info d;
  EXPECT_EQ(ovmod_diagnostic_at(n, 0, &d), 0);
  uint8_t id[32] = {1};
  ovmod_identity(n, id);
  EXPECT_EQ(id[0], 1);
  ovmod_destroy(n);
}

TEST(ModContext, FreshContextStartsEmpty) {
  ovmod_context *c = ovmod_create();
  ASSERT_NE(c, nullptr);
  const Runtime &rt = context_runtime(c);
  EXPECT_TRUE(rt.working.ok && rt.committed.ok);
  EXPECT_FALSE(rt.initialized || rt.bound);
  EXPECT_EQ(rt.current_plugin, nullptr);
  EXPECT_STREQ(ovmod_error(c), "");
  EXPECT_EQ(ovmod_activate(c), 0);  // not bound: no message
  EXPECT_STREQ(ovmod_error(c), "");
  EXPECT_EQ(ovmod_install(c, "x.ovmod"), 0);  // not initialised: no message
  EXPECT_STREQ(ovmod_error(c), "");
  uint8_t id[32];
  memset(id, 0xEE, sizeof id);
  ovmod_identity(c, id);
  EXPECT_EQ(std::vector<uint8_t>(id, id + 32), std::vector<uint8_t>(32, 0));
  ovmod_identity(c, nullptr);
  EXPECT_EQ(ovmod_feature_count(c), 0u);
  ovmod_feature_info f;
  EXPECT_EQ(ovmod_feature_at(c, 0, &f), 0);
  ovmod_diagnostic_info d;
  EXPECT_EQ(ovmod_diagnostic_at(c, 0, &d), 0);
  EXPECT_EQ(active_runtime, nullptr);  // every entry put the thread back
  ovmod_destroy(c);
}

TEST(ModContext, ContextSideLayerNeedsAnActiveContext) {
  ASSERT_EQ(active_runtime, nullptr);
  char buf[8];
  try {
    internal_mod_option("speed", buf, sizeof buf);
    ADD_FAILURE() << "no failure raised";
  } catch (const std::logic_error &e) {
    EXPECT_STREQ(e.what(), "no active mod context");
  }
  EXPECT_THROW(internal_mod_runtime_frame_tick_c(), std::logic_error);
  EXPECT_THROW(internal_mod_runtime_last_error_c(), std::logic_error);
  EXPECT_THROW(internal_mod_runtime_initialize_c("mods", "g", kRomSha.c_str()), std::logic_error);
  // Through the interface the same call finds its context active.
  ovmod_context *c = ovmod_create();
  EXPECT_EQ(ovmod_option_get(c, "speed", buf, sizeof buf), 0);
  EXPECT_STREQ(ovmod_error(c), "");
  ovmod_destroy(c);
}

struct WalkTest : ::testing::Test {
  skvtest::TempDir tmp;
  fs::path root = fs::path(tmp.path()) / "mods";
  ovmod_context *ctx = ovmod_create();
  ~WalkTest() override { ovmod_destroy(ctx); }
  Runtime &rt() { return context_runtime(ctx); }

  void SetUp() override {
    InstallPackage(root, "zed", "1.0",
                   Head("zed") + "default_enabled = true\ndescription = \"Z main\"\n"
                                 "[[resource]]\nfeature = \"main\"\nid = \"need\"\nlabel = \"Need\"\n");
    InstallPackage(root, "abc", "1.9", Head("abc", "1.9") + "[[feature]]\nid = \"extra\"\nname = \"Extra\"\n");
    InstallPackage(root, "abc", "1.10", Head("abc", "1.10"));  // one feature only
    ASSERT_EQ(ovmod_initialize(ctx, root.c_str(), "game", kRomSha.c_str()), 1) << ovmod_error(ctx);
  }
};

TEST_F(WalkTest, FeaturesInIdOrderAtTheSelectedVersion) {
  ASSERT_EQ(ovmod_feature_count(ctx), 3u);  // abc 1.9: main, extra; zed: main
  const char *expected[][2] = {{"abc", "main"}, {"abc", "extra"}, {"zed", "main"}};
  for (uint64_t i = 0; i < 3; i++) {
    ovmod_feature_info f{};
    ASSERT_EQ(ovmod_feature_at(ctx, i, &f), 1);
    EXPECT_STREQ(f.package_id, expected[i][0]);
    EXPECT_STREQ(f.feature_id, expected[i][1]);
  }
  ovmod_feature_info f{};
  EXPECT_EQ(ovmod_feature_at(ctx, 3, &f), 0);
  EXPECT_EQ(ovmod_feature_at(ctx, 0, nullptr), 0);
  // Choosing 1.10 changes the walk.
  rt().selections["abc"].version = "1.10";
  EXPECT_EQ(ovmod_feature_count(ctx), 2u);
}

TEST_F(WalkTest, FeatureAtReportsAndRecordsTheDefault) {
  rt().selections.clear();  // as if never consulted
  ovmod_feature_info f{};
  ASSERT_EQ(ovmod_feature_at(ctx, 2, &f), 1);
  EXPECT_STREQ(f.name, "Main");
  EXPECT_STREQ(f.description, "Z main");
  EXPECT_EQ(f.enabled, 1);
  const PackageSelection &sel = rt().selections.at("zed");
  EXPECT_EQ(sel.version, "1.0");
  EXPECT_TRUE(sel.features.at("main").enabled);
  EXPECT_FALSE(sel.features.at("main").explicit_);
  // An explicit choice wins over the default.
  rt().selections["zed"].features["main"] = {false, true, {}, {}};
  ASSERT_EQ(ovmod_feature_at(ctx, 2, &f), 1);
  EXPECT_EQ(f.enabled, 0);
}

TEST_F(WalkTest, DiagnosticRowsOfTheLatestValidation) {
  ASSERT_EQ(ovmod_diagnostic_count(ctx), 1u);
  ovmod_diagnostic_info d{};
  ASSERT_EQ(ovmod_diagnostic_at(ctx, 0, &d), 1);
  EXPECT_STREQ(d.package_id, "zed");
  EXPECT_STREQ(d.feature_id, "main");
  EXPECT_STREQ(d.related_package_id, "");
  EXPECT_STREQ(d.related_feature_id, "");
  EXPECT_STREQ(d.code, "resource:need");
  EXPECT_STREQ(d.message, "Required: select a file");
  EXPECT_EQ(ovmod_diagnostic_at(ctx, 1, &d), 0);
  EXPECT_EQ(ovmod_diagnostic_at(ctx, 0, nullptr), 0);
}

// Activation --------------------------------------------------------------

ovmod_context *g_other = nullptr;

void LogCurrent() { g_log.push_back("plugin " + state().current_plugin->plugin_id); }
void LogReset() { g_log.push_back("reset"); }
void LogFrame() { g_log.push_back("frame"); }
void Throws() { throw std::runtime_error("boom"); }
void ThrowsOther() { throw 42; }
void UsesOther() {
  Runtime *self = active_runtime;
  g_log.push_back("other count " + std::to_string(ovmod_feature_count(g_other)));
  g_log.push_back(active_runtime == self ? "self again" : "lost self");
}

ResolvedPlugin Plugin(const std::string &id, ActivateFn fn) {
  ResolvedPlugin p;
  p.plugin_id = id;
  p.activate = fn;
  return p;
}

struct ActivationTest : ::testing::Test {
  ovmod_context *ctx = ovmod_create();
  ~ActivationTest() override { ovmod_destroy(ctx); }
  Runtime &rt() { return context_runtime(ctx); }
  void SetUp() override {
    g_log.clear();
    rt().initialized = true;
    rt().bound = true;
    rt().reset_callbacks = {LogReset, nullptr};
    rt().frame_callbacks = {LogFrame};
  }
};

TEST_F(ActivationTest, PassRunsResetsThenPluginsInOrder) {
  rt().committed.plugins = {Plugin("first", LogCurrent), Plugin("null", nullptr), Plugin("second", LogCurrent)};
  ASSERT_EQ(ovmod_activate(ctx), 1);
  EXPECT_EQ(g_log, (std::vector<std::string>{"reset", "plugin first", "plugin second"}));
  EXPECT_TRUE(rt().frame_callbacks.empty());
  EXPECT_EQ(rt().current_plugin, nullptr);
  // Frame tick and deactivation through the context-side layer.
  g_log.clear();
  active_runtime = &rt();
  rt().frame_callbacks = {LogFrame, nullptr, LogFrame};
  internal_mod_runtime_frame_tick_c();
  EXPECT_EQ(g_log, (std::vector<std::string>{"frame", "frame"}));
  internal_mod_runtime_deactivate();
  EXPECT_TRUE(rt().frame_callbacks.empty());
  EXPECT_EQ(g_log.back(), "reset");
  rt().identity[5] = 9;
  uint8_t id[32] = {};
  internal_mod_runtime_identity_c(id);
  internal_mod_runtime_identity_c(nullptr);
  EXPECT_EQ(id[5], 9);
  rt().error = "kept";
  EXPECT_STREQ(internal_mod_runtime_last_error_c(), "kept");
  active_runtime = nullptr;
}

TEST_F(ActivationTest, BoundAloneRunsNoPlugin) {
  rt().initialized = false;
  rt().committed.plugins = {Plugin("first", LogCurrent)};
  EXPECT_EQ(ovmod_activate(ctx), 1);
  EXPECT_TRUE(g_log.empty());
  EXPECT_EQ(rt().frame_callbacks.size(), 1u);  // the pass did not run at all
}

TEST_F(ActivationTest, FailuresEndThePassAndBecomeTheErrorText) {
  const struct {
    ActivateFn fn;
    const char *message;
  } rows[] = {{Throws, "boom"}, {ThrowsOther, "Mod core operation failed"}};
  coretest::ActiveContext outer;  // the thread's previous active context
  for (const auto &row : rows) {
    g_log.clear();
    rt().committed.plugins = {Plugin("first", LogCurrent), Plugin("bad", row.fn), Plugin("never", LogCurrent)};
    EXPECT_EQ(ovmod_activate(ctx), 0);
    EXPECT_STREQ(ovmod_error(ctx), row.message);
    EXPECT_EQ(g_log, (std::vector<std::string>{"reset", "plugin first"}));
    EXPECT_EQ(rt().current_plugin, nullptr);
    EXPECT_EQ(active_runtime, &outer.rt());
    char buf[8];
    EXPECT_EQ(ovmod_option_get(ctx, "x", buf, sizeof buf), 0);
  }
}

TEST_F(ActivationTest, NestedUseOfAnotherContext) {
  skvtest::TempDir tmp;
  const fs::path root = fs::path(tmp.path()) / "mods";
  InstallPackage(root, "pkg", "1.0", Head());
  g_other = ovmod_create();
  ASSERT_EQ(ovmod_initialize(g_other, root.c_str(), "game", kRomSha.c_str()), 1) << ovmod_error(g_other);
  rt().committed.plugins = {Plugin("nest", UsesOther), Plugin("after", LogCurrent)};
  EXPECT_EQ(ovmod_activate(ctx), 1) << ovmod_error(ctx);
  EXPECT_EQ(g_log, (std::vector<std::string>{"reset", "other count 1", "self again", "plugin after"}));
  ovmod_destroy(g_other);
  g_other = nullptr;
}

thread_local std::vector<std::string> t_seen;
void RecordThread() { t_seen.push_back(state().game_id); }

TEST(ModContextThreads, EachThreadHasItsOwnActiveContext) {
  coretest::ActiveContext mine;
  std::string results[2];
  auto run = [&](int n) {
    if (active_runtime != nullptr) return;  // a new thread starts with none
    ovmod_context *c = ovmod_create();
    Runtime &rt = context_runtime(c);
    rt.game_id = "game" + std::to_string(n);
    rt.initialized = rt.bound = true;
    for (int i = 0; i < 200; i++) rt.committed.plugins.push_back(Plugin("p", RecordThread));
    for (int round = 0; round < 20; round++) ovmod_activate(c);
    bool all_mine = t_seen.size() == 4000;
    for (const std::string &g : t_seen) all_mine = all_mine && g == rt.game_id;
    results[n] = all_mine ? "ok" : "mixed";
    ovmod_destroy(c);
  };
  std::thread a(run, 0), b(run, 1);
  a.join();
  b.join();
  EXPECT_EQ(results[0], "ok");
  EXPECT_EQ(results[1], "ok");
  EXPECT_EQ(active_runtime, &mine.rt());
}

}  // namespace
