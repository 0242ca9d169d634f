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

// --- Settings rules, paks, password record, capture slots ----------------------
// Stand-ins: this game offers no internal resolution, renderer choice,
// paks, password record or capture slots, so each does nothing.
void launcher_model_apply_internal_resolution(LauncherModel *model);
void launcher_model_apply_renderer(LauncherModel *model);
void launcher_model_inspect_paks(LauncherModel *model);
void launcher_model_reload_password(LauncherModel *model);
void launcher_model_clear_capture_slots(LauncherModel *model);

// --- Game panel pieces ---------------------------------------------------------
// The verdict block of disc games: stand-in draws nothing.
void draw_verdict_block(LauncherModel *model, const LauncherTheme *theme, float width, int disc_selector,
                        int reveal);

// --- Screens of the view switch ------------------------------------------------
// Stand-ins for the view bodies built later.  The dashboard has nothing to
// show yet: with a test drawing registered it draws that; without one the
// run ends at once as aborted (nothing committed) and the host goes on as
// if no launcher had opened, so with no ROM named the demo ROM runs.
void draw_dashboard(LauncherModel *model, const LauncherTheme *theme, int width);
typedef void (*LauncherTestDraw)(LauncherModel *model, const LauncherTheme *theme, float width, void *user);
void launcher_views_set_test_draw(LauncherTestDraw draw, void *user);
// The footer carries only the PLAY button: "Launching..." (disabled) while
// a launch is announced, else "PLAY" ("RESUME" in game), enabled when the
// game can launch or the BIOS question can be raised; pressed it asks the
// BIOS question, or launches at once in game, else requests the launch.
void draw_footer(LauncherModel *model, const LauncherTheme *theme);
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

// --- Cover art, background ----------------------------------------------------
// Stand-ins: the background and the cover art draw nothing.
void cover_show(LauncherModel *model);
void launcher_cover_release(void);

// --- Online play ----------------------------------------------------------------------
// Stand-ins: an empty moderation list; "netplay:" script commands refused.
void ovrane_moderation_load(const char *folder);
int launcher_netplay_test_command(LauncherModel *model, const char *command);

// --- Panel contents ------------------------------------------------------------------
// Stand-ins: every registry panel draws nothing.
void panel_game_draw(LauncherModel *model, const LauncherTheme *theme);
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

}  // extern "C"

// --- awaiting capture: launcher_model_set_source, launcher_model_set_primary_source, launcher_model_set_mouse_source, launcher_model_mouse_pair_available, launcher_model_mouse_source_available, launcher_model_guncon_source_available, launcher_model_source_is_pointer
extern "C" {
// Stand-ins: store the source (0..4) and, for a gamepad, the pad identity
// of the player; nothing else.
void launcher_model_set_source(LauncherModel *model, int player, int source, int instance, const char *name,
                               const char *guid);
void launcher_model_set_primary_source(LauncherModel *model, int source, int instance, const char *name,
                                       const char *guid);
void launcher_model_set_mouse_source(LauncherModel *model, int on);
int launcher_model_mouse_pair_available(const LauncherModel *model);
int launcher_model_mouse_source_available(const LauncherModel *model);
int launcher_model_guncon_source_available(const LauncherModel *model);
int launcher_model_source_is_pointer(int source);
}  // extern "C"

// --- awaiting cyclers: launcher_model_visible_player_count
extern "C" {
// Stand-in: the player count, 1..8.
int launcher_model_visible_player_count(const LauncherModel *model);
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
