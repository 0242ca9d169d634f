// The CPU sampler of HD frames.  Its strongest check is the PPU itself: a
// Mode 7 scene is composed and captured, and wherever a sample lands on the
// point the console samples (the pixel centre for transforms, the pixel
// corner for the fixed-point mapping), the sampler must give the composed
// pixel back, sprites, windows, colour math and brightness included.  The
// pipeline's corners the scene cannot reach (tilemaps, overlays, the native
// mask, clips, outside areas, rounding) use a one-line frame.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <vector>

#include "ppu/hd_jobs.h"
#include "ppu/ppu.h"
#include "ppu/ppu_scene.h"
#include "ppu/hd_scene.h"
#include "ppu/hd_support.h"

using namespace ppuscene;
using namespace hdtest;

namespace {

// Renders rows of the frame's raster one at a time (a whole 8x raster is
// large under the sanitizers) and hands each to `check`.
template <typename Check>
void ForRows(const SnesHdFrame *f, int scale, int firstRow, int step, Check check) {
  std::vector<uint32_t> row(f->width * scale);
  for (int r = firstRow; r < static_cast<int>(f->lineCount) * scale; r += step) {
    ASSERT_TRUE(SnesHdFrameRenderRegion(f, scale, 0, r, static_cast<int>(row.size()), 1, row.data(),
                                        static_cast<int>(row.size() * 4)));
    check(r, row);
  }
}

// How many native pixels differ from the samples taken at sub-pixel offset
// (ox, oy) of each pixel, with the first difference named.
int CountDifferences(const SnesHdFrame *f, const std::vector<uint32_t> &native, int scale, int ox, int oy,
                     std::string *first) {
  int bad = 0;
  ForRows(f, scale, oy, scale, [&](int r, const std::vector<uint32_t> &row) {
    int line = r / scale;
    for (int x = 0; x < 256; x++) {
      uint32_t want = native[line * 256 + x], got = row[x * scale + ox];
      if (want == got) continue;
      if (!bad++) {
        char text[96];
        snprintf(text, sizeof text, "x %d line %d: native %06x sampled %06x", x, line + 1, want, got);
        *first = text;
      }
    }
  });
  return bad;
}

}  // namespace

// Scale 1 is the native picture, for every rectangle; at scales 2 and 8 the
// sample at each pixel's centre is the pixel the PPU composed.  The same
// holds for the fixed-point mapping at each pixel's corner and for float
// transforms that match the registers at mid-line.
TEST(HdSample, SamplesWhereTheConsoleSamplesGiveTheComposedPicture) {
  for (const Variant &v : kVariants) {
    SCOPED_TRACE(v.name);
    CapturedScene sc(v.setup);
    const SnesHdFrame *f = sc.Frame();
    ASSERT_NE(f, nullptr);
    for (uint32_t i = 0; i < 224; i++) ASSERT_EQ(f->lines[i].kind, kSnesHdLineMode7) << i;
    for (int i = 40; i < 180; i++) ASSERT_EQ(f->lines[i].fitMask, 0) << i;

    std::vector<uint32_t> native(256 * 224);
    ASSERT_TRUE(SnesHdFrameRenderRegion(f, 1, 0, 0, 256, 224, native.data(), 1024));
    EXPECT_EQ(native, sc.px);
    std::vector<uint32_t> part(40 * 30, 0xDEADBEEF);
    ASSERT_TRUE(SnesHdFrameRenderRegion(f, 1, 200, 170, 16, 30, part.data(), 40 * 4));  // pitch of 40
    for (int y = 0; y < 30; y++) {
      for (int x = 0; x < 40; x++) {
        uint32_t want = x < 16 ? sc.px[(170 + y) * 256 + 200 + x] : 0xDEADBEEF;
        ASSERT_EQ(part[y * 40 + x], want) << x << "," << y;
      }
    }

    FramePtr fixed = Rewritten(f, kSnesHdLineFixed);
    FramePtr floating = Rewritten(f, kSnesHdLineFloat);
    struct Probe {
      const char *what;
      const SnesHdFrame *frame;
      int scale, offset;
    } probes[] = {
        {"registers at 2x, centre", f, 2, 1},        {"registers at 8x, centre", f, 8, 4},
        {"fixed-point at 2x, corner", fixed.get(), 2, 0}, {"fixed-point at 8x, corner", fixed.get(), 8, 0},
        {"float at 2x, centre", floating.get(), 2, 1}, {"float at 8x, centre", floating.get(), 8, 4},
    };
    for (const Probe &p : probes) {
      std::string first;
      EXPECT_EQ(CountDifferences(p.frame, sc.px, p.scale, p.offset, p.offset, &first), 0)
          << p.what << ": first at " << first;
    }
  }
}

