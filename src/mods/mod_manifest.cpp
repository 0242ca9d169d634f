// The manifest reader and the shared routines.  Sections of this file:
//   value parsers and small helpers;
//   bounded whole-file read and file digest;
//   option-value check;
//   the line reader (sections and keys);
//   the whole-package checks.
#include "mods/mod_manifest.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "mods/mod_paths.h"
#include "platform/fs.h"
#include "util/digest.h"
#include "util/rom_file.h"
#include "util/text_util.h"

namespace DIDEDiroro {

namespace fs = std::filesystem;

// ---------------------------------------------------------------------------
// Value parsers
// ---------------------------------------------------------------------------

bool valid_id(const std::string &text) {
  if (text.empty() || text.size() > 96 || text.front() == '.' || text.back() == '.') return false;
  for (unsigned char c : text)
    if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' || c == '_' || c == '-')) return false;
  return true;
}

static bool is_lower_hex(const std::string &text, size_t length) {
  if (text.size() != length) return false;
  for (unsigned char c : text)
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  return true;
}

bool parse_hex_u32(const std::string &raw, uint32_t &out) {
  std::string text = trim(raw);
  if (!text.empty() && text.front() == '"') {
    std::string inner;
    if (!parse_string(text, inner)) return false;
    text = trim(inner);
  }
  if (text.empty()) return false;
  unsigned base = 10;
  size_t i = 0;
  if (text.size() >= 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
    base = 16;
    i = 2;
    if (i >= text.size()) return false;
  } else if (text.size() >= 2 && text[0] == '0') {
    base = 8;
    i = 1;
  }
  uint64_t v = 0;
  for (; i < text.size(); i++) {
    const char c = text[i];
    unsigned d;
    if (c >= '0' && c <= '9') d = unsigned(c - '0');
    else if (c >= 'a' && c <= 'f') d = unsigned(c - 'a' + 10);
    else if (c >= 'A' && c <= 'F') d = unsigned(c - 'A' + 10);
    else return false;
    if (d >= base) return false;
    v = v * base + d;
    if (v > 0xFFFFFFFFu) return false;  // checked every digit, so v never wraps
  }
  out = uint32_t(v);
  return true;
}

static std::vector<std::string> split(const std::string &text, char sep) {
  std::vector<std::string> pieces;
  size_t start = 0;
  for (;;) {
    const size_t at = text.find(sep, start);
    pieces.push_back(text.substr(start, at == std::string::npos ? std::string::npos : at - start));
    if (at == std::string::npos) return pieces;
    start = at + 1;
  }
}

std::string hex32(const uint8_t *bytes) { return ModText::hex_lower(bytes, 32); }

void put16(std::vector<uint8_t> &bytes, uint16_t value) {
  bytes.push_back(uint8_t(value));
  bytes.push_back(uint8_t(value >> 8));
}

void put32(std::vector<uint8_t> &bytes, uint32_t value) {
  put16(bytes, uint16_t(value));
  put16(bytes, uint16_t(value >> 16));
}

void copy_error_text(const std::string &text, char *buffer, size_t size) {
  if (!buffer || size == 0) return;
  const size_t n = text.size() < size - 1 ? text.size() : size - 1;
  memcpy(buffer, text.data(), n);
  buffer[n] = 0;
}

// ---------------------------------------------------------------------------
// Files
// ---------------------------------------------------------------------------

static constexpr uint64_t kReadFileMax = 268435456;  // 256 MiB

enum ReadFailure { kReadOk, kReadOpen, kReadTooLarge, kReadShort };

// O_NONBLOCK keeps a FIFO from stalling the start; anything but a regular
// file is then refused before a byte is read.
static ReadFailure read_regular_file(const fs::path &path, std::vector<uint8_t> &bytes) {
  bytes.clear();
  const int fd = g_platform_fs.open(ModPaths::for_io(path).c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC, 0);
  if (fd < 0) return kReadOpen;
  struct stat st;
  ReadFailure result = kReadOk;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) result = kReadOpen;
  else if (st.st_size < 0 || uint64_t(st.st_size) > kReadFileMax) result = kReadTooLarge;
  if (result == kReadOk) {
    bytes.resize(size_t(st.st_size));
    size_t got = 0;
    while (got < bytes.size()) {
      const ssize_t n = g_platform_fs.read(fd, bytes.data() + got, bytes.size() - got);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      got += size_t(n);
    }
    if (got < bytes.size()) result = kReadShort;
  }
  g_platform_fs.close(fd);
  if (result != kReadOk) bytes.clear();
  return result;
}

