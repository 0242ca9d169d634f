// The Hotkeys panel: one chord button per listed hotkey.
#include <imgui.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "bindings/keybinds_ini.h"

#include "shell/launcher_look.h"
#include "launcher/launcher_options.h"
#include "shell/launcher_settingsb_panels.h"
#include "theme/launcher_theme.h"
#include "theme/ui_text.h"

namespace {

constexpr int kHotkeys = 21;
ImVec4 Col(LngColor c) { return ImVec4(c.r, c.g, c.b, c.a); }

const char *Tr(const char *key) { return launcher_i18n_text(key); }

struct Chord {
  int32_t key;
  unsigned modifiers;
  bool operator==(const Chord &o) const { return key == o.key && modifiers == o.modifiers; }
};

std::string Trimmed(const std::string &s) {
  size_t b = s.find_first_not_of(" \t"), e = s.find_last_not_of(" \t");
  return b == std::string::npos ? std::string() : s.substr(b, e - b + 1);
}

// The chords a hotkey's text binds, read as the game reads its one-command
// row: key names in any case, the prefixes in any order ("Ctrl+r" is
// "Ctrl+R"); the whole text when it is one key (an old "Ctrl+,"), else each
// comma-separated item; "None", "(unbound)" and unknown names bind nothing.
std::vector<Chord> Chords(const char *text) {
  std::vector<Chord> out;
  auto add = [&](const std::string &item) {
    unsigned mods = 0;
    int32_t key = item.empty() ? 0 : kbi_chord_key(item.c_str(), &mods);
    if (key) out.push_back({key, mods});
  };
  const std::string all = Trimmed(text);
  if (all.find(',') != std::string::npos) {
    add(all);
    if (!out.empty()) return out;
  }
  for (size_t at = 0; at <= all.size();) {
    size_t comma = all.find(',', at);
    if (comma == std::string::npos) comma = all.size();
    add(Trimmed(all.substr(at, comma - at)));
    at = comma + 1;
  }
  return out;
}

bool Share(const std::vector<Chord> &a, const std::vector<Chord> &b) {
  for (const Chord &c : a)
    if (std::find(b.begin(), b.end(), c) != b.end()) return true;
  return false;
}

}  // namespace

extern "C" uint32_t settings_hotkey_mask(const LauncherModel *m) {
  if (!m) return 0x7FF;
  uint32_t mask = m->profile ? m->profile->hotkey_mask : 0x7FFu;
  if (m->desc.solar_offered) mask |= (1u << 11) | (1u << 12) | (1u << 13);
  if (m->desc.in_game_launcher_offered) mask |= 1u << 16;
  if (m->desc.screenshot_offered) mask |= 1u << 20;
  return mask & ((1u << kHotkeys) - 1);
}

extern "C" void panel_hotkeys_draw(LauncherModel *m, const LauncherTheme *theme) {
  if (!m || !theme) return;
  begin_auto_container("hotkeys", 0, true, 0);
  eyebrow_tracked(Tr("HOTKEYS"));
  uint32_t mask = settings_hotkey_mask(m);
  auto listed = [&](int i) { return (mask >> i) & 1u; };
  float widest = 0;
  for (int i = 0; i < kHotkeys; i++)
    if (listed(i)) widest = std::max(widest, ImGui::CalcTextSize(Tr(launcher_hotkey_name(i))).x);
  std::vector<Chord> chords[kHotkeys];
  for (int i = 0; i < kHotkeys; i++)
    if (listed(i)) chords[i] = Chords(m->hotkey_label[i]);
  int columns = std::clamp(int(ImGui::GetContentRegionAvail().x / 280.0f), 1, 3);
  if (ImGui::BeginTable("hk", columns)) {
    for (int i = 0; i < kHotkeys; i++) {
      if (!listed(i)) continue;
      ImGui::TableNextColumn();
      ImGui::PushID(i);
      const char *name = Tr(launcher_hotkey_name(i));
      ImGui::AlignTextToFramePadding();
      ImGui::TextColored(Col(theme->text_muted), "%s", name);
      ImGui::SameLine(0, widest + 16 - ImGui::CalcTextSize(name).x);
      const char *chord = m->hotkey_label[i];
      bool pressed;
      if (m->hotkey_capture_active && m->hotkey_capture_index == i) {
        // The pointer rests on the button after the click that started
        // the capture: hovered and held it keeps the accent too.
        ImGui::PushStyleColor(ImGuiCol_Button, Col(theme->accent));
        ImGui::PushStyleColor(ImGuiCol_ButtonHovered, Col(theme->accent));
        ImGui::PushStyleColor(ImGuiCol_ButtonActive, Col(theme->accent));
        pressed = ImGui::Button(Tr("[ press... ]"), ImVec2(130, 0));
        ImGui::PopStyleColor(3);
        look_tap_text("hotkey:", Tr("[ press... ]"));
      } else {
        // The lowest other listed hotkey that the game would fire by one
        // of the same chords.
        int other = -1;
        for (int j = 0; j < kHotkeys && other < 0; j++)
          if (j != i && listed(j) && Share(chords[i], chords[j])) other = j;
        if (other >= 0) ImGui::PushStyleColor(ImGuiCol_Text, Col(theme->warn));
        // The chord comes from config.ini: shown whole.
        const char *caption = chord[0] ? chord : Tr("(unbound)");
        pressed = ui_text_button(caption, ImVec2(130, 0));
        look_tap_text("hotkey:", caption);
        if (other >= 0) {
          ImGui::PopStyleColor();
          look_tap_text("warn:", name);
          if (ImGui::IsItemHovered()) {
            char tip[160];
            snprintf(tip, sizeof tip, Tr("Also assigned to %s"), Tr(launcher_hotkey_name(other)));
            ImGui::SetTooltip("%s", tip);
            look_tap_text("tooltip:", tip);
          }
        }
      }
      if (pressed) launcher_model_begin_hk_capture(m, i);
      // A chord that could not be stored: the button keeps the one in
      // force, and this says why.
      if (m->hotkey_note[i][0]) {
        ImGui::PushStyleColor(ImGuiCol_Text, Col(theme->warn));
        ImGui::TextWrapped("%s", m->hotkey_note[i]);
        ImGui::PopStyleColor();
        look_tap_text("note:", m->hotkey_note[i]);
      }
      ImGui::PopID();
    }
    ImGui::EndTable();
  }
  end_auto_container();
}
