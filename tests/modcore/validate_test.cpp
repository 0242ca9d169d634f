// Validation over a fixture catalog that produces every diagnostic code,
// the claims order, the selection side effects and the file digest.
#include <string>
#include <tuple>
#include <vector>

#include "modcore/catalog.h"
#include "modcore/validate.h"
#include "modcore_test_util.h"
#include "util/digest.h"

using namespace OvraneMod;
using coretest::Head;
using coretest::InstallPackage;
using coretest::kOtherSha;
using coretest::kRomSha;
using coretest::WriteText;
namespace fs = std::filesystem;

namespace {

// extra lands inside the same feature table, because the next [[...]] header is what ends it. It
// must therefore hold whole key lines, each with its own newline.
std::string FeatureText(const std::string &id, bool on, const std::string &extra = "") {
  return "[[feature]]\nid = \"" + id + "\"\nname = \"" + id + "\"\ndefault_enabled = " + (on ? "true" : "false") +
         "\n" + extra;
}
std::string PluginText(const std::string &feature, const std::string &id) {
  return "[[plugin]]\nfeature = \"" + feature + "\"\nid = \"" + id + "\"\n";
}
// The owning feature is fixed to a1, which is why zeta's resource further down is written out by
// hand.
std::string ResourceText(const std::string &id, const std::string &extra) {
  return "[[resource]]\nfeature = \"a1\"\nid = \"" + id + "\"\nlabel = \"" + id + "\"\n" + extra;
}

// Two separate functions, so that the activate pointer of a resolved plugin shows which
// registration it came from.
void Activate1() {}
void Activate2() {}

// The members are initialized in declaration order, so tmp has to stay ahead of root and files,
// which are built from its path.
struct ValidateTest : ::testing::Test {
  skvtest::TempDir tmp;
  coretest::ActiveContext ctx;
  fs::path root = fs::path(tmp.path()) / "mods";
  fs::path files = fs::path(tmp.path()) / "files";
  std::string ten_sha;

