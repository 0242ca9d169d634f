// Joypads and pad state: the machine resets the unit and the beam starts the
// auto read at V-blank.  Pads, multitaps and serial reads come with the
// joypad unit's own work.
#pragma once

#include <cstdint>

struct Snes;
struct SaveLoadInfo;

void joypad_reset_state();
void joypad_auto_read(Snes *snes);
uint8_t joypad_read_port(Snes *snes, int port, uint8_t value);
void joypad_write_strobe(Snes *snes, uint8_t value);
void joypad_saveload(SaveLoadInfo *sli);
