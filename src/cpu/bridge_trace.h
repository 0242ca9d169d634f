// Bounded histories of the interpreter bridge and their dumps: every
// interpreted step goes into a ring of recent steps, every control transfer
// into a ring of control edges (repeats of a recent edge are merged), and
// the resume ring gets accessors.  Optional reports are switched by the
// environment (read once): DIDEDIRORO_INTERP_TRACE, DIDEDIRORO_XCE_TRACE,
// DIDEDIRORO_C2WATCH and the bad-PB trap DIDEDIRORO_TRAP_BADPB, which ends
// the process with status 43 after its dumps.
//
// The rings live for the process and are never cleared (a rollback does not
// rewind them).  Main thread only; the dumps only read.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "cpu/interp_bridge.h"
#include "machine/rtl.h"  // snes_frame_counter

struct Interp816;

enum InterpEdgeKind : uint8_t {
  kEdgeBranch = 1,
  kEdgeJump,
  kEdgeCall,
  kEdgeReturn,
  kEdgeVector,
  kEdgeExternal,  // the PC was moved from outside the instruction
  kEdgeAotCall,   // a bounce into translated code
  kEdgeEntry,     // a run's start
};

struct InterpEdgeRecord {
  uint32_t from;  // 0 for a run entry
  uint32_t to;    // 24-bit
  uint32_t first_frame, last_frame;
  uint32_t count;  // occurrences merged into this record
  uint16_t s;      // at the first occurrence
  uint8_t kind;
  uint8_t opcode;
};

struct InterpRecentStep {
  uint32_t pc;  // 24-bit
  uint32_t frame;
  uint16_t s;
  uint8_t opcode;
  uint8_t zero;
};

enum : uint32_t { kInterpRecentSteps = 8192, kInterpEdges = 16384, kInterpBadPbExitStatus = 43 };

extern InterpRecentStep g_itrace_recent[kInterpRecentSteps];
extern uint64_t g_itrace_recent_n;  // records ever written
extern InterpEdgeRecord g_interp_edges[kInterpEdges];
extern uint64_t g_interp_edges_n;   // records ever appended

static_assert(offsetof(InterpEdgeRecord, from) == 0 && offsetof(InterpEdgeRecord, to) == 4,
              "an edge's from and to compare as one word");
static_assert((kInterpEdges & (kInterpEdges - 1)) == 0, "the edge ring's index wraps by a mask");

// The record's from and to as one word, for the look back.
inline uint64_t interp_edge_ends(const InterpEdgeRecord &e) {
  uint64_t w;
  std::memcpy(&w, reinterpret_cast<const unsigned char *>(&e), sizeof w);
  return w;
}
// The look back of interp_edge_note where the last 8 records straddle the
// ring's end or fewer than 8 were written: the newest match, or null.
InterpEdgeRecord *interp_edge_find_wrapped(uint64_t n, uint32_t from, uint32_t to, uint8_t kind);

