// The joypad unit on its own: serial positions past 16, the multitap's
// signature and connected flags, the seat count as taps change, the auto
// read's pad selection, the live auto registers and the saved state.
#include <gtest/gtest.h>

#include "support/machine_helpers.h"
#include "machine/joypad.h"
#include "machine/saveload.h"
#include "support/test_support.h"
#include "support/test_stream.h"

using mtest::MachineTest;

class Joypad : public MachineTest {
 protected:
  Snes *s = nullptr;
  void SetUp() override { s = BootRom("map_lorom"); }
  void TearDown() override {
    RtlSetMultitap(0, false);
    RtlSetMultitap(1, false);
    MachineTest::TearDown();
  }
  void Strobe() {
    joypad_write_strobe(s, 1);
    joypad_write_strobe(s, 0);
  }
};

TEST_F(Joypad, OppositeDirectionsAreReleasedAndPadsFollowTheMachine) {
  RtlSetPadState(0, 0xF9F3);  // up+down and left+right, bits above 11 set too
  EXPECT_EQ(RtlGetPadState(0), 0x903);
  EXPECT_EQ(s->pad1State, 0x903);
  RtlSetPadState(1, 0x0A0);  // down and right: kept
  EXPECT_EQ(s->pad2State, 0x0A0);
  RtlSetPadState(8, 0x001);  // out of range: ignored
  EXPECT_EQ(RtlGetPadState(8), 0);
  EXPECT_FALSE(RtlGetPadConnected(9));
}

TEST_F(Joypad, SerialReadsOfAStandardPad) {
  RtlSetPadState(0, 0x955);
  Strobe();
  uint32_t word = 0;
  for (int i = 0; i < 16; i++) word |= uint32_t(joypad_read_port(s, 0, 0)) << i;
  EXPECT_EQ(word, 0x955u);
  for (int i = 0; i < 300; i++) ASSERT_EQ(joypad_read_port(s, 0, 0), 1);  // counts on, stays 1
  EXPECT_EQ(g_jp.bitIndex[0], 255);
  EXPECT_EQ(s->portBitIndex[0], 16);
  // While the strobe is high the port shows B of the live word.
  joypad_write_strobe(s, 1);
  EXPECT_EQ(joypad_read_port(s, 0, 0), 1);
  RtlSetPadState(0, 0x002);
  EXPECT_EQ(joypad_read_port(s, 0, 0), 0);
  EXPECT_EQ(joypad_read_port(s, 2, 0), 1);  // no such port
  EXPECT_EQ(joypad_read_port(nullptr, 0, 0), 1);
}

TEST_F(Joypad, MultitapSignatureConnectedFlagsAndSeats) {
  RtlSetMultitap(0, true);
  EXPECT_EQ(RtlPlayerCount(), 5);
  for (int i = 0; i < 5; i++) EXPECT_TRUE(RtlGetPadConnected(i)) << i;
  RtlSetPadConnected(1, false);
  joypad_write_strobe(s, 1);
  EXPECT_EQ(joypad_read_port(s, 0, 0), 2);  // the multitap's signature
  joypad_write_strobe(s, 0);
  joypad_write_iobit(0xC0);
  for (int i = 0; i < 16; i++) joypad_read_port(s, 0, 0);
  EXPECT_EQ(joypad_read_port(s, 0, 0), 1);  // 17th: pad 1 connected, pad 2 not
  EXPECT_EQ(joypad_read_port(s, 0, 0), 3);  // then 1 on both lines
  // Each I/O-bit selection keeps its own position.
  joypad_write_iobit(0x80);
  EXPECT_EQ(g_jp.bitIndex[1], 0);
  RtlSetMultitap(1, true);
  EXPECT_EQ(RtlPlayerCount(), 8);
  for (int i = 0; i < 8; i++) EXPECT_TRUE(RtlGetPadConnected(i)) << i;  // pad 2 reconnected by the change
  RtlSetMultitap(0, false);
  RtlSetMultitap(1, false);
  EXPECT_EQ(RtlPlayerCount(), 2);
  for (int i = 2; i < 8; i++) EXPECT_TRUE(RtlGetPadConnected(i)) << i;  // dropping taps keeps the flags
}

