// HD Mode 7 capture: the frame records, pictures and their deduplication,
// sealing into fitted segments, the transform and view, and the capture of
// lines while a picture is composed.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "ppu/hd_jobs.h"
#include "ppu/ppu.h"
#include "ppu/ppu_scene.h"
#include "ppu/hd_support.h"

using namespace ppuscene;
using namespace hdtest;

namespace {

// A Mode 7 picture: a pseudo-random tilemap and characters, BG1 on the main
// screen, centre and offsets equal so the transform's start is centre +
// line x (B, D).
struct Scene {
  PpuPtr p = MakePpu();
  Ppu *ppu = p.get();
  CapturePtr capture{SnesHdCaptureCreate()};
  std::vector<uint32_t> px;
  uint32_t pitch = 256 * 4;

  explicit Scene(int height = 224) {
    FillDistinctCgram(ppu);
    HideSprites(ppu);
    for (uint32_t i = 0; i < 32768; i++) ppu->vram[i] = static_cast<uint16_t>(i * 40503u >> 7);
    ppu->regs.tm = 0x11;
    ppu_write(ppu, 0x05, 7);
    WriteM7(ppu, 0x1F, 512);  // centre X
    WriteM7(ppu, 0x20, 512);  // centre Y
    WriteM7(ppu, 0x0D, 512);  // HOFS
    WriteM7(ppu, 0x0E, 512);  // VOFS
    SetMatrix(256, 0, 0, 256);
    EXPECT_TRUE(SnesHdCaptureBind(capture.get(), ppu, height));
  }
  void SetMatrix(int a, int b, int c, int d) {
    WriteM7(ppu, 0x1B, a);
    WriteM7(ppu, 0x1C, b);
    WriteM7(ppu, 0x1D, c);
    WriteM7(ppu, 0x1E, d);
  }
  template <typename PerLine>
  void Compose(int first, int last, PerLine perLine) {
    px.assign(static_cast<size_t>(pitch / 4) * 224 + 256, 0);  // + the row a short pitch overruns
    PpuBeginDrawing(ppu, px.data(), pitch, kPpuRenderFast);
    for (int line = first; line <= last; line++) {
      perLine(line);
      PpuDrawVisibleLine(ppu, line, true, true);
    }
  }
  void Compose(int first = 1, int last = 224) {
    Compose(first, last, [](int) {});
  }
  SnesHdFrame *Frame() { return SnesHdCaptureFrame(capture.get()); }
};

// Perspective terms as an HDMA table would hold them: a rotated plane whose
// scale falls as 1 / (line - horizon), rounded to 8.8.  The fit runs through
// two rounded core lines and carries their rounding out to the segment's
// ends; terms of 900 and more keep that below one unit everywhere.
struct Perspective {
  int a, b, c, d;
};
Perspective PerspectiveAt(int line) {
  double s = 1048576.0 / (line + 300);
  double co = std::cos(0.5), si = std::sin(0.5);
  return {static_cast<int>(std::lround(s * co)), static_cast<int>(std::lround(s * si)),
          static_cast<int>(std::lround(-s * si)), static_cast<int>(std::lround(s * co))};
}

void RunPerspectiveFrame(Scene &sc) {
  sc.Compose(1, 224, [&](int line) {
    if (line == 1) ppu_write(sc.ppu, 0x05, 1);  // sky above the horizon
    if (line == 41) ppu_write(sc.ppu, 0x05, 7);
    if (line >= 41) {
      Perspective m = PerspectiveAt(line);
      sc.SetMatrix(m.a, m.b, m.c, m.d);
    }
  });
}

uint64_t FrameBytes(uint32_t lines, uint32_t pictures) {
  return sizeof(SnesHdFrame) + uint64_t{lines} * sizeof(SnesHdLine) +
         uint64_t{pictures} * sizeof(SnesHdPicture);
}

SnesHdLine Mode7Line(int line, double a, double b, double c, double d) {
  SnesHdLine l{};
  l.kind = kSnesHdLineMode7;
  l.line = static_cast<uint16_t>(line);
  const double m7[8] = {a, b, c, d, 512, 512, 512, 512};
  memcpy(l.m7, m7, sizeof m7);
  return l;
}

}  // namespace

