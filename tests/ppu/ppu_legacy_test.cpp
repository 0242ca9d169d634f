// The per-pixel renderer on the lines only it serves (direct colour, EXTBG,
// Modes 4 and 5, 512-dot output), offset-per-tile in both renderers, and
// colour-math rules.  Every scene composed through Compose() is also checked
// pixel for pixel against the per-pixel renderer (ppu_scene.h).
#include <gtest/gtest.h>

#include <vector>

#include "ppu/ppu.h"
#include "ppu/ppu_widescreen.h"
#include "ppu/ppu_scene.h"

using namespace ppuscene;

namespace {

// A Mode 7 plane of tile 0 only, every pixel of colour `pixel`.
void Mode7Flat(Ppu *ppu, int pixel) {
  for (int i = 0; i < 64; i++) ppu->vram[i] = static_cast<uint16_t>(pixel << 8);
  ppu->regs.bgmode = 7;
  ppu->regs.m7matrix[kPpuM7A] = ppu->regs.m7matrix[kPpuM7D] = 0x100;
}

const char *const kRamp2[8] = {"9abcdef1", "9abcdef1", "9abcdef1", "9abcdef1",
                               "9abcdef1", "9abcdef1", "9abcdef1", "9abcdef1"};

}  // namespace

// Lines the fast path cannot draw reach the per-pixel renderer: each scene
// shows a colour the fast path would not produce.
TEST(PpuLegacy, DirectColourAndExtbgLinesArePerPixel) {
  struct Case {
    const char *name;
    void (*setup)(Ppu *);
    uint32_t expect;  // colour at (10, 10); 0xFFFFFFFF: CGRAM 5
  } cases[] = {
      // 8-bit pixel 0x5B with palette bits 5: R 3<<2|1<<1, G 3<<2|0, B 1<<3|1<<2.
      {"mode3_direct",
       [](Ppu *ppu) {
         ppu->regs.bgmode = 3;
         ppu->regs.bg12nba = 0x02;
         SetSolidTile(ppu, 8, 0x2000 + 32, 0x5B);
         FillMap(ppu, 0, 0, 32, 0, 32, Entry(1, 5));
         ppu->regs.cgwsel = 1;
         ppu->regs.tm = 0x01;
       },
       Rgb(14, 12, 12)},
      // Mode 7 has no palette bits.
      {"mode7_direct",
       [](Ppu *ppu) {
         Mode7Flat(ppu, 0x5B);
         ppu->regs.cgwsel = 1;
         ppu->regs.tm = 0x01;
       },
       Rgb(12, 12, 8)},
      // EXTBG: BG2 is the plane's low 7 bits with bit 7 as its priority.
      {"mode7_extbg",
       [](Ppu *ppu) {
         Mode7Flat(ppu, 0x85);
         ppu->regs.setini = 0x40;
         ppu->regs.tm = 0x02;
       },
       0xFFFFFFFF},
  };
  for (const Case &c : cases) {
    PpuPtr p = MakePpu();
    FillDistinctCgram(p.get());
    HideSprites(p.get());
    c.setup(p.get());
    Picture pic;
    ComposeWith(p.get(), pic, 10, 10, kPpuRenderFast);
    uint32_t want = c.expect == 0xFFFFFFFF ? C(p.get(), 5) : c.expect;
    EXPECT_EQ(pic.at(10, 10), want) << c.name;
  }
}

// BG1 alone on both screens in Mode 5, every map entry the 16-wide tile
// whose left half is kRamp1 and right half kRamp2.
static void Mode5Scene(Ppu *ppu) {
  FillDistinctCgram(ppu);
  HideSprites(ppu);
  ppu->regs.bgmode = 5;
  ppu->regs.bg12nba = 0x02;
  SetTile(ppu, 4, 0x2000 + 16, kRamp1);
  SetTile(ppu, 4, 0x2000 + 32, kRamp2);
  FillMap(ppu, 0, 0, 32, 0, 32, Entry(1));
  ppu->regs.tm = ppu->regs.ts = 0x01;
}

