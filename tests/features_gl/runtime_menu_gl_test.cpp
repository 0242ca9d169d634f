// The runtime menu's ImGui renderer on a real window: a private Xvfb, an
// SDL2 window with an OpenGL 3.3 core context (Mesa's software driver) and
// ImGui's SDL2 and OpenGL 3 back ends.  After one frame the window has its
// size and form; a screenshot read back with glReadPixels is compared, in
// 8 x 8 block averages with a small per-channel tolerance, with a recorded
// golden.  In an executable of its own, as the presenter's GL tests are:
// the GL driver's caches upset the leak check of a shared one.
#include <gtest/gtest.h>

#include <SDL.h>
#include <SDL_opengl.h>

#include <sys/stat.h>

#include <cfloat>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "../host/xvfb_display.h"
#include "../features/runtime_menu_fixture.h"
#include "features/runtime_menu.h"
#include "features/runtime_menu_render.h"
#include "imgui.h"
#include "imgui_impl_opengl3.h"
#include "imgui_impl_sdl.h"
#include "imgui_internal.h"
#include "support/test_support.h"

#define STB_IMAGE_WRITE_IMPLEMENTATION
#define STB_IMAGE_WRITE_STATIC
#include <stb/stb_image_write.h>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

using namespace rtmenu_test;

namespace {

constexpr int kW = 1280, kH = 720, kBlock = 8;
constexpr int kTolerance = 8;  // per channel, on block averages

class MenuGl : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string xvfb, error;
    if (!skvtest::XvfbDisplay::Installed(&xvfb)) GTEST_SKIP() << "Xvfb is not installed";
    ASSERT_TRUE(x_.Start(&error)) << error;
    setenv("SDL_VIDEODRIVER", "x11", 1);
    setenv("LIBGL_ALWAYS_SOFTWARE", "1", 1);
#if defined(__SANITIZE_ADDRESS__)
    __lsan_disable();
    lsan_paused_ = true;
#endif
    ASSERT_EQ(SDL_Init(SDL_INIT_VIDEO), 0) << SDL_GetError();
    sdl_up_ = true;
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
    window_ = SDL_CreateWindow("menu", 0, 0, kW, kH, SDL_WINDOW_SHOWN | SDL_WINDOW_OPENGL);
    ASSERT_NE(window_, nullptr) << SDL_GetError();
    gl_ = SDL_GL_CreateContext(window_);
    ASSERT_NE(gl_, nullptr) << SDL_GetError();
    ImGui::CreateContext();
    ImGui::GetIO().IniFilename = nullptr;
    ASSERT_TRUE(ImGui_ImplSDL2_InitForOpenGL(window_, gl_));
    ASSERT_TRUE(ImGui_ImplOpenGL3_Init("#version 330 core"));
    imgui_up_ = true;
  }
  void TearDown() override {
    if (imgui_up_) {
      ImGui_ImplOpenGL3_Shutdown();
      ImGui_ImplSDL2_Shutdown();
      ImGui::DestroyContext();
    }
    if (gl_) SDL_GL_DeleteContext(gl_);
    if (window_) SDL_DestroyWindow(window_);
    if (sdl_up_) SDL_Quit();
#if defined(__SANITIZE_ADDRESS__)
    if (lsan_paused_) __lsan_enable();
#endif
    x_.Stop();
  }

  // One frame of the menu; the pointer is kept off the window so the
  // X server's pointer position cannot hover anything.
  std::vector<uint8_t> Frame(OvraneRuntimeUi *ui) {
    ImGui_ImplOpenGL3_NewFrame();
    ImGui_ImplSDL2_NewFrame();
    ImGuiIO &io = ImGui::GetIO();
    io.DisplaySize = ImVec2(kW, kH);
    io.MousePos = ImVec2(-FLT_MAX, -FLT_MAX);
    io.DeltaTime = 1.0f / 60.0f;
    ImGui::NewFrame();
    ovrane_runtime_ui_render_imgui(ui);
    ImGui::Render();
    glViewport(0, 0, kW, kH);
    glClearColor(0.25f, 0.5f, 0.75f, 1.0f);  // stands for the game picture
    glClear(GL_COLOR_BUFFER_BIT);
    ImGui_ImplOpenGL3_RenderDrawData(ImGui::GetDrawData());
    std::vector<uint8_t> rgba(size_t(kW) * kH * 4);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, kW, kH, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
    SDL_GL_SwapWindow(window_);
    return rgba;
  }

  skvtest::XvfbDisplay x_;
  SDL_Window *window_ = nullptr;
  SDL_GLContext gl_ = nullptr;
  bool sdl_up_ = false, imgui_up_ = false, lsan_paused_ = false;
};

