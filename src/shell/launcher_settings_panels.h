// The Display and Audio settings panels and the shader preset row: the
// registry draw entries "video" and "audio", their bodies (also drawn by
// the PlayStation settings cards), and the preset list found under
// assets/shaders.  Main thread only, inside an ImGui frame; every row
// edits the model's working settings through the model operations.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "launcher/launcher_model.h"
#include "theme/launcher_theme.h"

extern "C" {
// Registry entries: a bordered region ("disp", "audio") around the body,
// filling the 240-high column unless the panel has more rows to show.
void panel_video_draw(LauncherModel *model, const LauncherTheme *theme);
void panel_audio_draw(LauncherModel *model, const LauncherTheme *theme);
}

// The Display panel's rows: the basic or extended set the descriptor's
// offers select.
void draw_display_controls(LauncherModel *model, const LauncherTheme *theme);
// The aspect cycle row, when an aspect list or mask is offered.
void draw_aspect_row(LauncherModel *model, const LauncherTheme *theme);
// The render/present thread switches, when the pipeline is offered and
// the renderer is OpenGL; the later two are greyed until the first is on.
void draw_render_pipeline_controls(LauncherModel *model, const LauncherTheme *theme);

// --- Shader presets ----------------------------------------------------------------
struct ShaderPresetEntry {
  std::string label;  // "Crt Crt Royale" for crt/crt-royale.glslp
  std::string path;   // full path, forward slashes
  uint64_t dev = 0, ino = 0;  // the file it names (through a link), as the walk found it; 0 unknown
};
// Sorted by label; rebuilt whole by refresh_shader_presets.
extern std::vector<ShaderPresetEntry> g_shader_presets;
// The presets under the root (asset("assets/shaders"), fixed on the first
// call): .glsl and .glslp regular files and links to them, wherever the
// link points, each labelled and kept by its own path under the root,
// skipping any under a component starting with "_" or "."; folder links
// are not followed; a missing root gives an empty list.  The root is
// walked again only when one of the folders of the last walk changed (or
// had changed within 2 s of it, which its timestamps may not tell), so a
// call each frame costs a look at each folder.
void refresh_shader_presets();
// Tests: the walks refresh_shader_presets made so far.
uint64_t shader_presets_walks();
// Whether the stored path names the preset's file, as given or through
// asset(); false for an empty path and on any file-system error.
bool shader_path_matches(const std::string &preset_path, const char *stored);
// The "Shader" row: preset combo, Browse, Folder and Clear.
void draw_shader_row(LauncherModel *model, const LauncherTheme *theme);
// The "Folder" button opens URLs through plat_open_url unless an opener is
// given (null restores it).
typedef void SettingsUrlOpener(const char *url);
void settings_set_url_opener(SettingsUrlOpener *opener);
// Test seam: forgets the presets root, so the next refresh works it out
// again from the current assets folder.
void shader_presets_forget_root();

// --- Audio ---------------------------------------------------------------------------
// The Audio panel's rows.
void draw_audio_controls(LauncherModel *model, const LauncherTheme *theme);
// The low-latency buffer block of the mod catalogue's
// "psx.audio.low-latency" feature; nothing without it.
void draw_audio_buffer_setting(LauncherModel *model, const LauncherTheme *theme);
// A 20..180 ms slider in 5 ms steps with its grade, and "Reset to
// Defaults" (70).  *ms outside the range keeps its number until moved.
// True when *ms changed.
bool draw_audio_buffer_slider(const char *id, int *ms);
