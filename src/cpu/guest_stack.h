// Guest call bookkeeping shared by translated routines and the interpreter
// bridge: the shadow call stack (one frame per active routine), the tail-call
// return context, the interrupt depth, the AOT-resume request, the resolvers
// that turn a mismatching guest return into an unwind count, the table of
// abandoned handler sites, the host context, and the frame watchdog.
//
// Unwind counts are the results of translated routines: 0 a normal return,
// n > 0 "my caller's caller..." (each call-entered frame consumes one).
//
// Main thread only.  Push, pop and WatchdogCheck run for every translated
// routine and instruction: no allocation, switches cached.
#pragma once

#include <csetjmp>
#include <cstdint>
#include <cstdio>

#include "cpu/cpu_state.h"
#include "platform/crash.h"

enum { kOvraneStackCap = 64, kUnresolvedAbandonCap = 256 };

// Shadow frames, index 0 outermost; depth in g_ovrane_stack_top (0..64).
extern const char *g_ovrane_stack[kOvraneStackCap];
extern uint16_t g_cpu_entry_s[kOvraneStackCap];
extern uint8_t g_cpu_entry_hrv[kOvraneStackCap];
extern uint8_t g_cpu_entry_return_frame[kOvraneStackCap];  // 2, 3 or 0
extern uint8_t g_cpu_entry_s_valid[kOvraneStackCap];       // 1 = translated code pushed it
extern uint8_t g_cpu_entry_tailcall[kOvraneStackCap];      // 1 = entered by a tail jump
extern int g_ovrane_stack_top;
// Pushes made while the stack was full; their pops are ignored so that they
// cannot remove the frames below them.
extern int g_ovrane_stack_overflow;

// Name of the last entered routine; "(none)" at start.
extern const char *g_last_ovrane_func;
// Depth left by the last pop; -1 after every push.
extern int g_ovrane_yield_popped_top;
// Frame that opened the scoped write log, -1 for none.
extern int g_wlog_aot_slot;

extern uint8_t g_tailcall_context_valid;
extern uint16_t g_tailcall_entry_s;
extern uint8_t g_tailcall_hrv;
extern int g_interrupt_context_depth;
extern uint32_t g_aot_resume_pc;  // 24-bit ($00:0000 too) while armed
extern uint8_t g_aot_resume_armed;
extern uint16_t g_aot_resume_entry_s;
extern uint8_t g_aot_resume_hrv;

struct UnresolvedAbandonSite {
  uint32_t site;  // 24-bit PC
  uint64_t hits;
  uint32_t first_frame;
  uint32_t last_frame;
  uint8_t last_hrv;
};
extern UnresolvedAbandonSite g_unresolved_abandons[kUnresolvedAbandonCap];
extern int g_unresolved_abandon_count;
extern uint64_t g_unresolved_abandon_total;
extern uint64_t g_unresolved_abandon_overflow;

struct TailcallContext {
  uint8_t valid;
  uint16_t entry_s;
  uint8_t hrv;
};

// --- Shadow call stack -------------------------------------------------------
void OvraneStackPush(const char *name);             // translated routine entry
void OvraneStackPushInterpreter(const char *name);  // an interpreter run's frame
// Both return the new depth.  OvraneStackPopYield is the deadline way out.
int OvraneStackPop();
int OvraneStackPopYield();
void OvraneStackDump();
void ovrane_dump_frame_array(FILE *f, uint16_t ret_s);
void OvraneStackBalDumpStderr();
void OvraneStackBalDumpJson(FILE *f);
// The same text through the crash-safe formatter (no allocation, no stdio).
void OvraneStackBalDumpJsonTo(PlatOut *o);
int ovrane_snap_lookup();

// --- Tail-call return context -------------------------------------------------
void cpu_tailcall_inherit_return_context(uint16_t entry_s, uint8_t hrv);
// At a routine body's start (non-null entry_s): takes an armed context and
// marks the top frame tail-entered.  With a null entry_s (the bridge's
// deadline unwind): marks the top frame as not translated and just disarms.
int cpu_take_tailcall_return_context(uint16_t *entry_s, uint8_t *hrv);
void cpu_tailcall_context_save(TailcallContext *rec);
void cpu_tailcall_context_restore(const TailcallContext *rec);

// --- Interrupt context ------------------------------------------------------------
void cpu_interrupt_context_enter();
int cpu_interrupt_context_leave();
bool cpu_interrupt_context_active();

// --- Frames and resume requests for the bridge -----------------------------------
int cpu_entry_frame(int i, uint16_t *entry_s, uint8_t *hrv, uint8_t *tail);
void cpu_arm_aot_resume(uint32_t pc, uint16_t entry_s, uint8_t hrv);
// False when none is armed; else hands the request over (its PC, entry S
// and return kind) and disarms it.
[[nodiscard]] bool cpu_take_aot_resume(uint32_t *pc, uint16_t *entry_s, uint8_t *hrv);
void cpu_guest_scope_unwind();

// --- Resolvers ----------------------------------------------------------------------
// S before a return's pull -> unwind count, or -1.
int cpu_resolve_ancestor_skip(uint16_t ret_s);
// S after a return's pull -> unwind count, or -1.
int cpu_resolve_post_return_skip(uint16_t s_after);
// Records an abandoned handler site and sets S to the balanced value; 0.
int cpu_unresolved_abandon_balanced(CpuState *cpu, uint32_t site, uint16_t entry_s, uint8_t hrv);
void CpuUnresolvedAbandonDumpJson(FILE *f);
void CpuUnresolvedAbandonDumpJsonTo(PlatOut *o);

// --- Host context -------------------------------------------------------------------
// Runs fn with an empty guest context and puts the saved one back; a callback
// that leaves a guest call unfinished aborts the process.
void cpu_with_host_context(CpuState *cpu, void (*fn)(void *), void *user_data);

// --- Frame watchdog -----------------------------------------------------------------
// RtlRunFrame calls WatchdogFrameStart and then sets g_watchdog_jmp; a frame
// that runs longer than the timeout (5 s of wall time) long-jumps there with
// the value 1, after the guest context and the bridge are put back to a clean
// frame start.  Nothing between the jump point and WatchdogCheck may hold an
// object with a destructor.
extern jmp_buf g_watchdog_jmp;
extern uint8_t g_watchdog_tripped;
void WatchdogFrameStart();
// Disarms the watchdog when the frame's run is over: guest code run between
// frames (a driver's draw, a test) has no jump point to land on.
void WatchdogFrameEnd();
void WatchdogCheck();
// Test hooks: the timeout in milliseconds (0 restores 5000) and the clock
// (milliseconds of a monotonic clock; null restores the real one).
void WatchdogSetTimeoutMs(uint32_t ms);
void WatchdogSetClockForTest(uint64_t (*now_ms)());
