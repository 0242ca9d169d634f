// PENDING: stand-ins for what the input handling calls in other parts of the
// host and in the feature, presentation and diagnostics libraries, until
// those land.  Each group names its owner; when the owner's version arrives
// its definitions replace the group whole and these files go.
#pragma once

#include <cstddef>
#include <cstdint>

#include <SDL.h>

// ---------------------------------------------------------------------------
// Host services: controller seats, pad binding test, frame blending
// ---------------------------------------------------------------------------

// One player seat of an opened controller.  The input handling uses the
// fields from held on; the opening code fills instance_id, joystick, raw and
// player_index and clears the rest when it assigns a device.
struct HostGamepadSeat {
  uint32_t held;          // buttons 0..16 held (15, 16 = left, right trigger)
  int32_t instance_id;    // SDL joystick instance id, -1 = empty
  uint8_t raw;            // a plain joystick rather than an SDL gamepad
  uint8_t player_index;   // binding-table seat of the buttons
  uint16_t cmd[17];       // command started by each button's press
  int16_t left_x, left_y, right_x, right_y;
  int16_t left_trigger, right_trigger;
  uint8_t stick_dir;      // pad bits 4..7 made from the left stick
  SDL_Joystick *joystick; // the raw joystick's handle (null for a gamepad)
};
enum { kHostGamepadSeats = 8 };
extern HostGamepadSeat g_gamepad[kHostGamepadSeats];

// Empties every seat (instance id -1).
void HostGamepadSeatsClear();
// Opens device `index` (SDL's device index) and gives it the first free
// enabled seat below the game's seat count; a device that is not a gamepad
// goes to OpenOneJoystick.  A device already seated is closed again.
void OpenOneGamepad(int index);
void OpenOneJoystick(int index);
void OpenAllGamepads();
// Pad binding code held with these buttons (bit b = button b) and axes.
bool SnesHostPadBindingDown(int32_t code, uint32_t buttons, const int16_t axes[6]);
void FrameBlendConfigure();

// ---------------------------------------------------------------------------
// Main loop state
// ---------------------------------------------------------------------------
extern bool g_reset_clock;            // the pacing clock restarts at the next step
extern bool g_overlay_modal;          // a modal overlay owns the screen
extern bool g_open_launcher_hotkey;
extern bool g_rewind_hotkey;
extern bool g_savestate_menu_hotkey;
extern bool g_state_menu_pad_hotkey;
extern bool g_new_ppu;

// ---------------------------------------------------------------------------
// Presentation
// ---------------------------------------------------------------------------
#include "host/pending_present.h"
#include "host/host_gl.h"

// ---------------------------------------------------------------------------
// Launcher hand-off (live settings)
// ---------------------------------------------------------------------------
void didediroro_set_vsync(int mode);

// ---------------------------------------------------------------------------
// In-game features
// ---------------------------------------------------------------------------
bool keybinds_binding_down(const uint8_t *keyboard, uint32_t mouse_buttons, int32_t code);
uint32_t keybinds_mouse_event(uint32_t mouse_buttons, uint32_t window_id, const SDL_Event *event);
uint16_t keybinds_read_player_desktop(const uint8_t *keyboard, uint32_t mouse_buttons, int player);
void snes_osd_toggle_fps();
void snes_osd_note_volume(int volume);

// ---------------------------------------------------------------------------
// Diagnostics
// ---------------------------------------------------------------------------
// Real now: diagnostics/state_dump.h.
#include "diagnostics/state_dump.h"
