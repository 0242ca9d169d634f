// The controller-configuration page (view 2): one player's input source,
// the pad's saved profile and dead zone, the 3D camera keys, the binding
// grid with its Auto Map run, the other consoles' blocks (pak, mouse,
// motion, PlayStation tables, light gun, pad-profile buttons) and the host
// shortcuts with the fast-forward settings.
//
// Nothing drawn here keeps a copy of a binding: every frame reads the
// model's label tables and settings block again, and every change goes
// straight to the binding stores (launcher_binds.h) or the model setters,
// which write their files at once.  The page's own state is the rename
// modals and the Auto Map run, file statics that survive leaving the page.
// Main launcher thread, inside a Dear ImGui frame; every entry accepts a
// null model or theme and then draws nothing.
#pragma once

#include "launcher/launcher_model.h"
#include "theme/launcher_theme.h"

extern "C" {

// ---------------------------------------------------------------------------
// The page
// ---------------------------------------------------------------------------
// The registry entry "controller_config": draw_controller_config_view.
void panel_controller_config_draw(LauncherModel *model, const LauncherTheme *theme);
void draw_controller_config_view(LauncherModel *model, const LauncherTheme *theme);

// Whether an Auto Map run went on in the last UI frame (its player's page
// was shown).  The frame loop keeps gamepad navigation off meanwhile:
// between rows the button just captured is still held, and it must not
// move through or press the page's items.
bool ctl_auto_map_running(void);

// ---------------------------------------------------------------------------
// Shortcuts and fast forward
// ---------------------------------------------------------------------------
// The shortcut block at the foot of the page ("cfg_assist_binds"); nothing
// without shortcut actions.
void draw_assist_shortcut_block(LauncherModel *model, const LauncherTheme *theme);
// The shortcut editor table under its heading, reset button and notes;
// `table_id` names the table ("controller_shortcuts", "assist_binds").
void draw_assist_binding_editor(LauncherModel *model, const LauncherTheme *theme, const char *table_id);
// PlayStation only: the Select hint while some shortcut is a single input.
void draw_assist_pad_chord_hint(LauncherModel *model, const LauncherTheme *theme);
// Whether the shortcut tables show their controller column: always but for
// "psx", where player 1 must be on a connected gamepad.
bool assist_pad_column_available(const LauncherModel *model);
// Stores a fast-forward speed given as a multiple of normal speed: clamped
// to the descriptor's range and kept as value x steps-per-1x, rounded.  A
// value that is not finite changes nothing.
void ctl_store_fast_forward(LauncherModel *model, double multiple);

// ---------------------------------------------------------------------------
// Blocks of the other consoles (each draws nothing where it does not apply)
// ---------------------------------------------------------------------------
// The N64 and PlayStation gamepad-profile buttons after the source combo,
// with their rename modal.
void ctl_draw_pad_profile_buttons(LauncherModel *model, const LauncherTheme *theme, int player);
void ctl_draw_pak_block(LauncherModel *model, const LauncherTheme *theme, int player);
void ctl_draw_mouse_block(LauncherModel *model, const LauncherTheme *theme, int player);
void ctl_draw_motion_block(LauncherModel *model, const LauncherTheme *theme, int player);
// The PlayStation bindings block ("cfg_binds") with its Map All run.
void ctl_draw_psx_bindings(LauncherModel *model, const LauncherTheme *theme, int player);
void ctl_draw_zapper_block(LauncherModel *model, const LauncherTheme *theme);
// The motion meter's value: -128 x rate x sensitivity, pinned to +-1536.
float ctl_gyro_output(float rate, float sensitivity);

// ---------------------------------------------------------------------------
// Shared by the page's blocks
// ---------------------------------------------------------------------------
// The profile's label of a console button ("?"-free: "Button %d" where the
// profile names none); PlayStation buttons by their pad names.
const char *ctl_button_label(const LauncherModel *model, int button);
// Keyboard codes a row holds (1, or 2 for the consoles with a second key).
int ctl_key_slots(const LauncherModel *model);
// Whether the profile keeps gamepad bindings of its own.
bool ctl_profile_has_pad_bindings(const LauncherModel *model);

}  // extern "C"

// The SNES pad-profile operations on the model's players (player 1-based):
// store the pad's mapping, dead zone and name under its GUID, rename it,
// or forget it (the mapping in use stays).
void launcher_binds_save_snes_gamepad(LauncherModel *model, int player);
void launcher_binds_rename_snes_gamepad(LauncherModel *model, int player, const char *name);
void launcher_binds_delete_snes_gamepad(LauncherModel *model, int player);
