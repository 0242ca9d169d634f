// Controllers and seats, pad gestures and bindings, frame blending, the
// thumbnail source, the virtual-pad self-test and the crash hooks.
#include "host/host_services.h"

#include <SDL.h>

#include <cctype>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "host/config.h"
#include "host/host_local.h"
#include "host/host_main.h"
#include "host/input_router.h"
#include "ppu/ppu.h"
#include "platform/crash.h"
#include "cpu/cpu_state.h"
#include "cpu/guest_stack.h"
#include "machine/joypad.h"
#include "machine/snes.h"
#include "machine/neighbours.h"
#include "host/host_neighbours.h"
#include "host/host_loop.h"
#include "host/host_gl.h"
#include "diagnostics/state_dump.h"
#include "util/text_util.h"

// Connects controllers to player seats, reads them, recognises button gestures, and holds the
// blending setup, thumbnail source, scripted pad test and crash reporting. A device index is
// opened, checked against the taken seats and the configuration, and then either claims a seat or
// is closed again; HostSeatPadState later reads the device through its seat. The self-test works
// by state shared between calls: the main tick and the overlay pump press and release a virtual
// pad, the note functions record what opened, and failures gather in g_selftest_failed. The crash
// hooks are installed once and report the guest registers and call stack before the process exits.
HostGamepadSeat g_gamepad[kHostGamepadSeats];
// Holds the reserved SDL instance id plus one, so that 0 can mean "no reservation": a value of 4
// keeps the seat for instance 3.
int32_t g_seat_instance[kHostGamepadSeats];
// Null while no self-test pad is attached; the tick, the pump and the press helpers do nothing
// then.
SDL_Joystick *g_selftest_pad;
HostPadGesture g_rewind_gesture, g_launcher_gesture;
bool g_selftest_failed;
// Frame at which the pad script starts. While it is negative OverlaySelftestPadMainTick returns at
// once.
int32_t g_selftest_pad_start = -1;

// ---------------------------------------------------------------------------
// Seats
// ---------------------------------------------------------------------------

namespace {

void seat_clear(int s) {
  memset(&g_gamepad[s], 0, sizeof g_gamepad[s]);
  // The zero left by memset would read as a seat taken by instance 0, so the id must be set to -1
  // after it.
  g_gamepad[s].instance_id = -1;
}

// SDL returns a negative count on error; the loop then does not run and the device counts as
// absent, which also releases any reservation held for it.
bool instance_connected(int32_t instance) {
  int n = SDL_NumJoysticks();
  for (int i = 0; i < n; i++)
    if (SDL_JoystickGetDeviceInstanceID(i) == instance) return true;
  return false;
}

int32_t selftest_instance() { return g_selftest_pad ? SDL_JoystickInstanceID(g_selftest_pad) : -1; }

// A device must not take a second seat, and while the self-test pad exists
// no other device may disturb the test.
bool refuse_device(int32_t instance) {
  // SDL may offer a device that is already open, so the seat lookup by instance id comes first.
  if (HostSeatOfInstance(instance) >= 0) return true;
  return g_selftest_pad && instance != selftest_instance();
}

// Tells whether this device may take seat s: the seat must be in range, enabled, empty, not kept
// for another connected device, and open to this GUID. The range test has to stay first because
// callers pass numbers that can be -1 or beyond the configured seats.
bool seat_qualifies(int s, int32_t instance, const char *guid) {
  if (s < 0 || s >= ConfigPadSeats() || !g_config.enable_gamepad[s] || g_gamepad[s].instance_id >= 0) return false;
  // A reservation binds only while its device is connected. With a stored 4, device 5 is refused
  // while instance 3 is plugged in and accepted once it is gone. A stored 0 gives -1 here, which
  // the next test ignores.
  int32_t reserved = g_seat_instance[s] - 1;
  if (g_seat_instance[s] != 0 && reserved != instance && instance_connected(reserved)) return false;
  // An empty configured GUID accepts every device; otherwise the texts must match exactly,
  // including case.
  return !g_config.guid[s][0] || !strcmp(g_config.guid[s], guid);
}

// The buffer takes 32 hexadecimal digits and the terminator. Lower case gives the case-sensitive
// comparison in seat_qualifies one fixed form to work with.
void guid_text(int device_index, char out[33]) {
  SDL_JoystickGUID g = SDL_JoystickGetDeviceGUID(device_index);
  SDL_JoystickGetGUIDString(g, out, 33);
  for (char *p = out; *p; p++) *p = char(tolower(uint8_t(*p)));
}

// The seat is cleared first so nothing of an earlier occupant remains. A null raw marks a mapped
// game controller, which is later found by its instance id; a raw joystick is read through the
// handle stored here.
void take_seat(int s, int32_t instance, SDL_Joystick *raw) {
  seat_clear(s);
  g_gamepad[s].instance_id = instance;
  g_gamepad[s].player_index = uint8_t(s);
  g_gamepad[s].raw = raw != nullptr;
  g_gamepad[s].joystick = raw;
}

}  // namespace

