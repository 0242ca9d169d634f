// Trace rings and reports of the interpreter bridge.
//
// Sections: switches; the instruction-length table; the rings and their
// accessors; the dumps; the per-step work of the run loop; the execution
// share.
#include "cpu/bridge_trace.h"

#include <cstddef>
#include <cstdlib>
#include <cstring>

#include "machine/cart.h"
#include "cpu/cpu_bus.h"
#include "cpu/game_sites.h"
#include "cpu/guest_stack.h"
#include "cpu/interp816.h"
#include "cpu/interp_counters.h"
#include "machine/rtl.h"
#include "machine/snes.h"
#include "machine/neighbours.h"
#include "cpu/write_log.h"
#include "util/text_util.h"

InterpRecentStep g_itrace_recent[kInterpRecentSteps];
uint64_t g_itrace_recent_n;
InterpEdgeRecord g_interp_edges[kInterpEdges];
uint64_t g_interp_edges_n;

namespace {

// ---------------------------------------------------------------------------
// Switches (read once)
// ---------------------------------------------------------------------------
struct TraceSwitches {
  bool read;
  bool trace, xce, c2watch, trap_badpb;
};
TraceSwitches s_sw;

const TraceSwitches &sw() {
  if (!s_sw.read) {
    s_sw.read = true;
    s_sw.trace = EnvSwitchOn("DIDEDIRORO_INTERP_TRACE");
    s_sw.xce = EnvSwitchOn("DIDEDIRORO_XCE_TRACE");
    s_sw.c2watch = EnvSwitchOn("DIDEDIRORO_C2WATCH");
    s_sw.trap_badpb = EnvSwitchOn("DIDEDIRORO_TRAP_BADPB");
  }
  return s_sw;
}

// Report counters: each family stops after its cap.
int s_low_exec_reports, s_cop_reports, s_c2w_lines;


}  // namespace



// ---------------------------------------------------------------------------
// Rings and accessors
// ---------------------------------------------------------------------------

// The look back where the last 8 records straddle the ring's end, or fewer
// than 8 were ever written.
InterpEdgeRecord *interp_edge_find_wrapped(uint64_t n, uint32_t from, uint32_t to, uint8_t kind) {
  uint64_t look = n < 8 ? n : 8;
  for (uint64_t i = 1; i <= look; i++) {
    InterpEdgeRecord &e = g_interp_edges[(n - i) % kInterpEdges];
    if (e.from == from && e.to == to && e.kind == kind) return &e;
  }
  return nullptr;
}

uint64_t interp_bridge_edge_total() { return g_interp_edges_n; }
uint32_t interp_bridge_edge_capacity() { return kInterpEdges; }

int interp_bridge_edge_get(uint64_t index, InterpEdgeRecord *out) {
  if (!out || index >= g_interp_edges_n || g_interp_edges_n - index > kInterpEdges) return 0;
  *out = g_interp_edges[index % kInterpEdges];
  return 1;
}

const char *interp_bridge_edge_kind_name(int kind) {
  static const char *const kNames[9] = {"?",      "branch",   "jump",    "call", "return",
                                        "vector", "external", "aot_call", "entry"};
  return kind >= 1 && kind <= 8 ? kNames[kind] : "?";
}

uint64_t interp_bridge_resume_total() { return g_resume_ring_n; }
uint32_t interp_bridge_resume_capacity() { return kResumeRingSize; }

int interp_bridge_resume_get(uint64_t index, ResumeRecord *out) {
  if (!out || index >= g_resume_ring_n || g_resume_ring_n - index > kResumeRingSize) return 0;
  *out = g_resume_ring[index % kResumeRingSize];
  return 1;
}

// ---------------------------------------------------------------------------
// Dumps
// ---------------------------------------------------------------------------

// How many of the newest records a dump prints.
static uint64_t dump_count(int count, uint64_t total, uint64_t capacity) {
  uint64_t avail = total < capacity ? total : capacity;
  if (count > 0 && static_cast<uint64_t>(count) <= avail) return static_cast<uint64_t>(count);
  return avail;
}

