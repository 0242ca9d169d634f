// What the mod runtime's files share and nobody outside src/mods touches:
// the plugin registry, the host's ROM catalog, the catalog scan and the
// publishing of declared content variants.
#pragma once

#include <cstdint>
#include <map>
#include <string>

#include "mods/mod_records.h"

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
bool scan(Runtime &runtime, std::string &error);
// Replaces the declared variants of the machine's registry with those of
// the packages in force.
void publish_variants(Runtime &runtime);

}  // namespace DIDEDiroro
