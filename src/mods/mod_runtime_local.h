// What the mod runtime's files share and nobody outside src/mods touches:
// the plugin registry, the host's ROM catalog, the catalog scan and the
// publishing of declared content variants.
#pragma once

#include <cstdint>
#include <exception>
#include <filesystem>
#include <map>
#include <string>

#include "mods/mod_records.h"
#include "mods/mod_runtime.h"

struct SnesRomRevision;

namespace DIDEDiroro {

inline constexpr const char *kBuiltinPackageId = "didediroro.diagnostics.coverage";

// plugin id -> activation function and presentation flag; never emptied.
const std::map<std::string, RegisteredPlugin> &plugin_registry();

// The host's table of known ROM revisions; `generation` grows with every
// set_rom_catalog call so remembered wrong-ROM verdicts go stale.
struct RomCatalog {
  const SnesRomRevision *rows = nullptr;
  int32_t count = 0;
  int32_t generation = 0;
};
const RomCatalog &rom_catalog();

// Rebuilds runtime.packages from <root>/packages plus the built-in package.
// A version whose manifest is refused, names another package or version
// than its folders, or claims the built-in id is left out with one
// "[mods] <manifest>: <why>; package skipped" line on standard error.
// False only when the packages folder cannot be made or listed.
bool scan(Runtime &runtime, std::string &error);
// Replaces the declared variants of the machine's registry with those of
// the packages in force.
void publish_variants(Runtime &runtime);

// Runs body under the catch-all every export and provider slot needs; a
// caught exception is reported under `name` and `failure` returned.
template <class R, class F>
R guarded(const char *name, R failure, F &&body) {
  try {
    return body();
  } catch (const std::exception &e) {
    mod_boundary_exception(name, e.what());
  } catch (...) {
    mod_boundary_exception(name, "unknown exception");
  }
  return failure;
}

// Unpacks a ".snesmod" archive into <root>/packages/<id>/<version> through a
// staging folder and one rename.  With `replace` an installed copy of the
// same id and version is moved aside first and deleted only once the new one
// is in place (moved back when publishing fails).  On success *id and
// *version (when given) hold the manifest's; on failure *error holds the
// reason and nothing under packages/ has changed.  The catalog is not
// rescanned here.
bool install_archive(Runtime &runtime, const std::filesystem::path &archive, std::string *id,
                     std::string *version, std::string *error, bool replace);
// Deletes an installed package's folder with everything in it, never
// following a link; true only when something was removed and nothing failed.
bool remove_package_directory(const std::filesystem::path &directory);

}  // namespace DIDEDiroro