static void set_error(std::string *error, const std::string &text) {
  if (error) *error = text;
}

bool read_file(const fs::path &path, std::vector<uint8_t> &bytes, std::string *error) {
  switch (read_regular_file(path, bytes)) {
    case kReadOk: return true;
    case kReadOpen: set_error(error, "cannot open " + path.string()); break;
    case kReadTooLarge: set_error(error, "archive is too large"); break;
    case kReadShort: set_error(error, "cannot read " + path.string()); break;
  }
  return false;
}

static std::string image_sha256(const uint8_t *bytes, size_t size) {
  size_t skip = size >= 512 && size % 32768 == 512 ? 512 : 0;
  uint8_t digest[32];
  ovmod_sha256_compute(bytes + skip, size - skip, digest);
  return hex32(digest);
}

bool sha256_file(const fs::path &path, std::string &hex, std::string *error) {
  std::vector<uint8_t> bytes;
  if (!read_file(path, bytes, error)) return false;
  hex = image_sha256(bytes.data(), bytes.size());
  return true;
}

bool sha256_rom_file(const fs::path &path, std::string &hex, std::string *error) {
  std::vector<uint8_t> bytes;
  if (!read_file(path, bytes, error)) return false;
  const char *kind = ArchiveKindOf(bytes.data(), bytes.size());
  if (kind && strcmp(kind, "ZIP") == 0) {
    std::vector<uint8_t> rom;
    std::string why;
    if (ExtractRomFromZip(bytes, rom, &why)) bytes.swap(rom);
  }
  hex = image_sha256(bytes.data(), bytes.size());
  return true;
}

// ---------------------------------------------------------------------------
// Option values
// ---------------------------------------------------------------------------

bool validate_option_value(const Option &option, const std::string &value, std::string *message) {
  switch (option.type) {
    case OptionType::boolean:
      if (value == "true" || value == "false") return true;
      set_error(message, option.label + " must be true or false");
      return false;
    case OptionType::choice:
      for (const OptionChoice &c : option.choices)
        if (c.value == value) return true;
      set_error(message, option.label + " has an unknown choice");
      return false;
    default: break;
  }
  int64_t v;
  // The difference is taken in unsigned arithmetic: min and v may lie
  // anywhere in the 64-bit range.
  if (parse_int(value, v) && option.min <= v && v <= option.max && option.step > 0 &&
      (uint64_t(v) - uint64_t(option.min)) % uint64_t(option.step) == 0)
    return true;
  set_error(message, option.label + " is outside its allowed range");
  return false;
}

// ---------------------------------------------------------------------------
// The line reader
// ---------------------------------------------------------------------------

