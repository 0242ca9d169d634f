/*
 * Fills the core's hook tables with the run-ahead query and the overlay's rectangle and text
 * drawing functions.
 */
#include "features/core_hooks.h"

#include "features/overlay.h"
#include "features/runahead.h"
#include "machine/layer_hooks.h"
#include "machine/program_module.h"

void snes_features_install_core_hooks() {
  g_snes_feature_hooks.runahead_active = snes_runahead_active;
  snes_variant_selector_install_draw({snes_ovl_fill_rect, snes_ovl_draw_text});
}
