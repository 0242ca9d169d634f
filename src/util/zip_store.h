// Header records of a stored-only ZIP archive: no compression, no ZIP64, no
// data descriptors, zero times and attributes.  Each writer fills one
// fixed-size record and leaves the name and the data to the caller, so an
// archive can be assembled in memory or streamed to a file alike:
//   per entry   local header, name, data
//   then        per entry a central header and its name, then the end record
#pragma once

#include <cstddef>
#include <cstdint>

constexpr size_t kZipLocalHeaderBytes = 30;
constexpr size_t kZipCentralHeaderBytes = 46;
constexpr size_t kZipEndRecordBytes = 22;

// `crc` is the CRC-32 of the entry's `size` data bytes; `name_bytes` is the
// length of the name that follows the header.
void zip_store_local_header(uint8_t out[kZipLocalHeaderBytes], uint32_t crc, uint32_t size, uint16_t name_bytes);
// `local_offset`: where the entry's local header starts in the archive.
void zip_store_central_header(uint8_t out[kZipCentralHeaderBytes], uint32_t crc, uint32_t size, uint16_t name_bytes,
                              uint32_t local_offset);
// `central_bytes` headers and names in all, starting at `central_offset`.
void zip_store_end_record(uint8_t out[kZipEndRecordBytes], uint16_t entries, uint32_t central_bytes,
                          uint32_t central_offset);