namespace {

enum class Section { top, target, feature, option, choice, plugin, resource, variant, patch };

struct Reader {
  explicit Reader(Package &p) : pkg(p) {}
  Package &pkg;
  Section section = Section::top;
  std::string plugin_feature, plugin_id;  // the pending [[plugin]]
};

bool has_feature(const Package &pkg, const std::string &id) {
  for (const Feature &f : pkg.features)
    if (f.id == id) return true;
  return false;
}

// Attaches the pending plugin to a feature declared so far.
bool attach_plugin(Reader &r) {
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

bool string_field(const std::string &value, std::string &field) { return parse_string(value, field); }

// The key/field tables of each section: a key names a string field or is
// handled by the section's own code.
struct StringKey {
  const char *key;
  std::string *field;
};

int string_key(const StringKey *keys, size_t count, const std::string &key, const std::string &value) {
  for (size_t i = 0; i < count; i++)
    if (key == keys[i].key) return string_field(value, *keys[i].field) ? 1 : 0;
  return -1;  // not a string key of this section
}

#define STRING_KEYS(...)                                       \
  do {                                                         \
    const StringKey keys[] = {__VA_ARGS__};                    \
    int r_ = string_key(keys, sizeof keys / sizeof *keys, key, value); \
    if (r_ >= 0) return r_ == 1;                               \
  } while (0)

bool top_key(Package &p, const std::string &key, const std::string &value) {
  STRING_KEYS({"id", &p.id}, {"version", &p.version}, {"name", &p.name}, {"author", &p.author},
              {"source_name", &p.source_name}, {"source_url", &p.source_url},
              {"description", &p.description}, {"license", &p.license});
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
  STRING_KEYS({"id", &f.id}, {"name", &f.name}, {"author", &f.author}, {"source_name", &f.source_name},
              {"source_url", &f.source_url}, {"description", &f.description}, {"group", &f.group});
  if (key == "default_enabled") return parse_bool(value, f.default_enabled);
  if (key == "presentation_only") return parse_bool(value, f.presentation_only);
  if (key == "experimental") return parse_bool(value, f.experimental);
  std::string s;
  if (key == "requires") return parse_string(value, s) && parse_requirements(s, f.requires_);
  if (key == "distinct_options") {
    f.distinct_options.clear();
    if (!parse_string(value, s)) return false;
    for (const std::string &raw : split(s, ',')) {
      const std::string id = trim(raw);
      if (!valid_id(id)) return false;
      for (const std::string &earlier : f.distinct_options)
        if (earlier == id) return false;
      f.distinct_options.push_back(id);
    }
    return f.distinct_options.size() >= 2;
  }
  return false;
}

bool option_key(Option &o, const std::string &key, const std::string &value) {
  STRING_KEYS({"feature", &o.feature}, {"id", &o.id}, {"label", &o.label}, {"description", &o.description},
              {"group", &o.group});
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
    else if (parse_int(value, v)) o.default_value = std::to_string(v);
    else return false;
    return true;
  }
  if (key == "min") return parse_int(value, o.min);
  if (key == "max") return parse_int(value, o.max);
  if (key == "step") return parse_int(value, o.step);
  return false;
}

bool resource_key(Resource &r, const std::string &key, const std::string &value) {
  STRING_KEYS({"feature", &r.feature}, {"id", &r.id}, {"label", &r.label}, {"description", &r.description},
              {"format", &r.format}, {"identity", &r.identity}, {"normalized_sha1", &r.normalized_sha1},
              {"sha256", &r.sha256}, {"normalized_sha256", &r.normalized_sha256}, {"shared_key", &r.shared_key},
              {"file_patterns", &r.file_patterns}, {"file_description", &r.file_description});
  if (key == "size") {
    int64_t v;
    if (!parse_int(value, v) || v <= 0) return false;
    r.size = v;
    return true;
  }
  if (key == "required") return parse_bool(value, r.required);
  return false;
}

// "address=value" with both numbers within their limits.
bool address_value(const std::string &text, uint32_t max_address, uint32_t &address, uint8_t &value) {
  const size_t eq = text.find('=');
  if (eq == std::string::npos) return false;
  uint32_t a, v;
  if (!parse_hex_u32(text.substr(0, eq), a) || a > max_address) return false;
  if (!parse_hex_u32(text.substr(eq + 1), v) || v > 0xFF) return false;
  address = a;
  value = uint8_t(v);
  return true;
}

bool variant_key(Variant &v, const std::string &key, const std::string &value) {
  STRING_KEYS({"feature", &v.feature}, {"id", &v.id}, {"display_name", &v.display_name}, {"module", &v.module},
              {"save_namespace", &v.save_namespace}, {"selector_group", &v.selector_group},
              {"source_rom", &v.source_rom}, {"patch", &v.patch});
  std::string s;
  if (key == "selector_order") return parse_int(value, v.selector_order);
  if (key == "selector_wram") {
    if (!parse_string(value, s) || !address_value(s, 0x1FFFF, v.selector_address, v.selector_value)) return false;
    v.has_selector = true;
    return true;
  }
  if (key == "boot_pokes") {
    v.boot_pokes.clear();
    if (!parse_string(value, s)) return false;
    for (const std::string &raw : split(s, ',')) {
      const std::string piece = trim(raw);
      if (piece.empty()) continue;
      BootPoke poke;
      if (v.boot_pokes.size() >= 8 || !address_value(piece, 0xFFFFFF, poke.address, poke.value)) return false;
      v.boot_pokes.push_back(poke);
    }
    return true;
  }
  if (key == "boot_entry") {
    uint32_t a;
    if (!parse_hex_u32(value, a) || a > 0xFFFFFF) return false;
    v.boot_entry = a;
    return true;
  }
  return false;
}

bool patch_key(LegacyPatch &p, const std::string &key, const std::string &value) {
  STRING_KEYS({"feature", &p.feature}, {"id", &p.id}, {"file", &p.file}, {"target_sha256", &p.target_sha256});
  return false;
}

#undef STRING_KEYS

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
    case Section::variant: return variant_key(p.variants.back(), key, value);
    case Section::patch: return patch_key(p.patches.back(), key, value);
  }
  return false;
}

