// Validation of the selection and of resource files, the lookups behind it
// and the two selection rules.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "mod_test_util.h"
#include "mods/mod_runtime.h"
#include "mods/mod_state.h"
#include "mods/mod_validate.h"
#include "platform/fs.h"
#include "util/digest.h"

using namespace DIDEDiroro;
using modtest::FeatureText;
using modtest::ModsRoot;

namespace {

// The bodies are empty because only the addresses matter: the plugin test compares a claim's
// activate pointer with &PluginB.
void PluginA() {}
void PluginB() {}

// The static object below runs this constructor before main, so both ids are registered by the
// time a test validates. No other id is registered here, and the plugin test relies on
// "test.unknown" having no function.
struct Registered {
  Registered() {
    snes_mod_register_activation_plugin("test.plugin_a", PluginA);
    snes_mod_register_activation_plugin("test.plugin_b", PluginB);
  }
} s_registered;

// The lookup result is dereferenced without a null check, so id must name a package that the
// current state() holds. The same goes for the feature in Feat below.
const Package &Pkg(const std::string &id) { return *selected_package(state(), id); }
const Feature &Feat(const std::string &id, const std::string &feature) { return *find_feature(Pkg(id), feature); }
// Looks the package and feature up again on each call, so it reports the state after whatever the
// test did last.
bool Enabled(const std::string &id, const std::string &feature) {
  return feature_enabled(state(), Pkg(id), Feat(id, feature));
}
// Calls the plain setter. Following requirements and dropping dependents are separate calls,
// enable_with_requirements and drop_orphaned_dependents, which the rule tests make themselves.
void SetEnabled(const std::string &id, const std::string &feature, bool on) {
  set_feature_enabled(state(), Pkg(id), Feat(id, feature), on);
}

// A feature with this text starts enabled without an entry written by the test. The extra text
// must be whole manifest lines ending in a newline, since more manifest text may follow it.
std::string On(const std::string &extra = "") { return "default_enabled = true\n" + extra; }

// Flattens each diagnostic to "package/feature code" in report order, so one comparison checks the
// number, the order, the owner and the code together.
std::vector<std::string> Codes(const ValidationResult &r) {
  std::vector<std::string> out;
  for (const Diagnostic &d : r.diagnostics) out.push_back(d.package_id + "/" + d.feature_id + " " + d.code);
  return out;
}

// Gives the digest in the form of hex32, which is what the tests put into normalized_sha256.
std::string Sha256Hex(const std::vector<uint8_t> &bytes) {
  uint8_t d[32];
  sha256_compute(bytes.data(), bytes.size(), d);
  return hex32(d);
}

}  // namespace

TEST(Validate, TargetStopsTheFeaturesOtherChecks) {
  ModsRoot root;
  // The last argument sets a target that differs from the "game" seen in the codes. Feature a also
  // requires something that is not installed, which would earn a diagnostic of its own under the
  // right target.
  root.Add("other", "1.0",
           FeatureText("a", On("requires = \"gone/x\"\n")) + FeatureText("b", On()) + FeatureText("c"), "elsewhere");
  ASSERT_TRUE(root.Init());
  ValidationResult r = validate(state());
  EXPECT_FALSE(r.ok);
  // One entry per enabled feature: a has no requires entry besides its target, and c is absent
  // because it is off.
  EXPECT_EQ(Codes(r), (std::vector<std::string>{"other/a target:game", "other/b target:game"}));
  EXPECT_EQ(r.diagnostics[0].message, "This feature does not support the selected stock ROM.");
  EXPECT_EQ(r.diagnostics[0].related_package, "");
}

