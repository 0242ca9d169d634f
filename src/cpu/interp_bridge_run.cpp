// Interpreter bridge: the run loop, its bracket, the bounce into translated
// code and the fallback entry points translated code takes into the
// interpreter.
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "cpu/bridge_idle.h"
#include "cpu/bridge_neighbours.h"
#include "cpu/bridge_trace.h"
#include "machine/cart.h"
#include "cpu/coverage.h"
#include "cpu/cpu_bus.h"
#include "cpu/dispatch.h"
#include "cpu/guest_stack.h"
#include "cpu/interp816.h"
#include "cpu/interp_bridge.h"
#include "cpu/interp_bridge_local.h"
#include "cpu/write_log.h"
#include "machine/rtl.h"
#include "machine/snes.h"
#include "machine/neighbours.h"
#include "util/text_util.h"

namespace {

enum : int32_t { kYieldSlice = -2 };

// Given to every main-CPU interpreter instance a run lays out.
Interp816PeaHookFn s_pea_hook;

struct RunSwitches {
  bool read = false;
  int32_t step_cap = 2000000;
  int bounce_env = 1;
  bool interp_target_set = false;
  uint32_t interp_target = 0;
  uint32_t wlog_target = 0xBB8CB5;  // DIDEDIRORO_WLOG_INTERP_TARGET
  // DIDEDIRORO_WLOG_STATE: set at all (any value) means on, read once per
  // process as the write log reads it.
  bool wlog_state = false;
  // Diagnostics of the loop; step_diag gathers the per-step ones so that a
  // run without them pays one predictable branch per site.
  bool step_diag = false;
  long pctrace = 0;  // DIDEDIRORO_INTERP_PCTRACE: every N progress steps
  bool dtrace = false;
  bool cyc_watch = false;
  unsigned long cyc_lo = 0, cyc_hi = 0;
  bool ibr_watch = false;
  unsigned long ibr_lo = 0, ibr_hi = 0;
  long ibr_frame = -1;  // -1: any frame
};

RunSwitches &rsw() {
  static RunSwitches s;
  if (!s.read) {
    s.read = true;
    if (const char *v = std::getenv("DIDEDIRORO_INTERP_STEP_CAP")) {
      long n = std::strtol(v, nullptr, 10);
      s.step_cap = n < 1000 ? 1000 : (n > 0x7FFFFFFF ? 0x7FFFFFFF : static_cast<int32_t>(n));
    }
    const char *b = std::getenv("DIDEDIRORO_LLE_BOUNCE");
    s.bounce_env = (b && b[0] == '0') ? 0 : 1;
    if (const char *t = std::getenv("DIDEDIRORO_LLE_INTERP_TARGET")) {
      char *end = nullptr;
      unsigned long v = std::strtoul(t, &end, 16);
      s.interp_target_set = end != t;
      s.interp_target = static_cast<uint32_t>(v & 0xFFFFFF);
    }
    if (const char *t = std::getenv("DIDEDIRORO_WLOG_INTERP_TARGET")) {
      char *end = nullptr;
      unsigned long v = std::strtoul(t, &end, 16);
      if (end != t) s.wlog_target = static_cast<uint32_t>(v & 0xFFFFFF);
    }
    s.wlog_state = std::getenv("DIDEDIRORO_WLOG_STATE") != nullptr;
    if (const char *v = std::getenv("DIDEDIRORO_INTERP_PCTRACE")) {
      char *end = nullptr;
      long n = std::strtol(v, &end, 10);
      s.pctrace = end != v && n > 0 ? n : 0;
    }
    s.dtrace = EnvSwitchOn("DIDEDIRORO_INTERP_DTRACE");
    const char *cw = std::getenv("DIDEDIRORO_CYC_WATCH");
    s.cyc_watch = cw && std::sscanf(cw, "%lx-%lx", &s.cyc_lo, &s.cyc_hi) == 2;
    const char *iw = std::getenv("DIDEDIRORO_IBRWATCH");
    s.ibr_watch = iw && std::sscanf(iw, "%lx-%lx", &s.ibr_lo, &s.ibr_hi) == 2;
    if (const char *f = std::getenv("DIDEDIRORO_IBRWATCH_FRAME")) {
      char *end = nullptr;
      long n = std::strtol(f, &end, 0);
      s.ibr_frame = end != f && n >= 0 ? n : -1;
    }
    s.step_diag = s.pctrace > 0 || s.dtrace || s.cyc_watch;
  }
  return s;
}

// A run whose start PC lies in the DIDEDIRORO_IBRWATCH range during the
// watched frame prints its "[ibr]" lines.
bool run_watched(uint32_t start_pc) {
  const RunSwitches &s = rsw();
  if (!s.ibr_watch) return false;
  uint32_t pc = start_pc & 0xFFFFFF;
  if (pc < s.ibr_lo || pc > s.ibr_hi) return false;
  return s.ibr_frame < 0 || static_cast<long>(snes_frame_counter) == s.ibr_frame;
}

// Scope names "interp@$XXXXXX", one slot per start PC for the process lifetime.
struct ScopeSlot {
  uint8_t used;
  uint32_t pc;
  char name[20];
};
ScopeSlot s_scope_names[4096];

const char *scope_name(uint32_t pc) {
  pc &= 0xFFFFFF;
  uint32_t h = static_cast<uint32_t>(pc * 0x9E3779B1u) % 4096u;
  for (uint32_t n = 0; n < 4096; n++) {
    ScopeSlot &s = s_scope_names[(h + n) % 4096];
    if (s.used && s.pc == pc) return s.name;
    if (!s.used) {
      s.used = 1;
      s.pc = pc;
      std::snprintf(s.name, sizeof s.name, "interp@$%06X", pc);
      return s.name;
    }
  }
  return "interp@(table full)";
}

// A slice run (yield_pc -2) has no first_pc, no stops and is no interrupt
// run: the loop's slice copy takes that as given.
struct RunParams {
  uint32_t pc;
  uint16_t entry_s;
  uint32_t *first_pc;
  uint32_t *exit_pc;
  int32_t yield_pc;  // 0 plain, -2 slice, else scheduler
  uint16_t flag_addr;
  uint8_t flag_value;
  int32_t step_reset;
  const uint32_t *stops;
  int stop_count;
  bool interrupt;
};

inline uint32_t pc24_of(const Interp816 &in) { return static_cast<uint32_t>(in.k) << 16 | in.pc; }

inline void set_pc(Interp816 &in, uint32_t pc24) {
  in.k = static_cast<uint8_t>(pc24 >> 16);
  in.pc = static_cast<uint16_t>(pc24);
}

// The register widths and emulation flag that coverage keys a fallback by.
inline uint32_t fallback_mode(const CpuState *cpu) { return cpu->flag_m * 2u + cpu->flag_x + cpu->flag_e * 4u; }

// How a fallback run ended, for coverage.
inline int fallback_outcome(int code) {
  if (g_ib.unwind_active || g_ib.wai_yield) return kTier2Yielded;
  return code != 0 ? kTier2Completed : kTier2Bail;
}

bool bounce_policy_on() {
  int p = g_ib.scheduler_aot_policy;
  return p == 0 || p == 1 ? p == 1 : rsw().bounce_env != 0;
}

// The cartridge's SuperFX, SA-1 and Cx4 raise the main CPU's IRQ line as
// well; the frame driver tests the same four, so a slice stops for every
// IRQ the driver would take.
bool irq_pending() {
  if (!g_snes) return false;
  if (g_snes->irqFlag) return true;
  Cart *cart = g_snes->cart;
  return cart && (superfx_irq_pending(cart->superfx) || sa1_cpu_irq_pending(cart->sa1) || cx4_irq_pending(cart->cx4));
}

void flush_audio() { bridge_apu_flush(); }

// A slice (or scheduler) run stops: record where the next slice begins.
int slice_stop(CpuState *cpu, Interp816 &in, uint32_t stop_pc, uint8_t site) {
  sync_interp_to_cpu(&in, cpu);
  bridge_record_resume(stop_pc, cpu->S, site);
  flush_audio();
  return 1;
}

// A cooperative yield of a nested run: the level below resumes at pc.
int yield_to_level_below(CpuState *cpu, Interp816 &in, uint32_t pc, uint8_t site) {
  pc &= 0xFFFFFF;
  sync_interp_to_cpu(&in, cpu);
  uint32_t prev = g_ib.unwind_active ? g_ib.unwind_pc24 : 0;
  g_ib.unwind_pc24 = pc;
  g_ib.unwind_active = 1;
  g_ib.unwind_owner_depth = g_ib.bridge_depth - 1;
  g_ib.unwind_is_deadline = 0;
  bridge_ring(prev, pc, cpu->S, site, kResumeUnwindArm);
  flush_audio();
  return 1;
}

// One second of console time in master clocks: far past any handler's
// real length, and within the second a frame may catch up.
constexpr uint64_t kInterruptOverrunClocks = 21477272;

int step_cap_stop(CpuState *cpu, Interp816 &in, const RunParams &p, const ItraceRun &tr) {
  static int s_reports;
  static uint32_t s_last_diag_pc = 0xFFFFFFFF;
  uint32_t pc = pc24_of(in);
  sync_interp_to_cpu(&in, cpu);
  uint8_t op = cpu_read8(cpu, in.k, in.pc);
  if (s_reports < 32) {
    s_reports++;
    uint8_t flag = 0;
    if (p.yield_pc != 0) flag = cpu_read8(cpu, 0, p.yield_pc == kYieldSlice ? 0 : p.flag_addr);
    std::fprintf(stderr, "[interp_cap] entry=$%06X last=$%06X op=$%02X m=%u x=%u db=$%02X sp=$%04X a=$%04X flag=$%02X\n",
                 p.pc & 0xFFFFFF, pc, op, in.mf, in.xf, in.db, in.sp, in.a, flag);
    std::fprintf(stderr, "[interp_cap] head:");
    for (int i = 0; i < tr.path_n; i++) std::fprintf(stderr, " $%06X/%02X", tr.path[i].pc, tr.path[i].op);
    std::fprintf(stderr, "\n");
    itrace_cap_edges(stderr);
  }
  if (itrace_on()) {
    itrace_dump(p.pc, tr.path, tr.path_n, tr.ring, tr.total);
    interp_bridge_dump_recent_edges(64, stderr);
    interp_bridge_dump_resume_ring(32, stderr);
  }
  // The run goes on from this instruction, with these registers and this
  // stack: a handler stopped so (the frame driver's own interrupt run) is
  // resumed inside itself, and returns to what it interrupted when it
  // returns.  An interrupt run nested in translated code is left to the
  // run around it, which records where it stops.
  if (!p.interrupt || g_ib.bridge_depth == 1) bridge_record_resume(pc, cpu->S, kResumeStepCap);
  flush_audio();
  if (pc != s_last_diag_pc) {
    s_last_diag_pc = pc;
    std::fprintf(stderr, "[diag] PC=$%06X op=$%02X m=%u x=%u db=$%02X a=$%04X x16=$%04X y16=$%04X sp=$%04X\n", pc, op,
                 in.mf, in.xf, in.db, in.a, in.x, in.y, in.sp);
    if (op == 0xCD) {
      uint16_t operand = static_cast<uint16_t>(cpu_read8(cpu, in.k, static_cast<uint16_t>(in.pc + 1)) |
                                               cpu_read8(cpu, in.k, static_cast<uint16_t>(in.pc + 2)) << 8);
      std::fprintf(stderr, "  -> CMP $%04X mem=$%02X\n", operand, cpu_read8(cpu, in.db, operand));
    }
  }
  return 0;
}

// Coverage of a call or indirect jump the interpreter follows to a target
// without a translated entry.
void note_gap(CpuState *cpu, uint32_t pc, uint32_t target, uint32_t kind) {
  if (tier2_capture_enabled() && !cpu_dispatch_has_entry(cpu, target))
    tier2_record(pc, target, fallback_mode(cpu), kind, kTier2Observed);
}

// Outcome of a bounce for the loop: go on at `in`'s PC, or end with `result`.
struct BounceOutcome {
  bool end;
  int result;
};

BounceOutcome bounce(CpuState *cpu, Interp816 &in, const RunParams &p, uint32_t call_pc, uint8_t op, uint32_t target,
                     int32_t &progress, bool watched) {
  uint8_t call_len = op == 0x22 ? 4 : 3;
  uint8_t kind = op == 0x22 ? 3 : 2;
  uint16_t s_pre = cpu->S;
  if (g_ib.apu_pending_master && static_cast<int64_t>(g_ib.apu_pending_master) >= bridge_apu_flush_threshold())
    flush_audio();
  g_interp_bridge_bounces++;
  int32_t saved_driving = g_interp_apu_driving;
  int32_t saved_base = g_ib.bounce_ovrane_base;
  int32_t saved_owner = g_ib.bounce_owner_depth;
  g_interp_apu_driving = 0;
  g_ib.bounce_ovrane_base = g_ovrane_stack_top;
  g_ib.bounce_owner_depth = g_ib.bridge_depth;
  if (g_interp_bridge_bounce_hook) g_interp_bridge_bounce_hook(target, cpu->flag_m != 0, cpu->flag_x != 0);
  g_ib.next_unwind_is_deadline = 0;
  interp_edge_note(call_pc, target, kEdgeAotCall, op, cpu->S);
  g_interp_wlog_pc24 = 0;

  uint32_t r = cpu_dispatch_pc_paired(cpu, target, kind);

  if (g_ib.apu_pending_master) {
    snes_refresh_charge();
    cpu_aot_instruction_boundary(cpu);
  }
  g_ib.bounce_owner_depth = saved_owner;
  g_ib.bounce_ovrane_base = saved_base;
  g_interp_apu_driving = saved_driving;
  if (g_snes) snes_sync_master_clock(g_snes, cpu->master_clock);
  sync_cpu_to_interp(cpu, &in);
  // The return PC is where the call's continuation lies, after any inline
  // argument bytes the routine consumed; the stack is not consulted.
  uint32_t ret_pc =
      (call_pc & 0xFF0000) | ((call_pc + call_len + cpu_dispatch_inline_arg_bytes(target)) & 0xFFFF);
  bool plain = p.yield_pc == 0;
  if (watched)
    std::fprintf(stderr, "[ibr] call op=$%02X pc=$%06X -> $%06X sp_pre=$%04X aot_ret=%d sp_post=$%04X\n", op, call_pc,
                 target, s_pre, static_cast<int>(r), cpu->S);

  if (r == 0 || (!g_ib.unwind_active && r == 1 &&
                 !(g_ib.owner_exit_valid && !g_ib.owner_is_scheduler &&
                   static_cast<int16_t>(cpu->S - g_ib.owner_exit_s) > 0))) {
    set_pc(in, ret_pc);
    if (p.step_reset) progress = p.step_reset - 1;  // the loop's own advance follows
    return {false, 0};
  }
  if (!g_ib.unwind_active) {
    if (plain) return {true, g_ib.bridge_depth > 1 ? static_cast<int>(r) + 2 : 1};
    static int s_told;
    if (s_told < 8) {
      s_told++;
      std::fprintf(stderr,
                   "[interp_bridge] yield-mode NLR exit (non-unwind) _air=%d target=$%06X frame=%d site=$%06X "
                   "sp_pre=$%04X sp=$%04X s_enter=$%04X - contained bail\n",
                   static_cast<int>(r), target, static_cast<int>(snes_frame_counter), call_pc, s_pre, cpu->S,
                   p.entry_s);
    }
    flush_audio();
    return {true, 0};
  }
  if (g_ib.unwind_is_deadline) {
    if (!plain) {
      bridge_record_resume(g_ib.unwind_pc24, cpu->S, kResumeDeadlineUnwind);
      g_ib.unwind_active = 0;
      g_ib.unwind_owner_depth = 0;
      g_ib.unwind_is_deadline = 0;
    }
    flush_audio();
    return {true, 1};
  }
  if (g_ib.bridge_depth != g_ib.unwind_owner_depth) return {true, 1};
  uint32_t resume = g_ib.unwind_pc24;
  // Read at every consumed unwind: it may be set while the game runs.
  if (snes_frame_counter > 5389 && EnvSwitchOn("DIDEDIRORO_YIELD_STACK_DIAG"))
    std::fprintf(stderr, "[yield_stack] frame=%d bounce=$%06X sp_pre=$%04X sp_unwind=$%04X resume=$%06X\n",
                 static_cast<int>(snes_frame_counter), target, s_pre, cpu->S, resume);
  bridge_ring(call_pc, resume, cpu->S, kResumeYieldUnwind, kResumeUnwindConsume);
  g_ib.unwind_active = 0;
  g_ib.unwind_owner_depth = 0;
  g_ib.unwind_is_deadline = 0;
  if (plain && !p.interrupt && in.sp > p.entry_s) {
    if (p.exit_pc) *p.exit_pc = resume;
    return {true, 1};
  }
  interp_edge_note(call_pc, resume, kEdgeExternal, op, cpu->S);
  if (watched)
    std::fprintf(stderr, "[ibr] yield-unwind -> $%06X sp=$%04X yield_pc=$%06X sched=%d depth=%d\n", resume, cpu->S,
                 static_cast<uint32_t>(p.yield_pc) & 0xFFFFFF, g_ib.sched_depth, g_ib.bridge_depth);
  set_pc(in, resume);
  return {false, 0};
}

static_assert(offsetof(Interp816, mf) == offsetof(Interp816, xf) + 1 && offsetof(Interp816, e) == offsetof(Interp816, xf) + 2,
              "the step's widths and E are saved as one word");

// What the loop does after an instruction, by its opcode.
enum OpClass : uint8_t { kOpPlain, kOpRti, kOpCall, kOpIndirect, kOpReturn };
struct OpClasses {
  uint8_t cls[256];
  constexpr OpClasses() : cls{} {
    cls[0x40] = kOpRti;
    cls[0x20] = cls[0x22] = cls[0xFC] = kOpCall;
    cls[0x6C] = cls[0x7C] = cls[0xDC] = kOpIndirect;
    cls[0x60] = cls[0x6B] = kOpReturn;
  }
};
constexpr OpClasses kOpClasses;

// One copy of the loop per kind of run (slice or not) and per state of the
// per-step diagnostics, so that neither is tested again at every step.
template <bool kSlice, bool kDiag>
int run_core_t(CpuState *cpu, const RunParams &p) {
  Interp816 in;
  std::memset(&in, 0, sizeof in);
  in.user = cpu;
  in.read = bridge_bus_read;
  in.write = bridge_bus_write;
  in.readWordHook = bridge_bus_read_word;
  in.writeWordHook = bridge_bus_write_word;
  in.brkReport = 1;
  in.peaHook = s_pea_hook;
  sync_cpu_to_interp(cpu, &in);
  set_pc(in, p.pc & 0xFFFFFF);

  constexpr bool slice = kSlice;
  const bool plain = !kSlice && p.yield_pc == 0;
  // Slice runs (interp_bridge_run_until_quiescent, interp_bridge_run_loop)
  // note no first PC, have no stop list and are no interrupt runs.
  uint32_t *const first_pc = kSlice ? nullptr : p.first_pc;
  const int stop_count = kSlice ? 0 : p.stop_count;
  const bool interrupt = !kSlice && p.interrupt;
  const bool wlog_state = rsw().wlog_state;
  const int32_t cap = rsw().step_cap;
  uint64_t seen_write = g_interp_bridge_write_epoch;
  uint64_t seen_dynamic = g_ib.dynamic_progress_epoch;
  uint64_t seen_host = g_ib.native_host_resume_epoch;
  const RunSwitches &rs = rsw();
  const bool watched = run_watched(p.pc);
  constexpr bool diag = kDiag;
  if (watched)
    std::fprintf(stderr, "[ibr] ENTER frame=%d pc=$%06X s_exit=$%04X cpu->S=$%04X\n", static_cast<int>(snes_frame_counter),
                 p.pc & 0xFFFFFF, p.entry_s, cpu->S);
  ItraceRun tr;
  itrace_run_begin(&tr, p.pc, cpu->S);
  IdleDetector idle;
  if (slice) idle_detector_begin(&idle);
  // The scheduler checks: in scheduler runs, and in plain runs nested in
  // one that has a yield PC (the bracket already counted this run).
  const bool nested = plain && g_ib.bridge_depth >= 2 && g_ib.sched_yield_pc != 0;
  const bool sched_checks = (!plain && !slice) || nested;
  PollGate gate;
  if (sched_checks) poll_gate_begin(&gate);
  BridgeSettleRun settle;
  bridge_settle_run_begin(&settle);
  int32_t progress = 0;

  while (progress < cap) {
    RtlGuestScopeCheckpoint();
    bridge_refresh_at_step(cpu);
    uint32_t cur = pc24_of(in);
    if (diag && rs.pctrace > 0 && progress % rs.pctrace == 0)
      std::fprintf(stderr, "[pctrace] step=%ld pc=%06X op=%02X\n", static_cast<long>(progress), cur,
                   bridge_bus_read(cpu, cur));
    // The game's hook sees the registers and may change them.
    sync_interp_to_cpu(&in, cpu);
    if (g_snes_game_hooks.block_enter) {
      g_snes_game_hooks.block_enter(cur);
      sync_cpu_to_interp(cpu, &in);
    }

    if (slice) {
      if (progress != 0 && !in.i && irq_pending()) return slice_stop(cpu, in, cur, kResumeIrqPending);
      if (g_ib.master_deadline && cpu->master_clock >= g_ib.master_deadline)
        return slice_stop(cpu, in, cur, kResumeDeadline);
      BridgeIdleResult ir;
      BridgeIdleAction a = bridge_idle_step(&idle, cpu, &in, progress, &ir);
      if (a == kIdleStop) {
        set_pc(in, ir.stop_pc);
        if (ir.stop_site == kResumeQuiescent) g_ib.quiescent_yield = 1;
        return slice_stop(cpu, in, ir.stop_pc, ir.stop_site);
      }
      if (a == kIdleStepCap) return step_cap_stop(cpu, in, p, tr);
      if (a == kIdleStepDone) {
        // A fast path ends where the loop it skipped falls through: that is
        // no control edge.
        tr.prev_fall = pc24_of(in);
        continue;
      }
    }

    // An interrupt run that runs a second of console time past the frame's
    // deadline (a handler waiting for a chip that never answers) gives the
    // frame back as a step-cap trip does: the frame ends, and the handler
    // goes on from this instruction in the next.
    if (interrupt && g_ib.master_deadline && cpu->master_clock > g_ib.master_deadline &&
        cpu->master_clock - g_ib.master_deadline >= kInterruptOverrunClocks)
      return step_cap_stop(cpu, in, p, tr);

    if (bridge_any_pre_opcode_hooks()) {
      uint32_t to = 0;
      bool is_return = false;
      sync_interp_to_cpu(&in, cpu);
      bool redirected = bridge_run_pre_opcode_hooks(cpu, cur, &to, &is_return);
      sync_cpu_to_interp(cpu, &in);
      if (redirected) {
        if (is_return && plain && !p.interrupt && in.sp > p.entry_s) {
          if (p.exit_pc) *p.exit_pc = to;
          return 1;
        }
        set_pc(in, to);
        continue;
      }
    }

    if (tr.reports && itrace_on()) itrace_low_exec(&tr, &in, cur);
    if (sched_checks) {
      SchedulerStepInfo info{!plain, nested, progress, tr.total > 0, tr.prev_pc, tr.prev_op};
      SchedulerResult sr;
      switch (bridge_scheduler_step(&gate, cpu, &in, info, &sr)) {
        case kSchedGo:
          break;
        case kSchedYield:
          if (!plain) return slice_stop(cpu, in, sr.pc, sr.site);
          return yield_to_level_below(cpu, in, sr.pc, sr.site);
        case kSchedHandoff:
          if (watched)
            std::fprintf(stderr, "[ibr] nested yield hand-off -> $%06X sp=$%04X flag=$%02X owner_depth=%d\n", sr.pc,
                         in.sp, cpu_read8(cpu, 0, g_ib.sched_yield_flag_addr), g_ib.bridge_depth - 1);
          return yield_to_level_below(cpu, in, sr.pc, sr.site);
        case kSchedEnd:
          sync_interp_to_cpu(&in, cpu);
          flush_audio();
          return 1;
      }
    }

    for (int i = 0; i < stop_count; i++) {
      if (((p.stops[i] ^ cur) & 0x7FFFFF) != 0) continue;
      sync_interp_to_cpu(&in, cpu);
      flush_audio();
      if (cpu_dispatch_has_entry(cpu, cur)) {
        cpu_dispatch_pc_paired(cpu, cur, 0);
        if (g_ib.apu_pending_master) {
          snes_refresh_charge();
          cpu_aot_instruction_boundary(cpu);
        }
      }
      return 1;
    }

    // Live reads of a registered idle-poll instruction (its fetch
    // included) do not count as activity for the idle detector.
    if (g_ib.idle_poll_count > 0) g_ib.idle_poll_now = bridge_is_idle_poll_pc(cur) ? 1 : 0;
    uint8_t op = bridge_bus_read(cpu, cur);
    itrace_step(&tr, cpu, &in, cur, op);
    const uint32_t fall = interp_fall_through(cur, op, in.mf != 0, in.xf != 0);
    const uint8_t op_class = kOpClasses.cls[op];

    g_interp_wlog_pc24 = cur;
    g_ib.bus_cycles = 0;
    g_ib.bus_master = 0;
    g_ib.access_adr = 0;
    g_ib.bus_timing_active = 1;
    if (wlog_state) sync_interp_to_cpu(&in, cpu);
    cpu->insn_start_clock = cpu->master_clock;
    if (g_interp_bridge_pc_hook) g_interp_bridge_pc_hook(cur, in.mf != 0, in.xf != 0);
    // The widths and E before the step, for coverage, in one word: xf mf e.
    uint32_t mode_before;
    std::memcpy(&mode_before, &in.xf, sizeof mode_before);
    const uint16_t d_before = in.dp, s_before = in.sp;
    const bool pc_bracket = diag && rs.pctrace > 0 && progress <= 3;
    if (pc_bracket) std::fprintf(stderr, "[pctrace] step=%ld pre-runOpcode pc=%06X\n", static_cast<long>(progress), cur);
    int cycles = interp816_runOpcode(&in);
    g_ib.bus_timing_active = 0;
    if (cycles < 1) cycles = 1;
    if (pc_bracket)
      std::fprintf(stderr, "[pctrace] step=%ld post-runOpcode cyc=%d pc=%02X:%04X\n", static_cast<long>(progress), cycles,
                   in.k, in.pc);
    if (diag && rs.dtrace && in.dp != d_before)
      std::fprintf(stderr, "[interp_d] f=%d pc=$%06X op=$%02X D=$%04X->$%04X S=$%04X->$%04X\n",
                   static_cast<int>(snes_frame_counter), cur, op, d_before, in.dp, s_before, in.sp);
    if (g_tier2_capture_active) {
      const uint8_t xf = static_cast<uint8_t>(mode_before), mf = static_cast<uint8_t>(mode_before >> 8);
      Tier2CoverageInstruction(cur, static_cast<uint8_t>(mf * 2 + xf), static_cast<uint8_t>(mode_before >> 16),
                               static_cast<uint32_t>(cycles));
    }

    g_interp_bridge_steps++;
    cpu->cycles += static_cast<uint64_t>(cycles);
    uint64_t step = g_ib.bus_master;
    if (static_cast<uint32_t>(cycles) > g_ib.bus_cycles) step += 6ull * (static_cast<uint32_t>(cycles) - g_ib.bus_cycles);
    cpu->master_clock += step;
    bridge_settle_insn_clocks(cpu, step, settle);
    g_ib.idle_poll_now = 0;
    idle_detector_note_cost(&idle, progress, step, cycles, cpu->open_bus);
    if (diag && rs.cyc_watch && cur >= rs.cyc_lo && cur <= rs.cyc_hi) {
      uint32_t internal = static_cast<uint32_t>(cycles) > g_ib.bus_cycles ? cycles - g_ib.bus_cycles : 0;
      std::fprintf(stderr,
                   "[cyc] f=%d pc=$%06X op=$%02X cyc=%d bus_xfers=%u bus_master=%llu internal=%u master_delta=%llu "
                   "now=%llu\n",
                   static_cast<int>(snes_frame_counter), cur, op, cycles, g_ib.bus_cycles,
                   static_cast<unsigned long long>(g_ib.bus_master), internal, static_cast<unsigned long long>(step),
                   static_cast<unsigned long long>(cpu->master_clock));
    }

    if (slice) {
      if (g_interp_bridge_write_epoch != seen_write || g_ib.dynamic_progress_epoch != seen_dynamic) {
        if (bridge_apu_flush_on_progress()) flush_audio();
        if (in.waiting) {
          in.waiting = 0;
          g_ib.wai_yield = 1;
          return slice_stop(cpu, in, pc24_of(in), kResumeWai);
        }
        seen_write = g_interp_bridge_write_epoch;
        seen_dynamic = g_ib.dynamic_progress_epoch;
        progress = 0;
      } else if (in.waiting) {
        in.waiting = 0;
        g_ib.wai_yield = 1;
        return slice_stop(cpu, in, pc24_of(in), kResumeWai);
      }
    } else if (in.waiting) {
      in.waiting = 0;
      if (!plain) {
        g_ib.wai_yield = 1;
        return slice_stop(cpu, in, pc24_of(in), kResumeWai);
      }
    }

    if (in.stopped) {
      // A stopped CPU runs nothing until its owner resets it.  Each run
      // starts with a fresh instance, so the run ends here and leaves its
      // resume PC on the STP: the owner learns of the stop, and a run from
      // that PC (after a snapshot load, say) stops again at once.  A plain
      // run inside translated code spins on 1-cycle steps to its step cap.
      if (!plain || p.interrupt) {
        g_ib.stp_yield = 1;
        return slice_stop(cpu, in, cur, kResumeWai);
      }
    }
    if (op_class == kOpRti && interrupt) {
      sync_interp_to_cpu(&in, cpu);
      flush_audio();
      return 1;
    }
    if (first_pc && progress == 0) *first_pc = pc24_of(in);

    if (op_class > kOpRti) {
      if (op_class == kOpCall) {
        sync_interp_to_cpu(&in, cpu);
        uint32_t target = pc24_of(in);
        const RunSwitches &s = rsw();
        bool take = (plain || bounce_policy_on()) &&
                    !(s.interp_target_set && ((s.interp_target ^ target) & 0x7FFFFF) == 0) &&
                    !bridge_bounce_excluded(target) && !bridge_forced_interpret(target) &&
                    cpu_dispatch_has_entry(cpu, target);
        if (take) {
          BounceOutcome o = bounce(cpu, in, p, cur, op, target, progress, watched);
          if (o.end) {
            sync_interp_to_cpu(&in, cpu);
            return o.result;
          }
        } else {
          note_gap(cpu, cur, target, kTier2CallGap);
          if (watched)
            std::fprintf(stderr, "[ibr] call op=$%02X pc=$%06X -> $%06X (interp into target) sp=$%04X\n", op, cur, target,
                         in.sp);
        }
      } else if (op_class == kOpIndirect) {
        sync_interp_to_cpu(&in, cpu);
        note_gap(cpu, cur, pc24_of(in), kTier2GotoGap);
      } else if (plain && !p.interrupt) {  // a return (RTS, RTL)
        bool exits = in.sp > p.entry_s;
        if (watched)
          std::fprintf(stderr, "[ibr] ret  op=$%02X pc=$%06X sp=$%04X (s_enter=$%04X exit=%d)\n", op, cur, in.sp,
                       p.entry_s, exits ? 1 : 0);
        if (exits) {
          if (p.exit_pc) *p.exit_pc = pc24_of(in);
          sync_interp_to_cpu(&in, cpu);
          return 1;
        }
      }
    }

    itrace_step_done(&tr, cur, op, fall);
    progress++;
    if (g_ib.native_host_resume_epoch != seen_host) {
      seen_host = g_ib.native_host_resume_epoch;
      progress = 0;
    }
  }
  return step_cap_stop(cpu, in, p, tr);
}

int run_core(CpuState *cpu, const RunParams &p) {
  const bool diag = rsw().step_diag;
  if (p.yield_pc == kYieldSlice) return diag ? run_core_t<true, true>(cpu, p) : run_core_t<true, false>(cpu, p);
  return diag ? run_core_t<false, true>(cpu, p) : run_core_t<false, false>(cpu, p);
}

// The bracket around every run: hooks installed, ownership and depths set
// for the run's duration, one shadow frame for the run's scope.
int run_bracket(CpuState *cpu, const RunParams &p) {
  bridge_rom_pages_prepare();
  g_ib.refresh_settled_clock = ~0ull;
  g_cpu_aot_master_credit_hook = bridge_aot_credit_master;
  g_cpu_aot_instruction_boundary_hook = bridge_aot_boundary_hook;
  int32_t saved_driving = g_interp_apu_driving;
  uint16_t saved_exit_s = g_ib.owner_exit_s;
  uint8_t saved_exit_valid = g_ib.owner_exit_valid;
  uint8_t saved_is_sched = g_ib.owner_is_scheduler;
  int32_t saved_yield_pc = g_ib.sched_yield_pc;
  uint16_t saved_flag_addr = g_ib.sched_yield_flag_addr;
  uint8_t saved_flag_value = g_ib.sched_yield_flag_value;

  g_interp_apu_driving = 1;
  g_ib.owner_exit_s = p.entry_s;
  g_ib.owner_exit_valid = 1;
  // An outermost run starts with no stop recorded: what its caller takes
  // afterwards is this run's.
  if (g_ib.bridge_depth == 0) g_ib.resume_recorded = 0;
  g_ib.bridge_depth++;
  g_ib.owner_is_scheduler = p.yield_pc != 0;
  if (p.yield_pc != 0) g_ib.sched_depth++;
  if (p.yield_pc != 0 && p.yield_pc != kYieldSlice) {
    g_ib.sched_yield_pc = p.yield_pc;
    g_ib.sched_yield_flag_addr = p.flag_addr;
    g_ib.sched_yield_flag_value = p.flag_value;
  }
  OvraneStackPushInterpreter(scope_name(p.pc));

  int result = run_core(cpu, p);

  OvraneStackPop();
  g_interp_wlog_pc24 = 0;
  if (p.yield_pc != 0 && g_ib.unwind_active) {
    std::fprintf(stderr, "[interp_bridge] stale LLE yield unwind cleared at scheduler exit (pc=$%06X)\n",
                 g_ib.unwind_pc24);
    g_ib.unwind_active = 0;
    g_ib.unwind_owner_depth = 0;
    g_ib.unwind_is_deadline = 0;
    g_ib.next_unwind_is_deadline = 0;
  }
  if (p.yield_pc != 0) g_ib.sched_depth--;
  g_ib.bridge_depth--;
  g_ib.owner_is_scheduler = saved_is_sched;
  g_ib.owner_exit_valid = saved_exit_valid;
  g_ib.owner_exit_s = saved_exit_s;
  g_ib.sched_yield_pc = saved_yield_pc;
  g_ib.sched_yield_flag_addr = saved_flag_addr;
  g_ib.sched_yield_flag_value = saved_flag_value;
  g_interp_apu_driving = saved_driving;
  return result;
}

int run_plain(CpuState *cpu, uint32_t pc, uint16_t entry_s, uint32_t *exit_pc = nullptr, bool interrupt = false) {
  RunParams p{pc, entry_s, nullptr, exit_pc, 0, 0, 0, 0, nullptr, 0, interrupt};
  return run_bracket(cpu, p);
}

// Common mapping of a nested run's result for translated code.
inline bool unwind_or_skip(int code, uint32_t *out) {
  if (g_ib.unwind_active) {
    *out = kDeadlineUnwind;
    return true;
  }
  if (code >= 2) {
    *out = static_cast<uint32_t>(code - 2);
    return true;
  }
  return false;
}

}  // namespace

