// The machine's own 65816 register file (the live registers are in
// CpuState; this record serves reset, snapshots and two lookups) and the
// estimate of an instruction's last bus cycle.
#pragma once

#include <cstdint>

struct SaveLoadInfo;

// 24 bytes, stored raw in snapshots; little-endian layout fixed below.
struct Cpu {
  uint16_t a, x, y;
  uint16_t sp;
  uint16_t pc;
  uint16_t dp;
  uint8_t k;
  uint8_t db;
  uint8_t c, z, v, n, i, d, xf, mf, e;  // each 0 or 1
  uint8_t unused;
};
static_assert(sizeof(Cpu) == 24, "snapshot layout of the register file");

Cpu *cpu_init();
void cpu_free(Cpu *cpu);
void cpu_reset(Cpu *cpu);
void cpu_saveload(Cpu *cpu, SaveLoadInfo *sli);
uint8_t cpu_getFlags(const Cpu *cpu);
void cpu_setFlags(Cpu *cpu, uint8_t p);

// Master clocks (6, 8 or 12) of the last bus cycle of the instruction at
// `insn`, measured with the registers as they are after it ran; `next` is
// where execution continued.  Never reads $2000-$5FFF of banks with bit 6
// clear, so it has no side effects on I/O.
uint32_t snes_last_cycle_clocks(uint32_t insn, uint32_t next);
