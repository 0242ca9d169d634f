// Wait-loop fast paths and the idle detector of the bridge's slice runs.
//
// Sections: switches; the flag wait loop; the V-blank fast-forward; the
// idle detector with the idle-poll replay; the order of the checks; the
// checks of scheduler runs.
//
// Both fast paths charge CpuState as interpreting the loop would at the
// level of whole instructions (or whole loop iterations), so the frame
// driver sees the same guest time either way.
#include "cpu/bridge_idle.h"

#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "cpu/bridge_neighbours.h"
#include "machine/cart.h"
#include "machine/dma.h"
#include "cpu/cpu_bus.h"
#include "cpu/game_sites.h"
#include "cpu/interp816.h"
#include "cpu/interp_bridge.h"
#include "cpu/interp_bridge_local.h"
#include "machine/rtl.h"
#include "machine/snes.h"
#include "machine/snes_regs.h"
#include "util/text_util.h"

namespace {

// ---------------------------------------------------------------------------
// Switches (read once)
// ---------------------------------------------------------------------------
struct IdleSwitches {
  bool read;
  bool d9ff, vff, vff_log, poll_gate, yield_diag;
  int d9_bytes_ok;  // -1 until checked
};
IdleSwitches s_sw = {false, false, false, false, false, false, -1};

// A fast path is on unless its variable is set to something that does not
// begin with "0".
bool switch_on_unless(const char *name) { return !EnvSwitchOn(name); }

const IdleSwitches &sw() {
  if (!s_sw.read) {
    s_sw.read = true;
    s_sw.d9ff = switch_on_unless("DIDEDIRORO_NO_D9FF");
    s_sw.vff = switch_on_unless("DIDEDIRORO_NO_VBLANK_FF");
    s_sw.vff_log = EnvSwitchOn("DIDEDIRORO_VFF_LOG");
    s_sw.poll_gate = switch_on_unless("DIDEDIRORO_NO_POLLGATE");
    s_sw.yield_diag = EnvSwitchOn("DIDEDIRORO_YIELD_DIAG");
  }
  return s_sw;
}

constexpr uint32_t kInternalClocks = 6;  // one internal CPU cycle
constexpr uint32_t kVblankLine = 225;
constexpr uint64_t kAudioChunk = 188220;  // master clocks handed to the audio unit at once
constexpr int kAudioChunks = 64;
constexpr uint64_t kRefreshPerLine = 40;  // DRAM refresh stall, master clocks per line

inline uint32_t pc24_of(const Interp816 *in) { return static_cast<uint32_t>(in->k) << 16 | in->pc; }

// One whole instruction charged without interpreting it, the way the run
// loop charges an interpreted one.
void charge_insn(CpuState *cpu, const Interp816 *in, uint32_t pc24, int cycles, uint32_t clocks,
                 const BridgeSettleRun &settle) {
  cpu->insn_start_clock = cpu->master_clock;
  if (g_interp_bridge_pc_hook) g_interp_bridge_pc_hook(pc24, in->mf != 0, in->xf != 0);
  cpu->cycles += static_cast<uint64_t>(cycles);
  cpu->master_clock += clocks;
  bridge_settle_insn_clocks(cpu, clocks, settle);
}

// ---------------------------------------------------------------------------
// The flag wait loop: LDA dp; BEQ back, until the timer IRQ handler sets it
// ---------------------------------------------------------------------------
bool d9_bytes_ok(CpuState *cpu) {
  if (s_sw.d9_bytes_ok < 0) {
    const GameFlagWaitLoop &w = kBridgeGameSites.flag_wait;
    bool ok = true;
    for (int i = 0; i < 4; i++)
      ok &= bridge_bus_read(cpu, static_cast<uint32_t>(w.bank) << 16 | static_cast<uint16_t>(w.lda_pc + i)) ==
            w.code[i];
    s_sw.d9_bytes_ok = ok ? 1 : 0;
  }
  return s_sw.d9_bytes_ok == 1;
}

bool d9_applies(CpuState *cpu, const Interp816 *in) {
  const GameFlagWaitLoop &w = kBridgeGameSites.flag_wait;
  if (g_ib.bus_timing_active || !in->mf || in->e || in->k != w.bank || in->dp != 0) return false;
  if (in->pc != w.lda_pc && in->pc != w.beq_pc) return false;
  if (!g_snes->vIrqEnabled || g_snes->vTimer != w.irq_line) return false;
  return d9_bytes_ok(cpu);
}

// A loop that outlives two frames has no timer IRQ coming (the beam's IRQs
// may be off): it is left to the interpreter for the rest of the run.
constexpr uint64_t kD9MaxClocks = 2ull * kFrameClocks;

[[gnu::noinline]] BridgeIdleAction d9_run(IdleDetector *d, CpuState *cpu, Interp816 *in, int32_t progress,
                                          BridgeIdleResult *out) {
  const GameFlagWaitLoop &w = kBridgeGameSites.flag_wait;
  const uint32_t bank = static_cast<uint32_t>(w.bank) << 16;
  const uint32_t lda = bank | w.lda_pc, beq = bank | w.beq_pc;
  // The same bytes are fetched every time: their speeds do not change
  // while the loop runs.
  const uint32_t lda_clocks = cpu_region_speed(lda) + cpu_region_speed(lda + 1) + cpu_region_speed(w.flag_dp);
  const uint32_t beq_fetch = cpu_region_speed(beq) + cpu_region_speed(beq + 1);
  const uint64_t start = cpu->master_clock;
  BridgeSettleRun settle;
  bridge_settle_run_begin(&settle);
  // As in the run loop, a pending IRQ stops a slice only once it has made
  // progress: the first instruction of a slice always runs.
  bool moved = progress != 0;
  for (;;) {
    uint32_t pc = pc24_of(in);
    if (moved && !in->i && g_snes->irqFlag) {
      *out = {pc, kResumeD9Irq};
      return kIdleStop;
    }
    if (g_ib.master_deadline && cpu->master_clock >= g_ib.master_deadline) {
      *out = {pc, kResumeD9Deadline};
      return kIdleStop;
    }
    if (cpu->master_clock - start > kD9MaxClocks) {
      d->d9_spent = 1;
      return kIdleGo;
    }
    moved = true;
    if (in->pc == w.beq_pc) {
      bool taken = in->z != 0;
      charge_insn(cpu, in, beq, taken ? 3 : 2, taken ? beq_fetch + kInternalClocks : beq_fetch, settle);
      if (!taken) {
        in->pc = w.exit_pc;
        return kIdleStepDone;
      }
      in->pc = w.lda_pc;
      continue;
    }
    charge_insn(cpu, in, lda, 3, lda_clocks, settle);
    // The flag is plain WRAM: no bus access, no epoch moves.
    uint8_t v = g_snes->ram[w.flag_dp];
    in->a = static_cast<uint16_t>((in->a & 0xFF00) | v);
    in->z = v == 0;
    in->n = v >> 7;
    in->pc = w.beq_pc;
  }
}

// ---------------------------------------------------------------------------
// V-blank fast-forward
// ---------------------------------------------------------------------------

// Clocks from (v, h) to the end of the field the beam is in at `clock`; the
// short line of an odd field is the beam's own.
uint64_t field_clocks_left(Snes *s, uint64_t clock, int v, int h) {
  uint64_t left = static_cast<uint64_t>(kLinesPerFrame - v) * kLineClocks - static_cast<uint64_t>(h);
  if (v <= 240) {
    // Lines before 240 are whole: ask the beam about line 240 of this field.
    uint64_t at240 = clock + static_cast<uint64_t>(240 - v) * kLineClocks - static_cast<uint64_t>(h);
    int h240, v240;
    bool isShort = false;
    snes_beam_at_clock(s, at240, &h240, &v240, &isShort);
    if (isShort) left -= kLineClocks - kShortLineClocks;
  }
  return left;
}

// Clocks of one iteration of "LDA $4212 (or a long form); BPL/BMI back",
// from the speeds of the bytes fetched; 0 when the code is not such a loop.
uint32_t poll_iteration(CpuState *cpu, const Interp816 *in, uint32_t pc, uint8_t *branch) {
  uint8_t op = bridge_bus_read(cpu, pc);
  uint32_t bank = pc & 0xFF0000;
  auto at = [&](uint32_t k) { return bank | ((pc + k) & 0xFFFF); };
  if (bridge_bus_read(cpu, at(1)) != 0x12 || bridge_bus_read(cpu, at(2)) != 0x42) return 0;
  uint32_t len, clocks = 0;
  if (op == 0xAD) {
    len = 3;
  } else if (op == 0xAF) {
    // The long form must name a bank where $4212 is the register.
    if (bridge_bus_read(cpu, at(3)) & 0x40) return 0;
    len = 4;
  } else {
    return 0;
  }
  // With a 16-bit accumulator the branch would test $4213, not $4212.
  if (!in->mf) return 0;
  for (uint32_t k = 0; k < len; k++) clocks += cpu_region_speed(at(k));
  clocks += cpu_region_speed(0x4212);
  uint32_t br = at(len);
  *branch = bridge_bus_read(cpu, br);
  // The branch must go back to the poll.
  int8_t off = static_cast<int8_t>(bridge_bus_read(cpu, bank | ((br + 1) & 0xFFFF)));
  if (((br + 2 + off) & 0xFFFF) != (pc & 0xFFFF)) return 0;
  return clocks + cpu_region_speed(br) + cpu_region_speed(bank | ((br + 1) & 0xFFFF)) + kInternalClocks;
}

// The skip in master clocks, a whole number of iterations; 0 for none.
uint64_t vff_skip(Snes *s, uint8_t branch, uint64_t cost, int v, uint64_t pos, uint64_t clock, int h) {
  if (branch == 0x10 && v != 0) {
    // Waiting for V-blank to begin; lines up to 224 are whole.
    if (v > 224) return 0;
    if (s->vIrqEnabled && v < s->vTimer && s->vTimer <= 224) {
      // Stay before the IRQ line.
      uint64_t limit = static_cast<uint64_t>(s->vTimer) * kLineClocks;
      if (pos >= limit) return 0;
      uint64_t avail = limit - pos - 1;
      if (avail < cost) return 0;
      return avail - avail % cost;
    }
    const uint64_t vblank = static_cast<uint64_t>(kVblankLine) * kLineClocks;
    if (vblank - pos < cost) return 0;
    // The first iteration at or after the start of line 225.
    return (vblank - 1 - pos + cost) / cost * cost;
  }
  if (branch == 0x30 && v >= 225 && v <= 261) {
    // Waiting for V-blank to end.
    if (s->vIrqEnabled && v <= s->vTimer && s->vTimer <= 261) return 0;
    uint64_t avail = field_clocks_left(s, clock, v, h);
    if (avail < cost) return 0;
    return avail - avail % cost;
  }
  return 0;
}

[[gnu::noinline]] void vff_run(CpuState *cpu, Interp816 *in, uint32_t pc) {
  const IdleSwitches &s = sw();
  Snes *m = g_snes;
  uint64_t clock = cpu->master_clock;
  // The position comes from the beam itself: the master clock is not a
  // multiple of the frame at line 0 after a reset re-anchors the beam, nor
  // after fields with the short line.
  int h, v;
  snes_beam_at_clock(m, clock, &h, &v, nullptr);
  // Exact up to line 240 (the only line that can be short); the BMI case
  // measures what is left of the field instead.
  uint64_t pos = static_cast<uint64_t>(v) * kLineClocks + static_cast<uint64_t>(h);
  if (s.vff_log)
    std::fprintf(stderr, "[VFF] entry f=%d pc=%06X m=%llu intra=%llu v=%u h=%u beamML=%llu apu_pend=%llu\n",
                 static_cast<int>(snes_frame_counter), pc, static_cast<unsigned long long>(clock),
                 static_cast<unsigned long long>(pos), m->vPos, m->hPos, static_cast<unsigned long long>(m->beamClock),
                 static_cast<unsigned long long>(g_ib.apu_pending_master));
  if (!s.vff || snes_frame_counter <= 10 || m->hIrqEnabled) return;
  uint8_t branch = 0;
  uint64_t cost = poll_iteration(cpu, in, pc, &branch);
  if (!cost) return;
  uint64_t skip = vff_skip(m, branch, cost, v, pos, clock, h);
  // The DRAM refresh of the skipped lines is charged right after the jump;
  // the skip leaves room for it, so the refresh cannot carry the poll past
  // the line it waits for, and the last few iterations are interpreted.
  uint64_t reserve = (skip / kLineClocks + 2) * kRefreshPerLine;
  reserve = (reserve + cost - 1) / cost * cost;
  if (skip <= reserve) return;
  skip -= reserve;
  uint64_t target = clock + skip;
  if (s.vff_log)
    std::fprintf(stderr, "[VFF] fire f=%d pc=%06X m=%llu v=%u h=%u d=%llu target=%llu skip=%llu\n",
                 static_cast<int>(snes_frame_counter), pc, static_cast<unsigned long long>(clock), m->vPos, m->hPos,
                 static_cast<unsigned long long>(skip), static_cast<unsigned long long>(target),
                 static_cast<unsigned long long>(skip));
  // The audio unit gets the skipped time in bounded chunks.
  uint64_t total = skip + g_ib.apu_pending_master;
  for (int i = 0; total && i < kAudioChunks; i++) {
    uint64_t chunk = total < kAudioChunk ? total : kAudioChunk;
    g_ib.apu_pending_master = chunk;
    bridge_apu_flush();
    total = total - chunk + g_ib.apu_pending_master;
  }
  g_ib.apu_pending_master = total;
  cpu->master_clock = target;
  snes_refresh_charge();
  cpu->insn_start_clock = cpu->master_clock;
  snes_sync_master_clock_parked(m, cpu->master_clock);
}

// ---------------------------------------------------------------------------
// Idle detector
// ---------------------------------------------------------------------------
inline int32_t steps_back(int32_t progress, int32_t step) {
  return static_cast<int32_t>(static_cast<uint32_t>(progress) - static_cast<uint32_t>(step));
}

inline bool in_window(const IdleStepRecord &r, const IdleKey &key, int32_t progress) {
  return r.step != 0 && steps_back(progress, r.step) <= 256 && r.key == key;
}

// Nothing else moves the machine while a polling loop is replayed: no timer
// IRQ that could be taken, no coprocessor running beside the CPU, no HDMA
// writing through the WRAM port.
bool replay_machine_quiet(const Interp816 *in) {
  Snes *m = g_snes;
  if (!m) return false;
  if (!in->i && (m->hIrqEnabled || m->vIrqEnabled)) return false;
  if (m->cart && (m->cart->superfx || m->cart->cx4 || m->cart->sa1)) return false;
  if (m->dma) {
    for (const DmaChannel &ch : m->dma->channels)
      if (ch.hdmaActive && !ch.terminated && ch.bAdr >= 0x7D && ch.bAdr <= 0x83) return false;
  }
  return true;
}

// Replays the loop that began at `from` (its steps from..progress-1) from
// the step-cost ring until the deadline, charging each step as the run loop
// would; the guest ends in the recorded state of the step it stopped at.
[[gnu::noinline]] BridgeIdleAction poll_replay(IdleDetector *d, CpuState *cpu, Interp816 *in, int32_t progress,
                                               int32_t from, BridgeIdleResult *out) {
  const int32_t period = steps_back(progress, from);
  const int32_t cap = interp_bridge_step_cap();
  int32_t at = progress, j = 0;
  bool capped = false;
  BridgeSettleRun settle;
  bridge_settle_run_begin(&settle);
  // The current step already passed the top-of-step checks; each replayed
  // step ends with the next one's, in the run loop's order.
  for (;;) {
    const IdleStepCost &c = d->costs[static_cast<uint32_t>(from + j) & 63];
    g_interp_bridge_steps++;
    cpu->cycles += c.cycles;
    cpu->open_bus = c.open_bus;
    cpu->master_clock += c.master;
    bridge_settle_insn_clocks(cpu, c.master, settle);
    j = j + 1 == period ? 0 : j + 1;
    if (++at >= cap) {
      capped = true;
      break;
    }
    RtlGuestScopeCheckpoint();
    snes_refresh_charge();
    if (cpu->master_clock >= g_ib.master_deadline) break;
  }
  const IdleKey &k = d->ring[static_cast<uint32_t>(from + j) & 63].key;
  std::memcpy(&in->a, k.regs, IdleKey::kRegBytes);
  cpu->insn_start_clock = cpu->master_clock;
  if (g_snes) {
    snes_sync_master_clock(g_snes, cpu->master_clock);
    if (g_snes->cart) cart_sync_coprocessors(g_snes->cart, cpu->master_clock);
  }
  if (capped) return kIdleStepCap;
  *out = {k.pc24(), kResumeDeadline};
  return kIdleStop;
}

// The idle-poll part of the check (only with idle-poll PCs registered): the
// count of unchanged passes for the record, or the replay.  Out of line, so
// that the usual check needs few registers.
[[gnu::noinline]] BridgeIdleAction idle_poll_pass(IdleDetector *d, CpuState *cpu, Interp816 *in, int32_t progress,
                                                  const IdleKey &key, uint8_t b, uint64_t live, uint32_t *repeats,
                                                  BridgeIdleResult *out) {
  // A loop that polls a live location comes back with the same registers
  // and the same epochs except the live reads at its idle-poll PC.  The
  // latest such pass carries the count, so it grows with each pass.
  const IdleStepRecord *last = nullptr;
  for (uint64_t set = d->buckets[b]; set; set &= set - 1) {
    const IdleStepRecord &r = d->ring[__builtin_ctzll(set)];
    if (!in_window(r, key, progress) || r.idle_live_epoch != live || r.volatile_read_epoch != g_ib.volatile_read_epoch)
      continue;
    if (!last || steps_back(progress, r.step) < steps_back(progress, last->step)) last = &r;
  }
  if (last) {
    *repeats = last->poll_repeats + 1;
    int32_t period = steps_back(progress, last->step);
    if (last->poll_repeats && g_ib.master_deadline && period >= 1 && period <= 32 && replay_machine_quiet(in)) {
      bool polls = false;
      for (int32_t s = last->step; s != progress && !polls; s++)
        polls = bridge_is_idle_poll_pc(d->ring[static_cast<uint32_t>(s) & 63].key.pc24());
      if (polls) return poll_replay(d, cpu, in, progress, last->step, out);
    }
  }
  return kIdleGo;
}

}  // namespace

