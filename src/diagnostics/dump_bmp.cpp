// BMP headers of the frame and state dumps.
#include "diagnostics/dump_local.h"

#include "diagnostics/bmp_header.h"
#include "util/atomic_file.h"

#include <cstring>

namespace {

// Stores v lowest byte first, as BMP requires, whatever the host's byte order; going byte by byte
// also allows unaligned fields such as the one at offset 2.
void put32(uint8_t *p, uint32_t v) {
  p[0] = uint8_t(v);
  p[1] = uint8_t(v >> 8);
  p[2] = uint8_t(v >> 16);
  p[3] = uint8_t(v >> 24);
}

}  // namespace

void dump_bmp_header(uint8_t out[kBmpHeaderBytes], uint32_t width, uint32_t rows, int bits_per_pixel,
                     bool top_row_first) {
  // Rows are padded to whole 4-byte units: 3 pixels of 24 bits are 72 bits, (72 + 31) / 32 = 3
  // units, so 12 bytes.
  uint64_t stride = (uint64_t(width) * uint64_t(bits_per_pixel) + 31) / 32 * 4;
  uint32_t image = uint32_t(stride * rows);
  // Fields not set below stay zero, including compression, where zero means uncompressed.
  memset(out, 0, kBmpHeaderBytes);
  out[0] = 'B';
  out[1] = 'M';
  put32(out + 2, kBmpHeaderBytes + image);
  put32(out + 10, kBmpHeaderBytes);
  put32(out + 14, 40);
  put32(out + 18, width);
  // A negative height marks top-down rows: 224 is stored as 0xFFFFFF20.
  put32(out + 22, top_row_first ? uint32_t(-int32_t(rows)) : rows);
  out[26] = 1;
  out[28] = uint8_t(bits_per_pixel);
  put32(out + 34, image);
}

int dump_write_bmp32(const char *path, const uint32_t *pixels, uint32_t pitch, uint32_t width, uint32_t rows) {
  uint8_t h[kBmpHeaderBytes];
  dump_bmp_header(h, width, rows, 32, true);
  const size_t row_bytes = size_t(width) * 4;
  // Written under a temporary name: a picture cut short never takes the name.
  AtomicFile *f = ovrane_atomic_file_begin_unsynced(path, sizeof h + uint64_t(row_bytes) * rows);
  if (!f) return 0;
  int ok = ovrane_atomic_file_write(f, h, sizeof h);
  const uint8_t *row = reinterpret_cast<const uint8_t *>(pixels);
  // Advances by pitch but writes only the pixels, which at 4 bytes each need no padding.
  for (uint32_t y = 0; ok && y < rows; y++, row += pitch) ok = ovrane_atomic_file_write(f, row, row_bytes);
  if (!ok) {
    ovrane_atomic_file_abort(f);
    return 0;
  }
  return ovrane_atomic_file_commit(f);
}