// Between the console's sampling points the picture is finer than native:
// an 8x raster of the rotating plane has edges inside native pixels.
TEST(HdSample, HigherScalesAddDetailInsideNativePixels) {
  CapturedScene sc(kVariants[0].setup);
  const SnesHdFrame *f = sc.Frame();
  ASSERT_NE(f, nullptr);
  std::vector<uint32_t> rows(2048 * 8);
  ASSERT_TRUE(SnesHdFrameRenderRegion(f, 8, 0, 8 * 100, 2048, 8, rows.data(), 2048 * 4));
  int split = 0;  // native pixels whose 8x8 block is not one colour
  for (int x = 0; x < 256; x++) {
    bool one = true;
    for (int k = 0; k < 64; k++) one = one && rows[(k / 8) * 2048 + 8 * x + k % 8] == rows[8 * x];
    split += !one;
  }
  EXPECT_GT(split, 20);
}

// With supersampling m a pixel at scale s is the rounded mean of the m x m
// pixels of the raster at scale s x m; at scale 1 that is a real sample of
// the plane, not the native pixel.
TEST(HdSample, SupersamplingAveragesTheFinerRaster) {
  CapturedScene single(kVariants[0].setup, 1);
  CapturedScene doubled(kVariants[0].setup, 2);
  const SnesHdFrame *one = single.Frame();
  const SnesHdFrame *two = doubled.Frame();
  ASSERT_NE(one, nullptr);
  ASSERT_NE(two, nullptr);
  EXPECT_EQ(two->sampling, 2u);
  for (int scale : {1, 2}) {
    SCOPED_TRACE(scale);
    const int w = 256 * scale, h = 224 * scale;
    std::vector<uint32_t> coarse(w * h), fine(4 * w * h);
    ASSERT_TRUE(SnesHdFrameRenderRegion(two, scale, 0, 0, w, h, coarse.data(), w * 4));
    ASSERT_TRUE(SnesHdFrameRenderRegion(one, 2 * scale, 0, 0, 2 * w, 2 * h, fine.data(), 8 * w));
    int bad = 0, differFromNative = 0;
    for (int y = 0; y < h; y++) {
      for (int x = 0; x < w; x++) {
        uint32_t want = 0;
        for (int shift = 0; shift < 24; shift += 8) {
          uint32_t sum = 0;
          for (int k = 0; k < 4; k++) sum += (fine[(2 * y + k / 2) * 2 * w + 2 * x + k % 2] >> shift) & 255;
          want |= (sum + 2) / 4 << shift;
        }
        bad += coarse[y * w + x] != want;
        if (scale == 1) differFromNative += coarse[y * w + x] != single.px[y * 256 + x];
      }
    }
    EXPECT_EQ(bad, 0);
    if (scale == 1) {
      EXPECT_GT(differFromNative, 1000);
    }
  }
}

// Lines moved by the copy operations draw as they did in their source:
// CopyLine's shift moves the record, not the picture, and a frame assembled
// by CopyRows draws each source frame in its rows.
TEST(HdSample, CopiedLinesDrawAsInTheirSource) {
  CapturedScene a(kVariants[0].setup);
  CapturedScene b(kVariants[1].setup);
  ASSERT_NE(a.Frame(), nullptr);
  ASSERT_NE(b.Frame(), nullptr);
  const int scale = 4, shift = 37, w = 256 - shift;
  FramePtr shifted(SnesHdFrameCreate(w, 3));
  // Lines 98-100 and their neighbours share one matrix, so the three lines
  // interpolate alike with and without the neighbours.
  for (int i = 0; i < 3; i++) ASSERT_TRUE(SnesHdFrameCopyLine(shifted.get(), i, a.Frame(), 97 + i, shift));
  ASSERT_TRUE(SnesHdFrameSeal(shifted.get()));
  std::vector<uint32_t> got(w * scale * 3 * scale), want(got.size());
  ASSERT_TRUE(SnesHdFrameRenderRegion(shifted.get(), scale, 0, 0, w * scale, 3 * scale, got.data(), w * scale * 4));
  ASSERT_TRUE(SnesHdFrameRenderRegion(a.Frame(), scale, shift * scale, 97 * scale, w * scale, 3 * scale,
                                      want.data(), w * scale * 4));
  EXPECT_EQ(got, want);

  FramePtr both(SnesHdFrameCreate(256, 448));
  ASSERT_TRUE(SnesHdFrameCopyRows(both.get(), 0, a.Frame()));
  ASSERT_TRUE(SnesHdFrameCopyRows(both.get(), 224, b.Frame()));
  ASSERT_TRUE(SnesHdFrameSeal(both.get()));
  EXPECT_EQ(both->pictureCount, 1u);  // the two scenes share one VRAM image
  for (int half = 0; half < 2; half++) {
    const SnesHdFrame *src = half ? b.Frame() : a.Frame();
    std::vector<uint32_t> from(512 * 448), into(512 * 448);
    ASSERT_TRUE(SnesHdFrameRenderRegion(src, 2, 0, 0, 512, 448, from.data(), 2048));
    ASSERT_TRUE(SnesHdFrameRenderRegion(both.get(), 2, 0, 448 * half, 512, 448, into.data(), 2048));
    EXPECT_EQ(from, into) << half;
  }
}

