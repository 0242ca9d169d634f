// The backdrop and the emoji glyphs on a real window: a private Xvfb, an
// SDL2 window with an OpenGL 3.3 core context (Mesa's software driver) and
// the UI library's SDL2 and OpenGL 3 back ends.  Backdrop screenshots are
// compared in 8 x 8 block averages with recorded goldens; the emoji test
// looks for the emoji's own colours inside red text.
#include <gtest/gtest.h>

#include <SDL.h>
#include <SDL_opengl.h>

#include <cfloat>
#include <string>
#include <vector>

#include "imgui.h"
#include "imgui_impl_opengl3.h"
#include "imgui_impl_sdl.h"
#include "launcher/launcher_backdrop.h"
#include "launcher/launcher_emoji.h"
#include "launcher/launcher_theme.h"
#include "launcher_display.h"
#include "support/screen_blocks.h"

namespace {

constexpr int kW = 640, kH = 400;

class BackdropGl : public skvtest::LauncherGlTest {
 protected:
  void SetUp() override {
    skvtest::LauncherGlTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    ASSERT_EQ(SDL_Init(SDL_INIT_VIDEO), 0) << SDL_GetError();
    sdl_up_ = true;
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
    window_ = SDL_CreateWindow("backdrop", 0, 0, kW, kH, SDL_WINDOW_SHOWN | SDL_WINDOW_OPENGL);
    ASSERT_NE(window_, nullptr) << SDL_GetError();
    gl_ = SDL_GL_CreateContext(window_);
    ASSERT_NE(gl_, nullptr) << SDL_GetError();
    ImGui::CreateContext();
    ImGui::GetIO().IniFilename = nullptr;
    ASSERT_TRUE(ImGui_ImplSDL2_InitForOpenGL(window_, gl_));
    ASSERT_TRUE(ImGui_ImplOpenGL3_Init("#version 330 core"));
    imgui_up_ = true;
    launcher_theme_for_game(&theme_, nullptr);
    g_th = &theme_;
  }
  void TearDown() override {
    g_th = nullptr;
    if (imgui_up_) {
      ImGui_ImplOpenGL3_Shutdown();
      ImGui_ImplSDL2_Shutdown();
      ImGui::DestroyContext();
    }
    if (gl_) SDL_GL_DeleteContext(gl_);
    if (window_) SDL_DestroyWindow(window_);
    if (sdl_up_) SDL_Quit();
    skvtest::LauncherGlTest::TearDown();
  }

  // One frame: `draw` runs between NewFrame and Render; the time advances
  // by `dt` seconds first (the first frame's dt is the scene's time).
  template <typename Draw>
  std::vector<uint8_t> Frame(float dt, Draw draw) {
    ImGui_ImplOpenGL3_NewFrame();
    ImGui_ImplSDL2_NewFrame();
    ImGuiIO &io = ImGui::GetIO();
    io.DisplaySize = ImVec2(kW, kH);
    io.MousePos = ImVec2(-FLT_MAX, -FLT_MAX);
    io.DeltaTime = dt;
    ImGui::NewFrame();
    draw();
    ImGui::Render();
    glViewport(0, 0, kW, kH);
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    ImGui_ImplOpenGL3_RenderDrawData(ImGui::GetDrawData());
    std::vector<uint8_t> rgba(size_t(kW) * kH * 4);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, kW, kH, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
    SDL_GL_SwapWindow(window_);
    return rgba;
  }

  static std::string Golden(const char *name) {
    return std::string(SKV_SOURCE_DIR) + "/tests/launcher/data/" + name + "_blocks.rgb";
  }

  SDL_Window *window_ = nullptr;
  SDL_GLContext gl_ = nullptr;
  bool sdl_up_ = false, imgui_up_ = false;
  LauncherTheme theme_;
};

TEST_F(BackdropGl, DefaultGradientMatchesItsGolden) {
  std::vector<uint8_t> rgba = Frame(1.0f / 60, [] { draw_crt_background(ImVec2(0, 0), ImVec2(kW, kH)); });
  EXPECT_TRUE(skvtest::ScreenMatchesGolden("backdrop_kind0", rgba, kW, kH, 8, 8, Golden("backdrop_kind0")));
}

TEST_F(BackdropGl, StartUpSceneAtAFixedTimeMatchesItsGolden) {
  theme_.background_kind = 1;
  std::vector<uint8_t> rgba = Frame(7.25f, [] {
    ASSERT_FLOAT_EQ(float(ImGui::GetTime()), 7.25f);
    draw_crt_background(ImVec2(0, 0), ImVec2(kW, kH));
  });
  EXPECT_TRUE(skvtest::ScreenMatchesGolden("backdrop_kind1", rgba, kW, kH, 8, 8, Golden("backdrop_kind1")));
}

// The font set-up's part of the glyph contract, as the back end runs it
// when the table says the atlas is dirty.
void RebuildAtlas(ImFont **font) {
  ImGuiIO &io = ImGui::GetIO();
  io.Fonts->Clear();
  ImFontConfig cfg;
  cfg.SizePixels = 32;
  *font = io.Fonts->AddFontDefault(&cfg);
  emoji_atlas_add_glyphs(io.Fonts, *font, 32);
  io.Fonts->Build();
  emoji_atlas_write_pixels(io.Fonts, *font);
  ImGui_ImplOpenGL3_DestroyFontsTexture();
  ImGui_ImplOpenGL3_CreateFontsTexture();
}

TEST_F(BackdropGl, AnEmojiInRedTextKeepsItsOwnColours) {
  if (!ovrane_emoji_backend_available()) GTEST_SKIP() << "no colour emoji font";
  emoji_reset_for_tests();
  ImFont *font = nullptr;
  RebuildAtlas(&font);
  emoji_set_pixel_size(32);
  int rebuilds = 0;
  std::vector<uint8_t> rgba;
  for (int frame = 0; frame < 3; frame++) {
    rgba = Frame(1.0f / 60, [&] {
      char shown[64];
      emoji_display("Ann \xF0\x9F\x98\x80", shown, sizeof shown);  // a smiley in a player name
      ImGui::GetForegroundDrawList()->AddText(font, 32, ImVec2(20, 20), IM_COL32(255, 0, 0, 255), shown);
    });
    if (emoji_atlas_dirty()) {
      RebuildAtlas(&font);
      rebuilds++;
    }
  }
  EXPECT_EQ(rebuilds, 1);
  int yellow = 0, red = 0;
  for (size_t i = 0; i < rgba.size(); i += 4) {
    const uint8_t *p = &rgba[i];
    if (p[0] > 200 && p[1] > 150 && p[2] < 110) yellow++;
    if (p[0] > 200 && p[1] < 40 && p[2] < 40) red++;
  }
  EXPECT_GT(red, 50) << "the letters in the text colour";
  EXPECT_GT(yellow, 50) << "the smiley's own yellow, not tinted red";
  emoji_reset_for_tests();
}

}  // namespace