TEST(Validate, RequirementsTurnedOffAndNotInstalled) {
  ModsRoot root;
  root.Add("tools", "1.0", FeatureText("debug") + FeatureText("trace"));
  root.Add("solo", "1.0", FeatureText("solo"));
  // The list holds the three outcomes in a fixed order: a feature that is off in a package of two,
  // one that is not installed, and one that is off in a package of one. The diagnostics follow
  // that order, so the indexes below depend on it.
  root.Add("user", "1.0", FeatureText("main", On("requires = \"tools/debug, nothere/x, solo/solo\"\n")));
  ASSERT_TRUE(root.Init());
  ValidationResult r = validate(state());
  ASSERT_EQ(r.diagnostics.size(), 3u);
  const Diagnostic &off = r.diagnostics[0];
  EXPECT_EQ(off.code, "requires:tools/debug");
  EXPECT_EQ(off.message, "Requires tools pack (debug feature), which is turned off.");
  EXPECT_EQ(off.related_package + "/" + off.related_feature, "tools/debug");
  const Diagnostic &gone = r.diagnostics[1];
  EXPECT_EQ(gone.message, "Requires nothere/x, which is not installed.");
  // With nothing installed to point to, both related fields stay empty, while a requirement that
  // is merely off names the feature to turn on.
  EXPECT_EQ(gone.related_package + gone.related_feature, "");
  // A one-feature package is labelled by its name alone.
  EXPECT_EQ(r.diagnostics[2].message, "Requires solo pack, which is turned off.");
  EXPECT_EQ(r.diagnostics[2].related_package + "/" + r.diagnostics[2].related_feature, "solo/solo");

  // Turning the two installed features on clears their diagnostics; the missing one cannot be
  // cured this way and remains.
  SetEnabled("tools", "debug", true);
  SetEnabled("solo", "solo", true);
  EXPECT_EQ(Codes(validate(state())), (std::vector<std::string>{"user/main requires:nothere/x"}));
  // A reference that resolves to nothing is labelled with its own text.
  EXPECT_EQ(requirement_label(state(), "nothere/x"), "nothere/x");
  // Without "/" the text names both the package and its feature.
  auto [p, f] = find_requirement(state(), "solo");
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(p->id + "/" + f->id, "solo/solo");
  // "tools" alone would mean tools/tools, but that package has only debug and trace, so the lookup
  // finds nothing.
  EXPECT_EQ(find_requirement(state(), "tools").first, nullptr);
}

// Fills the global runtime by hand instead of loading a package folder. The runtime is shared with
// the other tests, so it is emptied before and after.
TEST(Validate, RequirementLabelOfAPackageWithoutName) {
  Runtime &rt = state();
  rt = Runtime();
  Package p = modtest::MakePackage("noname", "1.0", FeatureText("second"));
  p.name.clear();
  rt.packages["noname"]["1.0"] = p;
  // With no name there is no "... pack" part to print, and the label falls back to the feature
  // alone, even though the package has just one.
  EXPECT_EQ(requirement_label(rt, "noname/second"), "second feature");
  rt = Runtime();
}

TEST(Validate, DistinctOptionsNameTheEarlierAndTheRepeatingOption) {
  ModsRoot root;
  std::string body = FeatureText("main", On("distinct_options = \"p1, p2, p3\"\n"));
  // All three options default to "a", so without the override further down each of them would hold
  // the same choice.
  for (const char *id : {"p1", "p2", "p3"})
    body += std::string("[[option]]\nfeature = \"main\"\nid = \"") + id + "\"\nlabel = \"Label " + id +
            "\"\ntype = \"choice\"\ndefault = \"a\"\n[[option.choice]]\nvalue = \"a\"\nlabel = \"A\"\n"
            "[[option.choice]]\nvalue = \"b\"\nlabel = \"B\"\n";
  root.Add("pkg", "1.0", body);
  ASSERT_TRUE(root.Init());
  // The values are now p1 = a, p2 = b, p3 = a. Only "a" repeats, and p2 stands between the two
  // holders, so comparing each option with just its neighbour would miss it. The code names the
  // later option, p3, and the message gives both labels with the earlier one first.
  package_selection(state(), Pkg("pkg")).features["main"].values["p2"] = "b";
  ValidationResult r = validate(state());
  ASSERT_EQ(r.diagnostics.size(), 1u);
  EXPECT_EQ(r.diagnostics[0].code, "distinct-options:p3");
  EXPECT_EQ(r.diagnostics[0].message,
            "Label p1 and Label p3 use the same choice. Select a different position or assignment.");
}

