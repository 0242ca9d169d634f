// The ovmod_* entries: each one makes its context active for the call,
// restores the previous active context on every way out, and turns any
// failure into a 0 result with the message kept in the context.
#include <cstring>
#include <exception>
#include <new>

#include "modcore/catalog.h"
#include "modcore/modcore.h"
#include "modcore/runtime.h"
#include "modcore/commit.h"
#include "modcore/install.h"
#include "modcore/plan.h"
#include "modcore/plugins.h"
#include "modcore/validate.h"

using namespace OvraneMod;

// Holds its Runtime by value, so destroying the context also ends the strings that entries such as
// ovmod_error point into.
struct ovmod_context {
  Runtime runtime;
};

Runtime &OvraneMod::context_runtime(ovmod_context *context) { return context->runtime; }

namespace {

// Keeps the thread's previous active context and puts it back, also when a
// failure passes through.
struct ActiveScope {
  Runtime *saved;
  // The initializer reads active_runtime before the body replaces it. Scopes therefore nest:
  // entering context B while A is active saves A, and leaving B makes A active again.
  explicit ActiveScope(Runtime &context) : saved(active_runtime) { active_runtime = &context; }
  ~ActiveScope() { active_runtime = saved; }
  // A copy would write `saved` back a second time, possibly after another scope had begun, so
  // copying is ruled out.
  ActiveScope(const ActiveScope &) = delete;
  ActiveScope &operator=(const ActiveScope &) = delete;
};

// Runs inside the boundary's catch handlers. Assigning the text may itself need memory and throw,
// and that must not leave the C entry, so the fallback is an empty message.
void keep_error(Runtime &context, const char *message) {
  try {
    context.error = message;
  } catch (...) {
    context.error.clear();  // no room even for the message
  }
}

// The boundary rule around `work`, which returns the entry's result.
template <class Work>
int boundary(ovmod_context *context, Work work) {
  // Without a context there is nowhere to keep a message; ovmod_error answers null with a fixed
  // text instead.
  if (!context) return 0;
  Runtime &rt = context->runtime;
  try {
    // The scope lives inside the try block, so the previous context is active again before a
    // handler runs. The handlers therefore write through `rt` and not through active_runtime.
    ActiveScope scope(rt);
    // A plain 0 from `work` passes through with the error text as `work` left it; only exceptions
    // are turned into messages here.
    return work(rt);
  } catch (const std::exception &e) {
    keep_error(rt, e.what());
  } catch (...) {
    keep_error(rt, "Mod core operation failed");
  }
  return 0;
}

// The feature of the catalog walk at `index`, or false when the walk ends
// first; `count` receives how many features the walk met.
bool walk_features(const Runtime &rt, uint64_t index, uint64_t &count, const Package **package,
                   const Feature **feature) {
  // Indices number the features of selected packages in map order. With packages of 2 and 3
  // features, index 3 passes the first package at count 2 and stops at the second feature of the
  // second, leaving count at 4. So `count` is the total only when the walk returns false, and the
  // two pointers are set only when it returns true.
  count = 0;
  for (const auto &entry : rt.packages) {
    const Package *p = selected_package(rt, entry.first);
    // A package with no selected version adds nothing to the count, so a changed selection can
    // shift the indices of later features.
    if (!p) continue;
    for (const Feature &f : p->features) {
      if (count++ == index) {
        *package = p;
        *feature = &f;
        return true;
      }
    }
  }
  return false;
}

}  // namespace

