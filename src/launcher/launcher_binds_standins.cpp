// Bodies of the other consoles' store stand-ins (launcher_binds_standins.h).
#include "launcher/launcher_binds_standins.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "bindings/pad_binds.h"

namespace {

// Keeps the key and pad bindings of several consoles in one set of in-memory tables and logs the
// calls that change them. The setters of the fixed-size tables first append their name and
// arguments to the shared log, then check the indices and store the value, so a call with a bad
// index is logged yet changes nothing. Getters answer from the same tables and leave no log entry.
// A store's path argument goes into the log but selects no table, so two paths share one set of
// values. Defaults are filled in at program start, and the full reset brings them back.
std::string s_calls;

// One call, appended while the log is below its cap.
void Record(const char *format, ...) __attribute__((format(printf, 1, 2)));
// One call is cut to 1199 characters by the buffer before it reaches the log.
void Record(const char *format, ...) {
  char call[1200];
  va_list args;
  va_start(args, format);
  vsnprintf(call, sizeof call, format, args);
  va_end(args);
  // Room left is 16383 minus the current size, and the inner min keeps it from going below zero:
  // at 16380 logged characters a 20-character call adds its first 3. A full log may therefore end
  // in the middle of a call.
  s_calls.append(call, std::min(strlen(call), size_t(16383) - std::min(s_calls.size(), size_t(16383))));
}

// Passing null to %s is undefined, so null becomes "-"; an empty text stays empty and can be told
// apart.
const char *Q(const char *s) { return s ? s : "-"; }

// Cuts the text to size - 1 characters and terminates it; a null buffer or a zero size is skipped.
// The text itself must not be null.
void Put(char *out, size_t size, const char *text) {
  if (out && size) snprintf(out, size, "%s", text);
}

bool In(int v, int n) { return v >= 0 && v < n; }

// The in-memory stores.
struct Stores {
  int32_t psx[5][24][2];
  int32_t nes[4][8];
  int32_t camera[12];
  int zapper_mouse, zapper_crosshair;
  int32_t gen_key[2][12];
  int gen_pad[2][12][3];
  int32_t gb[8][2];
  int n64[2][18][2][2];  // kind, code
  // PlayStation and N64 pads share this map; the store name at the front of the key keeps their
  // rows apart.
  std::map<std::string, std::string> pad_labels;  // "<store>|<guid>|<row>"
  struct Known {
    std::string guid, name;
    int custom, deadzone;
  };
  std::vector<Known> psx_known;
};
// The function-local static is built on first use, so s_init can fill it during static
// initialisation whatever the order of other globals.
Stores &S() {
  static Stores s;
  return s;
}

// The first two players get 4 + row, so row 0 gives 4 and row 7 gives 11; players 2 and 3 start
// with 0 in every row.
int32_t NesDefault(int player0, int row) { return player0 < 2 && In(row, 8) ? 4 + row : 0; }
int32_t GenDefault(int player0, int row) { return In(player0, 2) && In(row, 12) ? 4 + row : 0; }
int32_t GbDefault(int row, int slot) { return In(row, 8) && slot == 0 ? 4 + row : 0; }
// Unbound is kind 0 with code -1, not code 0. Device 0 gets kind 1 and code 4 + row in slot 0, so
// row 17 gives 21; slot 1 and the whole of device 1 start unbound. Either output may be null.
void N64Default(int device, int row, int slot, int *kind, int *code) {
  bool key = device == 0 && In(row, 18) && slot == 0;
  if (kind) *kind = key ? 1 : 0;
  if (code) *code = key ? 4 + row : -1;
}

void ResetNes(int player0) {
  for (int r = 0; r < 8; r++) S().nes[player0][r] = NesDefault(player0, r);
}
void ResetGen(int player0) {
  for (int r = 0; r < 12; r++) {
    S().gen_key[player0][r] = GenDefault(player0, r);
    S().gen_pad[player0][r][0] = 0;
    S().gen_pad[player0][r][1] = S().gen_pad[player0][r][2] = 0;
  }
}
// Writes by the same rule that ovu_n64_binds_default reports, so a reset row equals its reported
// default. The device must be 0 or 1, as nothing is checked here.
void ResetN64(int device) {
  for (int r = 0; r < 18; r++)
    for (int s = 0; s < 2; s++) N64Default(device, r, s, &S().n64[device][r][s][0], &S().n64[device][r][s][1]);
}

// Leaves the call log alone; ovu_standin_reset clears that itself. The PlayStation and camera
// tables have no default keys, hence the plain zero fill, while both zapper flags start at 1.
void ResetAll() {
  Stores &s = S();
  memset(s.psx, 0, sizeof s.psx);
  for (int p = 0; p < 4; p++) ResetNes(p);
  memset(s.camera, 0, sizeof s.camera);
  s.zapper_mouse = s.zapper_crosshair = 1;
  for (int p = 0; p < 2; p++) ResetGen(p);
  for (int r = 0; r < 8; r++)
    for (int k = 0; k < 2; k++) s.gb[r][k] = GbDefault(r, k);
  ResetN64(0);
  ResetN64(1);
  s.pad_labels.clear();
  s.psx_known.clear();
}

// Its static instance runs ResetAll at program start. Without it the tables would hold plain
// zeros: NES row 0 would read 0 instead of 4, and an unbound N64 slot would read code 0 instead of
// -1.
struct Init {
  Init() { ResetAll(); }
} s_init;

// For store "psx", GUID "ab" and row 3 the key is "psx|ab|3". A null GUID counts as an empty one;
// the store name must not be null.
std::string PadKey(const char *store, const char *guid, int row) {
  return std::string(store) + "|" + (guid ? guid : "") + "|" + std::to_string(row);
}
void PadLabel(const char *store, const char *guid, int row, char *out, size_t size) {
  auto it = S().pad_labels.find(PadKey(store, guid, row));
  Put(out, size, it == S().pad_labels.end() ? "(unbound)" : it->second.c_str());
}
// The label is built straight from the numbers: kind 1, code 5 and sign 0 give "k1 c5 s0". Setting
// the row again replaces it, and the row is not range-checked.
void PadSet(const char *store, const char *guid, int row, int kind, int code, int sign) {
  char text[32];
  snprintf(text, sizeof text, "k%d c%d s%d", kind, code, sign);
  S().pad_labels[PadKey(store, guid, row)] = text;
}

// Returns the first entry with exactly this GUID, case included; null matches nothing. The pointer
// goes into the vector, so use it before another pad is added, which may move the entries.
Stores::Known *Known(const char *guid) {
  for (auto &k : S().psx_known)
    if (guid && k.guid == guid) return &k;
  return nullptr;
}

// The PlayStation adapter.
const char *const *PsxIds() {
  static char ids[24][16];
  static const char *ptrs[24];
  for (int i = 0; i < 24; i++) {
    snprintf(ids[i], sizeof ids[i], "row%d", i);
    ptrs[i] = ids[i];
  }
  return ptrs;
}
int32_t PsxGet(const KeyboardBindAdapter *, const char *file, int player0, int row, int slot) {
  return ovu_psx_binds_get_slot(file, player0, row, slot);
}
int32_t PsxDefault(const KeyboardBindAdapter *, int, int, int) { return 0; }
// Takes a flat array of 48 codes, two per row: row 3 slot 1 is read from index 7. The whole player
// is replaced under a single log entry rather than one per slot.
void PsxApply(const KeyboardBindAdapter *, const char *file, int player0, const int32_t *codes) {
  Record("psx_apply %s %d;", Q(file), player0);
  if (!In(player0, 5)) return;
  for (int r = 0; r < 24; r++)
    for (int s = 0; s < 2; s++) S().psx[player0][r][s] = codes[r * 2 + s];
}
void PsxReset(const KeyboardBindAdapter *, const char *file, int player0) { ovu_psx_binds_reset(file, player0); }
int PsxWrite(const KeyboardBindAdapter *, const char *file, int player0, const char *path) {
  Record("psx_write_profile %s %d %s;", Q(file), player0, Q(path));
  return 1;
}
int PsxRead(const KeyboardBindAdapter *, const char *file, int player0, const char *path) {
  Record("psx_read_profile %s %d %s;", Q(file), player0, Q(path));
  return 1;
}
int PsxMatches(const KeyboardBindAdapter *, const char *, int, const char *) { return 0; }
int PsxIsDefault(const KeyboardBindAdapter *, const char *, int) { return 0; }

KeyboardBindAdapter MakePsx(const char *id, const char *env, const char *subdir) {
  KeyboardBindAdapter a{};
  a.system_id = id;
  a.profiles_env = env;
  a.profiles_subdir = subdir;
  a.players = 5;
  // Rows times slots must stay 48, the number of codes PsxApply reads, and must match the psx
  // table and the 24 row ids.
  a.rows = 24;
  a.slots = 2;
  a.row_ids = PsxIds();
  a.get = PsxGet;
  a.get_default = PsxDefault;
  a.apply = PsxApply;
  a.reset = PsxReset;
  a.write_profile = PsxWrite;
  a.read_profile = PsxRead;
  a.matches_profile = PsxMatches;
  a.is_default = PsxIsDefault;
  return a;
}

}  // namespace

