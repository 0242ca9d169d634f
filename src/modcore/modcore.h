// The generic mod core's function interface: plain functions over an opaque
// mod context.  Every entry that takes a context makes it the calling
// thread's active context for the call and restores the previous one on
// every way out, so an activation function may use another context and its
// own pass goes on afterwards.  No failure leaves an entry: results are 1
// for success and 0 for failure or refusal (ovmod_apply adds -1), and the
// message of the last failure is kept in the context (ovmod_error).
//
// Texts are NUL-terminated UTF-8.  Texts handed out point into the context:
// the error text lives until the next call on the context, diagnostic rows
// until the next validation (initialise, install, enable, option set,
// commit), feature rows until the catalog is rebuilt (initialise, install).
//
// Usual order: ovmod_create, ovmod_register_plugin per trusted plugin,
// ovmod_initialize, edits and installs, ovmod_commit (or ovmod_bind_plan),
// ovmod_apply and ovmod_activate, frame ticks, then ovmod_destroy.
#pragma once

#include <cstdint>

#include "util/digest.h"  // ovmod_sha256_bytes is offered to hosts as well

extern "C" {

// The context; only pointers to it leave the core.
typedef struct ovmod_context ovmod_context;

// Activation functions and callbacks: no argument, no result.
typedef void (*ovmod_function)(void);

// One feature of the catalog walk (ovmod_feature_at).
typedef struct ovmod_feature_info {
  const char *package_id;
  const char *feature_id;
  const char *name;
  const char *description;
  int32_t enabled;  // the effective state, 0 or 1
} ovmod_feature_info;

// One finding of the latest validation (ovmod_diagnostic_at).
typedef struct ovmod_diagnostic_info {
  const char *package_id;
  const char *feature_id;
  const char *related_package_id;  // the other side of a claim conflict, else ""
  const char *related_feature_id;
  const char *code;  // kind and subject, e.g. "resource:<id>"
  const char *message;
} ovmod_diagnostic_info;

// One guarded byte patch of an activation plan (all fields 8 bytes wide).
typedef struct ovmod_patch {
  const char *region;        // engine memory region id
  uint64_t address;          // first patched byte within the region
  const uint8_t *expected;   // `length` bytes the region must hold first
  const uint8_t *replacement;
  uint64_t length;           // at least 1
} ovmod_patch;

// The host engine's transaction; only read by the core.
typedef struct ovmod_engine {
  void *user;  // first argument of every callback
  const char *game_id;
  const char *rom_sha256;
  int (*begin)(void *user);  // non-zero: open
  int (*read)(void *user, const char *region, uint64_t address, uint8_t *buffer, uint64_t length);
  int (*write)(void *user, const char *region, uint64_t address, const uint8_t *bytes, uint64_t length);
  int (*claim_hook)(void *user, const char *hook);  // may be null when no hooks are claimed
  void (*end)(void *user, int keep);                // 1 keeps the transaction, 0 abandons it
} ovmod_engine;

// Null when the context cannot be allocated.
ovmod_context *ovmod_create(void);
void ovmod_destroy(ovmod_context *context);  // null ignored

// root null: "mods" relative to the working folder; game id and ROM digest
// null: empty.
int ovmod_initialize(ovmod_context *context, const char *root, const char *game_id, const char *rom_sha256);
int ovmod_install(ovmod_context *context, const char *archive_path);
int ovmod_enable(ovmod_context *context, const char *package_id, const char *feature_id, int enabled);
int ovmod_option_set(ovmod_context *context, const char *package_id, const char *feature_id,
                     const char *option_id, const char *value);
int ovmod_resource_set(ovmod_context *context, const char *package_id, const char *feature_id,
                       const char *resource_id, const char *path);
int ovmod_commit(ovmod_context *context, const char *original_image_path);
int ovmod_bind_plan(ovmod_context *context, const char *game_id, const char *rom_sha256,
                    const char *plan_identity);
// 1 applied, 0 refused or cleanly rolled back, -1 when a rollback could not
// restore the engine's bytes (the host must stop running the guest).
int ovmod_apply(ovmod_context *context, const ovmod_patch *patches, uint64_t patch_count,
                const char *const *hooks, uint64_t hook_count, const ovmod_engine *engine,
                uint8_t *digest_out);
// Runs the activation pass of a bound context (plugins run only when it is
// also initialised); 0 without a message when it is not bound.
int ovmod_activate(ovmod_context *context);

// Copies the 32-byte active-mods identity; nothing when either is null.
void ovmod_identity(ovmod_context *context, uint8_t *out32);
// The last failure's message; "Null mod context" for null.
const char *ovmod_error(ovmod_context *context);

// The running plugin's values; capacities include the NUL.
int ovmod_option_get(ovmod_context *context, const char *option_id, char *out, uint32_t capacity);
int ovmod_resource_get(ovmod_context *context, const char *resource_id, char *out, uint32_t capacity);
int ovmod_asset_get(ovmod_context *context, const char *relative_path, char *out, uint32_t capacity);

// The catalog walk: packages in id order at their selected version, features
// in manifest order.  ovmod_feature_at records the effective state in the
// selection (the default when the user never chose).
uint64_t ovmod_feature_count(ovmod_context *context);
int ovmod_feature_at(ovmod_context *context, uint64_t index, ovmod_feature_info *out);

uint64_t ovmod_diagnostic_count(ovmod_context *context);
int ovmod_diagnostic_at(ovmod_context *context, uint64_t index, ovmod_diagnostic_info *out);

// exclusive null or empty: a plain activation plugin.
int ovmod_register_plugin(ovmod_context *context, const char *plugin_id, const char *exclusive,
                          ovmod_function activate);

}  // extern "C"
