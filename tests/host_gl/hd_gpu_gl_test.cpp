// The GPU Mode 7 renderer on a real GL context (a private Xvfb with Mesa's
// software driver): its programs' pixel rules read back from the target,
// the caches' upload accounting, refusals, the failure latch and the
// caller's GL state.  Frames are small: the software driver is slow.
#include <gtest/gtest.h>

#include <SDL.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <cstdio>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "host/config.h"
#include "host/hd_admit.h"
#include "host/hd_gpu.h"
#include "host/hd_gpu_local.h"
#include "host/host_gl_local.h"
#include "host/host_local.h"
#include "ppu/hd_jobs.h"
#include "ppu/hd_scene.h"
#include "../host/gl_session.h"

namespace {

constexpr int kWinW = 512, kWinH = 448;  // twice the native size

// 8-bit channels of a BGR555 colour at brightness 15.
uint32_t Rgb(uint16_t c) {
  auto widen = [](uint32_t q) { return (q << 3) | (q >> 2); };
  return widen(c & 31) << 16 | widen((c >> 5) & 31) << 8 | widen((c >> 10) & 31);
}

// A picture whose tilemap puts tile (tx & 3) + 1 at every cell and whose
// tile t paints colour index 16 x t + (pixel x): every texel column of a
// tile has its own colour index.
std::vector<uint16_t> StripedPicture() {
  std::vector<uint16_t> vram(32768, 0);
  for (int ty = 0; ty < 128; ty++)
    for (int tx = 0; tx < 128; tx++) vram[ty * 128 + tx] = uint16_t((tx & 3) + 1);
  for (int p = 0; p < 64; p++) vram[p] |= uint16_t((0x70 + (p & 7)) << 8);  // tile 0
  for (int t = 1; t <= 4; t++)
    for (int p = 0; p < 64; p++) vram[t * 64 + p] |= uint16_t((16 * t + (p & 7)) << 8);
  return vram;
}

// The colour index the striped picture shows at texel column tx.
int StripedIndex(int tx) { return 16 * (((tx >> 3) & 3) + 1) + (tx & 7); }

// Palette entry i: a distinct BGR555 colour.
uint16_t PaletteColour(int i) { return uint16_t((i * 0x1357 + 0x0421) & 0x7FFF); }

// A register-terms Mode 7 line over the whole width: `step` 1/256 texels per
// screen pixel across, nothing down.
std::unique_ptr<SnesHdLine> PlaneLine(int width, int32_t step) {
  auto l = std::make_unique<SnesHdLine>();
  memset(l.get(), 0, sizeof(SnesHdLine));
  l->kind = kSnesHdLineFixed;
  l->brightness = 15;
  l->clipLeft = 0;
  l->clipRight = int16_t(width);
  l->affineFixed[2] = step;
  for (int i = 0; i < 256; i++) l->palette[i] = PaletteColour(i);
  for (int x = 0; x < width; x++) {
    l->pixelFlags[x] = kSnesHdBg1Main;
    l->nativePixels[x] = 0x00ABCDEFu;
  }
  return l;
}

using hdtest::FramePtr;

// A sealed frame of `lines` copies of `line` on one picture.
FramePtr MakeFrame(const SnesHdLine &line, int width, int lines, int sampling = 1,
                   const std::vector<uint16_t> &vram = StripedPicture()) {
  FramePtr f(SnesHdFrameCreate(width, lines));
  EXPECT_TRUE(f);
  if (!f) return f;
  EXPECT_TRUE(SnesHdFrameSetSampling(f.get(), sampling));
  EXPECT_EQ(SnesHdFrameAddPicture(f.get(), vram.data()), 0);
  for (int y = 0; y < lines; y++) EXPECT_TRUE(SnesHdFrameSetLine(f.get(), y, &line));
  EXPECT_TRUE(SnesHdFrameSeal(f.get()));
  return f;
}

class HdGpuGl : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string xvfb;
    if (!skvtest::XvfbDisplay::Installed(&xvfb)) GTEST_SKIP() << "Xvfb is not installed";
    unsetenv("DIDEDIRORO_HD_NO_FP64");
    std::string error;
    ASSERT_TRUE(gl_.Open(kWinW, kWinH, &error)) << error;
  }
  void TearDown() override {
    SnesHdGpuDestroy(gpu_);
    gpu_ = nullptr;
    unsetenv("DIDEDIRORO_HD_NO_FP64");
    gl_.Close();
    ConfigResetForTests();
  }

  // A new renderer in place of the old; its creation output in create_err_.
  SnesHdGpu *Create() {
    SnesHdGpuDestroy(gpu_);
    testing::internal::CaptureStderr();
    gpu_ = SnesHdGpuCreate();
    create_err_ = testing::internal::GetCapturedStderr();
    return gpu_;
  }

  // Renders in full-target mode; false when refused.  stderr in err_.
  bool Render(const SnesHdFrame *frame, int scale, SnesHdGpuOutput *out, const uint32_t *overlay = nullptr,
              int overlay_pitch = 0) {
    testing::internal::CaptureStderr();
    bool ok = SnesHdGpuRender(gpu_, frame, scale, 64, 64, false, kSnesHdBudgetBytes, nullptr, 0, overlay,
                              overlay_pitch, out);
    err_ = testing::internal::GetCapturedStderr();
    return ok;
  }

  // The target as 0x00RRGGBB, first row = line 0.
  static std::vector<uint32_t> Read(const SnesHdGpuOutput &out) {
    GLuint fb = 0;
    gl::GenFramebuffers(1, &fb);
    gl::BindFramebuffer(GL_READ_FRAMEBUFFER, fb);
    gl::FramebufferTexture2D(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, out.texture, 0);
    std::vector<uint8_t> raw(size_t(out.width) * out.height * 4);
    gl::PixelStorei(GL_PACK_ALIGNMENT, 1);
    gl::ReadPixels(0, 0, GLsizei(out.width), GLsizei(out.height), GL_RGBA, GL_UNSIGNED_BYTE, raw.data());
    gl::BindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    gl::DeleteFramebuffers(1, &fb);
    std::vector<uint32_t> px(size_t(out.width) * out.height);
    for (size_t i = 0; i < px.size(); i++)
      px[i] = uint32_t(raw[i * 4]) << 16 | uint32_t(raw[i * 4 + 1]) << 8 | raw[i * 4 + 2];
    return px;
  }

  skvtest::GlPresenterWindow gl_;
  SnesHdGpu *gpu_ = nullptr;
  std::string create_err_, err_;
};

