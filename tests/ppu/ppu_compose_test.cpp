// Composed pictures of small scenes: every BG mode the fast composer draws,
// sprites and their line limits, windows, colour math, brightness, mosaic
// and offset-per-tile.  Each scene checks a few pixels whose CGRAM index or
// colour follows by hand from the console's rules, then the picture's golden.
#include <gtest/gtest.h>

#include "ppu/ppu.h"
#include "ppu/ppu_scene.h"

using namespace ppuscene;

namespace {

// Solid 4 bpp characters 1..n at a character base (tile k has colour k).
void SolidTiles4(Ppu *ppu, uint32_t base, int n) {
  for (int k = 1; k <= n; k++) SetSolidTile(ppu, 4, base + 16 * k, k);
}

}  // namespace

// Mode 0: four 2 bpp layers, each with its own 32-colour CGRAM block.
TEST(PpuCompose, Mode0FourLayersUseTheirCgramBlocksAndRanks) {
  PpuPtr p = MakePpu();
  Ppu *ppu = p.get();
  FillDistinctCgram(ppu);
  HideSprites(ppu);
  ppu->regs.bgmode = 0;
  ppu->regs.bg12nba = ppu->regs.bg34nba = 0x22;  // characters at 0x2000
  uint8_t bgsc[4] = {0x00, 0x04, 0x08, 0x0C};
  for (int k = 0; k < 4; k++) ppu->regs.bgsc[k] = bgsc[k];
  for (int k = 1; k <= 3; k++) SetSolidTile(ppu, 2, 0x2000 + 8 * k, k);
  const char *half[8] = {"11110000", "11110000", "11110000", "11110000",
                         "11110000", "11110000", "11110000", "11110000"};
  SetTile(ppu, 2, 0x2000 + 8 * 4, half);
  FillMap(ppu, 0x0000, 0, 4, 0, 1, Entry(4));
  FillMap(ppu, 0x0400, 0, 8, 0, 1, Entry(1, 1));
  FillMap(ppu, 0x0800, 0, 12, 0, 1, Entry(2));
  FillMap(ppu, 0x0800, 0, 8, 1, 2, Entry(2, 2));
  FillMap(ppu, 0x0C00, 0, 16, 0, 1, Entry(3, 3));
  FillMap(ppu, 0x0C00, 0, 16, 1, 2, Entry(3, 0, true));
  ppu->regs.tm = 0x0F;
  Picture pic;
  Compose(ppu, pic);

  EXPECT_EQ(pic.at(2, 4), C(ppu, 1));            // BG1, palette 0, colour 1
  EXPECT_EQ(pic.at(5, 4), C(ppu, 32 + 4 + 1));   // BG1's transparent half shows BG2 palette 1
  EXPECT_EQ(pic.at(72, 4), C(ppu, 64 + 2));      // BG3
  EXPECT_EQ(pic.at(100, 4), C(ppu, 96 + 12 + 3));  // BG4 palette 3
  EXPECT_EQ(pic.at(200, 4), C(ppu, 0));          // backdrop
  EXPECT_EQ(pic.at(20, 10), C(ppu, 96 + 3));     // BG4 high priority beats BG3 low
  PpuDrawVisibleLine(ppu, 10, true, false);
  EXPECT_EQ(ppu->mainLine[kPpuLineOrigin + 100], 0x3100 + 99);  // BG4 carries layer code 1
  ExpectGolden("mode0_layers", pic, 0x9C769688);
}

// Mode 1 with BG1, BG3 and sprites of every priority between them.
struct Mode1Case {
  const char *name;
  uint8_t bgmode;
  uint32_t atSprite5;  // CGRAM index at x 194 (sprite 5, priority 3, over high BG3)
  uint32_t golden;
};
void PrintTo(const Mode1Case &c, std::ostream *os) { *os << c.name; }


class PpuMode1 : public ::testing::TestWithParam<Mode1Case> {};