int32_t interp_bridge_step_cap() { return rsw().step_cap; }

void interp_bridge_set_pea_hook(Interp816PeaHookFn fn) { s_pea_hook = fn; }

// ---------------------------------------------------------------------------
// Entry points
// ---------------------------------------------------------------------------

int interp_bridge_run_until_quiescent(CpuState *cpu, uint32_t pc) {
  RunParams p{pc, cpu->S, nullptr, nullptr, kYieldSlice, 0, 0, 0, nullptr, 0, false};
  return run_bracket(cpu, p);
}

int interp_bridge_run_interrupt(CpuState *cpu, uint32_t pc) {
  if (g_snes_diag_hooks.ppudma_note_interrupt) g_snes_diag_hooks.ppudma_note_interrupt();
  return run_plain(cpu, pc, cpu->S, nullptr, true);
}

int interp_bridge_run(CpuState *cpu, uint32_t pc) { return run_plain(cpu, pc, cpu->S); }

int interp_bridge_resume_task(CpuState *cpu, uint32_t pc, uint16_t entry_s, const uint32_t *stop_pcs, int count) {
  RunParams p{pc, entry_s, nullptr, nullptr, 0, 0, 0, 1, stop_pcs, stop_pcs ? count : 0, false};
  return run_bracket(cpu, p);
}

