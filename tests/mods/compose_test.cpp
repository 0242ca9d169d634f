// Composition of two provider tables, with two small fake providers.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "mods/mod_provider.h"

namespace {

// A provider with fixed lists; every call is recorded, editing calls answer
// `result`.
struct Fake {
  // Also written into the rows as their name or value, so a test can tell which provider answered.
  std::string name;
  std::vector<std::string> packages;                           // package row ids
  std::vector<std::pair<std::string, std::string>> features;  // (package id, feature id)
  int result = 1;
  // Separate from `result` because a commit has three answers: 0 for failure, 1 for success and 2
  // for a change that holds for this session only.
  int commit_result = 1;
  std::string error;
  std::vector<std::string> calls;
  OvraneLauncherCModProvider table{};

  // Fill stores `this` in the table's context, so a copied Fake would carry a table that still
  // leads to the original. The tests therefore construct each one in place.
  explicit Fake(std::string n) : name(std::move(n)) { Fill(); }
  void Log(const std::string &call) { calls.push_back(call); }
  void Fill();
};

// The slots are plain function pointers, so their lambdas cannot capture anything; the context
// pointer is their only way to the object.
Fake &F(void *context) { return *static_cast<Fake *>(context); }

// N is deduced from the row's array, so a text that is too long is cut to N - 1 characters and
// still terminated.
template <size_t N>
void Put(char (&field)[N], const std::string &text) {
  std::snprintf(field, N, "%s", text.c_str());
}

void Fake::Fill() {
  OvraneLauncherCModProvider &t = table;
  // Clearing comes before the assignments. Slots not set below, such as prepare and
  // commit_netplay, stay null, and the tests count on that.
  std::memset(&t, 0, sizeof t);
  t.context = this;
  t.package_count = [](void *c) { return int(F(c).packages.size()); };
  t.package_get = [](void *c, int i, OvraneLauncherCModPackage *row) {
    // An index out of range answers 0 and leaves the row as it was.
    if (i < 0 || size_t(i) >= F(c).packages.size()) return 0;
    Put(row->id, F(c).packages[size_t(i)]);
    Put(row->name, F(c).name);
    return 1;
  };
  t.feature_count = [](void *c) { return int(F(c).features.size()); };
  t.feature_get = [](void *c, int i, OvraneLauncherCModFeature *row) {
    if (i < 0 || size_t(i) >= F(c).features.size()) return 0;
    Put(row->package_id, F(c).features[size_t(i)].first);
    Put(row->id, F(c).features[size_t(i)].second);
    Put(row->name, F(c).name);
    return 1;
  };
  t.version_count = [](void *c, const char *p) {
    // Appending a null pointer to a string is undefined, so the composition has to stop null ids
    // before it calls a provider.
    F(c).Log(std::string("version_count ") + p);
    // A value other than the usual 0 and 1 shows that the composition hands the number through
    // unchanged.
    return 7;
  };
  t.feature_choice_get = [](void *c, const char *p, const char *f, const char *o, int i, OvraneLauncherCModChoice *row) {
    F(c).Log(std::string("choice ") + p + " " + f + " " + o + " " + std::to_string(i));
    Put(row->value, F(c).name);
    return 1;
  };
  t.set_enabled = [](void *c, const char *p, int on) {
    F(c).Log(std::string("set_enabled ") + p + " " + std::to_string(on));
    return F(c).result;
  };
  t.feature_enable = [](void *c, const char *p, const char *f, int on) {
    F(c).Log(std::string("feature_enable ") + p + " " + f + " " + std::to_string(on));
    return F(c).result;
  };
  t.install_archive = [](void *c, const char *path) {
    F(c).Log(std::string("install ") + path);
    return F(c).result;
  };
  t.commit = [](void *c, const char *rom) {
    F(c).Log(std::string("commit ") + rom);
    return F(c).commit_result;
  };
  t.last_error = [](void *c) { return F(c).error.c_str(); };
  // Unequal counts, 1 and 2, make a mistake in the index arithmetic visible.
  t.catalog_diagnostic_count = [](void *c) { return F(c).name == "first" ? 1 : 2; };
  // Accepts every index, so when the composed table refuses one, the bound was checked by the
  // composition itself.
  t.catalog_diagnostic_get = [](void *c, int i, OvraneLauncherCModDiagnostic *row) {
    Put(row->message, F(c).name + " " + std::to_string(i));
    return 1;
  };
  t.archive_extension = nullptr;
  t.archive_label = "first label";
}

// Two fakes that overlap on purpose: both list the package "both", and the second has a feature
// row for "ghost" without any package row. The fakes are members because the composed table goes
// on calling into them for as long as the test uses it.
struct Compose : ::testing::Test {
  Fake first{"first"}, second{"second"};
  const OvraneLauncherCModProvider *c = nullptr;
  void SetUp() override {
    first.packages = {"f.one", "both"};
    second.packages = {"s.one", "both", "s.three"};
    second.features = {{"s.one", "x"}, {"ghost", "y"}};
    first.error = "first failed";
    second.error = "second failed";
    // The composed table refers to the two given tables and does not copy their slots: tests below
    // null or replace slots after this call and see the effect through `c`.
    c = snes_mod_provider_compose(&first.table, &second.table);
    ASSERT_NE(c, nullptr);
  }
  std::string PackageAt(int index) {
    OvraneLauncherCModPackage row;
    // A cleared row reads as empty strings if the getter fills only part of it.
    std::memset(&row, 0, sizeof row);
    if (!c->package_get(nullptr, index, &row)) return "(none)";
    return std::string(row.name) + ":" + row.id;
  }
};

TEST_F(Compose, NullSideGivesTheOtherTableUntouched) {
  unsigned char before[sizeof(OvraneLauncherCModProvider)];
  // Compositions share one table, so a call with a null side could damage an earlier result. The
  // bytes are kept here and compared after three such calls.
  std::memcpy(before, c, sizeof before);
  Fake third{"third"};
  EXPECT_EQ(snes_mod_provider_compose(nullptr, &third.table), &third.table);
  EXPECT_EQ(snes_mod_provider_compose(&third.table, nullptr), &third.table);
  EXPECT_EQ(snes_mod_provider_compose(nullptr, nullptr), nullptr);
  EXPECT_EQ(std::memcmp(before, c, sizeof before), 0);
  EXPECT_EQ(c->package_count(nullptr), 5) << "still composed over the same two";
}

// Rows of the second provider follow those of the first. With 2 and 3 packages, index 2 becomes
// the second's row 0, index 4 its row 2, and 5 is past the end.
TEST_F(Compose, SumsAndIndexRouting) {
  EXPECT_EQ(c->package_count(nullptr), 5);
  struct Case {
    int index;
    const char *row;
  } cases[] = {{0, "first:f.one"}, {1, "first:both"}, {2, "second:s.one"}, {4, "second:s.three"},
               {5, "(none)"},      {-1, "(none)"},    {1 << 30, "(none)"}};
  for (const Case &k : cases) EXPECT_EQ(PackageAt(k.index), k.row) << k.index;
  EXPECT_EQ(c->feature_count(nullptr), 2) << "a missing count slot counts 0";
  OvraneLauncherCModFeature f{};
  // The first provider has no features, so nothing is subtracted and index 1 is the second's own
  // row 1.
  ASSERT_EQ(c->feature_get(nullptr, 1, &f), 1);
  EXPECT_STREQ(f.name, "second");
  EXPECT_STREQ(f.id, "y");
  EXPECT_EQ(c->catalog_diagnostic_count(nullptr), 3);
  OvraneLauncherCModDiagnostic d{};
  // Index 2 less the first provider's one diagnostic gives the second's row 1.
  ASSERT_EQ(c->catalog_diagnostic_get(nullptr, 2, &d), 1);
  EXPECT_STREQ(d.message, "second 1");
  EXPECT_EQ(c->catalog_diagnostic_get(nullptr, 3, &d), 0);
}

TEST_F(Compose, OwnerRoutingPrefersTheFirstAndSeesFeatureRows) {
  // Both providers list this id; the first is asked and the second is not called at all.
  EXPECT_EQ(c->version_count(nullptr, "both"), 7);
  EXPECT_EQ(first.calls, std::vector<std::string>{"version_count both"});
  EXPECT_TRUE(second.calls.empty());

  EXPECT_EQ(c->set_enabled(nullptr, "ghost", 1), 1) << "owned through a feature row's package id";
  OvraneLauncherCModChoice choice{};
  EXPECT_EQ(c->feature_choice_get(nullptr, "s.three", "feat", "opt", 4, &choice), 1);
  EXPECT_STREQ(choice.value, "second");
  // The choice index 4 arrives unchanged, since it counts within one option of one package and not
  // across providers.
  EXPECT_EQ(second.calls, (std::vector<std::string>{"set_enabled ghost 1", "choice s.three feat opt 4"}));

  first.calls.clear();
  EXPECT_EQ(c->set_enabled(nullptr, "nobody", 1), 0);
  // A null package id has no owner and is answered with 0 before any provider is reached.
  EXPECT_EQ(c->set_enabled(nullptr, nullptr, 1), 0);
  second.calls.clear();
  // Set after the composition, so the slot must be looked up at the time of the call.
  first.table.feature_enable = nullptr;
  EXPECT_EQ(c->feature_enable(nullptr, "both", "z", 1), 0) << "the owner lacks the slot: no fallback";
  EXPECT_TRUE(second.calls.empty());
  EXPECT_STREQ(c->last_error(nullptr), "") << "nothing was called, nothing failed";
}

TEST_F(Compose, LastErrorNamesTheProviderOfTheLastFailure) {
  EXPECT_STREQ(c->last_error(nullptr), "") << "nothing failed since the composition";
  second.result = 0;
  EXPECT_EQ(c->feature_enable(nullptr, "s.one", "x", 1), 0);
  EXPECT_STREQ(c->last_error(nullptr), "second failed");
  EXPECT_EQ(c->feature_enable(nullptr, "f.one", "z", 1), 1);
  EXPECT_STREQ(c->last_error(nullptr), "second failed") << "a success does not clear it";
  EXPECT_EQ(c->set_enabled(nullptr, "nobody", 1), 0);
  EXPECT_STREQ(c->last_error(nullptr), "second failed") << "no owner: no provider called";
  // A later failure in the other provider replaces the remembered one.
  first.result = 0;
  EXPECT_EQ(c->set_enabled(nullptr, "both", 0), 0);
  EXPECT_STREQ(c->last_error(nullptr), "first failed");
  // A version count of 0 is an answer, not a failure.
  second.table.version_count = [](void *, const char *) { return 0; };
  EXPECT_EQ(c->version_count(nullptr, "s.one"), 0);
  EXPECT_STREQ(c->last_error(nullptr), "first failed");

  // The result is not needed: the call refills the table that `c` already points to.
  snes_mod_provider_compose(&first.table, &second.table);
  EXPECT_STREQ(c->last_error(nullptr), "") << "a new composition forgets it";
  second.table.last_error = nullptr;
  EXPECT_EQ(c->feature_enable(nullptr, "s.one", "x", 1), 0);
  EXPECT_STREQ(c->last_error(nullptr), "") << "a failed provider without the slot";
}

TEST_F(Compose, CommitRunsBothAndFailsWhenEitherFails) {
  struct Case {
    const char *what;
    // The result columns use 0, 1 and 2 as commit_result does; the next two say whether a provider
    // has the slot at all.
    int first_result, second_result;
    bool first_has, second_has;
    int result;
    const char *error;
  } cases[] = {
      {"both succeed", 1, 1, true, true, 1, ""},
      {"first fails, second succeeds", 0, 1, true, true, 0, "first failed"},
      {"both fail", 0, 0, true, true, 0, "second failed"},
      {"only the second has the slot and fails", 1, 0, false, true, 0, "second failed"},
      {"neither has the slot", 0, 0, false, false, 1, ""},
      {"second holds for this session only", 1, 2, true, true, 2, "second failed"},
      {"first for this session only, second fails", 2, 0, true, true, 0, "second failed"},
  };
  for (const Case &k : cases) {
    SCOPED_TRACE(k.what);
    Fake a{"first"}, b{"second"};
    a.error = "first failed", b.error = "second failed";
    a.commit_result = k.first_result, b.commit_result = k.second_result;
    if (!k.first_has) a.table.commit = nullptr;
    if (!k.second_has) b.table.commit = nullptr;
    const OvraneLauncherCModProvider *t = snes_mod_provider_compose(&a.table, &b.table);
    // A 0 outweighs a 2, and a 2 outweighs a 1: results 1 and 2 give 2, while 2 and 0 give 0. A
    // missing slot counts as success.
    EXPECT_EQ(t->commit(nullptr, "game.sfc"), k.result);
    // The text comes from the last provider that did not answer 1, so a 2 leaves its message
    // readable as well.
    EXPECT_STREQ(t->last_error(nullptr), k.error);
    EXPECT_EQ(a.calls.size(), k.first_has ? 1u : 0u);
    EXPECT_EQ(b.calls, k.second_has ? std::vector<std::string>{"commit game.sfc"} : std::vector<std::string>{})
        << "the second runs after the first failed, with the path unchanged";
    EXPECT_EQ(t->commit_netplay, nullptr) << "neither offers an online-play commit";
  }
  Fake a{"first"}, b{"second"};
  // Set before composing, because the composed table offers this slot only if it finds one in a
  // provider at that moment.
  b.table.commit_netplay = [](void *ctx, const char *rom) {
    F(ctx).Log(std::string("netplay ") + rom);
    return 1;
  };
  const OvraneLauncherCModProvider *t = snes_mod_provider_compose(&a.table, &b.table);
  ASSERT_NE(t->commit_netplay, nullptr);
  EXPECT_EQ(t->commit_netplay(nullptr, "r"), 1);
  EXPECT_EQ(b.calls, std::vector<std::string>{"netplay r"});
}

// An archive names no installed package, so there is no owner to route by. A failure in the second
// provider is final; the first is tried only when the second has no such slot.
TEST_F(Compose, InstallGoesToTheSecondElseTheFirst) {
  second.result = 0;
  EXPECT_EQ(c->install_archive(nullptr, "a.snesmod"), 0);
  EXPECT_EQ(second.calls, std::vector<std::string>{"install a.snesmod"});
  EXPECT_TRUE(first.calls.empty());
  EXPECT_STREQ(c->last_error(nullptr), "second failed");
  second.table.install_archive = nullptr;
  EXPECT_EQ(c->install_archive(nullptr, "b.snesmod"), 1);
  EXPECT_EQ(first.calls, std::vector<std::string>{"install b.snesmod"});
  first.table.install_archive = nullptr;
  // With the slot gone from both, the call answers 0.
  EXPECT_EQ(c->install_archive(nullptr, "c.snesmod"), 0);
}

TEST_F(Compose, FixedSlotsAndArchiveTexts) {
  // The composed table needs no context of its own, which is why the tests pass null for it
  // everywhere.
  EXPECT_EQ(c->context, nullptr);
  EXPECT_EQ(c->hide_engine_settings, 0);
  EXPECT_EQ(c->async_commit, 0);
  EXPECT_EQ(c->prepare, nullptr);
  EXPECT_EQ(c->revision, nullptr);
  EXPECT_EQ(c->set_quick_mod, nullptr);
  EXPECT_EQ(c->commit_with_progress, nullptr);
  EXPECT_EQ(c->import_resource, nullptr);
  EXPECT_EQ(c->archive_extension, nullptr) << "neither has one";
  EXPECT_STREQ(c->archive_label, "first label") << "the second has none";

  // Given to the first provider to show that the composition fixes these slots itself and does not
  // take them over.
  first.table.hide_engine_settings = 1;
  first.table.async_commit = 1;
  first.table.prepare = [](void *, const char *, const char *, int) { return 1; };
  // The runtime's real table stands second here and has both archive texts, so its label wins over
  // "first label".
  const OvraneLauncherCModProvider *t = snes_mod_provider_compose(&first.table, DIDEDiroro::mod_runtime_launcher_provider());
  EXPECT_STREQ(t->archive_extension, ".snesmod");
  EXPECT_STREQ(t->archive_label, "DIDEDiroro mod package (.snesmod)");
  EXPECT_EQ(t->hide_engine_settings, 0);
  EXPECT_EQ(t->async_commit, 0);
  EXPECT_EQ(t->prepare, nullptr);
}

}  // namespace
