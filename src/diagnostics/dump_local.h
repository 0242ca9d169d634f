// What the picture dumps share: the 32-bit BMP writer.
#pragma once

#include <cstdint>

// A 32-bit BMP of `rows` rows of `width` pixels, one pitch (bytes) apart,
// stored top row first (negative height).  The file takes its name only
// once whole; 1 when it did, else 0 with errno telling why.
int dump_write_bmp32(const char *path, const uint32_t *pixels, uint32_t pitch, uint32_t width, uint32_t rows);
