// Input sources, pointer devices, the skip confirmation, the capture state
// and the input labels of the launcher model (see launcher_capture.h).
#include <cstdio>
#include <cstring>

#include "launcher/launcher_capture.h"
#include "launcher/launcher_model.h"

namespace {

// Applies the player's choices about input to a LauncherModel: who plays with which device, in
// which pad mode, and what a key or button press is bound to. Setters test the model and the
// ranges first, and many also test what the edition's desc and profile offer, so a refused call
// leaves the settings alone. A source change ends in PadModeFollowsSource, which may move the pad
// mode along. A capture goes through a begin call, a set_captured call and then a cancel or a
// map-all advance, and the capture fields of the model tell the setter which table to write.
constexpr int kPlayers = 8;
// Both the length of the hotkey name table and the upper bound for begin_hk_capture, so a new
// hotkey needs this number and a name together.
constexpr int kHotkeys = 21;
constexpr int kCameraActions = 12;

// Twelve names, while a profile may have up to 24 buttons: an index from 12 on reads "?" through
// launcher_button_name.
const char *const kButtonNames[] = {"Up", "Down", "Left", "Right", "A",     "B",
                                    "X",  "Y",    "L",    "R",     "Start", "Select"};
// Sized by kHotkeys: too many names do not compile, but too few would leave null entries that Name
// would hand out.
const char *const kHotkeyNames[kHotkeys] = {
    "Fullscreen",        "Reset",           "Pause",         "Pause (dimmed)", "Fast-forward",
    "Window bigger",     "Window smaller",  "Volume up",     "Volume down",    "FPS readout",
    "Toggle renderer",   "Solar level up",  "Solar level down", "Resume live solar", "Rewind",
    "Save states menu",  "Open launcher",   "Fast-forward toggle", "Quick save", "Quick load",
    "Screenshot"};
const char *const kViewNames[] = {"Dashboard", "Settings", "Controller",   "Netplay",
                                  "Mods",      "Dozuro Zodez", "Credits", "Lobby"};
// Indexed by player_source, so the order is fixed by the stored values: 0 none, 1 keyboard, 2
// gamepad, 3 mouse, 4 GunCon.
const char *const kSrcNames[] = {"None", "Keyboard", "Gamepad", "PS1 Mouse", "GunCon"};

// Takes the table by reference so that N is its real length. The negative test comes before the
// cast, which would turn -1 into a huge index.
template <typename T, size_t N>
const char *Name(const T (&table)[N], int index) {
  return index >= 0 && size_t(index) < N ? table[index] : "?";
}

bool ValidPlayer(int player) { return player >= 0 && player < kPlayers; }

// A model without a profile, or a profile without an id, matches nothing, so callers need no null
// test of their own.
bool IsProfile(const LauncherModel *m, const char *id) {
  return m->profile && m->profile->id && strcmp(m->profile->id, id) == 0;
}

// True when the profile brings its own list of pad modes. The general rules for modes 1 and 2 then
// give way to that list.
bool HasModeTable(const LauncherModel *m) {
  return m->profile && m->profile->pad_modes && m->profile->pad_mode_count > 0;
}

template <typename T>
T Clamp(T v, T lo, T hi) {
  return v < lo ? lo : v > hi ? hi : v;
}

// Copies at most size - 1 bytes and always terminates.
void CopyText(char *out, size_t size, const char *text) { snprintf(out, size, "%s", text ? text : ""); }

// Clears the four fields that tie a player to a gamepad. It leaves player_source alone, so the
// caller has to write the new source itself.
void ForgetPad(LauncherModel *m, int p) {
  m->pad_instance[p] = 0;
  m->settings.pad_ref[p] = 0;
  m->pad_name[p][0] = 0;
  m->settings.gamepad_guid[p][0] = 0;
}

// A keyboard wants the digital pad and a gamepad the analog one, where the
// edition lets the player choose and has no modes of its own; NeGcon stays.
void PadModeFollowsSource(LauncherModel *m, int p) {
  if (!m->desc.pad_modes_offered || !m->desc.analog_offered || HasModeTable(m)) return;
  if (m->settings.pad_mode[p] == 3) return;
  // Mode 2 is the digital pad and 1 the analog one. With no source, a mouse or a GunCon the mode
  // stays as it was.
  if (m->settings.player_source[p] == 1) m->settings.pad_mode[p] = 2;
  if (m->settings.player_source[p] == 2) m->settings.pad_mode[p] = 1;
}

// Turns a requested source into one this edition can use. A number above 4 is first cut to 4 and
// then tested like a GunCon, so 9 gives 4 where the GunCon is offered and 0 elsewhere.
int AllowedSource(const LauncherModel *m, int source) {
  if (source < 0) return 0;
  if (source > 4) source = 4;
  if (source == 3 && !launcher_model_mouse_source_available(m)) return 0;
  if (source == 4 && !launcher_model_guncon_source_available(m)) return 0;
  return source;
}

// The range of buttons a capture may start on. It follows the profile alone; the captured-key and
// captured-pad setters test again with the count for the player's pad mode.
int ButtonLimit(const LauncherModel *m) {
  if (!m->profile) return 12;
  return Clamp(m->profile->button_count, 0, 24);
}

// The count comes from the host's desc, so it is held to 0..kLauncherAssistMax before it bounds a
// loop or an index.
int AssistCount(const LauncherModel *m) { return Clamp<int>(m->desc.assist_action_count, 0, kLauncherAssistMax); }

// The mask has one bit per action: a mask of 5 fixes actions 0 and 2. The test against 32 keeps
// the shift defined, and a negative action must be ruled out by the caller.
bool AssistKeyFixed(const LauncherModel *m, int action) {
  return m->desc.assist_bindings_fixed || (action < 32 && (m->desc.fixed_assist_mask >> action) & 1u);
}

// Lets map-all choose between capturing pad buttons and keys. config_player is clamped because it
// is used as an array index here.
bool PlayerUsesPadWithGuid(const LauncherModel *m) {
  int p = Clamp(m->config_player, 0, kPlayers - 1);
  return m->settings.player_source[p] == 2 && m->settings.gamepad_guid[p][0] != 0;
}

// One Zapper option: the settings block holds it as 1 / -1 (on unless
// negative) when the host keeps the bindings there; otherwise both options
// go to the NES binds file together.
void ToggleZapper(LauncherModel *m, int32_t *flag, int32_t *in_settings) {
  if (!m->desc.zapper_offered) return;
  // The flag is worked out from the stored number, not from its own old value. A stored 0 or 1
  // counts as on and becomes -1 with the flag 0; a stored -1 becomes 1 with the flag 1.
  if (m->desc.per_player_bindings) {
    *flag = *in_settings < 0;
    *in_settings = *flag ? 1 : -1;
  } else {
    *flag = !*flag;
    launcher_binds_set_zapper(m->zapper_follows_mouse, m->zapper_crosshair_on);
  }
}

}  // namespace

