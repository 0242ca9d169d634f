// Pads as a program reads them: the auto-read registers after V-blank and
// the serial ports after a strobe, with and without a multitap on port 1.
#include <gtest/gtest.h>

#include <vector>

#include "machine/joypad.h"
#include "machine/snes.h"
#include "support/rom_runner.h"

using skvtest::kRomPass;
using skvtest::RomResult;
using skvtest::RomRunner;

namespace {

uint16_t Reverse16(uint16_t w) {
  uint16_t r = 0;
  for (int i = 0; i < 16; i++)
    if (w >> i & 1) r |= uint16_t(1u << (15 - i));
  return r;
}

// The 76-byte record io_joy leaves per frame, from the pads each data line
// presents (-1: the line carries nothing) and what a line gives after its
// 16 bits (the connected flag on a multitap, 1 on a standard pad).
struct Lines {
  int port1[2], port2[2];
};
void PutSerial(std::vector<uint8_t> &out, const uint16_t *pads, const int line[2], bool tap) {
  for (int i = 0; i < 17; i++) {
    uint8_t b = 0;
    for (int l = 0; l < 2; l++) {
      if (line[l] < 0) continue;
      uint8_t bit = i < 16 ? (pads[line[l]] >> i) & 1 : 1;
      b |= uint8_t(bit << l);
    }
    if (!tap && i == 16) b = 1;
    out.push_back(b);
  }
}
std::vector<uint8_t> Expected(const uint16_t *pads, const uint16_t autoWords[4], Lines high, Lines low, bool tap) {
  std::vector<uint8_t> out;
  for (int i = 0; i < 4; i++) {
    out.push_back(uint8_t(autoWords[i]));
    out.push_back(uint8_t(autoWords[i] >> 8));
  }
  PutSerial(out, pads, high.port1, tap);
  PutSerial(out, pads, high.port2, false);
  PutSerial(out, pads, low.port1, tap);
  PutSerial(out, pads, low.port2, false);
  return out;
}

}  // namespace

TEST(JoypadRom, AutoReadAndSerialPortsGiveTheInputWordsPads) {
  RomRunner r;
  ASSERT_TRUE(r.BootRom("io_joy"));
  // Frame 1 presses up+down and left+right on pad 1, left+right on pad 2:
  // the game sees neither of each pair.
  const uint32_t inputs[2] = {0x915u | 0x6A3u << 12, 0x0F3u | 0x8C8u << 12};
  const uint16_t seen[2][2] = {{0x915, 0x6A3}, {0x003, 0x808}};
  for (uint32_t in : inputs) r.Frame(in);
  RomResult res = r.Run(2);
  ASSERT_EQ(res.status, kRomPass);
  for (int f = 0; f < 2; f++) {
    SCOPED_TRACE(f);
    uint16_t pads[8] = {seen[f][0], seen[f][1]};
    uint16_t autoWords[4] = {Reverse16(pads[0]), Reverse16(pads[1]), 0, 0};
    Lines standard = {{0, -1}, {1, -1}};
    std::vector<uint8_t> want = Expected(pads, autoWords, standard, standard, false);
    std::vector<uint8_t> got(res.data + 76 * f, res.data + 76 * f + 76);
    EXPECT_EQ(got, want);
  }
}

TEST(JoypadRom, MultitapOnPort1PresentsFivePadsByTheIoBit) {
  RtlSetMultitap(0, true);
  RomRunner r;
  ASSERT_TRUE(r.BootRom("io_joy"));
  ASSERT_EQ(RtlPlayerCount(), 5);
  const uint16_t more[3] = {0x123, 0x456, 0x989};  // pads 3, 4, 5
  for (int i = 0; i < 3; i++) RtlSetPadState(2 + i, more[i]);
  const uint32_t input = 0xA05u | 0x50Au << 12;
  RomResult res = r.Run(3, input);
  ASSERT_EQ(res.status, kRomPass);
  uint16_t pads[8] = {0xA05, 0x50A, 0x123, 0x456, 0x989};
  // The auto read ran with both I/O bits high: port 1 gave pads 1 and 2.
  uint16_t autoWords[4] = {Reverse16(pads[0]), Reverse16(pads[4]), Reverse16(pads[1]), 0};
  Lines high = {{0, 1}, {4, -1}};
  Lines low = {{2, 3}, {4, -1}};
  std::vector<uint8_t> want = Expected(pads, autoWords, high, low, true);
  for (int f = 0; f < 2; f++) {
    SCOPED_TRACE(f);
    std::vector<uint8_t> got(res.data + 76 * f, res.data + 76 * f + 76);
    EXPECT_EQ(got, want);
  }
}
