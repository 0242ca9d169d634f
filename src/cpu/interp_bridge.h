// The interpreter bridge: runs the guest on the 65816 interpreter in
// master-clock slices and hands every interpreted call whose target has a
// translated entry for the current widths to that routine (a bounce).
// Control comes back when the routine returns, unwinds with a count, or
// unwinds to the bridge because the slice deadline passed (0x40000000,
// recognised by the pending unwind, not by the value).
//
// This header holds the bridge's whole interface: services translated code
// calls at instructions and returns, services of the frame drivers around a
// slice, the run-back record "SRBI" and the resume ring, configuration, the
// run entry points and the fallbacks translated code takes into the
// interpreter (interp_tier_*).  Main thread only.
#pragma once

#include <cstdint>

#include "cpu/cpu_state.h"
#include "cpu/interp816.h"

// ---------------------------------------------------------------------------
// Shared state other modules read
// ---------------------------------------------------------------------------
extern uint64_t g_interp_bridge_write_epoch;  // guest writes made through the bridge
extern uint64_t g_interp_bridge_steps;        // interpreted steps
extern uint64_t g_interp_bridge_bounces;      // calls handed to translated code
// PC of the interpreted instruction in progress, 0 outside.
extern uint32_t g_interp_wlog_pc24;
// 1 while a bridge run accounts guest time for the audio unit itself; 0
// during a bounce, a host context and outside runs.
extern int32_t g_interp_apu_driving;

typedef void InterpBridgePcHook(uint32_t pc24, bool m, bool x);
// Before each interpreted instruction and at each translated instruction start.
extern InterpBridgePcHook *g_interp_bridge_pc_hook;
// At each bounce, with the target.
extern InterpBridgePcHook *g_interp_bridge_bounce_hook;

// ---------------------------------------------------------------------------
// Services for translated code
// ---------------------------------------------------------------------------
void cpu_aot_insn_begin(CpuState *cpu, uint16_t pc);
// 1 when the routine must yield before this instruction: the slice deadline
// passed (or an IRQ is due) while a bounce of a slice run is in progress.
int interp_bridge_lle_master_deadline_reached(CpuState *cpu);
// Arms an unwind to the bridge that resumes at pc; returns 0x40000000.
uint32_t interp_bridge_lle_yield_unwind(CpuState *cpu, uint32_t pc);
// An unwind is in progress: frames that get a count back keep PB as it is.
int interp_bridge_lle_unwind_pending();
int interp_bridge_has_direct_paired_bounce();
int interp_bridge_return_targets_owner(int16_t s_before, int16_t s_after);
uint32_t interp_bridge_aot_rti(CpuState *cpu, uint32_t pc);

// ---------------------------------------------------------------------------
// Services for the frame drivers and the runtime
// ---------------------------------------------------------------------------
typedef uint64_t InterpBridgeIrqLatch();  // master clock of the next IRQ, 0 = none
void interp_bridge_set_master_deadline(uint64_t master);  // 0 = none
void interp_bridge_set_irq_deadline(InterpBridgeIrqLatch *next);
// The PC the last recorded stop left (kept across runs until another stop).
uint32_t interp_bridge_lle_resume_pc();
// Whether a run recorded a stop since the last take (a slice that stopped,
// a run tripped by its step cap); the stop's PC then goes to *pc.  An
// interrupt run that returns records none: the guest goes on where the
// interrupt came.  Taking clears the mark.  Any PC is a stop, $00:0000 too.
[[nodiscard]] bool interp_bridge_lle_take_resume_pc(uint32_t *pc);
int interp_bridge_lle_took_wai();         // reading clears it
int interp_bridge_lle_took_quiescent();   // reading clears it
// The last slice or interrupt run ended because the guest executed STP; its
// resume PC is the STP itself, so a later run from there stops again at
// once.  Reading clears it.
int interp_bridge_lle_took_stp();
void interp_bridge_set_lle_resume_pc(uint32_t pc);
int interp_bridge_in_lle_scheduler();
// Clock offset, within the instruction being interpreted, of its access to
// a register; the default outside timed instructions.
int32_t interp_bridge_access_lead(uint16_t address, int32_t defaultLead);

// Brings the audio unit up to the master clock when the bridge holds clocks
// it has not handed over yet: for whatever is about to read or store the
// audio unit's state.
void interp_bridge_apu_catch_up();
// Makes slices bring the audio unit up after every step that made progress
// in master-clock mode too (the rhythm before on-demand catch-up), so that
// tests can show the two give the same machine.
void interp_bridge_set_apu_flush_on_progress(int on);

enum : uint32_t { kInterpBridgeRbStateSize = 584 };
uint32_t interp_bridge_rb_state_size();
// A record this machine could have written at `machineClock`; a refusal
// names its field (RtlStateRefusalNote).
[[nodiscard]] int interp_bridge_rb_state_valid(const void *data, uint64_t length, uint64_t machineClock);
void interp_bridge_rb_state_save(void *out);
void interp_bridge_rb_state_load(const void *data);

// Runs a host callback with the guest context and the bridge state saved and
// cleared; an unfinished bridge run left behind aborts the process.
void interp_bridge_with_host_context(CpuState *cpu, void (*fn)(void *), void *user_data);
int interp_bridge_guest_scope_idle();
void interp_bridge_guest_scope_unwind();
// The watchdog left a hung frame by a long jump: every bracket the jump
// skipped is closed, the slice's deadline and IRQ callback dropped, pending
// audio clocks flushed, so the frame ends as from a clean slice boundary.
void interp_bridge_watchdog_abandon();

