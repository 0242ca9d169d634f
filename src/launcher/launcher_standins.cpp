// Bodies of the launcher's stand-ins (see launcher_standins.h).
#include "launcher/launcher_standins.h"

#include "launcher/launcher_local.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

extern "C" {

namespace {
LauncherStandinJob g_jobs[32];
int g_job_count = 0;
int g_sidecar_writes = 0;

int Record(LauncherModel *m, int kind, const char *input) {
  if (!m || m->setup_busy) return 0;
  if (g_job_count < 32) {
    g_jobs[g_job_count].kind = kind;
    snprintf(g_jobs[g_job_count].input, sizeof g_jobs[g_job_count].input, "%s", input ? input : "");
    ++g_job_count;
  }
  m->setup_busy = 1;
  return 1;
}
}  // namespace

int launcher_standin_job_count(void) { return g_job_count; }
const LauncherStandinJob *launcher_standin_job(int i) { return i >= 0 && i < g_job_count ? &g_jobs[i] : nullptr; }
int launcher_standin_sidecar_writes(void) { return g_sidecar_writes; }
void launcher_standin_reset(void) { g_job_count = g_sidecar_writes = 0; }

int launcher_model_start_prepare_disc(LauncherModel *m, const char *path) {
  return path && path[0] ? Record(m, 0, path) : 0;
}
int launcher_model_begin_bios_prepare(LauncherModel *m) { return m ? Record(m, 5, m->settings.bios_path) : 0; }
int launcher_model_pgo_confirm_accept(LauncherModel *m) {
  if (m) m->pgo_confirm_open = 0;
  return m ? Record(m, 3, m->rom_path) : 0;
}
int launcher_model_fmv_timing_confirm_accept(LauncherModel *m) {
  if (m) m->fmv_timing_confirm_open = 0;
  return m ? Record(m, 4, m->rom_path) : 0;
}
int launcher_job_start_toolchain(LauncherModel *m) { return m ? Record(m, 2, m->toolchain_zip_path) : 0; }
void lm_persist_setup_sidecars(LauncherModel *) { ++g_sidecar_writes; }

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

int launcher_file_picker_selftest(void) {
  const char *v = getenv("OVRANE_UI_PICKER_SELFTEST");
  if (!v || !v[0] || !strcmp(v, "0") || !strcmp(v, "false")) return 0;
  printf("[picker-selftest] native_available=%d\n", 1);
  printf("[picker-selftest] result=%d path=[%s]\n", 0, "");
  printf("[picker-selftest] builtin_fallback=%s\n", "no");
  fflush(stdout);
  return 1;
}

}  // extern "C"
