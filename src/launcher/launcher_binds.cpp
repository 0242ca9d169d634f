// Per-console keyboard adapters, the labels of the controller screens and
// every single-row binding change.
#include "launcher/launcher_binds.h"

#include <SDL.h>

#include <cstdio>
#include <cstring>

#include "bindings/keybinds_ini.h"
#include "bindings/launcher_ini.h"
#include "bindings/ovraneui_keybinds.h"
#include "bindings/snes_gamepad.h"
#include "consoles/gb_binds.h"
#include "consoles/genesis_binds.h"
#include "consoles/n64_binds.h"
#include "consoles/nes_binds.h"
#include "consoles/psx_binds.h"
#include "launcher/launcher_binds_local.h"
#include "launcher/launcher_model.h"

extern "C" {
// Replaces the per-console default file name in BindsFile when it is set and not empty. PadStore
// and N64PadStore derive their paths from the same value, so pad bindings follow it too.
const char *g_launcher_keybinds_path = nullptr;

namespace {
// Entries 0 to 9 are the main controls and 10 to 19 their alternates in the same order, so the
// alternate of row r is r + 10: "a" is 4 and "a_alt" is 14. launcher_binds_set_pad_button_slot and
// reload_player_display rely on this spacing.
const char *const kOvuGbaPadKeys[20] = {"up",     "down",     "left",     "right",     "a",
                                        "b",      "l",        "r",        "start",     "select",
                                        "up_alt", "down_alt", "left_alt", "right_alt", "a_alt",
                                        "b_alt",  "l_alt",    "r_alt",    "start_alt", "select_alt"};
// Parallel to kOvuGbaPadKeys, index for index, using SDL's game controller button names; a change
// of order in one table needs the same change in the other.
const char *const kOvuGbaPadDefaults[20] = {"dpup", "dpdown", "dpleft", "dpright", "a", "b", "leftshoulder",
                                            "rightshoulder", "start", "back", "", "", "", "", "", "", "", "",
                                            "", ""};
}  // namespace

const PadBindSpec kOvuGbaPadSpec = {kOvuGbaPadKeys, kOvuGbaPadDefaults, 20, 4, 10, 0, nullptr, nullptr, 0};
}  // extern "C"

