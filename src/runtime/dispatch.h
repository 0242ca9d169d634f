// Dispatch of guest addresses to translated entry points: the table rows
// the generated program provides, the selected program, the lookup for the
// current register widths with the ROM bank-mirror retry, and the bridge's
// way into translated code.  The generated tables, the WRAM routine guard and
// the return-address dispatch of translated code's return ladder build on
// this; until the guard exists a translated body in WRAM never runs.
#pragma once

#include <cstdint>

#include "runtime/cpu_state.h"

// A translated entry point: runs on the CpuState and returns 0 (normal
// return), an unwind count, or the deadline unwind 0x40000000.
typedef uint32_t (*DispatchFn)(CpuState *cpu);

constexpr uint32_t kDeadlineUnwind = 0x40000000u;

// One row per guest routine address; rows sorted by ascending address.
struct DispatchEntry {
  uint32_t address;       // 24-bit
  DispatchFn entries[4];  // by mode index 0 M0X0, 1 M0X1, 2 M1X0, 3 M1X1; null = none
  uint8_t inline_arg_bytes;
};

// One row per routine that runs from WRAM: FNV-1a of the bytes it was made from.
struct RamRoutineGuard {
  uint32_t address;
  uint32_t length;
  uint32_t digest;
};

extern uint64_t g_dispatch_found1;  // dispatches that reached a translated entry
extern uint64_t g_dispatch_found0;  // dispatches that did not

// Selects the tables every lookup uses; a null table selects the built-in one.
void cpu_select_program(const DispatchEntry *dispatch, uint32_t count, const RamRoutineGuard *guards,
                        uint32_t guard_count);
// Selects an empty table: nothing dispatches.
void cpu_select_interpreted_program();

// Entry of the current mode for pc in the selected table, or null (no row,
// null entry, or a WRAM routine not allowed to run).  Never tries the mirror.
DispatchFn _cpu_dispatch_lookup(CpuState *cpu, uint32_t pc);
// 1 when pc, or its ROM bank mirror, has an entry for the current mode.
int cpu_dispatch_has_entry(CpuState *cpu, uint32_t pc);
// The bridge's way into translated code: runs target's entry (mirror tried)
// with host_return_valid = hrv and returns its result; 0 when none.
uint32_t cpu_dispatch_pc_paired(CpuState *cpu, uint32_t target, uint8_t hrv);
// Inline argument bytes after a call to pc (mirror tried); 0 without a row.
uint8_t cpu_dispatch_inline_arg_bytes(uint32_t pc);
// 1 when the addresses are equal or differ only in bit 23 with a ROM mirror.
int cpu_dispatch_pc_matches(uint32_t a, uint32_t b);
// 1 when pc and pc with bit 23 flipped are the same ROM byte.
int dispatch_has_rom_mirror(uint32_t pc);
void cpu_dispatch_found_totals(uint64_t *hits, uint64_t *misses);

// Why no translated entry served a fallback at pc in a mode (coverage probe).
const char *cpu_dispatch_entry_reason(uint32_t pc, int mode);
