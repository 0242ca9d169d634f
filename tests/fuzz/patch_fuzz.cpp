// libFuzzer target for ROM patches (IPS and BPS).  The first byte picks the
// entry point and a size limit; the next two give the source ROM's size (the
// source is a fixed pattern, so BPS source checksums only match when the
// fuzzer finds them).  Whatever the patch says, the result stays within the
// limit and a failure leaves nothing allocated.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "machine/cart.h"

namespace {

void check(bool ok) {
  if (!ok) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size < 3) return 0;
  const uint8_t mode = data[0];
  const size_t sourceSize = size_t(data[1] | data[2] << 8);
  data += 3, size -= 3;
  std::vector<uint8_t> source(sourceSize);
  for (size_t i = 0; i < sourceSize; i++) source[i] = uint8_t(i * 7 + (i >> 8));
  // Limits from below the source up to a few MiB, so "too large" is reached
  // both at once and while the target grows.
  static const size_t kLimits[4] = {0x400, 0x10000, 0x80000, 0x400000};
  const size_t limit = kLimits[(mode >> 1) & 3];
  uint8_t *out = nullptr;
  size_t outSize = 0;
  int rc;
  if (mode & 1)
    rc = snes_rom_patch_apply_bps(sourceSize ? source.data() : nullptr, sourceSize, data, size, limit, (mode >> 3) & 1,
                                  &out, &outSize);
  else
    rc = snes_rom_patch_apply(source.data(), sourceSize, data, size, limit, &out, &outSize);
  check(snes_rom_patch_status_text(rc) != nullptr);
  if (rc == kRomPatchOk) {
    check(out != nullptr || outSize == 0);
    check(outSize <= limit);
    if (outSize) {
      // Every byte of the result is readable (ASan catches a short buffer).
      volatile uint8_t sink = 0;
      for (size_t i = 0; i < outSize; i += 4096) sink = sink + out[i];
      sink = sink + out[outSize - 1];
    }
    std::free(out);
  } else {
    check(out == nullptr);
  }
  return 0;
}
