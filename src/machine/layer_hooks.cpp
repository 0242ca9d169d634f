// The tables through which the console core reaches the layers above it
// (see layer_hooks.h).
#include "machine/layer_hooks.h"

SnesModHooks g_snes_mod_hooks;
SnesDiagHooks g_snes_diag_hooks;
SnesFeatureHooks g_snes_feature_hooks;
SnesGameHooks g_snes_game_hooks;

void snes_diag_breadcrumb(const char *format, ...) {
  if (!g_snes_diag_hooks.breadcrumb_v) return;
  va_list args;
  va_start(args, format);
  g_snes_diag_hooks.breadcrumb_v(format, args);
  va_end(args);
}
