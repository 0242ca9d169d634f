// Flash guard (see flash_guard.h).
#include "features/flash_guard.h"

#include "features/pixel_rows.h"

#include <cstdlib>
#include <cstring>

namespace {

constexpr int kDefaultLimit = 12;
// Frames that limiting continues after a reversal of the brightness step.
constexpr int kHoldFrames = 44;
constexpr int kDirBrighter = 1;
constexpr int kDirDarker = 255;
// The loops work in blocks of this many pixels so the inner loop stays
// free of the row bookkeeping.
constexpr int kBlock = 64;

}  // namespace

// Two histories sit side by side: previous_mean follows the input frames and feeds the flash
// detection, while shown and shown_mean follow what was put out and feed the limiting. They hold
// meaning only while has_previous is set.
struct OvraneFlashGuard {
  uint32_t *shown;    // last picture shown, rows packed
  uint64_t capacity;  // pixels
  int32_t width, height;
  int32_t has_previous;
  int32_t limit;
  int32_t shown_mean[3];  // bytes 0, 1, 2: blue, green, red
  int32_t previous_mean[3];
  int32_t consecutive_limited;
  int32_t last_direction;  // kDirBrighter, kDirDarker or 0
  int32_t hold;
  uint64_t frames;
  uint64_t limited_frames;
  uint64_t flash_episodes;
  int32_t peak_step;
};

OvraneFlashGuard *ovrane_flash_guard_create() {
  // Zeroed memory leaves shown null, which makes the first apply take its size and allocate the
  // picture.
  OvraneFlashGuard *guard = static_cast<OvraneFlashGuard *>(calloc(1, sizeof(OvraneFlashGuard)));
  if (guard) guard->limit = kDefaultLimit;
  return guard;
}

void ovrane_flash_guard_destroy(OvraneFlashGuard *guard) {
  if (!guard) return;
  free(guard->shown);
  free(guard);
}

void ovrane_flash_guard_set_limit(OvraneFlashGuard *guard, int limit) {
  if (!guard) return;
  guard->limit = limit < 0 ? 0 : limit > 255 ? 255 : limit;
}

int ovrane_flash_guard_get_limit(const OvraneFlashGuard *guard) { return guard ? guard->limit : 0; }

// Leaves the buffer, size, limit and counters alone, so the next frame becomes a new starting
// picture without a size change.
static void start_afresh(OvraneFlashGuard *guard) {
  guard->has_previous = 0;
  guard->consecutive_limited = 0;
  guard->last_direction = 0;
  guard->hold = 0;
}

void ovrane_flash_guard_reset(OvraneFlashGuard *guard) {
  if (guard) start_afresh(guard);
}

// Mean of bytes 0..2 over every second row and every fourth column.  The
// sums are 64-bit: a 16384 x 16384 frame of white would overflow 32 bits.
static void measure(uint32_t *pixels, int width, int height, int stride, int32_t mean[3]) {
  uint64_t sum[3] = {0, 0, 0};
  uint64_t samples = 0;
  // Row 0 and column 0 are sampled, so even a 1 x 1 frame has one sample; a 256 x 224 frame gives
  // 112 rows of 64, 7168 in all.
  for (int y = 0; y < height; y += 2) {
    const uint32_t *row = pixel_row(pixels, stride, y);
    for (int block = 0; block < width; block += kBlock * 4) {
      int end = block + kBlock * 4 < width ? block + kBlock * 4 : width;
      for (int x = block; x < end; x += 4) {
        uint32_t p = row[x];
        sum[0] += p & 0xFF;
        sum[1] += (p >> 8) & 0xFF;
        sum[2] += (p >> 16) & 0xFF;
        samples++;
      }
    }
  }
  if (samples == 0) samples = 1;
  for (int c = 0; c < 3; c++) mean[c] = int32_t(sum[c] / samples);
}

static void remember(OvraneFlashGuard *guard, uint32_t *pixels, int width, int height, int stride) {
  for (int y = 0; y < height; y++)
    memcpy(guard->shown + size_t(y) * size_t(width), pixel_row(pixels, stride, y), size_t(width) * 4);
}

// On failure the old size stays and apply gives up on the frame, so the next one tries again. On
// success the history must go, because the stored rows no longer match the new width.
static bool take_size(OvraneFlashGuard *guard, int width, int height) {
  if (!pixel_buffer_reserve(&guard->shown, &guard->capacity, uint64_t(width) * uint64_t(height))) return false;
  guard->width = width;
  guard->height = height;
  start_afresh(guard);
  return true;
}

static void count_down_hold(OvraneFlashGuard *guard) {
  if (guard->hold > 0) guard->hold--;
}

