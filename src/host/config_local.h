// What the configuration files share among themselves and no one else uses:
// the module flags, the command-row table and the binding-table internals.
#pragma once

#include <cstdint>

#include "host/config.h"

// --- Module state (config.cpp) ---------------------------------------------------

extern uint8_t s_player_src_seen[8];
extern int s_pad_seats;      // 2..8
extern int s_input_actions;  // 0..3
extern bool s_rewind_keys, s_state_menu_pad_binding, s_state_menu_defaults;
extern bool s_keymap_migrated, s_deadzone_migrated;

// The writer forgets the values it took as saved (config_writer.cpp).
void ConfigForgetSavedValues(void);

// printf to standard error unless a section reload asked for silence.
void ConfigMsg(const char *fmt, ...) __attribute__((format(printf, 1, 2)));

// --- Command rows and binding tables (config_bindings.cpp) ---------------------------

// One row of kKeyNameId: the name [KeyMap] and [GamepadMap] accept, its first
// command id and how many ids follow.
struct KeyNameRow {
  const char *name;
  uint16_t first;
  uint16_t count;
};
constexpr int kKeyNameRows = 30;
extern const KeyNameRow kKeyNameId[kKeyNameRows];
extern uint8_t has_keynameid[kKeyNameRows];
extern uint8_t has_assigned_joypad_controls;  // bit s: a file gave seat s its Controls row

// Row index of a name (letter case ignored), -1 when none.
int FindKeyNameRow(const char *name);

// [KeyMap] and [GamepadMap] values of a row; 0 when key names no row.
int HandleKeyMapRow(const char *key, char *value);
int HandleGamepadMapRow(const char *key, char *value);

// The defaults of every row no file named, and the default pad controls of
// every seat without a Controls row.  A default never displaces a binding.
void AddDefaultKeyBindings(void);
void AddDefaultGamepadControls(void);

void KeyMap_Clear(void);
void JoyMap_Clear(void);

// Layering: after Bindings_BeginLayer the entries already in the tables
// belong to an earlier file.  A row the new file names drops the earlier
// file's bindings of that row, and a key the new file binds takes it over
// from an earlier file.  Bindings_EndLayers makes every entry one layer
// again (first binding wins).
void Bindings_BeginLayer(void);
void Bindings_EndLayers(void);

// Default key table of the process start (undoes the two Use...Defaults).
void Bindings_ResetDefaultTable(void);
void Bindings_UseStateMenuDefaults(void);
void Bindings_UseInGameLauncherDefaults(void);