TEST_P(PpuMode1, SpritesInterleaveWithLayersByPriority) {
  const Mode1Case &tc = GetParam();
  PpuPtr p = MakePpu();
  Ppu *ppu = p.get();
  FillDistinctCgram(ppu);
  HideSprites(ppu);
  ppu->regs.bgmode = tc.bgmode;
  ppu->regs.bgsc[0] = 0x00;
  ppu->regs.bgsc[2] = 0x04;
  ppu->regs.bg12nba = 0x02;  // BG1 characters at 0x2000
  ppu->regs.bg34nba = 0x03;  // BG3 characters at 0x3000
  SetSolidTile(ppu, 4, 0x2000 + 16, 5);
  SetSolidTile(ppu, 2, 0x3000 + 8, 1);
  FillMap(ppu, 0x0000, 0, 8, 0, 4, Entry(1, 2));
  FillMap(ppu, 0x0000, 8, 16, 0, 4, Entry(1, 2, true));
  FillMap(ppu, 0x0400, 0, 32, 0, 4, Entry(1, 1));
  FillMap(ppu, 0x0400, 24, 26, 0, 4, Entry(1, 1, true));
  ppu->regs.obsel = 0x03;  // 8x8 / 16x16 at 0x6000
  SetSolidTile(ppu, 4, 0x6000, 3);
  SetSolidTile(ppu, 4, 0x6000 + 16, 7);
  SetSprite(ppu, 0, 8, 0, 0, 4, 0);    // under BG1 low
  SetSprite(ppu, 1, 24, 0, 0, 4, 2);   // over BG1 low
  SetSprite(ppu, 2, 80, 0, 0, 4, 1);   // under BG1 high
  SetSprite(ppu, 3, 96, 0, 1, 1, 3);   // over BG1 high; palette 1 (layer code 6)
  SetSprite(ppu, 4, 160, 0, 0, 5, 0);  // over BG3 low
  SetSprite(ppu, 5, 192, 0, 0, 4, 3);  // against BG3 high
  SetSprite(ppu, 6, 208, 0, 0, 4, 0);  // over BG3 low
  SetSprite(ppu, 7, 112, 0, 0, 4, 2);  // under BG1 high
  ppu->regs.tm = 0x15;
  Picture pic;
  Compose(ppu, pic);

  EXPECT_EQ(pic.at(10, 4), C(ppu, 32 + 5));
  EXPECT_EQ(pic.at(26, 4), C(ppu, 128 + 64 + 3));
  EXPECT_EQ(pic.at(82, 4), C(ppu, 32 + 5));
  EXPECT_EQ(pic.at(98, 4), C(ppu, 128 + 16 + 7));
  EXPECT_EQ(pic.at(114, 4), C(ppu, 32 + 5));
  EXPECT_EQ(pic.at(130, 4), C(ppu, 4 + 1));
  EXPECT_EQ(pic.at(162, 4), C(ppu, 128 + 80 + 3));
  EXPECT_EQ(pic.at(194, 4), C(ppu, tc.atSprite5));
  EXPECT_EQ(pic.at(210, 4), C(ppu, 128 + 64 + 3));
  EXPECT_EQ(pic.at(26, 20), C(ppu, 32 + 5));  // below the sprites
  EXPECT_EQ(pic.at(26, 40), C(ppu, 0));       // below both layers
  ExpectGolden(tc.name, pic, tc.golden);
}

INSTANTIATE_TEST_SUITE_P(
    Scenes, PpuMode1,
    ::testing::Values(Mode1Case{"mode1_sprites", 0x01, 128 + 64 + 3, 0x1AB0E910},
                      Mode1Case{"mode1_bg3_priority", 0x09, 4 + 1, 0x9EEBA364}),
    [](const ::testing::TestParamInfo<Mode1Case> &i) { return std::string(i.param.name); });