namespace {

// A one-line frame of 4 pixels, fixed-point mapping texel = screen pixel,
// BG1 on the main screen.  The picture's map holds tile 1 everywhere except
// map column 64 (tile 3); tile 0 is colour 20, tile 1 colour 10, tile 2
// colour 0x85, tile 3 colour 30.
struct OneLine {
  std::vector<uint16_t> vram = std::vector<uint16_t>(32768, 0);
  std::unique_ptr<SnesHdLine> line = std::make_unique<SnesHdLine>();
  std::vector<uint8_t> tiles = std::vector<uint8_t>(4, 2);

  OneLine() {
    for (int i = 0; i < 128 * 128; i++) vram[i] = (i % 128 == 64) ? 3 : 1;
    const int colour[4] = {20, 10, 0x85, 30};
    for (int t = 0; t < 4; t++)
      for (int p = 0; p < 64; p++) vram[t * 64 + p] = static_cast<uint16_t>((vram[t * 64 + p] & 0xFF) | colour[t] << 8);
    memset(line.get(), 0, sizeof *line);
    SnesHdLine &l = *line;
    l.kind = kSnesHdLineFixed;
    l.affineFixed[2] = 256;
    l.affineFixed[5] = 256;
    l.clipRight = 4;
    l.brightness = 15;
    l.line = 1;
    for (int i = 0; i < 256; i++) l.palette[i] = static_cast<uint16_t>((i * 2654435761u >> 9) & 0x7FFF);
    for (int x = 0; x < 4; x++) {
      l.pixelFlags[x] = kSnesHdBg1Main;
      l.objectCodes[x] = kPpuBackdropWord;
      l.nativePixels[x] = 0xAB123456;
    }
  }
  // The sample at the centre of pixel 0 at scale 8.
  uint32_t Sample() {
    FramePtr f(SnesHdFrameCreate(4, 1));
    EXPECT_EQ(SnesHdFrameAddPicture(f.get(), vram.data()), 0);
    EXPECT_EQ(SnesHdFrameAddTilemap(f.get(), tiles.data(), 2, 2), 0);
    EXPECT_TRUE(SnesHdFrameSetLine(f.get(), 0, line.get()));
    EXPECT_TRUE(SnesHdFrameSeal(f.get()));
    uint32_t px[8 * 8];
    EXPECT_TRUE(SnesHdFrameRenderRegion(f.get(), 8, 0, 0, 8, 8, px, 32));
    SnesHdSampleCache cache{};
    EXPECT_EQ(SnesHdSample(f.get(), 8, 4, 4, nullptr, &cache), px[4 * 8 + 4]);
    EXPECT_EQ(SnesHdSample(f.get(), 8, 4, 4, nullptr, &cache), px[4 * 8 + 4]);  // from the cache
    return px[4 * 8 + 4];
  }
  uint32_t Palette(int i) const { return Rgb(line->palette[i]); }
};

}  // namespace

