// N64 input.cfg store, source labels and pad-store wrappers.
#include "consoles/n64_binds.h"

#include <SDL.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>

#include "bindings/launcher_ini.h"
#include "consoles/consoles_local.h"

// Keeps the N64 bindings of input.cfg in one table in memory, turns a binding into a readable
// label, and forwards the per-controller pad store under the N64 description. A load fills the
// table with the built-in defaults and lays the file's rows over them; a change edits the table
// and then writes all of it back. Getters and setters load on first use, so the init call is only
// needed to force a fresh read. This name table sets the input order: the default tables, the file
// rows and the callers' input numbers use the same index.
extern "C" const char *const kN64InputKey[kN64Inputs] = {
    "A",     "B",    "Z",      "START",   "DPAD_UP", "DPAD_DOWN", "DPAD_LEFT",  "DPAD_RIGHT", "L",
    "R",     "C_UP", "C_DOWN", "C_LEFT",  "C_RIGHT", "STICK_UP",  "STICK_DOWN", "STICK_LEFT", "STICK_RIGHT"};

namespace {

// Kind 0 means unbound; 1 to 7 index kKindPrefix, and value is the number written after the colon.
// A new kind needs a prefix, wider bounds in ReadRow and save_file, and a label case.
struct Source {
  int32_t kind, value;
};
using DeviceTable = Source[kN64Inputs][2];

constexpr Source kNone = {0, -1};
// Rows follow kN64InputKey, and each holds slot 0, then slot 1. Reordering one table without the
// other would silently move the defaults to other inputs.
const DeviceTable kN64DefaultsKb = {
    {{1, 27}, kNone},  {{1, 29}, kNone}, {{1, 225}, {1, 44}}, {{1, 40}, {1, 88}}, {{1, 82}, kNone},
    {{1, 81}, kNone},  {{1, 80}, kNone}, {{1, 79}, kNone},    {{1, 20}, kNone},   {{1, 8}, kNone},
    {{1, 12}, kNone},  {{1, 14}, kNone}, {{1, 13}, kNone},    {{1, 15}, kNone},   {{1, 26}, kNone},
    {{1, 22}, kNone},  {{1, 4}, kNone},  {{1, 7}, kNone}};
// On the pad, Z is bound twice: axis+ 4 and axis+ 5, which the label code shows as LT and RT.
const DeviceTable kN64DefaultsPad = {
    {{2, 0}, kNone},  {{2, 1}, kNone},  {{3, 4}, {3, 5}}, {{2, 6}, kNone},  {{2, 11}, kNone}, {{2, 12}, kNone},
    {{2, 13}, kNone}, {{2, 14}, kNone}, {{2, 9}, kNone},  {{2, 10}, kNone}, {{4, 3}, kNone},  {{3, 3}, kNone},
    {{4, 2}, kNone},  {{3, 2}, kNone},  {{4, 1}, kNone},  {{3, 1}, kNone},  {{4, 0}, kNone},  {{3, 0}, kNone}};
// Device 0 is the keyboard and 1 the pad, here, in kDeviceName and in ReadRow.
const DeviceTable *const kDefaults[kN64Devices] = {&kN64DefaultsKb, &kN64DefaultsPad};
const char *const kDeviceName[kN64Devices] = {"kb", "pad"};

// Each line must start with #, because ReadRow would otherwise try to parse it as a row.
const char kHeader[] =
    "# Mostrevane input bindings - managed by the launcher's\n"
    "# per-controller rebinding menu. Format: <dev>.<input>.<idx>=<field>\n"
    "#   dev:   kb (keyboard) | pad (controller, shared by all gamepads)\n"
    "#   field: key:<scancode> | button:<n> | axis+:<n> | axis-:<n> | none\n";

// Text prefixes of the kinds 1..7, in kind order.
const char *const kKindPrefix[8] = {nullptr, "key", "button", "axis+", "axis-", "joybtn", "joyaxis+", "joyaxis-"};

DeviceTable s_binds[kN64Devices];
bool s_init = false;

const char *PathOr(const char *path) { return path && path[0] ? path : "input.cfg"; }

bool InRange(int device, int input, int slot) {
  return device >= 0 && device < kN64Devices && input >= 0 && input < kN64Inputs && (slot == 0 || slot == 1);
}

// Parses one row by cutting the line in place. For pad.C_UP.1=axis-:3 the pieces are pad, C_UP, 1
// and axis-:3, which end up as kind 4, value 3 in slot 1. A malformed row returns before the table
// is touched, so that binding keeps what it had.
void ReadRow(char *line, void *) {
  size_t n = strlen(line);
  while (n > 0 && (line[n - 1] == '\r' || line[n - 1] == '\n')) line[--n] = 0;
  if (!line[0] || line[0] == '#') return;
  char *equals = strchr(line, '=');
  if (!equals) return;
  *equals = 0;
  // The equals sign is already cut, so both searches see only the left part and a dot in the field
  // cannot mislead them. A single dot makes first and last equal, and the row is dropped.
  char *first = strchr(line, '.'), *last = strrchr(line, '.');
  if (!first || first == last) return;
  *first = 0;
  *last = 0;
  int device = !strcmp(line, "kb") ? 0 : !strcmp(line, "pad") ? 1 : -1;
  if (device < 0) return;
  int input = -1;
  for (int i = 0; i < kN64Inputs; i++)
    if (!strcmp(first + 1, kN64InputKey[i])) input = i;
  int32_t slot = -1;
  if (input < 0 || !cons_parse_int(last + 1, &slot) || (slot != 0 && slot != 1)) return;
  const char *field = equals + 1;
  Source src = kNone;
  if (strcmp(field, "none") != 0) {
    const char *colon = strchr(field, ':');
    if (!colon) return;
    size_t len = size_t(colon - field);
    int kind = 0;
    // The length has to match as well as the text; otherwise a bare axis would pass for axis+.
    // Index 0 is skipped because its prefix is null.
    for (int k = 1; k < 8; k++)
      if (strlen(kKindPrefix[k]) == len && !strncmp(field, kKindPrefix[k], len)) kind = k;
    if (!kind || !cons_parse_int(colon + 1, &src.value)) return;
    src.kind = kind;
  }
  s_binds[device][input][slot] = src;
  // A file naming slot 0 of an input speaks for the whole input.
  if (slot == 0) s_binds[device][input][1] = kNone;
}

// The defaults go in first, so an input the file does not name keeps them. The loaded flag is set
// whatever the read gave, so EnsureLoaded does not try again.
void load_file(const char *path) {
  for (int d = 0; d < kN64Devices; d++) memcpy(s_binds[d], *kDefaults[d], sizeof s_binds[d]);
  cons_read_lines(PathOr(path), 256, ReadRow, nullptr);
  s_init = true;
}

// The path matters only for the first load. After that the table is used as it stands, even if
// another path is passed.
void EnsureLoaded(const char *path) {
  if (!s_init) load_file(path);
}

// Builds the whole text from the header and the table; other comments or unknown rows from the old
// file are not in it. Slot 0 has to be written before slot 1, because reading a slot 0 row clears
// slot 1.
void save_file(const char *path) {
  std::string text = kHeader;
  for (int d = 0; d < kN64Devices; d++)
    for (int i = 0; i < kN64Inputs; i++)
      for (int s = 0; s < 2; s++) {
        const Source &src = s_binds[d][i][s];
        // The longest field, joyaxis+ with the lowest 32-bit number, takes 20 characters and the
        // terminator.
        char field[32];
        if (src.kind >= 1 && src.kind <= 7) {
          snprintf(field, sizeof field, "%s:%d", kKindPrefix[src.kind], src.value);
        } else if (src.kind == 0) {
          // A missing row reads as the default, so unbinding a bound
          // default needs a row of its own.
          if ((*kDefaults[d])[i][s].kind == 0) continue;
          snprintf(field, sizeof field, "none");
        } else {
          snprintf(field, sizeof field, "none");
        }
        char row[96];
        snprintf(row, sizeof row, "%s.%s.%d=%s\n", kDeviceName[d], kN64InputKey[i], s, field);
        text += row;
      }
  launcher_ini_store(PathOr(path), text);
}

// Declared apart from its body so that the format attribute can be attached, which lets the
// compiler check the arguments against the format.
void Put(char *out, size_t size, const char *format, ...) __attribute__((format(printf, 3, 4)));
void Put(char *out, size_t size, const char *format, ...) {
  va_list args;
  va_start(args, format);
  vsnprintf(out, size, format, args);
  va_end(args);
}

// An index outside the list, such as -1, gives the fallback text instead of reading past the
// array.
const char *Pick(const char *const *names, int count, int index, const char *other) {
  return index >= 0 && index < count ? names[index] : other;
}

const char *const kButtonLabel[] = {"A",  "B",  "X",        "Y",          "Back",       "Guide",      "Start", "L3",
                                    "R3", "LB", "RB",       "D-Pad Up",   "D-Pad Down", "D-Pad Left", "D-Pad Right"};
const char *const kAxisPlusLabel[] = {"L-Stick Right", "L-Stick Down", "R-Stick Right", "R-Stick Down", "LT", "RT"};
// The triggers have the same label in both directions, unlike the sticks.
const char *const kAxisMinusLabel[] = {"L-Stick Left", "L-Stick Up", "R-Stick Left", "R-Stick Up", "LT", "RT"};

}  // namespace