void HostGamepadSeatsClear() {
  for (int s = 0; s < kHostGamepadSeats; s++) seat_clear(s);
}
// Seats start empty before any start-up code runs: instance id 0 is a real
// SDL id.
static const bool s_seats_cleared = (HostGamepadSeatsClear(), true);

int HostSeatOfInstance(int32_t instance) {
  // Empty seats hold -1, so without this test a negative id would match the first empty seat.
  if (instance < 0) return -1;
  for (int s = 0; s < kHostGamepadSeats; s++)
    if (g_gamepad[s].instance_id == instance) return s;
  return -1;
}

void OpenAllGamepads() {
  int n = SDL_NumJoysticks();
  fprintf(stderr, "[Gamepad] SDL reports %d joystick(s). enable_gamepad=[%d,%d,%d,%d,%d]\n", n < 0 ? 0 : n,
         g_config.enable_gamepad[0], g_config.enable_gamepad[1], g_config.enable_gamepad[2],
         g_config.enable_gamepad[3], g_config.enable_gamepad[4]);
  if (n <= 0) {
    // Controllers are seated as they are plugged in (HandleDeviceEvent):
    // none now is no reason to restart.
    fprintf(stderr, "[Gamepad] No controller connected; one plugged in while the game runs is picked up then.\n");
    return;
  }
  for (int i = 0; i < n; i++) {
    const char *name = SDL_JoystickNameForIndex(i);
    fprintf(stderr, "[Gamepad]   #%d name=%s is_game_controller=%d\n", i, name ? name : "(null)",
           SDL_IsGameController(i) ? 1 : 0);
    OpenOneGamepad(i);
  }
}

// Devices without an SDL controller mapping go to OpenOneJoystick. For the others a seat reserved
// for this very instance wins; after that the candidates are tried in order of preference. A
// device that finds no seat is closed again.
void OpenOneGamepad(int id) {
  if (!SDL_IsGameController(id)) {
    OpenOneJoystick(id);
    return;
  }
  SDL_GameController *gc = SDL_GameControllerOpen(id);
  if (!gc) {
    fprintf(stderr, "Could not open gamepad %d: %s\n", id, SDL_GetError());
    return;
  }
  int32_t instance = SDL_JoystickInstanceID(SDL_GameControllerGetJoystick(gc));
  if (refuse_device(instance)) {
    SDL_GameControllerClose(gc);  // SDL counts opens: the seated handle stays
    return;
  }
  const char *name = SDL_GameControllerName(gc);
  char guid[33];
  guid_text(id, guid);
  int count = ConfigPadSeats();
  int seat = -1;
  // The stored value is the id plus one, so instance 3 looks for a 4. This pass does not compare
  // GUIDs: a reservation outranks the configured GUID.
  for (int s = 0; s < count && seat < 0; s++)
    if (g_config.enable_gamepad[s] && g_gamepad[s].instance_id < 0 && g_seat_instance[s] == instance + 1) seat = s;
  if (seat < 0) {
    int candidates[9];
    // The player number SDL reports is tried before the plain seat order, and the self-test pad
    // asks for seat 0. SDL gives -1 when it has no number, which seat_qualifies refuses. A
    // reported 2 gives the order 2, 0, 1, 2 and so on up to 7; the repeated 2 does no harm.
    candidates[0] = instance == selftest_instance() ? 0 : SDL_GameControllerGetPlayerIndex(gc);
    for (int s = 0; s < 8; s++) candidates[s + 1] = s;
    for (int c : candidates)
      if (seat < 0 && seat_qualifies(c, instance, guid)) seat = c;
  }
  // A device that got no seat is printed as player 0, since seat is still -1.
  printf("Found controller '%s' assigning to player %d\n", name ? name : "(null)", seat + 1);
  if (seat < 0) {
    SDL_GameControllerClose(gc);
    return;
  }
  // The controller stays open on purpose: HostSeatPadState finds it through SDL by instance id,
  // and that works only for open controllers.
  take_seat(seat, instance, nullptr);
}

