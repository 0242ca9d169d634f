// The Display settings panel (see launcher_settings_panels.h).
//
// Sections: small row shapes; the aspect row and thread switches; the
// basic and extended row sets; the registry entry.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "imgui.h"
#include "imgui_internal.h"
#include "launcher/launcher_cyclers.h"
#include "shell/launcher_look.h"
#include "launcher/launcher_options.h"
#include "launcher/launcher_pickers.h"
#include "shell/launcher_settings_local.h"
#include "shell/launcher_settings_page.h"
#include "shell/launcher_settings_panels.h"
#include "launcher/launcher_model.h"
#include "shell/launcher_views.h"
#include "shell/launcher_settingsb_panels.h"

namespace {

using settings_local::Empty;
using settings_local::T;
using settings_local::Th;
using settings_local::V4;

// Like the audio panel's Tip, but it waits for the normal hover delay. Call it right after the
// widget it describes. The text goes through "%s", so percent signs in it are not read as
// formatting.
void TipAfterDelay(const char *text) {
  if (look_hovered_for(kLookHoverNormal)) {
    ImGui::SetTooltip("%s", T(text));
    look_tap_text("tooltip:", text);
  }
}

// A checkbox row showing `on` that calls `toggle` when pressed.
void ToggleRow(LauncherModel *m, const LauncherTheme *theme, const char *key, const char *box, int on,
               void (*toggle)(LauncherModel *), const char *tip = nullptr) {
  // The checkbox works on a local copy and `toggle` makes the change, so `toggle` must flip the
  // same setting that the caller passed as `on`. Otherwise the box falls back to its old state on
  // the next frame.
  bool v = on != 0;
  if (settings_checkbox_row(key, theme, box, &v)) toggle(m);
  if (tip) TipAfterDelay(tip);
}

// A checkbox row writing the field directly.
void FieldRow(const LauncherTheme *theme, const char *key, const char *box, int32_t *field, const char *tip) {
  // Any non-zero value shows as on, and a press stores exactly 1 or 0. No model function runs, so
  // this suits only fields that need no other work when they change.
  bool v = *field != 0;
  if (settings_checkbox_row(key, theme, box, &v)) *field = v ? 1 : 0;
  TipAfterDelay(tip);
}

void MutedWrapped(const LauncherTheme *theme, const char *text) {
  // A wrap position of 0 wraps at the right edge of the content area, so the text follows the
  // panel's width.
  ImGui::PushTextWrapPos(0);
  ImGui::TextColored(V4(Th(theme).text_muted), "%s", T(text));
  ImGui::PopTextWrapPos();
  look_tap_text("text:", text);
}

// A combo row over labels [0, count) from `label_at`, skipping empty ones.
template <typename LabelAt, typename Choose>
void IndexCombo(const LauncherTheme *theme, const char *key, const char *id, const char *preview, int count,
                int selected, LabelAt label_at, Choose choose) {
  // The width comes from the widest translated label, not the selected one, so the combo keeps its
  // size when the choice changes.
  float widest = 0;
  for (int i = 0; i < count; ++i)
    if (!Empty(label_at(i))) widest = std::max(widest, ImGui::CalcTextSize(T(label_at(i))).x);
  float w = settings_fit_w(key, theme, widest, true);
  row_label_right(key, theme, w);
  ImGui::SetNextItemWidth(w);
  if (ImGui::BeginCombo(id, T(preview))) {
    for (int i = 0; i < count; ++i) {
      // Skipped labels do not shift the numbering: with labels "A", "" and "C", picking "C" calls
      // choose(2). Pushing the index as ID also keeps rows with equal text apart.
      const char *label = label_at(i);
      if (Empty(label)) continue;
      ImGui::PushID(i);
      if (ImGui::Selectable(T(label), i == selected)) choose(i);
      ImGui::PopID();
    }
    ImGui::EndCombo();
  }
  // The tap records the untranslated key and preview, so it reads the same in every interface
  // language. A null preview becomes an empty string, because std::string cannot append null.
  look_tap((std::string("combo:") + key + "=" + (preview ? preview : "")).c_str(), true);
}

// Draws at most one filter control, first match wins: the scaling filter, then the texture filter
// if the caller allows that step, then the plain linear checkbox unless it is hidden. Offering a
// scaling filter therefore suppresses the other two.
void FilterRow(LauncherModel *m, const LauncherTheme *theme, bool texture_filter_step) {
  const OvraneLauncherCConfig &d = m->desc;
  if (d.scaling_filter_offered) {
    settings_cycle_row(m, "Scaling filter", theme, launcher_model_cycle_scaling_filter,
                       launcher_model_scaling_filter_label, "scaling_filter");
  } else if (texture_filter_step && d.texture_filter_offered) {
    settings_cycle_row(m, "Texture filtering", theme, launcher_model_toggle_texture_filter,
                       launcher_model_texture_filter_label, "texture_filter");
  } else if (!d.linear_filter_row_hidden) {
    ToggleRow(m, theme, "Linear filtering", "##filter", m->settings.linear_filtering, launcher_model_toggle_filter);
  }
}

const char kFrameBlendTip[] =
    "Average each frame with the previous one.\nSteadies alternate-frame flicker transparency\n(thrusters, "
    "explosions) as a CRT would; costs a\nlittle motion ghosting.";

void FrameBlendRow(LauncherModel *m, const LauncherTheme *theme) {
  if (m->desc.frame_blend_offered)
    ToggleRow(m, theme, "Frame blending", "##frame_blend", m->settings.frame_blend,
              launcher_model_toggle_frame_blend, kFrameBlendTip);
}

void AffineRow(LauncherModel *m, const LauncherTheme *theme) {
  if (m->desc.affine_smoothing_offered)
    ToggleRow(m, theme, "Affine background smoothing", "##affine_filter", m->settings.affine_smoothing,
              launcher_model_toggle_affine_filter);
}

void IntegerScaleRow(LauncherModel *m, const LauncherTheme *theme) {
  if (m->desc.integer_scale_offered)
    ToggleRow(m, theme, "Integer scaling", "##intscale", m->settings.integer_scale,
              launcher_model_toggle_integer_scale);
}

void ScreenLayoutRow(LauncherModel *m, const LauncherTheme *theme) {
  if (m->desc.display_layout_count > 0)
    settings_cycle_row(m, "Screen layout", theme, launcher_model_cycle_display_layout,
                       launcher_model_display_layout_label, "screen_layout");
}

// The folder text of the HD pack rows: shortened from the left to `width`.
void MutedElided(const LauncherTheme *theme, const char *text, float width) {
  char shown[512];
  elide_left(text, width, shown, sizeof shown);
  ImGui::AlignTextToFramePadding();
  ImGui::TextColored(V4(Th(theme).text_muted), "%s", shown);
  look_tap_text("text:", shown);
}

// The switch and the folder are independent: the folder can be chosen while the pack is off, and
// turning the pack off does not clear it.
void BasicHdPackRow(LauncherModel *m, const LauncherTheme *theme) {
  bool on = m->settings.hd_pack != 0;
  if (ImGui::Checkbox(T("HD texture pack"), &on)) launcher_model_toggle_hdpack(m);
  look_tap(on ? "checkbox:HD texture pack=on" : "checkbox:HD texture pack=off", true);
  settings_local::FolderBrowseRow(m, theme, m->settings.hd_pack_dir, "(not set)",
                                  "Select HD pack folder (contains hires.txt)", "HD pack Browse",
                                  "hdpack", launcher_model_set_hdpack_dir);
}

// A compact form without a browse button: the checkbox and, on the same line, the name of the
// chosen folder.
void ExtendedHdPackRow(LauncherModel *m, const LauncherTheme *theme) {
  bool on = m->settings.hd_pack != 0;
  if (ImGui::Checkbox(T("HD textures"), &on)) launcher_model_toggle_hdpack(m);
  look_tap(on ? "checkbox:HD textures=on" : "checkbox:HD textures=off", true);
  ImGui::SameLine(0, 14);
  const char *dir = m->settings.hd_pack_dir;
  // Keeps what follows the last separator, accepting both kinds: "C:\packs\forest" and
  // "/packs/forest" both show "forest". A path without a separator is shown whole, and an empty
  // one gives the placeholder.
  const char *last = dir;
  for (const char *p = dir; *p; ++p)
    if (*p == '/' || *p == '\\') last = p + 1;
  MutedElided(theme, last[0] ? last : T("(none selected)"), ImGui::GetContentRegionAvail().x);
  // The full path appears on hover, since the row shows only its last part. The check on `dir`
  // avoids an empty tooltip when no folder is set.
  if (dir[0] && ImGui::IsItemHovered()) ImGui::SetTooltip("%s", dir);
}

const char kVsyncBoxTip[] =
    "On: the swap waits for the panel \xE2\x80\x94 no tearing.\nOff: swap immediately \xE2\x80\x94 lowest display "
    "latency, may tear.\n\nThe runtime still paces frames to the console's own rate either way, so Off does not "
    "run the game fast.";
const char kVsyncComboTip[] =
    "VRR: software-paced presentation for variable-refresh displays.\nOn: the swap waits for the panel \xE2\x80\x94 "
    "no tearing.\nOff: swap immediately \xE2\x80\x94 lowest display latency, may tear.\nAdaptive: vsync while the "
    "game keeps up, immediate when it drops below the refresh rate.\n\nThe runtime still paces frames to the "
    "console's own rate either way, so Off does not run the game fast.";

void VsyncCombo(LauncherModel *m, const LauncherTheme *theme) {
  // The fourth entry of kVsyncChoices is offered only when VRR is allowed. Both loops use this
  // count, so the table needs at least four entries and the conditional one has to stay fourth.
  int count = m->desc.vrr_allowed ? 4 : 3;
  float widest = 0;
  for (int i = 0; i < count; ++i) widest = std::max(widest, ImGui::CalcTextSize(T(kVsyncChoices[i].label)).x);
  float w = settings_fit_w("VSync", theme, widest, true);
  row_label_right("VSync", theme, w);
  ImGui::SetNextItemWidth(w);
  const char *preview = launcher_model_vsync_label(m);
  if (ImGui::BeginCombo("##vsync_mode", T(preview))) {
    for (int i = 0; i < count; ++i)
      if (ImGui::Selectable(T(kVsyncChoices[i].label), kVsyncChoices[i].value == m->settings.vsync))
        launcher_model_set_vsync(m, kVsyncChoices[i].value);
    ImGui::EndCombo();
  }
  look_tap((std::string("combo:VSync=") + (preview ? preview : "")).c_str(), true);
  TipAfterDelay(kVsyncComboTip);
}

// One offered feature from this list is enough to switch the whole panel to DrawExtended. A row
// that only DrawExtended draws needs at least one of these to be true before it can appear, so
// keep that in mind when adding one.
bool BasicSet(const LauncherModel *m) {
  const OvraneLauncherCConfig &d = m->desc;
  return !(d.window_size_offered || launcher_model_renderer_offered(m) || d.supersampling_offered ||
           d.automatic_quality_offered || d.antialiasing_offered || d.texture_filter_offered ||
           d.screen_model_offered || d.scanlines_offered || d.fmv_filter_offered || d.frame_interpolation_offered ||
           d.skip_fmv_offered || d.rewind_offered);
}

// The order of the calls is the order on screen. Helpers such as ScreenLayoutRow and
// IntegerScaleRow test their own offers and draw nothing when theirs is absent; the `if` lines
// here guard the ones that are called conditionally.
void DrawBasic(LauncherModel *m, const LauncherTheme *theme) {
  const OvraneLauncherCConfig &d = m->desc;
  row_window_scale(m, theme);
  draw_render_pipeline_controls(m, theme);
  row_fullscreen(m, theme);
  ScreenLayoutRow(m, theme);
  draw_aspect_row(m, theme);
  IntegerScaleRow(m, theme);
  FilterRow(m, theme, false);
  AffineRow(m, theme);
  FrameBlendRow(m, theme);
  if (d.run_ahead_offered) row_run_ahead(m, theme);
  // draw_vsync_overridden_row runs only when vsync is offered, and a true result means that it
  // takes the place of the checkbox. The box counts every mode except 2 as on, so modes 0, 1 and 3
  // all show it ticked.
  if (d.vsync_offered && !draw_vsync_overridden_row(m, theme))
    ToggleRow(m, theme, "VSync", "##vsync", m->settings.vsync != 2, launcher_model_toggle_vsync, kVsyncBoxTip);
  draw_shader_row(m, theme);
  if (d.hd_pack_offered) BasicHdPackRow(m, theme);
}

void DrawExtended(LauncherModel *m, const LauncherTheme *theme) {
  const OvraneLauncherCConfig &d = m->desc;
  // A reference, not a copy: conditions further down see a change made by a row above them in the
  // same frame.
  OvraneLauncherCSettings &s = m->settings;
  // The two rows are alternatives: a window size offer replaces the window scale row that the
  // basic set always draws.
  if (d.window_size_offered)
    settings_cycle_row(m, "Window size", theme, launcher_model_cycle_window_size, launcher_model_window_size_label,
                       "window_size");
  else
    row_window_scale(m, theme);
  IntegerScaleRow(m, theme);
  if (launcher_model_renderer_offered(m)) {
    // The lambdas capture only the model pointer and are called before IndexCombo returns, so
    // nothing outlives this call. The same goes for the internal resolution combo below.
    IndexCombo(
        theme, "Renderer", "##renderer", launcher_model_renderer_label(m), launcher_model_renderer_count(m),
        s.renderer_index, [m](int i) { return launcher_model_renderer_label_at(m, i); },
        [m](int i) { launcher_model_set_renderer(m, i); });
    TipAfterDelay(launcher_model_renderer_label(m));
    // The note is asked for after the combo has been handled, so it already belongs to a renderer
    // picked in this frame.
    const char *note = launcher_model_renderer_note(m);
    if (!Empty(note)) {
      ImGui::TextColored(V4(Th(theme).text_muted), "%s", T(note));
      look_tap_text("text:", note);
    }
  }
  draw_render_pipeline_controls(m, theme);
  if (d.automatic_quality_offered) {
    ToggleRow(m, theme, "Automatic quality", "##automatic_quality", s.automatic_quality,
              launcher_model_toggle_automatic_quality);
    MutedWrapped(theme,
                 "When enabled, resolution and SSAA are targets. The game may lower them to keep up. Gameplay "
                 "Graphics settings show the current quality.");
  }
  // Internal resolution takes precedence over supersampling. When both are offered, only the
  // former gets a row.
  if (launcher_model_internal_resolution_offered(m)) {
    IndexCombo(
        theme, "Internal resolution", "##internal_resolution", launcher_model_internal_resolution_label(m),
        launcher_model_internal_resolution_count(m), launcher_model_internal_resolution_index(m),
        [m](int i) { return launcher_model_internal_resolution_label_at(m, i); },
        [m](int i) { launcher_model_set_internal_resolution(m, i); });
    TipAfterDelay(
        "Renders the game at this height, not an upscale.\nCost grows with the square of the scale.\nMatch display "
        "uses your monitor's full resolution.\nApplies when the game starts.\nAuto renders at your monitor's "
        "resolution and steps down\nwhen the game would miss frames, then back up.\nNetplay: your view only; other "
        "players are unaffected.");
    const char *note = launcher_model_internal_resolution_note(m);
    if (!Empty(note)) MutedWrapped(theme, note);
  } else if (d.supersampling_offered) {
    settings_cycle_row(m, "Supersampling", theme, launcher_model_cycle_supersampling,
                       launcher_model_supersampling_label, "supersampling");
    TipAfterDelay(
        "Internal-resolution SSAA.\nOffline: full software/GL supersampling.\nNetplay (OpenGL): present quality via "
        "GPU FBO;\nCPU VRAM authority stays at 1x for snaps/digests.");
  }
  row_fullscreen(m, theme);
  ScreenLayoutRow(m, theme);
  draw_aspect_row(m, theme);
  // Passing true lets the texture filter stand in when no scaling filter is offered; DrawBasic
  // passes false.
  FilterRow(m, theme, true);
  FrameBlendRow(m, theme);
  if (d.antialiasing_offered)
    settings_cycle_row(m, "Antialiasing", theme, launcher_model_cycle_aa, launcher_model_aa_label, "antialiasing");
  if (d.fmv_filter_offered) {
    // The row is live when antialiasing is not offered or is set to something other than 0. With
    // antialiasing offered and at 0, a greyed "Nearest" button takes its place. The stored FMV
    // filter is not touched, so the user's choice is back once antialiasing is turned on again.
    if (!d.antialiasing_offered || s.antialiasing != 0) {
      settings_cycle_row(m, "FMV filtering", theme, launcher_model_cycle_fmv_filter, launcher_model_fmv_filter_label,
                         "fmv_filter");
    } else {
      // Measured with the same function and labels as the live row, to keep the column from
      // jumping when the two forms swap.
      float w = settings_cycle_w(m, "FMV filtering", theme, launcher_model_cycle_fmv_filter,
                                 launcher_model_fmv_filter_label);
      row_label_right("FMV filtering", theme, w);
      ImGui::PushID("fmv_filter");
      ImGui::BeginDisabled(true);
      ImGui::Button(T("Nearest"), ImVec2(w, 30));
      look_tap("cycle:FMV filtering=Nearest", false);
      ImGui::EndDisabled();
      // ImGui reports no hover for disabled items by default, so without this flag the explanation
      // would never show.
      if (ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled)) {
        ImGui::SetTooltip("%s", T("Antialiasing is off, so video is presented with hard pixels."));
        look_tap_text("tooltip:", "Antialiasing is off, so video is presented with hard pixels.");
      }
      ImGui::PopID();
    }
  }
  AffineRow(m, theme);
  draw_shader_row(m, theme);
  if (d.screen_model_offered)
    settings_cycle_row(m, "Screen model", theme, launcher_model_cycle_screen_kind, launcher_model_screen_kind_label,
                       "screen_model");
  if (d.scanlines_offered) {
    row_label("Scanlines", theme);
    bool on = s.scanlines != 0;
    if (ImGui::Checkbox("##scanlines", &on)) launcher_model_toggle_scanlines(m);
    look_tap(on ? "checkbox:Scanlines=on" : "checkbox:Scanlines=off", true);
    TipAfterDelay(
        "Darkens the gaps between display lines for a CRT look.\nApplied at the console's own scanline pitch; "
        "cleanest when the\nwindow is at least twice the console's line count tall.");
    // Read after the checkbox above, so the strength slider can appear or go in the frame of the
    // press.
    if (s.scanlines) {
      row_label("Scanline strength", theme);
      ImGui::PushID("scanline_strength");
      // The slider edits a local percentage and the model is written only when it moves. Its scale
      // starts at 1, since switching the effect off is the checkbox's job. The doubled percent
      // sign prints one, as in "40%".
      int pct = launcher_model_scanline_strength_pct(m);
      ImGui::SetNextItemWidth(150);
      if (ImGui::SliderInt("##scanline_strength", &pct, 1, 100, "%d%%"))
        launcher_model_set_scanline_strength_pct(m, pct);
      look_tap("slider:Scanline strength", true);
      ImGui::PopID();
    }
  }
  // Hidden when a renderer choice is offered and the first renderer, index 0, is selected. Without
  // a renderer choice the index is ignored. Hiding the row leaves the stored setting as it is.
  if (d.frame_interpolation_offered && (!d.renderer_offered || s.renderer_index != 0)) {
    ToggleRow(m, theme, "Frame interpolation", "##fi", s.frame_interpolation, launcher_model_toggle_frame_interp);
    // The target matters only while interpolation is on, so its row is left out otherwise.
    if (s.frame_interpolation)
      settings_cycle_row(m, "Presentation target", theme, launcher_model_cycle_interp_fps,
                         launcher_model_interp_fps_label, "interp_fps");
  }
  // The same override rule as in DrawBasic, but the control is a combo, which can show each mode
  // separately where the checkbox knows just on and off.
  if (d.vsync_offered && !draw_vsync_overridden_row(m, theme)) VsyncCombo(m, theme);
  if (d.skip_fmv_offered)
    ToggleRow(m, theme, "Skip FMVs", "##skipfmv", s.skip_fmv, launcher_model_toggle_skip_fmv);
  if (d.rewind_offered) {
    ToggleRow(m, theme, "Rewind", "##rewind_enabled", s.rewind_enabled, launcher_model_toggle_rewind_enabled,
              "Preview earlier moments and continue from one (F8, or Select+R3).\nTurning rewind off clears the "
              "stored history.");
    // With rewind off, the depth and interval rows stay visible but cannot be changed, and their
    // stored values are kept. The matching EndDisabled must come after both rows, or the greying
    // would spread to the rest of the panel.
    ImGui::BeginDisabled(!s.rewind_enabled);
    settings_cycle_row(m, "Rewind buffer", theme, launcher_model_cycle_rewind_depth,
                       launcher_model_rewind_depth_label, "rewind_depth");
    TipAfterDelay(
        "How many local rewind snapshots to keep (50 / 100 / 150 / 200).\nKeeping more history uses more "
        "memory.\nTakes effect on the next launch.");
    settings_cycle_row(m, "Rewind interval", theme, launcher_model_cycle_rewind_interval,
                       launcher_model_rewind_interval_label, "rewind_interval");
    TipAfterDelay(
        "Frames between rewind snapshots (1 / 4 / 8 / 12 / 15 / 30).\nSmaller intervals give finer control when "
        "choosing a moment.\nTakes effect on the next launch.");
    ImGui::EndDisabled();
  }
  if (d.run_ahead_offered) row_run_ahead(m, theme);
  if (d.hd_pack_offered) ExtendedHdPackRow(m, theme);
}

}  // namespace

