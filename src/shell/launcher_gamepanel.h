// The dashboard's game panel (registry id "game"): the game's picture or
// disc covers, what the launcher knows about the chosen file or disc, the
// buttons that choose it, the notices that block launching and the save
// row; and its reusable pieces (key/value rows, the check/cross mark, the
// disc verdict block, the disc selector, the save row).  Main thread only,
// inside an ImGui frame (cover_show and launcher_cover_release also
// between frames, with the launcher's GL context current).
#pragma once

#include "launcher/launcher_platform.h"
#include "theme/launcher_theme.h"

struct LauncherModel;

extern "C" {

// A request to scroll the disc note into view and its vertical extent in
// screen coordinates; the view switch clears the request once it scrolled.
extern bool g_disc_note_reveal;
extern float g_disc_note_top, g_disc_note_bottom;

// One row of a three-column key/value table: the translated key in
// text_muted, the value, and state_mark(ok, colour) in the third column
// when `mark` is set.  colour null: the default cross colour.
void kv_row(const char *key, const char *value, const LauncherTheme *theme, bool mark, bool ok, const LngColor *colour);
// A check (ok, in good) or a cross (colour, else warn) one text line high,
// followed by a square spacer of that size.
void state_mark(bool ok, const LauncherTheme *theme, const LngColor *colour);
// The disc verdict: icon and headline, optional disc selector, checklist
// and the disc note (whose position is stored for the reveal request when
// `reveal` is set).
void draw_verdict_block(LauncherModel *model, const LauncherTheme *theme, float width, int disc_selector,
                        int reveal);
// The disc combo; nothing with fewer than two discs or a fixed disc.
void draw_disc_selector(LauncherModel *model, const LauncherTheme *theme, float width, bool boxed);
// The game-image patterns and their filter label, as a pair: the
// descriptor's, else the profile's, else none (null, 0).  The count.
int launcher_game_image_patterns(const LauncherModel *model, const char *const **patterns, const char **label);
// The password editor (one shared editor) and the battery-save line.
void draw_save_row(LauncherModel *model, const LauncherTheme *theme);

// The registry's draw entry: the panel, filling its column when the
// dashboard says so.
void panel_game_draw(LauncherModel *model, const LauncherTheme *theme);
void draw_game_panel(LauncherModel *model, const LauncherTheme *theme, bool fill);
// The texture fitted into width x height and centred, or a drawn
// cartridge without one; advances the layout by the drawn size.
void hero_boxart_centered(LauncherTexture texture, float height, float width);
// Reloads the box art from "launcher-cover.jpg" in the user folder when
// that file passes the cover check; a rejected file changes nothing.
void cover_show(LauncherModel *model);
// Frees the cover and gallery textures (end of a run).
void launcher_cover_release(void);
// The box art the panel shows: the reloaded cover, else the run's box art.
LauncherTexture launcher_game_boxart(void);

// The height kept for everything below the picture (wrapped texts measured
// at `width` with the current font).
float game_panel_reserve(const LauncherModel *model, float width);
// The picture's height for a panel window `visible_h` high: capped at 368,
// 0 when less than 96 would remain.
float game_panel_picture_height(const LauncherModel *model, float visible_h, float width);

// The disc-layout cover gallery, rebuilt when the disc serial changes: a
// scan of the artwork folder whose pictures are kept while their pixels
// add up to at most 33,554,432.  Returns the number of pictures kept.
int game_gallery_refresh(LauncherModel *model);
int game_gallery_count(void);
int game_gallery_index(void);
void game_gallery_step(int delta);  // wraps around

}  // extern "C"
