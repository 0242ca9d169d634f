// Target sizes of the GPU Mode 7 renderer (see hd_admit.h).
#include "host/hd_admit.h"

namespace {

// Byte counts of sides up to 2^31 overflow 64 bits.
using Bytes = unsigned __int128;

// Rounds down but stays at 1 or above: 5 gives 2, 3 gives 1 and 1 stays 1. Without that floor the
// loop below could reach a side of 0, which every budget would admit.
uint64_t half(uint64_t v) { return v > 1 ? v / 2 : 1; }

// Halves w x h until `fits` holds; false once 1 x 1 does not.
template <typename Rule>
bool shrink_until(uint64_t *w, uint64_t *h, const Rule &fits) {
  while (!fits(*w, *h)) {
    if (*w == 1 && *h == 1) return false;
    *w = half(*w);
    *h = half(*h);
  }
  return true;
}

// Row bytes of the coordinate plane: native width + 1 texels of 16 bytes,
// counted here in pixels of 4 bytes.
uint64_t plane_pixels(int width) { return 4 * (static_cast<uint64_t>(width) + 1); }

}  // namespace

bool SnesHdAdmitTarget(int32_t maxTexture, int width, int lines, int scale, uint64_t budget,
                       uint32_t *outWidth, uint32_t *outHeight) {
  if (!outWidth || !outHeight || maxTexture < 1 || width < 1 || width > 1024 || lines < 1 || lines > 512 ||
      scale < 1 || scale > 64 || budget < 4)
    return false;
  const uint64_t max = static_cast<uint64_t>(maxTexture), plane = plane_pixels(width);
  uint64_t w = static_cast<uint64_t>(width) * scale, h = static_cast<uint64_t>(lines) * scale;
  // 256 x 224 at scale 64 starts as 16384 x 14336. With a texture limit of 16384 and the
  // 134217728-byte budget, 8192 x 7168 still needs 9220 x 7168 x 4 = 264355840 bytes, so 4096 x
  // 3584 (73457664 bytes) is returned.
  bool ok = shrink_until(&w, &h, [&](uint64_t W, uint64_t H) {
    return W <= max && H <= max && Bytes(W + plane) * H * 4 <= budget;
  });
  if (!ok) return false;
  *outWidth = static_cast<uint32_t>(w);
  *outHeight = static_cast<uint32_t>(h);
  return true;
}

bool SnesHdAdmitView(int32_t maxTexture, int width, uint32_t viewWidth, uint32_t viewHeight,
                     uint64_t budget) {
  if (maxTexture < 1 || width < 1 || width > 1024 || !viewWidth || !viewHeight) return false;
  const uint64_t max = static_cast<uint64_t>(maxTexture);
  // A view is never halved here, only accepted or refused; its rows are the output rows, so no
  // line count is needed.
  return viewWidth <= max && viewHeight <= max &&
         Bytes(viewWidth + plane_pixels(width)) * viewHeight * 4 <= budget;
}

bool SnesHdFitSampling(int32_t maxTexture, int width, int sampling, uint64_t budget,
                       uint32_t *targetWidth, uint32_t *targetHeight) {
  if (!targetWidth || !targetHeight || !*targetWidth || !*targetHeight || maxTexture < 1 || width < 1 ||
      width > 1024 || sampling < 1 || sampling > 4)
    return false;
  // The division rounds down, so that W x m stays within the texture limit; a limit smaller than
  // the sampling gives 0, and no size passes.
  const uint64_t m = static_cast<uint64_t>(sampling), max = static_cast<uint64_t>(maxTexture) / m;
  const uint64_t plane = plane_pixels(width);
  uint64_t w = *targetWidth, h = *targetHeight;
  bool ok = shrink_until(&w, &h, [&](uint64_t W, uint64_t H) {
    if (W > max || H > max) return false;
    // For m = 2 the picture costs 4 x W x H, the target another W x H, and the coordinate plane
    // has 2 x H rows.
    Bytes pixels = m == 1 ? Bytes(W) * H + Bytes(plane) * H : Bytes(m * m + 1) * W * H + Bytes(plane) * m * H;
    return pixels * 4 <= budget;
  });
  if (!ok) return false;
  *targetWidth = static_cast<uint32_t>(w);
  *targetHeight = static_cast<uint32_t>(h);
  return true;
}
