// SNES pad mapping rows, saved pad profiles and the per-frame matching.
#include "bindings/snes_gamepad.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "bindings/launcher_ini.h"

extern "C" {
// Keeps the SNES gamepad mappings and pad profiles in an ini file and matches players to connected
// pads. A player's active mapping is one line of twelve comma-separated tokens under [GamepadMap];
// a profile is a [Controller.<guid>] section with its own copy of such a line, a name and a dead
// zone. No parsed text is kept between calls: readers scan the file anew and writers change one
// key at a time, so a write must come before the read that should see it. Matching settles who
// holds which pad, applies the profile of a newly taken pad, then refreshes names.
const char *g_launcher_config_path = nullptr;
// Index is the screen row, value is the token's place in the config line, whose order differs: row
// 10 reads slot 5 (default "Start") and row 11 slot 4 (default "Back"). Labels and edits must both
// go through this table.
const int kSnesUiToGamepadConfig[12] = {0, 1, 2, 3, 6, 7, 8, 9, 10, 11, 5, 4};
// In config-line order, not screen order. These fill every slot that the file leaves out.
const char *const kSnesGamepadDefaultControls[12] = {"DpadUp", "DpadDown", "DpadLeft", "DpadRight",
                                                     "Back",   "Start",    "B",        "A",
                                                     "Y",      "X",        "Lb",       "Rb"};
}

namespace {

// Indexed by SDL gamepad button code, so the order is fixed: code 9 gives "Lb", code 11 "DpadUp".
const char *const kButtonTokens[15] = {"A",  "B",  "X",  "Y",      "Back",     "Guide",    "Start",    "L3",
                                       "R3", "Lb", "Rb", "DpadUp", "DpadDown", "DpadLeft", "DpadRight"};

// Evaluated on every access, so a changed path takes effect at the next read or write.
const char *ConfigPath() {
  return g_launcher_config_path && g_launcher_config_path[0] ? g_launcher_config_path : "config.ini";
}

char Lower(char c) { return c >= 'A' && c <= 'Z' ? char(c + 32) : c; }

// The first text is a slice of n characters without a terminator, the second a C string. Only
// ASCII letters fold.
bool SameNoCase(const char *a, size_t n, const char *b) {
  if (strlen(b) != n) return false;
  for (size_t i = 0; i < n; i++)
    if (Lower(a[i]) != Lower(b[i])) return false;
  return true;
}

// Cuts to size - 1 characters and terminates whenever size is not zero; src needs no terminator.
void Copy(char *dst, size_t size, const char *src, size_t n) {
  if (!size) return;
  if (n > size - 1) n = size - 1;
  if (n) memcpy(dst, src, n);
  dst[n] = 0;
}

// Calls line(text, length) for every line of the config file with leading
// blanks skipped and trailing ones (in `trail`) removed; false when the
// file cannot be read.  line returns false to stop.
template <typename Fn>
bool EachLine(const char *trail, Fn line) {
  std::string bytes;
  if (launcher_ini_read_all(ConfigPath(), &bytes, "a configuration file") <= 0) return false;
  size_t start = 0;
  while (start < bytes.size()) {
    // A last line without a newline runs to the end of the text.
    size_t lf = bytes.find('\n', start);
    size_t end = lf == std::string::npos ? bytes.size() : lf;
    size_t b = start;
    while (b < end && (bytes[b] == ' ' || bytes[b] == '\t')) b++;
    size_t e = end;
    while (e > b && strchr(trail, bytes[e - 1])) e--;
    start = end + 1;
    // The slice points into the local buffer, so a callback must copy what it wants to keep.
    if (!line(bytes.data() + b, e - b)) break;
  }
  return true;
}

// Header name: to the first ']' or the end.
size_t HeaderName(const char *s, size_t n) {
  // Needs n of at least 1 with the '[' at s[0]; without a ']' the rest of the line is the name.
  const void *close = memchr(s + 1, ']', n - 1);
  return close ? size_t(static_cast<const char *>(close) - s - 1) : n - 1;
}

// Takes a 0-based player: 0 gives "Controls", 1 gives "ControlsP2". Anything outside 1..7 also
// falls back to "Controls".
void MapKey(int player0, char *key, size_t size) {
  if (player0 >= 1 && player0 <= 7) snprintf(key, size, "ControlsP%d", player0 + 1);
  else snprintf(key, size, "Controls");
}

// Twelve tokens of at most 47 characters and eleven separators make 586 characters, so the
// callers' 768-byte buffers hold every line whole.
void Join(const char tokens[12][48], char *out, size_t size) {
  std::string text;
  for (int i = 0; i < 12; i++) {
    if (i) text += ", ";
    text += tokens[i];
  }
  Copy(out, size, text.data(), text.size());
}

// Gate for the profile operations: takes a 1-based player and returns null unless the model is on
// the "snes" profile and the player has a GUID, without which there is no section to address.
SnesPadPlayer *ProfilePlayer(SnesPadModel *m, int player) {
  if (!m || !m->profile_id || strcmp(m->profile_id, "snes") != 0 || player < 1 || player > 8) return nullptr;
  SnesPadPlayer *p = &m->players[player - 1];
  return p->gamepad_guid[0] ? p : nullptr;
}

void Section(const SnesPadPlayer *p, char out[96]) { snprintf(out, 96, "Controller.%s", p->gamepad_guid); }

int Clamp100(long v) { return v < 0 ? 0 : v > 100 ? 100 : int(v); }

// The gamepad rule of the model's source setter: the pad leaves any other
// gamepad player that held it, then becomes this player's.
void SetGamepadSource(SnesPadModel *m, int player, const LauncherPadInfo &pad) {
  int32_t instance = int32_t(pad.instance_id);
  for (int i = 0; i < 8; i++)
    if (i != player && m->players[i].input_source == 2 && m->players[i].gamepad_slot == instance + 1)
      m->players[i].input_source = 0;
  SnesPadPlayer &p = m->players[player];
  p.input_source = 2;
  p.pad_instance = instance;
  // Stored one above the instance id, which leaves 0 free to mean "no pad".
  p.gamepad_slot = instance + 1;
  snprintf(p.pad_name, sizeof p.pad_name, "%.63s", pad.name);
  snprintf(p.gamepad_guid, sizeof p.gamepad_guid, "%.39s", pad.guid);
}

}  // namespace

