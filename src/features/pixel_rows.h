// Helpers for the frame filters and software drawing of the in-game
// features: rows of 32-bit frames that carry a stride in bytes, and the
// owned buffers in which a filter remembers a frame with packed rows.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>

inline uint32_t *pixel_row(uint32_t *pixels, int stride, int y) {
  return reinterpret_cast<uint32_t *>(reinterpret_cast<uint8_t *>(pixels) + size_t(y) * size_t(stride));
}

// Makes the buffer hold at least `need` pixels; it only ever grows, so a
// game switching between resolutions does not reallocate each time.
// False (buffer kept) when the size cannot be had.
inline bool pixel_buffer_reserve(uint32_t **buffer, uint64_t *capacity, uint64_t need) {
  if (*buffer && *capacity >= need) return true;
  if (need > SIZE_MAX / sizeof(uint32_t)) return false;
  uint32_t *grown = static_cast<uint32_t *>(realloc(*buffer, size_t(need) * sizeof(uint32_t)));
  if (!grown) return false;
  *buffer = grown;
  *capacity = need;
  return true;
}
