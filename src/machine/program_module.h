// Program modules, content variants and the execution policy.
//
// A build may carry several generated programs, each a module of translated
// routines made from one ROM image.  The module registry fills before the
// process entry (each generated module registers itself from a static
// initialiser) and never shrinks.  A content variant pairs a module with the
// ROM image it needs, a save namespace and up to three save profiles; mod
// packages declare variants (the mod runtime publishes and withdraws them)
// and the title may register builtin ones.  The execution policy says whether
// optimized replacements may run or the faithful interpreter path is forced.
//
// Main thread only.  Messages go to standard error.
#pragma once

#include <cstddef>
#include <cstdint>

#include "cpu/dispatch_table.h"

struct RtlGameInfo;

enum : uint32_t { kProgramModuleCap = 16, kVariantCap = 32, kVariantBindingCap = 16, kVariantBootPokeCap = 8 };

// --- Program modules -----------------------------------------------------------
// (snes_program_module_register is in dispatch_table.h: generated C calls it.)
const SnesProgramModule *snes_program_module_find(const char *id);  // exact id, registration order
const SnesProgramModule *snes_program_module_active();             // null until one is selected
uint32_t snes_program_module_count();
const SnesProgramModule *snes_program_module_at(uint32_t index);    // null beyond the count
// The image is the one the module was translated from: the expected size
// (when non-zero) and the SHA-256 agree.
bool snes_program_module_rom_matches(const SnesProgramModule *module, const uint8_t *rom, size_t size);
// Makes the module active and installs its tables in the dispatcher; null
// puts the dispatcher back on the built-in tables.
void snes_program_module_select(const SnesProgramModule *module);

// --- Content variants -------------------------------------------------------------
struct SnesVariantBootPoke {
  uint32_t address;  // 24-bit
  uint8_t value;
  uint8_t pad[3];
};
static_assert(sizeof(SnesVariantBootPoke) == 8, "a boot poke is 8 bytes");

// One registry entry.  The mod runtime fills the fields up to and including
// has_boot_entry; the registry owns the rest.
struct SnesContentVariant {
  char id[64];
  char display_name[64];    // default: the id
  char module[64];          // program module id ("main" for builtin defaults)
  char save_namespace[64];  // folder of its profile saves (default: the id)
  char selector_group[64];  // variants of one group are offered together (default "default")
  int32_t selector_order;   // ascending within the group
  int32_t selector_wram_enabled;   // non-zero: shown only while a WRAM byte has a value
  uint32_t selector_wram_address;  // WRAM offset, at most 0x1FFFF
  uint8_t selector_wram_value;
  char package[64];     // declaring mod package
  char feature[64];     // the package's feature that must be enabled
  char source_rom[64];  // package resource giving the source ROM (empty: the launched ROM)
  uint8_t source_sha256[32];
  uint8_t has_source_sha256;
  char patch[1024];  // IPS or BPS patch path (empty: none)
  uint8_t patched_sha256[32];
  uint8_t has_patched_sha256;
  SnesVariantBootPoke boot_pokes[kVariantBootPokeCap];
  uint32_t boot_poke_count;  // capped at 8
  uint32_t boot_entry;       // 24-bit ($00:0000 too), used when has_boot_entry
  uint8_t has_boot_entry;    // 0: the reset vector
  // Registry-owned.
  uint32_t builtin;
  uint32_t checked;
  char status[160];  // "not yet checked" after registration
  const SnesProgramModule *module_ptr;
};

// Copies a declared variant into the registry (an entry with the same id is
// overwritten in place); returns the stored entry's id, or null when refused
// (empty id, collision with a builtin id, full registry).
const char *snes_variant_register_declared(const SnesContentVariant *record);
// Drops every declared entry; builtin ones stay in their order.
void snes_variant_clear_declared();
// A variant of the title itself; the first one becomes active.
const char *snes_variant_register_builtin(const char *id, const char *displayName, const char *module,
                                          const char *selectorGroup, int32_t selectorOrder, int32_t wramFlag,
                                          uint32_t wramAddress, uint8_t wramValue);
