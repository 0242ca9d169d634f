// Temporary one-table CRC-32 so the ZIP reader links on its own; the digest
// module proper replaces this file.
#include "runtime/digest.h"

static uint32_t s_standin_table[256];
static bool s_standin_ready = false;

uint32_t ovmod_crc32_compute(const void *data, size_t len) {
  if (!s_standin_ready) {
    for (uint32_t i = 0; i < 256; i++) {
      uint32_t c = i;
      for (int k = 0; k < 8; k++) c = (c & 1) ? (c >> 1) ^ 0xEDB88320u : c >> 1;
      s_standin_table[i] = c;
    }
    s_standin_ready = true;
  }
  const uint8_t *p = static_cast<const uint8_t *>(data);
  uint32_t crc = 0xFFFFFFFFu;
  for (size_t i = 0; i < len; i++) crc = (crc >> 8) ^ s_standin_table[(crc ^ p[i]) & 0xFF];
  return ~crc;
}
