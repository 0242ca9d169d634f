// The S-DD1 decoder: round trips through the test encoder for every
// bit-plane and context type, hand-derived streams that pin the header
// nibble and the first codewords, and input bounded by its size.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <vector>

#include "coproc/sdd1.h"
#include "sdd1_encoder.h"

namespace {

using Bytes = std::vector<uint8_t>;

Bytes Decode(const Bytes &in, uint32_t length) {
  Bytes out(length ? length : 0x10000, 0xEE);
  sdd1_decompress(out.data(), in.data(), uint32_t(in.size()), static_cast<uint16_t>(length));
  return out;
}

// Planes as graphics hold them: repeated tiles, sparse sprites, ramps, and
// noise that hardly compresses.
Bytes Pattern(int kind, size_t n) {
  Bytes d(n);
  uint32_t seed = 0x1234567u + uint32_t(kind);
  for (size_t i = 0; i < n; i++) {
    seed = seed * 1103515245u + 12345u;
    switch (kind) {
      case 0: d[i] = 0; break;
      case 1: d[i] = (i / 2) % 2 ? 0xAA : 0x55; break;                       // checker planes
      case 2: d[i] = (i % 32 < 8) ? static_cast<uint8_t>(0x18 << (i % 3)) : 0; break;  // a sparse sprite
      case 3: d[i] = static_cast<uint8_t>(i * 3 / 7); break;                  // a ramp
      default: d[i] = static_cast<uint8_t>(seed >> 16); break;                // noise
    }
  }
  return d;
}

TEST(Sdd1Decoder, RoundTripsEveryPlaneAndContextType) {
  for (uint8_t planeType : {0x00, 0x40, 0x80, 0xC0}) {
    for (uint8_t contextType : {0x00, 0x10, 0x20, 0x30}) {
      for (int kind = 0; kind < 5; kind++) {
        for (size_t n : {size_t(1), size_t(2), size_t(33), size_t(4096)}) {
          SCOPED_TRACE(testing::Message() << "plane $" << std::hex << int(planeType) << " context $"
                                          << int(contextType) << std::dec << " kind " << kind << " n " << n);
          Bytes plain = Pattern(kind, n);
          Bytes packed = sdd1test::Encode(plain, planeType, contextType);
          ASSERT_EQ(Decode(packed, uint32_t(n)), plain);
        }
      }
    }
  }
}

TEST(Sdd1Decoder, WholeBankBlocksCompressAndRoundTrip) {
  // Length 0 stands for 65,536 bytes.
  for (int kind : {2, 4}) {
    Bytes plain = Pattern(kind, 0x10000);
    Bytes packed = sdd1test::Encode(plain, 0x00, 0x10);
    EXPECT_EQ(Decode(packed, 0), plain);
    if (kind == 2) {
      EXPECT_LT(packed.size(), plain.size() / 4) << "structured planes compress";
    }
  }
}

TEST(Sdd1Decoder, HandDerivedStreamsPinTheHeaderAndFirstCodewords) {
  // Header nibble $C: bytes of 8 bits, least significant first.  The rest of
  // the first byte, 1000, holds the first codewords: an escape for code 0
  // (an LPS at once, which flips that context's MPS to 1), then three "0"
  // runs of one MPS each; the MPS of context 0 is 1 from then on, so the
  // even planes read 1.
  EXPECT_EQ(Decode({0xC8, 0x00}, 1)[0], 0x55);
  // With no escape anywhere every bit is the initial MPS, 0, whatever the
  // header: the codewords start at bit 3 of the first byte, never in the
  // header nibble.
  for (uint8_t header : {0x00, 0x40, 0x80, 0xC0, 0xF0})
    EXPECT_EQ(Decode({header, 0x00, 0x00}, 4), (Bytes{0, 0, 0, 0})) << int(header);
  // Header $0: interleaved pairs, most significant bit first: the first
  // decoded bit (the escape) lands in bit 7 of the first byte, the second
  // in bit 7 of the second byte.
  Bytes pair = Decode({0x08, 0x00}, 2);
  EXPECT_EQ(pair[0] & 0x80, 0x80);
  EXPECT_EQ(pair[1] & 0x80, 0x00);
  // An odd length stops after the first byte of the last pair.
  Bytes odd = Decode({0x08, 0x00}, 3);
  EXPECT_EQ(odd[0], pair[0]);
  Bytes wide(4, 0xEE);
  sdd1_decompress(wide.data(), Bytes{0x08, 0x00}.data(), 2, 3);
  EXPECT_EQ(wide[3], 0xEE) << "nothing past the output length";
}

TEST(Sdd1Decoder, InputIsReadOnlyWithinItsSize) {
  // A block that ends early (or was never compressed) decodes against zeros
  // past its end; the heap copy makes any read beyond it visible.
  for (uint32_t size : {0u, 1u, 3u, 64u}) {
    std::unique_ptr<uint8_t[]> in(new uint8_t[size ? size : 1]);
    for (uint32_t i = 0; i < size; i++) in[i] = static_cast<uint8_t>(0xC9 + i * 77);
    Bytes out(0x10000);
    sdd1_decompress(out.data(), size ? in.get() : nullptr, size, 0);
    Bytes padded(in.get(), in.get() + size);
    padded.resize(size + 0x80000, 0);
    EXPECT_EQ(out, Decode(padded, 0)) << size;
  }
  sdd1_decompress(nullptr, nullptr, 0, 1);  // no output: nothing happens
}

}  // namespace