// --- The aspect row and thread switches ---------------------------------------------

void draw_aspect_row(LauncherModel *m, const LauncherTheme *theme) {
  if (!m) return;
  const OvraneLauncherCConfig &d = m->desc;
  // Needs either a non-empty label list or a non-zero aspect mask; with neither there is nothing
  // to cycle through, and no row is drawn.
  if (!((d.aspect_labels && d.aspect_label_count > 0) || d.aspect_mask != 0)) return;
  // A label supplied by the configuration replaces the default, and also becomes the name used in
  // the tap.
  const char *key = Empty(d.aspect_row_label) ? "Aspect ratio" : d.aspect_row_label;
  float w = settings_cycle_w(m, key, theme, launcher_model_cycle_aspect, launcher_model_aspect_label);
  // Reserves room for the tag and the gap of 8 before it, matching the SameLine below. With a
  // button 120 wide and a tag 90 wide, the label is told 218. The button itself keeps the width
  // `w`.
  float value_w = d.aspect_experimental ? w + ImGui::CalcTextSize("EXPERIMENTAL").x + 8 : w;
  row_label_right(key, theme, value_w);
  ImGui::PushID("aspect_ratio");
  const char *caption = launcher_model_aspect_label(m);
  char text[192];
  // ImGui hides everything from "##" on but still uses it for the ID, so a missing caption gives a
  // blank button that still has a usable ID.
  snprintf(text, sizeof text, "%s##aspect", caption ? caption : "");
  if (ImGui::Button(text, ImVec2(w, 30))) launcher_model_cycle_aspect(m);
  look_tap((std::string("cycle:") + key + "=" + (caption ? caption : "")).c_str(), true);
  if (d.aspect_experimental) {
    ImGui::SameLine(0, 8);
    ImGui::AlignTextToFramePadding();
    ImGui::TextColored(V4(Th(theme).warn), "EXPERIMENTAL");
    look_tap_text("text:", "EXPERIMENTAL");
  }
  if (!Empty(d.aspect_row_help) && look_hovered_for(kLookHoverNormal)) {
    // The configured help text is shown as given, without translation, unlike the tips written in
    // this code.
    ImGui::SetTooltip("%s", d.aspect_row_help);
    look_tap_text("tooltip:", d.aspect_row_help);
  }
  ImGui::PopID();
}

