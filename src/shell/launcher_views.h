// The launcher's view switch: one whole frame of the current view (header,
// body, footer and the global modal dialogs), and the PLAY flow that
// commits the chosen mods before the launcher hands over to the game.
// Main thread only.
#pragma once

struct LauncherModel;
struct LauncherTheme;

extern "C" {

// Draws the frame for `width` logical pixels; called once per frame by the
// back end while no setup job and no PLAY preparation runs.
void draw_ui(LauncherModel *model, const LauncherTheme *theme, float width);
// Starts the game: non-zero when the action is now play or a background
// preparation was queued for it; 0 when it did not start (the reason is in
// the mod notice, the ROM patch status or the Transfer Pak state).
int launch_play_now(LauncherModel *model);
// The synchronous commit of the mods and the BIOS check: 1 ready (also with
// nothing to commit or a null model), 0 with the mod notice set.
int mod_commit_launch(LauncherModel *model);
// 1 when the model's profile is "ps2", else 0 (also without a profile).
int is_ps2_host(const LauncherModel *model);

// Each header and modal button drawn, with its rectangle and whether it
// could be pressed, so tests find what a frame shows.  Null stops it.
typedef void LauncherViewsTap(const char *label, float x0, float y0, float x1, float y1, int enabled);
void launcher_views_set_tap(LauncherViewsTap *tap);

}  // extern "C"
