// Catalog scan and initialisation of the runtime.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "mod_test_util.h"
#include "mods/mod_runtime.h"
#include "mods/mod_runtime_local.h"
#include "mods/mod_state.h"

using namespace DIDEDiroro;
using modtest::FeatureText;
using modtest::ModsRoot;

// Starts the mod runtime on folders laid out by each test and checks the catalog it leaves in
// state(). Packages, stray files and state.toml have to be in place first, because the scan and
// the reading of the saved selection both happen inside initialisation. All tests look at the same
// runtime object, which a new start refills and a failed start leaves readable together with its
// reason. The C entries return 1 or 0 and keep the reason for the last error call, while the C++
// one also fills an error string.
TEST(Catalog, FreshRootHoldsOnlyTheBuiltinPackage) {
  ModsRoot root;
  ASSERT_TRUE(root.Init());
  struct stat st;
  EXPECT_EQ(stat(root.file("packages").c_str(), &st), 0);
  const Runtime &rt = state();
  ASSERT_EQ(rt.packages.size(), 1u);
  // Packages are keyed by id and then by version text; at() throws on a missing key, so an absent
  // built-in package fails the test here.
  const Package &b = rt.packages.at(kBuiltinPackageId).at("1.0.0");
  EXPECT_TRUE(b.builtin);
  EXPECT_EQ(b.name, "Developer diagnostics");
  EXPECT_EQ(b.description, "Local diagnostics shared by every SNES game.");
  EXPECT_TRUE(b.directory.empty());
  ASSERT_EQ(b.targets.size(), 1u);
  EXPECT_EQ(b.targets[0].game_id, "game");
  // The single target repeats the game id and ROM hash that the tests below pass when they start
  // the runtime themselves.
  EXPECT_EQ(b.targets[0].rom_sha256, modtest::kSha);
  ASSERT_EQ(b.features.size(), 1u);
  EXPECT_EQ(b.features[0].id, "capture");
  EXPECT_EQ(b.features[0].name, "Coverage Capture");
  EXPECT_EQ(b.features[0].group, "Developer");
  EXPECT_TRUE(rt.initialized);
  EXPECT_EQ(rt.last_error, "");
}

TEST(Catalog, SkipsWhatIsNoPackageAndReadsTheRest) {
  ModsRoot root;
  root.Add("good", "1.0", FeatureText("main"));
  // Both versions share the key "good" and stay side by side in its version map.
  root.Add("good", "2.0", FeatureText("main"));
  modtest::WriteText(root.file("packages/stray.txt"), "x");                 // plain file among packages
  modtest::WriteText(root.file("packages/good/notes.txt"), "x");            // plain file among versions
  mkdir(root.file("packages/good/3.0").c_str(), 0700);                      // no manifest
  mkdir(root.file("packages/good/4.0").c_str(), 0700);
  // mkdir makes one level only, so 4.0 has to exist before the folder posing as its manifest.
  mkdir(root.file("packages/good/4.0/manifest.toml").c_str(), 0700);       // manifest that is a folder
  ASSERT_TRUE(root.Init());
  const auto &versions = state().packages.at("good");
  // Of four version folders only 1.0 and 2.0 count; the odd entries neither fail the start nor
  // hide their neighbours.
  ASSERT_EQ(versions.size(), 2u);
  EXPECT_EQ(versions.at("2.0").directory.string(), root.PackageDir("good", "2.0"));
  EXPECT_FALSE(versions.at("1.0").builtin);
}

