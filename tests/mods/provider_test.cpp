// The mod runtime's launcher provider table: record layout, the constant
// table, the rows and the editing slots, all called through the table.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>
#include <cstring>
#include <string>
#include <vector>

#include "cpu/coverage.h"
#include "mod_test_util.h"
#include "mods/mod_provider.h"
#include "mods/mod_runtime.h"
#include "mods/mod_runtime_local.h"
#include "mods/mod_state.h"

using namespace DIDEDiroro;
using modtest::FeatureText;
using modtest::ModsRoot;

namespace {

// --- Layout ------------------------------------------------------------------

struct FieldLayout {
  const char *name;
  size_t offset, size;  // as compiled
  // Written out by hand in the tests, so that a changed field in the header disagrees with them
  // instead of changing both sides at once.
  size_t width, align;  // as the record's order and widths say
};
// Takes name, offset and size from the compiler and leaves width and alignment to the caller.
// sizeof(T::f) works on the member without an object, for arrays as well.
#define FIELD(T, f, width, align) FieldLayout{#f, offsetof(T, f), sizeof(T::f), width, align}

// Walks the fields in order with C alignment and compares every offset and
// width, then the padded total.
void ExpectLayout(const char *record, size_t size, size_t record_align, std::vector<FieldLayout> fields) {
  SCOPED_TRACE(record);
  size_t at = 0;
  for (const FieldLayout &f : fields) {
    // Rounds up to the next multiple of the alignment. In the option record, type ends at 1092 and
    // min needs 8, so (1092 + 7) / 8 * 8 = 1096: four bytes of padding that offsetof must show
    // too.
    at = (at + f.align - 1) / f.align * f.align;
    EXPECT_EQ(f.offset, at) << f.name;
    EXPECT_EQ(f.size, f.width) << f.name;
    at += f.width;
  }
  // The end is padded to the record's own alignment, so that records laid one after the other in
  // an array stay aligned.
  EXPECT_EQ(size, (at + record_align - 1) / record_align * record_align);
}

TEST(ProviderLayout, RowRecordsHoldTheirFieldsInOrderAtTheirWidths) {
  using L = OvraneLauncherCModAuthorLink;
  // 64 + 256 = 320 bytes, the width that the package and feature records count on below when they
  // hold eight of these links as 8 * 320.
  ExpectLayout("link", sizeof(L), alignof(L), {FIELD(L, text, 64, 1), FIELD(L, url, 256, 1)});
  using P = OvraneLauncherCModPackage;
  ExpectLayout("package", sizeof(P), 4,
               {FIELD(P, id, 96, 1), FIELD(P, version, 32, 1), FIELD(P, name, 128, 1), FIELD(P, author, 96, 1),
                FIELD(P, author_links, 8 * 320, 1), FIELD(P, author_link_count, 4, 4), FIELD(P, description, 512, 1),
                FIELD(P, license, 64, 1), FIELD(P, source_name, 128, 1), FIELD(P, source_url, 256, 1),
                FIELD(P, status, 256, 1), FIELD(P, enabled, 4, 4), FIELD(P, option_count, 4, 4),
                FIELD(P, removable, 4, 4), FIELD(P, needs_attention, 4, 4)});
  using V = OvraneLauncherCModVersion;
  ExpectLayout("version", sizeof(V), 4, {FIELD(V, version, 32, 1), FIELD(V, selected, 4, 4), FIELD(V, removable, 4, 4)});
  using F = OvraneLauncherCModFeature;
  ExpectLayout("feature", sizeof(F), 4,
               {FIELD(F, id, 96, 1), FIELD(F, package_id, 96, 1), FIELD(F, package_version, 32, 1),
                FIELD(F, package_name, 128, 1), FIELD(F, name, 128, 1), FIELD(F, author, 96, 1),
                FIELD(F, author_links, 8 * 320, 1), FIELD(F, author_link_count, 4, 4), FIELD(F, description, 512, 1),
                FIELD(F, source_name, 128, 1), FIELD(F, source_url, 256, 1), FIELD(F, group, 96, 1),
                FIELD(F, status, 256, 1), FIELD(F, enabled, 4, 4), FIELD(F, option_count, 4, 4),
                FIELD(F, needs_attention, 4, 4), FIELD(F, camera_controls, 4, 4),
                FIELD(F, hidden_engine_setting, 4, 4), FIELD(F, channel, 4, 4), FIELD(F, quick_mod, 4, 4),
                FIELD(F, forces_vsync_off, 4, 4)});
  using O = OvraneLauncherCModOption;
  // The only record here with an alignment of 8, which it gets from its 8-byte fields min, max,
  // step and display_scale.
  ExpectLayout("option", sizeof(O), 8,
               {FIELD(O, id, 96, 1), FIELD(O, label, 128, 1), FIELD(O, description, 512, 1), FIELD(O, group, 96, 1),
                FIELD(O, value, 128, 1), FIELD(O, default_value, 128, 1), FIELD(O, type, 4, 4), FIELD(O, min, 8, 8),
                FIELD(O, max, 8, 8), FIELD(O, step, 8, 8), FIELD(O, choice_count, 4, 4), FIELD(O, read_only, 4, 4),
                FIELD(O, decimal_display, 4, 4), FIELD(O, wheel_allowed, 4, 4), FIELD(O, display_scale, 8, 8)});
  using C = OvraneLauncherCModChoice;
  ExpectLayout("choice", sizeof(C), 1, {FIELD(C, value, 128, 1), FIELD(C, label, 128, 1)});
  using D = OvraneLauncherCModDiagnostic;
  ExpectLayout("diagnostic", sizeof(D), 4,
               {FIELD(D, kind, 4, 4), FIELD(D, code, 192, 1), FIELD(D, message, 512, 1),
                FIELD(D, related_package, 96, 1), FIELD(D, related_feature, 96, 1)});
  using R = OvraneLauncherCModResource;
  ExpectLayout("resource", sizeof(R), 4,
               {FIELD(R, id, 96, 1), FIELD(R, label, 128, 1), FIELD(R, description, 512, 1), FIELD(R, path, 1024, 1),
                FIELD(R, status, 256, 1), FIELD(R, file_patterns, 128, 1), FIELD(R, file_description, 128, 1),
                FIELD(R, required, 4, 4), FIELD(R, valid, 4, 4), FIELD(R, format, 64, 1), FIELD(R, managed, 4, 4)});
}

// Callers reach the table's functions by position, so inserting or moving a slot would make them
// call the wrong one. The sizes assume a target with 8-byte pointers.
TEST(ProviderLayout, TableIs36EightByteSlotsInOrder) {
  using T = OvraneLauncherCModProvider;
  EXPECT_EQ(sizeof(T), 36u * 8u);
  const size_t slots[] = {
      offsetof(T, context), offsetof(T, package_count), offsetof(T, package_get), offsetof(T, option_get),
      offsetof(T, choice_get), offsetof(T, version_count), offsetof(T, version_get), offsetof(T, install_archive),
      offsetof(T, remove_package), offsetof(T, set_enabled), offsetof(T, select_version), offsetof(T, set_option),
      offsetof(T, commit), offsetof(T, last_error), offsetof(T, feature_count), offsetof(T, feature_get),
      offsetof(T, feature_option_get), offsetof(T, feature_choice_get), offsetof(T, feature_enable),
      offsetof(T, feature_set_option), offsetof(T, diagnostic_count), offsetof(T, diagnostic_get),
      offsetof(T, archive_extension), offsetof(T, archive_label), offsetof(T, commit_netplay),
      offsetof(T, resource_count), offsetof(T, resource_get), offsetof(T, resource_set_path),
      offsetof(T, catalog_diagnostic_count), offsetof(T, catalog_diagnostic_get), offsetof(T, hide_engine_settings),
      offsetof(T, prepare), offsetof(T, revision), offsetof(T, set_quick_mod), offsetof(T, commit_with_progress),
      offsetof(T, import_resource)};
  ASSERT_EQ(std::size(slots), 36u);
  for (size_t i = 0; i < 36; i++) EXPECT_EQ(slots[i], i * 8) << "slot " << i;
  // Both flags are 4 bytes wide and share one slot: hide_engine_settings at 240 and async_commit
  // at 244. That keeps the pointer after them at 248, slot 31.
  EXPECT_EQ(offsetof(T, async_commit), 30u * 8u + 4u) << "slot 30 holds the two flags";
}

TEST(ProviderTable, RuntimeTableOffersSlots1To23And25To29) {
  const OvraneLauncherCModProvider *t = mod_runtime_launcher_provider();
  ASSERT_NE(t, nullptr);
  // Reads the table as a plain array of pointers, which the layout test above allows. Slot 30 is
  // left out of the loop because it holds two integers; they are checked by name below it.
  const void *const *slot = reinterpret_cast<const void *const *>(t);
  for (int i = 0; i < 36; i++) {
    // The slots that must be null are context (0), commit_netplay (24) and the five from prepare
    // (31) to import_resource (35). Filling one of them in means changing this range as well.
    const bool offered = (i >= 1 && i <= 23) || (i >= 25 && i <= 29);
    if (i == 30) continue;
    EXPECT_EQ(slot[i] != nullptr, offered) << "slot " << i;
  }
  EXPECT_EQ(t->hide_engine_settings, 0);
  EXPECT_EQ(t->async_commit, 0);
  EXPECT_STREQ(t->archive_extension, ".snesmod");
  EXPECT_STREQ(t->archive_label, "DIDEDiroro mod package (.snesmod)");

  // The runtime is put back to its uninitialised state. The C entry then answers null, although
  // the table itself exists, and after Init it gives the very same pointer.
  state() = Runtime();
  EXPECT_EQ(snes_mod_runtime_launcher_provider_c(), nullptr) << "not before initialisation";
  ModsRoot root;
  ASSERT_TRUE(root.Init());
  EXPECT_EQ(snes_mod_runtime_launcher_provider_c(), t);
}

// --- Rows and edits -------------------------------------------------------------

struct ProviderFixture : ::testing::Test {
  ModsRoot root;
  // Can be fetched before Init, as the table does not depend on the runtime's state. Each test
  // adds its packages first and then calls root.Init() itself.
  const OvraneLauncherCModProvider *t = mod_runtime_launcher_provider();

