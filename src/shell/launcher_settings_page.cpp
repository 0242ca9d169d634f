// The settings body and its row helpers (see launcher_settings_page.h).
//
// Sections: shared row helpers; the standard rows; the player tab strip;
// the page frame.
#include "shell/launcher_settings_page.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "imgui.h"
#include "imgui_internal.h"
#include "launcher/launcher_cyclers.h"
#include "launcher/launcher_options.h"
#include "shell/launcher_panels.h"
#include "launcher/launcher_pickers.h"
#include "shell/launcher_settings_local.h"
#include "launcher/launcher_model.h"
#include "shell/launcher_settingsb_panels.h"

// Draws the launcher's settings view and supplies the row helpers its panels build on.
// draw_settings either hands the frame to the tab bar of the "psx" profile or decides between one
// and two columns, publishes that choice in g_settings_two_col, and then draws the composed panels
// top to bottom. A value row runs in a fixed order: measure the width while the cursor is still at
// the row's start, place the label, then submit the widget. Edits go straight to the LauncherModel
// through its setters, so apart from the three globals here little is kept between frames.
bool g_settings_two_col = true;
bool g_psx_compact_settings = false;
// Starting at -2 makes the first tabbed frame count as fresh: -2 + 1 is -1, which no ImGui frame
// number equals.
int last_settings_frame = -2;

const SettingsChoice kFullscreenChoices[3] = {{0, "Off"}, {1, "Borderless"}, {2, "Exclusive"}};
// Each entry's index equals its value, and row_run_ahead relies on that to look up its preview, so
// entries must stay in order without gaps.
const SettingsChoice kRunAheadChoices[5] = {
    {0, "Off"}, {1, "1 frame"}, {2, "2 frames"}, {3, "3 frames"}, {4, "4 frames"}};
// Values run one ahead of the index: row_window_scale finds scale 3 at entry 2.
const SettingsChoice kScaleChoices[6] = {{1, "1x"}, {2, "2x"}, {3, "3x"}, {4, "4x"}, {5, "5x"}, {6, "6x"}};
// The values are not in index order, so an entry has to be found by its value. VRR stays last
// because a model that does not allow it measures just the first three entries.
const SettingsChoice kVsyncChoices[4] = {{2, "Off"}, {1, "On"}, {3, "Adaptive"}, {4, "VRR"}};

namespace {

using settings_local::Empty;
using settings_local::T;
using settings_local::Th;
using settings_local::V4;

struct LabelTip {
  const char *key;
  const char *tip;
};
// A key here must match the untranslated row key letter for letter. A row whose label is reworded
// without its entry silently loses its tooltip.
const LabelTip kLabelTips[] = {
    {"Volume", "Adjust output volume without changing game speed."},
    {"Sample rate", "Choose the host audio output sample rate; game speed is unchanged."},
    {"High-quality SPU", "Enhanced audio processing where supported; audible differences can be subtle."},
    {"VSync",
     "Synchronize presentation with the display to reduce tearing. This does not increase game simulation speed."},
    {"Renderer", "Choose the graphics backend. OpenGL is needed for external texture replacements."},
    {"Internal resolution",
     "Choose the resolution used to draw the game; higher settings require more GPU work."},
    {"Dynamic resolution", "Allow internal resolution to decrease when the GPU cannot keep up."},
    {"Lowest resolution", "Lowest resolution permitted by dynamic resolution."},
    {"Antialiasing", "Smooth polygon edges; higher quality can require more GPU work."},
    {"FMV filtering", "Choose how original video frames are scaled. This does not add video detail."},
    {"Language", "Select the launcher interface language. The game's own language may be selected separately."},
};

// Compares with strcmp, so the key must not be null; row_label_right turns a null key into an
// empty string before it calls this.
const char *LabelTipFor(const char *key) {
  for (const LabelTip &t : kLabelTips)
    if (strcmp(t.key, key) == 0) return t.tip;
  return nullptr;
}

// Measures the translated labels in the current font, so the width follows a language change on
// the next frame. Callers pass the result to settings_fit_w, which adds the padding and the arrow.
float WidestChoice(const SettingsChoice *choices, int count) {
  float w = 0;
  for (int i = 0; i < count; ++i) w = std::max(w, ImGui::CalcTextSize(T(choices[i].label)).x);
  return w;
}

// The text goes through "%s" so that a percent sign in a translation is shown rather than read as
// a format.
void Tooltip(const char *text) {
  ImGui::SetTooltip("%s", text);
  look_tap_text("tooltip:", text);
}

}  // namespace

