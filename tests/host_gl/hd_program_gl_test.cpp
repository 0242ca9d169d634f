// GPU Mode 7 end to end: the program runs our Mode 7 ROM (per-line matrices
// by HDMA, a sprite over the plane) on a private Xvfb with OpenGL, Mode 7 at
// scale 4, no preset, nearest filtering and square pixels in a window of
// four times the native size.  As the run ends the child saves the window
// (the last frame composed again and read back) and the CPU sampler's
// picture of the same HD frame at scale 4; the two must be equal, and the
// sprite's native pixels must show as whole 4 x 4 blocks.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "game/game.h"
#include "host/host_gl.h"
#include "host/host_main.h"
#include "host/host_renderer.h"
#include "ppu/hd_jobs.h"
#include "support/program_run.h"
#include "support/test_support.h"
#include "../host/gl_session.h"
#include "../host/xvfb_display.h"

#define STB_IMAGE_WRITE_IMPLEMENTATION
#define STB_IMAGE_WRITE_STATIC
#include <stb/stb_image_write.h>

namespace {

constexpr int kScale = 4, kNativeW = 256, kNativeH = 224;
constexpr int kW = kNativeW * kScale, kH = kNativeH * kScale;

// A picture file: width, height, then top-down 0x00RRGGBB rows.
void SavePicture(const char *path, int w, int h, const std::vector<uint32_t> &px) {
  FILE *f = fopen(path, "wb");
  if (!f) return;
  fwrite(&w, sizeof w, 1, f);
  fwrite(&h, sizeof h, 1, f);
  fwrite(px.data(), 4, px.size(), f);
  fclose(f);
}

// In the child, before the presenter goes: "shown.raw" (the window),
// "sampler.raw" (the CPU sampler at scale 4), "native.raw" (the frame's
// native rows) and "objects.raw" (1 per native pixel a sprite shows on).
void SavePictures() {
  int w = 0, h = 0;
  g_renderer_funcs.GetOutputSize(&w, &h);
  if (g_renderer_funcs.Init != OpenGLRenderer_Init || w <= 0 || h <= 0) return;
  // The back buffer is undefined after a present: compose the last frame
  // again before reading it.
  OpenGLRenderer_Compose();
  std::vector<uint8_t> bgra(size_t(w) * h * 4);
  if (!OpenGLRenderer_ReadOutput(bgra.data(), w, h)) return;
  SavePicture("shown.raw", w, h, skvtest::TopDownFromGl(bgra, w, h));

  const SnesHdFrame *frame = g_hd_capture ? SnesHdCaptureFrame(g_hd_capture) : nullptr;
  SnesHdView view;
  if (!frame || !SnesHdFrameView(frame, &view)) return;
  const int fw = int(view.width), fh = int(view.lineCount);
  std::vector<uint32_t> sampled(size_t(fw) * kScale * fh * kScale);
  if (!SnesHdFrameRenderRegion(frame, kScale, 0, 0, fw * kScale, fh * kScale, sampled.data(), fw * kScale * 4))
    return;
  for (uint32_t &p : sampled) p &= 0xFFFFFF;
  SavePicture("sampler.raw", fw * kScale, fh * kScale, sampled);
  std::vector<uint32_t> native(size_t(fw) * fh), objects(size_t(fw) * fh);
  for (int y = 0; y < fh; y++)
    for (int x = 0; x < fw; x++) {
      native[size_t(y) * fw + x] = view.lines[y].nativePixels[x] & 0xFFFFFF;
      // An opaque sprite pixel on the main screen (the ROM's sprite is in
      // front of the plane).
      objects[size_t(y) * fw + x] =
          (view.lines[y].pixelFlags[x] & kSnesHdObjMain) && (view.lines[y].objectCodes[x] & 0xFF);
    }
  SavePicture("native.raw", fw, fh, native);
  SavePicture("objects.raw", fw, fh, objects);
}

struct Picture {
  int w = 0, h = 0;
  std::vector<uint32_t> px;
  uint32_t at(int x, int y) const { return px[size_t(y) * w + x]; }
};

Picture LoadPicture(const std::string &path) {
  Picture p;
  std::vector<uint8_t> raw;
  if (!skvtest::ReadFileBytes(path, raw) || raw.size() < 8) return p;
  memcpy(&p.w, raw.data(), 4);
  memcpy(&p.h, raw.data() + 4, 4);
  if (p.w <= 0 || p.h <= 0 || raw.size() != 8 + size_t(p.w) * size_t(p.h) * 4) return {};
  p.px.resize(size_t(p.w) * p.h);
  memcpy(p.px.data(), raw.data() + 8, p.px.size() * 4);
  return p;
}

// Written under the working directory for a person to look at.
std::string WritePng(const std::string &name, const Picture &p) {
  std::vector<uint8_t> rgb(p.px.size() * 3);
  for (size_t i = 0; i < p.px.size(); i++) {
    rgb[i * 3] = uint8_t(p.px[i] >> 16);
    rgb[i * 3 + 1] = uint8_t(p.px[i] >> 8);
    rgb[i * 3 + 2] = uint8_t(p.px[i]);
  }
  std::string path = "hd_program_" + name + ".png";
  stbi_write_png(path.c_str(), p.w, p.h, 3, rgb.data(), p.w * 3);
  return path;
}

TEST(HdProgramGl, WindowEqualsTheCpuSamplerAtScale4AndTheSpriteKeepsNativeDetail) {
  std::string xvfb_path;
  if (!skvtest::XvfbDisplay::Installed(&xvfb_path)) GTEST_SKIP() << "Xvfb is not installed";
  skvtest::XvfbDisplay x;
  std::string error;
  ASSERT_TRUE(x.Start(&error)) << error;

  skvtest::TempDir dir;
  std::vector<uint8_t> rom = skvtest::LoadRom("mode7_hdma");
  ASSERT_FALSE(rom.empty());
  ASSERT_TRUE(skvtest::WriteFileBytes(dir.file("mode7.sfc"), rom.data(), rom.size()));
  const std::string cfg =
      "[Graphics]\nOutputMethod = OpenGL\nMode7Enabled = 1\nMode7Scale = 4\nMode7Supersample = 1\n"
      "LinearFiltering = 0\nShader =\nDisplayAspect = SquarePixels\nWindowSize = 1024x896\nFullscreen = 0\n"
      "FrameBlend = 0\n[Sound]\nEnableAudio = 0\n";
  ASSERT_TRUE(skvtest::WriteFileBytes(dir.file("cfg.ini"), cfg.data(), cfg.size()));
  std::vector<skvtest::EnvEdit> env = {skvtest::EnvSet("SDL_VIDEODRIVER", "x11"),
                                       skvtest::EnvSet("LIBGL_ALWAYS_SOFTWARE", "1"),
                                       skvtest::EnvUnset("DIDEDIRORO_HD_NO_FP64"),
                                       skvtest::EnvUnset("DIDEDIRORO_OSD_FPS"),
                                       skvtest::EnvDefault("SDL_AUDIODRIVER", "dummy")};
  skvtest::ProgramOutcome o = skvtest::RunProgramInChild(
      dir, "skarvelo",
      {"--config", dir.file("cfg.ini"), "--no-launcher", "--exit-at-frame", "10", dir.file("mode7.sfc")}, env,
      [](int argc, char **argv) {
        // The game's own host with a hook to save the pictures at the end.
        SnesDesktopDescriptor d = kGameHost;
        d.on_shutdown = SavePictures;
        return didediroro_desktop_main(&d, argc, argv);
      });
  ASSERT_EQ(o.status, 0) << o.err;
  EXPECT_NE(o.err.find("] window created: 1024x896"), std::string::npos) << o.err;
  // The presenter drew through the GPU renderer, one sample per window pixel.
  EXPECT_NE(o.err.find("[snes-hd] mode=visible-samples requested=4x raster=1024x896 target=1024x896"),
            std::string::npos)
      << o.err;

  Picture shown = LoadPicture(dir.file("shown.raw")), sampler = LoadPicture(dir.file("sampler.raw"));
  Picture native = LoadPicture(dir.file("native.raw")), objects = LoadPicture(dir.file("objects.raw"));
  ASSERT_FALSE(shown.px.empty()) << o.err;
  ASSERT_FALSE(sampler.px.empty()) << "no HD frame at the end of the run\n" << o.err;
  ASSERT_EQ(shown.w, kW);
  ASSERT_EQ(shown.h, kH);
  ASSERT_EQ(sampler.w, kW);
  ASSERT_EQ(sampler.h, kH);
  ASSERT_EQ(native.w, kNativeW);
  ASSERT_EQ(native.h, kNativeH);

  int differing = 0, first_x = -1, first_y = -1;
  for (int y = 0; y < kH; y++)
    for (int x = 0; x < kW; x++)
      if (shown.at(x, y) != sampler.at(x, y) && differing++ == 0) {
        first_x = x;
        first_y = y;
      }
  if (differing) {
    std::string a = WritePng("window", shown), b = WritePng("sampler", sampler);
    ADD_FAILURE() << differing << " window pixels differ from the CPU sampler's, first at " << first_x << ","
                  << first_y << std::hex << ": " << shown.at(first_x, first_y) << " vs "
                  << sampler.at(first_x, first_y) << "; see " << a << " and " << b;
  }

  // The plane is sampled finer than the native pixels: many 4 x 4 blocks
  // over it are not of one colour.
  int mixed_blocks = 0, sprite_pixels = 0, sprite_colours_differ = 0;
  int sx0 = kNativeW, sy0 = kNativeH, sx1 = -1, sy1 = -1;
  for (int y = 0; y < kNativeH; y++)
    for (int x = 0; x < kNativeW; x++) {
      bool uniform = true;
      for (int dy = 0; dy < kScale; dy++)
        for (int dx = 0; dx < kScale; dx++)
          uniform &= shown.at(x * kScale + dx, y * kScale + dy) == shown.at(x * kScale, y * kScale);
      if (!objects.at(x, y)) {
        mixed_blocks += !uniform;
        continue;
      }
      // A sprite pixel: one block of exactly its native colour.
      sprite_pixels++;
      sx0 = std::min(sx0, x), sy0 = std::min(sy0, y), sx1 = std::max(sx1, x), sy1 = std::max(sy1, y);
      if (x > 0 && objects.at(x - 1, y) && native.at(x - 1, y) != native.at(x, y)) sprite_colours_differ++;
      if (!uniform || shown.at(x * kScale, y * kScale) != native.at(x, y)) {
        WritePng("window", shown);
        ADD_FAILURE() << "sprite pixel " << x << "," << y << " lost its native detail" << std::hex << ": native "
                      << native.at(x, y) << ", window " << shown.at(x * kScale, y * kScale)
                      << (uniform ? "" : " (not one colour)") << "; see hd_program_window.png";
        return;
      }
    }
  EXPECT_GT(mixed_blocks, kNativeW * kNativeH / 8) << "the plane shows no detail finer than its native pixels";
  // The ROM's one 8 x 8 checkerboard sprite at (120, 100).
  EXPECT_EQ(sprite_pixels, 64);
  EXPECT_EQ(sx1 - sx0, 7);
  EXPECT_EQ(sy1 - sy0, 7);
  EXPECT_EQ(sx0, 120);
  EXPECT_GE(sprite_colours_differ, 8 * 7 / 2) << "the sprite's checkerboard is not in the native rows";
}

}  // namespace
