// The checks a slice run of the interpreter bridge makes at the top of each
// step to spend wait loops cheaply: the flag wait loop run natively until
// the timer IRQ or the deadline (off with DIDEDIRORO_NO_D9FF), the V-blank
// fast-forward over whole iterations of the game's $4212 polling loops when
// no deadline is set (off with DIDEDIRORO_NO_VBLANK_FF; DIDEDIRORO_VFF_LOG
// prints "[VFF]" lines), and the idle detector, which stops the slice when
// the guest comes back to the same state with nothing changed in between;
// with idle-poll PCs registered it also replays a short polling loop's
// recorded step costs up to the deadline instead of interpreting it.
//
// Only the run loop uses this.  The detector's tables live on the run's
// stack and start empty with every run.  Main thread only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "cpu/cpu_state.h"
#include "cpu/interp816.h"
#include "cpu/interp_bridge_local.h"

// The registers and flags byte for byte as the interpreter's record holds
// them (a, x, y, sp, pc, dp, k, db, then c, z, v, n, i, d, xf, mf, e), so a
// step's key is one copy and its bucket three words; the last byte is 0.
struct IdleKey {
  enum : unsigned { kRegBytes = 23 };
  uint8_t regs[24];
  uint64_t write_epoch;
  bool operator==(const IdleKey &o) const;
  uint32_t pc24() const { return static_cast<uint32_t>(regs[12]) << 16 | regs[9] << 8 | regs[8]; }
};

struct IdleStepRecord {
  IdleKey key;
  uint64_t continuous_read_epoch;
  uint64_t idle_live_epoch;
  uint64_t volatile_read_epoch;
  int32_t step;  // progress counter at the step; 0 never matches
  uint32_t repeat_mark;
  uint32_t poll_repeats;  // idle-poll replay only: times this state came back unchanged
};

// What one interpreted step cost, as the run loop charged it.
struct IdleStepCost {
  uint64_t master;  // master clocks of the instruction
  uint8_t cycles;
  uint8_t open_bus;
};

struct IdleDetector {
  IdleStepRecord ring[64];   // slot = progress counter mod 64
  uint64_t buckets[64];      // each a set of ring slots
  uint8_t slot_bucket[64];   // 255 = in no bucket
  uint8_t d9_spent;          // the flag wait loop is left to the interpreter
  IdleStepCost costs[64];    // slot = progress counter mod 64; read only by the idle-poll replay
};

void idle_detector_begin(IdleDetector *d);
// The run loop's record of the step it just charged (every run).
inline void idle_detector_note_cost(IdleDetector *d, int32_t progress, uint64_t master, int cycles, uint8_t open_bus) {
  IdleStepCost &c = d->costs[static_cast<uint32_t>(progress) & 63];
  c.master = master;
  c.cycles = static_cast<uint8_t>(cycles);
  c.open_bus = open_bus;
}

enum BridgeIdleAction {
  kIdleGo,        // the step goes on
  kIdleStepDone,  // the step is over early (the next step starts at the PC)
  kIdleStop,      // the slice stops with stop_site at stop_pc
  kIdleStepCap,   // the idle-poll replay reached the step cap: the run takes its step-cap exit
};

struct BridgeIdleResult {
  uint32_t stop_pc;
  uint8_t stop_site;  // ResumeSite
};

// The wait-loop fast paths of a step with I clear (the flag wait loop, the
// V-blank fast-forward): kIdleGo when the step goes on to the detector.
BridgeIdleAction bridge_idle_fast_paths(IdleDetector *d, CpuState *cpu, Interp816 *in, int32_t progress,
                                        BridgeIdleResult *out);
// The detector's check of a step whose bucket holds records, or with
// idle-poll PCs registered; it records the step when it goes on.
BridgeIdleAction bridge_idle_check_scan(IdleDetector *d, CpuState *cpu, Interp816 *in, int32_t progress,
                                        const IdleKey &key, uint8_t bucket, BridgeIdleResult *out);

static_assert(offsetof(Interp816, pc) - offsetof(Interp816, a) == 8 && offsetof(Interp816, k) - offsetof(Interp816, a) == 12 &&
                  offsetof(Interp816, e) - offsetof(Interp816, a) == IdleKey::kRegBytes - 1,
              "IdleKey mirrors the interpreter's register block");
inline IdleKey idle_key_of(const Interp816 *in) {
  IdleKey k;
  std::memcpy(k.regs, &in->a, IdleKey::kRegBytes);
  k.regs[IdleKey::kRegBytes] = 0;
  k.write_epoch = g_interp_bridge_write_epoch;
  return k;
}

inline uint64_t idle_mix(uint64_t h, uint64_t part) { return (h ^ part) * 0x9E3779B97F4A7C15ull; }