namespace settings_local {

// The fallback is filled once, on the first call that finds neither a given nor an active theme.
// g_th is tested again on every call, so an active theme set later takes over. The fallback is
// static, which keeps the returned reference valid after the call.
const LauncherTheme &Th(const LauncherTheme *theme) {
  static LauncherTheme fallback;
  static bool made = false;
  if (theme) return *theme;
  if (g_th) return *g_th;
  if (!made) {
    launcher_theme_for_game(&fallback, nullptr);
    made = true;
  }
  return fallback;
}

void FolderBrowseRow(LauncherModel *m, const LauncherTheme *theme, const char *folder, const char *unset,
                     const char *title, const char *tap, const char *setting,
                     void (*store)(LauncherModel *, const char *)) {
  const LauncherTheme &t = Th(theme);
  ImGui::SameLine(0, 14);
  // Keeps room for the 78 px button and one small gap: with 400 px left and a gap of 8 the path
  // gets 314 px. The floor of 50 keeps the width positive in a very narrow panel.
  float width = std::max(50.0f, ImGui::GetContentRegionAvail().x - 78 - t.gap_sm);
  char shown[512];
  elide_left(Empty(folder) ? T(unset) : folder, width, shown, sizeof shown);
  ImGui::AlignTextToFramePadding();
  ImGui::TextColored(V4(t.text_muted), "%s", shown);
  look_tap_text("text:", shown);
  ImGui::SameLine();
  // Moves the cursor so that the button ends at the right edge. The lower bound of zero stops it
  // from sliding left over the path when less than 78 px remain.
  ImGui::SetCursorPosX(ImGui::GetCursorPosX() + std::max(0.0f, ImGui::GetContentRegionAvail().x - 78));
  // The callback copies the two pointers instead of referring to this function's locals, so it
  // does not depend on this call still running. The model has to outlive the pick. A null path is
  // the cancelled case.
  if (ImGui::Button(T("Browse"), ImVec2(78, 30)))
    ui_pick_folder(m, title, [m, store](const char *path) {
      if (path) store(m, path);
    });
  look_tap(tap, true);
  PathNotice(m, theme, setting);
}

void PathNotice(LauncherModel *m, const LauncherTheme *theme, const char *setting) {
  const char *notice = launcher_model_path_notice(m, setting);
  if (!notice) return;
  ImGui::PushStyleColor(ImGuiCol_Text, V4(Th(theme).warn));
  ImGui::TextWrapped("%s", notice);
  ImGui::PopStyleColor();
  look_tap_text("warn:", notice);
}

void PanelRegion(const char *name, bool grow, LauncherModel *m, const LauncherTheme *theme,
                 void (*body)(LauncherModel *, const LauncherTheme *)) {
  if (grow) {
    begin_auto_container(name, 0, true, 0);
    body(m, theme);
    end_auto_container();
  } else {
    // The result of BeginChild is not tested because ImGui wants EndChild in either case; body
    // therefore runs even when the region is clipped.
    ImGui::BeginChild(name, ImVec2(0, 0), true, ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoScrollWithMouse);
    body(m, theme);
    ImGui::EndChild();
  }
}

}  // namespace settings_local

// --- Shared row helpers -------------------------------------------------------------

void row_label(const char *key, const LauncherTheme *theme) {
  const LauncherTheme &t = Th(theme);
  ImGui::AlignTextToFramePadding();
  ImGui::TextColored(V4(t.text_muted), "%s", T(key));
  look_tap_text("row:", key);
  ImGui::SameLine(0, t.gap_md);
}

