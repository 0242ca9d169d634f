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

// --- Setup rules, BIOS queries and file requests of the selection flows -------
// Stand-ins with the simplest rule each until the selection flows land.
// The toolchain step can advance with downloading on or a zip chosen.
int launcher_model_can_advance_toolchain(const LauncherModel *model);
void launcher_model_skip_toolchain_update(LauncherModel *model);  // marks it skipped
int launcher_model_setup_media_confirm_only(const LauncherModel *model);  // 0
int launcher_model_setup_needs_bios_regen(const LauncherModel *model);    // 0
int launcher_model_bundled_bios_offered(const LauncherModel *model);      // 0
int launcher_model_bios_prepare_available(const LauncherModel *model);    // bios_prepare given
const char *launcher_model_bios_prepare_title(const LauncherModel *model);
const char *launcher_model_bios_prepare_note(const LauncherModel *model);
const char *launcher_model_bios_prepare_button(const LauncherModel *model);
int launcher_model_setup_bios_blocks_generate(const LauncherModel *model);    // 0
const char *launcher_model_setup_bios_regen_blocker(const LauncherModel *model);  // null
void launcher_model_setup_start_bios_regen(LauncherModel *model);             // nothing
void launcher_model_request_bios_path(LauncherModel *model, const char *path);  // stores it
// A file chosen and no job running.
int launcher_model_can_finish_setup(const LauncherModel *model);
void launcher_model_finish_setup(LauncherModel *model);  // closes the wizard
void launcher_model_set_disc_path(LauncherModel *model, int index, const char *path);
int launcher_model_autofill_sibling_discs(LauncherModel *model);  // 0

// A file request of the launcher's pickers: what the wizard asks for.  The
// stand-in keeps the last request so a caller can see it; the completion
// runs when a picker answers (never, until the pickers land).
struct LauncherFileRequest {
  int kind;  // 0 game or data file
  const char *title;
  const char *const *patterns;
  int pattern_count;
  const char *description;
  const char *start_path;
  int embedded;
  void (*complete)(LauncherModel *model, int slot, const char *path);
  int slot;
};
void launcher_request_file(LauncherModel *model, const LauncherFileRequest *request);
const LauncherFileRequest *launcher_last_file_request(void);
void request_rom_picker(LauncherModel *model, const char *title, const char *const *patterns, int count,
                        const char *description, int embedded);
void request_bios_picker(LauncherModel *model, const char *title, int embedded);
// The built-in browser in its embedded form: stand-in closed unless a test
// opens it; its contents draw nothing.
// The verdict block of disc games: stand-in draws nothing.
void draw_verdict_block(LauncherModel *model, const LauncherTheme *theme, float width, int disc_selector,
                        int reveal);

}  // extern "C"