// Mode 5: 16-pixel tiles read at twice the density; the main screen takes
// the odd source columns, the sub screen (the 512-dot surface) the even ones.
TEST(PpuLegacy, Mode5SplitsSourceColumnsBetweenTheScreens) {
  PpuPtr p = MakePpu();
  Ppu *ppu = p.get();
  Mode5Scene(ppu);
  std::vector<uint32_t> hires(256 * 224, 0xDEADBEEF);
  ASSERT_EQ(PpuBindHiresSurface(ppu, hires.data(), 1024), 1);
  Picture pic;
  ComposeWith(ppu, pic, 1, 224, kPpuRenderFast);
  EXPECT_EQ(pic.at(0, 5), C(ppu, 2));     // source column 1
  EXPECT_EQ(pic.at(4, 5), C(ppu, 10));    // source column 9: the right half's 'a'
  EXPECT_EQ(hires[4 * 256 + 0], C(ppu, 1));
  EXPECT_EQ(hires[4 * 256 + 4], C(ppu, 9));
  EXPECT_EQ(PpuHiresFrame(ppu), 1);
  for (int line = 1; line <= 224; line++) ASSERT_EQ(PpuHiresLine(ppu, line), 1) << line;
}

// A hi-res surface whose rows are narrower than the composed line (256
// pixels plus both margins) is not written past its end, as the main
// surface is not: the line is neither drawn there nor claimed as hi-res.
// With a pitch that holds the line the same line is drawn there.
TEST(PpuLegacy, NarrowHiresSurfaceIsNotOverrun) {
  PpuPtr p = MakePpu();
  Ppu *ppu = p.get();
  Mode5Scene(ppu);
  PpuSetExtraSpace(ppu, 64);
  const uint32_t wide = (256 + 2 * 64) * 4;
  std::vector<uint32_t> main(size_t(wide / 4) * 224, 0);
  for (uint32_t pitch : {1024u, wide}) {
    SCOPED_TRACE(pitch);
    std::vector<uint32_t> hires(size_t(pitch / 4) * 224 + 64, 0xDEADBEEF);  // 64 guard words after the rows
    ASSERT_EQ(PpuBindHiresSurface(ppu, hires.data(), pitch), 1);
    PpuBeginDrawing(ppu, main.data(), wide, kPpuRenderFast);
    PpuDrawVisibleLine(ppu, 224, true, false);
    const bool fits = pitch == wide;
    for (size_t i = size_t(pitch / 4) * 224; i < hires.size(); i++) ASSERT_EQ(hires[i], 0xDEADBEEFu) << i;
    EXPECT_EQ(hires[size_t(pitch / 4) * 223 + 64] != 0xDEADBEEFu, fits);
    EXPECT_EQ(PpuHiresLine(ppu, 224), fits ? 1 : 0);
    EXPECT_NE(main[size_t(wide / 4) * 223 + 64], 0u) << "the main row is drawn either way";
  }
}