// One broken package costs only itself: it is named with its file (and the
// line, where the reader has one) and every other package stays on.
TEST(Catalog, ABrokenPackageIsNamedAndSkippedAndTheOthersStay) {
  // The folder names and the manifest text are given separately so that they can disagree, as with
  // folder foo/1.0 holding a manifest for 1.0.0. `why` is only the middle of the expected message;
  // the loop adds the path before it and the ending after it.
  struct Case {
    const char *what;
    const char *dir_id, *dir_version;
    std::string text;
    std::string why;
  } cases[] = {
      {"version folder differs", "foo", "1.0", modtest::Manifest("foo", "1.0.0", FeatureText("main")),
       "package directory does not match manifest (id \"foo\", version \"1.0.0\")"},
      {"package folder differs", "Foo", "1.0", modtest::Manifest("foo", "1.0", FeatureText("main")),
       "package directory does not match manifest (id \"foo\", version \"1.0\")"},
      {"built-in id", kBuiltinPackageId, "1.0", modtest::Manifest(kBuiltinPackageId, "1.0", FeatureText("main")),
       "Coverage Capture is an engine-owned mod; it cannot be replaced by a package."},
      {"a line that is no key", "pkg", "1.0", "format_version = 1\nid = \"pkg\"\nno equals sign here\n",
       "invalid manifest line 3"},
      {"an unknown field", "pkg", "1.0", "format_version = 1\n\nwhatever = 1\n",
       "invalid or unsupported manifest field 'whatever' on line 3"},
      // A binary file's bytes reach the terminal spelled out, never raw, and
      // the field is named whole.
      {"a binary field", "pkg", "1.0",
       "format_version = 1\n\n)\xe7\xc4\xce\x1b[2J\x9b" + std::string(100, 'z') + " = 1\n",
       "invalid or unsupported manifest field ')\\xe7\\xc4\\xce\\x1b[2J\\x9b" + std::string(100, 'z') +
           "' on line 3"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    ModsRoot root;
    root.Add("good", "1.0", FeatureText("main"));
    const std::string manifest =
        root.file(std::string("packages/") + c.dir_id + "/" + c.dir_version + "/manifest.toml");
    modtest::WriteText(manifest, c.text);
    std::string error;
    testing::internal::CaptureStderr();
    const bool ok = root.Init(&error);
    // The capture is closed before the first ASSERT, which could otherwise leave the test with
    // stderr still redirected.
    const std::string err = testing::internal::GetCapturedStderr();
    ASSERT_TRUE(ok) << error;
    // Comparing the whole output also proves that the good package causes no message and that the
    // broken one is reported once.
    EXPECT_EQ(err, "[mods] " + manifest + ": " + c.why + "; package skipped\n");
    EXPECT_TRUE(state().initialized);
    EXPECT_EQ(state().packages.count("good"), 1u);
    EXPECT_EQ(state().packages.count("foo"), 0u);
    EXPECT_EQ(state().packages.count("pkg"), 0u);
    // In the built-in id case a package folder claims the same id with version 1.0; the engine's
    // 1.0.0 entry must survive that.
    EXPECT_TRUE(state().packages.at(kBuiltinPackageId).at("1.0.0").builtin) << "the engine's own stays";
  }

  // A root whose packages folder cannot be made is different from a broken package: the whole
  // start fails.
  ModsRoot blocked;
  modtest::WriteText(blocked.file("packages"), "a file in the way");
  std::string error;
  EXPECT_FALSE(blocked.Init(&error));
  // rfind with position 0 only matches at the start, so this checks the prefix and leaves the rest
  // of the message open.
  EXPECT_EQ(error.rfind("cannot create mods directory: ", 0), 0u) << error;
  EXPECT_FALSE(state().initialized);
}

TEST(Initialise, TargetIdentityStateFileAndASecondStart) {
  ModsRoot root;
  root.Add("pkg", "1.0", FeatureText("main"));
  std::string error;
  std::string upper(64, 'A');
  // A hash must be 64 lowercase hex digits: these have the wrong case, one digit too few, and a
  // letter beyond f.
  for (const std::string &sha : {upper, std::string(63, 'a'), std::string(64, 'g')}) {
    EXPECT_FALSE(mod_runtime_initialize(root.path(), "game", sha, &error));
    EXPECT_EQ(error, "invalid SNES mod target identity");
    // Even the built-in package is absent after a refused identity, although pkg lies ready on
    // disk.
    EXPECT_TRUE(state().packages.empty());
    EXPECT_EQ(state().rom_sha256, sha) << "the identity stays stored";
  }
  EXPECT_FALSE(mod_runtime_initialize(root.path(), "", modtest::kSha, &error));

  // state.toml as a folder cannot be read; the catalog is complete.
  mkdir(root.file("state.toml").c_str(), 0700);
  EXPECT_EQ(snes_mod_runtime_initialize_c(root.path().c_str(), "game", modtest::kSha.c_str()), 0);
  EXPECT_STREQ(snes_mod_runtime_last_error_c(), "cannot read mod state: state.toml: it is a folder, not a file");
  // This is pkg plus the built-in package, unlike the identity failures above, which leave none.
  EXPECT_EQ(state().packages.size(), 2u);
  // The folder has to go before a file of the same name can be written.
  rmdir(root.file("state.toml").c_str());

  // The junk line at the end must not cost the selection before it: the start succeeds and main is
  // on.
  modtest::WriteText(root.file("state.toml"),
                     "[[feature]]\npackage_id = \"pkg\"\nid = \"main\"\nenabled = true\n\nnot a line at all\n");
  ASSERT_EQ(snes_mod_runtime_initialize_c(root.path().c_str(), "game", modtest::kSha.c_str()), 1);
  EXPECT_EQ(snes_mod_runtime_feature_enabled_c("pkg", "main"), 1);
  state().selections.clear();  // changed in memory, never saved
  state().shared_paths["k"] = "/x";
  ASSERT_EQ(snes_mod_runtime_initialize_c(root.path().c_str(), "game", modtest::kSha.c_str()), 1);
  EXPECT_EQ(snes_mod_runtime_feature_enabled_c("pkg", "main"), 1) << "the second start reads state.toml again";
  // The path was never written to state.toml, so it would survive only if a start merged into the
  // old state instead of replacing it.
  EXPECT_TRUE(state().shared_paths.empty());
}

TEST(Initialise, ExportedEntryDefaultsAndARootThatIsNoUtf8) {
  ModsRoot root;
  // An install folder whose name is not UTF-8 has its mods as any other.
  const std::string odd = root.file("\xff\xfe");
  modtest::WriteText(odd + "/packages/pkg/1.0/manifest.toml",
                     modtest::Manifest("pkg", "1.0", "[[feature]]\nid = \"main\"\nname = \"Main\"\ndefault_enabled = true\n"));
  EXPECT_EQ(snes_mod_runtime_initialize_c(odd.c_str(), "game", modtest::kSha.c_str()), 1)
      << snes_mod_runtime_last_error_c();
  EXPECT_EQ(state().packages.count("pkg"), 1u);
  // This root has no state.toml, so the 1 comes from default_enabled in the manifest.
  EXPECT_EQ(snes_mod_runtime_feature_enabled_c("pkg", "main"), 1);
  // Null game id and hash give the ordinary identity error.
  EXPECT_EQ(snes_mod_runtime_initialize_c(root.path().c_str(), nullptr, nullptr), 0);
  EXPECT_STREQ(snes_mod_runtime_last_error_c(), "invalid SNES mod target identity");

  // A null root is "mods" of the working folder.
  char cwd[4096];
  ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
  // The relative "mods" is created inside the test's own root this way, not wherever the tests
  // were launched.
  ASSERT_EQ(chdir(root.path().c_str()), 0);
  EXPECT_EQ(snes_mod_runtime_initialize_c(nullptr, "game", modtest::kSha.c_str()), 1);
  // The root is kept as the relative text and is not resolved to a full path.
  EXPECT_EQ(state().root, "mods");
  struct stat st;
  EXPECT_EQ(stat("mods/packages", &st), 0);
  // The working folder belongs to the whole process, so later tests would inherit the change.
  ASSERT_EQ(chdir(cwd), 0);
}