// Equal keys at the same live epoch share a bucket; which bucket, and what
// else lands there, changes nothing but the cost of the scan.
inline uint8_t idle_bucket_of(const IdleKey &k, uint64_t live_epoch) {
  uint64_t w[3];
  std::memcpy(w, k.regs, sizeof w);
  uint64_t h = idle_mix(0, w[0]);
  h = idle_mix(h, w[1]);
  h = idle_mix(h, w[2]);
  h = idle_mix(h, k.write_epoch);
  h = idle_mix(h, live_epoch);
  return static_cast<uint8_t>(h >> 58);
}

// The step's record in its ring slot, moved to its bucket.
inline void idle_record(IdleDetector *d, const IdleKey &key, uint8_t bucket, int32_t progress, uint64_t live,
                        uint32_t mark, uint32_t repeats) {
  uint8_t slot = static_cast<uint8_t>(static_cast<uint32_t>(progress) % 64);
  if (d->slot_bucket[slot] != 255) d->buckets[d->slot_bucket[slot]] &= ~(1ull << slot);
  IdleStepRecord &r = d->ring[slot];
  r.key = key;
  r.continuous_read_epoch = g_ib.continuous_read_epoch;
  r.idle_live_epoch = live;
  r.volatile_read_epoch = g_ib.volatile_read_epoch;
  r.step = progress;
  r.repeat_mark = mark;
  r.poll_repeats = repeats;
  d->slot_bucket[slot] = bucket;
  d->buckets[bucket] |= 1ull << slot;
}

// The checks, in order, for one step of a slice run after its pending-IRQ
// and deadline checks.  `progress` is the run's progress counter.  A step
// whose bucket is empty, with no idle-poll PC registered, matches nothing:
// it is only recorded, here in the run loop.
inline BridgeIdleAction bridge_idle_step(IdleDetector *d, CpuState *cpu, Interp816 *in, int32_t progress,
                                         BridgeIdleResult *out) {
  if (!in->i) {
    BridgeIdleAction a = bridge_idle_fast_paths(d, cpu, in, progress, out);
    if (a != kIdleGo) return a;
  }
  const IdleKey key = idle_key_of(in);
  const uint64_t live = g_ib.idle_live_epoch;
  const uint8_t b = idle_bucket_of(key, live);
  if (d->buckets[b] != 0 || g_ib.idle_poll_count > 0) return bridge_idle_check_scan(d, cpu, in, progress, key, b, out);
  idle_record(d, key, b, progress, live, 0, 0);
  return kIdleGo;
}

// ---------------------------------------------------------------------------
// Checks of scheduler runs (yield PC neither 0 nor -2) and of plain runs
// nested inside one; nothing in this system starts a scheduler run.  The
// poll gate (off with DIDEDIRORO_NO_POLLGATE) yields at a backward branch
// that comes back to a state it has seen; the joypad wait yields at the
// branch of the game's "wait for a button" idiom; the yield flag stops a
// scheduler run at its yield PC once the flag holds the yield value
// (DIDEDIRORO_YIELD_DIAG reports a flag that does not); the nested hand-off
// passes that yield from a nested run to the level below.
// ---------------------------------------------------------------------------
struct PollGateRecord {
  IdleKey key;  // PC, registers, flags and write epoch
  uint64_t volatile_read_epoch;
  int32_t step;
  uint8_t used;
};

struct PollGate {
  PollGateRecord fixed[3];  // the first states seen at backward branches
  PollGateRecord ring[4];   // the later ones, oldest overwritten
  uint32_t ring_n;
};

void poll_gate_begin(PollGate *g);

struct SchedulerStepInfo {
  bool scheduler;  // this run is a scheduler run
  bool nested;     // a plain run at bridge depth 2 or more inside a scheduler run with a yield PC
  int32_t progress;
  bool has_prev;   // the previous instruction of this run is known
  uint32_t prev_pc;
  uint8_t prev_op;
};

enum SchedulerAction {
  kSchedGo,       // the step goes on
  kSchedYield,    // cooperative yield at out.pc with out.site
  kSchedHandoff,  // nested hand-off at out.pc: the level below takes the yield
  kSchedEnd,      // the run ends with result 1
};

struct SchedulerResult {
  uint32_t pc;
  uint8_t site;  // ResumeSite
};

// The checks in order (poll gate, joypad wait, yield flag, nested
// hand-off) for one step of a scheduler run or a nested plain run; may
// force M and DB as the yield-flag idiom needs.
SchedulerAction bridge_scheduler_step(PollGate *g, CpuState *cpu, Interp816 *in, const SchedulerStepInfo &info,
                                      SchedulerResult *out);

// Test seam: forget the cached switches and the loop's byte check.
void bridge_idle_reset_switches();