TEST_F(HdGpuGl, CreationNamesTheAffineModeTheEnvironmentAllows) {
  struct Case {
    const char *env;  // null: unset
    const char *mode;
    bool exact;
  } cases[] = {
      {nullptr, "affine double\n", true},
      {"", "affine double\n", true},
      {"0", "affine double\n", true},
      {"1", "affine single + CPU plane\n", false},
      {"yes", "affine single + CPU plane\n", false},
  };
  for (const Case &c : cases) {
    if (c.env) setenv("DIDEDIRORO_HD_NO_FP64", c.env, 1);
    else unsetenv("DIDEDIRORO_HD_NO_FP64");
    ASSERT_NE(Create(), nullptr) << create_err_;
    EXPECT_EQ(create_err_.rfind("SNES HD GPU available: ", 0), 0u) << create_err_;
    EXPECT_NE(create_err_.find(", max texture"), std::string::npos) << create_err_;
    EXPECT_NE(create_err_.find(", source layers256, "), std::string::npos) << create_err_;
    EXPECT_TRUE(create_err_.size() > strlen(c.mode) &&
                create_err_.compare(create_err_.size() - strlen(c.mode), std::string::npos, c.mode) == 0)
        << (c.env ? c.env : "(unset)") << ": " << create_err_;
    EXPECT_TRUE(SnesHdGpuSupportsAffine(gpu_));
    EXPECT_EQ(SnesHdGpuAffineExact(gpu_), c.exact);
    SnesHdGpuStats stats = {};
    ASSERT_TRUE(SnesHdGpuReadStats(gpu_, false, &stats));
    EXPECT_EQ(stats.resident_bytes, uint64_t(256 + 128) * 65536);
    EXPECT_EQ(gl::GetError(), GLenum(GL_NO_ERROR));
  }
}

// Scale 2 with two texels per screen pixel: each native pixel becomes two
// output pixels showing the two texels under it.
TEST_F(HdGpuGl, RegisterFrameShowsTheFinerTexelsAndLogsOnlyOnChange) {
  ASSERT_NE(Create(), nullptr) << create_err_;
  const int w = 16, lines = 4;
  FramePtr frame = MakeFrame(*PlaneLine(w, 512), w, lines);
  SnesHdGpuOutput out = {};
  ASSERT_TRUE(Render(frame.get(), 2, &out)) << err_;
  EXPECT_EQ(err_, "[snes-hd] mode=full-target requested=2x raster=32x8 target=32x8 bytes=1024\n");
  ASSERT_EQ(out.width, 32u);
  ASSERT_EQ(out.height, 8u);
  EXPECT_EQ(out.visible_samples, 0);
  std::vector<uint32_t> px = Read(out);
  for (int y = 0; y < 8; y++)
    for (int x = 0; x < 32; x++)
      ASSERT_EQ(px[y * 32 + x], Rgb(PaletteColour(StripedIndex(x)))) << "at " << x << "," << y;

  ASSERT_TRUE(Render(frame.get(), 2, &out));
  EXPECT_EQ(err_, "") << "same settings: no new line";
  ASSERT_TRUE(Render(frame.get(), 1, &out));
  EXPECT_EQ(err_, "[snes-hd] mode=full-target requested=1x raster=16x4 target=16x4 bytes=256\n");
  // At scale 1 the program shows the native picture.
  px = Read(out);
  EXPECT_EQ(px[5], 0xABCDEFu);
  EXPECT_EQ(gl::GetError(), GLenum(GL_NO_ERROR));
}

