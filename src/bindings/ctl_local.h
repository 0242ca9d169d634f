// Helpers the controller screens' files share (not an interface).
#pragma once

#include <imgui.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "shell/launcher_look.h"
#include "launcher/launcher_model.h"
#include "launcher/launcher_options.h"
#include "shell/launcher_settings_local.h"
#include "theme/launcher_theme.h"

namespace ctl_local {

// The settings screens' text, colour and theme helpers.
using settings_local::T;
using settings_local::Th;
using settings_local::V4;
inline ImU32 U32(LngColor c) { return ImGui::GetColorU32(V4(c)); }

// A text that never goes through a format (names come from files and
// devices), in a colour, reported to the test tap.
void Text(const char *text, LngColor colour);
void Wrapped(const char *text, LngColor colour);
// A button reported to the test tap under its label (the part before
// "##" when there is one, else the whole id); disabled buttons never fire.
bool Button(const char *label, ImVec2 size, bool enabled = true);
// A tooltip shown and tapped while the last item is hovered (also when
// disabled).
void Tooltip(const char *text);
// The tooltip after the normal hover delay, wrapped at `wrap` pixels.
void DelayedTooltip(const char *text, float wrap);
// Whether the line's last item ends early enough that `need` more pixels
// fit after `gap` on the same line.
bool FitsOnLine(float gap, float need);
// Width of a plain button with this label.
inline float ButtonWidth(const char *label) {
  return ImGui::CalcTextSize(label, nullptr, true).x + 2 * ImGui::GetStyle().FramePadding.x;
}
// A fixed button width, widened where the label (a larger font, a longer
// translation) needs more: a fixed-size button clips its label.
inline float FittedButtonWidth(const char *label, float width) {
  float need = ButtonWidth(label);
  return need > width ? need : width;
}

}  // namespace ctl_local

namespace ctl {

using ctl_local::ButtonWidth;
using ctl_local::FittedButtonWidth;

inline const char *T(const char *text) { return launcher_i18n_text(text); }
inline ImVec4 V4(LngColor c) { return ImVec4(c.r, c.g, c.b, c.a); }
inline bool IsProfile(const LauncherModel *m, const char *id) {
  return m && m->profile && m->profile->id && strcmp(m->profile->id, id) == 0;
}
inline int Player(const LauncherModel *m) {
  return m->config_player < 0 ? 0 : m->config_player > 7 ? 7 : m->config_player;
}
inline bool PadWithGuid(const LauncherModel *m, int p) {
  return m->settings.player_source[p] == 2 && m->settings.gamepad_guid[p][0];
}

// A text in one colour, reported to the test tap as "text:<text>" (drawn
// with "%s": texts from files and devices are never formats).
inline void Text(LngColor colour, const char *text) {
  ImGui::TextColored(V4(colour), "%s", text);
  look_tap_text("text:", text);
}
inline void Wrapped(LngColor colour, const char *text) {
  ImGui::PushStyleColor(ImGuiCol_Text, V4(colour));
  ImGui::TextWrapped("%s", text);
  ImGui::PopStyleColor();
  look_tap_text("text:", text);
}
// A button reported as "<label>" with its enabled state; `tap` replaces
// the label where captions repeat (grid cells).
inline bool Button(const char *label, ImVec2 size = ImVec2(0, 0), bool enabled = true, const char *tap = nullptr) {
  ImGui::BeginDisabled(!enabled);
  bool pressed = ImGui::Button(label, size);
  ImGui::EndDisabled();
  look_tap(tap ? tap : label, enabled);
  return pressed && enabled;
}
// A binding button: accent-filled while its capture runs, also hovered and
// held (the pointer rests on it after the click that started the capture).
inline bool CaptureButton(const char *caption, bool listening, const LauncherTheme *theme, ImVec2 size,
                          const char *tap) {
  if (listening) {
    ImGui::PushStyleColor(ImGuiCol_Button, V4(theme->accent));
    ImGui::PushStyleColor(ImGuiCol_ButtonHovered, V4(theme->accent));
    ImGui::PushStyleColor(ImGuiCol_ButtonActive, V4(theme->accent));
  }
  bool pressed = ImGui::Button(caption, size);
  if (listening) ImGui::PopStyleColor(3);
  look_tap(tap, true);
  if (tap) look_tap_text("caption:", (std::string(tap) + "=" + caption).c_str());
  return pressed;
}
inline void Tooltip(const char *text) {
  if (!ImGui::IsItemHovered()) return;
  ImGui::SetTooltip("%s", text);
  look_tap_text("tooltip:", text);
}
// A button `width` wide at the region's right edge, or next on the line
// when the line already reaches past that point.
inline void SameLineRightAligned(float width) {
  ImGui::SameLine();
  float right = ImGui::GetWindowContentRegionMax().x - width;
  if (ImGui::GetCursorPosX() < right) ImGui::SetCursorPosX(right);
}
// A centred modal that sizes itself to its content.
inline bool BeginModal(const char *title, bool *open) {
  ImGui::SetNextWindowPos(ImGui::GetMainViewport()->GetCenter(), ImGuiCond_Appearing, ImVec2(0.5f, 0.5f));
  return ImGui::BeginPopupModal(title, open, ImGuiWindowFlags_AlwaysAutoResize);
}
// The body of a pad rename modal: the prompt, a 320-wide field over the
// 64-byte buffer (Enter confirms), Cancel and an OK disabled while the
// name is empty.  True when the name is to be taken; the popup is closed.
bool RenameModalBody(const char *prompt, const char *field_id, char *buffer, size_t size, bool *open);

}  // namespace ctl