void draw_render_pipeline_controls(LauncherModel *m, const LauncherTheme *theme) {
  // Called from both row sets without a check there, so the test for the offer has to be here.
  if (!m || !launcher_model_render_pipeline_offered(m)) return;
  OvraneLauncherCSettings &s = m->settings;
  FieldRow(theme, "Render thread", "##render_thread", &s.render_thread,
           "Draws on a separate thread so the game keeps running while a frame renders.\nTurn off if you see "
           "stutter or glitches. Applies at next launch.");
  // Asked after the Render thread box has been handled, so it takes a press in this frame into
  // account. The dependent rows are greyed instead of hidden, and the values stored for them are
  // not cleared.
  ImGui::BeginDisabled(!launcher_model_render_pipeline_children_enabled(m));
  FieldRow(theme, "Present thread", "##present_thread", &s.present_thread,
           "Shows finished frames from another thread so waiting for the display never stalls drawing.\nNeeds "
           "Render thread. Applies at next launch.");
  // Left out when `render_pipeline_option` is set. It must stay inside the disabled block, because
  // it depends on the render thread just as the present thread does.
  if (!m->desc.render_pipeline_option)
    FieldRow(theme, "Smooth motion", "##frame_generation", &s.frame_generation,
             "Adds extra in-between frames up to your display's refresh rate, made from the camera.\nAdds up to one "
             "frame of delay. Needs Render thread. Applies at next launch.");
  ImGui::EndDisabled();
}

