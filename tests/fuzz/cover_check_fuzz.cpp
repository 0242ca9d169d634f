// libFuzzer target for a downloaded cover picture through the calls the
// game panel makes: the picture check over the bytes
// (launcher_cover_check_bytes) and over the file they are written to
// (launcher_cover_check_file), which must agree, and, for a picture the
// check takes, the texture loader's decode (launcher_texture_decode), as
// the panel loads it.  An input shorter than the 1,024-byte minimum is
// padded with zeros so the headers themselves get fuzzed.  Whatever the
// bytes, the check reads only within them, an accepted picture has sides
// of 64..4,096, and the decode gives a picture within the texture limits
// or refuses it.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

#include "launcher/launcher_coverart.h"
#include "launcher/launcher_platform_local.h"
#include "util/image_file.h"

namespace {

void check(bool ok) {
  if (!ok) __builtin_trap();
}

// The working folder is the target's own run folder (scripts/fuzz).
const char kPath[] = "cover_check_fuzz.input";

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  // An exact-size heap copy lets the address checker see any read past the end.
  std::vector<uint8_t> bytes(data, data + size);
  if (bytes.size() < 1024) bytes.resize(1024, 0);
  int w = -1, h = -1;
  bool ok = launcher_cover_check_bytes(bytes.data(), bytes.size(), &w, &h);
  if (ok) {
    check(w >= 64 && w <= 4096 && h >= 64 && h <= 4096);
  } else {
    check(w == 0 && h == 0);
  }
  if (!ok) return 0;
  FILE *f = fopen(kPath, "wb");
  if (!f) return 0;
  const bool written = fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  if (fclose(f) != 0 || !written) return 0;
  int fw = -1, fh = -1;
  check(launcher_cover_check_file(kPath, &fw, &fh) && fw == w && fh == h);
  ImageFile picture;
  if (launcher_texture_decode(kPath, -1, 4096, &picture)) {
    check(picture.width >= 1 && picture.width <= 4096 && picture.height >= 1 && picture.height <= 4096);
    volatile uint8_t last = picture.pixels[size_t(picture.width) * size_t(picture.height) * 4 - 1];
    (void)last;
  } else {
    check(!picture.pixels);
  }
  image_file_free(&picture);
  return 0;
}
