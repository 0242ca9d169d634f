// Keyboard and gamepad binding tables.
//
// Sections: command rows; keyboard table (hash over 16-bit key codes, key
// names, [KeyMap] rows, defaults); gamepad table (per seat and button chains
// ordered by modifier count, [GamepadMap] rows, defaults).
//
// Lookups run for every input event: both tables are flat arrays chained by
// 16-bit indices (0 = end, otherwise index + 1) and a lookup never allocates.
#include <SDL.h>
#include <stdlib.h>
#include <string.h>

#include <array>

#include "bindings/keybinds_ini.h"
#include "host/config_local.h"
#include "util/die.h"
#include "util/text_util.h"

// --- Command rows ------------------------------------------------------------------

// Searched in this order.  Null binds command 0: its keys do nothing but keep
// their key code taken.
const KeyNameRow kKeyNameId[kKeyNameRows] = {
    {"Null", kCmd_Null, 65535},
    {"Controls", kCmd_Controls, 12},
    {"ControlsP2", kCmd_ControlsP2, 12},
    {"ControlsP3", kCmd_ControlsP3, 12},
    {"ControlsP4", kCmd_ControlsP3 + 12, 12},
    {"ControlsP5", kCmd_ControlsP3 + 24, 12},
    {"ControlsP6", kCmd_ControlsP3 + 36, 12},
    {"ControlsP7", kCmd_ControlsP3 + 48, 12},
    {"ControlsP8", kCmd_ControlsP3 + 60, 12},
    {"Load", kCmd_Load, 20},
    {"Save", kCmd_Save, 20},
    {"Fullscreen", kCmd_Fullscreen, 1},
    {"Reset", kCmd_Reset, 1},
    {"Pause", kCmd_Pause, 1},
    {"PauseDimmed", kCmd_PauseDimmed, 1},
    {"Turbo", kCmd_Turbo, 1},
    {"WindowBigger", kCmd_WindowBigger, 1},
    {"WindowSmaller", kCmd_WindowSmaller, 1},
    {"VolumeUp", kCmd_VolumeUp, 1},
    {"VolumeDown", kCmd_VolumeDown, 1},
    {"DisplayPerf", kCmd_DisplayPerf, 1},
    {"ToggleRenderer", kCmd_ToggleRenderer, 1},
    {"ToggleWidescreen", kCmd_ToggleWidescreen, 1},
    {"SaveStateMenu", kCmd_SaveStateMenu, 1},
    {"Rewind", kCmd_Rewind, 1},
    {"Screenshot", kCmd_Screenshot, 1},
    {"OpenLauncher", kCmd_OpenLauncher, 1},
    {"ToggleVSync", kCmd_ToggleVSync, 1},
    {"ToggleFrameBlend", kCmd_ToggleFrameBlend, 1},
    {"ToggleRunAhead", kCmd_ToggleRunAhead, 1},
};
enum { kRowNull = 0, kRowControls = 1, kRowControlsP8 = 8 };

uint8_t has_keynameid[kKeyNameRows];
uint8_t has_assigned_joypad_controls;

int FindKeyNameRow(const char *name) {
  for (int i = 0; i < kKeyNameRows; i++)
    if (StringEqualsNoCase(name, kKeyNameId[i].name)) return i;
  return -1;
}

