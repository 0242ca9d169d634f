// The launcher's look: one LauncherTheme (sixteen named colours, a scanline
// colour, sizes and two background switches) built from a built-in palette
// chosen by the descriptor's theme key, with the user's colour overrides
// from theme_game.ini laid over it.  Main thread only: the overrides are
// read once, before any screen draws.
#pragma once

#include <cstdint>

struct LngColor {
  float r, g, b, a;  // 0..1
};

// Colour k of the sixteen overridable ones is the k-th field from
// `background` to `focus_ring`; the override flags use the same order.
struct LauncherTheme {
  LngColor background;  // top of the background gradient
  LngColor background2;  // bottom of the gradient
  LngColor panel;
  LngColor panel_hovered;
  LngColor control;
  LngColor control_hovered;
  LngColor border;
  LngColor accent;
  LngColor accent_dim;
  LngColor accent_text;  // text on accent fills
  LngColor accent2;
  LngColor text;
  LngColor text_muted;
  LngColor good;
  LngColor warn;
  LngColor focus_ring;
  LngColor scanline;  // not overridable
  float gap_xs;
  float gap_sm;
  float gap_md;
  float gap_lg;
  float rounding_control;
  float rounding_panel;
  float row_height;
  float font_size;  // pixel size of the UI fonts
  float size_large;
  float size_small;
  float focus_ring_width;
  int32_t background_kind;  // 0 gradient, 1 PlayStation 2 style, 2 gradient with waves
  int32_t scanlines;        // non-zero: a line every 3 pixels
};

enum { kLauncherThemeColourCount = 16 };

// The active theme, read by the drawing helpers that take no theme
// argument; null until the launcher sets one (they then use the default
// palette).
extern const LauncherTheme *g_th;

struct LauncherThemeOverrides {
  uint32_t flags;  // bit k: colour k was given
  LngColor colours[kLauncherThemeColourCount];
};

// Fills the whole record from the palette of `theme_key` (null: default),
// then applies the game overrides; returns `theme` (null for a null record).
LauncherTheme *launcher_theme_for_game(LauncherTheme *theme, const char *theme_key);
// Reads at most 65,536 bytes of `path` (missing or unreadable: empty) into
// the game overrides, cleared first, and marks them loaded.  Returns the
// number of colours accepted.
int launcher_theme_load_game_overrides(const char *path);
// Clears `out` and parses theme_game.ini text (null: empty).  Each rejected
// line of the colours section costs one "skipped" line on standard error.
// Returns the number of colours it holds (a colour given twice, once).
int launcher_theme_overrides_parse(const char *text, LauncherThemeOverrides *out);
// Copies each flagged colour into `theme`; returns the flag word.
uint32_t launcher_theme_overrides_apply(const LauncherThemeOverrides *overrides, LauncherTheme *theme);
uint32_t launcher_theme_apply_game_overrides(LauncherTheme *theme);
const LauncherThemeOverrides *launcher_theme_game_overrides();
int launcher_theme_game_overrides_loaded();