// The raw counterpart of OpenOneGamepad: the lowest seat that qualifies is taken, with no
// preferred player number. The handle passes to the seat on success and is closed on every other
// path after the open.
void OpenOneJoystick(int id) {
  SDL_Joystick *js = SDL_JoystickOpen(id);
  if (!js) {
    fprintf(stderr, "Could not open raw joystick %d: %s\n", id, SDL_GetError());
    return;
  }
  int32_t instance = SDL_JoystickInstanceID(js);
  if (refuse_device(instance)) {
    SDL_JoystickClose(js);
    return;
  }
  char guid[33];
  guid_text(id, guid);
  int seat = -1;
  for (int s = 0; s < 8 && seat < 0; s++)
    if (seat_qualifies(s, instance, guid)) seat = s;
  const char *name = SDL_JoystickName(js);
  printf("Found unmapped raw joystick '%s' assigning to player %d\n", name ? name : "(null)", seat + 1);
  if (seat < 0) {
    SDL_JoystickClose(js);
    return;
  }
  take_seat(seat, instance, js);
}

void HostSeatPadState(int seat, uint32_t *buttons, int16_t axes[6]) {
  *buttons = 0;
  // The outputs are zeroed before any test, so a bad seat number, an empty seat or a device that
  // cannot be found reads as a pad at rest.
  for (int i = 0; i < 6; i++) axes[i] = 0;
  if (seat < 0 || seat >= kHostGamepadSeats || g_gamepad[seat].instance_id < 0) return;
  const HostGamepadSeat &g = g_gamepad[seat];
  if (g.raw && g.joystick) {
    int n = SDL_JoystickNumButtons(g.joystick);
    // A raw joystick has no mapping, so button b simply becomes bit b. Buttons from number 15 up
    // are ignored, and axes the device lacks stay 0.
    for (int b = 0; b < n && b < 15; b++)
      if (SDL_JoystickGetButton(g.joystick, b)) *buttons |= 1u << b;
    int na = SDL_JoystickNumAxes(g.joystick);
    for (int a = 0; a < na && a < 6; a++) axes[a] = SDL_JoystickGetAxis(g.joystick, a);
    return;
  }
  // Looked up on each read rather than kept in the seat; null means SDL has no open controller
  // with this id.
  SDL_GameController *gc = SDL_GameControllerFromInstanceID(g.instance_id);
  if (!gc) return;
  // SDL2 has 21 gamepad buttons (SDL3: 26); the numbers it has are the same.
  for (int b = 0; b < SDL_CONTROLLER_BUTTON_MAX; b++)
    if (SDL_GameControllerGetButton(gc, SDL_GameControllerButton(b))) *buttons |= 1u << b;
  for (int a = 0; a < 6; a++) axes[a] = SDL_GameControllerGetAxis(gc, SDL_GameControllerAxis(a));
}

// ---------------------------------------------------------------------------
// Pad gestures and bindings
// ---------------------------------------------------------------------------

int PadGestureParse(const char *text, HostPadGesture *g, uint32_t *extra, const char *log_name,
                    const char *key_name) {
  // Names of the buttons in the game's pad word, with their bit numbers. "select" and "back" share
  // bit 2, so naming both sets a single bit. The comparison is case-sensitive, so the caller must
  // pass lower-case text.
  static const struct {
    const char *name;
    uint16_t bit;
  } kSnes[] = {{"b", 0},     {"y", 1},    {"select", 2}, {"back", 2}, {"start", 3}, {"up", 4}, {"down", 5},
               {"left", 6},  {"right", 7}, {"a", 8},     {"x", 9},    {"l", 10},    {"r", 11}};
  g->buttons = 0;
  *extra = 0;
  // Counts every name, repeated and unknown ones too; 0 means the text held nothing but
  // separators.
  int count = 0;
  // An unknown name does not stop the loop, so each one in the text is reported before -1 is
  // returned.
  bool bad = false;
  const char *p = text ? text : "";
  while (*p) {
    while (*p == '+' || *p == ' ' || *p == '\t') p++;
    if (!*p) break;
    char name[24];
    size_t n = 0;
    const char *start = p;
    while (*p && *p != '+' && *p != ' ' && *p != '\t') p++;
    // The full length is kept beside the cut copy. A name of 24 characters or more is reported in
    // its shortened form but never matched, so a cut name cannot pass for a valid one.
    size_t len = size_t(p - start);
    n = len < sizeof name - 1 ? len : sizeof name - 1;
    memcpy(name, start, n);
    name[n] = 0;
    count++;
    bool known = false;
    if (len < sizeof name) {
      for (const auto &k : kSnes)
        if (!strcmp(name, k.name)) {
          g->buttons |= uint16_t(1u << k.bit);
          known = true;
        }
      // The stick clicks and the guide button have no bit in the game's pad word. They are
      // collected as SDL button bits and later compared with the raw held buttons instead.
      if (!strcmp(name, "l3")) *extra |= 1u << SDL_CONTROLLER_BUTTON_LEFTSTICK, known = true;
      if (!strcmp(name, "r3")) *extra |= 1u << SDL_CONTROLLER_BUTTON_RIGHTSTICK, known = true;
      if (!strcmp(name, "guide") || !strcmp(name, "home")) *extra |= 1u << SDL_CONTROLLER_BUTTON_GUIDE, known = true;
    }
    if (!known) {
      fprintf(stderr, "[%s] unknown button \"%s\" in [Controller] %s\n", log_name, QuotedText(name).c_str(), key_name);
      bad = true;
    }
  }
  return bad ? -1 : count;
}

