// The player and device input router.
//
// Sections: text and validation helpers / reconnect / life and device list /
// player configuration / sampling and capture.
//
// Attachments change only in reconnect, assign, configure and restore; every
// change of the device list or of a configuration ends in a reconnect, so a
// player is attached exactly when its remembered controller is listed once.
#include "host/input_router.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

// Answers from copies taken by ovi_update, so sampling, rest checks and capture see nothing newer
// than the last update. Attachments name a device by id, not by index, because the list is rebuilt
// on each update. Changes to the player configurations are checked before the stored ones are
// written, so a refused call leaves the router as it was. Capture is a small state machine for
// each player: ovi_capture_begin arms it, ovi_capture_poll advances it, and a successful assign,
// configure or restore returns it to idle.
struct OviRouter {
  int player_count;
  int binding_count;
  OviValidateFn validate;
  void *user_data;
  OviPlayer players[kOviMaxPlayers];
  OviDevice devices[kOviMaxDevices];
  int device_count;
  int32_t attached_id[kOviMaxPlayers];
  bool attached[kOviMaxPlayers];
  uint8_t keyboard[kOviKeyboardSize];
  uint8_t capture[kOviMaxPlayers];  // 0 idle, 1 waiting for release, 2 listening
  bool blocked;
};

namespace {

enum { kCaptureIdle = 0, kCaptureRelease = 1, kCaptureListen = 2 };
constexpr int32_t kRestLimit = 7999;     // |axis| at or below: at rest
constexpr int32_t kCaptureLimit = 20000; // |axis| beyond: a captured direction

bool terminated(const char *s, size_t size) { return memchr(s, 0, size) != nullptr; }

void copy_text(char *dst, size_t size, const char *src) { snprintf(dst, size, "%s", src); }

bool valid_player(const OviRouter *r, int player) { return r && player >= 0 && player < r->player_count; }

bool valid_code(uint32_t code) { return !((code >= 33 && code <= 99) || (code >= 112 && code <= 999)); }

// Checks all kOviMaxBindings slots, whatever binding_count is. Later code leans on this: strcmp
// needs terminated texts, and ovi_sample indexes the keyboard array with keys without a check of
// its own.
bool valid_config(const OviPlayer &p) {
  if (p.flags > 3 || p.threshold > 100) return false;
  if (!terminated(p.identity, sizeof p.identity) || !terminated(p.path, sizeof p.path) ||
      !terminated(p.label, sizeof p.label))
    return false;
  for (int i = 0; i < kOviMaxBindings; i++) {
    if (p.keys[i] >= kOviKeyboardSize) return false;
    if (!valid_code(p.pad[i])) return false;
  }
  return true;
}

const OviDevice *find_device(const OviRouter *r, int32_t id) {
  for (int i = 0; i < r->device_count; i++)
    if (r->devices[i].id == id) return &r->devices[i];
  return nullptr;
}

// The player's remembered controller is this device: the path decides,
// or the identity when the player remembers no path.
bool same_controller(const OviPlayer &p, const OviDevice &d) {
  if (p.path[0]) return strcmp(p.path, d.path) == 0;
  return strcmp(p.identity, d.identity) == 0;
}

void label_from_device(OviPlayer &p, const OviDevice &d) { copy_text(p.label, sizeof p.label, d.name[0] ? d.name : "Gamepad"); }

// The device of an attached player that is still listed, else null.
const OviDevice *attached_device(const OviRouter *r, int player) {
  if (!r->attached[player]) return nullptr;
  return find_device(r, r->attached_id[player]);
}

bool device_at_rest(const OviDevice &d) {
  if (d.buttons) return false;
  for (int16_t a : d.axes)
    if (a < -kRestLimit || a > kRestLimit) return false;
  return true;
}

// --- Reconnect ---------------------------------------------------------------------

void detach(OviRouter *r, int player) {
  r->attached[player] = false;
  r->attached_id[player] = -1;
}

bool device_taken_by_other(const OviRouter *r, int player, int32_t id) {
  for (int i = 0; i < r->player_count; i++)
    if (i != player && r->attached[i] && r->attached_id[i] == id) return true;
  return false;
}

// Players are served in order, and a device held by another player is no candidate. With
// look-alikes listed as ids 3 and 4 and player 0 on id 3, player 1 remembering the same identity
// and no path gets id 4; with neither held, both players stay detached.
void reconnect(OviRouter *r) {
  for (int i = 0; i < r->player_count; i++) {
    OviPlayer &p = r->players[i];
    if (!(p.flags & kOviGamepad)) {
      detach(r, i);
      continue;
    }
    if (r->attached[i]) {
      const OviDevice *d = find_device(r, r->attached_id[i]);
      // An attachment that still matches is kept before candidates are counted, so plugging in a
      // second look-alike does not detach the player.
      if (d && same_controller(p, *d)) continue;
    }
    detach(r, i);
    // Also reached by a gamepad player that had no controller, so a capture begun without one ends
    // at the next reconnect.
    r->capture[i] = kCaptureIdle;
    // Two empty identities compare equal, so a player that remembers nothing would otherwise take
    // a lone device that has no identity text.
    if (!p.path[0] && !p.identity[0]) continue;
    // Exactly one free candidate: two controllers that look alike are
    // never guessed between.
    const OviDevice *found = nullptr;
    int candidates = 0;
    for (int k = 0; k < r->device_count; k++) {
      const OviDevice &d = r->devices[k];
      if (device_taken_by_other(r, i, d.id) || !same_controller(p, d)) continue;
      found = &d;
      candidates++;
    }
    if (candidates != 1) continue;
    r->attached[i] = true;
    r->attached_id[i] = found->id;
    if (!p.custom_label) label_from_device(p, *found);
  }
}

}  // namespace

