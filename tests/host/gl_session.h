// A display session for the presenter tests: a private Xvfb, SDL's X11
// video on it and Mesa's software GL (leak checks paused meanwhile), with
// the host's game descriptor and native size set up.
#pragma once

#include <gtest/gtest.h>

#include <SDL.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "host/config.h"
#include "host/host_gl.h"
#include "host/host_local.h"
#include "xvfb_display.h"

namespace skvtest {

// Top-down 0x00RRGGBB pixels from a GL read-back (B, G, R, A bytes, bottom
// row first).
inline std::vector<uint32_t> TopDownFromGl(const std::vector<uint8_t> &bgra, int width, int height) {
  std::vector<uint32_t> out(size_t(width) * height);
  for (int y = 0; y < height; y++)
    for (int x = 0; x < width; x++) {
      const uint8_t *p = &bgra[(size_t(height - 1 - y) * width + x) * 4];
      out[size_t(y) * width + x] = uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16;
    }
  return out;
}

class GlSession {
 public:
  GlSession() = default;
  GlSession(const GlSession &) = delete;
  GlSession &operator=(const GlSession &) = delete;
  ~GlSession() { Stop(); }

  // False with a reason when the display or SDL could not be started.
  bool Start(std::string *error) {
    if (!display_.Start(error)) return false;
    if (SDL_Init(SDL_INIT_VIDEO) != 0) {
      *error = SDL_GetError();
      return false;
    }
    sdl_up_ = true;
    ConfigResetForTests();
    descriptor_ = {};
    g_game = &descriptor_;
    g_snes_width = 256;
    g_snes_height = 224;
    return true;
  }
  void Stop() {
    if (sdl_up_) SDL_Quit();
    sdl_up_ = false;
    display_.Stop();
    g_game = nullptr;
  }
  SnesDesktopDescriptor &descriptor() { return descriptor_; }

 private:
  SoftwareGlDisplay display_;
  SnesDesktopDescriptor descriptor_ = {};
  bool sdl_up_ = false;
};

// A session with a window of its own and the OpenGL presenter on it.
class GlPresenterWindow {
 public:
  GlPresenterWindow() = default;
  GlPresenterWindow(const GlPresenterWindow &) = delete;
  GlPresenterWindow &operator=(const GlPresenterWindow &) = delete;
  ~GlPresenterWindow() { Close(); }

  // False with a reason when the display, the window or the presenter
  // could not be started.
  bool Open(int width, int height, std::string *error) {
    if (!session_.Start(error)) return false;
    HostRendererFuncs table = {};
    OpenGLRenderer_Create(&table);
    window_ = SDL_CreateWindow("gl", 0, 0, width, height, SDL_WINDOW_SHOWN | SDL_WINDOW_OPENGL);
    if (!window_) {
      *error = SDL_GetError();
      return false;
    }
    if (!OpenGLRenderer_Init(window_)) {
      *error = "the presenter did not start";
      return false;
    }
    gl_up_ = true;
    return true;
  }
  void Close() {
    if (gl_up_) OpenGLRenderer_Destroy();
    gl_up_ = false;
    if (window_) SDL_DestroyWindow(window_);
    window_ = nullptr;
    session_.Stop();
  }
  SDL_Window *window() const { return window_; }

 private:
  GlSession session_;
  SDL_Window *window_ = nullptr;
  bool gl_up_ = false;
};

}  // namespace skvtest
