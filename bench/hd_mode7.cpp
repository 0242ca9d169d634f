// High-resolution Mode 7: time per frame of a perspective Mode 7 scene
// rendered from its HD frame, at scales 2, 4 and 8 with supersampling 1 and
// 2.  Each row is one configuration; each column one renderer.  The scene is
// composed once per supersampling factor by the PPU with its HD capture
// bound (the frame carries the capture's sampling); the renderers then draw
// the whole raster (scale x 256 by scale x 224) of that sealed frame.
//
// Renderers are the entries of kRenderers: a name, an optional start-up
// (false with a reason: the column is skipped) and a function that draws
// the frame once at a scale and returns the milliseconds it took (or a
// negative value when it cannot run), optionally with the bytes it
// uploaded.  Another renderer is one more entry.  The first entry is the
// reference the others are given as a ratio to.
//
// The GPU renderer needs a GL context: the display in DISPLAY when there is
// one, else a private Xvfb with Mesa's software driver (as the GL tests
// use).  Its time is the GPU's own, from the renderer's timer queries
// (uploads and draws, the supersample resolve included); the wall time of
// the render until those results are in is printed beside it.
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <vector>

#include <SDL.h>

#include <cstdlib>
#include <string>

#include "../tests/host/xvfb_display.h"
#include "host/hd_admit.h"
#include "host/hd_gpu.h"
#include "host/host_gl_local.h"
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

// What one draw reports besides its time.
struct Extra {
  double wall_ms = -1;      // wall-clock time, when the renderer's own time is another clock's
  int64_t bytes = -1;       // uploaded by the draw
};

std::vector<uint32_t> s_target;

double CpuSampler(const SnesHdFrame *frame, int scale, Extra *) {
  const int w = 256 * scale, h = 224 * scale;
  s_target.resize(static_cast<size_t>(w) * h);
  auto t0 = std::chrono::steady_clock::now();
  if (!SnesHdFrameRenderRegion(frame, scale, 0, 0, w, h, s_target.data(), w * 4)) return -1;
  return Milliseconds(t0);
}

// The GL side: a hidden window with a core context on it and the renderer.
struct GpuSide {
  skvtest::SoftwareGlDisplay xvfb;
  bool sdl = false;
  SDL_Window *window = nullptr;
  SDL_GLContext context = nullptr;
  SnesHdGpu *gpu = nullptr;
  std::string renderer;
} s_gpu;

SDL_GLContext CoreContext(SDL_Window *window, int major, int minor) {
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, major);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, minor);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
  return SDL_GL_CreateContext(window);
}

bool GpuOpen(std::string *why) {
  const char *display = getenv("DISPLAY");
  if (!display || !*display) {
    if (!s_gpu.xvfb.Start(why)) {
      *why = "no display and no private Xvfb (" + *why + ")";
      return false;
    }
  }
  if (SDL_Init(SDL_INIT_VIDEO) != 0) {
    *why = std::string("SDL video: ") + SDL_GetError();
    return false;
  }
  s_gpu.sdl = true;
  s_gpu.window = SDL_CreateWindow("hd_mode7", 0, 0, 64, 64, SDL_WINDOW_HIDDEN | SDL_WINDOW_OPENGL);
  if (!s_gpu.window) {
    *why = std::string("no GL window: ") + SDL_GetError();
    return false;
  }
  s_gpu.context = CoreContext(s_gpu.window, 4, 0);
  if (!s_gpu.context) s_gpu.context = CoreContext(s_gpu.window, 3, 3);
  if (!s_gpu.context || SDL_GL_MakeCurrent(s_gpu.window, s_gpu.context) != 0) {
    *why = std::string("no GL 3.3 core context: ") + SDL_GetError();
    return false;
  }
  s_gpu.gpu = SnesHdGpuCreate();  // prints its "available" line
  if (!s_gpu.gpu) {
    *why = "the GPU renderer did not start on this context";
    return false;
  }
  const GLubyte *name = gl::GetString(GL_RENDERER);
  s_gpu.renderer = name ? reinterpret_cast<const char *>(name) : "?";
  SnesHdGpuStats stats = {};
  if (SnesHdGpuReadStats(s_gpu.gpu, false, &stats) && !stats.timing_available)
    s_gpu.renderer += " (no timer queries: the GPU column is wall time)";
  return true;
}

void GpuClose() {
  SnesHdGpuDestroy(s_gpu.gpu);
  s_gpu.gpu = nullptr;
  if (s_gpu.context) SDL_GL_DeleteContext(s_gpu.context);
  if (s_gpu.window) SDL_DestroyWindow(s_gpu.window);
  if (s_gpu.sdl) SDL_Quit();
  s_gpu.xvfb.Stop();
}

