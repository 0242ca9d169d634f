// The manifest reader.  Sections of this file: the id and value rules and
// lookups; the section tables (one function per section); the reader loop
// with plugin binding; the completion checks.
#include "modcore/manifest.h"

#include <cstdio>

#include "modcore/files.h"

namespace OvraneMod {

namespace fs = std::filesystem;

// ---------------------------------------------------------------------------
// Rules and lookups
// ---------------------------------------------------------------------------

bool valid_id(const std::string &text) {
  if (text.empty() || text.size() > 96 || text.front() == '.' || text.back() == '.') return false;
  for (unsigned char c : text)
    if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' || c == '_' || c == '-')) return false;
  const std::string stem = text.substr(0, text.find('.'));
  if (stem == "con" || stem == "prn" || stem == "aux" || stem == "nul") return false;
  if (stem.size() == 4 && (stem.compare(0, 3, "com") == 0 || stem.compare(0, 3, "lpt") == 0) && stem[3] >= '1' &&
      stem[3] <= '9')
    return false;
  return true;
}

static bool set_message(std::string *message, const std::string &text) {
  if (message) *message = text;
  return false;
}

bool validate_option_value(const Option &option, const std::string &value, std::string *message) {
  switch (option.type) {
    case OptionType::boolean:
      if (value == "true" || value == "false") return true;
      return set_message(message, option.label + " must be true or false");
    case OptionType::choice:
      for (const OptionChoice &c : option.choices)
        if (c.value == value) return true;
      return set_message(message, option.label + " has an unknown choice");
    case OptionType::integer: break;
  }
  int64_t v;
  // value - min in unsigned arithmetic: both may lie anywhere in the signed
  // range, and the signed difference could overflow.
  if (parse_int(value, v) && option.min <= v && v <= option.max && option.step > 0 &&
      (uint64_t(v) - uint64_t(option.min)) % uint64_t(option.step) == 0)
    return true;
  return set_message(message, option.label + " is outside its allowed range");
}

bool resource_is_directory(const Resource &resource) {
  return resource.format == "directory" || resource.format == "folder";
}

const Feature *find_feature(const Package &package, const std::string &feature_id) {
  for (const Feature &f : package.features)
    if (f.id == feature_id) return &f;
  return nullptr;
}

const Option *find_option(const Package &package, const std::string &feature_id, const std::string &option_id) {
  for (const Option &o : package.options)
    if (o.feature == feature_id && o.id == option_id) return &o;
  return nullptr;
}

// ---------------------------------------------------------------------------
// Section tables
// ---------------------------------------------------------------------------

namespace {

enum class Section { top, target, feature, option, choice, plugin, resource };

struct Reader {
  explicit Reader(Package &p) : pkg(p) {}
  Package &pkg;
  Section section = Section::top;
  std::string plugin_feature, plugin_id;  // the pending plugin declaration
};

struct StringKey {
  const char *key;
  std::string *field;
};

// 1 stored, 0 the value is no string, -1 not a string key of the table.
template <size_t N>
int string_key(const StringKey (&keys)[N], const std::string &key, const std::string &value) {
  for (const StringKey &k : keys)
    if (key == k.key) return parse_string(value, *k.field) ? 1 : 0;
  return -1;
}

bool top_key(Package &p, const std::string &key, const std::string &value) {
  const StringKey keys[] = {{"id", &p.id},         {"version", &p.version},         {"name", &p.name},
                            {"author", &p.author}, {"description", &p.description}, {"license", &p.license}};
  const int r = string_key(keys, key, value);
  if (r >= 0) return r == 1;
  std::string s;
  if (key == "format_version") {
    int64_t v;
    if (!parse_int(value, v) || v != 1) return false;
    p.format_version = 1;
    return true;
  }
  if (key == "resolver") return parse_string(value, s) && s == "declarative";
  if (key == "save_compatibility") return parse_string(value, s);
  return false;
}

bool feature_key(Feature &f, const std::string &key, const std::string &value) {
  const StringKey keys[] = {
      {"id", &f.id}, {"name", &f.name}, {"description", &f.description}, {"group", &f.group}};
  const int r = string_key(keys, key, value);
  if (r >= 0) return r == 1;
  if (key == "default_enabled") return parse_bool(value, f.default_enabled);
  std::string s;
  if (key == "requires") return parse_string(value, s) && ModText::parse_requirements(s, f.requires_);
  if (key == "channel") {
    if (!parse_string(value, f.channel)) return false;
    return f.channel == "stable" || f.channel == "experimental" || f.channel == "developer";
  }
  return false;
}

bool option_key(Option &o, const std::string &key, const std::string &value) {
  const StringKey keys[] = {{"feature", &o.feature},
                            {"id", &o.id},
                            {"label", &o.label},
                            {"description", &o.description},
                            {"group", &o.group}};
  const int r = string_key(keys, key, value);
  if (r >= 0) return r == 1;
  std::string s;
  if (key == "type") {
    if (!parse_string(value, s)) return false;
    if (s == "boolean") o.type = OptionType::boolean;
    else if (s == "choice") o.type = OptionType::choice;
    else if (s == "integer") o.type = OptionType::integer;
    else return false;
    return true;
  }
  if (key == "default") {
    bool b;
    int64_t v;
    if (parse_string(value, s)) o.default_value = s;
    else if (parse_bool(value, b)) o.default_value = b ? "true" : "false";
    else if (parse_int(value, v)) o.default_value = std::to_string(v);  // 007 becomes 7
    else return false;
    return true;
  }
  if (key == "min") return parse_int(value, o.min);
  if (key == "max") return parse_int(value, o.max);
  if (key == "step") return parse_int(value, o.step);
  return false;
}

bool resource_key(Resource &res, const std::string &key, const std::string &value) {
  const StringKey keys[] = {{"feature", &res.feature},
                            {"id", &res.id},
                            {"label", &res.label},
                            {"description", &res.description},
                            {"format", &res.format},
                            {"sha256", &res.sha256},
                            {"file_patterns", &res.file_patterns},
                            {"file_description", &res.file_description}};
  const int r = string_key(keys, key, value);
  if (r >= 0) return r == 1;
  if (key == "size") {
    int64_t v;
    if (!parse_int(value, v) || v <= 0) return false;
    res.size = v;
    return true;
  }
  if (key == "required") return parse_bool(value, res.required);
  return false;
}

bool section_key(Reader &r, const std::string &key, const std::string &value) {
  Package &p = r.pkg;
  switch (r.section) {
    case Section::top: return top_key(p, key, value);
    case Section::target:
      if (key == "game_id") return parse_string(value, p.targets.back().game_id);
      if (key == "rom_sha256") return parse_string(value, p.targets.back().rom_sha256);
      return false;
    case Section::feature: return feature_key(p.features.back(), key, value);
    case Section::option: return option_key(p.options.back(), key, value);
    case Section::choice: {
      OptionChoice &c = p.options.back().choices.back();
      if (key == "value") return parse_string(value, c.value);
      if (key == "label") return parse_string(value, c.label);
      return false;
    }
    case Section::plugin:
      if (key == "feature") return parse_string(value, r.plugin_feature);
      if (key == "id") return parse_string(value, r.plugin_id);
      return false;
    case Section::resource: return resource_key(p.resources.back(), key, value);
  }
  return false;
}

bool fail(std::string *error, const std::string &text) {
  if (error) *error = text;
  return false;
}

// The pending plugin declaration joins a feature declared above it; an
// empty declaration is dropped.
bool bind_plugin(Reader &r) {
  if (r.plugin_feature.empty() && r.plugin_id.empty()) return true;
  if (!valid_id(r.plugin_id)) return false;
  for (Feature &f : r.pkg.features) {
    if (f.id != r.plugin_feature) continue;
    f.plugins.push_back(r.plugin_id);
    r.plugin_feature.clear();
    r.plugin_id.clear();
    return true;
  }
  return false;
}

bool section_header(Reader &r, const std::string &name, std::string *error) {
  if (r.section == Section::plugin && !bind_plugin(r)) return fail(error, "plugin has an invalid feature or id");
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
    return fail(error, "unsupported manifest section [[" + name + "]]");
  }
  return true;
}

// ---------------------------------------------------------------------------
// Completion checks
// ---------------------------------------------------------------------------

bool check_options(const Package &p, std::string *error) {
  for (size_t i = 0; i < p.options.size(); i++) {
    const Option &o = p.options[i];
    bool ok = find_feature(p, o.feature) && valid_id(o.id) && !o.label.empty();
    for (size_t j = 0; ok && j < i; j++)
      if (p.options[j].feature == o.feature && p.options[j].id == o.id) ok = false;
    if (!ok) return fail(error, "manifest has an invalid option");
    std::string message;
    if (!validate_option_value(o, o.default_value, &message)) return fail(error, message);
    if (o.type != OptionType::choice) continue;
    ok = !o.choices.empty();
    for (const OptionChoice &c : o.choices)
      if (c.value.empty() || c.label.empty()) ok = false;
    if (!ok) return fail(error, "choice option has no valid choices");
  }
  return true;
}

bool check_resources(Package &p, std::string *error) {
  for (size_t i = 0; i < p.resources.size(); i++) {
    Resource &r = p.resources[i];
    bool ok = find_feature(p, r.feature) && valid_id(r.id) && !r.label.empty();
    for (size_t j = 0; ok && j < i; j++)
      if (p.resources[j].feature == r.feature && p.resources[j].id == r.id) ok = false;
    if (!ok) return fail(error, "manifest has an invalid resource");
    if (!r.sha256.empty() && !valid_sha256(r.sha256)) return fail(error, "manifest has an invalid resource sha256");
    if (!r.format.empty() && r.format != "file") {
      if (!resource_is_directory(r)) return fail(error, "resource format must be file or directory");
      if (!r.sha256.empty()) return fail(error, "directory resources cannot declare a file hash");
      continue;  // a folder gets no file-dialog defaults
    }
    if (r.file_patterns.empty()) r.file_patterns = "*";
    if (r.file_description.empty()) r.file_description = "Owner resource";
  }
  return true;
}

bool check_package(Package &p, std::string *error) {
  if (p.format_version != 1 || !valid_id(p.id) || !valid_id(p.version) || p.name.empty() || p.targets.empty() ||
      p.features.empty())
    return fail(error, "manifest is missing required package fields");
  for (const Target &t : p.targets)
    if (t.game_id.empty() || !valid_sha256(t.rom_sha256)) return fail(error, "manifest has an invalid target");
  for (size_t i = 0; i < p.features.size(); i++) {
    const Feature &f = p.features[i];
    bool ok = valid_id(f.id) && !f.name.empty();
    for (size_t j = 0; ok && j < i; j++)
      if (p.features[j].id == f.id) ok = false;
    if (!ok) return fail(error, "manifest has an invalid or duplicate feature");
  }
  return check_options(p, error) && check_resources(p, error);
}

bool read_lines(FILE *file, Reader &r, std::string *error) {
  std::string raw, first, second;
  for (size_t line_number = 1; next_line(file, raw); line_number++) {
    switch (ModText::split_line(raw, first, second)) {
      case ModText::LineKind::empty: break;
      case ModText::LineKind::header:
        if (!section_header(r, first, error)) return false;
        break;
      case ModText::LineKind::other: return fail(error, "invalid manifest line " + std::to_string(line_number));
      case ModText::LineKind::pair:
        if (!section_key(r, first, second))
          return fail(error, "invalid or unsupported manifest field '" + first + "' on line " +
                                 std::to_string(line_number));
        break;
    }
  }
  if (r.section == Section::plugin && !bind_plugin(r)) return fail(error, "plugin has an invalid feature or id");
  return true;
}

}  // namespace

bool read_manifest(const fs::path &path, Package &package, std::string *error) {
  FileHandle file = open_regular_file(path);
  if (!file) return fail(error, "cannot open manifest: " + path.string());
  Reader r(package);
  return read_lines(file.get(), r, error) && check_package(package, error);
}

}  // namespace OvraneMod
