// Two diagnostic logs of guest writes, both off unless their environment
// variables are set (read once per process):
//
//  - the scoped log (DIDEDIRORO_WLOG): every CPU write made while one chosen
//    routine runs, between a "# CALL" and an "# EXIT" line with the
//    registers; the shadow call stack opens a scope when it pushes a routine
//    whose name starts with DIDEDIRORO_WLOG_FUNC_PREFIX;
//  - the address-range log (DIDEDIRORO_WLOG_ADDR=lo:hi:path): every CPU write
//    to an offset in [lo, hi] and every WRAM write the machine makes itself,
//    up to a cap, optionally with a register dump; it can end the process
//    (status 42) when a chosen WRAM byte receives a large enough value.
//
// The bus pays one predictable branch per write while both are off.
#pragma once

#include <cstdint>
#include <cstdio>


// Exit status of the halt of the address-range log.
enum { kWlogHaltExitStatus = 42 };

// Non-zero while a write must go through wlog_note_cpu_write: before the
// address-range log has read its settings, while it is on, or while a scope
// is open.
extern uint8_t g_wlog_gate;

// The interpreter's recent-trace dump (count, stream); null when none.
typedef void InterpRecentDumpHook(int count, FILE *stream);
extern InterpRecentDumpHook *g_interp_recent_dump_hook;

void wlog_note_cpu_write(uint8_t bank, uint16_t offset, uint16_t value, int width);

// Called by the bus for every CPU write, before it is routed.
inline void wlog_on_cpu_write(uint8_t bank, uint16_t offset, uint16_t value, int width) {
  if (__builtin_expect(g_wlog_gate != 0, 0)) wlog_note_cpu_write(bank, offset, value, width);
}

// --- Scoped log -------------------------------------------------------------
// True while the log file is open and fewer scopes than the limit
// (DIDEDIRORO_WLOG_MAXCALLS, default 3) have been logged.
bool wlog_scope_available();
// True when a routine name begins with DIDEDIRORO_WLOG_FUNC_PREFIX
// (default "vram_payload_handler_M").
bool wlog_scope_name_matches(const char *name);
// Opens a scope with the entry registers of g_cpu; 0 when none can open
// (log unavailable or a scope already open).
int wlog_scope_enter(const char *name);
// Closes the open scope; a scope that saw writes gets its "# EXIT" line and
// counts against the limit.  Nothing happens without an open scope.
void wlog_scope_exit();

// --- Address-range log ------------------------------------------------------
// Reads the settings once and opens the file; later calls do nothing.
void wlog_addr_lazy();
// The machine's WRAM write-log hook: a WRAM write (17-bit offset) made by
// DMA or the WRAM port, tagged with its source.
void wlog_addr_note_direct(uint32_t wram_offset, uint8_t value, const char *via);
// Logs one write that passed the range and cap checks; via may be null.
void wlog_addr_note_via(uint8_t bank, uint16_t offset, uint16_t value, int width, const char *via);
