// The whole life cycle through the function interface over a temporary mods
// root: create, register, initialise, install, edit, commit, apply,
// activate, tick, deactivate, initialise again, destroy.
#include <string>
#include <vector>

#include "fake_engine.h"
#include "modcore/plan.h"
#include "modcore/plugins.h"
#include "modcore_test_util.h"
#include "support/zip_builder.h"

using namespace OvraneMod;
namespace fs = std::filesystem;

namespace {

std::vector<std::string> g_log;

void Value(const char *who) {
  char size[8] = {}, asset[4096] = {};
  const int got_size = internal_mod_option("size", size, sizeof size);
  const int got_asset = internal_mod_asset("img/a.png", asset, sizeof asset);
  g_log.push_back(std::string(who) + " size=" + (got_size ? size : "?") + " asset=" + std::to_string(got_asset));
}
void OnReset() { g_log.push_back("reset"); }
void OnFrame() { g_log.push_back("frame"); }
void AaPlain() { Value("aa"); }
void ZzPlain() { Value("zz"); }
void Screen() {
  Value("screen");
  internal_mod_register_reset_callback(OnReset);
  internal_mod_register_frame_callback(OnFrame);
}

TEST(ModLifecycle, EndToEnd) {
  skvtest::TempDir tmp;
  const fs::path root = fs::path(tmp.path()) / "mods";
  const coretest::RomFile rom(fs::path(tmp.path()));
  ovmod_context *ctx = ovmod_create();
  ASSERT_NE(ctx, nullptr);
  ASSERT_EQ(ovmod_register_plugin(ctx, "zz.plain", nullptr, ZzPlain), 1);
  ASSERT_EQ(ovmod_register_plugin(ctx, "aa.plain", "", AaPlain), 1);
  ASSERT_EQ(ovmod_register_plugin(ctx, "screen", "display", Screen), 1);
  ASSERT_EQ(ovmod_initialize(ctx, root.c_str(), "game", rom.sha.c_str()), 1) << ovmod_error(ctx);
  EXPECT_EQ(ovmod_feature_count(ctx), 0u);

  const std::string manifest =
      coretest::Head("hud", "1.0", "game", rom.sha) +
      "[[plugin]]\nfeature = \"main\"\nid = \"zz.plain\"\n[[plugin]]\nfeature = \"main\"\nid = \"screen\"\n"
      "[[plugin]]\nfeature = \"main\"\nid = \"aa.plain\"\n"
      "[[option]]\nfeature = \"main\"\nid = \"size\"\nlabel = \"Size\"\ntype = \"integer\"\n"
      "min = 0\nmax = 20\ndefault = 5\n";
  const std::vector<uint8_t> z =
      skvtest::BuildZip({skvtest::ZipFile("manifest.toml", manifest, true), skvtest::ZipFile("img/a.png", "png")});
  const std::string archive = (fs::path(tmp.path()) / "hud.ovmod").string();
  ASSERT_TRUE(skvtest::WriteFileBytes(archive, z.data(), z.size()));
  ASSERT_EQ(ovmod_install(ctx, archive.c_str()), 1) << ovmod_error(ctx);
  ASSERT_EQ(ovmod_feature_count(ctx), 1u);
  ASSERT_EQ(ovmod_enable(ctx, "hud", "main", 1), 1);
  ASSERT_EQ(ovmod_option_set(ctx, "hud", "main", "size", "12"), 1);
  EXPECT_EQ(ovmod_diagnostic_count(ctx), 0u);
  ASSERT_EQ(ovmod_commit(ctx, rom.path.c_str()), 1) << ovmod_error(ctx);

  coretest::FakeEngine fake;
  fake.regions["ram"] = coretest::Bytes{1, 2, 3};
  const ovmod_engine engine = fake.table("game", rom.sha.c_str());
  const uint8_t expected[] = {2}, replacement[] = {9};
  const ovmod_patch patch{"ram", 1, expected, replacement, 1};
  const char *hooks[] = {"hud.draw"};
  uint8_t digest[32] = {};
  ASSERT_EQ(ovmod_apply(ctx, &patch, 1, hooks, 1, &engine, digest), 1) << ovmod_error(ctx);
  EXPECT_EQ(fake.regions["ram"], (coretest::Bytes{1, 9, 3}));

  // Exclusive claims first, then plugin ids in byte order; each reads the
  // values of its own feature.
  ASSERT_EQ(ovmod_activate(ctx), 1) << ovmod_error(ctx);
  EXPECT_EQ(g_log, (std::vector<std::string>{"screen size=12 asset=1", "aa size=12 asset=1", "zz size=12 asset=1"}));
  g_log.clear();
  {
    // Ticks and deactivation are context-side calls on the active context.
    coretest::ActiveContext outer;
    active_runtime = &context_runtime(ctx);
    internal_mod_runtime_frame_tick_c();
    EXPECT_EQ(g_log, std::vector<std::string>{"frame"});
    active_runtime = &outer.rt();
    g_log.clear();
    // A second pass empties the frame list before the plugin registers again.
    ASSERT_EQ(ovmod_activate(ctx), 1);
    EXPECT_EQ(g_log.front(), "reset");
    active_runtime = &context_runtime(ctx);
    g_log.clear();
    internal_mod_runtime_frame_tick_c();
    EXPECT_EQ(g_log, std::vector<std::string>{"frame"});
    g_log.clear();
    internal_mod_runtime_deactivate();
    EXPECT_EQ(g_log, std::vector<std::string>{"reset"});
    internal_mod_runtime_frame_tick_c();
    EXPECT_EQ(g_log.size(), 1u);  // frame callbacks are gone
    active_runtime = &outer.rt();
  }

  // Initialising again runs the reset callbacks first and drops the binding,
  // but keeps the plugins and reads back the committed selection.
  g_log.clear();
  ASSERT_EQ(ovmod_initialize(ctx, root.c_str(), "game", rom.sha.c_str()), 1) << ovmod_error(ctx);
  EXPECT_EQ(g_log, std::vector<std::string>{"reset"});
  EXPECT_FALSE(context_runtime(ctx).bound);
  EXPECT_EQ(context_runtime(ctx).registered.size(), 3u);
  EXPECT_EQ(context_runtime(ctx).selections.at("hud").features.at("main").values.at("size"), "12");
  EXPECT_EQ(ovmod_activate(ctx), 0);  // not bound any more
  EXPECT_EQ(active_runtime, nullptr);
  ovmod_destroy(ctx);
}

}  // namespace
