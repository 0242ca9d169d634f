// The sprite fetch index behind render-time OAM reads, and the BG1/BG2
// layer capture planes.
#include <gtest/gtest.h>

#include <cctype>
#include <cstring>
#include <string>

#include "ppu/ppu.h"
#include "ppu/ppu_scene.h"

using namespace ppuscene;

namespace {

// Sprites on line 20 (obsel 0x20: small 8x8, large 32x32).  The fetch walk
// starts at the last sprite in range and takes one sliver per two steps.
struct FetchCase {
  const char *name;
  void (*setup)(Ppu *);
  int line, step, expect;
};

void PrintTo(const FetchCase &c, std::ostream *os) { *os << c.name; }

void Two(Ppu *ppu, int x1, bool big1) {
  SetSprite(ppu, 0, 10, 15, 0, 0, 0);
  SetSprite(ppu, 1, x1, 15, 0, 0, 0, big1);
}

const FetchCase kFetch[] = {
    {"no sprite: fallback", [](Ppu *ppu) { Two(ppu, 40, false); }, 100, 0, 77},
    {"one sliver each", [](Ppu *ppu) { Two(ppu, 40, false); }, 20, 0, 1},
    {"one sliver each, step 1", [](Ppu *ppu) { Two(ppu, 40, false); }, 20, 1, 0},
    {"past the walk's end", [](Ppu *ppu) { Two(ppu, 40, false); }, 20, 69, 0},
    // 32 wide at X -16: its two left slivers are skipped, two remain.
    {"left clip, step 1", [](Ppu *ppu) { Two(ppu, -16, true); }, 20, 1, 1},
    {"left clip, step 3", [](Ppu *ppu) { Two(ppu, -16, true); }, 20, 3, 0},
    // X -256 is in range with all four slivers, the first ending at 8.
    {"X -256, step 5", [](Ppu *ppu) { Two(ppu, -256, true); }, 20, 5, 1},
    {"X -256, step 7", [](Ppu *ppu) { Two(ppu, -256, true); }, 20, 7, 0},
    {"X -24 is out of range", [](Ppu *ppu) { Two(ppu, -24, false); }, 20, 0, 0},
    // The first sliver of a sprite at X 250 ends beyond the line.
    {"right edge", [](Ppu *ppu) { Two(ppu, 250, true); }, 20, 1, 0},
    {"33rd sprite not listed",
     [](Ppu *ppu) {
       for (int n = 0; n < 34; n++) SetSprite(ppu, n, 0, 15, 0, 0, 0);
     },
     20, 0, 31},
    {"priority rotation",
     [](Ppu *ppu) {
       SetSprite(ppu, 0, 0, 15, 0, 0, 0);
       SetSprite(ppu, 6, 0, 15, 0, 0, 0);
       ppu_write(ppu, 0x02, 10);  // word 10: sprite 5 first
       ppu_write(ppu, 0x03, 0x80);
     },
     20, 0, 0},
    {"no rotation",
     [](Ppu *ppu) {
       SetSprite(ppu, 0, 0, 15, 0, 0, 0);
       SetSprite(ppu, 6, 0, 15, 0, 0, 0);
     },
     20, 0, 6},
    {"sprite interlace halves the height",
     [](Ppu *ppu) {
       Two(ppu, 40, false);
       ppu->regs.setini = 0x02;
     },
     20, 0, 77},
    {"wrapping below line 255", [](Ppu *ppu) { SetSprite(ppu, 3, 0, 250, 0, 0, 0, true); }, 20, 0, 3},
};

class PpuFetchIndex : public ::testing::TestWithParam<FetchCase> {};

TEST_P(PpuFetchIndex, NamesTheSpriteBeingFetched) {
  const FetchCase &c = GetParam();
  PpuPtr p = MakePpu();
  HideSprites(p.get());
  p->regs.obsel = 0x20;
  c.setup(p.get());
  EXPECT_EQ(ppu_objTimeIndex(p.get(), c.line, c.step, 77), c.expect);
}

INSTANTIATE_TEST_SUITE_P(Cases, PpuFetchIndex, ::testing::ValuesIn(kFetch),
                         [](const ::testing::TestParamInfo<FetchCase> &i) {
                           std::string s = i.param.name;
                           for (char &ch : s)
                             if (!isalnum(static_cast<unsigned char>(ch))) ch = '_';
                           return s;
                         });

int s_h, s_v;
bool Beam(int, int *h, int *v) {
  *h = s_h;
  *v = s_v;
  return true;
}

}  // namespace

// An OAM read in the fetch phase (dot 270 on) returns the X byte of the
// sprite being fetched; later lines start from where the walk of the
// earlier lines ended.
TEST(PpuFetch, RenderTimeOamReadsSeeTheFetchedSprite) {
  PpuPtr p = MakePpu();
  Ppu *ppu = p.get();
  HideSprites(ppu);
  SetSprite(ppu, 3, 0x44, 20, 0, 0, 0);
  SetSprite(ppu, 9, 0x66, 20, 0, 0, 0);
  g_ppu_beam_hook = Beam;
  struct {
    int v, dot, value;
  } reads[] = {
      {20, 270, 0x66},  // step 0: the last sprite in range
      {20, 271, 0x44},  // step 1: its only sliver taken, the previous one
      {21, 265, 0x44},  // before this line's fetch: where line 20's walk ended
      {21, 270, 0x66},
  };
  for (const auto &r : reads) {
    s_v = r.v;
    s_h = r.dot * 4;
    EXPECT_EQ(ppu_read(ppu, 0x38), r.value) << "line " << r.v << " dot " << r.dot;
  }
  g_ppu_beam_hook = nullptr;
}

