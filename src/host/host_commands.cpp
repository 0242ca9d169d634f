// Commands and device events.
//
// Sections: input words / commands / keyboard / gamepad buttons and axes /
// device events / per-iteration polls / window hit test and scale / PPM.
//
// Gamepad presses remember the command they started per button, so a
// release always ends what its press began even when the bindings or the
// held combination changed in between.
#include "host/host_commands.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "host/config.h"
#include "host/host_descriptor.h"
#include "host/host_local.h"
#include "host/host_renderer.h"
#include "host/host_neighbours.h"
#include "machine/audio_lock.h"
#include "machine/joypad.h"
#include "machine/save_slots.h"
#include "machine/neighbours.h"
#include "host/host_loop.h"
#include "host/host_services.h"
#include "host/host_gl.h"
#include "diagnostics/state_dump.h"
#include "platform/fs.h"
#include "util/atomic_file.h"

// The values are a permutation of 0..11, so no two row entries share a pad bit. Entry 4 (Select)
// gives bit 2 and entry 7 (B) gives bit 0.
const uint8_t kKbdRemap[12] = {4, 5, 6, 7, 2, 3, 8, 0, 9, 1, 10, 11};

uint32_t g_input_state;
uint32_t g_pad_buttons;
// The three seat arrays are indexed by zero-based player, so player 3 is entry 2; the code here
// fills entries 2..7. The poll rebuilds g_seat_keys, while g_seat_keymap and g_seat_pad change on
// press and release.
uint16_t g_seat_keys[8];
uint16_t g_seat_keymap[8];
uint16_t g_seat_pad[8];
uint32_t g_mouse_buttons;
bool g_turbo;
bool g_config_dirty;
bool g_cursor = true;

namespace {

// These bits lie below bit 8, so a combination of two directions still fits the uint8_t that
// PadStickDirection returns.
constexpr uint32_t kPadUp = 1u << 4, kPadDown = 1u << 5, kPadLeft = 1u << 6, kPadRight = 1u << 7;
constexpr int kTriggerPress = 16000, kTriggerRelease = 12000;
constexpr uint32_t kScreenshotGapMs = 500;
constexpr int kBorder = 20;  // hit-test resize band in window pixels

uint64_t s_last_screenshot_ms;
// Tells a real last request from the initial 0. Without it, a first key request 200 ms after the
// clock's zero would look too soon.
bool s_screenshot_taken;
uint64_t (*s_now_ms)() = SDL_GetTicks64;
// Armed means the binding has been seen released since the last reset; was_held is the previous
// poll's reading, used to find a new press.
bool s_menu_pad_armed, s_menu_pad_was_held;
// Keys whose press fired a hotkey (scancodes): the hotkey's while held, so
// the keyboard bindings do not press their pad buttons too (Ctrl+Down is
// the window's, not the game's Down).  Cleared on the key's release, and by
// the poll once the key reads up, so a release missed while the window had
// no focus does not keep the key from the game.
uint8_t s_hotkey_keys[SDL_NUM_SCANCODES];
// Spares HostGameKeyboard its scan when no key is marked. It may stay true after the last marked
// key is released, until the next scan recomputes it.
bool s_any_hotkey_key;

// Pad bit of command id 1..24 in the players 1-2 word; 0 for other ids.
uint32_t player12_bit(int id) {
  // Entry 4 (Select) is 1 << 2 for player 1 and 1 << 14 for player 2. The result is never 0 for a
  // pad command, so callers use 0 as "not one of these".
  if (id >= kCmd_Controls && id < kCmd_Controls + 12) return 1u << kKbdRemap[id - kCmd_Controls];
  if (id >= kCmd_ControlsP2 && id < kCmd_ControlsP2 + 12) return 1u << (12 + kKbdRemap[id - kCmd_ControlsP2]);
  return 0;
}

// 72 ids are six players, 3 to 8, with 12 row entries each.
bool is_seat_cmd(int id) { return id >= kCmd_ControlsP3 && id < kCmd_ControlsP3 + 72; }

void set_bits(uint32_t *word, uint32_t bits, bool on) { *word = on ? (*word | bits) : (*word & ~bits); }

// The id must have passed is_seat_cmd, or the indexes leave their arrays. With k = 17, the word is
// 2 + 17 / 12 = 3 (player 4) and the entry is 17 % 12 = 5 (Start), which is bit 3.
void set_seat_bit(uint16_t *words, int id, bool on) {
  int k = id - kCmd_ControlsP3;
  uint16_t bit = uint16_t(1u << kKbdRemap[k % 12]);
  uint16_t &w = words[2 + k / 12];
  w = on ? uint16_t(w | bit) : uint16_t(w & ~bit);
}

void change_volume(int step) {
  int v = g_config.volume + step;
  v = v < 0 ? 0 : v > 100 ? 100 : v;
  g_config.volume = v;
  g_config_dirty = true;
  // The audio thread reads the gain under the audio lock.
  RtlAudioMutexLock();
  // Scales 0..100 percent to a gain of 0..128, rounded to nearest: 55 gives (7040 + 50) / 100 =
  // 70, and 100 gives exactly 128.
  g_sdl_audio_mixer_volume = (v * 128 + 50) / 100;
  RtlAudioMutexUnlock();
  snes_osd_note_volume(v);
}

// A source configured for the player decides alone, with 2 meaning the gamepad; enable_gamepad
// counts just when there is no such setting.
bool player_uses_gamepad(int player) {
  return ConfigHasPlayerSource(player) ? g_config.source[player] == 2 : g_config.enable_gamepad[player] != 0;
}

// An empty seat holds instance id -1. The test for >= 0 keeps an event that carries -1 from
// matching an empty seat.
int seat_of_instance(int32_t id) {
  for (int i = 0; i < kHostGamepadSeats; i++)
    if (g_gamepad[i].instance_id >= 0 && g_gamepad[i].instance_id == id) return i;
  return -1;
}

// Ends every command a held button started, then empties the seat.
void release_seat(int seat) {
  HostGamepadSeat &s = g_gamepad[seat];
  // The releases must run before the memset, because HandleGamepadInput reads both the held bit
  // and the remembered command from the seat. Bits 15 and 16 are the triggers.
  for (int b = 0; b < 17; b++)
    if ((s.held >> b) & 1 && s.cmd[b]) HandleGamepadInput(seat, b, false);
  memset(&s, 0, sizeof s);
  // Zero is a valid SDL instance id, so the cleared seat has to be marked empty explicitly.
  s.instance_id = -1;
}

void update_cursor_by_hover() {
  if (!g_window) return;
  bool show = true;
  // The cursor hides just when no overlay is modal and the window has both keyboard focus and the
  // mouse. SDL is called only on a change, since this runs for every event.
  if (!g_overlay_modal && SDL_GetKeyboardFocus() == g_window) show = SDL_GetMouseFocus() != g_window;
  if (show != g_cursor) {
    SDL_ShowCursor(show ? SDL_ENABLE : SDL_DISABLE);
    g_cursor = show;
  }
}

}  // namespace