// The frame an HDMA perspective table produces: native rows above the
// horizon, then one camera segment whose fit gives back every line's matrix
// within 1/256 of a texel per pixel.
TEST(HdCapture, PerspectiveFrameSealsIntoOneFittedSegment) {
  Scene sc;
  RunPerspectiveFrame(sc);
  SnesHdFrame *f = sc.Frame();
  ASSERT_NE(f, nullptr);
  ASSERT_TRUE(f->sealed);
  EXPECT_EQ(f->lineCount, 224u);
  EXPECT_EQ(f->pictureCount, 1u);
  for (int i = 0; i < 40; i++) {
    ASSERT_EQ(f->lines[i].kind, kSnesHdLineNative) << i;
    ASSERT_EQ(memcmp(f->lines[i].nativePixels, &sc.px[i * 256], 1024), 0) << i;
  }
  const SnesHdLine &first = f->lines[40];
  for (int i = 40; i < 224; i++) {
    const SnesHdLine &l = f->lines[i];
    ASSERT_EQ(l.kind, kSnesHdLineMode7) << i;
    ASSERT_EQ(memcmp(l.nativePixels, &sc.px[i * 256], 1024), 0) << i;
    EXPECT_EQ(l.fitMask, 0x0F) << i;
    EXPECT_EQ(memcmp(l.fit, first.fit, sizeof l.fit), 0) << "line " << i << " is in another segment";

    Perspective m = PerspectiveAt(i + 1);
    double out[4];
    ASSERT_TRUE(SnesHdFrameTransform(f, i, 0.5, out));
    double a = out[2], c = out[3];
    double b = (out[0] + a / 2 - 512 * 256) / (i + 1);
    double d = (out[1] + c / 2 - 512 * 256) / (i + 1);
    EXPECT_NEAR(a, m.a, 1.0) << i;
    EXPECT_NEAR(b, m.b, 1.0) << i;
    EXPECT_NEAR(c, m.c, 1.0) << i;
    EXPECT_NEAR(d, m.d, 1.0) << i;
  }
  // Between lines the fit moves smoothly toward the next line's scale.
  double lo[4], hi[4];
  ASSERT_TRUE(SnesHdFrameTransform(f, 100, 0.0, lo));
  ASSERT_TRUE(SnesHdFrameTransform(f, 100, 0.99, hi));
  EXPECT_GT(lo[2], hi[2]);
  EXPECT_LT(hi[2], PerspectiveAt(101).a + 1.0);
  EXPECT_GT(hi[2], PerspectiveAt(102).a - 1.0);

  SnesHdView view;
  ASSERT_TRUE(SnesHdFrameView(f, &view));
  EXPECT_EQ(view.width, 256u);
  EXPECT_EQ(view.lines, f->lines);
  EXPECT_EQ(view.bytes, FrameBytes(224, 1));
}

// A frame holds its lines plus one copy per distinct VRAM image: VRAM that
// alternates between two images every line stores two pictures, however
// many frames run.
TEST(HdCapture, FrameMemoryStaysWithinItsBound) {
  Scene sc;
  for (int frame = 0; frame < 3; frame++) {
    sc.Compose(1, 224, [&](int line) {
      ppu_write(sc.ppu, 0x16, 0x00);
      ppu_write(sc.ppu, 0x17, 0x00);
      ppu_write(sc.ppu, 0x18, line & 1);  // word 0 toggles between two values
    });
    SnesHdFrame *f = sc.Frame();
    ASSERT_NE(f, nullptr) << frame;
    EXPECT_EQ(f->pictureCount, 2u);
    EXPECT_NE(f->lines[0].pictureIndex, f->lines[1].pictureIndex);
    EXPECT_EQ(f->lines[0].pictureIndex, f->lines[2].pictureIndex);
    SnesHdView view;
    ASSERT_TRUE(SnesHdFrameView(f, &view));
    EXPECT_EQ(view.bytes, FrameBytes(224, 2));
  }
}

