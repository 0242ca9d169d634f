// Stand-ins for the launcher operations that later parts of the launcher
// build, with the interfaces the model and the entry rely on.  Each group
// is replaced whole by its real code when that lands.
#pragma once

#include "launcher/launcher_model.h"

struct LauncherPlatform;
struct LauncherTheme;

extern "C" {

// --- Game file selection -------------------------------------------------------
// Stand-in: stores the path and its file name (no identification: verdict
// 0, size "--"); a null or empty path clears the choice.
void launcher_model_set_rom(LauncherModel *model, const char *path);
// Stand-in: nothing to refresh (this game needs no BIOS).
void launcher_model_refresh_bios_status(LauncherModel *model);
// Whether the chosen or built-in BIOS can be used; stand-in: 0.
int launcher_model_bios_ready(const LauncherModel *model);

// --- Input bindings ------------------------------------------------------------
// Stand-in: keeps the default key names of construction.
void launcher_binds_load(LauncherModel *model, const char *config_path, const char *binds_file);

// --- Settings rules, paks, password record, capture slots ----------------------
// Stand-ins: this game offers no internal resolution, renderer choice,
// paks, password record or capture slots, so each does nothing.
void launcher_model_apply_internal_resolution(LauncherModel *model);
void launcher_model_apply_renderer(LauncherModel *model);
void launcher_model_inspect_paks(LauncherModel *model);
void launcher_model_reload_password(LauncherModel *model);
void launcher_model_clear_capture_slots(LauncherModel *model);

// --- Back end ------------------------------------------------------------------
// Stand-in: no frame loop; answers 2 (quit).
int launcher_backend_run(LauncherPlatform *platform, LauncherModel *model, const LauncherTheme *theme);
void launcher_backend_set_assets_directory(const char *dir);

}  // extern "C"
