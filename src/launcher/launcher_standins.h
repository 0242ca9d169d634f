// Stand-ins for the launcher operations that later parts of the launcher
// build, with the interfaces the model and the entry rely on.  Each group
// is replaced whole by its real code when that lands.
#pragma once

#include "launcher/launcher_model.h"

struct LauncherPlatform;
struct LauncherTheme;
struct LauncherPadInfo;
union SDL_Event;

extern "C" {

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

// --- Screens of the view switch ------------------------------------------------
// Stand-ins for the view bodies built later.
// Settings, online pages, mods lists, ROM patch block, assist editor: draw
// nothing.
void draw_settings(LauncherModel *model, const LauncherTheme *theme);
void draw_netplay(LauncherModel *model, const LauncherTheme *theme);
void draw_lobby(LauncherModel *model, const LauncherTheme *theme);
void draw_netplay_mode_page(LauncherModel *model, const LauncherTheme *theme);
void draw_netplay_signin_page(LauncherModel *model, const LauncherTheme *theme);
void draw_netplay_player_modal(LauncherModel *model, const LauncherTheme *theme);
// The online dialogs (host, automatch, report, network settings, joins,
// ignore list): draw nothing.
void draw_netplay_online_modals(LauncherModel *model, const LauncherTheme *theme);
void draw_rom_patch(LauncherModel *model, const LauncherTheme *theme);
void draw_mod_packages(LauncherModel *model, const LauncherTheme *theme);
void draw_mod_features(LauncherModel *model, const LauncherTheme *theme);
void draw_assist_binding_editor(LauncherModel *model, const LauncherTheme *theme);
// Online room: never in a room; the player-name dialog and clearing the
// room do nothing.
int launcher_netplay_in_room(const LauncherModel *model);
void launcher_netplay_clear_room(LauncherModel *model);
void launcher_netplay_open_player_name(LauncherModel *model);
// Whether PLAY may launch: a ROM is chosen.
int launcher_model_can_launch(const LauncherModel *model);
// Transfer Pak files: refreshed nowhere, never blocking a launch (0).
int launcher_model_refresh_tpak_files(LauncherModel *model);
// The skip-launcher confirmation: never open; cancel and confirm do nothing.
int launcher_model_skip_confirm_open(const LauncherModel *model);
void launcher_model_skip_cancel(LauncherModel *model);
void launcher_model_skip_confirm(LauncherModel *model);

// --- Bindings and capture --------------------------------------------------------
// Stand-ins: no capture listens, so no event is consumed and no pad
// capture finishes; pad sources and names are left as they are.
int launcher_model_capture_event(LauncherModel *model, const SDL_Event *event);
int launcher_model_capture_listening(const LauncherModel *model);
void launcher_model_poll_pad_capture(LauncherModel *model, const LauncherPadInfo *pads, int count);
// The per-frame pad refresh of the bindings: the PlayStation pad sources
// and the SNES pad names of the model's players.
void launcher_binds_refresh_pads(LauncherModel *model, const LauncherPadInfo *pads, int count);
void launcher_binds_prepare_psx_launch(LauncherModel *model);
// Stand-ins of the operations the UI script reaches: each records its name
// and arguments in the call log (below) and changes nothing.
void launcher_model_begin_capture(LauncherModel *model, int button);
void launcher_model_begin_pad_capture(LauncherModel *model, int button);
void launcher_model_begin_hk_capture(LauncherModel *model, int hotkey);
void launcher_model_begin_assist_capture(LauncherModel *model, int action, int pad);
void launcher_model_set_player_tab(LauncherModel *model, int tab);
void launcher_model_set_card_tab(LauncherModel *model, int tab);
// "name args;" per recorded call, oldest first (cut at 1023 characters).
const char *launcher_standin_calls(void);
void launcher_standin_calls_clear(void);

// --- Paks, BIOS, input panels ------------------------------------------------------
// Stand-ins: the descriptor's pak port count (0..4), every pak empty, no
// BIOS, no multitap or stylus rows.
int launcher_model_pak_ports(const LauncherModel *model);
int launcher_model_n64_pak_kind(const LauncherModel *model, int port);
int launcher_model_multitap_available(const LauncherModel *model);
int launcher_model_multitap_analog_available(const LauncherModel *model);
int launcher_model_virtual_stylus_available(const LauncherModel *model);

// --- Online play ----------------------------------------------------------------------
// Stand-ins: an empty moderation list; "netplay:" script commands refused.
void ovrane_moderation_load(const char *folder);
int launcher_netplay_test_command(LauncherModel *model, const char *command);

// --- Panel contents ------------------------------------------------------------------
// Stand-ins: every registry panel draws nothing.
void panel_controller_draw(LauncherModel *model, const LauncherTheme *theme);
void panel_identity_draw(LauncherModel *model, const LauncherTheme *theme);
void panel_save_draw(LauncherModel *model, const LauncherTheme *theme);
void panel_tpak_draw(LauncherModel *model, const LauncherTheme *theme);
void panel_video_draw(LauncherModel *model, const LauncherTheme *theme);
void panel_audio_draw(LauncherModel *model, const LauncherTheme *theme);
void panel_input_draw(LauncherModel *model, const LauncherTheme *theme);
void panel_system_draw(LauncherModel *model, const LauncherTheme *theme);
void panel_solar_draw(LauncherModel *model, const LauncherTheme *theme);
void panel_hotkeys_draw(LauncherModel *model, const LauncherTheme *theme);
void panel_controller_config_draw(LauncherModel *model, const LauncherTheme *theme);

// --- awaiting cyclers: launcher_model_dashboard_tabbed, launcher_model_visible_player_count,
// launcher_model_record_replay_available, launcher_model_toggle_record_replay,
// launcher_model_record_replay_tooltip, launcher_model_tpak_blocking_port, launcher_model_password_commit,
// launcher_model_import_sram, launcher_model_clear_sram, launcher_model_native_save_path,
// launcher_native_save_size
// Trivial bodies: the profile's tab flag; the player count (1..8); record
// replay when offered outside the game with the descriptor's tooltip; no
// blocking pak port; the battery save as the descriptor names it and its
// size by stat; commit, import and clear only record their call.
int launcher_model_dashboard_tabbed(const LauncherModel *model);
int launcher_model_visible_player_count(const LauncherModel *model);
int launcher_model_record_replay_available(const LauncherModel *model);
void launcher_model_toggle_record_replay(LauncherModel *model);
const char *launcher_model_record_replay_tooltip(const LauncherModel *model);
int launcher_model_tpak_blocking_port(const LauncherModel *model);
void launcher_model_password_commit(LauncherModel *model, const char *text);
void launcher_model_import_sram(LauncherModel *model, const char *source);
void launcher_model_clear_sram(LauncherModel *model);
const char *launcher_model_native_save_path(const LauncherModel *model);
int64_t launcher_native_save_size(const char *path);
// --- awaiting capture: launcher_model_request_skip_toggle
// Trivial body: records its call.
void launcher_model_request_skip_toggle(LauncherModel *model);

}  // extern "C"

// --- Memory card manager -------------------------------------------------------------
// Stand-ins: the window never opens and holds no unsaved changes.
namespace card_manager_ui {
void draw();
void shutdown();
bool has_unsaved_changes();
void open_continue_guard();
void serve_file_dialog();
extern bool exit_ready;
}  // namespace card_manager_ui
