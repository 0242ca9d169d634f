// A small ZIP writer for tests: archives written byte by byte, so a test can
// give any entry a hostile name, attributes, flags or a wrong CRC the reader
// must refuse.  Its CRC-32 is its own bitwise one and its deflate zlib's,
// not the reader's.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace skvzip {

using Bytes = std::vector<uint8_t>;

struct Member {
  std::string name;
  Bytes payload;  // the bytes as stored in the archive
  uint16_t method = 0;
  uint16_t flags = 0;
  uint32_t crc = 0, csize = 0, usize = 0;
  uint32_t attributes = 0x81A40000;      // regular file, mode 0644
  std::optional<uint32_t> local_offset;  // what the central record claims
};

uint32_t Crc32(const Bytes &bytes);
Bytes Text(const std::string &s);
// A stored file entry with its true CRC and sizes.
Member Stored(const std::string &name, const Bytes &content);
// A deflated file entry (zlib's raw deflate) with its true CRC and sizes.
Member Deflated(const std::string &name, const Bytes &content);
// A directory entry (the name should end in "/").
Member Dir(const std::string &name);
// Local headers and data, the central directory, the end record.
Bytes BuildZip(const std::vector<Member> &members, const std::string &comment = "");

// Little-endian stores at a position and appends.
void Put16(Bytes &b, size_t at, uint32_t v);
void Put32(Bytes &b, size_t at, uint32_t v);
void Add16(Bytes &b, uint32_t v);
void Add32(Bytes &b, uint32_t v);
void AddText(Bytes &b, const std::string &s);

}  // namespace skvzip
