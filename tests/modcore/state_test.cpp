// state.toml read back by hand-written files, and the initialisation around
// it through the function interface.
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "modcore/state_file.h"
#include "modcore_test_util.h"

using namespace OvraneMod;
using coretest::Head;
using coretest::InstallPackage;
using coretest::kRomSha;
using coretest::WriteText;
namespace fs = std::filesystem;

namespace {

// Package "pkg": features main and second; "shared" is a resource of both,
// "late" only of second.
std::string PkgManifest() {
  // Head() supplies everything up to and including the feature "main". "second" declares "shared"
  // before "main" does, and the test of resource owners relies on that order.
  return Head() + "[[feature]]\nid = \"second\"\nname = \"Second\"\n" +
         "[[resource]]\nfeature = \"second\"\nid = \"shared\"\nlabel = \"S\"\nrequired = false\n" +
         "[[resource]]\nfeature = \"main\"\nid = \"shared\"\nlabel = \"S\"\nrequired = false\n" +
         "[[resource]]\nfeature = \"second\"\nid = \"late\"\nlabel = \"L\"\nrequired = false\n";
}

// The context is created but not initialised, since several tests examine a failing
// initialisation; the others go through InitWith.
struct StateTest : ::testing::Test {
  skvtest::TempDir tmp;
  fs::path root = fs::path(tmp.path()) / "mods";
  ovmod_context *ctx = ovmod_create();
  ~StateTest() override { ovmod_destroy(ctx); }
  Runtime &rt() { return context_runtime(ctx); }

