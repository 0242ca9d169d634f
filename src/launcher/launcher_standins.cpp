// Bodies of the launcher's stand-ins (see launcher_standins.h).
#include "launcher/launcher_standins.h"

#include "launcher/launcher_local.h"

#include <cstdio>

extern "C" {

void launcher_model_set_rom(LauncherModel *m, const char *path) {
  if (!m) return;
  m->rom_selected = path && path[0];
  snprintf(m->rom_path, sizeof m->rom_path, "%s", m->rom_selected ? path : "");
  snprintf(m->rom_file_name, sizeof m->rom_file_name, "%.255s", launcher_local::FileName(m->rom_path));
  snprintf(m->rom_size_text, sizeof m->rom_size_text, "--");
  m->rom_verdict = 0;
}

void launcher_model_refresh_bios_status(LauncherModel *) {}
int launcher_model_bios_ready(const LauncherModel *) { return 0; }
void launcher_binds_load(LauncherModel *, const char *, const char *) {}
void launcher_model_apply_internal_resolution(LauncherModel *) {}
void launcher_model_apply_renderer(LauncherModel *) {}
void launcher_model_inspect_paks(LauncherModel *) {}
void launcher_model_reload_password(LauncherModel *) {}
void launcher_model_clear_capture_slots(LauncherModel *) {}

// Until the launcher's screens exist the window has nothing to show: the
// stand-in gives up at once, leaving the settings untouched, and the host
// goes on to resolve the ROM as if no launcher had opened.
int launcher_backend_run(LauncherPlatform *, LauncherModel *model, const LauncherTheme *) {
  if (model) model->abort_requested = 1;
  return 0;
}
void launcher_backend_set_assets_directory(const char *) {}

}  // extern "C"
