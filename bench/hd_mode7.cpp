// High-resolution Mode 7: time per frame of a perspective Mode 7 scene
// rendered from its HD frame, at scales 2, 4 and 8 with supersampling 1 and
// 2.  Each row is one configuration; each column one renderer.  The scene is
// composed once per supersampling factor by the PPU with its HD capture
// bound (the frame carries the capture's sampling); the renderers then draw
// the whole raster (scale x 256 by scale x 224) of that sealed frame.
//
// Renderers are the entries of kRenderers: a name and a function that draws
// the frame once at a scale and returns the milliseconds it took (or a
// negative value when it cannot run).  Another renderer is one more entry.
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <vector>

#include "ppu/hd_jobs.h"
#include "ppu/ppu.h"

namespace {

void WriteM7(Ppu *ppu, uint8_t reg, int value) {
  ppu_write(ppu, reg, value & 0xFF);
  ppu_write(ppu, reg, (value >> 8) & 0xFF);
}

// A racing-game floor: sky in mode 1 over the first 40 lines, then a
// rotated plane whose scale falls as 1 / (line + 300), one matrix per line
// as an HDMA table writes it; sprites over the plane, colour math with a
// fixed colour.  Returns the sealed frame (owned by the capture).
struct Scene {
  Ppu *ppu = nullptr;
  SnesHdCapture *capture = nullptr;
  std::vector<uint32_t> pixels = std::vector<uint32_t>(256 * 224);

  explicit Scene(int sampling) {
    ppu = ppu_init();
    ppu_reset(ppu);
    ppu->regs.inidisp = 0x0F;
    uint32_t h = 7;
    for (int i = 0; i < 32768; i++) {
      h = h * 1103515245u + 12345u;
      ppu->vram[i] = static_cast<uint16_t>(h >> 8);
    }
    for (int i = 0; i < 256; i++) ppu->cgram[i] = static_cast<uint16_t>((i * 2654435761u) >> 17);
    for (int n = 0; n < 128; n++) {
      ppu->oam[n * 2] = static_cast<uint16_t>(((n * 37) & 0xFF) | ((60 + (n * 13) % 150) << 8));
      ppu->oam[n * 2 + 1] = static_cast<uint16_t>(n | (n & 7) << 9 | (n & 3) << 12);
    }
    ppu->regs.obsel = 0x02;
    ppu->regs.tm = 0x11;
    ppu->regs.cgwsel = 0x00;
    ppu->regs.cgadsub = 0x01;
    ppu->regs.fixed_color = 0x0842;
    WriteM7(ppu, 0x1F, 512);
    WriteM7(ppu, 0x20, 512);
    WriteM7(ppu, 0x0D, 400);
    WriteM7(ppu, 0x0E, 300);
    capture = SnesHdCaptureCreate();
    SnesHdCaptureSetSampling(capture, sampling);
    SnesHdCaptureBind(capture, ppu, 224);
    PpuBeginDrawing(ppu, pixels.data(), 256 * 4, kPpuRenderFast);
    for (int line = 1; line <= 224; line++) {
      ppu_write(ppu, 0x05, line <= 40 ? 1 : 7);
      if (line > 40) {
        double s = 1048576.0 / (line + 300), co = std::cos(0.5), si = std::sin(0.5);
        WriteM7(ppu, 0x1B, static_cast<int>(std::lround(s * co)));
        WriteM7(ppu, 0x1C, static_cast<int>(std::lround(s * si)));
        WriteM7(ppu, 0x1D, static_cast<int>(std::lround(-s * si)));
        WriteM7(ppu, 0x1E, static_cast<int>(std::lround(s * co)));
      }
      PpuDrawVisibleLine(ppu, line, true, true);
    }
  }
  ~Scene() {
    SnesHdCaptureDestroy(capture);
    ppu_free(ppu);
  }
  const SnesHdFrame *Frame() const { return SnesHdCaptureFrame(capture); }
};

double Milliseconds(std::chrono::steady_clock::time_point since) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - since).count();
}

std::vector<uint32_t> s_target;

double CpuSampler(const SnesHdFrame *frame, int scale) {
  const int w = 256 * scale, h = 224 * scale;
  s_target.resize(static_cast<size_t>(w) * h);
  auto t0 = std::chrono::steady_clock::now();
  if (!SnesHdFrameRenderRegion(frame, scale, 0, 0, w, h, s_target.data(), w * 4)) return -1;
  return Milliseconds(t0);
}

struct Renderer {
  const char *name;
  double (*draw)(const SnesHdFrame *frame, int scale);
};
const Renderer kRenderers[] = {
    {"CPU sampler", CpuSampler},
};

}  // namespace

int main() {
  const int kScales[] = {2, 4, 8};
  const int kSamplings[] = {1, 2};
  const int kRuns = 3;
  printf("HD Mode 7: one 256x224 perspective frame, whole raster, mean of %d draws (ms per frame)\n", kRuns);
  printf("%-6s %-10s", "scale", "supersample");
  for (const Renderer &r : kRenderers) printf(" %14s", r.name);
  printf("\n");
  for (int sampling : kSamplings) {
    Scene scene(sampling);
    const SnesHdFrame *frame = scene.Frame();
    if (!frame) {
      fprintf(stderr, "the scene left no HD frame\n");
      return 1;
    }
    for (int scale : kScales) {
      printf("%-6d %-10d", scale, sampling);
      for (const Renderer &r : kRenderers) {
        double total = 0;
        bool ok = true;
        r.draw(frame, scale);  // warm-up: allocation, caches
        for (int run = 0; run < kRuns && ok; run++) {
          double ms = r.draw(frame, scale);
          ok = ms >= 0;
          total += ms;
        }
        if (ok)
          printf(" %14.2f", total / kRuns);
        else
          printf(" %14s", "-");
      }
      printf("\n");
      fflush(stdout);
    }
  }
  return 0;
}