TEST(HdCapture, PictureReuseFollowsTheChangeCounter) {
  Scene sc(3);
  sc.Compose(1, 3, [&](int line) {
    // A write behind the counter's back is not seen: the index is reused
    // without hashing.  A port write raises the counter and adds a picture.
    if (line == 2) sc.ppu->vram[5] ^= 0xFFFF;
    if (line == 3) ppu_write(sc.ppu, 0x18, 0x77);
  });
  SnesHdFrame *f = sc.Frame();
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(f->lines[1].pictureIndex, 0);
  EXPECT_EQ(f->lines[2].pictureIndex, 1);
  EXPECT_EQ(f->pictureCount, 2u);
  EXPECT_EQ(f->pictures[1]->vram[5], sc.ppu->vram[5]);
}

// Which frames survive to their last line.
TEST(HdCapture, FrameLifeCycle) {
  {  // never in Mode 7: nothing
    Scene sc;
    ppu_write(sc.ppu, 0x05, 1);
    sc.Compose();
    EXPECT_EQ(sc.Frame(), nullptr);
  }
  {  // entering Mode 7 at line 100: lines 1..99 are the surface's rows
    Scene sc;
    sc.Compose(1, 224, [&](int line) { ppu_write(sc.ppu, 0x05, line < 100 ? 1 : 7); });
    SnesHdFrame *f = sc.Frame();
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->lines[98].kind, kSnesHdLineNative);
    EXPECT_EQ(memcmp(f->lines[50].nativePixels, &sc.px[50 * 256], 1024), 0);
    EXPECT_EQ(f->lines[99].kind, kSnesHdLineMode7);
  }
  {  // every Mode 7 line native-only (BG1 mosaic of size 2): dropped
    Scene sc;
    sc.ppu->regs.mosaic = 0x11;
    sc.Compose();
    EXPECT_EQ(sc.Frame(), nullptr);
  }
  {  // a line number that goes back restarts the frame there
    Scene sc;
    sc.Compose(1, 100, [&](int line) { ppu_write(sc.ppu, 0x05, line < 60 ? 1 : 7); });
    sc.Compose(50, 224);
    SnesHdFrame *f = sc.Frame();
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->lines[48].kind, kSnesHdLineNative);
    EXPECT_EQ(f->lines[49].kind, kSnesHdLineMode7);
    EXPECT_EQ(f->lines[70].kind, kSnesHdLineMode7);
  }
  {  // a changed width restarts the frame
    Scene sc;
    std::vector<uint32_t> wide((256 + 64) * 224);
    PpuBeginDrawing(sc.ppu, wide.data(), (256 + 64) * 4, kPpuRenderFast);
    for (int line = 1; line <= 224; line++) {
      sc.ppu->extraSpace = line < 20 ? 0 : 32;
      sc.ppu->surfaceLeft = sc.ppu->surfaceRight = sc.ppu->extraSpace;
      PpuDrawVisibleLine(sc.ppu, line, true, true);
    }
    SnesHdFrame *f = sc.Frame();
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->width, 320u);
    EXPECT_EQ(f->lines[18].kind, kSnesHdLineNative);
    EXPECT_EQ(f->lines[19].kind, kSnesHdLineMode7);
    EXPECT_EQ(f->lines[19].originX, -32);
  }
  {  // a surface pitch below the row width captures nothing
    Scene sc;
    sc.pitch = 255 * 4;
    sc.Compose();
    EXPECT_EQ(sc.Frame(), nullptr);
    std::vector<uint32_t> row(256 * 4);
    FramePtr f(SnesHdFrameCreate(256, 1));
    sc.ppu->pixels = row.data();
    EXPECT_FALSE(SnesHdFrameCaptureLine(f.get(), 0, sc.ppu, 1, 0, 0));
  }
}

