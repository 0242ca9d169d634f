// Stand-ins for the launcher operations that later parts of the launcher
// build, with the interfaces the model and the entry rely on.  Each group
// is replaced whole by its real code when that lands.
#pragma once

#include "launcher/launcher_model.h"

struct LauncherPlatform;
struct LauncherTheme;

extern "C" {

// --- Setup jobs and the setup path files ------------------------------------
// Stand-ins: each starter records its request (kind and input) and marks the
// model busy as a started job does, refusing while it is busy; no worker
// runs.  The path-file writer only counts its calls.
struct LauncherStandinJob {
  int32_t kind;  // 0 prepare, 2 toolchain, 3 FMV optimise, 4 FMV timing, 5 BIOS
  char input[512];
};
int launcher_standin_job_count(void);
const LauncherStandinJob *launcher_standin_job(int index);  // null out of range
int launcher_standin_sidecar_writes(void);
void launcher_standin_reset(void);
int launcher_model_start_prepare_disc(LauncherModel *model, const char *path);
int launcher_model_begin_bios_prepare(LauncherModel *model);
int launcher_model_pgo_confirm_accept(LauncherModel *model);
int launcher_model_fmv_timing_confirm_accept(LauncherModel *model);
// The kind-2 job with the wizard's toolchain choices.
int launcher_job_start_toolchain(LauncherModel *model);
void lm_persist_setup_sidecars(LauncherModel *model);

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

// --- Back end and pickers ------------------------------------------------------
// Stand-in: no frame loop; answers 2 (quit).
int launcher_backend_run(LauncherPlatform *platform, LauncherModel *model, const LauncherTheme *theme);
void launcher_backend_set_assets_directory(const char *dir);
// Stand-in: checks OVRANE_UI_PICKER_SELFTEST as the real test does and
// reports no dialog; 1 when requested, else 0.
int launcher_file_picker_selftest(void);

}  // extern "C"