extern "C" {

// The pad store's names and tokens of the 18 inputs.
static const char *const kN64PadKeyName[kN64Inputs] = {
    "a",     "b",    "z",      "start",  "dpad_up", "dpad_down", "dpad_left",  "dpad_right", "l",
    "r",     "c_up", "c_down", "c_left", "c_right", "stick_up",  "stick_down", "stick_left", "stick_right"};
static const char *const kN64PadDefaults[kN64Inputs] = {
    "a",      "b",      "lefttrigger+", "start",   "dpup",   "dpdown", "dpleft", "dpright", "leftshoulder",
    "rightshoulder", "righty-", "righty+", "rightx-", "rightx+", "lefty-", "lefty+", "leftx-", "leftx+"};
static const char kN64Seed[] =
    "; Fenwright input mapping. An N64 input is active when its listed source is\n"
    "; pressed. Per-device overrides live in [mapping.<guid>], keyed by SDL\n"
    "; joystick GUID so each controller keeps its own layout.\n"
    "; [gamepads] lists previously used pads (guid = display name).\n"
    "; Keyboard binds are NOT here \xe2\x80\x94 they stay in the runners' own input.cfg.\n\n";
const PadBindSpec kN64PadSpec = {kN64PadKeyName, kN64PadDefaults, kN64Inputs, 4, 15, 0, kN64Seed, nullptr, 4};

void ovu_n64_binds_init(const char *path) { load_file(path); }

// The outputs are set to unbound before the range check, so a bad index reads as kind 0, value -1.
// Either pointer may be null.
void ovu_n64_binds_get(const char *path, int device, int input, int slot, int *kind, int *value) {
  if (kind) *kind = 0;
  if (value) *value = -1;
  if (!InRange(device, input, slot)) return;
  EnsureLoaded(path);
  if (kind) *kind = s_binds[device][input][slot].kind;
  if (value) *value = s_binds[device][input][slot].value;
}

// Loading comes before the edit because the save writes every binding: on an unloaded table, all
// the others would go out as none.
void ovu_n64_binds_set(const char *path, int device, int input, int slot, int kind, int value) {
  if (!InRange(device, input, slot)) return;
  EnsureLoaded(path);
  s_binds[device][input][slot] = {kind, value};
  save_file(path);
}

void ovu_n64_binds_default(int device, int input, int slot, int *kind, int *value) {
  if (kind) *kind = 0;
  if (value) *value = -1;
  if (!InRange(device, input, slot)) return;
  if (kind) *kind = (*kDefaults[device])[input][slot].kind;
  if (value) *value = (*kDefaults[device])[input][slot].value;
}

// Only this device goes back to its defaults; the other is loaded first so that the save keeps its
// bindings.
void ovu_n64_binds_reset_device(const char *path, int device) {
  if (device < 0 || device >= kN64Devices) return;
  EnsureLoaded(path);
  memcpy(s_binds[device], *kDefaults[device], sizeof s_binds[device]);
  save_file(path);
}

void ovu_n64_binds_label(int kind, int value, char *out, size_t size) {
  if (!out || !size) return;
  switch (kind) {
    case 1: {
      // Key 0, numbers beyond SDL's range and scancodes SDL has no name for are shown by number,
      // as in Key 0.
      const char *name = value > 0 && value < SDL_NUM_SCANCODES ? SDL_GetScancodeName(SDL_Scancode(value)) : "";
      if (name && name[0]) Put(out, size, "%s", name);
      else Put(out, size, "Key %d", value);
      break;
    }
    case 2: Put(out, size, "%s", Pick(kButtonLabel, 15, value, "Button")); break;
    case 3: Put(out, size, "%s", Pick(kAxisPlusLabel, 6, value, "Axis+")); break;
    case 4: Put(out, size, "%s", Pick(kAxisMinusLabel, 6, value, "Axis-")); break;
    case 5: Put(out, size, "Btn %d", value); break;
    case 6: Put(out, size, "Axis %d+", value); break;
    case 7: Put(out, size, "Axis %d-", value); break;
    default: Put(out, size, "%s", "\xe2\x80\x94"); break;
  }
}

void ovu_n64_pad_binds_path(const char *file, char *out, size_t size) {
  ovu_pad_binds_sibling_path(file, "input.ini", out, size);
}
// This and the wrappers below only add kN64PadSpec to the shared pad-store calls. They neither
// read nor change the input.cfg table, so resetting one store leaves the other alone.
void ovu_n64_pad_binds_init(const char *path) { ovu_pad_binds_init(&kN64PadSpec, path); }
void ovu_n64_pad_binds_source(const char *path, const char *guid, int row, char *out, size_t size) {
  ovu_pad_binds_label(&kN64PadSpec, path, guid, row, out, size);
}
int ovu_n64_pad_binds_set(const char *path, const char *guid, int row, int kind, int code, int sign) {
  return ovu_pad_binds_set(&kN64PadSpec, path, guid, row, kind, code, sign);
}
int ovu_n64_pad_binds_reset(const char *path, const char *guid) { return ovu_pad_binds_reset(&kN64PadSpec, path, guid); }
int ovu_n64_pad_binds_remember(const char *path, const char *guid, const char *name, int deadzone) {
  return ovu_pad_binds_remember(&kN64PadSpec, path, guid, name, deadzone);
}
int ovu_n64_pad_binds_save_profile(const char *path, const char *guid, const char *name, int custom, int deadzone) {
  return ovu_pad_binds_save_profile(&kN64PadSpec, path, guid, name, custom, deadzone);
}
int ovu_n64_pad_binds_rename(const char *path, const char *guid, const char *name) {
  return ovu_pad_binds_rename(&kN64PadSpec, path, guid, name);
}
int ovu_n64_pad_binds_delete(const char *path, const char *guid) { return ovu_pad_binds_delete(&kN64PadSpec, path, guid); }
int ovu_n64_pad_binds_known_count(const char *path) { return ovu_pad_binds_known_count(&kN64PadSpec, path); }
int ovu_n64_pad_binds_known_at(const char *path, int n, char *guid_out, size_t guid_size, char *name_out,
                               size_t name_size) {
  return ovu_pad_binds_known_at(&kN64PadSpec, path, n, guid_out, guid_size, name_out, name_size);
}
void ovu_n64_pad_binds_name(const char *path, const char *guid, char *out, size_t size) {
  ovu_pad_binds_name(&kN64PadSpec, path, guid, out, size);
}
int ovu_n64_pad_binds_name_is_custom(const char *path, const char *guid) {
  return ovu_pad_binds_name_is_custom(&kN64PadSpec, path, guid);
}
int ovu_n64_pad_binds_deadzone(const char *path, const char *guid) {
  return ovu_pad_binds_deadzone(&kN64PadSpec, path, guid);
}

}  // extern "C"