void row_label_right(const char *key, const LauncherTheme *theme, float value_w) {
  const LauncherTheme &t = Th(theme);
  if (!key) key = "";
  if (g_psx_compact_settings) {
    ImVec2 pos = ImGui::GetCursorPos();
    // The label column takes 48% of the row, at most 190 px: 144 of 300, but 190 of 500.
    // settings_fit_w repeats this formula to size the value column, so the two must change
    // together.
    float label_w = std::min(0.48f * ImGui::GetContentRegionAvail().x, 190.0f);
    ImGui::PushTextWrapPos(pos.x + label_w - t.gap_sm);
    ImGui::TextColored(V4(t.text_muted), "%s", T(key));
    ImGui::PopTextWrapPos();
    look_tap_text("row:", key);
    // Returns to the top of the row, since a wrapped label may have moved the cursor down several
    // lines. The value then starts level with the label's first line.
    ImGui::SetCursorPos(ImVec2(pos.x + label_w, pos.y));
    return;
  }
  ImGui::AlignTextToFramePadding();
  ImGui::TextColored(V4(t.text_muted), "%s", T(key));
  look_tap_text("row:", key);
  if (ImGui::IsItemHovered()) {
    const char *tip = LabelTipFor(key);
    if (tip) Tooltip(T(tip));
  }
  // Zero spacing puts the cursor at the label's end, so the width read next is what really
  // remains. With 400 px remaining and a 150 px value the cursor moves on by 250 and the value
  // ends at the edge. With 120 remaining the room is negative, gap_md is used instead, and the
  // value runs past the edge.
  ImGui::SameLine(0, 0);
  float room = ImGui::GetContentRegionAvail().x - value_w;
  ImGui::SetCursorPosX(ImGui::GetCursorPosX() + std::max(t.gap_md, room));
}

void settings_measure_label(const char *label, void *widest) {
  if (!widest) return;
  float *w = static_cast<float *>(widest);
  *w = std::max(*w, ImGui::CalcTextSize(T(label)).x);
}

// Call this before the row's label is drawn: it takes the available width as that of the whole row
// and subtracts the label itself.
float settings_fit_w(const char *key, const LauncherTheme *theme, float content_w, bool add_frame_h) {
  float avail = ImGui::GetContentRegionAvail().x;
  // A 300 px row leaves 156 px beside its label column; a 600 px row leaves 410, which is cut to
  // 230.
  if (g_psx_compact_settings) return std::min(avail - std::min(0.48f * avail, 190.0f), 230.0f);
  float w = content_w + 2 * ImGui::GetStyle().FramePadding.x;
  if (add_frame_h) w += ImGui::GetFrameHeight();
  w = std::max(w, 150.0f);
  float room = avail - ImGui::CalcTextSize(T(key)).x - Th(theme).gap_md;
  // For example, 276 px of padded content in a 400 px row with a 120 px label and a gap of 12
  // shrinks to the 268 px of room. If the room were 130, the result would be 150 and the widget
  // would overrun the row rather than become too small to use.
  if (w > room) return room > 150 ? room : 150;
  return w;
}

float settings_cycle_w(const LauncherModel *model, const char *key, const LauncherTheme *theme,
                       LauncherCycleFn cycle, LauncherLabelFn label) {
  float widest = 0;
  // Measuring the labels of the whole cycle, not just the current one, keeps the button from
  // changing width as the value is cycled.
  launcher_model_each_cycle_label(model, cycle, label, settings_measure_label, &widest);
  return settings_fit_w(key, theme, widest, false);
}

void settings_cycle_row(LauncherModel *model, const char *key, const LauncherTheme *theme, LauncherCycleFn cycle,
                        LauncherLabelFn label, const char *id) {
  float w = settings_cycle_w(model, key, theme, cycle, label);
  row_label_right(key, theme, w);
  ImGui::PushID(id ? id : key);
  // The caption is read before the press is handled, so a new value appears on the button from the
  // next frame.
  const char *caption = label ? label(model) : "";
  char text[192];
  // ImGui hides what follows "##" but counts it in the ID, so the button has a usable ID even with
  // an empty caption. Text beyond 191 bytes is cut off.
  snprintf(text, sizeof text, "%s##cycle", T(caption));
  if (ImGui::Button(text, ImVec2(w, 30)) && cycle) cycle(model);
  // Reads the disabled state from the item's own flags, because a caller may have wrapped the
  // whole row in BeginDisabled.
  look_tap((std::string("cycle:") + (key ? key : "") + "=" + (caption ? caption : "")).c_str(),
           !(ImGui::GetItemFlags() & ImGuiItemFlags_Disabled));
  ImGui::PopID();
}

bool settings_checkbox_row(const char *key, const LauncherTheme *theme, const char *box_id, bool *value) {
  row_label_right(key, theme, ImGui::GetFrameHeight());
  // ImGui has already flipped *value when this returns true, so the tap below reports the new
  // state.
  bool pressed = ImGui::Checkbox(box_id, value);
  look_tap((std::string("checkbox:") + (key ? key : "") + (*value ? "=on" : "=off")).c_str(),
           !(ImGui::GetItemFlags() & ImGuiItemFlags_Disabled));
  return pressed;
}

