// A mod provider table over an in-test catalogue for the Mods view's panes:
// packages with versions and options, features with every row field the
// panes read, diagnostics, refusals by id and a log of every editing call.
// Entries can be taken away (null) to test the panes' fallbacks.
#pragma once

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "mods/mod_provider.h"

namespace mstest {

// One option, used by packages and features alike. The value is kept as text whatever the type,
// and nothing checks it against the type or the choices.
struct FOption {
  std::string id, label, group, value, description;
  int type = 0;
  std::vector<std::pair<std::string, std::string>> choices;  // value, label
};

// Feat finds an entry by package and id together. The package need not exist in
// FakeMods::packages: package_name and version are filled in by the test, not copied from an
// FPackage.
struct FFeature {
  std::string package, id, name, group, author, description, package_name, status, source_name, source_url;
  std::string version = "1.0";
  bool enabled = false;
  int channel = 0;
  // These reach the row under other names: attention as needs_attention, concealed as
  // hidden_engine_setting, quick as quick_mod and camera as camera_controls.
  bool attention = false, concealed = false, quick = false, camera = false;
  std::vector<FOption> options;
  std::vector<OvraneLauncherCModDiagnostic> diagnostics;
};

// version should equal one of versions, because version_get marks the selected entry by comparing
// the two. If none matches, no version is reported as selected.
struct FPackage {
  std::string id, name, author, description, license, status, source_url;
  std::vector<std::string> versions = {"1.0"};
  std::string version = "1.0";
  bool enabled = false, removable = true, attention = false;
  std::vector<FOption> options;
};

// Tests fill the public lists directly and the table reads them on every call, so a change shows
// at the next call. The editing entries write to the log before they decide anything, so refused
// calls are logged too.
class FakeMods {
 public:
  std::vector<FFeature> features;
  std::vector<FPackage> packages;
  std::vector<OvraneLauncherCModDiagnostic> catalog;
  std::string refuse;  // feature, package or option id whose change fails
  std::string error = "refused by the test";
  std::vector<std::string> log;
  // Public so that a test can hand its address to the launcher or set single entries to null.
  OvraneLauncherCModProvider table{};

