// The dashboard (view 0: the registry's dashboard panels in one or two
// columns) and the footer bar under every launcher view (PLAY, QUIT GAME,
// NETPLAY and the view's left-hand controls).  Main thread only, inside
// the launcher window of the frame.
#pragma once

#include <cstddef>

struct LauncherModel;
struct LauncherTheme;

extern "C" {

// Layout hints the dashboard writes before its panels draw: the height of
// the dashboard window, whether the game panel fills its column, and
// whether the save panel fills what is left of the right column.
extern float g_game_visible_h;
extern bool g_game_fill_h;
extern bool g_save_fill_h;

// Two columns from 820 pixels of width, else one.
void draw_dashboard(LauncherModel *model, const LauncherTheme *theme, int width);
// The footer at the current cursor, across the available width.
void draw_footer(LauncherModel *model, const LauncherTheme *theme);
// Why PLAY is disabled, first reason first, into out: 1 when the reason is
// the identity explanation (the tooltip then shows the headline and
// rom_verdict_text, out stays empty), else 0 with the text.
int launcher_footer_block_reason(const LauncherModel *model, char *out, size_t size);

// A test drawing shown in place of the dashboard's panels (null: the
// panels).
typedef void (*LauncherTestDraw)(LauncherModel *model, const LauncherTheme *theme, float width, void *user);
void launcher_views_set_test_draw(LauncherTestDraw draw, void *user);

}  // extern "C"
