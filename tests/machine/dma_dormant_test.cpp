// The DMA unit's operations that nothing in the program reaches yet: the
// first-line prime of HDMA, the frame estimate of HDMA cost, the
// clock-less forms of the set-up, line and stepped DMA, and the VRAM and
// OAM notify hooks.
#include <gtest/gtest.h>

#include <vector>

#include "dma_fixture.h"

using dmatest::BWrite;
using dmatest::DmaTest;
using dmatest::Log;
using dmatest::RomByte;

namespace {

// Channels 0-2 reset, enabled for HDMA and at their tables in WRAM: 0 direct mode 1 to $2121, a
// repeat entry of two lines; 1 indirect mode 0 to $2100 from $7F:2000; 2
// a plain count of 3 (one write, two idle lines) to $2105.
class DmaDormant : public DmaTest {
 protected:
  void ThreeHdmaChannels();
  void TearDown() override {
    dma_set_vram_notify_hook(nullptr);
    dma_set_oam_xy_notify_hook(nullptr);
    DmaTest::TearDown();
  }
};

void DmaDormant::ThreeHdmaChannels() {
  dma_reset(d);
  const uint8_t direct[] = {0x82, 0x11, 0x12, 0x13, 0x14, 0x00};
  const uint8_t indirect[] = {0x83, 0x00, 0x20, 0x00};
  const uint8_t plain[] = {0x03, 0x07, 0x00};
  for (size_t i = 0; i < sizeof direct; i++) s->ram[0x1000 + i] = direct[i];
  for (size_t i = 0; i < sizeof indirect; i++) s->ram[0x1100 + i] = indirect[i];
  for (size_t i = 0; i < sizeof plain; i++) s->ram[0x1200 + i] = plain[i];
  for (uint32_t i = 0; i < 8; i++) s->ram[0x12000 + i] = static_cast<uint8_t>(0xA0 + i);
  Channel(0, 0x01, 0x21, 0x7E1000, 0);
  Channel(1, 0x40, 0x00, 0x7E1100, 0, 0x7F);
  Channel(2, 0x00, 0x05, 0x7E1200, 0);
  dma_startDma(d, 0x07, true);
}

}  // namespace

// The prime writes the current line's bytes of every transferring channel
// and leaves the channels as they were: the line step afterwards writes the
// same bytes again and the walk goes on exactly as without the prime.
// Channels that idle on the line, have ended or are off write nothing.
TEST_F(DmaDormant, PrimeWritesTheLineWithoutAdvancingAnyChannel) {
  const int kLines = 4;
  std::vector<std::vector<BWrite>> plainRun, primedRun;
  std::vector<uint32_t> plainClocks, primedClocks;
  std::vector<std::vector<BWrite>> primeWrites;
  for (bool prime : {false, true}) {
    ThreeHdmaChannels();
    dma_initHdmaWithClocks(d);
    for (int line = 0; line < kLines; line++) {
      if (prime) {
        Log().clear();
        dma_primeHdmaFirstLine(d);
        primeWrites.push_back(Log());
      }
      Log().clear();
      uint32_t c = dma_doHdmaWithClocks(d);
      (prime ? primedRun : plainRun).push_back(Log());
      (prime ? primedClocks : plainClocks).push_back(c);
    }
  }
  EXPECT_EQ(primedRun, plainRun);
  EXPECT_EQ(primedClocks, plainClocks);
  for (int line = 0; line < kLines; line++) EXPECT_EQ(primeWrites[line], plainRun[line]) << "line " << line;
  // Line 0: all three; line 1: channel 2 idles; line 2: channel 0's table
  // has ended; line 3: the indirect channel's entry is used up as well.
  EXPECT_EQ(primeWrites[0].size(), 4u);
  EXPECT_EQ(primeWrites[1].size(), 3u);
  EXPECT_EQ(primeWrites[2].size(), 1u);
  EXPECT_TRUE(primeWrites[3].empty());
  for (const BWrite &w : primeWrites[0]) EXPECT_EQ(w.src, 2) << "the prime's writes are HDMA writes";
  EXPECT_EQ(g_ppu_wlog_src, 0);

  // A channel that is not enabled is never primed.
  ThreeHdmaChannels();
  dma_initHdmaWithClocks(d);
  dma_startDma(d, 0x00, true);
  Log().clear();
  dma_primeHdmaFirstLine(d);
  EXPECT_TRUE(Log().empty());
}

TEST_F(DmaDormant, FrameEstimateCountsEveryEnabledChannelOnEveryLine) {
  struct Case {
    const char *what;
    uint8_t controls[2];  // channels 0 and 1; 0xFF = not enabled
    uint32_t clocks;
  } cases[] = {
      {"nothing enabled", {0xFF, 0xFF}, 0},
      {"mode 0 direct", {0x00, 0xFF}, 224 * (8 + 8) + 4160},
      {"mode 4 indirect", {0x44, 0xFF}, 224 * (32 + 16 + 8) + 4160},
      {"mode 1 direct and mode 3 indirect", {0x01, 0x43}, 224 * ((16 + 8) + (32 + 16 + 8)) + 4160},
  };
  for (const Case &k : cases) {
    SCOPED_TRACE(k.what);
    dma_reset(d);
    uint8_t mask = 0;
    for (int ch = 0; ch < 2; ch++) {
      if (k.controls[ch] == 0xFF) continue;
      Channel(ch, k.controls[ch], 0x00, 0x7E1000, 0);
      mask |= 1 << ch;
    }
    Channel(5, 0x04, 0x00, 0x7E1000, 0);  // set up but not enabled
    dma_startDma(d, mask, true);
    EXPECT_EQ(dma_hdmaMasterEstimate(d), k.clocks);
  }
}

