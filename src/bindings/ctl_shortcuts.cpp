// Host shortcut bindings and the fast-forward settings (see ctl_config.h).
//
// The actions come from the descriptor (labels, default keys and pad
// codes, the fixed mask, the chord action); their keys and pad codes live
// in the settings block.  Key captures are saved at once by the capture
// (launcher_binds_set_assist_key); pad codes reach config.ini with the
// other settings.  The SNES host declares no actions, so nothing here is
// drawn for this game.
#include <SDL.h>
#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "bindings/ctl_config.h"
#include "bindings/ctl_local.h"
#include "launcher/launcher_binds.h"
#include "shell/launcher_sources.h"

using namespace ctl;

namespace {

// Bounds each loop over the actions to 0..16. Without a label array the count is 0, which makes
// the editor and the block draw nothing and keeps ActionLabel from indexing a null array.
int ActionCount(const LauncherModel *m) {
  return m->desc.assist_action_labels ? std::clamp(m->desc.assist_action_count, 0, 16) : 0;
}
const char *ActionLabel(const LauncherModel *m, int i) {
  const char *label = m->desc.assist_action_labels[i];
  return label ? label : "";
}
// Bit i of the mask marks action i as having a fixed key: a mask of 5 fixes actions 0 and 2. The
// range test comes first because a shift by 32 or more is undefined.
bool KeyFixed(const LauncherModel *m, int i) { return i < 32 && ((m->desc.fixed_assist_mask >> i) & 1u); }
bool AssistMode(const LauncherModel *m) { return m->desc.assist_offered != 0; }

// The text of a shortcut pad code; PlayStation single inputs fire with
// Select held, so they read "select + ...".
void PadText(const LauncherModel *m, int code, char out[64]) {
  char label[48];
  settings_pad_label(code, label, sizeof label);
  // Codes 1 to 999 are the single inputs; others are shown as the label gives them. The prefix
  // adds 9 characters to at most 47, so the result fits the 64 bytes.
  if (IsProfile(m, "psx") && code >= 1 && code <= 999)
    snprintf(out, 64, "select + %s", label);
  else
    snprintf(out, 64, "%s", label);
}

// True for just the cell whose capture is running: the action and the column must both match,
// since one action can have a key cell and a pad cell.
bool Listening(const LauncherModel *m, int action, bool pad) {
  return m->capture_active && m->capture_shortcut && m->capture_index == action && (m->capture_pad != 0) == pad;
}

// The hidden-column line, naming what player 1 lacks.
void HiddenColumnNote(const LauncherModel *m, const LauncherTheme *theme) {
  // Meant for when the pad column is hidden. A source of 2 is a gamepad, so the column can then be
  // missing only because that pad was not found; any other source needs changing first.
  Wrapped(theme->text_muted, T(m->settings.player_source[0] == 2
                                   ? "Controller shortcuts hidden: Player 1's gamepad is not connected."
                                   : "Controller shortcuts hidden: set Player 1's input source to a gamepad."));
}

void ListeningNote(const LauncherModel *m, const LauncherTheme *theme) {
  if (m->capture_active && m->capture_shortcut) Text(theme->warn, T("Listening... (Esc cancels, Backspace unbinds)"));
}

// A table row of action i (its ID pushed): the action's label cell.
void ActionRow(const LauncherModel *m, int i) {
  // The ID stays pushed for the cells that follow, so the caller must call PopID after the row's
  // last cell. It tells apart buttons that share a caption, such as two actions bound to the same
  // key.
  ImGui::PushID(i);
  ImGui::TableNextRow();
  ImGui::TableNextColumn();
  ImGui::AlignTextToFramePadding();
  ImGui::TextUnformatted(ActionLabel(m, i));
}

void Tip(const char *text) {
  if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", text);
}

void DrawFastForward(LauncherModel *m, const LauncherTheme *theme) {
  // The speed is stored as a whole number of steps, `steps` of them to 1x: with 10 steps, a stored
  // 25 is shown as 2.5x. A scale of 1 or less hides the whole section.
  const int steps = m->desc.fast_forward_scale;
  if (steps <= 1) return;
  ImGui::Separator();
  ImGui::TextUnformatted(T("FAST FORWARD"));
  const float lo = float(m->desc.fast_forward_min) / float(steps);
  const float hi = float(m->desc.fast_forward_max) / float(steps);
  float value = float(m->settings.fast_forward_speed) / float(steps);
  ImGui::SetNextItemWidth(220);
  // Dear ImGui lets a value typed into a slider leave its range, so edits go through
  // ctl_store_fast_forward, which clamps and rounds them.
  if (ImGui::SliderFloat("##ff_slider", &value, lo, hi, "%.1fx")) ctl_store_fast_forward(m, value);
  look_tap("slider:##ff_slider", true);
  Tip(T("Set fast-forward speed in 0.1 steps. Music and sound also speed up. Normal play remains at the original "
        "speed."));
  ImGui::SameLine();
  // Read again from the settings rather than from `value`, so the field shows a slider change from
  // this same frame after clamping and rounding.
  float typed = float(m->settings.fast_forward_speed) / float(steps);
  ImGui::SetNextItemWidth(120);
  if (ImGui::InputFloat(T("Speed"), &typed, 0.1f, 1.0f, "%.1f")) ctl_store_fast_forward(m, typed);
  look_tap("field:Speed", true);
  Tip(T("Enter a target speed from 1.0x to 5.0x. Actual speed depends on your PC."));
  for (int n = 2; n <= 5; n++) {
    if (n > 2) ImGui::SameLine();
    char label[16];
    snprintf(label, sizeof label, "%dx", n);
    // Stores steps directly: with 10 steps to 1x, the 3x button stores 30.
    if (Button(label)) m->settings.fast_forward_speed = n * steps;
    Tip(T("Select this fast-forward speed preset."));
  }
  const char *const modes[2] = {T("Hold"), T("Toggle")};
  // Any nonzero option counts as Toggle, which keeps the index within the two captions.
  int mode = m->settings.controller_option ? 1 : 0;
  if (ImGui::BeginCombo(T("Shortcut mode"), modes[mode])) {
    for (int i = 0; i < 2; i++)
      if (ImGui::Selectable(modes[i], i == mode)) m->settings.controller_option = i;
    ImGui::EndCombo();
  }
  look_tap("combo:Shortcut mode", true);
  Tip(T("Hold: fast-forward while pressed. Toggle: press once to start and again to stop."));
  Wrapped(theme->text_muted,
          T("Target speed: 1.0x to 5.0x in 0.1 steps. Actual speed depends on hardware. Fast-forward Toggle always "
            "switches on/off independently."));
}

void DrawBlockTable(LauncherModel *m, const LauncherTheme *theme) {
  // Asked once per draw, so the column count, the headers and the cells of each row agree.
  const bool pad_column = assist_pad_column_available(m);
  // When BeginTable returns false nothing was opened, and EndTable must not be called.
  if (!ImGui::BeginTable("controller_assist_binds", pad_column ? 3 : 2,
                         ImGuiTableFlags_RowBg | ImGuiTableFlags_SizingStretchProp))
    return;
  ImGui::TableSetupColumn(T("Action"), ImGuiTableColumnFlags_WidthStretch, 1.1f);
  ImGui::TableSetupColumn(T("Keyboard"), ImGuiTableColumnFlags_WidthStretch, 1.0f);
  if (pad_column) ImGui::TableSetupColumn(T("Controller"), ImGuiTableColumnFlags_WidthStretch, 1.0f);
  ImGui::TableHeadersRow();
  for (int i = 0; i < ActionCount(m); i++) {
    ActionRow(m, i);
    ImGui::TableNextColumn();
    char text[64], tap[32];
    bool listening = Listening(m, i, false);
    if (listening) snprintf(text, sizeof text, "%s", T("[ key... ]"));
    else launcher_binds_key_label(m->settings.assist_keys[i], text);
    snprintf(tap, sizeof tap, "assist_key:%d", i);
    // The last argument picks what is captured: 0 a key, 1 a pad input. The caption was chosen
    // before the click, so the listening text appears on the next frame.
    if (CaptureButton(text, listening, theme, ImVec2(-1, 0), tap)) launcher_model_begin_assist_capture(m, i, 0);
    if (pad_column) {
      ImGui::TableNextColumn();
      // Worked out anew for the pad, so a running key capture doesn't light up this cell as well.
      listening = Listening(m, i, true);
      if (listening) snprintf(text, sizeof text, "%s", T("[ button... ]"));
      else PadText(m, m->settings.assist_buttons[i], text);
      snprintf(tap, sizeof tap, "assist_pad:%d", i);
      if (CaptureButton(text, listening, theme, ImVec2(-1, 0), tap)) launcher_model_begin_assist_capture(m, i, 1);
    }
    // Closes the ID that ActionRow pushed.
    ImGui::PopID();
  }
  ImGui::EndTable();
}

}  // namespace