namespace {

// The command ids a row binds: Null only ever binds 0.
bool RowHoldsCmd(int row, int cmd) {
  if (row == kRowNull) return cmd == 0;
  return cmd >= kKeyNameId[row].first && cmd < kKeyNameId[row].first + kKeyNameId[row].count;
}

char *TrimRight(char *s) {
  size_t n = strlen(s);
  while (n && (s[n - 1] == ' ' || s[n - 1] == '\t')) s[--n] = 0;
  return s;
}

char Fold(char c) { return (c >= 'A' && c <= 'Z') ? char(c + ('a' - 'A')) : c; }

bool IsSlotCmd(int cmd) { return cmd >= kCmd_Load && cmd < kCmd_Save + 20; }
bool IsStateMenuCmd(int cmd) { return cmd == kCmd_SaveStateMenu || cmd == kCmd_Rewind; }

// --- Keyboard table ------------------------------------------------------------------

constexpr int kKeyBuckets = 255;
constexpr int kKeyBlock = 256;
constexpr int kKeyMaxEntries = 10000;

struct KeyMapEntry {
  uint16_t key;
  uint16_t cmd;
  uint16_t next;  // index + 1 of the next entry of the bucket, 0 = end
};

KeyMapEntry *keymap_hash;
int keymap_hash_size, keymap_hash_capacity;
uint16_t keymap_hash_first[kKeyBuckets];
int s_key_layer_base;  // entries below this index came from an earlier file

constexpr uint16_t KeyCodeOf(SDL_Keycode k, uint16_t mods) {
  return uint16_t((k & 0x1FF) | ((k & SDLK_SCANCODE_MASK) ? kKeyCodeScancode : 0) | mods);
}

// Default key code of every command id (0 = none).
std::array<uint16_t, kCmd_Count> MakeDefaultKbd() {
  std::array<uint16_t, kCmd_Count> t{};
  const SDL_Keycode controls[12] = {SDLK_UP,    SDLK_DOWN, SDLK_LEFT, SDLK_RIGHT, SDLK_RSHIFT, SDLK_RETURN,
                                    SDLK_x,     SDLK_z,    SDLK_s,    SDLK_a,     SDLK_c,      SDLK_v};
  for (int i = 0; i < 12; i++) t[kCmd_Controls + i] = KeyCodeOf(controls[i], 0);
  for (int i = 0; i < 10; i++) {
    t[kCmd_Load + i] = KeyCodeOf(SDLK_F1 + i, 0);
    t[kCmd_Save + i] = KeyCodeOf(SDLK_F1 + i, kKeyCodeShift);
  }
  t[kCmd_Fullscreen] = KeyCodeOf(SDLK_RETURN, kKeyCodeAlt);
  t[kCmd_Reset] = KeyCodeOf(SDLK_r, kKeyCodeCtrl);
  t[kCmd_Pause] = KeyCodeOf(SDLK_p, kKeyCodeShift);
  t[kCmd_PauseDimmed] = KeyCodeOf(SDLK_p, 0);
  t[kCmd_Turbo] = KeyCodeOf(SDLK_TAB, 0);
  t[kCmd_DisplayPerf] = KeyCodeOf(SDLK_f, 0);
  t[kCmd_ToggleRenderer] = KeyCodeOf(SDLK_r, 0);
  t[kCmd_ToggleWidescreen] = KeyCodeOf(SDLK_w, kKeyCodeAlt);
  t[kCmd_VolumeUp] = KeyCodeOf(SDLK_KP_PLUS, 0);
  t[kCmd_VolumeDown] = KeyCodeOf(SDLK_KP_MINUS, 0);
  t[kCmd_SaveStateMenu] = KeyCodeOf(SDLK_F11, 0);
  t[kCmd_Rewind] = KeyCodeOf(SDLK_F12, 0);
  t[kCmd_Screenshot] = KeyCodeOf(SDLK_PRINTSCREEN, 0);
  return t;
}
std::array<uint16_t, kCmd_Count> kDefaultKbdControls = MakeDefaultKbd();

constexpr uint16_t kDeadKey = 0xFFFF;  // above every real code: a removed entry

// Takes an entry out of its chain for good; its slot stays unused.
void KeyMapKill(int index) {
  uint16_t *link = &keymap_hash_first[keymap_hash[index].key % kKeyBuckets];
  while (*link && *link != index + 1) link = &keymap_hash[*link - 1].next;
  if (*link) *link = keymap_hash[index].next;
  keymap_hash[index].key = kDeadKey;
  keymap_hash[index].next = 0;
}

void KeyMapAppend(uint16_t key, uint16_t cmd) {
  if (keymap_hash_size == keymap_hash_capacity) {
    if (keymap_hash_capacity + kKeyBlock > kKeyMaxEntries) Die("Too many keys");
    void *p = realloc(keymap_hash, sizeof(KeyMapEntry) * (keymap_hash_capacity + kKeyBlock));
    if (!p) Die("realloc failure");
    keymap_hash = static_cast<KeyMapEntry *>(p);
    keymap_hash_capacity += kKeyBlock;
  }
  int index = keymap_hash_size++;
  keymap_hash[index] = {key, cmd, 0};
  uint16_t *link = &keymap_hash_first[key % kKeyBuckets];
  while (*link) link = &keymap_hash[*link - 1].next;
  *link = uint16_t(index + 1);
}

int KeyMapFind(uint16_t key) {
  for (int i = keymap_hash_first[key % kKeyBuckets]; i; i = keymap_hash[i - 1].next)
    if (keymap_hash[i - 1].key == key) return i - 1;
  return -1;
}

enum AddMode { kAddFromFile, kAddDefault };

// Adds one binding unless its key code is taken.  Among the bindings of one
// file the older one stays, except that the save-state menu and rewind keys
// win over Load/Save slots on the same key, silently, in either order.  A
// binding of a later file takes the key from an earlier file's binding.  A
// default never displaces anything.
void KeyMapHash_Add(uint16_t key, uint16_t cmd, AddMode mode, const char *item) {
  int old = KeyMapFind(key);
  if (old < 0) {
    KeyMapAppend(key, cmd);
    return;
  }
  if (mode == kAddDefault) return;
  if (old < s_key_layer_base) {
    KeyMapKill(old);
    KeyMapAppend(key, cmd);
    return;
  }
  uint16_t held = keymap_hash[old].cmd;
  if (IsStateMenuCmd(cmd) && IsSlotCmd(held)) {
    keymap_hash[old].cmd = cmd;
    return;
  }
  if (IsSlotCmd(cmd) && IsStateMenuCmd(held)) return;
  ConfigMsg("Duplicate key: '%s'\n", QuotedText(item).c_str());
}

// A row of a later file replaces the earlier files' bindings of the row.
void KeyMapDropEarlierRow(int row) {
  for (int i = 0; i < s_key_layer_base; i++) {
    if (keymap_hash[i].key != kDeadKey && RowHoldsCmd(row, keymap_hash[i].cmd)) KeyMapKill(i);
  }
}

// Key code of "[Shift+|Ctrl+|Alt+]...<SDL key name or its file alias>", 0
// when unknown.
// The launcher's Hotkeys panel reads chords through the same kbi_chord_key.
uint16_t ParseKeyItem(const char *item) {
  unsigned held = 0;
  SDL_Keycode k = SDL_Keycode(kbi_chord_key(item, &held));
  uint16_t mods = uint16_t(((held & kKbiChordShift) ? kKeyCodeShift : 0) | ((held & kKbiChordCtrl) ? kKeyCodeCtrl : 0) |
                           ((held & kKbiChordAlt) ? kKeyCodeAlt : 0));
  // Keycodes beyond nine bits (other than the scancode flag) would alias
  // another key in the 16-bit code, and no press of them is ever looked up.
  if (k == SDLK_UNKNOWN || (k & ~(0x1FF | SDLK_SCANCODE_MASK))) return 0;
  return KeyCodeOf(k, mods);
}

// Old defaults carried over into the current ones.
uint16_t MigrateKey(int cmd, uint16_t key) {
  if (cmd == kCmd_VolumeUp && key == KeyCodeOf(SDLK_EQUALS, kKeyCodeShift)) {
    s_keymap_migrated = true;
    return KeyCodeOf(SDLK_KP_PLUS, 0);
  }
  if (cmd == kCmd_VolumeDown && key == KeyCodeOf(SDLK_MINUS, kKeyCodeShift)) {
    s_keymap_migrated = true;
    return KeyCodeOf(SDLK_KP_MINUS, 0);
  }
  if (s_state_menu_defaults) {
    if (cmd == kCmd_Load + 6 && key == KeyCodeOf(SDLK_F7, 0)) return KeyCodeOf(SDLK_F11, 0);
    if (cmd == kCmd_Load + 7 && key == KeyCodeOf(SDLK_F8, 0)) return KeyCodeOf(SDLK_F12, 0);
  }
  return key;
}

// --- Gamepad table -------------------------------------------------------------------

constexpr int kJoyBlock = 64;
constexpr int kJoyMaxEntries = 1000;
constexpr int kJoySlots = kPadSeats * kPadSlotsPerSeat;

struct JoyMapEntry {
  uint32_t modifiers;  // bit b: button b must be held as well
  uint16_t cmd;
  uint16_t next;
};

JoyMapEntry *joymap_ents;
int joymap_size, joymap_capacity;
uint16_t joymap_first[kJoySlots];
int s_joy_layer_base;

// Tried in this order as prefixes, so "Back" is found before "B".
const struct {
  const char *name;
  int button;
} kGamepadKeyNames[] = {
    {"Back", 4},    {"Guide", 5},     {"Start", 6},     {"L3", 7},         {"R3", 8},
    {"L1", 9},      {"R1", 10},       {"DpadUp", 11},   {"DpadDown", 12},  {"DpadLeft", 13},
    {"DpadRight", 14}, {"L2", 15},    {"R2", 16},       {"Lb", 9},         {"Rb", 10},
    {"A", 0},       {"B", 1},         {"X", 2},         {"Y", 3},
};

// Pad buttons of Up, Down, Left, Right, Select, Start, A, B, X, Y, L, R.
const uint8_t kDefaultGamepadCmds[12] = {11, 12, 13, 14, 4, 6, 1, 0, 3, 2, 9, 10};

int JoyMapNewEntry(uint32_t modifiers, uint16_t cmd) {
  if (joymap_size == joymap_capacity) {
    if (joymap_capacity + kJoyBlock > kJoyMaxEntries) Die("Too many joypad keys");
    void *p = realloc(joymap_ents, sizeof(JoyMapEntry) * (joymap_capacity + kJoyBlock));
    if (!p) Die("realloc failure");
    joymap_ents = static_cast<JoyMapEntry *>(p);
    joymap_capacity += kJoyBlock;
  }
  joymap_ents[joymap_size] = {modifiers, cmd, 0};
  return joymap_size++;
}

// A file's binding goes in front of the entries with as many modifier bits
// or fewer, so the newest of equal combinations is found first.
void JoyMapInsert(int slot, uint32_t modifiers, uint16_t cmd) {
  int bits = __builtin_popcount(modifiers);
  int index = JoyMapNewEntry(modifiers, cmd);
  uint16_t *link = &joymap_first[slot];
  while (*link && __builtin_popcount(joymap_ents[*link - 1].modifiers) > bits) link = &joymap_ents[*link - 1].next;
  joymap_ents[index].next = *link;
  *link = uint16_t(index + 1);
}

// A default goes last, behind every binding a file made for the button.
void JoyMapAppendDefault(int slot, uint16_t cmd) {
  int index = JoyMapNewEntry(0, cmd);
  uint16_t *link = &joymap_first[slot];
  while (*link) link = &joymap_ents[*link - 1].next;
  *link = uint16_t(index + 1);
}

void JoyMapDropEarlierRow(int row, int seat) {
  for (int slot = seat * kPadSlotsPerSeat; slot < (seat + 1) * kPadSlotsPerSeat; slot++) {
    uint16_t *link = &joymap_first[slot];
    while (*link) {
      int i = *link - 1;
      if (i < s_joy_layer_base && RowHoldsCmd(row, joymap_ents[i].cmd))
        *link = joymap_ents[i].next;
      else
        link = &joymap_ents[i].next;
    }
  }
}

// Button number of a name (its first characters), -1 when unknown.
int PadButtonOfName(const char *name, size_t len) {
  for (const auto &n : kGamepadKeyNames) {
    size_t k = strlen(n.name);
    if (len < k) continue;
    size_t j = 0;
    while (j < k && Fold(name[j]) == Fold(n.name[j])) j++;
    if (j == k) return n.button;
  }
  return -1;
}

// "Mod+Mod+Button" with blanks allowed around the names.
bool ParsePadItem(const char *item, int *button, uint32_t *modifiers) {
  uint32_t mask = 0;
  const char *p = item;
  for (;;) {
    while (*p == ' ' || *p == '\t') p++;
    const char *end = strchr(p, '+');
    const char *stop = end ? end : p + strlen(p);
    size_t len = size_t(stop - p);
    while (len && (p[len - 1] == ' ' || p[len - 1] == '\t')) len--;
    int b = len ? PadButtonOfName(p, len) : -1;
    if (b < 0) return false;
    if (!end) {
      *button = b;
      *modifiers = mask;
      return true;
    }
    mask |= 1u << b;
    p = end + 1;
  }
}

int SeatOfRow(int row) { return (row >= kRowControls && row <= kRowControlsP8) ? row - kRowControls : 0; }

}  // namespace

