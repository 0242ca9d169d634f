// The settings view's body and the row helpers every settings panel (and
// the mods view's option rows) draws its rows with: labels with their
// built-in tooltips, value-widget widths, the standard window-scale,
// fullscreen, run-ahead and overridden-VSync rows, and the player tab
// strip.  Main thread only, inside an ImGui frame.  Label keys are English
// texts: they are translated when drawn and compared untranslated.
#pragma once

#include "launcher/launcher_cyclers.h"
#include "shell/launcher_look.h"
#include "launcher/launcher_model.h"
#include "theme/launcher_theme.h"

// Two-column decision of the latest settings frame; the Display and Audio
// panels read it in the same frame to choose how their regions size.
extern bool g_settings_two_col;
// Compact two-line rows: label column on the left, value under or beside
// it.  The PlayStation cards set it while they draw shared rows.
extern bool g_psx_compact_settings;
// ImGui frame number of the previous tabbed settings frame (-2 at start).
extern int last_settings_frame;

struct SettingsChoice {
  int value;
  const char *label;
};
extern const SettingsChoice kFullscreenChoices[3];  // Off, Borderless, Exclusive
extern const SettingsChoice kRunAheadChoices[5];    // Off, 1..4 frames
extern const SettingsChoice kScaleChoices[6];       // 1x..6x
extern const SettingsChoice kVsyncChoices[4];       // Off (2), On (1), Adaptive (3), VRR (4)

extern "C" {
// The settings body: the profile's panels in columns, or the PlayStation
// tab bar.
void draw_settings(LauncherModel *model, const LauncherTheme *theme);
}

// The label in text_muted at frame-padding height, then a gap_md space on
// the same line.
void row_label(const char *key, const LauncherTheme *theme);
// The label (with its tooltip), then the cursor where a value widget of
// `value_w` ends at the region's right edge, never nearer than gap_md to
// the label.  Compact layout: a wrapped label column, no tooltip.
void row_label_right(const char *key, const LauncherTheme *theme, float value_w);
// Raises *(float *)widest to the width of the translated label; the shape
// launcher_model_each_cycle_label hands labels to.
void settings_measure_label(const char *label, void *widest);
// A value widget's width for `content_w` of content (plus the frame height
// for a combo's arrow when asked): at least 150, shrunk to the room beside
// the label while that room exceeds 150.  Compact: the value column, at
// most 230.
float settings_fit_w(const char *key, const LauncherTheme *theme, float content_w, bool add_frame_h);
// settings_fit_w over the widest label the cycle can reach (no arrow).
float settings_cycle_w(const LauncherModel *model, const char *key, const LauncherTheme *theme,
                       LauncherCycleFn cycle, LauncherLabelFn label);
// A cycle row: the label and a 30-high button of settings_cycle_w width
// captioned with the current translated label; pressing cycles.  `id` is
// pushed around the button (null: the label key).
void settings_cycle_row(LauncherModel *model, const char *key, const LauncherTheme *theme, LauncherCycleFn cycle,
                        LauncherLabelFn label, const char *id);
// A checkbox row "key" with the box "##name"; true when pressed.
bool settings_checkbox_row(const char *key, const LauncherTheme *theme, const char *box_id, bool *value);

// The standard rows.  The scale and run-ahead rows write their value back
// through the clamping setters on every frame they are drawn.
void row_window_scale(LauncherModel *model, const LauncherTheme *theme);
void row_fullscreen(LauncherModel *model, const LauncherTheme *theme);
void row_run_ahead(LauncherModel *model, const LauncherTheme *theme);
// While a mod feature forces VSync off: a disabled "Off" combo naming the
// mod; true when drawn, false (nothing drawn) otherwise.
bool draw_vsync_overridden_row(LauncherModel *model, const LauncherTheme *theme);

// A strip of up to eight tabs with a dot each (filled where `filled` says,
// hollow without the array), `max_per_row` per row falling back to two
// and then one when the labels do not fit.  `step` moves the active tab
// cyclically and focuses it.  Returns the tab clicked this frame, else
// the (stepped, clamped) active index; 0 for count <= 0.  The look's slots
// in order: tab fill, hovered fill, active fill, active border, label,
// active label, underline, filled dot, hollow dot.
int ovu_tab_rows(const char *id, int count, int active, const char *const *labels, const bool *filled, float width,
                 const OvuPlayerTabsLook &look, int max_per_row, int step);

// Whether the model shows any display offer beyond the basic set's (the
// Display panel then grows with its content).
bool settings_extended_display(const LauncherModel *model);
// Whether the audio panel has rows beyond the 240-high column.
bool settings_tall_audio(const LauncherModel *model);
