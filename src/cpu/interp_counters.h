// Process-wide counters of the 65816 interpreter and its two optional
// profilers, shared by every instance (main CPU and SA-1).
//
// Always on: instruction and cycle totals, and the same two per 256-byte page
// of the 24-bit space (page = opcode address >> 8).  Stopped and waiting steps
// and interrupt entries are not counted.
//
// Optional, switched by the environment (read once, at the first step that
// needs them):
//   DIDEDIRORO_PHASE_MS (present)       PC sampler, one step in 8
//   DIDEDIRORO_INTERP_OPCODE_HIST (on)  host time of one instruction in 64
// Main thread only; nothing is locked.
#pragma once

#include <cstdint>

uint64_t interp816_insns_total();
uint64_t interp816_cycles_total();
// Per-page counters; 0 for an index above $FFFF.
uint64_t interp816_page_insns(uint32_t index);
uint64_t interp816_page_cycles(uint32_t index);
uint32_t interp816_page_count();  // $10000

// Print to standard error, then clear, the PC samples / the opcode histogram.
void interp816_perf_dump();
void interp816_opcode_hist_dump();

// Host monotonic time in nanoseconds; 0 when the host counter is unavailable.
// Host time is for profiling only, never for guest timing.
uint64_t didediroro_host_now_ns();