// Which Mode 7 lines keep only their native row.
TEST(HdCapture, NativeOnlyLines) {
  struct Case {
    const char *what;
    void (*setup)(Ppu *);
    uint8_t kind;
  } cases[] = {
      {"plain", [](Ppu *) {}, kSnesHdLineMode7},
      {"mosaic size 1 without BG1", [](Ppu *p) { p->regs.mosaic = 0x02; }, kSnesHdLineMode7},
      {"BG1 mosaic of size 1", [](Ppu *p) { p->regs.mosaic = 0x01; }, kSnesHdLineMode7},
      {"BG1 mosaic of size 2", [](Ppu *p) { p->regs.mosaic = 0x11; }, kSnesHdLineNative},
      {"BG2 mosaic with EXTBG", [](Ppu *p) { p->regs.mosaic = 0x12; p->regs.setini = 0x40; },
       kSnesHdLineNative},
      {"interlace", [](Ppu *p) { p->regs.setini = 0x01; }, kSnesHdLineNative},
      {"pseudo hi-res", [](Ppu *p) { p->regs.setini = 0x08; }, kSnesHdLineNative},
      {"force blank", [](Ppu *p) { p->regs.inidisp = 0x8F; }, kSnesHdLineNative},
      {"HUD always visible", [](Ppu *p) { p->hudSplit = 0x80; }, kSnesHdLineNative},
      {"line enhancer", [](Ppu *p) { p->lineEnhancer = [](void *, Ppu *, int) {}; },
       kSnesHdLineNative},
  };
  for (const Case &c : cases) {
    Scene sc;
    c.setup(sc.ppu);
    sc.Compose(1, 1);
    FramePtr f(SnesHdFrameCreate(256, 1));
    ASSERT_TRUE(SnesHdFrameCaptureLine(f.get(), 0, sc.ppu, 1, 0, 0)) << c.what;
    EXPECT_EQ(f->lines[0].kind, c.kind) << c.what;
    EXPECT_EQ(memcmp(f->lines[0].nativePixels, sc.px.data(), 1024), 0) << c.what;
  }
  // An overlay rectangle over the line, with its surface bound.
  Scene sc;
  sc.Compose(1, 5);
  std::vector<uint32_t> overlay(256 * 224);
  sc.ppu->overlayPixels[1] = overlay.data();
  sc.ppu->overlayPitch[1] = 1024;
  sc.ppu->overlayCapture[1] = {0, 100, 4, 8, 0, 0, 0, 0};
  FramePtr f(SnesHdFrameCreate(256, 8));
  ASSERT_TRUE(SnesHdFrameCaptureLine(f.get(), 0, sc.ppu, 4, 0, 0));
  EXPECT_EQ(f->lines[0].kind, kSnesHdLineMode7);  // row 3: above the rectangle
  ASSERT_TRUE(SnesHdFrameCaptureLine(f.get(), 1, sc.ppu, 5, 0, 0));
  EXPECT_EQ(f->lines[1].kind, kSnesHdLineNative);
  ASSERT_TRUE(SnesHdFrameCaptureLine(f.get(), 2, sc.ppu, 5, 0, 1));  // rectangle 2 not counted
  EXPECT_EQ(f->lines[2].kind, kSnesHdLineMode7);
}

