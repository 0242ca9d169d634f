// The mod set of online play and replays: which enabled features change the
// simulation, as one canonical text, and the operations that compare a
// host's text with this side, adopt it, and list what carries it.
//
// The effective mod set text
// --------------------------
// One line per effective feature, each ending in "\n":
//
//     <package id>@<version>/<feature id>[ <option id>=<value>]...
//
// packages in byte order of id, features in manifest order, and for each
// feature all of its options in byte order of option id with the selected
// value (else the option's default).  <version> is the version in force.
// With no effective feature the text is "(none)\n" (kEmptyModSet).  Equal
// texts mean equal simulations, so a replay may store the text beside its
// segment and a peer may compare it byte for byte.
//
// An enabled feature is left out (exempt) when its package is the engine's
// built-in one, or when its presentation-only claim is admitted (every
// plugin it names is registered as a presentation plugin and the package
// ships nothing but manifest.toml files) and the package version is on the
// cosmetic allowlist ("id@version" entries separated by ";", each
// optionally pinned with "#<archive digest>").
//
// Main thread only.  Asking for the text creates the default selection
// entries of features never consulted before, nothing else.
#pragma once

#include <cstddef>
#include <string>
#include <utility>
#include <vector>

#include "mods/mod_records.h"
#include "mods/mod_runtime.h"

extern "C" {

// Writes the effective mod set text, truncated to size - 1 bytes and
// NUL-terminated (nothing for a null buffer or size 0), and returns its
// full length in bytes: a result of size or more means it was cut.  An
// uninitialised runtime gives "(none)\n" (7).
int snes_mod_runtime_effective_set_c(char *buffer, size_t size);

// Codes of the check and the adoption.
enum SnesModSetCode : unsigned {
  kSnesModSetSame = 0,
  kSnesModSetMissingPackage = 1,
  kSnesModSetMissingVersion = 2,
  kSnesModSetDifferent = 3,  // also: not available here, or an internal failure
  kSnesModSetLocalTooLarge = 4,
};

// Compares a host's text (any bytes: it comes from a peer) with this side;
// the message of the first problem goes to the error buffer (empty for 0).
unsigned snes_mod_runtime_check_set_c(const char *host_set, char *error, size_t error_size);
// Switches the local features to the host's set and saves the selection;
// 0 when the sets match afterwards, else the check's code or 3.  Nothing
// changes before a check that does not return 3; after a failed step the
// changes so far stay in memory, unsaved.
unsigned snes_mod_runtime_adopt_set_c(const char *host_set, char *error, size_t error_size);
// One row per package in force with at least one effective feature, in id
// order, while the array lasts; returns the rows filled.
int snes_mod_runtime_plan_rows_c(SnesModPackageRow *rows, int count);
// "<id>@<version>#<digest>\n" per package in force with an exempt feature
// (empty digest when it cannot be computed); full length returned.
int snes_mod_runtime_exempted_packages_c(char *buffer, size_t size);
// "<id>@<version>/<feature>\n" per enabled feature whose presentation-only
// claim is admitted but whose package version is not on the allowlist.
int snes_mod_runtime_unapproved_cosmetics_c(char *buffer, size_t size);

}  // extern "C"

namespace DIDEDiroro {

inline constexpr const char *kEmptyModSet = "(none)\n";

// The effective mod set text of the runtime (see above).
std::string effective_set_text(Runtime &runtime);

// One line of a host's text as the check and the adoption read it.
struct ModSetLine {
  std::string package;
  std::string version;
  std::string feature;
  std::vector<std::pair<std::string, std::string>> options;  // option id, value
  std::vector<std::string> tokens;                           // "id=value" as sent
};
// Lines without "@", or without "/" after it, empty lines and "(none)" are
// skipped; so are option tokens without "=".
std::vector<ModSetLine> parse_set_text(const std::string &text);

// The presentation-only claim of the feature, printing on standard error
// why a claim is refused.
bool claim_admissible(Runtime &runtime, const Package &package, const Feature &feature);
// The package's id and version are on the cosmetic allowlist (a pinned
// entry only when the pin equals the package's archive digest).
bool cosmetic_allowed(Runtime &runtime, const Package &package);
// No regular file in the package folder but manifest.toml files; a link to
// a file counts as another file, links to folders are not entered.
// Memoised per id and version until the next initialisation.
bool package_is_manifest_only(Runtime &runtime, const Package &package);

}  // namespace DIDEDiroro
