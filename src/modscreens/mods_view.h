// The Mods view's panes: the feature pane (the default face of view 4),
// the package pane, the ROM PATCH block that heads the view and the Quick
// Mods list of the dashboard's save panel.  Everything is read afresh from
// the model's mod provider table each frame; every change goes to the
// provider and its outcome lands in the model's mod notice line.  Main
// thread only, inside an ImGui frame.
#pragma once

#include "launcher/launcher_model.h"

struct LauncherTheme;

extern "C" {

// The feature pane: install, Disable all, search, the grouped feature list
// and the chosen feature's detail.  Nothing without a model or provider,
// while the setup wizard is open, or when the provider lacks any of the
// feature count, row, option row, enable or option setter entries.
void draw_mod_features(LauncherModel *model, const LauncherTheme *theme);
// The package pane: install, search, the package list and the chosen
// package's detail (rollback, removal and, for providers that work per
// package, the enable switch and package options).  Nothing without a model,
// while the setup wizard is open, or without the package count and row.
void draw_mod_packages(LauncherModel *model, const LauncherTheme *theme);
// The ROM PATCH block; nothing unless the descriptor offers ROM patches.
void draw_rom_patch(LauncherModel *model, const LauncherTheme *theme);
// The "Quick Mods" heading and the features marked for it, as checkboxes.
void draw_quick_mods(LauncherModel *model);

// True for an empty search; else whether the search occurs in "name id
// author description" of the row, ASCII capitals lowered on both sides.
bool mod_text_matches(const char *search, const OvraneLauncherCModPackage *package);


}  // extern "C"
