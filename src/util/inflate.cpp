// Raw deflate decoder.  Sections: bit reader, canonical codes, the three block
// kinds, the block loop.
//
// Huffman decoding walks the count table one bit at a time: no lookup table is
// built per block, which keeps a dynamic block's set-up at a few hundred steps
// and the decoder free of any table an attacker could size.
#include "util/inflate.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>

namespace OvraneMod {

namespace {

std::atomic<uint64_t> codes_built{0};

// Tables of the deflate format: the order in which code-length code lengths
// are sent, and the bases and extra-bit counts of length symbols 257..285 and
// distance symbols 0..29.
const uint8_t order[19] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};
const uint16_t length_base[29] = {3,  4,  5,  6,  7,  8,  9,  10, 11,  13,  15,  17,  19,  23, 27,
                                  31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258};
const uint8_t length_extra[29] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                  2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
const uint16_t distance_base[30] = {1,    2,    3,    4,    5,    7,     9,     13,    17,  25,
                                    33,   49,   65,   97,   129,  193,   257,   385,   513, 769,
                                    1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577};
const uint8_t distance_extra[30] = {0, 0, 0, 0, 1, 1, 2, 2,  3,  3,  4,  4,  5,  5,  6,
                                    6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13};

// Tops the buffer up to at least 57 bits while input remains.
inline void refill(DeflateBits &b) {
  while (b.count <= 56 && b.next < b.end) {
    b.buffer |= uint64_t(*b.next++) << b.count;
    b.count += 8;
  }
}

// n <= 16 bits, least significant first.
inline bool get_bits(DeflateBits &b, uint32_t n, uint32_t &value) {
  if (b.count < n) {
    refill(b);
    if (b.count < n) return false;
  }
  value = uint32_t(b.buffer & ((uint64_t(1) << n) - 1));
  b.buffer >>= n;
  b.count -= n;
  return true;
}

// The output grows with what the stream produces, up to the size the
// archive declares: a few bytes of input declaring a huge entry take no
// more memory than they inflate to.
struct Output {
  std::vector<uint8_t> *out;
  uint8_t *base;
  size_t pos;
  size_t limit;
};

// Room for n more bytes at pos; false when they would pass the limit.
bool room(Output &o, size_t n) {
  if (n > o.limit - o.pos) return false;
  const size_t need = o.pos + n;
  if (need <= o.out->size()) return true;
  size_t grown = std::max(need, std::max(o.out->size() * 2, size_t(65536)));
  // Within the reservation first: growing never moves the bytes until the
  // stream makes more than its input was thought able to.
  if (need <= o.out->capacity()) grown = std::min(grown, o.out->capacity());
  o.out->resize(std::min(grown, o.limit));
  o.base = o.out->data();
  return true;
}

bool stored_block(DeflateBits &b, Output &o) {
  // The block starts on a byte boundary: whatever is left of the current byte
  // is padding.
  uint32_t pad = b.count & 7;
  b.buffer >>= pad;
  b.count -= pad;
  uint32_t len, nlen;
  if (!get_bits(b, 16, len) || !get_bits(b, 16, nlen)) return false;
  if (((len + nlen) & 0xFFFF) != 0xFFFF) return false;
  if (!room(o, len)) return false;
  // Whole bytes already in the bit buffer come first, then the rest straight
  // from the input.
  while (len > 0 && b.count >= 8) {
    o.base[o.pos++] = uint8_t(b.buffer);
    b.buffer >>= 8;
    b.count -= 8;
    len--;
  }
  if (len > 0) {
    if (size_t(b.end - b.next) < len) return false;
    std::memcpy(o.base + o.pos, b.next, len);
    b.next += len;
    o.pos += len;
  }
  return true;
}

bool huffman_block(DeflateBits &b, Output &o, const DeflateHuffman &litlen,
                   const DeflateHuffman &dist) {
  for (;;) {
    uint16_t sym;
    if (!decode_symbol(b, litlen, sym)) return false;
    if (sym < 256) {
      if (!room(o, 1)) return false;
      o.base[o.pos++] = uint8_t(sym);
      continue;
    }
    if (sym == 256) return true;
    if (sym > 285) return false;
    uint32_t extra;
    if (!get_bits(b, length_extra[sym - 257], extra)) return false;
    size_t len = length_base[sym - 257] + extra;
    uint16_t dsym;
    if (!decode_symbol(b, dist, dsym)) return false;
    if (dsym > 29) return false;
    if (!get_bits(b, distance_extra[dsym], extra)) return false;
    size_t distance = distance_base[dsym] + extra;
    if (distance > o.pos || !room(o, len)) return false;
    // A distance shorter than the length repeats the pattern it is writing,
    // so that copy goes byte by byte (a run of one byte is a fill).
    uint8_t *dst = o.base + o.pos;
    const uint8_t *src = dst - distance;
    if (distance >= len) std::memcpy(dst, src, len);
    else if (distance == 1) std::memset(dst, *src, len);
    else for (size_t i = 0; i < len; i++) dst[i] = src[i];
    o.pos += len;
  }
}

// The fixed code of block type 1 never changes, so it is built once for
// the process: a stream of millions of empty fixed blocks (ten bits each)
// then costs each block its ten bits, not two table builds.
struct FixedCode {
  DeflateHuffman litlen, dist;
  FixedCode() {
    uint8_t lengths[288 + 32];
    std::memset(lengths, 8, 144);
    std::memset(lengths + 144, 9, 112);
    std::memset(lengths + 256, 7, 24);
    std::memset(lengths + 280, 8, 8);
    std::memset(lengths + 288, 5, 32);
    // Lengths of the format itself: complete codes, never refused.
    build_huffman(lengths, 288, litlen);
    build_huffman(lengths + 288, 32, dist);
  }
};

bool fixed_block(DeflateBits &b, Output &o) {
  // Built on first use (safely, whichever thread comes first) and never
  // destroyed: a worker thread still inflating while the process exits
  // must not find it freed.
  static const FixedCode &code = *new FixedCode;
  return huffman_block(b, o, code.litlen, code.dist);
}

bool dynamic_block(DeflateBits &b, Output &o, DeflateHuffman &litlen, DeflateHuffman &dist) {
  uint32_t hlit, hdist, hclen;
  if (!get_bits(b, 5, hlit) || !get_bits(b, 5, hdist) || !get_bits(b, 4, hclen)) return false;
  hlit += 257;
  hdist += 1;
  hclen += 4;

  uint8_t cl_lengths[19] = {};
  for (uint32_t i = 0; i < hclen; i++) {
    uint32_t v;
    if (!get_bits(b, 3, v)) return false;
    cl_lengths[order[i]] = uint8_t(v);
  }
  DeflateHuffman cl_code;
  if (!build_huffman(cl_lengths, 19, cl_code)) return false;

  uint8_t lengths[288 + 32];
  const uint32_t total = hlit + hdist;
  uint32_t n = 0;
  while (n < total) {
    uint16_t sym;
    if (!decode_symbol(b, cl_code, sym)) return false;
    if (sym < 16) {
      lengths[n++] = uint8_t(sym);
      continue;
    }
    uint8_t value = 0;
    uint32_t repeat;
    if (sym == 16) {
      if (n == 0) return false;
      value = lengths[n - 1];
      if (!get_bits(b, 2, repeat)) return false;
      repeat += 3;
    } else if (sym == 17) {
      if (!get_bits(b, 3, repeat)) return false;
      repeat += 3;
    } else {
      if (!get_bits(b, 7, repeat)) return false;
      repeat += 11;
    }
    if (repeat > total - n) return false;
    std::memset(lengths + n, value, repeat);
    n += repeat;
  }
  if (!build_huffman(lengths, hlit, litlen) || !build_huffman(lengths + hlit, hdist, dist)) return false;
  return huffman_block(b, o, litlen, dist);
}

}  // namespace