namespace {

// Maps a screen row to the button index used by the ovraneui_keybinds calls: row 0 is button 8 and
// row 4 is button 0. RowCap must give the length of each of these three tables, since they are
// indexed without any other limit.
const int32_t kKbIndexSnes[12] = {8, 9, 10, 11, 0, 1, 2, 3, 4, 5, 6, 7};
// Eleven rows: button 3 has no row here, so row 7 is button 4.
const int32_t k3doKbIndex[11] = {8, 9, 10, 11, 0, 1, 2, 4, 5, 6, 7};
// Ten rows: buttons 2 and 3 have no row here, so row 6 is button 4.
const int32_t kGbaKbIndex[10] = {8, 9, 10, 11, 0, 1, 4, 5, 6, 7};

// The position in these id tables is the row number handed to the console's bind calls, so
// reordering a table would attach ids to the wrong controls.
const char *const kb_nes_ids[8] = {"up", "down", "left", "right", "a", "b", "start", "select"};
const char *const kb_gen_ids[12] = {"up", "down", "left", "right", "a", "b", "c", "start", "x", "y", "z", "mode"};
const char *const kb_gb_ids[8] = {"up", "down", "left", "right", "a", "b", "start", "select"};

// --- Callbacks of the adapters --------------------------------------------------
int32_t GenericGet(const KeyboardBindAdapter *a, const char *, int player0, int row, int) {
  if (row < 0 || row >= a->rows) return 0;
  return ovraneui_keybinds_get_button(player0 + 1, a->row_index[row]);
}
int32_t GenericDefault(const KeyboardBindAdapter *a, int player0, int row, int) {
  if (row < 0 || row >= a->rows) return 0;
  return ovraneui_keybinds_default_button(player0 + 1, a->row_index[row]);
}
// Expects one code per adapter row. The save comes once, after all rows are set; without it the
// new keys would not be handed on for saving.
void GenericApply(const KeyboardBindAdapter *a, const char *, int player0, const int32_t *codes) {
  for (int row = 0; row < a->rows; row++) ovraneui_keybinds_set_button(player0 + 1, a->row_index[row], codes[row]);
  ovraneui_keybinds_save();
}

int32_t NesGet(const KeyboardBindAdapter *, const char *file, int player0, int row, int) {
  return ovu_nes_binds_get(file, player0, row);
}
int32_t NesDefault(const KeyboardBindAdapter *, int player0, int row, int) { return ovu_nes_binds_default(player0, row); }
// Each set call is given the file itself, so no separate save follows as it does in GenericApply.
void NesApply(const KeyboardBindAdapter *a, const char *file, int player0, const int32_t *codes) {
  for (int row = 0; row < a->rows; row++) ovu_nes_binds_set(file, player0, row, codes[row]);
}

int32_t GenGet(const KeyboardBindAdapter *, const char *file, int player0, int row, int) {
  return ovu_genesis_binds_get_key(file, player0, row);
}
int32_t GenDefault(const KeyboardBindAdapter *, int player0, int row, int) {
  return ovu_genesis_binds_default_key(player0, row);
}
void GenApply(const KeyboardBindAdapter *a, const char *file, int player0, const int32_t *codes) {
  for (int row = 0; row < a->rows; row++) ovu_genesis_binds_set_key(file, player0, row, codes[row]);
}

// The player is ignored, matching the single player that both Game Boy adapters declare; a row has
// two slots instead.
int32_t GbGet(const KeyboardBindAdapter *, const char *file, int, int row, int slot) {
  return ovu_gb_binds_get_slot(file, row, slot);
}
int32_t GbDefault(const KeyboardBindAdapter *, int, int row, int slot) { return ovu_gb_binds_default(row, slot); }
// Every slot is cleared first, so a key moved from one row to another is
// never held by both while the rows are written.
void GbApply(const KeyboardBindAdapter *a, const char *file, int, const int32_t *codes) {
  for (int row = 0; row < a->rows; row++)
    for (int slot = 0; slot < a->slots; slot++) ovu_gb_binds_set_slot(file, row, slot, 0);
  // Codes are laid out row by row, so row 3, slot 1 of a two-slot adapter is codes[7]. Codes of 0
  // or less are skipped and stay cleared by the first pass.
  for (int row = 0; row < a->rows; row++)
    for (int slot = 0; slot < a->slots; slot++)
      if (codes[row * a->slots + slot] > 0) ovu_gb_binds_set_slot(file, row, slot, codes[row * a->slots + slot]);
}

// An N64 binding carries a kind as well as a code, and only kind 1 is a key. Other kinds read as
// 0, so kind 1 with code 4 gives 4, while kind 2 with code 4 gives 0 and cannot be mistaken for a
// key.
int32_t N64Key(int kind, int code) { return kind == 1 && code >= 0 ? code : 0; }
// Reads device 0 whatever the player, so all players of the N64 adapter see one shared set of
// keys. The starting values 0 and -1 come out of N64Key as unbound.
int32_t N64Get(const KeyboardBindAdapter *, const char *file, int, int row, int slot) {
  int kind = 0, code = -1;
  ovu_n64_binds_get(file, 0, row, slot, &kind, &code);
  return N64Key(kind, code);
}
int32_t N64Default(const KeyboardBindAdapter *, int, int row, int slot) {
  int kind = 0, code = -1;
  ovu_n64_binds_default(0, row, slot, &kind, &code);
  return N64Key(kind, code);
}
// Writes every slot, including empty ones: a positive code is stored as kind 1, anything else as
// kind 0 with code -1, which clears the slot. Because device 0 is shared, this changes the keys of
// every player.
void N64Apply(const KeyboardBindAdapter *a, const char *file, int, const int32_t *codes) {
  for (int row = 0; row < a->rows; row++)
    for (int slot = 0; slot < a->slots; slot++) {
      int32_t code = codes[row * a->slots + slot];
      if (code > 0) ovu_n64_binds_set(file, 0, row, slot, 1, code);
      else ovu_n64_binds_set(file, 0, row, slot, 0, -1);
    }
}

// Builds an adapter with all other fields zeroed, row_index among them. An adapter using the
// Generic callbacks must therefore get its row_index afterwards, as kb_adapter does.
KeyboardBindAdapter Static(const char *id, int players, int rows, int slots, const char *const *ids,
                           decltype(KeyboardBindAdapter::get) get, decltype(KeyboardBindAdapter::get_default) def,
                           decltype(KeyboardBindAdapter::apply) apply) {
  KeyboardBindAdapter a{};
  a.system_id = id;
  a.players = players;
  a.rows = rows;
  a.slots = slots;
  a.row_ids = ids;
  a.get = get;
  a.get_default = def;
  a.apply = apply;
  return a;
}

const KeyboardBindAdapter kKbNes = Static("nes", 4, 8, 1, kb_nes_ids, NesGet, NesDefault, NesApply);
const KeyboardBindAdapter kKbGenesis = Static("genesis", 2, 12, 1, kb_gen_ids, GenGet, GenDefault, GenApply);
const KeyboardBindAdapter kKbGb = Static("gb", 1, 8, 2, kb_gb_ids, GbGet, GbDefault, GbApply);
// Differs from the "gb" adapter only in its system id; both use the same ids and callbacks.
const KeyboardBindAdapter kKbGbc = Static("gbc", 1, 8, 2, kb_gb_ids, GbGet, GbDefault, GbApply);

// A row-id table built from a profile, rebuilt when the profile changes.
struct IdTable {
  const LauncherSystemProfile *built_for = nullptr;
  bool built = false;
  char ids[32][24];
  const char *ptrs[32];
  const char *const *For(const LauncherSystemProfile *profile) {
    // The separate built flag is needed because built_for starts as null, so a first call with a
    // null profile would otherwise look finished. Only the pointer is compared: changing a
    // profile's names in place does not rebuild the table.
    if (!built || built_for != profile) {
      kb_label_ids(profile, ids);
      // The pointers lead into this object's own ids array, so a copied IdTable would still point
      // at the original's text.
      for (int i = 0; i < 32; i++) ptrs[i] = ids[i];
      built_for = profile;
      built = true;
    }
    return ptrs;
  }
};

// kb_adapter refills these on each call that selects them. A pointer it returned earlier then
// shows the newest contents, so callers should not keep one across a change of profile.
KeyboardBindAdapter s_generic, s_n64;
IdTable s_generic_ids, s_n64_ids;

}  // namespace