// --- Life and device list ------------------------------------------------------------

OviRouter *ovi_create(int players, int bindings, OviValidateFn validate, void *user_data) {
  if (players < 1 || players > kOviMaxPlayers || bindings < 1 || bindings > kOviMaxBindings) return nullptr;
  OviRouter *r = static_cast<OviRouter *>(calloc(1, sizeof(OviRouter)));
  if (!r) return nullptr;
  r->player_count = players;
  r->binding_count = bindings;
  r->validate = validate;
  r->user_data = user_data;
  for (int i = 0; i < kOviMaxPlayers; i++) {
    r->players[i].threshold = 25;
    r->attached_id[i] = -1;
  }
  return r;
}

void ovi_destroy(OviRouter *router) { free(router); }

void ovi_update(OviRouter *r, const OviDevice *devices, int count, const uint8_t *keyboard, size_t size) {
  if (!r) return;
  r->device_count = 0;
  for (int i = 0; devices && i < count && r->device_count < kOviMaxDevices; i++) {
    const OviDevice &d = devices[i];
    if (!terminated(d.name, sizeof d.name) || !terminated(d.identity, sizeof d.identity) ||
        !terminated(d.path, sizeof d.path))
      continue;
    if (find_device(r, d.id)) continue;
    r->devices[r->device_count++] = d;
  }
  memset(r->keyboard, 0, sizeof r->keyboard);
  if (keyboard) memcpy(r->keyboard, keyboard, size < sizeof r->keyboard ? size : sizeof r->keyboard);
  reconnect(r);
}

int ovi_devices(const OviRouter *r, OviDevice *out, int max) {
  if (!r || !out || max <= 0) return 0;
  int n = r->device_count < max ? r->device_count : max;
  memcpy(out, r->devices, sizeof(OviDevice) * size_t(n));
  return n;
}

bool ovi_device_label(const OviRouter *r, int32_t id, char *out, size_t size) {
  if (out && size) out[0] = 0;
  if (!r || !out || !size) return false;
  const OviDevice *d = find_device(r, id);
  if (!d) return false;
  const char *name = d->name[0] ? d->name : "Gamepad";
  unsigned same = 0, position = 0;
  for (int i = 0; i < r->device_count; i++) {
    const OviDevice &o = r->devices[i];
    if (strcmp(o.name[0] ? o.name : "Gamepad", name) != 0) continue;
    same++;
    if (&o == d) position = same;
  }
  if (same == 1) snprintf(out, size, "%s", name);
  else snprintf(out, size, "%s (%u)", name, position);
  return true;
}

