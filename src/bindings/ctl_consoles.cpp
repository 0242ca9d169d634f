// The configuration page's blocks for other consoles' profiles (see
// ctl_config.h): pad-profile buttons of the N64 and PlayStation, the
// controller pak, the mouse, the motion meter, the PlayStation binding
// tables with Map All, and the light gun.  None applies to the SNES
// profile; each block tests its own profile or descriptor offer.
#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "bindings/ctl_config.h"
#include "bindings/ctl_local.h"
#include "launcher/launcher_binds.h"
#include "launcher/launcher_gamepad.h"
#include "shell/launcher_settings_page.h"
#include "shell/launcher_sources.h"
#include "bindings/ctl_kbprofile.h"
#include "launcher/launcher_model.h"

using namespace ctl;

namespace {

char s_n64_rename_buf[64];
bool s_n64_rename_open = false;
double s_n64_saved_until = 0;
char s_rename_buf[64];
bool s_rename_open = false;
double s_profile_saved_until = 0;

const char *kSaveTip = "Store this controller's mapping, name and deadzone so it comes back next time it is selected";

void SavedNote(const LauncherTheme *theme, double until) {
  if (ImGui::GetTime() < until) Text(theme->accent2, T("Input Profile Saved!"));
}

void N64ProfileButtons(LauncherModel *m, const LauncherTheme *theme, int p) {
  const bool enabled = PadWithGuid(m, p);
  ImGui::SameLine();
  if (Button(T("Save Profile"), ImVec2(0, 0), enabled)) {
    launcher_binds_save_n64_gamepad(m, p + 1);
    s_n64_saved_until = ImGui::GetTime() + 2.5;
  }
  if (enabled) Tooltip(T(kSaveTip));
  ImGui::SameLine();
  if (Button(T("Rename Gamepad"), ImVec2(0, 0), enabled)) {
    snprintf(s_n64_rename_buf, sizeof s_n64_rename_buf, "%s", m->pad_name[p]);
    s_n64_rename_open = true;
    ImGui::OpenPopup(T("Rename Gamepad"));
  }
  const char *del = T("Delete Gamepad");
  const float del_w = FittedButtonWidth(del, 130);
  SameLineRightAligned(del_w);
  if (Button(del, ImVec2(del_w, 0), enabled)) launcher_binds_delete_n64_gamepad(m, p + 1);
  if (enabled) Tooltip(T("Forget this controller's saved mapping, name and deadzone."));
  SavedNote(theme, s_n64_saved_until);
  if (BeginModal(T("Rename Gamepad"), &s_n64_rename_open)) {
    if (RenameModalBody("Display name for this gamepad:", "##n64_rename_pad", s_n64_rename_buf,
                        sizeof s_n64_rename_buf, &s_n64_rename_open))
      launcher_binds_rename_n64_gamepad(m, p + 1, s_n64_rename_buf);
    ImGui::EndPopup();
  }
}

void PsxProfileButtons(LauncherModel *m, int p) {
  const bool enabled = PadWithGuid(m, p);
  ImGui::SameLine();
  const char *rename = T("Rename Gamepad"), *del = T("Delete Gamepad");
  if (Button(rename, ImVec2(FittedButtonWidth(rename, 130), 0), enabled)) {
    snprintf(s_rename_buf, sizeof s_rename_buf, "%s", m->pad_name[p]);
    s_rename_open = true;
    ImGui::OpenPopup(T("Rename Gamepad"));
  }
  ImGui::SameLine();
  if (Button(del, ImVec2(FittedButtonWidth(del, 130), 0), enabled)) launcher_binds_delete_psx_gamepad(m, p + 1);
  if (BeginModal(T("Rename Gamepad"), &s_rename_open)) {
    if (RenameModalBody("Display name for this gamepad:", "##rename_pad", s_rename_buf, sizeof s_rename_buf,
                        &s_rename_open))
      launcher_binds_rename_psx_gamepad(m, p + 1, s_rename_buf);
    ImGui::EndPopup();
  }
}

// The player's pad as the capture knows it: the matched instance, else
// the stored one; -1 when neither.
long KnownPad(const LauncherModel *m, int p) {
  if (m->pad_instance[p]) return m->pad_instance[p];
  if (m->settings.pad_ref[p] > 0) return m->settings.pad_ref[p] - 1;
  return -1;
}

// A capture must not take a button still held from the click's own pad.
void HoldUntilRelease(LauncherModel *m, int p) {
  long pad = KnownPad(m, p);
  if (pad >= 0 && !launcher_input_gamepad_at_rest(uint32_t(pad))) m->capture_wait_release = 1;
}

const char *MapAllSuffix(const LauncherModel *m) { return m->capture_map_all ? T(" \xE2\x80\x94 Map All") : ""; }

float LabelColumn(const LauncherModel *m) {
  float widest = 0;
  for (int b = 0; b < 24; b++) widest = std::max(widest, ImGui::CalcTextSize(T(ctl_button_label(m, b))).x);
  return std::max(70.0f, widest + 20);
}

bool Bound(const char *label) { return label[0] && strcmp(label, "(unbound)") != 0; }

// The other buttons of player p whose primary or alternate key reads
// `label`, joined by ", " (at most 159 characters); false when none.
bool OtherHolders(const LauncherModel *m, int p, int button, const char *label, char out[160]) {
  out[0] = 0;
  for (int b = 0; b < 24; b++) {
    if (b == button || (strcmp(m->key_label[p][b], label) != 0 && strcmp(m->key_label_alt[p][b], label) != 0))
      continue;
    size_t used = strlen(out);
    if (used < 159) snprintf(out + used, 160 - used, "%s%s", used ? ", " : "", T(ctl_button_label(m, b)));
  }
  return out[0] != 0;
}

int LabelCount(const LauncherModel *m, int p, const char *label) {
  int n = 0;
  for (int b = 0; b < 24; b++) n += !strcmp(m->key_label[p][b], label) + !strcmp(m->key_label_alt[p][b], label);
  return n;
}

void PsxKeySlot(LauncherModel *m, const LauncherTheme *theme, int p, int b, int slot) {
  ImGui::PushID(slot);
  const char *label = slot ? m->key_label_alt[p][b] : m->key_label[p][b];
  const bool bound = Bound(label);
  const bool listening =
      m->capture_active && !m->capture_pad && !m->capture_shortcut && m->capture_index == b && m->capture_slot == slot;
  const bool twice = bound && LabelCount(m, p, label) > 1;
  const char *caption = listening ? T("[ press... ]") : bound ? label : slot ? "-" : T("(unbound)");
  if (twice && !listening) ImGui::PushStyleColor(ImGuiCol_Text, V4(theme->warn));
  else if (!bound && slot && !listening) ImGui::PushStyleColor(ImGuiCol_Text, V4(theme->text_muted));
  char tap[48];
  snprintf(tap, sizeof tap, slot ? "key:%s:alt" : "key:%s", ctl_button_label(m, b));
  bool pressed = CaptureButton(caption, listening, theme, ImVec2(112, 0), tap);
  if ((twice || (!bound && slot)) && !listening) ImGui::PopStyleColor();
  if (twice && !listening) look_tap_text("warn:", tap);
  if (pressed) {
    m->capture_map_all = 0;
    launcher_model_begin_capture_slot(m, b, slot);
  }
  if (bound && ImGui::IsItemClicked(ImGuiMouseButton_Right)) launcher_binds_set_button_slot(m, p + 1, b, slot, 0);
  if (ImGui::IsItemHovered()) {
    char others[160], tip[400];
    const char *which = T(slot ? "Alternate" : "Primary");
    if (bound && OtherHolders(m, p, b, label, others))
      snprintf(tip, sizeof tip, T("%s bind: %s\nAlso bound to: %s\nClick to rebind (key or mouse button), right-click to clear"),
               which, caption, others);
    else
      snprintf(tip, sizeof tip, T("%s bind: %s\nClick to rebind (key or mouse button), right-click to clear"), which,
               caption);
    Tooltip(tip);
  }
  ImGui::PopID();
}

// The button's label in text_muted, then the cursor `label_w` into the cell.
void CellLabel(const LauncherModel *m, const LauncherTheme *theme, int b, float label_w) {
  float x0 = ImGui::GetCursorPosX();
  ImGui::AlignTextToFramePadding();
  ImGui::TextColored(V4(theme->text_muted), "%s", T(ctl_button_label(m, b)));
  ImGui::SameLine();
  ImGui::SetCursorPosX(x0 + label_w);
}

void PsxPadTable(LauncherModel *m, const LauncherTheme *theme, int p) {
  char heading[64];
  snprintf(heading, sizeof heading, T("GAMEPAD BINDINGS - PLAYER %d"), p + 1);
  Text(theme->accent2, heading);
  const float mw = LabelColumn(m);
  if (ImGui::BeginTable("psx_pad_binds", 3, ImGuiTableFlags_SizingFixedFit)) {
    for (int c = 0; c < 3; c++) ImGui::TableSetupColumn(nullptr, ImGuiTableColumnFlags_WidthFixed, 140 + mw + 16);
    for (int r = 0; r < 8; r++)
      for (int c = 0; c < 3; c++) {
        ImGui::TableNextColumn();
        const int b = kPsxGamepadBindOrder[8 * c + r];
        ImGui::PushID(b);
        CellLabel(m, theme, b, mw);
        const bool listening = m->capture_active && m->capture_pad && !m->capture_shortcut && m->capture_index == b;
        const char *label = m->pad_label[p][b];
        const char *caption = listening ? T(m->capture_wait_release ? "[ release button... ]" : "[ press a button... ]")
                              : label[0] ? label
                                         : T("(unbound)");
        char tap[48];
        snprintf(tap, sizeof tap, "pad:%s", ctl_button_label(m, b));
        if (CaptureButton(caption, listening, theme, ImVec2(140, 0), tap)) {
          m->capture_map_all = 0;
          m->capture_wait_release = 0;
          launcher_model_begin_pad_capture(m, b);
          HoldUntilRelease(m, p);
        }
        ImGui::PopID();
      }
    ImGui::EndTable();
  }
  if (Button(T("Map All Bindings"))) {
    launcher_model_begin_map_all(m);
    HoldUntilRelease(m, p);
  }
  ImGui::SameLine();
  if (Button(T("Reset to Defaults"))) launcher_binds_reset_player(m, p + 1);
  ImGui::SameLine();
  if (Button(T("Save Profile"), ImVec2(120, 0))) {
    launcher_binds_save_psx_gamepad(m, p + 1);
    s_profile_saved_until = ImGui::GetTime() + 2.5;
  }
  SavedNote(theme, s_profile_saved_until);
  if (m->capture_active && m->capture_pad && !m->capture_shortcut) {
    char line[200];
    if (m->capture_wait_release)
      snprintf(line, sizeof line, T("Release Button (Esc cancels, Backspace unbinds)%s"), MapAllSuffix(m));
    else
      snprintf(line, sizeof line, T("Map an input to %s (Esc cancels, Backspace unbinds)%s"),
               m->capture_index >= 0 && m->capture_index < 24 ? T(ctl_button_label(m, m->capture_index)) : "?",
               MapAllSuffix(m));
    Text(theme->warn, line);
  }
}

void PsxKeyTable(LauncherModel *m, const LauncherTheme *theme, int p) {
  char heading[64];
  snprintf(heading, sizeof heading, T("KEYBOARD BINDINGS - PLAYER %d"), p + 1);
  Text(theme->accent2, heading);
  ImGui::SameLine();
  Text(theme->text_muted, T("  (click to rebind, right-click to clear; yellow = bound more than once)"));
  const float mw = LabelColumn(m);
  if (ImGui::BeginTable("psx_key_binds", 3, ImGuiTableFlags_SizingFixedFit)) {
    for (int c = 0; c < 3; c++) ImGui::TableSetupColumn(nullptr, ImGuiTableColumnFlags_WidthFixed, mw + 246);
    for (int r = 0; r < 8; r++)
      for (int c = 0; c < 3; c++) {
        ImGui::TableNextColumn();
        const int b = kPsxGamepadBindOrder[8 * c + r];
        ImGui::PushID(b);
        CellLabel(m, theme, b, mw);
        PsxKeySlot(m, theme, p, b, 0);
        ImGui::SameLine(0, 6);
        PsxKeySlot(m, theme, p, b, 1);
        ImGui::PopID();
      }
    ImGui::EndTable();
  }
  if (Button(T("Map All Bindings"))) launcher_model_begin_map_all(m);
  ImGui::SameLine();
  if (Button(T("Reset to Defaults"))) launcher_binds_reset_player(m, p + 1);
  const bool profiles = launcher_binds_kb_profiles_supported(m, p + 1);
  if (profiles) {
    draw_kb_profile_row(m, theme, p);
    draw_kb_load_file_button(m, p);
  }
  if (m->capture_active && !m->capture_pad && !m->capture_shortcut) {
    char line[200];
    snprintf(line, sizeof line, T("Map %s to %s (Esc cancels, Backspace unbinds)%s"),
             T(m->capture_slot == 1 ? "an alternate key / mouse button" : "a key"),
             m->capture_index >= 0 && m->capture_index < 24 ? T(ctl_button_label(m, m->capture_index)) : "?",
             MapAllSuffix(m));
    Text(theme->warn, line);
  }
  if (profiles) draw_kb_profile_notes(theme);
}

// The player 1 pad the motion meter reads: by matched instance, else by
// saved GUID; null when player 1 is not on a gamepad or it is not listed.
const LauncherPadInfo *MotionPad(const LauncherModel *m) {
  if (m->settings.player_source[0] != 2) return nullptr;
  for (int i = 0; i < g_pad_count && i < 8; i++)
    if (m->pad_instance[0] && int(g_pads[i].instance_id) == m->pad_instance[0]) return &g_pads[i];
  for (int i = 0; i < g_pad_count && i < 8; i++)
    if (m->settings.gamepad_guid[0][0] && lps_streq_ci(g_pads[i].guid, m->settings.gamepad_guid[0])) return &g_pads[i];
  return nullptr;
}

void GyroMeter(const LauncherTheme *theme, float output, bool has_gyro) {
  const float w = std::min(ImGui::GetContentRegionAvail().x, 360.0f), h = 26;
  ImVec2 a = ImGui::GetCursorScreenPos();
  ImGui::InvisibleButton("##gyro_meter", ImVec2(std::max(w, 1.0f), h));
  ImDrawList *dl = ImGui::GetWindowDrawList();
  const ImVec2 b(a.x + w, a.y + h);
  dl->AddRectFilled(a, b, ImGui::GetColorU32(V4(theme->control)), theme->rounding_control);
  dl->AddRect(a, b, ImGui::GetColorU32(V4(theme->border)), theme->rounding_control);
  const float centre = a.x + w / 2;
  for (int i = -2; i <= 2; i++) {
    float x = centre + i * 0.2f * w;
    dl->AddLine(ImVec2(x, a.y + 7), ImVec2(x, b.y - 7), ImGui::GetColorU32(V4(i ? theme->border : theme->text_muted)),
                i ? 1.0f : 2.0f);
  }
  if (output != 0) {
    float end = centre + 0.5f * w * output / 1536.0f;
    dl->AddRectFilled(ImVec2(std::min(centre, end), a.y + 9), ImVec2(std::max(centre, end), b.y - 9),
                      ImGui::GetColorU32(V4(theme->accent)), 3.0f);
    dl->AddLine(ImVec2(end, a.y + 3), ImVec2(end, b.y - 3), ImGui::GetColorU32(V4(has_gyro ? theme->good : theme->warn)),
                3.0f);
  }
}

}  // namespace

