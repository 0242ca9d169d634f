// The checks a slice run of the interpreter bridge makes at the top of each
// step to spend wait loops cheaply: the flag wait loop run natively until
// the timer IRQ or the deadline (off with DIDEDIRORO_NO_D9FF), the V-blank
// fast-forward over whole iterations of the game's $4212 polling loops when
// no deadline is set (off with DIDEDIRORO_NO_VBLANK_FF; DIDEDIRORO_VFF_LOG
// prints "[VFF]" lines), and the idle detector, which stops the slice when
// the guest comes back to the same state with nothing changed in between.
//
// Only the run loop uses this.  The detector's tables live on the run's
// stack and start empty with every run.  Main thread only.
#pragma once

#include <cstdint>

#include "cpu/cpu_state.h"

struct Interp816;

struct IdleKey {
  uint32_t pc;  // 24-bit
  uint16_t a, x, y, s, d;
  uint8_t db, pb;
  uint8_t c, z, v, n, i, dflag, m, xflag, e;
  uint8_t pad[3];
  uint64_t write_epoch;
  bool operator==(const IdleKey &o) const;
};

struct IdleStepRecord {
  IdleKey key;
  uint64_t continuous_read_epoch;
  uint64_t idle_live_epoch;
  uint64_t volatile_read_epoch;
  int32_t step;  // progress counter at the step; 0 never matches
  uint32_t repeat_mark;
};

struct IdleDetector {
  IdleStepRecord ring[64];   // slot = progress counter mod 64
  uint64_t buckets[64];      // each a set of ring slots
  uint8_t slot_bucket[64];   // 255 = in no bucket
  uint8_t d9_spent;          // the flag wait loop is left to the interpreter
};

void idle_detector_begin(IdleDetector *d);

enum BridgeIdleAction {
  kIdleGo,        // the step goes on
  kIdleStepDone,  // the step is over early (the next step starts at the PC)
  kIdleStop,      // the slice stops with stop_site at stop_pc
};

struct BridgeIdleResult {
  uint32_t stop_pc;
  uint8_t stop_site;  // ResumeSite
};

// The checks, in order, for one step of a slice run after its pending-IRQ
// and deadline checks.  `progress` is the run's progress counter.
BridgeIdleAction bridge_idle_step(IdleDetector *d, CpuState *cpu, Interp816 *in, int32_t progress,
                                  BridgeIdleResult *out);

// Test seam: forget the cached switches and the loop's byte check.
void bridge_idle_reset_switches();