// --- Keyboard: rows, defaults, lookup ---------------------------------------------------

int HandleKeyMapRow(const char *key, char *value) {
  int row = FindKeyNameRow(key);
  if (row < 0) return 0;
  has_keynameid[row] = 1;
  KeyMapDropEarlierRow(row);
  const KeyNameRow &r = kKeyNameId[row];
  char *cursor = value;
  // Files written before the launcher wrote "Comma" hold SDL's "," as it
  // stands ("Reset = Ctrl+,"): a one-command row whose whole value is a key
  // is that key.
  if (r.count == 1 && row != kRowNull && strchr(value, ',')) {
    uint16_t code = ParseKeyItem(TrimRight(value));
    if (code) {
      KeyMapHash_Add(MigrateKey(r.first, code), uint16_t(r.first), kAddFromFile, value);
      return 1;
    }
  }
  // Items take the row's ids by position; an empty or unknown item still
  // uses up its id, so the items after it keep their meaning.
  for (int pos = 0; cursor; pos++) {
    char *item = TrimRight(NextDelim(&cursor, ','));
    if (r.count > 1 && pos >= r.count) break;
    uint16_t cmd = row == kRowNull ? 0 : uint16_t(r.first + (r.count == 1 ? 0 : pos));
    if (!*item || StringEqualsNoCase(item, "None") || StringEqualsNoCase(item, "(unbound)")) continue;
    uint16_t code = ParseKeyItem(item);
    if (!code) {
      ConfigMsg("Unknown key: '%s'\n", QuotedText(item).c_str());
      continue;
    }
    KeyMapHash_Add(MigrateKey(cmd, code), cmd, kAddFromFile, item);
  }
  return 1;
}

