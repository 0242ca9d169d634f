// libFuzzer target for the launcher's pictures through the calls the
// launcher makes: the texture loader's decode (with and without the colour
// key the pad art takes) and the RGBA loader behind the window icon.  The
// input is written to a file, which one of the calls (chosen by a byte of
// the input, as a picture within the limits may cost a whole decode) reads
// as the launcher does.
// Whatever the bytes, a picture comes back only within the texture limits
// (a side of at most the GL limit given, at most 16,777,216 pixels) with
// its sides matching, and a refusal leaves nothing behind.
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "launcher/launcher_platform.h"
#include "launcher/launcher_platform_local.h"
#include "util/image_file.h"

namespace {

void check(bool ok) {
  if (!ok) __builtin_trap();
}

// The working folder is the target's own run folder (scripts/fuzz).
const char kPath[] = "launcher_picture_fuzz.input";
// A GL_MAX_TEXTURE_SIZE a driver may well report.
constexpr int kMaxSide = 8192;

void check_picture(bool ok, const ImageFile &image) {
  if (!ok) {
    check(!image.pixels && image.width == 0 && image.height == 0);
    return;
  }
  check(image.pixels != nullptr);
  check(image.width >= 1 && image.height >= 1 && image.width <= kMaxSide && image.height <= kMaxSide);
  check(int64_t(image.width) * image.height <= 16777216);
  // Every pixel is there to be read (the address checker sees a short buffer).
  volatile uint8_t last = image.pixels[size_t(image.width) * size_t(image.height) * 4 - 1];
  (void)last;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  FILE *f = fopen(kPath, "wb");
  if (!f) return 0;
  const bool written = fwrite(data, 1, size, f) == size;
  if (fclose(f) != 0 || !written) return 0;

  const int call = size ? data[size / 2] % 3 : 0;
  if (call < 2) {
    ImageFile image;
    const bool ok = launcher_texture_decode(kPath, call == 0 ? -1 : 8, kMaxSide, &image);
    check_picture(ok, image);
    if (ok && call == 1) check(image.pixels[3] == 0);  // the key's own pixel
    image_file_free(&image);
    return 0;
  }
  int w = -1, h = -1;
  uint8_t *rgba = launcher_image_load_rgba(kPath, &w, &h);
  if (rgba) {
    check(w >= 1 && h >= 1 && int64_t(w) * h <= 16777216);
    volatile uint8_t last = rgba[size_t(w) * size_t(h) * 4 - 1];
    (void)last;
  } else {
    check(w == 0 && h == 0);
  }
  launcher_image_free(rgba);
  return 0;
}