// The line record of one composed Mode 7 line: flags from the windows, the
// sprite plane, registers, and the fixed-point transform with its flips.
TEST(HdCapture, LineRecordContents) {
  Scene sc;
  Ppu *ppu = sc.ppu;
  ppu->regs.tm = 0x11;
  ppu->regs.ts = 0x10;
  ppu->regs.tmw = 0x01;      // BG1 windowed on the main screen
  ppu->regs.w12sel = 0x02;   // BG1: window 1
  ppu->regs.wobjsel = 0x20;  // colour window: window 1
  ppu->regs.window[0] = 100;
  ppu->regs.window[1] = 150;
  ppu->regs.cgwsel = 0x01;
  ppu->regs.cgadsub = 0x21;
  ppu->regs.fixed_color = 0x1234;
  SetSolidTile(ppu, 4, 0x0010, 3);  // sprite character 1 (name base 0)
  SetSprite(ppu, 0, 20, 9, 1, 2, 3);
  sc.SetMatrix(256, 0, 0, 256);
  WriteM7(ppu, 0x1F, 0);
  WriteM7(ppu, 0x20, 0);
  WriteM7(ppu, 0x0D, 0);
  WriteM7(ppu, 0x0E, 0);
  sc.Compose(1, 10);
  FramePtr f(SnesHdFrameCreate(256, 1));
  ASSERT_TRUE(SnesHdFrameCaptureLine(f.get(), 0, ppu, 10, 0, 0));
  const SnesHdLine &l = f->lines[0];
  ASSERT_EQ(l.kind, kSnesHdLineMode7);
  EXPECT_EQ(l.pixelFlags[99], 0x0D);
  EXPECT_EQ(l.pixelFlags[100], 0x1C);
  EXPECT_EQ(l.pixelFlags[150], 0x1C);
  EXPECT_EQ(l.pixelFlags[151], 0x0D);
  EXPECT_EQ(l.objectCodes[19], kPpuBackdropWord);
  EXPECT_EQ((l.objectCodes[20] >> 8) & 15, 6);  // a sprite of palettes 0-3
  EXPECT_EQ(l.objectCodes[20] & 0xFF, 128 + 32 + 3);
  EXPECT_EQ(l.objectColours[20], ppu->cgram[128 + 32 + 3]);
  EXPECT_EQ(l.fixedColour, 0x1234);
  EXPECT_EQ(l.brightness, 15);
  EXPECT_EQ(l.cgwsel, 0x01);
  EXPECT_EQ(l.cgadsub, 0x21);
  EXPECT_EQ(l.colourFlags, 1);
  EXPECT_EQ(memcmp(l.palette, ppu->cgram, 512), 0);
  EXPECT_EQ(l.clipLeft, 0);
  EXPECT_EQ(l.clipRight, 256);
  EXPECT_EQ(l.line, 10);

  struct Flip {
    uint8_t m7sel;
    int32_t fixed[6];
    double step[2];  // transform steps
  } flips[] = {
      {0x00, {0, 10 * 256, 256, 0, 0, 256}, {256, 0}},
      {0x01, {255 * 256, 10 * 256, -256, 0, 0, 256}, {-256, 0}},
      {0x02, {0, 245 * 256, 256, 0, 0, -256}, {256, 0}},
  };
  for (const Flip &fl : flips) {
    ppu->regs.m7sel = fl.m7sel;
    sc.SetMatrix(256, 0, 64, 256);
    FramePtr g(SnesHdFrameCreate(256, 1));
    ASSERT_TRUE(SnesHdFrameCaptureLine(g.get(), 0, ppu, 10, 0, 0));
    const SnesHdLine &m = g->lines[0];
    int32_t want[6];
    memcpy(want, fl.fixed, sizeof want);
    // C = 64 adds a quarter texel of Y per pixel (and 255 of them with the flip).
    want[3] = fl.m7sel & 1 ? -64 : 64;
    if (fl.m7sel & 1) want[1] += 255 * 64;
    for (int k = 0; k < 6; k++) EXPECT_EQ(m.affineFixed[k], want[k]) << int(fl.m7sel) << " " << k;
    ASSERT_TRUE(SnesHdFrameSeal(g.get()));
    double out[4];
    ASSERT_TRUE(SnesHdFrameTransform(g.get(), 0, 0.5, out));
    EXPECT_EQ(out[2], fl.step[0]);
    EXPECT_EQ(out[3], fl.m7sel & 1 ? -64.0 : 64.0);
  }
}

TEST(HdFrame, CreationLimits) {
  struct {
    int width, lines;
    bool ok;
  } cases[] = {{0, 1, false}, {1025, 1, false}, {1, 0, false}, {1, 513, false},
               {1, 1, true},  {1024, 512, true}};
  for (const auto &c : cases) {
    FramePtr f(SnesHdFrameCreate(c.width, c.lines));
    EXPECT_EQ(f != nullptr, c.ok) << c.width << "x" << c.lines;
    if (f) {
      EXPECT_EQ(f->sampling, 1u);
    }
  }
}

TEST(HdFrame, FiveHundredThirteenthPictureOverflowsTheFrame) {
  FramePtr f(SnesHdFrameCreate(4, 2));
  std::vector<uint16_t> vram(32768, 0);
  for (int i = 0; i < 512; i++) {
    vram[0] = static_cast<uint16_t>(i);
    ASSERT_EQ(SnesHdFrameAddPicture(f.get(), vram.data()), i);
  }
  vram[0] = 7;
  EXPECT_EQ(SnesHdFrameAddPicture(f.get(), vram.data()), 7);  // already stored
  vram[0] = 600;
  EXPECT_EQ(SnesHdFrameAddPicture(f.get(), vram.data()), -1);
  EXPECT_TRUE(f->overflow);
  EXPECT_EQ(f->pictureCount, 512u);
  SnesHdLine l = Mode7Line(1, 256, 0, 0, 256);
  EXPECT_FALSE(SnesHdFrameSetLine(f.get(), 0, &l));
  EXPECT_FALSE(SnesHdFrameSeal(f.get()));
  SnesHdView view;
  EXPECT_FALSE(SnesHdFrameView(f.get(), &view));
}