  FakeMods() {
    // The entries are lambdas without captures, since they must convert to plain function
    // pointers. This pointer is their only way back to the object.
    table.context = this;
    // Returns the fixed text whether or not a call has failed. The pointer stays good only until
    // error is changed or the object dies.
    table.last_error = [](void *c) { return S(c)->error.c_str(); };
    table.package_count = [](void *c) { return int(S(c)->packages.size()); };
    table.package_get = [](void *c, int i, OvraneLauncherCModPackage *r) {
      auto &ps = S(c)->packages;
      // The negative check comes before the cast to size_t, which would turn -1 into a huge index.
      // A refused index leaves the caller's record untouched.
      if (i < 0 || i >= int(ps.size())) return 0;
      *r = OvraneLauncherCModPackage{};
      const FPackage &p = ps[size_t(i)];
      Put(r->id, p.id), Put(r->name, p.name), Put(r->author, p.author), Put(r->description, p.description);
      Put(r->license, p.license), Put(r->status, p.status), Put(r->version, p.version);
      Put(r->source_url, p.source_url);
      r->enabled = p.enabled, r->removable = p.removable, r->needs_attention = p.attention;
      // Bounds the indexes that option_get accepts: with 3 options, 0 to 2 are answered and 3
      // returns 0.
      r->option_count = int(p.options.size());
      return 1;
    };
    table.option_get = [](void *c, const char *pkg, int i, OvraneLauncherCModOption *r) {
      FPackage *p = S(c)->Pkg(pkg);
      if (!p || i < 0 || i >= int(p->options.size())) return 0;
      return Fill(p->options[size_t(i)], r);
    };
    table.choice_get = [](void *c, const char *pkg, const char *opt, int i, OvraneLauncherCModChoice *r) {
      FPackage *p = S(c)->Pkg(pkg);
      if (!p) return 0;
      // Looks at the package's own options only. An unknown option and an index past its choices
      // both end in the 0 below.
      for (FOption &o : p->options)
        if (o.id == opt && i >= 0 && i < int(o.choices.size())) {
          *r = OvraneLauncherCModChoice{};
          Put(r->value, o.choices[size_t(i)].first), Put(r->label, o.choices[size_t(i)].second);
          return 1;
        }
      return 0;
    };
    table.version_count = [](void *c, const char *pkg) {
      FPackage *p = S(c)->Pkg(pkg);
      return p ? int(p->versions.size()) : 0;
    };
    table.version_get = [](void *c, const char *pkg, int i, OvraneLauncherCModVersion *r) {
      FPackage *p = S(c)->Pkg(pkg);
      if (!p || i < 0 || i >= int(p->versions.size())) return 0;
      *r = OvraneLauncherCModVersion{};
      Put(r->version, p->versions[size_t(i)]);
      r->selected = p->versions[size_t(i)] == p->version;
      return 1;
    };
    // The version is only logged: removing looks at 1.0 drops the whole looks entry, even if it
    // lists 2.0 as well. An unknown id removes nothing and still returns 1. Pointers taken earlier
    // from Pkg are no longer valid after an erase.
    table.remove_package = [](void *c, const char *pkg, const char *version) {
      FakeMods *s = S(c);
      s->log.push_back("remove " + std::string(pkg) + "@" + version);
      if (s->refuse == pkg) return 0;
      for (size_t i = 0; i < s->packages.size(); i++)
        if (s->packages[i].id == pkg) s->packages.erase(s->packages.begin() + long(i));
      return 1;
    };
    // Logs the number as passed, for example "package looks=1", while the stored flag is reduced
    // to true or false. An unknown or refused package keeps its state and returns 0.
    table.set_enabled = [](void *c, const char *pkg, int on) {
      FakeMods *s = S(c);
      s->log.push_back("package " + std::string(pkg) + "=" + std::to_string(on));
      FPackage *p = s->Pkg(pkg);
      if (!p || s->refuse == pkg) return 0;
      p->enabled = on != 0;
      return 1;
    };
    // Records the request but leaves FPackage::version alone, so version_get goes on reporting the
    // old selection until the test changes it.
    table.select_version = [](void *c, const char *pkg, const char *version) {
      S(c)->log.push_back("version " + std::string(pkg) + "@" + version);
      return 1;
    };
    // Here refuse is compared with the option id, not the package. The new value goes to the log
    // only; the stored option keeps its old one.
    table.set_option = [](void *c, const char *pkg, const char *opt, const char *value) {
      FakeMods *s = S(c);
      s->log.push_back("option " + std::string(pkg) + "/" + opt + "=" + value);
      return s->refuse == opt ? 0 : 1;
    };
    table.feature_count = [](void *c) { return int(S(c)->features.size()); };
    table.feature_get = [](void *c, int i, OvraneLauncherCModFeature *r) {
      auto &fs = S(c)->features;
      if (i < 0 || i >= int(fs.size())) return 0;
      *r = OvraneLauncherCModFeature{};
      const FFeature &f = fs[size_t(i)];
      Put(r->package_id, f.package), Put(r->id, f.id), Put(r->name, f.name), Put(r->group, f.group);
      Put(r->author, f.author), Put(r->description, f.description), Put(r->package_name, f.package_name);
      Put(r->status, f.status), Put(r->source_name, f.source_name), Put(r->source_url, f.source_url);
      Put(r->package_version, f.version);
      r->enabled = f.enabled, r->channel = f.channel, r->needs_attention = f.attention;
      r->hidden_engine_setting = f.concealed, r->quick_mod = f.quick, r->camera_controls = f.camera;
      r->option_count = int(f.options.size());
      return 1;
    };
    table.feature_option_get = [](void *c, const char *pkg, const char *feat, int i, OvraneLauncherCModOption *r) {
      FFeature *f = S(c)->Feat(pkg, feat);
      if (!f || i < 0 || i >= int(f->options.size())) return 0;
      return Fill(f->options[size_t(i)], r);
    };
    // refuse is compared with the feature id alone, so features sharing that id in different
    // packages are all refused.
    table.feature_enable = [](void *c, const char *pkg, const char *feat, int on) {
      FakeMods *s = S(c);
      s->log.push_back("enable " + std::string(pkg) + "/" + feat + "=" + std::to_string(on));
      FFeature *f = s->Feat(pkg, feat);
      if (!f || s->refuse == feat) return 0;
      f->enabled = on != 0;
      return 1;
    };
    // Only logs, for example "set looks/shine/tone=cold", and reports success without looking the
    // feature up or storing the value.
    table.feature_set_option = [](void *c, const char *pkg, const char *feat, const char *opt, const char *value) {
      S(c)->log.push_back("set " + std::string(pkg) + "/" + feat + "/" + opt + "=" + value);
      return 1;
    };
    // An unknown feature counts as having no diagnostics, so a caller's loop simply does not run.
    table.diagnostic_count = [](void *c, const char *pkg, const char *feat) {
      FFeature *f = S(c)->Feat(pkg, feat);
      return f ? int(f->diagnostics.size()) : 0;
    };
    table.diagnostic_get = [](void *c, const char *pkg, const char *feat, int i, OvraneLauncherCModDiagnostic *r) {
      FFeature *f = S(c)->Feat(pkg, feat);
      if (!f || i < 0 || i >= int(f->diagnostics.size())) return 0;
      *r = f->diagnostics[size_t(i)];
      return 1;
    };
    // These rows belong to the catalogue as a whole, so no package or feature id is asked for.
    table.catalog_diagnostic_count = [](void *c) { return int(S(c)->catalog.size()); };
    table.catalog_diagnostic_get = [](void *c, int i, OvraneLauncherCModDiagnostic *r) {
      auto &d = S(c)->catalog;
      if (i < 0 || i >= int(d.size())) return 0;
      *r = d[size_t(i)];
      return 1;
    };
    // Changes the same flag that feature_get reports as quick_mod, so the next read shows the new
    // state.
    table.set_quick_mod = [](void *c, const char *pkg, const char *feat, int shown) {
      FakeMods *s = S(c);
      s->log.push_back("quick " + std::string(pkg) + "/" + feat + "=" + std::to_string(shown));
      FFeature *f = s->Feat(pkg, feat);
      if (!f || s->refuse == feat) return 0;
      f->quick = shown != 0;
      return 1;
    };
  }
  // A copy's table would still carry the context pointer of the object it was copied from, so its
  // entries would read and edit the wrong lists.
  FakeMods(const FakeMods &) = delete;
  FakeMods &operator=(const FakeMods &) = delete;