// --- Commands ------------------------------------------------------------------------

void HostAfterStateChange() {
  if (g_game && g_game->on_state_loaded) g_game->on_state_loaded();
  if (g_blend) ovrane_frame_blend_reset(g_blend);
  g_blend_frame = 0;
  g_reset_clock = true;
}

HostScreenshotRequest HostRequestScreenshot(HostScreenshotAsker asker) {
  // The gap holds even after a refused request, so a held or bouncing key
  // cannot flood the console.
  uint64_t now = s_now_ms();
  // Returning before the time is stored keeps the gap measured from the last request that got
  // through. After one at 1000 ms, keys at 1200 and 1400 are refused and one at 1500 passes; the
  // refused ones do not push the end of the gap back.
  if (asker == kScreenshotByKey && s_screenshot_taken && now - s_last_screenshot_ms < kScreenshotGapMs)
    return kScreenshotTooSoon;
  s_screenshot_taken = true;
  s_last_screenshot_ms = now;
  if (g_config.output_method == 2) {
    OpenGLRenderer_RequestScreenshot();
    return kScreenshotRequested;
  }
  fprintf(stderr, "Screenshots require %s in config.ini (shaders share the same limitation).\n",
          RendererOpenGlSetting());
  return kScreenshotNeedsOpenGl;
}

