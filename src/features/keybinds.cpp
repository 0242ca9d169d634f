// The bindings table and keybinds.ini.
//
// Sections: tables and defaults; path; writer; loader; queries.
#include "features/keybinds.h"

#include <SDL.h>
#include <fcntl.h>

#include <unistd.h>

#include <cctype>
#include <cstdarg>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform/fs.h"
#include "util/atomic_file.h"

// --- Tables and defaults -----------------------------------------------------------
static const char *const kButtonNames[kKeybindsButtons] = {"a",  "b",    "x",  "y",    "l",    "r",
                                                          "start", "select", "up", "down", "left", "right"};
const uint8_t kRunnerBits[kKeybindsButtons] = {8, 0, 9, 1, 10, 11, 3, 2, 4, 5, 6, 7};

// Players 1 and 2 share the keys; 3..8 start unbound.
static const KeybindsPlayer kKeyboardDefaults = {{27, 29, 22, 4, 6, 25, 40, 229, 82, 81, 80, 79}};
static KeybindsPlayer s_default_binds[kKeybindsPlayers] = {kKeyboardDefaults, kKeyboardDefaults};

// Defaults from the start, so a read before keybinds_init sees the keys a
// fresh file would hold.
static KeybindsPlayer s_binds[kKeybindsPlayers] = {kKeyboardDefaults, kKeyboardDefaults};
static unsigned s_extra_named;  // bit k: the file named player k+3
static char s_ini_path[512] = "keybinds.ini";

constexpr int kMaxDirectory = 498;
constexpr int kMaxLine = 255;

static int player_index(int player) {
  if (player >= 3 && player <= kKeybindsPlayers) return player - 1;
  return player == 2 ? 1 : 0;
}

// --- Path ------------------------------------------------------------------------------
static void set_path(const char *exe_path) {
  snprintf(s_ini_path, sizeof s_ini_path, "keybinds.ini");
  if (!exe_path) return;
  const char *slash = strrchr(exe_path, '/');
  const char *backslash = strrchr(exe_path, '\\');
  const char *cut = slash > backslash ? slash : backslash;
  if (!cut) return;
  const size_t directory = size_t(cut - exe_path) + 1;
  if (directory > size_t(kMaxDirectory)) return;
  snprintf(s_ini_path, sizeof s_ini_path, "%.*skeybinds.ini", int(directory), exe_path);
}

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

struct TextOut {
  char data[8192];  // the comment block and 8 full sections fit with room to spare
  size_t length;
};

static void append(TextOut *out, const char *format, ...) __attribute__((format(printf, 2, 3)));
static void append(TextOut *out, const char *format, ...) {
  if (out->length >= sizeof out->data) return;
  va_list args;
  va_start(args, format);
  const int n = vsnprintf(out->data + out->length, sizeof out->data - out->length, format, args);
  va_end(args);
  if (n > 0) out->length += size_t(n);
  if (out->length > sizeof out->data) out->length = sizeof out->data;
}

static const char *value_name(int32_t code, char *mouse, size_t capacity) {
  if (code >= kKeybindsMouse1 && code <= kKeybindsMouse1 + 4) {
    snprintf(mouse, capacity, "Mouse%d", code - kKeybindsMouse1 + 1);
    return mouse;
  }
  if (code < 1 || code >= SDL_NUM_SCANCODES) return "None";
  const char *name = SDL_GetScancodeName(SDL_Scancode(code));
  return name && name[0] ? name : "None";
}

static bool player_written(int index) {
  if (index < 2) return true;
  if (s_extra_named & (1u << (index - 2))) return true;
  for (int32_t code : s_binds[index].code)
    if (code != 0) return true;
  return false;
}

void keybinds_save() {
  static TextOut out;  // static: the writer runs on the main thread only
  out.length = 0;
  append(&out, "%s", kHeader);
  for (int p = 0; p < kKeybindsPlayers; p++) {
    if (!player_written(p)) continue;
    append(&out, "[player%d]\n", p + 1);
    for (int b = 0; b < kKeybindsButtons; b++) {
      char mouse[8];
      append(&out, "%-7s = %s\n", kButtonNames[b], value_name(s_binds[p].code[b], mouse, sizeof mouse));
    }
    append(&out, "\n");
  }
  // A cut file would load its lost sections as defaults: the new bytes go
  // to a temporary file that replaces the old one only when complete.
  if (out.length >= sizeof out.data) return;
  if (!ovrane_atomic_file_store(s_ini_path, out.data, out.length)) return;
  printf("[Keybinds] Wrote %s\n", s_ini_path);
}

// --- Loader ----------------------------------------------------------------------------------
static char *trim(char *s) {
  while (*s && isspace(static_cast<unsigned char>(*s))) s++;
  char *end = s + strlen(s);
  while (end > s && isspace(static_cast<unsigned char>(end[-1]))) *--end = 0;
  return s;
}

