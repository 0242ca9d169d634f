// Stand-in for the mod runtime's effective mod set text until the mod-set
// exchange lands: the text of an empty mod set.
#include <cstring>

#include "diagnostics/replay_session.h"

int snes_replay_effective_mod_set(char *buffer, unsigned capacity) {
  static const char kNone[] = "(none)\n";
  if (buffer && capacity > 0) {
    size_t n = strlen(kNone) < capacity - 1 ? strlen(kNone) : capacity - 1;
    memcpy(buffer, kNone, n);
    buffer[n] = '\0';
  }
  return int(strlen(kNone));
}