// Pad bits and turbo follow both press and release, so they are handled first. Everything past the
// check of pressed acts on the press alone, and a release reaching it does nothing.
void HandleCommand(int id, bool pressed) {
  if (uint32_t bit = player12_bit(id)) {
    set_bits(&g_input_state, bit, pressed);
    return;
  }
  if (is_seat_cmd(id)) {
    set_seat_bit(g_seat_keymap, id, pressed);
    return;
  }
  if (id == kCmd_Turbo) {
    g_turbo = pressed;
    return;
  }
  if (!pressed) return;
  // A slot key tells what it did on screen as the save-state browser does;
  // an empty slot or a failure is told by the browser's own calls.
  if (id >= kCmd_Load && id < kCmd_Load + 20) {
    const int slot = id - kCmd_Load;
    // The follow-up runs only after a successful read, so a failed load leaves the frame blend and
    // the pacing clock undisturbed.
    if (snes_savestate_menu_read_slot(slot, 1)) {
      HostAfterStateChange();
      snes_savestate_menu_tell_done(slot, 1);
    }
    return;
  }
  if (id >= kCmd_Save && id < kCmd_Save + 20) {
    const int slot = id - kCmd_Save;
    if (snes_savestate_menu_write_slot(slot)) snes_savestate_menu_tell_done(slot, 0);
    return;
  }
  switch (id) {
    case kCmd_Fullscreen:
      // The flag is flipped first, and the SDL mode and the stored setting are both derived from
      // it, so they agree even when there is no window yet.
      g_win_flags ^= kHostWinFullscreen;
      if (g_window) SDL_SetWindowFullscreen(g_window, (g_win_flags & kHostWinFullscreen) ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0);
      UpdateCursorForFocus();
      g_config.fullscreen = (g_win_flags & kHostWinFullscreen) ? 1 : 0;
      g_config_dirty = true;
      break;
    case kCmd_Reset:
      host_report_breadcrumb("console reset");
      RtlReset(1);
      // A reset replaces the machine state just as a load does, so the game's hook, the blend and
      // the pacing need the same fresh start.
      HostAfterStateChange();
      break;
    case kCmd_Pause:
      g_paused = !g_paused;
      g_pause_dimmed = false;
      break;
    case kCmd_PauseDimmed:
      // This toggles the same pause as the plain command, so it also ends a pause begun without
      // dimming. The dim flag copies the new pause state, and the dimmed picture is presented only
      // on entering the pause.
      g_paused = !g_paused;
      g_pause_dimmed = g_paused;
      if (g_paused) HostPresentPauseDim();
      break;
    case kCmd_WindowBigger:
      ChangeWindowScale(1);
      break;
    case kCmd_WindowSmaller:
      ChangeWindowScale(-1);
      break;
    case kCmd_DisplayPerf:
      snes_osd_toggle_fps();
      break;
    case kCmd_ToggleRenderer:
      g_ppu_render_flags ^= 1;
      g_config.new_renderer = uint8_t(g_ppu_render_flags & 1);
      // An active widescreen keeps g_new_ppu on whatever the toggled bit says; the bit and the
      // setting still change.
      g_new_ppu = (g_ppu_render_flags & 1) || g_ws_active;
      printf("New renderer = %x\n", g_ppu_render_flags & 1);
      break;
    case kCmd_ToggleWidescreen:
      printf("Widescreen is a per-title presentation setting; see the launcher's Mods page.\n");
      break;
    case kCmd_VolumeUp:
      change_volume(5);
      break;
    case kCmd_VolumeDown:
      change_volume(-5);
      break;
    case kCmd_SaveStateMenu:
      // Like the rewind and launcher commands, this raises a request flag and does not open
      // anything from inside the event handler.
      g_savestate_menu_hotkey = true;
      break;
    case kCmd_Rewind:
      g_rewind_hotkey = true;
      break;
    case kCmd_Screenshot:
      HostRequestScreenshot(kScreenshotByKey);
      break;
    case kCmd_OpenLauncher:
      if (g_game && g_game->in_game_launcher) g_open_launcher_hotkey = true;
      break;
    case kCmd_ToggleVSync:
      // Any nonzero setting counts as on, so the toggle turns it off, and 0 turns it on.
      didediroro_set_vsync(g_config.vsync == 0);
      break;
    case kCmd_ToggleFrameBlend:
      g_config.frame_blend ^= 1;
      g_config_dirty = true;
      FrameBlendConfigure();
      break;
    case kCmd_ToggleRunAhead: {
      int v = g_config.run_ahead + 1;
      g_config.run_ahead = v < 0 ? 0 : v;
      g_config_dirty = true;
      snes_runahead_set_frames(g_config.run_ahead);
      break;
    }
    default:
      break;
  }
}

// --- Keyboard ------------------------------------------------------------------------

void HandleInput(int32_t keycode, uint16_t modifiers, bool down) {
  int cmd = FindCmdForSdlKey(keycode, modifiers);
  if (cmd != 0) HandleCommand(cmd, down);
}

