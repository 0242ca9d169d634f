// The binding layer between the controller screens and the binding files
// of the active console profile: the per-console keyboard adapters, the
// labels the screens show, every binding change (keys, second keys, pad
// sources, camera keys, light gun, assist keys, hotkeys, player defaults),
// the keyboard-profile front end, the binding load of each launcher run
// and the PlayStation pad housekeeping.
//
// Nothing here keeps file content between calls: every operation reads and
// writes through the stores (the launcher keybinds store and the SNES pad
// mapping for the SNES profile; the other consoles' stores and the generic
// pad store for the rest), and every change is written at once.
//
// Players are 1-based (1..8) at every launcher_binds_ operation unless an
// argument is called player0; the model and the screens count from 0.  An
// operation does nothing without a model, and ignores out-of-range
// players, rows, slots and actions, a missing GUID where one is needed and
// profiles it does not serve.  Main launcher thread only.
#pragma once

#include <cstddef>
#include <cstdint>

#include "bindings/kb_adapter.h"
#include "bindings/keyboard_profiles.h"
#include "bindings/pad_binds.h"
#include "launcher/launcher_gamepad.h"
#include "launcher/launcher_model.h"

extern "C" {

// The binds-file override of the run (may be null); with the config path
// (g_launcher_config_path, null: "config.ini") set by launcher_binds_load.
extern const char *g_launcher_keybinds_path;

// The Game Boy Advance pad rows in input.ini: 20 inputs, rows 0..9 the
// first pad slot and 10..19 the second.
extern const PadBindSpec kOvuGbaPadSpec;

enum { kLauncherHotkeyCount = 21, kLauncherBindLabelSize = 32 };

// ---------------------------------------------------------------------------
// Adapters and labels
// ---------------------------------------------------------------------------
// The keyboard adapter of the model's profile, or null (no profile, no id,
// bindings kept in the settings block, or a keybinds-store profile without
// buttons).  *binds_file (when given) receives the console's binds file.
// The adapters of the N64 and keybinds-store profiles are refilled by
// every lookup, so an earlier pointer sees the latest profile.
const KeyboardBindAdapter *kb_adapter(const LauncherModel *model, const char **binds_file);
// Row ids built from a profile's buttons: 32 ids of at most 23 bytes; a
// button name lower-cased with every byte that is neither letter nor digit
// as '_', other ids "button%d".
void kb_label_ids(const LauncherSystemProfile *profile, char ids[32][24]);
// The label of a key code: "(unbound)" for 0 or a nameless code, "Mouse1"
// to "Mouse5" for 513..517, else SDL's scancode name.
void launcher_binds_key_label(int32_t code, char out[32]);

void reload_player_display(LauncherModel *model, int player);
void launcher_binds_refresh(LauncherModel *model);
void launcher_binds_refresh_camera(LauncherModel *model);

// ---------------------------------------------------------------------------
// Keys
// ---------------------------------------------------------------------------
void launcher_binds_set_button(LauncherModel *model, int player, int row, int code);
void launcher_binds_set_button_slot(LauncherModel *model, int player, int row, int slot, int code);
void launcher_binds_set_field(LauncherModel *model, int player, int row, int slot, int kind, int code);
void launcher_binds_set_camera(LauncherModel *model, int row, int code);
void launcher_binds_reset_camera(LauncherModel *model);
void launcher_binds_set_zapper(int mouse, int crosshair);
void launcher_binds_set_assist_key(LauncherModel *model, int action, int code);

// ---------------------------------------------------------------------------
// Pads: kind 0 unbinds, 1 gamepad button `code`, 2 axis `code` towards
// `sign` (+1 or -1)
// ---------------------------------------------------------------------------
void launcher_binds_set_pad_button(LauncherModel *model, int player, int row, int kind, int code, int sign);
void launcher_binds_set_pad_button_slot(LauncherModel *model, int player, int row, int slot, int kind, int code,
                                        int sign);
void launcher_binds_save_n64_gamepad(LauncherModel *model, int player);
void launcher_binds_rename_n64_gamepad(LauncherModel *model, int player, const char *name);
void launcher_binds_delete_n64_gamepad(LauncherModel *model, int player);
void launcher_binds_hydrate_psx_pad_names(LauncherModel *model);

// ---------------------------------------------------------------------------
// Load, hotkeys, player defaults
// ---------------------------------------------------------------------------
// Once per launcher run, before the first frame: keeps copies of the two
// paths (the caller's texts may go when the run ends),
// opens the active console's store, fills every label and reads the
// hotkeys (and PlayStation assist keys) from [KeyMap] of config.ini.
void launcher_binds_load(LauncherModel *model, const char *config_path, const char *binds_path);
// Writes hotkey `index` (0..20) to [KeyMap]: "Ctrl+", "Alt+", "Shift+"
// from the SDL modifier mask, then SDL's name of `keycode`; "None" for
// keycode 0 or a nameless key.
void launcher_binds_set_hotkey(LauncherModel *model, int index, int keycode, int modifiers);
void launcher_binds_reset_player(LauncherModel *model, int player);

// ---------------------------------------------------------------------------
// Keyboard-profile front end (result codes of keyboard_profiles.h; refused
// calls give 0 or 6).  `file`: the row's file name as listed, or null for a
// name typed.
// ---------------------------------------------------------------------------
int launcher_binds_kb_profiles_supported(const LauncherModel *model, int player);
const char *launcher_binds_kb_profiles_dir(const LauncherModel *model);
int launcher_binds_kb_profile_list(const LauncherModel *model, char (*name_list)[33], int capacity,
                                   char (*file_list)[kKbpFileSize] = nullptr);
int launcher_binds_kb_profile_in_use(const LauncherModel *model, int player, char *name_out, size_t size);
// FNV-1a over the player's key codes (four bytes each, least significant
// first), row by row and slot by slot; 0 when refused.
uint32_t launcher_binds_kb_keys_stamp(const LauncherModel *model, int player);
int launcher_binds_kb_profile_save_as(LauncherModel *model, int player, const char *name, int overwrite,
                                      const char *file = nullptr);
int launcher_binds_kb_profile_load(LauncherModel *model, int player, const char *name, const char *file = nullptr);
int launcher_binds_kb_profile_rename(LauncherModel *model, const char *old_name, const char *new_name,
                                     const char *file = nullptr);
int launcher_binds_kb_profile_delete(LauncherModel *model, const char *name, const char *file = nullptr);
int launcher_binds_load_keyboard_file(LauncherModel *model, int player, const char *path);

// ---------------------------------------------------------------------------
// PlayStation pads (present for other editions)
// ---------------------------------------------------------------------------
void launcher_binds_sync_psx_pad_sources(LauncherModel *model, const LauncherPadInfo *pads, int count);
void launcher_binds_prepare_psx_launch(LauncherModel *model, const LauncherPadInfo *pads, int count);
void launcher_binds_apply_psx_pad_profile(LauncherModel *model, int player0);
void launcher_binds_rename_psx_gamepad(LauncherModel *model, int player, const char *name);
void launcher_binds_save_psx_gamepad(LauncherModel *model, int player);
void launcher_binds_delete_psx_gamepad(LauncherModel *model, int player);
void launcher_binds_save_psx_keyboard(LauncherModel *model, int player);
int launcher_binds_psx_known_count(void);
int launcher_binds_psx_known_at(int i, char *guid, int guid_size, char *name, int name_size);
int launcher_binds_psx_name_is_custom(const char *guid);

// ---------------------------------------------------------------------------
// The model's players as the SNES pad operations see them
// ---------------------------------------------------------------------------
// The frame loop's per-frame step after listing the pads: the PlayStation
// source sync and the SNES pad matching.
void launcher_binds_refresh_pads(LauncherModel *model, const LauncherPadInfo *pads, int count);

}  // extern "C"

// The SNES pad operations (snes_gamepad.h) on the model's players.
void launcher_binds_apply_snes_pad_profile(LauncherModel *model, int player);
void launcher_binds_hydrate_snes_pad_names(LauncherModel *model, const LauncherPadInfo *pads, int count);