int interp_bridge_run_loop(CpuState *cpu, uint32_t pc, int32_t yield_pc, uint16_t flag_addr, uint8_t flag_value) {
  RunParams p{pc, cpu->S, nullptr, nullptr, yield_pc, flag_addr, flag_value, 0, nullptr, 0, false};
  return run_bracket(cpu, p);
}

int interp_bridge_run_scheduler(CpuState *cpu, uint32_t pc, int32_t yield_pc, uint16_t flag_addr) {
  return interp_bridge_run_loop(cpu, pc, yield_pc, flag_addr, 0);
}

// ---------------------------------------------------------------------------
// Fallbacks from translated code
// ---------------------------------------------------------------------------

uint32_t interp_tier_dispatch_balanced(CpuState *cpu, uint32_t pc, uint32_t site, uint16_t entry_s, uint8_t entry_kind,
                                       uint8_t flag) {
  uint32_t first = 0;
  RunParams p{pc, entry_s, flag ? &first : nullptr, nullptr, 0, 0, 0, 0, nullptr, 0, false};
  uint32_t mode = fallback_mode(cpu);
  tier2_fallback_begin(site, pc, mode, kTier2IndirectDispatch, flag == 0);
  // The write log can follow one fallback target as a scope of its own.
  bool scoped = (pc & 0xFFFFFF) == rsw().wlog_target && wlog_scope_enter("interp:scoped_target");
  int code = run_bracket(cpu, p);
  if (scoped) wlog_scope_exit();
  if (flag) tier2_record(pc, first, mode, flag, fallback_outcome(code));
  else tier2_record(site, pc, mode, kTier2IndirectDispatch, fallback_outcome(code));
  uint32_t out;
  if (unwind_or_skip(code, &out)) return out;
  if (code == 0) return static_cast<uint32_t>(cpu_unresolved_abandon_balanced(cpu, flag ? pc : site, entry_s, entry_kind));
  if (cpu->S != static_cast<uint16_t>(entry_s + entry_kind)) {
    int n = cpu_resolve_post_return_skip(cpu->S);
    if (n > 0) return static_cast<uint32_t>(n);
  }
  return 0;
}

