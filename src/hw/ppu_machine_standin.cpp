// STAND-IN for the machine record's side of the picture unit; see the header.
#include "hw/ppu_machine_standin.h"

Ppu *g_ppu = nullptr;
PpuMachineStandin g_ppu_machine_standin = {0, 0, true, 0};

int ppu_machine_vline() { return g_ppu_machine_standin.vline; }
int ppu_machine_hpos() { return g_ppu_machine_standin.hpos; }
bool ppu_machine_latch_enable() { return g_ppu_machine_standin.latchEnable; }

void snes_text_xlate_on_vram_write_c(uint32_t) { g_ppu_machine_standin.xlateNotifications++; }