extern "C" {

float ctl_gyro_output(float rate, float sensitivity) {
  float out = -128.0f * rate * sensitivity;
  if (!std::isfinite(out)) return 0;
  return std::clamp(out, -1536.0f, 1536.0f);
}

void ctl_draw_pad_profile_buttons(LauncherModel *m, const LauncherTheme *theme, int p) {
  if (!m || !theme || p < 0 || p > 7) return;
  if (IsProfile(m, "n64")) N64ProfileButtons(m, theme, p);
  else if (IsProfile(m, "psx")) PsxProfileButtons(m, p);
}

void ctl_draw_pak_block(LauncherModel *m, const LauncherTheme *theme, int p) {
  if (!m || !theme || p < 0 || p >= launcher_model_pak_ports(m)) return;
  begin_auto_container("cfg_pak", 0, true, 0);
  eyebrow_tracked(T("CONTROLLER PAK"));
  look_tap_text("text:", "CONTROLLER PAK");
  pak_kind_picker(m, p, ImGui::GetContentRegionAvail().x);
  if (launcher_model_n64_pak_kind(m, p) == 1) {
    ImGui::Dummy(ImVec2(0, 8));
    pak_body_transfer(m, theme, p);
  }
  end_auto_container();
}

void ctl_draw_mouse_block(LauncherModel *m, const LauncherTheme *theme, int p) {
  if (!m || !theme || p < 0 || p > 7 || !m->desc.mouse_source_offered || m->settings.player_source[p] != 1) return;
  OvraneLauncherCMouseSettings &ms = m->settings.mouse_settings;
  begin_auto_container("cfg_mouse", 0, true, 0);
  eyebrow_tracked(T("MOUSE"));
  look_tap_text("text:", "MOUSE");
  row_label("Sensitivity", theme);
  float sens = ms.sensitivity;
  ImGui::SetNextItemWidth(200);
  if (ImGui::SliderFloat("##msens", &sens, 0.01f, 0.5f, "%.2f")) launcher_model_set_mouse_sensitivity(m, sens);
  bool inv_x = ms.invert_x != 0, inv_y = ms.invert_y != 0;
  if (ImGui::Checkbox(T("Invert X"), &inv_x)) launcher_model_toggle_mouse_invert_x(m);
  if (ImGui::Checkbox(T("Invert Y"), &inv_y)) launcher_model_toggle_mouse_invert_y(m);
  const char *const rows[3] = {"Left click", "Right click", "Middle click"};
  const int current[3] = {ms.mapping[0], ms.mapping[1], ms.button};
  const int n = launcher_model_active_button_count(m, p);
  for (int i = 0; i < 3; i++) {
    ImGui::PushID(i);
    row_label(rows[i], theme);
    const char *preview = current[i] >= 0 && current[i] < n ? T(ctl_button_label(m, current[i])) : T("None");
    ImGui::SetNextItemWidth(200);
    if (ImGui::BeginCombo("##mbtn", preview)) {
      if (ImGui::Selectable(T("None"), current[i] < 0 || current[i] >= n)) launcher_model_set_mouse_bind(m, i, -1);
      for (int b = 0; b < n; b++)
        if (ImGui::Selectable(T(ctl_button_label(m, b)), current[i] == b)) launcher_model_set_mouse_bind(m, i, b);
      ImGui::EndCombo();
    }
    ImGui::PopID();
  }
  end_auto_container();
}

void ctl_draw_motion_block(LauncherModel *m, const LauncherTheme *theme, int p) {
  if (!m || !theme || p != 0 || !m->desc.gyro_offered) return;
  begin_auto_container("cfg_motion", 0, true, 0);
  eyebrow_tracked(T("MOTION"));
  look_tap_text("text:", "MOTION");
  row_label("Gyro sensitivity", theme);
  float sens = m->settings.gyro_sensitivity;
  ImGui::SetNextItemWidth(200);
  if (ImGui::SliderFloat("##gyrosens", &sens, 0.25f, 4.0f, "%.2fx")) launcher_model_set_gyro_sensitivity(m, sens);
  const LauncherPadInfo *pad = MotionPad(m);
  float rate = 0, output = 0;
  const bool has_gyro = pad && pad->gyro_valid;
  const char *caption;
  if (has_gyro) {
    rate = pad->gyro_z;
    output = ctl_gyro_output(rate, m->settings.gyro_sensitivity);
    caption = pad->name;
  } else {
    caption = T(pad ? "Selected controller has no gyro sensor" : "No gyro controller detected");
  }
  Text(theme->text, caption);
  GyroMeter(theme, output, has_gyro);
  char line[96];
  snprintf(line, sizeof line, "Output %+.0f / 1536   Sensor %+.2f rad/s", double(output), double(rate));
  Text(theme->text, line);
  Wrapped(theme->text_muted, T("A compatible controller motion sensor is used automatically. Mouse drag remains "
                               "available as a fallback."));
  end_auto_container();
}

void ctl_draw_psx_bindings(LauncherModel *m, const LauncherTheme *theme, int p) {
  if (!m || !theme || p < 0 || p > 7 || !IsProfile(m, "psx")) return;
  launcher_binds_refresh(m);
  begin_auto_container("cfg_binds", 0, true, 0);
  if (PadWithGuid(m, p))
    PsxPadTable(m, theme, p);
  else
    PsxKeyTable(m, theme, p);
  end_auto_container();
}

void ctl_draw_zapper_block(LauncherModel *m, const LauncherTheme *theme) {
  if (!m || !theme || !m->desc.zapper_offered) return;
  begin_auto_container("cfg_zapper", 0, true, 0);
  Text(theme->accent, T("ZAPPER (LIGHT GUN)"));
  Text(theme->text_muted, T("The mouse is the Zapper: move to aim, left-click to fire."));
  ImGui::Dummy(ImVec2(0, 4));
  bool mouse = m->zapper_follows_mouse != 0, cross = m->zapper_crosshair_on != 0;
  if (ImGui::Checkbox(T("Mouse acts as the Zapper"), &mouse)) launcher_model_toggle_zapper_mouse(m);
  if (ImGui::Checkbox(T("Show crosshair (hides the OS cursor)"), &cross)) launcher_model_toggle_zapper_crosshair(m);
  end_auto_container();
}

}  // extern "C"
