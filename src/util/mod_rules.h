// The manifest.toml rules both mod systems apply alike: the records they
// declare the same way, the id and option-value rules, the sections and
// keys both know, plugin binding, the completion checks of targets,
// features and options, and the reader's messages.  Each reader keeps what
// only its own manifests have (sections, keys, checks, where the file comes
// from).  Where the two part on a shared rule the reader passes its own in:
// the id rule (the generic mod core also refuses Windows device names) and
// whether the package version is well formed.
//
// The templates take either system's records; they use only the members
// both declare under the same names and with the same meaning.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "util/mod_text.h"
#include "util/text_util.h"
#include "util/work_steps.h"

namespace ModRules {

// Keys of one or two ids met so far.  A check that would hold each record
// against every earlier one, or look for a feature by a scan, asks here:
// a manifest of thousands of records then costs no more than its size.
class SeenKeys {
 public:
  // True when the key is new (it is then kept).
  bool insert(const std::string &a, const std::string &b = std::string()) {
    WorkStep();
    return keys_.insert(key(a, b)).second;
  }
  bool contains(const std::string &a, const std::string &b = std::string()) const {
    WorkStep();
    return keys_.count(key(a, b)) != 0;
  }

 private:
  // The first id's length first: no two pairs make the same key.
  static std::string key(const std::string &a, const std::string &b) {
    return std::to_string(a.size()) + ':' + a + b;
  }
  std::unordered_set<std::string> keys_;
};

// The ids of the package's features.
template <class Package>
SeenKeys feature_ids(const Package &p) {
  SeenKeys ids;
  for (const auto &f : p.features) ids.insert(f.id);
  return ids;
}

struct Target {
  std::string game_id;
  std::string rom_sha256;  // 64 lower-case hex digits once read
};

enum class OptionType : int { boolean = 0, choice = 1, integer = 2 };

struct OptionChoice {
  std::string value;  // stored
  std::string label;  // displayed
};

// Values of every type are text: "true"/"false", a choice's value, or a
// signed decimal integer.
struct Option {
  std::string feature;  // owning feature id
  std::string id;
  std::string label;  // also the subject of the value messages
  std::string description;
  std::string group;
  OptionType type = OptionType::boolean;
  std::string default_value = "false";
  int64_t min = 0;
  int64_t max = 1;
  int64_t step = 1;  // counted from min
  std::vector<OptionChoice> choices;
};

// 1 to 96 bytes of a-z 0-9 - . _, not starting or ending with '.'.
bool valid_id(const std::string &text);
using IdRule = bool (*)(const std::string &text);

// Whether value suits the option; else *message (when given) gets the label
// followed by " must be true or false", " has an unknown choice" or " is
// outside its allowed range".
bool validate_option_value(const Option &option, const std::string &value, std::string *message);

// *error = text when error is given; always false, so a check can return it.
bool fail(std::string *error, const std::string &text);

// ---------------------------------------------------------------------------
// Keys.  The int results: 1 stored, 0 the value does not read as the key
// demands, -1 not one of the keys the function handles.
// ---------------------------------------------------------------------------

// A key whose value is a string stored as it reads.
struct StringKey {
  const char *key;
  std::string *field;
};
int string_key(const StringKey *keys, size_t count, const std::string &key, const std::string &value);
template <size_t N>
int string_key(const StringKey (&keys)[N], const std::string &key, const std::string &value) {
  return string_key(keys, N, key, value);
}

// The keys both dialects give the top level, a feature and a resource; each
// reader tries its own keys and then these.  format_version must be 1,
// resolver "declarative", save_compatibility any string (neither of the
// last two is stored); a feature's requires list is replaced as a whole; a
// resource's size must be greater than 0.
// format_version, resolver, save_compatibility.
int format_key(int32_t &format_version, const std::string &key, const std::string &value);

template <class Package>
int top_key(Package &p, const std::string &key, const std::string &value) {
  const StringKey keys[] = {{"id", &p.id},         {"version", &p.version},         {"name", &p.name},
                            {"author", &p.author}, {"description", &p.description}, {"license", &p.license}};
  const int r = string_key(keys, key, value);
  return r >= 0 ? r : format_key(p.format_version, key, value);
}

template <class Feature>
int feature_key(Feature &f, const std::string &key, const std::string &value) {
  const StringKey keys[] = {
      {"id", &f.id}, {"name", &f.name}, {"description", &f.description}, {"group", &f.group}};
  const int r = string_key(keys, key, value);
  if (r >= 0) return r;
  std::string s;
  if (key == "default_enabled") return ModText::parse_bool(value, f.default_enabled);
  if (key == "requires") return ModText::parse_string(value, s) && ModText::parse_requirements(s, f.requires_);
  return -1;
}

int size_key(int64_t &size, bool &required, const std::string &key, const std::string &value);  // size, required

template <class Resource>
int resource_key(Resource &res, const std::string &key, const std::string &value) {
  const StringKey keys[] = {{"feature", &res.feature},
                            {"id", &res.id},
                            {"label", &res.label},
                            {"description", &res.description},
                            {"format", &res.format},
                            {"sha256", &res.sha256},
                            {"file_patterns", &res.file_patterns},
                            {"file_description", &res.file_description}};
  const int r = string_key(keys, key, value);
  return r >= 0 ? r : size_key(res.size, res.required, key, value);
}

// The pending plugin declaration: its section appends nothing until it is
// bound to a feature declared above it.
struct PendingPlugin {
  std::string feature, id;
};

// The whole key sets of these sections; false for any other key.
bool target_key(Target &target, const std::string &key, const std::string &value);
bool option_key(Option &option, const std::string &key, const std::string &value);
bool choice_key(OptionChoice &choice, const std::string &key, const std::string &value);
bool plugin_key(PendingPlugin &plugin, const std::string &key, const std::string &value);

// ---------------------------------------------------------------------------
// The line reader
// ---------------------------------------------------------------------------

// variant and patch: sections only the mod runtime's manifests have.
enum class Section { top, target, feature, option, choice, plugin, resource, variant, patch };

template <class Package>
struct Reader {
  explicit Reader(Package &p) : pkg(p) {}
  Package &pkg;
  Section section = Section::top;
  PendingPlugin plugin;
  // The first feature of each id among the first `features_indexed`; a
  // plugin section follows the features it names, which are whole by then.
  std::unordered_map<std::string, size_t> feature_at;
  size_t features_indexed = 0;
};

// The pending declaration joins the feature it names; an empty one is
// dropped.  False when no feature declared so far has that id or the plugin
// id fails the rule.
template <class Package>
bool bind_plugin(Reader<Package> &r, IdRule valid_id) {
  PendingPlugin &plugin = r.plugin;
  if (plugin.feature.empty() && plugin.id.empty()) return true;
  if (!valid_id(plugin.id)) return false;
  auto &features = r.pkg.features;
  for (; r.features_indexed < features.size(); r.features_indexed++) {
    WorkStep();
    r.feature_at.emplace(features[r.features_indexed].id, r.features_indexed);
  }
  WorkStep();
  auto it = r.feature_at.find(plugin.feature);
  if (it == r.feature_at.end()) return false;
  features[it->second].plugins.push_back(plugin.id);
  plugin = PendingPlugin();
  return true;
}

// Binds the pending plugin when a plugin section is being left (by a header
// or the end of the file).
template <class Package>
bool leave_plugin_section(Reader<Package> &r, IdRule valid_id, std::string *error) {
  if (r.section != Section::plugin || bind_plugin(r, valid_id)) return true;
  return fail(error, "plugin has an invalid feature or id");
}

// A header: leaves a plugin section, then opens the sections both know.
// 1 opened, 0 failed with *error set, -1 none of them (the plugin section
// has then been left; the caller opens its own or fails with
// unsupported_section).
template <class Package>
int open_section(Reader<Package> &r, const std::string &name, IdRule valid_id, std::string *error) {
  if (!leave_plugin_section(r, valid_id, error)) return 0;
  Package &p = r.pkg;
  if (name == "target") {
    p.targets.emplace_back();
    r.section = Section::target;
  } else if (name == "feature") {
    p.features.emplace_back();
    r.section = Section::feature;
  } else if (name == "option") {
    p.options.emplace_back();
    r.section = Section::option;
  } else if (name == "option.choice") {
    if (p.options.empty()) return fail(error, "option.choice appears before option");
    p.options.back().choices.emplace_back();
    r.section = Section::choice;
  } else if (name == "plugin") {
    r.section = Section::plugin;
  } else if (name == "resource" || name == "external_rom") {
    p.resources.emplace_back();
    r.section = Section::resource;
  } else {
    return -1;
  }
  return 1;
}

bool unsupported_section(const std::string &name, std::string *error);

// The keys of the sections whose keys both take alike (target, option,
// option choice, plugin); -1 in any other section.
template <class Package>
int shared_section_key(Reader<Package> &r, const std::string &key, const std::string &value) {
  Package &p = r.pkg;
  switch (r.section) {
    case Section::target: return target_key(p.targets.back(), key, value);
    case Section::option: return option_key(p.options.back(), key, value);
    case Section::choice: return choice_key(p.options.back().choices.back(), key, value);
    case Section::plugin: return plugin_key(r.plugin, key, value);
    default: return -1;
  }
}

// One physical line, numbered from 1: a header goes to header(name), a key
// line to key(key, value).  False ends the read, with *error set by header
// or here.
template <class Header, class Key>
bool read_line(const std::string &raw, size_t line_number, std::string *error, Header &&header, Key &&key) {
  std::string first, second;
  switch (ModText::split_line(raw, first, second)) {
    case ModText::LineKind::empty: return true;
    case ModText::LineKind::header: return header(first);
    case ModText::LineKind::other: return fail(error, "invalid manifest line " + std::to_string(line_number));
    case ModText::LineKind::pair:
      if (key(first, second)) return true;
      return fail(error, "invalid or unsupported manifest field '" + QuotedText(first) + "' on line " +
                             std::to_string(line_number));
  }
  return true;
}

// ---------------------------------------------------------------------------
// Completion checks
// ---------------------------------------------------------------------------

// First match in manifest order, or null.  Each is a scan: a check over
// every record asks SeenKeys instead.
template <class Package>
auto find_feature(const Package &p, const std::string &id) -> decltype(p.features.data()) {
  for (const auto &f : p.features) {
    WorkStep();
    if (f.id == id) return &f;
  }
  return nullptr;
}
template <class Package>
const Option *find_option(const Package &p, const std::string &feature_id, const std::string &option_id) {
  for (const Option &o : p.options) {
    WorkStep();
    if (o.feature == feature_id && o.id == option_id) return &o;
  }
  return nullptr;
}
template <class Package>
bool has_feature(const Package &p, const std::string &id) {
  return find_feature(p, id) != nullptr;
}

// The package fields, then every target and feature.  version_ok is the
// caller's version rule applied.
template <class Package>
bool check_package_fields(const Package &p, bool version_ok, IdRule valid_id, std::string *error) {
  if (p.format_version != 1 || !valid_id(p.id) || !version_ok || p.name.empty() || p.targets.empty() ||
      p.features.empty())
    return fail(error, "manifest is missing required package fields");
  for (const Target &t : p.targets)
    if (t.game_id.empty() || !ModText::valid_sha256(t.rom_sha256)) return fail(error, "manifest has an invalid target");
  SeenKeys seen;
  for (const auto &f : p.features)
    if (!valid_id(f.id) || f.name.empty() || !seen.insert(f.id))
      return fail(error, "manifest has an invalid or duplicate feature");
  return true;
}

// Every option in order: owner, id, label, uniqueness of (feature, id), its
// default by the option-value rule, and a choice option's choices.
template <class Package>
bool check_options(const Package &p, IdRule valid_id, std::string *error) {
  const SeenKeys features = feature_ids(p);
  SeenKeys seen;
  for (const Option &o : p.options) {
    if (!features.contains(o.feature) || !valid_id(o.id) || o.label.empty() || !seen.insert(o.feature, o.id))
      return fail(error, "manifest has an invalid option");
    std::string message;
    if (!validate_option_value(o, o.default_value, &message)) return fail(error, message);
    if (o.type != OptionType::choice) continue;
    bool ok = !o.choices.empty();
    for (const OptionChoice &c : o.choices)
      if (c.value.empty() || c.label.empty()) ok = false;
    if (!ok) return fail(error, "choice option has no valid choices");
  }
  return true;
}

// Resource i names a feature of the package (one of `features`), has a
// valid id and a label, and no earlier resource has its (feature, id): the
// caller passes the resources in order with one `seen` for all of them.
// Else the caller fails with "manifest has an invalid resource".
template <class Package>
bool resource_declared(const Package &p, size_t i, IdRule valid_id, const SeenKeys &features, SeenKeys &seen) {
  const auto &r = p.resources[i];
  return features.contains(r.feature) && valid_id(r.id) && !r.label.empty() && seen.insert(r.feature, r.id);
}

// A file resource's dialog defaults.
template <class Resource>
void file_resource_defaults(Resource &r) {
  if (r.file_patterns.empty()) r.file_patterns.push_back('*');
  if (r.file_description.empty()) r.file_description = "Owner resource";
}

}  // namespace ModRules