bool build_huffman(const uint8_t *lengths, size_t n, DeflateHuffman &table) {
  codes_built.fetch_add(1, std::memory_order_relaxed);
  std::memset(table.counts, 0, sizeof table.counts);
  for (size_t i = 0; i < n; i++) {
    if (lengths[i] > 15) return false;
    table.counts[lengths[i]]++;
  }
  if (table.counts[0] == n) return false;
  // One unit of code space, doubled per length: a negative remainder means
  // more codes than the lengths can address.
  int32_t left = 1;
  for (int len = 1; len <= 15; len++) {
    left = left * 2 - table.counts[len];
    if (left < 0) return false;
  }
  uint16_t offsets[16];
  offsets[1] = 0;
  for (int len = 1; len < 15; len++) offsets[len + 1] = uint16_t(offsets[len] + table.counts[len]);
  table.symbols.resize(n - table.counts[0]);
  for (size_t i = 0; i < n; i++)
    if (lengths[i] != 0) table.symbols[offsets[lengths[i]]++] = uint16_t(i);
  return true;
}

bool decode_symbol(DeflateBits &b, const DeflateHuffman &table, uint16_t &symbol) {
  if (b.count < 15) refill(b);
  uint64_t bits = b.buffer;
  uint32_t avail = b.count;
  int32_t code = 0, first = 0, index = 0;
  for (uint32_t len = 1; len <= 15; len++) {
    if (len > avail) return false;
    code |= int32_t(bits & 1);
    bits >>= 1;
    int32_t count = table.counts[len];
    if (code - first < count) {
      size_t at = size_t(index + code - first);
      if (at >= table.symbols.size()) return false;
      symbol = table.symbols[at];
      b.buffer >>= len;
      b.count -= len;
      return true;
    }
    index += count;
    first = (first + count) << 1;
    code <<= 1;
  }
  return false;
}

bool inflate_deflate(const uint8_t *data, size_t size, size_t expected_size,
                     std::vector<uint8_t> &out) {
  out.clear();
  // Deflate makes at most 1032 bytes of two bits (a 258-byte match with
  // one-bit codes), so no more than that is reserved for this input.
  const size_t most = size > (SIZE_MAX - 1032) / 1032 ? SIZE_MAX : size * 1032 + 1032;
  out.reserve(std::min(expected_size, most));
  DeflateBits b{data, data + size, 0, 0};
  Output o{&out, out.data(), 0, expected_size};
  // Kept across dynamic blocks so their symbol storage is allocated once
  // per entry.
  DeflateHuffman litlen, dist;
  bool ok = false;
  for (;;) {
    uint32_t final_block, type;
    if (!get_bits(b, 1, final_block) || !get_bits(b, 2, type)) break;
    bool block_ok = false;
    if (type == 0) block_ok = stored_block(b, o);
    else if (type == 1) block_ok = fixed_block(b, o);
    else if (type == 2) block_ok = dynamic_block(b, o, litlen, dist);
    if (!block_ok) break;
    if (final_block) {
      ok = o.pos == expected_size;
      break;
    }
  }
  out.resize(o.pos);
  return ok;
}

uint64_t huffman_codes_built() { return codes_built.load(std::memory_order_relaxed); }

}  // namespace OvraneMod
