// Flash guard: a photosensitivity limiter for presented frames.  It measures
// the mean colour of each frame and, when that mean jumps further from the
// picture last shown than the limit allows, shows an interpolated picture
// instead, so the overall brightness moves by about the limit per frame.
// Alternating bright/dark steps (flashing) keep it limiting for a while
// after each reversal; an isolated large change (a cut) is eased over two
// frames and then shown.
//
// The state is an opaque record owned by the host.  Frames are 32-bit
// 0xAARRGGBB pixels with an explicit row stride in bytes, changed in place;
// alpha is never changed.  Every operation accepts a null state.
#pragma once

#include <cstdint>

struct OvraneFlashGuard;

struct OvraneFlashGuardStats {
  uint64_t frames;          // frames measured
  uint64_t limited_frames;  // frames changed by the guard
  uint64_t flash_episodes;  // flashes detected while no hold was running
  uint32_t peak_step;       // largest channel-mean step between consecutive input frames
  uint32_t hold_active;     // 1 while limiting continues after a flash
};
static_assert(sizeof(OvraneFlashGuardStats) == 32, "statistics record is 32 bytes");

// A new guard with limit 12 and no frame seen; null when out of memory.
OvraneFlashGuard *ovrane_flash_guard_create();
void ovrane_flash_guard_destroy(OvraneFlashGuard *guard);
// The limit is the largest allowed change of a channel mean per frame,
// clamped to 0..255; 0 turns the guard into a no-op that touches nothing.
void ovrane_flash_guard_set_limit(OvraneFlashGuard *guard, int limit);
int ovrane_flash_guard_get_limit(const OvraneFlashGuard *guard);
// Forgets the previous frame, the run of limited frames, the last step's
// direction and the hold; the statistics stay.
void ovrane_flash_guard_reset(OvraneFlashGuard *guard);
// Measures the frame and limits it in place when needed; 1 when the frame
// was changed.  0 for bad arguments (null pixels, a non-positive size, a
// stride below 4 x width), a limit of 0, or a failed allocation.
int ovrane_flash_guard_apply(OvraneFlashGuard *guard, uint32_t *pixels, int width, int height, int stride);
// All zero for a null guard; nothing for a null output.
void ovrane_flash_guard_get_stats(const OvraneFlashGuard *guard, OvraneFlashGuardStats *out);
