// Raw deflate decoder (RFC 1951) for the ZIP reader: stored, fixed-Huffman and
// dynamic-Huffman blocks.  It decodes one entry whose expanded size is known
// in advance and refuses to produce a byte more or less, so a compression bomb
// costs no more than the size its archive declares.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace OvraneMod {

// Bit reader over one entry's compressed bytes.  `end` bounds the input so the
// decoder never reads past the entry; bits are consumed from the low end of
// `buffer`, least significant first.
struct DeflateBits {
  const uint8_t *next;
  const uint8_t *end;
  uint64_t buffer;
  uint32_t count;  // valid bits in buffer
};

// One canonical Huffman code: how many codes have each length 0..15, and the
// symbols that have a code, by length and then by symbol value.
struct DeflateHuffman {
  uint16_t counts[16];
  std::vector<uint16_t> symbols;
};

// Builds the canonical code for `n` code lengths.  Fails on a length above 15,
// on all lengths zero and on an over-subscribed set; an incomplete code is
// accepted (a lone distance code is legal).
bool build_huffman(const uint8_t *lengths, size_t n, DeflateHuffman &table);

// Decodes one symbol bit by bit (at most 15 bits).  Fails when the input ends
// or the bits fall in unused code space.
bool decode_symbol(DeflateBits &bits, const DeflateHuffman &table, uint16_t &symbol);

// Decodes `size` bytes of raw deflate into `out`, which ends up holding exactly
// `expected_size` bytes on success (its storage grows with what is decoded,
// never to more than `expected_size` nor to what the input could make).  Any
// malformed stream, a stream that would yield more or fewer bytes, or running
// out of input fails; bytes after the final block are ignored.  After a failure
// `out` holds what was decoded so far.
bool inflate_deflate(const uint8_t *data, size_t size, size_t expected_size,
                     std::vector<uint8_t> &out);

// How many codes build_huffman has built in this process.  The fixed code
// of block type 1 is built once, whatever the number of fixed blocks; tests
// read the count to tell that apart from a build per block.
uint64_t huffman_codes_built();

}  // namespace OvraneMod