// ---------------------------------------------------------------------------
// Resume ring: every change of the resume PC, unwind armed or consumed, restore
// ---------------------------------------------------------------------------
enum ResumeSite : uint8_t {
  kResumeIrqPending, kResumeDeadline, kResumeD9Irq, kResumeD9Deadline, kResumeQuiescent,
  kResumeStablePoll, kResumeJoypadWait, kResumeNestedHandoff, kResumeYieldFlag, kResumeWai,
  kResumeDeadlineUnwind, kResumeYieldUnwind, kResumeYieldPrimitive, kResumeStepCap, kResumeExternal,
  kResumeRollback,
};
enum ResumeKind : uint8_t { kResumeSet, kResumeUnwindArm, kResumeUnwindConsume, kResumeRestore };

struct ResumeRecord {
  uint32_t prev_pc;
  uint32_t new_pc;
  uint32_t frame;
  uint16_t s;
  uint8_t site, kind, bridge_depth, sched_depth;
};
enum { kResumeRingSize = 1024 };
extern ResumeRecord g_resume_ring[kResumeRingSize];
extern uint64_t g_resume_ring_n;  // records ever written; the latest is at (n - 1) % 1024
const char *interp_bridge_resume_site_name(int site);  // "?" when unknown
const char *interp_bridge_resume_kind_name(int kind);

// ---------------------------------------------------------------------------
// Configuration
// ---------------------------------------------------------------------------
int interp_bridge_set_lle_bounce_exclusions(const uint32_t *pcs, int count);
int interp_bridge_set_scheduler_aot_policy(int32_t policy);
int interp_bridge_set_idle_poll(uint32_t pc);
void interp_bridge_clear_idle_polls();
void interp_bridge_reset_dynamic_cache();
int rtl_aot_node_denied(uint32_t pc);

typedef void InterpBridgePreOpcodeHook(CpuState *cpu, uint32_t pc24);
int interp_bridge_add_pre_opcode_hook(uint32_t pc, InterpBridgePreOpcodeHook *fn);
int interp_bridge_remove_pre_opcode_hook(uint32_t pc, InterpBridgePreOpcodeHook *fn);
void interp_bridge_set_pre_opcode_hook(uint32_t pc, InterpBridgePreOpcodeHook *fn);
void interp_bridge_pre_opcode_redirect(uint32_t pc);
void interp_bridge_pre_opcode_return(uint32_t pc);
bool interp_bridge_run_native_pre_opcode_hooks(CpuState *cpu, uint32_t pc, uint32_t *out_pc);
int interp816_opcode_hook();

// ---------------------------------------------------------------------------
// Run entry points (results: 0 stopped without a return, 1 done, n + 2 a
// nested run's SKIP n)
// ---------------------------------------------------------------------------
// One slice from pc: stops at the first step boundary at or past the
// deadline, at a due IRQ or on WAI; the resume PC tells where to go on.
int interp_bridge_run_until_quiescent(CpuState *cpu, uint32_t pc);
// An interrupt handler from its vector target; ends after RTI.
int interp_bridge_run_interrupt(CpuState *cpu, uint32_t pc);
int interp_bridge_run(CpuState *cpu, uint32_t pc);
int interp_bridge_resume_task(CpuState *cpu, uint32_t pc, uint16_t entry_s, const uint32_t *stop_pcs, int count);
int interp_bridge_run_loop(CpuState *cpu, uint32_t pc, int32_t yield_pc, uint16_t flag_addr, uint8_t flag_value);
int interp_bridge_run_scheduler(CpuState *cpu, uint32_t pc, int32_t yield_pc, uint16_t flag_addr);
// Step cap of one run (DIDEDIRORO_INTERP_STEP_CAP; at least 1000).
int32_t interp_bridge_step_cap();
// PEA hook of the main CPU's interpreter: every run's instance gets it (the
// SA-1 keeps its own instance and never sees it).  Null for none.
void interp_bridge_set_pea_hook(Interp816PeaHookFn fn);

// ---------------------------------------------------------------------------
// Fallbacks translated code takes into the interpreter.  Results: 0 go on
// as after a normal return, n in 1..0x3FFFFFFF an unwind count to return,
// 0x40000000 an unwind to the bridge is under way (return it at once).
// ---------------------------------------------------------------------------
uint32_t interp_tier_dispatch_balanced(CpuState *cpu, uint32_t pc, uint32_t site, uint16_t entry_s,
                                       uint8_t entry_kind, uint8_t flag);
uint32_t interp_tier_dispatch_tail(CpuState *cpu, uint32_t pc, uint32_t site, uint16_t entry_s, uint8_t entry_kind);
uint32_t interp_tier_dispatch_tail_ex(CpuState *cpu, uint32_t pc, uint32_t site, uint16_t entry_s,
                                      uint8_t entry_kind, uint8_t flag);
uint32_t interp_tier_dispatch_interrupt(CpuState *cpu, uint32_t pc);
uint32_t interp_tier_dispatch_popped_return(CpuState *cpu, uint32_t return_pc, uint32_t site, uint16_t s_restore);
uint32_t interp_tier_dispatch_rewritten_return(CpuState *cpu, uint32_t return_pc, uint32_t site);
uint32_t interp_tier_run_call_frame(CpuState *cpu, uint32_t target, uint32_t site, uint8_t entry_kind,
                                    uint32_t *exit_pc);
uint32_t interp_tier_run_call(CpuState *cpu, uint32_t target, uint32_t site);
uint32_t interp_tier_dispatch_bank_miss(CpuState *cpu, uint32_t pc, uint16_t entry_s, uint8_t entry_kind);
uint32_t interp_tier_dispatch(CpuState *cpu, uint32_t pc);