// Watches the step between consecutive input frames for reversals of
// direction, which is what makes a picture flash rather than change.
static void track_flashes(OvraneFlashGuard *guard, const int32_t mean[3]) {
  int step = 0, signed_sum = 0;
  for (int c = 0; c < 3; c++) {
    int d = mean[c] - guard->previous_mean[c];
    signed_sum += d;
    int a = d < 0 ? -d : d;
    if (a > step) step = a;
  }
  // The step is the largest single channel change, the direction the sign of all three together.
  // Blue up 30 with red down 30 gives a step of 30 but direction 0, so it can raise peak_step
  // without counting as a reversal.
  int direction = signed_sum > 0 ? kDirBrighter : signed_sum < 0 ? kDirDarker : 0;
  if (step > guard->peak_step) guard->peak_step = step;
  // Smaller steps leave last_direction as it is, so a bright step, a few quiet frames and then a
  // dark step still count as a reversal.
  if (direction != 0 && step >= guard->limit) {
    if (guard->last_direction != 0 && guard->last_direction != direction) {
      // Reversals during a running hold belong to the same episode; they only start the hold over.
      if (guard->hold == 0) guard->flash_episodes++;
      guard->last_direction = direction;
      guard->hold = kHoldFrames;
    } else {
      guard->last_direction = direction;
      count_down_hold(guard);
    }
  } else {
    count_down_hold(guard);
  }
  memcpy(guard->previous_mean, mean, sizeof guard->previous_mean);
}

static void blend_towards(OvraneFlashGuard *guard, uint32_t *pixels, int stride, int factor) {
  int width = guard->width;
  for (int y = 0; y < guard->height; y++) {
    uint32_t *row = pixel_row(pixels, stride, y);
    uint32_t *shown = guard->shown + size_t(y) * size_t(width);
    for (int block = 0; block < width; block += kBlock) {
      int end = block + kBlock < width ? block + kBlock : width;
      for (int x = block; x < end; x++) {
        uint32_t now = row[x], before = shown[x];
        uint32_t out = now & 0xFF000000u;
        for (int shift = 0; shift < 24; shift += 8) {
          int cur = int((now >> shift) & 0xFF), old = int((before >> shift) & 0xFF);
          // With limit 12 and a mean change of 100 the factor is 30: a channel going from 0 to 100
          // moves by 3000 >> 8 = 11, and one going from 100 to 0 by -3000 >> 8 = -12, as the shift
          // rounds down.
          int v = old + (((cur - old) * factor) >> 8);
          out |= uint32_t(v & 0xFF) << shift;
        }
        row[x] = out;
        // Storing the eased pixel rather than the input makes the next frame continue from what
        // was displayed.
        shown[x] = out;
      }
    }
  }
}

int ovrane_flash_guard_apply(OvraneFlashGuard *guard, uint32_t *pixels, int width, int height, int stride) {
  if (!guard || !pixels || width <= 0 || height <= 0 || int64_t(stride) < 4 * int64_t(width)) return 0;
  if (guard->limit == 0) return 0;
  if (!guard->shown || guard->width != width || guard->height != height) {
    if (!take_size(guard, width, height)) return 0;
  }
  guard->frames++;
  int32_t mean[3];
  measure(pixels, width, height, stride, mean);
  if (!guard->has_previous) {
    count_down_hold(guard);
    memcpy(guard->previous_mean, mean, sizeof mean);
    memcpy(guard->shown_mean, mean, sizeof mean);
    remember(guard, pixels, width, height, stride);
    guard->has_previous = 1;
    guard->consecutive_limited = 0;
    return 0;
  }
  // Has to come before the decision below, which reads the hold this call sets or counts down.
  track_flashes(guard, mean);
  int change = 0;
  for (int c = 0; c < 3; c++) {
    int d = mean[c] - guard->shown_mean[c];
    if (d < 0) d = -d;
    if (d > change) change = d;
  }
  // A cut gets two eased frames; after that only a running hold keeps the
  // picture limited, so a single change is never held back for long.
  if (change <= guard->limit || (guard->consecutive_limited > 1 && guard->hold == 0)) {
    guard->consecutive_limited = 0;
    remember(guard, pixels, width, height, stride);
    memcpy(guard->shown_mean, mean, sizeof mean);
    return 0;
  }
  // The change is above the limit here, so the divisor is not zero and the share of the new
  // picture stays below 256/256.
  int factor = guard->limit * 256 / change;
  if (factor < 1) factor = 1;
  if (factor > 255) factor = 255;
  blend_towards(guard, pixels, stride, factor);
  measure(pixels, width, height, stride, guard->shown_mean);
  // For a plain black picture turning to a steady 200 at limit 12, the first frame shows 11, the
  // second 22, and the third passes unchanged because two were limited and no hold runs.
  guard->consecutive_limited++;
  guard->limited_frames++;
  return 1;
}

void ovrane_flash_guard_get_stats(const OvraneFlashGuard *guard, OvraneFlashGuardStats *out) {
  if (!out) return;
  memset(out, 0, sizeof *out);
  if (!guard) return;
  out->frames = guard->frames;
  out->limited_frames = guard->limited_frames;
  out->flash_episodes = guard->flash_episodes;
  out->peak_step = uint32_t(guard->peak_step);
  out->hold_active = guard->hold > 0 ? 1 : 0;
}
