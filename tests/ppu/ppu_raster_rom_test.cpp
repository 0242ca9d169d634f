// Whole frames of our ROMs on the machine with the picture unit recorded by
// the beam, drawn afterwards from the raster log as the beam frame driver
// draws them.
#include <gtest/gtest.h>

#include <algorithm>

#include "ppu/ppu.h"
#include "ppu/ppu_scene.h"
#include "machine/snes.h"
#include "machine/audio_sync.h"
#include "support/rom_runner.h"

using namespace ppuscene;
using skvtest::RomRunner;

namespace {

// Boots the ROM with the beam driving the picture unit's line jobs and the
// raster log armed, as the beam frame driver does before its first frame.
bool BootRecorded(RomRunner &r, const char *rom) {
  ppu_rasterReset();
  if (!r.BootRom(rom)) return false;
  snes_set_ppu_beam_enabled(r.snes(), true);
  ppu_rasterBeginPicture(g_ppu);
  ppu_runLineState(g_ppu, 0);
  return true;
}

bool DrawField(Picture &pic, uint32_t flags = kPpuRenderFast) {
  if (!ppu_rasterReplayReady()) return false;
  PpuBeginDrawing(g_ppu, pic.px.data(), 256 * 4, flags);
  ppu_rasterRenderBegin(g_ppu);
  for (int n = 1; n <= 224; n++) {
    ppu_rasterApplyLine(g_ppu, n - 1);
    ppu_renderRasterLine(g_ppu, n);
  }
  ppu_rasterRenderEnd(g_ppu);
  return true;
}

}  // namespace

TEST(PpuRasterRom, IrqAtLine100ChangesTheBackdropFromRow101) {
  RomRunner r;
  ASSERT_TRUE(BootRecorded(r, "raster_irq"));
  for (int f = 0; f < 3; f++) r.Frame();
  ASSERT_GE(r.Result().progress, 2) << "the timer IRQ did not run";
  Picture pic;
  ASSERT_TRUE(DrawField(pic));
  for (int row = 1; row <= 224; row++) {
    uint32_t want = Rgb(row <= 100 ? 0x001F : 0x7C00);
    ASSERT_EQ(pic.at(0, row), want) << row;
    ASSERT_EQ(pic.at(255, row), want) << row;
  }
  EXPECT_EQ(g_ppu->cgram[0], 0x001F);  // live state: the NMI's colour for the next field
  ppu_rasterReset();
}

// The demo: the same field drawn twice, by either renderer and after a
// second boot, is the same picture.
TEST(PpuRasterRom, DemoFrameIsStableAndTheRenderersAgree) {
  // The demo uploads its sound program first, which needs the audio unit
  // run in step with the ports (the mode this game's init selects).
  struct MasterClock {
    MasterClock() { RtlApuUseMasterClock(true, 0); }
    ~MasterClock() { RtlApuUseMasterClock(false, 0); }
  } masterClock;
  Picture first;
  {
    RomRunner r;
    ASSERT_TRUE(BootRecorded(r, "demo"));
    for (int f = 0; f < 20; f++) r.Frame();
    ASSERT_GT(r.Result().progress, 10);  // the NMI ran
    ASSERT_TRUE(DrawField(first));
    Picture again, perPixel;
    ASSERT_TRUE(DrawField(again));
    ASSERT_TRUE(DrawField(perPixel, 0));
    EXPECT_EQ(again.px, first.px);
    int line = 0, x = FirstDifference(first, perPixel, &line);
    EXPECT_EQ(x, -1) << "per-pixel renderer differs at " << x << "," << line;
    ppu_rasterReset();
  }
  RomRunner r;
  ASSERT_TRUE(BootRecorded(r, "demo"));
  for (int f = 0; f < 20; f++) r.Frame();
  Picture second;
  ASSERT_TRUE(DrawField(second));
  EXPECT_EQ(second.px, first.px);
  ppu_rasterReset();
}

