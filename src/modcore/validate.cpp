// Validation.  Sections: selection lookups; the resource check; the plugin
// step with its claims table; validate itself; the file digest.
#include "modcore/validate.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <system_error>

#include "modcore/catalog.h"
#include "modcore/files.h"
#include "platform/fs.h"
#include "util/digest.h"

namespace OvraneMod {

namespace fs = std::filesystem;

// ---------------------------------------------------------------------------
// Selections
// ---------------------------------------------------------------------------

PackageSelection &package_selection(Runtime &context, const Package &package) {
  PackageSelection &sel = context.selections[package.id];
  // Entries made by operator[] or read from a state file without a version line have none yet.
  if (sel.version.empty()) sel.version = package.version;
  return sel;
}

FeatureSelection &feature_selection(Runtime &context, const Package &package, const std::string &feature_id) {
  return package_selection(context, package).features[feature_id];
}

bool feature_enabled(Runtime &context, const Package &package, const Feature &feature) {
  FeatureSelection &sel = feature_selection(context, package, feature.id);
  // Refreshed on each call while the choice is not explicit, so a changed catalog default takes
  // effect.
  if (!sel.explicit_) sel.enabled = feature.default_enabled;
  return sel.enabled;
}

std::string resource_path(Runtime &context, const Package &package, const Feature &feature,
                          const Resource &resource) {
  const FeatureSelection &sel = feature_selection(context, package, feature.id);
  const auto it = sel.resources.find(resource.id);
  return it == sel.resources.end() ? std::string() : it->second;
}

// ---------------------------------------------------------------------------
// One validation
// ---------------------------------------------------------------------------

namespace {

// Working state of a single validate call: plugins gather in claims and move to the result once
// all features are checked.
struct Pass {
  Runtime &context;
  ValidationResult result;
  std::map<std::string, ResolvedPlugin> claims;  // claim key -> first claimant

