// A test-only S-DD1 encoder written from the chip's tables: it runs the
// decoder's model (bit planes, contexts, probability states) over the
// plain bytes and writes, in the order the decoder reads them, one
// codeword per run of each code number: "0" for 2^c most probable bits,
// "1" and c bits for k < 2^c of them followed by the least probable bit.
#pragma once

#include <cstdint>
#include <vector>

namespace sdd1test {

struct Evolution {
  uint8_t code, nextMps, nextLps;
};
inline const Evolution kEvolution[33] = {
    {0, 25, 25}, {0, 2, 1},   {0, 3, 1},   {0, 4, 2},   {0, 5, 3},   {1, 6, 4},   {1, 7, 5},
    {1, 8, 6},   {1, 9, 7},   {2, 10, 8},  {2, 11, 9},  {2, 12, 10}, {2, 13, 11}, {3, 14, 12},
    {3, 15, 13}, {3, 16, 14}, {3, 17, 15}, {4, 18, 16}, {4, 19, 17}, {5, 20, 18}, {5, 21, 19},
    {6, 22, 20}, {6, 23, 21}, {7, 24, 22}, {7, 24, 23}, {0, 26, 1},  {1, 27, 2},  {2, 28, 4},
    {3, 29, 8},  {4, 30, 12}, {5, 31, 16}, {6, 32, 18}, {7, 24, 22}};

// The run count an escape codeword index (1 followed by c bits) stands for.
inline uint8_t RunCount(int index) {
  if (index < 2) return 0;
  int k = 31 - __builtin_clz(static_cast<unsigned>(index));
  int bits = ~index & ((1 << k) - 1), rev = 0;
  for (int b = 0; b < k; b++)
    if (bits & (1 << b)) rev |= 1 << (k - 1 - b);
  return static_cast<uint8_t>(rev);
}

class BitWriter {
 public:
  void Put(uint32_t value, int bits) {
    for (int i = bits - 1; i >= 0; i--) {
      if (n_ % 8 == 0) out.push_back(0);
      if ((value >> i) & 1) out.back() |= static_cast<uint8_t>(0x80 >> (n_ % 8));
      n_++;
    }
  }
  std::vector<uint8_t> out;

 private:
  size_t n_ = 0;
};

// planeType one of $00/$40/$80/$C0, contextType one of $00/$10/$20/$30.
inline std::vector<uint8_t> Encode(const std::vector<uint8_t> &data, uint8_t planeType, uint8_t contextType) {
  // The bits in the order the output logic consumes them.
  std::vector<uint8_t> bits;
  for (size_t i = 0; i < data.size();) {
    if (planeType == 0xC0) {
      for (int k = 0; k < 8; k++) bits.push_back((data[i] >> k) & 1);
      i++;
    } else {
      uint8_t first = data[i], second = i + 1 < data.size() ? data[i + 1] : 0;
      for (int k = 7; k >= 0; k--) {
        bits.push_back((first >> k) & 1);
        bits.push_back((second >> k) & 1);
      }
      i += 2;
    }
  }
  struct Run {
    uint8_t code;
    bool escape = false;
    uint32_t count = 0;
  };
  std::vector<Run> runs;
  int open[8] = {-1, -1, -1, -1, -1, -1, -1, -1};
  uint32_t seen[8] = {};
  uint8_t state[32] = {}, mps[32] = {};
  uint16_t prev[8] = {};
  static const uint8_t kFirstPlane[4] = {1, 7, 3, 0};
  uint8_t plane = kFirstPlane[planeType >> 6];
  uint16_t bitNumber = 0;
  for (uint8_t bit : bits) {
    if (planeType == 0x00) {
      plane ^= 1;
    } else if (planeType == 0x40) {
      plane ^= 1;
      if ((bitNumber & 0x7F) == 0) plane = (plane + 2) & 7;
    } else if (planeType == 0x80) {
      plane ^= 1;
      if ((bitNumber & 0x7F) == 0) plane ^= 2;
    } else {
      plane = bitNumber & 7;
    }
    uint16_t p = prev[plane];
    uint8_t t = static_cast<uint8_t>((plane & 1) << 4);
    uint8_t ctx = contextType == 0x00   ? (t | ((p >> 5) & 0x0E) | (p & 1))
                  : contextType == 0x10 ? (t | ((p >> 5) & 0x0C) | (p & 1))
                  : contextType == 0x20 ? (t | ((p >> 5) & 0x06) | (p & 1))
                                        : (t | ((p >> 5) & 0x0C) | (p & 3));
    uint8_t c = kEvolution[state[ctx]].code;
    if (open[c] < 0) {
      open[c] = static_cast<int>(runs.size());
      runs.push_back(Run{c});
      seen[c] = 0;
    }
    if (bit == mps[ctx]) {
      if (++seen[c] == (1u << c)) {
        open[c] = -1;
        state[ctx] = kEvolution[state[ctx]].nextMps;
      }
    } else {
      runs[open[c]].escape = true;
      runs[open[c]].count = seen[c];
      open[c] = -1;
      if (state[ctx] < 2) mps[ctx] ^= 1;
      state[ctx] = kEvolution[state[ctx]].nextLps;
    }
    prev[plane] = static_cast<uint16_t>(prev[plane] << 1 | bit);
    bitNumber++;
  }
  BitWriter w;
  w.Put((planeType | contextType) >> 4, 4);
  for (const Run &r : runs) {
    if (!r.escape) {
      w.Put(0, 1);  // a full run, or one the data ends inside
      continue;
    }
    int index = -1;
    for (int i = 1 << r.code; i < 2 << r.code; i++)
      if (RunCount(i) == r.count) index = i;
    w.Put(static_cast<uint32_t>(index), r.code + 1);
  }
  return w.out;
}

}  // namespace sdd1test
