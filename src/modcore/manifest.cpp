// The manifest reader.  Sections of this file: the id rule and lookups; the
// line reader with the keys only the core's manifests have; the completion
// checks.  The rules both mod systems share live in util/mod_rules.h.
#include "modcore/manifest.h"

#include <cerrno>
#include <cstdio>

#include "modcore/files.h"

namespace OvraneMod {

namespace fs = std::filesystem;

// ---------------------------------------------------------------------------
// Rules and lookups
// ---------------------------------------------------------------------------

// Ids become folder names, so a Windows device name before the first '.'
// is refused on top of the shared rule.
static bool device_name(const std::string &text) {
  // Without a '.', find gives npos and substr takes the whole text. "com1.2" has the stem "com1"
  // and is refused, while "com0" and "com10" pass: the digit must be 1 to 9 and the stem exactly
  // four characters.
  const std::string stem = text.substr(0, text.find('.'));
  if (stem == "con" || stem == "prn" || stem == "aux" || stem == "nul") return true;
  return stem.size() == 4 && (stem.compare(0, 3, "com") == 0 || stem.compare(0, 3, "lpt") == 0) && stem[3] >= '1' &&
         stem[3] <= '9';
}

// The shared rule runs first and lets through lower-case letters only, so device_name need not
// look for forms such as "CON".
bool valid_id(const std::string &text) { return ModRules::valid_id(text) && !device_name(text); }

bool resource_is_directory(const Resource &resource) {
  return resource.format == "directory" || resource.format == "folder";
}

const Feature *find_feature(const Package &package, const std::string &feature_id) {
  return ModRules::find_feature(package, feature_id);
}

const Option *find_option(const Package &package, const std::string &feature_id, const std::string &option_id) {
  return ModRules::find_option(package, feature_id, option_id);
}

// ---------------------------------------------------------------------------
// The line reader
// ---------------------------------------------------------------------------

namespace {

using ModRules::fail;
using ModRules::Section;
using Reader = ModRules::Reader<Package>;

// A feature's release channel is the core's own key.
bool feature_key(Feature &f, const std::string &key, const std::string &value) {
  // The shared reader answers in three ways: 1 for a key it took, 0 for a known key with a bad
  // value, negative for a key it does not know. Only the last goes on to the core's own keys.
  const int r = ModRules::feature_key(f, key, value);
  if (r >= 0) return r == 1;
  if (key == "channel") {
    if (!parse_string(value, f.channel)) return false;
    // A refused word is already stored in f.channel by now; the false result makes the caller
    // discard the package.
    return f.channel == "stable" || f.channel == "experimental" || f.channel == "developer";
  }
  return false;
}

bool section_key(Reader &r, const std::string &key, const std::string &value) {
  Package &p = r.pkg;
  switch (r.section) {
    // Comparing with 1 turns both an unknown key and a refused value into false.
    case Section::top: return ModRules::top_key(p, key, value) == 1;
    // Keys go to the feature opened last, so the list must already hold a record when the section
    // is `feature`; back() on an empty list is undefined.
    case Section::feature: return feature_key(p.features.back(), key, value);
    case Section::resource: return ModRules::resource_key(p.resources.back(), key, value) == 1;
    default: return ModRules::shared_section_key(r, key, value) == 1;
  }
}

bool section_header(Reader &r, const std::string &name, std::string *error) {
  const int opened = ModRules::open_section(r, name, valid_id, error);
  // A negative result means the shared rules do not know the section name, and the error then says
  // so; 0 is a known section that was refused.
  return opened >= 0 ? opened == 1 : ModRules::unsupported_section(name, error);
}

// ---------------------------------------------------------------------------
// Completion checks
// ---------------------------------------------------------------------------

bool check_resources(Package &p, std::string *error) {
  const ModRules::SeenKeys features = ModRules::feature_ids(p);
  // Kept outside the loop, so it carries what was declared from one resource to the next.
  ModRules::SeenKeys declared;
  for (size_t i = 0; i < p.resources.size(); i++) {
    Resource &r = p.resources[i];
    if (!ModRules::resource_declared(p, i, valid_id, features, declared))
      return fail(error, "manifest has an invalid resource");
    if (!r.sha256.empty() && !valid_sha256(r.sha256)) return fail(error, "manifest has an invalid resource sha256");
    // An empty format counts as "file" and goes on to the defaults. Any other word must name a
    // folder, and a folder with even a well-formed sha256 is refused, as the digest is that of a
    // single file.
    if (!r.format.empty() && r.format != "file") {
      if (!resource_is_directory(r)) return fail(error, "resource format must be file or directory");
      if (!r.sha256.empty()) return fail(error, "directory resources cannot declare a file hash");
      continue;  // a folder gets no file-dialog defaults
    }
    ModRules::file_resource_defaults(r);
  }
  return true;
}

bool check_package(Package &p, std::string *error) {
  const bool version_ok = valid_id(p.version);  // versions name folders too
  // The && chain stops at the first failed check, so its message is the one left in *error.
  return ModRules::check_package_fields(p, version_ok, valid_id, error) &&
         ModRules::check_options(p, valid_id, error) && check_resources(p, error);
}

bool read_lines(const std::string &text, Reader &r, std::string *error) {
  const auto header = [&](const std::string &name) { return section_header(r, name, error); };
  const auto key = [&](const std::string &k, const std::string &v) { return section_key(r, k, v); };
  std::string raw;
  size_t at = 0;
  // Counts from 1 and includes blank and comment lines, so the number in a message matches the
  // line in an editor.
  for (size_t line_number = 1; next_line(text, at, raw); line_number++)
    if (!ModRules::read_line(raw, line_number, error, header, key)) return false;
  // No header follows the last section to close it, so the end of the text has to do so.
  return ModRules::leave_plugin_section(r, valid_id, error);
}

}  // namespace

bool read_manifest(const fs::path &path, Package &package, std::string *error) {
  std::string text, reason;
  if (!read_text_file(path, kManifestMaxBytes, "a manifest", text, &reason))
    return fail(error, "cannot open manifest: " + path.string() + (errno == EFBIG ? " (" + reason + ")" : ""));
  Reader r(package);
  // The reader fills `package` directly, so a failed read leaves it partly filled. The completion
  // checks wait until every line has been read.
  return read_lines(text, r, error) && check_package(package, error);
}

}  // namespace OvraneMod
