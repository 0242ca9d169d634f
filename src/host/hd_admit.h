// Sizes of the GPU Mode 7 renderer's targets: how large a render of an HD
// frame may be before the device's texture limit or the byte budget stops
// it.  No GL here: the renderer passes its maximum texture size, so the
// rules can be checked without a context.
//
// Every size counts, beside the target's own pixels, the coordinate plane:
// one row of 16-byte texels (native width + 1 of them) per output row.
// When a size does not fit, both sides are halved together; a side that has
// reached 1 stays 1 while the other goes on halving.  A size of 1 x 1 that
// still does not fit fails.
#pragma once

#include <cstdint>

// The presenter's byte budget for one render.
constexpr uint64_t kSnesHdBudgetBytes = 134217728;

// Full-target admission of a frame of `width` (1..1024) x `lines` (1..512)
// native pixels at `scale` (1..64) under `budget` (at least 4 bytes): starts
// from scale x the native size and halves until both sides are at most
// `maxTexture` and (W + 4 x (width + 1)) x H x 4 <= budget.  False, leaving
// the outputs alone, for arguments out of range or when nothing fits.
bool SnesHdAdmitTarget(int32_t maxTexture, int width, int lines, int scale, uint64_t budget,
                       uint32_t *outWidth, uint32_t *outHeight);

// Visible-samples mode draws the view itself: true when the view has a size,
// neither side exceeds `maxTexture`, and (viewWidth + 4 x (width + 1)) x
// viewHeight x 4 <= budget.
bool SnesHdAdmitView(int32_t maxTexture, int width, uint32_t viewWidth, uint32_t viewHeight,
                     uint64_t budget);

// The supersampling rule for a target of *targetWidth x *targetHeight with
// `sampling` (1..4) samples per axis: both sides at most maxTexture /
// sampling, and (W x H + 4 x (width + 1) x H) x 4 bytes for sampling 1,
// ((m x m + 1) x W x H + 4 x (width + 1) x m x H) x 4 for m > 1 (the
// supersampled picture, the target and the coordinate plane of the
// supersampled rows) within the budget.  Halves the size in place until it
// fits; false when 1 x 1 does not fit or an argument is out of range.
bool SnesHdFitSampling(int32_t maxTexture, int width, int sampling, uint64_t budget,
                       uint32_t *targetWidth, uint32_t *targetHeight);