void AddDefaultKeyBindings(void) {
  for (int row = kRowNull + 1; row < kKeyNameRows; row++) {
    if (has_keynameid[row]) continue;
    for (int i = 0; i < kKeyNameId[row].count; i++) {
      uint16_t cmd = uint16_t(kKeyNameId[row].first + i);
      if (kDefaultKbdControls[cmd]) KeyMapHash_Add(kDefaultKbdControls[cmd], cmd, kAddDefault, nullptr);
    }
  }
}

int FindCmdForSdlKey(int32_t keycode, uint16_t modifiers) {
  if (keycode & ~int32_t(0x1FF | SDLK_SCANCODE_MASK)) return 0;
  uint16_t mods = 0;
  if (modifiers & KMOD_CTRL) mods |= kKeyCodeCtrl;
  if (modifiers & KMOD_SHIFT) mods |= kKeyCodeShift;
  if (modifiers & KMOD_ALT) mods |= kKeyCodeAlt;
  // A modifier key pressed alone is not its own modifier.
  if (keycode == SDLK_LCTRL || keycode == SDLK_RCTRL) mods &= ~kKeyCodeCtrl;
  if (keycode == SDLK_LSHIFT || keycode == SDLK_RSHIFT) mods &= ~kKeyCodeShift;
  if (keycode == SDLK_LALT || keycode == SDLK_RALT) mods &= ~kKeyCodeAlt;
  int i = KeyMapFind(KeyCodeOf(keycode, mods));
  return i < 0 ? 0 : keymap_hash[i].cmd;
}

