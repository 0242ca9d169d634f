// Shared by the S-DSP sound tests: BRR blocks, measurements on frame lists
// and a WAV writer/reader for the frames an engine produced.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "hw/dsp.h"

namespace dsptest {

// One BRR block (filter 0): 16 nibbles -8..7 with a shift and end/loop flags.
inline std::vector<uint8_t> brrBlock(const int (&nibbles)[16], int shift, int flags) {
  std::vector<uint8_t> b(9);
  b[0] = uint8_t(shift << 4 | flags);
  for (int i = 0; i < 8; i++) b[1 + i] = uint8_t((nibbles[2 * i] & 15) << 4 | (nibbles[2 * i + 1] & 15));
  return b;
}

// Half a period high, half low: one square-wave period per block.
inline std::vector<uint8_t> squareBlock(int flags, int level = 7, int shift = 11) {
  int n[16];
  for (int i = 0; i < 16; i++) n[i] = i < 8 ? level : -level;
  return brrBlock(n, shift, flags);
}

// A constant level for the whole block.
inline std::vector<uint8_t> dcBlock(int flags, int level, int shift = 11) {
  int n[16];
  for (int &x : n) x = level;
  return brrBlock(n, shift, flags);
}

inline std::vector<int> channel(const std::vector<DspFrame> &f, int ch) {
  std::vector<int> out;
  for (const DspFrame &x : f) out.push_back(ch ? x.right : x.left);
  return out;
}

// Rising zero crossings (negative to non-negative) in [from, to).
inline int risingCrossings(const std::vector<int> &s, size_t from, size_t to) {
  int n = 0;
  for (size_t i = from + 1; i < to && i < s.size(); i++)
    if (s[i - 1] < 0 && s[i] >= 0) n++;
  return n;
}

inline int peakAbs(const std::vector<int> &s, size_t from, size_t to) {
  int p = 0;
  for (size_t i = from; i < to && i < s.size(); i++) p = std::max(p, std::abs(s[i]));
  return p;
}

// Index of the first frame at or after `from` whose |sample| exceeds `above`,
// or -1.
inline long firstAbove(const std::vector<int> &s, size_t from, int above = 0) {
  for (size_t i = from; i < s.size(); i++)
    if (std::abs(s[i]) > above) return long(i);
  return -1;
}

inline void put16(std::vector<uint8_t> &b, uint32_t v) {
  b.push_back(uint8_t(v));
  b.push_back(uint8_t(v >> 8));
}
inline void put32(std::vector<uint8_t> &b, uint32_t v) {
  put16(b, v & 0xFFFF);
  put16(b, v >> 16);
}

// 16-bit stereo PCM at 32,040 Hz.
inline bool writeWav(const std::string &path, const std::vector<DspFrame> &frames) {
  std::vector<uint8_t> b;
  uint32_t data = uint32_t(frames.size() * 4);
  b.insert(b.end(), {'R', 'I', 'F', 'F'});
  put32(b, 36 + data);
  b.insert(b.end(), {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
  put32(b, 16);
  put16(b, 1);  // PCM
  put16(b, 2);
  put32(b, 32040);
  put32(b, 32040 * 4);
  put16(b, 4);
  put16(b, 16);
  b.insert(b.end(), {'d', 'a', 't', 'a'});
  put32(b, data);
  for (const DspFrame &f : frames) {
    put16(b, uint16_t(f.left));
    put16(b, uint16_t(f.right));
  }
  FILE *fp = fopen(path.c_str(), "wb");
  if (!fp) return false;
  bool ok = fwrite(b.data(), 1, b.size(), fp) == b.size();
  return fclose(fp) == 0 && ok;
}

// Frames of a WAV file written by writeWav (its 44-byte header checked).
inline bool readWav(const std::string &path, std::vector<DspFrame> &frames) {
  FILE *fp = fopen(path.c_str(), "rb");
  if (!fp) return false;
  std::vector<uint8_t> b;
  uint8_t buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, fp)) > 0) b.insert(b.end(), buf, buf + n);
  fclose(fp);
  if (b.size() < 44 || memcmp(b.data(), "RIFF", 4) || memcmp(b.data() + 8, "WAVEfmt ", 8) ||
      memcmp(b.data() + 36, "data", 4))
    return false;
  uint32_t rate = b[24] | b[25] << 8 | b[26] << 16 | uint32_t(b[27]) << 24;
  uint32_t data = b[40] | b[41] << 8 | b[42] << 16 | uint32_t(b[43]) << 24;
  if (rate != 32040 || b[22] != 2 || b[34] != 16 || data > b.size() - 44) return false;
  frames.clear();
  for (uint32_t i = 0; i + 4 <= data; i += 4) {
    const uint8_t *p = b.data() + 44 + i;
    frames.push_back(DspFrame{int16_t(p[0] | p[1] << 8), int16_t(p[2] | p[3] << 8)});
  }
  return true;
}

}  // namespace dsptest