TEST(HdFrame, TilemapsAreStoredOncePerContent) {
  FramePtr f(SnesHdFrameCreate(4, 1));
  std::vector<uint8_t> bytes(64 * 32, 1);
  EXPECT_EQ(SnesHdFrameAddTilemap(f.get(), bytes.data(), 64, 32), 0);
  EXPECT_EQ(SnesHdFrameAddTilemap(f.get(), bytes.data(), 64, 32), 0);
  EXPECT_EQ(SnesHdFrameAddTilemap(f.get(), bytes.data(), 32, 64), 1);  // same bytes, other shape
  EXPECT_EQ(SnesHdFrameAddTilemap(f.get(), bytes.data(), 48, 32), -1);
  EXPECT_EQ(SnesHdFrameAddTilemap(f.get(), bytes.data(), 64, 1024), -1);
  EXPECT_EQ(SnesHdFrameAddTilemap(f.get(), nullptr, 64, 32), -1);
  for (int i = 2; i < 16; i++) {
    bytes[0] = static_cast<uint8_t>(i + 1);
    ASSERT_EQ(SnesHdFrameAddTilemap(f.get(), bytes.data(), 64, 32), i);
  }
  bytes[0] = 100;
  EXPECT_EQ(SnesHdFrameAddTilemap(f.get(), bytes.data(), 64, 32), -1);
  EXPECT_FALSE(f->overflow);
}

TEST(HdFrame, SetLineValidation) {
  FramePtr f(SnesHdFrameCreate(256, 4));
  std::vector<uint16_t> vram(32768, 0);
  ASSERT_EQ(SnesHdFrameAddPicture(f.get(), vram.data()), 0);
  struct Case {
    const char *what;
    void (*edit)(SnesHdLine &);
    bool ok;
  } cases[] = {
      {"mode 7 line", [](SnesHdLine &) {}, true},
      {"kind 0", [](SnesHdLine &l) { l.kind = 0; }, false},
      {"kind 5", [](SnesHdLine &l) { l.kind = 5; }, false},
      {"brightness 16", [](SnesHdLine &l) { l.brightness = 16; }, false},
      {"picture 1 of 1", [](SnesHdLine &l) { l.pictureIndex = 1; }, false},
      {"native line, any picture", [](SnesHdLine &l) { l.kind = 1; l.pictureIndex = 9; }, true},
      {"tilemap 1 of 0", [](SnesHdLine &l) { l.tilemapNumber = 1; }, false},
      {"term 32768", [](SnesHdLine &l) { l.m7[0] = 32768; }, true},
      {"term 32769", [](SnesHdLine &l) { l.m7[0] = 32769; }, false},
      {"NaN VOFS", [](SnesHdLine &l) { l.m7[7] = NAN; }, false},
      {"line 513", [](SnesHdLine &l) { l.line = 513; }, false},
      {"float affine", [](SnesHdLine &l) { l.kind = 3; l.affineFloat[2] = 1; }, true},
      {"float term 2e9", [](SnesHdLine &l) { l.kind = 3; l.affineFloat[0] = 2e9; }, false},
      {"float mapping far out", [](SnesHdLine &l) { l.kind = 3; l.affineFloat[6] = 2e6; }, false},
  };
  for (const Case &c : cases) {
    SnesHdLine l = Mode7Line(1, 256, 0, 0, 256);
    l.fitMask = 0x0F;
    c.edit(l);
    EXPECT_EQ(SnesHdFrameSetLine(f.get(), 0, &l), c.ok) << c.what;
    if (c.ok) {
      EXPECT_EQ(f->lines[0].fitMask, 0) << c.what;
    }
  }
  SnesHdLine l = Mode7Line(1, 256, 0, 0, 256);
  EXPECT_FALSE(SnesHdFrameSetLine(f.get(), 4, &l));
  EXPECT_FALSE(SnesHdFrameSetLine(f.get(), -1, &l));
}

