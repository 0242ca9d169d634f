#include "host/host_ui.h"

#include <SDL.h>
#include <strings.h>

#include <cstdlib>

bool HostDisplayPresent() {
  const char *driver = getenv("SDL_VIDEODRIVER");
  if (driver && (!strcasecmp(driver, "dummy") || !strcasecmp(driver, "offscreen"))) return false;
  const char *x11 = getenv("DISPLAY");
  const char *wayland = getenv("WAYLAND_DISPLAY");
  return (x11 && *x11) || (wayland && *wayland);
}

static HostMessageBoxFn *s_box_handler;

void HostSetMessageBoxHandler(HostMessageBoxFn *handler) { s_box_handler = handler; }

bool HostShowMessageBox(HostBoxKind kind, const char *title, const char *message) {
  if (s_box_handler) return s_box_handler(kind, title, message);
  if (!HostDisplayPresent()) return false;
  Uint32 flags = kind == kHostBoxError ? SDL_MESSAGEBOX_ERROR : SDL_MESSAGEBOX_WARNING;
  return SDL_ShowSimpleMessageBox(flags, title ? title : "", message ? message : "", nullptr) == 0;
}
