// The frame-at-once HDMA stepper against the DMA unit's own HDMA line step:
// the same tables give the same writes line by line, from WRAM and from
// ROM, direct and indirect; pointers that would leave WRAM or the ROM image
// end the channel; a channel not enabled for HDMA does nothing.
#include <gtest/gtest.h>

#include <vector>

#include "machine/simple_hdma.h"
#include "dma_fixture.h"

namespace {

using dmatest::BWrite;
using dmatest::Log;

class SimpleHdmaTest : public dmatest::DmaTest {
 protected:
  // Per line, the writes one line step made.
  template <class Step>
  std::vector<std::vector<BWrite>> Lines(int n, Step step) {
    std::vector<std::vector<BWrite>> lines;
    for (int i = 0; i < n; i++) {
      Log().clear();
      step();
      lines.push_back(Log());
    }
    return lines;
  }
};

TEST_F(SimpleHdmaTest, WritesWhatTheDmaUnitWritesLineByLine) {
  struct Case {
    const char *what;
    uint8_t control, bAdr;
    uint32_t table24;
    uint8_t indBank;
    std::vector<uint8_t> wramTable;  // put at the table address when in WRAM
  };
  const Case kCases[] = {
      {"plain, repeat and plain entries", 0x00, 0x00, 0x7E1000, 0x7F,
       {0x01, 0x0A, 0x83, 0x0B, 0x0C, 0x0D, 0x02, 0x0E, 0x00}},
      {"mode 4 repeated", 0x04, 0x10, 0x7E1000, 0x7F, {0x82, 1, 2, 3, 4, 5, 6, 7, 8, 0x00}},
      {"indirect mode 1 from bank $7F", 0x41, 0x21, 0x7E1000, 0x7F, {0x82, 0x00, 0x20, 0x01, 0x10, 0x20, 0x00}},
      {"an entry of 0x80: one write, 127 idle lines", 0x40, 0x32, 0x7E1000, 0x7F, {0x80, 0x00, 0x20, 0x00}},
      {"the low WRAM mirror of bank $00", 0x03, 0x21, 0x001800, 0x00,
       {0x84, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 0x05, 9, 9, 9, 9, 0}},
      {"a ROM table", 0x01, 0x18, 0x009000, 0x00, {}},
      {"indirect into ROM data", 0x44, 0x22, 0x7E1000, 0x01, {0x82, 0x00, 0x90, 0x01, 0x10, 0xA0, 0x00}},
  };
  for (uint32_t i = 0; i < 0x40; i++) s->ram[0x12000 + i] = static_cast<uint8_t>(0xA0 + i);
  for (const Case &k : kCases) {
    SCOPED_TRACE(k.what);
    for (size_t j = 0; j < k.wramTable.size(); j++)
      s->ram[((k.table24 >> 16 == 0x7F ? 0x10000 : 0) + (k.table24 & 0xFFFF) + j) & 0x1FFFF] = k.wramTable[j];
    dma_reset(d);
    Channel(2, k.control, k.bAdr, k.table24, 0, k.indBank);
    dma_startDma(d, 0x04, true);
    DmaChannel start = d->channels[2];
    dma_initHdmaWithClocks(d);
    auto want = Lines(140, [&] { dma_doHdmaWithClocks(d); });
    SimpleHdma h;
    SimpleHdma_Init(&h, &start);
    auto got = Lines(140, [&] { SimpleHdma_DoLine(&h); });
    size_t written = 0;
    for (auto &l : want) written += l.size();
    EXPECT_GT(written, 0u);
    for (size_t line = 0; line < want.size(); line++) ASSERT_EQ(got[line], want[line]) << "line " << line;
    EXPECT_EQ(g_ppu_wlog_src, 0);
    EXPECT_TRUE(s->hdmaNotBeamDriven);  // the stepper replaces the beam's HDMA
    snes_set_hdma_beam_enabled(s, true);
  }
}

TEST_F(SimpleHdmaTest, PointersLeavingWramOrTheRomImageEndTheChannel) {
  DmaChannel c{};
  c.hdmaActive = 1;
  c.bAdr = 0x00;
  SimpleHdma h;

  // A repeat entry whose data runs past the end of WRAM ($7F:FFFF).
  s->ram[0x1FFFC] = 0x85;
  s->ram[0x1FFFD] = 0x07;
  s->ram[0x1FFFE] = 0x08;
  s->ram[0x1FFFF] = 0x09;
  c.aBank = 0x7F;
  c.aAdr = 0xFFFC;
  SimpleHdma_Init(&h, &c);
  auto lines = Lines(5, [&] { SimpleHdma_DoLine(&h); });
  std::vector<std::vector<BWrite>> want = {{{0, 0x00, 0x07, 2}}, {{0, 0x00, 0x08, 2}}, {{0, 0x00, 0x09, 2}}, {}, {}};
  EXPECT_EQ(lines, want);
  EXPECT_EQ(h.table, nullptr);

  // An indirect address into the I/O area reaches neither WRAM nor ROM.
  s->ram[0x1000] = 0x81;
  s->ram[0x1001] = 0x00;
  s->ram[0x1002] = 0x21;
  c.aBank = 0x7E;
  c.aAdr = 0x1000;
  c.indirect = 1;
  c.indBank = 0x00;
  SimpleHdma_Init(&h, &c);
  lines = Lines(2, [&] { SimpleHdma_DoLine(&h); });
  EXPECT_EQ(lines, (std::vector<std::vector<BWrite>>{{}, {}}));
  EXPECT_EQ(h.table, nullptr);

  // A channel not enabled for HDMA starts ended.
  c.hdmaActive = 0;
  c.indirect = 0;
  SimpleHdma_Init(&h, &c);
  EXPECT_EQ(h.table, nullptr);
  lines = Lines(1, [&] { SimpleHdma_DoLine(&h); });
  EXPECT_TRUE(lines[0].empty());
}

}  // namespace
