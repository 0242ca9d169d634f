// Validation: the catalog, the selection and the plugin registry of a
// context turned into diagnostics and the resolved plugins the activation
// pass runs.  Problems never stop a validation; each becomes a diagnostic.
// Only allocation failures and a stored path that is not UTF-8 escape it.
#pragma once

#include <filesystem>
#include <string>

#include "modcore/runtime.h"

namespace OvraneMod {

// The package's selection, created when missing; an empty version becomes
// the package's own.
PackageSelection &package_selection(Runtime &context, const Package &package);
// The feature's selection (and its package's), created when missing.
FeatureSelection &feature_selection(Runtime &context, const Package &package, const std::string &feature_id);
// The user's choice when explicit; else the feature's default, which is then
// written into the selection (the explicit flag stays clear).
bool feature_enabled(Runtime &context, const Package &package, const Feature &feature);

// A new result over the context; adds selection entries as it consults
// them and changes nothing else.  The caller stores it as `working`.
ValidationResult validate(Runtime &context);

// The stored path of a resource as UTF-8, or "" (entries created as above).
std::string resource_path(Runtime &context, const Package &package, const Feature &feature,
                          const Resource &resource);

// The file's SHA-256 as 64 lower-case hex digits.  *error (when given):
// "Cannot read original image or resource" when it cannot be opened or is
// no regular file, "Original image or resource read failed" when reading
// stops before the end.
bool sha256_file(const std::filesystem::path &path, std::string &hex, std::string *error);

}  // namespace OvraneMod
