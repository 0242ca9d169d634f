/*
 * Converts a context's selections to and from TOML-like text, and rebuilds the active context
 * around them. Reading goes one line at a time: a block header clears the remembered ids, later
 * key lines set them again, and each accepted value goes straight into context.selections. Key
 * order inside a block therefore matters, and the writer puts ids first. Initialisation scans the
 * catalog before reading, because a resource block without a feature id is resolved through it,
 * and validates last, over the finished selections.
 */
#include "modcore/state_file.h"

#include <system_error>

#include "modcore/catalog.h"
#include "modcore/files.h"
#include "modcore/validate.h"

namespace OvraneMod {

namespace fs = std::filesystem;

namespace {

enum class Block { none, package, feature, values, resource };

struct StateReader {
  explicit StateReader(Runtime &rt) : context(rt) {}
  Runtime &context;
  Block block = Block::none;
  // Ids named so far in the current block; empty means not named yet, and keys that depend on a
  // missing id are dropped.
  std::string package_id, feature_id, resource_id;

  // Both accessors create missing entries through operator[], so callers check for empty ids
  // first; otherwise an entry with an empty id would appear in the selections.
  PackageSelection &package() { return context.selections[package_id]; }
  FeatureSelection &feature() { return package().features[feature_id]; }

  // A resource named without feature_id belongs to the first feature of the
  // package in effect that declares a resource of that id.
  void find_owner() {
    const Package *pkg = selected_package(context, package_id);
    if (!pkg) return;
    // Feature order decides, not resource order: with features a, b and resource r declared first
    // for b and then for a, the owner is a. Without a match feature_id stays empty and the block's
    // path is dropped.
    for (const Feature &f : pkg->features)
      for (const Resource &r : pkg->resources)
        if (r.feature == f.id && r.id == resource_id) {
          feature_id = f.id;
          feature();
          return;
        }
  }

  // The keys that name the block's package and feature create their
  // selections.
  void take_package(const std::string &id) {
    package_id = id;
    package();
  }
  void take_feature(const std::string &id) {
    feature_id = id;
    // An id ahead of package_id is only remembered here; the selection is then created by a later
    // key such as enabled.
    if (!package_id.empty()) feature();
  }

  void key(const std::string &key, const std::string &value) {
    std::string s;
    bool b;
    switch (block) {
      case Block::none: return;  // format_version is not checked
      case Block::package:
        if (key == "id" && parse_string(value, s)) {
          take_package(s);
        } else if (key == "version" && !package_id.empty() && parse_string(value, s)) {
          package().version = s;
        }
        return;
      case Block::feature:
        if (key == "package_id" && parse_string(value, s)) {
          take_package(s);
        } else if (key == "id" && parse_string(value, s)) {
          take_feature(s);
        } else if (key == "enabled" && !package_id.empty() && !feature_id.empty() && parse_bool(value, b)) {
          FeatureSelection &f = feature();
          f.enabled = b;
          // Marks the flag as the user's choice; without it feature_enabled would overwrite the
          // value with the catalog default.
          f.explicit_ = true;
        }
        return;
      case Block::values:
        // The key is the option id, taken as written without unquoting. A repeated key replaces
        // the earlier value.
        if (!package_id.empty() && !feature_id.empty() && parse_string(value, s)) feature().values[key] = s;
        return;
      case Block::resource:
        if (key == "package_id" && parse_string(value, s)) {
          take_package(s);
        } else if (key == "feature_id" && parse_string(value, s)) {
          take_feature(s);
        } else if (key == "id" && parse_string(value, s)) {
          resource_id = s;
          if (package_id.empty()) return;
          if (feature_id.empty()) find_owner();
          // Creates an entry with an empty path, or keeps a path already stored under that id.
          // Until a path line follows, resource_path gives the same result as for a missing entry.
          if (!feature_id.empty()) feature().resources[resource_id];
        } else if (key == "path" && !package_id.empty() && !feature_id.empty() && !resource_id.empty() &&
                   parse_string(value, s)) {
          feature().resources[resource_id] = s;
        }
        return;
    }
  }