uint32_t interp_tier_dispatch_tail_ex(CpuState *cpu, uint32_t pc, uint32_t site, uint16_t entry_s, uint8_t entry_kind,
                                      uint8_t flag) {
  // Inside a bounce the rest of the routine is left to the bridge level that
  // made the bounce: it resumes interpretation there.
  if (g_ib.bounce_owner_depth > 0) return interp_bridge_lle_yield_unwind(cpu, pc);
  if (cpu_interrupt_context_active() && entry_kind == 0) return interp_tier_dispatch_interrupt(cpu, pc);
  return interp_tier_dispatch_balanced(cpu, pc, site, entry_s, entry_kind, flag);
}

uint32_t interp_tier_dispatch_tail(CpuState *cpu, uint32_t pc, uint32_t site, uint16_t entry_s, uint8_t entry_kind) {
  return interp_tier_dispatch_tail_ex(cpu, pc, site, entry_s, entry_kind, 0);
}

uint32_t interp_tier_dispatch_interrupt(CpuState *cpu, uint32_t pc) {
  cpu_interrupt_context_enter();
  uint32_t mode = fallback_mode(cpu);
  tier2_fallback_begin(pc, pc, mode, kTier2IndirectDispatch, true);
  int code = run_plain(cpu, pc, cpu->S, nullptr, true);
  tier2_record(pc, pc, mode, kTier2IndirectDispatch, fallback_outcome(code));
  cpu_interrupt_context_leave();
  if (code >= 2) return static_cast<uint32_t>(code - 2);
  return g_ib.unwind_active ? kDeadlineUnwind : 0;
}

