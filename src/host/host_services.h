// Services the desktop host offers the rest of the program: controllers and
// their player seats, the pad gestures that open overlays, the test of a
// pad binding code, the frame-blend switch, the save-state browser's
// thumbnail source, the virtual-pad self-test and the crash hooks.
// Main thread only, except the crash hooks.
#pragma once

#include <cstdint>

struct _SDL_Joystick;

// One player seat.  Field order as the input handling reads it.
struct HostGamepadSeat {
  uint32_t held;              // buttons 0..16 (15, 16 = left and right trigger)
  int32_t instance_id;        // SDL joystick instance id, -1 = seat empty
  uint8_t raw;                // a plain joystick rather than an SDL gamepad
  uint8_t player_index;       // the seat's player (0..7)
  uint16_t cmd[17];           // command id remembered for each held button
  int16_t left_x, left_y, right_x, right_y, left_trigger, right_trigger;
  uint8_t stick_dir;          // pad bits 4-7 (Up, Down, Left, Right) from the left stick
  _SDL_Joystick *joystick;    // the raw joystick's handle; null for a gamepad
};

enum { kHostGamepadSeats = 8 };
extern HostGamepadSeat g_gamepad[kHostGamepadSeats];
// Instance id + 1 the launcher chose for each seat; 0 = none.
extern int32_t g_seat_instance[kHostGamepadSeats];
// The virtual joystick of the overlay self-test, or null.
extern _SDL_Joystick *g_selftest_pad;

// Empties every seat (instance id -1).
void HostGamepadSeatsClear();
// Lists the joysticks and opens each (start-up and tests).
void OpenAllGamepads();
// A device by its SDL device index: a gamepad takes a seat, anything SDL
// does not know as a gamepad goes to OpenOneJoystick.
void OpenOneGamepad(int device_index);
void OpenOneJoystick(int device_index);
// Seat of an instance id, -1 when no seat holds it.
int HostSeatOfInstance(int32_t instance_id);
// Seat s's pad as the binding test reads it: held buttons and six axes
// (zeros without a device).  A raw joystick gives its low 15 buttons.
void HostSeatPadState(int seat, uint32_t *buttons, int16_t axes[6]);

// A pad gesture: SNES buttons (bits 0..11: B, Y, Select, Start, Up, Down,
// Left, Right, A, X, L, R) and extra gamepad buttons (SDL button numbers:
// Guide bit 5, left stick bit 7, right stick bit 8) held together.
struct HostPadGesture {
  uint16_t buttons;
  uint32_t extra;
  uint8_t enabled;
  uint8_t armed;    // released since it last fired
  uint8_t latched;  // fired and not yet released
};
extern HostPadGesture g_rewind_gesture, g_launcher_gesture;

// Configured text (empty = the default), "none" disables; an unusable text
// falls back to the default.
void PadGestureConfigure(HostPadGesture *gesture, const char *configured, const char *fallback, const char *log_name,
                         const char *key_name);
// Number of names read, -1 for an unknown name.
int PadGestureParse(const char *text, HostPadGesture *gesture, uint32_t *extra, const char *log_name,
                    const char *key_name);
// True once when the gesture becomes complete (SNES buttons in `input`,
// extra buttons in `raw_held`); it re-arms when no longer complete.
bool PadGestureFired(HostPadGesture *gesture, uint32_t input, uint32_t raw_held);

// Whether a pad binding code is held: 1..32 a button, 100..111 a stick
// direction past half way, above 1,000 a mask of buttons held together.
bool SnesHostPadBindingDown(int32_t code, uint32_t held, const int16_t axes[6]);

// Creates the blend state (g_blend) when FrameBlend is on; resets it.
void FrameBlendConfigure();

// Thumbnail of the current picture for the save-state browser.
int ComposeStateThumbnail(uint32_t *pixels, int capacity, int *width, int *height);

// The overlay self-test on the virtual pad.
bool HostSelftestPadAttach();  // start-up: "OVERLAY_SELFTEST_PAD" >= 0
void OverlaySelftestPadMainTick(uint32_t frame);
// Inside an overlay's pump loop: drives the pad by pump number; true when
// the overlay must be closed (it did not close from the pad in time).
bool HostSelftestPadOverlayPump(uint32_t pump, bool filmstrip);
void HostSelftestNoteOverlay(bool filmstrip);  // an overlay opened
// The game's pad word before and after the browser's input guard: buttons
// held back show that navigation held over the close did not reach the game.
void HostSelftestNoteGuestFilter(uint32_t input, uint32_t passed);
extern bool g_selftest_failed;
extern int32_t g_selftest_pad_start;  // frame of the pad self-test, -1 = off

// Crash hooks: the fatal-signal handler and the exit hook; SIGXFSZ is
// ignored, so a file-size limit fails a write instead of ending the process.
void HostInstallCrashHooks();
// SIGPIPE and SIGXFSZ ignored, so such a write fails as a write; the first
// thing the desktop main does (and part of HostInstallCrashHooks).
void HostIgnoreWriteSignals();