// The per-pixel rules, each on a one-line frame at scale 2.
TEST_F(HdGpuGl, ProgramRulesForNativeFlagOutsideAreaColourMathAndBrightness) {
  ASSERT_NE(Create(), nullptr) << create_err_;
  const int w = 8;
  const uint16_t backdrop = PaletteColour(0);
  const uint16_t plane = PaletteColour(StripedIndex(0));
  struct Case {
    const char *name;
    std::function<void(SnesHdLine &)> set;
    uint32_t expected;  // output pixel (0, 0)
  } cases[] = {
      {"plain", [](SnesHdLine &) {}, Rgb(plane)},
      {"native flag keeps the native pixel at scale 8",
       [](SnesHdLine &l) { l.nativeMask[0] = 1; }, 0xABCDEFu},
      // The plane starts at texel x = -16: outside the map.
      {"outside, bit 7 without bit 6: backdrop",
       [](SnesHdLine &l) { l.affineFixed[0] = -16 * 256; l.m7sel = 0x80; }, Rgb(backdrop)},
      {"outside, bits 7 and 6: tile 0",
       [](SnesHdLine &l) { l.affineFixed[0] = -16 * 256; l.m7sel = 0xC0; }, Rgb(PaletteColour(0x70))},
      {"outside without bit 7 wraps",
       [](SnesHdLine &l) { l.affineFixed[0] = -1024 * 256; }, Rgb(plane)},
      {"clip range", [](SnesHdLine &l) { l.clipLeft = 1; }, 0},
      {"brightness 0", [](SnesHdLine &l) { l.brightness = 0; }, 0},
      {"brightness 15 maps 31 to 255",
       [](SnesHdLine &l) { for (auto &c : l.palette) c = 0x7FFF; }, 0xFFFFFFu},
      {"subtract a brighter fixed colour clamps at 0",
       [](SnesHdLine &l) { for (auto &c : l.palette) c = 0x4210; l.fixedColour = 0x7FFF; l.cgadsub = 0x81; }, 0},
      {"subtract a brighter sub-screen object clamps at 0",
       [](SnesHdLine &l) { for (auto &c : l.palette) c = 0x4210; l.pixelFlags[0] = kSnesHdBg1Main | kSnesHdObjSub;
                           l.objectCodes[0] = 0x6401; l.objectColours[0] = 0x7FFF; l.cgwsel = 0x02;
                           l.cgadsub = 0x81; }, 0},
      {"add a sub-screen object with half",
       [](SnesHdLine &l) { for (auto &c : l.palette) c = 0x0008; l.pixelFlags[0] = kSnesHdBg1Main | kSnesHdObjSub;
                           l.objectCodes[0] = 0x6401; l.objectColours[0] = 0x0004; l.cgwsel = 0x02;
                           l.cgadsub = 0x41; }, Rgb(0x0006)},
      {"add with half",
       [](SnesHdLine &l) { for (auto &c : l.palette) c = 0x0008; l.fixedColour = 0x0004; l.cgadsub = 0x41; },
       Rgb(0x0006)},
      {"clip to black inside: no halving of the fixed colour",
       [](SnesHdLine &l) { l.fixedColour = 0x0008; l.cgadsub = 0x41; l.cgwsel = 0xC0; }, Rgb(0x0008)},
      {"math prevented everywhere: no halving",
       [](SnesHdLine &l) { for (auto &c : l.palette) c = 0x0008; l.fixedColour = 0x0004; l.cgadsub = 0x41;
                           l.cgwsel = 0x30; }, Rgb(0x0008)},
      {"sub screen transparent: fixed colour, not halved",
       [](SnesHdLine &l) { for (auto &c : l.palette) c = 0x0008; l.fixedColour = 0x0004; l.cgadsub = 0x41;
                           l.cgwsel = 0x02; }, Rgb(0x000C)},
      {"object in front of the plane",
       [](SnesHdLine &l) { l.pixelFlags[0] |= kSnesHdObjMain; l.objectCodes[0] = 0x6401; l.objectColours[0] = 0x03E0; },
       Rgb(0x03E0)},
      {"object behind the plane",
       [](SnesHdLine &l) { l.pixelFlags[0] |= kSnesHdObjMain; l.objectCodes[0] = 0x4401; l.objectColours[0] = 0x03E0; },
       Rgb(plane)},
      // The second layer takes the low seven bits of the same index, ranked
      // 1 (or 9 with bit 7): an object of rank 2 is in front of it, rank 0 behind.
      {"second layer in front of a rank-0 object",
       [](SnesHdLine &l) { l.colourFlags = 2; l.pixelFlags[0] = kSnesHdBg2Main | kSnesHdObjMain;
                           l.objectCodes[0] = 0x0401; l.objectColours[0] = 0x03E0; }, Rgb(plane)},
      {"rank-2 object in front of the second layer",
       [](SnesHdLine &l) { l.colourFlags = 2; l.pixelFlags[0] = kSnesHdBg2Main | kSnesHdObjMain;
                           l.objectCodes[0] = 0x2401; l.objectColours[0] = 0x03E0; }, Rgb(0x03E0)},
      {"second layer without its flag: backdrop",
       [](SnesHdLine &l) { l.pixelFlags[0] = kSnesHdBg2Main; }, Rgb(backdrop)},
      {"direct colour",
       [](SnesHdLine &l) { l.colourFlags = 1; },
       Rgb(uint16_t(((StripedIndex(0) & 7) << 2) | ((StripedIndex(0) & 56) << 4) | ((StripedIndex(0) & 192) << 7)))},
  };
  for (const Case &c : cases) {
    auto line = PlaneLine(w, 256);
    c.set(*line);
    FramePtr frame = MakeFrame(*line, w, 1);
    SnesHdGpuOutput out = {};
    int scale = std::string(c.name).find("scale 8") != std::string::npos ? 8 : 2;
    ASSERT_TRUE(Render(frame.get(), scale, &out)) << c.name << ": " << err_;
    std::vector<uint32_t> px = Read(out);
    EXPECT_EQ(px[0], c.expected) << c.name << std::hex << " got " << px[0];
  }
  EXPECT_EQ(gl::GetError(), GLenum(GL_NO_ERROR));
}

// An overlay pixel is blended over HD pixels, premultiplied.
TEST_F(HdGpuGl, OverlayBlendsOverTheHdPixel) {
  ASSERT_NE(Create(), nullptr) << create_err_;
  const int w = 4;
  auto line = PlaneLine(w, 256);
  for (auto &c : line->palette) c = 0x7FFF;
  FramePtr frame = MakeFrame(*line, w, 1);
  std::vector<uint32_t> overlay(w, 0);
  overlay[1] = 0x80400000u;  // alpha 128, red 64 premultiplied
  SnesHdGpuOutput out = {};
  ASSERT_TRUE(Render(frame.get(), 2, &out, overlay.data(), w * 4)) << err_;
  std::vector<uint32_t> px = Read(out);
  uint32_t r = (255 * 127 + 64 * 255 + 127) / 255, g = (255 * 127 + 127) / 255;
  EXPECT_EQ(px[2], r << 16 | g << 8 | g);
  EXPECT_EQ(px[0], 0xFFFFFFu);
}

// An origin for which (origin + 2 x step) / 256 is 512 in decimals but
// 511.99999999999994 or so in doubles.
double SnapOrigin(double step) {
  double base = std::nextafter(131072.0, 0.0) - 2 * step;
  for (int k = -8; k <= 8; k++) {
    double o = base + k * std::ldexp(1.0, -35);
    double v = (o + 2 * step) / 256;
    if (v < 512 && v > 511.9999999) return o;
  }
  return 0;
}

