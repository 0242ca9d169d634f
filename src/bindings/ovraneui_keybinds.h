// The launcher's copy of the keyboard bindings in keybinds.ini: sixteen
// buttons (a b x y l r start select up down left right l2 r2 l3 r3; the
// game's reader knows the first twelve) for eight players, read and written
// in the file syntax the game reads (bindings/keybinds_ini.h).
//
// Players are 1-based: 2 selects player 2, 3..8 their own rows, and every
// other value (1, 0, negative, above 8) player 1.  Values are binding codes
// stored unchanged (0 unbound, 1..511 scancodes, 513..517 Mouse1..Mouse5).
// Main thread only; nothing reports an error to its caller.
#pragma once

#include <cstdint>

extern "C" {

// Chooses the path: the sibling path's folder (through its last '/' or
// '\') followed by "keybinds.ini" when that fits in 511 bytes, else
// "keybinds.ini" in the working directory.  Then reads the file over the
// live table (it does not reset to the defaults first) and prints
// "[Keybinds] Loaded <path>".  A missing file is written from the live
// table; one that is there but cannot be read whole is left alone and the
// live table kept.
void ovraneui_keybinds_init(const char *sibling_path);
// The live table: eight rows of sixteen values, player 1 first.
const int32_t (*ovraneui_keybinds_get(void))[16];
int ovraneui_keybinds_button_count(void);  // 16
// The button's key in the file; "?" outside 0..15.
const char *ovraneui_keybinds_button_name(int index);
int32_t ovraneui_keybinds_get_button(int player, int index);      // 0 outside 0..15
void ovraneui_keybinds_set_button(int player, int index, int32_t value);  // no file write
int32_t ovraneui_keybinds_default_button(int player, int index);  // 0 outside 0..15
void ovraneui_keybinds_reset_player(int player);                  // no file write
// Writes the file from the live table through a durable write and prints
// "[Keybinds] Wrote <path>"; an unset path becomes "keybinds.ini".  A file
// the user made read-only, or a name that is not a regular file, is left
// as it is; that and a failed write (which keeps the old file whole) are
// told on standard error instead, and "Wrote" is not printed.
void ovraneui_keybinds_save(void);
// The player's 12-bit word from a keyboard state array indexed by
// scancode: bit 11 b, 10 y, 9 select, 8 start, 7 up, 6 down, 5 left,
// 4 right, 3 a, 2 x, 1 l, 0 r.  This is the reverse of the runtime's input
// word pad field (B in bit 0 up to R in bit 11): never feed it to the input
// word as it is.  Mouse and unbound values never count as held; a
// null state gives 0.
uint16_t ovraneui_keybinds_read_player(const uint8_t *keys, int player);

}  // extern "C"
