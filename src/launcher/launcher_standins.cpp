// Bodies of the launcher's stand-ins (see launcher_standins.h).
#include "launcher/launcher_standins.h"

#include "imgui.h"
#include "launcher/launcher_local.h"
#include "launcher/launcher_options.h"
#include "launcher/launcher_select.h"
#include "launcher/launcher_views.h"
#include "platform/fs.h"

#include <fcntl.h>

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

void launcher_binds_load(LauncherModel *, const char *, const char *) {}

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

void launcher_binds_refresh_pads(LauncherModel *, const LauncherPadInfo *, int) {}
void launcher_binds_prepare_psx_launch(LauncherModel *) {}

const char *launcher_standin_calls(void) { return s_calls; }
void launcher_standin_calls_clear(void) { s_calls[0] = 0; }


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

// --- awaiting binds: launcher_binds_set_button, launcher_binds_set_button_slot, launcher_binds_set_field, launcher_binds_set_pad_button_slot, launcher_binds_set_hotkey, launcher_binds_set_camera, launcher_binds_set_assist_key, launcher_binds_set_zapper
void launcher_binds_set_button(LauncherModel *, int, int, int) {}
void launcher_binds_set_button_slot(LauncherModel *, int, int, int, int) {}
void launcher_binds_set_field(LauncherModel *, int, int, int, int, int) {}
void launcher_binds_set_pad_button_slot(LauncherModel *, int, int, int, int, int, int) {}
void launcher_binds_set_hotkey(LauncherModel *, int, int, int) {}
void launcher_binds_set_camera(LauncherModel *, int, int) {}
void launcher_binds_set_assist_key(LauncherModel *, int, int) {}
void launcher_binds_set_zapper(int, int) {}
// --- end awaiting binds

}  // extern "C"

namespace card_manager_ui {
bool exit_ready = false;
void draw() {}
void shutdown() {}
bool has_unsaved_changes() { return false; }
void open_continue_guard() {}
void serve_file_dialog() {}
}  // namespace card_manager_ui