// Kind-3 lines: a coordinate that should be an integer is taken as one, in
// both precisions and with and without the coordinate plane.
TEST_F(HdGpuGl, AffineCoordinateThatShouldBeAnIntegerIsTakenAsOne) {
  struct Case {
    const char *env;
    double step;  // 25.6: the coordinate plane serves; 70000.1: too steep for it
  } cases[] = {{"0", 25.6}, {"0", 70000.1}, {"1", 25.6}};
  const int w = 8;
  for (const Case &c : cases) {
    setenv("DIDEDIRORO_HD_NO_FP64", c.env, 1);
    ASSERT_NE(Create(), nullptr) << create_err_;
    double o = SnapOrigin(c.step);
    ASSERT_NE(o, 0.0);
    auto line = PlaneLine(w, 0);
    line->kind = kSnesHdLineFloat;
    line->affineFloat[0] = o;
    line->affineFloat[2] = c.step;
    FramePtr frame = MakeFrame(*line, w, 2);
    SnesHdGpuOutput out = {};
    ASSERT_TRUE(Render(frame.get(), 2, &out)) << err_;
    std::vector<uint32_t> px = Read(out);
    std::string label = std::string(c.env) + " step " + std::to_string(c.step);
    EXPECT_EQ(px[4], Rgb(PaletteColour(StripedIndex(512)))) << label;
    EXPECT_EQ(px[2 * w + 4], Rgb(PaletteColour(StripedIndex(512)))) << label << ", second row";
    // Column 0 lies well inside texel 511 (or far left of it, steep).
    int t0 = int(std::floor(o / 256));
    EXPECT_EQ(px[0], Rgb(PaletteColour(StripedIndex(t0 & 1023)))) << label;
    EXPECT_EQ(gl::GetError(), GLenum(GL_NO_ERROR));
  }
}

// Kind-4 lines take their terms from the Mode 7 registers per output row:
// with two texels per pixel, output pixel f at scale 2 samples
// texel f - 1 (the transform maps the left edge of each screen pixel).
TEST_F(HdGpuGl, Mode7RegisterLinesSampleEachOutputPixelsTexel) {
  const int w = 8;
  for (const char *env : {"0", "1"}) {
    setenv("DIDEDIRORO_HD_NO_FP64", env, 1);
    ASSERT_NE(Create(), nullptr) << create_err_;
    auto line = PlaneLine(w, 0);
    line->kind = kSnesHdLineMode7;
    line->m7[0] = 512;  // A
    line->line = 10;
    FramePtr frame = MakeFrame(*line, w, 1);
    SnesHdGpuOutput out = {};
    ASSERT_TRUE(Render(frame.get(), 2, &out)) << err_;
    std::vector<uint32_t> px = Read(out);
    for (int f = 0; f < 2 * w; f++)
      ASSERT_EQ(px[f], Rgb(PaletteColour(StripedIndex((f - 1) & 1023)))) << env << " at " << f;
  }
}

// Supersampling 2 at scale 2 averages the 2 x 2 samples of the scale-4
// picture, rounded half up.
TEST_F(HdGpuGl, SupersamplingResolvesToTheRoundedMeanOfTheFinerPicture) {
  ASSERT_NE(Create(), nullptr) << create_err_;
  const int w = 8, lines = 2;
  auto line = PlaneLine(w, 160);  // 0.625 texels per pixel: sample blocks straddle texel edges
  FramePtr fine = MakeFrame(*line, w, lines, 1);
  FramePtr smooth = MakeFrame(*line, w, lines, 2);
  SnesHdGpuOutput out = {};
  ASSERT_TRUE(Render(fine.get(), 4, &out)) << err_;
  ASSERT_EQ(out.width, uint32_t(4 * w));
  std::vector<uint32_t> big = Read(out);
  ASSERT_TRUE(Render(smooth.get(), 2, &out)) << err_;
  ASSERT_EQ(out.width, uint32_t(2 * w));
  ASSERT_EQ(out.height, uint32_t(2 * lines));
  std::vector<uint32_t> px = Read(out);
  int blended = 0;
  for (int y = 0; y < 2 * lines; y++)
    for (int x = 0; x < 2 * w; x++) {
      uint32_t expected = 0;
      for (int shift = 0; shift < 24; shift += 8) {
        uint32_t total = 0;
        for (int j = 0; j < 2; j++)
          for (int i = 0; i < 2; i++) total += (big[(2 * y + j) * 4 * w + 2 * x + i] >> shift) & 255;
        expected |= ((total + 2) / 4) << shift;
      }
      blended += expected != big[2 * y * 4 * w + 2 * x];
      ASSERT_EQ(px[y * 2 * w + x], expected) << x << "," << y;
    }
  EXPECT_GT(blended, 0) << "the fixture must straddle texel edges";
  SnesHdGpuStats stats = {};
  ASSERT_TRUE(SnesHdGpuReadStats(gpu_, true, &stats));
  EXPECT_EQ(stats.raster_width, uint32_t(2 * w));
  EXPECT_EQ(stats.target_width, uint32_t(2 * w));
  EXPECT_EQ(stats.target_bytes, uint64_t(4 * w * 4 * lines * 4 + 2 * w * 2 * lines * 4));
}

// Supersample 4 in a 1920 x 1080 view of a 256-wide frame needs
// 158,768,640 bytes: halved once to 960 x 540.
TEST_F(HdGpuGl, VisibleSamplesTargetIsHalvedUntilTheBudgetHolds) {
  ASSERT_NE(Create(), nullptr) << create_err_;
  auto line = PlaneLine(256, 256);
  line->kind = kSnesHdLineNative;
  FramePtr frame = MakeFrame(*line, 256, 2, 4);
  SnesHdGpuOutput out = {};
  testing::internal::CaptureStderr();
  ASSERT_TRUE(SnesHdGpuRender(gpu_, frame.get(), 4, 1920, 1080, true, kSnesHdBudgetBytes, nullptr, 0, nullptr, 0, &out));
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(out.width, 960u);
  EXPECT_EQ(out.height, 540u);
  EXPECT_EQ(out.visible_samples, 1);
  EXPECT_EQ(err, "[snes-hd] mode=visible-samples requested=4x raster=1024x8 target=960x540 bytes=2073600\n");
  // Refused: no view size, a side past the device limit, a view over the budget.
  EXPECT_FALSE(SnesHdGpuRender(gpu_, frame.get(), 4, 0, 1080, true, kSnesHdBudgetBytes, nullptr, 0, nullptr, 0, &out));
  EXPECT_FALSE(SnesHdGpuRender(gpu_, frame.get(), 4, 1 << 20, 8, true, kSnesHdBudgetBytes, nullptr, 0, nullptr, 0,
                               &out));
  EXPECT_FALSE(SnesHdGpuRender(gpu_, frame.get(), 4, 1920, 1080, true, 1920 * 1080 * 4, nullptr, 0, nullptr, 0,
                               &out));
  EXPECT_EQ(gl::GetError(), GLenum(GL_NO_ERROR));
}

