// Helpers shared by the start list's files (not part of its interface).
#pragma once

#include <cstdint>

namespace start_list_local {

// The value of one hexadecimal digit, -1 for any other character.
inline int HexDigit(uint8_t c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

inline uint32_t Le32(const uint8_t *p) { return p[0] | p[1] << 8 | p[2] << 16 | uint32_t(p[3]) << 24; }

}  // namespace start_list_local
