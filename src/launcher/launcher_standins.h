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

// --- Bindings --------------------------------------------------------------------
// The per-frame pad refresh of the bindings: the PlayStation pad sources
// and the SNES pad names of the model's players.
void launcher_binds_refresh_pads(LauncherModel *model, const LauncherPadInfo *pads, int count);
void launcher_binds_prepare_psx_launch(LauncherModel *model);
// Stand-ins of the operations the UI script reaches: each records its name
// and arguments in the call log (below) and changes nothing.
// "name args;" per recorded call, oldest first (cut at 1023 characters).
const char *launcher_standin_calls(void);
void launcher_standin_calls_clear(void);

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

// --- awaiting binds: launcher_binds_set_button, launcher_binds_set_button_slot, launcher_binds_set_field, launcher_binds_set_pad_button_slot, launcher_binds_set_hotkey, launcher_binds_set_camera, launcher_binds_set_assist_key, launcher_binds_set_zapper
void launcher_binds_set_button(LauncherModel *model, int player, int row, int code);
void launcher_binds_set_button_slot(LauncherModel *model, int player, int row, int slot, int code);
void launcher_binds_set_field(LauncherModel *model, int player, int row, int slot, int kind, int code);
void launcher_binds_set_pad_button_slot(LauncherModel *model, int player, int row, int slot, int kind, int code,
                                        int sign);
void launcher_binds_set_hotkey(LauncherModel *model, int index, int keycode, int modifiers);
void launcher_binds_set_camera(LauncherModel *model, int row, int code);
void launcher_binds_set_assist_key(LauncherModel *model, int action, int code);
void launcher_binds_set_zapper(int mouse, int crosshair);
// --- end awaiting binds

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
