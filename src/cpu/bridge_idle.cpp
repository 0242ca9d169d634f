// Wait-loop fast paths and the idle detector of the bridge's slice runs.
//
// Sections: switches; the flag wait loop; the V-blank fast-forward; the
// idle detector; the order of the checks.
//
// Both fast paths charge CpuState as interpreting the loop would at the
// level of whole instructions (or whole loop iterations), so the frame
// driver sees the same guest time either way.
#include "cpu/bridge_idle.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "machine/cart.h"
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
  bool d9ff, vff, vff_log;
  int d9_bytes_ok;  // -1 until checked
};
IdleSwitches s_sw = {false, false, false, false, -1};

// A fast path is on unless its variable is set to something that does not
// begin with "0".
bool switch_on_unless(const char *name) { return !EnvSwitchOn(name); }

const IdleSwitches &sw() {
  if (!s_sw.read) {
    s_sw.read = true;
    s_sw.d9ff = switch_on_unless("DIDEDIRORO_NO_D9FF");
    s_sw.vff = switch_on_unless("DIDEDIRORO_NO_VBLANK_FF");
    s_sw.vff_log = EnvSwitchOn("DIDEDIRORO_VFF_LOG");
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
void charge_insn(CpuState *cpu, const Interp816 *in, uint32_t pc24, int cycles, uint32_t clocks) {
  cpu->insn_start_clock = cpu->master_clock;
  if (g_interp_bridge_pc_hook) g_interp_bridge_pc_hook(pc24, in->mf != 0, in->xf != 0);
  cpu->cycles += static_cast<uint64_t>(cycles);
  cpu->master_clock += clocks;
  bridge_settle_insn_clocks(cpu, clocks);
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

BridgeIdleAction d9_run(IdleDetector *d, CpuState *cpu, Interp816 *in, int32_t progress, BridgeIdleResult *out) {
  const GameFlagWaitLoop &w = kBridgeGameSites.flag_wait;
  const uint32_t bank = static_cast<uint32_t>(w.bank) << 16;
  const uint32_t lda = bank | w.lda_pc, beq = bank | w.beq_pc;
  // The same bytes are fetched every time: their speeds do not change
  // while the loop runs.
  const uint32_t lda_clocks = cpu_region_speed(lda) + cpu_region_speed(lda + 1) + cpu_region_speed(w.flag_dp);
  const uint32_t beq_fetch = cpu_region_speed(beq) + cpu_region_speed(beq + 1);
  const uint64_t start = cpu->master_clock;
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
      charge_insn(cpu, in, beq, taken ? 3 : 2, taken ? beq_fetch + kInternalClocks : beq_fetch);
      if (!taken) {
        in->pc = w.exit_pc;
        return kIdleStepDone;
      }
      in->pc = w.lda_pc;
      continue;
    }
    charge_insn(cpu, in, lda, 3, lda_clocks);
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

void vff_run(CpuState *cpu, Interp816 *in, uint32_t pc) {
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
IdleKey key_of(const Interp816 *in) {
  IdleKey k;
  std::memset(&k, 0, sizeof k);
  k.pc = pc24_of(in);
  k.a = in->a;
  k.x = in->x;
  k.y = in->y;
  k.s = in->sp;
  k.d = in->dp;
  k.db = in->db;
  k.pb = in->k;
  k.c = in->c;
  k.z = in->z;
  k.v = in->v;
  k.n = in->n;
  k.i = in->i;
  k.dflag = in->d;
  k.m = in->mf;
  k.xflag = in->xf;
  k.e = in->e;
  k.write_epoch = g_interp_bridge_write_epoch;
  return k;
}

inline uint64_t mix(uint64_t h, uint64_t part) { return (h ^ part) * 0x9E3779B97F4A7C15ull; }

uint8_t bucket_of(const IdleKey &k, uint64_t live_epoch) {
  uint64_t h = 0;
  h = mix(h, k.pc);
  h = mix(h, static_cast<uint64_t>(k.a) | static_cast<uint64_t>(k.x) << 16 | static_cast<uint64_t>(k.y) << 32 |
                 static_cast<uint64_t>(k.s) << 48);
  h = mix(h, static_cast<uint64_t>(k.d) | static_cast<uint64_t>(k.db) << 16 | static_cast<uint64_t>(k.pb) << 24 |
                 static_cast<uint64_t>(k.c | k.z << 1 | k.v << 2 | k.n << 3 | k.i << 4 | k.dflag << 5 | k.m << 6 |
                                       k.xflag << 7 | k.e << 8)
                     << 32);
  h = mix(h, k.write_epoch);
  h = mix(h, live_epoch);
  return static_cast<uint8_t>(h >> 58);
}

// True when the slice is to stop as idle.
bool idle_check(IdleDetector *d, const Interp816 *in, int32_t progress) {
  IdleKey key = key_of(in);
  uint64_t live = g_ib.idle_live_epoch;
  uint8_t b = bucket_of(key, live);
  uint32_t mark = 0;
  for (uint64_t set = d->buckets[b]; set; set &= set - 1) {
    const IdleStepRecord &r = d->ring[__builtin_ctzll(set)];
    if (r.step == 0 || static_cast<int32_t>(static_cast<uint32_t>(progress) - static_cast<uint32_t>(r.step)) > 256 ||
        !(r.key == key))
      continue;
    if (r.continuous_read_epoch != g_ib.continuous_read_epoch) continue;
    if (r.repeat_mark) return true;
    mark = 1;
    break;
  }
  uint8_t slot = static_cast<uint8_t>(static_cast<uint32_t>(progress) % 64);
  if (d->slot_bucket[slot] != 255) d->buckets[d->slot_bucket[slot]] &= ~(1ull << slot);
  IdleStepRecord &r = d->ring[slot];
  r.key = key;
  r.continuous_read_epoch = g_ib.continuous_read_epoch;
  r.idle_live_epoch = live;
  r.volatile_read_epoch = g_ib.volatile_read_epoch;
  r.step = progress;
  r.repeat_mark = mark;
  d->slot_bucket[slot] = b;
  d->buckets[b] |= 1ull << slot;
  return false;
}

}  // namespace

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

BridgeIdleAction bridge_idle_step(IdleDetector *d, CpuState *cpu, Interp816 *in, int32_t progress,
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
  if (idle_check(d, in, progress)) {
    *out = {pc24_of(in), kResumeQuiescent};
    return kIdleStop;
  }
  return kIdleGo;
}
