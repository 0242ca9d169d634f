#include "support/zip_builder.h"

#include "util/digest.h"

namespace skvtest {

namespace {

using Bytes = std::vector<uint8_t>;

void Add16(Bytes &b, uint32_t v) { b.push_back(uint8_t(v)), b.push_back(uint8_t(v >> 8)); }
void Add32(Bytes &b, uint32_t v) { Add16(b, v & 0xFFFF), Add16(b, v >> 16); }

// Deflate as one final fixed-Huffman block holding only literals.
Bytes FixedLiterals(const Bytes &in) {
  Bytes out;
  uint32_t acc = 0;
  int n = 0;
  auto bit = [&](uint32_t b) {
    acc |= (b & 1) << n;
    if (++n == 8) out.push_back(uint8_t(acc)), acc = 0, n = 0;
  };
  auto code = [&](uint32_t c, int len) {  // Huffman codes go most significant bit first
    for (int i = len - 1; i >= 0; i--) bit(c >> i);
  };
  bit(1), bit(1), bit(0);  // BFINAL, BTYPE = 01 (fixed codes)
  for (uint8_t byte : in) {
    if (byte < 144) code(0x30 + byte, 8);
    else code(0x190 + byte - 144, 9);
  }
  code(0, 7);  // end of block
  if (n) out.push_back(uint8_t(acc));
  return out;
}

}  // namespace

ZipMember ZipFile(const std::string &name, const std::string &text, bool deflate) {
  ZipMember m;
  m.name = name;
  m.data.assign(text.begin(), text.end());
  m.deflate = deflate;
  return m;
}

ZipMember ZipFolder(const std::string &name) {
  ZipMember m;
  m.name = name + "/";
  return m;
}

Bytes BuildZip(const std::vector<ZipMember> &members) {
  Bytes z, dir;
  for (const ZipMember &m : members) {
    const Bytes payload = m.deflate ? FixedLiterals(m.data) : m.data;
    const uint32_t crc = crc32_compute(m.data.data(), m.data.size()) ^ (m.bad_crc ? 1u : 0u);
    const bool folder = !m.name.empty() && m.name.back() == '/';
    const uint32_t attributes = m.attributes ? m.attributes : folder ? 0x41ED0010u : 0x81A40000u;
    const uint32_t offset = uint32_t(z.size());
    for (Bytes *b : {&z, &dir}) {
      const bool central = b == &dir;
      Add32(*b, central ? 0x02014B50 : 0x04034B50);
      if (central) Add16(*b, 0x031E);  // made by: Unix
      Add16(*b, 20), Add16(*b, m.flags), Add16(*b, m.deflate ? 8 : 0), Add32(*b, 0);
      Add32(*b, crc), Add32(*b, uint32_t(payload.size())), Add32(*b, m.declared_size ? m.declared_size : uint32_t(m.data.size()));
      Add16(*b, uint16_t(m.name.size())), Add16(*b, 0);
      if (central) Add16(*b, 0), Add16(*b, 0), Add16(*b, 0), Add32(*b, attributes), Add32(*b, offset);
      b->insert(b->end(), m.name.begin(), m.name.end());
    }
    z.insert(z.end(), payload.begin(), payload.end());
  }
  const uint32_t dir_offset = uint32_t(z.size());
  z.insert(z.end(), dir.begin(), dir.end());
  Add32(z, 0x06054B50);
  Add16(z, 0), Add16(z, 0), Add16(z, uint16_t(members.size())), Add16(z, uint16_t(members.size()));
  Add32(z, uint32_t(dir.size())), Add32(z, dir_offset), Add16(z, 0);
  return z;
}

}  // namespace skvtest