// Pictures and tilemaps are uploaded when their content is new to the
// cache, found by key and confirmed byte for byte.
TEST_F(HdGpuGl, CachesUploadOnlyNewPicturesAndTilemaps) {
  ASSERT_NE(Create(), nullptr) << create_err_;
  const int w = 8, lines = 2, scale = 2;
  const uint64_t planes = uint64_t(lines) * 608 + uint64_t(w) * lines * 16 + uint64_t(lines) * scale * 32;
  std::vector<uint8_t> map(32 * 16, 3);
  auto build = [&](const std::vector<uint16_t> &vram) {
    auto line = PlaneLine(w, 256);
    line->tilemapNumber = 1;
    FramePtr f(SnesHdFrameCreate(w, lines));
    EXPECT_EQ(SnesHdFrameAddPicture(f.get(), vram.data()), 0);
    EXPECT_EQ(SnesHdFrameAddTilemap(f.get(), map.data(), 32, 16), 0);
    for (int y = 0; y < lines; y++) EXPECT_TRUE(SnesHdFrameSetLine(f.get(), y, line.get()));
    EXPECT_TRUE(SnesHdFrameSeal(f.get()));
    return f;
  };
  std::vector<uint16_t> vram = StripedPicture();
  FramePtr first = build(vram), again = build(vram);
  SnesHdGpuOutput out = {};
  SnesHdGpuStats stats = {};
  ASSERT_TRUE(Render(first.get(), scale, &out)) << err_;
  ASSERT_TRUE(SnesHdGpuReadStats(gpu_, false, &stats));
  EXPECT_EQ(stats.bytes_uploaded, planes + 65536 + 32 * 16);
  // The tilemap (all tile 3) decides the picture shown.
  EXPECT_EQ(Read(out)[0], Rgb(PaletteColour(16 * 3)));

  ASSERT_TRUE(Render(again.get(), scale, &out)) << err_;
  ASSERT_TRUE(SnesHdGpuReadStats(gpu_, true, &stats));
  EXPECT_EQ(stats.bytes_uploaded, planes) << "same pictures: none uploaded";
  EXPECT_EQ(stats.frames_drawn, 2u);
  if (stats.timing_available) EXPECT_EQ(stats.measured_frame, 2u);

  // Same key, different bytes: the byte comparison catches it.
  std::vector<uint16_t> changed = vram;
  changed[64] ^= 0x0100;
  FramePtr forged = build(changed);
  forged->pictures[0]->hash = first->pictures[0]->hash;
  ASSERT_TRUE(Render(forged.get(), scale, &out)) << err_;
  ASSERT_TRUE(SnesHdGpuReadStats(gpu_, false, &stats));
  EXPECT_EQ(stats.bytes_uploaded, planes + 65536);

  SnesHdGpuReset(gpu_);
  ASSERT_TRUE(Render(forged.get(), scale, &out)) << err_;
  ASSERT_TRUE(SnesHdGpuReadStats(gpu_, false, &stats));
  EXPECT_EQ(stats.bytes_uploaded, planes + 65536 + 32 * 16) << "after a reset everything again";
  EXPECT_EQ(gl::GetError(), GLenum(GL_NO_ERROR));
}

// Refusals: false, nothing printed, no GL error left, and the next good
// frame still draws.
TEST_F(HdGpuGl, RefusalsPrintNothingAndLeaveTheRendererUsable) {
  ASSERT_NE(Create(), nullptr) << create_err_;
  const int w = 8;
  FramePtr good = MakeFrame(*PlaneLine(w, 256), w, 2);
  FramePtr open(SnesHdFrameCreate(w, 2));  // never sealed
  std::vector<uint32_t> rows(size_t(w) * 2, 0);
  struct Case {
    const char *name;
    const SnesHdFrame *frame;
    int scale;
    int native_pitch, overlay_pitch;  // -1: no buffer
    bool with_out;
  } cases[] = {
      {"unsealed frame", open.get(), 2, -1, -1, true},
      {"no frame", nullptr, 2, -1, -1, true},
      {"scale 0", good.get(), 0, -1, -1, true},
      {"scale 65", good.get(), 65, -1, -1, true},
      {"native pitch short", good.get(), 2, w * 4 - 4, -1, true},
      {"overlay pitch short", good.get(), 2, -1, w * 4 - 4, true},
      {"no output", good.get(), 2, -1, -1, false},
  };
  for (const Case &c : cases) {
    SnesHdGpuOutput out = {};
    testing::internal::CaptureStderr();
    bool ok = SnesHdGpuRender(gpu_, c.frame, c.scale, 64, 64, false, kSnesHdBudgetBytes,
                              c.native_pitch < 0 ? nullptr : rows.data(), c.native_pitch,
                              c.overlay_pitch < 0 ? nullptr : rows.data(), c.overlay_pitch,
                              c.with_out ? &out : nullptr);
    EXPECT_FALSE(ok) << c.name;
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "") << c.name;
    EXPECT_EQ(gl::GetError(), GLenum(GL_NO_ERROR)) << c.name;
  }
  EXPECT_FALSE(SnesHdGpuDraw(gpu_, good.get(), 2, 0, 4));
  EXPECT_FALSE(SnesHdGpuDraw(nullptr, good.get(), 2, 16, 4));
  SnesHdGpuOutput out = {};
  EXPECT_TRUE(Render(good.get(), 2, &out)) << err_;
}

