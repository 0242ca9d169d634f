// Stand-in MSU-1: nothing runs yet.
#include <cstdint>
#include <new>

#include "coproc/msu1.h"
#include "machine/saveload.h"

int msu1_init() { return 0; }

bool msu1_enabled() { return false; }

uint8_t msu1_read(uint16_t) { return 0; }

void msu1_write(uint16_t, uint8_t) {}

void msu1_mix(int16_t *, int) {}

void msu1_set_rom_path(const char *) {}
