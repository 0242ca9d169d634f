// libFuzzer target for the S-DD1 decoder.  The first two bytes give the
// output length (little-endian, low 13 bits so most runs stay short; 0
// still means 65,536); the rest is the
// compressed block, copied to a buffer of exactly its size so that any
// read past it is seen.  The decoder must also give the same bytes as it
// does from the block padded with zeros, the rule past the end.
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "coproc/sdd1.h"

namespace {

void check(bool ok) {
  if (!ok) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size < 2) return 0;
  uint16_t length = static_cast<uint16_t>((data[0] | data[1] << 8) & 0x1FFF);
  uint32_t n = length ? length : 0x10000u;
  size_t inSize = size - 2;
  std::unique_ptr<uint8_t[]> in(new uint8_t[inSize ? inSize : 1]);
  if (inSize) std::memcpy(in.get(), data + 2, inSize);
  std::vector<uint8_t> out(n), again(n);
  sdd1_decompress(out.data(), inSize ? in.get() : nullptr, static_cast<uint32_t>(inSize), length);
  // One codeword of at most 8 bits per decoded bit, and one byte of look-ahead.
  std::vector<uint8_t> padded(data + 2, data + size);
  padded.resize(inSize + size_t(n) * 8 + 2, 0);
  sdd1_decompress(again.data(), padded.data(), static_cast<uint32_t>(padded.size()), length);
  check(out == again);
  return 0;
}
