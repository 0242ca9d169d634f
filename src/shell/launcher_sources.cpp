// The input-source list of a player and the host's own list for player 1.
#include "shell/launcher_sources.h"

#include <SDL.h>

#include <cstdio>
#include <cstring>

#include "imgui.h"
#include "launcher/launcher_binds.h"
#include "launcher/launcher_binds_local.h"
#include "launcher/launcher_options.h"
#include "shell/launcher_panels.h"
#include "launcher/launcher_model.h"
#include "theme/ui_text.h"

// Draws the list of input sources for one player and applies the row that is clicked. Player 1
// gets the host's list when the host can both read and set its source; otherwise the rows are
// built from the connected pads in g_pads and, for "psx", the remembered ones. Ordinary choices go
// through Apply into the model, and several profiles then refresh their bindings. Host choices are
// written to the host first and reach the model only once it accepts them. The record is shared
// with the host by layout, so its size is fixed here.
static_assert(sizeof(LauncherHostSource) == 1324, "the host's source record");

using namespace lbind;

namespace {

const char *T(const char *text) { return launcher_i18n_text(text); }

// Both callbacks must be present. A host with just one of them is treated as having no source
// list, and player 1 then gets the ordinary rows.
const OvraneLauncherCHostControls *HostSources() {
  const OvraneLauncherCHostControls *c = ovrane_launcher_host_controls();
  return c && c->get_input_source && c->set_input_source ? c : nullptr;
}

// The host's current record; false when it could not be read.
bool ReadHost(LauncherHostSource *s) {
  // Clearing first means that callers see kind 0 and empty strings when there is no host to ask.
  memset(s, 0, sizeof *s);
  const OvraneLauncherCHostControls *c = HostSources();
  if (!c) return false;
  c->get_input_source(c->user, s);
  return true;
}

// Limits loops over g_pads to its first eight slots: -1 gives 0 and 12 gives 8.
int PadCount() { return g_pad_count < 0 ? 0 : g_pad_count > 8 ? 8 : g_pad_count; }

// Step 8: player 1 of a PlayStation mouse pair goes through the primary
// setter, which moves the mouse between the two seats.
void Apply(LauncherModel *m, int p, int source, int instance, const char *name, const char *guid) {
  if (p == 0 && launcher_model_mouse_pair_available(m))
    launcher_model_set_primary_source(m, source, instance, name, guid);
  else
    launcher_model_set_source(m, p, source, instance, name, guid);
}

// One row of the list. The GUID identifies the pad; instance is meaningful only while connected is
// true and is set to 0 for an unplugged one.
struct Entry {
  char guid[40];
  char label[64];
  int32_t instance;
  bool connected;
};

// Returns the first slot in g_pads with this GUID, or -1. An empty GUID matches nothing, so pads
// without one are never confused with each other.
int ConnectedIndex(const char *guid) {
  for (int k = 0; k < PadCount(); k++)
    if (guid[0] && !strcmp(g_pads[k].guid, guid)) return k;
  return -1;
}

const char *PadLabel(const char *name) { return NoName(name) ? "Controller" : name; }

bool Listed(const Entry *entries, int n, const char *guid) {
  for (int i = 0; i < n; i++)
    if (!strcmp(entries[i].guid, guid)) return true;
  return false;
}

// Entries past the 32nd are dropped silently, which matches the array in draw_source_selectables.
// The strings are copied, and cut if too long, so callers may pass local buffers.
void Add(Entry *entries, int *n, const char *guid, const char *label, int32_t instance, bool connected) {
  if (*n >= 32) return;
  Entry &e = entries[(*n)++];
  snprintf(e.guid, sizeof e.guid, "%s", guid);
  snprintf(e.label, sizeof e.label, "%s", label);
  e.instance = instance;
  e.connected = connected;
}

int BuildEntries(const LauncherModel *m, int p, Entry *entries) {
  int n = 0;
  if (!Is(m, "psx")) {
    for (int k = 0; k < PadCount(); k++) {
      const LauncherPadInfo &pad = g_pads[k];
      if (!pad.guid[0]) continue;
      // Counts earlier pads with the same GUID, so the second identical controller is labelled
      // "(2)" and the third "(3)". Limiting the name to 50 characters leaves room for that suffix
      // in the 64 bytes.
      int earlier = 0;
      for (int j = 0; j < k; j++) earlier += !strcmp(g_pads[j].guid, pad.guid);
      char label[64];
      if (earlier) snprintf(label, sizeof label, "%.50s (%d)", PadLabel(pad.name), earlier + 1);
      else snprintf(label, sizeof label, "%s", PadLabel(pad.name));
      Add(entries, &n, pad.guid, label, int32_t(pad.instance_id), true);
    }
    return n;
  }
  // For "psx" the order is remembered pads, then this player's stored pad, then other connected
  // ones. Listed keeps a GUID from appearing twice, so identical pads share one row here.
  const int known = launcher_binds_psx_known_count();
  for (int i = 0; i < known && n < 32; i++) {
    char guid[40], name[64];
    if (!launcher_binds_psx_known_at(i, guid, sizeof guid, name, sizeof name) || !guid[0] || Listed(entries, n, guid))
      continue;
    int k = ConnectedIndex(guid);
    const char *label = name;
    // The live name replaces the remembered one unless that name is custom or the live one is just
    // the generic "Gamepad".
    if (k >= 0 && !launcher_binds_psx_name_is_custom(guid) && strcmp(g_pads[k].name, "Gamepad")) label = g_pads[k].name;
    Add(entries, &n, guid, label, k >= 0 ? int32_t(g_pads[k].instance_id) : 0, k >= 0);
  }
  const char *own = m->settings.gamepad_guid[p];
  // Keeps the player's stored pad in the list even if it is unplugged and not remembered, so the
  // current selection still has a row.
  if (own[0] && !Listed(entries, n, own)) {
    int k = ConnectedIndex(own);
    Add(entries, &n, own, PadLabel(m->pad_name[p]), k >= 0 ? int32_t(g_pads[k].instance_id) : 0, k >= 0);
  }
  for (int k = 0; k < PadCount(); k++)
    if (g_pads[k].guid[0] && !Listed(entries, n, g_pads[k].guid))
      Add(entries, &n, g_pads[k].guid, PadLabel(g_pads[k].name), int32_t(g_pads[k].instance_id), true);
  return n;
}

// pad_ref holds the instance plus one, leaving 0 for none: instance 3 matches a pad_ref of 4.
// "snes" compares a connected pad by reference alone, so two pads with equal GUIDs stay distinct,
// and "psx" compares by GUID alone. Other profiles use the reference when there is one and fall
// back to the GUID.
bool Matches(const LauncherModel *m, int q, const Entry &e) {
  const int32_t ref = m->settings.pad_ref[q];
  const char *guid = m->settings.gamepad_guid[q];
  bool same_guid = guid[0] && !strcmp(guid, e.guid);
  if (Is(m, "snes")) return e.connected ? ref == e.instance + 1 : same_guid;
  if (Is(m, "psx")) return same_guid;
  return e.connected && ref ? ref == e.instance + 1 : same_guid;
}

void NoPad() {
  ImGui::Selectable(T("(no gamepad connected)"), false, ImGuiSelectableFlags_Disabled);
}

// Step 4: the NES and PlayStation 2 lists of connected pads.
void DrawPadList(LauncherModel *m, int p) {
  const bool ps2 = Is(m, "ps2");
  const int src = m->settings.player_source[p];
  for (int k = 0; k < PadCount(); k++) {
    const LauncherPadInfo &pad = g_pads[k];
    const int32_t inst = int32_t(pad.instance_id);
    bool match = ps2 ? m->pad_instance[p] == inst
                     : m->settings.pad_ref[p] == inst + 1 ||
                           (pad.guid[0] && !strcmp(m->settings.gamepad_guid[p], pad.guid));
    bool held = false;
    // Source 2 is a gamepad. A pad in use by the other of the first two players is greyed and
    // cannot be taken over from this list.
    for (int q = 0; q < 2; q++)
      if (q != p && m->settings.player_source[q] == 2 && m->pad_instance[q] == inst) held = true;
    ImGui::PushID(k);
    if (ui_text_selectable(pad.name, src == 2 && match, held ? ImGuiSelectableFlags_Disabled : 0)) {
      Apply(m, p, 2, inst, pad.name, pad.guid);
      // src was read before Apply, so this refresh runs when the player moves to a pad from
      // another source, not when switching between pads.
      if (src != 2) launcher_binds_refresh(m);
    }
    ImGui::PopID();
  }
  if (!PadCount()) NoPad();
}

// Step 5: the PlayStation pointer devices.
void DrawPointers(LauncherModel *m, int p) {
  const bool mouse = launcher_model_mouse_source_available(m), guncon = launcher_model_guncon_source_available(m);
  if (!mouse && !guncon) return;
  // One other visible player on a pointer source greys both rows.
  bool other = false;
  for (int q = 0; q < launcher_model_visible_player_count(m) && q < 8; q++)
    if (q != p && launcher_model_source_is_pointer(m->settings.player_source[q])) other = true;
  if (other) ImGui::BeginDisabled();
  const char *note = "Native pointer device. GunCon buttons use keybinds.ini [guncon]; W defaults to an off-screen shot.";
  const int src = m->settings.player_source[p];
  if (mouse) {
    if (ImGui::Selectable(T("PS1 Mouse"), src == 3)) {
      Apply(m, p, 3, 0, nullptr, nullptr);
      launcher_binds_refresh(m);
    }
    // When the GunCon row is present, it carries this same note, so the mouse row shows it only
    // when it stands alone.
    if (!guncon && ImGui::IsItemHovered()) ImGui::SetTooltip("%s", T(note));
  }
  if (guncon) {
    if (ImGui::Selectable(T("GunCon"), src == 4)) {
      Apply(m, p, 4, 0, nullptr, nullptr);
      launcher_binds_refresh(m);
    }
    if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", T(note));
  }
  if (other) ImGui::EndDisabled();
}

// The host's listable SDL controllers: path, GUID and name within the
// record's sizes.
template <typename Fn>
void EachHostPad(Fn fn) {
  // Calls fn for each acceptable controller until fn returns false.
  for (int i = 0; i < SDL_NumJoysticks(); i++) {
    if (!SDL_IsGameController(i)) continue;
    const char *path = SDL_GameControllerPathForIndex(i);
    const char *name = SDL_GameControllerNameForIndex(i);
    char guid[64];
    SDL_JoystickGetGUIDString(SDL_JoystickGetDeviceGUID(i), guid, sizeof guid);
    // Oversized strings are rejected, not shortened, because the path and GUID are later compared
    // exactly with the host's record.
    if (!path || !path[0] || strlen(path) > 1024 || strlen(guid) != 32) continue;
    if (!name) name = "";
    if (strlen(name) > 255) continue;
    if (!fn(i, path, guid, name)) return;
  }
}

}  // namespace