// --- Shared helpers (launcher_binds_local.h) ------------------------------------
namespace lbind {

// Gives null when the model, its profile or the id is missing. Is, IsPsx and IsGb then answer
// false, which lets functions that begin with such a test accept a null model.
const char *Id(const LauncherModel *m) { return m && m->profile && m->profile->id ? m->profile->id : nullptr; }
bool Is(const LauncherModel *m, const char *id) {
  const char *own = Id(m);
  return own && !strcmp(own, id);
}
bool IsPsx(const LauncherModel *m) { return Is(m, "psx") || Is(m, "ps2"); }
bool IsGb(const LauncherModel *m) { return Is(m, "gb") || Is(m, "gbc"); }
// With per-player bindings set, kb_adapter offers no adapter, and the NES label reload and camera
// functions return without doing anything.
bool InSettings(const LauncherModel *m) { return m && m->desc.per_player_bindings; }

const char *BindsFile(const char *default_name) {
  return g_launcher_keybinds_path && g_launcher_keybinds_path[0] ? g_launcher_keybinds_path : default_name;
}
// The names here are only defaults: once g_launcher_keybinds_path is set, every console gets that
// same path. PlayStation, NES and the generic consoles share "keybinds.ini".
const char *BindsFileOf(const LauncherModel *m) {
  if (Is(m, "genesis")) return BindsFile("settings.ini");
  if (IsGb(m)) return BindsFile("runtime_prefs.ini");
  if (Is(m, "n64")) return BindsFile("input.cfg");
  return BindsFile("keybinds.ini");
}
const char *ConfigFile() {
  return g_launcher_config_path && g_launcher_config_path[0] ? g_launcher_config_path : "config.ini";
}
// Returns a static buffer that each call rewrites; the caller must not free it or expect it to
// keep an older path.
const char *PadStore() {
  static char path[1024];
  ovu_pad_binds_sibling_path(BindsFile("keybinds.ini"), "input.ini", path, sizeof path);
  return path;
}
const char *N64PadStore() {
  static char path[1024];
  ovu_n64_pad_binds_path(BindsFile("input.cfg"), path, sizeof path);
  return path;
}

// Must equal the length of the table RowIndex returns for the same console: 11, 10 or 12. Loops
// use this number to index that table.
int RowCap(const LauncherModel *m) { return Is(m, "3do") ? 11 : Is(m, "gba") ? 10 : 12; }
const int32_t *RowIndex(const LauncherModel *m) {
  return Is(m, "3do") ? k3doKbIndex : Is(m, "gba") ? kGbaKbIndex : kKbIndexSnes;
}

// Null text becomes an empty string, text that is too long is cut to fit with its terminator, and
// a null or zero-size buffer is left alone.
void Put(char *out, size_t size, const char *text) {
  if (out && size) snprintf(out, size, "%s", text ? text : "");
}
// "Gamepad" counts as a placeholder, so a pad carrying it still gets a stored name or one made
// from its GUID.
bool NoName(const char *name) { return !name || !name[0] || !strcmp(name, "Gamepad"); }

// Makes a name from the last eight characters of the GUID, after an ellipsis written as UTF-8
// bytes: "0123456789ab" ends in "456789ab". Fewer than eight characters are shown whole. The
// output must hold 64 bytes.
void GuidName(const char *guid, char out[64]) {
  if (!guid || !guid[0]) {
    snprintf(out, 64, "Controller");
    return;
  }
  size_t n = strlen(guid);
  if (n < 8) snprintf(out, 64, "Controller %s", guid);
  else snprintf(out, 64, "Controller \xE2\x80\xA6%s", guid + n - 8);
}

// Copies the pad state of all eight players into the form the SNES pad code works on. That code
// changes only the copy, so each use must end with FromSnes. The model must not be null, and
// profile_id still points at the profile's own text.
void ToSnes(const LauncherModel *m, SnesPadModel *s) {
  memset(s, 0, sizeof *s);
  s->profile_id = Id(m);
  s->player_count = m->player_count;
  for (int i = 0; i < 8; i++) {
    SnesPadPlayer &p = s->players[i];
    p.input_source = m->settings.player_source[i];
    p.deadzone = m->settings.deadzone[i];
    // The sizes are those of the destination, so the model's arrays must be at least as large; in
    // FromSnes the same sizes must fit into the model.
    memcpy(p.gamepad_guid, m->settings.gamepad_guid[i], sizeof p.gamepad_guid);
    p.gamepad_slot = m->settings.pad_ref[i];
    p.pad_instance = m->pad_instance[i];
    memcpy(p.pad_name, m->pad_name[i], sizeof p.pad_name);
    memcpy(p.pad_label, m->pad_label[i], sizeof p.pad_label);
  }
}
// Writes back all eight players, not just the one worked on. A change made directly to these model
// fields between ToSnes and FromSnes would be overwritten.
void FromSnes(LauncherModel *m, const SnesPadModel *s) {
  for (int i = 0; i < 8; i++) {
    const SnesPadPlayer &p = s->players[i];
    m->settings.player_source[i] = p.input_source;
    m->settings.deadzone[i] = p.deadzone;
    memcpy(m->settings.gamepad_guid[i], p.gamepad_guid, sizeof p.gamepad_guid);
    m->settings.pad_ref[i] = p.gamepad_slot;
    m->pad_instance[i] = p.pad_instance;
    memcpy(m->pad_name[i], p.pad_name, sizeof p.pad_name);
    memcpy(m->pad_label[i], p.pad_label, sizeof p.pad_label);
  }
}

}  // namespace lbind