// Mode 2: BG3's map gives BG1 per-column scrolls.
TEST(PpuCompose, Mode2OffsetPerTileReplacesColumnScrolls) {
  PpuPtr p = MakePpu();
  Ppu *ppu = p.get();
  FillDistinctCgram(ppu);
  HideSprites(ppu);
  ppu->regs.bgmode = 2;
  ppu->regs.bgsc[0] = 0x00;
  ppu->regs.bgsc[2] = 0x04;
  ppu->regs.bg12nba = 0x02;
  SolidTiles4(ppu, 0x2000, 5);
  for (int ty = 0; ty < 32; ty++)
    for (int tx = 0; tx < 32; tx++) ppu->vram[ty * 32 + tx] = Entry(ty < 16 ? 1 + tx % 4 : 5);
  ppu->regs.vscroll[2] = 4;               // offset rows: 0 horizontal, 1 vertical
  ppu->vram[0x0400 + 3] = 0x2000 | 16;    // column 4: BG1 scrolled by 16
  ppu->vram[0x0400 + 5] = 0x4000 | 8;     // column 6: enabled for BG2 only
  ppu->vram[0x0400 + 31] = 0x2000 | 8;    // would reach column 0, which takes no offsets
  ppu->vram[0x0400 + 32 + 7] = 0x2000 | 127;  // column 8: vertical scroll 127
  ppu->regs.tm = 0x01;
  Picture pic;
  Compose(ppu, pic);

  EXPECT_EQ(pic.at(0, 1), C(ppu, 1));    // tile column 0 on its own scroll
  EXPECT_EQ(pic.at(8, 1), C(ppu, 2));    // no entry
  EXPECT_EQ(pic.at(32, 1), C(ppu, 3));   // 32 + 16 = tile column 6
  EXPECT_EQ(pic.at(39, 1), C(ppu, 3));
  EXPECT_EQ(pic.at(48, 1), C(ppu, 3));   // BG2's entry leaves BG1 alone
  EXPECT_EQ(pic.at(64, 1), C(ppu, 5));   // vertical offset: tilemap row 16
  EXPECT_EQ(pic.at(64, 128), C(ppu, 5)); // line 128 shows map line 255 (row 31)
  EXPECT_EQ(pic.at(64, 129), C(ppu, 1)); // and line 129 wraps to row 0
  EXPECT_EQ(pic.at(72, 1), C(ppu, 2));
  EXPECT_EQ(pic.at(250, 1), C(ppu, 4));
  ExpectGolden("mode2_offset_per_tile", pic, 0x988601F7);
}

// Mode 3: BG1 with 256-colour characters, BG2 with 16 colours.
TEST(PpuCompose, Mode3EightBitLayerWithFlipAndPriority) {
  PpuPtr p = MakePpu();
  Ppu *ppu = p.get();
  FillDistinctCgram(ppu);
  HideSprites(ppu);
  ppu->regs.bgmode = 3;
  ppu->regs.bgsc[0] = 0x00;
  ppu->regs.bgsc[1] = 0x04;
  ppu->regs.bg12nba = 0x52;  // BG1 at 0x2000, BG2 at 0x5000
  for (int r = 0; r < 8; r++) {  // tile 1: colour 1 + 8 r + c
    for (int pair = 0; pair < 4; pair++) {
      uint16_t w = 0;
      for (int c = 0; c < 8; c++) {
        int v = ((1 + 8 * r + c) >> (2 * pair)) & 3;
        w |= (v & 1) << (7 - c) | ((v >> 1) & 1) << (15 - c);
      }
      ppu->vram[0x2000 + 32 + r + 8 * pair] = w;
    }
  }
  SetSolidTile(ppu, 4, 0x5000 + 16, 2);
  ppu->vram[0] = Entry(1);
  ppu->vram[1] = Entry(1, 0, false, true);
  ppu->vram[2] = Entry(1);
  ppu->vram[3] = Entry(1, 0, true);
  ppu->vram[0x0400 + 2] = Entry(1, 3, true);
  ppu->vram[0x0400 + 3] = Entry(1, 3, true);
  ppu->regs.tm = 0x03;
  Picture pic;
  Compose(ppu, pic);

  EXPECT_EQ(pic.at(5, 3), C(ppu, 1 + 24 + 5));
  EXPECT_EQ(pic.at(13, 3), C(ppu, 1 + 24 + 2));  // flipped: column 7 - 5
  EXPECT_EQ(pic.at(17, 3), C(ppu, 48 + 2));      // BG2 high over BG1 low
  EXPECT_EQ(pic.at(25, 3), C(ppu, 1 + 24 + 1));  // BG1 high over BG2 high
  ExpectGolden("mode3_8bpp", pic, 0x0BD7A830);
}

// Mode 7 plane: map tile at (tx, ty) is 1 + (tx & 1) + 2 (ty & 1); tile t
// has colour 16 t on its top row and left column, 16 t + 9 at pixel (1, 1)
// and 16 t + 5 elsewhere; tile 0 is all colour 200.
static int Mode7Colour(int t, int r, int c) {
  if (t == 0) return 200;
  if (r == 0 || c == 0) return 16 * t;
  return r == 1 && c == 1 ? 16 * t + 9 : 16 * t + 5;
}

