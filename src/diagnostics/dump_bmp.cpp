// BMP headers of the frame and state dumps.
#include "diagnostics/dump_local.h"

#include <cstring>

namespace {

void put32(uint8_t *p, uint32_t v) {
  p[0] = uint8_t(v);
  p[1] = uint8_t(v >> 8);
  p[2] = uint8_t(v >> 16);
  p[3] = uint8_t(v >> 24);
}

}  // namespace

int dump_write_bmp32_header(FILE *f, uint32_t width, uint32_t rows) {
  uint8_t h[54] = {};
  uint32_t image = width * rows * 4;
  h[0] = 'B';
  h[1] = 'M';
  put32(h + 2, 54 + image);
  put32(h + 10, 54);
  put32(h + 14, 40);
  put32(h + 18, width);
  put32(h + 22, uint32_t(-int32_t(rows)));  // top row first
  h[26] = 1;
  h[28] = 32;
  put32(h + 34, image);
  return fwrite(h, 1, sizeof h, f) == sizeof h;
}

int dump_write_bmp32(const char *path, const uint32_t *pixels, uint32_t pitch, uint32_t width, uint32_t rows) {
  FILE *f = fopen(path, "wb");
  if (!f) return 0;
  int ok = dump_write_bmp32_header(f, width, rows);
  const uint8_t *row = reinterpret_cast<const uint8_t *>(pixels);
  for (uint32_t y = 0; ok && y < rows; y++, row += pitch)
    ok = fwrite(row, 4, width, f) == width;
  if (fclose(f) != 0) ok = 0;
  return ok;
}