// Mode 5 colour math on both half-pixels: the odd one is the main pixel
// with its operand, the even one the sub pixel with the fixed colour, or,
// adding the sub screen, with the main pixel to its left.
TEST(PpuLegacy, Mode5HalfPixelsTakeColourMath) {
  struct Case {
    const char *name;
    uint8_t cgwsel, cgadsub;
  } cases[] = {
      {"fixed colour subtracted", 0x00, 0x81},
      {"sub screen added, halved", 0x02, 0x41},
  };
  // Source column s of the 16-wide tile: kRamp1 then kRamp2.
  auto index = [](int s) {
    static const int right[8] = {9, 10, 11, 12, 13, 14, 15, 1};
    return (s & 15) < 8 ? (s & 7) + 1 : right[s & 7];
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    PpuPtr p = MakePpu();
    Ppu *ppu = p.get();
    Mode5Scene(ppu);
    ppu->regs.cgwsel = c.cgwsel;
    ppu->regs.cgadsub = c.cgadsub;
    ppu->regs.fixed_color = Bgr(3, 4, 5);
    std::vector<uint32_t> hires(256 * 224, 0xDEADBEEF);
    ASSERT_EQ(PpuBindHiresSurface(ppu, hires.data(), 1024), 1);
    Picture pic;
    ComposeWith(ppu, pic, 5, 5, kPpuRenderFast);
    auto math = [&](uint16_t a, uint16_t b) {
      auto one = [&](int sh) {
        int x = (a >> sh) & 31, y = (b >> sh) & 31;
        int v = (c.cgadsub & 0x80) ? x - y : x + y;
        if (c.cgadsub & 0x40) v >>= 1;
        return v < 0 ? 0 : v > 31 ? 31 : v;
      };
      return Rgb(one(0), one(5), one(10));
    };
    const bool addSub = c.cgwsel & 2;
    for (int x = 1; x < 256; x++) {
      uint16_t mainC = ppu->cgram[index(2 * x + 1)], subC = ppu->cgram[index(2 * x)];
      uint16_t leftC = ppu->cgram[index(2 * x - 1)];
      ASSERT_EQ(pic.at(x, 5), math(mainC, addSub ? subC : ppu->regs.fixed_color)) << x;
      ASSERT_EQ(hires[4 * 256 + x], math(subC, addSub ? leftC : ppu->regs.fixed_color)) << x;
    }
  }
}

// Pseudo hi-res with a 512-dot surface bound: the sub screen fills the
// second surface, the main screen the first.
TEST(PpuLegacy, PseudoHiresSendsTheSubScreenToTheHiresSurface) {
  PpuPtr p = MakePpu();
  Ppu *ppu = p.get();
  FillDistinctCgram(ppu);
  HideSprites(ppu);
  ppu->regs.bgmode = 1;
  ppu->regs.bgsc[1] = 0x04;
  ppu->regs.bg12nba = 0x32;
  SetSolidTile(ppu, 4, 0x2000 + 16, 5);
  SetSolidTile(ppu, 4, 0x3000 + 16, 7);
  FillMap(ppu, 0x0000, 0, 32, 0, 32, Entry(1));
  FillMap(ppu, 0x0400, 0, 32, 0, 32, Entry(1, 2));
  ppu->regs.tm = 0x01;
  ppu->regs.ts = 0x02;
  ppu->regs.setini = 0x08;
  std::vector<uint32_t> hires(256 * 224, 0xDEADBEEF);
  ASSERT_EQ(PpuBindHiresSurface(ppu, hires.data(), 1024), 1);
  Picture pic;
  ComposeWith(ppu, pic, 3, 3, kPpuRenderFast);
  EXPECT_EQ(pic.at(100, 3), C(ppu, 5));
  EXPECT_EQ(hires[2 * 256 + 100], C(ppu, 32 + 7));
  EXPECT_EQ(PpuHiresLine(ppu, 3), 1);
  EXPECT_EQ(PpuHiresLine(ppu, 4), 0);
}

