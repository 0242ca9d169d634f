// manifest.toml of the generic mod core: the records a manifest becomes and
// the reader with its checks, plus the id and option-value rules that the
// rest of the core applies too.
//
// The dialect is a strict line format that looks like TOML: '#' outside a
// double-quoted string starts a comment, lines are trimmed and empty ones
// skipped (every physical line is counted for messages), "[[ name ]]" opens
// a section, anything else is key = value split at the first '='.  Keys
// after a header belong to that section; there is no way back to the top.
// Packages come from downloaded archives: a read either ends in one of the
// reader's messages or in a package that passed every check.
//
// Records refer to one another by id text only.  Text is kept as the file's
// bytes (UTF-8 expected, not checked).
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "util/mod_rules.h"
#include "util/mod_text.h"

namespace OvraneMod {

// Targets, options and their choices: the records both mod systems declare
// alike (util/mod_rules.h).
using ModRules::Option;
using ModRules::OptionChoice;
using ModRules::OptionType;
using ModRules::Target;

struct Feature {
  std::string id;
  std::string name;
  std::string description;
  std::string group = "General";
  bool default_enabled = false;
  std::string channel = "stable";      // "stable", "experimental" or "developer"
  std::vector<std::string> plugins;    // trusted plugin ids, from plugin sections
  std::vector<std::string> requires_;  // "package/feature" references
};

// A file or folder the user supplies for a feature ("resource" and
// "external_rom" sections alike).
struct Resource {
  std::string feature;
  std::string id;
  std::string label;
  std::string description;
  std::string format;            // "" or "file": a file; "directory" or "folder": a folder
  std::string sha256;            // "" or the digest the file must have
  std::string file_patterns;     // "*" for a file resource that names none
  std::string file_description;  // "Owner resource" for a file resource that names none
  int64_t size = 0;              // bytes the file must have; 0: not declared
  bool required = true;
};

// One installed package version.
struct Package {
  int32_t format_version = 0;
  std::string id;
  std::string version;
  std::string name;
  std::string author;
  std::string description;
  std::string license;
  std::filesystem::path directory;  // the version folder; set by the catalog scan
  std::vector<Target> targets;
  std::vector<Feature> features;
  std::vector<Option> options;      // of all features, manifest order
  std::vector<Resource> resources;  // of all features, manifest order
};

// Reads `path` into `package` (pass a fresh one).  On false the message goes
// to *error when given, and the package is to be discarded.
bool read_manifest(const std::filesystem::path &path, Package &package, std::string *error);

using ModText::parse_bool;
using ModText::parse_int;
using ModText::parse_string;
using ModText::trim;
using ModText::valid_sha256;

// 1 to 96 bytes of a-z 0-9 - . _, not starting or ending with '.', and no
// Windows device name (con, prn, aux, nul, com1-9, lpt1-9) before the first
// '.', since ids become folder names.
bool valid_id(const std::string &text);

// Whether value suits the option; else *message (when given) gets the label
// followed by " must be true or false", " has an unknown choice" or " is
// outside its allowed range".
using ModRules::validate_option_value;

bool resource_is_directory(const Resource &resource);  // "directory" or "folder"

// First match in manifest order, or null.
const Feature *find_feature(const Package &package, const std::string &feature_id);
const Option *find_option(const Package &package, const std::string &feature_id, const std::string &option_id);

}  // namespace OvraneMod
