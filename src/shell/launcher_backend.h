// The running launcher: the UI context (Dear ImGui over SDL 2 and OpenGL 3)
// around an open platform window and a built model, the pictures and fonts
// every screen uses, the frame loop until the model asks for an action or
// the window closes, and the small start-up window a caller can show while
// it polls.  Also the two helpers the screens share: `asset` (where a
// launcher file lives) and `apply_scale` (fonts and style for a display
// scale).  Main thread only; all UI and GL calls stay on it.
#pragma once

#include <cstdint>
#include <string>

#include "launcher/launcher_platform.h"
#include "launcher/launcher_shell.h"
#include "modscreens/mod_commit.h"

struct LauncherModel;
struct LauncherPlatform;
struct LauncherTheme;
struct OvraneLauncherCConfig;

// The pictures loaded at the start of a run, in loading order; a missing
// picture is the empty texture (id 0) and the screens draw without it.
struct LauncherBackendTextures {
  LauncherTexture box_art;
  LauncherTexture fixed_controller;  // stays empty: no descriptor names one
  LauncherTexture pad;
  LauncherTexture pad_analog, pad_digital;
  LauncherTexture brand;
  LauncherTexture wordmark;
  LauncherTexture carts[5];  // the empty slot, then one colour per pak port
  LauncherTexture verdict[4];  // ok, warn, bad, none
  LauncherTexture memcard;
  LauncherTexture flags;
};

extern "C" {

// "Dear ImGui".
const char *launcher_backend_name(void);
// Feeds the window's logical size, scale and pointer to the UI context;
// a minimised window gets a 0 x 0 display.
void apply_logical_display(LauncherPlatform *platform);
// Rebuilds the font atlas at the theme's font size for `scale` (<= 0
// counts as 1), merging the Japanese, symbol and emoji fonts whose files
// open, then the style.  Needs a UI context; with the renderer started its
// font texture is made again.  Paths may be null or empty.
void apply_scale(const LauncherTheme *theme, float scale, const char *main_font, const char *japanese_font,
                 const char *symbol_font, const char *emoji_font);

// Polls `poll(user, cancel, status, status_size)` each frame in a small
// "Starting game" window until it answers non-zero, and returns that
// answer; -1 without poll, or when no window opened (poll is then called
// with cancel 1 every 16 ms until it answers).
typedef int (*OvraneLauncherLoadingPoll)(void *user, int cancel, char *status_text, int status_size);
int ovrane_launcher_run_loading(const char *title, const OvraneLauncherCConfig *descriptor, const char *assets_dir,
                                OvraneLauncherLoadingPoll poll, void *user);

}  // extern "C"

// The full path of a launcher file (Windows separators become "/"):
// absolute names as given; with an assets directory, names under
// "assets/" inside the resolved assets folder and others beside it (the
// name unchanged when it does not resolve); without one, the name in the
// executable's folder.
std::string asset(const char *name);

// The launch-time preparation while frames run; null otherwise.
LauncherModPreparation *launcher_backend_launch_commit();
// The run's pictures while frames run; null otherwise.
const LauncherBackendTextures *launcher_backend_textures();
// Tests give every UI frame this length in seconds, as the UI's key
// repeat and animations count it, in place of the time the frame took;
// 0 gives back the real time.
void launcher_backend_set_frame_seconds(float seconds);
