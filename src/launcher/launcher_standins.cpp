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

void launcher_model_apply_internal_resolution(LauncherModel *) {}
void launcher_model_apply_renderer(LauncherModel *) {}
void launcher_model_inspect_paks(LauncherModel *) {}
void launcher_model_reload_password(LauncherModel *) {}
void launcher_model_clear_capture_slots(LauncherModel *) {}

void draw_verdict_block(LauncherModel *, const LauncherTheme *, float, int, int) {}

void draw_dashboard(LauncherModel *model, const LauncherTheme *theme, int width) {
  if (s_test_draw) {
    s_test_draw(model, theme, float(width), s_test_draw_user);
  } else if (model) {
    model->abort_requested = 1;
    model->action = 2;
  }
}
void launcher_views_set_test_draw(LauncherTestDraw draw, void *user) {
  s_test_draw = draw;
  s_test_draw_user = user;
}

void draw_footer(LauncherModel *m, const LauncherTheme *) {
  if (!m) return;
  const ImVec2 size(210, 46);
  ImGui::SetCursorPosX(ImGui::GetCursorPosX() + std::max(0.0f, ImGui::GetContentRegionAvail().x - size.x));
  if (launcher_model_launch_announced(m)) {
    ImGui::BeginDisabled();
    ImGui::Button(launcher_i18n_text("Launching...##play"), size);
    ImGui::EndDisabled();
    return;
  }
  bool ok = launcher_model_can_launch(m) || launcher_model_bios_blocks_play(m);
  if (!ok) ImGui::BeginDisabled();
  bool pressed = ImGui::Button(m->desc.in_game ? "RESUME##play" : "PLAY##play", size);
  if (!ok) ImGui::EndDisabled();
  if (!pressed || !ok) return;
  if (launcher_model_bios_blocks_play(m))
    launcher_model_bios_play_prompt(m);
  else if (m->desc.in_game)
    launch_play_now(m);
  else
    launcher_model_launch_request(m);
}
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

// --- awaiting capture: launcher_model_set_source, launcher_model_set_primary_source, launcher_model_set_mouse_source, launcher_model_mouse_pair_available, launcher_model_mouse_source_available, launcher_model_guncon_source_available, launcher_model_source_is_pointer
extern "C" {
void launcher_model_set_source(LauncherModel *m, int player, int source, int instance, const char *name,
                               const char *guid) {
  if (!m) return;
  int p = player < 0 ? 0 : player > 7 ? 7 : player;
  m->settings.player_source[p] = source < 0 ? 0 : source > 4 ? 4 : source;
  bool pad = m->settings.player_source[p] == 2;
  m->pad_instance[p] = pad ? instance : 0;
  m->settings.pad_ref[p] = pad ? instance + 1 : 0;
  snprintf(m->pad_name[p], sizeof m->pad_name[p], "%.63s", pad ? (name ? name : "Gamepad") : "");
  snprintf(m->settings.gamepad_guid[p], sizeof m->settings.gamepad_guid[p], "%.39s", pad && guid ? guid : "");
}
void launcher_model_set_primary_source(LauncherModel *m, int source, int instance, const char *name,
                                       const char *guid) {
  launcher_model_set_source(m, 0, source, instance, name, guid);
}
void launcher_model_set_mouse_source(LauncherModel *m, int on) {
  if (!m) return;
  launcher_model_set_source(m, 0, 1, 0, nullptr, nullptr);
  m->settings.mouse_settings.source_option = on ? 1 : 0;
}
int launcher_model_mouse_pair_available(const LauncherModel *) { return 0; }
int launcher_model_mouse_source_available(const LauncherModel *) { return 0; }
int launcher_model_guncon_source_available(const LauncherModel *) { return 0; }
int launcher_model_source_is_pointer(int source) { return source == 3 || source == 4; }
}  // extern "C"

// --- awaiting cyclers: launcher_model_visible_player_count
extern "C" {
int launcher_model_visible_player_count(const LauncherModel *m) {
  if (!m) return 1;
  return m->player_count < 1 ? 1 : m->player_count > 8 ? 8 : m->player_count;
}
}  // extern "C"

namespace card_manager_ui {
bool exit_ready = false;
void draw() {}
void shutdown() {}
bool has_unsaved_changes() { return false; }
void open_continue_guard() {}
void serve_file_dialog() {}
}  // namespace card_manager_ui