// --- Player configuration --------------------------------------------------------------

bool ovi_assign(OviRouter *r, int player, uint32_t mode, int32_t id) {
  if (!valid_player(r, player) || mode > 3) return false;
  OviPlayer copy[kOviMaxPlayers];
  // The edit is made on a copy so that the validator sees the whole proposed set and a refusal
  // leaves players and attachments untouched.
  memcpy(copy, r->players, sizeof copy);
  OviPlayer &p = copy[player];
  const OviDevice *d = nullptr;
  if (mode & kOviGamepad) {
    d = find_device(r, id);
    if (!d) return false;
    p.flags = mode;
    // The earlier holder loses the remembered texts along with the gamepad flag, so a later
    // reconnect cannot hand the controller back to it.
    for (int i = 0; i < r->player_count; i++) {
      if (i == player || !r->attached[i] || r->attached_id[i] != id) continue;
      copy[i].flags &= ~kOviGamepad;
      copy[i].path[0] = 0;
      copy[i].identity[0] = 0;
      copy[i].label[0] = 0;
    }
    // Must be decided before identity and path are overwritten below; afterwards the comparison
    // would always match.
    bool keep_label = p.custom_label && same_controller(p, *d);
    copy_text(p.identity, sizeof p.identity, d->identity);
    copy_text(p.path, sizeof p.path, d->path);
    if (!keep_label) {
      label_from_device(p, *d);
      p.custom_label = 0;
    }
  } else {
    p.flags = mode;
    p.label[0] = 0;
    p.path[0] = 0;
    p.identity[0] = 0;
  }
  if (r->validate && !r->validate(r->user_data, copy, r->player_count)) return false;
  memcpy(r->players, copy, sizeof copy);
  // Releases the earlier holder before the device goes to the new player, so two players do not
  // hold one id.
  for (int i = 0; i < r->player_count; i++)
    if (!(r->players[i].flags & kOviGamepad)) detach(r, i);
  // Attaches directly, since reconnect would refuse to choose between look-alikes; its keep test
  // then finds the id and texts matching and leaves this in place.
  if (d) {
    r->attached[player] = true;
    r->attached_id[player] = d->id;
  } else {
    detach(r, player);
  }
  r->capture[player] = kCaptureIdle;
  reconnect(r);
  return true;
}

bool ovi_configure(OviRouter *r, int player, const OviPlayer *config) {
  if (!valid_player(r, player) || !config || !valid_config(*config)) return false;
  OviPlayer copy[kOviMaxPlayers];
  memcpy(copy, r->players, sizeof copy);
  copy[player] = *config;
  if (r->validate && !r->validate(r->user_data, copy, r->player_count)) return false;
  const OviPlayer &old = r->players[player];
  // While the same controller is remembered the attachment survives new settings; detaching would
  // lose it whenever a look-alike is free, since reconnect would then count two. This has to be
  // read before the assignment below, because old refers to the stored player.
  bool keep = strcmp(old.identity, config->identity) == 0 && strcmp(old.path, config->path) == 0 &&
              (config->flags & kOviGamepad);
  r->players[player] = *config;
  if (!keep) detach(r, player);
  r->capture[player] = kCaptureIdle;
  reconnect(r);
  return true;
}

bool ovi_get_player(const OviRouter *r, int player, OviPlayer *out) {
  if (!valid_player(r, player) || !out) return false;
  *out = r->players[player];
  return true;
}

bool ovi_restore(OviRouter *r, const OviPlayer *players, int count) {
  if (!r || !players || count != r->player_count) return false;
  // Every entry is checked before any is copied, so one bad entry changes nothing; the validate
  // callback is not consulted here.
  for (int i = 0; i < count; i++)
    if (!valid_config(players[i])) return false;
  memcpy(r->players, players, sizeof(OviPlayer) * size_t(count));
  // Old attachments all go before reconnect runs, or a later player's outdated one would still
  // mark its device as taken for an earlier player.
  for (int i = 0; i < kOviMaxPlayers; i++) {
    r->capture[i] = kCaptureIdle;
    detach(r, i);
  }
  reconnect(r);
  return true;
}

