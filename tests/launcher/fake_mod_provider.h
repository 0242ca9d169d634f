// A mod provider over an in-test catalogue: features with their options
// and choices, read-only flags, a setter and an enabler that refuse named
// options or features, and a log of every change asked for.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "mods/mod_provider.h"

namespace skvtest {

// Held as text whatever its type, as the provider's row and setter pass it. The setter does not
// consult read_only; a test that wants a refusal names the option in `refuse`.
struct FakeOption {
  std::string id, group, value;
  int type = 0;  // 0 boolean, 1 choice, 2 integer
  std::vector<std::string> choices;
  bool read_only = false;
};

// Looked up by package and id together, so two packages may use the same id. With a duplicate pair
// the first entry wins.
struct FakeFeature {
  std::string package, id, name, group;
  bool enabled = false;
  std::vector<FakeOption> options;
  std::string status;
};

class FakeModProvider {
 public:
  std::vector<FakeFeature> features;
  // Compared with the bare id, not the package: a feature id here blocks that feature in every
  // package.
  std::string refuse;  // option id or feature id whose change fails
  // A change is logged before it is looked up or refused, so failed attempts appear here too.
  std::vector<std::string> log;  // "set pkg/feature/option=value", "enable pkg/feature=0|1"
  OvraneLauncherCModProvider table{};

  FakeModProvider() {
    // The callbacks capture nothing and find their object through this pointer.
    table.context = this;
    table.last_error = [](void *) -> const char * { return "refused by the test"; };
    table.feature_count = [](void *c) { return int(Self(c)->features.size()); };
    table.feature_get = [](void *c, int i, OvraneLauncherCModFeature *row) {
      auto &fs = Self(c)->features;
      // A bad index or null row returns 0 before anything is written, so the caller's row keeps
      // its old contents.
      if (!row || i < 0 || i >= int(fs.size())) return 0;
      *row = OvraneLauncherCModFeature{};
      const FakeFeature &f = fs[size_t(i)];
      Put(row->package_id, sizeof row->package_id, f.package);
      Put(row->id, sizeof row->id, f.id);
      Put(row->name, sizeof row->name, f.name);
      Put(row->group, sizeof row->group, f.group);
      Put(row->status, sizeof row->status, f.status);
      row->enabled = f.enabled;
      row->option_count = int(f.options.size());
      return 1;
    };
    // The index is bounded by the option_count that feature_get reported for the same feature.
    table.feature_option_get = [](void *c, const char *pkg, const char *feat, int i, OvraneLauncherCModOption *row) {
      FakeFeature *f = Self(c)->Find(pkg, feat);
      if (!f || !row || i < 0 || i >= int(f->options.size())) return 0;
      *row = OvraneLauncherCModOption{};
      const FakeOption &o = f->options[size_t(i)];
      Put(row->id, sizeof row->id, o.id);
      // There is no separate label, so screens show the id.
      Put(row->label, sizeof row->label, o.id);
      Put(row->group, sizeof row->group, o.group);
      Put(row->value, sizeof row->value, o.value);
      row->type = o.type;
      row->choice_count = int(o.choices.size());
      row->read_only = o.read_only;
      // One upper limit serves all options, whatever their type.
      row->max = 100;
      return 1;
    };
    table.feature_choice_get = [](void *c, const char *pkg, const char *feat, const char *opt, int i,
                                  OvraneLauncherCModChoice *row) {
      FakeOption *o = Self(c)->FindOption(pkg, feat, opt);
      if (!o || !row || i < 0 || i >= int(o->choices.size())) return 0;
      *row = OvraneLauncherCModChoice{};
      Put(row->value, sizeof row->value, o->choices[size_t(i)]);
      return 1;
    };
    table.feature_enable = [](void *c, const char *pkg, const char *feat, int on) {
      FakeModProvider *self = Self(c);
      // Built into strings, so the package and feature must not be null.
      self->log.push_back("enable " + std::string(pkg) + "/" + feat + "=" + std::to_string(on));
      FakeFeature *f = self->Find(pkg, feat);
      if (!f || self->refuse == feat) return 0;
      // Any non-zero number enables, while the log keeps the number as given: 2 is logged as "=2".
      f->enabled = on != 0;
      return 1;
    };
    table.feature_set_option = [](void *c, const char *pkg, const char *feat, const char *opt, const char *value) {
      FakeModProvider *self = Self(c);
      self->log.push_back("set " + std::string(pkg) + "/" + feat + "/" + opt + "=" + value);
      FakeOption *o = self->FindOption(pkg, feat, opt);
      if (!o || self->refuse == opt) return 0;
      // Stored as it comes, without a check against the type, the choices or the maximum.
      o->value = value;
      return 1;
    };
  }
  // A copy's table would still point at the original through context.
  FakeModProvider(const FakeModProvider &) = delete;
  FakeModProvider &operator=(const FakeModProvider &) = delete;

  // The pointer leads into the vector, so adding or removing features may leave it dangling.
  FakeFeature *Find(const std::string &pkg, const std::string &feat) {
    for (FakeFeature &f : features)
      if (f.package == pkg && f.id == feat) return &f;
    return nullptr;
  }
  FakeOption *FindOption(const std::string &pkg, const std::string &feat, const std::string &opt) {
    FakeFeature *f = Find(pkg, feat);
    if (f)
      for (FakeOption &o : f->options)
        if (o.id == opt) return &o;
    return nullptr;
  }

 private:
  static FakeModProvider *Self(void *c) { return static_cast<FakeModProvider *>(c); }
  // Cuts long text to fit and still terminates it: "abcdef" into 5 bytes becomes "abcd".
  static void Put(char *dst, size_t size, const std::string &s) { snprintf(dst, size, "%s", s.c_str()); }
};

}  // namespace skvtest