using namespace lbind;

namespace {

void GenesisPadLabel(int kind, int code, int sign, char out[32]) {
  const char *name = nullptr;
  if (kind == 1) {
    name = SDL_GameControllerGetStringForButton(SDL_GameControllerButton(code));
    Put(out, 32, name && name[0] ? name : "(unbound)");
  } else if (kind == 2) {
    name = SDL_GameControllerGetStringForAxis(SDL_GameControllerAxis(code));
    // Limiting the name to 28 characters leaves room for the sign and terminator in 32 bytes. Axis
    // "leftx" with sign -1 becomes "leftx-", and a sign of 0 counts as positive.
    snprintf(out, 32, "%.28s%s", name && name[0] ? name : "axis", sign >= 0 ? "+" : "-");
  } else {
    Put(out, 32, "(unbound)");
  }
}

void KeyLabels(LauncherModel *m, int player0, int rows) {
  const char *binds = BindsFileOf(m);
  for (int row = 0; row < rows && row < 24; row++) {
    launcher_binds_key_label(ovu_psx_binds_get_slot(binds, player0, row, 0), m->key_label[player0][row]);
    launcher_binds_key_label(ovu_psx_binds_get_slot(binds, player0, row, 1), m->key_label_alt[player0][row]);
  }
}

// Players count from 1 in the public calls, while the model's arrays start at 0; hence the p0 =
// player - 1 that follows this test.
bool Player(int player) { return player >= 1 && player <= 8; }

}  // namespace

extern "C" {

// Turns button names into ids: capitals become lower case and any other byte that is not a letter
// or digit becomes an underscore, so "C-Up" gives "c_up". Ids are cut to 23 characters. All 32
// entries are filled, with "button12" and the like where no name exists.
void kb_label_ids(const LauncherSystemProfile *profile, char ids[32][24]) {
  int count = profile && profile->buttons ? profile->button_count : 0;
  for (int i = 0; i < 32; i++) {
    // A profile may give its button count without naming the buttons.
    const char *name = i < count ? profile->buttons[i].name : nullptr;
    if (!name || !name[0]) {
      snprintf(ids[i], 24, "button%d", i);
      continue;
    }
    size_t n = 0;
    for (; name[n] && n < 23; n++) {
      unsigned char c = static_cast<unsigned char>(name[n]);
      if (c >= 'A' && c <= 'Z') ids[i][n] = char(c + 32);
      else if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) ids[i][n] = char(c);
      else ids[i][n] = '_';
    }
    ids[i][n] = 0;
  }
}