static void Mode7Plane(Ppu *ppu) {
  for (int i = 0; i < 128 * 128; i++) {
    int tx = i & 127, ty = i >> 7;
    ppu->vram[i] = static_cast<uint16_t>(1 + (tx & 1) + 2 * (ty & 1));
  }
  for (int t = 0; t < 5; t++)
    for (int r = 0; r < 8; r++)
      for (int c = 0; c < 8; c++) {
        uint16_t &w = ppu->vram[t * 64 + r * 8 + c];
        w = static_cast<uint16_t>((w & 0xFF) | Mode7Colour(t, r, c) << 8);
      }
}

struct Mode7Case {
  const char *name;
  int16_t a, d, hofs, vofs;
  uint8_t m7sel;
  struct { int x, line, index; } px[3];  // index -1: the sprite, -2: backdrop
  uint32_t golden;
};
void PrintTo(const Mode7Case &c, std::ostream *os) { *os << c.name; }


class PpuMode7 : public ::testing::TestWithParam<Mode7Case> {};

TEST_P(PpuMode7, PlaneSamplesFollowTheMatrix) {
  const Mode7Case &tc = GetParam();
  PpuPtr p = MakePpu();
  Ppu *ppu = p.get();
  FillDistinctCgram(ppu);
  HideSprites(ppu);
  Mode7Plane(ppu);
  ppu->regs.bgmode = 7;
  ppu->regs.m7matrix[kPpuM7A] = tc.a;
  ppu->regs.m7matrix[kPpuM7D] = tc.d;
  ppu->regs.m7matrix[kPpuM7Hofs] = tc.hofs;
  ppu->regs.m7matrix[kPpuM7Vofs] = tc.vofs;
  ppu->regs.m7sel = tc.m7sel;
  ppu->regs.obsel = 0x03;
  SetSolidTile(ppu, 4, 0x6000, 3);
  SetSprite(ppu, 0, 96, 0, 0, 4, 0);   // priority 0: behind the plane
  SetSprite(ppu, 1, 200, 0, 0, 4, 0);
  ppu->regs.tm = 0x11;
  Picture pic;
  Compose(ppu, pic);
  for (const auto &q : tc.px) {
    int index = q.index == -1 ? 128 + 64 + 3 : q.index == -2 ? 0 : q.index;
    EXPECT_EQ(pic.at(q.x, q.line), C(ppu, index)) << "at " << q.x << "," << q.line;
  }
  ExpectGolden(tc.name, pic, tc.golden);
}

INSTANTIATE_TEST_SUITE_P(
    Scenes, PpuMode7,
    ::testing::Values(
        // Identity, scrolled by (8, 4): pixel (x, line) samples (x + 8, line + 4).
        Mode7Case{"mode7_scroll", 0x100, 0x100, 8, 4, 0x00,
                  {{0, 1, 32}, {100, 50, 32 + 5}, {100, 4, 64}}, 0x040893A1},
        // Scale 2 with horizontal flip: (x, line) samples (2 (255 - x), 2 line).
        Mode7Case{"mode7_zoom_flip", 0x200, 0x200, 0, 0, 0x01,
                  {{0, 1, 32 + 5}, {255, 10, 16}, {128, 1, 32 + 5}}, 0xDBA8AA0C},
        // Scale 8 leaves the 1024-pixel plane at x 128: the sprite or backdrop shows.
        Mode7Case{"mode7_outside_clear", 0x800, 0x800, 0, 0, 0x80,
                  {{100, 1, 48}, {200, 1, -1}, {150, 1, -2}}, 0xD5A005AB},
        // The same with tile 0 filling the outside.
        Mode7Case{"mode7_outside_tile0", 0x800, 0x800, 0, 0, 0xC0,
                  {{100, 1, 48}, {200, 1, 200}, {150, 1, 200}}, 0x2FBC9F93}),
    [](const ::testing::TestParamInfo<Mode7Case> &i) { return std::string(i.param.name); });

// A full-screen BG1 masked by two overlapping windows, [40, 119] and
// [80, 159], under each combining logic.
struct WindowCase {
  const char *name;
  uint8_t logic;
  bool masked[8];  // at x 39, 40, 79, 80, 119, 120, 159, 160
  uint32_t golden;
};
void PrintTo(const WindowCase &c, std::ostream *os) { *os << c.name; }


class PpuWindowLogic : public ::testing::TestWithParam<WindowCase> {};

