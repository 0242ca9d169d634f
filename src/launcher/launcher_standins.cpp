// Bodies of the launcher's stand-ins (see launcher_standins.h).
#include "launcher/launcher_standins.h"

#include "launcher/launcher_local.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {
LauncherTestDraw s_test_draw = nullptr;
void *s_test_draw_user = nullptr;
char s_calls[1024];
uint32_t s_flag_sheet = 0;

void Record(const char *format, ...) __attribute__((format(printf, 1, 2)));
void Record(const char *format, ...) {
  size_t used = strlen(s_calls);
  va_list args;
  va_start(args, format);
  vsnprintf(s_calls + used, sizeof s_calls - used, format, args);
  va_end(args);
}
}  // namespace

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


int launcher_file_picker_selftest(void) {
  const char *v = getenv("OVRANE_UI_PICKER_SELFTEST");
  if (!v || !v[0] || !strcmp(v, "0") || !strcmp(v, "false")) return 0;
  printf("[picker-selftest] native_available=%d\n", 1);
  printf("[picker-selftest] result=%d path=[%s]\n", 0, "");
  printf("[picker-selftest] builtin_fallback=%s\n", "no");
  fflush(stdout);
  return 1;
}

void draw_ui(LauncherModel *model, const LauncherTheme *theme, float width) {
  if (s_test_draw) {
    s_test_draw(model, theme, width, s_test_draw_user);
  } else if (model) {
    model->abort_requested = 1;
    model->action = 2;
  }
}
void launcher_views_set_test_draw(LauncherTestDraw draw, void *user) {
  s_test_draw = draw;
  s_test_draw_user = user;
}

int launch_play_now(LauncherModel *model) {
  if (model) model->action = 1;
  return 1;
}
int mod_commit_launch(LauncherModel *) { return 1; }
int launcher_model_launch_due(LauncherModel *) { return 0; }
void launcher_model_launch_finish(LauncherModel *, int) {}

int launcher_model_capture_event(LauncherModel *, const SDL_Event *) { return 0; }
int launcher_model_capture_listening(const LauncherModel *) { return 0; }
void launcher_model_poll_pad_capture(LauncherModel *, const LauncherPadInfo *, int) {}
void launcher_binds_sync_psx_pad_sources(LauncherModel *, const LauncherPadInfo *, int) {}
void launcher_binds_hydrate_snes_pad_names(LauncherModel *, const LauncherPadInfo *, int) {}
void launcher_binds_prepare_psx_launch(LauncherModel *) {}

void launcher_model_begin_capture(LauncherModel *, int button) { Record("begin_capture %d;", button); }
void launcher_model_begin_pad_capture(LauncherModel *, int button) { Record("begin_pad_capture %d;", button); }
void launcher_model_begin_hk_capture(LauncherModel *, int hotkey) { Record("begin_hk_capture %d;", hotkey); }
void launcher_model_begin_assist_capture(LauncherModel *, int action, int pad) {
  Record("begin_assist_capture %d %d;", action, pad);
}
void launcher_model_set_player_tab(LauncherModel *, int tab) { Record("set_player_tab %d;", tab); }
void launcher_model_select_start(LauncherModel *, int index) { Record("select_start %d;", index); }
void launcher_model_select_disc(LauncherModel *, int index) { Record("select_disc %d;", index); }
void launcher_model_set_card_tab(LauncherModel *, int tab) { Record("set_card_tab %d;", tab); }
int launcher_model_import_mod_resource(LauncherModel *, const char *package_id, const char *feature_id,
                                       const char *resource_id, const char *source) {
  Record("import_mod_resource %s %s %s %s;", package_id ? package_id : "", feature_id ? feature_id : "",
         resource_id ? resource_id : "", source ? source : "");
  return 1;
}
const char *launcher_standin_calls(void) { return s_calls; }
void launcher_standin_calls_clear(void) { s_calls[0] = 0; }

int launcher_model_pak_ports(const LauncherModel *m) {
  if (!m) return 0;
  int n = m->desc.pak_port_count;
  return n < 0 ? 0 : n > 4 ? 4 : n;
}
int launcher_model_n64_pak_kind(const LauncherModel *, int) { return 0; }
int launcher_model_bios_applies(const LauncherModel *) { return 0; }
int launcher_model_multitap_available(const LauncherModel *) { return 0; }
int launcher_model_multitap_analog_available(const LauncherModel *) { return 0; }
int launcher_model_virtual_stylus_available(const LauncherModel *) { return 0; }

void draw_setup_wizard_modal(LauncherModel *, const LauncherTheme *) {}
void launcher_model_start_pending_mod_import(LauncherModel *) {}
void cover_show(LauncherModel *) {}
void launcher_cover_release(void) {}
void draw_crt_background(float, float, float, float) {}

int g_emoji_atlas_dirty = 0;
void launcher_emoji_add_glyphs(void *, float) {}
void launcher_emoji_upload(void *) {}
const char *launcher_emoji_backend_name(void) { return "none"; }
void launcher_flags_set_sheet(uint32_t texture, int, int) { s_flag_sheet = texture; }
int launcher_flags_have_sheet(void) { return s_flag_sheet != 0; }

void ovrane_moderation_load(const char *) {}
int launcher_netplay_test_command(LauncherModel *, const char *) { return -1; }

void panel_game_draw(LauncherModel *, const LauncherTheme *) {}
void panel_controller_draw(LauncherModel *, const LauncherTheme *) {}
void panel_identity_draw(LauncherModel *, const LauncherTheme *) {}
void panel_save_draw(LauncherModel *, const LauncherTheme *) {}
void panel_tpak_draw(LauncherModel *, const LauncherTheme *) {}
void panel_video_draw(LauncherModel *, const LauncherTheme *) {}
void panel_audio_draw(LauncherModel *, const LauncherTheme *) {}
void panel_input_draw(LauncherModel *, const LauncherTheme *) {}
void panel_system_draw(LauncherModel *, const LauncherTheme *) {}
void panel_solar_draw(LauncherModel *, const LauncherTheme *) {}
void panel_hotkeys_draw(LauncherModel *, const LauncherTheme *) {}
void panel_controller_config_draw(LauncherModel *, const LauncherTheme *) {}

}  // extern "C"

namespace card_manager_ui {
bool exit_ready = false;
void draw() {}
void shutdown() {}
bool has_unsaved_changes() { return false; }
void open_continue_guard() {}
void serve_file_dialog() {}
}  // namespace card_manager_ui
