// Stand-ins for the work behind the entries of the plugin registry and
// getters, archive install, commit and activation plans, which the mod core
// does not carry yet.  Each needs an active context (state() throws without
// one) and refuses: 0 or false, no message, nothing changed.  The ovmod_*
// boundary around each is final; replacing this file pair gives them their
// work.
#pragma once

#include <cstdint>

#include "modcore/runtime.h"

namespace OvraneMod {

int internal_mod_install_archive(const char *archive_path);
bool internal_mod_enable(const char *package_id, const char *feature_id, int enabled);
bool internal_mod_set_option(const char *package_id, const char *feature_id, const char *option_id,
                             const char *value);
// The work of ovmod_resource_set.
int mod_runtime_set_resource(const char *package_id, const char *feature_id, const char *resource_id,
                             const char *path);
bool internal_mod_runtime_commit_c(const char *original_image_path);
// The work of ovmod_bind_plan and ovmod_apply.
int mod_runtime_bind_plan(const char *game_id, const char *rom_sha256, const char *plan_identity);
int mod_runtime_apply(const ovmod_patch *patches, uint64_t patch_count, const char *const *hooks,
                      uint64_t hook_count, const ovmod_engine *engine, uint8_t *digest_out);

// The running plugin's getters; capacities include the NUL.
int internal_mod_option(const char *option_id, char *out, uint32_t capacity);
int internal_mod_resource(const char *resource_id, char *out, uint32_t capacity);
int internal_mod_asset(const char *relative_path, char *out, uint32_t capacity);

int internal_mod_register_activation_plugin(const char *plugin_id, ActivateFn activate);
int internal_mod_register_exclusive_plugin(const char *plugin_id, const char *exclusive, ActivateFn activate);
int internal_mod_register_reset_callback(ActivateFn callback);
int internal_mod_register_frame_callback(ActivateFn callback);

}  // namespace OvraneMod
