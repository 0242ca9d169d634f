// The event side of binding capture (see launcher_capture.h): which pad a
// capture listens to, what each SDL event does to a running capture, and
// the text of a gamepad code.
#include <SDL.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "launcher/launcher_capture.h"
#include "launcher/launcher_gamepad.h"
#include "launcher/launcher_model.h"

namespace {

// Turns SDL events into stored bindings while a key, pad, hotkey or camera capture is running.
// try_capture is the entry: key presses go to KeyDown, which serves every kind of capture, and
// other events reach a handler only for a binding capture, chosen by capture_pad and
// capture_shortcut. Depending on the profile and on capture_shortcut, the value goes to the model,
// to the binding files or to both, and then the capture ends or moves on to the next row. The
// label functions turn the model's pad codes back into text.
constexpr int kStickThreshold = 20000;
// SDL2 scancodes stay below 512, so mouse codes cannot collide with keys: the left button, 1,
// becomes 513.
constexpr int kMouseCodeBase = 512;

bool IsProfile(const LauncherModel *m, const char *id) {
  return m->profile && m->profile->id && strcmp(m->profile->id, id) == 0;
}

// Profiles whose rows hold a second key.
int KeySlots(const LauncherModel *m) {
  static const char *const kTwoSlots[] = {"psx", "ps2", "gb", "gbc", "n64"};
  for (const char *id : kTwoSlots)
    if (IsProfile(m, id)) return 2;
  return 1;
}

// These consoles bind per pad, so a capture without its pad hears nothing.
bool PadFiltered(const LauncherModel *m) { return IsProfile(m, "psx") || IsProfile(m, "n64") || IsProfile(m, "gba"); }

int ConfigPlayer(const LauncherModel *m) {
  return m->config_player < 0 ? 0 : m->config_player > 7 ? 7 : m->config_player;
}

// Stores 1-based players.
int StorePlayer(const LauncherModel *m) { return ConfigPlayer(m) + 1; }

// Bindings the host keeps in the settings block, except the PlayStation's,
// whose binding files are written even then.
bool ModelHeld(const LauncherModel *m) { return m->desc.per_player_bindings && !IsProfile(m, "psx"); }

int BitCount(uint32_t v) {
  int n = 0;
  for (; v; v &= v - 1) n++;
  return n;
}

void EndEveryCapture(LauncherModel *m) {
  launcher_model_cancel_capture(m);
  launcher_model_cancel_hk_capture(m);
  launcher_model_cancel_camera_capture(m);
}

// A value was stored: the next row of a Map All run, else the end.
bool Finish(LauncherModel *m) {
  if (m->capture_map_all && !m->capture_shortcut)
    launcher_model_map_all_advance(m);
  else
    launcher_model_cancel_capture(m);
  return true;
}

// Unbound differs by target: code 0 for keys and for pad codes in the model, but kind 0 with code
// -1 for an N64 field. The pad branch returns early so that the keyboard binding of the same row
// is kept.
void ClearBinding(LauncherModel *m) {
  int player = StorePlayer(m), row = m->capture_index, slot = m->capture_slot;
  if (m->capture_pad) {
    if (ModelHeld(m) || m->capture_shortcut)
      launcher_model_set_captured_pad(m, 0);
    else
      launcher_binds_set_pad_button_slot(m, player, row, slot, 0, 0, 0);
    return;
  }
  if (ModelHeld(m) || m->capture_shortcut) {
    launcher_model_set_captured_key(m, 0);
    if (m->capture_shortcut) launcher_binds_set_assist_key(m, row, 0);
  } else if (KeySlots(m) == 2) {
    if (IsProfile(m, "n64"))
      launcher_binds_set_field(m, player, row, slot, 0, -1);
    else
      launcher_binds_set_button_slot(m, player, row, slot, 0);
  } else {
    launcher_binds_set_button(m, player, row, 0);
  }
}

void StoreScancode(LauncherModel *m, int scancode) {
  int player = StorePlayer(m), row = m->capture_index, slot = m->capture_slot;
  if (ModelHeld(m) || m->capture_shortcut) {
    launcher_model_set_captured_key(m, scancode);
    if (m->capture_shortcut) launcher_binds_set_assist_key(m, row, scancode);
  } else if (KeySlots(m) == 2) {
    if (IsProfile(m, "n64"))
      launcher_binds_set_field(m, player, row, slot, 1, scancode);
    else
      launcher_binds_set_button_slot(m, player, row, slot, scancode);
  } else {
    launcher_binds_set_button(m, player, row, scancode);
  }
}

// Mouse buttons go to the binding files even when the host keeps the keys:
// the settings block has no mouse codes.
void StoreMouseButton(LauncherModel *m, int button) {
  int code = kMouseCodeBase + button;
  int player = StorePlayer(m), row = m->capture_index;
  if (m->capture_shortcut) {
    launcher_model_set_captured_key(m, code);
    launcher_binds_set_assist_key(m, row, code);
  } else if (KeySlots(m) == 2) {
    launcher_binds_set_button_slot(m, player, row, m->capture_slot, code);
  } else {
    launcher_binds_set_button(m, player, row, code);
  }
}

// Escape and Backspace are tested first and so can never be bound; a camera capture is served
// before the other kinds. A hotkey stores the layout-dependent keycode plus modifiers, while the
// others store the scancode, which names the physical key.
bool KeyDown(LauncherModel *m, const SDL_KeyboardEvent &key) {
  int keycode = key.keysym.sym;
  int scancode = key.keysym.scancode;
  if (keycode == SDLK_ESCAPE) {
    EndEveryCapture(m);
    return true;
  }
  if (keycode == SDLK_BACKSPACE) {
    // A held Backspace clears once, on the first press.
    if (key.repeat) return true;
    if (m->camera_capture_active) {
      launcher_binds_set_camera(m, m->camera_capture_index, 0);
      launcher_model_cancel_camera_capture(m);
      return true;
    }
    if (m->hotkey_capture_active) {
      launcher_binds_set_hotkey(m, m->hotkey_capture_index, 0, 0);
      launcher_model_cancel_hk_capture(m);
      return true;
    }
    if (!m->capture_active) return true;
    ClearBinding(m);
    return Finish(m);
  }
  if (m->camera_capture_active) {
    launcher_binds_set_camera(m, m->camera_capture_index, scancode);
    launcher_model_cancel_camera_capture(m);
    return true;
  }
  if (!m->capture_active) {
    // Only a hotkey capture is left: modifiers alone are the start of a chord.
    if (scancode >= SDL_SCANCODE_LCTRL && scancode <= SDL_SCANCODE_RGUI) return true;
    launcher_binds_set_hotkey(m, m->hotkey_capture_index, keycode, key.keysym.mod);
    launcher_model_cancel_hk_capture(m);
    return true;
  }
  if (m->capture_pad) return true;
  // A held key repeats; without this test one long press would fill several rows of a Map All run
  // with the same key.
  if (m->capture_map_all && key.repeat) return true;
  StoreScancode(m, scancode);
  return Finish(m);
}

bool KeyboardCaptureEvent(LauncherModel *m, const SDL_Event &e) {
  if (e.type != SDL_MOUSEBUTTONDOWN) return true;
  bool mouse_binds = m->desc.mouse_binding_offered != 0;
  if (!m->capture_mouse_ok) return true;
  if (KeySlots(m) == 1 && !mouse_binds) return true;
  // A tap on a touch screen arrives as a left click; it must not bind Mouse1.
  if (mouse_binds && e.button.which == SDL_TOUCH_MOUSEID) return true;
  int button = e.button.button;
  if (button < 1 || button > 5) return true;
  StoreMouseButton(m, button);
  return Finish(m);
}

bool ShortcutPadEvent(LauncherModel *m, const SDL_Event &e) {
  if (e.type == SDL_CONTROLLERBUTTONDOWN) {
    int button = e.cbutton.button;
    uint32_t mask = launcher_input_gamepad_button_mask(uint32_t(e.cbutton.which));
    if (button < 32) mask |= 1u << button;
    if (BitCount(mask) >= 2) {
      // Chord codes are 1000 plus the button mask: A (bit 0) with Back (bit 4) is 17, stored as
      // 1017. The sum is built in 64 bits, since a mask with bit 31 set would not fit an int; such
      // a chord is not stored, but the capture still ends.
      long long code = 1000LL + mask;
      if (code <= 0x7fffffffLL) launcher_model_set_captured_pad(m, int(code));
      launcher_model_cancel_capture(m);
      return true;
    }
    // Select alone only opens a chord, except on the chord action itself.
    if (strcmp(settings_pad_button_label(button), "select") == 0 && m->capture_index != m->assist_initial_action)
      return true;
    launcher_model_set_captured_pad(m, launcher_model_assist_pad_button_capture_binding(m, m->capture_index, button));
    launcher_model_cancel_capture(m);
    return true;
  }
  if (e.type == SDL_CONTROLLERAXISMOTION) {
    int value = e.caxis.value;
    if (abs(value) < kStickThreshold) return true;
    // Axis codes start at 100, two per axis, odd for the positive side: axis 1 gives 102 when
    // pushed negative and 103 when pushed positive.
    launcher_model_set_captured_pad(m, 100 + 2 * int(e.caxis.axis) + (value >= 0 ? 1 : 0));
    launcher_model_cancel_capture(m);
  }
  return true;
}

// Clears the wait flag once the pad is at rest. The event that does so is not bound itself; only
// later ones are.
void ReleaseCheck(LauncherModel *m, uint32_t instance) {
  if (m->capture_wait_release && launcher_input_gamepad_at_rest(instance)) m->capture_wait_release = 0;
}

bool BindingPadEvent(LauncherModel *m, const SDL_Event &e) {
  uint32_t instance;
  if (e.type == SDL_CONTROLLERBUTTONDOWN || e.type == SDL_CONTROLLERBUTTONUP)
    instance = uint32_t(e.cbutton.which);
  else if (e.type == SDL_CONTROLLERAXISMOTION)
    instance = uint32_t(e.caxis.which);
  else
    return true;
  // Zero means no pad, otherwise the value is the instance id plus 1: 3 listens to instance 2.
  // Without a pad, the "psx", "n64" and "gba" profiles hear nothing and the others take any
  // controller.
  int listen = selected_capture_pad_instance(m);
  bool heard = listen ? uint32_t(listen - 1) == instance : !PadFiltered(m);
  if (!heard) return true;
  int player = StorePlayer(m), row = m->capture_index, slot = m->capture_slot;
  bool psx = IsProfile(m, "psx");
  if (e.type == SDL_CONTROLLERBUTTONUP || m->capture_wait_release) {
    ReleaseCheck(m, instance);
    return true;
  }
  if (e.type == SDL_CONTROLLERBUTTONDOWN) {
    int button = e.cbutton.button;
    // The PlayStation's d-pad rows take their own d-pad button and nothing
    // else, and no other row takes a d-pad button.
    bool dpad = button >= SDL_CONTROLLER_BUTTON_DPAD_UP && button <= SDL_CONTROLLER_BUTTON_DPAD_RIGHT;
    // SDL orders the d-pad buttons up, down, left, right, so row 2 takes only left.
    if (psx && (row <= 3 ? button != SDL_CONTROLLER_BUTTON_DPAD_UP + row : dpad)) return true;
    // The model's code is the button plus 1, so button 0 becomes 1 and 0 stays free for unbound.
    if (ModelHeld(m))
      launcher_model_set_captured_pad(m, button + 1);
    else
      launcher_binds_set_pad_button_slot(m, player, row, slot, 1, button, 0);
    return Finish(m);
  }
  int axis = e.caxis.axis, value = e.caxis.value;
  // 20000 of 32767 is about 61 percent of full travel, so slight stick drift or a resting trigger
  // does not bind.
  if (abs(value) < kStickThreshold) return true;
  // Stick axes 0 to 3 bind only rows 16 to 23; the triggers, axes 4 and 5, are not held to that.
  if (psx && axis <= SDL_CONTROLLER_AXIS_RIGHTY && (row < 16 || row > 23)) return true;
  if (ModelHeld(m))
    launcher_model_set_captured_pad(m, 100 + 2 * axis + (value >= 0 ? 1 : 0));
  else
    launcher_binds_set_pad_button_slot(m, player, row, slot, 2, axis, value < 0 ? -1 : 1);
  return Finish(m);
}

void Append(char *out, size_t size, const char *text) {
  size_t used = strlen(out);
  if (used < size) snprintf(out + used, size - used, "%s", text);
}

}  // namespace

