// Stand-in for the launcher window until it is built: no window ever
// opens, so the entry reports "no launcher" (2) and changes nothing.
#include <cstring>

#include "launcher/launcher_platform.h"

namespace {
int s_hidden_window;
int s_quit_sdl = 1;
}  // namespace

extern "C" {

int launcher_platform_open(LauncherPlatform *platform, const char *, int, int) {
  if (platform) memset(platform, 0, sizeof *platform);
  return 0;
}
void launcher_platform_refresh_metrics(LauncherPlatform *) {}
void launcher_platform_present(LauncherPlatform *) {}
void launcher_platform_close(LauncherPlatform *platform) {
  if (platform) platform->window = nullptr, platform->gl_context = nullptr;
}
void launcher_platform_set_icon(LauncherPlatform *, const char *) {}
void launcher_platform_set_hidden_window(int hidden) { s_hidden_window = hidden != 0; }
void launcher_platform_set_quit_sdl(int quit) { s_quit_sdl = quit != 0; }

}  // extern "C"
