// An SDL2 window with an OpenGL 3.3 core context and the UI library's SDL2
// and OpenGL 3 back ends, for tests that draw a UI frame and read the
// picture back.  The caller provides the display (a private Xvfb) and
// pauses leak checking while the GL driver is up.
#pragma once

#include <SDL.h>
#include <SDL_opengl.h>

#include <cfloat>
#include <cstdint>
#include <string>
#include <vector>

#include "imgui.h"
#include "imgui_impl_opengl3.h"
#include "imgui_impl_sdl.h"

namespace skvtest {

class ImGuiGlWindow {
 public:
  ImGuiGlWindow() = default;
  ImGuiGlWindow(const ImGuiGlWindow &) = delete;
  ImGuiGlWindow &operator=(const ImGuiGlWindow &) = delete;
  ~ImGuiGlWindow() { Close(); }

  // False with a reason when any step fails; Close undoes what was done.
  bool Open(const char *title, int width, int height, std::string *error) {
    width_ = width;
    height_ = height;
    if (SDL_Init(SDL_INIT_VIDEO) != 0) return Fail(error);
    sdl_up_ = true;
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
    window_ = SDL_CreateWindow(title, 0, 0, width, height, SDL_WINDOW_SHOWN | SDL_WINDOW_OPENGL);
    if (!window_) return Fail(error);
    gl_ = SDL_GL_CreateContext(window_);
    if (!gl_) return Fail(error);
    ImGui::CreateContext();
    ImGui::GetIO().IniFilename = nullptr;
    imgui_up_ = true;
    if (!ImGui_ImplSDL2_InitForOpenGL(window_, gl_)) return Fail(error);
    sdl_backend_up_ = true;
    if (!ImGui_ImplOpenGL3_Init("#version 330 core")) return Fail(error);
    gl_backend_up_ = true;
    return true;
  }

  void Close() {
    if (gl_backend_up_) ImGui_ImplOpenGL3_Shutdown();
    if (sdl_backend_up_) ImGui_ImplSDL2_Shutdown();
    if (imgui_up_) ImGui::DestroyContext();
    if (gl_) SDL_GL_DeleteContext(gl_);
    if (window_) SDL_DestroyWindow(window_);
    if (sdl_up_) SDL_Quit();
    gl_backend_up_ = sdl_backend_up_ = imgui_up_ = sdl_up_ = false;
    gl_ = nullptr;
    window_ = nullptr;
  }

  // One frame: the time advances by dt seconds, `draw` runs between
  // NewFrame and Render over a picture cleared to `clear`; the pointer is
  // kept off the window so the server's pointer cannot hover anything.
  // Returns the bottom-up RGBA read-back.
  template <typename Draw>
  std::vector<uint8_t> Frame(float dt, const float (&clear)[3], Draw draw) {
    ImGui_ImplOpenGL3_NewFrame();
    ImGui_ImplSDL2_NewFrame();
    ImGuiIO &io = ImGui::GetIO();
    io.DisplaySize = ImVec2(float(width_), float(height_));
    io.MousePos = ImVec2(-FLT_MAX, -FLT_MAX);
    io.DeltaTime = dt;
    ImGui::NewFrame();
    draw();
    ImGui::Render();
    glViewport(0, 0, width_, height_);
    glClearColor(clear[0], clear[1], clear[2], 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    ImGui_ImplOpenGL3_RenderDrawData(ImGui::GetDrawData());
    std::vector<uint8_t> rgba(size_t(width_) * size_t(height_) * 4);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, width_, height_, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
    SDL_GL_SwapWindow(window_);
    return rgba;
  }

 private:
  bool Fail(std::string *error) {
    if (error) *error = SDL_GetError();
    return false;
  }

  int width_ = 0, height_ = 0;
  SDL_Window *window_ = nullptr;
  SDL_GLContext gl_ = nullptr;
  bool sdl_up_ = false, imgui_up_ = false, sdl_backend_up_ = false, gl_backend_up_ = false;
};

}  // namespace skvtest