extern "C" {

void snes_gamepad_read_config_order(int player0, char tokens[12][48]) {
  // Defaults go in first, so an unreadable file, a missing line or a line with too few tokens
  // still yields twelve usable entries.
  for (int i = 0; i < 12; i++) snprintf(tokens[i], 48, "%s", kSnesGamepadDefaultControls[i]);
  char key[16];
  MapKey(player0, key, sizeof key);
  bool in_map = false;
  EachLine(" \t\r\n", [&](const char *s, size_t n) {
    if (!n || s[0] == '#') return true;
    if (s[0] == '[') {
      // Each header sets the flag again, so keys count only while the latest header is GamepadMap.
      in_map = SameNoCase(s + 1, HeaderName(s, n), "GamepadMap");
      return true;
    }
    const void *eq = in_map ? memchr(s, '=', n) : nullptr;
    if (!eq) return true;
    size_t k = size_t(static_cast<const char *>(eq) - s);
    size_t kn = k;
    while (kn && (s[kn - 1] == ' ' || s[kn - 1] == '\t')) kn--;
    if (!SameNoCase(s, kn, key)) return true;
    const char *v = s + k + 1, *end = s + n;
    // A '#' ends the value, and the rest of the line is a remark.
    if (const void *hash = memchr(v, '#', size_t(end - v))) end = static_cast<const char *>(hash);
    // An empty field is stored as "" (unbound), whereas a missing one keeps its default: "A,,B"
    // sets slots 0 to 2 to "A", "" and "B" and leaves slots 3 to 11. The test is v <= end so that
    // a trailing comma still yields its empty last field.
    for (int t = 0; t < 12 && v <= end; t++) {
      const char *comma = static_cast<const char *>(memchr(v, ',', size_t(end - v)));
      const char *stop = comma ? comma : end;
      const char *b = v, *e = stop;
      while (b < e && (*b == ' ' || *b == '\t')) b++;
      while (e > b && strchr(" \t\r\n", e[-1])) e--;
      Copy(tokens[t], 48, b, size_t(e - b));
      if (!comma) break;
      v = comma + 1;
    }
    return false;  // the first matching line decides
  });
}

// All twelve tokens share one key, so changing a single one means reading the whole order first
// and writing it back.
void snes_gamepad_write_config_order(int player0, const char tokens[12][48]) {
  char key[16], text[768];
  MapKey(player0, key, sizeof key);
  Join(tokens, text, sizeof text);
  launcher_ini_kv_write(ConfigPath(), "GamepadMap", key, text);
}

void snes_gamepad_reset_player(int player0) {
  char tokens[12][48];
  for (int i = 0; i < 12; i++) snprintf(tokens[i], 48, "%s", kSnesGamepadDefaultControls[i]);
  snes_gamepad_write_config_order(player0, tokens);
}

// Matches without regard to case and maps both spellings of a shoulder button to one label. Tokens
// outside the table, such as "A", are shown as they are, cut to 31 characters.
void snes_gamepad_label(const char *token, char out[32]) {
  static const struct {
    const char *token, *label;
  } kLabels[] = {{"DpadUp", "D-Pad Up"},       {"DpadDown", "D-Pad Down"}, {"DpadLeft", "D-Pad Left"},
                 {"DpadRight", "D-Pad Right"}, {"Back", "Back"},           {"Guide", "Guide"},
                 {"Start", "Start"},           {"L1", "L1"},               {"Lb", "L1"},
                 {"R1", "R1"},                 {"Rb", "R1"},               {"L2", "L2"},
                 {"R2", "R2"},                 {"L3", "L3"},               {"R3", "R3"}};
  if (!token || !token[0]) {
    snprintf(out, 32, "(unbound)");
    return;
  }
  for (const auto &l : kLabels)
    if (SameNoCase(token, strlen(token), l.token)) {
      snprintf(out, 32, "%s", l.label);
      return;
    }
  snprintf(out, 32, "%s", token);
}

// Labels are stored by screen row while tokens come in config order, hence the lookup through the
// row table.
void snes_gamepad_reload_pad_labels(SnesPadModel *model, int player0) {
  if (!model || player0 < 0 || player0 > 7) return;
  char tokens[12][48];
  snes_gamepad_read_config_order(player0, tokens);
  for (int row = 0; row < 12; row++)
    snes_gamepad_label(tokens[kSnesUiToGamepadConfig[row]], model->players[player0].pad_label[row]);
}

void snes_gamepad_set_button(SnesPadModel *model, int player0, int row, int kind, int code, int sign) {
  if (!model || player0 < 0 || player0 > 7 || row < 0 || row > 11) return;
  const char *token;
  // "" is a valid choice that unbinds the row, while null means refused. Only buttons 0..14 and
  // the positive direction of axes 4 and 5 (the triggers) have a token here; anything else returns
  // before the file or the label is touched.
  if (kind == 0) token = "";
  else if (kind == 1) token = code >= 0 && code <= 14 ? kButtonTokens[code] : nullptr;
  else if (kind == 2) token = sign < 0 ? nullptr : code == 4 ? "L2" : code == 5 ? "R2" : nullptr;
  else token = nullptr;
  if (!token) return;
  char tokens[12][48];
  snes_gamepad_read_config_order(player0, tokens);
  snprintf(tokens[kSnesUiToGamepadConfig[row]], 48, "%s", token);
  snes_gamepad_write_config_order(player0, tokens);
  snes_gamepad_label(token, model->players[player0].pad_label[row]);
}

// Returns 1 only when the first matching key has a non-empty value, so an empty value reads the
// same as a missing key. The out buffer is cleared up front and stays "" on failure; it may be
// null to ask only whether a value exists.
int snes_profile_get(const char *guid, const char *key, char *out, size_t size) {
  if (out && size) out[0] = 0;
  if (!guid || !guid[0] || !key) return 0;
  char section[96];
  snprintf(section, sizeof section, "Controller.%s", guid);
  bool on = false, found = false;
  int result = 0;
  EachLine(" \t\r", [&](const char *s, size_t n) {
    if (!n || s[0] == '#' || s[0] == ';') return true;
    if (s[0] == '[') {
      on = SameNoCase(s + 1, HeaderName(s, n), section);
      return true;
    }
    const void *eq = on ? memchr(s, '=', n) : nullptr;
    if (!eq) return true;
    size_t k = size_t(static_cast<const char *>(eq) - s);
    size_t kn = k;
    while (kn && strchr(" \t\r", s[kn - 1])) kn--;
    if (!SameNoCase(s, kn, key)) return true;
    // Unlike in the mapping reader, '#' does not end the value here, so a pad name may contain
    // one.
    const char *v = s + k + 1, *e = s + n;
    while (v < e && (*v == ' ' || *v == '\t')) v++;
    if (out && size) Copy(out, size, v, size_t(e - v));
    // With a buffer the copied text decides, without one the length of the value in the file.
    result = out && size ? out[0] != 0 : e > v;
    found = true;
    return false;
  });
  return found ? result : 0;
}

// Either a mapping or a name is enough; a section with only a dead zone does not count as a
// profile.
int launcher_binds_snes_profile_exists(SnesPadModel *model, int player) {
  SnesPadPlayer *p = ProfilePlayer(model, player);
  if (!p) return 0;
  char value[64];
  return snes_profile_get(p->gamepad_guid, "Controls", value, sizeof value) ||
         snes_profile_get(p->gamepad_guid, "Name", value, sizeof value);
}

// Copies the player's active mapping from the file, not from the labels in the model, into the
// section of the pad's GUID. Pads with the same GUID therefore share one profile.
void launcher_binds_save_snes_gamepad(SnesPadModel *model, int player) {
  SnesPadPlayer *p = ProfilePlayer(model, player);
  if (!p) return;
  char section[96], tokens[12][48], text[768], deadzone[16];
  Section(p, section);
  snes_gamepad_read_config_order(player - 1, tokens);
  Join(tokens, text, sizeof text);
  launcher_ini_kv_write(ConfigPath(), section, "Controls", text);
  snprintf(deadzone, sizeof deadzone, "%d", Clamp100(p->deadzone));
  launcher_ini_kv_write(ConfigPath(), section, "Deadzone", deadzone);
  // An empty name is not written, so a name saved earlier survives.
  if (p->pad_name[0]) launcher_ini_kv_write(ConfigPath(), section, "Name", p->pad_name);
}

void launcher_binds_rename_snes_gamepad(SnesPadModel *model, int player, const char *name) {
  SnesPadPlayer *p = ProfilePlayer(model, player);
  if (!p || !name || !name[0]) return;
  char section[96];
  Section(p, section);
  launcher_ini_kv_write(ConfigPath(), section, "Name", name);
  launcher_ini_kv_write(ConfigPath(), section, "NameCustom", "1");
  // The file receives the full name; the model's copy is cut to 63 characters.
  snprintf(p->pad_name, sizeof p->pad_name, "%.63s", name);
}

void launcher_binds_delete_snes_gamepad(SnesPadModel *model, int player) {
  SnesPadPlayer *p = ProfilePlayer(model, player);
  if (!p) return;
  char section[96];
  Section(p, section);
  // Blank values count as absent for snes_profile_get, so the profile no longer exists and a later
  // apply uses a dead zone of 10. The player's active mapping and the model stay as they are.
  launcher_ini_kv_write(ConfigPath(), section, "Controls", "");
  launcher_ini_kv_write(ConfigPath(), section, "Name", "");
  launcher_ini_kv_write(ConfigPath(), section, "NameCustom", "0");
  launcher_ini_kv_write(ConfigPath(), section, "Deadzone", "");
}

void launcher_binds_apply_snes_pad_profile(SnesPadModel *model, int player) {
  SnesPadPlayer *p = ProfilePlayer(model, player);
  if (!p) return;
  char value[768], key[16];
  // Without a saved mapping the player's current line stays in force. The saved line is copied as
  // text, without being split into tokens.
  if (snes_profile_get(p->gamepad_guid, "Controls", value, sizeof value)) {
    MapKey(player - 1, key, sizeof key);
    launcher_ini_kv_write(ConfigPath(), "GamepadMap", key, value);
  }
  p->deadzone = snes_profile_get(p->gamepad_guid, "Deadzone", value, sizeof value)
                    ? Clamp100(strtol(value, nullptr, 10))
                    : 10;
  if (snes_profile_get(p->gamepad_guid, "Name", value, 64)) snprintf(p->pad_name, sizeof p->pad_name, "%.63s", value);
  // Must come last, since the labels are read back from the mapping line written above.
  snes_gamepad_reload_pad_labels(model, player - 1);
}

void launcher_binds_hydrate_snes_pad_names(SnesPadModel *model, const LauncherPadInfo *pads, int count) {
  if (!model || !model->profile_id || strcmp(model->profile_id, "snes") != 0 || model->player_count <= 0) return;
  const int n = model->player_count < 8 ? model->player_count : 8;
  const bool present = pads && count > 0;
  // Per player, an index into pads or -1. It is filled only when pads is present, so an index of 0
  // or more also means pads may be read.
  int match[8];
  for (int &m : match) m = -1;
  auto taken = [&](int pad) {
    for (int i = 0; i < n; i++)
      if (match[i] == pad) return true;
    return false;
  };
  // 1. Keep: a player stays on the pad it chose, when that pad is still
  //    there under the same GUID and no earlier player holds it.
  for (int i = 0; i < n; i++) {
    // This pass finishes for all players before any free pad is handed out; otherwise, with two
    // identical pads, an earlier player could take the one a later player already holds.
    SnesPadPlayer &p = model->players[i];
    if (p.input_source != 2) continue;
    int found = -1;
    if (p.gamepad_slot && p.gamepad_guid[0] && present)
      for (int k = 0; k < count && found < 0; k++)
        if (int32_t(pads[k].instance_id) + 1 == p.gamepad_slot && !strcmp(pads[k].guid, p.gamepad_guid)) found = k;
    if (found >= 0 && !taken(found)) {
      match[i] = found;
      p.pad_instance = int32_t(pads[found].instance_id);
    } else {
      // Only the link to the device is cleared. The source and GUID stay, so the next pass, or a
      // later call, can give the player a pad of the same GUID again.
      p.gamepad_slot = 0;
      p.pad_instance = 0;
    }
  }
  // 2. Fill: an unmatched gamepad player takes the first free pad of its
  //    GUID, or any free pad when it has none.
  for (int i = 0; i < n && present; i++) {
    SnesPadPlayer &p = model->players[i];
    if (p.input_source != 2 || match[i] >= 0) continue;
    int found = -1;
    // Pads without a GUID are passed over, because profiles are stored by GUID. A player with a
    // GUID never gets a pad of another one and stays unmatched instead.
    for (int k = 0; k < count && found < 0; k++)
      if (pads[k].guid[0] && !taken(k) && (!p.gamepad_guid[0] || !strcmp(pads[k].guid, p.gamepad_guid))) found = k;
    if (found < 0) continue;
    match[i] = found;
    if (p.gamepad_guid[0]) {
      // The same kind of pad came back, perhaps under a new instance id: only the link is renewed,
      // so the mapping and dead zone are not reloaded.
      p.pad_instance = int32_t(pads[found].instance_id);
      p.gamepad_slot = p.pad_instance + 1;
    } else {
      SetGamepadSource(model, i, pads[found]);
      // The source must be set first, as the profile is looked up by the GUID it stores. The
      // profile call counts players from 1, hence i + 1.
      launcher_binds_apply_snes_pad_profile(model, i + 1);
    }
  }
  // 3. Names: the saved name, else the matched pad's.
  for (int i = 0; i < n; i++) {
    SnesPadPlayer &p = model->players[i];
    if (p.input_source != 2 || !p.gamepad_guid[0]) continue;
    char name[64];
    if (snes_profile_get(p.gamepad_guid, "Name", name, sizeof name)) snprintf(p.pad_name, sizeof p.pad_name, "%s", name);
    else if (match[i] >= 0) snprintf(p.pad_name, sizeof p.pad_name, "%.63s", pads[match[i]].name);
  }
}

}  // extern "C"