// 256 distinct pictures fit the 256 layers; 257 are refused.
TEST_F(HdGpuGl, MorePicturesThanLayersAreRefused) {
  ASSERT_NE(Create(), nullptr) << create_err_;
  const int w = 4;
  for (int count : {256, 257}) {
    FramePtr f(SnesHdFrameCreate(w, 1));
    std::vector<uint16_t> vram = StripedPicture();
    for (int i = 0; i < count; i++) {
      vram[32767] = uint16_t(i);
      ASSERT_EQ(SnesHdFrameAddPicture(f.get(), vram.data()), i);
    }
    auto line = PlaneLine(w, 256);
    line->pictureIndex = uint16_t(count - 1);
    ASSERT_TRUE(SnesHdFrameSetLine(f.get(), 0, line.get()));
    ASSERT_TRUE(SnesHdFrameSeal(f.get()));
    SnesHdGpuOutput out = {};
    EXPECT_EQ(Render(f.get(), 2, &out), count == 256) << count;
    EXPECT_EQ(err_, count == 256 ? err_ : std::string()) << "refusals print nothing";
  }
  EXPECT_EQ(gl::GetError(), GLenum(GL_NO_ERROR));
}

// A GL error in the main draw latches the renderer off with its line.
TEST_F(HdGpuGl, GlErrorLatchesNativeFallback) {
  ASSERT_NE(Create(), nullptr) << create_err_;
  FramePtr frame = MakeFrame(*PlaneLine(8, 256), 8, 1);
  SnesHdGpuOutput out = {};
  ASSERT_TRUE(Render(frame.get(), 2, &out)) << err_;
  SnesHdGpuTestInjectError(gpu_);
  EXPECT_FALSE(Render(frame.get(), 2, &out));
  EXPECT_EQ(err_, "SNES HD GPU error0x500; native fallback\n");
  EXPECT_EQ(gl::GetError(), GLenum(GL_NO_ERROR)) << "no error left for the presenter";
  EXPECT_FALSE(Render(frame.get(), 2, &out)) << "latched";
  EXPECT_EQ(err_, "");
  SnesHdGpuStats stats = {};
  ASSERT_TRUE(SnesHdGpuReadStats(gpu_, true, &stats));
  EXPECT_EQ(stats.frames_drawn, 1u);
}

// Every piece of state a render touches is the caller's again afterwards.
TEST_F(HdGpuGl, RenderLeavesTheCallersGlStateAsItWas) {
  ASSERT_NE(Create(), nullptr) << create_err_;
  // Odd values for each item.
  GLuint names[2 * kSnesHdGpuPlanes + 2];
  gl::GenTextures(2 * kSnesHdGpuPlanes, names);
  for (int u = 0; u < kSnesHdGpuPlanes; u++) {
    gl::ActiveTexture(GL_TEXTURE0 + u);
    gl::BindTexture(GL_TEXTURE_2D, names[u]);
    gl::BindTexture(GL_TEXTURE_2D_ARRAY, names[kSnesHdGpuPlanes + u]);
  }
  gl::ActiveTexture(GL_TEXTURE0 + 5);
  GLuint vao = 0, buffer = 0, fb = 0, colour = 0;
  gl::GenVertexArrays(1, &vao);
  gl::BindVertexArray(vao);
  gl::GenBuffers(1, &buffer);
  gl::BindBuffer(GL_PIXEL_UNPACK_BUFFER, buffer);
  gl::BufferData(GL_PIXEL_UNPACK_BUFFER, 64, nullptr, GL_STATIC_DRAW);
  gl::GenTextures(1, &colour);
  gl::ActiveTexture(GL_TEXTURE0 + 5);
  gl::BindTexture(GL_TEXTURE_2D, colour);
  gl::BindBuffer(GL_PIXEL_UNPACK_BUFFER, 0);
  gl::TexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 4, 4, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
  gl::BindTexture(GL_TEXTURE_2D, names[5]);
  gl::BindBuffer(GL_PIXEL_UNPACK_BUFFER, buffer);
  gl::GenFramebuffers(1, &fb);
  gl::BindFramebuffer(GL_DRAW_FRAMEBUFFER, fb);
  gl::FramebufferTexture2D(GL_DRAW_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, colour, 0);
  gl::Viewport(3, 5, 7, 9);
  gl::Scissor(2, 4, 6, 8);
  gl::ColorMask(1, 0, 1, 0);
  gl::PixelStorei(GL_UNPACK_ALIGNMENT, 8);
  gl::PixelStorei(GL_UNPACK_ROW_LENGTH, 13);
  const GLenum caps[] = {GL_BLEND, GL_DEPTH_TEST, GL_CULL_FACE, GL_SCISSOR_TEST, GL_FRAMEBUFFER_SRGB};
  for (GLenum cap : caps) gl::Enable(cap);
  // A program of our own as the current one: the presenter's cannot be
  // reached from here, so link a trivial one.
  const char *vs_src = "#version 330 core\nvoid main() { gl_Position = vec4(0.0); }\n";
  const char *fs_src = "#version 330 core\nout vec4 c;\nvoid main() { c = vec4(1.0); }\n";
  GLuint vs = gl::CreateShader(GL_VERTEX_SHADER), fs = gl::CreateShader(GL_FRAGMENT_SHADER);
  gl::ShaderSource(vs, 1, &vs_src, nullptr);
  gl::ShaderSource(fs, 1, &fs_src, nullptr);
  gl::CompileShader(vs);
  gl::CompileShader(fs);
  GLuint program = gl::CreateProgram();
  gl::AttachShader(program, vs);
  gl::AttachShader(program, fs);
  gl::LinkProgram(program);
  gl::UseProgram(program);
  ASSERT_EQ(gl::GetError(), GLenum(GL_NO_ERROR));

  auto snapshot = [&]() {
    std::vector<GLint> s;
    auto get = [&](GLenum e, int n) {
      GLint v[4] = {};
      gl::GetIntegerv(e, v);
      s.insert(s.end(), v, v + n);
    };
    get(GL_CURRENT_PROGRAM, 1);
    get(GL_VERTEX_ARRAY_BINDING, 1);
    get(GL_ACTIVE_TEXTURE, 1);
    GLint active = s.back();
    for (int u = 0; u < kSnesHdGpuPlanes; u++) {
      gl::ActiveTexture(GL_TEXTURE0 + u);
      get(GL_TEXTURE_BINDING_2D, 1);
      get(GL_TEXTURE_BINDING_2D_ARRAY, 1);
    }
    gl::ActiveTexture(GLenum(active));
    get(GL_VIEWPORT, 4);
    get(GL_SCISSOR_BOX, 4);
    GLboolean mask[4] = {};
    gl::GetBooleanv(GL_COLOR_WRITEMASK, mask);
    s.insert(s.end(), mask, mask + 4);
    get(GL_UNPACK_ALIGNMENT, 1);
    get(GL_UNPACK_ROW_LENGTH, 1);
    get(GL_PIXEL_UNPACK_BUFFER_BINDING, 1);
    get(GL_DRAW_FRAMEBUFFER_BINDING, 1);
    for (GLenum cap : caps) s.push_back(gl::IsEnabled(cap));
    return s;
  };
  std::vector<GLint> before = snapshot();
  // A supersampled affine frame walks every path: coordinate program,
  // main draw, resolve.
  auto line = PlaneLine(8, 0);
  line->kind = kSnesHdLineFloat;
  line->affineFloat[2] = 100;
  FramePtr frame = MakeFrame(*line, 8, 2, 2);
  SnesHdGpuOutput out = {};
  ASSERT_TRUE(Render(frame.get(), 2, &out)) << err_;
  EXPECT_EQ(snapshot(), before);
  ASSERT_TRUE(SnesHdGpuDraw(gpu_, frame.get(), 2, 16, 4));
  EXPECT_EQ(snapshot(), before);
  EXPECT_EQ(gl::GetError(), GLenum(GL_NO_ERROR));
  std::vector<uint32_t> odd = Read(out);

  gl::UseProgram(0);
  gl::DeleteProgram(program);
  gl::DeleteShader(vs);
  gl::DeleteShader(fs);
  gl::BindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
  gl::DeleteFramebuffers(1, &fb);
  gl::BindBuffer(GL_PIXEL_UNPACK_BUFFER, 0);
  gl::DeleteBuffers(1, &buffer);
  gl::BindVertexArray(0);
  gl::DeleteVertexArrays(1, &vao);
  for (GLenum cap : caps) gl::Disable(cap);
  gl::ColorMask(1, 1, 1, 1);
  gl::PixelStorei(GL_UNPACK_ALIGNMENT, 4);
  gl::PixelStorei(GL_UNPACK_ROW_LENGTH, 0);
  // The caller's scissor box, masks and sRGB writes did not reach our picture.
  ASSERT_TRUE(Render(frame.get(), 2, &out)) << err_;
  EXPECT_EQ(Read(out), odd);
}

