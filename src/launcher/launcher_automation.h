// The launcher's UI automation: a short script from LNG_SCRIPT, one command
// per frame (switch views, press keys, click, type, move gamepad controls,
// start binding captures, set mod options, wait, take PNG screenshots of
// the window, quit), for unattended runs.  Commands that touch the model go
// through LauncherScriptModelOps, which the launcher registers once its
// model exists; the rest need only the platform window.  Main thread only;
// events are pushed into SDL's queue and handled in the next frames like
// real input.
#pragma once

#include <cstdint>

#include "mods/mod_provider.h"

struct LauncherModel;
struct LauncherPlatform;

extern "C" {

// What the script needs of the launcher model.  Every slot must be filled
// once registered; each takes the model the step was given.
struct LauncherScriptModelOps {
  int (*action)(const LauncherModel *model);  // 0 none, 1 play, 2 quit, 3 restart
  void (*set_action)(LauncherModel *model, int action);
  void (*set_view)(LauncherModel *model, int view);      // launcher_model_set_view
  void (*clear_online_state)(LauncherModel *model);      // the lobby pages' online-play state flag
  void (*set_config_player)(LauncherModel *model, int player);  // 0..7, already clamped
  void (*set_player_tab)(LauncherModel *model, int tab);
  void (*select_start)(LauncherModel *model, int index);
  void (*select_disc)(LauncherModel *model, int index);
  void (*set_card_tab)(LauncherModel *model, int tab);
  void (*begin_capture)(LauncherModel *model, int button);
  void (*begin_pad_capture)(LauncherModel *model, int button);
  void (*begin_hk_capture)(LauncherModel *model, int hotkey);
  void (*begin_assist_capture)(LauncherModel *model, int action, int pad);
  int (*setup_busy)(const LauncherModel *model);  // a setup job runs
  const OvraneLauncherCModProvider *(*mod_provider)(const LauncherModel *model);
  int (*import_mod_resource)(LauncherModel *model, const char *package_id, const char *feature_id,
                             const char *resource_id, const char *source);
};
// Registers the model operations (null: commands that need the model never
// run).  The table must outlive the script.
void launcher_debug_set_model_ops(const LauncherScriptModelOps *ops);

// Handler of "netplay:" commands: 0 not yet (asked again next frame),
// positive done, negative refused (the script ends).
typedef int (*LauncherDebugNetplayHandler)(LauncherModel *model, const char *command);

// Arms the driver from LNG_SCRIPT.
void launcher_debug_init();
// Resets the driver and arms it with the first 2,047 characters of the
// text split at ";" (leading blanks of each piece dropped, empty pieces
// skipped, at most 64 commands).  Null or empty disarms.
void launcher_debug_init_script(const char *script);
// 1 while a script with at least one command is armed.
int launcher_debug_active();
void launcher_debug_set_netplay_handler(LauncherDebugNetplayHandler handler);
// Runs at most one command this frame.  When the script ends (every
// command run, "quit", or a refused netplay command) the model's action
// becomes 2 and 1 is returned; else 0.  Nothing runs while the model's
// action is set, or for a null model.
int launcher_debug_step(LauncherPlatform *platform, LauncherModel *model);
// The same without a model: only "size:", "click:", "key:", "text:",
// "wait:", "shot:" and "quit" run, any other command waits.  1 when the
// script has ended (the caller then closes its window).
int launcher_debug_step_pending(LauncherPlatform *platform);
// Writes the window's back buffer (width x height pixels) as an RGB PNG,
// top row first.  A relative path is taken from the folder the run was
// started in; a read-only file or anything but a file at the name is left
// as it is.  1 on success; 0 for a side <= 0 (nothing written) or any
// failure, told with its reason on standard error ("[dbg] shot FAILED ->
// <path>: <reason>"), and the run fails (run_output.h).
int launcher_capture_png(const char *path, int width, int height);
// Pushes a key-down and a key-up event for `key` (an SDL keycode) to the
// launcher window.
void synth_key(LauncherPlatform *platform, int32_t key);

}  // extern "C"

// The script's model operations bound to the launcher model
// (launcher_script_ops.cpp); the back end registers them for each run.
const LauncherScriptModelOps *launcher_script_model_ops();
