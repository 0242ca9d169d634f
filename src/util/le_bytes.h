// Little-endian byte order for the fixed layouts of snapshots, rollback
// records and state blocks: the same bytes whatever the host's order.
#pragma once

#include <cstdint>

inline void le_put16(uint8_t *p, uint16_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}
inline void le_put32(uint8_t *p, uint32_t v) {
  for (int i = 0; i < 4; i++) p[i] = static_cast<uint8_t>(v >> (8 * i));
}
inline void le_put64(uint8_t *p, uint64_t v) {
  le_put32(p, static_cast<uint32_t>(v));
  le_put32(p + 4, static_cast<uint32_t>(v >> 32));
}
inline uint16_t le_get16(const uint8_t *p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }
inline uint32_t le_get32(const uint8_t *p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
inline uint64_t le_get64(const uint8_t *p) { return uint64_t(le_get32(p)) | uint64_t(le_get32(p + 4)) << 32; }