uint32_t interp_tier_dispatch_popped_return(CpuState *cpu, uint32_t return_pc, uint32_t site, uint16_t s_restore) {
  uint32_t mode = fallback_mode(cpu);
  tier2_fallback_begin(site, return_pc, mode, kTier2IndirectDispatch, true);
  int code = run_plain(cpu, return_pc, cpu->S);
  tier2_record(site, return_pc, mode, kTier2IndirectDispatch, fallback_outcome(code));
  uint32_t out;
  if (unwind_or_skip(code, &out)) return out;
  if (code == 0) cpu->S = s_restore;
  return 0;
}

uint32_t interp_tier_dispatch_rewritten_return(CpuState *cpu, uint32_t return_pc, uint32_t site) {
  if (g_ib.bounce_owner_depth > 0) {
    int base = g_ib.bounce_ovrane_base;
    bool nested_plain_owner = base != 0 && g_ib.owner_exit_valid && !g_ib.owner_is_scheduler &&
                              static_cast<int16_t>(cpu->S - g_ib.owner_exit_s) > 0;
    bool interpret = base >= 0 && (!interp_bridge_has_direct_paired_bounce() || nested_plain_owner);
    if (!interpret) return interp_bridge_lle_yield_unwind(cpu, return_pc);
  }
  uint16_t s_at_call = cpu->S;
  uint32_t mode = fallback_mode(cpu);
  tier2_fallback_begin(site, return_pc, mode, kTier2IndirectDispatch, true);
  int code = run_plain(cpu, return_pc, cpu->S);
  tier2_record(site, return_pc, mode, kTier2IndirectDispatch, fallback_outcome(code));
  uint32_t out;
  if (unwind_or_skip(code, &out)) return out;
  if (code == 1) {
    int n = cpu_resolve_post_return_skip(cpu->S);
    return n > 0 ? static_cast<uint32_t>(n) : 1;
  }
  cpu->S = s_at_call;
  return 0;
}