void interp_bridge_dump_recent_steps(int count, FILE *f) {
  if (!f) f = stderr;
  uint64_t total = g_itrace_recent_n;
  uint64_t n = dump_count(count, total, kInterpRecentSteps);
  std::fprintf(f, "[interp_recent] last %d interp steps (of %llu total):\n", static_cast<int>(n),
               static_cast<unsigned long long>(total));
  for (uint64_t i = total - n; i < total; i++) {
    const InterpRecentStep &r = g_itrace_recent[i % kInterpRecentSteps];
    std::fprintf(f, "  f%-6d $%06X op=%02X sp=%04X\n", static_cast<int>(r.frame), r.pc, r.opcode, r.s);
  }
}

void interp_bridge_dump_recent_edges(int count, FILE *f) {
  if (!f) f = stderr;
  uint64_t total = g_interp_edges_n;
  uint64_t n = dump_count(count, total, kInterpEdges);
  std::fprintf(f, "[interp_edges] last %d control transfers (of %llu recorded):\n", static_cast<int>(n),
               static_cast<unsigned long long>(total));
  for (uint64_t i = total - n; i < total; i++) {
    const InterpEdgeRecord &e = g_interp_edges[i % kInterpEdges];
    std::fprintf(f, "  f%-6d..%-6d %-8s $%06X -> $%06X op=%02X sp=%04X x%u\n", static_cast<int>(e.first_frame),
                 static_cast<int>(e.last_frame), interp_bridge_edge_kind_name(e.kind), e.from, e.to, e.opcode, e.s,
                 e.count);
  }
}

void interp_bridge_dump_resume_ring(int count, FILE *f) {
  if (!f) f = stderr;
  uint64_t total = g_resume_ring_n;
  uint64_t n = dump_count(count, total, kResumeRingSize);
  std::fprintf(f, "[interp_resume] last %d resume-PC writes (of %llu total):\n", static_cast<int>(n),
               static_cast<unsigned long long>(total));
  for (uint64_t i = total - n; i < total; i++) {
    const ResumeRecord &r = g_resume_ring[i % kResumeRingSize];
    std::fprintf(f, "  f%-6d %-15s %-14s $%06X -> $%06X sp=%04X depth=%d sched=%d\n", static_cast<int>(r.frame),
                 interp_bridge_resume_site_name(r.site), interp_bridge_resume_kind_name(r.kind), r.prev_pc, r.new_pc,
                 r.s, r.bridge_depth, r.sched_depth);
  }
}

void interp_bridge_dump_recent(int count, FILE *f) {
  interp_bridge_dump_recent_steps(count, f);
  interp_bridge_dump_recent_edges(count >= 4 ? count / 4 : count, f);
  interp_bridge_dump_resume_ring(64, f);
}

// The write log dumps the histories before it ends the process.
static bool itrace_install_dump_hook() {
  g_interp_recent_dump_hook = interp_bridge_dump_recent;
  return true;
}
static const bool s_dump_hook_installed = itrace_install_dump_hook();

void itrace_dump(uint32_t entry_pc, const ItraceItem *path, int n, const ItraceItem *ring, long total) {
  std::fprintf(stderr, "[interp_trace] BAIL entry=$%06X total_steps=%ld\n", entry_pc & 0xFFFFFF, total);
  std::fprintf(stderr, "[interp_trace] entry path:\n");
  for (int i = 0; i < n; i++) std::fprintf(stderr, "    [%d] $%06X op=$%02X\n", i, path[i].pc, path[i].op);
  long last = ring ? (total < 48 ? total : 48) : 0;
  if (last < 0) last = 0;
  std::fprintf(stderr, "[interp_trace] last %ld steps (the spin):\n", last);
  for (long step = total - last; step < total; step++) {
    const ItraceItem &it = ring[step % 256];
    std::fprintf(stderr, "    $%06X op=$%02X\n", it.pc, it.op);
  }
}

void itrace_cap_edges(FILE *f) {
  std::fprintf(f, "[interp_cap] edges:");
  uint64_t total = g_interp_edges_n;
  uint64_t n = total < 8 ? total : 8;
  for (uint64_t i = total - n; i < total; i++) {
    const InterpEdgeRecord &e = g_interp_edges[i % kInterpEdges];
    std::fprintf(f, " $%06X>$%06X(%s x%u)", e.from, e.to, interp_bridge_edge_kind_name(e.kind), e.count);
  }
  std::fprintf(f, "\n");
}