// Notes a control edge: the newest of the last 8 records with the same from,
// to and kind counts it, else a new record is appended.
inline void interp_edge_note(uint32_t from, uint32_t to, uint8_t kind, uint8_t opcode, uint16_t s) {
  to &= 0xFFFFFF;
  const uint32_t frame = snes_frame_counter;
  const uint64_t n = g_interp_edges_n;
  const uint32_t at = static_cast<uint32_t>(n % kInterpEdges);
  InterpEdgeRecord *match = nullptr;
  if (n >= 8 && at >= 8) {
    // The last 8 records lie below `at` without a wrap: newest first.
    const uint64_t ends = from | static_cast<uint64_t>(to) << 32;
    InterpEdgeRecord *e = &g_interp_edges[at - 1];
#pragma GCC unroll 8
    for (int i = 0; i < 8; i++) {
      if (interp_edge_ends(e[-i]) == ends && e[-i].kind == kind) {
        match = &e[-i];
        break;
      }
    }
  } else {
    match = interp_edge_find_wrapped(n, from, to, kind);
  }
  if (match) {
    match->count++;
    match->last_frame = frame;
    return;
  }
  g_interp_edges[at] = {from, to, frame, frame, 1, s, kind, opcode};
  g_interp_edges_n = n + 1;
}
constexpr uint8_t interp_edge_kind_by_switch(uint8_t op) {
  switch (op) {
    case 0x10: case 0x30: case 0x50: case 0x70: case 0x80: case 0x82: case 0x90: case 0xB0: case 0xD0: case 0xF0:
      return kEdgeBranch;
    case 0x4C: case 0x5C: case 0x6C: case 0x7C: case 0xDC:
      return kEdgeJump;
    case 0x20: case 0x22: case 0xFC:
      return kEdgeCall;
    case 0x40: case 0x60: case 0x6B:
      return kEdgeReturn;
    case 0x00: case 0x02:
      return kEdgeVector;
    default:
      return kEdgeExternal;
  }
}
// Looked up once per control edge: a table rather than the switch's branches.
struct InterpEdgeKinds {
  uint8_t kind[256];
  constexpr InterpEdgeKinds() : kind{} {
    for (int op = 0; op < 256; op++) kind[op] = interp_edge_kind_by_switch(static_cast<uint8_t>(op));
  }
};
inline constexpr InterpEdgeKinds k_interp_edge_kinds;
// Kind of an edge taken by an instruction with this opcode (6 "external"
// for an opcode that does not transfer control).
inline uint8_t interp_edge_kind_of(uint8_t opcode) { return k_interp_edge_kinds.kind[opcode]; }

uint64_t interp_bridge_edge_total();
uint32_t interp_bridge_edge_capacity();
// 1 with the record copied; 0 (out unchanged) when out is null, the index is
// not below the total or the record was overwritten.
int interp_bridge_edge_get(uint64_t index, InterpEdgeRecord *out);
const char *interp_bridge_edge_kind_name(int kind);  // "?" outside 1-8
uint64_t interp_bridge_resume_total();
uint32_t interp_bridge_resume_capacity();
int interp_bridge_resume_get(uint64_t index, ResumeRecord *out);

// Dumps, oldest record first, to the stream (standard error when null).
// A count of 0, a negative count or one above what is available prints all.
void interp_bridge_dump_recent_steps(int count, FILE *stream);
void interp_bridge_dump_recent_edges(int count, FILE *stream);
void interp_bridge_dump_resume_ring(int count, FILE *stream);
// Steps (count), edges (count / 4 when count is 4 or more) and 64 resume
// records; also the write log's dump hook.
void interp_bridge_dump_recent(int count, FILE *stream);

struct ItraceItem {
  uint32_t pc;
  uint8_t op;
};
// The trace dump of one run: its entry path and the last steps of its
// 256-entry trace ring (ring may be null: no steps).
void itrace_dump(uint32_t entry_pc, const ItraceItem *path, int n, const ItraceItem *ring, long total);

struct InterpExecutionShare {
  uint64_t interp_insns, interp_cycles;
  uint64_t cpu_cycles, master_cycles;
  uint32_t frame;
  double interp_pct, aot_pct;  // of the CPU cycles; both 0 with none counted
};
void InterpExecutionShareGet(InterpExecutionShare *out);
// Writes the "execution_share" member of the post-mortem report.
void InterpExecutionShareDumpJson(FILE *stream);
// The same text through the crash-safe formatter.
struct PlatOut;
void InterpExecutionShareDumpJsonTo(PlatOut *o);

// ---------------------------------------------------------------------------
// For the run loop: the histories of one run, on the loop's stack
// ---------------------------------------------------------------------------
struct ItraceRun {
  uint32_t entry_pc;
  ItraceItem path[8];
  int path_n;
  int32_t total;        // steps taken by the run
  uint32_t prev_pc;     // previous instruction (valid once total > 0)
  uint32_t prev_fall;   // its fall-through PC
  uint8_t prev_op;
  bool reports;         // a report switch or the trace ring is on (read at the run's start)
  ItraceItem ring[256];  // written only with DIDEDIRORO_INTERP_TRACE
};

