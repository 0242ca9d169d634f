// NES bindings in the runtime's keybinds.ini: the keys of four players
// (up down left right a b start select), the Zapper flags (the mouse as
// the light gun, the crosshair) and twelve optional camera keys.  A
// missing file is created as the runtime's complete default file, gamepad
// sections included; afterwards every change writes its rows one key at a
// time through the INI key writer and keeps every other line.  Loading a
// file that lacks camera rows adds them.
//
// Key codes: 0 unbound, else an SDL scancode.  Players are 0..3, buttons
// 0..7, camera controls 0..11 (look_up look_down look_left look_right
// roll_left roll_right zoom_in zoom_out sprite_smaller sprite_larger reset
// toggle).  One file-level store, loaded on first use; out-of-range
// arguments make getters return 0 and setters do nothing; file errors are
// silent.  Main thread only.
#pragma once

#include <cstdint>

extern "C" {

enum { kNesPlayers = 4, kNesButtons = 8, kNesCameraKeys = 12 };

extern const char *const kNesKbKeyName[kNesButtons];
extern const char *const kNesCameraKeyName[kNesCameraKeys];

// Sets every default, then reads the file or creates it.
void ovu_nes_binds_init(const char *path);
int32_t ovu_nes_binds_get(const char *path, int player0, int button);
void ovu_nes_binds_set(const char *path, int player0, int button, int32_t code);
// Players 1 and 2 have defaults; players 3 and 4 start unbound.
int32_t ovu_nes_binds_default(int player0, int button);
void ovu_nes_binds_reset(const char *path, int player0);
void ovu_nes_zapper_get(const char *path, int *mouse, int *crosshair);
// Stores both flags (nonzero: on) without loading and writes their rows.
void ovu_nes_zapper_set(const char *path, int mouse, int crosshair);
int32_t ovu_nes_camera_bind_get(const char *path, int control);
void ovu_nes_camera_bind_set(const char *path, int control, int32_t code);
void ovu_nes_camera_bind_reset(const char *path);

}  // extern "C"