// The idle detector for one step whose bucket holds records or with
// idle-poll PCs registered (the idle-poll replay).  kIdleGo when the state
// was recorded.
BridgeIdleAction bridge_idle_check_scan(IdleDetector *d, CpuState *cpu, Interp816 *in, int32_t progress,
                                        const IdleKey &key, uint8_t b, BridgeIdleResult *out) {
  const uint64_t live = g_ib.idle_live_epoch;
  uint32_t mark = 0;
  for (uint64_t set = d->buckets[b]; set; set &= set - 1) {
    const IdleStepRecord &r = d->ring[__builtin_ctzll(set)];
    if (!in_window(r, key, progress)) continue;
    if (r.continuous_read_epoch != g_ib.continuous_read_epoch) continue;
    if (r.repeat_mark) {
      *out = {key.pc24(), kResumeQuiescent};
      return kIdleStop;
    }
    mark = 1;
    break;
  }
  uint32_t repeats = 0;
  if (g_ib.idle_poll_count > 0) {
    BridgeIdleAction a = idle_poll_pass(d, cpu, in, progress, key, b, live, &repeats, out);
    if (a != kIdleGo) return a;
  }
  idle_record(d, key, b, progress, live, mark, repeats);
  return kIdleGo;
}

bool IdleKey::operator==(const IdleKey &o) const { return std::memcmp(this, &o, sizeof *this) == 0; }