extern "C" {

// Returns the instance id plus 1, or 0 for none. A nonzero pad_instance wins; otherwise only a
// player whose source is 2 is looked up among the connected controllers, first by pad_ref, then by
// GUID.
int selected_capture_pad_instance(const LauncherModel *m) {
  if (!m) return 0;
  int p = ConfigPlayer(m);
  if (m->pad_instance[p] != 0) return m->pad_instance[p] + 1;
  if (m->settings.player_source[p] != 2) return 0;
  int ref = m->settings.pad_ref[p];
  const char *guid = m->settings.gamepad_guid[p];
  int joysticks = SDL_NumJoysticks();
  if (ref > 0)
    for (int i = 0; i < joysticks; i++)
      if (SDL_IsGameController(i) && SDL_JoystickGetDeviceInstanceID(i) == ref - 1) return ref;
  // Instance ids change when a pad is plugged in again, while its GUID stays. Pads of the same
  // model can share a GUID; then the first in SDL's order is taken.
  if (guid[0])
    for (int i = 0; i < joysticks; i++) {
      if (!SDL_IsGameController(i)) continue;
      char text[40];
      SDL_JoystickGetGUIDString(SDL_JoystickGetDeviceGUID(i), text, sizeof text);
      if (lps_streq_ci(text, guid)) return int(SDL_JoystickGetDeviceInstanceID(i)) + 1;
    }
  return 0;
}

bool try_capture(LauncherModel *m, const SDL_Event *e) {
  if (!m || !e) return false;
  if (!m->capture_active && !m->hotkey_capture_active && !m->camera_capture_active) return false;
  if (e->type == SDL_KEYDOWN) return KeyDown(m, e->key);
  if (m->camera_capture_active || !m->capture_active) return true;
  if (!m->capture_pad) return KeyboardCaptureEvent(m, *e);
  if (m->capture_shortcut) return ShortcutPadEvent(m, *e);
  return BindingPadEvent(m, *e);
}

// The range test comes before the cast to SDL's enum. Five SDL names are replaced, so "back" reads
// "select"; ShortcutPadEvent compares against that text, so renaming it here would change the
// chord rule there.
const char *settings_pad_button_label(int button) {
  const char *name =
      button >= 0 && button < SDL_CONTROLLER_BUTTON_MAX ? SDL_GameControllerGetStringForButton(SDL_GameControllerButton(button)) : nullptr;
  if (!name) return "button";
  static const char *const kRenamed[][2] = {{"back", "select"},       {"leftstick", "l3"},     {"rightstick", "r3"},
                                            {"leftshoulder", "l1"}, {"rightshoulder", "r1"}};
  for (const auto &r : kRenamed)
    if (strcmp(name, r[0]) == 0) return r[1];
  return name;
}

// The number range picks the form: 1 to 99 is a button plus 1, 100 to 999 an axis side, 1000 and
// up a button mask. Anything lower, and 1000 with its empty mask, reads "(unbound)".
void settings_pad_label(int code, char *buffer, size_t size) {
  if (!buffer || size == 0) return;
  char work[96] = "";
  if (code >= 1 && code <= 99) {
    snprintf(work, sizeof work, "%s", settings_pad_button_label(code - 1));
  } else if (code >= 100 && code <= 999) {
    // Halving drops the side: 102 and 103 both give 51 - 50 = 1, and the odd one gets the plus.
    int axis = code / 2 - 50;
    const char *name = axis < SDL_CONTROLLER_AXIS_MAX ? SDL_GameControllerGetStringForAxis(SDL_GameControllerAxis(axis)) : nullptr;
    snprintf(work, sizeof work, "%s%c", name ? name : "axis", code % 2 ? '+' : '-');
  } else if (code >= 1000) {
    // 1017 leaves 17, which is bits 0 and 4, and so reads "a + select".
    uint32_t bits = uint32_t(code - 1000);
    for (int b = 0; b < 32; b++) {
      if (!(bits >> b & 1u)) continue;
      if (work[0]) Append(work, sizeof work, " + ");
      Append(work, sizeof work, settings_pad_button_label(b));
    }
  }
  if (!work[0]) snprintf(work, sizeof work, "(unbound)");
  snprintf(buffer, size, "%s", work);
}

}  // extern "C"