// The core of a segment leaves out (length / 8) lines at each end; the
// two-point fit passes exactly through the core's first and last lines.
TEST(HdFrame, SegmentCoreAndTrim) {
  struct {
    int length, trim;
    bool fitted;
  } cases[] = {{40, 5, true}, {8, 1, true}, {4, 0, true}, {3, 0, false}};
  for (const auto &c : cases) {
    FramePtr f(SnesHdFrameCreate(8, c.length + 1));
    std::vector<uint16_t> vram(32768, 0);
    ASSERT_EQ(SnesHdFrameAddPicture(f.get(), vram.data()), 0);
    auto value = [](int i) { return 256.0 * 64 / (i + 11) * (1 + 0.002 * (i % 3 - 1)); };
    for (int i = 0; i < c.length; i++) {
      SnesHdLine l = Mode7Line(i + 1, value(i), 100, -100, value(i));
      ASSERT_TRUE(SnesHdFrameSetLine(f.get(), i, &l));
    }
    SnesHdLine tail{};
    tail.kind = kSnesHdLineNative;
    ASSERT_TRUE(SnesHdFrameSetLine(f.get(), c.length, &tail));
    ASSERT_TRUE(SnesHdFrameSeal(f.get()));
    const SnesHdLine &l = f->lines[0];
    EXPECT_EQ(l.fitMask, c.fitted ? 0x09 : 0) << c.length;
    EXPECT_EQ(f->lines[c.length].fitMask, 0);
    if (!c.fitted) continue;
    auto fitted = [&](int i) { return 1 / (l.fit[4] * (i + 1) + l.fit[0]); };
    int e = c.trim, d = c.length - c.trim;
    EXPECT_NEAR(fitted(e), value(e), 1e-9) << c.length;
    EXPECT_NEAR(fitted(d - 1), value(d - 1), 1e-9) << c.length;
    if (e > 0) {
      EXPECT_GT(std::fabs(fitted(e - 1) - value(e - 1)), 1e-6) << c.length;
    }
    EXPECT_EQ(l.fit[1], 100);  // constant terms keep their value
    EXPECT_EQ(l.fit[5], 0);
  }
}

// A term that changes sign in the core: no fits; between lines the transform
// leans toward the neighbour on the position's side.
TEST(HdFrame, SignChangeLeavesSegmentUnfittedAndInterpolates) {
  FramePtr f(SnesHdFrameCreate(8, 12));
  std::vector<uint16_t> vram(32768, 0);
  ASSERT_EQ(SnesHdFrameAddPicture(f.get(), vram.data()), 0);
  for (int i = 0; i < 12; i++) {
    SnesHdLine l = Mode7Line(i + 1, 256 + 8 * i, -30 + 6 * i, 0, 256);
    ASSERT_TRUE(SnesHdFrameSetLine(f.get(), i, &l));
  }
  ASSERT_TRUE(SnesHdFrameSeal(f.get()));
  for (int i = 0; i < 12; i++) EXPECT_EQ(f->lines[i].fitMask, 0) << i;
  double out[4];
  ASSERT_TRUE(SnesHdFrameTransform(f.get(), 5, 0.25, out));
  EXPECT_DOUBLE_EQ(out[2], 256 + 8 * 5 - 8 * 0.25);
  ASSERT_TRUE(SnesHdFrameTransform(f.get(), 5, 0.75, out));
  EXPECT_DOUBLE_EQ(out[2], 256 + 8 * 5 + 8 * 0.25);
  ASSERT_TRUE(SnesHdFrameTransform(f.get(), 0, 0.25, out));  // no line above: its own value
  EXPECT_DOUBLE_EQ(out[2], 256);
  EXPECT_FALSE(SnesHdFrameTransform(f.get(), 0, 1.0, out));
  EXPECT_FALSE(SnesHdFrameTransform(f.get(), 0, NAN, out));
  EXPECT_FALSE(SnesHdFrameTransform(f.get(), 0, -0.1, out));
  EXPECT_FALSE(SnesHdFrameTransform(f.get(), 12, 0.5, out));
}

