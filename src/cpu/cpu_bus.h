// The guest CPU's view of the 24-bit bus: WRAM served directly, the system
// registers ($2000-$5FFF of banks with bit 6 clear) through the I/O routing,
// battery SRAM, the cartridge's coprocessor windows and ROM.  The paced forms
// charge the access's master clocks first.  These run for every guest memory
// access: no allocation, no locks, switches read once.
#pragma once

#include <cstdint>

#include "cpu/cpu_state.h"

// FastROM setting ($420D bit 0): 6 instead of 8 master clocks for fast ROM.
extern uint8_t g_memsel;
// Battery SRAM of the cartridge (set by machine creation).
extern uint8_t *g_sram;
extern int32_t g_sram_size;
// Pacing counters: +256 per system-register access, +256 per $2140-$217F access.
extern uint64_t g_main_cpu_cycles_estimate;
extern uint64_t g_apu_pace_cycles_estimate;

typedef void CpuBoundaryHook(CpuState *cpu);
typedef void CpuCreditHook(CpuState *cpu, uint32_t clocks);
typedef void StageWindowStoreHook(uint16_t offset, uint32_t pc24);
extern CpuBoundaryHook *g_cpu_aot_instruction_boundary_hook;
extern CpuCreditHook *g_cpu_aot_master_credit_hook;
extern StageWindowStoreHook *g_stage_window_store_hook;

uint8_t cpu_read8(CpuState *cpu, uint8_t bank, uint16_t offset);
uint16_t cpu_read16(CpuState *cpu, uint8_t bank, uint16_t offset);
void cpu_write8(CpuState *cpu, uint8_t bank, uint16_t offset, uint8_t value);
void cpu_write16(CpuState *cpu, uint8_t bank, uint16_t offset, uint16_t value);
// cpu_write8 of an address in WRAM (banks $7E/$7F or the low mirror), routed
// there without the routing tests.
void cpu_write8_wram(CpuState *cpu, uint8_t bank, uint16_t offset, uint8_t value);

uint8_t cpu_read8_paced(CpuState *cpu, uint8_t bank, uint16_t offset);
uint16_t cpu_read16_paced(CpuState *cpu, uint8_t bank, uint16_t offset);
void cpu_write8_paced(CpuState *cpu, uint8_t bank, uint16_t offset, uint8_t value);
void cpu_write16_paced(CpuState *cpu, uint8_t bank, uint16_t offset, uint16_t value);

// Master clocks of one bus access at a 24-bit address: 6, 8 or 12.
inline uint32_t cpu_region_speed(uint32_t address) {
  // ROM and the banks with bit 6 set (offset bit 15, bank bit 6: most
  // accesses): fast only in the upper half of the banks (bank bit 7) with
  // FastROM on.
  if (address & 0x408000) return (address & 0x800000) && g_memsel ? 6 : 8;
  uint32_t off = address & 0xFFFF;
  if (off < 0x2000) return 8;
  if (off < 0x4000) return 6;
  if (off < 0x4200) return 12;
  if (off < 0x6000) return 6;
  return 8;
}

// Translated code's charge points; each forwards to the bridge's hook when set.
void cpu_add_aot_master_cycles(CpuState *cpu, uint32_t clocks);
void cpu_aot_instruction_boundary(CpuState *cpu);

// Offset into g_sram for a bank:offset, or -1 when it is not battery SRAM.
int32_t cpu_sram_offset(uint8_t bank, uint16_t offset);

// Puts the machine's own register file into native mode after a reset.
void SnesEnterNativeMode();
const uint8_t *SnesRomPtr(uint32_t address);
// Host pointer for a (dp),Y operand with direct page 0 and the machine's DB.
const uint8_t *IndirPtrDB(uint16_t dp, uint16_t y);
// Plain LoROM/HiROM ROM byte fetch; 0 when the address is not plain ROM.
int cpu_read8_plain_rom(CpuState *cpu, uint8_t bank, uint16_t offset, uint8_t *out);
void cpu_set_stage_window_store_hook(StageWindowStoreHook *hook);
