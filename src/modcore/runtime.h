// The generic mod core's context record and its context-side layer.
//
// All state lives in an OvraneMod::Runtime.  Each thread has one active
// context (none by default); every context-side function and every core
// step reaches the context only through state(), which throws
// std::logic_error("no active mod context") when there is none.  These
// functions let failures pass; the ovmod_* entries (modcore.h) catch them.
//
// Maps order their keys by plain byte comparison, so versions iterate as
// text ("1.10.0" before "1.9.0").
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "modcore/manifest.h"
#include "modcore/modcore.h"

namespace OvraneMod {

using ActivateFn = ovmod_function;

// The user's choice for one feature.
struct FeatureSelection {
  bool enabled = false;
  // Set once the user chose or state.toml said; while clear the feature's
  // default_enabled is in effect (and mirrored into enabled when consulted).
  bool explicit_ = false;
  std::map<std::string, std::string> values;     // option id -> value
  std::map<std::string, std::string> resources;  // resource id -> path ("" none)
};

struct PackageSelection {
  std::string version;  // empty: the greatest installed version
  std::map<std::string, FeatureSelection> features;
};

struct Diagnostic {
  std::string package_id;
  std::string feature_id;
  std::string related_package_id;  // the other claimant of a conflict, else empty
  std::string related_feature_id;
  std::string code;  // "target:", "requires:", "resource:", "plugin:" or "exclusive:" + subject
  std::string message;
};

// A plugin bound to an enabled feature, with what its activation reads.
struct ResolvedPlugin {
  std::string plugin_id;
  std::string package_id;
  std::string feature_id;
  ActivateFn activate = nullptr;
  std::map<std::string, std::string> options;  // every option of the feature
  std::filesystem::path package_dir;
  std::map<std::string, std::string> resources;  // every resource of the feature
};

struct RegisteredPlugin {
  ActivateFn activate = nullptr;
  std::string exclusive;  // exclusive resource name; empty for none
};

struct ValidationResult {
  bool ok = true;  // no diagnostic
  std::vector<Diagnostic> diagnostics;
  std::vector<ResolvedPlugin> plugins;  // activation order
};

using VersionMap = std::map<std::string, Package>;

struct Runtime {
  std::map<std::string, RegisteredPlugin> registered;  // plugin id -> registration
  std::vector<ActivateFn> reset_callbacks;  // kept across initialisations
  std::vector<ActivateFn> frame_callbacks;  // emptied at each pass, deactivation, initialisation
  std::filesystem::path root;
  std::string game_id;
  std::string rom_sha256;
  std::map<std::string, VersionMap> packages;  // id -> version -> package
  std::map<std::string, PackageSelection> selections;
  ValidationResult working;    // the latest validation
  ValidationResult committed;  // what the activation pass runs
  std::string error;
  bool initialized = false;
  bool bound = false;
  uint8_t identity[32] = {};
  const ResolvedPlugin *current_plugin = nullptr;  // into committed.plugins while activating
};

// The record behind an interface handle (null handle: undefined).
Runtime &context_runtime(ovmod_context *context);

// The calling thread's active context.
extern thread_local Runtime *active_runtime;
Runtime &state();

// --- Context-side layer (the active context) --------------------------------

int internal_mod_runtime_initialize_c(const char *root, const char *game_id, const char *rom_sha256);
// Empties frame_callbacks, runs each reset callback, then each resolved
// plugin of `committed` in order with current_plugin set; nothing unless
// the context is both initialised and bound.  A failure ends the pass with
// current_plugin clear and goes on to the caller.
void mod_runtime_activate_plugins();
void internal_mod_runtime_activate_plugins_c();
void internal_mod_runtime_deactivate();
void internal_mod_runtime_frame_tick_c();  // once per host frame
void internal_mod_runtime_identity_c(uint8_t *out32);
const char *internal_mod_runtime_last_error_c();

// The start of deactivation and of initialisation: frame callbacks emptied,
// reset callbacks run in order, current_plugin cleared.
void reset_activation(Runtime &context);

}  // namespace OvraneMod
