// State and helpers the bridge's services (interp_bridge.cpp) and its run
// loop (interp_bridge_run.cpp) share; not for other modules.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "machine/cart.h"
#include "cpu/cpu_state.h"
#include "cpu/interp816.h"
#include "cpu/interp_bridge.h"
#include "machine/audio_sync.h"
#include "machine/snes.h"
#include "machine/snes_regs.h"

struct BridgeDynamicValue {
  uint32_t address;  // 24-bit
  uint8_t value;
  uint8_t valid;
};

enum { kBridgeDynamicValues = 64, kBridgeIdlePolls = 8, kBridgeBounceExclusions = 16, kBridgePreOpcodeHooks = 1024 };

// One module-level instance, zero at start except where the initialiser says.
struct BridgeState {
  int32_t bridge_depth;         // bridge runs in progress
  int32_t sched_depth;          // scheduler and slice runs in progress
  int32_t sched_yield_pc;       // yield PC of the innermost scheduler run
  uint16_t sched_yield_flag_addr;
  uint8_t sched_yield_flag_value;
  uint16_t owner_exit_s;        // guest S at entry of the innermost run
  uint8_t owner_exit_valid;
  uint8_t owner_is_scheduler;
  int32_t bounce_owner_depth;   // bridge depth of the innermost bounce; 0 = none
  int32_t bounce_ovrane_base;   // shadow depth at that bounce; -1 = none
  uint64_t master_deadline;     // 0 = none
  InterpBridgeIrqLatch *irq_next_latch;
  uint8_t aot_boundary_marked;
  uint64_t aot_boundary_master;
  uint32_t resume_pc24;
  // A run recorded resume_pc24 since the frame driver last took it: every
  // PC, $00:0000 included, is a place the guest can stop at.
  uint8_t resume_recorded;
  uint8_t unwind_active;
  uint32_t unwind_pc24;
  int32_t unwind_owner_depth;
  uint8_t unwind_is_deadline;
  uint8_t next_unwind_is_deadline;
  uint8_t wai_yield;
  uint8_t quiescent_yield;
  uint8_t stp_yield;  // the last run ended on a guest stopped by STP
  uint64_t apu_pending_master;
  // Master clock at which the last instruction's settle charged the DRAM
  // refresh (~0 none): asked again at that clock with nothing charged
  // since, the refresh would change nothing.
  uint64_t refresh_settled_clock;
  uint8_t bus_timing_active;
  uint32_t bus_cycles;
  uint64_t bus_master;
  uint16_t access_adr;
  // The last timed access's bus speeds: its first byte's in the low half,
  // a word's second byte's in the high half (0 for a byte); its leads follow
  // from bus_master, which no later access has moved.
  uint16_t access_speeds;
  uint64_t volatile_read_epoch;
  uint64_t continuous_read_epoch;
  uint64_t idle_live_epoch;
  uint64_t dynamic_progress_epoch;
  BridgeDynamicValue dynamic_values[kBridgeDynamicValues];
  int32_t idle_poll_pcs[kBridgeIdlePolls];
  int32_t idle_poll_count;
  uint8_t idle_poll_now;
  uint64_t native_host_resume_epoch;
  uint32_t bounce_exclusions[kBridgeBounceExclusions];
  int32_t bounce_exclusion_count;
  int32_t scheduler_aot_policy;  // -1 follow DIDEDIRORO_LLE_BOUNCE, else 0 or 1
  // Pre-opcode redirect requested by a hook during the current dispatch.
  uint8_t pre_redirect_set;
  uint8_t pre_redirect_is_return;
  uint32_t pre_redirect_pc;
};

extern BridgeState g_ib;

