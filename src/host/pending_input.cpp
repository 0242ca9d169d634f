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

HostGamepadSeat g_gamepad[kHostGamepadSeats];

bool g_reset_clock;
bool g_overlay_modal;
bool g_open_launcher_hotkey;
bool g_rewind_hotkey;
bool g_savestate_menu_hotkey;
bool g_state_menu_pad_hotkey;
bool g_new_ppu;

namespace {

bool seated(int32_t instance_id) {
  for (const HostGamepadSeat &s : g_gamepad)
    if (s.instance_id == instance_id) return true;
  return false;
}

int free_seat() {
  int seats = ConfigPadSeats();
  for (int i = 0; i < seats && i < kHostGamepadSeats; i++)
    if (g_config.enable_gamepad[i] && g_gamepad[i].instance_id < 0) return i;
  return -1;
}

void take_seat(int seat, int32_t instance_id, SDL_Joystick *raw) {
  HostGamepadSeat &s = g_gamepad[seat];
  memset(&s, 0, sizeof s);
  s.instance_id = instance_id;
  s.raw = raw != nullptr;
  s.joystick = raw;
  s.player_index = uint8_t(seat);
}

}  // namespace

void HostGamepadSeatsClear() {
  memset(g_gamepad, 0, sizeof g_gamepad);
  for (HostGamepadSeat &s : g_gamepad) s.instance_id = -1;
}
// Seats start empty before any start-up code runs: instance id 0 is a real
// SDL id.
static const bool s_seats_cleared = (HostGamepadSeatsClear(), true);

void OpenOneGamepad(int index) {
  if (!SDL_IsGameController(index)) {
    OpenOneJoystick(index);
    return;
  }
  SDL_GameController *pad = SDL_GameControllerOpen(index);
  if (!pad) {
    fprintf(stderr, "Could not open gamepad %d: %s\n", index, SDL_GetError());
    return;
  }
  int32_t id = SDL_JoystickInstanceID(SDL_GameControllerGetJoystick(pad));
  if (seated(id)) {
    SDL_GameControllerClose(pad);
    return;
  }
  int seat = free_seat();
  const char *name = SDL_GameControllerName(pad);
  printf("Found controller '%s' assigning to player %d\n", name ? name : "(null)", seat + 1);
  if (seat < 0) {
    SDL_GameControllerClose(pad);
    return;
  }
  take_seat(seat, id, nullptr);
}

void OpenOneJoystick(int index) {
  SDL_Joystick *joy = SDL_JoystickOpen(index);
  if (!joy) {
    fprintf(stderr, "Could not open raw joystick %d: %s\n", index, SDL_GetError());
    return;
  }
  int32_t id = SDL_JoystickInstanceID(joy);
  if (seated(id)) {
    SDL_JoystickClose(joy);
    return;
  }
  int seat = free_seat();
  const char *name = SDL_JoystickName(joy);
  printf("Found unmapped raw joystick '%s' assigning to player %d\n", name ? name : "(null)", seat + 1);
  if (seat < 0) {
    SDL_JoystickClose(joy);
    return;
  }
  take_seat(seat, id, joy);
}

void OpenAllGamepads() {
  int n = SDL_NumJoysticks();
  for (int i = 0; i < n; i++) OpenOneGamepad(i);
}

bool SnesHostPadBindingDown(int32_t code, uint32_t buttons, const int16_t axes[6]) {
  if (!((code >= 1 && code <= 32) || (code >= 100 && code <= 111) || code > 1000)) return false;
  OviDevice state = {};
  state.buttons = buttons;
  for (int i = 0; i < 6; i++) state.axes[i] = axes[i];
  return ovi_binding_held(&state, uint32_t(code), 16384);
}

void FrameBlendConfigure() {}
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