// Returns null without a profile id, with per-player bindings, or when a generic profile has no
// buttons. The file name is handed out only together with an adapter, so on null the caller's
// variable keeps its old value.
const KeyboardBindAdapter *kb_adapter(const LauncherModel *m, const char **binds_file) {
  const char *id = Id(m);
  if (!id || InSettings(m)) return nullptr;
  const KeyboardBindAdapter *a = nullptr;
  const char *file = BindsFileOf(m);
  if (IsPsx(m)) {
    a = ovu_psx_kb_adapter(id);
  } else if (Is(m, "nes")) {
    a = &kKbNes;
  } else if (Is(m, "genesis")) {
    a = &kKbGenesis;
  } else if (Is(m, "gb")) {
    a = &kKbGb;
  } else if (Is(m, "gbc")) {
    a = &kKbGbc;
  } else if (Is(m, "n64")) {
    s_n64 = Static("n64", 4, 18, 2, s_n64_ids.For(m->profile), N64Get, N64Default, N64Apply);
    a = &s_n64;
  } else {
    int rows = m->profile->button_count;
    // Keeps the generic rows within the index table: a 3do profile with 12 buttons gets 11 rows.
    // GenericApply has no row check of its own beyond this count.
    if (rows > RowCap(m)) rows = RowCap(m);
    if (rows <= 0) return nullptr;
    s_generic = Static(id, 8, rows, 1, s_generic_ids.For(m->profile), GenericGet, GenericDefault, GenericApply);
    // Must follow Static, whose result replaces the whole adapter and clears this pointer.
    s_generic.row_index = RowIndex(m);
    a = &s_generic;
  }
  if (a && binds_file) *binds_file = file;
  return a;
}

// Codes 513 to 517 stand for mouse buttons, so 514 becomes "Mouse2"; they lie above SDL's scancode
// range. Code 0, and scancodes for which SDL has no name, show as "(unbound)".
void launcher_binds_key_label(int32_t code, char out[32]) {
  if (code >= 513 && code <= 517) {
    snprintf(out, 32, "Mouse%d", code - 512);
    return;
  }
  const char *name = code ? SDL_GetScancodeName(SDL_Scancode(code)) : nullptr;
  Put(out, 32, name && name[0] ? name : "(unbound)");
}

// Rereads one player's labels from the stores into the model. The labels are only a copy for
// display, so code that changes a binding must refresh them itself.
void reload_player_display(LauncherModel *m, int player) {
  if (!m || !Player(player)) return;
  const int p0 = player - 1;
  const char *binds = BindsFileOf(m);
  if (IsPsx(m)) {
    KeyLabels(m, p0, 24);
    for (int row = 0; row < 24; row++)
      ovu_psx_pad_binds_label(PadStore(), m->settings.gamepad_guid[p0], row, m->pad_label[p0][row], 32);
  } else if (Is(m, "nes")) {
    // Leaves the labels as they are when bindings are per player, since they are not taken from
    // this file then.
    if (InSettings(m)) return;
    for (int row = 0; row < 8; row++)
      launcher_binds_key_label(ovu_nes_binds_get(binds, p0, row), m->key_label[p0][row]);
  } else if (Is(m, "genesis")) {
    for (int row = 0; row < 12; row++) {
      launcher_binds_key_label(ovu_genesis_binds_get_key(binds, p0, row), m->key_label[p0][row]);
      int kind = 0, code = 0, sign = 0;
      ovu_genesis_binds_get_pad(binds, p0, row, &kind, &code, &sign);
      GenesisPadLabel(kind, code, sign, m->pad_label[p0][row]);
    }
  } else if (IsGb(m)) {
    if (player != 1) return;
    for (int row = 0; row < 8; row++) {
      launcher_binds_key_label(ovu_gb_binds_get_slot(binds, row, 0), m->key_label[0][row]);
      launcher_binds_key_label(ovu_gb_binds_get_slot(binds, row, 1), m->key_label_alt[0][row]);
    }
  } else if (Is(m, "n64")) {
    for (int row = 0; row < 18; row++) {
      int kind = 0, code = -1;
      // Every player's key label comes from the same device 0 entry, whereas the pad label depends
      // on the player's own GUID. A key change for one player therefore has to refresh all of
      // them.
      ovu_n64_binds_get(binds, 0, row, 0, &kind, &code);
      ovu_n64_binds_label(kind, code, m->key_label[p0][row], 32);
      ovu_n64_pad_binds_source(N64PadStore(), m->settings.gamepad_guid[p0], row, m->pad_label[p0][row], 32);
    }
  } else {
    const int32_t *index = RowIndex(m);
    for (int row = 0; row < RowCap(m); row++)
      launcher_binds_key_label(ovraneui_keybinds_get_button(player, index[row]), m->key_label[p0][row]);
    if (Is(m, "gba") && player == 1) {
      for (int row = 0; row < 10; row++) {
        ovu_pad_binds_label(&kOvuGbaPadSpec, PadStore(), m->settings.gamepad_guid[0], row, m->pad_label[0][row], 32);
        // Alternates are ten entries further on in kOvuGbaPadSpec: row 4 reads entry 14.
        ovu_pad_binds_label(&kOvuGbaPadSpec, PadStore(), m->settings.gamepad_guid[0], row + 10,
                            m->pad_label_alt[0][row], 32);
      }
    } else if (Is(m, "snes")) {
      SnesPadModel s;
      ToSnes(m, &s);
      snes_gamepad_reload_pad_labels(&s, p0);
      FromSnes(m, &s);
    }
  }
}

