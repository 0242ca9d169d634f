// NES keybinds.ini store: players, Zapper and camera keys.
#include "consoles/nes_binds.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "bindings/launcher_ini.h"
#include "consoles/consoles_local.h"

extern "C" {
// Keeps the NES key bindings, Zapper flags and camera keys in file-level arrays that mirror the
// INI file. Getters, resets and the key setters load through EnsureLoaded, which runs
// ovu_nes_binds_init once: it fills in defaults, then lets ReadLine overwrite them row by row.
// Changes go to memory first and are then written to the file as single rows, while
// WriteDefaultFile writes a whole file from the same arrays. Only the first load reads a path;
// later calls with another path still use the keys in memory but write to the path they are given.
const char *const kNesKbKeyName[kNesButtons] = {"up", "down", "left", "right", "a", "b", "start", "select"};
const char *const kNesCameraKeyName[kNesCameraKeys] = {
    "look_up", "look_down", "look_left",      "look_right",    "roll_left", "roll_right",
    "zoom_in", "zoom_out",  "sprite_smaller", "sprite_larger", "reset",     "toggle"};
}

namespace {

// Indexed like kNesKbKeyName, so the first four entries are up, down, left and right. Reordering
// the names without these tables would move every default to another button.
const int32_t kNesDefaultsP1[kNesButtons] = {82, 81, 80, 79, 29, 27, 40, 49};
const int32_t kNesDefaultsP2[kNesButtons] = {26, 22, 4, 7, 14, 15, 49, 229};
// Indexed like kNesCameraKeyName; both arrays must change together.
const int32_t kNesCameraDefaults[kNesCameraKeys] = {96, 90, 92, 94, 95, 97, 87, 86, 89, 91, 93, 98};
// The order of the button rows in the runtime's default file.
const int kRunnerOrder[kNesButtons] = {4, 5, 7, 6, 0, 1, 2, 3};

int32_t s_nes_binds[kNesPlayers][kNesButtons];
int32_t s_nes_camera_binds[kNesCameraKeys];
// Marks the camera rows found by the current load. ovu_nes_binds_init clears it before reading and
// then writes a row for each control still unmarked.
bool s_nes_camera_seen[kNesCameraKeys];
bool s_nes_zapper_mouse = true, s_nes_zapper_crosshair = true;
bool s_nes_binds_init = false;

// Values 0 to 3 are the player indexes themselves, so ReadLine can use the section directly as an
// array index. kZapper and kCamera must stay at or above kNesPlayers, or the player test would
// take them for players.
enum Section { kNone = -1, kZapper = 4, kCamera = 5 };

int32_t nes_kb_name_to_scancode(const char *name) { return cons_name_to_code(name, 0); }

const char *KeyName(int32_t code, char *buffer, size_t size) { return cons_code_name(code, 0, buffer, size); }
const char *Bool(bool b) { return b ? "true" : "false"; }

// Handles one line and carries the current section from line to line through ctx. It edits the
// text in place, cutting it at the bracket or the equals sign.
void ReadLine(char *raw, void *ctx) {
  int *section = static_cast<int *>(ctx);
  char *line = cons_trim(raw);
  if (!line[0] || line[0] == '#' || line[0] == ';') return;
  if (line[0] == '[') {
    char *close = strchr(line, ']');
    // A header without its closing bracket still counts, with the rest of the line as its name.
    if (close) *close = 0;
    const char *name = line + 1;
    *section = kNone;
    // An unknown header leaves kNone, so its rows are skipped until a known one follows. For
    // "player3" the digit matches '1' + 2 and gives section 2; "player12" fails because a
    // character follows the digit.
    for (int p = 0; p < kNesPlayers; p++)
      if (!strncmp(name, "player", 6) && name[6] == '1' + p && !name[7]) *section = p;
    if (!strcmp(name, "zapper")) *section = kZapper;
    if (!strcmp(name, "camera")) *section = kCamera;
    return;
  }
  char *equals = strchr(line, '=');
  if (!equals || *section == kNone) return;
  *equals = 0;
  cons_rtrim(line);
  // Only the key is lowered, so "Up" finds "up"; the value goes to the name lookup in its own
  // case.
  cons_lower(line);
  char *value = cons_trim(equals + 1);
  if (*section < kNesPlayers) {
    for (int b = 0; b < kNesButtons; b++)
      if (!strcmp(line, kNesKbKeyName[b])) s_nes_binds[*section][b] = nes_kb_name_to_scancode(value);
  } else if (*section == kZapper) {
    char flag[16];
    // The copy is cut to 15 characters, which cannot turn a longer value into one of the accepted
    // words.
    snprintf(flag, sizeof flag, "%s", value);
    cons_lower(flag);
    // Anything but these three words, an empty value included, turns the flag off.
    bool on = !strcmp(flag, "true") || !strcmp(flag, "1") || !strcmp(flag, "yes");
    if (!strcmp(line, "mouse")) s_nes_zapper_mouse = on;
    if (!strcmp(line, "crosshair")) s_nes_zapper_crosshair = on;
  } else {
    for (int c = 0; c < kNesCameraKeys; c++)
      if (!strcmp(line, kNesCameraKeyName[c])) {
        s_nes_camera_binds[c] = nes_kb_name_to_scancode(value);
        // The row counts as present whatever code its value gave, so a camera key left unbound in
        // the file is not overwritten with its default.
        s_nes_camera_seen[c] = true;
      }
  }
}

// The section starts at kNone, so rows above the first header are ignored. Nonzero means the file
// was read; on zero the caller looks at errno.
int nes_kb_load_ini(const char *path) {
  int section = kNone;
  return cons_read_lines(path, 256, ReadLine, &section);
}

void Row(std::string *out, const char *name, const char *value) {
  *out += name;
  *out += " = ";
  *out += value;
  *out += "\n";
}

void WriteDefaultFile(const char *path) {
  std::string t =
      "# NES Controller Keybinds\n"
      "# Edit key names to customize. Use SDL key names.\n"
      "# Common keys: Z, X, Tab, Return, Up, Down, Left, Right\n"
      "# A, B, C, ..., W, S, D, K, L, Space, Left Shift, Right Shift\n\n";
  char name[16];
  // Only the first two players get a section here. WriteButton writes the rows of players 3 and 4
  // when they are set or reset.
  for (int p = 0; p < 2; p++) {
    t += "[player" + std::to_string(p + 1) + "]\n";
    // kRunnerOrder holds button indexes, so the rows come out as a, b, select, start, up, down,
    // left, right.
    for (int b : kRunnerOrder) Row(&t, kNesKbKeyName[b], KeyName(s_nes_binds[p][b], name, sizeof name));
    t += "\n";
  }
  t += "[zapper]\n"
       "# Mouse as the Zapper light gun (default on for Zapper games):\n"
       "# left click = trigger, mouse position = aim.  Set false to disable.\n";
  Row(&t, "mouse", Bool(s_nes_zapper_mouse));
  t += "# Show a crosshair at the aim point (and hide the OS cursor).\n";
  Row(&t, "crosshair", Bool(s_nes_zapper_crosshair));
  t += "\n[camera]\n# Optional Verir/3D camera keys. Gamepad look defaults to the right stick.\n";
  for (int c = 0; c < kNesCameraKeys; c++)
    Row(&t, kNesCameraKeyName[c], KeyName(s_nes_camera_binds[c], name, sizeof name));
  t += "\n"
       "# Gamepad bindings (SDL game-controller button names).\n"
       "# Values may list multiple buttons separated by commas, e.g. \"a, b\".\n"
       "# Valid names: a b x y back start guide leftshoulder rightshoulder\n"
       "#   leftstick rightstick dpup dpdown dpleft dpright (use \"none\" to unbind).\n"
       "# deadzone: left-stick threshold 0-32767.  analog: stick also moves the d-pad.\n"
       "# Names are positional (a=bottom, b=right, x=left, y=top on an Xbox pad).\n\n";
  for (int g = 1; g <= 2; g++)
    t += "[gamepad" + std::to_string(g) +
         "]\na = a,b\nb = x,y\nselect = back\nstart = start\nup = dpup\ndown = dpdown\nleft = dpleft\n"
         "right = dpright\ndeadzone = 16000\nanalog = true\n\n";
  launcher_ini_store(path, t);
}

// The reader takes section names exactly, so every row is written into the
// section of exactly that name: one set under [Player1] would be lost.
void WriteButton(const char *path, int player0, int button) {
  char section[16], name[16];
  // Player indexes start at 0 and section names at 1: index 0 writes to "player1".
  snprintf(section, sizeof section, "player%d", player0 + 1);
  launcher_ini_kv_write_exact_section(path, section, kNesKbKeyName[button],
                                      KeyName(s_nes_binds[player0][button], name, sizeof name));
}

void WriteCamera(const char *path, int control) {
  char name[16];
  launcher_ini_kv_write_exact_section(path, "camera", kNesCameraKeyName[control],
                                      KeyName(s_nes_camera_binds[control], name, sizeof name));
}

// Changes memory only; ovu_nes_binds_reset writes the rows afterwards.
void SetDefaults(int player0) {
  for (int b = 0; b < kNesButtons; b++) s_nes_binds[player0][b] = ovu_nes_binds_default(player0, b);
}

void EnsureLoaded(const char *path) {
  if (!s_nes_binds_init) ovu_nes_binds_init(path);
}

}  // namespace