  // Initialises over the catalog with state.toml holding `text`.
  void InitWith(const std::string &text) {
    // Package and state file have to be on disk before ovmod_initialize, which reads both.
    InstallPackage(root, "pkg", "1.0", PkgManifest());
    WriteText(root / "state.toml", text);
    ASSERT_EQ(ovmod_initialize(ctx, root.c_str(), "game", kRomSha.c_str()), 1) << ovmod_error(ctx);
  }
  // Returns null when the package or the feature has no selection; find() is used so that looking
  // never inserts an entry. The pointer leads into the live selections, so look it up again after
  // another initialisation.
  const FeatureSelection *Feature(const std::string &pkg, const std::string &feature) {
    auto p = rt().selections.find(pkg);
    if (p == rt().selections.end()) return nullptr;
    auto f = p->second.features.find(feature);
    return f == p->second.features.end() ? nullptr : &f->second;
  }
};

TEST_F(StateTest, WrittenFormReadsBackWithEveryValue) {
  // Tab, quotes, backslash, line feed and form feed all need escaping in a quoted TOML string, so
  // the value survives only if the reader undoes what quote_toml writes.
  const std::string tricky = "tab\there \"q\" back\\slash\nline\f";
  InitWith("format_version = 1\n\n[[package]]\nid = \"pkg\"\nversion = \"1.0\"\n\n"
           "[[package]]\nid = \"gone\"\nversion = \"3.1\"\n\n"
           "[[feature]]\npackage_id = \"pkg\"\nid = \"main\"\nenabled = true\n\n"
           "[feature.values]\nspeed = " + ModText::quote_toml(tricky) + "\nmode = \"fast\" # comment\n\n"
           "[[resource]]\npackage_id = \"pkg\"\nfeature_id = \"main\"\nid = \"shared\"\npath = \"/x/y # z\"\n\n"
           "[[feature]]\npackage_id = \"gone\"\nid = \"old\"\nenabled = false\n");
  ASSERT_NE(Feature("pkg", "main"), nullptr);
  const FeatureSelection &main = *Feature("pkg", "main");
  EXPECT_TRUE(main.enabled);
  EXPECT_TRUE(main.explicit_);
  EXPECT_EQ(main.values.at("speed"), tricky);
  // The text after the closing quote is dropped as a comment, while the # inside the quoted path
  // below belongs to the value.
  EXPECT_EQ(main.values.at("mode"), "fast");
  EXPECT_EQ(main.resources.at("shared"), "/x/y # z");
  // Selections of packages the catalog lacks are kept.
  EXPECT_EQ(rt().selections.at("gone").version, "3.1");
  ASSERT_NE(Feature("gone", "old"), nullptr);
  EXPECT_TRUE(Feature("gone", "old")->explicit_);
  EXPECT_FALSE(Feature("gone", "old")->enabled);
  // Validation wrote the default of the untouched feature, explicit clear.
  ASSERT_NE(Feature("pkg", "second"), nullptr);
  EXPECT_FALSE(Feature("pkg", "second")->explicit_);
}

TEST_F(StateTest, LinesThatDoNotReadAreSkipped) {
  InitWith("[[feature]]\nenabled = true\npackage_id = \"pkg\"\nid = \"main\"\n"  // enabled before id
           "[[feature]]\npackage_id = \"pkg\"\nid = \"second\"\nenabled = yes\n"  // not a boolean
           "[[ package ]]\nid = \"sneaky\"\n"  // not a header: the id goes to the feature block
           "[[unknown]]\nenabled = true\n"     // unknown header: still the feature block
           "version = \"9\"\n"                 // not a feature key
           "no equals sign here\n"
           "[feature.values]\nbare = 5\nquoted = \"5\"\n"  // bare: not a string
           "[[package]]\nversion = \"2\"\nid = 'pkg'\n"     // version before id; id not a string
           "[[resource]]\npath = \"/p\"\nid = \"shared\"\n");
  // The first block says enabled = true before any id, so there is no feature yet to apply it to,
  // and "main" ends without an explicit choice.
  const FeatureSelection *main = Feature("pkg", "main");
  ASSERT_NE(main, nullptr);
  EXPECT_FALSE(main->explicit_);
  ASSERT_NE(Feature("pkg", "second"), nullptr);
  EXPECT_FALSE(Feature("pkg", "second")->explicit_);
  // The misspelt header opens no block, so its id lands in the feature block above, whose
  // package_id is still "pkg". The enabled line under the unknown header then applies to this same
  // feature, which is how pkg/sneaky comes to be switched on.
  const FeatureSelection *sneaky = Feature("pkg", "sneaky");
  ASSERT_NE(sneaky, nullptr);
  EXPECT_TRUE(sneaky->explicit_);
  EXPECT_TRUE(sneaky->enabled);
  EXPECT_EQ(sneaky->values.count("bare"), 0u);
  EXPECT_EQ(sneaky->values.at("quoted"), "5");
  EXPECT_EQ(rt().selections.count("sneaky"), 0u);
  // Neither version line counts: "9" stands in a feature block and "2" comes before a readable id.
  // The version is that of the installed package.
  EXPECT_EQ(rt().selections.at("pkg").version, "1.0");
  // The resource block gives its path before its id and names no package, so no feature of "pkg"
  // may receive it.
  for (const auto &f : rt().selections.at("pkg").features) EXPECT_TRUE(f.second.resources.empty()) << f.first;
}

TEST_F(StateTest, ResourceWithoutFeatureIdFindsItsOwner) {
  InitWith("[[resource]]\npackage_id = \"pkg\"\nid = \"shared\"\npath = \"/a\"\n"
           "[[resource]]\npackage_id = \"pkg\"\nid = \"late\"\npath = \"/b\"\n"
           "[[resource]]\npackage_id = \"pkg\"\nid = \"none\"\npath = \"/c\"\n"
           "[[resource]]\npackage_id = \"absent\"\nid = \"shared\"\npath = \"/d\"\n");
  // "shared" is declared by second first, but main comes first in manifest
  // order of the features, so main owns it.
  EXPECT_EQ(Feature("pkg", "main")->resources.at("shared"), "/a");
  // An entry without feature_id goes to a single owner, not to every feature that declares the
  // resource.
  EXPECT_EQ(Feature("pkg", "second")->resources.count("shared"), 0u);
  EXPECT_EQ(Feature("pkg", "second")->resources.at("late"), "/b");
  // Neither feature declares "none", so the entry is dropped without failing the initialisation.
  for (const auto &f : rt().selections.at("pkg").features) EXPECT_EQ(f.second.resources.count("none"), 0u);
  // A package that is not installed: the block is dropped.
  EXPECT_TRUE(rt().selections.at("absent").features.empty());
}

TEST_F(StateTest, CrlfLinesAndResourceEntriesWithoutPath) {
  InitWith("[[feature]]\r\npackage_id = \"pkg\"\r\nid = \"main\"\r\nenabled = true\r\n"
           "[[resource]]\r\npackage_id = \"pkg\"\r\nfeature_id = \"second\"\r\nid = \"late\"\r\n");
  // Found under its plain name and enabled, so the carriage return must not end up in the headers,
  // the ids or the boolean.
  EXPECT_TRUE(Feature("pkg", "main")->enabled);
  EXPECT_EQ(Feature("pkg", "second")->resources.at("late"), "");  // created empty
}

TEST_F(StateTest, StateThatCannotBeOpenedFailsInitialisation) {
  InstallPackage(root, "pkg", "1.0", PkgManifest());
  fs::create_directories(root / "state.toml");  // a folder of that name
  EXPECT_EQ(ovmod_initialize(ctx, root.c_str(), "game", kRomSha.c_str()), 0);
  EXPECT_STREQ(ovmod_error(ctx), "cannot read mod state: state.toml: it is a folder, not a file");
  // An unreadable state file must not be taken for an absent one: there is no fallback to
  // defaults, and the selections stay empty.
  EXPECT_FALSE(rt().initialized);
  EXPECT_TRUE(rt().selections.empty());
  fs::remove(root / "state.toml");
  // fs::exists follows links and returns false for this one, so a check by that alone would treat
  // it as no state file and carry on with defaults.
  fs::create_symlink(root / "missing", root / "state.toml");  // dangling: an entry all the same
  EXPECT_EQ(ovmod_initialize(ctx, root.c_str(), "game", kRomSha.c_str()), 0);
  EXPECT_STREQ(ovmod_error(ctx), "cannot read mod state: state.toml: it does not exist");
  fs::remove(root / "state.toml");
  // Opening a pipe for reading normally blocks until something opens it for writing, so a plain
  // open would hang the test here instead of failing it.
  ASSERT_EQ(mkfifo((root / "state.toml").c_str(), 0600), 0);  // must not wait for a writer
  EXPECT_EQ(ovmod_initialize(ctx, root.c_str(), "game", kRomSha.c_str()), 0);
  EXPECT_STREQ(ovmod_error(ctx), "cannot read mod state: state.toml: it is a pipe or socket, not a file");
}

// Unlike the malformed lines that are skipped, a well-formed path whose bytes are not UTF-8 stops
// the initialisation.
TEST_F(StateTest, StoredPathThatIsNotUtf8FailsTheInitialisation) {
  InstallPackage(root, "pkg", "1.0", PkgManifest());
  WriteText(root / "state.toml", "[[feature]]\npackage_id = \"pkg\"\nid = \"main\"\nenabled = true\n"
                                 "[[resource]]\npackage_id = \"pkg\"\nfeature_id = \"main\"\nid = \"shared\"\n"
                                 "path = \"/tmp/\xff\"\n");
  EXPECT_EQ(ovmod_initialize(ctx, root.c_str(), "game", kRomSha.c_str()), 0);
  EXPECT_NE(std::string(ovmod_error(ctx)).find("UTF-8"), std::string::npos) << ovmod_error(ctx);
  EXPECT_FALSE(rt().initialized);
}

TEST_F(StateTest, NoStateFileMeansDefaultsAtTheGreatestVersion) {
  InstallPackage(root, "pkg", "1.0", PkgManifest());
  // The search text is five characters long with its quotes, so exactly the quoted version is
  // swapped. Each PkgManifest() call builds a new string, but the texts are equal, so the position
  // found in one holds for the other.
  InstallPackage(root, "pkg", "1.1", PkgManifest().replace(PkgManifest().find("\"1.0\""), 5, "\"1.1\""));
  ASSERT_EQ(ovmod_initialize(ctx, root.c_str(), "game", kRomSha.c_str()), 1) << ovmod_error(ctx);
  EXPECT_TRUE(rt().initialized);
  EXPECT_STREQ(ovmod_error(ctx), "");
  EXPECT_EQ(rt().selections.at("pkg").version, "1.1");
  EXPECT_EQ(rt().root, root);
  EXPECT_EQ(rt().game_id, "game");
  // Only the features of the selected version count: main and second, not four across both
  // installed versions.
  EXPECT_EQ(ovmod_feature_count(ctx), 2u);
}

TEST_F(StateTest, InitialisationRefusals) {
  // Game id and hash are each tested empty. The game id is also tested null, and the hash with 64
  // upper-case digits, which have the right length but the wrong case.
  const struct {
    const char *game;
    std::string sha;
    const char *message;
  } rows[] = {
      {"", kRomSha, "Invalid mod target identity"},
      {nullptr, kRomSha, "Invalid mod target identity"},
      {"game", std::string(64, 'A'), "Invalid mod target identity"},
      {"game", "", "Invalid mod target identity"},
  };
  for (const auto &row : rows) {
    EXPECT_EQ(ovmod_initialize(ctx, root.c_str(), row.game, row.sha.c_str()), 0);
    EXPECT_STREQ(ovmod_error(ctx), row.message);
    EXPECT_EQ(rt().root, root);  // stored before the check
    EXPECT_FALSE(rt().initialized);
  }
  EXPECT_FALSE(fs::exists(root));  // refused before the scan
  // The null hash is tested apart from the table because its std::string column cannot hold a null
  // pointer.
  EXPECT_EQ(ovmod_initialize(ctx, root.c_str(), "game", nullptr), 0);
  // A scan failure carries the scan's message.
  InstallPackage(root, "pkg", "1.0", Head() + "bad\n");
  EXPECT_EQ(ovmod_initialize(ctx, root.c_str(), "game", kRomSha.c_str()), 0);
  // Head() fills the first ten lines, so the bad line is the eleventh. If Head() grows, this
  // number has to change.
  EXPECT_STREQ(ovmod_error(ctx), "invalid manifest line 11");
  // A root that is not UTF-8 fails through the entry's error text.
  EXPECT_EQ(ovmod_initialize(ctx, "/tmp/\xff\xfe", "game", kRomSha.c_str()), 0);
  EXPECT_NE(std::string(ovmod_error(ctx)).find("UTF-8"), std::string::npos) << ovmod_error(ctx);
  // The plain core step hands its message to the caller.
  coretest::ActiveContext active;
  // This call takes no context and works on the active one; its message comes back through the
  // pointer.
  std::string error;
  EXPECT_FALSE(mod_runtime_initialize(root, "", kRomSha, &error));
  EXPECT_EQ(error, "Invalid mod target identity");
}

TEST_F(StateTest, NullRootIsModsBelowTheWorkingFolder) {
  char saved[4096];
  // The working folder belongs to the whole process, so it is saved here and restored before the
  // results are checked. The calls in between store their results in locals, so no failed
  // assertion can leave the test in the wrong folder.
  ASSERT_NE(getcwd(saved, sizeof saved), nullptr);
  ASSERT_EQ(chdir(tmp.path().c_str()), 0);
  const int ok = ovmod_initialize(ctx, nullptr, "game", kRomSha.c_str());
  const bool made = fs::is_directory(fs::path(tmp.path()) / "mods" / "packages");
  ASSERT_EQ(chdir(saved), 0);
  EXPECT_EQ(ok, 1) << ovmod_error(ctx);
  EXPECT_TRUE(made);
  // The root is kept as a relative path, so from here on it resolves against the restored folder,
  // not the temporary one.
  EXPECT_EQ(rt().root, fs::path("mods"));
}

// The callbacks below capture nothing and record their calls here, in the order in which they run.
std::vector<std::string> g_calls;

TEST_F(StateTest, ReinitialisingKeepsPluginsAndRunsResetCallbacksFirst) {
  InitWith("[[feature]]\npackage_id = \"pkg\"\nid = \"main\"\nenabled = true\n");
  // The list is global and outlives a test, so it has to start empty.
  g_calls.clear();
  // The reference stays valid across the second initialisation, which resets the runtime in place.
  Runtime &r = rt();
  r.registered["a.plugin"].activate = [] { g_calls.push_back("activate"); };
  r.reset_callbacks.push_back([] {
    // Runs before the reset: the old catalog is still in place.
    g_calls.push_back(!OvraneMod::state().packages.empty() ? "reset with catalog" : "reset after clear");
  });
  r.frame_callbacks.push_back([] { g_calls.push_back("frame"); });
  // These two fields get values other than their defaults, so the checks below can show that the
  // reset clears them.
  r.bound = true;
  r.identity[0] = 7;
  // With an empty state file, an explicit choice found afterwards could only be left over from the
  // first initialisation.
  WriteText(root / "state.toml", "");
  ASSERT_EQ(ovmod_initialize(ctx, root.c_str(), "game", kRomSha.c_str()), 1) << ovmod_error(ctx);
  // A single entry proves three things: the reset callback ran once, it ran before the catalog was
  // cleared, and neither the plugin nor the frame callback was called.
  EXPECT_EQ(g_calls, std::vector<std::string>{"reset with catalog"});
  EXPECT_EQ(r.registered.count("a.plugin"), 1u);
  // Plugins and reset callbacks survive, so a third initialisation would call this one again;
  // frame callbacks are dropped.
  EXPECT_EQ(r.reset_callbacks.size(), 1u);
  EXPECT_TRUE(r.frame_callbacks.empty());
  EXPECT_FALSE(r.bound);
  EXPECT_EQ(r.identity[0], 0);
  EXPECT_FALSE(Feature("pkg", "main")->explicit_);  // the old selection is gone
}

}  // namespace
