// The player and device input router: up to eight players on the keyboard
// and up to eight attached controllers.  Each player has a configuration
// (keyboard and/or gamepad, binding codes, analogue threshold, the identity
// of the controller it last used); the router keeps the device list and the
// keyboard state the host feeds it, reattaches players to their controllers
// by identity when devices come and go, samples a player's bindings into a
// bitmask and captures a new binding for rebinding screens.
//
// Binding codes (unsigned 32-bit) shared by every operation:
//   0            unbound
//   1..32        controller button, bit (code - 1) of the button mask
//   100..111     analogue axis (code - 100) / 2; odd = positive direction,
//                even = negative direction
//   1000 + mask  every button of mask held together
//   33..99, 112..1000 invalid
//
// Players are numbered from 0.  Every operation returns false, 0 or nothing
// for a null router or a player out of range.  No locking: a router belongs
// to one thread.
#pragma once

#include <cstddef>
#include <cstdint>

enum : int {
  kOviMaxPlayers = 8,
  kOviMaxDevices = 8,
  kOviMaxBindings = 24,
  kOviAxes = 6,
  kOviKeyboardSize = 512,
};

enum : uint32_t {
  kOviKeyboard = 1u << 0,
  kOviGamepad = 1u << 1,
};

// One attached controller, or a controller state (260 bytes exchanged).
struct OviDevice {
  int32_t id;           // unique in a device list
  uint32_t buttons;     // bit b = button b pressed
  char name[64];        // NUL-terminated
  char identity[40];    // NUL-terminated, e.g. a GUID text
  char path[128];       // NUL-terminated
  int16_t axes[kOviAxes];
  uint8_t reserved[8];  // carried along unchanged
};
static_assert(sizeof(OviDevice) == 260, "OviDevice is exchanged as 260 bytes");

// One player's configuration (388 bytes exchanged).
struct OviPlayer {
  uint32_t flags;      // kOviKeyboard | kOviGamepad; above 3 invalid
  uint32_t threshold;  // analogue threshold in percent, 0..100
  uint32_t pad[kOviMaxBindings];   // binding codes
  uint16_t keys[kOviMaxBindings];  // keyboard scancodes below 512, 0 = none
  char identity[40];   // remembered controller identity
  char path[128];      // remembered controller path
  char label[64];
  int32_t custom_label;
};
static_assert(sizeof(OviPlayer) == 388, "OviPlayer is exchanged as 388 bytes");

struct OviRouter;

// Non-zero accepts the proposed configurations of all players.
typedef int (*OviValidateFn)(void *user_data, const OviPlayer *players, int count);

// players 1..8, bindings 1..24, else null.  Every threshold starts at 25.
OviRouter *ovi_create(int players, int bindings, OviValidateFn validate, void *user_data);
void ovi_destroy(OviRouter *router);

// Replaces the device list and the keyboard state (min(size, 512) bytes,
// non-zero = down), then reconnects.  Devices whose texts are not
// NUL-terminated and repeated ids are skipped; at most 8 are taken.
void ovi_update(OviRouter *router, const OviDevice *devices, int count, const uint8_t *keyboard, size_t size);
int ovi_devices(const OviRouter *router, OviDevice *out, int max);
// "%s" of the device name (or "Gamepad"), "%s (%u)" when several share it.
bool ovi_device_label(const OviRouter *router, int32_t id, char *out, size_t size);

// mode 0..3; gamepad mode takes the listed device `id` from whoever held it.
bool ovi_assign(OviRouter *router, int player, uint32_t mode, int32_t id);
bool ovi_configure(OviRouter *router, int player, const OviPlayer *config);
bool ovi_get_player(const OviRouter *router, int player, OviPlayer *out);
bool ovi_restore(OviRouter *router, const OviPlayer *players, int count);

bool ovi_connected(const OviRouter *router, int player);
// "None", "Keyboard", the label, "Gamepad" or "Disconnected gamepad".
const char *ovi_player_label(const OviRouter *router, int player);

// Whether a binding code is held in a device state; axis codes compare
// with +-threshold on the -32768..32767 scale.
bool ovi_binding_held(const OviDevice *state, uint32_t code, int32_t threshold);

// Bit i = binding i held (0 while gameplay is blocked).
uint32_t ovi_sample(const OviRouter *router, int player);
void ovi_gameplay_blocked(OviRouter *router, bool blocked);
bool ovi_at_rest(const OviRouter *router, int player);

// Rebinding: begin, then poll each frame; the poll returns the captured
// binding code once (0 while nothing was captured).
void ovi_capture_begin(OviRouter *router, int player);
uint32_t ovi_capture_poll(OviRouter *router, int player);
