// Golden support for the picture tests: CRC-32 and the PNG writer.
#include <sys/stat.h>

#include "ppu/ppu_scene.h"

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#pragma GCC diagnostic ignored "-Wunused-parameter"
#pragma GCC diagnostic ignored "-Wsign-compare"
#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb/stb_image_write.h>
#pragma GCC diagnostic pop

namespace ppuscene {

// Written at three times the size (nearest neighbour) so single pixels show.
void WritePng(const std::string &name, const Picture &pic) {
  constexpr int kScale = 3, kW = 256 * kScale, kH = 224 * kScale;
  mkdir("ppu_golden", 0755);
  std::vector<uint8_t> rgb(kW * kH * 3);
  for (int y = 0; y < kH; y++) {
    for (int x = 0; x < kW; x++) {
      uint32_t v = pic.px[(y / kScale) * 256 + x / kScale];
      uint8_t *o = &rgb[(y * kW + x) * 3];
      o[0] = v >> 16 & 0xFF;
      o[1] = v >> 8 & 0xFF;
      o[2] = v & 0xFF;
    }
  }
  stbi_write_png(("ppu_golden/" + name + ".png").c_str(), kW, kH, 3, rgb.data(), kW * 3);
}

}  // namespace ppuscene