extern "C" {

ovmod_context *ovmod_create(void) {
  try {
    // nothrow covers only the allocation of the context itself; an exception from building the
    // Runtime lands in the catch. Both ways end in null.
    return new (std::nothrow) ovmod_context();
  } catch (...) {
    return nullptr;
  }
}

// Null is allowed, as delete ignores it. The context must not be in use by a call still running,
// since that call goes on using its Runtime.
void ovmod_destroy(ovmod_context *context) { delete context; }

int ovmod_initialize(ovmod_context *context, const char *root, const char *game_id, const char *rom_sha256) {
  return boundary(context, [&](Runtime &) { return internal_mod_runtime_initialize_c(root, game_id, rom_sha256); });
}

int ovmod_install(ovmod_context *context, const char *archive_path) {
  return boundary(context, [&](Runtime &rt) {
    if (!rt.initialized || !archive_path) return 0;
    return internal_mod_install_archive(archive_path);
  });
}

int ovmod_enable(ovmod_context *context, const char *package_id, const char *feature_id, int enabled) {
  return boundary(context, [&](Runtime &) { return internal_mod_enable(package_id, feature_id, enabled) ? 1 : 0; });
}

int ovmod_option_set(ovmod_context *context, const char *package_id, const char *feature_id,
                     const char *option_id, const char *value) {
  return boundary(context, [&](Runtime &) {
    return internal_mod_set_option(package_id, feature_id, option_id, value) ? 1 : 0;
  });
}

int ovmod_resource_set(ovmod_context *context, const char *package_id, const char *feature_id,
                       const char *resource_id, const char *path) {
  return boundary(context,
                  [&](Runtime &) { return mod_runtime_set_resource(package_id, feature_id, resource_id, path); });
}

int ovmod_commit(ovmod_context *context, const char *original_image_path) {
  return boundary(context, [&](Runtime &) { return internal_mod_runtime_commit_c(original_image_path) ? 1 : 0; });
}

int ovmod_bind_plan(ovmod_context *context, const char *game_id, const char *rom_sha256,
                    const char *plan_identity) {
  return boundary(context, [&](Runtime &) { return mod_runtime_bind_plan(game_id, rom_sha256, plan_identity); });
}

int ovmod_apply(ovmod_context *context, const ovmod_patch *patches, uint64_t patch_count,
                const char *const *hooks, uint64_t hook_count, const ovmod_engine *engine,
                uint8_t *digest_out) {
  return boundary(context, [&](Runtime &) {
    return mod_runtime_apply(patches, patch_count, hooks, hook_count, engine, digest_out);
  });
}

int ovmod_activate(ovmod_context *context) {
  return boundary(context, [&](Runtime &rt) {
    // Before the context is bound nothing is activated and the result is 0. The 1 below says only
    // that the activation call returned without throwing.
    if (!rt.bound) return 0;
    internal_mod_runtime_activate_plugins_c();
    return 1;
  });
}

void ovmod_identity(ovmod_context *context, uint8_t *out32) {
  // Copies the whole identity array, so out32 must have room for 32 bytes. With either pointer
  // null nothing is written, and the caller's buffer keeps its old contents.
  if (context && out32) memcpy(out32, context->runtime.identity, sizeof context->runtime.identity);
}

const char *ovmod_error(ovmod_context *context) {
  // The pointer refers to the context's own string. Copy the text before the next call on this
  // context, which may change it.
  return context ? context->runtime.error.c_str() : "Null mod context";
}

int ovmod_option_get(ovmod_context *context, const char *option_id, char *out, uint32_t capacity) {
  return boundary(context, [&](Runtime &) { return internal_mod_option(option_id, out, capacity); });
}

int ovmod_resource_get(ovmod_context *context, const char *resource_id, char *out, uint32_t capacity) {
  return boundary(context, [&](Runtime &) { return internal_mod_resource(resource_id, out, capacity); });
}

int ovmod_asset_get(ovmod_context *context, const char *relative_path, char *out, uint32_t capacity) {
  return boundary(context, [&](Runtime &) { return internal_mod_asset(relative_path, out, capacity); });
}

uint64_t ovmod_feature_count(ovmod_context *context) {
  if (!context) return 0;
  ActiveScope scope(context->runtime);
  uint64_t count;
  const Package *package;
  const Feature *feature;
  // No feature has the index UINT64_MAX, so the walk runs to its end and `count` becomes the
  // total. `package` and `feature` stay unset and must not be read.
  walk_features(context->runtime, UINT64_MAX, count, &package, &feature);
  return count;
}

int ovmod_feature_at(ovmod_context *context, uint64_t index, ovmod_feature_info *out) {
  return boundary(context, [&](Runtime &rt) {
    uint64_t count;
    const Package *package;
    const Feature *feature;
    // `out` is tested first, so null ends the call before the walk. An index past the end also
    // gives 0, with *out untouched and no message set.
    if (!out || !walk_features(rt, index, count, &package, &feature)) return 0;
    const bool enabled = feature_enabled(rt, *package, *feature);
    // The texts are borrowed from the package record, not copied. They last only as long as that
    // record, so fetch them again after a call that rescans the catalog, such as an install.
    out->package_id = package->id.c_str();
    out->feature_id = feature->id.c_str();
    out->name = feature->name.c_str();
    out->description = feature->description.c_str();
    out->enabled = enabled ? 1 : 0;
    return 1;
  });
}

uint64_t ovmod_diagnostic_count(ovmod_context *context) {
  // Counts the working validation, which an install replaces, so the number holds only until the
  // next change.
  return context ? context->runtime.working.diagnostics.size() : 0;
}

int ovmod_diagnostic_at(ovmod_context *context, uint64_t index, ovmod_diagnostic_info *out) {
  if (!context || !out || index >= context->runtime.working.diagnostics.size()) return 0;
  // The index was just checked against size(), so the cast to size_t cannot cut it short. The
  // strings handed out below belong to this diagnostic and end when `working` is replaced.
  const Diagnostic &d = context->runtime.working.diagnostics[size_t(index)];
  out->package_id = d.package_id.c_str();
  out->feature_id = d.feature_id.c_str();
  out->related_package_id = d.related_package_id.c_str();
  out->related_feature_id = d.related_feature_id.c_str();
  out->code = d.code.c_str();
  out->message = d.message.c_str();
  return 1;
}

int ovmod_register_plugin(ovmod_context *context, const char *plugin_id, const char *exclusive,
                          ovmod_function activate) {
  return boundary(context, [&](Runtime &) {
    // Null and "" both mean a plugin without an exclusive claim; the null test has to come first
    // because *exclusive reads the text.
    if (exclusive && *exclusive) return internal_mod_register_exclusive_plugin(plugin_id, exclusive, activate);
    return internal_mod_register_activation_plugin(plugin_id, activate);
  });
}

}  // extern "C"
