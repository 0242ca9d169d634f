// The Audio settings panel and the audio-buffer block of the low-latency
// audio mod (see launcher_settings_panels.h).
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "imgui.h"
#include "imgui_internal.h"
#include "launcher/launcher_cyclers.h"
#include "shell/launcher_look.h"
#include "launcher/launcher_options.h"
#include "shell/launcher_panels.h"
#include "launcher/launcher_pickers.h"
#include "launcher/launcher_select.h"
#include "shell/launcher_settings_local.h"
#include "shell/launcher_settings_page.h"
#include "shell/launcher_settings_panels.h"
#include "launcher/launcher_model.h"
#include "modscreens/mod_options.h"
#include "modscreens/mod_shared.h"
#include "theme/ui_text.h"

namespace {

using settings_local::Empty;
using settings_local::T;
using settings_local::Th;
using settings_local::V4;

// Applies to the item submitted last, so call it straight after the widget it explains. The hover
// flag lets the tip show on disabled rows too, where ImGui would otherwise report no hover.
void Tip(const char *text) {
  if (ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled)) {
    ImGui::SetTooltip("%s", T(text));
    look_tap_text("tooltip:", text);
  }
}

// The 150 passed for the label is the width of the controls: a 32 button, a 6 gap, a 74 cell for
// the number, another 6 gap and a 32 button. Change one of these and the total must follow.
void VolumeRow(LauncherModel *m, const LauncherTheme *theme) {
  row_label_right("Volume", theme, 150);
  ImGui::PushID("vol");
  bool minus = ImGui::Button("-", ImVec2(32, 30));
  look_tap("Volume -", true);
  ImGui::SameLine(0, 6);
  char text[32];
  snprintf(text, sizeof text, "%d%s", m->settings.volume, "%");
  ImVec2 cell = ImGui::GetCursorPos();
  float text_w = ImGui::CalcTextSize(text).x;
  // Centres the text in its 74-wide cell: text 30 wide starts 22 in from the left. The "+" button
  // is later placed from `cell.x`, not from the end of the text, so it stays put as the digits
  // change.
  ImGui::SetCursorPosX(cell.x + (74 - text_w) / 2);
  ImGui::AlignTextToFramePadding();
  ImGui::TextUnformatted(text);
  look_tap_text("volume:", text);
  ImGui::SameLine(0, 0);
  ImGui::SetCursorPosX(cell.x + 74 + 6);
  bool plus = ImGui::Button("+", ImVec2(32, 30));
  look_tap("Volume +", true);
  Tip("Adjust the game's output volume.");
  ImGui::PopID();
  // The presses are applied after the whole row is drawn and its ID popped, so the number on
  // screen changes on the next frame.
  if (plus)
    launcher_model_volume_delta(m, 5);
  else if (minus)
    launcher_model_volume_delta(m, -5);
}

void DeviceRow(LauncherModel *m, const LauncherTheme *theme) {
  const OvraneLauncherCConfig &d = m->desc;
  row_label("Output device", theme);
  ImGui::SetNextItemWidth(-1);
  // Device names come from the system: shown whole, each row its own.
  if (ui_text_begin_combo("##audiodev", T(launcher_model_audio_device_label(m)))) {
    // An empty stored name stands for the system default, and choosing this row passes null
    // instead of a name.
    if (ImGui::Selectable(T("(system default)"), m->settings.audio_device[0] == 0))
      launcher_model_set_audio_device(m, nullptr);
    for (int i = 0; i < d.audio_device_count; ++i) {
      const char *label = d.audio_device_labels[i];
      // Empty labels are skipped, but the index still serves as the ImGui ID, which keeps two
      // devices with the same name from sharing one. The choice itself is stored by name, not by
      // index.
      if (Empty(label)) continue;
      ImGui::PushID(i);
      if (ui_text_selectable(label, strcmp(label, m->settings.audio_device) == 0))
        launcher_model_set_audio_device(m, label);
      ImGui::PopID();
    }
    ImGui::EndCombo();
  }
  look_tap("combo:Output device", true);
}

