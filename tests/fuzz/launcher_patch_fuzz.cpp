// libFuzzer target for the launcher's ROM-patch appliers (IPS, IPS32, BPS).
// The first two bytes give the source's size (a fixed pattern, so BPS
// source checksums only match when the fuzzer finds them); the rest is the
// patch.  Whatever the patch says, the output stays within the launcher's
// cap, IPS never shrinks the source, the source is never changed, and a
// failure leaves nothing allocated.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "launcher/launcher_patch.h"

namespace {

void check(bool ok) {
  if (!ok) __builtin_trap();
}

uint8_t Pattern(size_t i) { return uint8_t(i * 7 + (i >> 8)); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size < 2) return 0;
  const size_t source_size = size_t(data[0] | data[1] << 8) & 0x3FFF;
  data += 2, size -= 2;
  std::vector<uint8_t> source(source_size);
  for (size_t i = 0; i < source_size; i++) source[i] = Pattern(i);
  // An exact-size copy of the patch, so reads past its end are caught.
  uint8_t *patch = static_cast<uint8_t *>(malloc(size ? size : 1));
  if (size) __builtin_memcpy(patch, data, size);
  uint8_t *out = reinterpret_cast<uint8_t *>(1);
  size_t out_size = 12345;
  int ok = rom_patch_apply(source.data(), source_size, patch, size, &out, &out_size);
  int format = ips_detect_format(patch, size);
  if (ok) {
    check(out != nullptr);
    check(out_size <= size_t(kRomPatchMaxOutput));
    if (format == 1 || format == 2) check(out_size >= source_size);
    volatile uint8_t sink = 0;
    for (size_t i = 0; i < out_size; i += 4096) sink = sink + out[i];
    if (out_size) sink = sink + out[out_size - 1];
    free(out);
  } else {
    check(format == 0 || out == nullptr);
  }
  for (size_t i = 0; i < source_size; i++) check(source[i] == Pattern(i));
  free(patch);
  return 0;
}
