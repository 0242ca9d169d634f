// Cyclers, toggles, setters and labels of the settings rows (see
// launcher_cyclers.h).
//
// Map: helpers; audio, window and picture cyclers; display (aspect, view
// mode); renderer and shader; labels; queries; the label walk; seat swap.
#include <cstdio>
#include <cstring>

#include "launcher/launcher_cyclers.h"
#include "launcher/launcher_import.h"
#include "launcher/launcher_local.h"

namespace {

using launcher_local::Copy;

// The lower bound is tested first and hi must not be below lo: Clamp(5, 0, -1) gives -1. Callers
// that clamp an index to count - 1 therefore check that the count is above zero beforehand.
int Clamp(int v, int lo, int hi) { return v < lo ? lo : v > hi ? hi : v; }

// The position of v in list, or -1.
int IndexOf(int v, const int *list, int n) {
  // A value listed twice is found at its first place. Next builds on this, so a list passed to it
  // needs distinct values: with {2, 2, 4}, stepping from 2 would give 2 again and never reach 4.
  for (int i = 0; i < n; ++i)
    if (list[i] == v) return i;
  return -1;
}

// The entry after v in a wrapping list; `other` for a value not listed.
int Next(int v, const int *list, int n, int other) {
  // An empty list finds nothing and yields `other`, so the modulo below never sees a zero n. With
  // {0, 2, 4, 8}, 4 steps to 8, 8 wraps to 0, and an unlisted 3 becomes `other`.
  int at = IndexOf(v, list, n);
  return at < 0 ? other : list[(at + 1) % n];
}

// Besides inverting, this normalizes: a stored 5 counts as on and becomes 0, and the next flip
// gives exactly 1.
void Flip(int32_t &flag) { flag = !flag; }

// Turns a null entry in a host's label list into an empty string, so label functions that pass
// their result through here never hand out null.
const char *Text(const char *s) { return s ? s : ""; }

// The formatted text in a caller's static buffer.
template <size_t N>
const char *Format(char (&buf)[N], const char *format, int value) {
  // The returned pointer is the caller's static array, so the text lasts only until the same label
  // function runs again. Code that keeps a label must copy it, as launcher_model_each_cycle_label
  // does. snprintf cuts a text longer than N - 1 characters and still terminates it.
  snprintf(buf, N, format, value);
  return buf;
}

// Without a profile, or with a count of zero or less, this falls back to 4, the length of
// kScreenKindNames. The result is at least 1, so it can serve as a modulus and as the upper bound
// of a clamp.
int ScreenKinds(const LauncherModel *m) {
  int n = m->profile ? m->profile->screen_kind_count : 0;
  return n > 0 ? n : 4;
}

// Both the offer and the stored flag are needed: a flag left set in settings has no effect where
// the host does not offer the adaptive view.
bool AdaptiveOn(const LauncherModel *m) { return m->desc.adaptive_view_offered && m->settings.adaptive_view; }

// Decides whether the id string or the index names the renderer. The null list and the zero count
// are both ruled out here, so code behind this check may index renderer_ids below renderer_count.
bool HasIds(const LauncherModel *m) { return m->desc.renderer_ids && m->desc.renderer_count > 0; }

// The mask's choices in the 4:3 -> 16:9 -> 21:9 order: 4:3 always.
bool MaskAllows(const LauncherModel *m, int kind) { return kind == 0 || (m->desc.aspect_mask & (1 << kind)); }

// The next choice after `from` that the mask allows, or -1 past 21:9.
int NextMasked(const LauncherModel *m, int from) {
  // With only bit 2 set in the mask, going from 0 skips 1 and returns 2; from 2 the loop does not
  // run and the result is -1. Callers choose what follows the end: wrapping to 4:3 or moving on to
  // the adaptive view.
  for (int k = from + 1; k <= 2; ++k)
    if (MaskAllows(m, k)) return k;
  return -1;
}

// Writes only the id text; callers set renderer_index themselves and must keep the two in step. An
// index off the list, such as the -1 passed on purpose by launcher_model_set_shader_path, or a
// model without ids stores an empty id.
void SetRendererId(LauncherModel *m, int index) {
  const char *id = HasIds(m) && index >= 0 && index < m->desc.renderer_count ? m->desc.renderer_ids[index] : "";
  Copy(m->settings.renderer, id);
}

// Ordered by rising rate because launcher_model_cycle_interp_fps offers a prefix of it, with
// refresh_class as the prefix length. 0 stands for the display's own refresh rate, as its label
// shows.
const int kInterpFpsTable[] = {0, 90, 120, 144, 165, 240, 360};
const char *const kScreenKindNames[] = {"Raw", "CRT", "Composite", "Trinitron"};
const char *const kAspectLabels[] = {"4:3 (Native)", "16:9 (Widescreen)", "21:9 (Ultrawide)"};

}  // namespace

