#include "util/zip_store.h"

#include <cstring>

#include "util/le_bytes.h"

namespace {

constexpr uint16_t kVersion = 20;  // 2.0: stored entries, no ZIP64

// The fields a local and a central header share, from "version needed" to
// the extra field length; `p` points at "version needed".
void put_common(uint8_t *p, uint32_t crc, uint32_t size, uint16_t name_bytes) {
  le_put16(p, kVersion);
  // flags, method (stored), time and date stay 0
  le_put32(p + 10, crc);
  le_put32(p + 14, size);  // compressed
  le_put32(p + 18, size);  // uncompressed
  le_put16(p + 22, name_bytes);
  // extra field length 0
}

}  // namespace

void zip_store_local_header(uint8_t out[kZipLocalHeaderBytes], uint32_t crc, uint32_t size, uint16_t name_bytes) {
  std::memset(out, 0, kZipLocalHeaderBytes);
  le_put32(out, 0x04034B50);
  put_common(out + 4, crc, size, name_bytes);
}

void zip_store_central_header(uint8_t out[kZipCentralHeaderBytes], uint32_t crc, uint32_t size, uint16_t name_bytes,
                              uint32_t local_offset) {
  std::memset(out, 0, kZipCentralHeaderBytes);
  le_put32(out, 0x02014B50);
  le_put16(out + 4, kVersion);  // made by
  put_common(out + 6, crc, size, name_bytes);
  // comment length, disk number, internal and external attributes stay 0
  le_put32(out + 42, local_offset);
}

void zip_store_end_record(uint8_t out[kZipEndRecordBytes], uint16_t entries, uint32_t central_bytes,
                          uint32_t central_offset) {
  std::memset(out, 0, kZipEndRecordBytes);
  le_put32(out, 0x06054B50);
  le_put16(out + 8, entries);
  le_put16(out + 10, entries);
  le_put32(out + 12, central_bytes);
  le_put32(out + 16, central_offset);
}
