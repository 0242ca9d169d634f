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


// --- Screens of the view switch ------------------------------------------------
// Stand-ins for the view bodies built later.
// Settings, online pages, mods lists, ROM patch block, assist editor: draw
// nothing.
void draw_lobby(LauncherModel *model, const LauncherTheme *theme);
void draw_rom_patch(LauncherModel *model, const LauncherTheme *theme);
void draw_mod_packages(LauncherModel *model, const LauncherTheme *theme);
void draw_mod_features(LauncherModel *model, const LauncherTheme *theme);
void draw_assist_binding_editor(LauncherModel *model, const LauncherTheme *theme);

// Stand-ins of the operations the UI script reaches: each records its name
// and arguments in the call log (below) and changes nothing.
// "name args;" per recorded call, oldest first (cut at 1023 characters).
const char *launcher_standin_calls(void);
void launcher_standin_calls_clear(void);


// --- Panel contents ------------------------------------------------------------------
// Stand-ins: every registry panel draws nothing.
void panel_controller_draw(LauncherModel *model, const LauncherTheme *theme);
void panel_save_draw(LauncherModel *model, const LauncherTheme *theme);
void panel_tpak_draw(LauncherModel *model, const LauncherTheme *theme);
void panel_input_draw(LauncherModel *model, const LauncherTheme *theme);
void panel_controller_config_draw(LauncherModel *model, const LauncherTheme *theme);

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
