// Dispatch of guest addresses to translated entry points: the selected
// program's tables, the lookup for the current register widths with the ROM
// bank-mirror retry, the RAM guard for routines translated from WRAM, the
// computed dispatch of return and jump targets, the bridge's way into
// translated code, AOT resume, the per-instruction ROM check, and the entry
// reasons coverage capture reports.
//
// Everything is a binary search over sorted rows, with no allocation: the
// bridge asks at every call it interprets and translated code at every
// return whose target did not settle earlier.  Main thread only.
#pragma once

#include <cstdint>
#include <cstdio>

#include "cpu/cpu_state.h"
#include "cpu/dispatch_table.h"

// The deadline unwind: so far above any nesting depth that no chain of
// frames brings it to 0; the bridge recognises it by its pending state.
constexpr uint32_t kDeadlineUnwind = 0x40000000u;

extern uint64_t g_dispatch_found1;  // dispatches that reached a translated entry
extern uint64_t g_dispatch_found0;  // dispatches that did not

// --- Program selection ----------------------------------------------------------
// Selects the tables every lookup uses; a null dispatch table selects the
// built-in ones (g_dispatch_table, g_ram_routine_guards).
void cpu_select_program(const DispatchEntry *dispatch, uint32_t count, const RamRoutineGuard *guards,
                        uint32_t guard_count);
// Selects an empty table: nothing dispatches.
void cpu_select_interpreted_program();

// --- Lookup ------------------------------------------------------------------------
// Entry of the current mode for pc in the selected table, or null (no row,
// null entry, or a WRAM routine the guard blocks).  Never tries the mirror.
DispatchFn _cpu_dispatch_lookup(CpuState *cpu, uint32_t pc);
// 1 when pc, or its ROM bank mirror, has an entry for the current mode.
int cpu_dispatch_has_entry(CpuState *cpu, uint32_t pc);
// Inline argument bytes after a call to pc (mirror tried); 0 without a row.
uint8_t cpu_dispatch_inline_arg_bytes(uint32_t pc);
// 1 when the addresses are equal or differ only in bit 23 with a ROM mirror.
int cpu_dispatch_pc_matches(uint32_t a, uint32_t b);
// 1 when pc and pc with bit 23 flipped are the same ROM byte.
int dispatch_has_rom_mirror(uint32_t pc);

// --- RAM guard -------------------------------------------------------------------
// FNV-1a (32-bit) of `length` WRAM bytes from a 24-bit address in bank $7E
// or $7F, the offset wrapping within the bank; read straight from WRAM.
uint32_t dispatch_wram_fnv1a(const uint8_t *wram, uint32_t address, uint32_t length);

// --- Dispatch ------------------------------------------------------------------------
// A return or computed jump target from translated code: runs its entry, or
// the interpreter from there, or (no row: the continuation after a call)
// sets S to s and returns 0 so that the caller goes on after its call.
uint32_t cpu_dispatch_pc_from(CpuState *cpu, uint32_t target, uint16_t s, uint32_t site);
uint32_t cpu_dispatch_pc(CpuState *cpu, uint32_t target, uint16_t s);
// The bridge's way into translated code: runs target's entry (mirror tried)
// with host_return_valid = hrv and returns its result; 0 when none.
uint32_t cpu_dispatch_pc_paired(CpuState *cpu, uint32_t target, uint8_t hrv);
// Pushes site + 2 and calls target (translated, else interpreted).
uint32_t cpu_dispatch_call_pc(CpuState *cpu, uint32_t target, uint32_t site);
// The same with the return address already pushed; kind 2 JSR, 3 JSL.
uint32_t cpu_dispatch_call_pc_pushed(CpuState *cpu, uint32_t target, uint32_t site, uint8_t kind,
                                     uint32_t *frame);

// --- Translated-code services ----------------------------------------------------
// 1 when the cartridge maps pc .. pc + length - 1 to the image bytes at
// rom_offset (1 <= length <= 4): the instruction may run as translated.
int cpu_aot_rom_mapping_matches(uint32_t pc, uint32_t rom_offset, uint32_t length);
// Resume function for pc in the current mode, or null.
AotResumeFn cpu_aot_resume_fn(CpuState *cpu, uint32_t pc);
uint32_t cpu_dispatch_resume_paired(CpuState *cpu, uint32_t pc, uint16_t entry_s, uint8_t hrv, AotResumeFn fn);
// A resume function without a case for the key (pc * 4 + mode): ends the process.
[[noreturn]] void cpu_aot_resume_miss(CpuState *cpu, uint32_t key);
// Told the name of every entered translated routine (empty).
void cpu_dbg_funcname(const char *name);

// --- Reports ---------------------------------------------------------------------
void cpu_dispatch_found_totals(uint64_t *hits, uint64_t *misses);
// The dispatch event log is disabled: no events, and a report section saying so.
uint32_t cpu_dispatch_log_count();
const void *cpu_dispatch_log_at(uint32_t i);
void CpuDispatchLogDumpJson(FILE *f);
struct PlatOut;
void CpuDispatchLogDumpJsonTo(PlatOut *o);
// Why no translated entry served a fallback at pc in a mode (coverage probe).
const char *cpu_dispatch_entry_reason(uint32_t pc, int mode);

// Test support: the guard report table and the counters start empty again.
void cpu_dispatch_reset_reports_for_test();
