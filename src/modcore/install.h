// Archive install: a ".ovmod" ZIP whose root holds manifest.toml becomes a
// new version folder <root>/packages/<id>/<version>.  It is unpacked into a
// fresh private ".staging-<ns>" folder in the mods root, its manifest read
// with the catalog's own checks, and the folder published by a rename that
// never replaces anything: an archive can only add a version not yet there.
#pragma once

#include <filesystem>
#include <string>

#include "modcore/runtime.h"

namespace OvraneMod {

constexpr uint64_t kMaxArchiveBytes = 268435456;  // 256 MiB, on disk and unpacked

// Installs the archive into context.root; the catalog and selections are
// not touched.  true with *id and *version (each when given); false with
// *error (must be given).  From the staging folder's creation on, a failure
// removes that folder again.
bool install_archive(Runtime &context, const std::filesystem::path &archive, std::string *id,
                     std::string *version, std::string *error);

// On the active context (initialised; 0 leaving the error text as it was
// when not, or for null): installs, rescans the catalog, selects the new
// version (even below a greater installed one) and validates again.
int internal_mod_install_archive(const char *archive_path);

}  // namespace OvraneMod