// Offset-per-tile in Mode 2, drawn by both renderers (Compose checks they
// agree).  BG1 map (tx, ty) holds tile 1 + tx % 15 (solid colour) with
// palette ty & 7, so a pixel names its source tile.  BG3 scrolls (5, 16):
// its fine scroll plays no part, row 2 holds the horizontal entries and row 3
// the vertical ones; tile column c of BG1 reads BG3 column c - 1.
TEST(PpuLegacy, Mode2OffsetPerTileColumnsAndRows) {
  struct Case {
    uint16_t hscroll;
    int x, line, index;
  } cases[] = {
      {0, 0, 1, 1},          // tile column 0 takes no offsets
      {0, 32, 1, 10},        // column 4: HOFS 40, tile 9
      {0, 39, 1, 10},
      {0, 40, 1, 6},         // column 5: no entry
      {0, 48, 1, 64 + 7},    // column 6: VOFS 100, line 1 shows map line 101 (row 12)
      {0, 48, 50, 32 + 7},   // line 50 shows map line 150 (row 18)
      {3, 29, 1, 10},        // BG1 fine scroll 3: column 4 starts at x 29 and keeps it
      {3, 28, 1, 4},
  };
  for (const Case &c : cases) {
    PpuPtr p = MakePpu();
    Ppu *ppu = p.get();
    FillDistinctCgram(ppu);
    HideSprites(ppu);
    ppu->regs.bgmode = 2;
    ppu->regs.bgsc[0] = 0x00;
    ppu->regs.bgsc[2] = 0x04;
    ppu->regs.bg12nba = 0x02;
    for (int k = 1; k <= 15; k++) SetSolidTile(ppu, 4, 0x2000 + 16 * k, k);
    for (int ty = 0; ty < 32; ty++)
      for (int tx = 0; tx < 32; tx++) ppu->vram[ty * 32 + tx] = Entry(1 + tx % 15, ty & 7);
    ppu->regs.hscroll[0] = c.hscroll;
    ppu->regs.hscroll[2] = 5;
    ppu->regs.vscroll[2] = 16;
    ppu->vram[0x0400 + 2 * 32 + 3] = 0x2000 | 40;
    ppu->vram[0x0400 + 3 * 32 + 5] = 0x2000 | 100;
    ppu->vram[0x0400 + 3 * 32 + 3] = 0x4000 | 200;  // BG2 only
    ppu->regs.tm = 0x01;
    Picture pic;
    Compose(ppu, pic);
    EXPECT_EQ(pic.at(c.x, c.line), C(ppu, c.index)) << "hscroll " << c.hscroll << " at " << c.x << ","
                                                    << c.line;
    EXPECT_EQ(ppu_read_offset(ppu, 3, 0), 0x2000 | 40);
  }
}

// Mode 4 has one offset row: bit 15 of an entry makes it vertical.  BG1 is
// 8-bit; map (tx, ty) holds tile (and colour) 1 + tx + 32 (ty & 3).
TEST(PpuLegacy, Mode4OffsetEntriesChooseTheirDirection) {
  PpuPtr p = MakePpu();
  Ppu *ppu = p.get();
  FillDistinctCgram(ppu);
  HideSprites(ppu);
  ppu->regs.bgmode = 4;
  ppu->regs.bgsc[2] = 0x04;
  ppu->regs.bg12nba = 0x01;  // BG1 characters at 0x1000
  for (int k = 1; k <= 128; k++) SetSolidTile(ppu, 8, 0x1000 + 32 * k, k);
  for (int ty = 0; ty < 32; ty++)
    for (int tx = 0; tx < 32; tx++) ppu->vram[ty * 32 + tx] = Entry(1 + tx + 32 * (ty & 3));
  ppu->vram[0x0400 + 3] = 0x2000 | 40;            // column 4: horizontal
  ppu->vram[0x0400 + 5] = 0x8000 | 0x2000 | 9;    // column 6: vertical
  ppu->vram[0x0400 + 7] = 0x4000 | 16;            // column 8: BG2's only
  ppu->regs.tm = 0x01;
  Picture pic;
  Compose(ppu, pic, 1, 1);
  EXPECT_EQ(pic.at(32, 1), C(ppu, 1 + 9));
  EXPECT_EQ(pic.at(48, 1), C(ppu, 1 + 6 + 32));  // map line 10: row 1
  EXPECT_EQ(pic.at(64, 1), C(ppu, 1 + 8));
}