// ---------------------------------------------------------------------------
// Per-step work of the run loop
// ---------------------------------------------------------------------------

bool itrace_on() { return sw().trace; }

void itrace_reset_switches() { s_sw.read = false; }

void itrace_run_begin(ItraceRun *r, uint32_t entry_pc, uint16_t s) {
  r->entry_pc = entry_pc & 0xFFFFFF;
  r->path_n = 0;
  r->total = 0;
  r->prev_pc = r->prev_fall = 0;
  r->prev_op = 0;
  const TraceSwitches &t = sw();
  r->reports = t.trace || t.xce || t.c2watch || t.trap_badpb;
  interp_edge_note(0, entry_pc, kEdgeEntry, 0, s);
}

// The newest up to `max` trace-ring items, oldest first.
static void print_prior(const ItraceRun *r, int max) {
  int n = r->total < max ? r->total : max;
  for (int32_t step = r->total - n; step < r->total; step++) {
    const ItraceItem &it = r->ring[step % 256];
    std::fprintf(stderr, " $%06X/%02X", it.pc, it.op);
  }
  std::fprintf(stderr, "\n");
}

void itrace_low_exec(const ItraceRun *r, const Interp816 *in, uint32_t pc) {
  if (r->total <= 0 || (pc & 0xFFFF) >= 0x8000 || s_low_exec_reports >= 8) return;
  const ItraceItem &prev = r->ring[(r->total - 1) % 256];
  if ((prev.pc & 0xFFFF) < 0x8000) return;
  s_low_exec_reports++;
  std::fprintf(stderr, "[interp_low_exec] from=$%06X/%02X to=$%06X m=%u x=%u db=$%02X sp=$%04X a=$%04X prior:", prev.pc,
               prev.op, pc, in->mf, in->xf, in->db, in->sp, in->a);
  print_prior(r, 64);
}

[[noreturn]] static void trap_badpb(const ItraceRun *r, const Interp816 *in, uint32_t pc, uint8_t op) {
  std::fprintf(stderr,
               "[trap-badpb] interp entered PB=$%02X at pc=$%06X op=$%02X frame=%d sp=$%04X \xE2\x80\x94 corrupted "
               "control transfer\n",
               in->k, pc, op, static_cast<int>(snes_frame_counter), in->sp);
  itrace_dump(r->entry_pc, r->path, r->path_n, sw().trace ? r->ring : nullptr, r->total);
  interp_bridge_dump_recent(512, stderr);
  std::fflush(stderr);
  std::exit(kInterpBadPbExitStatus);
}

static bool bad_pb(uint8_t pb) {
  for (const uint8_t *range : kBridgeGameSites.bad_pb_ranges)
    if (pb >= range[0] && pb <= range[1]) return true;
  return false;
}

