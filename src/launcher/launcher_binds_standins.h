// Stand-ins for the other consoles' binding stores (PlayStation, NES,
// Genesis, Game Boy, N64 and their pad stores), with the interfaces the
// binding layer relies on.  This edition runs only the SNES profile, so no
// console of these has a file of its own yet; each stand-in keeps its
// values in memory (so a set is read back) and records every init and
// every changing call with its arguments in a call log, so that the
// routing of every profile can be checked.  The group is replaced whole when those consoles' stores land.
#pragma once

#include <cstddef>
#include <cstdint>

#include "bindings/kb_adapter.h"

extern "C" {

// The keyboard adapter of "psx" or "ps2" (5 players, 24 rows, 2 slots, all
// callbacks set); null for other ids.
const KeyboardBindAdapter *ovu_psx_kb_adapter(const char *id);

// PlayStation keyboard store (5 players, 24 rows, 2 slots).
void ovu_psx_binds_init(const char *path);
int32_t ovu_psx_binds_get_slot(const char *path, int player0, int row, int slot);
void ovu_psx_binds_set_slot(const char *path, int player0, int row, int slot, int32_t code);
void ovu_psx_binds_save(const char *path);
void ovu_psx_binds_reset(const char *path, int player0);

// PlayStation pad store over input.ini.
void ovu_psx_pad_binds_init(const char *path);
void ovu_psx_pad_binds_label(const char *path, const char *guid, int row, char *out, size_t size);
int ovu_psx_pad_binds_set(const char *path, const char *guid, int row, int kind, int code, int sign);
int ovu_psx_pad_binds_remember(const char *path, const char *guid, const char *name, int deadzone);
int ovu_psx_pad_binds_reset(const char *path, const char *guid);
int ovu_psx_pad_binds_save_profile(const char *path, const char *guid, const char *name, int custom, int deadzone);
int ovu_psx_pad_binds_rename(const char *path, const char *guid, const char *name);
int ovu_psx_pad_binds_delete(const char *path, const char *guid);
int ovu_psx_pad_binds_known_count(const char *path);
int ovu_psx_pad_binds_known_at(const char *path, int i, char *guid_out, size_t guid_size, char *name_out,
                               size_t name_size);
void ovu_psx_pad_binds_name(const char *path, const char *guid, char *out, size_t size);
int ovu_psx_pad_binds_name_is_custom(const char *path, const char *guid);
int ovu_psx_pad_binds_deadzone(const char *path, const char *guid);

// NES keyboard store (4 players, 8 rows), light-gun flags, 12 camera keys.
void ovu_nes_binds_init(const char *path);
int32_t ovu_nes_binds_get(const char *path, int player0, int row);
void ovu_nes_binds_set(const char *path, int player0, int row, int32_t code);
int32_t ovu_nes_binds_default(int player0, int row);
void ovu_nes_binds_reset(const char *path, int player0);
void ovu_nes_zapper_get(const char *path, int *mouse, int *crosshair);
void ovu_nes_zapper_set(const char *path, int mouse, int crosshair);
int32_t ovu_nes_camera_bind_get(const char *path, int row);
void ovu_nes_camera_bind_set(const char *path, int row, int32_t code);
void ovu_nes_camera_bind_reset(const char *path);

// Genesis store (2 players, 12 rows; a key and a pad source per row).
void ovu_genesis_binds_init(const char *path);
int32_t ovu_genesis_binds_get_key(const char *path, int player0, int row);
void ovu_genesis_binds_get_pad(const char *path, int player0, int row, int *kind, int *code, int *sign);
void ovu_genesis_binds_set_key(const char *path, int player0, int row, int32_t code);
void ovu_genesis_binds_set_pad(const char *path, int player0, int row, int kind, int code, int sign);
int32_t ovu_genesis_binds_default_key(int player0, int row);
void ovu_genesis_binds_reset(const char *path, int player0);

// Game Boy store (one player, 8 rows, 2 slots).
void ovu_gb_binds_init(const char *path);
int32_t ovu_gb_binds_get_slot(const char *path, int row, int slot);
void ovu_gb_binds_set_slot(const char *path, int row, int slot, int32_t code);
int32_t ovu_gb_binds_default(int row, int slot);
void ovu_gb_binds_reset(const char *path);

// N64 store (device 0 keyboard, 1 pad; 18 rows, 2 slots of kind and code).
void ovu_n64_binds_init(const char *path);
void ovu_n64_binds_get(const char *path, int device, int row, int slot, int *kind, int *code);
void ovu_n64_binds_set(const char *path, int device, int row, int slot, int kind, int code);
void ovu_n64_binds_default(int device, int row, int slot, int *kind, int *code);
void ovu_n64_binds_reset_device(const char *path, int device);
void ovu_n64_binds_label(int kind, int code, char *out, size_t size);

// N64 pad store.
void ovu_n64_pad_binds_path(const char *path, char *out, size_t size);
void ovu_n64_pad_binds_init(const char *path);
void ovu_n64_pad_binds_source(const char *path, const char *guid, int row, char *out, size_t size);
int ovu_n64_pad_binds_set(const char *path, const char *guid, int row, int kind, int code, int sign);
int ovu_n64_pad_binds_reset(const char *path, const char *guid);
int ovu_n64_pad_binds_remember(const char *path, const char *guid, const char *name, int deadzone);
int ovu_n64_pad_binds_save_profile(const char *path, const char *guid, const char *name, int custom, int deadzone);
int ovu_n64_pad_binds_rename(const char *path, const char *guid, const char *name);
int ovu_n64_pad_binds_delete(const char *path, const char *guid);
int ovu_n64_pad_binds_name_is_custom(const char *path, const char *guid);

// The stand-ins' call log: "name args;" per call (texts quoted, null as
// -), oldest first; cut at 16383 characters.  The reset also puts every
// stand-in store back to its defaults and forgets the known pads.
const char *ovu_standin_calls(void);
void ovu_standin_calls_clear(void);
void ovu_standin_reset(void);
// Makes the PlayStation pad store know a pad (for the known-pad queries).
void ovu_standin_psx_known_add(const char *guid, const char *name, int custom);

}  // extern "C"