extern "C" {

void draw_source_selectables(LauncherModel *m, int player) {
  if (!m) return;
  // Out-of-range players are clamped to 0..7 before p indexes the per-player settings, so -1 draws
  // the list for player 1.
  const int p = player < 0 ? 0 : player > 7 ? 7 : player;
  if (p == 0 && HostSources()) {
    draw_host_sources(m);
    return;
  }
  const int src = m->settings.player_source[p];
  if (ImGui::Selectable(T("None"), src == 0)) {
    Apply(m, p, 0, 0, nullptr, nullptr);
    if (IsPsx(m)) launcher_binds_refresh(m);
  }
  // Both rows are source 1 and differ in source_option, so the highlight has to test the two
  // together.
  if (m->desc.mouse_source_offered && p == 0) {
    const bool kbm = m->settings.mouse_settings.source_option != 0;
    if (ImGui::Selectable(T("Keyboard + Mouse"), src == 1 && kbm)) launcher_model_set_mouse_source(m, 1);
    if (ImGui::Selectable(T("Keyboard"), src == 1 && !kbm)) launcher_model_set_mouse_source(m, 0);
  } else if (ImGui::Selectable(T("Keyboard"), src == 1)) {
    Apply(m, p, 1, 0, nullptr, nullptr);
  }
  // These two profiles have their own pad list, so the entry list below is skipped.
  if (Is(m, "nes") || Is(m, "ps2")) {
    DrawPadList(m, p);
    return;
  }
  if (Is(m, "psx")) DrawPointers(m, p);

  Entry entries[32];
  const int n = BuildEntries(m, p, entries);
  if (!n) NoPad();
  const bool snes = Is(m, "snes");
  const int visible = launcher_model_visible_player_count(m);
  for (int i = 0; i < n; i++) {
    const Entry &e = entries[i];
    bool taken = false;
    // Looks for another visible player who is set to a gamepad and matches this entry under the
    // profile's own rule.
    for (int q = 0; q < visible && q < 8; q++)
      if (q != p && m->settings.player_source[q] == 2 && Matches(m, q, e)) taken = true;
    char label[160];
    if (e.connected) snprintf(label, sizeof label, "%s", e.label);
    else snprintf(label, sizeof label, "%s %s", e.label, T("(disconnected)"));
    // Only "snes" lets a connected pad be taken from another player; elsewhere a taken row is
    // disabled.
    const bool movable = taken && snes && e.connected;
    // Labels can repeat, so the row index keeps the ids apart. PopID comes before the continue
    // below, so the stack stays balanced on both paths.
    ImGui::PushID(i);
    bool chosen = ui_text_selectable(label, src == 2 && Matches(m, p, e),
                                     taken && !movable ? ImGuiSelectableFlags_Disabled : 0);
    if (movable && ImGui::IsItemHovered())
      ImGui::SetTooltip("%s", T("Move this controller to this player. Its current player will be unassigned."));
    ImGui::PopID();
    if (!chosen) continue;
    Apply(m, p, 2, e.instance, e.label, e.guid);
    if (Is(m, "psx")) {
      // This call takes the zero-based player index, whereas the "snes" one below takes the index
      // plus one. In both cases the pad's profile is applied before the refresh.
      launcher_binds_apply_psx_pad_profile(m, p);
      launcher_binds_refresh(m);
    } else if (Is(m, "n64")) {
      launcher_binds_refresh(m);
    } else if (snes) {
      launcher_binds_apply_snes_pad_profile(m, p + 1);
      launcher_binds_refresh(m);
    }
  }
}

void draw_host_sources(LauncherModel *m) {
  const OvraneLauncherCHostControls *c = HostSources();
  LauncherHostSource cur;
  const bool read = ReadHost(&cur);
  const bool xinput = c && c->xinput_mode;
  // When there is no record to read, "Automatic" is highlighted as the default.
  if (ImGui::Selectable(T(xinput ? "Automatic (keyboard + XInput)" : "Automatic"), !read || cur.kind == 0))
    host_choose_source(m, 0, 0);
  if (ImGui::Selectable(T("Keyboard"), read && cur.kind == 1)) host_choose_source(m, 1, 0);
  if (ImGui::Selectable(T("None"), read && cur.kind == 3)) host_choose_source(m, 3, 0);
  ImGui::Separator();
  ImGui::TextDisabled("%s", T("Connected controllers"));
  int listed = 0;
  EachHostPad([&](int, const char *path, const char *guid, const char *name) {
    listed++;
    // The device path serves as the id, because two controllers of the same model have the same
    // name.
    ui_text_push_id(path);
    bool selected = read && cur.kind == 4 && !strcmp(cur.device_path, path) && !strcmp(cur.guid, guid);
    if (ui_text_selectable(name, selected) && c) {
      // Starts from a zeroed record, so nothing from the previous selection is carried over,
      // unlike in host_choose_source.
      LauncherHostSource s{};
      s.kind = 4;
      snprintf(s.guid, sizeof s.guid, "%.32s", guid);
      snprintf(s.device_path, sizeof s.device_path, "%s", path);
      snprintf(s.name, sizeof s.name, "%s", name);
      // The model follows only if the host accepts the record; a refusal leaves the player's
      // source as it was.
      if (c->set_input_source(c->user, &s)) launcher_model_set_source(m, 0, 2, 0, name, guid);
    }
    ImGui::PopID();
    return true;
  });
  if (!listed) ImGui::TextDisabled("%s", T("No SDL controller connected"));
  if (!xinput) return;
  ImGui::Separator();
  ImGui::TextDisabled("%s", T("Existing XInput selections"));
  // Slots are shown as 1 to 4 but stored as 0 to 3, hence the slot - 1 in both the comparison and
  // the call.
  for (int slot = 1; slot <= 4; slot++) {
    char label[48];
    snprintf(label, sizeof label, T("XInput controller %d"), slot);
    if (ImGui::Selectable(label, read && cur.kind == 2 && cur.xinput_slot == slot - 1))
      host_choose_source(m, 2, slot - 1);
  }
}

// Reads the current record, changes the kind and writes it back, so the fields it does not set
// keep the host's values. The slot is stored for kind 2 alone.
void host_choose_source(LauncherModel *m, int kind, int slot) {
  const OvraneLauncherCHostControls *c = HostSources();
  LauncherHostSource s;
  if (!c || !ReadHost(&s)) return;
  s.kind = kind;
  if (kind == 2) s.xinput_slot = slot;
  if (!c->set_input_source(c->user, &s)) return;
  // Translates host kinds into model sources: 1 becomes keyboard (1), 3 becomes none (0), and 0
  // and 2 both become gamepad (2) with no particular pad named.
  if (kind == 1) launcher_model_set_source(m, 0, 1, 0, nullptr, nullptr);
  else if (kind == 3) launcher_model_set_source(m, 0, 0, 0, nullptr, nullptr);
  else if (kind == 0 || kind == 2) launcher_model_set_source(m, 0, 2, 0, nullptr, nullptr);
}

// The text sits in one static buffer that the next call overwrites, so copy it if it must last. An
// unreadable record or an unlisted kind is labelled as automatic.
const char *host_source_label(void) {
  static char label[256];
  LauncherHostSource s;
  bool read = ReadHost(&s);
  const OvraneLauncherCHostControls *c = HostSources();
  if (read && s.kind == 4) snprintf(label, sizeof label, "%s", s.name[0] ? s.name : T("Selected SDL controller"));
  else if (read && s.kind == 1) snprintf(label, sizeof label, "%s", T("Keyboard"));
  else if (read && s.kind == 3) snprintf(label, sizeof label, "%s", T("None"));
  else if (read && s.kind == 2) snprintf(label, sizeof label, T("XInput controller %d"), s.xinput_slot + 1);
  else snprintf(label, sizeof label, "%s", T(c && c->xinput_mode ? "Automatic (keyboard + XInput)" : "Automatic"));
  return label;
}

// Answers 0 for "None" and for a chosen SDL controller that is not currently listed. Automatic,
// keyboard, XInput and the case without a host record all give 1, with no device check.
int host_selected_pad_live(void) {
  LauncherHostSource s;
  if (!ReadHost(&s)) return 1;
  if (s.kind == 3) return 0;
  if (s.kind != 4) return 1;
  int live = 0;
  // Path and GUID must both match. Returning !live stops the enumeration at the first hit.
  EachHostPad([&](int, const char *path, const char *guid, const char *) {
    if (!strcmp(path, s.device_path) && !strcmp(guid, s.guid)) live = 1;
    return !live;
  });
  return live;
}

}  // extern "C"
