// libFuzzer target for the cover picture check over downloaded bytes.  An
// input shorter than the 1,024-byte minimum is padded with zeros so the
// headers themselves get fuzzed.  Whatever the bytes, the check reads only
// within them, and an accepted picture has sides of 64..4,096.
#include <cstdint>
#include <cstring>
#include <vector>

#include "launcher/launcher_coverart.h"

namespace {

void check(bool ok) {
  if (!ok) __builtin_trap();
}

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
  return 0;
}
