// Bodies of the launcher's stand-ins (see launcher_standins.h).
#include "launcher/launcher_standins.h"

#include "launcher/launcher_local.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace {
LauncherTestDraw s_test_draw = nullptr;
void *s_test_draw_user = nullptr;
char s_calls[1024];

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

void launcher_binds_load(LauncherModel *, const char *, const char *) {}
void launcher_model_apply_internal_resolution(LauncherModel *) {}
void launcher_model_apply_renderer(LauncherModel *) {}
void launcher_model_inspect_paks(LauncherModel *) {}
void launcher_model_reload_password(LauncherModel *) {}
void launcher_model_clear_capture_slots(LauncherModel *) {}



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

int launcher_model_capture_event(LauncherModel *, const SDL_Event *) { return 0; }
int launcher_model_capture_listening(const LauncherModel *) { return 0; }
void launcher_model_poll_pad_capture(LauncherModel *, const LauncherPadInfo *, int) {}
void launcher_binds_refresh_pads(LauncherModel *, const LauncherPadInfo *, int) {}
void launcher_binds_prepare_psx_launch(LauncherModel *) {}

void launcher_model_begin_capture(LauncherModel *, int button) { Record("begin_capture %d;", button); }
void launcher_model_begin_pad_capture(LauncherModel *, int button) { Record("begin_pad_capture %d;", button); }
void launcher_model_begin_hk_capture(LauncherModel *, int hotkey) { Record("begin_hk_capture %d;", hotkey); }
void launcher_model_begin_assist_capture(LauncherModel *, int action, int pad) {
  Record("begin_assist_capture %d %d;", action, pad);
}
void launcher_model_set_player_tab(LauncherModel *, int tab) { Record("set_player_tab %d;", tab); }
void launcher_model_set_card_tab(LauncherModel *, int tab) { Record("set_card_tab %d;", tab); }
const char *launcher_standin_calls(void) { return s_calls; }
void launcher_standin_calls_clear(void) { s_calls[0] = 0; }

int launcher_model_pak_ports(const LauncherModel *m) {
  if (!m) return 0;
  int n = m->desc.pak_port_count;
  return n < 0 ? 0 : n > 4 ? 4 : n;
}
int launcher_model_n64_pak_kind(const LauncherModel *, int) { return 0; }
int launcher_model_multitap_available(const LauncherModel *) { return 0; }
int launcher_model_multitap_analog_available(const LauncherModel *) { return 0; }
int launcher_model_virtual_stylus_available(const LauncherModel *) { return 0; }

void cover_show(LauncherModel *) {}
void launcher_cover_release(void) {}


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