TEST_P(PpuWindowLogic, MasksTheCombinedWindows) {
  const WindowCase &tc = GetParam();
  PpuPtr p = MakePpu();
  Ppu *ppu = p.get();
  FillDistinctCgram(ppu);
  HideSprites(ppu);
  ppu->regs.bgmode = 1;
  ppu->regs.bg12nba = 0x02;
  SetSolidTile(ppu, 4, 0x2000 + 16, 5);
  FillMap(ppu, 0, 0, 32, 0, 32, Entry(1));
  ppu->regs.tm = 0x01;
  ppu->regs.tmw = 0x01;
  ppu->regs.w12sel = 0x0A;
  ppu->regs.window[0] = 40;
  ppu->regs.window[1] = 119;
  ppu->regs.window[2] = 80;
  ppu->regs.window[3] = 159;
  ppu->regs.wbglog = tc.logic;
  Picture pic;
  Compose(ppu, pic);
  const int xs[8] = {39, 40, 79, 80, 119, 120, 159, 160};
  for (int i = 0; i < 8; i++)
    EXPECT_EQ(pic.at(xs[i], 50), C(ppu, tc.masked[i] ? 0 : 5)) << "x " << xs[i];
  ExpectGolden(tc.name, pic, tc.golden);
}

INSTANTIATE_TEST_SUITE_P(
    Scenes, PpuWindowLogic,
    ::testing::Values(
        WindowCase{"window_or", 0, {false, true, true, true, true, true, true, false}, 0x5E1D8280},
        WindowCase{"window_and", 1, {false, false, false, true, true, false, false, false}, 0xCA0CAC2F},
        WindowCase{"window_xor", 2, {false, true, true, false, false, true, true, false}, 0x80B7B5D1},
        WindowCase{"window_xnor", 3, {true, false, false, true, true, false, false, true}, 0xE6462AE0}),
    [](const ::testing::TestParamInfo<WindowCase> &i) { return std::string(i.param.name); });

// Colour math scene: main BG1 (20, 10, 4) everywhere; sub BG2 (8, 30, 2) on
// x 0-127, transparent to the right (the fixed colour (2, 4, 6) stands in).
static void MathScene(Ppu *ppu) {
  HideSprites(ppu);
  ppu->regs.bgmode = 1;
  ppu->regs.bgsc[1] = 0x04;
  ppu->regs.bg12nba = 0x32;  // BG1 at 0x2000, BG2 at 0x3000
  SetSolidTile(ppu, 4, 0x2000 + 16, 1);
  SetSolidTile(ppu, 4, 0x3000 + 16, 1);
  FillMap(ppu, 0x0000, 0, 32, 0, 32, Entry(1));
  FillMap(ppu, 0x0400, 0, 16, 0, 32, Entry(1, 1));
  ppu->cgram[0] = Bgr(0, 0, 0);
  ppu->cgram[1] = Bgr(20, 10, 4);
  ppu->cgram[17] = Bgr(8, 30, 2);
  ppu->regs.fixed_color = Bgr(2, 4, 6);
  ppu->regs.tm = 0x01;
  ppu->regs.ts = 0x02;
}

TEST(PpuCompose, ColourWindowClipsAndHalvedAddition) {
  PpuPtr p = MakePpu();
  Ppu *ppu = p.get();
  MathScene(ppu);
  ppu->regs.cgwsel = 0x42;   // clip outside the colour window; add the sub screen
  ppu->regs.cgadsub = 0x41;  // add, halved, on BG1
  ppu->regs.wobjsel = 0x20;  // colour window = window 1
  ppu->regs.window[0] = 64;
  ppu->regs.window[1] = 191;
  Picture pic;
  Compose(ppu, pic);
  EXPECT_EQ(pic.at(10, 20), Rgb(8, 30, 2));    // clipped main + sub, never halved
  EXPECT_EQ(pic.at(64, 20), Rgb(14, 20, 3));   // (main + sub) / 2
  EXPECT_EQ(pic.at(127, 20), Rgb(14, 20, 3));
  EXPECT_EQ(pic.at(128, 20), Rgb(22, 14, 10)); // fixed colour for a transparent sub: not halved
  EXPECT_EQ(pic.at(191, 20), Rgb(22, 14, 10));
  EXPECT_EQ(pic.at(192, 20), Rgb(2, 4, 6));
  ExpectGolden("colour_window_add_half", pic, 0x4DB1D9FF);
}