// Fails with the reader's text for the header, or switches the section.
bool section_header(Reader &r, const std::string &name, std::string *error) {
  if (r.section == Section::plugin && !attach_plugin(r)) {
    set_error(error, "plugin has an invalid feature or id");
    return false;
  }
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
    if (p.options.empty()) {
      set_error(error, "option.choice appears before option");
      return false;
    }
    p.options.back().choices.emplace_back();
    r.section = Section::choice;
  } else if (name == "plugin") {
    r.section = Section::plugin;
  } else if (name == "resource" || name == "external_rom") {
    p.resources.emplace_back();
    r.section = Section::resource;
  } else if (name == "variant") {
    p.variants.emplace_back();
    r.section = Section::variant;
  } else if (name == "patch") {
    p.patches.emplace_back();
    r.section = Section::patch;
  } else {
    set_error(error, "unsupported manifest section [[" + name + "]]");
    return false;
  }
  return true;
}

// ---------------------------------------------------------------------------
// Whole-package checks
// ---------------------------------------------------------------------------

bool fail(std::string *error, const std::string &text) {
  set_error(error, text);
  return false;
}

const Option *find_option_of(const Package &p, const std::string &feature, const std::string &id) {
  for (const Option &o : p.options)
    if (o.feature == feature && o.id == id) return &o;
  return nullptr;
}

bool has_resource(const Package &p, const std::string &feature, const std::string &id, size_t before) {
  for (size_t i = 0; i < before && i < p.resources.size(); i++)
    if (p.resources[i].feature == feature && p.resources[i].id == id) return true;
  return false;
}

bool check_options(Package &p, std::string *error) {
  for (size_t i = 0; i < p.options.size(); i++) {
    const Option &o = p.options[i];
    bool ok = has_feature(p, o.feature) && valid_id(o.id) && !o.label.empty();
    for (size_t j = 0; ok && j < i; j++)
      if (p.options[j].feature == o.feature && p.options[j].id == o.id) ok = false;
    if (!ok) return fail(error, "manifest has an invalid option");
    std::string message;
    if (!validate_option_value(o, o.default_value, &message)) return fail(error, message);
    if (o.type == OptionType::choice) {
      ok = !o.choices.empty();
      for (const OptionChoice &c : o.choices)
        if (c.value.empty() || c.label.empty()) ok = false;
      if (!ok) return fail(error, "choice option has no valid choices");
    }
  }
  for (const Feature &f : p.features)
    for (const std::string &id : f.distinct_options) {
      const Option *o = find_option_of(p, f.id, id);
      if (!o || o->type != OptionType::choice)
        return fail(error, "distinct_options must name choice options in the same feature: " + id);
    }
  return true;
}

bool check_resources(Package &p, std::string *error) {
  for (size_t i = 0; i < p.resources.size(); i++) {
    Resource &r = p.resources[i];
    if ((!r.shared_key.empty() && !valid_id(r.shared_key)) ||
        (!r.normalized_sha256.empty() && !valid_sha256(r.normalized_sha256)))
      return fail(error, "manifest has an invalid shared resource key or sha256");
    if (!has_feature(p, r.feature) || !valid_id(r.id) || r.label.empty() || has_resource(p, r.feature, r.id, i))
      return fail(error, "manifest has an invalid resource");
    if (!r.normalized_sha1.empty() && !is_lower_hex(r.normalized_sha1, 40))
      return fail(error, "manifest has an invalid resource sha1");
    if (!r.sha256.empty() && !valid_sha256(r.sha256)) return fail(error, "manifest has an invalid resource sha256");
    if (r.format == "n64") {
      if (r.file_patterns.empty()) r.file_patterns = "*.z64,*.v64,*.n64";
      if (r.file_description.empty()) r.file_description = "Nintendo 64 ROM";
    }
    if (r.format != "directory" && r.format != "folder") {
      if (r.file_patterns.empty()) r.file_patterns = "*";
      if (r.file_description.empty()) r.file_description = "Owner resource";
    }
  }
  return true;
}

