// The in-game features' part of the console core's hook tables: run-ahead
// (machine/layer_hooks.h) and the variant selector's drawing operations
// (machine/program_module.h).  The host calls it at start-up
// (didediroro_install_layer_hooks).
#pragma once

void snes_features_install_core_hooks();