extern "C" {

void ctl_store_fast_forward(LauncherModel *m, double multiple) {
  // NaN would pass through the clamp below unchanged and has no integer to round to, so non-finite
  // input leaves the stored speed alone.
  if (!m || !std::isfinite(multiple)) return;
  // A scale below 1 counts as 1, which avoids a division by zero.
  const int steps = m->desc.fast_forward_scale < 1 ? 1 : m->desc.fast_forward_scale;
  const double lo = double(m->desc.fast_forward_min) / steps, hi = double(m->desc.fast_forward_max) / steps;
  // std::clamp needs its low bound not above its high one; a reversed range from the descriptor
  // collapses to `lo`.
  const double v = std::clamp(multiple, lo, std::max(lo, hi));
  // Rounds to the nearest step instead of truncating: a float 2.3 from the slider times 10 is
  // slightly under 23 and would otherwise store 22.
  m->settings.fast_forward_speed = int(std::lround(v * steps));
}

// Only the "psx" profile ties the column to a pad. There, player 1's source must be a gamepad and
// that pad must be among the first 8 connected ones. For other profiles, and for a null model, the
// answer is true.
bool assist_pad_column_available(const LauncherModel *m) {
  if (!m || !m->profile || !IsProfile(m, "psx")) return true;
  if (m->settings.player_source[0] != 2) return false;
  for (int i = 0; i < g_pad_count && i < 8; i++) {
    const LauncherPadInfo &pad = g_pads[i];
    // Either the instance or the GUID may match, the GUID without regard to case. A zero instance
    // or an empty GUID means there is nothing to compare, so that half is skipped rather than
    // matching a pad whose own value is blank.
    if ((m->pad_instance[0] && int(pad.instance_id) == m->pad_instance[0]) ||
        (m->settings.gamepad_guid[0][0] && lps_streq_ci(pad.guid, m->settings.gamepad_guid[0])))
      return true;
  }
  return false;
}

void draw_assist_pad_chord_hint(LauncherModel *m, const LauncherTheme *theme) {
  if (!m || !theme || !IsProfile(m, "psx")) return;
  // The first single-input code found is enough: the hint is drawn once, then the function
  // returns.
  for (int i = 0; i < ActionCount(m); i++)
    if (m->settings.assist_buttons[i] >= 1 && m->settings.assist_buttons[i] <= 999) {
      Wrapped(theme->text_muted, T("Single-button shortcuts fire with Select held; capture two buttons together for a "
                                   "chord without Select."));
      return;
    }
}

void draw_assist_binding_editor(LauncherModel *m, const LauncherTheme *theme, const char *table_id) {
  if (!m || !theme || ActionCount(m) < 1) return;
  // Fixed bindings drop the keyboard column altogether, whereas KeyFixed below locks the key of
  // one action and leaves its pad cell editable.
  const bool fixed = m->desc.assist_bindings_fixed != 0;
  const bool pad_column = assist_pad_column_available(m);
  Text(theme->accent2, T(AssistMode(m) ? "ASSIST CONTROLS" : fixed ? "CONTROLLER SHORTCUTS" : "HOST SHORTCUTS"));
  const char *note = m->desc.assist_note;
  // Assist mode comes first, then the descriptor's own note as given, then the general prompt when
  // that note is null or empty.
  Wrapped(theme->text_muted, AssistMode(m) ? T("Global controls; they only operate while Dozuro Zodez is enabled.")
                             : note && note[0] ? note
                                               : T("Press a controller button or chord."));
  // Has to match the columns set up and filled below: 3 with keys and pad, 2 with one of them, 1
  // when the bindings are fixed and no pad is available.
  int columns = 1 + (fixed ? 0 : 1) + (pad_column ? 1 : 0);
  if (ImGui::BeginTable(table_id ? table_id : "assist_binds", columns,
                        ImGuiTableFlags_SizingFixedFit | ImGuiTableFlags_RowBg)) {
    ImGui::TableSetupColumn(T("Action"), ImGuiTableColumnFlags_WidthFixed, 150);
    if (!fixed) ImGui::TableSetupColumn(T("Keyboard"), ImGuiTableColumnFlags_WidthFixed, 180);
    if (pad_column) ImGui::TableSetupColumn(T("Controller"), ImGuiTableColumnFlags_WidthFixed, 180);
    ImGui::TableHeadersRow();
    for (int i = 0; i < ActionCount(m); i++) {
      ActionRow(m, i);
      char text[64], tap[32];
      if (!fixed) {
        ImGui::TableNextColumn();
        // The cell is still filled, with a pointer to the other page, so the pad button keeps its
        // place under the Controller header.
        if (KeyFixed(m, i)) {
          ImGui::AlignTextToFramePadding();
          Text(theme->text_muted, T("See Hotkeys"));
        } else {
          bool listening = Listening(m, i, false);
          if (listening) snprintf(text, sizeof text, "%s", T("[ press a key... ]"));
          else launcher_binds_key_label(m->settings.assist_keys[i], text);
          snprintf(tap, sizeof tap, "assist_key:%d", i);
          if (CaptureButton(text, listening, theme, ImVec2(170, 0), tap)) launcher_model_begin_assist_capture(m, i, 0);
        }
      }
      if (pad_column) {
        ImGui::TableNextColumn();
        bool listening = Listening(m, i, true);
        if (listening) snprintf(text, sizeof text, "%s", T("[ press a button... ]"));
        else PadText(m, m->settings.assist_buttons[i], text);
        snprintf(tap, sizeof tap, "assist_pad:%d", i);
        if (CaptureButton(text, listening, theme, ImVec2(170, 0), tap)) launcher_model_begin_assist_capture(m, i, 1);
      }
      ImGui::PopID();
    }
    ImGui::EndTable();
  }
  if (pad_column) draw_assist_pad_chord_hint(m, theme);
  else HiddenColumnNote(m, theme);
  if (Button(T(AssistMode(m) ? "Reset Assist Controls" : "Reset Host Shortcuts"))) {
    launcher_model_reset_assist_bindings(m);
    // The capture saves keys one by one; a reset must save the restored ones.
    if (!fixed)
      for (int i = 0; i < ActionCount(m); i++) launcher_binds_set_assist_key(m, i, m->settings.assist_keys[i]);
  }
  ListeningNote(m, theme);
}

void draw_assist_shortcut_block(LauncherModel *m, const LauncherTheme *theme) {
  if (!m || !theme || ActionCount(m) < 1) return;
  begin_auto_container("cfg_assist_binds", 0, true, 0);
  // The editor draws its own heading, hints and listening line, so this branch returns before they
  // would be drawn a second time. It also leaves out the fast-forward settings. Both ways out
  // close the container.
  if (m->desc.assist_bindings_fixed || m->desc.fixed_assist_mask) {
    draw_assist_binding_editor(m, theme, "controller_shortcuts");
    end_auto_container();
    return;
  }
  Text(theme->accent2, T(AssistMode(m) ? "ASSIST SHORTCUTS" : "HOST SHORTCUTS"));
  ImGui::SameLine();
  Text(theme->text_muted, T(AssistMode(m) ? "(global; requires Dozuro Zodez)" : "(keyboard and controller)"));
  DrawFastForward(m, theme);
  DrawBlockTable(m, theme);
  // The same test as in DrawBlockTable, so a shown column gets the chord hint and a hidden one
  // gets the reason.
  if (assist_pad_column_available(m)) draw_assist_pad_chord_hint(m, theme);
  else HiddenColumnNote(m, theme);
  ListeningNote(m, theme);
  end_auto_container();
}

}  // extern "C"