void KeyMap_Clear(void) {
  keymap_hash_size = 0;
  s_key_layer_base = 0;
  memset(keymap_hash_first, 0, sizeof(keymap_hash_first));
}

void Bindings_ResetDefaultTable(void) { kDefaultKbdControls = MakeDefaultKbd(); }

void Bindings_UseStateMenuDefaults(void) {
  kDefaultKbdControls[kCmd_Load + 6] = KeyCodeOf(SDLK_F11, 0);
  kDefaultKbdControls[kCmd_Load + 7] = KeyCodeOf(SDLK_F12, 0);
  kDefaultKbdControls[kCmd_SaveStateMenu] = KeyCodeOf(SDLK_F7, 0);
  kDefaultKbdControls[kCmd_Rewind] = KeyCodeOf(SDLK_F8, 0);
}

void Bindings_UseInGameLauncherDefaults(void) {
  kDefaultKbdControls[kCmd_OpenLauncher] = KeyCodeOf(SDLK_l, kKeyCodeCtrl);
}

// --- Gamepad: rows, defaults, lookup ---------------------------------------------------

int HandleGamepadMapRow(const char *key, char *value) {
  int row = FindKeyNameRow(key);
  if (row < 0) return 0;
  const KeyNameRow &r = kKeyNameId[row];
  int seat = SeatOfRow(row);
  if (row >= kRowControls && row <= kRowControlsP8) has_assigned_joypad_controls |= uint8_t(1 << seat);
  JoyMapDropEarlierRow(row, seat);
  char *cursor = value;
  // One item per id (a hotkey row takes only its first); an empty or
  // unknown item uses up its id.
  for (int pos = 0; cursor && pos < r.count; pos++) {
    char *item = TrimRight(NextDelim(&cursor, ','));
    if (!*item) continue;
    int button;
    uint32_t modifiers;
    if (!ParsePadItem(item, &button, &modifiers)) {
      ConfigMsg("Unknown gamepad button: '%s'\n", QuotedText(item).c_str());
      continue;
    }
    JoyMapInsert(seat * kPadSlotsPerSeat + button, modifiers, row == kRowNull ? 0 : uint16_t(r.first + pos));
  }
  return 1;
}

