// The MSU-1 as the cartridge record drives it.  Until the chip itself is
// built the bodies are stand-ins: records exist, reads give fixed values,
// writes are dropped.
#pragma once

#include <cstdint>

struct SaveLoadInfo;

// MSU-1: absent in this system.  msu1_init gives 1 when a chip came up.
int msu1_init();
bool msu1_enabled();
uint8_t msu1_read(uint16_t address);
void msu1_write(uint16_t address, uint8_t value);
// Adds the playing MSU-1 track to an interleaved stereo buffer.
void msu1_mix(int16_t *buffer, int frames);
// The loaded ROM's path, where the pack is looked for.
void msu1_set_rom_path(const char *rom_path);
