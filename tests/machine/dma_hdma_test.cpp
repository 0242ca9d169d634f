// HDMA: the frame set-up and its clocks, table walks line by line (direct
// and indirect, repeat and plain entries, termination) with each line's
// clocks, and the beam-driven run with its per-line register log, including
// channels enabled in the middle of a frame.
#include <gtest/gtest.h>

#include "dma_fixture.h"

using dmatest::BWrite;
using dmatest::DmaTest;
using dmatest::Log;

namespace {

// ---------------------------------------------------------------------------
// Frame set-up
// ---------------------------------------------------------------------------

struct SetupChannel {
  uint8_t control;  // $43x0; bit 6 indirect
  std::vector<uint8_t> table;
};
struct SetupCase {
  const char *what;
  std::vector<SetupChannel> channels;  // channel i's table at $7E:1000 + $100 i
  uint32_t clocks;
};

TEST_F(DmaTest, FrameSetupLoadsEachTableAndCountsItsClocks) {
  const SetupCase kCases[] = {
      {"no channel", {}, 0},
      {"one direct", {{0x00, {0x05, 0x11}}}, 8 + 18},
      {"direct whose first count is 0", {{0x00, {0x00}}}, 8 + 18},
      {"one indirect", {{0x40, {0x05, 0x34, 0x12}}}, 24 + 18},
      {"indirect whose first count is 0 reads no address", {{0x40, {0x00, 0x34, 0x12}}}, 8 + 18},
      {"direct and indirect", {{0x00, {0x01, 0x11}}, {0x40, {0x81, 0x00, 0x20}}}, 8 + 24 + 18},
  };
  for (const SetupCase &k : kCases) {
    SCOPED_TRACE(k.what);
    dma_reset(d);
    uint8_t mask = 0;
    for (size_t i = 0; i < k.channels.size(); i++) {
      const SetupChannel &c = k.channels[i];
      for (size_t j = 0; j < c.table.size(); j++) s->ram[0x1000 + 0x100 * i + j] = c.table[j];
      Channel(static_cast<int>(i), c.control, 0x00, 0x7E1000 + 0x100 * i, 0xBEEF, 0x7E);
      mask |= 1 << i;
    }
    dma_startDma(d, mask, true);
    EXPECT_EQ(dma_hdma_pending_init_get(d), mask);
    EXPECT_EQ(dma_initHdmaWithClocks(d), k.clocks);
    EXPECT_EQ(dma_hdma_pending_init_get(d), 0);
    for (size_t i = 0; i < k.channels.size(); i++) {
      const SetupChannel &sc = k.channels[i];
      const DmaChannel &c = d->channels[i];
      bool ended = sc.table[0] == 0;
      bool indirect = sc.control & 0x40;
      EXPECT_EQ(c.repCount, sc.table[0]);
      EXPECT_EQ(c.terminated, ended);
      EXPECT_EQ(c.doTransfer, !ended);
      EXPECT_EQ(c.tableAdr, 0x1000 + 0x100 * i + (indirect && !ended ? 3 : 1));
      EXPECT_EQ(c.size, indirect && !ended ? sc.table[1] | sc.table[2] << 8 : 0xBEEF);
    }
  }
}

// ---------------------------------------------------------------------------
// Table walks line by line
// ---------------------------------------------------------------------------

struct WalkCase {
  const char *what;
  uint8_t control;
  uint8_t bAdr;
  std::vector<uint8_t> table;  // at $7E:1000
  // Lines from the set-up on: the writes (B address low byte, value) and
  // the clocks of each line.
  std::vector<std::vector<std::pair<uint8_t, uint8_t>>> writes;
  std::vector<uint32_t> clocks;
};

// Indirect data sits at $7F:2000 (bytes $A0, $A1, ...); $7E:2000 holds
// other bytes, so reading the wrong bank shows.
TEST_F(DmaTest, TableWalksLineByLine) {
  const WalkCase kCases[] = {
      {"plain, repeat and plain entries, then the end",
       0x00, 0x00,
       {0x01, 0x0A, 0x83, 0x0B, 0x0C, 0x0D, 0x02, 0x0E, 0x00},
       {{{0x00, 0x0A}}, {{0x00, 0x0B}}, {{0x00, 0x0C}}, {{0x00, 0x0D}}, {{0x00, 0x0E}}, {}, {}, {}},
       {34, 34, 34, 34, 34, 26, 0, 0}},
      {"a plain count of 3 writes once and waits two lines",
       0x00, 0x05,
       {0x03, 0x42, 0x01, 0x43, 0x00},
       {{{0x05, 0x42}}, {}, {}, {{0x05, 0x43}}, {}},
       {34, 26, 26, 34, 0}},
      {"mode 4, four registers a line, repeated",
       0x04, 0x10,
       {0x82, 1, 2, 3, 4, 5, 6, 7, 8, 0x00},
       {{{0x10, 1}, {0x11, 2}, {0x12, 3}, {0x13, 4}}, {{0x10, 5}, {0x11, 6}, {0x12, 7}, {0x13, 8}}, {}},
       {58, 58, 0}},
      {"indirect mode 1 to CGRAM, repeated, then plain, then the end",
       0x41, 0x21,
       {0x82, 0x00, 0x20, 0x01, 0x10, 0x20, 0x00},
       {{{0x21, 0xA0}, {0x22, 0xA1}}, {{0x21, 0xA2}, {0x22, 0xA3}}, {{0x21, 0xB0}, {0x22, 0xB1}}, {}},
       {42, 42 + 16, 42, 0}},
      {"indirect mode 0 with an entry of 0x80: one write, 127 idle lines",
       0x40, 0x32,
       {0x80, 0x00, 0x20, 0x00},
       {{{0x32, 0xA0}}, {}, {}},
       {34, 26, 26}},
      {"first count 0: nothing for the frame",
       0x01, 0x18,
       {0x00, 0x55, 0x66},
       {{}, {}},
       {0, 0}},
  };
  for (uint32_t i = 0; i < 0x20; i++) {
    s->ram[0x12000 + i] = static_cast<uint8_t>(0xA0 + i);
    s->ram[0x02000 + i] = static_cast<uint8_t>(0x60 + i);
  }
  for (const WalkCase &k : kCases) {
    SCOPED_TRACE(k.what);
    dma_reset(d);
    for (size_t j = 0; j < k.table.size(); j++) s->ram[0x1000 + j] = k.table[j];
    Channel(3, k.control, k.bAdr, 0x7E1000, 0, 0x7F);
    dma_startDma(d, 0x08, true);
    dma_initHdmaWithClocks(d);
    for (size_t line = 0; line < k.writes.size(); line++) {
      SCOPED_TRACE(testing::Message() << "line " << line);
      Log().clear();
      EXPECT_EQ(dma_doHdmaWithClocks(d), k.clocks[line]);
      std::vector<BWrite> want;
      for (auto [adr, value] : k.writes[line]) want.push_back({0, adr, value, 2});
      EXPECT_EQ(Log(), want);
      EXPECT_EQ(g_ppu_wlog_src, 0);
    }
  }
}

// ---------------------------------------------------------------------------
// Beam-driven HDMA: the per-line register log
// ---------------------------------------------------------------------------

static uint64_t s_hdma_clocks;
static void SumCharge(Snes *, uint64_t clocks) { s_hdma_clocks += clocks; }

// A brightness gradient set up at the frame start and a CGRAM colour table
// through an indirect channel, both written at the HDMA point of their
// lines; lines after the tables end see nothing.
TEST_F(DmaTest, GradientAndIndirectTableThroughTheBeam) {
  // Channel 0: $2100 per line, 0x0F down to 0x0C, then 0x0B held two lines.
  Wram(0x1000, {0x84, 0x0F, 0x0E, 0x0D, 0x0C, 0x02, 0x0B, 0x00});
  Channel(0, 0x00, 0x00, 0x7E1000, 0);
  // Channel 6: CGRAM address and colour low byte, indirect from $7E:3000.
  Wram(0x1100, {0x82, 0x00, 0x30, 0x01, 0x08, 0x30, 0x00});
  Wram(0x3000, {0x00, 0x1F, 0x01, 0x3E});
  Wram(0x3008, {0x02, 0x7C});
  Channel(6, 0x41, 0x21, 0x7E1100, 0, 0x7E);

  RunTo(230, 0);
  dma_startDma(d, 0x41, true);  // pending; the frame start loads both tables
  Log().clear();
  snes_set_master_clock_charge_hook(SumCharge);
  s_hdma_clocks = 0;
  RunTo(261, 1300);
  EXPECT_TRUE(Log().empty());  // no HDMA in V-blank
  s_hdma_clocks = 0;
  for (int line = 1; line <= 10; line++) RunTo(line, 0);

  const std::vector<BWrite> want = {
      {0, 0x00, 0x0F, 2}, {0, 0x21, 0x00, 2}, {0, 0x22, 0x1F, 2},
      {1, 0x00, 0x0E, 2}, {1, 0x21, 0x01, 2}, {1, 0x22, 0x3E, 2},
      {2, 0x00, 0x0D, 2}, {2, 0x21, 0x02, 2}, {2, 0x22, 0x7C, 2},
      {3, 0x00, 0x0C, 2},
      {4, 0x00, 0x0B, 2},
  };
  EXPECT_EQ(Log(), want);
  // Set-up 8 + 24 + 18; lines 0-2: both channels (line 1 reloads the
  // indirect one); 3 and 4: the gradient alone; 5: its wait and end.
  uint32_t setup = 8 + 24 + 18;
  uint32_t lines = (16 + 24 + 18) + (16 + 24 + 16 + 18) + (16 + 24 + 18) + (16 + 18) + 34 + 26;
  EXPECT_EQ(s_hdma_clocks, setup + lines);
}

TEST_F(DmaTest, EnableInTheFrameLoadsAtTheNextLineAndDoesNotRestart) {
  Wram(0x1000, {0x90, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08});
  Channel(2, 0x00, 0x26, 0x7E1000, 0);
  RunTo(100, 1200);  // past the HDMA point of line 100
  dma_startDma(d, 0x04, true);
  EXPECT_EQ(dma_hdma_pending_init_get(d), 0x04);
  RunTo(102, 0);  // line 101 loads the table and writes nothing
  EXPECT_TRUE(Log().empty());
  EXPECT_EQ(dma_hdma_pending_init_get(d), 0);
  RunTo(103, 0);
  dma_startDma(d, 0x04, true);  // enabled again: no restart
  EXPECT_EQ(dma_hdma_pending_init_get(d), 0);
  RunTo(104, 0);
  EXPECT_EQ(Log(), (std::vector<BWrite>{{102, 0x26, 0x01, 2}, {103, 0x26, 0x02, 2}}));

  // Off and on again before the next HDMA point: pending again, so the
  // table starts over on the line after.  Off while pending: nothing.
  Log().clear();
  dma_startDma(d, 0x00, true);
  dma_startDma(d, 0x04, true);
  RunTo(106, 0);
  dma_startDma(d, 0x00, true);
  dma_startDma(d, 0x04, true);
  dma_startDma(d, 0x00, true);
  EXPECT_EQ(dma_hdma_pending_init_get(d), 0);
  RunTo(108, 0);
  EXPECT_EQ(Log(), (std::vector<BWrite>{{105, 0x26, 0x01, 2}}));
}

}  // namespace