// Used where one change can show up for several players, such as the shared N64 keys or a pad
// profile used by more than one player.
void launcher_binds_refresh(LauncherModel *m) {
  for (int player = 1; player <= 8; player++) reload_player_display(m, player);
}

void launcher_binds_refresh_camera(LauncherModel *m) {
  if (!Is(m, "nes") || InSettings(m)) return;
  for (int row = 0; row < 12; row++)
    launcher_binds_key_label(ovu_nes_camera_bind_get(BindsFileOf(m), row), m->camera_label[row]);
}

void launcher_binds_set_button(LauncherModel *m, int player, int row, int code) {
  if (!m) return;
  const char *binds = BindsFileOf(m);
  if (Is(m, "n64")) {
    if (!Player(player) || row < 0 || row > 17) return;
    // Stores the key on shared device 0, slot 0, so the player argument is checked but does not
    // select a separate set. That is why the refresh covers all players.
    ovu_n64_binds_set(binds, 0, row, 0, 1, code);
    launcher_binds_refresh(m);
  } else if (IsPsx(m) || IsGb(m)) {
    launcher_binds_set_button_slot(m, player, row, 0, code);
  } else if (Is(m, "nes")) {
    if (!Player(player) || row < 0 || row > 7) return;
    ovu_nes_binds_set(binds, player - 1, row, code);
    // The label is made from the value read back, so it shows what the store now holds rather than
    // what was asked for.
    launcher_binds_key_label(ovu_nes_binds_get(binds, player - 1, row), m->key_label[player - 1][row]);
  } else if (Is(m, "genesis")) {
    if (player < 1 || player > 2 || row < 0 || row > 11) return;
    ovu_genesis_binds_set_key(binds, player - 1, row, code);
    launcher_binds_key_label(ovu_genesis_binds_get_key(binds, player - 1, row), m->key_label[player - 1][row]);
  } else {
    if (!Player(player) || row < 0 || row >= RowCap(m)) return;
    int index = RowIndex(m)[row];
    ovraneui_keybinds_set_button(player, index, code);
    // The generic store takes no file path and needs this explicit save, unlike the console calls
    // above that are given the file.
    ovraneui_keybinds_save();
    launcher_binds_key_label(ovraneui_keybinds_get_button(player, index), m->key_label[player - 1][row]);
  }
}

// Slot 0 is the main key and slot 1 the alternate. Only Game Boy and PlayStation are handled here;
// for other consoles the call does nothing.
void launcher_binds_set_button_slot(LauncherModel *m, int player, int row, int slot, int code) {
  if (!m || slot < 0 || slot > 1) return;
  const char *binds = BindsFileOf(m);
  if (IsGb(m)) {
    if (player != 1 || row < 0 || row > 7) return;
    ovu_gb_binds_set_slot(binds, row, slot, code);
    reload_player_display(m, 1);
  } else if (IsPsx(m)) {
    if (!Player(player) || row < 0 || row > 23) return;
    ovu_psx_binds_set_slot(binds, player - 1, row, slot, code);
    KeyLabels(m, player - 1, 24);
  }
}

void launcher_binds_set_field(LauncherModel *m, int player, int row, int slot, int kind, int code) {
  if (!Is(m, "n64") || !Player(player) || row < 0 || row > 17 || slot < 0 || slot > 1) return;
  // Keys (kind 1) go to device 0 in all cases. Other kinds go to device 1 if the player's source
  // is 2, else to device 0: kind 3 for a player with source 2 is stored under device 1.
  int device = kind == 1 ? 0 : m->settings.player_source[player - 1] == 2 ? 1 : 0;
  ovu_n64_binds_set(BindsFileOf(m), device, row, slot, kind, code);
  launcher_binds_refresh(m);
}

void launcher_binds_set_camera(LauncherModel *m, int row, int code) {
  if (!Is(m, "nes") || InSettings(m) || row < 0 || row > 11) return;
  ovu_nes_camera_bind_set(BindsFileOf(m), row, code);
  launcher_binds_key_label(code, m->camera_label[row]);
}

void launcher_binds_reset_camera(LauncherModel *m) {
  if (!Is(m, "nes") || InSettings(m)) return;
  ovu_nes_camera_bind_reset(BindsFileOf(m));
  launcher_binds_refresh_camera(m);
}

// Takes no model, so it cannot choose a file by console and uses the NES default name unless a
// path is set.
void launcher_binds_set_zapper(int mouse, int crosshair) {
  ovu_nes_zapper_set(BindsFile("keybinds.ini"), mouse, crosshair);
}