  // The order matters: the digest has to exist before alpha's text embeds it, and the packages
  // must be on disk and rt.root set before scan runs. Plugins and selections are then filled in
  // directly on the runtime.
  void SetUp() override {
    // One file of 10 bytes and one of 11. Against a resource declaring size = 10, the first fits
    // and the second gives the size mismatch.
    WriteText(files / "ten", "0123456789");
    WriteText(files / "eleven", "0123456789X");
    uint8_t d[32];
    ovmod_sha256_compute("0123456789", 10, d);
    ten_sha = ModText::hex_lower(d, 32);
    // Most faults sit in a1, which is on by default. Of its four requirements only beta/b1 holds:
    // b2 is off by default, gamma is not installed and beta has no feature called nope. Both a1
    // and a2 ask for p.shared, so they collide once a2 is switched on.
    InstallPackage(
        root, "alpha", "1.0",
        Head("alpha") +
            FeatureText("a1", true,
                        "requires = \"beta/b1, beta/b2, gamma/x, beta/nope\"\n") +
            FeatureText("a2", false) + PluginText("a1", "p.shared") + PluginText("a1", "p.missing") +
            PluginText("a1", "p.null") + PluginText("a1", "p.one") + PluginText("a2", "p.shared") +
            "[[option]]\nfeature = \"a1\"\nid = \"speed\"\nlabel = \"Speed\"\ntype = \"integer\"\nmax = 9\n"
            "default = 3\n"
            "[[option]]\nfeature = \"a1\"\nid = \"mode\"\nlabel = \"Mode\"\ndefault = true\n"
            "[[option]]\nfeature = \"a2\"\nid = \"other\"\nlabel = \"Other\"\n" +
            ResourceText("need", "") + ResourceText("dir", "format = \"folder\"\n") +
            ResourceText("opt", "required = false\n") + ResourceText("folder_file", "format = \"directory\"\n") +
            ResourceText("stale", "required = false\n") + ResourceText("big", "size = 10\n") +
            ResourceText("exact", "size = 10\nsha256 = \"" + ten_sha + "\"\n") +
            ResourceText("badsha", "sha256 = \"" + kOtherSha + "\"\n") + ResourceText("dev", "") +
            ResourceText("nosize", ""));
    // b2 is off, so its unregistered plugin stays unreported until a test enables it. b3 and b4
    // are both on and use different plugins, so they can clash only through the exclusive name
    // those plugins share.
    InstallPackage(root, "beta", "1.0",
                   Head("beta") + FeatureText("b1", true) + FeatureText("b2", false) + FeatureText("b3", true) +
                       FeatureText("b4", true) + PluginText("b2", "p.missing") + PluginText("b3", "p.excl1") +
                       PluginText("b4", "p.excl2"));
    // Built for another game than the runtime's. Its requirement, plugin and resource are faulty
    // as well, so a single target row for z1 shows that the remaining checks were skipped.
    InstallPackage(root, "zeta", "1.0",
                   Head("zeta", "1.0", "othergame") + FeatureText("z1", true, "requires = \"gamma/x\"\n") +
                       PluginText("z1", "p.missing") +
                       "[[resource]]\nfeature = \"z1\"\nid = \"need\"\nlabel = \"Need\"\n");
    Runtime &rt = ctx.rt();
    rt.root = root;
    rt.game_id = "game";
    rt.rom_sha256 = kRomSha;
    std::string error;
    ASSERT_TRUE(scan(rt, &error)) << error;
    // p.missing is deliberately left out, while p.null is registered with a null function. Both
    // have to end in the same diagnostic.
    rt.registered["p.shared"] = {Activate1, ""};
    rt.registered["p.one"] = {Activate2, ""};
    rt.registered["p.null"] = {nullptr, ""};
    rt.registered["p.excl1"] = {Activate1, "screen"};
    rt.registered["p.excl2"] = {Activate2, "screen"};
    FeatureSelection &a1 = rt.selections["alpha"].features["a1"];
    a1.resources["folder_file"] = (files / "ten").string();
    // stale is optional, yet a stored path that leads nowhere is still reported. The optional
    // resource opt has no path and yields no row.
    a1.resources["stale"] = (files / "missing").string();
    a1.resources["big"] = (files / "eleven").string();
    a1.resources["exact"] = (files / "ten").string();
    a1.resources["badsha"] = (files / "ten").string();
    // This path exists but is not a regular file, and validation reports it as not found.
    a1.resources["dev"] = "/dev/null";
    a1.resources["nosize"] = (files / "eleven").string();
    // Overrides the declared default of true. speed gets no stored value, so its default of 3 has
    // to show up in the resolved options.
    a1.values["mode"] = "false";
    FeatureSelection &a2 = rt.selections["alpha"].features["a2"];
    // a2 is off by default; this explicit choice turns it on and sets it against a1 for p.shared.
    a2.explicit_ = true;
    a2.enabled = true;
  }
};

using Row = std::tuple<std::string, std::string, std::string, std::string, std::string, std::string>;

// Keeps the order of the diagnostics, so one comparison of the whole list also catches extra, lost
// or reordered entries.
std::vector<Row> Rows(const ValidationResult &r) {
  std::vector<Row> rows;
  for (const Diagnostic &d : r.diagnostics)
    rows.emplace_back(d.package_id, d.feature_id, d.code, d.message, d.related_package_id, d.related_feature_id);
  return rows;
}

TEST_F(ValidateTest, EveryCodeInTheOrderFound) {
  const ValidationResult r = validate(ctx.rt());
  const std::string req = "Required feature is not enabled.";
  const std::string noplugin = "The executable does not provide this trusted plugin.";
  const std::string claim = "Two enabled features claim the same plugin or exclusive resource.";
  // Within a feature the requirements come first, then resources, then plugins, each in manifest
  // order. A clash gives two rows, the later claimant's first: a2 pointing at a1, then a1 pointing
  // at a2. opt, exact and nosize pass and have no row.
  const std::vector<Row> expected = {
      {"alpha", "a1", "requires:beta/b2", req, "", ""},
      {"alpha", "a1", "requires:gamma/x", req, "", ""},
      {"alpha", "a1", "requires:beta/nope", req, "", ""},
      {"alpha", "a1", "resource:need", "Required: select a file", "", ""},
      {"alpha", "a1", "resource:dir", "Required: select a folder", "", ""},
      {"alpha", "a1", "resource:folder_file", "Folder not found", "", ""},
      {"alpha", "a1", "resource:stale", "File not found", "", ""},
      {"alpha", "a1", "resource:big", "File size does not match", "", ""},
      {"alpha", "a1", "resource:badsha", "Resource SHA-256 does not match", "", ""},
      {"alpha", "a1", "resource:dev", "File not found", "", ""},
      {"alpha", "a1", "plugin:p.missing", noplugin, "", ""},
      {"alpha", "a1", "plugin:p.null", noplugin, "", ""},
      {"alpha", "a2", "plugin:p.shared", claim, "alpha", "a1"},
      {"alpha", "a1", "plugin:p.shared", claim, "alpha", "a2"},
      {"beta", "b4", "exclusive:screen", claim, "beta", "b3"},
      {"beta", "b3", "exclusive:screen", claim, "beta", "b4"},
      {"zeta", "z1", "target:game", "This feature does not support the selected stock ROM.", "", ""},
  };
  EXPECT_EQ(Rows(r), expected);
  EXPECT_FALSE(r.ok);
  // Exclusive claims first, then plugin ids in byte order; the first
  // claimant keeps each claim.
  ASSERT_EQ(r.plugins.size(), 3u);
  // p.excl2 is absent from the list because b4 lost the claim on screen to b3.
  EXPECT_EQ(r.plugins[0].plugin_id, "p.excl1");
  EXPECT_EQ(r.plugins[0].feature_id, "b3");
  EXPECT_EQ(r.plugins[1].plugin_id, "p.one");
  EXPECT_EQ(r.plugins[2].plugin_id, "p.shared");
  EXPECT_EQ(r.plugins[2].feature_id, "a1");
  // a1 has failed requirements and resources, yet its plugin is still resolved. A filled plugin
  // list therefore says nothing about success; r.ok does.
  const ResolvedPlugin &one = r.plugins[1];
  EXPECT_EQ(one.package_id, "alpha");
  EXPECT_EQ(one.activate, &Activate2);
  EXPECT_EQ(one.package_dir, root / "packages" / "alpha" / "1.0");
  // Only the options of the plugin's own feature appear, so a2's option is not among them.
  EXPECT_EQ(one.options, (std::map<std::string, std::string>{{"mode", "false"}, {"speed", "3"}}));
  EXPECT_EQ(one.resources.size(), 10u);  // every resource of a1, set or not
  EXPECT_EQ(one.resources.at("need"), "");
  // The stored path is passed on unchanged even though its check failed.
  EXPECT_EQ(one.resources.at("dev"), "/dev/null");
}

TEST_F(ValidateTest, SelectionSideEffects) {
  Runtime &rt = ctx.rt();
  // Called for what it writes into rt.selections: the fixture stored choices for alpha only, so
  // the beta and zeta entries checked below come from this call.
  validate(rt);
  for (const char *pkg : {"alpha", "beta", "zeta"}) {
    ASSERT_EQ(rt.selections.count(pkg), 1u) << pkg;
    EXPECT_EQ(rt.selections.at(pkg).version, "1.0") << pkg;
  }
  const auto &beta = rt.selections.at("beta").features;
  EXPECT_EQ(beta.size(), 5u);  // main, b1..b4
  // b1 takes its value from default_enabled while explicit_ stays false, which keeps a filled-in
  // default apart from a user's choice.
  EXPECT_TRUE(beta.at("b1").enabled);
  EXPECT_FALSE(beta.at("b1").explicit_);
  EXPECT_FALSE(beta.at("b2").enabled);
  EXPECT_EQ(beta.count("nope"), 0u);  // a requirement names no such feature
  EXPECT_EQ(rt.selections.count("gamma"), 0u);
  EXPECT_TRUE(rt.selections.at("alpha").features.at("a2").explicit_);
}

TEST_F(ValidateTest, RequirementsFollowTheSwitchAndTheTargetComesFirst) {
  Runtime &rt = ctx.rt();
  FeatureSelection &b1 = rt.selections["beta"].features["b1"];
  b1.explicit_ = true;
  b1.enabled = false;  // switched off by the user
  FeatureSelection &b2 = rt.selections["beta"].features["b2"];
  b2.explicit_ = true;
  b2.enabled = true;  // switched on: its plugin is now looked at
  const std::vector<Row> rows = Rows(validate(rt));
  const std::string req = "Required feature is not enabled.";
  // Compared with the fixture's defaults, the b1 row is new and the b2 row is gone, so
  // requirements follow the stored switch and not default_enabled.
  EXPECT_EQ(rows[0], Row("alpha", "a1", "requires:beta/b1", req, "", ""));
  EXPECT_EQ(rows[1], Row("alpha", "a1", "requires:gamma/x", req, "", ""));
  int zeta = 0, b2_missing = 0;
  for (const Row &row : rows) {
    zeta += std::get<0>(row) == "zeta";
    b2_missing += std::get<1>(row) == "b2" && std::get<2>(row) == "plugin:p.missing";
  }
  EXPECT_EQ(zeta, 1);  // only the target diagnostic, despite its other faults
  EXPECT_EQ(b2_missing, 1);
  // A matching game id with another ROM digest is still no target.
  rt.game_id = "othergame";
  // zeta now matches on the game id and fails on the digest alone, while alpha and beta miss on
  // the game id too.
  rt.rom_sha256 = kOtherSha;
  int targets = 0;
  // rfind with position 0 can match only at the start of the string, which makes it a prefix test.
  for (const Row &row : Rows(validate(rt))) targets += std::get<2>(row).rfind("target:", 0) == 0;
  EXPECT_EQ(targets, 6);  // one per enabled feature: a1, a2, b2, b3, b4 and z1
}

TEST_F(ValidateTest, NothingEnabledIsOk) {
  Runtime &rt = ctx.rt();
  rt.selections.clear();
  // Clearing the selections is not enough, since features with default_enabled would come back on.
  // Each feature is therefore stored as explicitly off.
  for (auto &pkg : rt.packages)
    for (auto &v : pkg.second)
      for (const Feature &f : v.second.features) {
        FeatureSelection &s = rt.selections[pkg.first].features[f.id];
        s.explicit_ = true;
        s.enabled = false;
      }
  const ValidationResult r = validate(rt);
  EXPECT_TRUE(r.ok);
  EXPECT_TRUE(r.diagnostics.empty());
  EXPECT_TRUE(r.plugins.empty());
}

TEST_F(ValidateTest, StoredPathThatIsNotUtf8EndsTheValidation) {
  // The byte c3 opens a two-byte UTF-8 sequence, but 28 is not a continuation byte. The failed
  // conversion leaves validate as an exception instead of becoming a diagnostic.
  ctx.rt().selections["alpha"].features["a1"].resources["need"] = "/tmp/\xc3\x28";
  EXPECT_THROW(validate(ctx.rt()), fs::filesystem_error);
}

TEST_F(ValidateTest, ResourcePathCreatesTheSelection) {
  Runtime &rt = ctx.rt();
  rt.selections.clear();
  const Package &beta = *selected_package(rt, "beta");
  Resource r;
  r.id = "none";
  // Index 1 is b1, as main comes first. The unknown resource id gives an empty path and, as
  // checked below, adds no entry to the resources map, although the package and feature selections
  // are created.
  EXPECT_EQ(resource_path(rt, beta, beta.features[1], r), "");
  EXPECT_EQ(rt.selections.at("beta").version, "1.0");
  EXPECT_EQ(rt.selections.at("beta").features.count("b1"), 1u);
  EXPECT_TRUE(rt.selections.at("beta").features.at("b1").resources.empty());
}

TEST(ValidateDigest, FileDigests) {
  skvtest::TempDir tmp;
  const fs::path empty = fs::path(tmp.path()) / "empty";
  coretest::WriteText(empty, "");
  std::string hex, error;
  ASSERT_TRUE(sha256_file(empty, hex, &error));
  EXPECT_EQ(hex, "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  // Across the chunk boundary the digest equals the one-shot digest.
  std::string big(65536 * 2 + 17, '\0');
  // i * 131 alone repeats every 256 bytes. The added i >> 9 grows by 128 over 65536 bytes, so the
  // second chunk differs from the first and hashing one of them twice would change the digest.
  for (size_t i = 0; i < big.size(); i++) big[i] = char(i * 131 + (i >> 9));
  const fs::path bigf = fs::path(tmp.path()) / "big";
  coretest::WriteText(bigf, big);
  uint8_t d[32];
  ovmod_sha256_compute(big.data(), big.size(), d);
  ASSERT_TRUE(sha256_file(bigf, hex, nullptr));
  EXPECT_EQ(hex, ModText::hex_lower(d, 32));
  // A missing file, a directory and a device are all refused with the same message. /dev/zero has
  // no end, so a digest that tried to read it through would not return.
  for (const fs::path &bad : {fs::path(tmp.path()) / "missing", fs::path(tmp.path()), fs::path("/dev/zero")}) {
    error.clear();
    EXPECT_FALSE(sha256_file(bad, hex, &error)) << bad;
    EXPECT_EQ(error, "Cannot read original image or resource") << bad;
  }
  // A regular file that fails to read: /proc/self/mem at offset 0.
  error.clear();
  // Nothing is mapped at address 0, so the file opens but its first read fails. That path has its
  // own message, distinct from the one for files refused up front.
  EXPECT_FALSE(sha256_file("/proc/self/mem", hex, &error));
  EXPECT_EQ(error, "Original image or resource read failed");
}

}  // namespace