namespace {

// Turbo is not a pad command, so a key bound to it is kept from the game's keyboard bindings while
// held, like any other hotkey.
bool is_pad_cmd(int id) { return player12_bit(id) != 0 || is_seat_cmd(id); }

// Commands that step a value act again while their key repeats; every other
// command (a toggle, a load, a save, a reset) acts once per press, so a key
// held a little long does not undo or repeat what it did.
bool repeats_while_held(int id) {
  return id == kCmd_VolumeUp || id == kCmd_VolumeDown || id == kCmd_WindowBigger || id == kCmd_WindowSmaller;
}

}  // namespace

void HandleKeyEvent(const SDL_KeyboardEvent &key) {
  const bool down = key.type == SDL_KEYDOWN;
  const int code = int(key.keysym.scancode);
  const bool known = code > 0 && code < SDL_NUM_SCANCODES;
  // The mark is cleared by scancode before the command lookup, because the release may find no
  // command. If Ctrl+Down is let go Ctrl first, the Down release arrives without the modifier.
  if (!down && known) s_hotkey_keys[code] = 0;
  const int cmd = FindCmdForSdlKey(key.keysym.sym, key.keysym.mod);
  if (cmd == 0) return;
  if (down && !is_pad_cmd(cmd)) {
    if (known) {
      s_hotkey_keys[code] = 1;
      s_any_hotkey_key = true;
    }
    // A repeat is dropped after the key is marked, so a held hotkey stays hidden from the game.
    // Repeats of pad commands pass through harmlessly, since setting a set bit changes nothing.
    if (key.repeat && !repeats_while_held(cmd)) return;
  }
  HandleCommand(cmd, down);
}

const uint8_t *HostGameKeyboard(const uint8_t *keyboard) {
  if (!keyboard || !s_any_hotkey_key) return keyboard;
  // The returned copy lives in this static buffer and is overwritten by the next call that copies,
  // so callers must not keep the pointer. The input must hold SDL_NUM_SCANCODES bytes.
  static uint8_t s_game_keys[SDL_NUM_SCANCODES];
  memcpy(s_game_keys, keyboard, sizeof s_game_keys);
  bool any = false;
  for (int i = 0; i < SDL_NUM_SCANCODES; i++) {
    if (!s_hotkey_keys[i]) continue;
    if (!keyboard[i]) {
      s_hotkey_keys[i] = 0;
      continue;
    }
    s_game_keys[i] = 0;
    any = true;
  }
  s_any_hotkey_key = any;
  return s_game_keys;
}

// --- Gamepad buttons and axes ------------------------------------------------------------

void HandleGamepadInput(int seat, int button, bool down) {
  if (seat < 0 || seat >= kHostGamepadSeats || button < 0 || button > 16) return;
  HostGamepadSeat &s = g_gamepad[seat];
  uint32_t bit = 1u << button;
  // A press of a held button or a release of a free one is dropped here. The XOR below depends on
  // it, and so do the triggers, which report on every axis event.
  if (((s.held & bit) != 0) == down) return;
  s.held ^= bit;
  int cmd;
  if (down) {
    // The held mask already includes this button, so the lookup sees the whole combination. The
    // result is stored even when it is 0, which makes the matching release do nothing.
    cmd = FindCmdForGamepadButton(button + kPadSlotsPerSeat * s.player_index, s.held);
    s.cmd[button] = uint16_t(cmd);
  } else {
    cmd = s.cmd[button];
  }
  if (cmd == 0) return;
  // Pad bits go to the gamepad words instead of through HandleCommand, whose keyboard word the
  // poll overwrites. They are updated under a modal overlay too, while other commands are dropped
  // there.
  if (uint32_t b = player12_bit(cmd)) set_bits(&g_pad_buttons, b, down);
  else if (is_seat_cmd(cmd)) set_seat_bit(g_seat_pad, cmd, down);
  else if (!g_overlay_modal) HandleCommand(cmd, down);
}

