// The SDL renderer presenter.
#include <SDL.h>

#include <cstdio>
#include <vector>

#include "diagnostics/headless_capture.h"
#include "host/config.h"
#include "host/host_local.h"
#include "host/host_standins.h"
#include "runtime/die.h"

struct HostPresenter {
  SDL_Renderer *renderer;
  SDL_Texture *texture;
  int width, height;  // of the texture
  bool software;
};

HostPresenter *HostPresenterCreate(SDL_Window *window, bool software) {
  Uint32 flags = software ? SDL_RENDERER_SOFTWARE : 0;
  SDL_Renderer *r = SDL_CreateRenderer(window, -1, flags);
  if (!r && !software) {
    software = true;
    r = SDL_CreateRenderer(window, -1, SDL_RENDERER_SOFTWARE);
  }
  if (!r) {
    host_report_breadcrumb("SDL_CreateRenderer FAILED: %s", SDL_GetError());
    return nullptr;
  }
  HostPresenter *p = new HostPresenter{r, nullptr, 0, 0, software};
  return p;
}

void HostPresenterDestroy(HostPresenter *p) {
  if (!p) return;
  if (p->texture) SDL_DestroyTexture(p->texture);
  SDL_DestroyRenderer(p->renderer);
  delete p;
}

uint32_t *HostPresenterBeginDraw(HostPresenter *p, int width, int height, int *pitch) {
  if (!p->texture || p->width != width || p->height != height) {
    if (p->texture) SDL_DestroyTexture(p->texture);
    SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, g_config.linear_filtering ? "linear" : "nearest");
    p->texture = SDL_CreateTexture(p->renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING, width, height);
    if (!p->texture) Die("SDL texture allocation failed");
    p->width = width;
    p->height = height;
  }
  void *pixels = nullptr;
  if (SDL_LockTexture(p->texture, nullptr, &pixels, pitch) != 0) {
    fprintf(stderr, "Failed to lock texture: %s\n", SDL_GetError());
    return nullptr;
  }
  return static_cast<uint32_t *>(pixels);
}

void HostPresenterEndDraw(HostPresenter *p) {
  if (p->texture) SDL_UnlockTexture(p->texture);
}

void HostPresenterPresent(HostPresenter *p) {
  int ow = 0, oh = 0;
  if (SDL_GetRendererOutputSize(p->renderer, &ow, &oh) != 0) ow = oh = 0;
  SDL_SetRenderDrawColor(p->renderer, 0, 0, 0, 255);
  SDL_RenderClear(p->renderer);
  if (p->texture && ow > 0 && oh > 0) {
    SDL_Rect dst = {0, 0, ow, oh};
    if (!g_config.ignore_aspect_ratio) {
      // The console's picture fills a 4:3 screen whatever its pixel count.
      if (ow * 3 > oh * 4) {
        dst.w = oh * 4 / 3;
        dst.x = (ow - dst.w) / 2;
      } else {
        dst.h = ow * 3 / 4;
        dst.y = (oh - dst.h) / 2;
      }
    }
    SDL_RenderCopy(p->renderer, p->texture, nullptr, &dst);
  }
  if (HeadlessCapture_FrameWanted(g_present_frame)) {
    // The window as it will be shown; an unreadable target is reported as
    // a frame without a picture.
    static std::vector<uint32_t> s_read_back;
    bool ok = ow > 0 && oh > 0;
    if (ok) s_read_back.resize(size_t(ow) * size_t(oh));
    ok = ok && SDL_RenderReadPixels(p->renderer, nullptr, SDL_PIXELFORMAT_ARGB8888, s_read_back.data(), ow * 4) == 0;
    HeadlessCapture_Present(ok ? s_read_back.data() : nullptr, ow * 4, ok ? ow : 0, ok ? oh : 0, 0, 0, ow, oh,
                            g_present_frame);
  }
  SDL_RenderPresent(p->renderer);
}

const char *HostPresenterName(const HostPresenter *p) { return p->software ? "sdl-software" : "sdl"; }
