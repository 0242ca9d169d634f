// The mod runtime's data model: one process-wide Runtime (through state())
// holding the installed package versions, the user's selection and the
// findings of the latest validation.  Private to the mod runtime; nothing
// outside src/mods includes this header.
//
// Every map is ordered by plain byte comparison of its keys (std::less on
// std::string), so versions iterate as text: "1.10.0" before "1.9.0".
// Sequences keep the order in which the manifest or the runtime appended.
// Text is UTF-8 in byte strings.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "util/mod_rules.h"

namespace DIDEDiroro {

// Targets, options and their choices: the records both mod systems declare
// alike (util/mod_rules.h).
using ModRules::Option;
using ModRules::OptionChoice;
using ModRules::OptionType;
using ModRules::Target;

struct Feature {
  std::string id;
  std::string name;
  std::string author;       // empty: the package's
  std::string source_name;  // empty: the package's
  std::string source_url;   // empty: the package's
  std::string description;
  std::string group = "General";
  bool default_enabled = false;
  bool experimental = false;
  bool presentation_only = false;        // may differ between online-play peers
  std::vector<std::string> plugins;      // built-in plugin ids this feature switches on
  std::vector<std::string> requires_;    // "package/feature" references
  std::vector<std::string> distinct_options;  // choice options that must differ pairwise
};

// A [[resource]] or an [[external_rom]]: a file or folder the user supplies.
struct Resource {
  std::string feature;
  std::string id;
  std::string label;
  std::string description;
  std::string format;    // "directory"/"folder" mark a folder, "n64" a Nintendo 64 ROM
  std::string identity;  // e.g. "snes.msu1.pack"
  std::string normalized_sha1;    // 40 hex digits or empty
  std::string normalized_sha256;  // 64 hex digits or empty
  std::string shared_key;         // resources with one key share one chosen path
  std::string file_patterns;      // comma-separated file-dialog patterns
  std::string file_description;
  int64_t size = 0;  // expected bytes, 0 = not given
  bool required = true;
  std::string sha256;
};

struct BootPoke {
  uint32_t address = 0;  // 24-bit guest address
  uint8_t value = 0;
};

struct Variant {
  std::string feature;
  std::string id;
  std::string display_name;    // the id when left empty
  std::string module;          // program module id, non-empty
  std::string save_namespace;  // the id when left empty
  std::string selector_group;
  int64_t selector_order = 0;
  bool has_selector = false;
  uint32_t selector_address = 0;  // WRAM address, 0..0x1FFFF
  uint8_t selector_value = 0;
  std::string source_rom;  // resource id of the same feature; empty = the stock ROM
  std::string patch;       // LegacyPatch id of the same feature; empty = none
  std::vector<BootPoke> boot_pokes;  // at most 8
  uint32_t boot_entry = 0;           // 24-bit ($00:0000 too) when has_boot_entry
  bool has_boot_entry = false;       // false: the normal entry
};

// A deprecated ROM patch.
struct LegacyPatch {
  std::string feature;
  std::string id;
  std::string file;  // relative path inside the package
  std::string target_sha256;
};

// One installed package version.  A package that passed the manifest reader
// has a valid id, a version, a name, a target and a feature, unique feature
// ids, unique (feature, id) pairs for options, resources and patches, unique
// variant ids, and every record names a feature it belongs to.
struct Package {
  bool builtin = false;  // the engine-owned package; its feature is coverage capture
  int32_t format_version = 0;
  std::string id;
  std::string version;
  std::string name;
  std::string author;
  std::string source_name;
  std::string source_url;
  std::string description;
  std::string license;
  std::filesystem::path directory;  // packages/<id>/<version>
  std::vector<Target> targets;
  std::vector<Feature> features;
  std::vector<Option> options;
  std::vector<Resource> resources;
  std::vector<Variant> variants;
  std::vector<LegacyPatch> patches;
};

struct FeatureSelection {
  bool enabled = false;
  // Set by the user or by state.toml; while false, enabled follows the
  // feature's default_enabled.
  bool explicit_ = false;
  std::map<std::string, std::string> values;          // option id -> value
  std::map<std::string, std::string> resource_paths;  // resource id -> path
};

struct PackageSelection {
  std::string version;  // empty until first consulted
  std::map<std::string, FeatureSelection> features;
};

struct Diagnostic {
  std::string package_id;
  std::string feature_id;
  std::string related_package;
  std::string related_feature;
  std::string code;  // kind prefix and subject
  std::string message;
};

typedef void ModActivateFn();

struct ResolvedPlugin {
  std::string plugin_id;
  std::string package_id;
  std::string feature_id;
  ModActivateFn *activate = nullptr;
};

struct RegisteredPlugin {
  ModActivateFn *activate = nullptr;
  bool presentation = false;  // changes presentation only
};

using VersionMap = std::map<std::string, Package>;

struct Runtime {
  std::filesystem::path root;  // packages/, state.toml and staging live below it
  std::string game_id;
  std::string rom_sha256;
  std::map<std::string, VersionMap> packages;  // id -> version -> package
  std::map<std::string, PackageSelection> selections;
  std::map<std::string, PackageSelection> saved_selections;  // taken when a temporary adoption begins
  bool temporary = false;  // online-play adoption in force: state.toml keeps the user's own choices
  std::map<std::string, std::string> shared_paths;  // shared key -> path
  bool valid = true;
  std::vector<Diagnostic> diagnostics;
  // The packages the last catalog scan left out: code is the manifest file,
  // message why (with its line where the reader knows it).
  std::vector<Diagnostic> skipped;
  std::vector<ResolvedPlugin> plugins;
  bool committed_valid = true;
  std::vector<Diagnostic> committed_diagnostics;
  std::vector<ResolvedPlugin> committed_plugins;  // what plugin activation runs
  // The selection those plugins come from (the one read at start until a
  // commit): what the running game has in force, whatever a refused commit
  // left in `selections`.
  std::map<std::string, PackageSelection> committed_selections;
  std::map<std::string, std::string> committed_shared_paths;
  // Why the last commit's selection is not in state.toml (the file could
  // not be written: a newer format, a folder that cannot be written), so it
  // holds for this session only; empty when it is on disk.
  std::string unsaved;
  std::string last_error;
  bool initialized = false;
  std::string cosmetic_allow;
  std::map<std::string, std::string> digest_cache;  // "id@version" -> archive SHA-256
  std::map<std::string, bool> manifest_only_cache;  // "id@version" -> verdict
};

// The one Runtime, default-constructed on first use, destroyed at exit.
Runtime &state();

}  // namespace DIDEDiroro