// The fetch step of a render-time read follows the H counter's dots, two
// of which are 6 clocks long: the dot (and so the sprite read) never steps
// back inside a long dot.  32 small sprites on line 20, sprite n at X 8n:
// the step advances one sprite every two steps, so each dot names its X.
TEST(PpuFetch, RenderTimeOamReadsCountTheLongDotsLikeTheLatch) {
  PpuPtr p = MakePpu();
  Ppu *ppu = p.get();
  HideSprites(ppu);
  ppu->regs.obsel = 0x20;
  for (int n = 0; n < 32; n++) SetSprite(ppu, n, 8 * n, 15, 0, 0, 0);
  g_ppu_beam_hook = Beam;
  s_v = 20;
  struct {
    int h, x;
  } reads[] = {
      {1291, 40}, {1292, 32}, {1293, 32}, {1297, 32},  // dot 322, then the long dot 323
      {1309, 24}, {1310, 16}, {1311, 16}, {1315, 16},  // dot 326, then the long dot 327
      {1316, 16}, {1320, 8},
  };
  for (const auto &r : reads) {
    s_h = r.h;
    EXPECT_EQ(ppu_read(ppu, 0x38), r.x) << "H " << r.h;
  }
  g_ppu_beam_hook = nullptr;
}

// Layer capture in Modes 1 and 2: BG1 map columns 0-7 tile 1 (colour 5)
// palette 3, columns 8-15 an empty tile with palette 2, the rest tile 1
// palette 1; BG2 tile 1 palette 6 everywhere.  A window masks BG1 from
// x 200 on.  Rows hold 16 x palette + colour, palette rows 16 x palette.
TEST(PpuFetch, LayerCaptureFillsPixelAndPaletteRows) {
  struct Case {
    uint8_t bgmode, sel;
    int pixel[4], palette[4];  // at x 10, 70, 130, 210
  } cases[] = {
      {1, 1, {53, 0, 21, 0}, {48, 32, 16, 0}},
      {1, 2, {101, 101, 101, 101}, {48, 32, 16, 0}},
      {2, 1, {53, 0, 21, 0}, {48, 32, 16, 0}},
      {2, 2, {101, 101, 101, 101}, {48, 32, 16, 0}},
  };
  const int xs[4] = {10, 70, 130, 210};
  for (const Case &c : cases) {
    PpuPtr p = MakePpu();
    Ppu *ppu = p.get();
    HideSprites(ppu);
    ppu->regs.bgmode = c.bgmode;
    ppu->regs.bgsc[1] = 0x04;
    ppu->regs.bg12nba = 0x22;
    ppu->regs.bgsc[2] = 0x08;  // Mode 2's offset map: empty
    SetSolidTile(ppu, 4, 0x2000 + 16, 5);
    for (int ty = 0; ty < 32; ty++)
      for (int tx = 0; tx < 32; tx++) {
        ppu->vram[ty * 32 + tx] = tx < 8 ? Entry(1, 3) : tx < 16 ? Entry(0, 2) : Entry(1, 1);
        ppu->vram[0x400 + ty * 32 + tx] = Entry(1, 6);
      }
    ppu->regs.tm = 0x03;
    ppu->regs.tmw = 0x01;
    ppu->regs.w12sel = 0x02;
    ppu->regs.window[0] = 200;
    ppu->regs.window[1] = 255;
    ppu->layerCaptureSel = c.sel;
    memset(ppu->layerCapturePixels, 0xEE, sizeof ppu->layerCapturePixels);
    memset(ppu->layerCapturePalettes, 0xEE, sizeof ppu->layerCapturePalettes);
    Picture pic;
    Compose(ppu, pic, 1, 224);
    for (int row : {0, 100, 223})
      for (int i = 0; i < 4; i++) {
        EXPECT_EQ(ppu->layerCapturePixels[row][xs[i]], c.pixel[i])
            << "mode " << int(c.bgmode) << " sel " << int(c.sel) << " row " << row << " x " << xs[i];
        EXPECT_EQ(ppu->layerCapturePalettes[row][xs[i]], c.palette[i])
            << "mode " << int(c.bgmode) << " sel " << int(c.sel) << " row " << row << " x " << xs[i];
      }
  }
  // The sub screen and lines past 224 are never captured.
  PpuPtr p = MakePpu();
  p->layerCaptureSel = 1;
  p->regs.tm = 0x01;
  memset(p->layerCapturePixels, 0xEE, sizeof p->layerCapturePixels);
  PpuCaptureBackground_4bpp(p.get(), 5, 1, 0);
  PpuCaptureBackground_4bpp(p.get(), 225, 0, 0);
  EXPECT_EQ(p->layerCapturePixels[4][0], 0xEE);
  PpuCaptureBackground_4bpp(p.get(), 5, 0, 0);
  EXPECT_EQ(p->layerCapturePixels[4][0], 0);
}
