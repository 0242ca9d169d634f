// PlayStation and PlayStation 2 bindings: the keyboard keys of five
// players in the runtime's keybinds.ini (24 inputs, a main and an
// alternate key each), keyboard profiles of one player through the
// adapters kPsxAdapter and kPs2Adapter, and the pad bindings as the
// generic pad store over input.ini with kPsxPadSpec.
//
// Key codes: 0 unbound, 1..511 SDL scancodes, 513..517 mouse buttons 1..5.
// Players are 0..4, inputs 0..23 in this order: up down left right
// triangle circle cross square l1 l2 r1 r2 l3 r3 start select ls_up
// ls_down ls_left ls_right rs_up rs_down rs_left rs_right; slot 0 is the
// main key, 1 the alternate.  For one input of one player a nonzero key is
// never main and alternate at once.
//
// The store is one file-level instance, loaded from the path of the first
// call that takes one and written back at once on every change: whole, or
// (with host defaults installed) key by key through the INI key writer so
// the runtime's other lines stay.  A file without any row of the inputs
// that only a PlayStation layout has (the face buttons, l1, r1, the
// sticks) is not a PlayStation file and is replaced by the defaults when
// no host defaults are installed.  Out-of-range arguments make getters
// return 0 and setters do nothing; file errors are silent.  Main thread
// only.
#pragma once

#include <cstddef>
#include <cstdint>

#include "bindings/kb_adapter.h"
#include "bindings/pad_binds.h"

extern "C" {

enum { kPsxPlayers = 5, kPsxInputs = 24 };

extern const char *const kPsxKbKeyName[kPsxInputs];
extern const int32_t kPsxDefaults[kPsxInputs];
extern const KeyboardBindAdapter kPsxAdapter;
extern const KeyboardBindAdapter kPs2Adapter;
extern const PadBindSpec kPsxPadSpec;

// Loads the file, writing it when it is missing or holds no PlayStation
// rows (see above).  Calling it again reloads.
void ovu_psx_binds_init(const char *path);
// `items`: count rows of 24 codes, the defaults of players 1..count (codes
// outside 1..511 become 0).  A count outside 1..5 or no items removes
// them.  The next call reloads the file with the new defaults.
void ovu_psx_binds_host_defaults(const int32_t *items, int count);
int32_t ovu_psx_binds_get(const char *path, int player0, int input);
void ovu_psx_binds_set(const char *path, int player0, int input, int32_t code);
// Slot 1 the alternate, any other slot the main key.
int32_t ovu_psx_binds_get_slot(const char *path, int player0, int input, int slot);
void ovu_psx_binds_set_slot(const char *path, int player0, int input, int slot, int32_t code);
void ovu_psx_binds_save(const char *path);
void ovu_psx_binds_reset(const char *path, int player0);
// The player's default main key; 0 for slot 1.  Never loads.
int32_t ovu_psx_binds_default_key(int player0, int input, int slot);
int ovu_psx_binds_is_default(const char *path, int player0);
// Whether the file holds the main keys in memory (players 1..5, or the
// players with host defaults).  Does not load.
int ovu_psx_binds_check_saved(const char *path);
// Profiles: a [playerN] file of one player; the player's own section is
// read, else [player1].  Saving always writes [player1].
int ovu_psx_binds_load_profile(const char *path, int player0, const char *profile_path);
int ovu_psx_binds_save_profile(const char *path, int player0, const char *profile_path);
int ovu_psx_binds_matches_profile(const char *path, int player0, const char *profile_path);

// kPsxAdapter for "psx", kPs2Adapter for "ps2", else null.
const KeyboardBindAdapter *ovu_psx_kb_adapter(const char *id);

// The generic pad store operations on kPsxPadSpec (see pad_binds.h).
void ovu_psx_pad_binds_init(const char *path);
void ovu_psx_pad_binds_label(const char *path, const char *guid, int row, char *out, size_t size);
int ovu_psx_pad_binds_set(const char *path, const char *guid, int row, int kind, int code, int sign);
int ovu_psx_pad_binds_reset(const char *path, const char *guid);
int ovu_psx_pad_binds_remember(const char *path, const char *guid, const char *name, int deadzone);
int ovu_psx_pad_binds_save_profile(const char *path, const char *guid, const char *name, int custom, int deadzone);
int ovu_psx_pad_binds_rename(const char *path, const char *guid, const char *name);
int ovu_psx_pad_binds_delete(const char *path, const char *guid);
int ovu_psx_pad_binds_known_count(const char *path);
int ovu_psx_pad_binds_known_at(const char *path, int i, char *guid_out, size_t guid_size, char *name_out,
                               size_t name_size);
void ovu_psx_pad_binds_name(const char *path, const char *guid, char *out, size_t size);
int ovu_psx_pad_binds_name_is_custom(const char *path, const char *guid);
int ovu_psx_pad_binds_deadzone(const char *path, const char *guid);

}  // extern "C"