// Top-down 8 x 8 block averages of a bottom-up RGBA read-back, RGB bytes.
std::vector<uint8_t> Blocks(const std::vector<uint8_t> &rgba) {
  std::vector<uint8_t> out;
  for (int by = 0; by < kH / kBlock; by++)
    for (int bx = 0; bx < kW / kBlock; bx++)
      for (int c = 0; c < 3; c++) {
        int sum = 0;
        for (int y = 0; y < kBlock; y++)
          for (int x = 0; x < kBlock; x++) {
            int gy = kH - 1 - (by * kBlock + y);
            sum += rgba[(size_t(gy) * kW + size_t(bx * kBlock + x)) * 4 + size_t(c)];
          }
        out.push_back(uint8_t(sum / (kBlock * kBlock)));
      }
  return out;
}

void WriteFailure(const std::vector<uint8_t> &rgba, const std::vector<uint8_t> &blocks) {
  std::vector<uint8_t> flipped(rgba.size());
  for (int y = 0; y < kH; y++) memcpy(&flipped[size_t(y) * kW * 4], &rgba[size_t(kH - 1 - y) * kW * 4], size_t(kW) * 4);
  mkdir("canvas_failures", 0755);
  stbi_write_png("canvas_failures/rtmenu_imgui.png", kW, kH, 4, flipped.data(), kW * 4);
  FILE *f = fopen("canvas_failures/rtmenu_imgui_blocks.rgb", "wb");
  if (f) {
    fwrite(blocks.data(), 1, blocks.size(), f);
    fclose(f);
  }
}

}  // namespace

TEST_F(MenuGl, OneFrameSizesTheWindowAndMatchesTheScreenshot) {
  SampleMenu m;
  OvraneRuntimeUi *ui = m.ui;
  ovrane_runtime_ui_open_section(ui, "Display");
  ovrane_runtime_ui_set_status(ui, "Saved");

  std::vector<uint8_t> rgba = Frame(ui);
  ImGuiWindow *win = ImGui::FindWindowByName("##ovrane-runtime-ui");
  ASSERT_NE(win, nullptr);
  EXPECT_FLOAT_EQ(win->Size.x, 780);
  EXPECT_FLOAT_EQ(win->Size.y, 672);
  bool two_columns = false;
  for (ImGuiWindow *w : GImGui->Windows)
    if (strstr(w->Name, "##sections") && w->Active) two_columns = true;
  EXPECT_TRUE(two_columns);
  // The picture settles once ImGui has measured its windows.
  for (int i = 0; i < 2; i++) rgba = Frame(ui);

  std::vector<uint8_t> blocks = Blocks(rgba);
  std::string golden_path = std::string(SKV_SOURCE_DIR) + "/tests/features_gl/data/rtmenu_imgui_blocks.rgb";
  std::vector<uint8_t> golden(blocks.size());
  FILE *f = fopen(golden_path.c_str(), "rb");
  size_t got = f ? fread(golden.data(), 1, golden.size(), f) : 0;
  if (f) fclose(f);
  int worst = got == golden.size() ? 0 : 256;
  size_t worst_at = 0;
  for (size_t i = 0; worst < 256 && i < blocks.size(); i++) {
    int diff = std::abs(int(blocks[i]) - int(golden[i]));
    if (diff > worst) {
      worst = diff;
      worst_at = i;
    }
  }
  if (worst > kTolerance) WriteFailure(rgba, blocks);
  EXPECT_LE(worst, kTolerance) << "block " << worst_at / 3 << " channel " << worst_at % 3
                               << "; screenshot in canvas_failures/rtmenu_imgui.png";
}