uint8_t PadStickDirection(int x, int y, int deadzone) {
  // 64-bit arithmetic is needed: a stick at -32768 on both axes gives 2^31, which overflows a
  // 32-bit int.
  int64_t r2 = int64_t(x) * x + int64_t(y) * y;
  if (r2 < int64_t(deadzone) * deadzone) return 0;
  // A rational approximation of atan2 in units of 1/256 turn: no libm call
  // per axis event, and the sector edges land within a degree of
  // 22.5 + k * 45 degrees.
  double fx = x, fy = y;
  double t = fx * fy * 0.596227;
  if (t < 0) t = -t;
  // r runs from 0 on the x axis to 1 on the y axis, a quarter turn; on a diagonal it is 1.596 /
  // 3.192 = 0.5. The small constant keeps the divisor from being zero.
  double r = (fy * fy + t) / (fx * fx + fy * fy + 2 * t + 0.000001);
  if ((x < 0) != (y < 0)) r = -r;
  // q is the base of the quadrant in quarter turns, and the sign of r measures away from it. Full
  // up has x = 0 and y < 0, so q + r = 4 - 1 = 3 and the angle is 192.
  double q = x < 0 ? 2 : y < 0 ? 4 : 0;
  int angle = int((q + r) * 64 + 0.5);
  // Of the 80, 64 turns the circle so that Up is sector 0, and 16 is half a sector, which centres
  // each sector on its direction. Right: angle 0, 80 / 32 = 2. Down: 64, 144 / 32 = 4. Up: 192,
  // 272 wraps to 16, sector 0.
  int sector = ((angle + 80) % 256 + 256) % 256 / 32 % 8;
  static const uint8_t kSectorBits[8] = {kPadUp,  kPadUp | kPadRight,  kPadRight, kPadDown | kPadRight,
                                         kPadDown, kPadDown | kPadLeft, kPadLeft,  kPadUp | kPadLeft};
  return kSectorBits[sector];
}

void HandleGamepadAxisInput(int seat, int axis, int value) {
  if (seat < 0 || seat >= kHostGamepadSeats) return;
  HostGamepadSeat &s = g_gamepad[seat];
  switch (axis) {
    case SDL_CONTROLLER_AXIS_LEFTX:
    case SDL_CONTROLLER_AXIS_LEFTY:
      (axis == SDL_CONTROLLER_AXIS_LEFTX ? s.left_x : s.left_y) = int16_t(value);
      // An event carries one axis, so the direction is worked out from the new value and the last
      // one stored for the other axis.
      s.stick_dir = PadStickDirection(s.left_x, s.left_y, g_config.gamepad_deadzone);
      break;
    case SDL_CONTROLLER_AXIS_RIGHTX:
      s.right_x = int16_t(value);
      break;
    case SDL_CONTROLLER_AXIS_RIGHTY:
      s.right_y = int16_t(value);
      break;
    case SDL_CONTROLLER_AXIS_TRIGGERLEFT:
    case SDL_CONTROLLER_AXIS_TRIGGERRIGHT: {
      bool left = axis == SDL_CONTROLLER_AXIS_TRIGGERLEFT;
      (left ? s.left_trigger : s.right_trigger) = int16_t(value < 0 ? 0 : value);
      // Between the two thresholds the trigger keeps its state, so a
      // trigger resting near one edge does not chatter.
      int button = left ? kPadButtonLeftTrigger : kPadButtonRightTrigger;
      // Coming from rest, 14000 does not press; after 16000 has pressed, 14000 keeps the button
      // held until the value falls below 12000.
      if (value >= kTriggerPress) HandleGamepadInput(seat, button, true);
      else if (value < kTriggerRelease) HandleGamepadInput(seat, button, false);
      break;
    }
    default:
      break;
  }
}

// --- Device events ----------------------------------------------------------------------

