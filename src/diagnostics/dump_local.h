// What the picture and memory dumps share: the BMP headers.
#pragma once

#include <cstdint>
#include <cstdio>

// The 54-byte header of a 32-bit BMP stored top row first (negative
// height); the pixels follow as stored words.  1 when written whole.
int dump_write_bmp32_header(FILE *f, uint32_t width, uint32_t rows);
// A 32-bit BMP of `rows` rows of `width` pixels, one pitch (bytes) apart.
// 1 when the file was written and closed without an error.
int dump_write_bmp32(const char *path, const uint32_t *pixels, uint32_t pitch, uint32_t width, uint32_t rows);
