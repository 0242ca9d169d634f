// Drawing on overlay canvases.
//
// A canvas is a caller-owned array of 32-bit pixels 0xAARRGGBB, rows packed
// (the row stride equals the width), with its width and height.  A frame is
// the same pixel layout with an explicit row stride in bytes.  Every
// operation clips per pixel, so shapes may lie partly or wholly outside;
// the drawing operations store colours as given (alpha included) and never
// blend, only the panel blits blend.  Nothing here keeps state or allocates.
#pragma once

#include <cstdint>

// The background of the round pad-button icon.
constexpr uint32_t kOvlButtonBackground = 0xFF171B25;

// The glyph rows the overlay draws for a character: lower case uses its
// capital, 0x20..0x5A their own, everything else "?".
const uint8_t *snes_ovl_glyph(int character);

// Every pixel of x..x+w-1, y..y+h-1 inside the canvas.
void snes_ovl_fill_rect(uint32_t *pixels, int width, int height, int x, int y, int w, int h, uint32_t colour);
// One-pixel outline: rows y and y+h-1, columns x and x+w-1.
void snes_ovl_stroke_rect(uint32_t *pixels, int width, int height, int x, int y, int w, int h, uint32_t colour);
// Pixels with dx*dx + dy*dy <= radius*radius; nothing for a negative radius.
void snes_ovl_fill_disc(uint32_t *pixels, int width, int height, int cx, int cy, int radius, uint32_t colour);
// Each set glyph bit becomes a scale x scale block; scale below 1 draws nothing.
void snes_ovl_draw_char(uint32_t *pixels, int width, int height, int x, int y, int character, uint32_t colour,
                        int scale);
// Left to right, 8 x scale pixels per character, no line breaks; null draws nothing.
void snes_ovl_draw_text(uint32_t *pixels, int width, int height, int x, int y, const char *text, uint32_t colour,
                        int scale);
// The round button icon in the 19 x 19 box at (x, y): a ring of the colour
// around the icon background, the letter at (x+5, y+5).
void snes_ovl_draw_button(uint32_t *pixels, int width, int height, int x, int y, int letter, uint32_t colour);

// Nearest-neighbour scaling of the whole source onto the whole destination
// (strides in bytes); nothing for a null pointer or a non-positive size.
void snes_ovl_upscale_frame(uint32_t *dst, int dst_stride, int dst_width, int dst_height, const uint32_t *src,
                            int src_stride, int src_width, int src_height);
// The panel scaled onto (x, y, w, h) of the destination and blended by its
// alpha: 0 keeps the destination, 255 stores the panel pixel, others mix
// each colour channel and store alpha 0xFF.
void snes_ovl_blit_panel_rect(uint32_t *dst, int dst_stride, int dst_width, int dst_height, const uint32_t *panel,
                              int panel_width, int panel_height, int x, int y, int w, int h);
// The panel fitted into the destination with its aspect kept, centred.
void snes_ovl_blit_panel(uint32_t *dst, int dst_stride, int dst_width, int dst_height, const uint32_t *panel,
                         int panel_width, int panel_height);