bool itrace_on();  // DIDEDIRORO_INTERP_TRACE
// Starts a run's histories and notes its "entry" edge.
void itrace_run_begin(ItraceRun *r, uint32_t entry_pc, uint16_t s);
// Before the opcode fetch (with DIDEDIRORO_INTERP_TRACE only): the report of
// execution that fell from ROM below $8000.
void itrace_low_exec(const ItraceRun *r, const Interp816 *in, uint32_t pc);
// The step's histories with a report switch on: reports, histories, the
// control edge and the bad-PB trap (which does not return when it fires).
void itrace_step_reports(ItraceRun *r, CpuState *cpu, const Interp816 *in, uint32_t pc, uint8_t op);
// After the opcode fetch: the entry path, the recent-step ring and the
// control edge; the reports and the trap with their switches on.
inline void itrace_step(ItraceRun *r, CpuState *cpu, const Interp816 *in, uint32_t pc, uint8_t op) {
  if (r->reports) {
    itrace_step_reports(r, cpu, in, pc, op);
    return;
  }
  if (r->path_n < 8) r->path[r->path_n++] = {pc, op};
  g_itrace_recent[g_itrace_recent_n % kInterpRecentSteps] = {pc, snes_frame_counter, in->sp, op, 0};
  g_itrace_recent_n++;
  r->total++;
  if (r->total > 1 && pc != r->prev_fall)
    interp_edge_note(r->prev_pc, pc, interp_edge_kind_of(r->prev_op), r->prev_op, in->sp);
}
// After the instruction: it becomes the previous one.
inline void itrace_step_done(ItraceRun *r, uint32_t pc, uint8_t op, uint32_t fall) {
  r->prev_pc = pc;
  r->prev_op = op;
  r->prev_fall = fall;
}
// 65816 instruction lengths with 8-bit immediates
struct InterpOpLengths {
  uint8_t len[256];
  constexpr InterpOpLengths() : len{} {
    for (int op = 0; op < 256; op++) {
      int col = op & 0x0F, row = op >> 4;
      int n = 2;
      switch (col) {
        case 0x0: n = op == 0x20 ? 3 : (op == 0x40 || op == 0x60) ? 1 : 2; break;
        case 0x2: n = op == 0x22 ? 4 : (op == 0x62 || op == 0x82) ? 3 : 2; break;
        case 0x4: n = (op == 0x44 || op == 0x54 || op == 0xF4) ? 3 : 2; break;
        case 0x8: case 0xA: case 0xB: n = 1; break;
        case 0x9: n = (row & 1) ? 3 : 2; break;
        case 0xC: n = op == 0x5C ? 4 : 3; break;  // JML long carries a bank byte
        case 0xD: case 0xE: n = 3; break;
        case 0xF: n = 4; break;
        default: n = 2; break;  // columns 1, 3, 5, 6, 7
      }
      len[op] = static_cast<uint8_t>(n);
    }
  }
};
inline constexpr InterpOpLengths k_interp_op_len;

// Instruction lengths by register widths: mode = 2 * m8 + x8.
struct InterpOpLengthsByMode {
  uint8_t len[4][256];
  constexpr InterpOpLengthsByMode() : len{} {
    for (int mode = 0; mode < 4; mode++)
      for (int op = 0; op < 256; op++) {
        int n = k_interp_op_len.len[op];
        if (!(mode & 2) && (op & 0x1F) == 0x09) n++;
        if (!(mode & 1) && (op == 0xA0 || op == 0xA2 || op == 0xC0 || op == 0xE0)) n++;
        len[mode][op] = static_cast<uint8_t>(n);
      }
  }
};
inline constexpr InterpOpLengthsByMode k_interp_op_len_by_mode;

// Fall-through PC of the instruction at pc with the given widths.
inline uint32_t interp_fall_through(uint32_t pc, uint8_t op, bool m8, bool x8) {
  uint32_t n = k_interp_op_len_by_mode.len[(m8 ? 2 : 0) | (x8 ? 1 : 0)][op];
  return (pc & 0xFF0000) | ((pc + n) & 0xFFFF);
}
// The "[interp_cap] edges:" items: the last 8 edges on one line.
void itrace_cap_edges(FILE *stream);

// Test seam: forget the cached switches so the next use reads them again.
void itrace_reset_switches();
