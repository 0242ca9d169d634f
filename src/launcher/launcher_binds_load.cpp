// The binding load of each launcher run, hotkeys, player defaults, the
// keyboard-profile front end and the PlayStation pad housekeeping.
#include <SDL.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

#include "bindings/keybinds_ini.h"
#include "bindings/keyboard_profiles.h"
#include "bindings/launcher_ini.h"
#include "bindings/ovraneui_keybinds.h"
#include "consoles/gb_binds.h"
#include "consoles/genesis_binds.h"
#include "consoles/n64_binds.h"
#include "consoles/nes_binds.h"
#include "consoles/psx_binds.h"
#include "launcher/launcher_binds.h"
#include "launcher/launcher_binds_local.h"
#include "launcher/launcher_gamepad.h"
#include "launcher/launcher_model.h"
#include "util/player_file.h"

using namespace lbind;

namespace {

// The position in this table is the hotkey index used everywhere else: in kHotkeyDef, in
// hotkey_label and in the index given to launcher_binds_set_hotkey. Inserting or moving a name
// means moving its default as well. Reading matches these names in any case, while writing uses
// this exact spelling.
const char *const kHotkeyKey[kLauncherHotkeyCount] = {
    "Fullscreen",    "Reset",       "Pause",       "PauseDimmed",  "Turbo",     "WindowBigger", "WindowSmaller",
    "VolumeUp",      "VolumeDown",  "DisplayPerf", "ToggleRenderer", "SolarBrighter", "SolarDimmer", "SolarLive",
    "Rewind",        "SaveStateMenu", "OpenLauncher", "TurboToggle", "QuickSave", "QuickLoad",    "Screenshot"};
// Shown as they stand, without passing through HotkeyLabel, so each text must already be in
// display form ("Keypad +"). An empty default gives an empty label, not "(unbound)".
const char *const kHotkeyDef[kLauncherHotkeyCount] = {
    "Alt+Return", "Ctrl+R", "Shift+P", "P",  "Tab", "",       "",         "Keypad +", "Keypad -", "F",          "R",
    "",           "",       "",        "F8", "F7",  "Ctrl+L", "F9",       "F5",       "Shift+F5", "PrintScreen"};

// In assist action order. All four names are also in kHotkeyKey, so for a PlayStation profile one
// [KeyMap] line such as "Rewind = F8" sets both a hotkey label and an assist key.
const char *const kAssistKey[4] = {"Rewind", "SaveStateMenu", "Turbo", "TurboToggle"};
// SDL scancodes, not keycodes, in the order of kAssistKey. They name the same keys as the
// kHotkeyDef entries for those actions, so a change to one table needs the same change in the
// other.
const int32_t kAssistDefault[4] = {65, 64, 43, 66};  // F8, F7, Tab, F9

bool Player(int player) { return player >= 1 && player <= 8; }

// Folds ASCII letters only, whatever the locale; other bytes, such as those of UTF-8 text, pass
// unchanged.
char Lower(char c) { return c >= 'A' && c <= 'Z' ? char(c + 32) : c; }
bool SameNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); i++)
    if (Lower(a[i]) != Lower(b[i])) return false;
  return true;
}

// Limits the profile's count to 0..4, because the callers use it to index the four-entry
// kAssistKey and kAssistDefault tables.
int AssistCount(const LauncherModel *m) {
  int n = m->desc.assist_action_count;
  return n < 0 ? 0 : n > 4 ? 4 : n;
}

// Strips leading characters found in `lead` and trailing ones found in `trail`; an empty set
// leaves that side alone. The extra test of the character itself is needed because strchr also
// finds the terminating zero, so a zero byte in the text would otherwise count as a match.
std::string_view Trim(std::string_view s, const char *lead, const char *trail) {
  while (!s.empty() && strchr(lead, s.front()) && s.front()) s.remove_prefix(1);
  while (!s.empty() && strchr(trail, s.back()) && s.back()) s.remove_suffix(1);
  return s;
}