// Appends one record to the resume ring.
void bridge_ring(uint32_t prev, uint32_t next, uint16_t s, uint8_t site, uint8_t kind);
// A run stops at pc: the resume PC, its ring record and its present mark.
void bridge_record_resume(uint32_t pc, uint16_t s, uint8_t site);
// Installed into the CPU services at every run.
void bridge_aot_credit_master(CpuState *cpu, uint32_t clocks);
void bridge_aot_boundary_hook(CpuState *cpu);
// Brings the audio unit up to the pending master clocks (or drops them
// under DIDEDIRORO_INTERP_NOAPU).
void bridge_apu_flush();
// The pending clocks at which a step flushes (DIDEDIRORO_LLE_APU_FLUSH_THRESH,
// read once; -1 before).
extern int64_t g_bridge_flush_thresh;
int64_t bridge_apu_flush_threshold_read();
inline int64_t bridge_apu_flush_threshold() {
  return g_bridge_flush_thresh >= 0 ? g_bridge_flush_thresh : bridge_apu_flush_threshold_read();
}
// Whether interpreted steps' clocks count for the audio unit: always but on
// an SA-1 board, where the frame timeline may place the audio unit instead.
bool bridge_apu_counts_steps_sa1();
inline bool bridge_cart_has_sa1(const Cart *c) { return c && c->type == kCartSa1 && c->sa1; }
inline bool bridge_apu_counts_steps() {
  return !bridge_cart_has_sa1(g_snes ? g_snes->cart : nullptr) || bridge_apu_counts_steps_sa1();
}
// Whether a slice brings the audio unit up after every step that made
// progress (wrote, or read a new value).  In master-clock mode the audio
// unit meets the CPU only through its ports, which catch it up themselves,
// and its run to a point is the same in one piece as in many, so it is
// caught up on demand instead; the guest-clock forms owe cycles by the
// flush and keep the old rhythm.
extern bool g_bridge_flush_on_progress;  // the old rhythm, for tests
inline bool bridge_apu_flush_on_progress() { return g_bridge_flush_on_progress || !rtl_apu_master_clock(); }

// What the settle needs to know of the machine, asked once per run: the
// cartridge and its chips are set when it is loaded, and the flush threshold
// is read once.  Without an SA-1 every step's clocks count for the audio
// unit (bridge_apu_counts_steps), so only an SA-1 cartridge asks per step.
struct BridgeSettleRun {
  bool coprocessor;
  bool counts_every_step;
  int64_t flush_threshold;
};

inline void bridge_settle_run_begin(BridgeSettleRun *r) {
  const Cart *cart = g_snes ? g_snes->cart : nullptr;
  r->coprocessor = cart && cart_has_coprocessor(cart);
  r->counts_every_step = !bridge_cart_has_sa1(cart);
  r->flush_threshold = bridge_apu_flush_threshold();
}

// After one instruction's clocks went onto the master clock: its DRAM
// refresh charge (noted for the next step's own ask), the next instruction's
// start, the machine and the coprocessors brought up to the clock, and the
// clocks counted for the audio unit (flushed past the threshold).  The run
// loop and the fast paths that charge a whole instruction without
// interpreting it must agree here.
inline void bridge_settle_insn_clocks(CpuState *cpu, uint64_t clocks, const BridgeSettleRun &run) {
  if (!snes_refresh_charge_quiet(g_cpu.master_clock, g_snes != nullptr)) snes_refresh_charge();
  g_ib.refresh_settled_clock = cpu->master_clock;
  cpu->insn_start_clock = cpu->master_clock;
  if (g_snes) {
    if (!snes_sync_master_clock_quiet(g_snes, cpu->master_clock)) snes_sync_master_clock(g_snes, cpu->master_clock);
    if (run.coprocessor) cart_sync_coprocessors(g_snes->cart, cpu->master_clock);
  }
  if (run.counts_every_step || bridge_apu_counts_steps_sa1()) {
    g_ib.apu_pending_master += clocks;
    if (static_cast<int64_t>(g_ib.apu_pending_master) >= run.flush_threshold) bridge_apu_flush();
  }
}

// The DRAM refresh at the top of a step: not asked again right after the
// settle that charged it at this very clock (a second ask there changes
// nothing, whichever refresh model is on).
inline void bridge_refresh_at_step(const CpuState *cpu) {
  if (cpu->master_clock != g_ib.refresh_settled_clock || g_refresh_charged_upto != cpu->master_clock)
    snes_refresh_charge();
}

// Checks the bus read's ROM page table against the machine's cartridge;
// every run calls it first.
void bridge_rom_pages_prepare();
// The four bus callbacks of the interpreter instance (user = CpuState).
uint8_t bridge_bus_read(void *user, uint32_t adr);
void bridge_bus_write(void *user, uint32_t adr, uint8_t value);
bool bridge_bus_read_word(void *user, uint32_t adr, uint32_t next, uint16_t *out);
bool bridge_bus_write_word(void *user, uint32_t adr, uint32_t next, uint16_t value, bool split);

// Register copies between the interpreter and CpuState (the PC travels apart).
// The copy in runs before every interpreted step, so it moves the fields in
// a few wide stores: A, X, Y, S lie in the same order in both records; the
// interpreter's flags c z v n i d xf mf, read as one word and byte-swapped,
// hold n v z c where CpuState's word from P up wants them; P is packed from
// the flags' bits (each flag is 0 or 1).  host_return_valid is not touched.
static_assert(offsetof(Interp816, x) - offsetof(Interp816, a) == 2 && offsetof(Interp816, sp) - offsetof(Interp816, a) == 6 &&
                  offsetof(Interp816, dp) - offsetof(Interp816, a) == 10 && offsetof(Interp816, db) == offsetof(Interp816, k) + 1 &&
                  offsetof(Interp816, c) - offsetof(Interp816, a) == 14 && offsetof(Interp816, e) - offsetof(Interp816, c) == 8,
              "the interpreter's register block as sync_interp_to_cpu reads it");