  void SetUp() override {
    // The capture settings belong to the process, not to the fixture. Variables from the
    // developer's shell or settings of an earlier test would change the built-in package's rows
    // and status text, so both are reset here and the settings again in TearDown.
    unsetenv("DIDEDIRORO_TIER2_CAPTURE");
    unsetenv("DIDEDIRORO_TIER2");
    unsetenv("DIDEDIRORO_TIER2_JOURNAL");
    tier2_capture_set_default_enabled(false);
    tier2_capture_configure(0, -1, -1);
  }
  void TearDown() override {
    tier2_capture_set_selection(false);
    tier2_capture_configure(0, -1, -1);
  }

  // Searches the rows by id and gives -1 when the package is not listed. An index holds only until
  // the next edit, since switching the capture feature adds or removes a row.
  int PackageIndex(const std::string &id) {
    for (int i = 0; i < t->package_count(nullptr); i++) {
      OvraneLauncherCModPackage row;
      if (t->package_get(nullptr, i, &row) && id == row.id) return i;
    }
    return -1;
  }
  // For a package that is not listed the index is -1, which package_get refuses: the test fails
  // with the id in its message and goes on with a zeroed row.
  OvraneLauncherCModPackage Package(const std::string &id) {
    OvraneLauncherCModPackage row{};
    EXPECT_EQ(t->package_get(nullptr, PackageIndex(id), &row), 1) << id;
    return row;
  }
  // A package whose manifest has package keys before its target.
  void AddWithTop(const std::string &id, const std::string &version, const std::string &top, const std::string &body) {
    std::string text = modtest::Manifest(id, version, body);
    // In TOML a key belongs to the table header above it, so package keys have to stand before the
    // first [[target]]. A manifest without that header would make insert throw, as find returns
    // npos.
    text.insert(text.find("[[target]]"), top);
    modtest::WriteText(root.PackageDir(id, version) + "/manifest.toml", text);
  }
  // Matches package and feature together, because several packages in these tests use the same
  // feature id, such as "main". If nothing matches, the failure is recorded and the row last read
  // is returned, so later checks in that test mean little.
  OvraneLauncherCModFeature Feature(const std::string &package, const std::string &feature) {
    OvraneLauncherCModFeature row{};
    for (int i = 0; i < t->feature_count(nullptr); i++)
      if (t->feature_get(nullptr, i, &row) && package == row.package_id && feature == row.id) return row;
    ADD_FAILURE() << package << "/" << feature << " not listed";
    return row;
  }
};

// Feature "one" is on by default and has option a; "two" is off and has b and c. An option without
// a type is a boolean. Indexes count within a feature, so b is 0 and c is 1 for "two", although a
// stands before both in the manifest.
const std::string kTwoFeatures =
    FeatureText("one", "default_enabled = true\n") + FeatureText("two") +
    "[[option]]\nfeature = \"one\"\nid = \"a\"\nlabel = \"A\"\n"
    "[[option]]\nfeature = \"two\"\nid = \"b\"\nlabel = \"B\"\n"
    "[[option]]\nfeature = \"two\"\nid = \"c\"\nlabel = \"C\"\ntype = \"choice\"\ndefault = \"x\"\n"
    "[[option.choice]]\nvalue = \"x\"\nlabel = \"Ex\"\n[[option.choice]]\nvalue = \"y\"\nlabel = \"Why\"\n";

TEST_F(ProviderFixture, RefusedLookupsTouchNeitherTheRowNorTheLastError) {
  root.Add("pkg", "1.0", kTwoFeatures);
  ASSERT_TRUE(root.Init());
  // A marker text: lookups and refused edits of unknown things must not replace it, unlike a value
  // refused by the validator, which does set the last error.
  state().last_error = "kept";
  const int packages = t->package_count(nullptr), features = t->feature_count(nullptr);
  // One buffer stands in for every record type, aligned to 8 for the option record. It is filled
  // with a pattern so that a write by any refused call shows up afterwards.
  alignas(8) unsigned char row[4096];
  std::memset(row, 0xAB, sizeof row);
  auto P = reinterpret_cast<OvraneLauncherCModPackage *>(row);
  auto F = reinterpret_cast<OvraneLauncherCModFeature *>(row);
  auto V = reinterpret_cast<OvraneLauncherCModVersion *>(row);
  auto O = reinterpret_cast<OvraneLauncherCModOption *>(row);
  auto C = reinterpret_cast<OvraneLauncherCModChoice *>(row);
  auto D = reinterpret_cast<OvraneLauncherCModDiagnostic *>(row);
  auto R = reinterpret_cast<OvraneLauncherCModResource *>(row);
  // The calls run in order while this array is built; the loop below only compares the stored
  // results. The checks of the row and the last error therefore cover all the calls together and
  // do not tell which one wrote.
  struct Case {
    const char *what;
    int result;
  } cases[] = {
      {"package -1", t->package_get(nullptr, -1, P)},
      {"package past the end", t->package_get(nullptr, packages, P)},
      {"package null row", t->package_get(nullptr, 0, nullptr)},
      {"feature -1", t->feature_get(nullptr, -1, F)},
      {"feature past the end", t->feature_get(nullptr, features, F)},
      {"feature null row", t->feature_get(nullptr, 0, nullptr)},
      {"version null id", t->version_get(nullptr, nullptr, 0, V)},
      {"version unknown id", t->version_get(nullptr, "nope", 0, V)},
      {"version past the end", t->version_get(nullptr, "pkg", 1, V)},
      {"version -1", t->version_get(nullptr, "pkg", -1, V)},
      {"option of a feature of another's", t->feature_option_get(nullptr, "pkg", "one", 1, O)},
      {"option -1", t->feature_option_get(nullptr, "pkg", "two", -1, O)},
      {"option null feature", t->feature_option_get(nullptr, "pkg", nullptr, 0, O)},
      {"option unknown feature", t->feature_option_get(nullptr, "pkg", "three", 0, O)},
      {"choice past the end", t->feature_choice_get(nullptr, "pkg", "two", "c", 2, C)},
      {"choice of a boolean", t->feature_choice_get(nullptr, "pkg", "two", "b", 0, C)},
      {"choice null option", t->feature_choice_get(nullptr, "pkg", "two", nullptr, 0, C)},
      {"package option", t->option_get(nullptr, "pkg", 0, O)},
      {"package choice", t->choice_get(nullptr, "pkg", "c", 0, C)},
      {"diagnostic none", t->diagnostic_get(nullptr, "pkg", "one", 0, D)},
      {"resource none", t->resource_get(nullptr, "pkg", "one", 0, R)},
      {"resource null package", t->resource_get(nullptr, nullptr, "one", 0, R)},
      {"enable null", t->set_enabled(nullptr, nullptr, 1)},
      {"enable unknown", t->set_enabled(nullptr, "nope", 1)},
      {"feature enable unknown", t->feature_enable(nullptr, "pkg", "three", 1)},
      {"set option null value", t->feature_set_option(nullptr, "pkg", "one", "a", nullptr)},
      {"set option unknown option", t->feature_set_option(nullptr, "pkg", "one", "b", "true")},
      {"select null version", t->select_version(nullptr, "pkg", nullptr)},
      {"path unknown resource", t->resource_set_path(nullptr, "pkg", "one", "r", "/x")},
      {"install null", t->install_archive(nullptr, nullptr)},
      {"remove null", t->remove_package(nullptr, "pkg", nullptr)},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(c.result, 0);
  }
  // An ASSERT stops at the first changed byte instead of reporting each of them.
  for (unsigned char b : row) ASSERT_EQ(b, 0xAB);
  EXPECT_EQ(state().last_error, "kept");
  EXPECT_EQ(t->version_count(nullptr, nullptr), 0);
  EXPECT_EQ(t->version_count(nullptr, "nope"), 0);
  EXPECT_EQ(t->diagnostic_count(nullptr, nullptr, "one"), 0);
  EXPECT_EQ(t->resource_count(nullptr, "pkg", "three"), 0);
}

TEST_F(ProviderFixture, PackageRowStatusFollowsFeaturesAndFindings) {
  AddWithTop("pkg", "1.0",
             "author = \"Ann\"\nlicense = \"MIT\"\nsource_name = \"Site\"\nsource_url = \"https://x\"\n"
             "description = \"What it does\"\n",
             kTwoFeatures);
  ASSERT_TRUE(root.Init());
  OvraneLauncherCModPackage row = Package("pkg");
  EXPECT_STREQ(row.version, "1.0");
  EXPECT_STREQ(row.name, "pkg pack");
  EXPECT_STREQ(row.author, "Ann");
  EXPECT_STREQ(row.license, "MIT");
  EXPECT_STREQ(row.source_name, "Site");
  EXPECT_STREQ(row.source_url, "https://x");
  EXPECT_STREQ(row.description, "What it does");
  // One feature that is on is enough for the package to count as enabled.
  EXPECT_EQ(row.enabled, 1) << "one of two features on";
  EXPECT_STREQ(row.status, "Enabled");
  // Options are counted over all features, on or off: a from "one", b and c from "two".
  EXPECT_EQ(row.option_count, 3);
  EXPECT_EQ(row.removable, 1);
  EXPECT_EQ(row.needs_attention, 0);
  EXPECT_EQ(row.author_link_count, 0);

  // A finding on the feature that is off still marks the package.
  state().diagnostics.push_back({"pkg", "two", "", "", "x:y", "problem"});
  row = Package("pkg");
  EXPECT_EQ(row.needs_attention, 1);
  // The finding takes precedence in the text: the package is still enabled, yet the row no longer
  // says "Enabled".
  EXPECT_STREQ(row.status, "Needs attention");

  // Switching the package off goes through its features, so "one" is off afterwards. The finding
  // pushed in by hand had no real cause and does not survive the validation that follows the edit.
  ASSERT_EQ(t->set_enabled(nullptr, "pkg", 0), 1);
  row = Package("pkg");
  EXPECT_EQ(row.enabled, 0);
  EXPECT_STREQ(row.status, "Installed") << "the edit revalidated and dropped the stale finding";
  EXPECT_EQ(Feature("pkg", "one").enabled, 0);
}

TEST_F(ProviderFixture, BuiltinPackageIsListedOnlyWhileOfferedButItsFeatureAlways) {
  root.Add("pkg", "1.0", FeatureText("main"));
  ASSERT_TRUE(root.Init());
  EXPECT_EQ(PackageIndex(kBuiltinPackageId), -1);
  // The feature can be looked up although its package has no row, and hidden_engine_setting marks
  // that situation.
  OvraneLauncherCModFeature f = Feature(kBuiltinPackageId, "capture");
  EXPECT_EQ(f.hidden_engine_setting, 1);
  EXPECT_EQ(f.enabled, 0);
  // The text in brackets names where the capture setting comes from. It is taken from the same
  // function the settings use, so the test does not depend on its wording.
  EXPECT_EQ(std::string(f.status), std::string("Disabled (") + tier2_capture_setting_source() + ")");

  ASSERT_EQ(t->feature_enable(nullptr, kBuiltinPackageId, "capture", 1), 1);
  // The edit takes effect at once on the capture setting itself, without a commit.
  EXPECT_TRUE(tier2_capture_enabled());
  const OvraneLauncherCModPackage p = Package(kBuiltinPackageId);
  EXPECT_EQ(p.removable, 0);
  f = Feature(kBuiltinPackageId, "capture");
  EXPECT_EQ(std::string(f.status), "Capturing (mod)");
  EXPECT_EQ(f.hidden_engine_setting, 1);

  // A finding does not replace the capture wording.
  state().diagnostics.push_back({kBuiltinPackageId, "capture", "", "", "x", "y"});
  f = Feature(kBuiltinPackageId, "capture");
  EXPECT_EQ(f.needs_attention, 1);
  EXPECT_EQ(std::string(f.status), "Capturing (mod)");

  // With capture off again the package loses its row, until the configure call below offers it
  // independently of whether the feature is on. Only then does the hidden flag become 0.
  ASSERT_EQ(t->feature_enable(nullptr, kBuiltinPackageId, "capture", 0), 1);
  EXPECT_FALSE(tier2_capture_enabled());
  EXPECT_EQ(PackageIndex(kBuiltinPackageId), -1);
  tier2_capture_configure(1, -1, -1);
  EXPECT_NE(PackageIndex(kBuiltinPackageId), -1) << "exposed as a mod option";
  EXPECT_EQ(Feature(kBuiltinPackageId, "capture").hidden_engine_setting, 0);
}

TEST_F(ProviderFixture, FeatureRowFallsBackToThePackageAndSpellsOutRequirements) {
  root.Add("base", "1.0", FeatureText("core", "default_enabled = true\n"));
  root.Add("multi", "1.0", FeatureText("a") + FeatureText("b"));
  AddWithTop("pkg", "2.0", "author = \"Pkg author\"\nsource_name = \"Pkg site\"\nsource_url = \"https://pkg\"\n",
               FeatureText("bare", "requires = \"base/core, multi/b\"\nexperimental = true\ngroup = \"Looks\"\n") +
               FeatureText("told", "requires = \"base/core, gone/x\"\ndescription = \"Does things.\"\n"
                                   "author = \"Own\"\nsource_url = \"https://own\"\n") +
               FeatureText("long", "description = \"" + std::string(600, 'd') + "\"\n"));
  ASSERT_TRUE(root.Init());
  OvraneLauncherCModFeature f = Feature("pkg", "bare");
  // With no description of its own, the feature's text consists of the requirement sentences
  // alone, in the order of the requires list.
  EXPECT_STREQ(f.description, "Requires base pack. Requires multi pack (b feature).");
  EXPECT_STREQ(f.author, "Pkg author");
  EXPECT_STREQ(f.source_name, "Pkg site");
  EXPECT_STREQ(f.source_url, "https://pkg");
  EXPECT_STREQ(f.package_version, "2.0");
  EXPECT_STREQ(f.package_name, "pkg pack");
  EXPECT_STREQ(f.name, "bare feature");
  EXPECT_STREQ(f.group, "Looks");
  // experimental = true in the manifest becomes channel 1; a feature without it, like "told"
  // below, is channel 0.
  EXPECT_EQ(f.channel, 1);
  EXPECT_EQ(f.hidden_engine_setting, 0);
  EXPECT_STREQ(f.status, "Disabled");

  f = Feature("pkg", "told");
  // The requirement sentences are appended to the feature's own description, not put in its place.
  EXPECT_STREQ(f.description, "Does things. Requires base pack. Requires gone/x.");
  EXPECT_STREQ(f.author, "Own");
  // Each field falls back by itself: this feature gives its own address but no source name, so the
  // package's name appears beside the feature's address.
  EXPECT_STREQ(f.source_name, "Pkg site");
  EXPECT_STREQ(f.source_url, "https://own");
  EXPECT_EQ(f.channel, 0);

  f = Feature("pkg", "long");
  // 600 characters go into a field of 512 bytes: 511 are kept and the last byte is the terminator.
  EXPECT_EQ(std::string(f.description), std::string(511, 'd')) << "cut to the field, terminated";
  EXPECT_EQ(Feature("base", "core").enabled, 1);
  EXPECT_STREQ(Feature("base", "core").status, "Enabled");
}

TEST_F(ProviderFixture, VersionRowsInByteOrderWithTheRemovableRule) {
  root.Add("pkg", "1.9.0", FeatureText("main"));
  root.Add("pkg", "1.10.0", FeatureText("main"));
  ASSERT_TRUE(root.Init());
  ASSERT_EQ(t->version_count(nullptr, "pkg"), 2);
  OvraneLauncherCModVersion v[2];
  ASSERT_EQ(t->version_get(nullptr, "pkg", 0, &v[0]), 1);
  ASSERT_EQ(t->version_get(nullptr, "pkg", 1, &v[1]), 1);
  // Versions are compared as text. "1.10.0" and "1.9.0" differ at the third character, where '1'
  // is below '9', so 1.10.0 comes first and 1.9.0 counts as the greatest, although as numbers it
  // would be the other way round.
  EXPECT_STREQ(v[0].version, "1.10.0");
  EXPECT_STREQ(v[1].version, "1.9.0");
  EXPECT_EQ(v[1].selected, 1) << "the greatest text is in force";
  EXPECT_EQ(v[1].removable, 1) << "in force, nothing on";
  EXPECT_EQ(v[0].selected, 0);
  EXPECT_EQ(v[0].removable, 1);

  ASSERT_EQ(t->feature_enable(nullptr, "pkg", "main", 1), 1);
  ASSERT_EQ(t->version_get(nullptr, "pkg", 1, &v[1]), 1);
  // A version can be removed unless it is the one in force and has a feature on. Selecting 1.10.0
  // further down makes 1.9.0 removable again.
  EXPECT_EQ(v[1].removable, 0) << "in force with a feature on";

  // An old message is put in place so that the two outcomes can be told apart: a refused selection
  // overwrites it and a successful one empties it.
  state().last_error = "old";
  EXPECT_EQ(t->select_version(nullptr, "pkg", "2.0"), 0);
  EXPECT_EQ(std::string(t->last_error(nullptr)), "Unknown package version.");
  EXPECT_EQ(t->select_version(nullptr, "nope", "1.9.0"), 0);
  ASSERT_EQ(t->select_version(nullptr, "pkg", "1.10.0"), 1);
  EXPECT_STREQ(t->last_error(nullptr), "");
  ASSERT_EQ(t->version_get(nullptr, "pkg", 0, &v[0]), 1);
  ASSERT_EQ(t->version_get(nullptr, "pkg", 1, &v[1]), 1);
  EXPECT_EQ(v[0].selected, 1);
  EXPECT_EQ(v[1].selected, 0);
  EXPECT_EQ(v[1].removable, 1);
  EXPECT_STREQ(Package("pkg").version, "1.10.0");
  EXPECT_EQ(Feature("pkg", "main").enabled, 1) << "feature choices belong to the package id";
}

TEST_F(ProviderFixture, OptionRowsAndValuesThroughTheValidator) {
  root.Add("pkg", "1.0",
           kTwoFeatures + "[[option]]\nfeature = \"two\"\nid = \"n\"\nlabel = \"N\"\ntype = \"integer\"\n"
                          "default = 4\nmin = 2\nmax = 10\nstep = 2\ngroup = \"G\"\ndescription = \"Num\"\n");
  ASSERT_TRUE(root.Init());
  // Before any edit the value equals the default, so one column serves for both fields. The types
  // are 0 for a boolean, 1 for a choice and 2 for an integer, and only a choice has a nonzero
  // choice count.
  struct Want {
    int index;
    const char *id, *value;
    int type, choices;
  } wants[] = {{0, "b", "false", 0, 0}, {1, "c", "x", 1, 2}, {2, "n", "4", 2, 0}};
  for (const Want &w : wants) {
    SCOPED_TRACE(w.id);
    OvraneLauncherCModOption o;
    ASSERT_EQ(t->feature_option_get(nullptr, "pkg", "two", w.index, &o), 1);
    EXPECT_STREQ(o.id, w.id);
    EXPECT_STREQ(o.value, w.value);
    EXPECT_STREQ(o.default_value, w.value);
    EXPECT_EQ(o.type, w.type);
    EXPECT_EQ(o.choice_count, w.choices);
  }
  OvraneLauncherCModOption n;
  ASSERT_EQ(t->feature_option_get(nullptr, "pkg", "two", 2, &n), 1);
  EXPECT_EQ(n.min, 2);
  EXPECT_EQ(n.max, 10);
  EXPECT_EQ(n.step, 2);
  EXPECT_STREQ(n.group, "G");
  EXPECT_STREQ(n.description, "Num");
  EXPECT_STREQ(n.label, "N");
  OvraneLauncherCModChoice c;
  ASSERT_EQ(t->feature_choice_get(nullptr, "pkg", "two", "c", 1, &c), 1);
  EXPECT_STREQ(c.value, "y");
  EXPECT_STREQ(c.label, "Why");

  // The edits run in order and each pair tries a refused value before an accepted one. The refused
  // 5 lies between 2 and 10 but not on the step: from 2 in steps of 2 the values are 2, 4, 6, 8
  // and 10. It gets the same message as a value outside the range.
  struct Edit {
    const char *option, *value;
    int result;
    const char *error;  // null: cleared
  } edits[] = {
      {"b", "maybe", 0, "B must be true or false"},
      {"b", "true", 1, nullptr},
      {"c", "z", 0, "C has an unknown choice"},
      {"c", "y", 1, nullptr},
      {"n", "5", 0, "N is outside its allowed range"},
      {"n", "8", 1, nullptr},
  };
  for (const Edit &e : edits) {
    SCOPED_TRACE(std::string(e.option) + "=" + e.value);
    // Set before each edit, so the check shows that a refusal replaces the text and that an
    // accepted value clears it.
    state().last_error = "before";
    EXPECT_EQ(t->feature_set_option(nullptr, "pkg", "two", e.option, e.value), e.result);
    EXPECT_STREQ(t->last_error(nullptr), e.error ? e.error : "");
  }
  const char *want[] = {"true", "y", "8"};
  for (int i = 0; i < 3; i++) {
    OvraneLauncherCModOption o;
    ASSERT_EQ(t->feature_option_get(nullptr, "pkg", "two", i, &o), 1);
    EXPECT_STREQ(o.value, want[i]) << "refused values left the accepted ones";
  }

  // Options are edited per feature only. This slot exists but refuses whatever it is given, null
  // arguments included, and says why in the last error.
  EXPECT_EQ(t->set_option(nullptr, "pkg", "b", "true"), 0);
  EXPECT_STREQ(t->last_error(nullptr), "Package-level options are not used; edit the feature.");
  EXPECT_EQ(t->set_option(nullptr, nullptr, nullptr, nullptr), 0);
}

TEST_F(ProviderFixture, ResourceRowsAndSharedPaths) {
  // Appended to the resource table in both packages. The equal shared_key is what ties the two
  // resources together; their ids, "disc" and "image", differ.
  const std::string msu = "identity = \"x\"\nshared_key = \"disc\"\nfile_patterns = \"*.bin\"\n"
                          "file_description = \"Disc image\"\nformat = \"raw\"\n";
  root.Add("pkg", "1.0",
           FeatureText("main", "default_enabled = true\n") +
               "[[resource]]\nfeature = \"main\"\nid = \"disc\"\nlabel = \"Disc\"\ndescription = \"The disc\"\n" + msu +
               "[[resource]]\nfeature = \"main\"\nid = \"own\"\nlabel = \"Own\"\nrequired = false\n");
  root.Add("other", "1.0",
           FeatureText("main") + "[[resource]]\nfeature = \"main\"\nid = \"image\"\nlabel = \"Image\"\n" + msu);
  ASSERT_TRUE(root.Init());
  ASSERT_EQ(t->resource_count(nullptr, "pkg", "main"), 2);
  OvraneLauncherCModResource r;
  ASSERT_EQ(t->resource_get(nullptr, "pkg", "main", 0, &r), 1);
  EXPECT_STREQ(r.id, "disc");
  EXPECT_STREQ(r.path, "");
  // A resource is required unless the manifest says otherwise, and a required one without a path
  // is not valid.
  EXPECT_STREQ(r.status, "Required: select a file");
  EXPECT_EQ(r.valid, 0);
  EXPECT_EQ(r.required, 1);
  EXPECT_STREQ(r.file_patterns, "*.bin");
  EXPECT_STREQ(r.file_description, "Disc image");
  EXPECT_STREQ(r.format, "raw");
  EXPECT_STREQ(r.description, "The disc");
  EXPECT_EQ(r.managed, 0);
  // Only the required resource produces a finding, so the count is 1 although neither has a path.
  // The code is "resource:" followed by the resource's id.
  ASSERT_EQ(t->diagnostic_count(nullptr, "pkg", "main"), 1);
  OvraneLauncherCModDiagnostic d;
  ASSERT_EQ(t->diagnostic_get(nullptr, "pkg", "main", 0, &d), 1);
  EXPECT_EQ(d.kind, 2);
  EXPECT_STREQ(d.code, "resource:disc");
  EXPECT_STREQ(d.message, "Required: select a file");

  const std::string file = root.file("disc.bin");
  modtest::WriteText(file, "bytes");
  // The path is set on the other package, whose feature is off, and still shows up on this one.
  // The edit also revalidates, so the finding above is gone without any further call.
  ASSERT_EQ(t->resource_set_path(nullptr, "other", "main", "image", file.c_str()), 1);
  ASSERT_EQ(t->resource_get(nullptr, "pkg", "main", 0, &r), 1);
  EXPECT_EQ(std::string(r.path), file) << "shared with the other package's resource";
  EXPECT_STREQ(r.status, "Selected");
  EXPECT_EQ(r.valid, 1);
  EXPECT_EQ(t->diagnostic_count(nullptr, "pkg", "main"), 0) << "revalidated";

  // A path to a file that does not exist is accepted and stored; the row then reports it. It makes
  // even an optional resource invalid, whereas an empty path does not.
  ASSERT_EQ(t->resource_set_path(nullptr, "pkg", "main", "own", root.file("gone").c_str()), 1);
  ASSERT_EQ(t->resource_get(nullptr, "pkg", "main", 1, &r), 1);
  EXPECT_STREQ(r.status, "File not found");
  EXPECT_EQ(r.valid, 0);
  ASSERT_EQ(t->resource_set_path(nullptr, "pkg", "main", "own", ""), 1);
  // The entry stays in the map with an empty text, so clearing a path is not the same as never
  // having set one. The row reads "Not selected" and is valid because the resource is optional.
  EXPECT_EQ(state().selections["pkg"].features["main"].resource_paths.count("own"), 1u) << "empty is stored";
  ASSERT_EQ(t->resource_get(nullptr, "pkg", "main", 1, &r), 1);
  EXPECT_STREQ(r.status, "Not selected");
  EXPECT_EQ(r.valid, 1);
}

// A manifest fragment with a fixed plugin id, so two packages that both use it claim the same
// plugin and cannot be on together.
std::string Plugin(const char *feature) {
  return std::string("[[plugin]]\nfeature = \"") + feature + "\"\nid = \"shared.plugin\"\n";
}

TEST_F(ProviderFixture, EnablingFollowsTheSelectionRules) {
  root.Add("base", "1.0", FeatureText("core"));
  root.Add("pkg", "1.0",
           FeatureText("a", "requires = \"base/core\"\n") + FeatureText("b") + Plugin("a"));
  root.Add("rival", "1.0", FeatureText("r") + Plugin("r"));
  ASSERT_TRUE(root.Init());
  // Switched on first, so that enabling pkg has a rival to displace.
  ASSERT_EQ(t->feature_enable(nullptr, "rival", "r", 1), 1);
  // Turns on every feature of the package, and both rules follow from "a": it pulls in base/core
  // and pushes out the feature with the same plugin.
  ASSERT_EQ(t->set_enabled(nullptr, "pkg", 1), 1);
  EXPECT_EQ(Feature("pkg", "a").enabled, 1);
  EXPECT_EQ(Feature("pkg", "b").enabled, 1);
  EXPECT_EQ(Feature("base", "core").enabled, 1) << "requirement switched on";
  EXPECT_EQ(Feature("rival", "r").enabled, 0) << "the same plugin claimed";
  // The requirement works in both directions: without core, "a" cannot stay on, while "b" requires
  // nothing and is left alone.
  ASSERT_EQ(t->feature_enable(nullptr, "base", "core", 0), 1);
  EXPECT_EQ(Feature("pkg", "a").enabled, 0) << "dependent switched off";
  EXPECT_EQ(Feature("pkg", "b").enabled, 1);
  // The mark on the selection is still there after the feature was switched off as a dependent.
  EXPECT_TRUE(state().selections["pkg"].features["a"].explicit_);
}

TEST_F(ProviderFixture, CommitThroughTheTable) {
  root.Add("pkg", "1.0",
           FeatureText("main") + "[[resource]]\nfeature = \"main\"\nid = \"file\"\nlabel = \"File\"\n");
  ASSERT_TRUE(root.Init());
  state().last_error = "old";
  // The file does not exist, yet the commit succeeds, which shows that the path is not opened
  // while no package feature is on.
  EXPECT_EQ(t->commit(nullptr, root.file("any.sfc").c_str()), 1) << "no package feature on: no ROM check";
  EXPECT_STREQ(t->last_error(nullptr), "");
  ASSERT_EQ(t->feature_enable(nullptr, "pkg", "main", 1), 1);
  // The feature is now on and its required file has no path. That finding blocks the commit before
  // any ROM is looked at, and the next edit removes it by giving the path.
  EXPECT_EQ(t->commit(nullptr, nullptr), 0);
  EXPECT_STREQ(t->last_error(nullptr), "Resolve the highlighted mod conflicts before Play.");
  modtest::WriteText(root.file("f"), "x");
  ASSERT_EQ(t->resource_set_path(nullptr, "pkg", "main", "file", root.file("f").c_str()), 1);
  // No file of that name was created, so the ROM check fails on opening it and its message reaches
  // the launcher as the last error.
  EXPECT_EQ(t->commit(nullptr, root.file("wrong.sfc").c_str()), 0);
  EXPECT_EQ(std::string(t->last_error(nullptr)), "cannot open " + root.file("wrong.sfc"));
  EXPECT_EQ(t->commit(nullptr, nullptr), 1) << "a null path skips the ROM check";
  // Looks at the file itself: the commit that succeeded has written the selection out.
  EXPECT_NE(skvtest::ReadText(root.file("state.toml")).find("enabled = true"), std::string::npos);

  // A selection in force that state.toml cannot keep (a file the user made
  // read-only, by its mode) is committed for this session only: the answer
  // says so and the last error why, for the launcher to tell the player;
  // the next commit that saves answers 1 with no error again.
  ASSERT_EQ(chmod(root.file("state.toml").c_str(), 0444), 0);
  ASSERT_EQ(t->feature_enable(nullptr, "pkg", "main", 0), 1);
  // The commit may write to stderr here, and the capture keeps that out of the test output. gtest
  // allows one capture of a stream at a time, so it has to be ended right after the call.
  testing::internal::CaptureStderr();
  EXPECT_EQ(t->commit(nullptr, nullptr), kOvraneModCommitSessionOnly);
  testing::internal::GetCapturedStderr();
  EXPECT_STREQ(t->last_error(nullptr),
               "This mod choice holds for this session only: state.toml is read-only; left unchanged.");
  // Memory and disk now differ: the committed selection has the feature off, while the unchanged
  // state.toml still has it on.
  EXPECT_FALSE(state().committed_selections["pkg"].features["main"].enabled) << "the choice is in force";
  // The file must be writable again before the next commit, which saves the choice and clears the
  // message.
  ASSERT_EQ(chmod(root.file("state.toml").c_str(), 0644), 0);
  EXPECT_EQ(t->commit(nullptr, nullptr), 1);
  EXPECT_STREQ(t->last_error(nullptr), "");
}

}  // namespace
