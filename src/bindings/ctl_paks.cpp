// Controller-pak pieces (the pak-slot picker, the Transfer Pak cards and
// their body) and the Input settings panel.
#include <imgui.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "bindings/ctl_local.h"
#include "bindings/ctl_panels.h"
#include "shell/launcher_backend.h"
#include "launcher/launcher_cyclers.h"
#include "launcher/launcher_model.h"
#include "launcher/launcher_pickers.h"

using namespace ctl_local;

namespace {

// One row per pak kind: the host's kind number, a label kept untranslated so that each use can
// pass it through T(), and the function that draws the inside of the card. A null body leaves a
// card with its title alone.
struct PakKind {
  int kind;
  const char *label;
  void (*body)(LauncherModel *, const LauncherTheme *, int);
};
// The order here is the order in the combo. None has to stay first, because KindRow returns the
// first row for a kind it doesn't find.
const PakKind kPakKinds[] = {
    {0, "None", nullptr},
    {1, "Transfer Pak", pak_body_transfer},
    {2, "Rumble Pak", nullptr},
};

const PakKind &KindRow(int kind) {
  for (const PakKind &k : kPakKinds)
    if (k.kind == kind) return k;
  return kPakKinds[0];
}

// The part after the last separator of either style: "C:\roms/a.gb" gives "a.gb", and a path
// without a separator comes back whole. The result points into `path` and lives as long as it
// does.
const char *FileName(const char *path) {
  const char *slash = strrchr(path, '/'), *back = strrchr(path, '\\');
  const char *cut = std::max(slash, back);
  return cut ? cut + 1 : path;
}

// A line cut from the left to `width`.
void Elided(const char *text, float width, LngColor colour) {
  char shown[512];
  elide_left(text, width, shown, sizeof shown);
  Text(shown, colour);
}

// Views the model's raw bytes for the port as an inspection record; the static_assert beside the
// struct keeps the sizes equal. The port is not checked here, and the contents mean something only
// once tpak_inspected is set for it.
const LauncherTpakInspection &Inspection(const LauncherModel *m, int port) {
  return *reinterpret_cast<const LauncherTpakInspection *>(m->tpak_info[port]);
}

// A cartridge not yet inspected gets picture 0. An inspected one gets its own picture for 0 to 4
// and the brand picture for other values, negative ones included. Before the textures exist the
// result is an empty texture, for which image_fit_centered leaves an empty box.
LauncherTexture CartPicture(const LauncherModel *m, int port) {
  const LauncherBackendTextures *tx = launcher_backend_textures();
  if (!tx) return LauncherTexture{};
  if (!m->tpak_inspected[port]) return tx->carts[0];
  int picture = Inspection(m, port).picture;
  if (picture >= 0 && picture <= 4) return tx->carts[picture];
  return tx->brand;
}

// `label` and `tip` come in untranslated, so the tap name stays the same in each language. The box
// edits a local copy and calls `toggle` when that copy differs from `on`; the model remains the
// owner of the state.
void Checkbox(const char *label, bool on, void (*toggle)(LauncherModel *), LauncherModel *m, const char *tip) {
  bool value = on;
  if (ImGui::Checkbox(T(label), &value) && value != on) toggle(m);
  // Reports `on`, the state from before a click in this frame, so a change shows up in the tap one
  // frame later.
  look_tap((std::string("checkbox:") + label + (on ? "=on" : "=off")).c_str(), true);
  if (tip) DelayedTooltip(T(tip), 320);
}

}  // namespace