void Msu1Row(LauncherModel *m, const LauncherTheme *theme) {
  const LauncherTheme &t = Th(theme);
  bool on = m->settings.msu1_enabled != 0;
  // The checkbox flips only the local copy; the model makes the real change. The tap below
  // therefore reports the state after the press.
  if (ImGui::Checkbox(T("Enable MSU-1 music"), &on)) launcher_model_toggle_msu1(m);
  look_tap(on ? "checkbox:Enable MSU-1 music=on" : "checkbox:Enable MSU-1 music=off", true);
  const char *help = m->desc.msu1_offer_text;
  if (!Empty(help)) {
    ImGui::SameLine(0, 6);
    ImGui::TextColored(V4(t.accent), "(?)");
    if (ImGui::IsItemHovered()) {
      ImGui::BeginTooltip();
      // Wraps the help 360 to the right of the tooltip's cursor. The text is drawn unformatted, so
      // percent signs in it are harmless.
      ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + 360);
      ImGui::TextUnformatted(help);
      ImGui::PopTextWrapPos();
      ImGui::EndTooltip();
    }
  }
  settings_local::FolderBrowseRow(m, theme, m->settings.msu1_dir, "(not set)", "Select MSU-1 music folder",
                                  "MSU-1 Browse", "msu1", launcher_model_set_msu1_dir);
}

// The provider's last error, or the general sentence, into the notice line.
void NoteError(LauncherModel *m) { mod_note_error(m); }

}  // namespace

// Edits `*ms` through a slider with 33 positions, where position p means p * 5 + 20 ms. Returns
// true when the slider or the reset button wrote a value; storing it is left to the caller. A null
// `ms` draws nothing.
bool draw_audio_buffer_slider(const char *id, int *ms) {
  if (!ms) return false;
  int v = *ms;
  int pos;
  const char *grade;
  // Values outside 20-180 pin the handle to an end while the text keeps the real number: 200 gives
  // position 32 and "200 ms - More reserve". `*ms` stays as it was until the user acts.
  if (v < 20) {
    pos = 0;
    grade = "Experimental";
  } else if (v > 180) {
    pos = 32;
    grade = "More reserve";
  } else {
    // The inverse of the position formula: 70 / 5 - 4 = 10, and 10 * 5 + 20 = 70. Integer division
    // rounds down, so 73 also sits at position 10 though the text still says 73.
    pos = v / 5 - 4;
    grade = v == 20 ? "Experimental / Unstable" : v < 70 ? "Experimental" : v == 70 ? "Recommended" : "More reserve";
  }
  char text[96];
  snprintf(text, sizeof text, "%d ms - %s", v, grade);
  bool changed = false;
  ImGui::PushID(id ? id : "");
  // `text` is passed as the slider's format string, so it must contain no percent sign. Typed
  // input is off because a typed number would be taken as a position from 0 to 32, not as
  // milliseconds.
  if (ImGui::SliderInt("##pos", &pos, 0, 32, text, ImGuiSliderFlags_NoInput | ImGuiSliderFlags_AlwaysClamp)) {
    *ms = pos * 5 + 20;
    changed = true;
  }
  look_tap_text("slider:", text);
  Tip("20-180 ms target in 5 ms steps. Next game start only. 70 ms: Recommended/default. Below 70 ms: "
      "Experimental; 20 ms: unstable. Above 70 ms: more buffer reserve. This is not measured speaker latency.");
  if (ImGui::SmallButton("Reset to Defaults")) {
    *ms = 70;
    changed = true;
  }
  look_tap("Reset to Defaults", !(ImGui::GetItemFlags() & ImGuiItemFlags_Disabled));
  Tip("Reset Audio Buffer to 70 ms. Applies at the next game start; other settings are unchanged.");
  ImGui::PopID();
  return changed;
}