bool HandleDeviceEvent(const SDL_Event *ev) {
  if (g_window) {
    // Mouse and cursor bookkeeping comes before the switch so that it sees every event, including
    // those reported as not consumed.
    g_mouse_buttons = keybinds_mouse_event(g_mouse_buttons, SDL_GetWindowID(g_window), ev);
    update_cursor_by_hover();
  }
  switch (ev->type) {
    case SDL_JOYAXISMOTION: {
      int seat = seat_of_instance(ev->jaxis.which);
      // SDL also sends joystick events for a device opened as a game controller. Taking them for
      // raw seats only keeps each movement or press from being handled twice.
      if (seat >= 0 && g_gamepad[seat].raw) HandleGamepadAxisInput(seat, ev->jaxis.axis, ev->jaxis.value);
      return true;
    }
    case SDL_JOYBUTTONDOWN:
    case SDL_JOYBUTTONUP: {
      int seat = seat_of_instance(ev->jbutton.which);
      // Device buttons above 14 are ignored because 15 and 16 are the triggers, which are driven
      // from their axes.
      if (seat >= 0 && g_gamepad[seat].raw && ev->jbutton.button <= 14)
        HandleGamepadInput(seat, ev->jbutton.button, ev->type == SDL_JOYBUTTONDOWN);
      return true;
    }
    case SDL_JOYDEVICEADDED:
      // SDL announces every device as a joystick first; a gamepad is
      // opened by its own event, or it would be seated as a raw joystick.
      if (!SDL_IsGameController(ev->jdevice.which)) OpenOneJoystick(ev->jdevice.which);
      return true;
    case SDL_CONTROLLERDEVICEADDED:
      // In an added event, which is a device index; in the removed events it is an instance id,
      // which is why those look up a seat.
      OpenOneGamepad(ev->cdevice.which);
      return true;
    case SDL_JOYDEVICEREMOVED: {
      int seat = seat_of_instance(ev->jdevice.which);
      if (seat >= 0 && g_gamepad[seat].raw) {
        // The pointer must be taken before release_seat, which zeroes the seat. The held commands
        // are then ended before the device is closed.
        SDL_Joystick *joy = g_gamepad[seat].joystick;
        release_seat(seat);
        if (joy) SDL_JoystickClose(joy);
      }
      return true;
    }
    case SDL_CONTROLLERAXISMOTION: {
      int seat = seat_of_instance(ev->caxis.which);
      if (seat >= 0) HandleGamepadAxisInput(seat, ev->caxis.axis, ev->caxis.value);
      return true;
    }
    case SDL_CONTROLLERBUTTONDOWN:
    case SDL_CONTROLLERBUTTONUP: {
      int seat = seat_of_instance(ev->cbutton.which);
      if (seat >= 0 && ev->cbutton.button <= 14)
        HandleGamepadInput(seat, ev->cbutton.button, ev->type == SDL_CONTROLLERBUTTONDOWN);
      return true;
    }
    case SDL_CONTROLLERDEVICEREMOVED: {
      int seat = seat_of_instance(ev->cdevice.which);
      // A raw seat is left to the joystick removal event, which has the handle to close.
      if (seat >= 0 && !g_gamepad[seat].raw) {
        release_seat(seat);
        if (SDL_GameController *pad = SDL_GameControllerFromInstanceID(ev->cdevice.which)) SDL_GameControllerClose(pad);
      }
      return true;
    }
    default:
      return false;
  }
}

// --- Per-iteration polls ------------------------------------------------------------------

void PollLocalControls(const uint8_t *keyboard) {
  // Keys held for a hotkey are masked out here, before any player's bindings are read.
  keyboard = HostGameKeyboard(keyboard);
  uint32_t word = 0;
  if (g_config.source[0] == 1) word = keybinds_read_player_desktop(keyboard, g_mouse_buttons, 1);
  if (g_config.source[1] == 1) word |= uint32_t(keybinds_read_player_desktop(keyboard, g_mouse_buttons, 2)) << 12;
  // The whole word is replaced, so a released key needs no clearing, and bits HandleCommand set in
  // it last until this poll. Player 2's bits were shifted up by 12.
  g_input_state = word;
  for (int p = 2; p < 8; p++)
    g_seat_keys[p] = g_config.source[p] == 1 ? keybinds_read_player_desktop(keyboard, g_mouse_buttons, p + 1) : 0;
}

void StateMenuPadPoll() {
  if (!g_game || !g_game->state_menu_pad) return;
  uint32_t buttons = 0;
  int16_t axes[6] = {};
  const HostGamepadSeat &s = g_gamepad[0];
  // Without a gamepad in seat 0 the buttons and axes stay zero, so the binding is tested against
  // an untouched pad.
  if (player_uses_gamepad(0) && s.instance_id >= 0) {
    if (s.raw) {
      // Keeps buttons 0..14 and drops the two trigger bits; the triggers are judged by their axis
      // values instead.
      buttons = s.held & 0x7FFF;
      for (int a = 0; a < 6; a++) axes[a] = s.joystick ? SDL_JoystickGetAxis(s.joystick, a) : 0;
    } else if (SDL_GameController *pad = SDL_GameControllerFromInstanceID(s.instance_id)) {
      for (int b = 0; b < SDL_CONTROLLER_BUTTON_MAX; b++)
        if (SDL_GameControllerGetButton(pad, SDL_GameControllerButton(b))) buttons |= 1u << b;
      for (int a = 0; a < 6; a++) axes[a] = SDL_GameControllerGetAxis(pad, SDL_GameControllerAxis(a));
    }
  }
  bool held = SnesHostPadBindingDown(g_config.save_state_menu_pad, buttons, axes);
  // If the binding is held right after a reset, nothing is requested. Its release arms the poll,
  // the next press raises one request, and was_held blocks more until it is let go.
  if (!held) s_menu_pad_armed = true;
  else if (s_menu_pad_armed && !s_menu_pad_was_held) g_state_menu_pad_hotkey = true;
  s_menu_pad_was_held = held;
}