TEST(Validate, PluginsMissingAndDoublyClaimed) {
  ModsRoot root;
  auto plugin = [](const char *feature, const char *id) {
    return std::string("[[plugin]]\nfeature = \"") + feature + "\"\nid = \"" + id + "\"\n";
  };
  // alpha claims plugin_b before plugin_a, so the id order of the resulting list differs from the
  // order of the claims.
  root.Add("alpha", "1.0", FeatureText("one", On()) + plugin("one", "test.plugin_b") + plugin("one", "test.plugin_a"));
  root.Add("beta", "1.0", FeatureText("two", On()) + plugin("two", "test.plugin_b") + plugin("two", "test.unknown"));
  ASSERT_TRUE(root.Init());
  ValidationResult r = validate(state());
  ASSERT_EQ(r.diagnostics.size(), 3u);
  const char *twice = "Two enabled features claim the same trusted plugin.";
  // One clash gives two diagnostics, one from each side. The later claimant, beta/two, comes first
  // and points to alpha/one; the second entry swaps the roles, so either feature can show whom it
  // conflicts with.
  EXPECT_EQ(r.diagnostics[0].package_id + "/" + r.diagnostics[0].feature_id, "beta/two");
  EXPECT_EQ(r.diagnostics[0].related_package + "/" + r.diagnostics[0].related_feature, "alpha/one");
  EXPECT_EQ(r.diagnostics[0].message, twice);
  EXPECT_EQ(r.diagnostics[1].package_id + "/" + r.diagnostics[1].feature_id, "alpha/one");
  EXPECT_EQ(r.diagnostics[1].related_package + "/" + r.diagnostics[1].related_feature, "beta/two");
  EXPECT_EQ(r.diagnostics[1].code, "plugin:test.plugin_b");
  EXPECT_EQ(r.diagnostics[2].code, "plugin:test.unknown");
  EXPECT_EQ(r.diagnostics[2].message, "The executable does not provide this trusted plugin.");
  // The first claims stand, listed in plugin-id order.
  ASSERT_EQ(r.plugins.size(), 2u);
  EXPECT_EQ(r.plugins[0].plugin_id, "test.plugin_a");
  EXPECT_EQ(r.plugins[1].plugin_id, "test.plugin_b");
  // The contested id stays with alpha, which claimed it first. beta's second claim has no
  // registered function and adds no entry, which leaves two in the list.
  EXPECT_EQ(r.plugins[1].package_id, "alpha");
  // The claim carries the function registered for its id at startup.
  EXPECT_EQ(r.plugins[1].activate, &PluginB);
}