// Turns a configured text into a gesture that is ready to fire. A null or empty setting uses the
// fallback, "none" leaves the gesture disabled, and unusable text is reported and replaced by the
// fallback.
void PadGestureConfigure(HostPadGesture *g, const char *configured, const char *fallback, const char *log_name,
                         const char *key_name) {
  memset(g, 0, sizeof *g);
  char text[64];
  // Text beyond 63 characters is cut off here, before parsing.
  snprintf(text, sizeof text, "%s", configured && *configured ? configured : fallback ? fallback : "");
  for (char *c = text; *c; c++) *c = char(tolower(uint8_t(*c)));
  // The memset above left enabled at 0, so returning here gives a gesture that PadGestureFired
  // never reports.
  if (!strcmp(text, "none")) {
    fprintf(stderr, "[%s] pad gesture disabled ([Controller] %s = none)\n", log_name, key_name);
    return;
  }
  uint32_t extra = 0;
  int n = PadGestureParse(text, g, &extra, log_name, key_name);
  // One game button alone is no gesture, however often it is named
  // ("start start", "select+back" are Start and Select alone): the game
  // would see every press of it fire the gesture.
  bool single_button = extra == 0 && __builtin_popcount(g->buttons) == 1;
  // "select+back" counts two names but sets only 0x0004, so it is refused, while "l3" alone passes
  // because extra is not 0. An n of -1 means an unknown name, and 0 means no name at all.
  if (n <= 0 || single_button) {
    fprintf(stderr, "[%s] \"%s\" is not a usable gesture; using %s\n", log_name, QuotedText(text).c_str(),
            fallback ? fallback : "");
    char def[64];
    snprintf(def, sizeof def, "%s", fallback ? fallback : "");
    for (char *c = def; *c; c++) *c = char(tolower(uint8_t(*c)));
    // Parsing again resets both masks first, so no button of the refused text remains in the
    // gesture.
    PadGestureParse(def, g, &extra, log_name, key_name);
  }
  g->extra = extra;
  g->enabled = 1;
  // Armed from the start, so the first complete press fires without a release before it.
  g->armed = 1;
}

// Fires once per press: true on the first call that sees the whole gesture held, then false until
// at least one of its buttons is released. Select+R held for ten calls gives one true and nine
// false. Other buttons held at the same time do not matter.
bool PadGestureFired(HostPadGesture *g, uint32_t input, uint32_t raw_held) {
  // An empty mask is contained in any input, so a gesture with no buttons at all must be excluded
  // explicitly or it would count as held all the time.
  bool complete = g->enabled && (g->buttons || g->extra) && (input & g->buttons) == g->buttons &&
                  (raw_held & g->extra) == g->extra;
  if (!complete) {
    g->armed = 1;
    g->latched = 0;
    return false;
  }
  if (!g->armed) return false;
  g->armed = 0;
  g->latched = 1;
  return true;
}

// Accepts the three code forms pad_press_code also knows: 1 to 32 for a button, 100 to 111 for an
// axis direction, and above 1000 for a button mask. Anything else, including 0 and negative codes,
// is never down.
bool SnesHostPadBindingDown(int32_t code, uint32_t held, const int16_t axes[6]) {
  bool valid = (code >= 1 && code <= 32) || (code >= 100 && code <= 111) || code > 1000;
  if (!valid) return false;
  OviDevice state;
  memset(&state, 0, sizeof state);
  state.buttons = held;
  // Null axes count as centred sticks.
  for (int i = 0; i < 6; i++) state.axes[i] = axes ? axes[i] : 0;
  return ovi_binding_held(&state, uint32_t(code), 16384) != 0;
}

// ---------------------------------------------------------------------------
// Frame blending and thumbnails
// ---------------------------------------------------------------------------