// --- The standard rows ------------------------------------------------------------------

void row_window_scale(LauncherModel *model, const LauncherTheme *theme) {
  if (!model) return;
  int stored = model->settings.window_scale;
  // Any fullscreen mode greys the row out, yet the stored scale is still passed to the setter at
  // the end.
  bool disabled = model->settings.fullscreen != 0;
  ImGui::BeginDisabled(disabled);
  float w = settings_fit_w("Window scale", theme, WidestChoice(kScaleChoices, 6), true);
  row_label_right("Window scale", theme, w);
  // Values below 2 preview as "1x", 2 to 6 use entry stored - 1, and larger ones show blank on the
  // frame that finds them.
  const char *preview = stored < 2 ? "1x" : stored <= 6 ? kScaleChoices[stored - 1].label : "";
  // Zero and negative values become 1 here, which also marks "1x" as selected in the list. A value
  // above 6 is passed on as it is and left to the setter.
  int chosen = stored <= 0 ? 1 : stored;
  ImGui::SetNextItemWidth(w);
  if (ImGui::BeginCombo("##window_scale", T(preview))) {
    for (const SettingsChoice &c : kScaleChoices)
      if (ImGui::Selectable(T(c.label), c.value == chosen)) chosen = c.value;
    ImGui::EndCombo();
  }
  look_tap((std::string("combo:Window scale=") + preview).c_str(), !disabled);
  ImGui::EndDisabled();
  if (look_hovered_for(kLookHoverNormal)) Tooltip(T("Window scale applies to windowed mode only."));
  // Written back every frame so an out-of-range stored value is clamped
  // as soon as the row shows.
  launcher_model_set_scale(model, chosen);
}

// Unlike the scale and run-ahead rows, this one calls its setter only when an entry is clicked.
// The preview text comes from the model rather than from the choice table.
void row_fullscreen(LauncherModel *model, const LauncherTheme *theme) {
  if (!model) return;
  float w = settings_fit_w("Fullscreen", theme, WidestChoice(kFullscreenChoices, 3), true);
  row_label_right("Fullscreen", theme, w);
  ImGui::SetNextItemWidth(w);
  const char *preview = launcher_model_fullscreen_label(model);
  if (ImGui::BeginCombo("##fullscreen", T(preview))) {
    for (const SettingsChoice &c : kFullscreenChoices)
      if (ImGui::Selectable(T(c.label), c.value == model->settings.fullscreen))
        launcher_model_set_fullscreen(model, c.value);
    ImGui::EndCombo();
  }
  look_tap((std::string("combo:Fullscreen=") + (preview ? preview : "")).c_str(), true);
}

void row_run_ahead(LauncherModel *model, const LauncherTheme *theme) {
  if (!model) return;
  int stored = model->settings.run_ahead;
  float w = settings_fit_w("Run-ahead", theme, WidestChoice(kRunAheadChoices, 5), true);
  row_label_right("Run-ahead", theme, w);
  // The range check guards the array index. A stored value outside 0 to 4 gives a blank preview
  // but still reaches the setter below.
  const char *preview = stored >= 0 && stored <= 4 ? kRunAheadChoices[stored].label : "";
  int chosen = stored;
  ImGui::SetNextItemWidth(w);
  if (ImGui::BeginCombo("##run_ahead", T(preview))) {
    for (const SettingsChoice &c : kRunAheadChoices)
      if (ImGui::Selectable(T(c.label), c.value == stored)) chosen = c.value;
    ImGui::EndCombo();
  }
  look_tap((std::string("combo:Run-ahead=") + preview).c_str(), true);
  if (look_hovered_for(kLookHoverNormal))
    Tooltip(T("Emulate ahead and show a frame from the future, so\nthe game's own input lag is hidden. Each frame of "
              "depth\ncosts one extra emulated frame -- start at 1.\n\nLocal only: the runtime turns it off during "
              "netplay,\nwhere a peer's input cannot be predicted."));
  launcher_model_set_run_ahead(model, chosen);
}