struct Alias {
  const char *name;
  int32_t code;
};
static const Alias kAliases[] = {
    {"enter", 40}, {"return", 40}, {"tab", 43},        {"space", 44},  {"lshift", 225},  {"rshift", 229},
    {"lctrl", 224}, {"rctrl", 228}, {"backslash", 49}, {"escape", 41}, {"esc", 41},      {"backspace", 42},
};

static int32_t parse_value(const char *value) {
  if (!value[0]) return 0;
  const SDL_Scancode sc = SDL_GetScancodeFromName(value);
  if (sc > SDL_SCANCODE_UNKNOWN && sc < SDL_NUM_SCANCODES) return int32_t(sc);
  char lower[32];
  size_t n = 0;
  for (; value[n] && n < sizeof lower - 1; n++) lower[n] = char(tolower(static_cast<unsigned char>(value[n])));
  lower[n] = 0;
  if (n == 6 && strncmp(lower, "mouse", 5) == 0 && lower[5] >= '1' && lower[5] <= '5')
    return kKeybindsMouse1 + (lower[5] - '1');
  for (const Alias &a : kAliases)
    if (strcmp(lower, a.name) == 0) return a.code;
  return 0;
}

// The player a section header names (0-based), or -1.
static int section_player(char *line) {
  char *close = strchr(line, ']');
  if (close) *close = 0;
  const char *name = line + 1;
  for (int p = 0; p < kKeybindsPlayers; p++) {
    char expected[24];
    snprintf(expected, sizeof expected, "player%d", p + 1);
    if (strcmp(name, expected) == 0) return p;
  }
  return -1;
}

static void load_line(char *raw, int *current) {
  char *line = trim(raw);
  if (!line[0] || line[0] == '#' || line[0] == ';') return;
  if (line[0] == '[') {
    *current = section_player(line);
    if (*current >= 2) s_extra_named |= 1u << (*current - 2);
    return;
  }
  char *equals = strchr(line, '=');
  if (!equals || *current < 0) return;
  *equals = 0;
  char *key = trim(line);
  for (char *k = key; *k; k++) *k = char(tolower(static_cast<unsigned char>(*k)));
  const char *value = trim(equals + 1);
  for (int b = 0; b < kKeybindsButtons; b++)
    if (strcmp(key, kButtonNames[b]) == 0) {
      s_binds[*current].code[b] = parse_value(value);
      return;
    }
}

static void reset_table() {
  s_extra_named = 0;
  memcpy(s_binds, s_default_binds, sizeof s_binds);
}

void keybinds_init(const char *exe_path) {
  set_path(exe_path);
  reset_table();
  const int fd = g_platform_fs.open(s_ini_path, O_RDONLY | O_CLOEXEC, 0);
  if (fd < 0) {
    // Only a file that is not there gets the defaults written; one that is
    // there but unreadable still holds the player's bindings.
    if (errno == ENOENT) keybinds_save();
    else fprintf(stderr, "[Keybinds] cannot read %s: %s\n", s_ini_path, strerror(errno));
    return;
  }
  FILE *f = fdopen(fd, "r");
  if (!f) {
    fprintf(stderr, "[Keybinds] cannot read %s: %s\n", s_ini_path, strerror(errno));
    close(fd);
    return;
  }
  char line[kMaxLine + 2];  // the line, its newline and the terminator
  int current = -1;
  while (fgets(line, sizeof line, f)) {
    size_t n = strlen(line);
    const bool complete = (n > 0 && line[n - 1] == '\n') || feof(f);
    if (!complete) {
      // Over-long: skip the rest of it, so its tail is never read as a line.
      int c;
      while ((c = fgetc(f)) != EOF && c != '\n') {
      }
      continue;
    }
    load_line(line, &current);
  }
  const bool failed = ferror(f) != 0;
  const int saved_errno = errno;
  fclose(f);
  if (failed) {
    reset_table();
    fprintf(stderr, "[Keybinds] cannot read %s: %s\n", s_ini_path, strerror(saved_errno));
    return;
  }
  printf("[Keybinds] Loaded %s\n", s_ini_path);
}

// --- Queries ----------------------------------------------------------------------------------
KeybindsPlayer *keybinds_get() { return s_binds; }
int keybinds_button_count() { return kKeybindsButtons; }

const char *keybinds_button_name(int button) {
  return button >= 0 && button < kKeybindsButtons ? kButtonNames[button] : "?";
}

int32_t keybinds_get_button(int player, int button) {
  if (button < 0 || button >= kKeybindsButtons) return 0;
  return s_binds[player_index(player)].code[button];
}

void keybinds_set_button(int player, int button, int32_t code) {
  if (button < 0 || button >= kKeybindsButtons) return;
  s_binds[player_index(player)].code[button] = code;
}

KeybindsPlayer *keybinds_reset_player(int player) {
  const int p = player_index(player);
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
