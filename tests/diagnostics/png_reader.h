// A strict reader of the capture's PNG files for the tests: every chunk CRC,
// the IHDR fields, the zlib header, the stored-block framing and the Adler-32
// (through zlib) are checked; the picture comes back as RGB bytes.
#pragma once

#include <zlib.h>

#include <cstdint>
#include <string>
#include <vector>

#include "support/test_support.h"

namespace captest {

struct Png {
  std::string error;  // empty when the file is a valid capture PNG
  uint32_t width = 0, height = 0;
  std::vector<uint32_t> blocks;  // stored-block lengths, in order
  size_t raw_size = 0;
  std::vector<uint8_t> rgb;  // width x height x 3
  // 0x00RRGGBB of pixel (x, y).
  uint32_t At(uint32_t x, uint32_t y) const {
    const uint8_t *p = &rgb[(size_t(y) * width + x) * 3];
    return uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2];
  }
};

inline uint32_t Be32(const uint8_t *p) { return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3]; }

inline Png ReadPng(const std::string &path) {
  Png png;
  std::vector<uint8_t> f;
  if (!skvtest::ReadFileBytes(path, f)) return png.error = "cannot read " + path, png;
  static const uint8_t kSig[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  if (f.size() < 8 || memcmp(f.data(), kSig, 8) != 0) return png.error = "bad signature", png;
  std::vector<std::string> types;
  std::vector<uint8_t> idat;
  size_t pos = 8;
  while (pos + 12 <= f.size()) {
    uint32_t len = Be32(&f[pos]);
    if (pos + 12 + len > f.size()) return png.error = "chunk runs past the end", png;
    std::string type(reinterpret_cast<const char *>(&f[pos + 4]), 4);
    uint32_t crc = uint32_t(crc32(0, &f[pos + 4], len + 4));
    if (crc != Be32(&f[pos + 8 + len])) return png.error = "bad CRC in " + type, png;
    const uint8_t *d = &f[pos + 8];
    if (type == "IHDR") {
      if (len != 13) return png.error = "IHDR size", png;
      png.width = Be32(d);
      png.height = Be32(d + 4);
      if (d[8] != 8 || d[9] != 2 || d[10] || d[11] || d[12]) return png.error = "IHDR fields", png;
    } else if (type == "IDAT") {
      idat.assign(d, d + len);
    } else if (type == "IEND" && len != 0) {
      return png.error = "IEND not empty", png;
    }
    types.push_back(type);
    pos += 12 + len;
  }
  if (pos != f.size()) return png.error = "trailing bytes", png;
  if (types != std::vector<std::string>{"IHDR", "IDAT", "IEND"}) return png.error = "chunk order", png;
  if (idat.size() < 6 || idat[0] != 0x78 || idat[1] != 0x01) return png.error = "zlib header", png;
  // Stored blocks only: a header byte (final bit alone), LEN and ~LEN.
  size_t at = 2;
  bool last = false;
  while (!last) {
    if (at + 5 > idat.size()) return png.error = "block header past the end", png;
    if (idat[at] > 1) return png.error = "not a stored block", png;
    last = idat[at] == 1;
    uint32_t n = idat[at + 1] | idat[at + 2] << 8, nn = idat[at + 3] | idat[at + 4] << 8;
    if ((n ^ 0xFFFF) != nn) return png.error = "LEN/NLEN mismatch", png;
    png.blocks.push_back(n);
    png.raw_size += n;
    at += 5 + n;
  }
  if (at + 4 != idat.size()) return png.error = "bytes after the Adler-32", png;
  size_t row = 1 + size_t(png.width) * 3;
  if (png.raw_size != row * png.height) return png.error = "raw size", png;
  std::vector<uint8_t> raw(png.raw_size);
  uLongf out = uLongf(raw.size());
  if (uncompress(raw.data(), &out, idat.data(), uLong(idat.size())) != Z_OK || out != raw.size())
    return png.error = "zlib rejects the stream (Adler-32?)", png;
  png.rgb.resize(size_t(png.width) * png.height * 3);
  for (uint32_t y = 0; y < png.height; y++) {
    if (raw[y * row] != 0) return png.error = "filter byte", png;
    memcpy(&png.rgb[y * (row - 1)], &raw[y * row + 1], row - 1);
  }
  return png;
}

}  // namespace captest
