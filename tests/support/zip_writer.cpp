/*
 * Builds ZIP archives in memory from member records. Stored, Deflated and Dir fill in consistent
 * records, which a test may then alter. BuildZip copies the fields out without checking them
 * against the payload, so such alterations reach the archive. The little-endian append helpers
 * produce its numeric fields.
 */
#include "support/zip_writer.h"

#include <zlib.h>

namespace skvzip {

// This is the reflected CRC-32 that ZIP uses, one bit at a time. Empty input gives 0, the inverse
// of the starting value.
uint32_t Crc32(const Bytes &bytes) {
  uint32_t crc = 0xFFFFFFFFu;
  for (uint8_t byte : bytes) {
    crc ^= byte;
    for (int bit = 0; bit < 8; bit++) crc = crc & 1 ? (crc >> 1) ^ 0xEDB88320u : crc >> 1;
  }
  return ~crc;
}

Bytes Text(const std::string &s) { return Bytes(s.begin(), s.end()); }

Member Stored(const std::string &name, const Bytes &content) {
  Member m;
  m.name = name;
  m.payload = content;
  m.crc = Crc32(content);
  m.csize = m.usize = uint32_t(content.size());
  return m;
}

Member Deflated(const std::string &name, const Bytes &content) {
  // Starting from the stored entry keeps the CRC and size of the uncompressed content, as ZIP
  // requires; only payload, method and packed size change.
  Member m = Stored(name, content);
  Bytes packed(compressBound(uLong(content.size())) + 64);
  z_stream z = {};
  // Negative window bits select raw deflate, without the zlib header and trailer that a ZIP entry
  // must not have.
  deflateInit2(&z, 6, Z_DEFLATED, -15, 9, Z_DEFAULT_STRATEGY);
  z.next_in = const_cast<uint8_t *>(content.data());
  z.avail_in = uInt(content.size());
  z.next_out = packed.data();
  z.avail_out = uInt(packed.size());
  deflate(&z, Z_FINISH);
  packed.resize(z.total_out);
  deflateEnd(&z);
  m.payload = packed;
  m.method = 8;
  m.csize = uint32_t(packed.size());
  return m;
}

Member Dir(const std::string &name) {
  Member m = Stored(name, Bytes{});
  m.attributes = 0x41ED0010;
  return m;
}

// Overwrites bytes that must already exist; unlike the Add functions it never grows the vector.
void Put16(Bytes &b, size_t at, uint32_t v) { b[at] = uint8_t(v), b[at + 1] = uint8_t(v >> 8); }
void Put32(Bytes &b, size_t at, uint32_t v) { Put16(b, at, v & 0xFFFF), Put16(b, at + 2, v >> 16); }
void Add16(Bytes &b, uint32_t v) { b.push_back(uint8_t(v)), b.push_back(uint8_t(v >> 8)); }
void Add32(Bytes &b, uint32_t v) { Add16(b, v & 0xFFFF), Add16(b, v >> 16); }
void AddText(Bytes &b, const std::string &s) { b.insert(b.end(), s.begin(), s.end()); }

Bytes BuildZip(const std::vector<Member> &members, const std::string &comment) {
  Bytes z;
  std::vector<uint32_t> offsets;
  for (const Member &m : members) {
    // Taken before the header is written: after a 5-byte name and 10-byte payload, the next entry
    // starts at 30 + 5 + 10 = 45.
    offsets.push_back(uint32_t(z.size()));
    Add32(z, 0x04034B50);
    Add16(z, 20), Add16(z, m.flags), Add16(z, m.method), Add32(z, 0);
    Add32(z, m.crc), Add32(z, m.csize), Add32(z, m.usize);
    Add16(z, uint16_t(m.name.size())), Add16(z, 0);
    AddText(z, m.name);
    z.insert(z.end(), m.payload.begin(), m.payload.end());
  }
  const uint32_t dir = uint32_t(z.size());
  for (size_t i = 0; i < members.size(); i++) {
    const Member &m = members[i];
    Add32(z, 0x02014B50);
    Add16(z, 0x031E), Add16(z, 20), Add16(z, m.flags), Add16(z, m.method), Add32(z, 0);
    Add32(z, m.crc), Add32(z, m.csize), Add32(z, m.usize);
    Add16(z, uint16_t(m.name.size())), Add16(z, 0), Add16(z, 0), Add16(z, 0), Add16(z, 0);
    // An overriding offset changes only the central record; the local header stays where it was
    // written.
    Add32(z, m.attributes), Add32(z, m.local_offset.value_or(offsets[i]));
    AddText(z, m.name);
  }
  // Measured before the end record is appended, since that is not part of the directory.
  const uint32_t dir_size = uint32_t(z.size()) - dir;
  Add32(z, 0x06054B50);
  Add16(z, 0), Add16(z, 0), Add16(z, uint16_t(members.size())), Add16(z, uint16_t(members.size()));
  Add32(z, dir_size), Add32(z, dir), Add16(z, uint16_t(comment.size()));
  AddText(z, comment);
  return z;
}

}  // namespace skvzip
