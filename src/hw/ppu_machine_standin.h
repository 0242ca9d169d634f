// STAND-IN: what the picture unit needs of the machine record, until the
// machine is wired in.  Each function answers for the machine that owns
// `g_ppu`; the machine replaces these bodies (or this file) with its own.
#pragma once

#include <cstdint>

struct Ppu;

// The machine's picture unit (null until the machine exists).
extern Ppu *g_ppu;

// Current beam V line (0-261) and H position in master clocks within the
// line, at the access being served.
int ppu_machine_vline();
int ppu_machine_hpos();
// The H/V counter latch enable (last $4201 bit 7; 1 after reset).
bool ppu_machine_latch_enable();

// Translation layer: VRAM changed (the argument is not used).
void snes_text_xlate_on_vram_write_c(uint32_t wordIndex);

// Test control of the stand-in's answers.
struct PpuMachineStandin {
  int vline;
  int hpos;
  bool latchEnable;
  uint32_t xlateNotifications;  // calls of snes_text_xlate_on_vram_write_c
};
extern PpuMachineStandin g_ppu_machine_standin;