void idle_detector_begin(IdleDetector *d) {
  // Only slots in a bucket are ever read.
  std::memset(d->buckets, 0, sizeof d->buckets);
  std::memset(d->slot_bucket, 255, sizeof d->slot_bucket);
  d->d9_spent = 0;
}

void bridge_idle_reset_switches() {
  s_sw.read = false;
  s_sw.d9_bytes_ok = -1;
}

BridgeIdleAction bridge_idle_fast_paths(IdleDetector *d, CpuState *cpu, Interp816 *in, int32_t progress,
                                        BridgeIdleResult *out) {
  const IdleSwitches &s = sw();
  bool d9_tried = false;
  if (s.d9ff && g_snes && !in->i && !d->d9_spent && d9_applies(cpu, in)) {
    d9_tried = true;
    BridgeIdleAction a = d9_run(d, cpu, in, progress, out);
    if (a != kIdleGo) return a;
  }
  if (!d9_tried && !in->i && g_snes && !g_ib.master_deadline) {
    uint32_t pc = pc24_of(in);
    if (game_sites_is_vblank_poll(pc)) vff_run(cpu, in, pc);
  }
  return kIdleGo;
}

// ---------------------------------------------------------------------------
// Checks of scheduler runs and the plain runs nested in them
// ---------------------------------------------------------------------------
namespace {

// Code bytes are read leaving no trace (open bus, the cartridge's bus note,
// the epochs): these tests look at the program, the guest did not read it.
uint8_t peek(CpuState *cpu, uint32_t pc24) {
  uint8_t open_bus = cpu->open_bus;
  Cart *cart = g_snes ? g_snes->cart : nullptr;
  uint32_t bus = cart ? cart->cpuBusAddress : 0;
  uint8_t v = cpu_read8(cpu, static_cast<uint8_t>(pc24 >> 16), static_cast<uint16_t>(pc24));
  cpu->open_bus = open_bus;
  if (cart) cart->cpuBusAddress = bus;
  return v;
}
inline uint32_t in_bank(uint32_t pc24, int delta) {
  return (pc24 & 0xFF0000) | static_cast<uint16_t>(pc24 + delta);
}

inline bool is_rel_branch(uint8_t op) { return (op & 0x1F) == 0x10 || op == 0x80 || op == 0x82; }

bool poll_gate_check(PollGate *g, const Interp816 *in, const SchedulerStepInfo &info, uint32_t pc) {
  if (!info.has_prev || !is_rel_branch(info.prev_op)) return false;
  if ((info.prev_pc & 0xFF0000) != (pc & 0xFF0000) || pc >= info.prev_pc || info.prev_pc - pc > 64) return false;
  IdleKey key = idle_key_of(in);
  uint64_t vol = g_ib.volatile_read_epoch;
  auto same = [&](const PollGateRecord &r) {
    int32_t back = steps_back(info.progress, r.step);
    return r.used && r.key == key && r.volatile_read_epoch == vol && back > 0 && back <= 256;
  };
  for (const PollGateRecord &r : g->fixed)
    if (same(r)) return true;
  for (const PollGateRecord &r : g->ring)
    if (same(r)) return true;
  PollGateRecord *slot = nullptr;
  for (PollGateRecord &r : g->fixed)
    if (!r.used && !slot) slot = &r;
  if (!slot) slot = &g->ring[g->ring_n++ % 4];
  *slot = {key, vol, info.progress, 1};
  return false;
}

// LDA $4218; BNE +5; LDA $4219; BEQ back: a wait for any button.
bool joypad_wait(CpuState *cpu, const Interp816 *in, uint32_t pc, uint32_t *target) {
  static const uint8_t kIdiom[8] = {0xAD, 0x18, 0x42, 0xD0, 0x05, 0xAD, 0x19, 0x42};
  if (!in->z || peek(cpu, pc) != 0xF0) return false;
  int8_t off = static_cast<int8_t>(peek(cpu, in_bank(pc, 1)));
  if (off >= 0) return false;
  for (int i = 0; i < 8; i++)
    if (peek(cpu, in_bank(pc, i - 8)) != kIdiom[i]) return false;
  *target = in_bank(pc, 2 + off);
  return true;
}

}  // namespace

