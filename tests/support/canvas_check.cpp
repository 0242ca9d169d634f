/*
 * Packs the canvas into bytes, compares their CRC-32 with the recorded value and returns a gtest
 * result. A match returns before anything touches the disk; only a mismatch builds the second,
 * RGBA copy of the pixels and writes the PNG.
 */
#include "support/canvas_check.h"

#include <sys/stat.h>

#include <cstring>
#include <vector>

#include "util/digest.h"

#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb/stb_image_write.h>

namespace skvtest {

testing::AssertionResult CanvasCrcIs(const std::string &name, const uint32_t *pixels, int width, int height,
                                     uint32_t crc) {
  if (!pixels || width <= 0 || height <= 0) return testing::AssertionFailure() << name << ": no canvas";
  size_t count = size_t(width) * size_t(height);
  std::vector<uint8_t> bytes(count * 4);
  // Shifts fix the byte order whatever the host's own: 0xFF102030 becomes 30 20 10 FF.
  for (size_t i = 0; i < count; i++)
    for (int b = 0; b < 4; b++) bytes[i * 4 + b] = uint8_t(pixels[i] >> (8 * b));
  uint32_t got = crc32_compute(bytes.data(), bytes.size());
  if (got == crc) return testing::AssertionSuccess();
  // RGBA for the image file, alpha kept so transparent parts show as such.
  std::vector<uint8_t> rgba(count * 4);
  for (size_t i = 0; i < count; i++) {
    uint32_t p = pixels[i];
    rgba[i * 4 + 0] = uint8_t(p >> 16);
    rgba[i * 4 + 1] = uint8_t(p >> 8);
    rgba[i * 4 + 2] = uint8_t(p);
    rgba[i * 4 + 3] = uint8_t(p >> 24);
  }
  // The result is not checked: the folder may be there from an earlier failure, and if it is
  // really missing the PNG write below fails and the message says so.
  mkdir("canvas_failures", 0755);
  std::string path = "canvas_failures/" + name + ".png";
  bool written = stbi_write_png(path.c_str(), width, height, 4, rgba.data(), width * 4) != 0;
  char text[64];
  snprintf(text, sizeof text, "0x%08X, recorded 0x%08X", got, crc);
  return testing::AssertionFailure() << name << " (" << width << "x" << height << "): CRC " << text
                                     << (written ? "; picture in " + path : "; the picture could not be written");
}

}  // namespace skvtest