  void add(const std::string &package_id, const std::string &feature_id, const std::string &code,
           const std::string &message, const std::string &related_package = std::string(),
           const std::string &related_feature = std::string()) {
    result.diagnostics.push_back({package_id, feature_id, related_package, related_feature, code, message});
    // One diagnostic is enough to make the whole result not ok, though checking goes on.
    result.ok = false;
  }
};

bool target_matches(const Runtime &context, const Package &package) {
  // Game id and hash must match within the same target; a package without targets matches nothing.
  for (const Target &t : package.targets)
    if (t.game_id == context.game_id && t.rom_sha256 == context.rom_sha256) return true;
  return false;
}

bool requirement_met(Runtime &context, const std::string &requirement) {
  // Splits "pack/feat" into package and feature. Without a slash, find gives npos, and npos + 1
  // wraps to 0, so both parts are the whole string: "hud" means feature hud of package hud.
  const size_t slash = requirement.find('/');
  const Package *package = selected_package(context, requirement.substr(0, slash));
  if (!package) return false;
  const Feature *feature = find_feature(*package, requirement.substr(slash + 1));
  return feature && feature_enabled(context, *package, *feature);
}

// check_feature compares these by address, not by text, so resource_status has to return these
// very arrays for a state that is no problem.
const char kSelected[] = "Selected";
const char kVerified[] = "SHA-256 verified";
const char kNotSelected[] = "Not selected";

// The status text of one resource of an enabled feature; every status but
// the three above gives a diagnostic.
const char *resource_status(Runtime &context, const Package &package, const Feature &feature,
                            const Resource &resource) {
  const std::string stored = resource_path(context, package, feature, resource);
  const bool folder = resource_is_directory(resource);
  if (stored.empty()) {
    if (!resource.required) return kNotSelected;
    return folder ? "Required: select a folder" : "Required: select a file";
  }
  const fs::path path = path_from_utf8(stored);
  // Passing ec keeps file system errors from throwing; a failed query counts as not found.
  std::error_code ec;
  if (folder) return fs::is_directory(path, ec) ? kSelected : "Folder not found";
  if (!fs::is_regular_file(path, ec)) return "File not found";
  // A size of 0 or less skips this check. Comparing sizes first also spares hashing a file that
  // cannot match.
  if (resource.size > 0) {
    const uintmax_t size = fs::file_size(path, ec);
    if (ec || size != uintmax_t(resource.size)) return "File size does not match";
  }
  if (resource.sha256.empty()) return kSelected;
  std::string hex;
  // The computed digest is lower case and compared as text, so the catalog value must be lower
  // case too. An unreadable file gets the same status as a wrong one.
  if (!sha256_file(path, hex, nullptr) || hex != resource.sha256) return "Resource SHA-256 does not match";
  return kVerified;
}

void plugin_step(Pass &pass, const Package &package, const Feature &feature, const std::string &plugin_id) {
  Runtime &context = pass.context;
  const auto reg = context.registered.find(plugin_id);
  // A registered id with a null activate function counts as not provided, so no resolved plugin
  // carries a null one.
  if (reg == context.registered.end() || !reg->second.activate) {
    pass.add(package.id, feature.id, "plugin:" + plugin_id, "The executable does not provide this trusted plugin.");
    return;
  }
  ResolvedPlugin plugin;
  plugin.plugin_id = plugin_id;
  plugin.package_id = package.id;
  plugin.feature_id = feature.id;
  plugin.activate = reg->second.activate;
  plugin.package_dir = package.directory;
  const FeatureSelection &sel = feature_selection(context, package, feature.id);
  for (const Option &o : package.options) {
    if (o.feature != feature.id) continue;
    const auto v = sel.values.find(o.id);
    // The plugin gets a value for each option its feature declares, the default standing in where
    // nothing is stored. Stored values for undeclared options are not passed on.
    plugin.options[o.id] = v == sel.values.end() ? o.default_value : v->second;
  }
  for (const Resource &r : package.resources) {
    if (r.feature != feature.id) continue;
    const auto p = sel.resources.find(r.id);
    plugin.resources[r.id] = p == sel.resources.end() ? std::string() : p->second;
  }
  // An exclusive name replaces the plugin id in the key: plugins a and b that both claim "hud"
  // share the key "exclusive:hud" and collide, while without a name only the same plugin id
  // collides.
  const std::string key =
      reg->second.exclusive.empty() ? "plugin:" + plugin_id : "exclusive:" + reg->second.exclusive;
  const auto earlier = pass.claims.find(key);
  if (earlier == pass.claims.end()) {
    pass.claims.emplace(key, std::move(plugin));
    return;
  }
  static const char kConflict[] = "Two enabled features claim the same plugin or exclusive resource.";
  // The first claimant keeps its place and the later one is not resolved. Both features get a
  // diagnostic naming the other; a third claimant is again paired with the first, which makes four
  // in all.
  const ResolvedPlugin &first = earlier->second;
  pass.add(package.id, feature.id, key, kConflict, first.package_id, first.feature_id);
  pass.add(first.package_id, first.feature_id, key, kConflict, package.id, feature.id);
}

void check_feature(Pass &pass, const Package &package, const Feature &feature) {
  Runtime &context = pass.context;
  // Disabled features are not checked at all, so their missing files or requirements give no
  // diagnostics.
  if (!feature_enabled(context, package, feature)) return;
  if (!target_matches(context, package)) {
    pass.add(package.id, feature.id, "target:" + context.game_id,
             "This feature does not support the selected stock ROM.");
    // A wrong target ends the check here, before any resource is hashed or plugin claimed. Unmet
    // requirements and bad resources below do not stop it.
    return;
  }
  for (const std::string &requirement : feature.requires_)
    if (!requirement_met(context, requirement))
      pass.add(package.id, feature.id, "requires:" + requirement, "Required feature is not enabled.");
  for (const Resource &resource : package.resources) {
    if (resource.feature != feature.id) continue;
    const char *status = resource_status(context, package, feature, resource);
    if (status != kSelected && status != kVerified && status != kNotSelected)
      pass.add(package.id, feature.id, "resource:" + resource.id, status);
  }
  // Runs even when the checks above have failed, so claim conflicts show up in the same pass. The
  // plugin list can thus be filled while the result is not ok.
  for (const std::string &plugin_id : feature.plugins) plugin_step(pass, package, feature, plugin_id);
}

}  // namespace

ValidationResult validate(Runtime &context) {
  Pass pass{context, {}, {}};
  for (const auto &entry : context.packages) {
    // The map is keyed by package id; only the package in effect for that id is checked, and ids
    // without one are passed over.
    const Package *package = selected_package(context, entry.first);
    if (!package) continue;
    for (const Feature &feature : package->features) check_feature(pass, *package, feature);
  }
  // Claim keys in byte order: every "exclusive:" claim before every
  // "plugin:" one.  That is the activation order.
  for (auto &claim : pass.claims) pass.result.plugins.push_back(std::move(claim.second));
  // The explicit move is needed because a member of a local is not moved implicitly; a plain
  // return would copy the result.
  return std::move(pass.result);
}

// ---------------------------------------------------------------------------
// File digest
// ---------------------------------------------------------------------------

static bool digest_fail(std::string *error, const char *text) {
  if (error) *error = text;
  return false;
}

bool sha256_file(const fs::path &path, std::string &hex, std::string *error) {
  std::vector<uint8_t> chunk(65536);
  // A FIFO or device has no end to hash towards; it is no image or resource.
  const int fd = platform_fs_open_input(path.c_str());
  if (fd < 0) return digest_fail(error, "Cannot read original image or resource");
  Sha256Context sha;
  ovmod_sha256_init(&sha);
  // Declared outside the loop because its last value tells end of file (0) from a read error
  // (negative) after the close.
  ssize_t n;
  for (;;) {
    n = g_platform_fs.read(fd, chunk.data(), chunk.size());
    // A read interrupted by a signal is tried again instead of counting as an error.
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    ovmod_sha256_update(&sha, chunk.data(), size_t(n));
  }
  g_platform_fs.close(fd);
  if (n < 0) return digest_fail(error, "Original image or resource read failed");
  uint8_t digest[32];
  ovmod_sha256_final(&sha, digest);
  // hex is assigned only on success; on either failure the caller's string stays as it was.
  hex = ModText::hex_lower(digest, sizeof digest);
  return true;
}

}  // namespace OvraneMod