// The chord's prefixes ("Ctrl+" and the like, any case) end here.
size_t ChordKeyAt(std::string_view chord) {
  static const char *const kPrefixes[] = {"Ctrl+", "Alt+", "Shift+"};
  size_t at = 0;
  // Passes repeat until one finds no prefix, so the prefixes may stand in any order.
  // "Shift+Ctrl+F5" moves to 6 in the first pass and to 11 in the second, the third finds nothing,
  // and the key is "F5".
  for (bool more = true; more;) {
    more = false;
    for (const char *p : kPrefixes) {
      size_t n = strlen(p);
      // The strict comparison demands at least one character after the prefix: a bare "Ctrl+"
      // stays whole as the key, and "Ctrl++" leaves "+" as the key.
      if (chord.size() - at > n && SameNoCase(chord.substr(at, n), p)) {
        at += n;
        more = true;
      }
    }
  }
  return at;
}

// The label shows SDL's name of the key where the file holds its alias.
void HotkeyLabel(char out[32], std::string_view value) {
  // An empty value, as in "Reset =", counts as unbound just like "None".
  if (value.empty() || SameNoCase(value, "None") || SameNoCase(value, "(unbound)")) {
    snprintf(out, 32, "(unbound)");
    return;
  }
  size_t at = ChordKeyAt(value);
  // A string_view has no terminating zero, so the key is copied before it goes to a function that
  // takes a C string. The prefixes keep the spelling found in the file.
  std::string key(value.substr(at));
  std::string shown = std::string(value.substr(0, at)) + kbi_name_from_file(key.c_str());
  Put(out, 32, shown.c_str());
}

// Steps 7 to 11 of the load: the [KeyMap] lines of config.ini.
void ReadKeyMap(LauncherModel *m) {
  std::string bytes;
  // A result of 0 or below leaves the labels and assist keys as launcher_binds_load has just
  // filled them, which is with the defaults.
  if (launcher_ini_read_all(ConfigFile(), &bytes, "a configuration file") <= 0) return;
  std::string_view all(bytes);
  bool in_keymap = false;
  const bool psx = IsPsx(m);
  while (!all.empty()) {
    size_t lf = all.find('\n');
    std::string_view line = all.substr(0, lf);
    // The last line may lack a newline. Then the whole rest is removed, since npos + 1 would wrap
    // to 0 and the loop would never end.
    all.remove_prefix(lf == std::string_view::npos ? all.size() : lf + 1);
    // The trailing set includes the carriage return, so files with Windows line ends read the
    // same.
    line = Trim(line, " \t", "\t\r ");
    if (line.empty() || line.front() == '#') continue;
    if (line.front() == '[') {
      std::string_view name = line.substr(1);
      // Without a closing bracket the rest of the line is the name, so "[KeyMap" still opens the
      // section.
      name = name.substr(0, name.find(']'));
      // Set anew at each section header, so several [KeyMap] sections are all read, and for a key
      // that appears twice the last line wins.
      in_keymap = SameNoCase(name, "KeyMap");
      continue;
    }
    if (!in_keymap) continue;
    size_t eq = line.find('=');
    if (eq == std::string_view::npos) continue;
    std::string_view key = Trim(line.substr(0, eq), "", " \t");
    std::string_view value = Trim(line.substr(eq + 1), " \t", "");
    // A "#" ends the value wherever it stands: "F5 # save" is read as "F5".
    value = Trim(value.substr(0, value.find('#')), "", " \t");
    for (int i = 0; i < kLauncherHotkeyCount; i++)
      if (SameNoCase(key, kHotkeyKey[i])) HotkeyLabel(m->hotkey_label[i], value);
    if (!psx) continue;
    for (int a = 0; a < AssistCount(m); a++) {
      if (!SameNoCase(key, kAssistKey[a])) continue;
      // An assist key is stored as one scancode and has no room for modifiers or a list, so a
      // value with "+" or "," such as "Ctrl+F8" leaves the action unbound (0). The hotkey label
      // above still shows the chord.
      if (value.find_first_of("+,") != std::string_view::npos) {
        m->settings.assist_keys[a] = 0;
      } else {
        std::string name(value);
        // SDL returns 0 for a name it does not know, which is also the unbound value.
        m->settings.assist_keys[a] = int32_t(SDL_GetScancodeFromName(kbi_name_from_file(name.c_str())));
      }
    }
  }
}

