// Mosaic through a replayed frame: the span renderers and the per-pixel
// renderer must draw the same blocks, so a line that moves from one renderer
// to the other does not change.  Vertical blocks are counted from the line
// the replay gives (line 1 after the line-0 job, line 0 after a $2106 write),
// a block's colour is the one at its first column even where a window edge
// cuts the block, and Modes 2 and 3 have mosaic like the other modes.
#include <gtest/gtest.h>

#include <string>

#include "ppu/ppu_raster_support.h"

using namespace rastertest;

namespace {

// Character rows whose colours vary along both axes (pattern `seed`).
void PatternTile(Ppu *ppu, int bpp, uint32_t adr, int seed) {
  int colours = (1 << bpp) - 1;
  for (int r = 0; r < 8; r++) {
    uint16_t w[4] = {};
    for (int c = 0; c < 8; c++) {
      int v = (r * 5 + c * 3 + seed * 7) % (colours + 1);  // zero now and then: transparent
      for (int pair = 0; pair < bpp / 2; pair++) {
        int bits = (v >> (2 * pair)) & 3;
        w[pair] |= static_cast<uint16_t>((bits & 1) << (7 - c) | ((bits >> 1) & 1) << (15 - c));
      }
    }
    for (int pair = 0; pair < bpp / 2; pair++) ppu->vram[(adr + r + 8 * pair) & 0x7FFF] = w[pair];
  }
}

// A 32x32 map of tiles 0-63 with mixed palettes, priorities and flips.
void PatternMap(Ppu *ppu, uint32_t base, int salt) {
  for (int ty = 0; ty < 32; ty++)
    for (int tx = 0; tx < 32; tx++) {
      int k = tx * 3 + ty * 5 + salt;
      ppu->vram[base + ty * 32 + tx] =
          Entry(k % 64, (k / 3) % 8, (tx ^ ty ^ salt) & 1, (k >> 2) & 1, (k >> 3) & 1);
    }
}

// BG1 and BG2 tile layers of Modes 1-3: maps at 0x0000 and 0x0400, characters
// at 0x2000 (BG1, 8 bpp in Mode 3) and 0x4000 (BG2).
void TileScene(Ppu *ppu, uint8_t bgmode) {
  ppu->regs.bgmode = bgmode;
  ppu->regs.bgsc[0] = 0x00;
  ppu->regs.bgsc[1] = 0x04;
  ppu->regs.bg12nba = 0x42;
  int bpp1 = (bgmode & 7) == 3 ? 8 : 4;
  for (int t = 0; t < 128; t++) {
    PatternTile(ppu, bpp1, 0x2000 + t * bpp1 * 4, t);
    PatternTile(ppu, 4, 0x4000 + t * 16, t + 3);
  }
  PatternMap(ppu, 0x0000, 0);
  PatternMap(ppu, 0x0400, 1);
  ppu->regs.hscroll[0] = 3;
  ppu->regs.vscroll[0] = 2;
  ppu->regs.hscroll[1] = 13;
  ppu->regs.vscroll[1] = 5;
  if ((bgmode & 7) == 2) {  // offset-per-tile entries in BG3's map at 0x0800
    ppu->regs.bgsc[2] = 0x08;
    for (int c = 0; c < 32; c++) {
      uint16_t enable = static_cast<uint16_t>((c % 3 ? 0x2000 : 0) | (c % 4 ? 0x4000 : 0));
      ppu->vram[0x0800 + c] = static_cast<uint16_t>(enable | ((c * 27) & 0x3F8));
      ppu->vram[0x0800 + 32 + c] = static_cast<uint16_t>(enable | ((c * 11) & 0x3FF));
    }
  }
}

// Mode 7: low bytes of VRAM the 128x128 map, high bytes the characters.
void Mode7Scene(Ppu *ppu) {
  ppu->regs.bgmode = 7;
  for (uint32_t i = 0; i < 0x4000; i++) {
    uint8_t map = static_cast<uint8_t>(i * 7 + (i >> 7) * 3);
    uint8_t pixel = static_cast<uint8_t>(i * 37 + (i >> 6) * 11);
    ppu->vram[i] = static_cast<uint16_t>(map | pixel << 8);
  }
  int16_t *m = ppu->regs.m7matrix;
  m[0] = 0x0100;  // A
  m[1] = 0x0030;  // B
  m[2] = -0x0040; // C
  m[3] = 0x00E0;  // D
  m[4] = 128;     // X
  m[5] = 96;      // Y
  m[6] = 21;      // HOFS
  m[7] = -40;     // VOFS
}

class MosaicReplay : public RasterTest {
 protected:
  // The recorded field's picture by both renderers; they must agree.
  void DrawBoth(Picture &fast) {
    Picture slow;
    ASSERT_TRUE(Draw(fast, kPpuRenderFast));
    ASSERT_TRUE(Draw(slow, 0));
    int line = 0, x = FirstDifference(fast, slow, &line);
    EXPECT_EQ(x, -1) << "renderers differ at " << x << "," << line << ": " << std::hex
                     << fast.at(x < 0 ? 0 : x, line < 1 ? 1 : line) << " vs "
                     << slow.at(x < 0 ? 0 : x, line < 1 ? 1 : line);
  }
  // One field with the scene set in the base picture; `during` adds writes.
  template <typename F>
  void Record(uint8_t mosaic, F during) {
    W(230, 0x06, mosaic);
    ppu_rasterBeginPicture(ppu);
    Boundary();
    Line0();
    during();
    Boundary();
  }
};

struct SceneCase {
  const char *name;
  uint8_t bgmode;
};
void PrintTo(const SceneCase &c, std::ostream *os) { *os << c.name; }
const SceneCase kScenes[] = {
    {"mode1", 0x01}, {"mode1_big", 0x31}, {"mode2", 0x02},    {"mode2_big", 0x12},
    {"mode3", 0x03}, {"mode3_big", 0x33}, {"mode3_bg2_big", 0x23}, {"mode7", 0x07},
};

class MosaicRenderers
    : public MosaicReplay,
      public ::testing::WithParamInterface<std::tuple<SceneCase, int, bool>> {};

// With the window, window 1 masks columns 7-36 of BG1 and BG2, so both span
// edges fall inside a block of every size tried.
TEST_P(MosaicRenderers, AgreeOnAReplayedFrame) {
  const auto &[scene, size, windowed] = GetParam();
  FillDistinctCgram(ppu);
  HideSprites(ppu);
  if (scene.bgmode == 7)
    Mode7Scene(ppu);
  else
    TileScene(ppu, scene.bgmode);
  ppu->regs.tm = 0x03;
  if (windowed) {
    ppu->regs.tmw = 0x03;
    ppu->regs.w12sel = 0x22;
    ppu->regs.window[0] = 7;
    ppu->regs.window[1] = 36;
  }
  Record(static_cast<uint8_t>((size - 1) << 4 | 0x03), [] {});
  Picture pic;
  DrawBoth(pic);
  // Blocks really are drawn: opposite corners of the block at column 48 and
  // line 1 match, and neighbouring blocks differ somewhere.
  EXPECT_EQ(pic.at(48, 1), pic.at(48 + size - 1, size));
  bool varies = false;
  for (int x = 48; x + size < 256 && !varies; x += size) varies = pic.at(x, 50) != pic.at(x + size, 50);
  EXPECT_TRUE(varies);
}

INSTANTIATE_TEST_SUITE_P(
    Scenes, MosaicRenderers,
    ::testing::Combine(::testing::ValuesIn(kScenes), ::testing::Values(2, 4, 16), ::testing::Bool()),
    [](const ::testing::TestParamInfo<std::tuple<SceneCase, int, bool>> &i) {
      return std::string(std::get<0>(i.param).name) + "_size" + std::to_string(std::get<1>(i.param)) +
             (std::get<2>(i.param) ? "_window" : "");
    });

// Tile row r of BG1 has colour 1 + r in every column, so a line shows which
// row its block samples.  After the line-0 job blocks start at lines 1, 5,
// 9 ...; a $2106 write at line 100 counts them from line 0 again (100, 104 ...).
TEST_F(MosaicReplay, VerticalBlocksStartWhereTheReplaySays) {
  FillDistinctCgram(ppu);
  HideSprites(ppu);
  ppu->regs.bgmode = 1;
  ppu->regs.bg12nba = 0x02;
  const char *rows[8] = {"11111111", "22222222", "33333333", "44444444",
                         "55555555", "66666666", "77777777", "88888888"};
  SetTile(ppu, 4, 0x2000 + 16, rows);
  FillMap(ppu, 0, 0, 32, 0, 32, Entry(1));
  ppu->regs.tm = 0x01;
  Record(0x31, [this] { W(100, 0x06, 0x31); });
  Picture pic;
  DrawBoth(pic);
  auto rowAt = [&](int line) {
    for (int r = 0; r < 8; r++)
      if (pic.at(33, line) == C(ppu, 1 + r)) return r;
    return -1;
  };
  for (int line = 1; line <= 100; line++)
    ASSERT_EQ(rowAt(line), (1 + (line - 1) / 4 * 4) & 7) << "line " << line;
  for (int line = 101; line <= 224; line++)
    ASSERT_EQ(rowAt(line), (line / 4 * 4) & 7) << "line " << line;
}

// Mode 7 under a window edge: the block that the span enters in its middle
// shows the colour of the block's first column, as a block of a tile layer.
TEST_F(MosaicReplay, Mode7BlockCutByAWindowKeepsItsFirstColumn) {
  HideSprites(ppu);
  FillDistinctCgram(ppu);
  ppu->regs.bgmode = 7;
  // Tile 0 everywhere; its pixel column c has colour 1 + c.
  for (int i = 0; i < 64; i++) ppu->vram[i] = static_cast<uint16_t>((1 + i % 8) << 8);
  ppu->regs.m7matrix[0] = ppu->regs.m7matrix[3] = 0x0100;
  ppu->regs.tm = ppu->regs.tmw = 0x01;
  ppu->regs.w12sel = 0x02;
  ppu->regs.window[0] = 0;
  ppu->regs.window[1] = 5;
  Record(0x31, [] {});
  Picture pic;
  DrawBoth(pic);
  EXPECT_EQ(pic.at(5, 1), C(ppu, 0));
  EXPECT_EQ(pic.at(6, 1), C(ppu, 1 + 4));  // block 4-7 sampled at column 4
  EXPECT_EQ(pic.at(7, 1), C(ppu, 1 + 4));
  EXPECT_EQ(pic.at(8, 1), C(ppu, 1 + 0));
}

}  // namespace