extern "C" {

// The two adapters differ only in id and profile location, which is null for "ps2". Their
// callbacks reach the same table, so a code stored through one is read back through the other.
// Being static, each adapter keeps one address for the whole run.
const KeyboardBindAdapter *ovu_psx_kb_adapter(const char *id) {
  static const KeyboardBindAdapter psx =
      MakePsx("psx", "OVRANE_PSX_KEYBOARD_PROFILES_DIR", "ovrane-psx/keyboard-profiles");
  static const KeyboardBindAdapter ps2 = MakePsx("ps2", nullptr, nullptr);
  if (!id) return nullptr;
  if (!strcmp(id, "psx")) return &psx;
  if (!strcmp(id, "ps2")) return &ps2;
  return nullptr;
}

void ovu_psx_binds_init(const char *path) { Record("psx_binds_init %s;", Q(path)); }
int32_t ovu_psx_binds_get_slot(const char *, int player0, int row, int slot) {
  return In(player0, 5) && In(row, 24) && In(slot, 2) ? S().psx[player0][row][slot] : 0;
}
void ovu_psx_binds_set_slot(const char *path, int player0, int row, int slot, int32_t code) {
  Record("psx_binds_set_slot %s %d %d %d %d;", Q(path), player0, row, slot, code);
  if (In(player0, 5) && In(row, 24) && In(slot, 2)) S().psx[player0][row][slot] = code;
}
void ovu_psx_binds_save(const char *path) { Record("psx_binds_save %s;", Q(path)); }
void ovu_psx_binds_reset(const char *path, int player0) {
  Record("psx_binds_reset %s %d;", Q(path), player0);
  if (In(player0, 5)) memset(S().psx[player0], 0, sizeof S().psx[player0]);
}

void ovu_psx_pad_binds_init(const char *path) { Record("psx_pad_init %s;", Q(path)); }
void ovu_psx_pad_binds_label(const char *, const char *guid, int row, char *out, size_t size) {
  PadLabel("psx", guid, row, out, size);
}
int ovu_psx_pad_binds_set(const char *path, const char *guid, int row, int kind, int code, int sign) {
  Record("psx_pad_set %s %s %d %d %d %d;", Q(path), Q(guid), row, kind, code, sign);
  PadSet("psx", guid, row, kind, code, sign);
  return 1;
}
int ovu_psx_pad_binds_remember(const char *path, const char *guid, const char *name, int deadzone) {
  Record("psx_pad_remember %s %s %s %d;", Q(path), Q(guid), Q(name), deadzone);
  return 1;
}
int ovu_psx_pad_binds_reset(const char *path, const char *guid) {
  Record("psx_pad_reset %s %s;", Q(path), Q(guid));
  return 1;
}
int ovu_psx_pad_binds_save_profile(const char *path, const char *guid, const char *name, int custom, int deadzone) {
  Record("psx_pad_save_profile %s %s %s %d %d;", Q(path), Q(guid), Q(name), custom, deadzone);
  return 1;
}
// Marks a known pad's name as custom, which ovu_psx_pad_binds_name_is_custom then reports. An
// unknown pad is not added, yet the call still answers 1.
int ovu_psx_pad_binds_rename(const char *path, const char *guid, const char *name) {
  Record("psx_pad_rename %s %s %s;", Q(path), Q(guid), Q(name));
  if (Stores::Known *k = Known(guid)) {
    k->name = name ? name : "";
    k->custom = 1;
  }
  return 1;
}
int ovu_psx_pad_binds_delete(const char *path, const char *guid) {
  Record("psx_pad_delete %s %s;", Q(path), Q(guid));
  return 1;
}
int ovu_psx_pad_binds_known_count(const char *) { return int(S().psx_known.size()); }
// Valid for i from 0 to the known count minus 1; outside that it returns 0 and leaves both buffers
// untouched.
int ovu_psx_pad_binds_known_at(const char *, int i, char *guid_out, size_t guid_size, char *name_out,
                               size_t name_size) {
  if (!In(i, int(S().psx_known.size()))) return 0;
  Put(guid_out, guid_size, S().psx_known[size_t(i)].guid.c_str());
  Put(name_out, name_size, S().psx_known[size_t(i)].name.c_str());
  return 1;
}
void ovu_psx_pad_binds_name(const char *, const char *guid, char *out, size_t size) {
  Stores::Known *k = Known(guid);
  Put(out, size, k ? k->name.c_str() : "");
}
int ovu_psx_pad_binds_name_is_custom(const char *, const char *guid) {
  Stores::Known *k = Known(guid);
  return k ? k->custom : 0;
}
int ovu_psx_pad_binds_deadzone(const char *, const char *guid) {
  Stores::Known *k = Known(guid);
  return k ? k->deadzone : 25;
}

void ovu_nes_binds_init(const char *path) { Record("nes_binds_init %s;", Q(path)); }
int32_t ovu_nes_binds_get(const char *, int player0, int row) {
  return In(player0, 4) && In(row, 8) ? S().nes[player0][row] : 0;
}
void ovu_nes_binds_set(const char *path, int player0, int row, int32_t code) {
  Record("nes_binds_set %s %d %d %d;", Q(path), player0, row, code);
  if (In(player0, 4) && In(row, 8)) S().nes[player0][row] = code;
}
int32_t ovu_nes_binds_default(int player0, int row) { return NesDefault(player0, row); }
void ovu_nes_binds_reset(const char *path, int player0) {
  Record("nes_binds_reset %s %d;", Q(path), player0);
  if (In(player0, 4)) ResetNes(player0);
}
void ovu_nes_zapper_get(const char *, int *mouse, int *crosshair) {
  if (mouse) *mouse = S().zapper_mouse;
  if (crosshair) *crosshair = S().zapper_crosshair;
}
void ovu_nes_zapper_set(const char *path, int mouse, int crosshair) {
  Record("nes_zapper_set %s %d %d;", Q(path), mouse, crosshair);
  S().zapper_mouse = mouse;
  S().zapper_crosshair = crosshair;
}
int32_t ovu_nes_camera_bind_get(const char *, int row) { return In(row, 12) ? S().camera[row] : 0; }
void ovu_nes_camera_bind_set(const char *path, int row, int32_t code) {
  Record("nes_camera_set %s %d %d;", Q(path), row, code);
  if (In(row, 12)) S().camera[row] = code;
}
void ovu_nes_camera_bind_reset(const char *path) {
  Record("nes_camera_reset %s;", Q(path));
  memset(S().camera, 0, sizeof S().camera);
}

void ovu_genesis_binds_init(const char *path) { Record("genesis_binds_init %s;", Q(path)); }
int32_t ovu_genesis_binds_get_key(const char *, int player0, int row) {
  return In(player0, 2) && In(row, 12) ? S().gen_key[player0][row] : 0;
}
void ovu_genesis_binds_get_pad(const char *, int player0, int row, int *kind, int *code, int *sign) {
  bool in = In(player0, 2) && In(row, 12);
  if (kind) *kind = in ? S().gen_pad[player0][row][0] : 0;
  if (code) *code = in ? S().gen_pad[player0][row][1] : 0;
  if (sign) *sign = in ? S().gen_pad[player0][row][2] : 0;
}
void ovu_genesis_binds_set_key(const char *path, int player0, int row, int32_t code) {
  Record("genesis_set_key %s %d %d %d;", Q(path), player0, row, code);
  if (In(player0, 2) && In(row, 12)) S().gen_key[player0][row] = code;
}
void ovu_genesis_binds_set_pad(const char *path, int player0, int row, int kind, int code, int sign) {
  Record("genesis_set_pad %s %d %d %d %d %d;", Q(path), player0, row, kind, code, sign);
  if (!In(player0, 2) || !In(row, 12)) return;
  S().gen_pad[player0][row][0] = kind;
  S().gen_pad[player0][row][1] = code;
  S().gen_pad[player0][row][2] = sign;
}
int32_t ovu_genesis_binds_default_key(int player0, int row) { return GenDefault(player0, row); }
void ovu_genesis_binds_reset(const char *path, int player0) {
  Record("genesis_reset %s %d;", Q(path), player0);
  if (In(player0, 2)) ResetGen(player0);
}

void ovu_gb_binds_init(const char *path) { Record("gb_binds_init %s;", Q(path)); }
int32_t ovu_gb_binds_get_slot(const char *, int row, int slot) {
  return In(row, 8) && In(slot, 2) ? S().gb[row][slot] : 0;
}
void ovu_gb_binds_set_slot(const char *path, int row, int slot, int32_t code) {
  Record("gb_set_slot %s %d %d %d;", Q(path), row, slot, code);
  if (In(row, 8) && In(slot, 2)) S().gb[row][slot] = code;
}
int32_t ovu_gb_binds_default(int row, int slot) { return GbDefault(row, slot); }
void ovu_gb_binds_reset(const char *path) {
  Record("gb_reset %s;", Q(path));
  for (int r = 0; r < 8; r++)
    for (int k = 0; k < 2; k++) S().gb[r][k] = GbDefault(r, k);
}

void ovu_n64_binds_init(const char *path) { Record("n64_binds_init %s;", Q(path)); }
// Outside the table it reports kind 0 with code -1, the same pair as an unbound slot.
void ovu_n64_binds_get(const char *, int device, int row, int slot, int *kind, int *code) {
  bool in = In(device, 2) && In(row, 18) && In(slot, 2);
  if (kind) *kind = in ? S().n64[device][row][slot][0] : 0;
  if (code) *code = in ? S().n64[device][row][slot][1] : -1;
}
void ovu_n64_binds_set(const char *path, int device, int row, int slot, int kind, int code) {
  Record("n64_binds_set %s %d %d %d %d %d;", Q(path), device, row, slot, kind, code);
  if (!In(device, 2) || !In(row, 18) || !In(slot, 2)) return;
  S().n64[device][row][slot][0] = kind;
  S().n64[device][row][slot][1] = code;
}
void ovu_n64_binds_default(int device, int row, int slot, int *kind, int *code) {
  N64Default(device, row, slot, kind, code);
}
void ovu_n64_binds_reset_device(const char *path, int device) {
  Record("n64_reset_device %s %d;", Q(path), device);
  if (In(device, 2)) ResetN64(device);
}
// Kind alone decides: with kind 0 the code is ignored. Kind 1 and code 4 give "k1:4".
void ovu_n64_binds_label(int kind, int code, char *out, size_t size) {
  char text[32];
  if (kind == 0) snprintf(text, sizeof text, "(unbound)");
  else snprintf(text, sizeof text, "k%d:%d", kind, code);
  Put(out, size, text);
}

void ovu_n64_pad_binds_path(const char *path, char *out, size_t size) {
  ovu_pad_binds_sibling_path(path, "input.ini", out, size);
}
void ovu_n64_pad_binds_init(const char *path) { Record("n64_pad_init %s;", Q(path)); }
void ovu_n64_pad_binds_source(const char *, const char *guid, int row, char *out, size_t size) {
  PadLabel("n64", guid, row, out, size);
}
int ovu_n64_pad_binds_set(const char *path, const char *guid, int row, int kind, int code, int sign) {
  Record("n64_pad_set %s %s %d %d %d %d;", Q(path), Q(guid), row, kind, code, sign);
  PadSet("n64", guid, row, kind, code, sign);
  return 1;
}
int ovu_n64_pad_binds_reset(const char *path, const char *guid) {
  Record("n64_pad_reset %s %s;", Q(path), Q(guid));
  return 1;
}
int ovu_n64_pad_binds_remember(const char *path, const char *guid, const char *name, int deadzone) {
  Record("n64_pad_remember %s %s %s %d;", Q(path), Q(guid), Q(name), deadzone);
  return 1;
}
int ovu_n64_pad_binds_save_profile(const char *path, const char *guid, const char *name, int custom, int deadzone) {
  Record("n64_pad_save_profile %s %s %s %d %d;", Q(path), Q(guid), Q(name), custom, deadzone);
  return 1;
}
int ovu_n64_pad_binds_rename(const char *path, const char *guid, const char *name) {
  Record("n64_pad_rename %s %s %s;", Q(path), Q(guid), Q(name));
  return 1;
}
int ovu_n64_pad_binds_delete(const char *path, const char *guid) {
  Record("n64_pad_delete %s %s;", Q(path), Q(guid));
  return 1;
}
int ovu_n64_pad_binds_name_is_custom(const char *, const char *) { return 0; }

// The pointer goes into the live string, so a later logged call, clear or reset can make it stale;
// copy the text first if it must last.
const char *ovu_standin_calls(void) { return s_calls.c_str(); }
void ovu_standin_calls_clear(void) { s_calls.clear(); }
void ovu_standin_reset(void) {
  s_calls.clear();
  ResetAll();
}
// Not logged itself. Adding a GUID twice keeps both entries: the count and the index walk see two,
// but the name, rename and dead-zone lookups find the first.
void ovu_standin_psx_known_add(const char *guid, const char *name, int custom) {
  S().psx_known.push_back({guid ? guid : "", name ? name : "", custom, 25});
}

}  // extern "C"