void FrameBlendConfigure() {
  if (g_config.frame_blend && !g_blend) {
    // The blender is created on first use and kept when blending is switched off later. If
    // creation fails, the setting itself is cleared and the game runs on without blending.
    g_blend = ovrane_frame_blend_create();
    if (!g_blend) {
      fprintf(stderr, "[video] frame blending unavailable (out of memory)\n");
      g_config.frame_blend = 0;
    }
  }
  // An existing blender is reset on every call, even with blending now off, so no earlier frame is
  // mixed into a later picture.
  if (g_blend) ovrane_frame_blend_reset(g_blend);
  g_blend_frame = 0;
  if (g_config.frame_blend) host_report_breadcrumb("frame blending on ([Graphics] FrameBlend)");
}

// Fills pixels with the current picture at normal width and returns 1. On any failure it returns 0
// and leaves width and height untouched, so the caller must check the result before using them.
int ComposeStateThumbnail(uint32_t *pixels, int capacity, int *width, int *height) {
  int w = g_snes_width, h = g_snes_height;
  // The capacity is counted in pixels, not bytes.
  if (!pixels || capacity < w * h) return 0;
  bool hires = g_ppu && PpuHiresFrame(g_ppu);
  // A high-resolution frame is composed at double width and halved here, unless the game has its
  // own present hook and does not ask for high-resolution composing; that hook then draws the
  // thumbnail.
  if (hires && (!g_game->present_hook || g_game->compose_hires)) {
    static uint32_t *s_wide;
    static size_t s_wide_size;
    // Counted in pixels: 256 by 224 needs 512 * 224 = 114688, or 458752 bytes. The buffer is kept
    // between calls and only grows.
    size_t need = size_t(w) * 2 * size_t(h);
    if (need > s_wide_size) {
      // The result goes into a separate pointer because a failed realloc leaves the old block
      // valid; s_wide and its size then still agree.
      uint32_t *grown = static_cast<uint32_t *>(realloc(s_wide, need * 4));
      if (!grown) return 0;
      s_wide = grown;
      s_wide_size = need;
    }
    if (!ComposeHiresFrame(reinterpret_cast<uint8_t *>(s_wide), w * 2 * 4)) return 0;
    for (int y = 0; y < h; y++)
      for (int x = 0; x < w; x++) {
        uint32_t a = s_wide[size_t(y) * size_t(w) * 2 + size_t(x) * 2];
        uint32_t b = s_wide[size_t(y) * size_t(w) * 2 + size_t(x) * 2 + 1];
        uint32_t out = 0;
        // Each pair of neighbouring pixels is averaged one colour channel at a time, so a sum
        // cannot carry into the next channel: 255 and 1 give 256 / 2 = 128. The top byte stays 0.
        for (int c = 0; c < 24; c += 8) out |= ((((a >> c) & 255) + ((b >> c) & 255)) / 2) << c;
        pixels[size_t(y) * size_t(w) + size_t(x)] = out;
      }
  } else {
    if (!g_game->present_hook) return 0;
    if (!g_game->present_hook(pixels, w * 4, g_my_pixels, w, h, 1.0f)) return 0;
  }
  *width = w;
  *height = h;
  return 1;
}

// ---------------------------------------------------------------------------
// The virtual-pad self-test
// ---------------------------------------------------------------------------

namespace {
// Counted by HostSelftestNoteOverlay and never reset here, so each verdict sees all openings since
// the process started.
int s_selftest_browser_opens, s_selftest_rewind_opens;
// State-menu pad mode: only the plain Select+R is on the pad (before the
// binding is pressed), so a browser opening now was opened by it.
bool s_selftest_plain_select_r;
// What the guest's pad word held on the frames after the plain Select+R
// press (the press lasts one frame, and reaches the guest a frame later).
uint16_t s_selftest_guest_seen;
// Buttons the browser's input guard held back from the game after it closed.
bool s_selftest_guard_seen;
// "STATE_MENU_PAD_EXPECT_REWIND", read when the pad is attached: the
// configured binding is expected to open rewind instead of the browser.
bool s_selftest_expect_rewind;

// Also centres the axes, since a binding may have pushed a stick.
void pad_release_all() {
  if (!g_selftest_pad) return;
  for (int b = 0; b < 15; b++) SDL_JoystickSetVirtualButton(g_selftest_pad, b, 0);
  for (int a = 0; a < 6; a++) SDL_JoystickSetVirtualAxis(g_selftest_pad, a, 0);
}

// Adds to whatever is already held; releasing is left to pad_release_all.
void pad_press(std::initializer_list<int> buttons) {
  if (!g_selftest_pad) return;
  for (int b : buttons) SDL_JoystickSetVirtualButton(g_selftest_pad, b, 1);
}

// Presses the buttons of a pad binding code (the mask form; a single
// button code; a stick direction pushed all the way).
void pad_press_code(int32_t code) {
  // Bit b of the code less 1000 stands for button b: 2040 leaves 1040 = 16 + 1024, which presses
  // buttons 4 and 10.
  if (code > 1000) {
    for (int b = 0; b < 15; b++)
      if ((code - 1000) & (1 << b)) SDL_JoystickSetVirtualButton(g_selftest_pad, b, 1);
  } else if (code >= 1 && code <= 32) {
    // Single button codes are one above the SDL number, so code 1 presses button 0.
    SDL_JoystickSetVirtualButton(g_selftest_pad, code - 1, 1);
  } else if (code >= 100 && code <= 111) {
    // Two codes share each axis, the even one negative and the odd one positive: 104 pushes axis 2
    // to -32768 and 105 pushes it to 32767.
    SDL_JoystickSetVirtualAxis(g_selftest_pad, (code - 100) / 2, (code & 1) ? 32767 : -32768);
  }
}
}  // namespace

