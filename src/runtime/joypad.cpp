// Joypad unit entry points the machine calls; their bodies come with the
// joypad unit's own work.
#include "runtime/joypad.h"

void joypad_reset_state() {}
void joypad_auto_read(Snes *) {}
uint8_t joypad_read_port(Snes *, int, uint8_t) { return 1; }
void joypad_write_strobe(Snes *, uint8_t) {}
void joypad_saveload(SaveLoadInfo *) {}