// Looks through the provider's features for one exact package and feature id, draws its options
// and returns after the first listed match. With no match, or with one of the needed callbacks
// null, nothing is drawn.
void draw_audio_buffer_setting(LauncherModel *m, const LauncherTheme *theme) {
  if (!m) return;
  const OvraneLauncherCModProvider *p = m->desc.mod_provider;
  if (!p || !p->feature_count || !p->feature_get || !p->feature_option_get || !p->feature_set_option) return;
  int count = p->feature_count(p->context);
  for (int i = 0; i < count; ++i) {
    OvraneLauncherCModFeature f{};
    if (!p->feature_get(p->context, i, &f)) continue;
    if (strcmp(f.package_id, "psx.audio.low-latency") != 0 || strcmp(f.id, "low-latency-audio") != 0) continue;
    if (!launcher_mod_feature_listed(p, &f)) continue;
    ImGui::PushID("audio_buffer_settings");
    // The block stays visible but greyed out when mods cannot be opened or the feature is off.
    bool disabled = !launcher_model_can_open_mods(m) || !f.enabled;
    ImGui::BeginDisabled(disabled);
    for (int k = 0; k < f.option_count; ++k) {
      OvraneLauncherCModOption o{};
      if (!p->feature_option_get(p->context, f.package_id, f.id, k, &o)) continue;
      // The slider's arithmetic is fixed to 20-180 in steps of 5, so an option declaring another
      // range is not drawn with it.
      if (strcmp(o.id, "target_ms") == 0 && o.min == 20 && o.max == 180 && o.step == 5) {
        ImGui::BeginDisabled(o.read_only != 0);
        row_label_right("Audio Buffer", theme, 150);
        ImGui::SetNextItemWidth(150);
        int v = atoi(o.value);
        // The provider takes the value as decimal text. `v` is local and is read from the option
        // again on each frame, so after a refused write the slider goes back to whatever the
        // provider reports.
        if (draw_audio_buffer_slider("##buffer", &v) && !o.read_only) {
          char text[24];
          snprintf(text, sizeof text, "%d", v);
          if (!p->feature_set_option(p->context, f.package_id, f.id, o.id, text)) NoteError(m);
        }
        ImGui::EndDisabled();
      } else if (strcmp(o.id, "diagnostics") == 0) {
        draw_mod_feature_option(m, &f, &o);
      }
    }
    ImGui::TextDisabled("%s", T("Applies at next game start."));
    look_tap_text("text:", "Applies at next game start.");
    ImGui::EndDisabled();
    ImGui::PopID();
    return;
  }
}

// Runs as the callback given to PanelRegion. Each optional row has its own condition, tested on
// every frame; the volume row has none.
void draw_audio_controls(LauncherModel *m, const LauncherTheme *theme) {
  if (!m) return;
  const OvraneLauncherCConfig &d = m->desc;
  eyebrow_tracked(T("AUDIO"));
  look_tap_text("heading:", "AUDIO");
  const OvraneLauncherCHostControls *host = ovrane_launcher_host_controls();
  if (host && host->sound_row) {
    bool on = m->settings.enable_audio != 0;
    if (settings_checkbox_row("Enable sound", theme, "##host_sound_enabled", &on)) m->settings.enable_audio = on;
  }
  if (m->settings.audio_freq > 0 && !(m->profile && m->profile->hide_sample_rate)) {
    settings_cycle_row(m, "Sample rate", theme, launcher_model_cycle_freq, launcher_model_freq_label, "freq");
    Tip("Choose the host audio output sample rate. Game and music speed stay unchanged.");
  }
  VolumeRow(m, theme);
  // DeviceRow indexes the label array without checking it, so both the count and the pointer are
  // tested here.
  if (d.audio_device_count > 0 && d.audio_device_labels) DeviceRow(m, theme);
  if (d.spu_hq_offered) {
    bool on = m->settings.spu_hq != 0;
    if (settings_checkbox_row("High-quality SPU", theme, "##spuhq", &on)) launcher_model_toggle_spu_hq(m);
    Tip("Enhance supported SPU voices after verification. CD/XA movie audio immediately uses the full original mix; "
        "other unsupported mixes fall back after verification. No extra delay is added.");
  }
  if (d.msu1_offered) Msu1Row(m, theme);
  if (d.language_count > 0) {
    ImGui::Dummy(ImVec2(0, 6));
    eyebrow_tracked(T("LOCALIZATION"));
    look_tap_text("heading:", "LOCALIZATION");
    settings_cycle_row(m, "Language", theme, launcher_model_cycle_language, launcher_model_language_label,
                       "language");
  }
  draw_audio_buffer_setting(m, theme);
}

extern "C" void panel_audio_draw(LauncherModel *m, const LauncherTheme *theme) {
  if (!m) return;
  settings_local::PanelRegion("audio", settings_tall_audio(m) || !g_settings_two_col, m, theme, draw_audio_controls);
}
