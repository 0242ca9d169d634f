#include "util/die.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>

namespace {
std::atomic<DieNotifyHook> s_hook{nullptr};
std::atomic<bool> s_dying{false};
}  // namespace

void Die_SetNotifyHook(DieNotifyHook hook) { s_hook.store(hook); }

void Die(const char *message) {
  if (!message) message = "(no message)";
  // The line comes first: the hook may show a box, and a stop signal that
  // ends the process while the box is up must leave the reason said.
  fprintf(stderr, "Error: %s\n", message);
  fflush(stderr);
  DieNotifyHook hook = s_hook.load();
  // A hook that fails and calls Die again must not loop.
  if (hook && !s_dying.exchange(true)) hook(message);
  exit(1);
}
