// The manifest reader and the shared routines.  Sections of this file:
//   value parsers and small helpers;
//   bounded whole-file read and file digest;
//   the line reader (the sections and keys only these manifests have);
//   the whole-package checks.
// The rules both mod systems share live in util/mod_rules.h.
#include "mods/mod_manifest.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unordered_map>

#include "mods/mod_paths.h"
#include "platform/fs.h"
#include "util/digest.h"
#include "util/rom_file.h"
#include "util/text_util.h"
#include "util/work_steps.h"

namespace DIDEDiroro {

namespace fs = std::filesystem;

// ---------------------------------------------------------------------------
// Value parsers
// ---------------------------------------------------------------------------

static bool is_lower_hex(const std::string &text, size_t length) {
  // Upper-case digits are refused along with a wrong length, so a digest that passes has just one
  // spelling and can be compared as plain text.
  if (text.size() != length) return false;
  for (unsigned char c : text)
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  return true;
}

// Strips an optional pair of quotes, picks the base from the prefix, then adds up the digits. A
// sign, an inner space or other stray character, or a value above 0xFFFFFFFF fails the whole text.
bool parse_hex_u32(const std::string &raw, uint32_t &out) {
  std::string text = trim(raw);
  // A quoted number is unescaped and trimmed a second time, so spaces just inside the quotes do no
  // harm.
  if (!text.empty() && text.front() == '"') {
    std::string inner;
    if (!parse_string(text, inner)) return false;
    text = trim(inner);
  }
  if (text.empty()) return false;
  // The prefix picks the base and where the digits start: "0x1F" starts at index 2 and gives 31,
  // "017" starts at index 1 and gives 15, and "17" stays 17. A lone "0" is too short for the octal
  // case and reads as decimal 0.
  unsigned base = 10;
  size_t i = 0;
  if (text.size() >= 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
    base = 16;
    i = 2;
    // A bare "0x" would skip the digit loop and come out as 0, so it is refused here.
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
    // Letters are decoded whatever the base, so this test is what refuses "1a" as decimal and "08"
    // as octal.
    if (d >= base) return false;
    v = v * base + d;
    if (v > 0xFFFFFFFFu) return false;  // checked every digit, so v never wraps
  }
  // out is written only on success; a refused text leaves the caller's number as it was.
  out = uint32_t(v);
  return true;
}

// Keeps empty pieces: "a,,b" gives "a", "" and "b", and an empty text gives one empty piece. Each
// caller decides whether an empty piece is an error or is skipped.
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

// Shifting the value instead of copying its memory makes the byte order independent of the host.
void put16(std::vector<uint8_t> &bytes, uint16_t value) {
  bytes.push_back(uint8_t(value));
  bytes.push_back(uint8_t(value >> 8));
}

// The low half goes first, so 0x04034B50 is appended as 50 4B 03 04.
void put32(std::vector<uint8_t> &bytes, uint32_t value) {
  put16(bytes, uint16_t(value));
  put16(bytes, uint16_t(value >> 16));
}

void copy_error_text(const std::string &text, char *buffer, size_t size) {
  if (!buffer || size == 0) return;
  // One byte is kept back for the terminator: "abcdef" into a buffer of 4 becomes "abc" and a NUL.
  const size_t n = text.size() < size - 1 ? text.size() : size - 1;
  memcpy(buffer, text.data(), n);
  buffer[n] = 0;
}

// ---------------------------------------------------------------------------
// Files
// ---------------------------------------------------------------------------

static constexpr uint64_t kReadFileMax = 268435456;  // 256 MiB

// Why a read failed, kept apart from any wording so that read_file and read_manifest can each give
// their own text for the same cause.
enum ReadFailure { kReadOk, kReadOpen, kReadTooLarge, kReadShort };

// Through the one bounded reader: a FIFO cannot stall the start, and
// anything but a regular file, or one over the bound, is refused before a
// byte is read.
static ReadFailure read_regular_file(const fs::path &path, std::vector<uint8_t> &bytes, uint64_t max_size) {
  // The reader's own sentence is dropped; the callers build theirs from the ReadFailure value.
  std::string reason;
  // A caller can lower the bound but not raise it above kReadFileMax, because the smaller of the
  // two is passed on.
  if (platform_fs_read_bytes(ModPaths::for_io(path).c_str(), std::min(max_size, kReadFileMax), "a mod file", &bytes,
                             &reason))
    return kReadOk;
  // The cause is taken from errno, so no other call may come between the failed read and this
  // line. Whatever is neither EFBIG nor EIO is reported as a failure to open.
  return errno == EFBIG ? kReadTooLarge : errno == EIO ? kReadShort : kReadOpen;
}

// Callers may pass a null error when they only need the yes or no.
static void set_error(std::string *error, const std::string &text) {
  if (error) *error = text;
}

bool read_file(const fs::path &path, std::vector<uint8_t> &bytes, std::string *error, uint64_t max_size) {
  // Every failure case breaks out to the shared false below; only kReadOk returns true from inside
  // the switch.
  switch (read_regular_file(path, bytes, max_size)) {
    case kReadOk: return true;
    case kReadOpen: set_error(error, "cannot open " + path.string()); break;
    case kReadTooLarge: set_error(error, "archive is too large"); break;
    case kReadShort: set_error(error, "cannot read " + path.string()); break;
  }
  return false;
}

// Hashes an image without its 512-byte header. A length of 33,280 is 32,768 + 512, so the
// remainder is 512 and hashing starts at byte 512; a length of 32,768 leaves remainder 0 and is
// hashed whole. The size test comes first so the subtraction below cannot wrap.
static std::string image_sha256(const uint8_t *bytes, size_t size) {
  size_t skip = size >= 512 && size % 32768 == 512 ? 512 : 0;
  uint8_t digest[32];
  ovmod_sha256_compute(bytes + skip, size - skip, digest);
  return hex32(digest);
}

bool sha256_file(const fs::path &path, std::string &hex, std::string *error) {
  std::vector<uint8_t> bytes;
  // The bytes are hashed as they lie on disk, so an archive gives the archive's digest here;
  // sha256_rom_file is the one that looks inside a ZIP.
  if (!read_file(path, bytes, error)) return false;
  hex = image_sha256(bytes.data(), bytes.size());
  return true;
}

bool sha256_rom_file(const fs::path &path, std::string &hex, std::string *error) {
  // A ZIP archive is read by the program's one ROM reader, from its
  // directory and its one entry, so the digest is the one of the bytes
  // that would run; one the reader refuses has no ROM to give a digest.
  const std::string io = ModPaths::for_io(path).string();
  const char *kind = RomFileArchiveKind(io.c_str());
  // Only a ZIP takes this branch. A file with no archive kind, or with another kind, falls through
  // and is hashed as plain bytes.
  if (kind && strcmp(kind, "ZIP") == 0) {
    size_t size = 0;
    std::string why;
    uint8_t *rom = ReadRomFile(io.c_str(), &size, &why, nullptr);
    if (!rom) {
      if (error) *error = RomRefusalSentence(why);
      return false;
    }
    // The header rule applies to the unpacked ROM as well, so a ROM with the 512 extra bytes gives
    // the same digest zipped or loose.
    hex = image_sha256(rom, size);
    // The reader hands over a C heap block, which must be released with free on this path once the
    // digest is made.
    free(rom);
    return true;
  }
  std::vector<uint8_t> bytes;
  if (!read_file(path, bytes, error)) return false;
  hex = image_sha256(bytes.data(), bytes.size());
  return true;
}

// ---------------------------------------------------------------------------
// The line reader: the sections and keys only this runtime's manifests have
// ---------------------------------------------------------------------------

namespace {

using ModRules::fail;
using ModRules::Section;
using ModRules::StringKey;
using Reader = ModRules::Reader<Package>;

// Each of these takes the keys only this runtime's manifests have, then
// the shared ones.
bool top_key(Package &p, const std::string &key, const std::string &value) {
  // string_key answers below 0 when the key is not in the table, and otherwise 1 for a stored
  // value or another result for a bad one. Only "not in the table" moves on to the shared keys, so
  // a bad value for a known key fails at once.
  const StringKey keys[] = {{"source_name", &p.source_name}, {"source_url", &p.source_url}};
  const int r = ModRules::string_key(keys, key, value);
  return (r >= 0 ? r : ModRules::top_key(p, key, value)) == 1;
}

// Tries the string table, then the shared feature keys, then the keys handled below. A result of 0
// or more from either of the first two is final.
bool feature_key(Feature &f, const std::string &key, const std::string &value) {
  const StringKey keys[] = {{"author", &f.author}, {"source_name", &f.source_name}, {"source_url", &f.source_url}};
  int r = ModRules::string_key(keys, key, value);
  if (r < 0) r = ModRules::feature_key(f, key, value);
  if (r >= 0) return r == 1;
  if (key == "presentation_only") return parse_bool(value, f.presentation_only);
  if (key == "experimental") return parse_bool(value, f.experimental);
  if (key == "distinct_options") {
    // The list starts empty, so a value given earlier is replaced and not extended.
    f.distinct_options.clear();
    std::string s;
    if (!parse_string(value, s)) return false;
    for (const std::string &raw : split(s, ',')) {
      const std::string id = trim(raw);
      // Empty pieces are not skipped here: "a,b," yields a third, empty id, which fails valid_id
      // and with it the whole line.
      if (!valid_id(id)) return false;
      // A repeated id is refused, otherwise "a,a" would pass the minimum of two below.
      for (const std::string &earlier : f.distinct_options)
        if (earlier == id) return false;
      f.distinct_options.push_back(id);
    }
    // Fewer than two options leave nothing to be distinct from. Whether the ids name real choice
    // options is checked by check_distinct_options, since those options may be declared further
    // down the manifest.
    return f.distinct_options.size() >= 2;
  }
  return false;
}

bool resource_key(Resource &r, const std::string &key, const std::string &value) {
  const StringKey keys[] = {{"identity", &r.identity},
                            {"normalized_sha1", &r.normalized_sha1},
                            {"normalized_sha256", &r.normalized_sha256},
                            {"shared_key", &r.shared_key}};
  const int found = ModRules::string_key(keys, key, value);
  return (found >= 0 ? found : ModRules::resource_key(r, key, value)) == 1;
}

// "address=value" with both numbers within their limits.
bool address_value(const std::string &text, uint32_t max_address, uint32_t &address, uint8_t &value) {
  // Splits at the first '='; a second one ends up in the value text and makes parse_hex_u32 refuse
  // it. With a limit of 0x1FFFF, "0x1F=2" gives address 31 and value 2, while "0x20000=2" is
  // refused.
  const size_t eq = text.find('=');
  if (eq == std::string::npos) return false;
  uint32_t a, v;
  if (!parse_hex_u32(text.substr(0, eq), a) || a > max_address) return false;
  if (!parse_hex_u32(text.substr(eq + 1), v) || v > 0xFF) return false;
  // Both outputs are set only after both numbers have passed, so a bad value does not leave a new
  // address beside an old value.
  address = a;
  value = uint8_t(v);
  return true;
}

bool variant_key(Variant &v, const std::string &key, const std::string &value) {
  const StringKey keys[] = {{"feature", &v.feature},
                            {"id", &v.id},
                            {"display_name", &v.display_name},
                            {"module", &v.module},
                            {"save_namespace", &v.save_namespace},
                            {"selector_group", &v.selector_group},
                            {"source_rom", &v.source_rom},
                            {"patch", &v.patch}};
  const int r = ModRules::string_key(keys, key, value);
  if (r >= 0) return r == 1;
  std::string s;
  if (key == "selector_order") return parse_int(value, v.selector_order);
  if (key == "selector_wram") {
    // has_selector is set only once the pair is stored, so the flag vouches for both fields; 0 is
    // a valid address and could not serve as "not given".
    if (!parse_string(value, s) || !address_value(s, 0x1FFFF, v.selector_address, v.selector_value)) return false;
    v.has_selector = true;
    return true;
  }
  if (key == "boot_pokes") {
    v.boot_pokes.clear();
    if (!parse_string(value, s)) return false;
    for (const std::string &raw : split(s, ',')) {
      const std::string piece = trim(raw);
      // Unlike distinct_options, empty pieces are skipped, so a trailing comma or an empty string
      // is accepted; an empty string leaves no pokes.
      if (piece.empty()) continue;
      BootPoke poke;
      // The count is tested before the new entry is added, so eight pokes are accepted and a ninth
      // fails the line. Addresses go up to 24 bits.
      if (v.boot_pokes.size() >= 8 || !address_value(piece, 0xFFFFFF, poke.address, poke.value)) return false;
      v.boot_pokes.push_back(poke);
    }
    return true;
  }
  if (key == "boot_entry") {
    uint32_t a;
    // The flag beside the address exists because 0 is an accepted entry address.
    if (!parse_hex_u32(value, a) || a > 0xFFFFFF) return false;
    v.boot_entry = a;
    v.has_boot_entry = true;
    return true;
  }
  return false;
}

bool patch_key(LegacyPatch &p, const std::string &key, const std::string &value) {
  const StringKey keys[] = {{"feature", &p.feature}, {"id", &p.id}, {"file", &p.file}, {"target_sha256", &p.target_sha256}};
  // Patches have no shared keys to fall back on, so a key outside this table is an error.
  return ModRules::string_key(keys, key, value) == 1;
}

// Sends a key to the record opened last, which is why the section must change only together with a
// new element in its list: back() on an empty list is undefined.
bool section_key(Reader &r, const std::string &key, const std::string &value) {
  Package &p = r.pkg;
  switch (r.section) {
    case Section::top: return top_key(p, key, value);
    case Section::feature: return feature_key(p.features.back(), key, value);
    case Section::resource: return resource_key(p.resources.back(), key, value);
    case Section::variant: return variant_key(p.variants.back(), key, value);
    case Section::patch: return patch_key(p.patches.back(), key, value);
    default: return ModRules::shared_section_key(r, key, value) == 1;
  }
}

bool section_header(Reader &r, const std::string &name, std::string *error) {
  // A negative answer means the name is not one of the shared sections; 1 means opened, and any
  // other answer is a failure that must not be retried as a variant or patch.
  const int opened = ModRules::open_section(r, name, valid_id, error);
  if (opened >= 0) return opened == 1;
  Package &p = r.pkg;
  if (name == "variant") {
    // The empty record is added before the section is switched, so the keys that follow have an
    // element to fill.
    p.variants.emplace_back();
    r.section = Section::variant;
  } else if (name == "patch") {
    p.patches.emplace_back();
    r.section = Section::patch;
  } else {
    return ModRules::unsupported_section(name, error);
  }
  return true;
}

// ---------------------------------------------------------------------------
// Whole-package checks
// ---------------------------------------------------------------------------

bool check_distinct_options(const Package &p, std::string *error) {
  // The map holds pointers into p.options, which stay valid because the package is const and is
  // not resized during the check.
  std::unordered_map<std::string, const Option *> options;  // (feature, id) -> the first such option
  for (const Option &o : p.options) {
    WorkStep();
    // The length prefix keeps the joined key unambiguous: feature "ab" with id "c" becomes
    // "2:abc", while "a" with "bc" becomes "1:abc". emplace leaves an existing entry alone, so the
    // first option wins.
    options.emplace(std::to_string(o.feature.size()) + ':' + o.feature + o.id, &o);
  }
  for (const Feature &f : p.features)
    for (const std::string &id : f.distinct_options) {
      WorkStep();
      auto it = options.find(std::to_string(f.id.size()) + ':' + f.id + id);
      if (it == options.end() || it->second->type != OptionType::choice)
        return fail(error, "distinct_options must name choice options in the same feature: " + QuotedText(id));
    }
  return true;
}

// Checks each resource in declaration order and fills in what the manifest left out, which is why
// the package is not const here.
bool check_resources(Package &p, const ModRules::SeenKeys &features, std::string *error) {
  ModRules::SeenKeys declared;
  for (size_t i = 0; i < p.resources.size(); i++) {
    Resource &r = p.resources[i];
    if ((!r.shared_key.empty() && !valid_id(r.shared_key)) ||
        (!r.normalized_sha256.empty() && !valid_sha256(r.normalized_sha256)))
      return fail(error, "manifest has an invalid shared resource key or sha256");
    if (!ModRules::resource_declared(p, i, valid_id, features, declared))
      return fail(error, "manifest has an invalid resource");
    // An empty digest means "not given" and passes; a given one must be 40 lower-case digits for
    // SHA-1.
    if (!r.normalized_sha1.empty() && !is_lower_hex(r.normalized_sha1, 40))
      return fail(error, "manifest has an invalid resource sha1");
    if (!r.sha256.empty() && !valid_sha256(r.sha256)) return fail(error, "manifest has an invalid resource sha256");
    if (r.format == "n64") {
      // Each default is filled only where the manifest gave nothing, and before the shared file
      // defaults run on the same resource.
      if (r.file_patterns.empty()) r.file_patterns = "*.z64,*.v64,*.n64";
      if (r.file_description.empty()) r.file_description = "Nintendo 64 ROM";
    }
    // The two folder formats name no single file, so the file defaults are left off them.
    if (r.format != "directory" && r.format != "folder") ModRules::file_resource_defaults(r);
  }
  return true;
}

bool check_patches(const Package &p, const ModRules::SeenKeys &features, std::string *error) {
  ModRules::SeenKeys seen;
  for (const LegacyPatch &lp : p.patches) {
    // The emptiness test must come first because file[0] is read later in the chain. Any ".." is
    // refused, even inside a name such as "a..b", as is any colon, which covers drive prefixes
    // such as "C:". Patch ids need to be unique only within their feature.
    const bool ok = !lp.file.empty() && lp.file.find("..") == std::string::npos && lp.file[0] != '/' &&
                    lp.file[0] != '\\' && lp.file.find(':') == std::string::npos && features.contains(lp.feature) &&
                    valid_id(lp.id) && seen.insert(lp.feature, lp.id);
    if (!ok) return fail(error, "manifest has an invalid patch");
    if (!lp.target_sha256.empty() && !valid_sha256(lp.target_sha256))
      return fail(error, "manifest has an invalid patch target_sha256");
  }
  return true;
}

bool check_variants(Package &p, const ModRules::SeenKeys &features, std::string *error) {
  ModRules::SeenKeys resources, patches, seen;
  // Both lists are indexed before the loop so that a variant may refer to a resource or patch
  // declared after it in the manifest.
  for (const Resource &r : p.resources) resources.insert(r.feature, r.id);
  for (const LegacyPatch &lp : p.patches) patches.insert(lp.feature, lp.id);
  for (Variant &v : p.variants) {
    // The variant id alone is recorded, so it must be unique in the whole package and not just in
    // its feature.
    const bool ok = features.contains(v.feature) && valid_id(v.id) && !v.module.empty() && seen.insert(v.id);
    if (!ok) return fail(error, "manifest has an invalid or duplicate variant");
    // Both names fall back to the id, so neither is empty once the check has passed.
    if (v.display_name.empty()) v.display_name = v.id;
    if (v.save_namespace.empty()) v.save_namespace = v.id;
    // The lookup pairs the variant's own feature with the name, so a resource of the same id under
    // another feature does not count.
    if (!v.source_rom.empty() && !resources.contains(v.feature, v.source_rom))
      return fail(error, "variant '" + QuotedText(v.id) +
                             "' names a source_rom that is not an external_rom of its feature");
    if (!v.patch.empty() && !patches.contains(v.feature, v.patch))
      return fail(error, "variant '" + QuotedText(v.id) + "' names a patch that is not declared by its feature");
  }
  return true;
}

bool check_package(Package &p, std::string *error) {
  const bool version_ok = !p.version.empty();  // any text: the catalog names the folder
  // The order matters: distinct_options is resolved only after the options themselves have passed,
  // and the feature ids are collected after the package fields have. The first failure stops the
  // chain, so error holds that one.
  if (!ModRules::check_package_fields(p, version_ok, valid_id, error) || !ModRules::check_options(p, valid_id, error) ||
      !check_distinct_options(p, error))
    return false;
  const ModRules::SeenKeys features = ModRules::feature_ids(p);
  if (!check_resources(p, features, error) || !check_patches(p, features, error) || !check_variants(p, features, error))
    return false;
  // Only a notice for the log: it is printed after every check has passed and does not change the
  // result.
  if (!p.patches.empty())
    fprintf(stderr,
            "didediroro: package '%s': [[patch]] patched-ROM recompilation is deprecated; reimplement ROM-hack "
            "behavior as stock-ROM mods. Legacy manifest accepted for compatibility.\n",
            p.id.c_str());
  return true;
}

}  // namespace

bool read_manifest_text(const std::string &text, Package &package, std::string *error) {
  // The reader keeps a reference to the package and the current section between lines; the two
  // lambdas share it, so a header line decides where the following keys go.
  Reader r(package);
  const auto header = [&](const std::string &name) { return section_header(r, name, error); };
  const auto key = [&](const std::string &k, const std::string &v) { return section_key(r, k, v); };
  size_t line_number = 0, start = 0;
  // A final newline does not count as another line: for "a\n" the end is 1, start becomes 2 and
  // the loop stops. An empty text skips the loop and goes straight to the checks, which then see
  // an empty version.
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    line_number++;
    if (!ModRules::read_line(text.substr(start, end - start), line_number, error, header, key)) return false;
    start = end + 1;
  }
  // The end of the text closes the last section too, so leave_plugin_section runs here before the
  // package is judged as a whole.
  return ModRules::leave_plugin_section(r, valid_id, error) && check_package(package, error);
}

bool read_manifest(const fs::path &path, Package &package, std::string *error) {
  std::vector<uint8_t> bytes;
  // Real manifests are a few KB.
  constexpr uint64_t kManifestMax = uint64_t(1) << 20;
  switch (read_regular_file(path, bytes, kManifestMax)) {
    case kReadOk: break;
    case kReadOpen: return fail(error, "cannot open manifest: " + path.string());
    case kReadTooLarge: return fail(error, "manifest is too large: " + path.string());
    case kReadShort: return fail(error, "cannot read " + path.string());
  }
  // Building the string from iterators keeps embedded NUL bytes, so the line reader sees the full
  // text and not just the part before the first NUL.
  return read_manifest_text(std::string(bytes.begin(), bytes.end()), package, error);
}

}  // namespace DIDEDiroro