namespace {

// A recorded field drawn with a 512-dot surface bound: `main` gets the odd
// half-pixels, `hires` the even ones.  Gives the field flag the lines were
// drawn with.
int DrawHiresField(Picture &main, Picture &hires) {
  if (!ppu_rasterReplayReady()) return -1;
  PpuBeginDrawing(g_ppu, main.px.data(), 256 * 4, kPpuRenderFast);
  PpuBindHiresSurface(g_ppu, hires.px.data(), 256 * 4);
  ppu_rasterRenderBegin(g_ppu);
  int field = -1;
  for (int n = 1; n <= 224; n++) {
    ppu_rasterApplyLine(g_ppu, n - 1);  // line 0's job starts the field
    if (n == 1) field = g_ppu->interlaceField;
    ppu_renderRasterLine(g_ppu, n);
  }
  ppu_rasterRenderEnd(g_ppu);
  PpuBindHiresSurface(g_ppu, nullptr, 0);
  return field;
}

}  // namespace

// Mode 5 interlace scrolled by 62: line y of the field shows picture line
// 2y + (1 - field) + 62 of 448, both fields (a pixel names the line mod 64).
TEST(PpuRasterRom, InterlaceScrollCountsInTheFieldsLines) {
  RomRunner r;
  ASSERT_TRUE(BootRecorded(r, "hires_interlace"));
  int fields[2] = {-1, -1};
  for (int f = 0; f < 2; f++) {
    for (int k = 0; k < 2 + f; k++) r.Frame();
    ASSERT_EQ(r.Result().status, 1u) << "the ROM did not finish its set-up";
    Picture main, hires;
    const int field = DrawHiresField(main, hires);
    ASSERT_GE(field, 0);
    fields[f] = field;
    for (int line = 1; line <= 224; line++) {
      const int Y = 2 * line + (1 - field) + 62;
      const uint32_t want = Rgb(static_cast<uint16_t>(16 * ((Y >> 3) & 7) + (Y & 7) + 1));
      ASSERT_EQ(main.at(17, line), want) << "field " << field << " line " << line;
      ASSERT_EQ(hires.at(200, line), want) << "field " << field << " line " << line;
    }
  }
  EXPECT_NE(fields[0], fields[1]) << "both fields seen";
  ppu_rasterReset();
}

// Pseudo-hires with halved addition: the odd half-pixel is main(x) with
// sub(x), the even one sub(x) with main(x - 1), on every column but the
// first (which has no main pixel to its left).
TEST(PpuRasterRom, PseudoHiresSubHalfPixelTakesColourMath) {
  RomRunner r;
  ASSERT_TRUE(BootRecorded(r, "hires_math"));
  for (int f = 0; f < 3; f++) r.Frame();
  ASSERT_EQ(r.Result().status, 1u);
  Picture main, hires;
  ASSERT_GE(DrawHiresField(main, hires), 0);
  auto mainIndex = [](int x) { return 16 * ((x >> 3) & 7) + (x & 7) + 1; };
  auto subIndex = [](int x) { return 16 * (((x >> 3) + 3) & 7) + 8 - (x & 7); };
  auto half = [&](int a, int b) {
    uint16_t p = g_ppu->cgram[a], q = g_ppu->cgram[b];
    auto c = [&](int sh) { return (((p >> sh) & 31) + ((q >> sh) & 31)) >> 1; };
    return Rgb(c(0), c(5), c(10));
  };
  int differ = 0;
  for (int line : {1, 100, 224})
    for (int x = 1; x < 256; x++) {
      ASSERT_EQ(main.at(x, line), half(mainIndex(x), subIndex(x))) << x << "," << line;
      ASSERT_EQ(hires.at(x, line), half(subIndex(x), mainIndex(x - 1))) << x << "," << line;
      differ += half(subIndex(x), mainIndex(x - 1)) != Rgb(g_ppu->cgram[subIndex(x)]);
    }
  EXPECT_GT(differ, 600) << "the blend shows against the plain sub-screen colour";
  ppu_rasterReset();
}

