/*
 * Keeps one active context per thread and drives its callbacks. An activation pass resets first,
 * then runs the committed plugins in order with current_plugin pointing at the running one; frame
 * ticks later call what was registered. Since the reset empties the frame list but keeps the reset
 * list, plugins must register their frame callbacks anew in each pass.
 */
#include "modcore/runtime.h"

#include <cstring>
#include <stdexcept>

namespace OvraneMod {

thread_local Runtime *active_runtime = nullptr;

Runtime &state() {
  if (!active_runtime) throw std::logic_error("no active mod context");
  return *active_runtime;
}

void reset_activation(Runtime &context) {
  context.frame_callbacks.clear();
  // By index: a reset callback may register another one on this context.
  for (size_t i = 0; i < context.reset_callbacks.size(); i++)
    if (context.reset_callbacks[i]) context.reset_callbacks[i]();
  context.current_plugin = nullptr;
}

void mod_runtime_activate_plugins() {
  Runtime &context = state();
  if (!context.initialized || !context.bound) return;
  reset_activation(context);
  // current_plugin must not outlive the pass, also when a plugin throws.
  struct ClearCurrent {
    Runtime &context;
    ~ClearCurrent() { context.current_plugin = nullptr; }
  } clear{context};
  for (const ResolvedPlugin &plugin : context.committed.plugins) {
    context.current_plugin = &plugin;
    if (plugin.activate) plugin.activate();
  }
}

void internal_mod_runtime_activate_plugins_c() { mod_runtime_activate_plugins(); }

void internal_mod_runtime_deactivate() { reset_activation(state()); }

void internal_mod_runtime_frame_tick_c() {
  Runtime &context = state();
  // By index, because a callback may append to the list and move its storage; one appended now
  // still runs in this tick.
  for (size_t i = 0; i < context.frame_callbacks.size(); i++)
    if (context.frame_callbacks[i]) context.frame_callbacks[i]();
}

void internal_mod_runtime_identity_c(uint8_t *out32) {
  Runtime &context = state();
  if (out32) memcpy(out32, context.identity, sizeof context.identity);
}

const char *internal_mod_runtime_last_error_c() { return state().error.c_str(); }

}  // namespace OvraneMod