bool HostSelftestPadAttach() {
  SDL_VirtualJoystickDesc desc;
  memset(&desc, 0, sizeof desc);
  desc.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
  desc.type = SDL_JOYSTICK_TYPE_GAMECONTROLLER;
  // The axis and button counts must cover what pad_release_all and the press helpers address.
  desc.naxes = 6;
  desc.nbuttons = 15;
  desc.name = "didediroro self-test pad";
  s_selftest_expect_rewind = HostGetenv("STATE_MENU_PAD_EXPECT_REWIND") != nullptr;
  int index = SDL_JoystickAttachVirtualEx(&desc);
  // Attaching gives a device index, which can shift as devices come and go; the opened handle is
  // what the rest of the test uses.
  if (index >= 0) g_selftest_pad = SDL_JoystickOpen(index);
  bool ok = g_selftest_pad != nullptr;
  fprintf(stderr, "[overlay_selftest_pad] virtual gamepad %s\n", ok ? "attached" : "FAILED to attach");
  if (!ok) g_selftest_failed = true;
  return ok;
}

// A bit set in input but missing from passed was held back from the game: 0x0804 against 0x0004
// leaves 0x0800. It counts only once the browser has opened, so earlier filtering is not credited
// to its guard.
void HostSelftestNoteGuestFilter(uint32_t input, uint32_t passed) {
  if (g_selftest_pad && s_selftest_browser_opens && (input & ~passed)) s_selftest_guard_seen = true;
}

void HostSelftestNoteOverlay(bool filmstrip) {
  if (filmstrip) s_selftest_rewind_opens++;
  else s_selftest_browser_opens++;
}