TEST(PpuCompose, ColourMathOperations) {
  struct Case {
    uint8_t cgwsel, cgadsub;
    uint32_t left, right;  // x 10 (over the sub screen's BG2) and x 200
  } cases[] = {
      {0x02, 0x01, Rgb(28, 31, 6), Rgb(22, 14, 10)},   // add, saturating
      {0x02, 0x41, Rgb(14, 20, 3), Rgb(22, 14, 10)},   // add halved
      {0x02, 0x81, Rgb(12, 0, 2), Rgb(18, 6, 0)},      // subtract, floored at 0
      {0x02, 0xC1, Rgb(6, 0, 1), Rgb(18, 6, 0)},       // subtract halved
      {0x00, 0x41, Rgb(11, 7, 5), Rgb(11, 7, 5)},      // fixed colour, halved
      {0x32, 0x41, Rgb(20, 10, 4), Rgb(20, 10, 4)},    // math never
      {0x02, 0x60, Rgb(20, 10, 4), Rgb(20, 10, 4)},    // backdrop only: BG1 untouched
      {0xC2, 0x00, Rgb(0, 0, 0), Rgb(0, 0, 0)},        // always clip to black
  };
  for (const Case &c : cases) {
    PpuPtr p = MakePpu();
    MathScene(p.get());
    p->regs.cgwsel = c.cgwsel;
    p->regs.cgadsub = c.cgadsub;
    Picture pic;
    Compose(p.get(), pic, 20, 20);
    EXPECT_EQ(pic.at(10, 20), c.left) << std::hex << int(c.cgwsel) << " " << int(c.cgadsub);
    EXPECT_EQ(pic.at(200, 20), c.right) << std::hex << int(c.cgwsel) << " " << int(c.cgadsub);
  }
}

// BG4 of Mode 0 shares BG2's layer code in the line buffer, yet its colour
// math follows its own enable bit.
TEST(PpuCompose, Mode0Bg4ColourMathFollowsItsOwnEnable) {
  for (uint8_t enable : {0x08, 0x02}) {
    PpuPtr p = MakePpu();
    Ppu *ppu = p.get();
    HideSprites(ppu);
    ppu->regs.bg34nba = 0x20;  // BG4 characters at 0x2000
    ppu->regs.bgsc[3] = 0x0C;
    SetSolidTile(ppu, 2, 0x2000 + 8, 1);
    FillMap(ppu, 0x0C00, 0, 32, 0, 32, Entry(1));
    ppu->cgram[96 + 1] = Bgr(10, 10, 10);
    ppu->regs.fixed_color = Bgr(5, 5, 5);
    ppu->regs.tm = 0x08;
    ppu->regs.cgadsub = enable;
    Picture pic;
    Compose(ppu, pic, 1, 1);
    EXPECT_EQ(pic.at(0, 1), enable == 0x08 ? Rgb(15, 15, 15) : Rgb(10, 10, 10));
  }
}

// Brightness steps: a white and a mid-grey column under INIDISP 0..15.
TEST(PpuCompose, BrightnessScalesEveryComponent) {
  PpuPtr p = MakePpu();
  Ppu *ppu = p.get();
  HideSprites(ppu);
  ppu->regs.bgmode = 1;
  ppu->regs.bg12nba = 0x02;
  SetSolidTile(ppu, 4, 0x2000 + 16, 1);
  SetSolidTile(ppu, 4, 0x2000 + 32, 2);
  FillMap(ppu, 0, 0, 16, 0, 32, Entry(1));
  FillMap(ppu, 0, 16, 32, 0, 32, Entry(2));
  ppu->cgram[1] = Bgr(31, 31, 31);
  ppu->cgram[2] = Bgr(16, 8, 1);
  ppu->regs.tm = 0x01;
  Picture pic;
  PpuBeginDrawing(ppu, pic.px.data(), 1024, kPpuRenderFast);
  for (int line = 1; line <= 224; line++) {
    ppu->regs.inidisp = static_cast<uint8_t>((line - 1) / 14);
    PpuDrawVisibleLine(ppu, line, true, false);
  }
  // Component c at brightness b: v = (2 c b + 15) / 30, shown as v << 3 | v >> 2.
  struct { int brightness; uint32_t white, grey; } steps[] = {
      {0, 0x000000, 0x000000},
      {1, 0x101010, 0x080800},   // 31 -> 2; 16 -> 1, 8 -> 1, 1 -> 0
      {8, 0x8C8C8C, 0x4A2108},   // 31 -> 17; 16 -> 9, 8 -> 4, 1 -> 1
      {15, 0xFFFFFF, 0x844208},  // 31 -> 31; 16 -> 16 (132), 8 -> 8, 1 -> 1
  };
  for (const auto &s : steps) {
    int line = s.brightness * 14 + 1;
    EXPECT_EQ(pic.at(0, line), s.white) << "brightness " << s.brightness;
    EXPECT_EQ(pic.at(200, line), s.grey) << "brightness " << s.brightness;
  }
  ExpectGolden("brightness_steps", pic, 0xAF36F985);
}