// Under a 3.3 context there are no doubles: the single-precision program.
TEST_F(HdGpuGl, ThreeThreeContextGetsTheSinglePrecisionProgram) {
  // The driver reads the override when the display is opened: a session of
  // its own.
  TearDown();
  setenv("MESA_GL_VERSION_OVERRIDE", "3.3", 1);
  SetUp();
  unsetenv("MESA_GL_VERSION_OVERRIDE");
  ASSERT_FALSE(HasFatalFailure());
  GLint major = 0, minor = 0;
  gl::GetIntegerv(GL_MAJOR_VERSION, &major);
  gl::GetIntegerv(GL_MINOR_VERSION, &minor);
  if (major * 10 + minor != 33) GTEST_SKIP() << "the driver ignored the version override";
  ASSERT_NE(Create(), nullptr) << create_err_;
  EXPECT_NE(create_err_.find("affine single + CPU plane\n"), std::string::npos) << create_err_;
  EXPECT_FALSE(SnesHdGpuAffineExact(gpu_));
}

// The presenter shows the HD picture in place of the native one: with
// nearest filtering the window's pixels are the target's own samples.
TEST_F(HdGpuGl, PresenterShowsTheHdPicture) {
  g_config.mode7_enabled = 1;
  g_config.mode7_scale = 2;
  g_config.linear_filtering = 0;
  g_config.ignore_aspect_ratio = 1;
  FramePtr frame = MakeFrame(*PlaneLine(256, 512), 256, 224);
  uint32_t *pixels = nullptr;
  int pitch = 0;
  OpenGLRenderer_BeginDraw(256, 224, &pixels, &pitch);
  ASSERT_NE(pixels, nullptr);
  for (int i = 0; i < 256 * 224; i++) pixels[i] = 0x123456;
  didediroro_opengl_set_hd(frame.get(), nullptr, 0);
  testing::internal::CaptureStderr();
  OpenGLRenderer_Compose();
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("[snes-hd] mode=visible-samples requested=2x raster=512x448 target=512x448"), std::string::npos)
      << err;
  std::vector<uint8_t> raw(size_t(kWinW) * kWinH * 4);
  ASSERT_TRUE(OpenGLRenderer_ReadOutput(raw.data(), kWinW, kWinH));
  std::vector<uint32_t> window = skvtest::TopDownFromGl(raw, kWinW, kWinH);
  for (int y : {0, 100, 447})
    for (int x = 0; x < kWinW; x++)
      ASSERT_EQ(window[size_t(y) * kWinW + x], Rgb(PaletteColour(StripedIndex(x)))) << x << "," << y;
  g_config.mode7_enabled = 0;
}

