// The CPU's internal registers ($4016/$4017, $4200-$421F); their decoding,
// DMA start and DRAM refresh come with the internal-register work.
#include "runtime/snes.h"

uint8_t snes_readReg(Snes *, uint16_t, uint8_t) { return 0; }
void snes_writeReg(Snes *, uint16_t, uint8_t) {}
uint8_t ovrane_read_internal_reg(uint16_t address, uint8_t openBus) {
  return g_snes ? snes_readReg(g_snes, address, openBus) : 0;
}
void ovrane_write_internal_reg(uint16_t address, uint8_t value) {
  if (g_snes) snes_writeReg(g_snes, address, value);
}