extern "C" {

void pak_kind_picker(LauncherModel *m, int port, float width) {
  if (!m) return;
  const int kind = launcher_model_n64_pak_kind(m, port);
  // Kinds other than 1 and 2 read as None in the closed combo.
  const char *current = T(kind == 1 || kind == 2 ? KindRow(kind).label : "None");
  // The host registers how many pak kinds it has (kinds 0 .. count - 1),
  // so those are the kinds offered.
  const int count = launcher_model_n64_pak_options();
  // One bit per offered kind: a count of 2 gives binary 11, so None and Transfer Pak are listed
  // and Rumble Pak (bit 2) is not. A count below 1 is taken as 1, and 32 or more sets all bits,
  // because shifting a 32-bit value by 32 is undefined.
  const uint32_t offered = count >= 32 ? ~0u : (1u << (count < 1 ? 1 : count)) - 1;
  ImGui::PushID("pak");
  ImGui::SetNextItemWidth(width);
  if (ImGui::BeginCombo("##pakkind", current)) {
    for (const PakKind &row : kPakKinds) {
      // None skips the mask test, so a slot can always be emptied.
      if (row.kind != 0 && !(offered & (1u << row.kind))) continue;
      if (ImGui::Selectable(T(row.label), row.kind == kind)) launcher_model_set_n64_pak_kind(m, port, row.kind);
      look_tap((std::string("item:") + row.label).c_str(), true);
    }
    ImGui::EndCombo();
  }
  look_tap((std::string("combo:pakkind=") + current).c_str(), true);
  ImGui::PopID();
}

void panel_tpak_draw(LauncherModel *m, const LauncherTheme *theme) {
  if (!m) return;
  const LauncherTheme &t = Th(theme);
  int ports[4], count = 0;
  // The count test keeps the loop inside ports[4] even when the model reports more pak ports.
  for (int port = 0; port < launcher_model_pak_ports(m) && count < 4; port++)
    if (launcher_model_n64_pak_kind(m, port) == 1) ports[count++] = port;
  if (count == 0) return;
  const float avail = ImGui::GetContentRegionAvail().x, gap = t.gap_md;
  // n cards need n - 1 gaps, so one gap is added to the width before dividing. With 620 pixels and
  // a gap of 10, 630 / 310 gives 2 cards of 305 each. The lower clamp keeps one column in a narrow
  // window, the upper one stops a few cards from leaving empty columns.
  int per_row = std::clamp(int((avail + gap) / (300 + gap)), 1, count);
  float w = (avail - (per_row - 1) * gap) / per_row;
  if (w < 1) w = avail;
  for (int i = 0; i < count; i++) {
    // Cards within a row continue the line; the first card of each later row gets a vertical gap
    // instead.
    if (i % per_row != 0)
      ImGui::SameLine(0, gap);
    else if (i > 0)
      ImGui::Dummy(ImVec2(0, gap));
    draw_pak_card(m, theme, ports[i], w);
  }
}

void draw_pak_card(LauncherModel *m, const LauncherTheme *theme, int port, float width) {
  if (!m) return;
  const PakKind &row = KindRow(launcher_model_n64_pak_kind(m, port));
  char id[16];
  ImGui::PushID(port);
  // Both container ids carry the port, since several cards can be drawn in the same frame.
  snprintf(id, sizeof id, "pk%d", port);
  begin_auto_container(id, width, false, 0);
  snprintf(id, sizeof id, "pak%d", port);
  begin_auto_container(id, width, true, 0);
  char title[96];
  snprintf(title, sizeof title, "%s %d - %s", T("PLAYER"), port + 1, T(row.label));
  // Raises ASCII letters only. The bytes of multi-byte UTF-8 letters fall outside a..z, so a
  // translated label is not damaged.
  for (char *c = title; *c; c++)
    if (*c >= 'a' && *c <= 'z') *c = char(*c - 'a' + 'A');
  eyebrow_tracked(title);
  if (row.body) row.body(m, theme, port);
  end_auto_container();
  end_auto_container();
  ImGui::PopID();
}

void pak_body_transfer(LauncherModel *m, const LauncherTheme *theme, int port) {
  if (!m || port < 0 || port >= 4) return;
  const LauncherTheme &t = Th(theme);
  const float avail = ImGui::GetContentRegionAvail().x;
  const float w = std::min(avail, 340.0f);
  // Two buttons and the spacing between them fill `w`: at 340 with a spacing of 8, each is 166
  // wide.
  const ImVec2 button((w - ImGui::GetStyle().ItemSpacing.x) / 2, 32);
  const char *rom = m->settings.tpak_rom_path[port];
  const char *save = m->settings.tpak_save_path[port];
  const bool checked = m->desc.transfer_pak_offered != 0;
  // Without an offered Transfer Pak the readable flags are ignored, and the chosen files are shown
  // as available.
  const bool rom_ok = !checked || m->tpak_rom_readable[port];
  const bool inspected = m->tpak_inspected[port] != 0;
  const LauncherTpakInspection &info = Inspection(m, port);

  image_fit_centered(CartPicture(m, port), 120, 78, avail);
  if (rom[0]) {
    // The title may fill its 96 bytes with no terminator, so its length is bounded by the field.
    std::string title(info.title, strnlen(info.title, sizeof info.title));
    Elided(inspected && !title.empty() ? title.c_str() : FileName(rom), w, rom_ok ? t.text : t.text_muted);
    if (!rom_ok) Text(T("Cartridge file unavailable"), t.text_muted);
  } else {
    Text(T("No cartridge"), t.text_muted);
  }
  // Both file sections have a Browse and a Clear button; separate ID scopes keep Dear ImGui from
  // treating them as the same widgets.
  ImGui::PushID("cartridge");
  if (Button(T("Browse"), button))
    ui_pick_file(m, T("Select Game Boy cartridge"), {"*.gb", "*.gbc"}, T("Game Boy cartridge (.gb .gbc)"),
                 [m, port](const char *path) {
                   // A null path leaves the current cartridge as it is. The callback holds the
                   // plain model pointer, so the model must outlive it.
                   if (path) launcher_model_set_tpak_rom(m, port, path);
                 });
  ImGui::SameLine();
  // Enabled by either file, so a save left without a cartridge can be cleared here too.
  if (Button(T("Clear"), button, rom[0] || save[0])) {
    launcher_model_clear_tpak(m, port);
    // Set after the clear, so the port ends up as a Transfer Pak and its card, drawn for kind 1
    // only, stays on screen.
    launcher_model_set_n64_pak_kind(m, port, 1);
  }
  ImGui::PopID();
  if (const char *notice = launcher_model_path_notice(m, ("tpak_rom" + std::to_string(port)).c_str()))
    Wrapped(notice, t.warn);

  ImGui::Dummy(ImVec2(0, 6));
  Text(T("Battery save"), t.text);
  if (save[0]) {
    Elided(FileName(save), w, t.text_muted);
    if (checked && !m->tpak_save_readable[port]) Text(T("Battery save file unavailable"), t.text_muted);
  } else {
    Text(T("No save selected"), t.text_muted);
  }
  if (inspected) {
    std::string platform(info.platform, strnlen(info.platform, sizeof info.platform));
    std::string ident(info.id, strnlen(info.id, sizeof info.id));
    if (!platform.empty()) {
      // The ID is shown only together with a platform; \xC2\xB7 is the UTF-8 middle dot between
      // them.
      std::string line = ident.empty() ? platform : platform + "  \xC2\xB7  ID " + ident;
      Elided(line.c_str(), w, t.text_muted);
    }
  }
  ImGui::PushID("battery-save");
  // A save can be picked only for a cartridge that is set and readable, while Clear below needs
  // just a save.
  if (Button(T("Browse"), button, rom[0] && rom_ok))
    ui_pick_file(m, T("Select battery save"), {"*.sav", "*.srm"}, T("Game Boy battery save (.sav .srm)"),
                 [m, port](const char *path) {
                   if (path) launcher_model_set_tpak_save(m, port, path);
                 });
  ImGui::SameLine();
  if (Button(T("Clear"), button, save[0] != 0)) launcher_model_set_tpak_save(m, port, "");
  ImGui::PopID();
  if (const char *notice = launcher_model_path_notice(m, ("tpak_save" + std::to_string(port)).c_str()))
    Wrapped(notice, t.warn);
}

void panel_input_draw(LauncherModel *m, const LauncherTheme *theme) {
  begin_auto_container("input", 0, true, 0);
  draw_input_controls(m, theme);
  end_auto_container();
}

void draw_input_controls(LauncherModel *m, const LauncherTheme *theme) {
  const LauncherTheme &t = Th(theme);
  eyebrow_tracked(T("INPUT"));
  bool first = true;
  // Puts a spacer before each switch but the first one drawn, so an unavailable switch leaves no
  // hole.
  auto gap = [&] {
    if (!first) ImGui::Dummy(ImVec2(0, t.gap_sm));
    first = false;
  };
  if (launcher_model_multitap_available(m)) {
    gap();
    Checkbox("Multitap", launcher_model_multitap_enabled(m) != 0, launcher_model_toggle_multitap, m,
             "Enable SCPH-1070 multitap for 3+ player seats. Off limits Play Local to two native controller "
             "ports. Netplay lobbies with 3 or more players always use multitap.");
  }
  if (launcher_model_multitap_analog_available(m)) {
    gap();
    Checkbox("Multitap analog (hack)", launcher_model_multitap_analog_enabled(m) != 0,
             launcher_model_toggle_multitap_analog, m,
             "Allow DualShock sticks on multitap tap seats (not faithful \xE2\x80\x94 many titles expect digital "
             "taps). Saved to game.toml / settings. Netplay hosts can enforce this for the lobby.");
  }
  if (launcher_model_virtual_stylus_available(m)) {
    gap();
    Checkbox("Virtual Stylus", launcher_model_virtual_stylus_enabled(m) != 0, launcher_model_toggle_virtual_stylus,
             m, nullptr);
  }
}

}  // extern "C"