// The stamp's hash step over one 32-bit value, least significant byte first.
uint32_t Fnv(uint32_t hash, int32_t value) {
  // Unsigned, so that the shifts and the wrapping multiplication are well defined for negative
  // codes too. The value 65 feeds the bytes 65, 0, 0, 0.
  uint32_t v = uint32_t(value);
  for (int i = 0; i < 4; i++) {
    hash ^= (v >> (8 * i)) & 0xFF;
    hash *= 16777619u;
  }
  return hash;
}

// The adapter with its binds file when it has players; null when refused.
const KeyboardBindAdapter *Adapter(const LauncherModel *m, const char **binds) {
  const KeyboardBindAdapter *a = kb_adapter(m, binds);
  return a && a->players >= 1 ? a : nullptr;
}
// The same for one player, 1..players.
const KeyboardBindAdapter *Adapter(const LauncherModel *m, int player, const char **binds) {
  const KeyboardBindAdapter *a = Adapter(m, binds);
  return a && player >= 1 && player <= a->players ? a : nullptr;
}

// The text sits in one static buffer that each call overwrites, so a returned pointer is good only
// until the next profile operation. A caller that needs the folder for longer must copy it.
const char *Folder(const KeyboardBindAdapter *a) {
  static char folder[1024];
  ovu_kbp_dir(a, folder, sizeof folder);
  return folder;
}

// --- PlayStation pads --------------------------------------------------------
bool GuidUsedByOther(const LauncherModel *m, int p0, const char *guid) {
  // Only players whose source is a gamepad (2) count. A GUID left in the settings of a player on
  // another source does not reserve the pad.
  for (int i = 0; i < 8; i++)
    if (i != p0 && m->settings.player_source[i] == 2 && !strcmp(m->settings.gamepad_guid[i], guid)) return true;
  return false;
}

// A connected pad for a gamepad player without GUID: the first with a
// GUID no other gamepad player uses, else the first listed; -1 without pads.
int FreeConnectedPad(const LauncherModel *m, int p0, const LauncherPadInfo *pads, int count) {
  if (!pads || count <= 0) return -1;
  for (int k = 0; k < count; k++)
    if (pads[k].guid[0] && !GuidUsedByOther(m, p0, pads[k].guid)) return k;
  return 0;
}

// An empty GUID would match a pad that has none, so both callers deal with the empty case before
// they call this.
int ConnectedWithGuid(const char *guid, const LauncherPadInfo *pads, int count) {
  for (int k = 0; pads && k < count; k++)
    if (!strcmp(pads[k].guid, guid)) return k;
  return -1;
}

int Clamp100(int v) { return v < 0 ? 0 : v > 100 ? 100 : v; }

// The run's file names, kept as copies: the bindings read and write through
// them after the caller's texts are gone (a later run, the host's own reads).
std::string s_config_path, s_binds_path;
// A null path gives null and leaves the copy alone, so the readers can tell "no name" from a name.
// The returned pointer belongs to the string and may become invalid when the next run assigns a
// new path.
const char *Kept(std::string &copy, const char *path) {
  if (!path) return nullptr;
  copy = path;
  return copy.c_str();
}

}  // namespace

