// Activation plans: guarded byte patches and hook claims applied through
// the host engine's transaction, all or nothing, plus the two callback
// lists plugins register into while they are activated.
//
// All checking, copying and hashing happen before the engine is touched;
// every patch is read and compared before any is written; a failed write
// or claim restores every patch written so far, last first.
#pragma once

#include <cstdint>

#include "modcore/runtime.h"

namespace OvraneMod {

// The work of ovmod_bind_plan: binds an identity resolved by the host
// (64 lower-case hex digits each for ROM digest and identity), replacing
// the target given at initialisation.  "Invalid resolved-plan identity"
// leaves the context unchanged.
int mod_runtime_bind_plan(const char *game_id, const char *rom_sha256, const char *plan_identity);

// The work of ovmod_apply: 1 applied (digest copied when digest_out is not
// null), 0 refused or cleanly rolled back, -1 when a restoring write failed
// and the engine's bytes are unknown.
int mod_runtime_apply(const ovmod_patch *patches, uint64_t patch_count, const char *const *hooks,
                      uint64_t hook_count, const ovmod_engine *engine, uint8_t *digest_out);

// 1 when the function is in the list afterwards (appended unless already
// there), 0 for null.
int internal_mod_register_reset_callback(ActivateFn callback);
int internal_mod_register_frame_callback(ActivateFn callback);

}  // namespace OvraneMod
