// Frame blending (see frame_blend.h).
#include "features/frame_blend.h"

#include "features/pixel_rows.h"

#include <cstdlib>
#include <cstring>

// The buffer holds the last frame given to apply, before blending. Its contents count only while
// has_previous is set; a reset clears that flag and keeps the memory for reuse.
struct OvraneFrameBlend {
  uint32_t *previous;
  uint64_t capacity;  // pixels
  int32_t width, height;
  int32_t has_previous;
};

OvraneFrameBlend *ovrane_frame_blend_create() {
  return static_cast<OvraneFrameBlend *>(calloc(1, sizeof(OvraneFrameBlend)));
}

void ovrane_frame_blend_destroy(OvraneFrameBlend *state) {
  if (!state) return;
  free(state->previous);
  free(state);
}

void ovrane_frame_blend_reset(OvraneFrameBlend *state) {
  if (state) state->has_previous = 0;
}

static bool valid_frame(const OvraneFrameBlend *state, const uint32_t *pixels, int width, int height, int stride) {
  // The row size is computed in 64 bits, since four times a large width would overflow an int.
  return state && pixels && width > 0 && height > 0 && int64_t(stride) >= 4 * int64_t(width);
}

// Makes the buffer hold a frame of this size with no previous frame in it;
// the buffer only ever grows, so a game switching between resolutions does
// not reallocate each time.
static bool take_size(OvraneFrameBlend *state, int width, int height) {
  if (!pixel_buffer_reserve(&state->previous, &state->capacity, uint64_t(width) * uint64_t(height))) return false;
  state->width = width;
  state->height = height;
  state->has_previous = 0;
  return true;
}

static bool size_matches(const OvraneFrameBlend *state, int width, int height) {
  return state->previous && state->width == width && state->height == height;
}

int ovrane_frame_blend_apply(OvraneFrameBlend *state, uint32_t *pixels, int width, int height, int stride) {
  if (!valid_frame(state, pixels, width, height, stride)) return 0;
  if (!size_matches(state, width, height) && !take_size(state, width, height)) return 0;
  // Read once before the loop, so the whole frame is either blended or only copied, and returned
  // at the end as the result.
  int blended = state->has_previous;
  for (int y = 0; y < height; y++) {
    uint32_t *row = pixel_row(pixels, stride, y);
    uint32_t *prev = state->previous + size_t(y) * size_t(width);
    if (!blended) {
      memcpy(prev, row, size_t(width) * sizeof(uint32_t));
      continue;
    }
    for (int x = 0; x < width; x++) {
      uint32_t now = row[x];
      row[x] = ovrane_frame_blend_average(now, prev[x]);
      // Keeps the new pixel and not the average; otherwise older frames would linger in later
      // pictures. A channel going from 0 to 255 shows 127 once, then 255.
      prev[x] = now;
    }
  }
  state->has_previous = 1;
  return blended;
}

int ovrane_frame_blend_apply_holding(OvraneFrameBlend *state, uint32_t *pixels, int width, int height,
                                     int stride) {
  if (!valid_frame(state, pixels, width, height, stride)) return 0;
  if (!size_matches(state, width, height)) {
    // The result does not matter here: with or without the buffer there is no earlier frame of
    // this size to blend, so the picture stays unchanged.
    take_size(state, width, height);
    return 0;
  }
  if (!state->has_previous) return 0;
  for (int y = 0; y < height; y++) {
    uint32_t *row = pixel_row(pixels, stride, y);
    const uint32_t *prev = state->previous + size_t(y) * size_t(width);
    for (int x = 0; x < width; x++) row[x] = ovrane_frame_blend_average(row[x], prev[x]);
  }
  return 1;
}
