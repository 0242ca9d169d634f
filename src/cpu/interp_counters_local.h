// Interpreter counters: the state that the step updates inline, and the test
// seams.  Only interp816.cpp, interp_counters.cpp and their tests include it.
#pragma once

#include <cstdint>

namespace interp_counters {

// Per 256-byte page: the two counters side by side, so a step bumps both
// through one address.  The totals are the sums over the pages, added up
// when asked for rather than bumped by every step.
struct PageCount {
  uint64_t insns, cycles;
};
extern PageCount s_interp_pages[0x10000];
// Every interp816_runOpcode call of every instance, stopped and waiting
// steps and interrupt entries included, which the per-page counts leave
// out: the two differ by the steps that executed no instruction.  Nothing
// in the program reads it; it is there for a debugger.
extern uint64_t s_interp816_opcodes_run;
// Profiler switches: -1 until the environment was read, then 0 or 1.
extern int s_phase_ms;
extern int s_oh_on;
// Nonzero while either switch is (unread or on): the step's one test of both.
extern int s_profilers;

// PC sampler turn at the start of a step (called only while s_phase_ms != 0).
void pc_sampler_step(uint32_t nextPc24);
// Reads the switches on their first use; true when the profiler is on.
bool phase_ms_on();
bool opcode_hist_on();
// Histogram turn around one execution: returns true when this execution is
// to be timed (one in 64, the first included); hist_record adds the sample.
bool opcode_hist_begin();
void opcode_hist_record(uint8_t opcode, uint64_t t0, uint64_t t1);

inline void count_step(uint32_t pc24, uint32_t cycles) {
  PageCount &page = s_interp_pages[pc24 >> 8];
  page.insns += 1;
  page.cycles += cycles;
}

// Host performance counter, replaceable so tests can make it unavailable.
struct HostCounter {
  bool (*frequency)(int64_t *ticksPerSecond);
  bool (*read)(int64_t *ticks);
};
// Installs `counter` (null restores the monotonic clock) and forgets the
// cached scale.
void set_host_counter(const HostCounter *counter);
// Clears every counter and sampler and forgets the cached switches, so a test
// can start from the process-start state.
void reset_for_test();

}  // namespace interp_counters