// Sprites of palettes 0-3 never take colour math; palettes 4-7 and the
// backdrop follow their enable bits; a halved subtraction floors at 0.
TEST(PpuLegacy, ColourMathBySpritePaletteAndFloors) {
  struct Case {
    uint8_t cgadsub;
    uint16_t fixed;
    uint32_t low, high, backdrop;  // sprite of palette 2, of palette 5, backdrop
  } cases[] = {
      {0x30, Bgr(3, 3, 3), Rgb(10, 10, 10), Rgb(13, 13, 13), Rgb(4, 4, 4)},
      {0x10, Bgr(3, 3, 3), Rgb(10, 10, 10), Rgb(13, 13, 13), Rgb(1, 1, 1)},
      {0xF0, Bgr(31, 31, 31), Rgb(10, 10, 10), Rgb(0, 0, 0), Rgb(0, 0, 0)},
  };
  for (const Case &c : cases) {
    PpuPtr p = MakePpu();
    Ppu *ppu = p.get();
    HideSprites(ppu);
    ppu->regs.bgmode = 1;
    ppu->regs.obsel = 0x03;
    SetSolidTile(ppu, 4, 0x6000, 3);
    SetSprite(ppu, 0, 16, 0, 0, 2, 3);
    SetSprite(ppu, 1, 48, 0, 0, 5, 3);
    ppu->cgram[0] = Bgr(1, 1, 1);
    ppu->cgram[128 + 32 + 3] = Bgr(10, 10, 10);
    ppu->cgram[128 + 80 + 3] = Bgr(10, 10, 10);
    ppu->regs.fixed_color = c.fixed;
    ppu->regs.cgadsub = c.cgadsub;
    ppu->regs.tm = 0x10;
    Picture pic;
    Compose(ppu, pic, 3, 3);
    EXPECT_EQ(pic.at(18, 3), c.low) << std::hex << int(c.cgadsub);
    EXPECT_EQ(pic.at(50, 3), c.high) << std::hex << int(c.cgadsub);
    EXPECT_EQ(pic.at(100, 3), c.backdrop) << std::hex << int(c.cgadsub);
  }
}

TEST(PpuLegacy, WindowContainsByLogicAndInversion) {
  PpuPtr p = MakePpu();
  Ppu *ppu = p.get();
  ppu->regs.window[0] = 10;
  ppu->regs.window[1] = 20;
  ppu->regs.window[2] = 15;
  ppu->regs.window[3] = 30;
  struct Case {
    uint32_t sel;  // 24-bit selector word
    uint16_t logic;
    int layer, x;
    bool inside;
  } cases[] = {
      {0x000000, 0, 0, 12, false},        // no window enabled
      {0x000002, 0, 0, 12, true},         // BG1 window 1
      {0x000003, 0, 0, 12, false},        // inverted
      {0x000003, 0, 0, -5, true},         // columns of the margins lie outside
      {0x000080, 0, 1, 25, true},         // BG2 window 2
      {0x00000A, 1 << 0, 0, 12, false},   // AND: only window 1
      {0x00000A, 1 << 0, 0, 17, true},
      {0x0A0000, 2 << 8, 4, 17, false},   // sprites, XOR
      {0x0A0000, 3 << 8, 4, 17, true},    // sprites, XNOR
      {0xA00000, 2 << 10, 5, 25, true},   // colour window, XOR: only window 2
  };
  for (const Case &c : cases) {
    ppu->regs.w12sel = c.sel & 0xFF;
    ppu->regs.w34sel = (c.sel >> 8) & 0xFF;
    ppu->regs.wobjsel = (c.sel >> 16) & 0xFF;
    ppu->regs.wbglog = c.logic & 0xFF;
    ppu->regs.wobjlog = c.logic >> 8;
    EXPECT_EQ(ppu_window_contains(ppu, c.layer, c.x), c.inside)
        << std::hex << c.sel << " logic " << c.logic << " layer " << c.layer << " x " << std::dec << c.x;
  }
}