TEST(PpuCompose, ForceBlankRowsAreBlack) {
  PpuPtr p = MakePpu();
  FillDistinctCgram(p.get());
  p->regs.inidisp = 0x8F;
  Picture pic;
  Compose(p.get(), pic, 1, 1);
  for (int x = 0; x < 256; x++) ASSERT_EQ(pic.at(x, 1), 0u) << x;
}

// Mosaic: BG1 pixel (c, r) of the tile has colour 1 + (r + c) % 15; a block
// of s x s shows the colour at its top-left (columns and lines aligned to s).
struct MosaicCase {
  const char *name;
  int size;
  struct { int x, line, colour; } px[3];
  uint32_t golden;
};
void PrintTo(const MosaicCase &c, std::ostream *os) { *os << c.name; }


class PpuMosaic : public ::testing::TestWithParam<MosaicCase> {};

TEST_P(PpuMosaic, BlocksRepeatTheirFirstPixel) {
  const MosaicCase &tc = GetParam();
  PpuPtr p = MakePpu();
  Ppu *ppu = p.get();
  FillDistinctCgram(ppu);
  HideSprites(ppu);
  ppu->regs.bgmode = 1;
  ppu->regs.bg12nba = 0x02;
  const char *rows[8];
  static char buf[8][9];
  for (int r = 0; r < 8; r++) {
    for (int c = 0; c < 8; c++) buf[r][c] = "0123456789abcdef"[1 + (r + c) % 15];
    buf[r][8] = 0;
    rows[r] = buf[r];
  }
  SetTile(ppu, 4, 0x2000 + 16, rows);
  FillMap(ppu, 0, 0, 32, 0, 32, Entry(1));
  ppu->regs.mosaic = static_cast<uint8_t>((tc.size - 1) << 4 | 1);
  ppu->regs.tm = 0x01;
  Picture pic;
  Compose(ppu, pic);
  for (const auto &q : tc.px)
    EXPECT_EQ(pic.at(q.x, q.line), C(ppu, q.colour)) << "at " << q.x << "," << q.line;
  ExpectGolden(tc.name, pic, tc.golden);
}

INSTANTIATE_TEST_SUITE_P(
    Scenes, PpuMosaic,
    ::testing::Values(MosaicCase{"mosaic_1", 1, {{6, 5, 1 + 11}, {3, 3, 1 + 6}, {7, 7, 1 + 14 % 15}}, 0x26BC5915},
                      MosaicCase{"mosaic_2", 2, {{7, 7, 1 + 12}, {3, 3, 1 + 4}, {9, 1, 1}}, 0xEE140376},
                      MosaicCase{"mosaic_4", 4, {{6, 5, 1 + 8}, {3, 3, 1}, {11, 13, 1 + 4}}, 0x2613EA01},
                      MosaicCase{"mosaic_16", 16, {{20, 20, 1}, {31, 31, 1}, {5, 5, 1}}, 0xCFC2BB15}),
    [](const ::testing::TestParamInfo<MosaicCase> &i) { return std::string(i.param.name); });

