// The bindings table and keybinds.ini.
//
// Sections: tables and defaults; path; writer; loader; queries.
#include "features/keybinds.h"

#include <SDL.h>
#include <sys/stat.h>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "bindings/keybinds_ini.h"
#include "bindings/launcher_ini.h"

// --- Tables and defaults -----------------------------------------------------------
const uint8_t kRunnerBits[kKeybindsButtons] = {8, 0, 9, 1, 10, 11, 3, 2, 4, 5, 6, 7};

// Players 1 and 2 share the keys; 3..8 start unbound.
// (the first twelve keys of the shared table)
static const KeybindsPlayer kKeyboardDefaults = {{27, 29, 22, 4, 6, 25, 40, 229, 82, 81, 80, 79}};
static KeybindsPlayer s_default_binds[kKeybindsPlayers] = {kKeyboardDefaults, kKeyboardDefaults};

// Defaults from the start, so a read before keybinds_init sees the keys a
// fresh file would hold.
static KeybindsPlayer s_binds[kKeybindsPlayers] = {kKeyboardDefaults, kKeyboardDefaults};
static unsigned s_extra_named;  // bit k: the file named player k+3
static std::string s_ini_path = "keybinds.ini";

// --- Writer -------------------------------------------------------------------------------
static const char kHeader[] =
    "# SNES Controller Keybinds\n"
    "# Edit values to customize. Restart the game to apply.\n"
    "# Use SDL key names. Common: A B C ... Z, 0-9, F1-F12, Up Down Left Right,\n"
    "# Return, Tab, Space, Left Shift, Right Shift, Left Ctrl, Right Ctrl,\n"
    "# Backspace, Escape, Backslash. Use \"None\" to leave a button unbound.\n"
    "#\n"
    "# Both players default to the same keys. Only a player whose Input\n"
    "# source is Keyboard reads them, so this is not a conflict unless you\n"
    "# put BOTH players on the keyboard -- rebind one if you do.\n"
    "\n";

void keybinds_save() {
  std::string out;
  kbi_format(&out, kHeader, kKeybindsButtons, &s_binds[0].code[0], kKeybindsButtons, s_extra_named);
  // A cut file would load its lost sections as defaults: the new bytes go
  // to a temporary file that replaces the old one only when complete.  A
  // file the player made read-only, or a FIFO or device under the name, is
  // left as it is; either, and a failed write, is told with its reason.
  if (!launcher_ini_store_told(s_ini_path.c_str(), out, "[Keybinds]")) return;
  printf("[Keybinds] Wrote %s\n", s_ini_path.c_str());
}

// --- Loader ----------------------------------------------------------------------------------
static void reset_table() {
  s_extra_named = 0;
  memcpy(s_binds, s_default_binds, sizeof s_binds);
}

void keybinds_init(const char *exe_path) {
  s_ini_path = kbi_sibling_path(exe_path);
  reset_table();
  std::string reason;
  const int got =
      kbi_load(s_ini_path.c_str(), kKeybindsButtons, &s_binds[0].code[0], kKeybindsButtons, &s_extra_named, &reason);
  // Only a file that is not there gets the defaults written; one that is
  // there but unreadable still holds the player's bindings.
  if (got == 0) {
    keybinds_save();
  } else if (got < 0) {
    reset_table();
    fprintf(stderr, "[Keybinds] cannot read %s: %s\n", s_ini_path.c_str(), reason.c_str());
  } else {
    printf("[Keybinds] Loaded %s\n", s_ini_path.c_str());
  }
}

// --- Queries ----------------------------------------------------------------------------------
KeybindsPlayer *keybinds_get() { return s_binds; }
int keybinds_button_count() { return kKeybindsButtons; }

const char *keybinds_button_name(int button) {
  return button >= 0 && button < kKeybindsButtons ? kKbiButtonNames[button] : "?";
}

int32_t keybinds_get_button(int player, int button) {
  if (button < 0 || button >= kKeybindsButtons) return 0;
  return s_binds[kbi_player_row(player)].code[button];
}

void keybinds_set_button(int player, int button, int32_t code) {
  if (button < 0 || button >= kKeybindsButtons) return;
  s_binds[kbi_player_row(player)].code[button] = code;
}

KeybindsPlayer *keybinds_reset_player(int player) {
  const int p = kbi_player_row(player);
  s_binds[p] = s_default_binds[p];
  return &s_binds[p];
}

int keybinds_binding_down(const uint8_t *keyboard, uint32_t mouse_buttons, int32_t code) {
  if (code >= 1 && code < SDL_NUM_SCANCODES) return keyboard && keyboard[code] ? 1 : 0;
  if (code >= kKeybindsMouse1 && code <= kKeybindsMouse1 + 4) return int((mouse_buttons >> (code - kKeybindsMouse1)) & 1);
  return 0;
}

uint32_t keybinds_mouse_event(uint32_t mouse_buttons, uint32_t window_id, const SDL_Event *event) {
  if (window_id == 0) return 0;
  if (!event) return mouse_buttons;
  switch (event->type) {
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP: {
      const SDL_MouseButtonEvent &b = event->button;
      if (b.windowID != window_id || b.which == SDL_TOUCH_MOUSEID || b.button < 1 || b.button > 5) break;
      const uint32_t bit = 1u << (b.button - 1);
      return event->type == SDL_MOUSEBUTTONDOWN ? (mouse_buttons | bit) : (mouse_buttons & ~bit);
    }
    case SDL_WINDOWEVENT:
      if (event->window.windowID == window_id &&
          (event->window.event == SDL_WINDOWEVENT_HIDDEN || event->window.event == SDL_WINDOWEVENT_FOCUS_LOST))
        return 0;
      break;
  }
  return mouse_buttons;
}

uint16_t keybinds_read_player_desktop(const uint8_t *keyboard, uint32_t mouse_buttons, int player) {
  if (player < 1 || player > kKeybindsPlayers) return 0;
  uint16_t mask = 0;
  for (int b = 0; b < kKeybindsButtons; b++)
    if (keybinds_binding_down(keyboard, mouse_buttons, s_binds[player - 1].code[b]))
      mask = uint16_t(mask | (1u << kRunnerBits[b]));
  return mask;
}

uint16_t keybinds_read_player_runner(const uint8_t *keyboard, int player) {
  return keybinds_read_player_desktop(keyboard, 0, player);
}

uint16_t keybinds_read_player(const uint8_t *keyboard, int player) {
  const uint16_t mask = keybinds_read_player_runner(keyboard, player);
  uint16_t reversed = 0;
  for (int i = 0; i < kKeybindsButtons; i++)
    if (mask & (1u << i)) reversed = uint16_t(reversed | (1u << (kKeybindsButtons - 1 - i)));
  return reversed;
}
