/*
 * Answers installs, edits, commits, plans, plugin getters and registrations with a plain refusal.
 * Each function first calls state(), so a thread without an active context still gets the
 * exception, and then returns 0 or false without touching the context or its error text. Several
 * of these functions are also defined in plan.cpp and plugins.cpp, so one program cannot link both
 * sets.
 */
#include "modcore/standins.h"

namespace OvraneMod {

// The comma runs state() first and drops its result.
int internal_mod_install_archive(const char *) { return (void)state(), 0; }
bool internal_mod_enable(const char *, const char *, int) { return (void)state(), false; }
bool internal_mod_set_option(const char *, const char *, const char *, const char *) {
  return (void)state(), false;
}
int mod_runtime_set_resource(const char *, const char *, const char *, const char *) { return (void)state(), 0; }
bool internal_mod_runtime_commit_c(const char *) { return (void)state(), false; }
int mod_runtime_bind_plan(const char *, const char *, const char *) { return (void)state(), 0; }
int mod_runtime_apply(const ovmod_patch *, uint64_t, const char *const *, uint64_t, const ovmod_engine *, uint8_t *) {
  return (void)state(), 0;
}
int internal_mod_option(const char *, char *, uint32_t) { return (void)state(), 0; }
int internal_mod_resource(const char *, char *, uint32_t) { return (void)state(), 0; }
int internal_mod_asset(const char *, char *, uint32_t) { return (void)state(), 0; }
int internal_mod_register_activation_plugin(const char *, ActivateFn) { return (void)state(), 0; }
int internal_mod_register_exclusive_plugin(const char *, const char *, ActivateFn) { return (void)state(), 0; }
int internal_mod_register_reset_callback(ActivateFn) { return (void)state(), 0; }
int internal_mod_register_frame_callback(ActivateFn) { return (void)state(), 0; }

}  // namespace OvraneMod