extern "C" {

// The button asked for at each step of map-all: step 4 asks for button 16. Each index from 0 to 23
// appears once, so a full run visits all 24 buttons.
const int kPsxGamepadBindOrder[24] = {0, 1, 2, 3, 16, 17, 18, 19, 6, 5, 7, 4, 20, 21, 22, 23, 8, 9, 10, 11, 14, 15, 12, 13};

// ---------------------------------------------------------------------------
// Sources and pad modes
// ---------------------------------------------------------------------------
void launcher_model_set_source(LauncherModel *m, int player, int source, int instance, const char *name,
                               const char *guid) {
  if (!m || !ValidPlayer(player)) return;
  // A source the edition lacks becomes 0 here, so the call still goes on and leaves the player
  // with no source instead of the old one.
  source = AllowedSource(m, source);
  if (source == 2) {
    // Stored one higher than the instance, so that 0 can mean no pad: instance 0 is kept as 1.
    int ref = instance + 1;
    // Under this profile one gamepad serves one player, so any other seat holding the same ref
    // loses it. The inner call passes source 0 and takes the else branch, so the recursion ends
    // after one level.
    if (IsProfile(m, "snes"))
      for (int q = 0; q < kPlayers; q++)
        if (q != player && m->settings.player_source[q] == 2 && m->settings.pad_ref[q] == ref)
          launcher_model_set_source(m, q, 0, 0, nullptr, nullptr);
    m->pad_instance[player] = instance;
    m->settings.pad_ref[player] = ref;
    CopyText(m->pad_name[player], sizeof m->pad_name[player], name ? name : "Gamepad");
    // A null guid empties the field, so the GUID of an earlier pad cannot stay behind.
    CopyText(m->settings.gamepad_guid[player], sizeof m->settings.gamepad_guid[player], guid);
  } else {
    // Any source but a gamepad drops the old pad, so its name and GUID do not outlive it.
    ForgetPad(m, player);
  }
  // Written before the pad mode is adjusted, because PadModeFollowsSource reads the new source
  // from the settings.
  m->settings.player_source[player] = source;
  PadModeFollowsSource(m, player);
}

void launcher_model_set_primary_source(LauncherModel *m, int source, int instance, const char *name,
                                       const char *guid) {
  if (!m) return;
  // Without the mouse-and-pad pair there is just player 0 to set, and the seat rules below do not
  // apply.
  if (!launcher_model_mouse_pair_available(m)) {
    launcher_model_set_source(m, 0, source, instance, name, guid);
    return;
  }
  int32_t *src = m->settings.player_source;
  if (source == 3) {
    // The mouse already sits in the second seat: that arrangement is kept, so choosing the mouse
    // again does not undo a port the player picked.
    if (src[1] == 3) return;
    // The mouse takes player 1's seat; what player 1 held moves to the free one.
    if (src[1] == 0) swap_seats_0_1(m);
    // When the second seat was taken there was no swap, and whatever pad the first seat held is
    // dropped here.
    ForgetPad(m, 0);
    src[0] = 3;
  } else {
    // Choosing another main source ends the pair, so a mouse in the second seat is removed first.
    if (src[1] == 3) launcher_model_set_source(m, 1, 0, 0, nullptr, nullptr);
    launcher_model_set_source(m, 0, source, instance, name, guid);
    // The same pad cannot fill both seats, so the second one is freed. An empty GUID is left out
    // because two unknown pads would otherwise compare as equal.
    if (src[0] == 2 && src[1] == 2 && m->settings.gamepad_guid[0][0] &&
        strcmp(m->settings.gamepad_guid[0], m->settings.gamepad_guid[1]) == 0)
      launcher_model_set_source(m, 1, 0, 0, nullptr, nullptr);
  }
  PadModeFollowsSource(m, 0);
}

void launcher_model_cycle_player_src(LauncherModel *m, int player) {
  if (!m || !ValidPlayer(player)) return;
  int current = m->settings.player_source[player];
  // Steps through 0, 1, 2, 3, 4 and back to 0. A stored value outside that range starts over at 0.
  int next = (current < 0 || current > 4 ? 0 : current + 1) % 5;
  // The mouse test has to come before the GunCon test: with neither offered, a gamepad goes from 3
  // to 4 and then to 0.
  if (next == 3 && !launcher_model_mouse_source_available(m)) next = 4;
  if (next == 4 && !launcher_model_guncon_source_available(m)) next = 0;
  // Writes the source alone. The pad's instance, name and GUID stay, unlike in
  // launcher_model_set_source.
  m->settings.player_source[player] = next;
  PadModeFollowsSource(m, player);
}

// Asks whether a player may have the mouse as a source at all. launcher_model_mouse_pair_available
// adds the condition of a single player.
int launcher_model_mouse_source_available(const LauncherModel *m) {
  return m && m->desc.mouse_offered && IsProfile(m, "psx");
}

int launcher_model_guncon_source_available(const LauncherModel *m) {
  return m && m->desc.guncon_offered && IsProfile(m, "psx");
}

int launcher_model_source_is_pointer(int source) { return source == 3 || source == 4; }

void launcher_model_set_pad_mode(LauncherModel *m, int player, int mode) {
  if (!m || !ValidPlayer(player) || !m->desc.pad_modes_offered || !m->desc.analog_offered) return;
  int32_t &stored = m->settings.pad_mode[player];
  if (m->profile) {
    // Tested before the mode table, so NeGcon is accepted even when the profile's list does not
    // name it.
    if (mode == 3 && launcher_model_negcon_mode_available(m)) {
      stored = 3;
      return;
    }
    // With a mode table only a listed mode is stored; an unlisted one changes nothing.
    if (HasModeTable(m)) {
      for (int i = 0; i < m->profile->pad_mode_count; i++)
        if (m->profile->pad_modes[i].mode == mode) stored = mode;
      return;
    }
  }
  // A keyboard takes the digital mode and ignores a request for any other.
  if (m->settings.player_source[player] == 1) {
    if (mode == 2) stored = 2;
    return;
  }
  // What is left is brought into 1..2: -1 and 0 give 1, and a 3 that got this far because NeGcon
  // is not available gives 2.
  stored = mode < 0 ? 1 : Clamp(mode, 1, 2);
}

int launcher_model_negcon_mode_available(const LauncherModel *m) {
  return m && m->desc.negcon_offered && IsProfile(m, "psx");
}

// The button count for the player's current pad mode. The profile's own count serves when there is
// no mode table, the player is out of range or the mode is not listed, and 12 when there is no
// profile.
int launcher_model_active_button_count(const LauncherModel *m, int player) {
  if (!m || !m->profile) return 12;
  int count = m->profile->button_count;
  if (HasModeTable(m) && ValidPlayer(player))
    for (int i = 0; i < m->profile->pad_mode_count; i++)
      if (m->profile->pad_modes[i].mode == m->settings.pad_mode[player]) {
        count = m->profile->pad_modes[i].button_count;
        break;
      }
  return Clamp(count, 0, 24);
}

void launcher_model_deadzone_delta(LauncherModel *m, int player, int delta) {
  if (!m || !ValidPlayer(player)) return;
  // Added as long long so that a large delta cannot overflow before the clamp: 95 plus 10 is
  // stored as 100.
  long long value = (long long)m->settings.deadzone[player] + delta;
  m->settings.deadzone[player] = int32_t(Clamp<long long>(value, 0, 100));
}

void launcher_model_set_deadzone(LauncherModel *m, int player, int value) {
  if (!m || !ValidPlayer(player)) return;
  m->settings.deadzone[player] = Clamp(value, 0, 100);
}

// ---------------------------------------------------------------------------
// Mouse, gyro and Zapper
// ---------------------------------------------------------------------------
int launcher_model_mouse_pair_available(const LauncherModel *m) {
  return m && m->desc.mouse_offered && IsProfile(m, "psx") && m->player_count == 1;
}

// The port is 1 or 2, and 0 means that there is no pair or that neither seat holds the mouse.
int launcher_model_mouse_pair_port(const LauncherModel *m) {
  if (!launcher_model_mouse_pair_available(m)) return 0;
  if (m->settings.player_source[0] == 3) return 1;
  if (m->settings.player_source[1] == 3) return 2;
  return 0;
}

// Gives the seat opposite the mouse. Ports count from 1 and seats from 0, so a mouse in port 1
// leaves the pad seat 1, and -1 means no pair.
int launcher_model_mouse_pair_pad_seat(const LauncherModel *m) {
  switch (launcher_model_mouse_pair_port(m)) {
    case 1:
      return 1;
    case 2:
      return 0;
    default:
      return -1;
  }
}

void launcher_model_set_mouse_pair_port(LauncherModel *m, int port) {
  int current = launcher_model_mouse_pair_port(m);
  // A null model also ends here, because its current port is 0. With only two seats, moving the
  // mouse to the other port is a plain swap.
  if (current == 0 || (port != 1 && port != 2) || port == current) return;
  swap_seats_0_1(m);
}

void launcher_model_set_mouse_source(LauncherModel *m, int on) {
  if (!m || !m->desc.mouse_source_offered) return;
  ForgetPad(m, 0);
  // The player is on the keyboard whether the option goes on or off; the option only adds the
  // mouse to it.
  m->settings.player_source[0] = 1;
  // Sets the digital mode directly, since PadModeFollowsSource would do so only where the edition
  // offers a choice of modes. NeGcon and a profile's own modes are kept.
  if (m->settings.pad_mode[0] != 3 && !HasModeTable(m)) m->settings.pad_mode[0] = 2;
  m->settings.mouse_settings.source_option = on ? 1 : 0;
}

void launcher_model_set_mouse_sensitivity(LauncherModel *m, float value) {
  if (!m) return;
  // Written as "not above the floor" so that a NaN lands on the floor too.
  m->settings.mouse_settings.sensitivity = !(value > 0.01f) ? 0.01f : value > 0.5f ? 0.5f : value;
}

void launcher_model_toggle_mouse_invert_x(LauncherModel *m) {
  if (m) m->settings.mouse_settings.invert_x = !m->settings.mouse_settings.invert_x;
}

void launcher_model_toggle_mouse_invert_y(LauncherModel *m) {
  if (m) m->settings.mouse_settings.invert_y = !m->settings.mouse_settings.invert_y;
}

void launcher_model_set_mouse_bind(LauncherModel *m, int index, int button) {
  if (!m) return;
  OvraneLauncherCMouseSettings &ms = m->settings.mouse_settings;
  // Index 0 and 1 are the two mapping entries and 2 is the separate button field. Any other index
  // finds no slot and is ignored.
  int32_t *slot = index == 0 ? &ms.mapping[0] : index == 1 ? &ms.mapping[1] : index == 2 ? &ms.button : nullptr;
  // Negative values are all stored as -1, so there is a single value for them.
  if (slot) *slot = button < 0 ? -1 : button;
}

void launcher_model_set_gyro_sensitivity(LauncherModel *m, float value) {
  if (!m || !m->desc.gyro_offered) return;
  // Held to 0.25..4, with the comparison negated for the same NaN reason as the mouse sensitivity.
  m->settings.gyro_sensitivity = !(value > 0.25f) ? 0.25f : value > 4.0f ? 4.0f : value;
}

void launcher_model_toggle_zapper_mouse(LauncherModel *m) {
  if (m) ToggleZapper(m, &m->zapper_follows_mouse, &m->settings.zapper_mouse);
}

void launcher_model_toggle_zapper_crosshair(LauncherModel *m) {
  if (m) ToggleZapper(m, &m->zapper_crosshair_on, &m->settings.zapper_crosshair);
}

// ---------------------------------------------------------------------------
// Skip-launcher confirmation
// ---------------------------------------------------------------------------
void launcher_model_request_skip_toggle(LauncherModel *m) {
  if (!m) return;
  // Turning the skip off takes effect at once. Turning it on only opens the question, and
  // launcher_model_skip_confirm does the write.
  if (m->settings.skip_launcher)
    m->settings.skip_launcher = 0;
  else
    m->skip_confirm_open = 1;
}

int launcher_model_skip_confirm_open(const LauncherModel *m) { return m && m->skip_confirm_open; }

void launcher_model_skip_confirm(LauncherModel *m) {
  if (!m) return;
  m->settings.skip_launcher = 1;
  m->skip_confirm_open = 0;
}

void launcher_model_skip_cancel(LauncherModel *m) {
  if (m) m->skip_confirm_open = 0;
}

// ---------------------------------------------------------------------------
// Capture state
// ---------------------------------------------------------------------------
void launcher_model_begin_capture(LauncherModel *m, int button) { launcher_model_begin_capture_slot(m, button, 0); }

void launcher_model_begin_capture_slot(LauncherModel *m, int button, int slot) {
  // A refused button leaves a capture that is already running as it was.
  if (!m || button < 0 || button >= ButtonLimit(m)) return;
  m->capture_active = 1;
  m->capture_index = button;
  m->capture_slot = slot == 1 ? 1 : 0;
  // Starts as a keyboard capture; begin_pad_capture sets this afterwards. The map-all fields are
  // not touched, which lets a run begin each step through here.
  m->capture_pad = 0;
  m->capture_mouse_ok = 1;
  m->capture_shortcut = 0;
  // Camera and hotkey captures end, so that one press is not claimed by two of them.
  m->camera_capture_active = 0;
  m->hotkey_capture_active = 0;
}

void launcher_model_begin_pad_capture(LauncherModel *m, int button) {
  if (!m) return;
  // A button outside the range starts nothing new, but switches a running capture from keys to the
  // pad.
  if (button < 0 || button >= ButtonLimit(m)) {
    if (m->capture_active) m->capture_pad = 1;
    return;
  }
  launcher_model_begin_capture_slot(m, button, 0);
  // Has to follow the call above, which clears it.
  m->capture_pad = 1;
}

void launcher_model_begin_map_all(LauncherModel *m) {
  if (!m || !IsProfile(m, "psx")) return;
  m->capture_map_all = 1;
  m->capture_map_all_step = 0;
  m->capture_wait_release = 0;
  // A pad without a GUID counts as no pad here, and the run asks for keys instead.
  if (PlayerUsesPadWithGuid(m))
    launcher_model_begin_pad_capture(m, kPsxGamepadBindOrder[0]);
  else
    launcher_model_begin_capture(m, kPsxGamepadBindOrder[0]);
}

void launcher_model_map_all_advance(LauncherModel *m) {
  if (!m || !m->capture_map_all) return;
  int step = m->capture_map_all_step + 1;
  // Step 23 was the last entry of the order table. Cancelling also clears the map-all flags, so
  // the run ends here.
  if (step > 23) {
    launcher_model_cancel_capture(m);
    return;
  }
  m->capture_map_all_step = step;
  // Asked again at each step, so a pad that comes or goes during the run changes the kind of
  // capture from the next button on.
  if (PlayerUsesPadWithGuid(m)) {
    launcher_model_begin_pad_capture(m, kPsxGamepadBindOrder[step]);
    // The button that answered the last step is still down.
    m->capture_wait_release = 1;
  } else {
    launcher_model_begin_capture(m, kPsxGamepadBindOrder[step]);
  }
}

void launcher_model_begin_assist_capture(LauncherModel *m, int action, int pad) {
  if (!m || action < 0 || action >= AssistCount(m)) return;
  // A fixed shortcut refuses a new key but still accepts a pad button.
  if (!pad && AssistKeyFixed(m, action)) return;
  m->capture_active = 1;
  // Sends the captured code to the assist tables instead of the player's own bindings.
  m->capture_shortcut = 1;
  m->capture_mouse_ok = 1;
  m->capture_pad = pad ? 1 : 0;
  m->capture_index = action;
  m->capture_slot = 0;
  m->hotkey_capture_active = 0;
}

void launcher_model_set_captured_key(LauncherModel *m, int key) {
  // Keys are ignored while a pad button is awaited, and set_captured_pad does the reverse. Neither
  // setter ends the capture; that is left to a cancel or the next map-all step.
  if (!m || !m->capture_active || m->capture_pad) return;
  int i = m->capture_index;
  if (m->capture_shortcut) {
    if (i >= 0 && i < AssistCount(m) && !AssistKeyFixed(m, i)) m->settings.assist_keys[i] = key;
    return;
  }
  int p = Clamp(m->config_player, 0, kPlayers - 1);
  // Checked against the count for the current pad mode, which may be smaller than the one the
  // capture was started with.
  if (i >= 0 && i < launcher_model_active_button_count(m, p)) m->settings.player_keys[p][i] = key;
}

void launcher_model_set_captured_pad(LauncherModel *m, int code) {
  if (!m || !m->capture_active || !m->capture_pad) return;
  int i = m->capture_index;
  if (m->capture_shortcut) {
    // A fixed shortcut is never left without a pad binding of its own.
    if (i >= 0 && i < AssistCount(m)) m->settings.assist_buttons[i] = code == 0 && AssistKeyFixed(m, i) ? -1 : code;
    return;
  }
  int p = Clamp(m->config_player, 0, kPlayers - 1);
  if (i >= 0 && i < launcher_model_active_button_count(m, p)) m->settings.player_buttons[p][i] = code;
}

int launcher_model_assist_pad_button_capture_binding(const LauncherModel *m, int action, int button) {
  if (button < 0 || button >= 32) return 0;
  bool chord = m && m->assist_initial_action >= 0 && action == m->assist_initial_action;
  // One higher than the button, so that 0 stays free for no binding: button 3 gives 4.
  if (!chord) return button + 1;
  // 1000 + 2^31 does not fit the code.
  if (button == 31) return 0;
  // The initial action gets a button mask above 1000 instead: button 3 gives 1000 + 8 = 1008.
  return 1000 + int(1u << button);
}

// Ends a button or shortcut capture and a map-all run with it. Hotkey and camera captures have
// their own cancel calls.
void launcher_model_cancel_capture(LauncherModel *m) {
  if (!m) return;
  m->capture_active = 0;
  m->capture_shortcut = 0;
  m->capture_pad = 0;
  m->capture_map_all = 0;
  m->capture_wait_release = 0;
  m->capture_map_all_step = 0;
}

void launcher_model_reset_player_bindings(LauncherModel *m, int player) {
  // Needs loaded defaults: without them the player's bindings stay, rather than being overwritten
  // with unset ones.
  if (!m || !ValidPlayer(player) || !m->desc.per_player_bindings || !m->defaults_available) return;
  memcpy(m->settings.player_keys[player], m->defaults.player_keys[player], sizeof m->settings.player_keys[player]);
  memcpy(m->settings.player_buttons[player], m->defaults.player_buttons[player],
         sizeof m->settings.player_buttons[player]);
}

void launcher_model_reset_assist_bindings(LauncherModel *m) {
  if (!m) return;
  if (!m->desc.assist_bindings_fixed)
    for (int i = 0; i < AssistCount(m); i++)
      if (!AssistKeyFixed(m, i)) m->settings.assist_keys[i] = m->assist_default_keys[i];
  // The pad buttons go back for fixed shortcuts too, since set_captured_pad can change those even
  // where the key is fixed.
  memcpy(m->settings.assist_buttons, m->assist_default_buttons, sizeof m->settings.assist_buttons);
}

void launcher_model_begin_hk_capture(LauncherModel *m, int hotkey) {
  if (!m || hotkey < 0 || hotkey >= kHotkeys) return;
  // Ends a button capture or map-all run first, so the next key goes to the hotkey alone.
  launcher_model_cancel_capture(m);
  m->camera_capture_active = 0;
  m->hotkey_capture_active = 1;
  m->hotkey_capture_index = hotkey;
}

void launcher_model_cancel_hk_capture(LauncherModel *m) {
  if (m) m->hotkey_capture_active = 0;
}

void launcher_model_begin_camera_capture(LauncherModel *m, int action) {
  if (!m || action < 0 || action >= kCameraActions) return;
  launcher_model_cancel_capture(m);
  m->hotkey_capture_active = 0;
  m->camera_capture_active = 1;
  m->camera_capture_index = action;
}

void launcher_model_cancel_camera_capture(LauncherModel *m) {
  if (m) m->camera_capture_active = 0;
}

// ---------------------------------------------------------------------------
// Labels and names
// ---------------------------------------------------------------------------
const char *launcher_model_scale_label(const LauncherModel *m) {
  // The returned text lives in this buffer, so the next call overwrites it. A caller that keeps a
  // label has to copy it.
  static char label[16];
  int scale = m && m->settings.window_scale > 0 ? m->settings.window_scale : 1;
  snprintf(label, sizeof label, "%dx", scale);
  return label;
}

const char *launcher_model_freq_label(const LauncherModel *m) {
  static char label[16];
  snprintf(label, sizeof label, "%d Hz", m ? m->settings.audio_freq : 0);
  return label;
}

const char *launcher_model_player_src_label(const LauncherModel *m, int player) {
  if (!m || !ValidPlayer(player)) return kSrcNames[0];
  switch (m->settings.player_source[player]) {
    case 1:
      // Only the first player's keyboard can carry the mouse option, because set_mouse_source
      // works on that player alone.
      return player == 0 && m->desc.mouse_source_offered && m->settings.mouse_settings.source_option
                 ? "Keyboard + Mouse"
                 : kSrcNames[1];
    case 2: {
      const char *name = m->pad_name[player];
      if (name[0] && strcmp(name, "Gamepad") != 0) return name;
      if (m->settings.gamepad_guid[player][0]) return m->settings.gamepad_guid[player];
      return kSrcNames[2];
    }
    case 3:
      // A stored mouse source reads "None" where the edition or profile does not offer it, and so
      // does the GunCon below.
      return launcher_model_mouse_source_available(m) ? kSrcNames[3] : kSrcNames[0];
    case 4:
      return launcher_model_guncon_source_available(m) ? kSrcNames[4] : kSrcNames[0];
    default:
      return kSrcNames[0];
  }
}

const char *launcher_button_name(int index) { return Name(kButtonNames, index); }
const char *launcher_hotkey_name(int index) { return Name(kHotkeyNames, index); }
const char *launcher_view_name(int index) { return Name(kViewNames, index); }

const char *launcher_model_relay_error_text(const char *code, int guest_side) {
  if (!code) return nullptr;
  if (!strcmp(code, "ice_not_connected"))
    return "Couldn't start: not every player has a connection to the host yet. Wait for each seat to show "
           "connected, remove anyone stuck, and press Play again. Spectators can't join a match carried by the host.";
  if (!strcmp(code, "host_relay_unproven"))
    return "Couldn't start through the host: a guest hasn't proven it can reach you. Wait for every seat to show "
           "connected, then press Play again.";
  if (!strcmp(code, "host_relay_spectators"))
    return "A match carried by the host can't include spectators. Remove them and press Play again.";
  if (!strcmp(code, "relay_unavailable"))
    return guest_side ? "Couldn't start through the host. A guest has no connection to you yet. Wait for each seat "
                        "to show connected and remove any spectators."
                      : "Couldn't start through the host. A guest can't reach your port, or no public endpoint was "
                        "found. Check port forwarding/UPnP and remove any spectators.";
  // An unknown code gives null, the same as a null code, so the caller has to be ready for no
  // text.
  return nullptr;
}

}  // extern "C"