void AddDefaultGamepadControls(void) {
  for (int seat = 0; seat < s_pad_seats && seat < kPadSeats; seat++) {
    if (has_assigned_joypad_controls & (1 << seat)) continue;
    int first = seat == 0 ? kCmd_Controls : seat == 1 ? kCmd_ControlsP2 : kCmd_ControlsP3 + 12 * (seat - 2);
    for (int i = 0; i < 12; i++)
      JoyMapAppendDefault(seat * kPadSlotsPerSeat + kDefaultGamepadCmds[i], uint16_t(first + i));
  }
}

int FindCmdForGamepadButton(int slot, uint32_t held) {
  if (slot < 0 || slot >= kJoySlots) return 0;
  for (int i = joymap_first[slot]; i; i = joymap_ents[i - 1].next)
    if ((joymap_ents[i - 1].modifiers & ~held) == 0) return joymap_ents[i - 1].cmd;
  return 0;
}

void JoyMap_Clear(void) {
  joymap_size = 0;
  s_joy_layer_base = 0;
  memset(joymap_first, 0, sizeof(joymap_first));
}

void Bindings_BeginLayer(void) {
  s_key_layer_base = keymap_hash_size;
  s_joy_layer_base = joymap_size;
}

void Bindings_EndLayers(void) {
  s_key_layer_base = 0;
  s_joy_layer_base = 0;
}
