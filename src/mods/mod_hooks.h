// Guest-level services for compiled mod code: hooks that run in place of a
// guest instruction in the interpreter (with a contract on the CPU state),
// overrides of declared 16-bit immediate operands, and guarded byte patches
// that apply only over the bytes they expect.
//
// Main thread only, where the interpreter also runs; nothing is locked.
// Failures are results (0, null or a patch status) plus the standard-error
// lines named below; nothing throws.
#pragma once

#include <cstddef>
#include <cstdint>

#include "cpu/cpu_state.h"

extern "C" {

// --- Mod hooks -------------------------------------------------------------------
// Returns the PC to continue at in its low 24 bits, or 0 to let the
// instruction run.
typedef uint32_t ModHookFn(CpuState *cpu, uint32_t pc24);

// One hook, in a table its program keeps alive.
struct ModHook {
  ModHookFn *fn;
  const char *name;         // for messages
  uint32_t sites[4];        // 24-bit PCs at which the hook fires
  uint32_t site_count;      // used entries of sites; 0 = inert
  const uint16_t *targets;  // 16-bit addresses the hook may return
  uint32_t target_count;
  uint32_t armed_index;     // the hook's byte in the program's armed flags
};

struct ModHookProgram {
  const ModHook *table;
  uint32_t count;
  uint8_t *armed;  // indexed by armed_index; non-zero = armed
};

// 1 when registered (or already registered); 0 for null arguments or a
// full registry of 16 programs (with a standard-error line).
int snes_mod_hook_register_program(const ModHook *table, uint32_t count, uint8_t *armed);
// Arms or disarms every hook listing the 24-bit pc; 1 when any lists it.
int snes_mod_hook_arm(uint32_t pc, int armed);
void snes_mod_hook_disarm_all();
int snes_mod_hook_is_armed(uint32_t pc);
uint32_t snes_mod_hook_count();
// Counting through the programs in registration order; null past the end.
const ModHook *snes_mod_hook_at(uint32_t index);
// Runs the hook and enforces its contract: M, X, E, S and PB restored when
// changed (each kind reported once per hook), P rebuilt from the flag
// bytes, and a result accepted only as a declared target in a site's bank.
// The PC to continue at, or 0.
uint32_t snes_mod_hook_invoke(CpuState *cpu, const ModHook *hook, uint32_t pc, const ModHookProgram *program);

// --- Operand overrides -------------------------------------------------------------
// Adds ROM-image offsets of instructions whose immediate operand may be
// overridden; 1, or 0 for a null array, an overflowing count or no memory.
int snes_mod_operand_register_sites(const uint32_t *offsets, size_t n);
// The 24-bit bus address must map to a declared site through the
// cartridge; else 0 with a standard-error line.
int snes_mod_operand_set(uint32_t address, uint16_t value);
void snes_mod_operand_clear(uint32_t address);
void snes_mod_operand_clear_all();
int snes_mod_operand_get(uint32_t address, uint16_t *out);
uint16_t snes_mod_operand_lookup(uint32_t address, uint16_t stock);
uint32_t snes_mod_operand_active_count();

// --- Guarded patches ---------------------------------------------------------------
enum {
  kGuardedPatchOk = 0,
  kGuardedPatchAlreadyApplied = 1,
  kGuardedPatchNotApplied = 2,
  kGuardedPatchExpectedMismatch = 3,
  kGuardedPatchPatchMismatch = 4,
  kGuardedPatchInvalid = 5,
  kGuardedPatchRegistryFull = 6,
};

// Owned by its user; registered patches are referred to, not copied.
struct GuardedPatch {
  const char *name;  // "guarded_patch" when none is given
  uint8_t *target;
  uint64_t length;   // 1..256
  uint8_t expected[256];
  uint8_t replacement[256];
  int32_t applied;
  int32_t suspended;
  uint32_t apply_count;
  uint32_t mismatch_count;
  int32_t status;    // of the last operation
};

// The single-patch operations return a status and store it in `status`.
int guarded_patch_init(GuardedPatch *patch, const char *name, uint8_t *target, uint64_t length,
                       const uint8_t *expected, const uint8_t *replacement);
int guarded_patch_apply(GuardedPatch *patch);
int guarded_patch_revert(GuardedPatch *patch);
int guarded_patch_verify(GuardedPatch *patch);
int guarded_patch_register(GuardedPatch *patch);
void guarded_patch_unregister(GuardedPatch *patch);
// Nested: only the outermost suspend takes the patches out, only the
// matching resume puts back those whose targets were left alone.
void guarded_patch_suspend_all();
void guarded_patch_resume_all();
void guarded_patch_revert_all();
uint32_t guarded_patch_registered_count();
GuardedPatch *guarded_patch_registered_at(uint32_t index);
const char *guarded_patch_status_name(int code);

}  // extern "C"

// The callbacks these services install in the interpreter.
void mod_hook_interp(CpuState *cpu, uint32_t pc);
bool interp_override(uint32_t address, uint16_t *out);

// Active overrides; zero lets the interpreter's question end at once.
extern uint32_t g_snes_mod_operand_active;
