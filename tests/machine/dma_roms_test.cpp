// DMA and HDMA as our test ROMs drive them through $420B and $420C on the
// whole machine: the bytes general DMA leaves in the picture unit's memories
// and WRAM, and HDMA's writes line by line as the raster record receives
// them.
#include <gtest/gtest.h>

#include <vector>

#include "ppu/ppu.h"
#include "ppu/ppu_local.h"
#include "machine/snes.h"
#include "support/rom_runner.h"

using skvtest::kRomPass;
using skvtest::RomResult;
using skvtest::RomRunner;

namespace {

// The ROM's 64-byte table `src` (see dma_general.s).
uint8_t Src(int i) { return static_cast<uint8_t>((i * 29 + 17) & (i % 2 ? 0x7F : 0xFF)); }

TEST(DmaRom, GeneralDmaFillsTheMemoriesAndReadsThemBack) {
  RomRunner r;
  ASSERT_TRUE(r.BootRom("dma_general"));
  RomResult res = r.Run(3);
  ASSERT_TRUE(res.signature);
  EXPECT_EQ(res.status, kRomPass) << "failed check " << res.failedCheck;
  const Ppu *p = r.snes()->ppu;
  // Each word is two table bytes, low byte first, so 32 words use up all 64. For i = 1, Src(2) =
  // 0x4B and Src(3) = 0x68 give 0x684B.
  for (int i = 0; i < 32; i++) EXPECT_EQ(p->vram[0x1000 + i], Src(2 * i) | Src(2 * i + 1) << 8) << i;
  // The word right after the block must still be 0, which catches a transfer that runs long.
  EXPECT_EQ(p->vram[0x1020], 0);
  // Colours hold 15 bits; the words compare whole because Src clears bit 7 of each odd byte, which
  // lands in the high half.
  for (int i = 0; i < 16; i++) EXPECT_EQ(p->cgram[i], Src(2 * i) | Src(2 * i + 1) << 8) << i;
  for (int i = 0; i < 16; i++) EXPECT_EQ(p->oam[i], Src(2 * i) | Src(2 * i + 1) << 8) << i;
  for (int i = 0; i < 64; i++) EXPECT_EQ(r.snes()->ram[0x10000 + i], Src(i)) << i;
}

struct Write {
  int line;
  uint16_t reg;
  uint8_t value;
  bool operator==(const Write &o) const { return line == o.line && reg == o.reg && value == o.value; }
};
std::ostream &operator<<(std::ostream &os, const Write &w) {
  return os << "{line " << w.line << " $" << std::hex << w.reg << "=" << int(w.value) << std::dec << "}";
}

std::vector<Write> g_hdma_writes;
void RecordHdma(uint16_t code, int line, uint8_t value) {
  // Source 2 marks HDMA, so writes by the CPU or by general DMA in the same frame stay out of the
  // list.
  if (g_ppu_wlog_src == 2) g_hdma_writes.push_back({line, code, value});
}

TEST(DmaRom, HdmaGradientAndIndirectTableLineByLine) {
  RomRunner r;
  ASSERT_TRUE(r.BootRom("dma_hdma"));
  RomResult res = r.Run(3);
  ASSERT_EQ(res.status, kRomPass);

  const std::vector<Write> want = {
      {0, 0x2100, 0x0F}, {0, 0x2121, 0x10}, {0, 0x2121, 0x10}, {0, 0x2122, 0x1F}, {0, 0x2122, 0x00},
      {1, 0x2100, 0x0E}, {1, 0x2121, 0x11}, {1, 0x2121, 0x11}, {1, 0x2122, 0xE0}, {1, 0x2122, 0x03},
      {2, 0x2100, 0x0D}, {2, 0x2121, 0x12}, {2, 0x2121, 0x12}, {2, 0x2122, 0x00}, {2, 0x2122, 0x7C},
      {3, 0x2100, 0x0C}, {3, 0x2121, 0x13}, {3, 0x2121, 0x13}, {3, 0x2122, 0xFF}, {3, 0x2122, 0x7F},
      {4, 0x2100, 0x0B},
      {5, 0x2121, 0x14}, {5, 0x2121, 0x14}, {5, 0x2122, 0x21}, {5, 0x2122, 0x04},
      {9, 0x2100, 0x0A},
  };
  g_ppu_raster_record_observer = RecordHdma;
  // The second frame must repeat the first, so both tables have to start over at the frame start.
  for (int frame = 0; frame < 2; frame++) {
    SCOPED_TRACE(frame);
    g_hdma_writes.clear();
    r.Frame();
    EXPECT_EQ(g_hdma_writes, want);
  }
  // The observer is global and would outlive this test. Keep ASSERTs out of the loop: one that
  // fails returns before this reset.
  g_ppu_raster_record_observer = nullptr;
  const Ppu *p = r.snes()->ppu;
  EXPECT_EQ(p->cgram[0x10], 0x001F);
  EXPECT_EQ(p->cgram[0x12], 0x7C00);
  EXPECT_EQ(p->cgram[0x14], 0x0421);
  EXPECT_EQ(p->regs.inidisp, 0x0A);
}

}  // namespace