TEST(HdSample, PixelPipelineCases) {
  auto five = [](uint16_t c, int k) { return (c >> (5 * k)) & 31; };
  auto pack = [](int r, int g, int b) { return Rgb(Bgr(r, g, b)); };
  struct Case {
    const char *what;
    void (*edit)(OneLine &);
    std::function<uint32_t(const OneLine &)> want;
  } cases[] = {
      {"plain", [](OneLine &) {}, [](const OneLine &o) { return o.Palette(10); }},
      {"native mask keeps the native pixel at 8x", [](OneLine &o) { o.line->nativeMask[0] = 1; },
       [](const OneLine &) { return 0x123456u; }},
      {"left of the clip is black, overlay not applied",
       [](OneLine &o) {
         o.line->clipLeft = 1;
         o.line->overlayPixels[0] = 0xFFFFFFFF;
       },
       [](const OneLine &) { return 0u; }},
      {"screen x from the origin: clip at the right",
       [](OneLine &o) { o.line->originX = 4; }, [](const OneLine &) { return 0u; }},
      {"outside, not wrapped: backdrop",
       [](OneLine &o) {
         o.line->m7sel = 0x80;
         o.line->affineFixed[0] = -5 * 256;
       },
       [](const OneLine &o) { return o.Palette(0); }},
      {"outside, not wrapped, tile 0",
       [](OneLine &o) {
         o.line->m7sel = 0xC0;
         o.line->affineFixed[0] = -5 * 256;
       },
       [](const OneLine &o) { return o.Palette(20); }},
      {"outside, wrapped onto map column 64",
       [](OneLine &o) { o.line->affineFixed[0] = (1024 + 512) * 256; }, [](const OneLine &o) { return o.Palette(30); }},
      {"fixed-point steps: pixel 0 at 8x samples texel 0 + 4/8 of a step",
       [](OneLine &o) {
         o.line->affineFixed[0] = 511 * 256;
         o.line->affineFixed[2] = 2 * 256;  // the centre of pixel 0 is texel 512
       },
       [](const OneLine &o) { return o.Palette(30); }},
      {"fixed-point line step: half-way down the line",
       [](OneLine &o) {
         o.line->affineFixed[0] = 511 * 256;
         o.line->affineFixed[2] = 0;
         o.line->affineFixed[4] = 2 * 256;
       },
       [](const OneLine &o) { return o.Palette(30); }},
      {"float mapping a hair short of an integer is taken as the integer",
       [](OneLine &o) {
         o.line->kind = kSnesHdLineFloat;
         o.line->affineFloat[0] = std::nextafter(512.0, 0.0) * 256;
       },
       [](const OneLine &o) { return o.Palette(30); }},
      {"float mapping well short of an integer is not",
       [](OneLine &o) {
         o.line->kind = kSnesHdLineFloat;
         o.line->affineFloat[0] = 511.99 * 256;
       },
       [](const OneLine &o) { return o.Palette(10); }},
      {"tilemap with offset",
       [](OneLine &o) {
         o.line->tilemapNumber = 1;
         o.tiles = {1, 1, 1, 2};
         o.line->tilemapOffsetX = 8;
         o.line->tilemapOffsetY = 8 + 16;  // wraps over the 2-cell height
       },
       [](const OneLine &o) { return o.Palette(0x85); }},
      {"direct colour",
       [](OneLine &o) { o.line->colourFlags = 1; },
       [pack](const OneLine &) { return pack((10 & 7) << 2, (10 & 56) >> 1, (10 & 192) >> 3); }},
      {"extended background in front of a low sprite",
       [](OneLine &o) {
         o.tiles = {2, 2, 2, 2};
         o.line->tilemapNumber = 1;
         o.line->colourFlags = 2;
         o.line->pixelFlags[0] = kSnesHdBg2Main | kSnesHdObjMain;
         o.line->objectCodes[0] = 0x8644;  // below rank 9
         o.line->objectColours[0] = 0x7FFF;
       },
       [](const OneLine &o) { return o.Palette(5); }},
      {"sprite in front of the plane uses its own colour",
       [](OneLine &o) {
         o.line->pixelFlags[0] |= kSnesHdObjMain;
         o.line->objectCodes[0] = 0x6644;
         o.line->objectColours[0] = Bgr(1, 2, 3);
       },
       [pack](const OneLine &) { return pack(1, 2, 3); }},
      {"subtracting a brighter colour stops at 0",
       [](OneLine &o) {
         o.line->cgadsub = 0x81;
         o.line->fixedColour = 0x7FFF;
       },
       [](const OneLine &) { return 0u; }},
      {"added and halved",
       [](OneLine &o) {
         o.line->cgadsub = 0x41;
         o.line->fixedColour = Bgr(31, 0, 7);
       },
       [=](const OneLine &o) {
         uint16_t c = o.line->palette[10];
         return pack((five(c, 0) + 31) / 2, five(c, 1) / 2, (five(c, 2) + 7) / 2);
       }},
      {"clipped: no halving",
       [](OneLine &o) {
         o.line->cgwsel = 0xC0;
         o.line->cgadsub = 0x41;
         o.line->fixedColour = Bgr(20, 20, 20);
       },
       [pack](const OneLine &) { return pack(20, 20, 20); }},
      {"sub screen transparent: fixed colour, not halved",
       [](OneLine &o) {
         o.line->cgwsel = 0x02;
         o.line->cgadsub = 0x41;
         o.line->fixedColour = Bgr(1, 1, 1);
       },
       [=](const OneLine &o) {
         uint16_t c = o.line->palette[10];
         return pack(std::min(five(c, 0) + 1, 31), std::min(five(c, 1) + 1, 31), std::min(five(c, 2) + 1, 31));
       }},
      {"math prevented inside the colour window",
       [](OneLine &o) {
         o.line->cgwsel = 0x20;
         o.line->pixelFlags[0] |= kSnesHdColourWindow;
         o.line->cgadsub = 0x81;
         o.line->fixedColour = 0x7FFF;
       },
       [](const OneLine &o) { return o.Palette(10); }},
      {"brightness 0 is black", [](OneLine &o) { o.line->brightness = 0; }, [](const OneLine &) { return 0u; }},
      {"brightness 15 gives 255 for 31",
       [](OneLine &o) { o.line->palette[10] = Bgr(31, 31, 0); },
       [](const OneLine &) { return 0xFFFF00u; }},
      {"brightness 7",
       [](OneLine &o) {
         o.line->brightness = 7;
         o.line->palette[10] = Bgr(31, 16, 1);
       },
       [](const OneLine &) {
         auto e = [](int c) { int l = (2 * c * 7 + 15) / 30; return uint32_t(l << 3 | l >> 2); };
         return e(31) << 16 | e(16) << 8 | e(1);
       }},
      {"premultiplied overlay",
       [](OneLine &o) {
         o.line->palette[10] = Bgr(31, 0, 16);
         o.line->overlayPixels[0] = 0x80402010;
       },
       [](const OneLine &) {
         auto b = [](uint32_t d, uint32_t s) { return std::min(255u, (d * 127 + s * 255 + 127) / 255); };
         return b(255, 0x40) << 16 | b(0, 0x20) << 8 | b(0x84, 0x10);
       }},
  };
  for (const Case &c : cases) {
    OneLine o;
    c.edit(o);
    EXPECT_EQ(o.Sample(), c.want(o)) << c.what;
  }
}