bool draw_vsync_overridden_row(LauncherModel *model, const LauncherTheme *theme) {
  const char *by = launcher_model_vsync_forced_off_by(model);
  if (Empty(by)) return false;
  // The width is measured over the choices the model allows, not over "Off" alone, so the disabled
  // combo is sized for the same list of labels.
  int count = model->desc.vrr_allowed ? 4 : 3;
  float w = settings_fit_w("VSync", theme, WidestChoice(kVsyncChoices, count), true);
  row_label_right("VSync", theme, w);
  ImGui::BeginDisabled(true);
  ImGui::SetNextItemWidth(w);
  // EndCombo may be called only when BeginCombo returned true. The body is empty because there is
  // nothing to choose while the override lasts.
  if (ImGui::BeginCombo("##vsync_overridden", T("Off"))) ImGui::EndCombo();
  look_tap("combo:VSync=Off", false);
  ImGui::EndDisabled();
  // A wrap position of 0 means the region's right edge, so a long mod name continues on the next
  // line instead of being clipped.
  ImGui::PushTextWrapPos(0);
  ImGui::TextColored(V4(Th(theme).text_muted), "%s %s", T("Off while this mod is on:"), by);
  ImGui::PopTextWrapPos();
  look_tap_text("text:", (std::string(T("Off while this mod is on:")) + " " + by).c_str());
  return true;
}

// --- The player tab strip -----------------------------------------------------------------

int ovu_tab_rows(const char *id, int count, int active, const char *const *labels, const bool *filled, float width,
                 const OvuPlayerTabsLook &look, int max_per_row, int step) {
  if (count <= 0) return 0;
  // Entries past the eighth are ignored. When given, labels and filled must hold at least this
  // many elements.
  int n = std::min(count, 8);
  active = std::clamp(active, 0, n - 1);
  bool focus = step != 0;
  // Adding n a second time corrects C++'s negative remainder. With four tabs, active 3 and step 1
  // gives 0; active 0 and step -6 gives -2, then 2.
  if (step) active = ((n + active + step) % n + n) % n;

  auto label_at = [&](int i) { return labels && labels[i] ? labels[i] : ""; };
  float min_w = 0;
  for (int i = 0; i < n; ++i) min_w = std::max(min_w, ImGui::CalcTextSize(label_at(i)).x);
  // At this minimum width, 16 px go to the dot and its gap, and 8 px stay free on each side of the
  // dot and label.
  min_w += 32;

  int k = std::clamp(max_per_row, 1, n);
  // With width 400, gap 8 and four per row a tab is 94 px wide. If the widest label needs 120, the
  // strip drops to two per row at 196 px; if it needs 200, to one per row at 400. Nothing is
  // checked after that, so a still longer label overflows its tab.
  float u = (width - float(k - 1) * look.gap) / float(k);
  if (u < min_w && k > 2) {
    k = 2;
    u = (width - look.gap) / 2;
  }
  if (u < min_w && k > 1) {
    k = 1;
    u = width;
  }

  int result = active;
  ImGui::PushID(id ? id : "");
  ImDrawList *dl = ImGui::GetWindowDrawList();
  float spacing_y = ImGui::GetStyle().ItemSpacing.y;
  for (int i = 0; i < n; ++i) {
    if (i > 0) {
      if (i % k != 0) {
        ImGui::SameLine(0, look.gap);
      } else {
        // ImGui has already added its own item spacing below the previous row; replacing it with
        // look.gap makes the vertical gaps equal the horizontal ones.
        ImGui::SetCursorPosY(ImGui::GetCursorPosY() - spacing_y + look.gap);
      }
    }
    ImGui::PushID(i);
    // The button supplies just the hit area, and the tab is painted over its rectangle afterwards.
    // A click changes the result alone: the highlight moves once the caller passes that index back
    // in as active.
    if (ImGui::InvisibleButton("##tab", ImVec2(u, look.tab_height))) result = i;
    // SetFocusID has to follow the button it names directly, as it uses the last item's ID. It
    // runs only on a step, so that ordinary frames do not take focus from other widgets.
    if (focus && i == active) ImGui::SetFocusID(ImGui::GetItemID(), ImGui::GetCurrentWindow());
    look_tap((std::string("tab:") + label_at(i)).c_str(), true);
    ImVec2 a = ImGui::GetItemRectMin(), b = ImGui::GetItemRectMax();
    float r = look.rounding;
    if (i == active) {
      dl->AddRectFilled(a, b, look.panel, r);
      dl->AddRect(a, b, look.border, r, 0, 1.0f);
      dl->AddRectFilled(ImVec2(a.x + r, b.y - 3), ImVec2(b.x - r, b.y), look.accent, 1.5f);
    } else {
      dl->AddRectFilled(a, b, ImGui::IsItemHovered() ? look.control_hovered : look.control, r);
    }
    const char *text = label_at(i);
    ImVec2 ts = ImGui::CalcTextSize(text);
    float block_w = ts.x + 16;
    // Centres dot and label as one block: in a 120 px tab a 60 px label makes a 76 px block
    // starting 22 px in. The dot covers the first 10 px and the text starts at 16.
    float left = a.x + (u - block_w) / 2;
    ImVec2 dot(left + 5, (a.y + b.y) / 2);
    if (filled && filled[i])
      dl->AddCircleFilled(dot, 5, look.good);
    else
      dl->AddCircle(dot, 5, look.text_muted2, 0, 1.5f);
    dl->AddText(ImVec2(left + 16, a.y + (look.tab_height - ImGui::GetTextLineHeight()) / 2),
                i == active ? look.text : look.text_muted, text);
    ImGui::PopID();
  }
  ImGui::PopID();
  return result;
}