  // Returns the first match, or null. The pointer leads into the vector, so adding or removing
  // features can invalidate it.
  FFeature *Feat(const std::string &pkg, const std::string &id) {
    for (FFeature &f : features)
      if (f.package == pkg && f.id == id) return &f;
    return nullptr;
  }
  FPackage *Pkg(const std::string &id) {
    for (FPackage &p : packages)
      if (p.id == id) return &p;
    return nullptr;
  }
  // Every call asked for since the last look, then forgotten.
  std::vector<std::string> Take() {
    std::vector<std::string> out;
    // Swapping with an empty vector hands over the entries in call order and leaves the log empty
    // in one step.
    out.swap(log);
    return out;
  }

  // The array size is deduced, so a bare pointer does not compile. Text that is too long is cut
  // and still terminated: "abcd" into a char[4] becomes "abc". Public because Diagnostic below
  // uses it too.
  template <size_t N>
  static void Put(char (&dst)[N], const std::string &s) {
    snprintf(dst, N, "%s", s.c_str());
  }

 private:
  static FakeMods *S(void *c) { return static_cast<FakeMods *>(c); }
  // Shared by option_get and feature_option_get, which check the index first. It always returns 1,
  // so they can return its result directly.
  static int Fill(const FOption &o, OvraneLauncherCModOption *r) {
    *r = OvraneLauncherCModOption{};
    // An option without a label shows its id, so tests can leave the label out.
    Put(r->id, o.id), Put(r->label, o.label.empty() ? o.id : o.label), Put(r->group, o.group);
    Put(r->value, o.value), Put(r->description, o.description);
    r->type = o.type;
    r->choice_count = int(o.choices.size());
    return 1;
  }
};

// Builds a row for FFeature::diagnostics or FakeMods::catalog. The fields are fixed arrays, so Put
// cuts long text to fit, and arguments left out give empty strings.
inline OvraneLauncherCModDiagnostic Diagnostic(int kind, const std::string &message, const std::string &code = "",
                                               const std::string &related_package = "",
                                               const std::string &related_feature = "") {
  OvraneLauncherCModDiagnostic d{};
  FakeMods::Put(d.message, message), FakeMods::Put(d.code, code);
  FakeMods::Put(d.related_package, related_package), FakeMods::Put(d.related_feature, related_feature);
  d.kind = kind;
  return d;
}

}  // namespace mstest
