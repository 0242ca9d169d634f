// Keyboard and mouse bindings of up to eight SNES pads, kept in
// keybinds.ini beside the executable.
//
// A binding code is 0 (unbound, "None"), 1..511 (an SDL scancode, held when
// the keyboard state array is true there), or 513..517 (mouse buttons 1..5,
// "Mouse1".."Mouse5", held when bit code-513 of the mouse mask is set); any
// other value is never held.  Pad masks are in SNES serial order with B in
// bit 0: B, Y, Select, Start, Up, Down, Left, Right, A, X, L, R.
//
// Player selection in get/set/reset: 3..8 their own record, 2 player 2,
// any other number player 1.  Main thread only.
#pragma once

#include <cstdint>

union SDL_Event;

constexpr int kKeybindsButtons = 12;
constexpr int kKeybindsPlayers = 8;
constexpr int32_t kKeybindsMouse1 = 513;  // .. 517 for Mouse5

// One player's binding codes in button-table order: a b x y l r start
// select up down left right.
struct KeybindsPlayer {
  int32_t code[kKeybindsButtons];
};

// Pad-mask bit of each button-table row.
extern const uint8_t kRunnerBits[kKeybindsButtons];

// Sets the file path (the executable's folder, or the working directory),
// resets every player to the defaults and loads the file.  A missing file
// is written with the defaults; one that exists but cannot be read is left
// as it is and the defaults stay in memory.
void keybinds_init(const char *exe_path);
// The 8 player records, player 1 first.
KeybindsPlayer *keybinds_get();
int keybinds_button_count();
// The button's key in the file; "?" outside 0..11.
const char *keybinds_button_name(int button);
int32_t keybinds_get_button(int player, int button);  // 0 outside 0..11
void keybinds_set_button(int player, int button, int32_t code);
// Copies the player's defaults over its record and returns the record.
KeybindsPlayer *keybinds_reset_player(int player);
// Writes the file from the current table through a temporary file and a
// rename, so a failed write keeps the previous file whole.  A file the user
// made read-only, or a name that is not a regular file, is left as it is;
// that and a failed write are told on standard error with the reason.
void keybinds_save();

// 1 when the binding is held.  A null keyboard reads every key as up.
int keybinds_binding_down(const uint8_t *keyboard, uint32_t mouse_buttons, int32_t code);
// The mouse mask after an SDL event of the game window (window id 0: 0).
uint32_t keybinds_mouse_event(uint32_t mouse_buttons, uint32_t window_id, const SDL_Event *event);
// The player's 12-bit pad mask; 0 outside 1..8.
uint16_t keybinds_read_player_desktop(const uint8_t *keyboard, uint32_t mouse_buttons, int player);
uint16_t keybinds_read_player_runner(const uint8_t *keyboard, int player);
// The runner mask with its 12 bits in reverse order (bit 0 <-> bit 11).
uint16_t keybinds_read_player(const uint8_t *keyboard, int player);