bool check_patches(const Package &p, std::string *error) {
  for (size_t i = 0; i < p.patches.size(); i++) {
    const LegacyPatch &lp = p.patches[i];
    bool ok = !lp.file.empty() && lp.file.find("..") == std::string::npos && lp.file[0] != '/' &&
              lp.file[0] != '\\' && lp.file.find(':') == std::string::npos && has_feature(p, lp.feature) &&
              valid_id(lp.id);
    for (size_t j = 0; ok && j < i; j++)
      if (p.patches[j].feature == lp.feature && p.patches[j].id == lp.id) ok = false;
    if (!ok) return fail(error, "manifest has an invalid patch");
    if (!lp.target_sha256.empty() && !valid_sha256(lp.target_sha256))
      return fail(error, "manifest has an invalid patch target_sha256");
  }
  return true;
}

bool check_variants(Package &p, std::string *error) {
  for (size_t i = 0; i < p.variants.size(); i++) {
    Variant &v = p.variants[i];
    bool ok = has_feature(p, v.feature) && valid_id(v.id) && !v.module.empty();
    for (size_t j = 0; ok && j < i; j++)
      if (p.variants[j].id == v.id) ok = false;
    if (!ok) return fail(error, "manifest has an invalid or duplicate variant");
    if (v.display_name.empty()) v.display_name = v.id;
    if (v.save_namespace.empty()) v.save_namespace = v.id;
    if (!v.source_rom.empty() && !has_resource(p, v.feature, v.source_rom, p.resources.size()))
      return fail(error, "variant '" + v.id + "' names a source_rom that is not an external_rom of its feature");
    if (!v.patch.empty()) {
      bool found = false;
      for (const LegacyPatch &lp : p.patches)
        if (lp.feature == v.feature && lp.id == v.patch) found = true;
      if (!found) return fail(error, "variant '" + v.id + "' names a patch that is not declared by its feature");
    }
  }
  return true;
}

bool check_package(Reader &r, std::string *error) {
  Package &p = r.pkg;
  if (!attach_plugin(r)) return fail(error, "plugin has an invalid feature or id");
  if (p.format_version != 1 || !valid_id(p.id) || p.version.empty() || p.name.empty() || p.targets.empty() ||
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
  if (!check_options(p, error) || !check_resources(p, error) || !check_patches(p, error) ||
      !check_variants(p, error))
    return false;
  if (!p.patches.empty())
    fprintf(stderr,
            "didediroro: package '%s': [[patch]] patched-ROM recompilation is deprecated; reimplement ROM-hack "
            "behavior as stock-ROM mods. Legacy manifest accepted for compatibility.\n",
            p.id.c_str());
  return true;
}

}  // namespace

bool read_manifest_text(const std::string &text, Package &package, std::string *error) {
  Reader r(package);
  size_t line_number = 0, start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    line_number++;
    std::string first, second;
    const ModText::LineKind kind = ModText::split_line(text.substr(start, end - start), first, second);
    start = end + 1;
    if (kind == ModText::LineKind::empty) continue;
    if (kind == ModText::LineKind::header) {
      if (!section_header(r, first, error)) return false;
      continue;
    }
    if (kind == ModText::LineKind::other) return fail(error, "invalid manifest line " + std::to_string(line_number));
    if (!section_key(r, first, second))
      return fail(error, "invalid or unsupported manifest field '" + first + "' on line " + std::to_string(line_number));
  }
  return check_package(r, error);
}

bool read_manifest(const fs::path &path, Package &package, std::string *error) {
  std::vector<uint8_t> bytes;
  switch (read_regular_file(path, bytes)) {
    case kReadOk: break;
    case kReadOpen: return fail(error, "cannot open manifest: " + path.string());
    case kReadTooLarge: return fail(error, "archive is too large");
    case kReadShort: return fail(error, "cannot read " + path.string());
  }
  return read_manifest_text(std::string(bytes.begin(), bytes.end()), package, error);
}

}  // namespace DIDEDiroro
