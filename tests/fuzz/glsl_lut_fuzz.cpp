// libFuzzer target for a shader preset's lookup image through the
// preset loader's own decode (GlslShader_DecodeLookupImage, the step
// before the GL upload): the input is written to a file and decoded as
// the loader does.  Only a PNG within the limits comes back, as RGBA of
// the sides it reports; anything else is refused.
#include <cstdint>
#include <cstdio>

#include "host/glsl_shader.h"

namespace {

void check(bool ok) {
  if (!ok) __builtin_trap();
}

const char kPath[] = "glsl_lut_fuzz.input";
constexpr int kMaxSide = 8192;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  FILE *f = fopen(kPath, "wb");
  if (!f) return 0;
  const bool written = fwrite(data, 1, size, f) == size;
  if (fclose(f) != 0 || !written) return 0;
  int w = -1, h = -1;
  uint8_t *rgba = GlslShader_DecodeLookupImage(kPath, kMaxSide, &w, &h);
  if (rgba) {
    static const uint8_t kPng[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    for (int i = 0; i < 8; i++) check(size > 8 && data[i] == kPng[i]);
    check(w >= 1 && h >= 1 && w <= kMaxSide && h <= kMaxSide && int64_t(w) * h <= 16777216);
    volatile uint8_t last = rgba[size_t(w) * size_t(h) * 4 - 1];
    (void)last;
  } else {
    check(w == 0 && h == 0);
  }
  GlslShader_FreeLookupImage(rgba);
  return 0;
}