TEST(ResourceFile, StatusSentencesTable) {
  skvtest::TempDir dir;
  modtest::WriteText(dir.file("pack.MSU"), "x");
  modtest::WriteText(dir.file("pack.bin"), "x");
  // One byte short of 4096, so the two size rows in the table differ only in what the resource
  // declares.
  modtest::WriteText(dir.file("f4095"), std::string(4095, 'z'));
  // Opening a FIFO for reading blocks while it has no writer, so a check that opened it first
  // would hang here instead of answering "File not found".
  ASSERT_EQ(mkfifo(dir.file("fifo").c_str(), 0600), 0);
  mkdir(dir.file("folder").c_str(), 0700);
  // This is not the digest of the file it is paired with. The row still passes, because a SHA-1 is
  // not compared at this stage and the message puts that off until launch.
  const std::string sha1(40, 'b');
  // Paths are relative to the temporary folder. A size of 0 means that no size is declared:
  // pack.MSU holds one byte and passes with it.
  struct Case {
    const char *what, *format, *identity, *path;
    bool required;
    int64_t size;
    const char *sha1;
    bool ok;
    const char *message;
  } cases[] = {
      {"optional, empty", "", "", "", false, 0, "", true, "Not selected"},
      {"required file, empty", "", "", "", true, 0, "", false, "Required: select a file"},
      {"required folder, empty", "folder", "", "", true, 0, "", false, "Required: select a folder"},
      {"msu file, capitals", "file-or-directory", "snes.msu1.pack", "pack.MSU", true, 0, "", true, "Selected"},
      {"msu, other extension", "file-or-directory", "snes.msu1.pack", "pack.bin", true, 0, "", false,
       "Select an .msu file"},
      {"msu, a folder", "file-or-directory", "snes.msu1.pack", "folder", true, 0, "", true, "Selected"},
      {"folder that is a file", "directory", "", "pack.bin", true, 0, "", false, "Folder not found"},
      {"file that is a folder", "", "", "folder", true, 0, "", false, "File not found"},
      {"file that is a FIFO", "", "", "fifo", true, 0, "", false, "File not found"},
      {"missing file", "", "", "gone", true, 0, "", false, "File not found"},
      {"size one short", "", "", "f4095", true, 4096, "", false, "File size does not match"},
      {"size right", "", "", "f4095", true, 4095, "", true, "Selected"},
      {"sha1 only", "", "", "f4095", true, 0, sha1.c_str(), true,
       "Selected; identity verified at launch"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    Resource r;
    r.format = c.format;
    r.identity = c.identity;
    r.required = c.required;
    r.size = c.size;
    r.normalized_sha1 = c.sha1;
    // A leftover text shows that the message is written on success as well as on failure.
    std::string message = "stale";
    // An empty path has to stay empty; passing it to dir.file would name a location in the
    // temporary folder instead of "nothing selected".
    const std::string path = c.path[0] ? dir.file(c.path) : "";
    EXPECT_EQ(validate_resource_file(r, path, &message), c.ok);
    EXPECT_EQ(message, c.message);
  }
}

// Counts opens of one path through the platform's file table.
namespace {
std::string s_counted;
int s_opens;
// Counts whole reads of a file (a hash): each ends in the one read that
// finds the end.  Opens alone would count the look at a file's first bytes
// that tells a ZIP archive from an image.
ssize_t CountingRead(int fd, void *data, size_t len) {
  // Forwards to the default table, so callers get the real bytes. Each read through the table is
  // looked at, whichever file it is on. A failed read returns -1 and is not counted.
  const ssize_t n = g_platform_fs_default.read(fd, data, len);
  if (n == 0) s_opens++;
  return n;
}
}  // namespace

TEST(ResourceFile, IdentityCheckWithItsHashMemo) {
  skvtest::TempDir dir;
  std::vector<uint8_t> rom(65536);
  for (size_t i = 0; i < rom.size(); i++) rom[i] = uint8_t(i * 7);
  // 512 extra bytes in front make 66,048 in all, which is 512 over a multiple of 1,024, the shape
  // of a ROM dump with a copier header.
  std::vector<uint8_t> headered(512, 0xEE);
  headered.insert(headered.end(), rom.begin(), rom.end());
  const std::string path = dir.file("game.smc");
  ASSERT_TRUE(skvtest::WriteFileBytes(path, headered.data(), headered.size()));
  Resource r;
  // The digest covers only the 65,536 bytes after the header, so the check passes only if the
  // header is dropped before hashing.
  r.normalized_sha256 = Sha256Hex(rom);
  std::string m;
  s_counted = path;
  s_opens = 0;
  // Installed in the global file table, so it stays in force for all later reads until
  // platform_fs_restore_defaults at the end.
  g_platform_fs.read = CountingRead;
  EXPECT_TRUE(validate_resource_file(r, path, &m));
  EXPECT_EQ(m, "ROM verified");
  EXPECT_TRUE(validate_resource_file(r, path, &m));
  EXPECT_EQ(s_opens, 1) << "an unchanged file is hashed once";

  // Another expected digest: the wrong-ROM explanation comes from the
  // identity check (which reads the file itself) and is remembered.
  Resource other = r;
  other.normalized_sha256 = std::string(64, 'c');
  // An empty catalog is set first, so the explanation cannot depend on what another test
  // registered.
  snes_mod_runtime_set_rom_catalog_c(nullptr, 0);
  EXPECT_FALSE(validate_resource_file(other, path, &m));
  // The wording belongs to the identity check, so the test asks only that it is not empty, is not
  // the success text, and comes back the same later.
  const std::string verdict = m;
  EXPECT_FALSE(verdict.empty());
  EXPECT_NE(verdict, "ROM verified");
  // The message pointer is optional; the verdict is still returned.
  EXPECT_FALSE(validate_resource_file(other, path, nullptr));
  EXPECT_EQ(s_opens, 1) << "the digest is reused for a wrong ROM too";

  // Touching the file hashes it again.
  struct timespec times[2] = {{0, UTIME_NOW}, {1000, 0}};
  ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
  EXPECT_TRUE(validate_resource_file(r, path, &m));
  EXPECT_EQ(s_opens, 2);
  // A new ROM catalog makes the verdict stale without hashing again.
  EXPECT_FALSE(validate_resource_file(other, path, &m));
  // Setting a catalog counts as a new one even when it is empty again. The explanation is worked
  // out afresh, but the count stays at 2 because the file's digest does not depend on the catalog.
  snes_mod_runtime_set_rom_catalog_c(nullptr, 0);
  EXPECT_FALSE(validate_resource_file(other, path, &m));
  EXPECT_EQ(m, verdict);
  EXPECT_EQ(s_opens, 2);
  platform_fs_restore_defaults();
}

TEST(ResourceFile, UnreadableAndOversizedRoms) {
  skvtest::TempDir dir;
  Resource r;
  // Neither file gets as far as a comparison with this digest: one fails on its size, the other on
  // reading.
  r.normalized_sha256 = std::string(64, 'd');
  std::string m;
  const std::string big = dir.file("big.sfc");
  int fd = open(big.c_str(), O_CREAT | O_WRONLY, 0600);
  ASSERT_GE(fd, 0);
  // 64 MiB is 67,108,864 bytes, so this file is a single byte larger.
  ASSERT_EQ(ftruncate(fd, 67108865), 0);  // sparse: nothing to read anyway
  close(fd);
  s_counted = big;
  s_opens = 0;
  g_platform_fs.read = CountingRead;
  EXPECT_FALSE(validate_resource_file(r, big, &m));
  EXPECT_EQ(m, "ROM size is invalid");
  EXPECT_EQ(s_opens, 0) << "refused unread";
  platform_fs_restore_defaults();

  const std::string locked = dir.file("locked.sfc");
  modtest::WriteText(locked, "abc");
  // The file exists and opens normally; only reading fails. Taking away its permissions would not
  // do the same when the tests run as root, who can read it anyway.
  g_platform_fs.read = [](int, void *, size_t) -> ssize_t {
    errno = EIO;
    return -1;
  };
  EXPECT_FALSE(validate_resource_file(r, locked, &m));
  EXPECT_EQ(m, "Cannot read ROM");
  platform_fs_restore_defaults();
}

TEST(ResourcePath, SharedKeyTakesAPathChosenBeforeItWasShared) {
  ModsRoot root;
  // Both packages use the same shared_key, which ties their two resources to one path.
  const std::string res = "[[resource]]\nlabel = \"L\"\nfeature = \"main\"\nid = \"rom\"\nshared_key = \"stock\"\n";
  root.Add("first", "1.0", FeatureText("main") + res);
  root.Add("second", "1.0", FeatureText("main") + res);
  root.Add("plain", "1.0", FeatureText("main") + "[[resource]]\nlabel = \"L\"\nfeature = \"main\"\nid = \"file\"\n");
  ASSERT_TRUE(root.Init());
  Runtime &rt = state();
  const Resource &shared2 = *find_resource(Pkg("second"), "main", "rom");
  EXPECT_EQ(resource_path(rt, Pkg("second"), Feat("second", "main"), shared2), "");
  // Stored as second's own choice, without touching shared_paths, as if it had been made before
  // the key was shared.
  package_selection(rt, Pkg("second")).features["main"].resource_paths["rom"] = "/old/choice.sfc";
  const Resource &shared1 = *find_resource(Pkg("first"), "main", "rom");
  // first has no path of its own and shared_paths has no "stock" entry yet, so the lookup finds
  // the choice through second's resource with the same key. It also writes it to shared_paths, so
  // this getter can change the runtime.
  EXPECT_EQ(resource_path(rt, Pkg("first"), Feat("first", "main"), shared1), "/old/choice.sfc");
  EXPECT_EQ(rt.shared_paths["stock"], "/old/choice.sfc");
  rt.shared_paths["stock"] = "/new.sfc";
  // Once the shared entry exists it wins: second still holds /old/choice.sfc, but that is no
  // longer used.
  EXPECT_EQ(resource_path(rt, Pkg("second"), Feat("second", "main"), shared2), "/new.sfc");

  const Resource &plain = *find_resource(Pkg("plain"), "main", "file");
  EXPECT_EQ(resource_path(rt, Pkg("plain"), Feat("plain", "main"), plain), "");
  // Without a shared key the feature's own entry is the answer, and an empty string before there
  // is one.
  package_selection(rt, Pkg("plain")).features["main"].resource_paths["file"] = "/p";
  EXPECT_EQ(resource_path(rt, Pkg("plain"), Feat("plain", "main"), plain), "/p");
  // The feature has to match as well as the resource id: "file" exists, but under main.
  EXPECT_EQ(find_resource(Pkg("plain"), "other", "file"), nullptr);
}

TEST(SelectionRules, EnablingFollowsRequirementsAndPluginExclusivity) {
  ModsRoot root;
  // The text names feature "one", which both packages have, so ring/one and rival/one claim the
  // same plugin.
  const std::string plug = "[[plugin]]\nfeature = \"one\"\nid = \"test.plugin_a\"\n";
  root.Add("ring", "1.0",
           FeatureText("one", "requires = \"ring/two\"\n") + FeatureText("two", "requires = \"ring/one\"\n") + plug);
  root.Add("rival", "1.0", FeatureText("one", On()) + plug);
  ASSERT_TRUE(root.Init());
  ASSERT_TRUE(Enabled("rival", "one"));
  // The last argument is the depth at the start of the walk. ring/one leads to ring/two, which
  // leads back to ring/one; without a stop at a feature already on or at the depth limit this
  // would not end.
  enable_with_requirements(state(), Pkg("ring"), Feat("ring", "one"), 0);
  EXPECT_TRUE(Enabled("ring", "one") && Enabled("ring", "two")) << "a cycle enables both and stops";
  EXPECT_FALSE(Enabled("rival", "one")) << "the rival claiming the same plugin is switched off";
}

TEST(SelectionRules, ChainsAreFollowedSeventeenLevelsDeep) {
  ModsRoot root;
  std::string body;
  // Each feature requires the next one, f0 to f1 and so on; f19 ends the chain with no
  // requirement.
  for (int i = 0; i < 20; i++)
    body += FeatureText("f" + std::to_string(i), i < 19 ? "requires = \"chain/f" + std::to_string(i + 1) + "\"\n" : "");
  root.Add("chain", "1.0", body);
  ASSERT_TRUE(root.Init());
  enable_with_requirements(state(), Pkg("chain"), Feat("chain", "f0"), 0);
  // f0 is level 0, so f17 is the last one reached and eighteen features end up on. f18 is left off
  // although f17 requires it.
  EXPECT_TRUE(Enabled("chain", "f17"));
  EXPECT_FALSE(Enabled("chain", "f18"));
}

TEST(SelectionRules, DroppingOrphansGoesOnPassAfterPass) {
  ModsRoot root;
  // c is listed before b, so switching b off in one pass orphans c only on
  // the next one.
  root.Add("dep", "1.0",
           FeatureText("a", On()) + FeatureText("c", On("requires = \"dep/b\"\n")) +
               FeatureText("b", On("requires = \"dep/a, gone/x\"\n")) + FeatureText("free", On("requires = \"gone/x\"\n")));
  ASSERT_TRUE(root.Init());
  // Only a is switched off here. b requires it directly and c only through b, so both must go when
  // the orphans are dropped. b's other requirement, gone/x, plays no part, as the feature free
  // shows.
  SetEnabled("dep", "a", false);
  drop_orphaned_dependents(state());
  EXPECT_FALSE(Enabled("dep", "b"));
  EXPECT_FALSE(Enabled("dep", "c"));
  EXPECT_TRUE(Enabled("dep", "free")) << "an unresolved reference switches nothing off";
}