void launcher_binds_set_assist_key(LauncherModel *m, int action, int code) {
  // The order is the action number, which also indexes assist_keys. An action must lie below both
  // this table's length and the profile's assist_action_count.
  static const char *const kKeys[4] = {"Rewind", "SaveStateMenu", "Turbo", "TurboToggle"};
  if (!IsPsx(m) || action < 0 || action > 3 || action >= m->desc.assist_action_count) return;
  const char *name = code > 0 ? SDL_GetScancodeName(SDL_Scancode(code)) : nullptr;
  // The key is stored by name in the config file, not in the bindings file. A code of 0 or less,
  // or one SDL cannot name, is written as "None".
  launcher_ini_kv_write(ConfigFile(), "KeyMap", kKeys[action], name && name[0] ? kbi_name_to_file(name) : "None");
  m->settings.assist_keys[action] = code;
}

// Kind 1 is a button and kind 2 an axis, whose direction is given by sign. GBA is passed on to the
// slot function, which handles it completely; that function passes other consoles back here, so
// the two calls never circle.
void launcher_binds_set_pad_button(LauncherModel *m, int player, int row, int kind, int code, int sign) {
  if (!m) return;
  if (Is(m, "gba")) {
    launcher_binds_set_pad_button_slot(m, player, row, 0, kind, code, sign);
    return;
  }
  if (!Player(player)) return;
  const int p0 = player - 1;
  const char *guid = m->settings.gamepad_guid[p0];
  if (Is(m, "snes")) {
    SnesPadModel s;
    ToSnes(m, &s);
    snes_gamepad_set_button(&s, p0, row, kind, code, sign);
    FromSnes(m, &s);
  } else if (Is(m, "genesis")) {
    if (player > 2 || row < 0 || row > 11) return;
    ovu_genesis_binds_set_pad(BindsFileOf(m), p0, row, kind, code, sign);
    GenesisPadLabel(kind, code, sign, m->pad_label[p0][row]);
  } else if (Is(m, "n64")) {
    // Pad bindings are stored by GUID, so without one there is no entry to write to.
    if (row < 0 || row > 17 || !guid[0]) return;
    const char *store = N64PadStore();
    ovu_n64_pad_binds_set(store, guid, row, kind, code, sign);
    ovu_n64_pad_binds_remember(store, guid, m->pad_name[p0], -1);
    int k = 0, c = -1;
    // Translates to the kinds of the N64 bindings file: a button becomes kind 2, an axis kind 3 in
    // the positive and 4 in the negative direction. Axis 1 with sign -1 gives kind 4, code 1; any
    // other input keeps 0 and -1, which clears the binding.
    if (kind == 1) k = 2, c = code;
    else if (kind == 2) k = sign >= 0 ? 3 : 4, c = code;
    // The binding is written twice: above under this pad's GUID, and here as device 1, slot 0 of
    // the bindings file, which is not divided by player.
    ovu_n64_binds_set(BindsFileOf(m), 1, row, 0, k, c);
    ovu_n64_pad_binds_source(N64PadStore(), guid, row, m->pad_label[p0][row], 32);
  } else if (IsPsx(m)) {
    if (row < 0 || row > 23 || !guid[0]) return;
    const char *store = PadStore();
    ovu_psx_pad_binds_set(store, guid, row, kind, code, sign);
    ovu_psx_pad_binds_remember(store, guid, m->pad_name[p0], -1);
    ovu_psx_pad_binds_label(PadStore(), guid, row, m->pad_label[p0][row], 32);
  }
}

void launcher_binds_set_pad_button_slot(LauncherModel *m, int player, int row, int slot, int kind, int code,
                                        int sign) {
  if (!m || slot < 0 || slot > 1) return;
  if (Is(m, "gba")) {
    const char *guid = m->settings.gamepad_guid[0];
    if (player != 1 || row < 0 || row > 9 || !guid[0]) return;
    // Row 4 in slot 1 becomes entry 14, "a_alt". The row limit of 9 keeps a main row from running
    // into the alternates.
    ovu_pad_binds_set(&kOvuGbaPadSpec, PadStore(), guid, row + 10 * slot, kind, code, sign);
    ovu_pad_binds_remember(&kOvuGbaPadSpec, PadStore(), guid, m->pad_name[0], -1);
    launcher_binds_refresh(m);
  } else if (slot == 0) {
    // Consoles other than GBA have a single pad slot here, so a request for slot 1 is dropped.
    launcher_binds_set_pad_button(m, player, row, kind, code, sign);
  }
}

void launcher_binds_save_n64_gamepad(LauncherModel *m, int player) {
  if (Is(m, "n64"))
    lb_save_pad(m, player, N64PadStore(), ovu_n64_pad_binds_save_profile, ovu_n64_pad_binds_name_is_custom, true);
}