bool ovi_connected(const OviRouter *r, int player) {
  if (!valid_player(r, player)) return false;
  uint32_t flags = r->players[player].flags;
  // With both flags set the gamepad alone decides: a player whose controller is gone counts as not
  // connected, although ovi_sample still reads its keys.
  if (flags & kOviGamepad) return r->attached[player];
  return (flags & kOviKeyboard) != 0;
}

const char *ovi_player_label(const OviRouter *r, int player) {
  if (!valid_player(r, player)) return "";
  const OviPlayer &p = r->players[player];
  if (p.flags == 0) return "None";
  if (!(p.flags & kOviGamepad)) return "Keyboard";
  if (!r->attached[player]) return "Disconnected gamepad";
  // The label lives in the router's own storage, so its text can change with later calls and is
  // gone after ovi_destroy.
  return p.label[0] ? p.label : "Gamepad";
}

// --- Sampling and capture ----------------------------------------------------------------

bool ovi_binding_held(const OviDevice *s, uint32_t code, int32_t threshold) {
  if (!s) return false;
  if (code >= 1 && code <= 32) return (s->buttons >> (code - 1)) & 1;
  if (code >= 100 && code <= 111) {
    // Code 100 is axis 0 negative; code 103 gives (103 - 100) / 2 = 1 and is odd, so axis 1
    // positive.
    int32_t v = s->axes[(code - 100) / 2];
    return (code & 1) ? v > threshold : v < -threshold;
  }
  if (code > 1000) {
    uint32_t mask = code - 1000;
    return (s->buttons & mask) == mask;
  }
  return false;
}

uint32_t ovi_sample(const OviRouter *r, int player) {
  if (!valid_player(r, player) || r->blocked) return 0;
  const OviPlayer &p = r->players[player];
  const OviDevice *state = attached_device(r, player);
  // 25 percent gives 25 * 32767 / 100 = 8191, and the comparison is strict, so an axis counts from
  // 8192 or -8192 outwards.
  int32_t threshold = int32_t(p.threshold * 32767u / 100u);
  uint32_t held = 0;
  for (int i = 0; i < r->binding_count; i++) {
    bool on = (p.flags & kOviKeyboard) && p.keys[i] && r->keyboard[p.keys[i]];
    if (!on && (p.flags & kOviGamepad) && state) on = ovi_binding_held(state, p.pad[i], threshold);
    if (on) held |= 1u << i;
  }
  return held;
}

void ovi_gameplay_blocked(OviRouter *r, bool blocked) {
  if (r) r->blocked = blocked;
}

bool ovi_at_rest(const OviRouter *r, int player) {
  if (!valid_player(r, player)) return false;
  const OviDevice *d = attached_device(r, player);
  // No controller counts as at rest, so a caller waiting for release is not held up by a missing
  // one.
  return !d || device_at_rest(*d);
}

void ovi_capture_begin(OviRouter *r, int player) {
  if (valid_player(r, player)) r->capture[player] = kCaptureRelease;
}

uint32_t ovi_capture_poll(OviRouter *r, int player) {
  if (!valid_player(r, player)) return 0;
  const OviDevice *d = attached_device(r, player);
  if (r->capture[player] == kCaptureRelease) {
    // A button or stick already held when capture begins must be let go first, so that it is not
    // taken as the new binding.
    if (d && !device_at_rest(*d)) return 0;
    r->capture[player] = kCaptureListen;
  }
  if (r->capture[player] != kCaptureListen || !d) return 0;
  uint32_t code = 0;
  if (d->buttons) {
    // The lowest pressed button wins: a mask of 12 has two trailing zeros and gives code 3. The
    // test above is needed because __builtin_ctz is undefined for 0.
    code = uint32_t(__builtin_ctz(d->buttons)) + 1;
  } else {
    for (int k = 0; k < kOviAxes && !code; k++) {
      int32_t v = d->axes[k];
      // Axis 2 at -25000 gives 100 + 4 = 104, at 25000 it gives 105. A smaller deflection captures
      // nothing and listening goes on.
      if (v < -kCaptureLimit || v > kCaptureLimit) code = uint32_t(100 + 2 * k + (v > 0 ? 1 : 0));
    }
  }
  if (code) r->capture[player] = kCaptureIdle;
  return code;
}
