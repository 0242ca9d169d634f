// Window span lists: edges, mask bits, logic, and the margins that widescreen
// extents add around the 256 central columns.
#include <gtest/gtest.h>

#include <vector>

#include "ppu/ppu.h"
#include "ppu/ppu_scene.h"

using namespace ppuscene;

namespace {

struct SpanCase {
  const char *what;
  uint8_t w12sel, wbglog;
  uint8_t wh[4];
  int extra;  // extraLeft = extraRight
  std::vector<int> edges;
  uint8_t bits;
};

}  // namespace

TEST(PpuWindows, SpansOfBg1) {
  const SpanCase cases[] = {
      {"no window", 0x00, 0, {0, 0, 0, 0}, 0, {0, 256}, 0},
      {"window 1 from 10 to 20", 0x02, 0, {10, 20, 0, 0}, 0, {0, 10, 21, 256}, 0b010},
      {"window 1 inverted", 0x03, 0, {10, 20, 0, 0}, 0, {0, 10, 21, 256}, 0b101},
      {"empty window 1, inverted: all masked", 0x03, 0, {20, 10, 0, 0}, 0, {0, 256}, 0b1},
      {"empty window 1: nothing masked", 0x02, 0, {20, 10, 0, 0}, 0, {0, 256}, 0b0},
      {"window 2 only", 0x08, 0, {10, 20, 30, 40}, 0, {0, 30, 41, 256}, 0b010},
      {"both, OR", 0x0A, 0, {10, 30, 20, 40}, 0, {0, 10, 20, 31, 41, 256}, 0b01110},
      {"both, AND", 0x0A, 1, {10, 30, 20, 40}, 0, {0, 10, 20, 31, 41, 256}, 0b00100},
      {"both, XOR", 0x0A, 2, {10, 30, 20, 40}, 0, {0, 10, 20, 31, 41, 256}, 0b01010},
      {"both, XNOR", 0x0A, 3, {10, 30, 20, 40}, 0, {0, 10, 20, 31, 41, 256}, 0b10101},
      {"right edge 255 covers column 255", 0x02, 0, {200, 255, 0, 0}, 0, {0, 200, 256}, 0b10},
      {"margins: edges 0 and 255 reach them", 0x02, 0, {0, 255, 0, 0}, 16, {-16, 272}, 0b1},
      {"margins: inner edges stay", 0x02, 0, {10, 20, 0, 0}, 16, {-16, 10, 21, 272}, 0b010},
  };
  for (const SpanCase &c : cases) {
    PpuPtr p = MakePpu();
    Ppu *ppu = p.get();
    ppu->regs.w12sel = c.w12sel;
    ppu->regs.wbglog = c.wbglog;
    for (int i = 0; i < 4; i++) ppu->regs.window[i] = c.wh[i];
    ppu->extraLeft = ppu->extraRight = static_cast<uint16_t>(c.extra);
    ppu->bg3Widen = 1;  // BG1 is widened whenever extents exist
    PpuWindows w;
    PpuWindows_CalcWithExtra(&w, ppu, 0, 10, c.extra, c.extra);
    std::vector<int> edges(w.edges, w.edges + w.nr + 1);
    EXPECT_EQ(edges, c.edges) << c.what;
    EXPECT_EQ(w.bits & ((1 << w.nr) - 1), c.bits) << c.what;
  }
}

// Selector nibbles and logic pairs are per layer: the colour window (layer 5)
// reads bits 20-23 of the selectors and bits 10-11 of the logic.
TEST(PpuWindows, EachLayerReadsItsOwnSelectorAndLogic) {
  PpuPtr p = MakePpu();
  Ppu *ppu = p.get();
  ppu->regs.window[0] = 10;
  ppu->regs.window[1] = 30;
  ppu->regs.window[2] = 20;
  ppu->regs.window[3] = 40;
  ppu->regs.w34sel = 0xA0;   // BG4: both windows
  ppu->regs.wbglog = 0x40;   // BG4: AND
  ppu->regs.wobjsel = 0xA0;  // colour window: both windows
  ppu->regs.wobjlog = 0x08;  // colour window: XOR
  PpuWindows w;
  PpuWindows_CalcWithExtra(&w, ppu, 3, 1, 0, 0);
  EXPECT_EQ(w.bits & 0x1F, 0b00100);
  PpuWindows_CalcWithExtra(&w, ppu, 5, 1, 0, 0);
  EXPECT_EQ(w.bits & 0x1F, 0b01010);
  PpuWindows_CalcWithExtra(&w, ppu, 4, 1, 0, 0);  // sprites: no window selected
  EXPECT_EQ(w.bits & 0x1F, 0);
}

// Without a window, sprites span the margins; BG3 stays narrow until the
// widening line.
TEST(PpuWindows, NoWindowSpansFollowTheLayerWidening) {
  PpuPtr p = MakePpu();
  Ppu *ppu = p.get();
  ppu->extraLeft = 8;
  ppu->extraRight = 24;
  ppu->bg3Widen = 100;
  PpuWindows w;
  PpuWindows_Clear(&w, ppu, 4, 50);
  EXPECT_EQ(w.edges[0], -8);
  EXPECT_EQ(w.edges[1], 280);
  PpuWindows_Clear(&w, ppu, 2, 50);
  EXPECT_EQ(w.edges[0], 0);
  EXPECT_EQ(w.edges[1], 256);
  PpuWindows_Clear(&w, ppu, 2, 100);
  EXPECT_EQ(w.edges[0], -8);
  ppu->layerClamp = 0x01;
  PpuWindows_Clear(&w, ppu, 0, 50);
  EXPECT_EQ(w.edges[0], 0);
  EXPECT_EQ(w.edges[1], 256);
}
