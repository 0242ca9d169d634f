// BMP headers of the frame and state dumps.
#include "diagnostics/dump_local.h"

#include "diagnostics/bmp_header.h"

#include <cstring>

namespace {

void put32(uint8_t *p, uint32_t v) {
  p[0] = uint8_t(v);
  p[1] = uint8_t(v >> 8);
  p[2] = uint8_t(v >> 16);
  p[3] = uint8_t(v >> 24);
}

}  // namespace

void dump_bmp_header(uint8_t out[kBmpHeaderBytes], uint32_t width, uint32_t rows, int bits_per_pixel,
                     bool top_row_first) {
  uint64_t stride = (uint64_t(width) * uint64_t(bits_per_pixel) + 31) / 32 * 4;
  uint32_t image = uint32_t(stride * rows);
  memset(out, 0, kBmpHeaderBytes);
  out[0] = 'B';
  out[1] = 'M';
  put32(out + 2, kBmpHeaderBytes + image);
  put32(out + 10, kBmpHeaderBytes);
  put32(out + 14, 40);
  put32(out + 18, width);
  put32(out + 22, top_row_first ? uint32_t(-int32_t(rows)) : rows);
  out[26] = 1;
  out[28] = uint8_t(bits_per_pixel);
  put32(out + 34, image);
}

int dump_write_bmp32_header(FILE *f, uint32_t width, uint32_t rows) {
  uint8_t h[kBmpHeaderBytes];
  dump_bmp_header(h, width, rows, 32, true);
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
