// The launcher's window over SDL and OpenGL: one window with a 3.3 core
// context, sized and placed on the usable part of the display, its metrics
// (logical size, size in pixels, display scale), presenting and closing;
// beside it a small image and texture loader (PNG, JPEG, TGA to 8-bit RGBA,
// optionally colour-keyed).  Main thread only: every call needs the GL
// context current, and SDL's window calls stay on the thread that started
// SDL.  SDL itself is reached only from the launcher's platform files.
#pragma once

#include <cstdint>

struct SDL_Window;

extern "C" {

// One open launcher window, owned by the caller; launcher_platform_open
// zeroes it first.  A record whose opening failed holds null handles and
// needs no close.
struct LauncherPlatform {
  SDL_Window *window;  // null when closed or when opening failed
  void *gl_context;    // the window's SDL GL context; null when closed
  int32_t logical_width, logical_height;  // what the UI lays itself out in
  int32_t pixel_width, pixel_height;      // the drawable size
  // Content scale of the window's display after LNG_FORCE_SCALE; 1.0 when
  // the system reports none.
  float display_scale;
  // Window coordinates per logical unit (window width / logical width);
  // 1.0 when the system already reports the window in logical units.
  float pointer_scale;
  // Set by the back end when the window is to close (close button, the
  // script's end, ...); the launcher loop then stops.
  int32_t quit_requested;
};

// A texture loaded for the launcher.  Every failure gives all three zero;
// the caller frees it with launcher_texture_free before the window closes.
struct LauncherTexture {
  uint32_t id;  // GL texture name, 0 = none
  int32_t width, height;  // pixels
};

// Initialises SDL (video, game controllers, sensors), asks the video check
// (when one is set) whether SDL's video shows a window, creates the window
// (title null -> "Launcher") fitted to the usable display area when both
// requested sides are positive, its GL context, and places it.  1 on
// success; 0 after printing why, with SDL quit again.
int launcher_platform_open(LauncherPlatform *platform, const char *title, int width, int height);
// Re-reads the sizes and the scale; nothing for a null record or window.
void launcher_platform_refresh_metrics(LauncherPlatform *platform);
// Swaps the window's buffers when there is a window.
void launcher_platform_present(LauncherPlatform *platform);
// Destroys context and window (both fields nulled), then quits SDL
// entirely, or only its video, controller and sensor parts when the
// quit-SDL switch is off.
void launcher_platform_close(LauncherPlatform *platform);
// The window icon from an image file; every failure is silent.
void launcher_platform_set_icon(LauncherPlatform *platform, const char *path);
// Process-wide switches: a hidden window (default off) and quitting SDL on
// close (default on; a host that keeps using SDL afterwards turns it off).
void launcher_platform_set_hidden_window(int hidden);
void launcher_platform_set_quit_sdl(int quit);
// The host's rule for the video driver SDL came up on, asked once SDL's
// video is up: 0 (after saying why) when it shows no window, and the
// launcher then opens none, so its caller goes on as without a window.
// Null (the default) takes any driver.
typedef int LauncherVideoCheck(void);
void launcher_platform_set_video_check(LauncherVideoCheck *check);
// A close asked from outside the window (the host's hang-up and termination
// signals while the in-game launcher is open): the launcher loop takes it
// once, as it takes a press of the close button.  The request only sets a
// lock-free flag, so a signal handler may make it.
void launcher_platform_request_close(void);
// 1 when a close was asked since the last take (and clears it), else 0.
int launcher_platform_take_close_request(void);

// Decodes an image file to width x height x 4 bytes (R, G, B, A, rows top
// to bottom), owned by the caller and freed with launcher_image_free.  Null
// for a null or empty path, an undecodable file or a zero side; the sizes
// are optional outputs.
uint8_t *launcher_image_load_rgba(const char *path, int *width, int *height);
void launcher_image_free(uint8_t *pixels);

// Loads a picture as a texture, refused from its header alone when it has a
// zero side, more than 16,777,216 pixels, a side above GL_MAX_TEXTURE_SIZE
// or an unknown type.  The colour-key form makes every pixel within
// `tolerance` (largest channel difference over R, G, B; negative counts as
// 0) of the top-left pixel's colour transparent; the plain form keeps alpha.
LauncherTexture launcher_texture_load(const char *path);
LauncherTexture launcher_texture_load_colorkey(const char *path, int tolerance);
// Uploads caller pixels (RGBA bytes) with the loader's settings; the zero
// texture for null pixels or a side <= 0.  No size checks.
LauncherTexture launcher_texture_from_rgba(const uint8_t *pixels, int width, int height);
// Deletes the GL texture when id is non-zero and zeroes id (the sizes stay).
void launcher_texture_free(LauncherTexture *texture);

}  // extern "C"
