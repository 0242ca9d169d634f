// Frame blending: each presented picture becomes the average of the newly
// emulated picture and the one before it, which softens the flicker games
// use to draw more objects or fake transparency.
//
// The state is an opaque record owned by the host.  Pixels are 32-bit words
// of four 8-bit channels averaged alike (alpha included), rounded down,
// without carries between channels.  Frames have an explicit row stride in
// bytes; the remembered frame is kept with packed rows.  Every operation
// accepts a null state and then does nothing or returns 0.
#pragma once

#include <cstdint>

struct OvraneFrameBlend;

// A new state without a previous frame; null when out of memory.
OvraneFrameBlend *ovrane_frame_blend_create();
void ovrane_frame_blend_destroy(OvraneFrameBlend *state);
// Forgets the previous frame: the next frame is shown unblended.
void ovrane_frame_blend_reset(OvraneFrameBlend *state);
// Blends the frame in place with the previous one and remembers the new
// (unblended) frame.  1 when blended; 0 for bad arguments (null pixels, a
// non-positive size, a stride below 4 x width), the first frame after
// create, reset or a size change, or a failed allocation (frame unchanged).
int ovrane_frame_blend_apply(OvraneFrameBlend *state, uint32_t *pixels, int width, int height, int stride);
// The same average for a frame presented again, keeping the remembered
// frame.  1 when blended; 0 without a previous frame of this size (a size
// change is remembered, and forgets the previous frame).
int ovrane_frame_blend_apply_holding(OvraneFrameBlend *state, uint32_t *pixels, int width, int height,
                                     int stride);

// The carry-free average of two pixels, a the new and b the previous one.
inline uint32_t ovrane_frame_blend_average(uint32_t a, uint32_t b) {
  return (a & b) + (((a ^ b) >> 1) & 0x7F7F7F7Fu);
}
