// What the launcher's entry and pickers call in the launcher shell
// (src/shell defines these): the back end's frame loop and its assets
// folder for one run, and the built-in browser that serves a pick no
// desktop dialog can.  The model and platform files reach the shell only
// through this header.  Main thread only.
#pragma once

#include "launcher/launcher_pickers.h"

struct LauncherModel;
struct LauncherPlatform;
struct LauncherTheme;

extern "C" {

// Runs the launcher until its model asks for an action or the window is
// closed; returns the LauncherAction that ended the run (0 none, 1 play,
// 2 quit, 3 restart after a build).
int launcher_backend_run(LauncherPlatform *platform, LauncherModel *model, const LauncherTheme *theme);
// The folder `asset` resolves against (copied; null stores "").
void launcher_backend_set_assets_directory(const char *dir);

}  // extern "C"

// Opens the browser for a request (model may be null), replacing any
// request it was showing; that request's callback is dropped uncalled.
// Start location, first that applies: the request's start path (an
// existing file or folder), the model's game file, the folder of
// OVRANE_APPIMAGE_PATH, HOME, the working directory.  A file start is
// preselected for open and save requests and its folder is listed.
void open_builtin_picker(LauncherModel *model, PickRequest &&request);
// Closes the browser and drops its request uncalled, as at the end of a
// launcher run.
void builtin_picker_reset();