extern "C" {

// ---------------------------------------------------------------------------
// Audio, window and picture
// ---------------------------------------------------------------------------
void launcher_model_cycle_freq(LauncherModel *m) {
  // The order here is the cycling order, not a numeric one: 48000 goes to 32040, which wraps to
  // 32000. An unlisted rate restarts at 32000.
  static const int kRates[] = {32000, 44100, 48000, 32040};
  if (m) m->settings.audio_freq = Next(m->settings.audio_freq, kRates, 4, 32000);
}

void launcher_model_volume_delta(LauncherModel *m, int delta) {
  if (!m) return;
  // The sum is made in 64 bits so that an extreme delta cannot overflow before the clamp. A volume
  // of 95 with a delta of 10 ends at 100.
  long long v = static_cast<long long>(m->settings.volume) + delta;
  m->settings.volume = v < 0 ? 0 : v > 100 ? 100 : static_cast<int>(v);
}

void launcher_model_cycle_window_size(LauncherModel *m) {
  static const int kWidths[] = {960, 1280, 1600, 1920};
  if (m) m->settings.window_size_preset = Next(m->settings.window_size_preset, kWidths, 4, 1280);
}

void launcher_model_cycle_supersampling(LauncherModel *m) {
  if (!m) return;
  int v = m->settings.supersampling;
  // Runs 1, 2, 3, 4 and back to 1. Zero and negative values are shown as "1x" by the label, so the
  // step from them goes to 2 and the shown text changes.
  m->settings.supersampling = v <= 0 ? 2 : v >= 4 ? 1 : v + 1;
}

void launcher_model_cycle_aa(LauncherModel *m) {
  static const int kLevels[] = {0, 2, 4, 8};
  if (m) m->settings.antialiasing = Next(m->settings.antialiasing, kLevels, 4, 0);
}

void launcher_model_toggle_texture_filter(LauncherModel *m) {
  if (!m) return;
  // The host's value list wins when it has one, with its first value as the restart for an
  // unlisted setting. Without a list the setting is a plain 0/1 switch, where a nonzero value
  // counts as on and goes to 0.
  const OvraneLauncherCConfig &d = m->desc;
  int32_t &v = m->settings.texture_filter;
  if (d.texture_filter_values && d.texture_filter_count > 0)
    v = Next(v, d.texture_filter_values, d.texture_filter_count, d.texture_filter_values[0]);
  else
    v = v == 0 ? 1 : 0;
}

void launcher_model_cycle_fmv_filter(LauncherModel *m) {
  if (!m || !m->desc.fmv_filter_offered) return;
  int v = m->settings.fmv_filter;
  // Runs 1, 2, 3, 4 and back to 1. A value outside that range is labelled "Bicubic" just like 4,
  // so it also steps to 1, "Nearest".
  m->settings.fmv_filter = v >= 1 && v <= 3 ? v + 1 : 1;
}

void launcher_model_cycle_screen_kind(LauncherModel *m) {
  if (!m) return;
  int v = m->settings.screen_kind;
  m->settings.screen_kind = v < 0 ? 1 : (v + 1) % ScreenKinds(m);
}

void launcher_model_set_screen_kind(LauncherModel *m, int kind) {
  if (m && m->desc.screen_model_offered) m->settings.screen_kind = Clamp(kind, 0, ScreenKinds(m) - 1);
}

void launcher_model_toggle_scanlines(LauncherModel *m) {
  if (!m || !m->desc.scanlines_offered) return;
  Flip(m->settings.scanlines);
  // A strength of 0 means none has been chosen yet. Turning scanlines on then stores 50, the same
  // figure launcher_model_scanline_strength_pct reports for an unset strength; a strength already
  // chosen survives switching off and on.
  if (m->settings.scanlines && m->settings.scanline_strength == 0) m->settings.scanline_strength = 50;
}

void launcher_model_set_scanline_strength_pct(LauncherModel *m, int pct) {
  // The lower bound is 1, not 0, because 0 is kept to mean "not set" and would be replaced by 50
  // at the next switch-on.
  if (m && m->desc.scanlines_offered) m->settings.scanline_strength = Clamp(pct, 1, 100);
}

void launcher_model_toggle_frame_interp(LauncherModel *m) {
  if (m) m->settings.frame_interpolation = !m->settings.frame_interpolation;
}

void launcher_model_cycle_interp_fps(LauncherModel *m) {
  // Below class 2 the prefix would hold at most the entry 0, leaving nothing to cycle; Next could
  // then also return its fallback 90, which that prefix does not contain.
  if (!m || m->refresh_class < 2) return;
  // The cap at 7 is the table's length and keeps Next inside it. Class 3 allows 0, 90 and 120: 120
  // wraps to 0, and a stored 144, now outside the prefix, becomes 90.
  int allowed = m->refresh_class > 7 ? 7 : m->refresh_class;
  m->settings.interpolation_fps = Next(m->settings.interpolation_fps, kInterpFpsTable, allowed, 90);
}

void launcher_model_toggle_spu_hq(LauncherModel *m) {
  if (m) Flip(m->settings.spu_hq);
}

void launcher_model_toggle_rewind_enabled(LauncherModel *m) {
  if (m && m->desc.rewind_offered) Flip(m->settings.rewind_enabled);
}

void launcher_model_cycle_rewind_depth(LauncherModel *m) {
  static const int kDepths[] = {50, 100, 150, 200};
  if (m && m->desc.rewind_offered) m->settings.rewind_depth = Next(m->settings.rewind_depth, kDepths, 4, 100);
}

void launcher_model_cycle_rewind_interval(LauncherModel *m) {
  static const int kIntervals[] = {1, 4, 8, 12, 15, 30};
  if (m && m->desc.rewind_offered)
    m->settings.rewind_interval = Next(m->settings.rewind_interval, kIntervals, 6, 30);
}

void launcher_model_cycle_vsync(LauncherModel *m) {
  if (!m || !m->desc.vsync_offered) return;
  // Modes are 1 On, 2 Off, 3 Adaptive and 4 VRR, the last only where allowed. With top at 3 the
  // cycle is 1, 2, 3, 1, and a stored 4 is above top and goes to 2. Values below 1 are labelled
  // "On", so they too step to 2.
  int top = m->desc.vrr_allowed ? 4 : 3;
  int v = m->settings.vsync;
  m->settings.vsync = v < 1 || v > top ? 2 : v == top ? 1 : v + 1;
}

void launcher_model_toggle_vsync(LauncherModel *m) {
  // Here 2 is the off state, so this cannot use Flip. Adaptive and VRR count as on and go to 2;
  // the next toggle gives plain On (1), since the former mode is not remembered.
  if (m && m->desc.vsync_offered) m->settings.vsync = m->settings.vsync == 2 ? 1 : 2;
}

void launcher_model_set_vsync(LauncherModel *m, int vsync) {
  if (!m || !m->desc.vsync_offered) return;
  // An unknown mode, or 4 where VRR is not allowed, leaves the setting as it was; it is not
  // clamped to a neighbour.
  if ((vsync >= 1 && vsync <= 3) || (vsync == 4 && m->desc.vrr_allowed)) m->settings.vsync = vsync;
}

void launcher_model_toggle_skip_fmv(LauncherModel *m) {
  if (m) Flip(m->settings.skip_fmv);
}

void launcher_model_toggle_turbo_loads(LauncherModel *m) {
  if (m) Flip(m->settings.turbo_loads);
}

void launcher_model_cycle_fullscreen(LauncherModel *m) {
  if (!m) return;
  int v = m->settings.fullscreen;
  // Runs Off, Borderless, Exclusive and back to Off. A negative value is labelled "Off", so it
  // steps to 1 as 0 does.
  m->settings.fullscreen = v < 0 ? 1 : v >= 2 ? 0 : v + 1;
}

void launcher_model_set_fullscreen(LauncherModel *m, int mode) {
  if (m) m->settings.fullscreen = Clamp(mode, 0, 2);
}

void launcher_model_toggle_fullscreen(LauncherModel *m) {
  // Leaving fullscreen works from both modes, but entering gives Borderless (1), so a former
  // Exclusive choice is not restored.
  if (m) m->settings.fullscreen = m->settings.fullscreen == 0 ? 1 : 0;
}

void launcher_model_cycle_language(LauncherModel *m) {
  if (!m || m->desc.language_count <= 0) return;
  // A negative language is treated as entry 0, which is also what the label shows for it. The
  // modulo brings a value past the end of the list back into range.
  int v = m->settings.language < 0 ? 0 : m->settings.language;
  m->settings.language = (v + 1) % m->desc.language_count;
}

void launcher_model_cycle_deadzone_pct(LauncherModel *m) {
  if (!m) return;
  // Rounds down to a multiple of 5 before stepping, so 12 becomes 10 and then 15. From 50 the step
  // gives 55, which wraps to 0. Both seats receive the value worked out from seat 0, overwriting a
  // different one on seat 1.
  int v = Clamp(m->settings.deadzone[0], 0, 50) / 5 * 5 + 5;
  if (v > 50) v = 0;
  m->settings.deadzone[0] = m->settings.deadzone[1] = v;
}

void launcher_model_cycle_display_layout(LauncherModel *m) {
  if (!m || !m->desc.display_layout_labels || m->desc.display_layout_count <= 0) return;
  int v = m->settings.display_layout;
  // A negative value counts as entry 0 and steps to 1; the modulo covers the whole expression, so
  // a list with one entry still yields 0.
  m->settings.display_layout = (v < 0 ? 1 : v + 1) % m->desc.display_layout_count;
}

int launcher_model_ws_cells_delta(LauncherModel *m, int delta) {
  if (!m) return 0;
  int v = m->settings.widescreen_cells;
  if (!m->profile || !m->profile->widescreen_cells_offered) return v;
  // A stored 0 means the default of 8 cells, as in launcher_model_ws_cells_label, so a delta of 1
  // from 0 gives 9. The 64-bit sum cannot overflow, and the result is held to 1..16, so 0 is not
  // written back.
  long long next = static_cast<long long>(v == 0 ? 8 : v) + delta;
  m->settings.widescreen_cells = next < 1 ? 1 : next > 16 ? 16 : static_cast<int>(next);
  return m->settings.widescreen_cells;
}

void launcher_model_toggle_widescreen(LauncherModel *m) {
  if (m && m->desc.widescreen_offered) Flip(m->settings.widescreen);
}

void launcher_model_toggle_adaptive_view(LauncherModel *m) {
  if (m && m->desc.adaptive_view_offered) Flip(m->settings.adaptive_view);
}

// ---------------------------------------------------------------------------
// Aspect and view mode
// ---------------------------------------------------------------------------
void launcher_model_cycle_aspect(LauncherModel *m) {
  if (!m) return;
  OvraneLauncherCSettings &s = m->settings;
  // Fullscreen in the adaptive view fills the screen: the aspect is moot.
  if (AdaptiveOn(m) && s.fullscreen) return;
  // A host's label list takes precedence over the mask. With neither, this call changes nothing.
  int count = m->desc.aspect_labels ? m->desc.aspect_label_count : 0;
  if (count > 0) {
    // The clamp comes before the step, so an index past the end counts as the last entry and wraps
    // to 0. With three labels, a stored 9 becomes 2 and then 0. A negative value counts as entry 0
    // and steps to 1, or stays at 0 when there is only one label.
    s.display_aspect = s.display_aspect < 0 ? 1 % count : (Clamp(s.display_aspect, 0, count - 1) + 1) % count;
  } else if (m->desc.aspect_mask) {
    int next = NextMasked(m, Clamp(s.display_aspect, 0, 2));
    // Past the last allowed choice the cycle returns to 4:3, which needs no mask bit.
    s.display_aspect = next < 0 ? 0 : next;
  }
}

void launcher_model_cycle_view_mode(LauncherModel *m) {
  if (!m) return;
  OvraneLauncherCSettings &s = m->settings;
  const OvraneLauncherCConfig &d = m->desc;
  // The adaptive view is treated as one more stop after the last aspect. With both wide aspects in
  // the mask and the adaptive view offered, the steps are 4:3, 16:9, 21:9, Adaptive and 4:3 again.
  int count = d.aspect_labels ? d.aspect_label_count : 0;
  if (count > 0 || d.aspect_mask) {
    if (AdaptiveOn(m)) {
      // Entering the adaptive view leaves display_aspect on the last choice, so leaving must reset
      // it to 0. Otherwise the cycle would resume at the end of the list and go straight back to
      // Adaptive.
      s.adaptive_view = 0;
      s.display_aspect = 0;
      return;
    }
    int next;
    if (count > 0) {
      int v = Clamp(s.display_aspect, 0, count - 1) + 1;
      // Does not wrap as launcher_model_cycle_aspect does: -1 marks the end of the list, so that
      // the adaptive view can take its turn before the first entry returns.
      next = v < count ? v : -1;
    } else {
      next = NextMasked(m, Clamp(s.display_aspect, 0, 2));
    }
    if (next >= 0)
      s.display_aspect = next;
    else if (d.adaptive_view_offered)
      s.adaptive_view = 1;
    else
      s.display_aspect = 0;
    return;
  }
  // Native -> "16:9 fixed" -> Adaptive -> Native, skipping what is not offered.
  if (AdaptiveOn(m)) {
    s.adaptive_view = 0;
    // Both flags are cleared: a widescreen flag stored alongside the adaptive one would otherwise
    // show "16:9 fixed" where Native is due.
    s.widescreen = 0;
  } else if (s.widescreen) {
    s.widescreen = 0;
    if (d.adaptive_view_offered) s.adaptive_view = 1;
  } else if (d.widescreen_offered) {
    s.widescreen = 1;
  } else if (d.adaptive_view_offered) {
    s.adaptive_view = 1;
  }
}

// ---------------------------------------------------------------------------
// Internal resolution, run-ahead, quality, replay
// ---------------------------------------------------------------------------
void launcher_model_set_run_ahead(LauncherModel *m, int frames) {
  if (m && m->desc.run_ahead_offered) m->settings.run_ahead = Clamp(frames, 0, 4);
}

void launcher_model_toggle_automatic_quality(LauncherModel *m) {
  if (m && m->desc.automatic_quality_offered) Flip(m->settings.automatic_quality);
}

void launcher_model_toggle_record_replay(LauncherModel *m) {
  // The availability check also covers a null model, and it refuses the change while a game is
  // running.
  if (launcher_model_record_replay_available(m)) Flip(m->settings.record_replay);
}

void launcher_model_set_internal_resolution(LauncherModel *m, int index) {
  // Takes a list position but stores the value found there, so the saved choice does not depend on
  // the order of the host's list. An index off the list is ignored.
  if (m && index >= 0 && index < launcher_model_internal_resolution_count(m))
    m->settings.internal_resolution = m->desc.internal_resolution_values[index];
}

void launcher_model_apply_internal_resolution_settings(LauncherModel *m) {
  // A count above zero proves that the model and both lists are present, which is why nothing else
  // is checked before they are used. A stored value the host no longer lists is replaced by the
  // first one; a listed value is kept.
  int n = launcher_model_internal_resolution_count(m);
  if (n > 0 && IndexOf(m->settings.internal_resolution, m->desc.internal_resolution_values, n) < 0)
    m->settings.internal_resolution = m->desc.internal_resolution_values[0];
}

// ---------------------------------------------------------------------------
// Shader and renderer
// ---------------------------------------------------------------------------
void launcher_model_set_shader_path(LauncherModel *m, const char *path) {
  if (!m || !m->desc.shader_offered) return;
  // The path is stored first and the renderer changed only afterwards. If the path is refused, or
  // what was stored is empty, the function returns with output method and renderer untouched.
  if (!lm_keep_path(m, m->settings.shader_path, sizeof m->settings.shader_path, path, "shader")) return;
  if (!m->settings.shader_path[0]) return;
  // Shader presets run only in the OpenGL presenter.
  m->settings.output_method = 2;
  m->settings.renderer_index = 1;
  // The id must follow the index, because launcher_model_apply_renderer_settings derives the index
  // from the id. With fewer than two ids there is no entry 1, and -1 empties the stored id.
  SetRendererId(m, HasIds(m) && m->desc.renderer_count >= 2 ? 1 : -1);
}

void launcher_model_clear_shader_path(LauncherModel *m) {
  // Empties only the path. The output method and renderer set along with a shader stay as they
  // are.
  if (m && m->desc.shader_offered) lm_keep_path(m, m->settings.shader_path, sizeof m->settings.shader_path, "", "shader");
}

void launcher_model_apply_renderer_settings(LauncherModel *m) {
  if (!m || !m->desc.renderer_offered) return;
  OvraneLauncherCSettings &s = m->settings;
  const OvraneLauncherCConfig &d = m->desc;
  // Brings stored settings in line with what the host lists. With ids, the id text decides and the
  // index is derived from it. With labels only, the index decides. With neither, only 0 and 1
  // remain.
  if (HasIds(m)) {
    // An id that is not listed, an empty one included, falls back to entry 0, and the id text is
    // then rewritten to match. A stored index is ignored here, even if it was valid.
    int at = 0;
    for (int i = 0; i < d.renderer_count; ++i)
      if (d.renderer_ids[i] && !strcmp(d.renderer_ids[i], s.renderer)) {
        at = i;
        break;
      }
    s.renderer_index = at;
    SetRendererId(m, at);
  } else if (d.renderer_labels && d.renderer_count > 0) {
    // An index in range is kept as it is. Only one off the list triggers the search for the first
    // label containing "OpenGL", with entry 0 as the fallback when no label does.
    if (s.renderer_index < 0 || s.renderer_index >= d.renderer_count) {
      s.renderer_index = 0;
      for (int i = 0; i < d.renderer_count; ++i)
        if (d.renderer_labels[i] && strstr(d.renderer_labels[i], "OpenGL")) {
          s.renderer_index = i;
          break;
        }
    }
  } else {
    s.renderer_index = s.renderer_index != 0;
  }
}

void launcher_model_toggle_renderer(LauncherModel *m) {
  if (!m || !m->desc.renderer_offered) return;
  OvraneLauncherCSettings &s = m->settings;
  int count = m->desc.renderer_labels ? m->desc.renderer_count : 0;
  if (count > 0) {
    // With three renderers, a stored 7 is clamped to 2 and the step wraps to 0. The id is updated
    // as well, or the next launcher_model_apply_renderer_settings would restore the old choice.
    s.renderer_index = (Clamp(s.renderer_index, 0, count - 1) + 1) % count;
    if (HasIds(m)) SetRendererId(m, s.renderer_index);
  } else {
    s.renderer_index = s.renderer_index ? 0 : 1;
  }
}

void launcher_model_set_renderer(LauncherModel *m, int index) {
  if (!m || !m->desc.renderer_offered) return;
  OvraneLauncherCSettings &s = m->settings;
  if (HasIds(m)) {
    s.renderer_index = Clamp(index, 0, m->desc.renderer_count - 1);
    SetRendererId(m, s.renderer_index);
    return;
  }
  int labels = m->desc.renderer_labels ? m->desc.renderer_count : 0;
  // Without ids, the index is clamped to the label list; without labels, a positive index becomes
  // 1. The id text is emptied below, so no id from an earlier choice stays beside the new index.
  s.renderer_index = index < 0 ? 0 : labels > 0 ? Clamp(index, 0, labels - 1) : index > 0 ? 1 : 0;
  s.renderer[0] = 0;
}

void launcher_model_set_renderer_id(LauncherModel *m, const char *id) {
  // An unknown id changes nothing here, in contrast to launcher_model_apply_renderer_settings,
  // where it selects entry 0.
  if (!m || !m->desc.renderer_offered || !HasIds(m) || !id || !id[0]) return;
  for (int i = 0; i < m->desc.renderer_count; ++i)
    if (m->desc.renderer_ids[i] && !strcmp(m->desc.renderer_ids[i], id)) {
      m->settings.renderer_index = i;
      SetRendererId(m, i);
      return;
    }
}

// ---------------------------------------------------------------------------
// Labels
// ---------------------------------------------------------------------------
const char *launcher_model_window_size_label(const LauncherModel *m) {
  static char buf[48];
  int w = m ? m->settings.window_size_preset : 0;
  if (w <= 0) w = 960;
  int aspect = m ? m->settings.display_aspect : 0;
  // The height follows from the width and the aspect in whole numbers, rounding down: a width of
  // 1280 gives 960 at 4:3, 720 at 16:9 and 548 at 21:9. A negative aspect counts as 4:3, and one
  // above 2 as 21:9.
  int h = aspect == 1 ? w * 9 / 16 : aspect >= 2 ? w * 9 / 21 : w * 3 / 4;
  // The escaped bytes are the UTF-8 form of the multiplication sign.
  snprintf(buf, sizeof buf, "%d \xC3\x97 %d", w, h);
  return buf;
}

const char *launcher_model_supersampling_label(const LauncherModel *m) {
  static char buf[16];
  int v = m ? m->settings.supersampling : 0;
  // Values above 4 are shown as "4x", and values of 1 or less as "1x".
  return v > 1 ? Format(buf, "%dx", v > 4 ? 4 : v) : "1x";
}

const char *launcher_model_aa_label(const LauncherModel *m) {
  switch (m ? m->settings.antialiasing : 0) {
    case 0: return "Off";
    case 2: return "2x";
    case 4: return "4x";
    case 8: return "8x";
    default: return "On";
  }
}

const char *launcher_model_texture_filter_label(const LauncherModel *m) {
  if (!m) return "Nearest";
  const OvraneLauncherCConfig &d = m->desc;
  if (d.texture_filter_labels && d.texture_filter_count > 0) {
    // Needs the value list to find the label's position. If the list is absent or the setting is
    // not in it, the first label is shown, which is also the entry
    // launcher_model_toggle_texture_filter restarts at.
    int at = d.texture_filter_values ? IndexOf(m->settings.texture_filter, d.texture_filter_values,
                                               d.texture_filter_count)
                                     : -1;
    return Text(d.texture_filter_labels[at < 0 ? 0 : at]);
  }
  return m->settings.texture_filter ? "Bilinear" : "Nearest";
}

const char *launcher_model_fmv_filter_label(const LauncherModel *m) {
  switch (m ? m->settings.fmv_filter : 0) {
    case 1: return "Nearest";
    case 2: return "Bilinear";
    case 3: return "Sharp";
    default: return "Bicubic";
  }
}

const char *launcher_model_screen_kind_name(const LauncherModel *m, int index) {
  const LauncherSystemProfile *p = m ? m->profile : nullptr;
  if (p && p->screen_kind_names && p->screen_kind_count > 0)
    return Text(p->screen_kind_names[Clamp(index, 0, p->screen_kind_count - 1)]);
  return kScreenKindNames[Clamp(index, 0, 3)];
}

const char *launcher_model_screen_kind_label(const LauncherModel *m) {
  return launcher_model_screen_kind_name(m, m ? m->settings.screen_kind : 0);
}

int launcher_model_scanline_strength_pct(const LauncherModel *m) {
  int v = m ? m->settings.scanline_strength : 0;
  // Only reports and does not store: a strength outside 1..100, such as an unset 0, reads as 50
  // while the setting keeps its value.
  return v >= 1 && v <= 100 ? v : 50;
}

const char *launcher_model_interp_fps_label(const LauncherModel *m) {
  static char buf[24];
  int v = m ? m->settings.interpolation_fps : 0;
  return v == 0 ? "Display refresh" : Format(buf, "%d fps", v);
}

const char *launcher_model_rewind_depth_label(const LauncherModel *m) {
  static const int kDepths[] = {50, 100, 150, 200};
  static char buf[16];
  int v = m ? m->settings.rewind_depth : 0;
  return Format(buf, "%d", IndexOf(v, kDepths, 4) < 0 ? 50 : v);
}

const char *launcher_model_rewind_interval_label(const LauncherModel *m) {
  static const int kIntervals[] = {1, 4, 8, 12, 15, 30};
  static char buf[16];
  int v = m ? m->settings.rewind_interval : 0;
  return Format(buf, "%d", IndexOf(v, kIntervals, 6) < 0 ? 15 : v);
}

const char *launcher_model_vsync_label(const LauncherModel *m) {
  switch (m ? m->settings.vsync : 1) {
    case 2: return "Off";
    case 3: return "Adaptive";
    case 4: return "VRR";
    default: return "On";
  }
}

const char *launcher_model_fullscreen_label(const LauncherModel *m) {
  static const char *const kNames[] = {"Off", "Borderless", "Exclusive"};
  return kNames[Clamp(m ? m->settings.fullscreen : 0, 0, 2)];
}

const char *launcher_model_language_label(const LauncherModel *m) {
  if (!m || !m->desc.language_labels || m->desc.language_count <= 0) return "";
  return Text(m->desc.language_labels[Clamp(m->settings.language, 0, m->desc.language_count - 1)]);
}

const char *launcher_model_deadzone_pct_label(const LauncherModel *m) {
  static char buf[16];
  return Format(buf, "%d%%", Clamp(m ? m->settings.deadzone[0] : 0, 0, 50));
}

const char *launcher_model_display_layout_label(const LauncherModel *m) {
  if (!m || !m->desc.display_layout_labels || m->desc.display_layout_count <= 0) return "Default";
  return Text(m->desc.display_layout_labels[Clamp(m->settings.display_layout, 0, m->desc.display_layout_count - 1)]);
}

const char *launcher_model_ws_cells_label(const LauncherModel *m) {
  static char buf[24];
  int v = m ? m->settings.widescreen_cells : 0;
  return Format(buf, "%d cells", Clamp(v == 0 ? 8 : v, 1, 16));
}

const char *launcher_model_aspect_label(const LauncherModel *m) {
  int v = m ? m->settings.display_aspect : 0;
  if (m && m->desc.aspect_labels && m->desc.aspect_label_count > 0)
    return Text(m->desc.aspect_labels[Clamp(v, 0, m->desc.aspect_label_count - 1)]);
  return kAspectLabels[Clamp(v, 0, 2)];
}

const char *launcher_model_view_mode_label(const LauncherModel *m) {
  if (!m) return "Native";
  if (AdaptiveOn(m)) return "Adaptive";
  // Uses the same condition as launcher_model_cycle_view_mode, so the label describes the field
  // which that cycle changes: display_aspect here, the widescreen flag below.
  if ((m->desc.aspect_labels && m->desc.aspect_label_count > 0) || m->desc.aspect_mask)
    return launcher_model_aspect_label(m);
  return m->settings.widescreen ? "16:9 fixed" : "Native";
}

const char *launcher_model_renderer_label_at(const LauncherModel *m, int i) {
  if (!m) return i == 0 ? "Software" : "OpenGL";
  const OvraneLauncherCConfig &d = m->desc;
  if (d.renderer_labels && d.renderer_count > 0) {
    if (i < 0 || i >= d.renderer_count) return "";
    const char *label = d.renderer_labels[i];
    // A blank label falls back to the renderer's id, so an entry with an id still shows something.
    if (HasIds(m) && !(label && label[0])) return Text(d.renderer_ids[i]);
    return Text(label);
  }
  const LauncherSystemProfile *p = m->profile;
  // Two labels are required because entries 0 and 1 are both read; an index other than 0 shows the
  // second.
  if (p && p->renderer_labels && p->renderer_label_count >= 2) return Text(p->renderer_labels[i == 0 ? 0 : 1]);
  return i == 0 ? "Software" : "OpenGL";
}

const char *launcher_model_renderer_label(const LauncherModel *m) {
  if (!m) return "Software";
  int i = m->settings.renderer_index;
  if (m->desc.renderer_labels && m->desc.renderer_count > 0) {
    // Ids name the choice exactly, so an index off the list shows nothing.
    if (!HasIds(m)) i = Clamp(i, 0, m->desc.renderer_count - 1);
  }
  return launcher_model_renderer_label_at(m, i);
}

const char *launcher_model_internal_resolution_label_at(const LauncherModel *m, int i) {
  // The range check also handles the -1 that launcher_model_internal_resolution_index gives for an
  // unlisted value, which then shows as empty text.
  if (i < 0 || i >= launcher_model_internal_resolution_count(m)) return "";
  return Text(m->desc.internal_resolution_labels[i]);
}

const char *launcher_model_internal_resolution_label(const LauncherModel *m) {
  return launcher_model_internal_resolution_label_at(m, launcher_model_internal_resolution_index(m));
}

// ---------------------------------------------------------------------------
// Queries
// ---------------------------------------------------------------------------
int launcher_model_aspect_offered(const LauncherModel *m, int kind) {
  if (kind == 0) return 1;
  // The kind is limited to 1 and 2 before the shift, so an arbitrary argument cannot shift by a
  // negative or too large amount.
  return m && (kind == 1 || kind == 2) && (m->desc.aspect_mask & (1 << kind)) != 0;
}

int launcher_model_renderer_count(const LauncherModel *m) {
  if (!m) return 2;
  // A host that supplies an id list gets exactly its own count, possibly 0. Without ids or usable
  // labels, the count is 2, for the built-in Software and OpenGL pair.
  if (m->desc.renderer_ids) return m->desc.renderer_count > 0 ? m->desc.renderer_count : 0;
  return m->desc.renderer_labels && m->desc.renderer_count > 0 ? m->desc.renderer_count : 2;
}

int launcher_model_renderer_offered(const LauncherModel *m) {
  if (!m || !m->desc.renderer_offered) return 0;
  // An id list with no entries means there is nothing to choose, so the row is withheld even
  // though the host offers it.
  return !m->desc.renderer_ids || m->desc.renderer_count > 0;
}

const char *launcher_model_renderer_id(const LauncherModel *m) { return m ? m->settings.renderer : ""; }

const char *launcher_model_renderer_note(const LauncherModel *m) { return m ? Text(m->desc.renderer_note) : ""; }

int launcher_model_render_pipeline_offered(const LauncherModel *m) {
  // Tied to renderer 1, so switching to another renderer withdraws this row and, through the
  // function below, its children.
  return m && m->desc.render_pipeline_offered && m->settings.renderer_index == 1;
}

int launcher_model_render_pipeline_children_enabled(const LauncherModel *m) {
  return launcher_model_render_pipeline_offered(m) && m->settings.render_thread != 0;
}

int launcher_model_internal_resolution_offered(const LauncherModel *m) {
  return launcher_model_internal_resolution_count(m) > 0;
}

int launcher_model_internal_resolution_count(const LauncherModel *m) {
  // The gate for the internal resolution functions: it returns 0 for a null model or if either
  // list is absent, so a nonzero count means that the model, labels and values may all be read.
  if (!m || !m->desc.internal_resolution_labels || !m->desc.internal_resolution_values) return 0;
  return m->desc.internal_resolution_count > 0 ? m->desc.internal_resolution_count : 0;
}

int launcher_model_internal_resolution_index(const LauncherModel *m) {
  int n = launcher_model_internal_resolution_count(m);
  return n > 0 ? IndexOf(m->settings.internal_resolution, m->desc.internal_resolution_values, n) : -1;
}

const char *launcher_model_internal_resolution_note(const LauncherModel *m) {
  return launcher_model_internal_resolution_count(m) > 0 ? Text(m->desc.internal_resolution_note) : "";
}

int launcher_model_screen_kind_count(const LauncherModel *m) { return m ? ScreenKinds(m) : 4; }

int launcher_model_record_replay_available(const LauncherModel *m) {
  return m && m->desc.record_replay_offered && !m->desc.in_game;
}

const char *launcher_model_record_replay_tooltip(const LauncherModel *m) {
  const char *t = m ? m->desc.record_replay_tooltip : nullptr;
  // Returns null, not an empty string, when there is no text, so callers must test the result
  // before using it.
  return t && t[0] ? t : nullptr;
}

const char *launcher_model_user_dir(const LauncherModel *m) { return m ? m->user_dir : ""; }

const char *launcher_model_vsync_forced_off_by(const LauncherModel *m) {
  static char buf[128];
  const OvraneLauncherCModProvider *p = m ? m->desc.mod_provider : nullptr;
  if (!p || !p->feature_count || !p->feature_get) return nullptr;
  // A provider's failure (exceptions included) counts as no such feature.
  try {
    int n = p->feature_count(p->context);
    // The first enabled feature that forces vsync off wins and the rest are not asked. A row that
    // cannot be fetched is skipped, and a count of zero or less ends in the null result.
    for (int i = 0; i < n; ++i) {
      OvraneLauncherCModFeature row;
      memset(&row, 0, sizeof row);
      if (!p->feature_get(p->context, i, &row)) continue;
      if (!row.enabled || !row.forces_vsync_off) continue;
      // The provider fills these fixed arrays and may leave them without a terminator, so the last
      // byte of both is set to 0 before they are read as strings. A feature without a name is
      // shown by its id.
      row.name[sizeof row.name - 1] = row.id[sizeof row.id - 1] = 0;
      Copy(buf, row.name[0] ? row.name : row.id);
      return buf;
    }
  } catch (...) {
  }
  return nullptr;
}

// ---------------------------------------------------------------------------
// The label walk and the seat swap
// ---------------------------------------------------------------------------
int launcher_model_each_cycle_label(const LauncherModel *m, LauncherCycleFn cycle, LauncherLabelFn label,
                                    LauncherLabelEmitFn emit, void *user) {
  enum { kMaxLabels = 64, kLabelSize = 64 };
  // The copy takes the cycling, so the caller's model keeps its settings. Because the scratch
  // model and the labels are static, neither emit nor the other callbacks may start a second walk;
  // it would overwrite the one in progress.
  static LauncherModel scratch;
  static char labels[kMaxLabels][kLabelSize];
  if (!m || !cycle || !label || !emit) return 0;
  // The model is plain data that borrows (never owns) its descriptor's
  // lists and callbacks, so a byte copy shares nothing it could release.
  memcpy(&scratch, m, sizeof scratch);
  int count = 0;
  while (count < kMaxLabels) {
    char next[kLabelSize];
    // The label is copied before cycling, since it may sit in a static buffer that the next label
    // call overwrites.
    Copy(next, label(&scratch));
    bool seen = false;
    for (int i = 0; i < count && !seen; ++i) seen = !strcmp(labels[i], next);
    // The walk stops at the first repeated text, not value, so two choices with the same label end
    // it early. Starting at "2x", the supersampling cycle emits 2x, 3x, 4x and 1x, then meets 2x
    // again and returns 4. A cycler that changes nothing yields one label.
    if (seen) break;
    memcpy(labels[count], next, sizeof next);
    emit(labels[count], user);
    ++count;
    cycle(&scratch);
  }
  return count;
}

void swap_seats_0_1(LauncherModel *m) {
  if (!m) return;
  OvraneLauncherCSettings &s = m->settings;
  // Works for single values only: arrays cannot be assigned, which is why the GUIDs and pad names
  // below go through memcpy and a temporary buffer.
  auto swap = [](auto &a, auto &b) {
    auto t = a;
    a = b;
    b = t;
  };
  swap(s.player_source[0], s.player_source[1]);
  swap(s.pad_ref[0], s.pad_ref[1]);
  swap(s.pad_mode[0], s.pad_mode[1]);
  swap(s.deadzone[0], s.deadzone[1]);
  char guid[sizeof s.gamepad_guid[0]];
  memcpy(guid, s.gamepad_guid[0], sizeof guid);
  memcpy(s.gamepad_guid[0], s.gamepad_guid[1], sizeof guid);
  memcpy(s.gamepad_guid[1], guid, sizeof guid);
  // The live pad instance and name sit in the model, not in its settings. They must move together
  // with the saved fields above, or a seat would show one pad and have another assigned.
  swap(m->pad_instance[0], m->pad_instance[1]);
  char name[sizeof m->pad_name[0]];
  memcpy(name, m->pad_name[0], sizeof name);
  memcpy(m->pad_name[0], m->pad_name[1], sizeof name);
  memcpy(m->pad_name[1], name, sizeof name);
}

}  // extern "C"
