// A small ZIP builder for tests that need real archives on disk: stored
// entries, deflated entries (one fixed-code block of literals, which every
// inflater accepts), folders, and a few deliberate faults.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace skvtest {

struct ZipMember {
  std::string name;  // as stored; folders end with "/"
  std::vector<uint8_t> data;
  bool deflate = false;
  uint32_t attributes = 0;  // external attributes; 0: a regular file (or folder for a "/" name)
  uint16_t flags = 0;       // general-purpose flags (bit 0: encrypted)
  bool bad_crc = false;     // declare a CRC-32 the data does not have
  uint32_t declared_size = 0;  // uncompressed size to declare; 0: the data's
};

ZipMember ZipFile(const std::string &name, const std::string &text, bool deflate = false);
ZipMember ZipFolder(const std::string &name);  // name without the trailing "/"

std::vector<uint8_t> BuildZip(const std::vector<ZipMember> &members);

}  // namespace skvtest
