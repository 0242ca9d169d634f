// The mod runtime's launcher provider table.
//
// Map: row helpers, the listing slots (packages, versions, features,
// options, choices, findings, resources), the editing slots, the constant
// table and its two entry points.
//
// The package and feature lists are gathered from the runtime once per
// listing (each count call, and after every edit), with what each row
// shows that would otherwise take a walk over every package (option
// counts, findings, requirement labels): the launcher reads every row each
// frame it draws the mods screen, so a frame costs no more than its rows.
// A row names its package by id and version and is looked up again when
// it is read, so a list outlived by the runtime's packages is rebuilt, not
// followed.  Ids name the version in force of a package.  A call refused for
// a null or unknown argument leaves the last error as it was, so the
// launcher keeps showing the explanation of the last real failure.
#include "mods/mod_provider.h"

#include <cstring>
#include <string>
#include <tuple>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "cpu/coverage.h"
#include "mods/mod_manifest.h"
#include "mods/mod_runtime.h"
#include "mods/mod_runtime_local.h"
#include "mods/mod_state.h"
#include "mods/mod_validate.h"
#include "util/work_steps.h"

namespace DIDEDiroro {

namespace {

template <size_t N>
void put(char (&field)[N], const std::string &text) {
  copy_error_text(text, field, N);
}

template <class Row>
Row *zeroed(Row *row) {
  std::memset(row, 0, sizeof *row);
  return row;
}

// ---------------------------------------------------------------------------
// The listing
// ---------------------------------------------------------------------------

struct FeatureRow {
  std::string package, version;  // the package in force when listed
  size_t feature;                // its index in the package's features
  int option_count;
  bool needs_attention;
  std::string description;  // with one sentence per requirement
};

struct Listing {
  bool built = false;
  std::vector<std::string> packages;  // visible package ids, in order
  std::unordered_map<std::string, int> package_options;
  std::unordered_set<std::string> package_attention;
  std::vector<FeatureRow> features;
};

Listing &listing() {
  static Listing l;
  return l;
}

void forget_listing() { listing() = Listing(); }

std::string finding_key(const std::string &package, const std::string &feature) {
  return std::to_string(package.size()) + ':' + package + feature;
}

// The description with one sentence per requirement after it.
std::string described(const FeatureIndex &index, const Feature &f) {
  std::string text = f.description;
  for (const std::string &ref : f.requires_) {
    text += text.empty() ? "Requires " : " Requires ";
    text += requirement_label(index, ref) + ".";
  }
  return text;
}

const Listing &build_listing() {
  Listing &l = listing();
  l = Listing();
  Runtime &rt = state();
  std::unordered_set<std::string> attention;  // finding_key of each feature with findings
  for (const Diagnostic &d : rt.diagnostics) {
    WorkStep();
    l.package_attention.insert(d.package_id);
    attention.insert(finding_key(d.package_id, d.feature_id));
  }
  for (const Package *p : visible_packages(rt)) l.packages.push_back(p->id);
  const FeatureIndex index(rt);
  for (const Package *p : selected_packages(rt)) {
    std::unordered_map<std::string, int> options;  // feature id -> its options
    for (const Option &o : p->options) {
      WorkStep();
      options[o.feature]++;
    }
    int package_options = 0;
    for (size_t i = 0; i < p->features.size(); i++) {
      WorkStep();
      const Feature &f = p->features[i];
      auto n = options.find(f.id);
      const int count = n == options.end() ? 0 : n->second;
      package_options += count;
      l.features.push_back(
          {p->id, p->version, i, count, attention.count(finding_key(p->id, f.id)) != 0, described(index, f)});
    }
    l.package_options[p->id] = package_options;
  }
  l.built = true;
  return l;
}

const Listing &current_listing() { return listing().built ? listing() : build_listing(); }

// The package a row names, in force as it was listed, with the feature;
// nulls when the runtime has changed under the list since.
std::pair<const Package *, const Feature *> row_in_force(const FeatureRow &row) {
  const Package *p = selected_package(state(), row.package);
  if (!p || p->version != row.version || row.feature >= p->features.size()) return {nullptr, nullptr};
  return {p, &p->features[row.feature]};
}

// The editing slots' common ending: findings for the new selection, no
// error left over from an earlier failure.
int edited() {
  refresh_validation();
  forget_listing();
  state().last_error.clear();
  return 1;
}

// The package in force and one of its features, or nulls.
std::pair<const Package *, const Feature *> in_force(const char *package, const char *feature) {
  if (!package || !feature) return {nullptr, nullptr};
  const Package *p = selected_package(state(), package);
  const Feature *f = p ? find_feature(*p, feature) : nullptr;
  return f ? std::make_pair(p, f) : std::make_pair(nullptr, nullptr);
}

// The index-th element of `items` whose feature is `feature`, manifest order.
template <class T>
const T *nth_of_feature(const std::vector<T> &items, const std::string &feature, int index) {
  if (index < 0) return nullptr;
  for (const T &item : items)
    if (item.feature == feature && index-- == 0) return &item;
  return nullptr;
}

// ---------------------------------------------------------------------------
// Listing slots
// ---------------------------------------------------------------------------

int provider_package_count(void *) {
  return guarded("provider_package_count", 0, [] { return int(build_listing().packages.size()); });
}

int provider_package_get(void *, int index, OvraneLauncherCModPackage *row) {
  return guarded("provider_package_get", 0, [&] {
    const Listing *list = &current_listing();
    if (!row || index < 0 || size_t(index) >= list->packages.size()) return 0;
    const Package *found = selected_package(state(), list->packages[size_t(index)]);
    if (!found) {
      list = &build_listing();  // the packages changed since the list was made
      if (size_t(index) >= list->packages.size()) return 0;
      found = selected_package(state(), list->packages[size_t(index)]);
      if (!found) return 0;
    }
    const Package &p = *found;
    zeroed(row);
    put(row->id, p.id);
    put(row->version, p.version);
    put(row->name, p.name);
    put(row->author, p.author);
    put(row->description, p.description);
    put(row->license, p.license);
    put(row->source_name, p.source_name);
    put(row->source_url, p.source_url);
    row->removable = p.builtin ? 0 : 1;
    // Every feature is asked: the question itself settles a default.
    for (const Feature &f : p.features)
      if (feature_enabled(state(), p, f)) row->enabled = 1;
    auto options = list->package_options.find(p.id);
    row->option_count = options == list->package_options.end() ? 0 : options->second;
    row->needs_attention = list->package_attention.count(p.id) ? 1 : 0;
    put(row->status, row->needs_attention ? "Needs attention" : row->enabled ? "Enabled" : "Installed");
    return 1;
  });
}

int provider_option_get(void *, const char *, int, OvraneLauncherCModOption *) { return 0; }
int provider_choice_get(void *, const char *, const char *, int, OvraneLauncherCModChoice *) { return 0; }

const VersionMap *versions_of(const char *package) {
  if (!package) return nullptr;
  auto it = state().packages.find(package);
  return it == state().packages.end() ? nullptr : &it->second;
}

int provider_version_count(void *, const char *package) {
  return guarded("provider_version_count", 0, [&] {
    const VersionMap *versions = versions_of(package);
    return versions ? int(versions->size()) : 0;
  });
}

int provider_version_get(void *, const char *package, int index, OvraneLauncherCModVersion *row) {
  return guarded("provider_version_get", 0, [&] {
    const VersionMap *versions = versions_of(package);
    if (!versions || !row || index < 0 || size_t(index) >= versions->size()) return 0;
    auto it = versions->begin();
    std::advance(it, index);
    const Package *current = selected_package(state(), package);
    const bool in_force = current && current->version == it->first;
    bool any_on = false;
    if (in_force)
      for (const Feature &f : current->features)
        if (feature_enabled(state(), *current, f)) any_on = true;
    zeroed(row);
    put(row->version, it->first);
    row->selected = in_force ? 1 : 0;
    row->removable = !in_force || !any_on ? 1 : 0;
    return 1;
  });
}

int provider_feature_count(void *) {
  return guarded("provider_feature_count", 0, [] { return int(build_listing().features.size()); });
}

int provider_feature_get(void *, int index, OvraneLauncherCModFeature *row) {
  return guarded("provider_feature_get", 0, [&] {
    const Listing *list = &current_listing();
    if (!row || index < 0 || size_t(index) >= list->features.size()) return 0;
    auto [pp, ff] = row_in_force(list->features[size_t(index)]);
    if (!pp) {
      list = &build_listing();  // the packages changed since the list was made
      if (size_t(index) >= list->features.size()) return 0;
      std::tie(pp, ff) = row_in_force(list->features[size_t(index)]);
      if (!pp) return 0;
    }
    const FeatureRow &listed = list->features[size_t(index)];
    const Package &p = *pp;
    const Feature &f = *ff;
    zeroed(row);
    put(row->id, f.id);
    put(row->package_id, p.id);
    put(row->package_version, p.version);
    put(row->package_name, p.name);
    put(row->name, f.name);
    put(row->author, f.author.empty() ? p.author : f.author);
    put(row->source_name, f.source_name.empty() ? p.source_name : f.source_name);
    put(row->source_url, f.source_url.empty() ? p.source_url : f.source_url);
    put(row->group, f.group);
    put(row->description, listed.description);
    row->enabled = feature_enabled(state(), p, f) ? 1 : 0;
    row->channel = f.experimental ? 1 : 0;
    row->option_count = listed.option_count;
    row->needs_attention = listed.needs_attention ? 1 : 0;
    if (p.builtin) {
      row->hidden_engine_setting = tier2_capture_exposed() ? 0 : 1;
      put(row->status, std::string(row->enabled ? "Capturing" : "Disabled") + " (" +
                           tier2_capture_setting_source() + ")");
    } else {
      put(row->status, row->needs_attention ? "Needs attention" : row->enabled ? "Enabled" : "Disabled");
    }
    return 1;
  });
}

int provider_feature_option_get(void *, const char *package, const char *feature, int index,
                                OvraneLauncherCModOption *row) {
  return guarded("provider_feature_option_get", 0, [&] {
    auto [p, f] = in_force(package, feature);
    const Option *o = p && row ? nth_of_feature(p->options, f->id, index) : nullptr;
    if (!o) return 0;
    zeroed(row);
    put(row->id, o->id);
    put(row->label, o->label);
    put(row->description, o->description);
    put(row->group, o->group);
    put(row->value, option_value(state(), *p, *f, *o));
    put(row->default_value, o->default_value);
    row->type = o->type == OptionType::boolean ? 0 : o->type == OptionType::choice ? 1 : 2;
    row->min = o->min;
    row->max = o->max;
    row->step = o->step;
    row->choice_count = int32_t(o->choices.size());
    return 1;
  });
}

int provider_feature_choice_get(void *, const char *package, const char *feature, const char *option, int index,
                                OvraneLauncherCModChoice *row) {
  return guarded("provider_feature_choice_get", 0, [&] {
    auto [p, f] = in_force(package, feature);
    const Option *o = p && option ? find_option(*p, f->id, option) : nullptr;
    if (!o || !row || index < 0 || size_t(index) >= o->choices.size()) return 0;
    zeroed(row);
    put(row->value, o->choices[size_t(index)].value);
    put(row->label, o->choices[size_t(index)].label);
    return 1;
  });
}

// The current findings of one feature, in the order validation found them.
std::vector<const Diagnostic *> findings_of(const char *package, const char *feature) {
  std::vector<const Diagnostic *> out;
  if (!package || !feature) return out;
  for (const Diagnostic &d : state().diagnostics)
    if (d.package_id == package && d.feature_id == feature) out.push_back(&d);
  return out;
}

int provider_diagnostic_count(void *, const char *package, const char *feature) {
  return guarded("provider_diagnostic_count", 0, [&] { return int(findings_of(package, feature).size()); });
}

int provider_diagnostic_get(void *, const char *package, const char *feature, int index,
                            OvraneLauncherCModDiagnostic *row) {
  return guarded("provider_diagnostic_get", 0, [&] {
    const auto list = findings_of(package, feature);
    if (!row || index < 0 || size_t(index) >= list.size()) return 0;
    const Diagnostic &d = *list[size_t(index)];
    zeroed(row);
    row->kind = 2;
    put(row->code, d.code);
    put(row->message, d.message);
    put(row->related_package, d.related_package);
    put(row->related_feature, d.related_feature);
    return 1;
  });
}

// The packages the catalog scan left out, each named by its manifest file.
int provider_catalog_diagnostic_count(void *) {
  return guarded("provider_catalog_diagnostic_count", 0, [] { return int(state().skipped.size()); });
}

int provider_catalog_diagnostic_get(void *, int index, OvraneLauncherCModDiagnostic *row) {
  return guarded("provider_catalog_diagnostic_get", 0, [&] {
    const std::vector<Diagnostic> &skipped = state().skipped;
    if (!row || index < 0 || size_t(index) >= skipped.size()) return 0;
    const Diagnostic &d = skipped[size_t(index)];
    zeroed(row);
    row->kind = 2;
    put(row->code, d.code);
    put(row->message, d.message);
    return 1;
  });
}

int provider_feature_resource_count(void *, const char *package, const char *feature) {
  return guarded("provider_feature_resource_count", 0, [&] {
    auto [p, f] = in_force(package, feature);
    if (!p) return 0;
    int n = 0;
    for (const Resource &r : p->resources)
      if (r.feature == f->id) n++;
    return n;
  });
}

int provider_feature_resource_get(void *, const char *package, const char *feature, int index,
                                  OvraneLauncherCModResource *row) {
  return guarded("provider_feature_resource_get", 0, [&] {
    auto [p, f] = in_force(package, feature);
    const Resource *r = p && row ? nth_of_feature(p->resources, f->id, index) : nullptr;
    if (!r) return 0;
    const std::string path = resource_path(state(), *p, *f, *r);
    std::string status;
    const bool valid = validate_resource_file(*r, path, &status);
    zeroed(row);
    put(row->id, r->id);
    put(row->label, r->label);
    put(row->description, r->description);
    put(row->path, path);
    put(row->status, status);
    put(row->file_patterns, r->file_patterns);
    put(row->file_description, r->file_description);
    row->required = r->required ? 1 : 0;
    row->valid = valid ? 1 : 0;
    put(row->format, r->format);
    return 1;
  });
}

// ---------------------------------------------------------------------------
// Editing slots
// ---------------------------------------------------------------------------

// Switching on brings the requirements and switches off rivals for a
// plugin; switching off is explicit (the built-in's goes to coverage capture).
void switch_feature(Runtime &rt, const Package &p, const Feature &f, bool on) {
  if (on) enable_with_requirements(rt, p, f, 0);
  else set_feature_enabled(rt, p, f, false);
}

int provider_enable(void *, const char *package, int enabled) {
  return guarded("provider_enable", 0, [&] {
    Runtime &rt = state();
    const Package *p = package ? selected_package(rt, package) : nullptr;
    if (!p) return 0;
    for (const Feature &f : p->features) switch_feature(rt, *p, f, enabled != 0);
    drop_orphaned_dependents(rt);
    return edited();
  });
}

int provider_select(void *, const char *package, const char *version) {
  return guarded("provider_select", 0, [&] {
    if (!package || !version) return 0;
    const VersionMap *versions = versions_of(package);
    if (!versions || !versions->count(version)) {
      state().last_error = "Unknown package version.";
      return 0;
    }
    state().selections[package].version = version;
    return edited();
  });
}

int provider_set_option(void *, const char *, const char *, const char *) {
  return guarded("provider_set_option", 0, [] {
    state().last_error = "Package-level options are not used; edit the feature.";
    return 0;
  });
}

int provider_commit(void *, const char *rom_path) {
  return guarded("provider_commit", 0, [&] {
    forget_listing();
    std::string message;
    if (!mod_runtime_commit(rom_path ? rom_path : "", &message)) {
      state().last_error = message;
      return 0;
    }
    // In force, but gone after a restart: the launcher tells the player.
    if (!state().unsaved.empty()) {
      state().last_error = "This mod choice holds for this session only: " + state().unsaved + ".";
      return kOvraneModCommitSessionOnly;
    }
    state().last_error.clear();
    return 1;
  });
}

const char *provider_error(void *) { return state().last_error.c_str(); }

int provider_feature_enable(void *, const char *package, const char *feature, int enabled) {
  return guarded("provider_feature_enable", 0, [&] {
    auto [p, f] = in_force(package, feature);
    if (!p) return 0;
    Runtime &rt = state();
    switch_feature(rt, *p, *f, enabled != 0);
    drop_orphaned_dependents(rt);
    return edited();
  });
}

int provider_feature_set_option(void *, const char *package, const char *feature, const char *option,
                                const char *value) {
  return guarded("provider_feature_set_option", 0, [&] {
    auto [p, f] = in_force(package, feature);
    const Option *o = p && option && value ? find_option(*p, f->id, option) : nullptr;
    if (!o) return 0;
    std::string message;
    if (!validate_option_value(*o, value, &message)) {
      state().last_error = message;
      return 0;
    }
    package_selection(state(), *p).features[f->id].values[o->id] = value;
    return edited();
  });
}

int provider_feature_resource_set_path(void *, const char *package, const char *feature, const char *resource,
                                       const char *path) {
  return guarded("provider_feature_resource_set_path", 0, [&] {
    auto [p, f] = in_force(package, feature);
    const Resource *r = p && resource && path ? find_resource(*p, f->id, resource) : nullptr;
    if (!r) return 0;
    Runtime &rt = state();
    if (!r->shared_key.empty()) rt.shared_paths[r->shared_key] = path;
    else package_selection(rt, *p).features[f->id].resource_paths[r->id] = path;
    return edited();
  });
}

int provider_install(void *, const char *archive_path) {
  if (!archive_path) return 0;
  return guarded("provider_install", 0, [&] {
    Runtime &rt = state();
    std::string id, version, error;
    if (!install_archive(rt, archive_path, &id, &version, &error, false) || !scan(rt, error)) {
      rt.last_error = error;
      return 0;
    }
    rt.selections[id].version = version;
    return edited();
  });
}

int provider_remove(void *, const char *package, const char *version) {
  if (!package || !version) return 0;
  return guarded("provider_remove", 0, [&] {
    Runtime &rt = state();
    if (const Package *current = selected_package(rt, package)) {
      if (current->builtin) return 0;
      bool any_on = false;
      for (const Feature &f : current->features)
        if (feature_enabled(rt, *current, f)) any_on = true;
      if (current->version == version && any_on) {
        rt.last_error = "Disable this package's features before removing it.";
        return 0;
      }
    }
    // Only a version the catalog lists is deleted, at the folder the scan
    // found it in: the texts come from the launcher, and a version such as
    // "../.." must never become a path.
    const VersionMap *versions = versions_of(package);
    auto it = versions ? versions->find(version) : VersionMap::const_iterator();
    if (!versions || it == versions->end() || it->second.builtin || it->second.directory.empty() ||
        !remove_package_directory(it->second.directory)) {
      rt.last_error = "Cannot remove package version.";
      return 0;
    }
    std::string error;
    if (!scan(rt, error)) {
      rt.last_error = error;
      return 0;
    }
    return edited();
  });
}

// Slots 24 and 28 to 35 stay empty: no online-play commit of its own, no
// catalog findings, no preparation, revision, Quick Mods, progress or import.
const OvraneLauncherCModProvider kProvider = {
    .context = nullptr,
    .package_count = provider_package_count,
    .package_get = provider_package_get,
    .option_get = provider_option_get,
    .choice_get = provider_choice_get,
    .version_count = provider_version_count,
    .version_get = provider_version_get,
    .install_archive = provider_install,
    .remove_package = provider_remove,
    .set_enabled = provider_enable,
    .select_version = provider_select,
    .set_option = provider_set_option,
    .commit = provider_commit,
    .last_error = provider_error,
    .feature_count = provider_feature_count,
    .feature_get = provider_feature_get,
    .feature_option_get = provider_feature_option_get,
    .feature_choice_get = provider_feature_choice_get,
    .feature_enable = provider_feature_enable,
    .feature_set_option = provider_feature_set_option,
    .diagnostic_count = provider_diagnostic_count,
    .diagnostic_get = provider_diagnostic_get,
    .archive_extension = ".snesmod",
    .archive_label = "DIDEDiroro mod package (.snesmod)",
    .commit_netplay = nullptr,
    .resource_count = provider_feature_resource_count,
    .resource_get = provider_feature_resource_get,
    .resource_set_path = provider_feature_resource_set_path,
    .catalog_diagnostic_count = provider_catalog_diagnostic_count,
    .catalog_diagnostic_get = provider_catalog_diagnostic_get,
    .hide_engine_settings = 0,
    .async_commit = 0,
    .prepare = nullptr,
    .revision = nullptr,
    .set_quick_mod = nullptr,
    .commit_with_progress = nullptr,
    .import_resource = nullptr,
};

}  // namespace

const OvraneLauncherCModProvider *mod_runtime_launcher_provider() { return &kProvider; }

}  // namespace DIDEDiroro

extern "C" const OvraneLauncherCModProvider *snes_mod_runtime_launcher_provider_c() {
  return DIDEDiroro::state().initialized ? &DIDEDiroro::kProvider : nullptr;
}
