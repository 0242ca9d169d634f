// Software drawing for the overlay panels.  Shapes are clipped pixel by
// pixel: the canvases are small (at most 512 x 448) and this keeps every
// shape's arithmetic free of rectangle-clamping cases.
#include "features/overlay.h"

#include <cstddef>

#include "features/font8x8.h"

namespace {

inline void put(uint32_t *pixels, int width, int height, int x, int y, uint32_t colour) {
  if (x < 0 || y < 0 || x >= width || y >= height) return;
  pixels[size_t(y) * size_t(width) + size_t(x)] = colour;
}

inline bool canvas_ok(const uint32_t *pixels, int width, int height) { return pixels && width > 0 && height > 0; }

// The stride counts bytes, so the offset is added to a byte pointer. Both factors are widened
// first to keep the product out of 32-bit arithmetic.
inline uint32_t *row_at(uint32_t *frame, int stride, int y) {
  return reinterpret_cast<uint32_t *>(reinterpret_cast<uint8_t *>(frame) + size_t(y) * size_t(stride));
}

inline const uint32_t *row_at(const uint32_t *frame, int stride, int y) {
  return reinterpret_cast<const uint32_t *>(reinterpret_cast<const uint8_t *>(frame) + size_t(y) * size_t(stride));
}

}  // namespace

const uint8_t *snes_ovl_glyph(int character) {
  // Folding to capitals comes before the range check, since the lower-case codes lie beyond the
  // glyphs accepted there: 'a' (97) becomes 'A' (65).
  if (character >= 'a' && character <= 'z') character -= 'a' - 'A';
  if (character < 0x20 || character >= 0x20 + kFont8Glyphs) character = '?';
  return FONT8X8[character - 0x20];
}

void snes_ovl_fill_rect(uint32_t *pixels, int width, int height, int x, int y, int w, int h, uint32_t colour) {
  if (!canvas_ok(pixels, width, height)) return;
  // 64-bit ends: x + w may pass the 32-bit range for far-off shapes.
  for (int64_t yy = y; yy < int64_t(y) + h; yy++) {
    // Coordinates left of or above the canvas are skipped one by one, while the first one past the
    // far edge ends the loop. With x = -3, w = 5 only columns 0 and 1 are written. A zero or
    // negative w or h draws nothing.
    if (yy < 0) continue;
    if (yy >= height) break;
    for (int64_t xx = x; xx < int64_t(x) + w; xx++) {
      if (xx < 0) continue;
      if (xx >= width) break;
      pixels[size_t(yy) * size_t(width) + size_t(xx)] = colour;
    }
  }
}

void snes_ovl_stroke_rect(uint32_t *pixels, int width, int height, int x, int y, int w, int h, uint32_t colour) {
  // Sizes below 1 must be refused here: with h = 0 the two horizontal edges would still be drawn,
  // as they pass a fixed height of 1.
  if (!canvas_ok(pixels, width, height) || w < 1 || h < 1) return;
  snes_ovl_fill_rect(pixels, width, height, x, y, w, 1, colour);
  snes_ovl_fill_rect(pixels, width, height, x, int(int64_t(y) + h - 1), w, 1, colour);
  snes_ovl_fill_rect(pixels, width, height, x, y, 1, h, colour);
  snes_ovl_fill_rect(pixels, width, height, int(int64_t(x) + w - 1), y, 1, h, colour);
}

// Tests each pixel of the square around the centre. Radius 2 keeps offset (2, 0), as 4 <= 4, and
// drops (2, 1), as 5 > 4. The disc spans 2 * radius + 1 pixels, so radius 0 is a single pixel.
void snes_ovl_fill_disc(uint32_t *pixels, int width, int height, int cx, int cy, int radius, uint32_t colour) {
  if (!canvas_ok(pixels, width, height) || radius < 0) return;
  const int64_t r2 = int64_t(radius) * radius;
  for (int64_t dy = -radius; dy <= radius; dy++) {
    const int64_t y = cy + dy;
    if (y < 0 || y >= height) continue;
    for (int64_t dx = -radius; dx <= radius; dx++) {
      const int64_t x = cx + dx;
      if (x < 0 || x >= width || dx * dx + dy * dy > r2) continue;
      pixels[size_t(y) * size_t(width) + size_t(x)] = colour;
    }
  }
}

void snes_ovl_draw_char(uint32_t *pixels, int width, int height, int x, int y, int character, uint32_t colour,
                        int scale) {
  if (!canvas_ok(pixels, width, height) || scale < 1) return;
  const uint8_t *glyph = snes_ovl_glyph(character);
  for (int r = 0; r < 8; r++)
    for (int c = 0; c < 8; c++)
      if ((glyph[r] >> c) & 1)
        snes_ovl_fill_rect(pixels, width, height, int(x + int64_t(c) * scale), int(y + int64_t(r) * scale), scale,
                           scale, colour);
}

void snes_ovl_draw_text(uint32_t *pixels, int width, int height, int x, int y, const char *text, uint32_t colour,
                        int scale) {
  if (!text || scale < 1) return;
  int64_t pen = x;
  // Bytes are read as unsigned, so those from 0x80 up reach the glyph lookup as positive codes and
  // show as "?". A newline also shows as "?".
  for (const unsigned char *p = reinterpret_cast<const unsigned char *>(text); *p; p++) {
    // Stopping here also keeps pen within int range for the cast below.
    if (pen >= width) break;  // everything further right is clipped anyway
    snes_ovl_draw_char(pixels, width, height, int(pen), y, *p, colour, scale);
    pen += int64_t(8) * scale;
  }
}

