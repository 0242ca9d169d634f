// The built-in 8x8 font shared by the overlay drawing and the on-screen
// display: one byte per row from the top, bit 0 the leftmost pixel.
#pragma once

#include <cstdint>

// Glyphs for 0x20 (space) .. 0x7E ("~") in code-point order.
extern const uint8_t (&FONT8X8)[95][8];
// The overlay font is the first 59 of them, 0x20 .. 0x5A ("Z"); the
// overlay draws lower case with the capitals.
constexpr int kFont8Glyphs = 59;