void StateMenuPadReset() {
  s_menu_pad_armed = false;
  s_menu_pad_was_held = false;
}

void UpdateCursorForFocus() {
  if (!g_window) return;
  uint32_t focus = SDL_WINDOW_INPUT_FOCUS | SDL_WINDOW_MOUSE_FOCUS;
  // Both focus flags are required to hide the cursor. SDL is called even without a change, which
  // brings g_cursor back in line with what is shown.
  bool show = g_overlay_modal || (SDL_GetWindowFlags(g_window) & focus) != focus;
  SDL_ShowCursor(show ? SDL_ENABLE : SDL_DISABLE);
  g_cursor = show;
}

// --- Window hit test and scale --------------------------------------------------------------

SDL_HitTestResult HitTestCallback(SDL_Window *window, const SDL_Point *pt, void *) {
  // The order matters: fullscreen disables dragging and resizing, and then Ctrl makes the entire
  // window a drag handle, borders included.
  if (SDL_GetWindowFlags(window) & SDL_WINDOW_FULLSCREEN) return SDL_HITTEST_NORMAL;
  if (SDL_GetModState() & KMOD_CTRL) return SDL_HITTEST_DRAGGABLE;
  int w = 0, h = 0;
  SDL_GetWindowSize(window, &w, &h);
  // The top and bottom bands come first because they contain the corners. In a window 800 wide, x
  // = 790 and y = 5 is the top right corner, as 790 is not below 780.
  if (pt->y < kBorder) {
    if (pt->x < kBorder) return SDL_HITTEST_RESIZE_TOPLEFT;
    return pt->x < w - kBorder ? SDL_HITTEST_RESIZE_TOP : SDL_HITTEST_RESIZE_TOPRIGHT;
  }
  if (pt->y >= h - kBorder) {
    if (pt->x < kBorder) return SDL_HITTEST_RESIZE_BOTTOMLEFT;
    return pt->x < w - kBorder ? SDL_HITTEST_RESIZE_BOTTOM : SDL_HITTEST_RESIZE_BOTTOMRIGHT;
  }
  if (pt->x < kBorder) return SDL_HITTEST_RESIZE_LEFT;
  if (pt->x >= w - kBorder) return SDL_HITTEST_RESIZE_RIGHT;
  return SDL_HITTEST_NORMAL;
}

void ChangeWindowScale(int delta) {
  if (!g_window) return;
  uint32_t flags = SDL_GetWindowFlags(g_window);
  if (flags & (SDL_WINDOW_FULLSCREEN | SDL_WINDOW_MINIMIZED | SDL_WINDOW_MAXIMIZED)) return;
  int width = g_game && g_game->default_window_width ? g_game->default_window_width(g_snes_width)
                                                      : (g_snes_width * 5 + 2) / 4;
  int height = g_game && g_game->default_window_height ? g_game->default_window_height() : 240;
  // Both sizes are divisors below, so a zero from the game's hooks has to stop here.
  if (width < 1 || height < 1) return;
  SDL_Rect bounds;
  bool have_bounds = SDL_GetDisplayUsableBounds(SDL_GetWindowDisplayIndex(g_window), &bounds) == 0;
  int top = 31, left = 1, bottom = 1, right = 1;
  if (SDL_GetWindowBordersSize(g_window, &top, &left, &bottom, &right) != 0) {
    // The defaults are assigned again because the failed call may have overwritten them.
    top = 31;
    left = bottom = right = 1;
  }
  int largest = 10;
  if (have_bounds) {
    // Up to a quarter of the base width may hang over the usable area. With width 320, 1900 usable
    // pixels and borders of 1 + 1, (1900 + 80 - 2) / 320 gives 6, though 6 * 320 is 1920.
    int by_w = (bounds.w + width / 4 - left - right) / width;
    int by_h = (bounds.h + height / 4 - top - bottom) / height;
    largest = by_w < by_h ? by_w : by_h;
  }
  int scale = g_current_window_scale + delta;
  // The lower limit is applied last, so a display too small even for scale 1 (largest = 0) still
  // gets scale 1.
  if (scale > largest) scale = largest;
  if (scale < 1) scale = 1;
  g_current_window_scale = uint8_t(scale);
  int nw = width * scale, nh = height * scale;
  SDL_SetWindowSize(g_window, nw, nh);
  if (!have_bounds) {
    SDL_SetWindowPosition(g_window, SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED);
    return;
  }
  int mx = 0, my = 0;
  SDL_GetGlobalMouseState(&mx, &my);
  // The resized window is centred on the mouse pointer and then moved back into the usable area.
  int x = mx - nw / 2, y = my - nh / 2;
  int max_x = bounds.x + bounds.w - left - right - nw, max_y = bounds.y + bounds.h - top - bottom - nh;
  // The left and top limits are applied after the right and bottom ones, so they win when the
  // window is larger than the area, and its title bar stays on the display.
  if (x > max_x) x = max_x;
  if (x < bounds.x + left) x = bounds.x + left;
  if (y > max_y) y = max_y;
  if (y < bounds.y + top) y = bounds.y + top;
  SDL_SetWindowPosition(g_window, x, y);
}

