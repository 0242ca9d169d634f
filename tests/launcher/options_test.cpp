// Launch switches, game version, assets folder, the mod text-path registry
// and the mod listing rules.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstring>
#include <string>
#include <vector>

#include "launcher/launcher_options.h"
#include "support/test_support.h"

namespace {

// Checks the launcher's option, path and mod calls from the outside, mostly with tables of inputs
// and expected answers that a loop runs through the call under test. The mod text-path tests share
// one registry that outlives each test, with entries keyed by provider address and three ids, so
// each of those that registers entries also unregisters its providers before it ends. The later
// tests replace a real mod source with a fake provider whose callbacks read a feature list and
// record writes, which shows both the value returned and the setter that was reached.
struct ArgCase {
  std::vector<const char *> in;
  // 1 when the last switch seen is --launcher, 2 when it is --skip-launcher, 0 when no switch was
  // recognised.
  int result;
  // The arguments left once recognised switches are taken out. A "--" stays in the list and ends
  // the search, so a switch after it is kept as an ordinary argument.
  std::vector<const char *> out;
};

TEST(LauncherOptions, CommandLineSwitches) {
  const ArgCase cases[] = {
      {{"game", "--launcher", "rom.sfc", "--", "--no-launcher"}, 1, {"game", "rom.sfc", "--", "--no-launcher"}},
      {{"game", "--launcher", "--skip-launcher"}, 2, {"game"}},
      {{"game", "--no-launcher", "x", "--launcher"}, 1, {"game", "x"}},
      {{"--launcher"}, 0, {"--launcher"}},  // the program name is never a switch
      {{"game", "--", "--launcher"}, 0, {"game", "--", "--launcher"}},
      {{"game", "--launcherx", "-launcher"}, 0, {"game", "--launcherx", "-launcher"}},
  };
  for (const ArgCase &c : cases) {
    SCOPED_TRACE(c.in.size() > 1 ? c.in[1] : c.in[0]);
    std::vector<char *> argv;
    // The cast only fits the char ** signature. These are string literals, so the parser may move
    // the pointers but must not write to the characters.
    for (const char *a : c.in) argv.push_back(const_cast<char *>(a));
    argv.push_back(nullptr);
    int argc = static_cast<int>(c.in.size());
    EXPECT_EQ(ovrane_launcher_parse_cli_args(&argc, argv.data()), c.result);
    // Has to be an ASSERT: the loop below indexes c.out by argc and would run past its end if the
    // counts differed.
    ASSERT_EQ(argc, static_cast<int>(c.out.size()));
    for (int i = 0; i < argc; ++i) EXPECT_STREQ(argv[i], c.out[i]);
    // The terminator must move down with the arguments. In the first case argc drops from 5 to 4,
    // and slot 4 held "--no-launcher" before the call, so it has to be overwritten with null.
    EXPECT_EQ(argv[argc], nullptr);
  }
}

TEST(LauncherOptions, CommandLineRefusalsChangeNothing) {
  char a0[] = "game", a1[] = "--launcher";
  char *argv[] = {a0, a1, nullptr, nullptr};
  int argc = 3;  // a null argument among the counted ones
  EXPECT_EQ(ovrane_launcher_parse_cli_args(&argc, argv), 0);
  EXPECT_EQ(argc, 3);
  // Compares pointers, not text: the switch must still be in its slot, although it came before the
  // null argument that caused the refusal.
  EXPECT_EQ(argv[1], a1);
  argc = 0;
  EXPECT_EQ(ovrane_launcher_parse_cli_args(&argc, argv), 0);
  EXPECT_EQ(ovrane_launcher_parse_cli_args(nullptr, argv), 0);
  argc = 2;
  EXPECT_EQ(ovrane_launcher_parse_cli_args(&argc, nullptr), 0);
  EXPECT_EQ(argc, 2);
}

TEST(LauncherOptions, ShouldSkip) {
  // Each row is the first argument, the second argument and the expected answer. A first argument
  // of 1 gives 0 and 2 gives 1 whatever the second says; with 0 the second argument decides.
  const int table[][3] = {{1, 1, 0}, {0, 1, 1}, {2, 0, 1}, {0, 0, 0}, {2, 1, 1}, {1, 0, 0}};
  for (const auto &row : table)
    EXPECT_EQ(ovrane_launcher_cli_should_skip(row[0], row[1]), row[2]) << row[0] << "," << row[1];
}

TEST(LauncherOptions, GameVersionKeeps127Characters) {
  EXPECT_STREQ(launcher_i18n_language(), "en");
  EXPECT_STREQ(launcher_i18n_text(nullptr), "");
  const char *text = "Play";
  // Pointer equality: the text comes back as the same string, not as a copy.
  EXPECT_EQ(launcher_i18n_text(text), text);
  std::string long_text(200, 'v');
  ovrane_launcher_set_game_version(long_text.c_str());
  EXPECT_EQ(std::string(ovrane_launcher_get_game_version()), long_text.substr(0, 127));
  // Null clears the version to an empty string, which also keeps the 127 characters set above from
  // outliving this test.
  ovrane_launcher_set_game_version(nullptr);
  EXPECT_STREQ(ovrane_launcher_get_game_version(), "");
}

TEST(LauncherOptions, AssetsFolder) {
  skvtest::TempDir dir;
  std::string with = dir.file("with"), without = dir.file("without");
  ASSERT_EQ(mkdir(with.c_str(), 0755), 0);
  ASSERT_EQ(mkdir((with + "/assets").c_str(), 0755), 0);
  ASSERT_EQ(mkdir(without.c_str(), 0755), 0);
  // Trailing slashes and backslashes are cut from the base first. Then "/assets" is added if that
  // folder exists, otherwise the trimmed base itself is the answer.
  struct Case {
    std::string base, answer;
  } cases[] = {
      {with + "//", with + "/assets"},
      {with + "\\/", with + "/assets"},
      {without + "//", without},
      {without, without},
      {"///", "/"},  // the first character always stays
  };
  // Larger than the longest accepted base of 4095 characters plus its terminator, so size is no
  // reason for refusal except where a test passes a smaller one.
  char out[4200];
  for (const Case &c : cases) {
    SCOPED_TRACE(c.base);
    EXPECT_EQ(launcher_assets_dir_resolve(c.base.c_str(), out, sizeof out), c.answer.size());
    EXPECT_EQ(std::string(out), c.answer);
  }
  // The answer does not fit: nothing is written, and the cached answer is
  // still given to a buffer that holds it.
  char small[8] = "x";
  // The answer ends in "/with/assets", which is 12 characters on its own, so it cannot fit in 8
  // bytes wherever the temporary folder lies.
  EXPECT_EQ(launcher_assets_dir_resolve(with.c_str(), small, sizeof small), 0u);
  EXPECT_STREQ(small, "");
  // The 7 is the length of "/assets"; the returned length leaves out the terminator.
  EXPECT_EQ(launcher_assets_dir_resolve(with.c_str(), out, sizeof out), with.size() + 7);
  std::string too_long(4096, 'a'), longest(4095, 'a');
  // Puts text in the buffer so that the check after the refused call proves it was emptied.
  strcpy(out, "x");
  EXPECT_EQ(launcher_assets_dir_resolve(too_long.c_str(), out, sizeof out), 0u);
  EXPECT_STREQ(out, "");
  // No such folder exists, so the base comes back unchanged and its full 4095 characters are
  // counted.
  EXPECT_EQ(launcher_assets_dir_resolve(longest.c_str(), out, sizeof out), 4095u);
  EXPECT_EQ(launcher_assets_dir_resolve("", out, sizeof out), 0u);
  EXPECT_EQ(launcher_assets_dir_resolve(nullptr, out, sizeof out), 0u);
  EXPECT_EQ(launcher_assets_dir_resolve(with.c_str(), nullptr, 10), 0u);
  EXPECT_EQ(launcher_assets_dir_resolve(with.c_str(), out, 0), 0u);
}

// Builds zeroed settings. pattern_count takes the full size of the list while at most 8 patterns
// are copied, and snprintf cuts long strings so that they stay terminated.
OvraneLauncherCModTextPath Browse(const char *title, std::vector<const char *> patterns) {
  OvraneLauncherCModTextPath s{};
  std::snprintf(s.title, sizeof s.title, "%s", title);
  s.pattern_count = static_cast<int32_t>(patterns.size());
  for (size_t i = 0; i < patterns.size() && i < 8; ++i)
    std::snprintf(s.patterns[i], sizeof s.patterns[i], "%s", patterns[i]);
  return s;
}

TEST(LauncherModTextPaths, RegisterReplaceAndRemove) {
  OvraneLauncherCModProvider provider{}, other{};
  OvraneLauncherCModTextPath got;
  auto first = Browse("Choose a pack", {"*.pak"});
  auto later = Browse("Choose again", {"*.zip", "*.7z"});
  ASSERT_EQ(ovrane_launcher_register_mod_text_path_v1(&provider, "pkg", nullptr, "dir", &first), 1);
  ASSERT_EQ(ovrane_launcher_register_mod_text_path_v1(&provider, "pkg", "", "dir", &later), 1);
  ASSERT_EQ(ovrane_launcher_register_mod_text_path_v1(&provider, "pkg", "feat", "dir", &first), 1);
  // Same ids under another provider make a separate entry, which is why it survives when the first
  // provider is unregistered below.
  ASSERT_EQ(ovrane_launcher_register_mod_text_path_v1(&other, "pkg", "", "dir", &first), 1);
  // A null feature id and "" are one key: the later settings won.
  ASSERT_EQ(ovrane_launcher_get_mod_text_path_v1(&provider, "pkg", nullptr, "dir", &got), 1);
  EXPECT_STREQ(got.title, "Choose again");
  EXPECT_EQ(got.pattern_count, 2);
  EXPECT_STREQ(got.patterns[1], "*.7z");
  ASSERT_EQ(ovrane_launcher_get_mod_text_path_v1(&provider, "pkg", "feat", "dir", &got), 1);
  EXPECT_STREQ(got.title, "Choose a pack");
  // A null output turns the call into a plain test of whether the entry exists.
  EXPECT_EQ(ovrane_launcher_get_mod_text_path_v1(&provider, "pkg", "feat", "dir", nullptr), 1);

  // Null settings remove one entry; removing a missing one still succeeds.
  EXPECT_EQ(ovrane_launcher_register_mod_text_path_v1(&provider, "pkg", "feat", "dir", nullptr), 1);
  EXPECT_EQ(ovrane_launcher_register_mod_text_path_v1(&provider, "pkg", "feat", "dir", nullptr), 1);
  got.pattern_count = 5;
  EXPECT_EQ(ovrane_launcher_get_mod_text_path_v1(&provider, "pkg", "feat", "dir", &got), 0);
  EXPECT_EQ(got.pattern_count, 0);  // zeroed even when nothing is found

  ovrane_launcher_unregister_mod_text_paths(&provider);
  EXPECT_EQ(ovrane_launcher_get_mod_text_path_v1(&provider, "pkg", "", "dir", nullptr), 0);
  EXPECT_EQ(ovrane_launcher_get_mod_text_path_v1(&other, "pkg", "", "dir", nullptr), 1);
  // An entry left behind would use up one of the 128 places that HoldsAt128Entries expects to find
  // free.
  ovrane_launcher_unregister_mod_text_paths(&other);
}

TEST(LauncherModTextPaths, RefusalsLeaveTheRegistryUnchanged) {
  OvraneLauncherCModProvider provider{};
  auto good = Browse("Keep", {"*.a"});
  ASSERT_EQ(ovrane_launcher_register_mod_text_path_v1(&provider, "pkg", "f", "opt", &good), 1);
  auto nine = Browse("Nine", {"1", "2", "3", "4", "5", "6", "7", "8"});
  // Eight patterns are really present, so only the count, one beyond the array, is wrong.
  nine.pattern_count = 9;
  auto empty_second = Browse("Gap", {"*.a", ""});
  auto negative = Browse("Neg", {});
  negative.pattern_count = -1;
  auto open_title = Browse("T", {"*.a"});
  // Fills the whole array and so removes the terminator; text that never ends within its field
  // must be refused.
  std::memset(open_title.title, 'x', sizeof open_title.title);
  auto open_pattern = Browse("P", {"*.a"});
  std::memset(open_pattern.patterns[0], 'x', sizeof open_pattern.patterns[0]);
  // Each bad value is sent to the key that already holds "Keep". If one were accepted it would
  // replace that entry, and the title check at the end would fail.
  for (const auto *bad : {&nine, &empty_second, &negative, &open_title, &open_pattern})
    EXPECT_EQ(ovrane_launcher_register_mod_text_path_v1(&provider, "pkg", "f", "opt", bad), 0) << bad->title;
  // Ids may have up to 95 characters. The last row uses that length for all three ids at once and
  // is accepted, while 96 in any one of them is refused.
  std::string id95(95, 'i'), id96(96, 'i');
  struct Keys {
    const OvraneLauncherCModProvider *provider;
    const char *package, *feature, *option;
    int result;
  } keys[] = {
      {nullptr, "pkg", "f", "opt", 0}, {&provider, nullptr, "f", "opt", 0}, {&provider, "", "f", "opt", 0},
      {&provider, "pkg", "f", "", 0},  {&provider, "pkg", "f", nullptr, 0}, {&provider, id96.c_str(), "f", "opt", 0},
      {&provider, "pkg", id96.c_str(), "opt", 0}, {&provider, "pkg", "f", id96.c_str(), 0},
      {&provider, id95.c_str(), id95.c_str(), id95.c_str(), 1},
  };
  for (const Keys &k : keys)
    EXPECT_EQ(ovrane_launcher_register_mod_text_path_v1(k.provider, k.package, k.feature, k.option, &good), k.result);
  OvraneLauncherCModTextPath got;
  ASSERT_EQ(ovrane_launcher_get_mod_text_path_v1(&provider, "pkg", "f", "opt", &got), 1);
  EXPECT_STREQ(got.title, "Keep");
  ovrane_launcher_unregister_mod_text_paths(&provider);
}

TEST(LauncherModTextPaths, HoldsAt128Entries) {
  OvraneLauncherCModProvider provider{};
  // Settings with no patterns at all are valid.
  auto s = Browse("t", {});
  for (int i = 0; i < 128; ++i)
    ASSERT_EQ(ovrane_launcher_register_mod_text_path_v1(&provider, "pkg", "", std::to_string(i).c_str(), &s), 1);
  EXPECT_EQ(ovrane_launcher_register_mod_text_path_v1(&provider, "pkg", "", "128", &s), 0);
  // Replacing an entry still works when full; removing one makes room.
  EXPECT_EQ(ovrane_launcher_register_mod_text_path_v1(&provider, "pkg", "", "5", &s), 1);
  EXPECT_EQ(ovrane_launcher_register_mod_text_path_v1(&provider, "pkg", "", "5", nullptr), 1);
  EXPECT_EQ(ovrane_launcher_register_mod_text_path_v1(&provider, "pkg", "", "128", &s), 1);
  ovrane_launcher_unregister_mod_text_paths(&provider);
  // One unregister call dropped all 128 entries, so there is room again.
  EXPECT_EQ(ovrane_launcher_register_mod_text_path_v1(&provider, "pkg", "", "x", &s), 1);
  ovrane_launcher_unregister_mod_text_paths(&provider);
}

// A provider over a fixed feature list that records option writes.
struct FakeMods {
  std::vector<OvraneLauncherCModFeature> features;
  // Text of the latest write; it starts with "package" or "feature" to show which setter ran.
  std::string last_call;
  // What both setters return, changed by tests to imitate failure or an unusual success value.
  int answer = 1;
};

OvraneLauncherCModFeature Feature(const char *id, const char *package, int enabled, int concealed) {
  OvraneLauncherCModFeature f{};
  std::snprintf(f.id, sizeof f.id, "%s", id);
  std::snprintf(f.package_id, sizeof f.package_id, "%s", package);
  f.enabled = enabled;
  f.hidden_engine_setting = concealed;
  return f;
}

// The callbacks are plain function pointers and cannot capture anything, so they reach the fake
// through context. The FakeMods must outlive the provider, and later changes to it are seen at
// once.
OvraneLauncherCModProvider FakeProvider(FakeMods *mods, int hides) {
  OvraneLauncherCModProvider p{};
  p.context = mods;
  p.hide_engine_settings = hides;
  p.feature_count = [](void *c) { return static_cast<int>(static_cast<FakeMods *>(c)->features.size()); };
  p.feature_get = [](void *c, int i, OvraneLauncherCModFeature *row) {
    auto &f = static_cast<FakeMods *>(c)->features;
    // An index outside the list returns 0 and leaves the row untouched.
    if (i < 0 || i >= static_cast<int>(f.size())) return 0;
    *row = f[i];
    return 1;
  };
  p.set_option = [](void *c, const char *pkg, const char *opt, const char *value) {
    auto *m = static_cast<FakeMods *>(c);
    m->last_call = std::string("package ") + pkg + " " + opt + "=" + value;
    return m->answer;
  };
  p.feature_set_option = [](void *c, const char *pkg, const char *feat, const char *opt, const char *value) {
    auto *m = static_cast<FakeMods *>(c);
    m->last_call = std::string("feature ") + pkg + "/" + feat + " " + opt + "=" + value;
    return m->answer;
  };
  return p;
}

TEST(LauncherModTextPaths, SetGoesThroughTheMatchingSetter) {
  FakeMods mods;
  OvraneLauncherCModProvider p = FakeProvider(&mods, 0);
  EXPECT_EQ(launcher_mod_text_path_set(&p, "pkg", "feat", "dir", "/a"), 1);
  EXPECT_EQ(mods.last_call, "feature pkg/feat dir=/a");
  EXPECT_EQ(launcher_mod_text_path_set(&p, "pkg", "", "dir", "/b"), 1);
  EXPECT_EQ(mods.last_call, "package pkg dir=/b");
  EXPECT_EQ(launcher_mod_text_path_set(&p, "pkg", nullptr, "dir", "/c"), 1);
  EXPECT_EQ(mods.last_call, "package pkg dir=/c");
  mods.answer = 0;
  EXPECT_EQ(launcher_mod_text_path_set(&p, "pkg", nullptr, "dir", "/d"), 0);
  // Any nonzero answer from a setter is turned into 1.
  mods.answer = 7;
  EXPECT_EQ(launcher_mod_text_path_set(&p, "pkg", nullptr, "dir", "/d"), 1);

  // Emptied so that a string still empty after the refused value proves that no setter ran.
  mods.last_call.clear();
  std::string fits(127, 'v'), too_long(128, 'v');
  EXPECT_EQ(launcher_mod_text_path_set(&p, "pkg", "", "dir", too_long.c_str()), 0);
  EXPECT_EQ(mods.last_call, "");  // refused before the setter
  EXPECT_EQ(launcher_mod_text_path_set(&p, "pkg", "", "dir", fits.c_str()), 1);
  EXPECT_EQ(launcher_mod_text_path_set(nullptr, "pkg", "", "dir", "/e"), 0);
  EXPECT_EQ(launcher_mod_text_path_set(&p, nullptr, "", "dir", "/e"), 0);
  EXPECT_EQ(launcher_mod_text_path_set(&p, "pkg", "", nullptr, "/e"), 0);
  EXPECT_EQ(launcher_mod_text_path_set(&p, "pkg", "", "dir", nullptr), 0);
  p.feature_set_option = nullptr;
  // The package setter is still present and would answer 7, so a result of 0 shows that a feature
  // write does not fall back to it.
  EXPECT_EQ(launcher_mod_text_path_set(&p, "pkg", "feat", "dir", "/e"), 0);
  p.set_option = nullptr;
  EXPECT_EQ(launcher_mod_text_path_set(&p, "pkg", "", "dir", "/e"), 0);
}

TEST(LauncherModListing, FeatureRules) {
  FakeMods mods;
  OvraneLauncherCModProvider shows = FakeProvider(&mods, 0), hides = FakeProvider(&mods, 1);
  // An engine setting is concealed only by a provider that hides them; elsewhere it is listed only
  // while enabled. The last row differs from "plain.on" in its id alone, so it is the id that
  // keeps it off both lists, without counting as concealed.
  struct Case {
    OvraneLauncherCModFeature feature;
    int listed_showing, listed_hiding, concealed_hiding;
  } cases[] = {
      {Feature("plain", "p", 0, 0), 1, 1, 0},
      {Feature("plain.on", "p", 1, 0), 1, 1, 0},
      {Feature("engine.on", "p", 1, 1), 1, 0, 1},
      {Feature("engine.off", "p", 0, 1), 0, 0, 1},
      {Feature("psx.runtime.settings", "p", 1, 0), 0, 0, 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.feature.id);
    EXPECT_EQ(launcher_mod_feature_listed(&shows, &c.feature), c.listed_showing);
    EXPECT_EQ(launcher_mod_feature_listed(&hides, &c.feature), c.listed_hiding);
    EXPECT_EQ(launcher_mod_feature_concealed(&shows, &c.feature), 0);
    EXPECT_EQ(launcher_mod_feature_concealed(&hides, &c.feature), c.concealed_hiding);
    // Gathers the same rows for the counts below: three are listed when showing (both plain ones
    // and "engine.on"), two when hiding.
    mods.features.push_back(c.feature);
  }
  EXPECT_EQ(launcher_mod_feature_listed(&shows, nullptr), 0);
  EXPECT_EQ(launcher_mod_listed_feature_count(&shows), 3);
  EXPECT_EQ(launcher_mod_listed_feature_count(&hides), 2);
  EXPECT_EQ(launcher_mod_listed_feature_count(nullptr), 0);
}

TEST(LauncherModListing, PackageHiddenOnlyWhenEveryFeatureIsConcealed) {
  FakeMods mods;
  // "a2" is disabled yet still counts as concealed. "mixed" has one concealed feature and one
  // ordinary feature, and the ordinary one is enough to keep the package listed.
  mods.features = {Feature("a1", "all_concealed", 1, 1), Feature("a2", "all_concealed", 0, 1),
                   Feature("m1", "mixed", 1, 1), Feature("m2", "mixed", 0, 0), Feature("o1", "open", 1, 0)};
  OvraneLauncherCModProvider shows = FakeProvider(&mods, 0), hides = FakeProvider(&mods, 1);
  EXPECT_EQ(launcher_mod_package_listed(&hides, "all_concealed"), 0);
  EXPECT_EQ(launcher_mod_package_listed(&shows, "all_concealed"), 1);
  EXPECT_EQ(launcher_mod_package_listed(&hides, "mixed"), 1);
  EXPECT_EQ(launcher_mod_package_listed(&hides, "open"), 1);
  // A package without features has nothing concealed, so it stays listed.
  EXPECT_EQ(launcher_mod_package_listed(&hides, "no_features_here"), 1);
  EXPECT_EQ(launcher_mod_package_listed(&hides, ""), 1);
  EXPECT_EQ(launcher_mod_package_listed(&hides, nullptr), 1);
  EXPECT_EQ(launcher_mod_package_listed(nullptr, "all_concealed"), 1);
  OvraneLauncherCModProvider no_ops = hides;
  // When the features cannot be read, the package is shown rather than hidden.
  no_ops.feature_get = nullptr;
  EXPECT_EQ(launcher_mod_package_listed(&no_ops, "all_concealed"), 1);
  mods.features.clear();
  EXPECT_EQ(launcher_mod_package_listed(&hides, "all_concealed"), 1);
}

}  // namespace
