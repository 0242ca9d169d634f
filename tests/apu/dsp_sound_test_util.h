// Shared by the S-DSP sound tests: the settings guard and an owned audio
// unit, BRR blocks, draining the output ring, measurements on frame lists
// and a WAV writer/reader for the frames an engine produced.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "apu/apu.h"
#include "apu/dsp.h"
#include "support/test_support.h"

namespace dsptest {

// Restores the process-wide audio settings a test changes, however the test
// leaves its scope (a failed ASSERT returns early).
struct EnvGuard {
  ApuEnv apu = *apu_env();
  DspEnv dsp = *dsp_env();
  EnvGuard() = default;
  EnvGuard(const EnvGuard &) = delete;
  EnvGuard &operator=(const EnvGuard &) = delete;
  ~EnvGuard() {
    *apu_env() = apu;
    *dsp_env() = dsp;
  }
};

// An audio unit created and reset on construction, freed on every way out.
struct ApuOwner {
  Apu *apu = apu_init();
  ApuOwner() {
    if (apu) apu_reset(apu);
  }
  ApuOwner(const ApuOwner &) = delete;
  ApuOwner &operator=(const ApuOwner &) = delete;
  ~ApuOwner() { apu_free(apu); }
};

// The tone ROM's audio RAM image from $0200 as the assembled ROM holds it
// (it starts with the program's timer set-up, mov $FA,#80; mov $F1,#1);
// empty when the ROM is not there.
inline std::vector<uint8_t> toneImage() {
  std::vector<uint8_t> rom = skvtest::LoadRom("dsp_tone");
  const uint8_t head[] = {0x8F, 0x50, 0xFA, 0x8F, 0x01, 0xF1};
  auto at = std::search(rom.begin(), rom.end(), head, head + sizeof head);
  if (at == rom.end() || rom.end() - at < 0x130) return {};
  return std::vector<uint8_t>(at, at + 0x130);
}

// Moves every frame waiting in the output ring to the end of `out`.
inline void drainFrames(Dsp *dsp, std::vector<DspFrame> &out) {
  while (dsp_available(dsp)) {
    DspFrame f;
    dsp_peek(dsp, 0, &f.left, &f.right);
    dsp_advance(dsp, 1);
    out.push_back(f);
  }
}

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

namespace dsptest {

// The sound program of tests/roms/dsp_tone.s as its output shows it: a flat
// marker, then (after the key-on's start delay) a 1,001 Hz square under an
// ADSR envelope with a 512-sample echo, keyed off later.
struct ToneShape {
  long markerEnd = -1;   // first silent frame after the marker
  long start = -1;       // first frame of the tone
  double hz = 0;         // over the sustained part
  int attackPeak = 0;    // loudest in the first 40 frames of the tone
  int sustained = 0;     // level once the decay has ended (with its echo)
  bool decays = false;   // falls steadily from the attack to the sustain
  long echoOnset = -1;   // first frame louder than the attack: the echo joins in
  long release = -1;     // first frame of the key-off's fall below the sustain
  long end = -1;         // last non-silent frame
  int echoOnly = 0;      // level 400 frames before the end: echo of the sustain alone
};

// Peak |sample| of each 32-frame window starting at `at` (one period of the
// tone).
inline int windowPeak(const std::vector<int> &s, long at) {
  return peakAbs(s, size_t(at), size_t(at) + 32);
}

inline ToneShape analyseTone(const std::vector<int> &s) {
  ToneShape t;
  long marker = firstAbove(s, 0);
  if (marker < 0) return t;
  for (size_t i = size_t(marker); i < s.size(); i++)
    if (s[i] == 0) {
      t.markerEnd = long(i);
      break;
    }
  if (t.markerEnd < 0) return t;
  t.start = firstAbove(s, size_t(t.markerEnd));
  if (t.start < 0) return t;
  t.attackPeak = peakAbs(s, size_t(t.start), size_t(t.start) + 40);
  t.sustained = windowPeak(s, t.start + 4000);
  t.hz = risingCrossings(s, size_t(t.start) + 2000, size_t(t.start) + 2000 + 6408) * 5.0;
  long loud = firstAbove(s, size_t(t.start), t.attackPeak + 500);
  if (loud >= 0) t.echoOnset = loud;
  for (long at = t.start + 4000; at + 32 < long(s.size()); at++)
    if (windowPeak(s, at) < t.sustained * 95 / 100) {
      t.release = at + 32;  // the window's first frame past the fall
      break;
    }
  t.decays = true;
  int prev = windowPeak(s, t.start + 600);
  for (long at = t.start + 600 + 256; at < t.start + 1700; at += 256) {
    int p = windowPeak(s, at);
    if (p > prev) t.decays = false;
    prev = p;
  }
  for (long i = long(s.size()) - 1; i >= 0; i--)
    if (s[size_t(i)] != 0) {
      t.end = i;
      break;
    }
  if (t.end > 400) t.echoOnly = windowPeak(s, t.end - 400);
  return t;
}

// What the tone program must sound like, by its registers: start delay of
// five samples (plus the engines' pipelines); 1,001 Hz; attack peak 7,168 x
// $7FF / $800 x 80 / 64 x 96 / 128; a decay towards sustain level 5 ($600 of
// $7FF); the echo 512 samples after the tone starts; the echo alone at its
// level (tap 127/64 of a halved read, EVOL 64/128 against MVOL 96/128:
// 0.661 of the dry level); and the echo outliving the dry release (191
// samples from $5F9 at -8) by its delay.
inline void expectTone(const ToneShape &t) {
  ASSERT_GE(t.markerEnd, 0);
  ASSERT_GE(t.start, 0);
  EXPECT_GE(t.start - t.markerEnd, 5) << "start delay";
  EXPECT_LE(t.start - t.markerEnd, 9) << "start delay";
  EXPECT_NEAR(t.hz, 1001.25, 6);
  EXPECT_NEAR(t.attackPeak, 6716, 16);
  EXPECT_TRUE(t.decays);
  int dry = t.sustained - t.echoOnly;
  EXPECT_NEAR(dry, 6716 * 0x5F9 / 0x7FF, 100) << "sustain level";
  EXPECT_NEAR(t.echoOnset - t.start, 512, 8) << "echo delay";
  EXPECT_NEAR(t.echoOnly, dry * 0.661, dry * 0.02) << "echo level";
  ASSERT_GE(t.release, 0);
  EXPECT_GE(t.end - t.release, 600) << "echo tail";
  EXPECT_LE(t.end - t.release, 720) << "echo tail";
}

}  // namespace dsptest