// --- PPM ------------------------------------------------------------------------------

bool WritePpm(const char *path, const uint32_t *pixels, int pitch, int width, int height, uint32_t frame,
              bool announce) {
  char head[48];
  int head_len = snprintf(head, sizeof head, "P6\n%d %d\n255\n", width, height);
  size_t row_bytes = width > 0 ? size_t(width) * 3 : 0;
  // The full size is given when the file is begun: 256x224 has a 15-byte header and 172032 bytes
  // of pixels, 172047 in all. Negative dimensions count as 0.
  uint64_t size = uint64_t(head_len > 0 ? head_len : 0) + uint64_t(row_bytes) * uint64_t(height > 0 ? height : 0);
  // The picture takes its name only once it is whole, and never through a
  // link or into a pipe at the name.
  // errno stays the failure's for the caller, past the lines that tell it.
  AtomicFile *f = ovrane_atomic_file_begin_unsynced(path, size);
  if (!f) {
    const int err = errno;
    host_report_breadcrumb("screenshot: cannot open %s: %s", path, platform_fs_output_reason(err));
    errno = err;
    return false;
  }
  // One row per write: a call per pixel costs more than the conversion.
  uint8_t *rgb = static_cast<uint8_t *>(malloc(row_bytes ? row_bytes : 1));
  // Set beforehand so that a missing row buffer is reported as out of memory.
  errno = ENOMEM;
  bool ok = rgb != nullptr && head_len > 0 && ovrane_atomic_file_write(f, head, size_t(head_len));
  const uint8_t *row = reinterpret_cast<const uint8_t *>(pixels);
  // pitch is in bytes, since row is a byte pointer, and may exceed width * 4. The loop stops at
  // the first failed write.
  for (int y = 0; ok && y < height; y++, row += pitch) {
    const uint32_t *p = reinterpret_cast<const uint32_t *>(row);
    for (int x = 0; x < width; x++) {
      // PPM stores red, green, blue, so the pixel 0x00123456 is written as the bytes 12 34 56.
      rgb[3 * x] = uint8_t(p[x] >> 16);
      rgb[3 * x + 1] = uint8_t(p[x] >> 8);
      rgb[3 * x + 2] = uint8_t(p[x]);
    }
    ok = ovrane_atomic_file_write(f, rgb, row_bytes);
  }
  free(rgb);
  // The file handle is ended exactly once, by commit or by abort. A failed commit turns ok false
  // and is reported like a failed write.
  if (ok) ok = ovrane_atomic_file_commit(f);
  else ovrane_atomic_file_abort(f);
  const int err = errno;
  if (!ok) host_report_breadcrumb("screenshot: cannot write %s: %s", path, platform_fs_output_reason(err));
  else if (announce) host_report_breadcrumb("screenshot: wrote %s (%dx%d) at frame %u", path, width, height, frame);
  errno = err;
  return ok;
}

void HostCommandsSetClock(uint64_t (*now_ms)()) { s_now_ms = now_ms ? now_ms : SDL_GetTicks64; }

// The clock set through HostCommandsSetClock, the gamepad seats and the cursor state are left as
// they are; a test that changed them restores them itself.
void HostCommandsResetForTests() {
  g_input_state = g_pad_buttons = g_mouse_buttons = 0;
  memset(g_seat_keys, 0, sizeof g_seat_keys);
  memset(g_seat_keymap, 0, sizeof g_seat_keymap);
  memset(g_seat_pad, 0, sizeof g_seat_pad);
  g_turbo = g_config_dirty = false;
  g_pause_dimmed = false;
  s_screenshot_taken = false;
  s_last_screenshot_ms = 0;
  s_menu_pad_armed = s_menu_pad_was_held = false;
  memset(s_hotkey_keys, 0, sizeof s_hotkey_keys);
  s_any_hotkey_key = false;
}