extern "C" {

void ovu_nes_binds_init(const char *path) {
  s_nes_zapper_mouse = s_nes_zapper_crosshair = true;
  // Defaults come before the read, so a button the file does not name keeps its default.
  for (int p = 0; p < kNesPlayers; p++) SetDefaults(p);
  memcpy(s_nes_camera_binds, kNesCameraDefaults, sizeof s_nes_camera_binds);
  memset(s_nes_camera_seen, 0, sizeof s_nes_camera_seen);
  // The missing-file branch tests the errno left by this read, so no call that could change errno
  // may come between them. A null path gives defaults without touching a file.
  if (path && nes_kb_load_ini(path)) {
    // Files written before the camera keys existed gain them.
    for (int c = 0; c < kNesCameraKeys; c++)
      if (!s_nes_camera_seen[c]) WriteCamera(path, c);
  } else if (path && errno == ENOENT) {
    // Only a missing file is created; one that cannot be read stays.
    WriteDefaultFile(path);
  }
  // Set even when the read failed, so the defaults stay in use and later calls do not try the file
  // again.
  s_nes_binds_init = true;
}

int32_t ovu_nes_binds_get(const char *path, int player0, int button) {
  EnsureLoaded(path);
  if (player0 < 0 || player0 >= kNesPlayers || button < 0 || button >= kNesButtons) return 0;
  return s_nes_binds[player0][button];
}

void ovu_nes_binds_set(const char *path, int player0, int button, int32_t code) {
  if (player0 < 0 || player0 >= kNesPlayers || button < 0 || button >= kNesButtons) return;
  // Loading must come before the change, because the first load would replace the new key with the
  // default or the file's key.
  EnsureLoaded(path);
  s_nes_binds[player0][button] = code;
  WriteButton(path, player0, button);
}

int32_t ovu_nes_binds_default(int player0, int button) {
  if (button < 0 || button >= kNesButtons) return 0;
  if (player0 == 0) return kNesDefaultsP1[button];
  if (player0 == 1) return kNesDefaultsP2[button];
  return 0;
}

void ovu_nes_binds_reset(const char *path, int player0) {
  if (player0 < 0 || player0 >= kNesPlayers) return;
  EnsureLoaded(path);
  SetDefaults(player0);
  for (int b = 0; b < kNesButtons; b++) WriteButton(path, player0, b);
}

void ovu_nes_zapper_get(const char *path, int *mouse, int *crosshair) {
  EnsureLoaded(path);
  if (mouse) *mouse = s_nes_zapper_mouse;
  if (crosshair) *crosshair = s_nes_zapper_crosshair;
}

void ovu_nes_zapper_set(const char *path, int mouse, int crosshair) {
  // A first load after this call starts both flags at true and then applies the file's rows, so
  // the rows written below carry the choice over.
  s_nes_zapper_mouse = mouse != 0;
  s_nes_zapper_crosshair = crosshair != 0;
  launcher_ini_kv_write_exact_section(path, "zapper", "mouse", Bool(s_nes_zapper_mouse));
  launcher_ini_kv_write_exact_section(path, "zapper", "crosshair", Bool(s_nes_zapper_crosshair));
}

int32_t ovu_nes_camera_bind_get(const char *path, int control) {
  EnsureLoaded(path);
  return control >= 0 && control < kNesCameraKeys ? s_nes_camera_binds[control] : 0;
}

void ovu_nes_camera_bind_set(const char *path, int control, int32_t code) {
  EnsureLoaded(path);
  if (control < 0 || control >= kNesCameraKeys) return;
  s_nes_camera_binds[control] = code;
  WriteCamera(path, control);
}

void ovu_nes_camera_bind_reset(const char *path) {
  EnsureLoaded(path);
  memcpy(s_nes_camera_binds, kNesCameraDefaults, sizeof s_nes_camera_binds);
  for (int c = 0; c < kNesCameraKeys; c++) WriteCamera(path, c);
}

}  // extern "C"
