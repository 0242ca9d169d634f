#include "support/zip_builder.h"

#include "support/zip_writer.h"

namespace skvtest {

namespace {

using Bytes = std::vector<uint8_t>;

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

// The byte layout is the shared test writer's; this only turns a member's
// switches into the fields it stores.
Bytes BuildZip(const std::vector<ZipMember> &members) {
  std::vector<skvzip::Member> stored;
  stored.reserve(members.size());
  for (const ZipMember &m : members) {
    skvzip::Member s = skvzip::Stored(m.name, m.data);
    const bool folder = !m.name.empty() && m.name.back() == '/';
    if (m.deflate) {
      s.payload = FixedLiterals(m.data);
      s.method = 8;
      s.csize = uint32_t(s.payload.size());
    }
    if (m.bad_crc) s.crc ^= 1u;
    if (m.declared_size) s.usize = m.declared_size;
    s.flags = m.flags;
    s.attributes = m.attributes ? m.attributes : folder ? 0x41ED0010u : 0x81A40000u;
    stored.push_back(std::move(s));
  }
  return skvzip::BuildZip(stored);
}

}  // namespace skvtest
