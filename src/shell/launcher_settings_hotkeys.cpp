// The Hotkeys panel: one chord button per listed hotkey.
#include <imgui.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "shell/launcher_look.h"
#include "launcher/launcher_options.h"
#include "shell/launcher_settingsb_panels.h"
#include "theme/launcher_theme.h"

namespace {

constexpr int kHotkeys = 21;
ImVec4 Col(LngColor c) { return ImVec4(c.r, c.g, c.b, c.a); }

const char *Tr(const char *key) { return launcher_i18n_text(key); }

bool Unbound(const char *chord) { return !chord[0] || !strcmp(chord, "(unbound)"); }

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
        // The lowest other listed hotkey with the very same chord.
        int other = -1;
        if (!Unbound(chord))
          for (int j = 0; j < kHotkeys && other < 0; j++)
            if (j != i && listed(j) && !strcmp(m->hotkey_label[j], chord)) other = j;
        if (other >= 0) ImGui::PushStyleColor(ImGuiCol_Text, Col(theme->warn));
        const char *caption = chord[0] ? chord : Tr("(unbound)");
        pressed = ImGui::Button(caption, ImVec2(130, 0));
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
      ImGui::PopID();
    }
    ImGui::EndTable();
  }
  end_auto_container();
}