void itrace_step_reports(ItraceRun *r, CpuState *cpu, const Interp816 *in, uint32_t pc, uint8_t op) {
  const TraceSwitches &s = sw();
  if (s.trace && op == 0x02 && s_cop_reports < 8) {
    s_cop_reports++;
    std::fprintf(stderr, "[interp_cop] pc=$%06X m=%u x=%u db=$%02X sp=$%04X a=$%04X prior:", pc, in->mf, in->xf,
                 in->db, in->sp, in->a);
    print_prior(r, 16);
  }
  if (s.xce && op == 0xFB)
    std::fprintf(stderr, "[xce] f=%d pc=$%06X e=%d->%d sp=$%04X\n", static_cast<int>(snes_frame_counter), pc, in->e,
                 in->c, in->sp);
  if (r->path_n < 8) r->path[r->path_n++] = {pc, op};
  if (s.trace) r->ring[r->total % 256] = {pc, op};

  g_itrace_recent[g_itrace_recent_n % kInterpRecentSteps] = {pc, snes_frame_counter, in->sp, op, 0};
  g_itrace_recent_n++;
  r->total++;
  if (r->total > 1 && pc != r->prev_fall)
    interp_edge_note(r->prev_pc, pc, interp_edge_kind_of(r->prev_op), r->prev_op, in->sp);

  if (s.c2watch && pc >= kBridgeGameSites.watch_lo && pc <= kBridgeGameSites.watch_hi && s_c2w_lines < 3000) {
    s_c2w_lines++;
    uint8_t bank = static_cast<uint8_t>(pc >> 16);
    uint16_t at = static_cast<uint16_t>(pc);
    uint8_t b[4];
    for (int i = 0; i < 4; i++) b[i] = cpu_read8(cpu, bank, static_cast<uint16_t>(at + i));
    uint8_t reg[4] = {255, 255, 255, 255};
    Sdd1 *unit = g_snes && g_snes->cart ? g_snes->cart->sdd1 : nullptr;
    if (unit)
      for (int i = 0; i < 4; i++) reg[i] = sdd1_read(unit, static_cast<uint16_t>(0x4804 + i));
    std::fprintf(stderr,
                 "[c2w] f=%d pc=$%06X m=%u x=%u e=%u db=$%02X sp=$%04X a=$%04X b=%02X %02X %02X %02X r4804=%02X "
                 "r4805=%02X r4806=%02X r4807=%02X\n",
                 static_cast<int>(snes_frame_counter), pc, in->mf, in->xf, in->e, in->db, in->sp, in->a, b[0], b[1],
                 b[2], b[3], reg[0], reg[1], reg[2], reg[3]);
  }
  if (s.trap_badpb && bad_pb(in->k)) trap_badpb(r, in, pc, op);
}

// ---------------------------------------------------------------------------
// Execution share
// ---------------------------------------------------------------------------

void InterpExecutionShareGet(InterpExecutionShare *out) {
  if (!out) return;
  out->interp_insns = interp816_insns_total();
  out->interp_cycles = interp816_cycles_total();
  out->cpu_cycles = g_cpu.cycles;
  out->master_cycles = g_cpu.master_clock;
  out->frame = snes_frame_counter;
  out->interp_pct = out->aot_pct = 0;
  if (out->cpu_cycles) {
    double pct = static_cast<double>(out->interp_cycles) * 100.0 / static_cast<double>(out->cpu_cycles);
    out->interp_pct = pct > 100.0 ? 100.0 : pct;
    out->aot_pct = 100.0 - out->interp_pct;
  }
}

// Percentages in fixed point (units of 1/10,000 %) rather than through
// printf's floating point: this section is also written from a
// fatal-signal handler.
void InterpExecutionShareDumpJsonTo(PlatOut *o) {
  const uint64_t insns = interp816_insns_total(), interp = interp816_cycles_total();
  const uint64_t cpu = g_cpu.cycles, master = g_cpu.master_clock;
  uint64_t interp_e4 = 0, aot_e4 = 0;
  if (cpu) {
    unsigned __int128 scaled = (static_cast<unsigned __int128>(interp) * 1000000u + cpu / 2) / cpu;
    interp_e4 = scaled > 1000000u ? 1000000u : static_cast<uint64_t>(scaled);
    aot_e4 = 1000000u - interp_e4;
  }
  plat_out_str(o, "  \"execution_share\": {\"frame\": ");
  plat_out_i64(o, static_cast<int32_t>(snes_frame_counter));
  plat_out_str(o, ", \"interp_insns\": ");
  plat_out_u64(o, insns);
  plat_out_str(o, ", \"interp_cycles\": ");
  plat_out_u64(o, interp);
  plat_out_str(o, ", \"cpu_cycles\": ");
  plat_out_u64(o, cpu);
  plat_out_str(o, ", \"master_cycles\": ");
  plat_out_u64(o, master);
  plat_out_str(o, ", \"interp_cycle_pct\": ");
  plat_out_fixed(o, interp_e4, 4);
  plat_out_str(o, ", \"aot_cycle_pct\": ");
  plat_out_fixed(o, aot_e4, 4);
  plat_out_str(o, "},\n");
}

void InterpExecutionShareDumpJson(FILE *f) { plat_out_to_file(f, InterpExecutionShareDumpJsonTo); }