void OverlaySelftestPadMainTick(uint32_t frame) {
  // The sign test must come before the cast, which would turn -1 into a huge frame number.
  if (!g_selftest_pad || g_selftest_pad_start < 0 || frame < uint32_t(g_selftest_pad_start)) return;
  uint32_t at = frame - uint32_t(g_selftest_pad_start);
  // Presses last one frame; the checks on odd frames (5, 35) still run.
  if (at % 2 == 1) pad_release_all();
  // Games without a state-menu pad binding get the short script: one gesture at frame 0, the other
  // at 60, the verdict at 120.
  if (!g_game->state_menu_pad) {
    if (at == 0) {
      fprintf(stderr, "[overlay_selftest_pad] frame %u: holding Select+R on the pad\n", frame);
      pad_press({SDL_CONTROLLER_BUTTON_BACK, SDL_CONTROLLER_BUTTON_RIGHTSHOULDER});
    } else if (at == 60) {
      fprintf(stderr, "[overlay_selftest_pad] frame %u: holding Select+R3 on the pad\n", frame);
      pad_press({SDL_CONTROLLER_BUTTON_BACK, SDL_CONTROLLER_BUTTON_RIGHTSTICK});
    } else if (at == 120) {
      if (!s_selftest_rewind_opens)
        fprintf(stderr, "[overlay_selftest_pad] FAIL: %s never opened from the pad gesture\n", "rewind");
      if (!s_selftest_browser_opens)
        fprintf(stderr, "[overlay_selftest_pad] FAIL: %s never opened from the pad gesture\n",
                "the save-state browser");
      // An earlier failure, such as an overlay the pump could not close, also fails the verdict
      // even if both overlays opened.
      bool ok = s_selftest_rewind_opens && s_selftest_browser_opens && !g_selftest_failed;
      if (!ok) g_selftest_failed = true;
      fprintf(stderr, "[overlay_selftest_pad] %s\n",
              ok ? "ok: browser and rewind both opened and closed from the pad" : "FAIL");
    }
    return;
  }
  int32_t binding = g_config.save_state_menu_pad;
  // With no binding, pad_press_code presses nothing at frame 12, and the last check then expects
  // that the browser stays closed.
  bool bound = binding > 0;
  // The words of frames 1 to 5 are gathered with OR, so the press is found on whichever of them it
  // arrives. This runs before the check at frame 5, so that frame still counts.
  if (at >= 1 && at <= 5) s_selftest_guest_seen |= RtlGetPadState(0);
  if (at == 0) {
    s_selftest_plain_select_r = true;
    s_selftest_guest_seen = 0;
    pad_press({SDL_CONTROLLER_BUTTON_BACK, SDL_CONTROLLER_BUTTON_RIGHTSHOULDER});
  } else if (at == 5) {
    uint16_t seen = s_selftest_guest_seen;
    bool guest_saw = (seen & 0x804) == 0x804;  // Select and R in the pad word
    // Both halves must hold: the game saw the buttons together, and no browser opened because of
    // them.
    bool fail = s_selftest_browser_opens > 0 || !guest_saw;
    if (fail) g_selftest_failed = true;
    fprintf(stderr, "[state_menu_pad_selftest] ordinary Select+R %s\n",
            fail ? "FAIL" : "reached the guest without opening a menu");
  } else if (at == 12) {
    // Cleared before the binding is pressed; otherwise HostSelftestPadOverlayPump would blame the
    // expected opening on the plain Select+R.
    s_selftest_plain_select_r = false;
    pad_press_code(binding);
  } else if (at == 35) {
    bool guard = s_selftest_guard_seen;
    bool fail;
    // When rewind is expected, exactly one rewind and no browser must have opened. Otherwise the
    // browser must have opened exactly if a binding is set, rewind must not have opened, and a
    // bound run must also have seen the guard hold buttons back.
    if (s_selftest_expect_rewind) fail = !(s_selftest_browser_opens == 0 && s_selftest_rewind_opens == 1);
    else fail = (s_selftest_browser_opens > 0) != bound || s_selftest_rewind_opens > 0 || (bound && !guard);
    if (fail) g_selftest_failed = true;
    fprintf(stderr, "[state_menu_pad_selftest] actual modals save=%d rewind=%d\n", s_selftest_browser_opens,
            s_selftest_rewind_opens);
    fprintf(stderr, "[state_menu_pad_selftest] binding=%d %s: opened=%d held-navigation-guard=%d\n", binding,
            fail ? "FAIL" : "PASS", s_selftest_browser_opens, guard ? 1 : 0);
  }
}

// Plays the pad inside an open overlay, counted in pumps since it opened. Returns true only after
// recording a failure: an opening by plain Select+R, or an overlay still open at pump 40.
bool HostSelftestPadOverlayPump(uint32_t pump, bool filmstrip) {
  if (!g_selftest_pad) return false;
  if (!filmstrip && pump == 0 && g_game->state_menu_pad && s_selftest_plain_select_r) {
    fprintf(stderr, "[state_menu_pad_selftest] FAIL: ordinary Select+R opened the menu\n");
    g_selftest_failed = true;
    return true;
  }
  // The buttons that opened the overlay are released first, so the direction at pump 6 and the A
  // at pump 14 arrive as fresh presses.
  if (pump == 2) pad_release_all();
  else if (pump == 6) pad_press({filmstrip ? SDL_CONTROLLER_BUTTON_DPAD_LEFT : SDL_CONTROLLER_BUTTON_DPAD_DOWN});
  else if (pump == 9) pad_release_all();
  else if (pump == 14) pad_press({SDL_CONTROLLER_BUTTON_A});
  else if (pump == 40) {
    fprintf(stderr, "[overlay_selftest_pad] FAIL: %s did not close from the pad within 40 pumps\n",
            filmstrip ? "rewind" : "the save-state browser");
    g_selftest_failed = true;
    return true;
  }
  return false;
}

// ---------------------------------------------------------------------------
// Crash hooks
// ---------------------------------------------------------------------------

