// Colour emoji in launcher texts.
//
// Lower half: finding emoji sequences in UTF-8 text, drawing one into a
// straight-alpha RGBA bitmap (country flags from a sprite sheet of 26 x 26
// cells, everything else through the system's colour emoji font), and the
// flag sheet itself.
//
// Upper half: the sprite table of the launcher UI.  Each distinct sequence
// gets one private-use character for the whole run (U+E000 + its record
// number: the UI library's characters are 16 bits wide), which
// `emoji_display` puts in its place and `emoji_restore` turns back; the
// font set-up makes each such character a coloured glyph of the font atlas.
// Main thread only.
#pragma once

#include <cstddef>
#include <cstdint>

struct ImFont;
struct ImFontAtlas;
struct ImGuiInputTextCallbackData;

extern "C" {

// A rasterised sequence, owned by the caller (ovrane_emoji_free).  All zero
// when nothing was drawn.
struct OvraneEmojiBitmap {
  int32_t width;
  int32_t height;
  uint8_t *pixels;  // width * height * 4 bytes, rows top to bottom: R, G, B, A, straight alpha
};

// The next emoji sequence at or after byte `from` of text[0..length):
// its start and byte length.  false when there is none.
bool ovrane_emoji_scan(const char *text, size_t length, size_t from, size_t *start, size_t *out_length);
// A pair of regional indicators whose flag cell is present is drawn from
// the sheet; anything else by the system rasteriser (after the one-time
// probe).  false for empty arguments or a size that is not positive.
bool ovrane_emoji_render(const char *sequence, size_t length, int pixel_size, OvraneEmojiBitmap *out);
void ovrane_emoji_free(OvraneEmojiBitmap *bitmap);
// "pango-cairo" when the one-time probe drew a colour emoji, else "none".
const char *ovrane_emoji_backend_name(void);
bool ovrane_emoji_backend_available(void);
// The system rasteriser: the colour emoji font at pixel_size / 1.33,
// converted to straight RGBA; sides must be 1..1,024.
bool ovrane_emoji_render_win32(const char *sequence, size_t length, int pixel_size, OvraneEmojiBitmap *out);
// The slot of a second rasteriser; empty on this platform.
int ovrane_emoji_render_freetype(const char *sequence, size_t length, int pixel_size, OvraneEmojiBitmap *out);
const char *ovrane_emoji_freetype_name(void);

// Loads a flag sheet (sides multiples of 26, at least 26, at most 8,190);
// a refused file keeps the previous sheet.
bool ovrane_emoji_flags_load(const char *path);
bool ovrane_emoji_flags_available(void);
// Both are letters (either case) and their cell holds a visible pixel.
bool ovrane_emoji_flags_has(char first, char second);
// Exactly 8 bytes holding two regional indicators: their letters A..Z.
bool ovrane_emoji_flags_code(const char *text, size_t length, char *first, char *second);
// The cell of the two letters at pixel_size high, box-filtered.
bool ovrane_emoji_flags_render(char first, char second, int pixel_size, OvraneEmojiBitmap *out);

// Where flags come from in this run: "bundled sheet", "provider" (the
// colour emoji back end) or "none" (neither: flags are not drawn).
const char *ovrane_emoji_flags_source(void);
// Says on standard error that no flag sheet is at `path` (the path looked
// at) and what flags fall back to here; for a file there, which the loader
// refused with its reason already, only what flags fall back to; for a
// symbolic link to nothing, that the sheet there is not used and why, then
// what flags fall back to.
void ovrane_emoji_tell_no_flag_sheet(const char *path);

// The back end's start: loads <assets_dir>/img/flags.png (saying so when it
// is missing) and reports the emoji back end and the flag source once.
void ovrane_emoji_startup(const char *assets_dir);

}  // extern "C"

// --- The sprite table -----------------------------------------------------------

enum {
  kEmojiFirstCodepoint = 0xE000,
  kEmojiMaxRecords = 1024,
  kEmojiBudgetBytes = 0x7FFFFF,  // new images are drawn only while the total is at most this
};

// The display form of `text`: each emoji sequence a private-use character
// when its image is ready, else unchanged; at most out_size - 1 bytes and a
// terminating zero, cut before a character that does not fit.
void emoji_display(const char *text, char *out, size_t out_size);
// The editing form: private-use characters of the table back to their
// sequences; `out` holds 1,024 bytes (1,023 and the terminator).
void emoji_restore(const char *text, char *out);
// Text-field callback: keeps an edited field in display form.  Returns 0.
int emoji_input_callback(ImGuiInputTextCallbackData *data);

// The emoji pixel size (the font size rounded); 0 or less: texts pass
// through.  A change renders every record again at the new size, with the
// budget counted afresh, and marks the atlas dirty.
void emoji_set_pixel_size(int pixel_size);
int emoji_pixel_size(void);
// A new sprite was drawn (or the size changed): the atlas must be rebuilt.
bool emoji_atlas_dirty(void);
// Font set-up, before the atlas is built: each ready record becomes a
// custom glyph of `font` for its character.  Returns the number added.
int emoji_atlas_add_glyphs(ImFontAtlas *atlas, ImFont *font, float font_size);
// After the atlas is built: the sprites' pixels go into its RGBA texture
// data at their rectangles and their glyphs are marked coloured (the text
// colour does not tint them); clears the dirty flag.  The caller then
// recreates the font texture.
void emoji_atlas_write_pixels(ImFontAtlas *atlas, ImFont *font);

// The table's size, its pixel bytes and whether record i is drawn (tests
// and diagnostics).
int emoji_sprite_count(void);
uint64_t emoji_sprite_bytes(void);
bool emoji_sprite_ready(int index);
// Tests replace the rasteriser the table calls (null restores
// ovrane_emoji_render) and empty the table.
typedef bool (*EmojiRenderFn)(const char *sequence, size_t length, int pixel_size, OvraneEmojiBitmap *out);
void emoji_set_render_for_tests(EmojiRenderFn render);
void emoji_reset_for_tests(void);