// Which pad each auto-read register presents (pad numbers 1-8, 0 = none)
// by tap configuration and I/O bits.
TEST_F(Joypad, AutoReadPicksPadsByTapsAndIoBits) {
  struct Case {
    bool tap1, tap2;
    uint8_t io;       // $4201 value
    int regs[4];      // $4218, $421A, $421C, $421E
  };
  const Case cases[] = {
      {true, false, 0xC0, {1, 5, 2, 0}}, {true, false, 0x80, {3, 5, 4, 0}},
      {false, true, 0xC0, {1, 2, 0, 3}}, {false, true, 0x40, {1, 4, 0, 5}},
      {true, true, 0xC0, {1, 5, 2, 6}},  {true, true, 0x00, {3, 7, 4, 8}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << c.tap1 << c.tap2 << " io=" << int(c.io));
    RtlSetMultitap(0, c.tap1);
    RtlSetMultitap(1, c.tap2);
    for (int p = 0; p < 8; p++) RtlSetPadState(p, uint16_t(0x100 + p));
    joypad_write_iobit(c.io);
    joypad_auto_read(s);
    for (int r = 0; r < 4; r++) {
      uint16_t want = c.regs[r] ? joypad_auto_read_word(uint16_t(0x100 + c.regs[r] - 1)) : 0;
      uint16_t got = uint16_t(joypad_auto_read_reg_addr(s, uint16_t(0x4218 + 2 * r)) |
                              joypad_auto_read_reg_addr(s, uint16_t(0x4219 + 2 * r)) << 8);
      EXPECT_EQ(got, want) << r;
    }
  }
}

TEST_F(Joypad, AutoRegistersBeforeTheFirstAutoRead) {
  // Without a tap they follow the live words at once, B in $4219 bit 7.
  RtlSetPadState(0, 0x001);
  RtlSetPadState(1, 0x800);
  EXPECT_EQ(joypad_auto_read_reg_addr(s, 0x4219), 0x80);
  EXPECT_EQ(joypad_auto_read_reg_addr(s, 0x4218), 0x00);
  EXPECT_EQ(joypad_auto_read_reg_addr(s, 0x421A), 0x10);
  EXPECT_EQ(joypad_auto_read_reg_addr(s, 0x421C), 0x00);
  // With one they read 0 until an auto read has run.
  RtlSetMultitap(0, true);
  joypad_write_iobit(0xC0);  // port 1 presents pads 1 and 2
  EXPECT_EQ(joypad_auto_read_reg_addr(s, 0x4219), 0x00);
  joypad_auto_read(s);
  EXPECT_EQ(joypad_auto_read_reg_addr(s, 0x4219), 0x80);
}

// A state read from a file (no look ahead) is checked after the read: a
// flag byte other than 0 or 1 fails the stream and the unit keeps its own.
// (Snapshot loads refuse the same bytes in their dry pass.)
TEST_F(Joypad, FileStreamsRefuseFlagBytesOutsideZeroAndOne) {
  joypad_write_iobit(0x40);
  std::vector<uint8_t> good;
  skvtest::RecordingStream out = skvtest::SavingStream(good);
  joypad_saveload(&out.base);
  const JoypadState before = g_jp;
  for (size_t at : {size_t(16), size_t(24), size_t(27), size_t(56)}) {
    SCOPED_TRACE(at);
    std::vector<uint8_t> bytes = good;
    bytes[at] = 0xFF;
    skvtest::TempDir dir;
    ASSERT_TRUE(skvtest::WriteFileBytes(dir.file("pads"), bytes.data(), bytes.size()));
    FILE *f = fopen(dir.file("pads").c_str(), "rb");
    ASSERT_NE(f, nullptr);
    FileSaveLoadInfo in = sli_file_stream(f, false);
    joypad_saveload(&in.base);
    fclose(f);
    EXPECT_TRUE(in.failed);
    EXPECT_EQ(std::memcmp(&g_jp, &before, sizeof before), 0);
    EXPECT_EQ(joypad_read_iobit(), 0x40);
  }
}

TEST_F(Joypad, StateRoundTripsThroughTheSaveStream) {
  RtlSetMultitap(1, true);
  RtlSetPadState(3, 0x5A5);
  joypad_write_iobit(0x40);
  joypad_auto_read(s);
  JoypadState before = g_jp;
  std::vector<uint8_t> bytes;
  skvtest::RecordingStream out = skvtest::SavingStream(bytes);
  joypad_saveload(&out.base);
  ASSERT_EQ(bytes.size(), kJoypadStateBytes);
  EXPECT_EQ(bytes[6] | bytes[7] << 8, 0x5A5);  // pads[3], little-endian
  EXPECT_EQ(bytes[25], 1);                      // multitap on port 2
  EXPECT_EQ(bytes[26], 1);                      // port 1 I/O bit
  EXPECT_EQ(bytes[56], 1);                      // auto read valid
  g_jp = JoypadState{};
  skvtest::RecordingStream in = skvtest::LoadingStream(bytes);
  joypad_saveload(&in.base);
  EXPECT_FALSE(in.overrun);
  EXPECT_EQ(std::memcmp(&g_jp, &before, sizeof before), 0);
}
