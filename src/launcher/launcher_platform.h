// The launcher window: an SDL window with its OpenGL context, sized in
// logical UI units.  One record per open window, owned by the caller.
#pragma once

#include <cstdint>

struct SDL_Window;

extern "C" {

struct LauncherPlatform {
  SDL_Window *window;  // null when closed or when opening failed
  void *gl_context;    // SDL_GLContext
  int32_t logical_width, logical_height;  // the size the UI lays itself out in
  int32_t pixel_width, pixel_height;      // drawable size in pixels
  float display_scale;
  float pointer_scale;  // window coordinates per logical unit
  int32_t close_requested;
};

// Zeroes the record, then opens the window (title null: "Launcher") at the
// requested logical size; 1 on success, 0 on failure.
int launcher_platform_open(LauncherPlatform *platform, const char *title, int width, int height);
void launcher_platform_refresh_metrics(LauncherPlatform *platform);
void launcher_platform_present(LauncherPlatform *platform);
// Destroys context and window; quits SDL unless asked to keep it.
void launcher_platform_close(LauncherPlatform *platform);
// Sets the window icon from an image file; failures are silent.
void launcher_platform_set_icon(LauncherPlatform *platform, const char *path);
void launcher_platform_set_hidden_window(int hidden);
void launcher_platform_set_quit_sdl(int quit);

}  // extern "C"
