// What the picture unit asks of the machine that owns `g_ppu`: the beam at
// the access being served and the H/V counter latch enable.  The machine
// core answers (machine/snes.cpp); with no machine the beam reads as line 0,
// position 0, and the latch as enabled (its reset value).
#pragma once

#include <cstdint>

struct Ppu;
extern Ppu *g_ppu;

int ppu_machine_vline();          // V line 0-261
int ppu_machine_hpos();           // master clocks into the line
bool ppu_machine_latch_enable();  // last $4201 bit 7

// Translation layer: VRAM changed (the argument is not used).
void snes_text_xlate_on_vram_write_c(uint32_t wordIndex);
