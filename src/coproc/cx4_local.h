// Cx4 internals shared by the chip's own files (and its tests); nothing
// else may call these.
#pragma once

#include <cstdint>

#include "coproc/cx4.h"

// Instruction register space (reg 0-127).
uint32_t cx4_read_register(Cx4 *cx4, uint8_t reg);
void cx4_write_register(Cx4 *cx4, uint8_t reg, uint32_t value);
// The register window $7F40-$7FFF as register 0-$3FF of $7C00-$7FFF.
uint8_t cx4_io_read(Cx4 *cx4, uint16_t reg);
void cx4_io_write(Cx4 *cx4, uint16_t reg, uint8_t value);
// The chip's view of the cartridge (24-bit addresses).
uint8_t cx4_bus_read(Cx4 *cx4, uint32_t address);
void cx4_bus_write(Cx4 *cx4, uint32_t address, uint8_t value);
// Cx4 cycles one access at that address costs.
uint32_t cx4_bus_cost(Cx4 *cx4, uint32_t address);
// Makes the page at PB × 512 + program base current, loading it when
// neither page holds it; 0 when both pages are locked.
int cx4_cache(Cx4 *cx4);
void insn_jsr(Cx4 *cx4, uint16_t opcode);
void insn_skip(Cx4 *cx4, uint16_t opcode);
// RDROM: entry index & $3FF, counted in the statistics.
uint32_t insn_rdrom(Cx4 *cx4, uint32_t index);