namespace {

// Only the platform's async-signal-safe writers (write(2), no stdio, no
// heap) are used here.
void write_cpu_state() {
  static const struct {
    const char *label;
    int digits;
  } kRegs[] = {{"  CpuState: A=", 4}, {" X=", 4}, {" Y=", 4}, {" S=", 4}, {" D=", 4},
               {" DB=", 2},           {" PB=", 2}, {" P=", 2}};
  // The order must match kRegs, because label, width and value are paired by index alone.
  const uint32_t values[] = {g_cpu.A, g_cpu.X, g_cpu.Y, g_cpu.S, g_cpu.D, g_cpu.DB, g_cpu.PB, g_cpu.P};
  for (int i = 0; i < 8; i++) {
    plat_crash_write(kRegs[i].label);
    plat_crash_write_hex(values[i], kRegs[i].digits);
  }
  plat_crash_write(g_cpu.flag_m ? " m=1" : " m=0");
  plat_crash_write(g_cpu.flag_x ? " x=1" : " x=0");
  plat_crash_write(g_cpu.flag_e ? " e=1\n" : " e=0\n");
}

// The shadow call stack as OvraneStackDump prints it, without stdio.
void write_ovrane_stack() {
  // The depth is copied and limited to the array because a crash may have left it damaged; the
  // loop below then stays within bounds.
  int top = g_ovrane_stack_top;
  if (top < 0) top = 0;
  if (top > kOvraneStackCap) top = kOvraneStackCap;
  plat_crash_write("Ovrane call stack (");
  plat_crash_write_dec(uint64_t(top));
  plat_crash_write(" deep):\n");
  // Printed from the innermost call outwards: a depth of 3 shows entries 2, 1 and 0 as [0], [1]
  // and [2].
  for (int i = top - 1, k = 0; i >= 0; i--, k++) {
    plat_crash_write("  [");
    plat_crash_write_dec(uint64_t(k));
    plat_crash_write("] ");
    plat_crash_write(g_ovrane_stack[i] ? g_ovrane_stack[i] : "?");
    plat_crash_write("\n");
  }
}

// The abort signal: reported as a signal, without a fault record.
void crash_handler(int sig) {
  plat_crash_write("\n*** CRASH (signal ");
  plat_crash_write_dec(uint64_t(sig));
  plat_crash_write(") in ovrane func: ");
  plat_crash_write(g_last_ovrane_func ? g_last_ovrane_func : "(unknown)");
  plat_crash_write(" ***\n");
  write_cpu_state();
  write_ovrane_stack();
  // The short report is flushed before the larger dump begins, so it is already out if the dump
  // fails.
  plat_crash_flush();
  ovrane_post_mortem_dump("signal", nullptr);
}

// A fault (SIGSEGV, SIGBUS, SIGILL, SIGFPE): the fault record stands for
// the exception record, with the signal number as its code.
void fault_handler(const PlatCrashInfo *info) {
  plat_crash_write("\n*** SEH CRASH code=0x");
  plat_crash_write_hex(uint64_t(info->signal_number), 8);
  plat_crash_write(" at ");
  plat_crash_write_hex(info->pc, 16);
  plat_crash_write(", last ovrane func: ");
  plat_crash_write(g_last_ovrane_func ? g_last_ovrane_func : "(none)");
  plat_crash_write(" ***\n");
  // The access kind and the fault address are used only when the record says it has them.
  if (info->has_access) {
    static const char *const kAccess[] = {"read", "write", "execute"};
    plat_crash_write("    access violation: ");
    // A kind outside 0 to 2 is shown as "execute", which keeps the index inside the table.
    plat_crash_write(kAccess[info->access >= 0 && info->access <= 2 ? info->access : 2]);
    plat_crash_write(" at 0x");
    plat_crash_write_hex(info->fault_addr, 16);
    plat_crash_write("\n");
  }
  write_cpu_state();
  write_ovrane_stack();
  plat_crash_flush();
  ovrane_post_mortem_dump("seh", info);
}

void on_fatal_signal(int sig, const PlatCrashInfo *info) {
  plat_crash_flush_stdio();  // the lines printed before the crash come first
  // An abort carries no useful fault record, and a missing record must not reach fault_handler,
  // which reads info without testing it.
  if (sig == SIGABRT || !info) crash_handler(sig);
  else fault_handler(info);
  // Follows the shell convention for a death by signal: signal 11 ends with status 139.
  plat_crash_exit(128 + sig);
}

void post_mortem_atexit() { ovrane_post_mortem_dump("atexit", nullptr); }

}  // namespace

void HostIgnoreWriteSignals() {
  // A write to a pipe or socket whose reader left (`| head`, a logger that
  // died) must fail with EPIPE, and one past a file-size limit (ulimit -f)
  // with EFBIG, which every durable write handles by keeping the old file:
  // the run goes on and ends as any other, with its saves and its report,
  // rather than being killed at its next log line.  The programs it starts
  // get both back at their default (platform/process).
  signal(SIGPIPE, SIG_IGN);
  signal(SIGXFSZ, SIG_IGN);
}

void HostInstallCrashHooks() {
  plat_install_crash_hooks(on_fatal_signal);
  HostIgnoreWriteSignals();
  static bool s_atexit;
  // Registered once, so repeated calls do not add a second dump at exit. If atexit fails the flag
  // stays false and the next call tries again.
  if (!s_atexit) s_atexit = atexit(post_mortem_atexit) == 0;
}
