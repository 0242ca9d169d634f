// Launcher gamepads over SDL 2's game-controller layer.  SDL 2 numbers its
// 21 buttons as the launcher does; bits 21..25 of a mask stay clear.
#include "launcher/launcher_gamepad.h"

#include <SDL.h>

#include <cstdio>
#include <cstring>

extern "C" {
// Keeps up to eight SDL controllers open between frames in s_open, keyed by SDL instance id.
// launcher_input_poll fills the caller's list and brings the table in line with it, opening
// newcomers and closing pads that left the list. The button and at-rest queries only look a pad up
// in that table, so they know a pad only after a poll has opened it.
LauncherPadInfo g_pads[8];
int g_pad_count = 0;
}

namespace {

struct OpenPad {
  uint32_t instance_id;
  SDL_GameController *pad;  // null = free slot
  int gyro_on;
};

constexpr int kSlots = 8;
constexpr int kButtons = 26;
constexpr int kAxes = 6;
constexpr int kRestLimit = 7999;

OpenPad s_open[kSlots];

// Tests the handle before the id: a cleared slot has id 0, which is also an id SDL can give a real
// pad.
OpenPad *slot_of(uint32_t instance_id) {
  for (OpenPad &s : s_open)
    if (s.pad && s.instance_id == instance_id) return &s;
  return nullptr;
}

// The gyroscope is switched off while the handle is still open, and clearing the slot afterwards
// is what marks it free.
void close_slot(OpenPad *s) {
  if (s->gyro_on) SDL_GameControllerSetSensorEnabled(s->pad, SDL_SENSOR_GYRO, SDL_FALSE);
  SDL_GameControllerClose(s->pad);
  *s = {};
}

OpenPad *open_into_free_slot(int device_index, uint32_t instance_id, const LauncherPadInfo &info) {
  OpenPad *free_slot = nullptr;
  for (OpenPad &s : s_open)
    if (!s.pad) {
      free_slot = &s;
      break;
    }
  if (!free_slot) return nullptr;
  SDL_GameController *pad = SDL_GameControllerOpen(device_index);
  if (!pad) return nullptr;
  *free_slot = {instance_id, pad, 0};
  // SDL allocates this string and may return null, so it is printed as empty and freed only when
  // present.
  char *mapping = SDL_GameControllerMapping(pad);
  fprintf(stderr, "[launcher] gamepad opened: id=%u name=\"%s\" guid=%s mapping=\"%s\"\n", instance_id,
          info.name[0] ? info.name : "Gamepad", info.guid[0] ? info.guid : "unknown", mapping ? mapping : "");
  if (mapping) SDL_free(mapping);
  return free_slot;
}

}  // namespace

int launcher_input_poll(LauncherPadInfo *pads, int capacity, bool gyro_wanted) {
  if (!pads || capacity < 1) return 0;
  if (capacity > kSlots) capacity = kSlots;
  memset(pads, 0, sizeof *pads * size_t(capacity));
  int filled = 0;
  int joysticks = SDL_NumJoysticks();
  for (int i = 0; i < joysticks && filled < capacity; i++) {
    if (!SDL_IsGameController(i)) continue;
    LauncherPadInfo &info = pads[filled++];
    info.instance_id = uint32_t(SDL_JoystickGetDeviceInstanceID(i));
    const char *name = SDL_GameControllerNameForIndex(i);
    snprintf(info.name, sizeof info.name, "%s", name ? name : "Gamepad");
    SDL_JoystickGetGUIDString(SDL_JoystickGetDeviceGUID(i), info.guid, sizeof info.guid);

    OpenPad *slot = slot_of(info.instance_id);
    if (!slot) slot = open_into_free_slot(i, info.instance_id, info);
    // A pad without a slot stays in the list with its name and GUID, and opening it is tried again
    // at the next poll.
    if (!slot) continue;
    if (gyro_wanted) {
      // The poll that enables the sensor takes no reading; gyro_valid can first become 1 at the
      // following poll.
      if (!slot->gyro_on) {
        if (SDL_GameControllerHasSensor(slot->pad, SDL_SENSOR_GYRO) &&
            SDL_GameControllerSetSensorEnabled(slot->pad, SDL_SENSOR_GYRO, SDL_TRUE) == 0)
          slot->gyro_on = 1;
      } else {
        float data[3] = {0, 0, 0};
        if (SDL_GameControllerGetSensorData(slot->pad, SDL_SENSOR_GYRO, data, 3) == 0) {
          info.gyro_valid = 1;
          info.gyro_z = data[2];
        }
      }
    } else if (slot->gyro_on) {
      SDL_GameControllerSetSensorEnabled(slot->pad, SDL_SENSOR_GYRO, SDL_FALSE);
      slot->gyro_on = 0;
    }
  }
  // A pad that vanished since the last poll frees its slot for the next one.
  for (OpenPad &s : s_open) {
    if (!s.pad) continue;
    bool listed = false;
    // Compares with the filled list, not with SDL's devices, so a pad cut off by a small capacity
    // is closed too. This runs after the opening loop: with all slots taken, a replacement pad
    // gets its slot one poll later.
    for (int k = 0; k < filled && !listed; k++) listed = pads[k].instance_id == s.instance_id;
    if (!listed) close_slot(&s);
  }
  return filled;
}

uint32_t launcher_input_gamepad_button_mask(uint32_t instance_id) {
  OpenPad *s = slot_of(instance_id);
  if (!s) return 0;
  uint32_t mask = 0;
  // Both bounds are needed, since SDL 2 has fewer buttons than kButtons. Buttons 0 and 3 held give
  // 0x9.
  for (int b = 0; b < kButtons && b < SDL_CONTROLLER_BUTTON_MAX; b++)
    if (SDL_GameControllerGetButton(s->pad, SDL_GameControllerButton(b))) mask |= 1u << b;
  return mask;
}

bool launcher_input_gamepad_at_rest(uint32_t instance_id) {
  OpenPad *s = slot_of(instance_id);
  if (!s) return true;
  if (launcher_input_gamepad_button_mask(instance_id)) return false;
  for (int a = 0; a < kAxes; a++) {
    int v = SDL_GameControllerGetAxis(s->pad, SDL_GameControllerAxis(a));
    // The limits are inclusive: 7999 is at rest, 8000 is not.
    if (v < -kRestLimit || v > kRestLimit) return false;
  }
  return true;
}

void launcher_input_shutdown() {
  for (OpenPad &s : s_open)
    if (s.pad) close_slot(&s);
}