// The clock-less forms step the same way as the counted ones.
TEST_F(DmaDormant, ClocklessFormsMoveWhatTheCountedFormsMove) {
  std::vector<BWrite> lines[2];
  for (bool counted : {false, true}) {
    ThreeHdmaChannels();
    counted ? void(dma_initHdmaWithClocks(d)) : dma_initHdma(d);
    Log().clear();
    counted ? void(dma_doHdmaWithClocks(d)) : dma_doHdma(d);
    lines[counted] = Log();
  }
  EXPECT_EQ(lines[0], lines[1]);
  EXPECT_EQ(lines[0].size(), 4u);

  // A general DMA of four bytes through the WRAM port, stepped to its end.
  snes_write(s, 0x2181, 0x00);
  snes_write(s, 0x2182, 0x30);
  snes_write(s, 0x2183, 0x00);
  Channel(3, 0x00, 0x80, 0x018000, 4);
  dma_startDma(d, 0x08, false);
  int steps = 0;
  while (d->dmaBusy && steps < 1000) {
    dma_doDma(d);
    steps++;
  }
  EXPECT_EQ(d->dmaBusy, 0);
  for (int i = 0; i < 4; i++) EXPECT_EQ(s->ram[0x3000 + i], RomByte(0x8000 + i)) << i;
  EXPECT_EQ(d->channels[3].dmaActive, 0);
}

namespace {

struct VramNote {
  uint8_t bank;
  uint16_t address, vram;
  uint32_t bytes;
  bool operator==(const VramNote &o) const {
    return bank == o.bank && address == o.address && vram == o.vram && bytes == o.bytes;
  }
};
std::vector<VramNote> g_vram_notes;
void NoteVram(uint8_t bank, uint16_t address, uint16_t vram, uint32_t bytes) {
  g_vram_notes.push_back({bank, address, vram, bytes});
}
std::vector<std::pair<int, uint32_t>> g_oam_notes;
void NoteOam(int sprite, uint32_t source) { g_oam_notes.push_back({sprite, source}); }

class DmaHooks : public DmaDormant {
 protected:
  void TearDown() override {
    g_vram_notes.clear();
    g_oam_notes.clear();
    DmaDormant::TearDown();
  }
};

}  // namespace

// The VRAM hook hears of each enabled channel aimed at the VRAM data ports
// when $420B starts them, with the VRAM address they start at and their
// byte count (0 meaning 65,536); other channels and other ports are not
// its business.
TEST_F(DmaHooks, VramHookHearsOfEachChannelAimedAtTheDataPorts) {
  dma_set_vram_notify_hook(NoteVram);
  snes_write(s, 0x2100, 0x80);
  snes_write(s, 0x2115, 0x80);
  snes_write(s, 0x2116, 0x34);
  snes_write(s, 0x2117, 0x12);
  Channel(0, 0x01, 0x18, 0x018000, 0x40);
  Channel(1, 0x02, 0x22, 0x018100, 0x20);  // CGRAM
  Channel(2, 0x00, 0x19, 0x028000, 0);     // 65,536 bytes
  Channel(3, 0x01, 0x18, 0x038000, 0x10);  // set up, not started
  snes_write(s, 0x420B, 0x07);
  const std::vector<VramNote> want = {{0x01, 0x8000, 0x1234, 0x40}, {0x02, 0x8000, 0x1234, 0x10000}};
  EXPECT_EQ(g_vram_notes, want);
  g_vram_notes.clear();
  snes_write(s, 0x420B, 0x00);
  EXPECT_TRUE(g_vram_notes.empty());
  dma_set_vram_notify_hook(nullptr);
  snes_write(s, 0x420B, 0x08);
  EXPECT_TRUE(g_vram_notes.empty());
}

// The OAM hook hears of each DMA byte that completes a sprite's X/Y word
// in the low table, with the byte's source; tile and attribute words, the
// high table and the CPU's own writes are not reported.
TEST_F(DmaHooks, OamHookHearsOfSpritePositionsWrittenByDma) {
  dma_set_oam_xy_notify_hook(NoteOam);
  snes_write(s, 0x2100, 0x80);
  snes_write(s, 0x2102, 0x00);
  snes_write(s, 0x2103, 0x00);
  Channel(0, 0x00, 0x04, 0x018000, 8);
  snes_write(s, 0x420B, 0x01);
  const std::vector<std::pair<int, uint32_t>> want = {{0, 0x018001}, {1, 0x018005}};
  EXPECT_EQ(g_oam_notes, want);
  EXPECT_EQ(s->ppu->oam[0], RomByte(0x8000) | RomByte(0x8001) << 8);

  g_oam_notes.clear();
  snes_write(s, 0x2104, 0x12);  // the CPU: sprite 2's X and Y
  snes_write(s, 0x2104, 0x34);
  EXPECT_TRUE(g_oam_notes.empty());
  snes_write(s, 0x2102, 0x00);
  snes_write(s, 0x2103, 0x01);  // the high table
  Channel(0, 0x00, 0x04, 0x018100, 4);
  snes_write(s, 0x420B, 0x01);
  EXPECT_TRUE(g_oam_notes.empty());
}
