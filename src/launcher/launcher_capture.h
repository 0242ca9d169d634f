// Who plays with what, and binding capture.
//
// The model side (launcher_input_model.cpp): each player's input source
// (0 none, 1 keyboard, 2 gamepad, 3 PlayStation mouse, 4 GunCon), pad
// modes, deadzones, mouse, gyro and Zapper options, the "Skip launcher on
// boot" confirmation, the capture state the screens start and the labels
// and name tables of these rows.
//
// The event side (launcher_capture.cpp): try_capture takes the SDL events
// the frame loop polls, before Dear ImGui sees them, and turns the next
// key, mouse button, pad button, chord or stick push into the binding under
// capture.
//
// Gamepad codes: 0 or negative unbound; 1..99 SDL button + 1; 100..999 a
// stick or trigger direction, 100 + 2 * axis + 1 positive / + 0 negative;
// 1000 and above a chord, 1000 + the mask of the buttons held together.
// Key codes are SDL scancodes, mouse buttons 1..5 are 512 + button.
//
// Players are 0-based here; out-of-range players, buttons and actions are
// ignored.  Every operation accepts a null model.  Main thread only.
#pragma once

#include <cstddef>

#include "launcher/launcher_model.h"

union SDL_Event;

extern "C" {

// Button indexes of "Map All Bindings" in the order they are visited.
extern const int kPsxGamepadBindOrder[24];

// ---------------------------------------------------------------------------
// Sources and pad modes
// ---------------------------------------------------------------------------
// Stores the source; the mouse and GunCon only where available.  A gamepad
// source takes the pad's instance id, name ("Gamepad" when null) and GUID;
// under the SNES profile one pad drives one player, so any other player on
// the same pad loses it.  Other sources forget the pad.
void launcher_model_set_source(LauncherModel *model, int player, int source, int instance, const char *name,
                               const char *guid);
// Player 1's source from the host's input choice, moving the PlayStation
// mouse between the two seats of a one-player game.
void launcher_model_set_primary_source(LauncherModel *model, int source, int instance, const char *name,
                                       const char *guid);
// none -> keyboard -> gamepad -> mouse -> GunCon -> none, skipping what is
// not available; the pad fields are kept.
void launcher_model_cycle_player_src(LauncherModel *model, int player);
int launcher_model_mouse_source_available(const LauncherModel *model);
int launcher_model_guncon_source_available(const LauncherModel *model);
int launcher_model_source_is_pointer(int source);
void launcher_model_set_pad_mode(LauncherModel *model, int player, int mode);
int launcher_model_negcon_mode_available(const LauncherModel *model);
// 12 without a profile; else the profile's count, or that of the player's
// pad mode in the profile's mode table; 0..24.
int launcher_model_active_button_count(const LauncherModel *model, int player);
void launcher_model_deadzone_delta(LauncherModel *model, int player, int delta);
void launcher_model_set_deadzone(LauncherModel *model, int player, int value);

// ---------------------------------------------------------------------------
// Mouse, gyro and Zapper
// ---------------------------------------------------------------------------
// The PlayStation mouse of a one-player game takes one seat, a pad the other.
int launcher_model_mouse_pair_available(const LauncherModel *model);
int launcher_model_mouse_pair_port(const LauncherModel *model);      // 1, 2, or 0
int launcher_model_mouse_pair_pad_seat(const LauncherModel *model);  // 1, 0, or -1
void launcher_model_set_mouse_pair_port(LauncherModel *model, int port);
void launcher_model_set_mouse_source(LauncherModel *model, int on);
void launcher_model_set_mouse_sensitivity(LauncherModel *model, float value);  // 0.01..0.5
void launcher_model_toggle_mouse_invert_x(LauncherModel *model);
void launcher_model_toggle_mouse_invert_y(LauncherModel *model);
// Mouse button 0..2 (left, right, middle) to a console button; negative: none.
void launcher_model_set_mouse_bind(LauncherModel *model, int index, int button);
void launcher_model_set_gyro_sensitivity(LauncherModel *model, float value);  // 0.25..4
// Flip a Zapper option: into the settings block (1 on, -1 off) when the
// host keeps the bindings there, else both options into the NES binds file.
void launcher_model_toggle_zapper_mouse(LauncherModel *model);
void launcher_model_toggle_zapper_crosshair(LauncherModel *model);

// ---------------------------------------------------------------------------
// Skip-launcher confirmation
// ---------------------------------------------------------------------------
// On: off at once.  Off: asks first.
void launcher_model_request_skip_toggle(LauncherModel *model);
int launcher_model_skip_confirm_open(const LauncherModel *model);
void launcher_model_skip_confirm(LauncherModel *model);
void launcher_model_skip_cancel(LauncherModel *model);

// ---------------------------------------------------------------------------
// Capture state
// ---------------------------------------------------------------------------
// A key capture for a button of the configured player; refused outside the
// profile's buttons (at most 24; 12 without a profile).  Ends a camera or
// hotkey capture.
void launcher_model_begin_capture(LauncherModel *model, int button);
void launcher_model_begin_capture_slot(LauncherModel *model, int button, int slot);
// The same from the gamepad; a refused button turns a running capture into
// a gamepad capture.
void launcher_model_begin_pad_capture(LauncherModel *model, int button);
// PlayStation only: every button in kPsxGamepadBindOrder in turn.
void launcher_model_begin_map_all(LauncherModel *model);
void launcher_model_map_all_advance(LauncherModel *model);
// A key (pad = 0) or pad capture for an assist shortcut; a key capture of a
// fixed shortcut is refused.  Ends a hotkey capture only.
void launcher_model_begin_assist_capture(LauncherModel *model, int action, int pad);
// Store a captured value in the settings block while a capture of that
// kind runs; the capture keeps running.
void launcher_model_set_captured_key(LauncherModel *model, int key);
void launcher_model_set_captured_pad(LauncherModel *model, int code);
// The pad code of one button for an assist shortcut: the one-button chord
// 1000 + (1 << button) on the chord action, button + 1 on the others; 0 for
// a negative button, for 32 and above, and for a chord that does not fit.
int launcher_model_assist_pad_button_capture_binding(const LauncherModel *model, int action, int button);
void launcher_model_cancel_capture(LauncherModel *model);
void launcher_model_reset_player_bindings(LauncherModel *model, int player);
void launcher_model_reset_assist_bindings(LauncherModel *model);
void launcher_model_begin_hk_capture(LauncherModel *model, int hotkey);  // 0..20
void launcher_model_cancel_hk_capture(LauncherModel *model);
void launcher_model_begin_camera_capture(LauncherModel *model, int action);  // 0..11
void launcher_model_cancel_camera_capture(LauncherModel *model);

// ---------------------------------------------------------------------------
// Labels and names
// ---------------------------------------------------------------------------
// "%dx" / "%d Hz", each in its own shared buffer.
const char *launcher_model_scale_label(const LauncherModel *model);
const char *launcher_model_freq_label(const LauncherModel *model);
const char *launcher_model_player_src_label(const LauncherModel *model, int player);
// "?" outside the tables.
const char *launcher_button_name(int index);
const char *launcher_hotkey_name(int index);
const char *launcher_view_name(int index);
// The message for an online-play relay refusal; null for other codes.
const char *launcher_model_relay_error_text(const char *code, int guest_side);

// ---------------------------------------------------------------------------
// The event side
// ---------------------------------------------------------------------------
// Feeds one event to the running capture; true when it took the event, which
// must then not reach the widgets.
bool try_capture(LauncherModel *model, const SDL_Event *event);
// Instance id + 1 of the pad a capture for the configured player listens
// to; 0 for none (any pad, where the profile allows it).
int selected_capture_pad_instance(const LauncherModel *model);
// SDL's name of a pad button, in the launcher's words for the few it renames.
const char *settings_pad_button_label(int button);
// The text of a gamepad code, cut to size - 1.
void settings_pad_label(int code, char *buffer, size_t size);

}  // extern "C"