void launcher_binds_rename_n64_gamepad(LauncherModel *m, int player, const char *name) {
  if (Is(m, "n64")) lb_rename_pad(m, player, name, N64PadStore(), ovu_n64_pad_binds_rename);
}

void launcher_binds_delete_n64_gamepad(LauncherModel *m, int player) {
  if (Is(m, "n64")) lb_delete_pad(m, player, N64PadStore(), ovu_n64_pad_binds_delete);
}

// Fills in names only for players with source 2 and a GUID whose name is still missing or the
// placeholder, so a real name is not overwritten. The stored name is tried first, then one made
// from the GUID.
void launcher_binds_hydrate_psx_pad_names(LauncherModel *m) {
  if (!IsPsx(m)) return;
  for (int p0 = 0; p0 < 8; p0++) {
    const char *guid = m->settings.gamepad_guid[p0];
    if (m->settings.player_source[p0] != 2 || !guid[0] || !NoName(m->pad_name[p0])) continue;
    ovu_psx_pad_binds_name(PadStore(), guid, m->pad_name[p0], sizeof m->pad_name[p0]);
    if (NoName(m->pad_name[p0])) GuidName(guid, m->pad_name[p0]);
  }
}

}  // extern "C"

// The LauncherModel forms of the SNES pad operations.
void launcher_binds_apply_snes_pad_profile(LauncherModel *m, int player) {
  if (!m) return;
  SnesPadModel s;
  ToSnes(m, &s);
  // The SnesPadModel argument selects the other overload, so this is not a call to itself.
  launcher_binds_apply_snes_pad_profile(&s, player);
  FromSnes(m, &s);
}

void launcher_binds_hydrate_snes_pad_names(LauncherModel *m, const LauncherPadInfo *pads, int count) {
  if (!m) return;
  SnesPadModel s;
  ToSnes(m, &s);
  launcher_binds_hydrate_snes_pad_names(&s, pads, count);
  FromSnes(m, &s);
}

// Saves the pad profile of a player whose source is 2 and who has a GUID; others are ignored. The
// store's functions are passed in, so consoles can share these steps. refresh_all chooses between
// updating every player and only this one.
void lb_save_pad(LauncherModel *m, int player, const char *store,
                 int (*save)(const char *, const char *, const char *, int, int),
                 int (*is_custom)(const char *, const char *), bool refresh_all) {
  if (!m || !Player(player)) return;
  const int p0 = player - 1;
  const char *guid = m->settings.gamepad_guid[p0];
  if (!guid[0] || m->settings.player_source[p0] != 2) return;
  char name[64];
  if (NoName(m->pad_name[p0])) GuidName(guid, name);
  else snprintf(name, sizeof name, "%s", m->pad_name[p0]);
  int dz = m->settings.deadzone[p0];
  // Passes on the store's present custom-name flag, so saving does not itself change it. The dead
  // zone is limited to 0 to 100: -5 is saved as 0 and 130 as 100, while the model keeps its own
  // value.
  save(store, guid, name, is_custom(store, guid), dz < 0 ? 0 : dz > 100 ? 100 : dz);
  snprintf(m->pad_name[p0], sizeof m->pad_name[p0], "%s", name);
  if (refresh_all) launcher_binds_refresh(m);
  else reload_player_display(m, player);
}

// An empty name is refused. The store receives the full name, while the model keeps at most 63
// characters. The player's source is not checked, only that a GUID is present.
void lb_rename_pad(LauncherModel *m, int player, const char *name, const char *store,
                   int (*rename_pad)(const char *, const char *, const char *)) {
  if (!m || !Player(player) || !name || !name[0]) return;
  const int p0 = player - 1;
  if (!m->settings.gamepad_guid[p0][0]) return;
  rename_pad(store, m->settings.gamepad_guid[p0], name);
  snprintf(m->pad_name[p0], sizeof m->pad_name[p0], "%.63s", name);
}

void lb_delete_pad(LauncherModel *m, int player, const char *store, int (*del)(const char *, const char *)) {
  if (!m || !Player(player)) return;
  // The GUID is copied first because the loop below changes player sources while still comparing
  // against it. Forty bytes hold SDL's 32-digit GUID text and its terminator.
  char guid[40];
  snprintf(guid, sizeof guid, "%s", m->settings.gamepad_guid[player - 1]);
  if (!guid[0]) return;
  del(store, guid);
  // Every player on the forgotten pad goes to the keyboard.
  for (int p0 = 0; p0 < 8; p0++)
    if (m->settings.player_source[p0] == 2 && !strcmp(m->settings.gamepad_guid[p0], guid))
      launcher_model_set_source(m, p0, 1, 0, nullptr, nullptr);
  // Comes after the source changes, so that the labels are read for the players' new state and
  // without the deleted profile.
  launcher_binds_refresh(m);
}
