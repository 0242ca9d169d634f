// Bodies of the launcher's stand-ins (see launcher_standins.h).
#include "launcher/launcher_standins.h"

#include "imgui.h"
#include "launcher/launcher_local.h"
#include "launcher/launcher_options.h"
#include "launcher/launcher_select.h"
#include "launcher/launcher_views.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include <sys/stat.h>

namespace {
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

void draw_settings(LauncherModel *, const LauncherTheme *) {}
void draw_netplay(LauncherModel *, const LauncherTheme *) {}
void draw_lobby(LauncherModel *, const LauncherTheme *) {}
void draw_netplay_mode_page(LauncherModel *, const LauncherTheme *) {}
void draw_netplay_signin_page(LauncherModel *, const LauncherTheme *) {}
void draw_netplay_player_modal(LauncherModel *, const LauncherTheme *) {}
void draw_netplay_online_modals(LauncherModel *, const LauncherTheme *) {}
void draw_rom_patch(LauncherModel *, const LauncherTheme *) {}
void draw_mod_packages(LauncherModel *, const LauncherTheme *) {}
void draw_mod_features(LauncherModel *, const LauncherTheme *) {}
void draw_assist_binding_editor(LauncherModel *, const LauncherTheme *) {}
int launcher_netplay_in_room(const LauncherModel *) { return 0; }
void launcher_netplay_clear_room(LauncherModel *) {}
void launcher_netplay_open_player_name(LauncherModel *) {}
int launcher_model_can_launch(const LauncherModel *m) { return m && m->rom_selected; }
int launcher_model_refresh_tpak_files(LauncherModel *) { return 0; }
int launcher_model_skip_confirm_open(const LauncherModel *) { return 0; }
void launcher_model_skip_cancel(LauncherModel *) {}
void launcher_model_skip_confirm(LauncherModel *) {}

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



void ovrane_moderation_load(const char *) {}
int launcher_netplay_test_command(LauncherModel *, const char *) { return -1; }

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

// --- awaiting cyclers: launcher_model_dashboard_tabbed, launcher_model_visible_player_count,
// launcher_model_record_replay_available, launcher_model_toggle_record_replay,
// launcher_model_record_replay_tooltip, launcher_model_tpak_blocking_port, launcher_model_password_commit,
// launcher_model_import_sram, launcher_model_clear_sram, launcher_model_native_save_path,
// launcher_native_save_size
int launcher_model_dashboard_tabbed(const LauncherModel *m) { return m && m->profile && m->profile->dashboard_tabbed; }
int launcher_model_visible_player_count(const LauncherModel *m) {
  return m ? std::clamp(int(m->player_count), 1, 8) : 1;
}
int launcher_model_record_replay_available(const LauncherModel *m) {
  return m && m->desc.record_replay_offered && !m->desc.in_game;
}
void launcher_model_toggle_record_replay(LauncherModel *m) {
  if (launcher_model_record_replay_available(m)) m->settings.record_replay = !m->settings.record_replay;
}
const char *launcher_model_record_replay_tooltip(const LauncherModel *m) {
  return m && m->desc.record_replay_tooltip && m->desc.record_replay_tooltip[0] ? m->desc.record_replay_tooltip
                                                                                : nullptr;
}
int launcher_model_tpak_blocking_port(const LauncherModel *) { return -1; }
void launcher_model_password_commit(LauncherModel *, const char *text) { Record("password_commit %s;", text); }
void launcher_model_import_sram(LauncherModel *, const char *source) { Record("import_sram %s;", source); }
void launcher_model_clear_sram(LauncherModel *) { Record("clear_sram;"); }
const char *launcher_model_native_save_path(const LauncherModel *m) {
  return m && m->desc.battery_save_path ? m->desc.battery_save_path : "";
}
int64_t launcher_native_save_size(const char *path) {
  struct stat st;
  return path && path[0] && stat(path, &st) == 0 ? int64_t(st.st_size) : -1;
}
// --- awaiting capture: launcher_model_request_skip_toggle
void launcher_model_request_skip_toggle(LauncherModel *) { Record("request_skip_toggle;"); }

}  // extern "C"

namespace card_manager_ui {
bool exit_ready = false;
void draw() {}
void shutdown() {}
bool has_unsaved_changes() { return false; }
void open_continue_guard() {}
void serve_file_dialog() {}
}  // namespace card_manager_ui
