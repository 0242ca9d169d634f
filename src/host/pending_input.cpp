// PENDING: stand-ins of pending_input.h.  The seat opening does the least
// that lets real and virtual controllers reach the input handling; the rest
// keeps state or does nothing.
#include "host/pending_input.h"

#include <SDL.h>

#include <cstdio>
#include <cstring>

#include "host/config.h"
#include "host/input_router.h"
#include "host/host_local.h"

void didediroro_set_vsync(int mode) {
  g_config.vsync = uint8_t(mode < 0 ? 0 : mode > 2 ? 2 : mode);
}

bool keybinds_binding_down(const uint8_t *keyboard, uint32_t mouse_buttons, int32_t code) {
  if (code >= 1 && code <= 511) return keyboard && keyboard[code];
  if (code >= 513 && code <= 517) return (mouse_buttons >> (code - 513)) & 1;
  return false;
}

uint32_t keybinds_mouse_event(uint32_t mouse_buttons, uint32_t window_id, const SDL_Event *event) {
  if (window_id == 0) return 0;
  switch (event->type) {
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP: {
      const SDL_MouseButtonEvent &b = event->button;
      if (b.windowID != window_id || b.which == SDL_TOUCH_MOUSEID || b.button < 1 || b.button > 5) break;
      uint32_t bit = 1u << (b.button - 1);
      return event->type == SDL_MOUSEBUTTONDOWN ? (mouse_buttons | bit) : (mouse_buttons & ~bit);
    }
    case SDL_WINDOWEVENT:
      if (event->window.windowID == window_id &&
          (event->window.event == SDL_WINDOWEVENT_HIDDEN || event->window.event == SDL_WINDOWEVENT_FOCUS_LOST))
        return 0;
      break;
  }
  return mouse_buttons;
}

// The keyboard bindings file is not read yet: no keyboard buttons.
// Until the keyboard bindings file is read, players 1 and 2 take their keys
// from the [KeyMap] Controls rows of config.ini, so the keyboard drives the
// pads as before.
uint16_t keybinds_read_player_desktop(const uint8_t *keyboard, uint32_t, int player) {
  // Input-word bit of each Controls row entry (Up, Down, Left, Right, Select,
  // Start, A, B, X, Y, L, R).
  static const uint8_t kControlBit[12] = {4, 5, 6, 7, 2, 3, 8, 0, 9, 1, 10, 11};
  if (!keyboard || (player != 1 && player != 2)) return 0;
  const int first = player == 1 ? kCmd_Controls : kCmd_ControlsP2;
  uint16_t mask = 0;
  for (int sc = 1; sc < SDL_NUM_SCANCODES; sc++) {
    if (!keyboard[sc]) continue;
    int cmd = FindCmdForSdlKey(SDL_GetKeyFromScancode(SDL_Scancode(sc)), 0);
    if (cmd >= first && cmd < first + 12) mask |= uint16_t(1u << kControlBit[cmd - first]);
  }
  return mask;
}
void snes_osd_toggle_fps() {}
void snes_osd_note_volume(int) {}