TEST(HdSample, RefusedRegions) {
  CapturedScene sc(kVariants[0].setup);
  const SnesHdFrame *f = sc.Frame();
  ASSERT_NE(f, nullptr);
  FramePtr open(SnesHdFrameCreate(4, 1));
  std::vector<uint32_t> px(64 * 64, 0x77);
  struct Case {
    const char *what;
    const SnesHdFrame *frame;
    int scale, x, y, w, h;
    uint32_t *pixels;
    int pitch;
  } cases[] = {
      {"no frame", nullptr, 2, 0, 0, 4, 4, px.data(), 256},
      {"open frame", open.get(), 2, 0, 0, 4, 4, px.data(), 256},
      {"scale 0", f, 0, 0, 0, 4, 4, px.data(), 256},
      {"scale 65", f, 65, 0, 0, 4, 4, px.data(), 256},
      {"empty", f, 2, 0, 0, 0, 4, px.data(), 256},
      {"negative x", f, 2, -1, 0, 4, 4, px.data(), 256},
      {"past the right edge", f, 2, 509, 0, 4, 4, px.data(), 256},
      {"past the last line", f, 2, 0, 445, 4, 4, px.data(), 256},
      {"pitch below the width", f, 2, 0, 0, 64, 4, px.data(), 252},
      {"no pixels", f, 2, 0, 0, 4, 4, nullptr, 256},
  };
  for (const Case &c : cases) {
    EXPECT_FALSE(SnesHdFrameRenderRegion(c.frame, c.scale, c.x, c.y, c.w, c.h, c.pixels, c.pitch)) << c.what;
  }
  for (uint32_t v : px) ASSERT_EQ(v, 0x77u);
  EXPECT_TRUE(SnesHdFrameRenderRegion(f, 2, 508, 444, 4, 4, px.data(), 256));  // the last corner
  EXPECT_EQ(SnesHdSample(f, 2, 512, 0, nullptr, nullptr), 0u);
  // A caller's transform past any texel lands outside the map, as texel -1
  // does.
  const double outside[4] = {-256, -256, 0, 0};
  const double bad[][4] = {{NAN, NAN, 0, 0}, {-1e300, -1e300, 0, 0}, {-INFINITY, -INFINITY, 0, 0}};
  for (const auto &t : bad) EXPECT_EQ(SnesHdSample(f, 2, 301, 201, t, nullptr), SnesHdSample(f, 2, 301, 201, outside, nullptr));
  EXPECT_EQ(SnesHdSample(f, 0, 0, 0, nullptr, nullptr), 0u);
}