// Whether the sample at raster (x, y) of a scale-`scale` picture maps to a
// texel coordinate within 2^-15 texel of a texel edge on either axis (kinds
// 3 and 4; the fixed-point kinds are exact in both precisions).
bool OnTexelEdge(const SnesHdFrame *frame, int scale, int x, int y) {
  const SnesHdLine &l = frame->lines[y / scale];
  double t[4];
  if (!SnesHdFrameTransform(frame, y / scale, double(y % scale) / scale, t)) return false;
  double px = l.originX + x / scale + double(x % scale) / scale;
  for (int k = 0; k < 2; k++) {
    double v = (t[k] + px * t[2 + k]) / 256;
    if (std::fabs(v - std::nearbyint(v)) <= std::ldexp(1.0, -15)) return true;
  }
  return false;
}

// How many pixels of the GPU's full target at `scale` differ from the CPU
// sampler's picture of the same rows (every `step`-th row), the first one
// named; `off_edge` counts those of them not on a texel edge.
int CompareWithSampler(const SnesHdFrame *frame, int scale, const std::vector<uint32_t> &gpu, int step,
                       std::string *first, int *off_edge) {
  const int w = int(frame->width) * scale, h = int(frame->lineCount) * scale;
  std::vector<uint32_t> row(w);
  int bad = 0;
  *off_edge = 0;
  for (int y = 0; y < h; y += step) {
    EXPECT_TRUE(SnesHdFrameRenderRegion(frame, scale, 0, y, w, 1, row.data(), w * 4));
    for (int x = 0; x < w; x++) {
      if (gpu[size_t(y) * w + x] == row[x]) continue;
      if (bad++ == 0) {
        char text[96];
        snprintf(text, sizeof text, "(%d, %d): gpu %06x cpu %06x", x, y, gpu[size_t(y) * w + x], row[x]);
        *first = text;
      }
      if (frame->sampling == 1 && !OnTexelEdge(frame, scale, x, y)) ++*off_edge;
    }
  }
  return bad;
}

struct CompareCase {
  const char *name;
  const SnesHdFrame *frame;
  int scale;
};

// Captured scenes (registers per line), the same lines as fixed-point and
// float transforms, shifted copies, and supersampling 2 to 4: with doubles
// the GPU draws exactly the CPU sampler's picture; in single precision only
// pixels on texel edges may differ.
TEST_F(HdGpuGl, GpuPictureEqualsTheCpuSampler) {
  std::vector<std::unique_ptr<hdtest::CapturedScene>> scenes;
  for (const hdtest::Variant &v : hdtest::kVariants) scenes.push_back(std::make_unique<hdtest::CapturedScene>(v.setup));
  for (int m = 2; m <= 4; m++) scenes.push_back(std::make_unique<hdtest::CapturedScene>(hdtest::kVariants[0].setup, m));
  for (auto &sc : scenes) ASSERT_NE(sc->Frame(), nullptr);
  const SnesHdFrame *base = scenes[0]->Frame();
  FramePtr fixed = hdtest::Rewritten(base, kSnesHdLineFixed);
  FramePtr floating = hdtest::Rewritten(base, kSnesHdLineFloat);
  const int shift = 37;
  FramePtr copied(SnesHdFrameCreate(256 - shift, 224));
  for (int i = 0; i < 224; i++) ASSERT_TRUE(SnesHdFrameCopyLine(copied.get(), i, scenes[1]->Frame(), i, shift));
  ASSERT_TRUE(SnesHdFrameSeal(copied.get()));

  std::vector<CompareCase> cases = {
      {"registers 1x", base, 1},        {"registers 2x", base, 2},         {"registers 8x", base, 8}, {"registers 3x", base, 3},
      {"fixed-point 2x", fixed.get(), 2}, {"fixed-point 8x", fixed.get(), 8}, {"float 2x", floating.get(), 2},
      {"float 8x", floating.get(), 8},  {"shifted copy 2x", copied.get(), 2},
  };
  for (size_t v = 1; v < std::size(hdtest::kVariants); v++)
    cases.push_back({hdtest::kVariants[v].name, scenes[v]->Frame(), 2});
  for (int m = 2; m <= 4; m++) {
    const SnesHdFrame *f = scenes[std::size(hdtest::kVariants) + m - 2]->Frame();
    cases.push_back({m == 2 ? "supersample 2 at 1x" : m == 3 ? "supersample 3 at 2x" : "supersample 4 at 2x", f,
                     m == 2 ? 1 : 2});
  }
  for (const char *env : {"0", "1"}) {
    setenv("DIDEDIRORO_HD_NO_FP64", env, 1);
    ASSERT_NE(Create(), nullptr) << create_err_;
    for (const CompareCase &c : cases) {
      SnesHdGpuOutput out = {};
      ASSERT_TRUE(Render(c.frame, c.scale, &out)) << c.name << ": " << err_;
      ASSERT_EQ(out.width, c.frame->width * c.scale);
      std::vector<uint32_t> px = Read(out);
      std::string first;
      int step = c.scale == 8 ? 5 : 1, off_edge = 0;
      int bad = CompareWithSampler(c.frame, c.scale, px, step, &first, &off_edge);
      int compared = int(out.width) * ((int(out.height) + step - 1) / step);
      if (env[0] == '0') {
        EXPECT_EQ(bad, 0) << c.name << " (double): first at " << first;
      } else if (c.frame->sampling == 1) {
        // Samples exactly on a texel edge (common here: the matrices are
        // multiples of 1/4 and sub-positions of 1/3 are not exact) may land
        // on either side in single precision; nothing else may differ.
        EXPECT_EQ(off_edge, 0) << c.name << " (single): first at " << first;
        EXPECT_LE(bad, compared / 20) << c.name << " (single)";
      } else {
        // Averages of such samples: a bounded share of the pixels.
        EXPECT_LE(bad, compared / 4) << c.name << " (single): first at " << first;
      }
    }
  }
}

}  // namespace