// One full-target render; the time is the GPU's (timer queries) when the
// device has them, else the wall time until the frame's times are in.
double GpuRenderer(const SnesHdFrame *frame, int scale, Extra *extra) {
  SnesHdGpuOutput out = {};
  auto t0 = std::chrono::steady_clock::now();
  if (!SnesHdGpuRender(s_gpu.gpu, frame, scale, 0, 0, false, kSnesHdBudgetBytes, nullptr, 0, nullptr, 0, &out))
    return -1;
  SnesHdGpuStats stats = {};
  if (!SnesHdGpuReadStats(s_gpu.gpu, true, &stats)) return -1;
  double wall = Milliseconds(t0);
  extra->wall_ms = wall;
  extra->bytes = int64_t(stats.bytes_uploaded);
  if (!stats.timing_available || stats.measured_frame == 0) return wall;
  return double(stats.upload_ns + stats.draw_ns) / 1e6;
}

struct Renderer {
  const char *name;
  bool (*open)(std::string *why);  // null: nothing to start
  void (*close)();
  double (*draw)(const SnesHdFrame *frame, int scale, Extra *extra);
};
const Renderer kRenderers[] = {
    {"CPU sampler", nullptr, nullptr, CpuSampler},
    {"GPU", GpuOpen, GpuClose, GpuRenderer},
};
constexpr int kRendererCount = int(sizeof kRenderers / sizeof kRenderers[0]);

}  // namespace

int main() {
  const int kScales[] = {2, 4, 8};
  const int kSamplings[] = {1, 2};
  const int kRuns = 3;
  bool usable[kRendererCount];
  for (int i = 0; i < kRendererCount; i++) {
    std::string why;
    usable[i] = !kRenderers[i].open || kRenderers[i].open(&why);
    if (!usable[i]) printf("%s column skipped: %s\n", kRenderers[i].name, why.c_str());
  }
  if (s_gpu.gpu) printf("GPU renderer: %s\n", s_gpu.renderer.c_str());
  printf("HD Mode 7: one 256x224 perspective frame, whole raster, mean of %d draws after a warm-up (ms per frame;\n"
         "GPU: timer-query time, wall time until its results are in, bytes uploaded per steady frame, and the\n"
         "CPU sampler's time over the GPU time)\n",
         kRuns);
  printf("%-6s %-11s", "scale", "supersample");
  for (int i = 0; i < kRendererCount; i++) {
    printf(" %12s", kRenderers[i].name);
    if (i > 0) printf(" %10s %10s %8s", "wall", "bytes", "CPU/this");
  }
  printf("\n");
  for (int sampling : kSamplings) {
    Scene scene(sampling);
    const SnesHdFrame *frame = scene.Frame();
    if (!frame) {
      fprintf(stderr, "the scene left no HD frame\n");
      return 1;
    }
    for (int scale : kScales) {
      printf("%-6d %-11d", scale, sampling);
      double reference = -1;
      for (int i = 0; i < kRendererCount; i++) {
        const Renderer &r = kRenderers[i];
        double total = 0, wall = 0;
        int64_t bytes = -1;
        bool ok = usable[i];
        Extra extra;
        if (ok) r.draw(frame, scale, &extra);  // warm-up: allocation, caches, first uploads
        for (int run = 0; run < kRuns && ok; run++) {
          extra = Extra();
          double ms = r.draw(frame, scale, &extra);
          ok = ms >= 0;
          total += ms;
          wall += extra.wall_ms;
          bytes = extra.bytes;
        }
        double mean = total / kRuns;
        if (i == 0) reference = ok ? mean : -1;
        if (ok)
          printf(" %12.2f", mean);
        else
          printf(" %12s", "-");
        if (i == 0) continue;
        if (ok && extra.wall_ms >= 0)
          printf(" %10.2f", wall / kRuns);
        else
          printf(" %10s", "-");
        if (ok && bytes >= 0)
          printf(" %10lld", static_cast<long long>(bytes));
        else
          printf(" %10s", "-");
        if (ok && reference >= 0 && mean > 0)
          printf(" %8.2f", reference / mean);
        else
          printf(" %8s", "-");
      }
      printf("\n");
      fflush(stdout);
    }
  }
  // Also after a failed start: it may have got part of the way.
  for (int i = 0; i < kRendererCount; i++)
    if (kRenderers[i].close) kRenderers[i].close();
  return 0;
}