// --- The panel ----------------------------------------------------------------------------

void draw_display_controls(LauncherModel *m, const LauncherTheme *theme) {
  if (!m) return;
  eyebrow_tracked(T("DISPLAY"));
  look_tap_text("heading:", "DISPLAY");
  // These rows come before the ordinary ones and do not replace them: control goes on to the
  // checks below.
  if (g_psx_compact_settings) {
    // The package group is a fallback, used only when the model does not offer an internal
    // resolution setting itself.
    if (!launcher_model_internal_resolution_offered(m)) psx_package_group(m, "psx.enhancement.internal-resolution");
    psx_runtime_rows(m, "display", "Picture", nullptr, true);
    // The lookup fills this record, but only its result is used. The PGXP package group is drawn
    // when the runtime settings package has no "pgxp" feature, so the setting is not shown twice.
    OvraneLauncherCModFeature pgxp{};
    if (!psx_feature(m, "psx.runtime.settings", "pgxp", &pgxp)) psx_package_group(m, "psx.enhancement.pgxp");
  }
  // On a PS2 host the fullscreen row is the last one drawn. The early return skips both row sets,
  // so a row added to them will not reach such a host.
  if (is_ps2_host(m)) {
    row_fullscreen(m, theme);
    return;
  }
  // Decided anew on every frame, so a change in what the configuration offers switches the row set
  // without any reset.
  if (BasicSet(m))
    DrawBasic(m, theme);
  else
    DrawExtended(m, theme);
}

extern "C" void panel_video_draw(LauncherModel *m, const LauncherTheme *theme) {
  if (!m) return;
  // The flag is true for the extended display layout or whenever the page is not in two columns.
  // The rows are handed over as a callback and get the same model and theme.
  settings_local::PanelRegion("disp", settings_extended_display(m) || !g_settings_two_col, m, theme, draw_display_controls);
}