// --- The page frame ---------------------------------------------------------------------------

bool settings_extended_display(const LauncherModel *m) {
  if (!m) return false;
  const OvraneLauncherCConfig &d = m->desc;
  // One offer is enough. A new display row needs its offer added here, or in two columns the
  // Display region may stay at its fixed 240 height.
  return d.window_size_offered || launcher_model_renderer_offered(m) || d.supersampling_offered ||
         d.automatic_quality_offered || d.antialiasing_offered || d.texture_filter_offered ||
         d.screen_model_offered || d.scanlines_offered || d.fmv_filter_offered || d.frame_interpolation_offered ||
         d.skip_fmv_offered || d.rewind_offered || (d.aspect_labels && d.aspect_label_count > 0) ||
         d.aspect_mask != 0 || d.shader_offered || d.scaling_filter_offered || d.affine_smoothing_offered ||
         d.frame_blend_offered || d.vsync_offered || d.run_ahead_offered || d.display_layout_count > 0 ||
         d.integer_scale_offered || d.hd_pack_offered;
}

bool settings_tall_audio(const LauncherModel *m) {
  return m && (m->desc.spu_hq_offered || m->desc.language_count > 0 || m->desc.audio_device_count > 0);
}

namespace {

void DrawPanel(const LauncherPanel *p, LauncherModel *m, const LauncherTheme *theme) {
  if (p && p->draw) p->draw(m, theme);
}

// These are the panels draw_settings looks up and places by name. Its loops over the profile's
// list skip them, so that none is drawn a second time as a right-column panel.
bool IsFixedId(const char *id) {
  return strcmp(id, "video") == 0 || strcmp(id, "audio") == 0 || strcmp(id, "hotkeys") == 0;
}

void DrawPsxTabs(LauncherModel *m, const LauncherTheme *theme) {
  int frame = ImGui::GetFrameCount();
  // Leaving here does not update last_settings_frame, so the next frame that does show the bar
  // counts as fresh.
  if (!ImGui::BeginTabBar("Settings tabs")) return;
  // Coming back to the view (no call on the previous frame) starts on
  // the first page again.
  bool fresh = last_settings_frame + 1 != frame;
  // The selection is forced for one frame only, which leaves the user free to switch tabs. If the
  // last frame drawn was 100, frame 101 is a continuation, while frame 250 selects this tab again.
  if (ImGui::BeginTabItem(T("General"), nullptr, fresh ? ImGuiTabItemFlags_SetSelected : 0)) {
    draw_psx_settings_page(m, theme, 0);
    ImGui::EndTabItem();
  }
  if (ImGui::BeginTabItem(T("Display"))) {
    draw_psx_settings_page(m, theme, 1);
    ImGui::EndTabItem();
  }
  if (psx_has_pgxp_page(m) && ImGui::BeginTabItem(T("PGXP"))) {
    draw_psx_settings_page(m, theme, 2);
    ImGui::EndTabItem();
  }
  if (ImGui::BeginTabItem(T("Hotkeys"))) {
    panel_hotkeys_draw(m, theme);
    ImGui::EndTabItem();
  }
  // Must come after the fresh test above, which needs the previous value.
  last_settings_frame = frame;
  ImGui::EndTabBar();
}

// Opens a column region: fixed 240 high, or as tall as its content.
void OpenColumn(const char *name, float width, bool fixed) {
  if (fixed)
    begin_container(name, ImVec2(width, 240), false, 0);
  else
    begin_auto_container(name, width, false, 0);
}
// Must get the same flag as the matching OpenColumn, because the two kinds of region are closed by
// different calls.
void CloseColumn(bool fixed) {
  if (fixed)
    ImGui::EndChild();
  else
    end_auto_container();
}

}  // namespace