void poll_gate_begin(PollGate *g) { std::memset(g, 0, sizeof *g); }

SchedulerAction bridge_scheduler_step(PollGate *g, CpuState *cpu, Interp816 *in, const SchedulerStepInfo &info,
                                      SchedulerResult *out) {
  if (!info.scheduler && !info.nested) return kSchedGo;
  const IdleSwitches &s = sw();
  const uint32_t pc = pc24_of(in);
  if (s.poll_gate && poll_gate_check(g, in, info, pc)) {
    *out = {pc, kResumeStablePoll};
    return kSchedYield;
  }
  uint32_t target;
  if (joypad_wait(cpu, in, pc, &target)) {
    *out = {target, kResumeJoypadWait};
    return kSchedYield;
  }
  const uint32_t yield_pc = static_cast<uint32_t>(g_ib.sched_yield_pc);
  if (yield_pc == 0 || ((yield_pc ^ pc) & 0x7FFFFF) != 0) return kSchedGo;
  const uint16_t addr = g_ib.sched_yield_flag_addr;
  const uint8_t want = g_ib.sched_yield_flag_value;
  const uint8_t flag = cpu_read8(cpu, 0, addr);
  if (info.nested) {
    if (flag != want) return kSchedGo;
    *out = {pc, kResumeNestedHandoff};
    return kSchedHandoff;
  }
  if (flag == want) {
    *out = {pc, kResumeYieldFlag};
    return kSchedYield;
  }
  static int s_told;
  if (s.yield_diag && info.progress > 16 && s_told < 64) {
    s_told++;
    std::fprintf(stderr, "[yield_diag] pc=$%06X flag=$%02X want=$%02X m=%u x=%u db=$%02X sp=$%04X a=$%04X z=%u\n",
                 pc, flag, want, in->mf, in->xf, in->db, in->sp, in->a, in->z);
  }
  // The scheduler's own wait for the flag: LDA flag; BNE back.
  bool idiom = peek(cpu, pc) == 0xAD && peek(cpu, in_bank(pc, 1)) == static_cast<uint8_t>(addr) &&
               peek(cpu, in_bank(pc, 2)) == static_cast<uint8_t>(addr >> 8) && peek(cpu, in_bank(pc, 3)) == 0xD0 &&
               peek(cpu, in_bank(pc, 4)) == 0xFB;
  if (!idiom) return kSchedGo;
  in->mf = 1;
  in->db = in->k;
  return info.progress > 16 ? kSchedEnd : kSchedGo;
}
