// The system's colour emoji font: UTF-8 text laid out with Pango in the
// "Noto Color Emoji" family (found through fontconfig) and drawn by Cairo
// into a 32-bit image.  The launcher turns the image into its own
// straight-alpha form; this layer only lays out and draws.
#pragma once

#include <cstddef>
#include <cstdint>

struct PlatEmojiImage {
  int32_t width;
  int32_t height;
  uint8_t *pixels;  // width * height * 4 bytes, rows top to bottom: B, G, R, A premultiplied
  bool colour;      // every glyph came from a colour font (none missing, none an outline fallback)
};

// Lays out `len` bytes of `utf8` at `font_px` pixels in a 4,096 x 4,096
// box; the image is the layout's logical size rounded up (trailing white
// space included), drawn in white on transparent with grey antialiasing.
// 0 (image zeroed) when the font machinery cannot start, the text is not
// valid UTF-8, or a side is outside 1..max_side.
int plat_emoji_draw(const char *utf8, size_t len, double font_px, int max_side, PlatEmojiImage *out);
void plat_emoji_image_free(PlatEmojiImage *image);