TEST(HdFrame, SameCamera) {
  SnesHdLine a = Mode7Line(10, 256, 0, 0, 256);
  struct Case {
    const char *what;
    void (*edit)(SnesHdLine &);
    bool same;
  } cases[] = {
      {"next line", [](SnesHdLine &) {}, true},
      {"term within half", [](SnesHdLine &b) { b.m7[0] = 384; }, true},
      {"term beyond half", [](SnesHdLine &b) { b.m7[0] = 513; }, false},
      {"small term within 64", [](SnesHdLine &b) { b.m7[1] = 64; }, true},
      {"small term beyond 64", [](SnesHdLine &b) { b.m7[1] = 65; }, false},
      {"line skipped", [](SnesHdLine &b) { b.line = 12; }, false},
      {"centre moved", [](SnesHdLine &b) { b.m7[4] = 513; }, false},
      {"other flip", [](SnesHdLine &b) { b.m7sel = 1; }, false},
      {"other tag", [](SnesHdLine &b) { b.cameraTag = 1; }, false},
      {"native line", [](SnesHdLine &b) { b.kind = 1; }, false},
  };
  for (const Case &c : cases) {
    SnesHdLine b = Mode7Line(11, 256, 0, 0, 256);
    c.edit(b);
    EXPECT_EQ(hd_same_camera(&a, &b), c.same) << c.what;
  }
}

TEST(HdCapture, BindingRules) {
  PpuPtr p = MakePpu(), q = MakePpu();
  CapturePtr a(SnesHdCaptureCreate()), b(SnesHdCaptureCreate());
  EXPECT_FALSE(SnesHdCaptureBind(a.get(), p.get(), 0));
  EXPECT_FALSE(SnesHdCaptureBind(a.get(), p.get(), 241));
  ASSERT_TRUE(SnesHdCaptureBind(a.get(), p.get(), 224));
  EXPECT_EQ(p->hdCapture, a.get());
  EXPECT_FALSE(SnesHdCaptureBind(b.get(), p.get(), 224));  // one capture per Ppu
  EXPECT_FALSE(SnesHdCaptureSetSampling(a.get(), 5));
  EXPECT_TRUE(SnesHdCaptureSetSampling(a.get(), 3));

  SnesHdFrame *kept = SnesHdFrameCreate(256, 224);
  a->completed = kept;
  ASSERT_TRUE(SnesHdCaptureBind(a.get(), p.get(), 224));  // same binding keeps frames
  EXPECT_EQ(SnesHdCaptureFrame(a.get()), kept);
  ASSERT_TRUE(SnesHdCaptureBind(a.get(), q.get(), 224));  // another Ppu drops them
  EXPECT_EQ(SnesHdCaptureFrame(a.get()), nullptr);
  EXPECT_EQ(p->hdCapture, nullptr);
  EXPECT_EQ(q->hdCapture, a.get());

  a->completed = SnesHdFrameCreate(256, 224);
  ppu_reset(q.get());  // reset keeps the binding, drops the frames
  EXPECT_EQ(q->hdCapture, a.get());
  EXPECT_EQ(SnesHdCaptureFrame(a.get()), nullptr);

  a->completed = SnesHdFrameCreate(256, 224);
  ppu_free(q.release());  // freeing the Ppu detaches the capture
  EXPECT_EQ(a->ppu, nullptr);
  EXPECT_EQ(SnesHdCaptureFrame(a.get()), nullptr);
  EXPECT_TRUE(SnesHdCaptureBind(b.get(), p.get(), 100));
  EXPECT_TRUE(SnesHdCaptureBind(b.get(), nullptr, 0));
  EXPECT_EQ(p->hdCapture, nullptr);

  FramePtr f(SnesHdFrameCreate(256, 224));
  EXPECT_TRUE(PpuSetHdFrameCapture(p.get(), f.get()));
  EXPECT_EQ(p->hdFrameCapture, f.get());
  EXPECT_TRUE(PpuSetHdFrameCapture(p.get(), nullptr));
  std::vector<uint16_t> vram(32768, 0);
  SnesHdFrameAddPicture(f.get(), vram.data());
  EXPECT_FALSE(PpuSetHdFrameCapture(p.get(), f.get()));
  EXPECT_FALSE(PpuSetHdFrameCapture(nullptr, nullptr));
}
