// The mod runtime's outer surface: plugin and callback registration, the
// hooks the running game calls, initialisation, commit, the small queries of
// the host and the machine core, and the temporary selection of online play.
//
// Mod packages carry no code: what a mod changes is compiled into the
// program as a trusted plugin (registered from a static constructor) and
// switched on here for the features the last commit bound.
//
// Every snes_mod_* function has C linkage, takes plain data (NUL-terminated
// UTF-8 text, integers, caller buffers, function pointers) and never lets an
// exception out: a failure prints "mods: <function> failed: <text>" on
// standard error, sets the last error to "Mods are unavailable: <text>" and
// returns the function's failure value.  Buffers are cleared on entry and
// texts copied truncated and NUL-terminated unless said otherwise.
//
// Main thread only; nothing is locked.  The three per-frame hooks walk small
// contiguous lists of function pointers and allocate nothing.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>

struct SnesRomRevision;

extern "C" {

typedef void SnesModResetFn();
typedef void SnesModActivationFn();
typedef void SnesModFrameFn();
// Non-zero consumes the write: the APU never sees it.
typedef int SnesModApuWriteFn(uint16_t address, uint8_t value);
// The pad's 12-bit button word and the host's record naming the player
// (passed through unread); the result (bits 12-15 cleared) replaces the word.
typedef int SnesModInputTransformFn(uint16_t buttons, const void *context);

// One installed package version as the set exchange and the host list them.
struct SnesModPackageRow {
  char package_id[96];
  char version[32];
  char display_name[64];  // the package's name, or its id
  char features[192];     // effective feature ids joined by ","
};

// --- Registration (safe from static constructors; 1 accepted, 0 refused) ------
int snes_mod_register_activation_plugin(const char *id, SnesModActivationFn *activate);
// As above, and the plugin is marked as changing presentation only.
int snes_mod_register_presentation_plugin(const char *id, SnesModActivationFn *activate);
int snes_mod_register_reset_callback(SnesModResetFn *fn);
int snes_mod_register_frame_callback(SnesModFrameFn *fn);
int snes_mod_register_apu_write_callback(SnesModApuWriteFn *fn);
int snes_mod_register_input_transform(SnesModInputTransformFn *fn);
// A power of two from 1,024 to 131,072 bytes; a second, different size is
// refused while the first stands (until the next activation).
int snes_mod_request_synthetic_sram_c(uint32_t size);
uint32_t snes_mod_runtime_synthetic_sram_size_c();

// --- Start of play -------------------------------------------------------------
// The host's table of known ROM revisions (kept, not copied); every call
// makes remembered wrong-ROM verdicts stale.
void snes_mod_runtime_set_rom_catalog_c(const SnesRomRevision *rows, int count);
// Null root: "mods"; null game id or digest: "".
int snes_mod_runtime_initialize_c(const char *root, const char *game_id, const char *rom_sha256);
// Null or empty path skips the ROM check.
int snes_mod_runtime_commit_c(const char *rom_path);
// The same for a ROM that is no file (the built-in one), by its SHA-256
// (64 lower-case digits, copier header excluded); null or empty skips the
// ROM check.
int snes_mod_runtime_commit_digest_c(const char *rom_sha256);
// Reset callbacks, then the committed plugins' activation functions.
int snes_mod_runtime_activate_plugins_c();

// --- Hooks of the running game ----------------------------------------------------
// The console core calls the frame tick, the APU-port filter, the synthetic
// SRAM size, the feature and resource queries and mod audio through its mod
// table (machine/layer_hooks.h); this fills the table (the host's start-up).
void snes_mod_runtime_install_core_hooks();
void snes_mod_runtime_frame_tick_c();
int snes_mod_runtime_filter_apu_write_c(uint16_t address, uint8_t value);
int snes_mod_runtime_transform_input_c(int buttons, const void *context);

// --- Queries ----------------------------------------------------------------------
const char *snes_mod_runtime_last_error_c();  // never null
int snes_mod_runtime_feature_enabled_c(const char *package, const char *feature);
int snes_mod_runtime_feature_option_value_c(const char *package, const char *feature, const char *option,
                                           char *buffer, size_t size);
// 1 only when the path is non-empty and fits whole.
int snes_mod_runtime_resource_path_c(const char *package, const char *feature, const char *resource, char *buffer,
                                     size_t size);
// -1 unknown id; else 1 (any version, or that version installed) or 0.
int snes_mod_runtime_have_package_c(const char *package, const char *version, char *name, size_t size);
int snes_mod_runtime_package_root_c(const char *package, const char *version, char *buffer, size_t size);
int snes_mod_runtime_installed_rows_c(SnesModPackageRow *rows, int32_t count);
void snes_mod_runtime_free_blob_c(void *block);
void snes_mod_runtime_set_cosmetic_allow_c(const char *text);
size_t snes_mod_runtime_get_cosmetic_allow_c(char *buffer, size_t size);  // full length
// Features of the package with a required file missing; their ids listed
// with "," while they fit.
int snes_mod_runtime_missing_files_c(const char *package, char *buffer, size_t size);
// The selection goes back to the one the last commit put in force (the one
// read at start before any): what a refused commit left, the running game
// never took.
void snes_mod_runtime_drop_uncommitted_c();
int snes_mod_runtime_begin_temporary_c();
void snes_mod_runtime_end_temporary_c();

}  // extern "C"

namespace DIDEDiroro {

bool mod_runtime_initialize(const std::filesystem::path &root, const std::string &game_id,
                            const std::string &rom_sha256, std::string *error);
bool mod_runtime_commit(const std::filesystem::path &rom_path, std::string *error);
bool mod_runtime_commit_digest(const std::string &rom_sha256, std::string *error);
void mod_runtime_activate_plugins();
// The "mods: %s failed: %s" line and the "Mods are unavailable: " error.
void mod_boundary_exception(const char *where, const char *what);

}  // namespace DIDEDiroro