TEST(PpuCompose, MosaicBlockCutByAWindowKeepsTheBlockSample) {
  PpuPtr p = MakePpu();
  Ppu *ppu = p.get();
  FillDistinctCgram(ppu);
  HideSprites(ppu);
  ppu->regs.bgmode = 1;
  ppu->regs.bg12nba = 0x02;
  SetTile(ppu, 4, 0x2000 + 16, kRamp1);
  FillMap(ppu, 0, 0, 32, 0, 32, Entry(1));
  ppu->regs.mosaic = 0x31;   // size 4 on BG1
  ppu->regs.tm = ppu->regs.tmw = 0x01;
  ppu->regs.w12sel = 0x02;   // window 1 masks x 0-5
  ppu->regs.window[0] = 0;
  ppu->regs.window[1] = 5;
  Picture pic;
  Compose(ppu, pic, 1, 1);
  EXPECT_EQ(pic.at(5, 1), C(ppu, 0));
  EXPECT_EQ(pic.at(6, 1), C(ppu, 5));  // block 4-7 sampled at 4 (colour 5)
  EXPECT_EQ(pic.at(7, 1), C(ppu, 5));
  EXPECT_EQ(pic.at(8, 1), C(ppu, 1));
}

// 16x16 tiles: sub-tiles n, n+1, n+16, n+17, mirrored along with the pixels.
TEST(PpuCompose, BigTilesMirrorTheirSubTiles) {
  PpuPtr p = MakePpu();
  Ppu *ppu = p.get();
  FillDistinctCgram(ppu);
  HideSprites(ppu);
  ppu->regs.bgmode = 0x11;  // Mode 1, BG1 16x16
  ppu->regs.bg12nba = 0x02;
  SetSolidTile(ppu, 4, 0x2000 + 16 * 2, 1);
  SetSolidTile(ppu, 4, 0x2000 + 16 * 3, 2);
  SetSolidTile(ppu, 4, 0x2000 + 16 * 18, 3);
  SetSolidTile(ppu, 4, 0x2000 + 16 * 19, 4);
  ppu->vram[0] = Entry(2);
  ppu->vram[1] = Entry(2, 0, false, true);
  ppu->vram[2] = Entry(2, 0, false, false, true);
  ppu->regs.tm = 0x01;
  Picture pic;
  Compose(ppu, pic);
  EXPECT_EQ(pic.at(3, 3), C(ppu, 1));
  EXPECT_EQ(pic.at(12, 3), C(ppu, 2));
  EXPECT_EQ(pic.at(3, 12), C(ppu, 3));
  EXPECT_EQ(pic.at(16 + 3, 3), C(ppu, 2));   // horizontal flip
  EXPECT_EQ(pic.at(16 + 12, 3), C(ppu, 1));
  EXPECT_EQ(pic.at(32 + 3, 3), C(ppu, 3));   // vertical flip
  ExpectGolden("bg_16x16_flips", pic, 0xEC99C07B);
}

// Horizontal scroll and map wrap: the tile of map column tx has palette
// tx & 7 and pixel c has colour c + 1, so a pixel tells its source.
TEST(PpuCompose, PlainRendererScrollsAndWraps) {
  struct Case {
    uint8_t bgsc;
    uint16_t hscroll;
    int x;
    int index;
  } cases[] = {
      {0x00, 5, 0, 0 * 16 + 6},     // first tile from its pixel 5
      {0x00, 5, 3, 1 * 16 + 1},     // then the next tile from its pixel 0
      {0x00, 5, 255, 0 * 16 + 5},   // last tile partial: xs 260 wraps to column 0, pixel 4
      {0x01, 250, 0, 7 * 16 + 3},   // left map column 31, pixel 2
      {0x01, 250, 6, 5 * 16 + 1},   // then the right map's column 0
      {0x00, 250, 6, 0 * 16 + 1},   // a 32-column map wraps to its own column 0
  };
  for (const Case &c : cases) {
    PpuPtr p = MakePpu();
    Ppu *ppu = p.get();
    FillDistinctCgram(ppu);
    HideSprites(ppu);
    ppu->regs.bgmode = 1;
    ppu->regs.bg12nba = 0x02;
    SetTile(ppu, 4, 0x2000 + 16, kRamp1);
    for (int tx = 0; tx < 32; tx++) {
      ppu->vram[tx] = Entry(1, tx & 7);
      ppu->vram[0x400 + tx] = Entry(1, (tx + 5) & 7);  // right map (64 columns)
    }
    ppu->regs.bgsc[0] = c.bgsc;
    ppu->regs.hscroll[0] = c.hscroll;
    ppu->regs.tm = 0x01;
    Picture pic;
    Compose(ppu, pic, 1, 1);
    EXPECT_EQ(pic.at(c.x, 1), C(ppu, c.index)) << "bgsc " << int(c.bgsc) << " hscroll " << c.hscroll
                                               << " x " << c.x;
  }
}
