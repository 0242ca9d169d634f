// The package catalog: installed versions under <root>/packages/<id>/<version>
// with their manifest.toml.  Rebuilt whole from disk, never patched; no entry
// on the way may be a link, so nothing read lies outside the mods root.
#pragma once

#include <filesystem>
#include <string>

#include "modcore/runtime.h"

namespace OvraneMod {

// Empties context.packages (selections stay) and reads every version folder
// into it; the mods root and the catalog folder are created when missing.
// The first bad folder or manifest fails the whole scan (message in *error,
// which must be given); what was stored before it stays.
bool scan(Runtime &context, std::string *error);

// The version in effect: the one the selection names when installed, else
// the greatest version text in byte order; null when none is installed.
const Package *selected_package(const Runtime &context, const std::string &package_id);

// True when candidate lies strictly below base, after resolving links (base
// must exist; candidate may not yet).  Any resolution error gives false.
bool inside(const std::filesystem::path &base, const std::filesystem::path &candidate);

}  // namespace OvraneMod