extern "C" {

void launcher_binds_load(LauncherModel *m, const char *config_path, const char *binds_path) {
  // Both globals are set before the model check and before any store is opened, so they are up to
  // date even for a call without a model.
  g_launcher_config_path = Kept(s_config_path, config_path);
  g_launcher_keybinds_path = Kept(s_binds_path, binds_path);
  if (!m) return;
  const char *binds = BindsFileOf(m);
  if (IsPsx(m)) {
    // Both stores are opened before the pad names are filled in from them.
    ovu_psx_binds_init(binds);
    ovu_psx_pad_binds_init(PadStore());
    launcher_binds_hydrate_psx_pad_names(m);
  } else if (Is(m, "n64")) {
    ovu_n64_binds_init(binds);
    ovu_n64_pad_binds_init(N64PadStore());
  } else if (Is(m, "nes")) {
    if (InSettings(m)) {
      // For a profile that keeps its bindings in the settings block, a negative zapper value means
      // off and 0 or more means on. The file branch below uses zero and nonzero instead.
      m->zapper_follows_mouse = m->settings.zapper_mouse >= 0;
      m->zapper_crosshair_on = m->settings.zapper_crosshair >= 0;
    } else {
      ovu_nes_binds_init(binds);
      int mouse = 1, crosshair = 1;
      ovu_nes_zapper_get(binds, &mouse, &crosshair);
      m->zapper_follows_mouse = mouse != 0;
      m->zapper_crosshair_on = crosshair != 0;
    }
  } else if (Is(m, "genesis")) {
    ovu_genesis_binds_init(binds);
  } else if (IsGb(m)) {
    ovu_gb_binds_init(binds);
  } else {
    // The file the host names is the one its game reads; without a name,
    // keybinds.ini in the working folder.
    ovraneui_keybinds_init(g_launcher_keybinds_path);
  }
  // Must follow the branches above: the labels are read from the stores just opened.
  launcher_binds_refresh(m);
  launcher_binds_refresh_camera(m);
  // Every label gets its default first and ReadKeyMap then overwrites those the file names, so a
  // hotkey absent from config.ini shows its default. Notes left by failed saves of an earlier run
  // are cleared.
  for (int i = 0; i < kLauncherHotkeyCount; i++) {
    Put(m->hotkey_label[i], 32, kHotkeyDef[i]);
    m->hotkey_note[i][0] = 0;
  }
  // Fills the current keys and the defaults alike. ReadKeyMap then changes only the current ones,
  // so assist_default_keys keeps the built-in values.
  if (IsPsx(m))
    for (int a = 0; a < AssistCount(m); a++) m->settings.assist_keys[a] = m->assist_default_keys[a] = kAssistDefault[a];
  ReadKeyMap(m);
}

// The file is written first and the label changes only once that has worked, so the row shows the
// chord that is really stored.
void launcher_binds_set_hotkey(LauncherModel *m, int index, int keycode, int modifiers) {
  if (!m || index < 0 || index >= kLauncherHotkeyCount) return;
  char chord[96] = "None";
  const char *name = keycode ? SDL_GetKeyName(SDL_Keycode(keycode)) : nullptr;
  // Each mask covers the left and the right key of its modifier, so either one counts. A mask of
  // 0x0041 (left Ctrl and left Shift) gives "Ctrl+Shift+" before the key name. Without a usable
  // name the chord stays "None", whatever the modifiers.
  if (name && name[0])
    snprintf(chord, sizeof chord, "%s%s%s%s", (modifiers & 0x00C0) ? "Ctrl+" : "", (modifiers & 0x0300) ? "Alt+" : "",
             (modifiers & 0x0003) ? "Shift+" : "", kbi_name_to_file(name));
  // The chord is built in full and stored cut to 63 bytes.
  char value[64];
  size_t n = strnlen(chord, sizeof value - 1);
  memcpy(value, chord, n);
  value[n] = 0;
  if (!launcher_ini_kv_write(ConfigFile(), "KeyMap", kHotkeyKey[index], value)) {
    // The file, and so the game, keep the chord in force: the row goes on
    // showing it and tells why the new one was not stored.
    const int e = errno;
    // The error number was copied first because the calls from here on may change errno. The
    // refused chord goes through HotkeyLabel, so the note spells it as the label would have.
    char shown[32];
    HotkeyLabel(shown, value);
    // Clearing a hotkey has no chord to name, so its note begins "Unbinding was not saved".
    const char *what = strcmp(shown, "(unbound)") ? shown : "Unbinding";
    const char *file = ConfigFile(), *slash = strrchr(file, '/');
    const bool read_only = PlayerFileCheck(file) == kPlayerFileReadOnly;
    // Only the note uses the short name; the read-only check above needed the full path, so the
    // cut has to come after it.
    if (slash) file = slash + 1;
    // Read-only is the file's own mark; a folder that takes no new file,
    // or a read-only mount, is told by what the write met.
    if (read_only)
      snprintf(m->hotkey_note[index], sizeof m->hotkey_note[index], "%s was not saved: %s is read-only.", what, file);
    else
      snprintf(m->hotkey_note[index], sizeof m->hotkey_note[index], "%s was not saved: %s could not be written (%s).",
               what, file, strerror(e));
    return;
  }
  // A successful write also removes the note of an earlier failure on this row.
  m->hotkey_note[index][0] = 0;
  HotkeyLabel(m->hotkey_label[index], value);
}

// Restores the defaults in the store that serves the player's console and source, then reads the
// labels back. The GBA and N64 branches refresh the whole model and return; the others fall
// through to refresh this player alone.
void launcher_binds_reset_player(LauncherModel *m, int player) {
  if (!m || !Player(player)) return;
  const int p0 = player - 1;
  const char *binds = BindsFileOf(m);
  const char *guid = m->settings.gamepad_guid[p0];
  const bool pad = m->settings.player_source[p0] == 2;
  if (Is(m, "gba")) {
    // Only a gamepad on player 1 is reset here; for a keyboard source the call changes nothing.
    if (player != 1 || !pad) return;
    ovu_pad_binds_reset(&kOvuGbaPadSpec, PadStore(), guid);
    launcher_binds_refresh(m);
    return;
  }
  if (Is(m, "n64")) {
    // Neither N64 reset call takes a player number. A player on a pad with a GUID resets that
    // pad's entry and device 1 of the binds file; anyone else resets device 0. That is why every
    // label is refreshed afterwards.
    if (pad && guid[0]) {
      ovu_n64_pad_binds_reset(N64PadStore(), guid);
      ovu_n64_binds_reset_device(binds, 1);
    } else {
      ovu_n64_binds_reset_device(binds, 0);
    }
    launcher_binds_refresh(m);
    return;
  }
  if (IsPsx(m)) {
    if (guid[0]) ovu_psx_pad_binds_reset(PadStore(), guid);
    else ovu_psx_binds_reset(binds, p0);
  } else if (Is(m, "nes")) {
    ovu_nes_binds_reset(binds, p0);
  } else if (Is(m, "genesis")) {
    if (player > 2) return;
    ovu_genesis_binds_reset(binds, p0);
  } else if (IsGb(m)) {
    if (player != 1) return;
    ovu_gb_binds_reset(binds);
  } else {
    // The reset and the save are separate steps, and the save must come second to store the
    // defaults. Mind the numbering: this store counts players from 1, while
    // snes_gamepad_reset_player takes the 0-based number.
    ovraneui_keybinds_reset_player(player);
    ovraneui_keybinds_save();
    if (Is(m, "snes")) snes_gamepad_reset_player(p0);
  }
  reload_player_display(m, player);
}

// The answer is capped at the model's eight players even if the adapter claims more; an adapter
// with no players supports nobody.
int launcher_binds_kb_profiles_supported(const LauncherModel *m, int player) {
  const KeyboardBindAdapter *a = kb_adapter(m, nullptr);
  if (!a || player < 1) return 0;
  int players = a->players < 8 ? a->players : 8;
  return player <= players ? 1 : 0;
}

const char *launcher_binds_kb_profiles_dir(const LauncherModel *m) {
  const KeyboardBindAdapter *a = kb_adapter(m, nullptr);
  return a ? Folder(a) : "";
}

int launcher_binds_kb_profile_list(const LauncherModel *m, char (*name_list)[33], int capacity,
                                   char (*file_list)[kKbpFileSize]) {
  const KeyboardBindAdapter *a = Adapter(m, nullptr);
  return a ? ovu_kbp_list(Folder(a), name_list, capacity, file_list) : 0;
}

int launcher_binds_kb_profile_in_use(const LauncherModel *m, int player, char *name_out, size_t size) {
  // Emptied before anything can be refused, so a caller that ignores the result still finds a
  // terminated text.
  if (name_out && size) name_out[0] = 0;
  const char *binds = nullptr;
  const KeyboardBindAdapter *a = Adapter(m, player, &binds);
  return a ? ovu_kbp_in_use(a, Folder(a), binds, player - 1, name_out, size) : 0;
}

// Lets a caller notice changed keys by comparing one number. The order counts: with two slots it
// hashes row 0 slot 0, row 0 slot 1, then row 1 slot 0, so two keys swapped between rows normally
// change the stamp.
uint32_t launcher_binds_kb_keys_stamp(const LauncherModel *m, int player) {
  const char *binds = nullptr;
  const KeyboardBindAdapter *a = Adapter(m, player, &binds);
  if (!a) return 0;
  uint32_t hash = 2166136261u;
  for (int row = 0; row < a->rows; row++)
    for (int slot = 0; slot < a->slots; slot++) hash = Fnv(hash, a->get(a, binds, player - 1, row, slot));
  return hash;
}

int launcher_binds_kb_profile_save_as(LauncherModel *m, int player, const char *name, int overwrite,
                                      const char *file) {
  const char *binds = nullptr;
  const KeyboardBindAdapter *a = Adapter(m, player, &binds);
  return a ? ovu_kbp_save_as(a, Folder(a), name, binds, player - 1, overwrite, file) : kKbpFailed;
}

int launcher_binds_kb_profile_load(LauncherModel *m, int player, const char *name, const char *file) {
  const char *binds = nullptr;
  const KeyboardBindAdapter *a = Adapter(m, player, &binds);
  if (!a) return kKbpFailed;
  int result = ovu_kbp_load(a, Folder(a), name, binds, player - 1, file);
  // Done whatever the result, so the labels show what the store now holds even after a failed
  // load.
  launcher_binds_refresh(m);
  return result;
}

// Works on the profile folder alone: no player or binds file is involved, so no labels are
// refreshed. Deleting a profile works the same way.
int launcher_binds_kb_profile_rename(LauncherModel *m, const char *old_name, const char *new_name, const char *file) {
  const KeyboardBindAdapter *a = Adapter(m, nullptr);
  return a ? ovu_kbp_rename(Folder(a), old_name, new_name, file) : kKbpFailed;
}

int launcher_binds_kb_profile_delete(LauncherModel *m, const char *name, const char *file) {
  const KeyboardBindAdapter *a = Adapter(m, nullptr);
  return a ? ovu_kbp_delete(Folder(a), name, file) : kKbpFailed;
}

// Reads a keyboard file from any path, not from the profile folder. A refused call returns 0 here,
// where the profile operations return kKbpFailed.
int launcher_binds_load_keyboard_file(LauncherModel *m, int player, const char *path) {
  const char *binds = nullptr;
  const KeyboardBindAdapter *a = Adapter(m, player, &binds);
  if (!a) return 0;
  int result = ovu_kbp_load_file(a, binds, player - 1, path);
  launcher_binds_refresh(m);
  return result;
}

// Runs as part of the per-frame pad step and keeps each visible gamepad player tied to a pad by
// GUID. A player without a GUID is given one; a player with one has the instance and the name
// brought up to date.
void launcher_binds_sync_psx_pad_sources(LauncherModel *m, const LauncherPadInfo *pads, int count) {
  if (!Is(m, "psx")) return;
  if (!pads) count = 0;
  const char *store = PadStore();
  const int visible = launcher_model_visible_player_count(m);
  for (int p0 = 0; p0 < visible && p0 < 8; p0++) {
    if (m->settings.player_source[p0] != 2) continue;
    if (!m->settings.gamepad_guid[p0][0]) {
      int k = FreeConnectedPad(m, p0, pads, count);
      if (k >= 0) {
        // With the GUID now set, the next frame takes the matching path further down instead of
        // choosing again.
        launcher_model_set_source(m, p0, 2, int(pads[k].instance_id), pads[k].name, pads[k].guid);
      } else {
        char guid[40], name[64];
        // With no pad connected, the player gets the first pad in the store that no other gamepad
        // player holds. Its instance is 0 because the pad is not there yet.
        for (int i = 0; i < ovu_psx_pad_binds_known_count(store); i++) {
          if (!ovu_psx_pad_binds_known_at(store, i, guid, sizeof guid, name, sizeof name)) continue;
          if (GuidUsedByOther(m, p0, guid)) continue;
          if (NoName(name)) GuidName(guid, name);
          launcher_model_set_source(m, p0, 2, 0, name, guid);
          break;
        }
      }
      continue;
    }
    const char *guid = m->settings.gamepad_guid[p0];
    char stored[64];
    ovu_psx_pad_binds_name(store, guid, stored, sizeof stored);
    int k = ConnectedWithGuid(guid, pads, count);
    if (k >= 0) {
      m->pad_instance[p0] = int32_t(pads[k].instance_id);
      // A name the player chose wins over the one the pad reports. Otherwise the reported name is
      // taken and stored, but only when it differs from the model's, which avoids a store write on
      // every frame.
      if (ovu_psx_pad_binds_name_is_custom(store, guid)) {
        Put(m->pad_name[p0], 64, stored);
      } else if (!NoName(pads[k].name) && strcmp(pads[k].name, m->pad_name[p0])) {
        Put(m->pad_name[p0], 64, pads[k].name);
        ovu_psx_pad_binds_remember(store, guid, m->pad_name[p0], -1);
      }
    } else {
      // The pad is unplugged: the instance is cleared but the GUID stays, so the same pad is
      // matched again when it returns. The name shown is the stored one, else the one already in
      // the model, else one made from the GUID.
      m->pad_instance[p0] = 0;
      if (!NoName(stored)) Put(m->pad_name[p0], 64, stored);
      else if (NoName(m->pad_name[p0])) GuidName(guid, m->pad_name[p0]);
    }
  }
}

// Brings the pad store in line with the model before a launch: every gamepad player with a GUID
// gets a profile saved with name and dead zone. It covers all eight players, where the frame sync
// stops at the visible ones.
void launcher_binds_prepare_psx_launch(LauncherModel *m, const LauncherPadInfo *pads, int count) {
  if (!Is(m, "psx")) return;
  if (!pads) count = 0;
  const char *store = PadStore();
  for (int p0 = 0; p0 < 8; p0++) {
    if (m->settings.player_source[p0] != 2) continue;
    if (!m->settings.gamepad_guid[p0][0]) {
      int k = FreeConnectedPad(m, p0, pads, count);
      if (k >= 0) launcher_model_set_source(m, p0, 2, int(pads[k].instance_id), pads[k].name, pads[k].guid);
    }
    // Read after the assignment above, which may just have filled it in. Still empty means no pad
    // could be given, and without a GUID there is no key to save under.
    const char *guid = m->settings.gamepad_guid[p0];
    if (!guid[0]) continue;
    char name[64];
    const int custom = ovu_psx_pad_binds_name_is_custom(store, guid);
    // A custom name is read back from the store and saved again unchanged, so the name a pad
    // reports cannot replace it.
    if (custom) {
      ovu_psx_pad_binds_name(store, guid, name, sizeof name);
      if (!name[0]) GuidName(guid, name);
    } else {
      // The model's name or one made from the GUID is only the starting point; if the pad is
      // connected and reports a name, that replaces it here and in the model.
      if (!NoName(m->pad_name[p0])) Put(name, sizeof name, m->pad_name[p0]);
      else GuidName(guid, name);
      int k = ConnectedWithGuid(guid, pads, count);
      if (k >= 0 && pads[k].name[0]) {
        Put(name, sizeof name, pads[k].name);
        Put(m->pad_name[p0], 64, pads[k].name);
        m->pad_instance[p0] = int32_t(pads[k].instance_id);
      }
    }
    // The dead zone is limited to 0..100 on its way to the store, so 130 is saved as 100; the
    // model's own value is not changed.
    ovu_psx_pad_binds_save_profile(store, guid, name, custom, Clamp100(m->settings.deadzone[p0]));
  }
}

// The reverse of the launch step: name and dead zone go from the store into the model. An
// out-of-range player is moved to the nearest valid one (-1 becomes 0, 9 becomes 7), not refused.
void launcher_binds_apply_psx_pad_profile(LauncherModel *m, int player0) {
  if (!IsPsx(m)) return;
  int p0 = player0 < 0 ? 0 : player0 > 7 ? 7 : player0;
  const char *guid = m->settings.gamepad_guid[p0];
  if (m->settings.player_source[p0] != 2 || !guid[0]) return;
  char name[64];
  ovu_psx_pad_binds_name(PadStore(), guid, name, sizeof name);
  // A pad stored without a usable name keeps the name it has in the model; the dead zone is
  // replaced in either case.
  if (!NoName(name)) Put(m->pad_name[p0], 64, name);
  m->settings.deadzone[p0] = ovu_psx_pad_binds_deadzone(PadStore(), guid);
  reload_player_display(m, p0 + 1);
}

void launcher_binds_rename_psx_gamepad(LauncherModel *m, int player, const char *name) {
  // The work is in the helper shared with other pad stores; this passes it the PlayStation store
  // and that store's rename function. Save and delete below follow the same pattern.
  if (IsPsx(m)) lb_rename_pad(m, player, name, PadStore(), ovu_psx_pad_binds_rename);
}

void launcher_binds_save_psx_gamepad(LauncherModel *m, int player) {
  if (IsPsx(m))
    lb_save_pad(m, player, PadStore(), ovu_psx_pad_binds_save_profile, ovu_psx_pad_binds_name_is_custom, false);
}

void launcher_binds_delete_psx_gamepad(LauncherModel *m, int player) {
  if (IsPsx(m)) lb_delete_pad(m, player, PadStore(), ovu_psx_pad_binds_delete);
}

void launcher_binds_save_psx_keyboard(LauncherModel *m, int player) {
  if (!IsPsx(m) || !Player(player)) return;
  ovu_psx_binds_save(BindsFileOf(m));
  reload_player_display(m, player);
}

int launcher_binds_psx_known_count(void) { return ovu_psx_pad_binds_known_count(PadStore()); }

int launcher_binds_psx_known_at(int i, char *guid, int guid_size, char *name, int name_size) {
  // A negative size becomes 0. Cast directly, -1 would turn into the largest size_t and the store
  // would take the buffer for a huge one.
  return ovu_psx_pad_binds_known_at(PadStore(), i, guid, guid_size > 0 ? size_t(guid_size) : 0, name,
                                    name_size > 0 ? size_t(name_size) : 0);
}

int launcher_binds_psx_name_is_custom(const char *guid) {
  if (!guid || !guid[0]) return 0;
  return ovu_psx_pad_binds_name_is_custom(PadStore(), guid);
}

void launcher_binds_refresh_pads(LauncherModel *m, const LauncherPadInfo *pads, int count) {
  // The source lists of this frame read the same pads.
  g_pad_count = pads && count > 0 ? (count < 8 ? count : 8) : 0;
  // The copy holds at most eight pads, while the two steps below get the caller's full list: with
  // ten pads, eight are copied and ten are searched. memmove allows `pads` to be g_pads itself.
  // This happens even without a model.
  if (g_pad_count) memmove(g_pads, pads, sizeof *pads * size_t(g_pad_count));
  if (!m) return;
  launcher_binds_sync_psx_pad_sources(m, pads, count);
  launcher_binds_hydrate_snes_pad_names(m, pads, count);
}

}  // extern "C"
