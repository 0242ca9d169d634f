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

int launcher_model_can_advance_toolchain(const LauncherModel *m) {
  return m && (m->toolchain_auto_download || m->toolchain_zip_path[0]);
}
void launcher_model_skip_toolchain_update(LauncherModel *m) {
  if (m) m->toolchain_update_skipped = 1;
}
int launcher_model_setup_media_confirm_only(const LauncherModel *) { return 0; }
int launcher_model_setup_needs_bios_regen(const LauncherModel *) { return 0; }
int launcher_model_bundled_bios_offered(const LauncherModel *) { return 0; }
int launcher_model_bios_prepare_available(const LauncherModel *m) { return m && m->desc.bios_prepare; }
static const char *DescText(const LauncherModel *m, int i, const char *fallback) {
  const char *t = m ? m->desc.bios_prepare_texts[i] : nullptr;
  return t && t[0] ? t : fallback;
}
const char *launcher_model_bios_prepare_title(const LauncherModel *m) { return DescText(m, 0, "Prepare this BIOS"); }
const char *launcher_model_bios_prepare_note(const LauncherModel *m) { return DescText(m, 1, ""); }
const char *launcher_model_bios_prepare_button(const LauncherModel *m) { return DescText(m, 2, "Prepare BIOS"); }
int launcher_model_setup_bios_blocks_generate(const LauncherModel *) { return 0; }
const char *launcher_model_setup_bios_regen_blocker(const LauncherModel *) { return nullptr; }
void launcher_model_setup_start_bios_regen(LauncherModel *) {}
void launcher_model_request_bios_path(LauncherModel *m, const char *path) {
  if (m) launcher_local::Copy(m->settings.bios_path, path);
}
int launcher_model_can_finish_setup(const LauncherModel *m) { return m && m->rom_selected && !m->setup_busy; }
void launcher_model_finish_setup(LauncherModel *m) {
  if (m) m->first_run = 0;
}
void launcher_model_set_disc_path(LauncherModel *m, int i, const char *path) {
  if (m && i >= 0 && i < kLauncherMaxDiscs) launcher_local::Copy(m->disc_paths[i], path);
}
int launcher_model_autofill_sibling_discs(LauncherModel *) { return 0; }

static LauncherFileRequest s_last_request;
static int s_have_request;
void launcher_request_file(LauncherModel *, const LauncherFileRequest *r) {
  if (!r) return;
  s_last_request = *r;
  s_have_request = 1;
}
const LauncherFileRequest *launcher_last_file_request(void) { return s_have_request ? &s_last_request : nullptr; }
void request_rom_picker(LauncherModel *m, const char *title, const char *const *patterns, int count,
                        const char *description, int embedded) {
  LauncherFileRequest r{};
  r.title = title;
  r.patterns = patterns;
  r.pattern_count = count;
  r.description = description;
  r.embedded = embedded;
  launcher_request_file(m, &r);
}
void request_bios_picker(LauncherModel *m, const char *title, int embedded) {
  LauncherFileRequest r{};
  r.title = title;
  r.embedded = embedded;
  launcher_request_file(m, &r);
}
void draw_verdict_block(LauncherModel *, const LauncherTheme *, float, int, int) {}

}  // extern "C"
