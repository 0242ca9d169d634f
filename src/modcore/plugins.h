// Trusted plugins and the user's edits.
//
// Packages carry no code: what a feature does beyond data comes from
// functions compiled into the program and registered here under a plugin id
// (optionally with an exclusive resource name only one enabled feature may
// hold).  The selection edits of the function interface live here too, and
// the getters a plugin calls while its activation function runs.  All work
// on the active context and let failures pass.
#pragma once

#include <cstdint>

#include "modcore/runtime.h"

namespace OvraneMod {

// 1 when the id now maps to this function (also when it already did; the
// entry is then left as it was); 0 for a null argument, an id that fails
// valid_id, or an id already held by another function.
int internal_mod_register_activation_plugin(const char *plugin_id, ActivateFn activate);
// As above, and the entry's exclusive name becomes `exclusive` when it had
// none or the same one; 0 (nothing changed) for a bad name or another name.
int internal_mod_register_exclusive_plugin(const char *plugin_id, const char *exclusive, ActivateFn activate);

// The user switches a feature of the package's version in effect on or off
// (explicitly) and the selection is validated again into `working`.
// "Unknown package feature." when the version lacks the feature.
bool internal_mod_enable(const char *package_id, const char *feature_id, int enabled);
// Stores an option value after checking it ("Unknown feature option.", or
// the value rule's message; nothing stored then), then validates.
bool internal_mod_set_option(const char *package_id, const char *feature_id, const char *option_id,
                             const char *value);
// The work of ovmod_resource_set: stores the path as given (empty too).
// Validation does not run, so `working` keeps its diagnostics until the
// next edit, install or commit.  A package with no installed version gives
// 0 and leaves the error text alone; an undeclared resource gives
// "Unknown feature resource".
int mod_runtime_set_resource(const char *package_id, const char *feature_id, const char *resource_id,
                             const char *path);

// The running plugin's values (0 when no activation function runs).  The
// capacity counts the NUL: a value of n bytes needs at least n + 1.
int internal_mod_option(const char *option_id, char *out, uint32_t capacity);
// 0 also for a resource whose path was never set.
int internal_mod_resource(const char *resource_id, char *out, uint32_t capacity);
// The canonical path of a regular file inside the plugin's package folder;
// 0 for unsafe names, missing files, folders and anything that resolves
// outside the package (links included).
int internal_mod_asset(const char *relative_path, char *out, uint32_t capacity);

}  // namespace OvraneMod
