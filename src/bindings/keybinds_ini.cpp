// The keybinds.ini format: names, code texts, reader and writer.
#include "bindings/keybinds_ini.h"

#include <SDL.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "bindings/launcher_ini.h"
#include "util/text_util.h"

// Turns keybinds.ini text into a flat table of binding codes and back. kbi_load reads the bytes
// and passes them to kbi_parse, which cuts them into lines; ParseLine carries the selected section
// from line to line and stores the code kbi_code_from_name gives. kbi_format goes the other way
// and takes its texts from kbi_code_name, which reads a scancode's name back before using it.
// Player row p, button b sits at p * stride + b, and b follows the order of the names below, so
// reordering them shifts the meaning of every table.
const char *const kKbiButtonNames[kKbiButtons] = {"a",  "b",    "x",    "y",     "l",  "r",  "start", "select",
                                                  "up", "down", "left", "right", "l2", "r2", "l3",    "r3"};
// Indexed like the names above: a starts on scancode 27, select on 229, and the zeros leave l3 and
// r3 unbound.
const int32_t kKbiDefaultKeys[kKbiButtons] = {27, 29, 22, 4, 6, 25, 40, 229, 82, 81, 80, 79, 20, 8, 0, 0};

namespace {

constexpr size_t kMaxLine = 255;

struct Alias {
  const char *name;
  int32_t code;
  bool profile_only;  // lalt and ralt belong to the keyboard profiles' list
};
const Alias kAliases[] = {
    {"enter", 40, false},  {"return", 40, false}, {"tab", 43, false},       {"space", 44, false},
    {"lshift", 225, false}, {"rshift", 229, false}, {"lctrl", 224, false},   {"rctrl", 228, false},
    {"lalt", 226, true},    {"ralt", 230, true},    {"backslash", 49, false}, {"escape", 41, false},
    {"esc", 41, false},     {"backspace", 42, false},
};

char Lower(char c) { return c >= 'A' && c <= 'Z' ? char(c + 32) : c; }

// SDL's spelling and the spelling the files hold.
const struct {
  const char *sdl;
  const char *file;
} kFileNames[] = {{",", "Comma"}, {"Keypad ,", "Keypad Comma"}, {"#", "Hash"}, {"Keypad #", "Keypad Hash"}};

bool Space(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f'; }

// Works in place: the tail is cut with NULs and the result points into the caller's buffer, so it
// lives only as long as that buffer.
char *Trim(char *s) {
  while (*s && Space(*s)) s++;
  char *end = s + strlen(s);
  while (end > s && Space(end[-1])) *--end = 0;
  return s;
}

// The 0-based player a header line names, or -1.
int SectionPlayer(char *line) {
  // Text after the first ']' is ignored, and a header without one is judged by its whole text.
  char *close = strchr(line, ']');
  if (close) *close = 0;
  const char *name = line + 1;
  if (!strcmp(name, "player1")) return 0;
  if (!strcmp(name, "player2")) return 1;
  // The check for an end at name[7] refuses "player30"; '3' - '1' makes player3 row 2.
  if (!strncmp(name, "player", 6) && name[6] >= '3' && name[6] <= '8' && !name[7]) return name[6] - '1';
  return -1;
}

// Cuts raw up as it goes, so it needs a writable copy. *current must survive between calls, since
// key lines depend on the last header.
void ParseLine(char *raw, int *current, int buttons, int32_t *table, int stride, uint32_t *extra_named) {
  char *line = Trim(raw);
  if (!line[0] || line[0] == '#' || line[0] == ';') return;
  if (line[0] == '[') {
    *current = SectionPlayer(line);
    // Rows 2 to 7 map to bits 0 to 5, so "[player4]" sets bit 1 even if no key follows it.
    if (*current >= 2 && extra_named) *extra_named |= 1u << (*current - 2);
    return;
  }
  // Splitting at the first '=' lets the value itself be "=", as in "a = =".
  char *equals = strchr(line, '=');
  // An unknown header sets *current to -1, so its keys are dropped instead of landing in the
  // previous player's row.
  if (!equals || *current < 0) return;
  *equals = 0;
  char *key = Trim(line);
  for (char *k = key; *k; k++) *k = Lower(*k);
  const char *value = Trim(equals + 1);
  for (int b = 0; b < buttons; b++)
    if (!strcmp(key, kKbiButtonNames[b])) {
      // An unknown name stores 0, which unbinds the button rather than keeping the code already
      // there; of repeated keys the last wins.
      table[*current * stride + b] = kbi_code_from_name(value, kKbiNamesKeybinds);
      return;
    }
}

void Append(std::string *out, const char *format, ...) __attribute__((format(printf, 2, 3)));
void Append(std::string *out, const char *format, ...) {
  char line[128];
  va_list args;
  va_start(args, format);
  int n = vsnprintf(line, sizeof line, format, args);
  va_end(args);
  // vsnprintf returns the length it wanted, so text that did not fit is appended as its first 127
  // bytes.
  if (n > 0) out->append(line, size_t(n) < sizeof line ? size_t(n) : sizeof line - 1);
}

}  // namespace

const char *kbi_name_to_file(const char *sdl_name) {
  if (!sdl_name) return sdl_name;
  for (const auto &n : kFileNames)
    if (!strcmp(sdl_name, n.sdl)) return n.file;
  return sdl_name;
}

const char *kbi_name_from_file(const char *name) {
  if (!name) return name;
  for (const auto &n : kFileNames)
    if (StringEqualsNoCase(name, n.file)) return n.sdl;
  return name;
}

int32_t kbi_chord_key(const char *item, unsigned *modifiers) {
  unsigned mods = 0;
  const char *p = item ? item : "", *rest;
  for (;;) {
    // Each pass strips one prefix: "Ctrl+Shift+a" collects 2 then 1, giving 3, and leaves "a" as
    // the key.
    if ((rest = StringStartsWithNoCase(p, "Shift+"))) {
      mods |= kKbiChordShift;
    } else if ((rest = StringStartsWithNoCase(p, "Ctrl+"))) {
      mods |= kKbiChordCtrl;
    } else if ((rest = StringStartsWithNoCase(p, "Alt+"))) {
      mods |= kKbiChordAlt;
    } else {
      break;
    }
    p = rest;
  }
  if (modifiers) *modifiers = mods;
  return int32_t(SDL_GetKeyFromName(kbi_name_from_file(p)));
}

int32_t kbi_scancode_from_name(const char *name) {
  if (!name || !name[0]) return 0;
  if (const char *digits = StringStartsWithNoCase(name, "Scancode")) {
    int32_t n = 0;
    // The bound on n stops the sum long before it can overflow: "99999" ends at 999, which the
    // range check refuses.
    for (const char *d = digits; n < SDL_NUM_SCANCODES && *d >= '0' && *d <= '9'; d++) n = n * 10 + (*d - '0');
    // Leading zeros and trailing text are refused, so "Scancode07" and "Scancode7x" go on to SDL
    // as ordinary names.
    const bool plain = digits[0] >= '1' && digits[0] <= '9' && strspn(digits, "0123456789") == strlen(digits);
    if (plain && n > 0 && n < SDL_NUM_SCANCODES) return n;
  }
  SDL_Scancode sc = SDL_GetScancodeFromName(kbi_name_from_file(name));
  return sc > SDL_SCANCODE_UNKNOWN && sc < SDL_NUM_SCANCODES ? int32_t(sc) : 0;
}

int32_t kbi_code_from_name(const char *name, int names) {
  if (!name || !name[0]) return 0;
  // The whole name is tried first; the cut below shortens only what is compared with mouse names
  // and aliases.
  if (int32_t sc = kbi_scancode_from_name(name)) return sc;
  // At most 39 characters leave room for the NUL in lower.
  const size_t cut = names == kKbiNamesKeybinds ? 31 : 39;
  char lower[40];
  size_t n = 0;
  for (; name[n] && n < cut; n++) lower[n] = Lower(name[n]);
  lower[n] = 0;
  const bool mouse = names != kKbiNamesProfile;
  if (mouse && n == 6 && !strncmp(lower, "mouse", 5) && lower[5] >= '1' && lower[5] <= '5')
    return kKbiMouse1 + (lower[5] - '1');
  for (const Alias &a : kAliases)
    if ((!a.profile_only || names != kKbiNamesKeybinds) && !strcmp(lower, a.name)) return a.code;
  return 0;
}

const char *kbi_code_name(int32_t code, int mouse, char *buffer, size_t size) {
  // "Mouse5" and its NUL take 7 bytes; with less room the code falls through to "None".
  if (mouse && code >= kKbiMouse1 && code <= kKbiMouse1 + 4 && buffer && size >= 7) {
    snprintf(buffer, size, "Mouse%d", code - kKbiMouse1 + 1);
    return buffer;
  }
  if (code < 1 || code >= SDL_NUM_SCANCODES) return "None";
  const char *name = SDL_GetScancodeName(SDL_Scancode(code));
  // Reading the name back catches shared names: 158 is named "Return", which reads as 40, so it is
  // written "Scancode158".
  if (name && name[0] && kbi_scancode_from_name(kbi_name_to_file(name)) == code) return kbi_name_to_file(name);
  // No name of its own: SDL names it not at all, or as another code
  // (158 and 40 are both "Return"), which the file would read back.
  static const auto *numbered = [] {
    // Built once on first use and never freed, so returned pointers stay valid; "Scancode511" with
    // its NUL fills the 12 bytes.
    auto *table = new char[SDL_NUM_SCANCODES][12];
    for (int i = 0; i < SDL_NUM_SCANCODES; i++) snprintf(table[i], sizeof table[i], "Scancode%d", i);
    return table;
  }();
  return numbered[code];
}

void kbi_parse(const char *bytes, size_t length, int buttons, int32_t *table, int stride, uint32_t *extra_named) {
  // The name table has only kKbiButtons entries, so a larger count would read past it.
  if (buttons > kKbiButtons) buttons = kKbiButtons;
  int current = -1;
  size_t start = 0;
  while (start < length) {
    const void *lf = memchr(bytes + start, '\n', length - start);
    // A last line without a newline ends at length.
    size_t end = lf ? size_t(static_cast<const char *>(lf) - bytes) : length;
    if (end - start <= kMaxLine) {
      char line[kMaxLine + 1];
      memcpy(line, bytes + start, end - start);
      line[end - start] = 0;
      ParseLine(line, &current, buttons, table, stride, extra_named);
    }
    start = end + 1;
  }
}

int kbi_load(const char *path, int buttons, int32_t *table, int stride, uint32_t *extra_named,
             std::string *reason) {
  std::string bytes;
  int got = launcher_ini_read_all(path, &bytes, "a keybinds file", reason);
  // A missing or unreadable file skips the parse, so defaults the caller put in table remain.
  if (got > 0) kbi_parse(bytes.data(), bytes.size(), buttons, table, stride, extra_named);
  return got;
}

void kbi_format(std::string *out, const char *header, int buttons, const int32_t *table, int stride,
                uint32_t extra_named) {
  if (buttons > kKbiButtons) buttons = kKbiButtons;
  out->append(header ? header : "");
  for (int p = 0; p < kKbiPlayers; p++) {
    bool written = p < 2 || (extra_named & (1u << (p - 2)));
    // Stops at the first bound button; a player from 3 on with neither a code nor a header bit
    // gets no section.
    for (int b = 0; b < buttons && !written; b++) written = table[p * stride + b] != 0;
    if (!written) continue;
    Append(out, "[player%d]\n", p + 1);
    for (int b = 0; b < buttons; b++) {
      char mouse[8];
      Append(out, "%-7s = %s\n", kKbiButtonNames[b], kbi_code_name(table[p * stride + b], 1, mouse, sizeof mouse));
    }
    out->append("\n");
  }
}

int kbi_player_row(int player) {
  if (player >= 3 && player <= kKbiPlayers) return player - 1;
  return player == 2 ? 1 : 0;
}

std::string kbi_sibling_path(const char *sibling) {
  if (!sibling) return "keybinds.ini";
  const char *slash = strrchr(sibling, '/'), *backslash = strrchr(sibling, '\\');
  const char *cut = slash > backslash ? slash : backslash;
  if (!cut) return "keybinds.ini";
  // The + 1 keeps the separator: "cfg/a.ini" gives "cfg/keybinds.ini".
  return std::string(sibling, size_t(cut - sibling) + 1) + "keybinds.ini";
}