uint32_t snes_variant_count();
const SnesContentVariant *snes_variant_at(uint32_t index);
const SnesContentVariant *snes_variant_find(const char *id);
const SnesContentVariant *snes_variant_active();
int snes_variant_active_profile();  // 1..3
// Binds a module id to the game table its variants run with; false when the
// table of bindings is full or an argument is missing.
bool snes_variant_bind_game_info(const char *moduleId, const RtlGameInfo *gameInfo);
const RtlGameInfo *snes_variant_game_info_for(const SnesContentVariant *variant);
// Save root of a variant's profile: the base for a builtin variant's profile
// 1, else "<base>/variants/<namespace>/p<profile>" (profile clamped to 1..3).
// False when it does not fit in the buffer.
bool snes_variant_save_root(const SnesContentVariant *variant, int profile, const char *base, char *buffer,
                            size_t size);
// "<base>/variants/last-selection.txt": the variant id and the profile.
bool snes_variant_load_last_selection(const char *base, char *idBuffer, size_t size, int *profile);
bool snes_variant_store_last_selection(const char *base, const SnesContentVariant *variant, int profile);

// Checks every declared variant against the launched ROM (feature on,
// module present, source ROM, patch, module match) into its checked flag and
// status; builtin variants stay as they are.
void snes_variant_refresh(const uint8_t *rom, size_t size);
// Makes the variant the running one: its image (the launched ROM for a
// builtin variant, owned 0; a new image of a checked declared one, owned 1,
// free()), module, boot policy, game table (its first reset hook run), save
// root of the profile and the stored last selection.  False with the reason
// in errorBuffer.
bool snes_variant_prepare(const char *id, int profile, const uint8_t *rom, size_t size, uint8_t **image,
                          size_t *imageSize, int *imageOwned, char *errorBuffer, size_t errorSize);

// --- Selector -----------------------------------------------------------------------
// The variants of the active one's group, offered while the group has two or
// more and the active variant's WRAM byte (when it has one) holds its value.
void snes_variant_selector_sync();
bool snes_variant_selector_visible();
int snes_variant_selector_highlight_index();    // into the group, by selector order
int snes_variant_selector_highlight_profile();  // 1..3
// Pad word in, the buttons left for the game out: Left/Right move the
// highlight, Up/Down its profile, Start or A asks for a switch, B, Y or X
// come back.  Buttons taken stay hidden until released; while the highlight
// is on another variant only Select, L and R reach the game.
uint32_t snes_variant_selector_filter_input(uint32_t buttons, const uint8_t *wram);
// The switch asked for, once.
bool snes_variant_selector_take_switch(const SnesContentVariant **variant, int *profile);
// The panel on a canvas (stride in pixels), text at scale 2 from 512 pixels wide.
void snes_variant_selector_draw(uint32_t *canvas, int stride, int width, int height);
// The overlay operations the panel is drawn with: the in-game features'
// canvas drawing, which sits above the core and installs them at start-up
// (snes_features_install_core_hooks); tests record them.  Without both
// the panel is not drawn.
struct SnesVariantSelectorDrawOps {
  void (*fill_rect)(uint32_t *pixels, int width, int height, int x, int y, int w, int h, uint32_t colour);
  void (*draw_text)(uint32_t *pixels, int width, int height, int x, int y, const char *text, uint32_t colour,
                    int scale);
};
extern SnesVariantSelectorDrawOps g_variant_selector_draw;
// Installs the operations (and keeps them for the reset below).
void snes_variant_selector_install_draw(SnesVariantSelectorDrawOps ops);
// Test support: forgets the selector, the first save root and restores the
// installed drawing operations.
void snes_variant_run_reset_for_test();

// Test support: empties both registries and the bindings (generated modules
// registered before the process entry are gone until the process restarts).
void snes_program_module_reset_for_test();

// --- Execution policy ---------------------------------------------------------------
enum : int {
  kExecutionOff = 0,
  kExecutionOn = 1,
  kExecutionForce = 2,
  kExecutionVerify = 3,
  kExecutionAuto = 4,
};
// Decided once: the build default, DIDEDIRORO_EXECUTION_MODE when it names a
// policy, forced off by a DIDEDIRORO_FORCE_FLOOR that does not start with 0.
int didediroro_execution_mode(int buildDefault);
const char *didediroro_execution_mode_name(int policy);  // "off" for unknown values
bool didediroro_execution_optimized_allowed(int policy);
bool didediroro_execution_publishes_floor(int policy);
bool didediroro_execution_fallback_is_failure(int policy);
void didediroro_execution_register_optimization(const char *name);
uint32_t didediroro_execution_optimization_count();
uint32_t didediroro_execution_note_fallback(const char *name);  // -> total
uint32_t didediroro_execution_fallback_count();
// Test support: forget the cached decision and the counts.
void didediroro_execution_reset_for_test();