  void line(const std::string &text) {
    Block header = Block::none;
    if (text == "[[package]]") header = Block::package;
    else if (text == "[[feature]]") header = Block::feature;
    else if (text == "[[resource]]") header = Block::resource;
    if (header != Block::none) {
      block = header;
      package_id.clear();
      feature_id.clear();
      resource_id.clear();
      return;
    }
    // The ids are kept, so the values go to the feature block just above. Straight after a package
    // block feature_id is empty, and the values are dropped.
    if (text == "[feature.values]") {
      block = Block::values;
      return;
    }
    // Splits at the first equals sign only, so a quoted value such as "a=b" stays whole.
    const size_t eq = text.find('=');
    if (eq == std::string::npos) return;  // unknown headers leave the block as it was
    key(trim(text.substr(0, eq)), trim(text.substr(eq + 1)));
  }
};

}  // namespace

bool read_state_file(Runtime &context, const fs::path &path, std::string *why) {
  std::string text;
  if (!read_text_file(path, kStateFileMaxBytes, "a mod state file", text, why)) return false;
  StateReader reader(context);
  std::string raw;
  size_t at = 0;
  while (next_line(text, at, raw)) {
    // Comments go before the trim, so blanks in front of one go too and the header comparisons in
    // line() can be exact. This text hides the file's text only inside the loop body; next_line
    // still walks the outer one.
    const std::string text = trim(ModText::strip_comment(raw));
    if (!text.empty()) reader.line(text);
  }
  return true;
}

std::string state_file_text(const Runtime &context) {
  std::string out = "format_version = 1\n";
  for (const auto &[id, package] : context.selections)
    out += "\n[[package]]\nid = " + quote_toml(id) + "\nversion = " + quote_toml(package.version) + "\n";
  for (const auto &[package_id, package] : context.selections) {
    for (const auto &[feature_id, feature] : package.features) {
      // The flag is written for every feature entry, chosen or defaulted, and reads back as an
      // explicit choice.
      out += "\n[[feature]]\npackage_id = " + quote_toml(package_id) + "\nid = " + quote_toml(feature_id) +
             "\nenabled = " + (feature.enabled ? "true" : "false") + "\n";
      if (!feature.values.empty()) {
        out += "\n[feature.values]\n";
        for (const auto &[option_id, value] : feature.values) out += option_id + " = " + quote_toml(value) + "\n";
      }
      for (const auto &[resource_id, path] : feature.resources) {
        if (path.empty()) continue;
        out += "\n[[resource]]\npackage_id = " + quote_toml(package_id) + "\nfeature_id = " +
               quote_toml(feature_id) + "\nid = " + quote_toml(resource_id) + "\npath = " + quote_toml(path) +
               "\n";
      }
    }
  }
  return out;
}

bool mod_runtime_initialize(const fs::path &root, const std::string &game_id, const std::string &rom_sha256,
                            std::string *error) {
  Runtime &context = state();
  // Must come before the context is replaced, while the old activation's state is still there to
  // be reset.
  reset_activation(context);
  Runtime fresh;
  fresh.registered = std::move(context.registered);
  fresh.reset_callbacks = std::move(context.reset_callbacks);
  context = std::move(fresh);
  context.root = root;
  context.game_id = game_id;
  context.rom_sha256 = rom_sha256;
  const auto failed = [&](const std::string &message) {
    context.error = message;
    if (error) *error = context.error;
    return false;
  };
  if (game_id.empty() || !valid_sha256(rom_sha256)) return failed("Invalid mod target identity");
  std::string message;
  if (!scan(context, &message)) return failed(message);
  // read_state_file merges into what is present, so the map is emptied first. A missing file then
  // leaves an empty selection and is no failure.
  context.selections.clear();
  const fs::path state_path = root / "state.toml";
  std::error_code ec;
  // Any entry of that name counts, a dangling link included: it then fails
  // to open rather than passing for an empty selection.
  std::string why;
  if (fs::exists(fs::symlink_status(state_path, ec)) && !read_state_file(context, state_path, &why))
    return failed("cannot read mod state: state.toml: " + why);
  context.working = validate(context);
  context.initialized = true;
  context.error.clear();
  return true;
}

int internal_mod_runtime_initialize_c(const char *root, const char *game_id, const char *rom_sha256) {
  // A null root means the relative folder "mods". A null game id or hash becomes an empty string,
  // which the identity check refuses; the reason stays in the context's error.
  const fs::path root_path = root ? path_from_utf8(root) : fs::path("mods");
  return mod_runtime_initialize(root_path, game_id ? game_id : "", rom_sha256 ? rom_sha256 : "", nullptr) ? 1 : 0;
}

}  // namespace OvraneMod
