// The header of the uncompressed BMP files the dumps and screenshots write.
#pragma once

#include <cstdint>

constexpr int kBmpHeaderBytes = 54;

// Fills the file and info headers (54 bytes) of a BMP of `rows` rows of
// `width` pixels at 24 or 32 bits per pixel, rows padded to 4 bytes.  Top
// row first is stored as a negative height; otherwise the pixel rows that
// follow run bottom row first.
void dump_bmp_header(uint8_t out[kBmpHeaderBytes], uint32_t width, uint32_t rows, int bits_per_pixel,
                     bool top_row_first);