// Order matters, as each step paints over the last: the full disc, then one of radius 8 that
// leaves a one-pixel ring, then the letter.
void snes_ovl_draw_button(uint32_t *pixels, int width, int height, int x, int y, int letter, uint32_t colour) {
  snes_ovl_fill_disc(pixels, width, height, x + 9, y + 9, 9, colour);
  snes_ovl_fill_disc(pixels, width, height, x + 9, y + 9, 8, kOvlButtonBackground);
  snes_ovl_draw_char(pixels, width, height, x + 5, y + 5, letter, colour, 1);
}

void snes_ovl_upscale_frame(uint32_t *dst, int dst_stride, int dst_width, int dst_height, const uint32_t *src,
                            int src_stride, int src_width, int src_height) {
  if (!dst || !src || dst_stride <= 0 || dst_width <= 0 || dst_height <= 0 || src_stride <= 0 || src_width <= 0 ||
      src_height <= 0)
    return;
  for (int y = 0; y < dst_height; y++) {
    uint32_t *out = row_at(dst, dst_stride, y);
    // Rounding down keeps the index inside the source: from 224 to 448 rows, rows 0 and 1 read row
    // 0, and row 447 reads row 223.
    const uint32_t *in = row_at(src, src_stride, int(int64_t(y) * src_height / dst_height));
    for (int x = 0; x < dst_width; x++) out[x] = in[int64_t(x) * src_width / dst_width];
  }
}

void snes_ovl_blit_panel_rect(uint32_t *dst, int dst_stride, int dst_width, int dst_height, const uint32_t *panel,
                              int panel_width, int panel_height, int x, int y, int w, int h) {
  if (!dst || !panel || dst_stride <= 0 || dst_width <= 0 || dst_height <= 0 || panel_width <= 0 ||
      panel_height <= 0 || w <= 0)
    return;
  // A non-positive h never enters this loop, so the division by h below is not reached.
  for (int i = 0; i < h; i++) {
    const int64_t dy = int64_t(y) + i;
    if (dy < 0) continue;
    if (dy >= dst_height) break;
    uint32_t *out = row_at(dst, dst_stride, int(dy));
    // The source row comes from the position in the whole target rectangle, not in its visible
    // part, so clipping cuts the panel without shifting or rescaling it. Columns work alike: with
    // x = -10, w = 100 and a 50-pixel panel, destination column 0 reads panel column 5.
    const uint32_t *in = panel + size_t(int64_t(i) * panel_height / h) * size_t(panel_width);
    for (int k = 0; k < w; k++) {
      const int64_t dx = int64_t(x) + k;
      if (dx < 0) continue;
      if (dx >= dst_width) break;
      const uint32_t s = in[int64_t(k) * panel_width / w];
      const uint32_t a = s >> 24;
      if (a == 0) continue;
      if (a == 255) {
        out[dx] = s;
        continue;
      }
      const uint32_t d = out[dx];
      uint32_t mixed = 0xFF000000u;
      for (int shift = 0; shift < 24; shift += 8) {
        // The panel's colours are taken as not premultiplied by alpha. Source 200 over 100 at
        // alpha 128 gives (25600 + 12700) / 255 = 150, rounded down.
        const uint32_t c = (((s >> shift) & 255) * a + ((d >> shift) & 255) * (255 - a)) / 255;
        mixed |= c << shift;
      }
      out[dx] = mixed;
    }
  }
}

void snes_ovl_blit_panel(uint32_t *dst, int dst_stride, int dst_width, int dst_height, const uint32_t *panel,
                         int panel_width, int panel_height) {
  // The sizes are divisors below, so they are checked before the rectangle blit makes its own
  // checks.
  if (panel_width <= 0 || panel_height <= 0 || dst_width <= 0 || dst_height <= 0) return;
  int64_t tw, th;
  // Compares the aspect ratios by cross-multiplying, which avoids fractions. A destination
  // narrower than the panel's shape fixes the width, otherwise the height. For a 512 x 448 panel
  // on 1920 x 1080, tw is 552960 / 448 = 1234 and th, derived from the rounded width, is 1079; the
  // panel then starts at column 343.
  if (int64_t(dst_width) * panel_height < int64_t(dst_height) * panel_width) {
    tw = dst_width;
    th = int64_t(dst_width) * panel_height / panel_width;
  } else {
    tw = int64_t(dst_height) * panel_width / panel_height;
    th = int64_t(panel_height) * tw / panel_width;
  }
  int64_t top;
  if (th > dst_height) {
    th = dst_height;
    top = 0;
    tw = int64_t(dst_height) * panel_width / panel_height;
  } else {
    top = (dst_height - th) / 2;
  }
  const int64_t left = (dst_width - tw) / 2;
  snes_ovl_blit_panel_rect(dst, dst_stride, dst_width, dst_height, panel, panel_width, panel_height, int(left),
                           int(top), int(tw), int(th));
}
