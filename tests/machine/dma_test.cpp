// General DMA: the channel registers, every transfer pattern, A-address
// steps, both directions through the WRAM port, the timed run's charges
// (and a zero $420B write stopping it), the stepped run, the S-DD1 arming
// rule, and the snapshot section in both of its forms.
#include <gtest/gtest.h>

#include "dma_fixture.h"
#include "machine/cart.h"
#include "support/test_stream.h"

using dmatest::BWrite;
using dmatest::DmaTest;
using dmatest::Log;
using dmatest::RomByte;

namespace {

// ---------------------------------------------------------------------------
// Registers
// ---------------------------------------------------------------------------

TEST_F(DmaTest, RegistersDecodeChannelAndReadBack) {
  // After reset every register reads $FF, but $43xC-$43xE, which read 0.
  for (int ch = 0; ch < 8; ch++)
    for (int r = 0; r < 16; r++)
      EXPECT_EQ(snes_read(s, 0x4300 + 0x10 * ch + r), (r >= 0xC && r <= 0xE) ? 0 : 0xFF) << ch << "/" << r;

  // Distinct values per channel and register land in that channel only.
  for (int ch = 0; ch < 8; ch++)
    for (int r = 0; r < 16; r++) snes_write(s, 0x4300 + 0x10 * ch + r, static_cast<uint8_t>(ch << 4 | r));
  for (int ch = 0; ch < 8; ch++) {
    for (int r = 0; r < 16; r++) {
      uint8_t want = static_cast<uint8_t>(ch << 4 | r);
      if (r >= 0xC && r <= 0xE) want = 0;            // ignored
      if (r == 0xB) want = static_cast<uint8_t>(ch << 4 | 0xF);  // shares $43xF, written last
      EXPECT_EQ(snes_read(s, 0x4300 + 0x10 * ch + r), want) << ch << "/" << r;
    }
    const DmaChannel &c = d->channels[ch];
    EXPECT_EQ(c.aAdr, (ch << 4 | 3) << 8 | (ch << 4 | 2));
    EXPECT_EQ(c.size, (ch << 4 | 6) << 8 | (ch << 4 | 5));
    EXPECT_EQ(c.tableAdr, (ch << 4 | 9) << 8 | (ch << 4 | 8));
  }

  // $43x0 splits into its fields and reads back whole for every value.
  for (int v = 0; v < 256; v++) {
    snes_write(s, 0x4350, static_cast<uint8_t>(v));
    const DmaChannel &c = d->channels[5];
    ASSERT_EQ(snes_read(s, 0x4350), v);
    EXPECT_EQ(c.mode, v & 7);
    EXPECT_EQ(c.fixed, (v >> 3) & 1);
    EXPECT_EQ(c.dec, (v >> 4) & 1);
    EXPECT_EQ(c.unusedBit, (v >> 5) & 1);
    EXPECT_EQ(c.indirect, (v >> 6) & 1);
    EXPECT_EQ(c.fromB, (v >> 7) & 1);
  }
}

// ---------------------------------------------------------------------------
// Transfer patterns and A-address steps
// ---------------------------------------------------------------------------

struct PatternCase {
  uint8_t mode;
  uint8_t bAdr;
  uint8_t offsets[6];  // B offset of each of six bytes
};

// Six bytes, then four more on the same channel: the pattern restarts at
// its first position after a channel completes.
TEST_F(DmaTest, EveryModeWritesItsBAddressPattern) {
  static const PatternCase kCases[] = {
      {0, 0x04, {0, 0, 0, 0, 0, 0}},  // OAM data
      {1, 0x18, {0, 1, 0, 1, 0, 1}},  // VRAM low, high
      {2, 0x22, {0, 0, 0, 0, 0, 0}},  // CGRAM data
      {3, 0x0D, {0, 0, 1, 1, 0, 0}},
      {4, 0x18, {0, 1, 2, 3, 0, 1}},
      {5, 0x18, {0, 1, 0, 1, 0, 1}},
      {6, 0x22, {0, 0, 0, 0, 0, 0}},
      {7, 0x0D, {0, 0, 1, 1, 0, 0}},
      {1, 0xFF, {0, 1, 0, 1, 0, 1}},  // wraps within $21xx: $21FF (no register), $2100
  };
  for (const PatternCase &k : kCases) {
    SCOPED_TRACE(testing::Message() << "mode " << int(k.mode) << " to $21" << std::hex << int(k.bAdr));
    Log().clear();
    Channel(2, k.mode, k.bAdr, 0x018000, 6);
    dma_startDma(d, 0x04, false);
    dma_runDmaTimed(d, nullptr);
    snes_write(s, 0x4325, 4);
    dma_startDma(d, 0x04, false);
    dma_runDmaTimed(d, nullptr);

    std::vector<BWrite> want;
    for (int i = 0; i < 10; i++) {
      uint8_t off = i < 6 ? k.offsets[i] : k.offsets[i - 6];
      uint8_t b = static_cast<uint8_t>(k.bAdr + off);
      if (b < 0x40) want.push_back({0, b, RomByte(0x8000 + i), 1});  // the picture unit's range
    }
    EXPECT_EQ(Log(), want);
    EXPECT_EQ(g_ppu_wlog_src, 0);
    EXPECT_EQ(d->channels[2].aAdr, 0x800A);
    EXPECT_EQ(d->channels[2].size, 0);
    EXPECT_EQ(d->channels[2].offIndex, 0);
    EXPECT_EQ(d->channels[2].dmaActive, 0);
    EXPECT_EQ(d->dmaBusy, 0);
  }
}

struct StepCase {
  const char *what;
  uint8_t control;  // bit 3 fixed, bit 4 decrement
  uint16_t start;
  uint16_t reads[4];
  uint16_t end;
};

TEST_F(DmaTest, AAddressStepsWithinItsBank) {
  static const StepCase kCases[] = {
      {"increment across $FFFF", 0x00, 0xFFFE, {0xFFFE, 0xFFFF, 0x0000, 0x0001}, 0x0002},
      {"decrement across $0000", 0x10, 0x0001, {0x0001, 0x0000, 0xFFFF, 0xFFFE}, 0xFFFD},
      {"fixed", 0x08, 0x1234, {0x1234, 0x1234, 0x1234, 0x1234}, 0x1234},
      {"fixed wins over decrement", 0x18, 0x1234, {0x1234, 0x1234, 0x1234, 0x1234}, 0x1234},
  };
  // Bank $7E distinct from bank $7F, so leaving the bank would show.
  for (uint32_t i = 0; i < 0x20000; i++) s->ram[i] = static_cast<uint8_t>(i ^ (i >> 8) ^ (i >> 16) * 0x55);
  for (const StepCase &k : kCases) {
    SCOPED_TRACE(k.what);
    Log().clear();
    Channel(0, k.control, 0x18, 0x7E0000 | k.start, 4);
    dma_startDma(d, 0x01, false);
    dma_runDmaTimed(d, nullptr);
    ASSERT_EQ(Log().size(), 4u);
    for (int i = 0; i < 4; i++) EXPECT_EQ(Log()[i].value, s->ram[k.reads[i]]) << i;
    EXPECT_EQ(d->channels[0].aAdr, k.end);
    EXPECT_EQ(d->channels[0].aBank, 0x7E);
  }
}

// ---------------------------------------------------------------------------
// The WRAM port: A to B from ROM, B to A into WRAM
// ---------------------------------------------------------------------------

TEST_F(DmaTest, WramPortInBothDirections) {
  // ROM to WRAM through $2180 (A to B), 300 bytes at $1FF80: the port wraps.
  snes_write(s, 0x2181, 0x80);
  snes_write(s, 0x2182, 0xFF);
  snes_write(s, 0x2183, 0x01);
  Channel(1, 0x00, 0x80, 0x018000, 300);
  dma_startDma(d, 0x02, false);
  dma_runDmaTimed(d, nullptr);
  for (uint32_t i = 0; i < 300; i++) ASSERT_EQ(s->ram[(0x1FF80 + i) & 0x1FFFF], RomByte(0x8000 + i)) << i;
  EXPECT_EQ(s->ramAdr, (0x1FF80 + 300) & 0x1FFFF);

  // WRAM to WRAM: $2180 read (B to A) from $10000 into $7E:4000.
  for (uint32_t i = 0; i < 64; i++) s->ram[0x10000 + i] = static_cast<uint8_t>(0xC0 ^ i);
  snes_write(s, 0x2181, 0x00);
  snes_write(s, 0x2182, 0x00);
  snes_write(s, 0x2183, 0x01);
  Channel(3, 0x80, 0x80, 0x7E4000, 64);
  dma_startDma(d, 0x08, false);
  dma_runDmaTimed(d, nullptr);
  for (uint32_t i = 0; i < 64; i++) ASSERT_EQ(s->ram[0x4000 + i], 0xC0 ^ i) << i;
  EXPECT_EQ(s->ramAdr, 0x10040u);
  EXPECT_TRUE(Log().empty());  // nothing reached the picture unit

  // B to A into the low WRAM mirror $00:0100, mode 1: $2180 and $2181
  // alternate, so every second read is of $2181 (reads 0).
  s->ramAdr = 0x10000;
  Channel(3, 0x81, 0x80, 0x000100, 8);
  dma_startDma(d, 0x08, false);
  dma_runDmaTimed(d, nullptr);
  for (int i = 0; i < 8; i++) EXPECT_EQ(s->ram[0x100 + i], i % 2 ? 0 : 0xC0 ^ (i / 2)) << i;
}

// ---------------------------------------------------------------------------
// Video memories: filled from ROM (A to B) and read back into WRAM (B to A)
// ---------------------------------------------------------------------------

TEST_F(DmaTest, VideoMemoriesFilledAndReadBack) {
  Ppu *p = s->ppu;
  snes_write(s, 0x2100, 0x80);  // forced blank: the ports read the memories

  // VRAM: word address $1000, advance after the high byte; mode 1 to $2118.
  snes_write(s, 0x2115, 0x80);
  snes_write(s, 0x2116, 0x00);
  snes_write(s, 0x2117, 0x10);
  Channel(0, 0x01, 0x18, 0x018000, 256);
  // CGRAM from colour $20: mode 2 (fixed B address) to $2122.
  snes_write(s, 0x2121, 0x20);
  Channel(1, 0x02, 0x22, 0x018100, 64);
  // OAM from 0, low and high tables: 544 bytes to $2104.
  snes_write(s, 0x2102, 0x00);
  snes_write(s, 0x2103, 0x00);
  Channel(2, 0x00, 0x04, 0x018200, 544);
  dma_startDma(d, 0x07, false);
  dma_runDmaTimed(d, nullptr);
  for (int i = 0; i < 128; i++)
    ASSERT_EQ(p->vram[0x1000 + i], RomByte(0x8000 + 2 * i) | RomByte(0x8001 + 2 * i) << 8) << i;
  EXPECT_EQ(p->vram[0x1080], 0);
  for (int i = 0; i < 32; i++)
    ASSERT_EQ(p->cgram[0x20 + i], RomByte(0x8100 + 2 * i) | RomByte(0x8101 + 2 * i) << 8) << i;
  for (int i = 0; i < 256; i++)
    ASSERT_EQ(p->oam[i], RomByte(0x8200 + 2 * i) | RomByte(0x8201 + 2 * i) << 8) << i;
  for (int i = 0; i < 32; i++) ASSERT_EQ(p->oamHighTable[i], RomByte(0x8400 + i)) << i;

  // Back into WRAM from $213B and $2138 (mode 0, fixed B address).
  snes_write(s, 0x2121, 0x20);
  Channel(4, 0x80, 0x3B, 0x7E6000, 64);
  snes_write(s, 0x2102, 0x00);
  snes_write(s, 0x2103, 0x00);
  Channel(5, 0x80, 0x38, 0x7E7000, 544);
  dma_startDma(d, 0x30, false);
  dma_runDmaTimed(d, nullptr);
  for (int j = 0; j < 64; j++)  // the colour's top bit reads 0
    ASSERT_EQ(s->ram[0x6000 + j], RomByte(0x8100 + j) & (j & 1 ? 0x7F : 0xFF)) << j;
  for (int j = 0; j < 544; j++) ASSERT_EQ(s->ram[0x7000 + j], RomByte(0x8200 + j)) << j;
}

// ---------------------------------------------------------------------------
// Timing
// ---------------------------------------------------------------------------

struct Charges {
  std::vector<uint64_t> pieces;
  std::vector<size_t> bytesBefore;  // bytes already moved at each piece
  uint64_t total = 0;
};
static Charges *s_charges;
static size_t s_stop_at;  // at this charge, write 0 to $420B
static void RecordCharge(Snes *snes, uint64_t clocks) {
  s_charges->pieces.push_back(clocks);
  s_charges->bytesBefore.push_back(Log().size());
  s_charges->total += clocks;
  if (s_stop_at && s_charges->pieces.size() == s_stop_at) dma_startDma(snes->dma, 0, false);
}

struct MixCase {
  uint16_t sizes[8];  // per channel; channels with a non-zero size or in `zeroSized` run
  uint8_t zeroSized;  // channels run with a count of 0 (65,536 bytes)
  uint64_t clocks;
};

TEST_F(DmaTest, TimedRunChargesEightPerBytePlusEightPerChannel) {
  static const MixCase kCases[] = {
      {{1}, 0, 16},
      {{1, 1}, 0, 32},
      {{0, 0, 3, 0, 0, 2}, 0, 56},
      {{5, 0, 0, 0, 0, 0, 0, 300}, 0, 6 * 8 + 301 * 8},
      {{}, 0x01, 524296},
      {{7}, 0x80, 8 * 8 + 524296},
  };
  for (const MixCase &k : kCases) {
    SCOPED_TRACE(testing::Message() << "case of " << k.clocks << " clocks");
    // Every channel feeds the OAM data port from its own stretch of WRAM
    // bank $7F (a full 65,536 bytes stays in the bank, away from registers
    // whose reads have side effects).
    for (uint32_t i = 0; i < 0x10000; i++) s->ram[0x10000 + i] = RomByte(i);
    uint8_t mask = k.zeroSized;
    size_t bytes = 0;
    for (int ch = 0; ch < 8; ch++) {
      if (k.sizes[ch]) mask |= 1 << ch;
      if (!(mask >> ch & 1)) continue;
      Channel(ch, 0x00, 0x04, 0x7F0000 + 0x800 * ch, k.sizes[ch]);
      bytes += k.sizes[ch] ? k.sizes[ch] : 0x10000;
    }
    Charges c;
    s_charges = &c;
    s_stop_at = 0;
    Log().clear();
    dma_startDma(d, mask, false);
    dma_runDmaTimed(d, RecordCharge);
    EXPECT_EQ(c.total, k.clocks);
    ASSERT_EQ(c.pieces.size(), bytes);
    // Each piece is paid before its byte: 16 opens a channel, 8 per byte.
    for (size_t i = 0; i < bytes; i++) ASSERT_EQ(c.bytesBefore[i], i);
    size_t at = 0;
    for (int ch = 0; ch < 8; ch++) {
      if (!(mask >> ch & 1)) continue;
      EXPECT_EQ(c.pieces[at], 16u) << "channel " << ch;
      size_t n = k.sizes[ch] ? k.sizes[ch] : 0x10000;
      for (size_t i = 1; i < n; i++) ASSERT_EQ(c.pieces[at + i], 8u);
      // Channels run in order, each from its own stretch.
      EXPECT_EQ(Log()[at].value, RomByte(0x800 * ch));
      at += n;
    }
    std::vector<BWrite> timed = Log();

    // The untimed run moves the same bytes.
    for (int ch = 0; ch < 8; ch++)
      if (mask >> ch & 1) Channel(ch, 0x00, 0x04, 0x7F0000 + 0x800 * ch, k.sizes[ch]);
    Log().clear();
    dma_startDma(d, mask, false);
    dma_runDmaTimed(d, nullptr);
    EXPECT_EQ(Log(), timed);
    EXPECT_EQ(d->dmaBusy, 0);
    EXPECT_EQ(d->dmaTimer, 0u);
  }
}

TEST_F(DmaTest, ZeroWriteDuringTheTransferStopsItAtOnce) {
  Channel(0, 0x01, 0x18, 0x018000, 10);
  Channel(1, 0x00, 0x04, 0x018100, 10);
  Charges c;
  s_charges = &c;
  s_stop_at = 4;
  dma_startDma(d, 0x03, false);
  dma_runDmaTimed(d, RecordCharge);
  s_stop_at = 0;
  // The fourth byte was paid for before the stop and still moves.
  EXPECT_EQ(Log().size(), 4u);
  EXPECT_EQ(c.total, 16u + 3 * 8);
  EXPECT_EQ(d->dmaBusy, 0);
  EXPECT_EQ(d->channels[0].dmaActive, 0);
  EXPECT_EQ(d->channels[1].dmaActive, 0);
  EXPECT_EQ(d->channels[0].size, 6);
  EXPECT_EQ(d->channels[0].aAdr, 0x8004);
}

// The CPU's clock across a timed run with the machine's charge hook grows by
// the body and the beam goes along, running HDMA at its point between bytes.
TEST_F(DmaTest, TimedRunStallsTheCpuAndLetsHdmaIn) {
  Wram(0x1000, {0x01, 0xAB, 0x00});  // HDMA: one line writing $AB to $2100
  Channel(7, 0x00, 0x00, 0x7E1000, 0);
  RunTo(5, 0);
  dma_startDma(d, 0x80, true);
  RunTo(6, 0);  // line 5 loads the table; line 6 will write
  RunTo(6, 1000);
  Log().clear();
  uint64_t before = g_cpu.master_clock;
  Channel(0, 0x00, 0x18, 0x018000, 100);
  dma_startDma(d, 0x01, false);
  dma_runDmaTimed(d, rtl_snes_charge_master_cycles);
  // HDMA's own clocks (one byte: 8 + 8 + 18, the next entry terminates) add
  // to the 101 x 8 of the transfer.
  EXPECT_EQ(g_cpu.master_clock - before, 101u * 8 + 34);
  EXPECT_EQ(s->beamClock, g_cpu.master_clock);
  ASSERT_EQ(Log().size(), 101u);
  // The charge before byte 12 brings the beam from 1,000 to 1,104.
  for (int i = 0; i < 101; i++) {
    if (i == 11) {
      EXPECT_EQ(Log()[i], (BWrite{6, 0x00, 0xAB, 2}));
      continue;
    }
    EXPECT_EQ(Log()[i].src, 1) << i;
  }
}

// A general DMA on channels 1 and 6 starts at dot 250 of line 6 while
// channel 1 is also HDMA's.  Channel 1 copies its own table to INIDISP, as
// a program does that leaves the HDMA channel's bit in its $420B write.
struct TakeOverCase {
  const char *what;
  uint8_t count;        // the table's first count byte (0 ends it)
  bool enableOnLine6;   // HDMA enabled right before the DMA, not on line 5
  int ch1Bytes;         // what channel 1's general transfer moves
  int hdmaWrites;
};

TEST_F(DmaTest, HdmaAtWorkOnAChannelEndsItsGeneralTransferThere) {
  static const TakeOverCase kCases[] = {
      // The charge before byte 12 brings the beam to the HDMA point.
      {"line transfer", 0x01, false, 11, 1},
      {"table load of an enable in the line", 0x01, true, 11, 0},
      {"table ended: HDMA does nothing", 0x00, false, 100, 0},
  };
  for (const TakeOverCase &k : kCases) {
    SCOPED_TRACE(k.what);
    BootImage(0x00);
    Wram(0x1000, {k.count, 0xAB, 0x00});
    Channel(1, 0x00, 0x00, 0x7E1000, 100);
    if (!k.enableOnLine6) {
      RunTo(5, 0);
      dma_startDma(d, 0x02, true);
    }
    RunTo(6, 0);  // the table load's clocks push the beam on: land on dot 250
    RunTo(6, 1000);
    if (k.enableOnLine6) dma_startDma(d, 0x02, true);
    Channel(6, 0x00, 0x04, 0x018000, 20);
    Log().clear();
    dma_startDma(d, 0x42, false);
    dma_runDmaTimed(d, rtl_snes_charge_master_cycles);
    int ch1 = 0, hdma = 0, oam = 0;
    for (const BWrite &w : Log()) {
      if (w.src == 2) hdma++;
      else if (w.adr == 0x00) ch1++;
      else if (w.adr == 0x04) oam++;
    }
    EXPECT_EQ(ch1, k.ch1Bytes);
    EXPECT_EQ(hdma, k.hdmaWrites);
    EXPECT_EQ(oam, 20) << "the other channel runs to its end";
    // The count and the address stay where the transfer stopped.
    const DmaChannel &c = d->channels[1];
    EXPECT_EQ(c.size, 100 - k.ch1Bytes);
    EXPECT_EQ(c.aAdr, 0x1000 + k.ch1Bytes);
    EXPECT_EQ(c.dmaActive, 0);
    EXPECT_EQ(d->dmaBusy, 0);
  }
}

// ---------------------------------------------------------------------------
// Stepped run
// ---------------------------------------------------------------------------

TEST_F(DmaTest, SteppedRunTakesTheTimedRunsTimeInTwoClockSteps) {
  static const MixCase kCases[] = {
      {{1}, 0, 16},
      {{1, 1}, 0, 32},
      {{0, 0, 3, 0, 0, 2}, 0, 56},
      {{0, 40}, 0, 41 * 8},
  };
  for (const MixCase &k : kCases) {
    SCOPED_TRACE(testing::Message() << "case of " << k.clocks << " clocks");
    uint8_t mask = 0;
    for (int ch = 0; ch < 8; ch++)
      if (k.sizes[ch]) {
        mask |= 1 << ch;
        Channel(ch, 0x01, 0x18, 0x018000 + 0x100 * ch, k.sizes[ch]);
      }
    Log().clear();
    dma_startDma(d, mask, false);
    uint64_t steps = 0;
    while (dma_cycle(d)) steps++;
    // 16 of lead-in, the body, and one closing step that finds no channel.
    EXPECT_EQ(2 * steps, 16 + k.clocks + 2);
    EXPECT_EQ(dma_cycle(d), 0);
    EXPECT_EQ(d->dmaBusy, 0);
    std::vector<BWrite> stepped = Log();
    for (int ch = 0; ch < 8; ch++)
      if (k.sizes[ch]) Channel(ch, 0x01, 0x18, 0x018000 + 0x100 * ch, k.sizes[ch]);
    Log().clear();
    dma_startDma(d, mask, false);
    dma_runDmaTimed(d, nullptr);
    EXPECT_EQ(Log(), stepped);
  }
}

// ---------------------------------------------------------------------------
// S-DD1 boards
// ---------------------------------------------------------------------------

struct ArmCase {
  const char *what;
  uint8_t control;
  uint32_t source;
  bool armed;
};

TEST_F(DmaTest, SdD1ArmsOnlyForAToBFromItsRomBanks) {
  BootImage(0x43, 0x33);
  ASSERT_EQ(s->cart->type, kCartSdd1);
  static const ArmCase kCases[] = {
      {"A to B from $C0", 0x00, 0xC00010, true},
      {"A to B from $FF", 0x00, 0xFF0010, true},
      {"A to B from $BF", 0x00, 0xBF8010, false},
      {"B to A into $C0", 0x80, 0xC00010, false},
  };
  for (const ArmCase &k : kCases) {
    SCOPED_TRACE(k.what);
    sdd1_reset(s->cart->sdd1);
    sdd1_write(s->cart->sdd1, 0x4800, 0x10);  // channel 4 enabled for decompression
    sdd1_write(s->cart->sdd1, 0x4801, 0x10);
    Channel(4, k.control, 0x80, k.source, 8);
    s->ramAdr = 0x2000;
    std::memset(s->ram + 0x2000, 0xEE, 8);
    dma_startDma(d, 0x10, false);
    EXPECT_EQ(sdd1_dma_active(s->cart->sdd1, 4) != 0, k.armed);
    dma_runDmaTimed(d, nullptr);
    EXPECT_EQ(sdd1_dma_active(s->cart->sdd1, 4), 0);
    // The chip's decompressed bytes reach the port.
    if (k.armed) {
      uint8_t want[8];
      ASSERT_EQ(sdd1_decompress_to_buf(s->cart->sdd1, k.source, 8, want, 8), 8u);
      for (int i = 0; i < 8; i++) EXPECT_EQ(s->ram[0x2000 + i], want[i]) << i;
    }
  }
  // A channel that is not started never arms.
  Channel(5, 0x00, 0x80, 0xC00000, 8);
  dma_startDma(d, 0x10, false);
  EXPECT_EQ(sdd1_dma_active(s->cart->sdd1, 5), 0);
}

// ---------------------------------------------------------------------------
// Snapshot section
// ---------------------------------------------------------------------------

static bool PeekFn(SaveLoadInfo *sli, size_t offset, void *dst, size_t len) {
  auto *t = reinterpret_cast<skvtest::RecordingStream *>(sli);
  if (t->saving || t->pos + offset + len > t->bytes->size()) return false;
  std::memcpy(dst, t->bytes->data() + t->pos + offset, len);
  return true;
}

static void Distinct(Dma *dma) {
  for (int ch = 0; ch < 8; ch++) {
    DmaChannel &c = dma->channels[ch];
    uint8_t b = static_cast<uint8_t>(ch * 16);
    c.bAdr = b | 1;
    c.aAdr = static_cast<uint16_t>(0x1100 * ch + 0x22);
    c.aBank = b | 3;
    c.size = static_cast<uint16_t>(0x4400 + ch);
    c.indBank = b | 5;
    c.tableAdr = static_cast<uint16_t>(0x6600 + ch);
    c.repCount = b | 7;
    c.unusedByte = b | 8;
    c.dmaActive = ch & 1;
    c.hdmaActive = (ch >> 1) & 1;
    c.mode = ch & 7;
    c.fixed = c.dec = c.indirect = c.fromB = c.unusedBit = (ch >> 2) & 1;
    c.doTransfer = 1;
    c.terminated = ch == 3;
    c.offIndex = ch & 3;
  }
  dma->dmaTimer = 0x12345678;
  dma->dmaBusy = 1;
}

static void ExpectSameUnit(const Dma *a, const Dma *b) {
  for (int ch = 0; ch < 8; ch++) {
    SCOPED_TRACE(ch);
    const DmaChannel &x = a->channels[ch], &y = b->channels[ch];
    EXPECT_EQ(x.bAdr, y.bAdr);
    EXPECT_EQ(x.aAdr, y.aAdr);
    EXPECT_EQ(x.aBank, y.aBank);
    EXPECT_EQ(x.size, y.size);
    EXPECT_EQ(x.indBank, y.indBank);
    EXPECT_EQ(x.tableAdr, y.tableAdr);
    EXPECT_EQ(x.repCount, y.repCount);
    EXPECT_EQ(x.unusedByte, y.unusedByte);
    EXPECT_EQ(x.dmaActive, y.dmaActive);
    EXPECT_EQ(x.hdmaActive, y.hdmaActive);
    EXPECT_EQ(x.mode, y.mode);
    EXPECT_EQ(x.fixed, y.fixed);
    EXPECT_EQ(x.dec, y.dec);
    EXPECT_EQ(x.indirect, y.indirect);
    EXPECT_EQ(x.fromB, y.fromB);
    EXPECT_EQ(x.unusedBit, y.unusedBit);
    EXPECT_EQ(x.doTransfer, y.doTransfer);
    EXPECT_EQ(x.terminated, y.terminated);
    EXPECT_EQ(x.offIndex, y.offIndex);
  }
  EXPECT_EQ(a->dmaTimer, b->dmaTimer);
  EXPECT_EQ(a->dmaBusy, b->dmaBusy);
}

TEST_F(DmaTest, SnapshotSectionLayoutAndRoundTrip) {
  Distinct(d);
  d->hdmaInitPending = 0x5A;  // carried elsewhere, not in this section
  std::vector<uint8_t> bytes;
  skvtest::RecordingStream t = skvtest::SavingStream(bytes);
  dma_saveload(d, &t.base);
  ASSERT_EQ(bytes.size(), 222u);
  const uint8_t *b = bytes.data();
  const uint8_t *c2 = b + 2 * 26;
  EXPECT_EQ(c2[0], 0x21);
  EXPECT_EQ(c2[2] | c2[3] << 8, 0x2222);
  EXPECT_EQ(c2[4], 0x23);
  EXPECT_EQ(c2[6] | c2[7] << 8, 0x4402);
  EXPECT_EQ(c2[8], 0x25);
  EXPECT_EQ(c2[10] | c2[11] << 8, 0x6602);
  EXPECT_EQ(c2[12], 0x27);
  EXPECT_EQ(c2[13], 0x28);
  EXPECT_EQ(c2[16], 2);  // mode
  EXPECT_EQ(c2[24], 2);  // offIndex
  for (int ch = 0; ch < 8; ch++)
    for (int zero : {1, 5, 9, 25}) EXPECT_EQ(b[ch * 26 + zero], 0) << ch << "/" << zero;
  EXPECT_EQ(b[208] | b[209] << 8, 0);
  EXPECT_EQ(b[210] | b[211] << 8 | b[212] << 16 | uint32_t(b[213]) << 24, 0x12345678u);
  EXPECT_EQ(b[214], 1);
  for (int i = 215; i < 222; i++) EXPECT_EQ(b[i], 0) << i;

  Dma *fresh = dma_init(s);
  dma_reset(fresh);
  skvtest::RecordingStream in = skvtest::LoadingStream(bytes);
  dma_saveload(fresh, &in.base);
  EXPECT_FALSE(in.overrun);
  ExpectSameUnit(d, fresh);
  EXPECT_EQ(fresh->hdmaInitPending, 0);
  dma_free(fresh);
}

TEST_F(DmaTest, SnapshotReaderTellsTheOlderFormByThePictureSectionAfterIt) {
  Distinct(d);
  std::vector<uint8_t> current;
  skvtest::RecordingStream t = skvtest::SavingStream(current);
  dma_saveload(d, &t.base);
  // The older form: timer at 208, busy at 212 (non-zero read as 1).
  std::vector<uint8_t> older(current.begin(), current.begin() + 208);
  older.insert(older.end(), {0x78, 0x56, 0x34, 0x12, 0x07, 0, 0, 0});
  static const uint8_t kPpu[8] = {'P', 'P', 'U', '0', 0x60, 0x04, 0x01, 0x00};  // 66,656

  struct Form {
    const char *what;
    std::vector<uint8_t> bytes;
    size_t consumed;
  };
  std::vector<uint8_t> olderThenPpu = older, currentThenPpu = current, olderThenOther = older;
  olderThenPpu.insert(olderThenPpu.end(), kPpu, kPpu + 8);
  currentThenPpu.insert(currentThenPpu.end(), kPpu, kPpu + 8);
  olderThenOther.insert(olderThenOther.end(), {'P', 'P', 'U', '0', 0x61, 0x04, 0x01, 0x00});
  const Form kForms[] = {
      {"older form", olderThenPpu, 216},
      {"current form", currentThenPpu, 222},
  };
  for (const Form &f : kForms) {
    SCOPED_TRACE(f.what);
    std::vector<uint8_t> bytes = f.bytes;
    skvtest::RecordingStream in = skvtest::LoadingStream(bytes);
    in.base.peek = PeekFn;
    Dma *fresh = dma_init(s);
    dma_reset(fresh);
    dma_saveload(fresh, &in.base);
    EXPECT_FALSE(in.overrun);
    EXPECT_EQ(in.pos, f.consumed);
    ExpectSameUnit(d, fresh);
    dma_free(fresh);
  }
  // Another length after "PPU0" is no older form: 222 bytes are read.
  skvtest::RecordingStream in = skvtest::LoadingStream(olderThenOther);
  in.base.peek = PeekFn;
  Dma *fresh = dma_init(s);
  dma_saveload(fresh, &in.base);
  EXPECT_EQ(in.pos, 222u);
  dma_free(fresh);
}

// Mode and pattern position index the transfer tables: a damaged section
// must not take them outside.
TEST_F(DmaTest, DamagedSnapshotKeepsModeAndPositionInRange) {
  std::vector<uint8_t> bytes;
  skvtest::RecordingStream t = skvtest::SavingStream(bytes);
  dma_saveload(d, &t.base);
  bytes[16] = 0xFF;  // channel 0 mode
  bytes[24] = 0xFE;  // channel 0 offIndex
  skvtest::RecordingStream in = skvtest::LoadingStream(bytes);
  dma_saveload(d, &in.base);
  EXPECT_FALSE(in.overrun);
  EXPECT_EQ(d->channels[0].mode, 7);
  EXPECT_EQ(d->channels[0].offIndex, 2);
  Channel(0, 0x07, 0x18, 0x018000, 4);
  d->channels[0].offIndex = 2;
  dma_startDma(d, 0x01, false);
  dma_runDmaTimed(d, nullptr);
  ASSERT_EQ(Log().size(), 4u);
  EXPECT_EQ(Log()[0].adr, 0x19);  // mode 7, position 2
}

}  // namespace
