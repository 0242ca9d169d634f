// The built-in high-resolution Mode 7 package in front of a fake composed
// provider: its rows come after the parent's, its settings land in
// g_config, and everything else reaches the parent with the parent's
// context.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "host/config.h"
#include "host/hd_package.h"
#include "host/host_commands.h"

namespace {

// Two packages and three features; every call is logged with the context
// it came with.
struct FakeParent {
  std::vector<std::string> calls;
  // Stays true once set, so one check in TearDown covers the calls of a whole test.
  bool wrongContext = false;
};
// At file scope because the table holds plain function pointers: the lambdas below can't capture
// anything, so they reach the log through this object.
FakeParent s_fake;
// Only its address matters; it identifies the parent's context.
int s_fakeContext;

// Notes a foreign context instead of failing on the spot, and still records the call, so the order
// of calls can be compared either way.
FakeParent &Log(void *context, const std::string &call) {
  if (context != &s_fakeContext) s_fake.wrongContext = true;
  s_fake.calls.push_back(call);
  return s_fake;
}

// Builds the parent's table. The setters return 7, a value the built-in package's own answers in
// these tests never take (they are 0 or 1), so a 7 proves that the call reached the parent.
OvraneLauncherCModProvider FakeTable() {
  OvraneLauncherCModProvider t;
  // Slots not filled in below stay null; version_count is one of them, and a later test expects it
  // to remain null in the wrapped table.
  memset(&t, 0, sizeof t);
  t.context = &s_fakeContext;
  t.package_count = [](void *c) { Log(c, "package_count"); return 2; };
  t.package_get = [](void *c, int i, OvraneLauncherCModPackage *row) {
    Log(c, "package_get " + std::to_string(i));
    // The call is logged before the range check, so a refused index still shows up in the log.
    if (i < 0 || i > 1) return 0;
    memset(row, 0, sizeof *row);
    snprintf(row->id, sizeof row->id, "parent-%d", i);
    return 1;
  };
  t.option_get = [](void *c, const char *p, int i, OvraneLauncherCModOption *) {
    Log(c, std::string("option_get ") + p + " " + std::to_string(i));
    return 1;
  };
  t.choice_get = [](void *c, const char *, const char *, int, OvraneLauncherCModChoice *) { Log(c, "choice_get"); return 1; };
  t.set_enabled = [](void *c, const char *p, int e) { Log(c, std::string("set_enabled ") + p + " " + std::to_string(e)); return 7; };
  t.set_option = [](void *c, const char *p, const char *o, const char *v) {
    Log(c, std::string("set_option ") + p + " " + o + " " + v);
    return 7;
  };
  t.commit = [](void *c, const char *rom) { Log(c, std::string("commit ") + rom); return 0; };
  t.last_error = [](void *c) { Log(c, "last_error"); return "parent error"; };
  t.feature_count = [](void *c) { Log(c, "feature_count"); return 3; };
  // Reports success without writing the row, so the tests can check only the result and the log
  // for a parent's feature.
  t.feature_get = [](void *c, int i, OvraneLauncherCModFeature *) { Log(c, "feature_get " + std::to_string(i)); return 1; };
  t.feature_option_get = [](void *c, const char *p, const char *f, int i, OvraneLauncherCModOption *) {
    Log(c, std::string("feature_option_get ") + p + " " + (f ? f : "-") + " " + std::to_string(i));
    return 1;
  };
  t.feature_enable = [](void *c, const char *p, const char *f, int e) {
    Log(c, std::string("feature_enable ") + p + " " + f + " " + std::to_string(e));
    return 7;
  };
  t.feature_set_option = [](void *c, const char *p, const char *f, const char *o, const char *v) {
    Log(c, std::string("feature_set_option ") + p + " " + f + " " + o + " " + v);
    return 7;
  };
  t.archive_extension = ".snesmod";
  t.hide_engine_settings = 1;
  return t;
}

// The shipped settings: on, scale 8, no supersampling.
void Settings() {
  ConfigResetForTests();
  g_config.mode7_enabled = 1;
  g_config.mode7_scale = 8;
  g_config.mode7_supersample = 1;
  // Cleared last, so a true value seen later comes from the call under test and not from this
  // setup.
  g_config_dirty = false;
}

// Gives each test the shipped settings, an empty log and a table wrapped around the fake parent.
// Tests call through the table and then compare the results, g_config and the drained log.
class HdPackage : public ::testing::Test {
 protected:
  void SetUp() override {
    Settings();
    s_fake = FakeParent();
    // This local is gone when SetUp returns, yet the tests forward calls through the wrapped table
    // afterwards. The wrapper therefore must not depend on the address of the parent's table.
    OvraneLauncherCModProvider parent = FakeTable();
    SnesHdPackageProvider(&parent, &table);
  }
  void TearDown() override {
    EXPECT_FALSE(s_fake.wrongContext);
    // The configuration is global, so it is reset here to keep one test's settings out of the
    // next.
    ConfigResetForTests();
    g_config_dirty = false;
  }
  // Swapping empties the log, so each check sees only the calls made since the previous one.
  std::vector<std::string> Calls() {
    std::vector<std::string> c;
    c.swap(s_fake.calls);
    return c;
  }
  OvraneLauncherCModProvider table;
};

TEST_F(HdPackage, RowsFollowTheParentsRows) {
  // The parent's two packages keep indices 0 and 1, which puts the built-in one at 2.
  ASSERT_EQ(table.package_count(table.context), 3);
  OvraneLauncherCModPackage p;
  ASSERT_EQ(table.package_get(table.context, 1, &p), 1);
  EXPECT_STREQ(p.id, "parent-1");
  // Filled with a non-zero pattern so that bytes the wrapper leaves unwritten show up in the check
  // of an unused link below.
  memset(&p, 0x55, sizeof p);
  ASSERT_EQ(table.package_get(table.context, 2, &p), 1);
  EXPECT_STREQ(p.id, "snes-hd-mode7");
  EXPECT_STREQ(p.version, "1");
  EXPECT_STREQ(p.name, "High-resolution Mode 7");
  EXPECT_NE(p.author[0], 0);
  EXPECT_EQ(std::string(p.description).rfind("Render rotating and perspective backgrounds", 0), 0u);
  // The closing phrase is 22 characters long, so finding it at length minus 22 proves that the
  // text ends with it and was not cut short.
  EXPECT_EQ(std::string(p.description).find("keep native rendering."), strlen(p.description) - 22);
  EXPECT_STREQ(p.status, "");
  EXPECT_EQ(p.enabled, 1);
  EXPECT_EQ(p.option_count, 2);
  EXPECT_EQ(p.removable, 0);
  EXPECT_EQ(p.author_links[3].url[10], 0);  // the row was zeroed
  EXPECT_EQ(table.package_get(table.context, 3, &p), 0);

  ASSERT_EQ(table.feature_count(table.context), 4);
  OvraneLauncherCModFeature f;
  ASSERT_EQ(table.feature_get(table.context, 3, &f), 1);
  EXPECT_STREQ(f.id, "gpu-mode7");
  EXPECT_STREQ(f.package_id, "snes-hd-mode7");
  EXPECT_STREQ(f.package_version, "1");
  EXPECT_STREQ(f.package_name, "High-resolution Mode 7");
  EXPECT_STREQ(f.name, "High-resolution Mode 7");
  EXPECT_STREQ(f.group, "Presentation");
  EXPECT_STREQ(f.status, "Enabled");
  EXPECT_STREQ(f.description, p.description);
  EXPECT_STREQ(f.author, p.author);
  EXPECT_EQ(f.option_count, 2);
  ASSERT_EQ(table.feature_get(table.context, 0, &f), 1);  // the parent's
  // Each row lookup first asks the parent for its count to find where the built-in row sits. Index
  // 2 stops there, while indices 1 and 3 go on to the parent unchanged, and the parent itself
  // refuses 3.
  EXPECT_EQ(Calls(), (std::vector<std::string>{"package_count", "package_count", "package_get 1", "package_count",
                                               "package_count", "package_get 3", "feature_count", "feature_count",
                                               "feature_count", "feature_get 0"}));

  ASSERT_EQ(table.set_enabled(table.context, "snes-hd-mode7", 0), 1);
  EXPECT_EQ(g_config.mode7_enabled, 0);
  // The row is built from the current settings, so the switch made just above shows at once.
  ASSERT_EQ(table.feature_get(table.context, 3, &f), 1);
  EXPECT_STREQ(f.status, "Native resolution");
  EXPECT_EQ(f.enabled, 0);
}

TEST_F(HdPackage, OptionRows) {
  g_config.mode7_scale = 12;
  g_config.mode7_supersample = 3;
  OvraneLauncherCModOption o;
  // Slot 0 asks through the package call, slot 1 through the feature call with a null feature, and
  // slot 2 with the feature's id. All three must give the same rows.
  for (int slot = 0; slot < 3; slot++) {
    SCOPED_TRACE(slot);
    auto get = [&](int index) {
      if (slot == 0) return table.option_get(table.context, "snes-hd-mode7", index, &o);
      return table.feature_option_get(table.context, "snes-hd-mode7", slot == 1 ? nullptr : "gpu-mode7", index, &o);
    };
    struct Row {
      const char *id, *label, *description, *value, *defaultValue;
      int64_t max;
    } rows[] = {
        {"scale", "HD detail", "Samples the Mode 7 background at finer positions.", "12", "8", 64},
        {"supersample", "Edge smoothing", "1 is off. 2, 3 or 4 samples per axis", "3", "1", 4},
    };
    for (int i = 0; i < 2; i++) {
      const Row &r = rows[i];
      ASSERT_EQ(get(i), 1);
      EXPECT_STREQ(o.id, r.id);
      EXPECT_STREQ(o.label, r.label);
      EXPECT_EQ(std::string(o.description).rfind(r.description, 0), 0u) << o.description;
      EXPECT_STREQ(o.value, r.value);
      EXPECT_STREQ(o.default_value, r.defaultValue);
      EXPECT_EQ(o.type, 2);
      EXPECT_EQ(o.min, 1);
      EXPECT_EQ(o.max, r.max);
      EXPECT_EQ(o.step, 1);
    }
    // An index outside the two options is refused by the built-in package itself; the empty log
    // checked after the loop shows that the parent is not asked.
    EXPECT_EQ(get(2), 0);
    EXPECT_EQ(get(-1), 0);
  }
  EXPECT_TRUE(Calls().empty());
  EXPECT_EQ(table.option_get(table.context, "other", 4, &o), 1);
  // The package id alone is not enough to claim a call: an unknown feature id under it still goes
  // to the parent.
  EXPECT_EQ(table.feature_option_get(table.context, "snes-hd-mode7", "other", 0, &o), 1);
  EXPECT_EQ(Calls(), (std::vector<std::string>{"option_get other 4", "feature_option_get snes-hd-mode7 other 0"}));
}

TEST_F(HdPackage, SettingOptions) {
  struct Case {
    const char *option, *value;
    int result, scale, supersample;
  } cases[] = {
      {"scale", "12", 1, 12, 1},   {"scale", "1", 1, 1, 1},     {"scale", "64", 1, 64, 1},
      {"scale", "007", 1, 7, 1},   {"scale", "0", 0, 8, 1},     {"scale", "65", 0, 8, 1},
      {"scale", "8x", 0, 8, 1},    {"scale", "", 0, 8, 1},      {"scale", "-8", 0, 8, 1},
      {"scale", "99999999999999999999", 0, 8, 1},              {"supersample", "4", 1, 8, 4},
      {"supersample", "5", 0, 8, 1}, {"supersample", "0", 0, 8, 1}, {"unknown", "2", 0, 8, 1},
  };
  for (int slot = 0; slot < 2; slot++) {
    for (const Case &c : cases) {
      // Restored for every case, because an accepted value would otherwise carry over and hide
      // whether a refused one left 8 and 1 in place.
      Settings();
      int r = slot ? table.feature_set_option(table.context, "snes-hd-mode7", "gpu-mode7", c.option, c.value)
                   : table.set_option(table.context, "snes-hd-mode7", c.option, c.value);
      EXPECT_EQ(r, c.result) << c.option << "=" << c.value;
      EXPECT_EQ(g_config.mode7_scale, c.scale) << c.option << "=" << c.value;
      EXPECT_EQ(g_config.mode7_supersample, c.supersample) << c.option << "=" << c.value;
      // Only an accepted value marks the configuration as changed. Leading zeros are accepted, so
      // "007" stores 7, while "8x", an empty value and a number too large for 64 bits change
      // nothing.
      EXPECT_EQ(g_config_dirty, c.result == 1) << c.option << "=" << c.value;
    }
  }
  // A null value is refused like bad text, and the empty log shows that neither it nor the unknown
  // option name was passed on.
  EXPECT_EQ(table.set_option(table.context, "snes-hd-mode7", "scale", nullptr), 0);
  EXPECT_TRUE(Calls().empty());
}

TEST_F(HdPackage, EnablingAndForwarding) {
  EXPECT_EQ(table.feature_enable(table.context, "snes-hd-mode7", "gpu-mode7", 0), 1);
  EXPECT_EQ(g_config.mode7_enabled, 0);
  EXPECT_TRUE(g_config_dirty);
  // Any non-zero argument has to be stored as 1, so 5 is used here instead of 1.
  EXPECT_EQ(table.set_enabled(table.context, "snes-hd-mode7", 5), 1);
  EXPECT_EQ(g_config.mode7_enabled, 1);
  EXPECT_TRUE(Calls().empty());

  // Other packages, and other features of this one, are the parent's.
  g_config_dirty = false;
  EXPECT_EQ(table.set_enabled(table.context, "parent-0", 0), 7);
  // The feature id matches the built-in one but the package id doesn't, so the call belongs to the
  // parent.
  EXPECT_EQ(table.feature_enable(table.context, "parent-0", "gpu-mode7", 1), 7);
  EXPECT_EQ(table.feature_enable(table.context, "snes-hd-mode7", "other", 0), 7);
  EXPECT_EQ(table.set_option(table.context, "parent-1", "scale", "3"), 7);
  EXPECT_EQ(table.feature_set_option(table.context, "parent-1", "f", "scale", "3"), 7);
  EXPECT_EQ(table.commit(table.context, "game.sfc"), 0);
  EXPECT_EQ(g_config.mode7_enabled, 1);
  EXPECT_EQ(g_config.mode7_scale, 8);
  EXPECT_FALSE(g_config_dirty);
  EXPECT_EQ(Calls(), (std::vector<std::string>{"set_enabled parent-0 0", "feature_enable parent-0 gpu-mode7 1",
                                               "feature_enable snes-hd-mode7 other 0", "set_option parent-1 scale 3",
                                               "feature_set_option parent-1 f scale 3", "commit game.sfc"}));

  // The slots not replaced are the parent's own, under its context.
  OvraneLauncherCModProvider parent = FakeTable();
  EXPECT_EQ(table.context, &s_fakeContext);
  // Both tables come from the same lambda expression in FakeTable, so the pointers compare equal
  // if the wrapper left the slot alone.
  EXPECT_EQ(table.choice_get, parent.choice_get);
  EXPECT_STREQ(table.last_error(table.context), "parent error");
  EXPECT_STREQ(table.archive_extension, ".snesmod");
  EXPECT_EQ(table.hide_engine_settings, 1);
  EXPECT_EQ(table.version_count, nullptr);
}

// Without a composed provider the built-in package is the only row.
TEST_F(HdPackage, WithoutAParent) {
  // Replaces the table made in SetUp. The fake parent is no longer behind it, and the empty log at
  // the end confirms that no call still reaches it.
  SnesHdPackageProvider(nullptr, &table);
  EXPECT_EQ(table.context, nullptr);
  EXPECT_EQ(table.package_count(table.context), 1);
  OvraneLauncherCModPackage p;
  ASSERT_EQ(table.package_get(table.context, 0, &p), 1);
  EXPECT_STREQ(p.id, "snes-hd-mode7");
  EXPECT_EQ(table.package_get(table.context, 1, &p), 0);
  EXPECT_EQ(table.feature_count(table.context), 1);
  OvraneLauncherCModFeature f;
  ASSERT_EQ(table.feature_get(table.context, 0, &f), 1);
  EXPECT_STREQ(f.id, "gpu-mode7");
  // With no parent to ask, commit reports 1; the 0 seen in the forwarding test was the fake
  // parent's own answer.
  EXPECT_EQ(table.commit(table.context, "game.sfc"), 1);
  EXPECT_EQ(table.set_enabled(table.context, "other", 1), 0);
  OvraneLauncherCModOption o;
  EXPECT_EQ(table.option_get(table.context, "other", 0, &o), 0);
  // The built-in package supplies no choice lookup of its own, so without a parent the slot is
  // null and a caller has to check it before use.
  EXPECT_EQ(table.choice_get, nullptr);
  EXPECT_TRUE(Calls().empty());
}

}  // namespace
