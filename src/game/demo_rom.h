// The demo ROM built from tests/roms/demo.s and embedded in the program.
#pragma once

extern const unsigned char g_demo_rom[];
extern const unsigned long g_demo_rom_size;