// Both half-pixels take colour math as the main-screen pixel decides it: the
// odd one is main(x) with the sub pixel of its column, the even one sub(x)
// with the main pixel to its left, main(x - 1), by that pixel's layer (BG1
// here), the colour window at its column and CGWSEL's operand; the sub
// pixel's own layer (BG2) plays no part.  Each band of hires_math_rules says
// what each half shows inside and outside the window (columns 0-127): an
// odd column is inside up to 127, an even one up to 128, whose main pixel
// to the left is column 127.
TEST(PpuRasterRom, PseudoHiresHalfPixelsTakeTheMainPixelsColourMath) {
  enum Shows {
    kPlain,      // its own colour
    kHalfSum,    // (own + other) / 2
    kHalfFixed,  // (own + fixed colour) / 2
    kHalfDiff,   // max(own - other, 0) / 2
    kOther,      // own clipped to black, plus other, not halved
  };
  struct Band {
    const char *name;
    int first;  // its first line; it has 28
    Shows oddIn, oddOut, evenIn, evenOut;
  } bands[] = {
      {"BG1 (main layer) only", 1, kHalfSum, kHalfSum, kHalfSum, kHalfSum},
      {"BG2 (sub layer) only", 29, kPlain, kPlain, kPlain, kPlain},
      {"both layers", 57, kHalfSum, kHalfSum, kHalfSum, kHalfSum},
      {"neither layer", 85, kPlain, kPlain, kPlain, kPlain},
      {"math inside the window", 113, kHalfSum, kPlain, kHalfSum, kPlain},
      {"black outside the window", 141, kHalfSum, kOther, kHalfSum, kOther},
      {"fixed colour", 169, kHalfFixed, kHalfFixed, kHalfFixed, kHalfFixed},
      {"sub screen subtracted", 197, kHalfDiff, kHalfDiff, kHalfDiff, kHalfDiff},
  };
  RomRunner r;
  ASSERT_TRUE(BootRecorded(r, "hires_math_rules"));
  for (int f = 0; f < 3; f++) r.Frame();
  ASSERT_EQ(r.Result().status, 1u);
  Picture main, hires, fast;
  ASSERT_GE(DrawHiresField(main, hires), 0);
  // Without a 512-dot surface the line composer draws these lines itself:
  // its picture is the odd half-pixels.
  ASSERT_TRUE(DrawField(fast));
  int diffLine = 0, diffX = FirstDifference(fast, main, &diffLine);
  EXPECT_EQ(diffX, -1) << "the composer differs at " << diffX << "," << diffLine;
  auto mainColour = [](int x) { return g_ppu->cgram[16 * ((x >> 3) & 7) + (x & 7) + 1]; };
  auto subColour = [](int x) { return g_ppu->cgram[16 * (((x >> 3) + 3) & 7) + 8 - (x & 7)]; };
  const uint16_t fixed = Bgr(5, 9, 13);
  auto shows = [&](Shows s, uint16_t own, uint16_t other) {
    int c[3];
    for (int k = 0; k < 3; k++) {
      const int a = (own >> 5 * k) & 31, b = (other >> 5 * k) & 31, f = (fixed >> 5 * k) & 31;
      c[k] = s == kPlain ? a : s == kHalfSum ? (a + b) >> 1 : s == kHalfFixed ? (a + f) >> 1
           : s == kHalfDiff ? std::max(a - b, 0) >> 1 : b;
    }
    return Rgb(c[0], c[1], c[2]);
  };
  for (const Band &b : bands) {
    SCOPED_TRACE(b.name);
    for (int line : {b.first, b.first + 27})
      for (int x = 1; x < 256; x++) {
        ASSERT_EQ(main.at(x, line), shows(x <= 127 ? b.oddIn : b.oddOut, mainColour(x), subColour(x)))
            << "odd half of column " << x << ", line " << line;
        ASSERT_EQ(hires.at(x, line), shows(x <= 128 ? b.evenIn : b.evenOut, subColour(x), mainColour(x - 1)))
            << "even half of column " << x << ", line " << line;
      }
  }
  ppu_rasterReset();
}
