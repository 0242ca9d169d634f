// Plugins: registration, the three selection edits and the plugin-side
// getters.
#include "modcore/plugins.h"

#include <cstring>
#include <system_error>

#include "modcore/catalog.h"
#include "modcore/files.h"
#include "modcore/validate.h"
#include "util/zip.h"

namespace OvraneMod {

namespace fs = std::filesystem;

// ---------------------------------------------------------------------------
// Registration
// ---------------------------------------------------------------------------

int internal_mod_register_activation_plugin(const char *plugin_id, ActivateFn activate) {
  Runtime &context = state();
  if (!plugin_id || !activate || !valid_id(plugin_id)) return 0;
  const auto it = context.registered.find(plugin_id);
  // Repeating the same registration succeeds without writing, which keeps an exclusive name the
  // entry already has.
  if (it != context.registered.end()) return it->second.activate == activate ? 1 : 0;
  context.registered[plugin_id] = RegisteredPlugin{activate, std::string()};
  return 1;
}

int internal_mod_register_exclusive_plugin(const char *plugin_id, const char *exclusive, ActivateFn activate) {
  Runtime &context = state();
  // Tested before the plain registration below, so that a bad exclusive name does not leave a new
  // entry behind.
  if (!exclusive || !valid_id(exclusive)) return 0;
  if (!internal_mod_register_activation_plugin(plugin_id, activate)) return 0;
  // Either a new entry or one with this very function: a different earlier
  // exclusive name refuses without touching anything.
  std::string &name = context.registered[plugin_id].exclusive;
  if (!name.empty() && name != exclusive) return 0;
  name = exclusive;
  return 1;
}

// ---------------------------------------------------------------------------
// Selection edits
// ---------------------------------------------------------------------------

static void revalidate(Runtime &context) {
  // Only working is replaced; committed, which the activation pass runs, stays as it is. Findings
  // do not make the edit fail: they are left in working.diagnostics, and the error text is cleared
  // all the same.
  context.working = validate(context);
  context.error.clear();
}

bool internal_mod_enable(const char *package_id, const char *feature_id, int enabled) {
  Runtime &context = state();
  if (!package_id || !feature_id) return false;
  const Package *package = selected_package(context, package_id);
  if (!package || !find_feature(*package, feature_id)) {
    context.error = "Unknown package feature.";
    return false;
  }
  FeatureSelection &sel = feature_selection(context, *package, feature_id);
  // Marks the state as the user's own, so default_enabled no longer decides, even when the chosen
  // state equals the default.
  sel.explicit_ = true;
  sel.enabled = enabled != 0;
  revalidate(context);
  return true;
}

bool internal_mod_set_option(const char *package_id, const char *feature_id, const char *option_id,
                             const char *value) {
  Runtime &context = state();
  if (!package_id || !feature_id || !option_id || !value) return false;
  const Package *package = selected_package(context, package_id);
  // A missing package and a missing option both end as null here and share one message.
  const Option *option = package ? find_option(*package, feature_id, option_id) : nullptr;
  if (!option) {
    context.error = "Unknown feature option.";
    return false;
  }
  std::string message;
  // Checked before feature_selection is called, so a refused value leaves the selection untouched.
  if (!validate_option_value(*option, value, &message)) {
    context.error = message;
    return false;
  }
  feature_selection(context, *package, feature_id).values[option_id] = value;
  revalidate(context);
  return true;
}

int mod_runtime_set_resource(const char *package_id, const char *feature_id, const char *resource_id,
                             const char *path) {
  Runtime &context = state();
  if (!package_id || !feature_id || !resource_id || !path) return 0;
  const Package *package = selected_package(context, package_id);
  if (!package) return 0;
  const Resource *resource = nullptr;
  // The feature is compared along with the id, so a resource declared by another feature of the
  // package is not accepted.
  for (const Resource &r : package->resources)
    if (r.feature == feature_id && r.id == resource_id) {
      resource = &r;
      break;
    }
  if (!resource) {
    context.error = "Unknown feature resource";
    return 0;
  }
  // A running plugin does not see this path at once: internal_mod_resource reads the committed
  // copy, not the selection.
  feature_selection(context, *package, feature_id).resources[resource_id] = path;
  context.error.clear();
  return 1;
}

// ---------------------------------------------------------------------------
// Plugin-side getters
// ---------------------------------------------------------------------------

// Copies text with its NUL when it fits below the capacity.
static int copy_out(const std::string &text, char *out, uint32_t capacity) {
  // The equal case is refused because the NUL needs a byte too: a text of 5 bytes fails at
  // capacity 5 and fits at 6. On refusal nothing is written to out.
  if (text.size() >= capacity) return 0;
  memcpy(out, text.c_str(), text.size() + 1);
  return 1;
}

static int lookup(const std::map<std::string, std::string> ResolvedPlugin::*table, const char *id, char *out,
                  uint32_t capacity, bool refuse_empty) {
  // current_plugin is set only during the activation pass, so a getter called later, for instance
  // from a frame callback, returns 0. Plugins have to copy what they need while they are
  // activated.
  const ResolvedPlugin *plugin = state().current_plugin;
  if (!plugin || !id || !out || capacity == 0) return 0;
  const auto &values = plugin->*table;
  const auto it = values.find(id);
  if (it == values.end() || (refuse_empty && it->second.empty())) return 0;
  return copy_out(it->second, out, capacity);
}

int internal_mod_option(const char *option_id, char *out, uint32_t capacity) {
  // An empty option is a real value and is copied as a lone NUL, whereas an empty resource path
  // means none was set.
  return lookup(&ResolvedPlugin::options, option_id, out, capacity, false);
}

int internal_mod_resource(const char *resource_id, char *out, uint32_t capacity) {
  return lookup(&ResolvedPlugin::resources, resource_id, out, capacity, true);
}

int internal_mod_asset(const char *relative_path, char *out, uint32_t capacity) {
  const ResolvedPlugin *plugin = state().current_plugin;
  if (!plugin || !relative_path || !out || capacity == 0) return 0;
  // Bytes that are no UTF-8 raise here, so the caller learns why instead
  // of meeting a bare refusal from the name check.
  const fs::path relative = path_from_utf8(relative_path);
  if (!safe_archive_name(relative_path)) return 0;
  std::error_code ec;
  // Both paths are resolved, links included, because the comparison below is purely textual and
  // would mislead if only one were.
  const fs::path dir = fs::canonical(plugin->package_dir, ec);
  if (ec) return 0;
  const fs::path file = fs::canonical(dir / relative, ec);
  if (ec || !fs::is_regular_file(file, ec)) return 0;
  // The name passed the check, but a link inside the package may still
  // lead out of it; only the resolved path tells.
  const fs::path rel = file.lexically_relative(dir);
  // With the package at /mods/p, a file resolved to /mods/q/a gives "../q/a" and is refused, while
  // /mods/p/a.bin gives "a.bin". The test looks at the whole first component, so a file named
  // "..a" passes.
  if (rel.empty() || *rel.begin() == "..") return 0;
  // The capacity must hold the full resolved path, not just the relative name.
  return copy_out(path_to_utf8(file), out, capacity);
}

}  // namespace OvraneMod