uint32_t interp_tier_run_call_frame(CpuState *cpu, uint32_t target, uint32_t site, uint8_t entry_kind,
                                    uint32_t *exit_pc) {
  uint16_t entry_s = cpu->S;
  uint32_t mode = fallback_mode(cpu);
  tier2_fallback_begin(site, target, mode, kTier2IndirectDispatch, true);
  int code = run_plain(cpu, target, entry_s, exit_pc);
  tier2_record(site, target, mode, kTier2IndirectDispatch, fallback_outcome(code));
  uint32_t out;
  if (unwind_or_skip(code, &out)) return out;
  uint16_t balanced = static_cast<uint16_t>(entry_s + entry_kind);
  if (code == 0) {
    cpu->S = balanced;
    return 0;
  }
  if (cpu->S == balanced) return 0;
  int n = cpu_resolve_post_return_skip(cpu->S);
  return n > 0 ? static_cast<uint32_t>(n) : 1;
}

uint32_t interp_tier_run_call(CpuState *cpu, uint32_t target, uint32_t site) {
  return interp_tier_run_call_frame(cpu, target, site, 2, nullptr);
}

uint32_t interp_tier_dispatch_bank_miss(CpuState *cpu, uint32_t pc, uint16_t entry_s, uint8_t entry_kind) {
  uint32_t mode = fallback_mode(cpu);
  tier2_fallback_begin(pc, pc, mode, kTier2BankMiss, true);
  int code = run_plain(cpu, pc, entry_s);
  tier2_record(pc, pc, mode, kTier2BankMiss, fallback_outcome(code));
  uint32_t out;
  if (unwind_or_skip(code, &out)) return out;
  if (code == 1) return 0;
  return static_cast<uint32_t>(cpu_unresolved_abandon_balanced(cpu, pc, entry_s, entry_kind));
}

uint32_t interp_tier_dispatch(CpuState *cpu, uint32_t pc) {
  uint32_t mode = fallback_mode(cpu);
  tier2_fallback_begin(pc, pc, mode, kTier2IndirectDispatch, true);
  int code = run_plain(cpu, pc, cpu->S);
  tier2_record(pc, pc, mode, kTier2IndirectDispatch, fallback_outcome(code));
  if (g_ib.unwind_active) return kDeadlineUnwind;
  return code >= 2 ? static_cast<uint32_t>(code - 2) : 0;
}