extern "C" void draw_settings(LauncherModel *m, const LauncherTheme *theme) {
  if (!m) return;
  const LauncherTheme &t = Th(theme);
  const LauncherSystemProfile *profile = m->profile;
  if (profile && profile->id && strcmp(profile->id, "psx") == 0) {
    DrawPsxTabs(m, &t);
    return;
  }
  const float G = t.gap_md;
  float avail = ImGui::GetContentRegionAvail().x;
  float half = (avail - G) * 0.5f;
  // Each column must hold this label, a value widget of the 150 px minimum and three gaps. With a
  // 190 px label and gaps of 12 that is 376: 800 px of width gives halves of 394 and two columns,
  // 740 gives 364 and one.
  float need = ImGui::CalcTextSize("Affine background smoothing").x + 150 + 3 * G;
  bool two = half >= need;
  // Set before any panel is drawn, since the panels read it during this same frame.
  g_settings_two_col = two;
  float W = two ? half : avail;
  bool extended = settings_extended_display(m);
  bool tall = settings_tall_audio(m);

  const char *const *list = profile ? profile->settings_panels : nullptr;
  const LauncherPanel *video = find_composed(list, "video", m);
  const LauncherPanel *audio = find_composed(list, "audio", m);
  const LauncherPanel *hotkeys = find_composed(list, "hotkeys", m);
  float left = ImGui::GetCursorScreenPos().x;
  float video_bottom = 0;

  if (video) {
    bool fixed = two && !extended;
    OpenColumn("set_l", W, fixed);
    DrawPanel(video, m, &t);
    CloseColumn(fixed);
    // Has to be read right after the column closes, while the closed region is still ImGui's last
    // item.
    video_bottom = ImGui::GetItemRectMax().y;
  }
  if (audio) {
    if (video) {
      if (two)
        ImGui::SameLine(0, G);
      else
        ImGui::SetCursorScreenPos(ImVec2(left, video_bottom + G));
    }
    // The extra panels below line up with this x. In a single column it is simply the left edge.
    float right_x = ImGui::GetCursorScreenPos().x;
    bool fixed = two && !tall;
    OpenColumn("set_r", W, fixed);
    DrawPanel(audio, m, &t);
    CloseColumn(fixed);
    float bottom = ImGui::GetItemRectMax().y;
    bool stacked = false;
    // The list ends at a null pointer and may itself be null. Empty names are passed over, and so
    // are names find_composed has no panel for.
    for (const char *const *p = list; p && *p; ++p) {
      if (!(*p)[0] || IsFixedId(*p)) continue;
      const LauncherPanel *panel = find_composed(list, *p, m);
      if (!panel || panel->column != kPanelRight) continue;
      ImGui::SetCursorScreenPos(ImVec2(right_x, bottom + G));
      char name[48];
      // The panel's id goes into the region name so that each stacked region has its own ImGui ID.
      snprintf(name, sizeof name, "set_r_%s", *p);
      begin_auto_container(name, W, false, 0);
      DrawPanel(panel, m, &t);
      end_auto_container();
      bottom = ImGui::GetItemRectMax().y;
      stacked = true;
    }
    // The manual placement above left the cursor under the right column, so the next panel is
    // moved back to the left edge, below the taller side. Bottoms of 500 and 620 with a gap of 12
    // put it at 632.
    if (stacked) ImGui::SetCursorScreenPos(ImVec2(left, std::max(video_bottom, bottom) + G));
  } else {
    // Without an audio panel there is no right column to stack under, so these panels are drawn
    // straight into the parent region in list order.
    for (const char *const *p = list; p && *p; ++p) {
      if (!(*p)[0] || IsFixedId(*p)) continue;
      const LauncherPanel *panel = find_composed(list, *p, m);
      if (panel && panel->column == kPanelRight) DrawPanel(panel, m, &t);
    }
  }
  if (hotkeys) DrawPanel(hotkeys, m, &t);
}