static_assert(offsetof(CpuState, A) == 0 && offsetof(CpuState, S) == 6 && offsetof(CpuState, D) == 8 &&
                  offsetof(CpuState, DB) == 10 && offsetof(CpuState, PB) == 11 && offsetof(CpuState, P) == 13 &&
                  offsetof(CpuState, flag_m) == 14 && offsetof(CpuState, flag_x) == 15 && offsetof(CpuState, flag_e) == 16 &&
                  offsetof(CpuState, flag_n) == 17 && offsetof(CpuState, flag_v) == 18 && offsetof(CpuState, flag_z) == 19 &&
                  offsetof(CpuState, flag_c) == 20 && offsetof(CpuState, flag_i) == 21 && offsetof(CpuState, flag_d) == 22,
              "CpuState's register block as sync_interp_to_cpu writes it");
// P (N V M X D I Z C from bit 7 down) by the flags' bits in the
// interpreter's order (c z v n i d xf mf from bit 0 up).
struct BridgePOfFlags {
  uint8_t p[256];
  constexpr BridgePOfFlags() : p{} {
    for (uint32_t q = 0; q < 256; q++) p[q] = static_cast<uint8_t>((q & 0x03u) | ((q << 4) & 0xC0u) | ((q >> 2) & 0x3Cu));
  }
};
inline constexpr BridgePOfFlags k_bridge_p_of_flags;

inline void sync_interp_to_cpu(const Interp816 *in, CpuState *cpu) {
  const unsigned char *src = reinterpret_cast<const unsigned char *>(&in->a);
  unsigned char *dst = reinterpret_cast<unsigned char *>(cpu);
  std::memcpy(dst, src, 8);       // A X Y S
  std::memcpy(dst + 8, src + 10, 2);  // D (the interpreter's pc lies between)
  dst[10] = in->db;
  dst[11] = in->k;
  uint64_t w;  // bytes c z v n i d xf mf
  std::memcpy(&w, src + 14, 8);
  // Bit k of q is byte k of w (the multiplier's partial products never meet).
  const uint32_t q = static_cast<uint32_t>((w * 0x0102040810204080ull) >> 56);
  const uint64_t p = k_bridge_p_of_flags.p[q];
  const uint64_t sw = __builtin_bswap64(w);  // bytes mf xf d i n v z c
  // From P up: P m x e n v z c, then i d.
  const uint64_t word = (sw & 0xFFFFFFFF00000000ull) | ((sw & 0xFFFFu) << 8) | static_cast<uint64_t>(in->e) << 24 | p;
  std::memcpy(dst + 13, &word, 8);
  dst[21] = in->i;
  dst[22] = in->d;
}

inline void sync_cpu_to_interp(const CpuState *cpu, Interp816 *in) {
  in->a = cpu->A;
  in->x = cpu->X;
  in->y = cpu->Y;
  in->sp = cpu->S;
  in->dp = cpu->D;
  in->db = cpu->DB;
  in->k = cpu->PB;
  in->c = cpu->flag_c;
  in->z = cpu->flag_z;
  in->v = cpu->flag_v;
  in->n = cpu->flag_n;
  in->i = cpu->flag_i;
  in->d = cpu->flag_d;
  in->mf = cpu->flag_m;
  in->xf = cpu->flag_x;
  in->e = cpu->flag_e;
}

// A registered idle-poll PC (23-bit compare).
inline bool bridge_is_idle_poll_pc(uint32_t pc24) {
  for (int i = 0; i < g_ib.idle_poll_count; i++)
    if (((static_cast<uint32_t>(g_ib.idle_poll_pcs[i]) ^ pc24) & 0x7FFFFF) == 0) return true;
  return false;
}

// Forced-interpret target file (DIDEDIRORO_LLE_INTERP_TARGET_FILE).
bool bridge_forced_interpret(uint32_t pc24);
bool bridge_bounce_excluded(uint32_t pc24);
bool bridge_any_pre_opcode_hooks();
// Runs the hooks of pc until one redirects; true with the redirect taken.
bool bridge_run_pre_opcode_hooks(CpuState *cpu, uint32_t pc, uint32_t *out_pc, bool *is_return);
