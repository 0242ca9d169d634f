// Commands and device events: everything the player does becomes SNES pad
// bits or a host command (save, load, fullscreen, pause, volume, ...).  This
// module turns keyboard events, gamepad buttons and axes, device hot-plug
// and the per-iteration keyboard poll into those, applies the commands, and
// owns the window's hit test and scaling and the PPM screenshot writer.
//
// Pad words use the SNES order: bit 0 B, 1 Y, 2 Select, 3 Start, 4 Up,
// 5 Down, 6 Left, 7 Right, 8 A, 9 X, 10 L, 11 R; player 1 in bits 0..11 and
// player 2 in bits 12..23 of the 32-bit words, players 3..8 in one 16-bit
// word per seat.  Everything runs on the main thread.
#pragma once

#include <SDL.h>

#include <cstdint>

// Pad bit of each Controls row entry (Up, Down, Left, Right, Select, Start,
// A, B, X, Y, L, R).
extern const uint8_t kKbdRemap[12];

// Input words (file-level state of the host).
extern uint32_t g_input_state;     // keyboard, players 1-2
extern uint32_t g_pad_buttons;     // gamepads, players 1-2
extern uint16_t g_seat_keys[8];    // keyboard bindings file, players 3-8
extern uint16_t g_seat_keymap[8];  // [KeyMap] Controls rows, players 3-8
extern uint16_t g_seat_pad[8];     // gamepads, players 3-8
extern uint32_t g_mouse_buttons;   // mouse buttons held in the window (bits 0..4)
extern bool g_turbo;
extern bool g_config_dirty;        // a setting changed: config.ini is rewritten at shutdown
extern bool g_cursor;              // cursor shown

// After the machine state was replaced (load, reset): the game's hook, a
// fresh frame blend and a new pacing start.
void HostAfterStateChange();

// The Screenshot command: the OpenGL presenter takes the picture at its
// next presentation; with another presenter nothing is taken, nor from a
// key less than half a second after the last request.  A script's step is
// counted, not bounced, so it is never held to that gap (which would make
// its outcome depend on the machine's speed); it still starts the gap for
// a key.
enum HostScreenshotRequest { kScreenshotRequested, kScreenshotTooSoon, kScreenshotNeedsOpenGl };
enum HostScreenshotAsker { kScreenshotByKey, kScreenshotByScript };
HostScreenshotRequest HostRequestScreenshot(HostScreenshotAsker asker);

// Applies one command id (press or release); unknown ids do nothing.
void HandleCommand(int id, bool pressed);
// A key event: its command through the [KeyMap] table.
void HandleInput(int32_t keycode, uint16_t modifiers, bool down);
// The loop's key event: as HandleInput, and a key whose press fired a
// hotkey (any command but a pad button) is the hotkey's until it is let go:
// HostGameKeyboard reads it as up.  A repeat acts again only for the
// commands that step a value (volume, window scale).
void HandleKeyEvent(const SDL_KeyboardEvent &key);
// The keyboard state as the game's bindings see it: SDL's array with the
// keys held for a hotkey read as up (a copy; the argument itself when none
// is held).  Null stays null.
const uint8_t *HostGameKeyboard(const uint8_t *keyboard);
// Gamepad button (0..16; 15, 16 the triggers) and axis input of a seat.
void HandleGamepadInput(int seat, int button, bool down);
void HandleGamepadAxisInput(int seat, int axis, int value);
// Device and mouse bookkeeping for every event; true when the event was a
// joystick or gamepad event (consumed).
bool HandleDeviceEvent(const SDL_Event *event);
// Rebuilds the keyboard pad words from the keyboard bindings once per
// iteration (keyboard: SDL's state array, read through HostGameKeyboard).
void PollLocalControls(const uint8_t *keyboard);
// The save-state-menu pad binding: requests the browser on a new press.
void StateMenuPadPoll();
// Back to the start-up state (a newly stored binding must first be seen
// released before it opens the browser).
void StateMenuPadReset();

// Pad bits 4..7 of a stick position quantised to eight sectors (SDL's Y
// grows downwards); 0 inside the deadzone.
uint8_t PadStickDirection(int x, int y, int deadzone);

// Shows or hides the cursor: hidden while no overlay is modal and the
// window has keyboard and mouse focus.
void UpdateCursorForFocus();

SDL_HitTestResult HitTestCallback(SDL_Window *window, const SDL_Point *point, void *data);
void ChangeWindowScale(int delta);

// Binary PPM of a 0x00RRGGBB picture; failures are reported by breadcrumb.
// True when the whole file was written.
bool WritePpm(const char *path, const uint32_t *pixels, int pitch, int width, int height, uint32_t frame,
              bool announce);

// Forgets every input word and the command state (for tests).
void HostCommandsResetForTests();
// The clock (milliseconds) of the screenshot requests' gap; tests replace
// it to step the gap exactly.  Null restores SDL's.
void HostCommandsSetClock(uint64_t (*now_ms)());
