// The backdrop and the emoji glyphs on a real window: a private Xvfb, an
// SDL2 window with an OpenGL 3.3 core context (Mesa's software driver) and
// the UI library's SDL2 and OpenGL 3 back ends.  Backdrop screenshots are
// compared in 8 x 8 block averages with recorded goldens; the emoji test
// looks for the emoji's own colours inside red text.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "shell/launcher_backdrop.h"
#include "launcher/launcher_emoji.h"
#include "theme/launcher_theme.h"
#include "../launcher/launcher_display.h"
#include "support/imgui_gl_window.h"
#include "support/screen_blocks.h"

namespace {

constexpr int kW = 640, kH = 400;

class BackdropGl : public skvtest::LauncherGlTest {
 protected:
  void SetUp() override {
    skvtest::LauncherGlTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    std::string error;
    ASSERT_TRUE(ui_.Open("backdrop", kW, kH, &error)) << error;
    launcher_theme_for_game(&theme_, nullptr);
    g_th = &theme_;
  }
  void TearDown() override {
    g_th = nullptr;
    ui_.Close();
    skvtest::LauncherGlTest::TearDown();
  }

  // One frame over black; the first frame's dt is the scene's time.
  template <typename Draw>
  std::vector<uint8_t> Frame(float dt, Draw draw) {
    static const float kBlack[3] = {0, 0, 0};
    return ui_.Frame(dt, kBlack, draw);
  }

  static std::string Golden(const char *name) {
    return std::string(SKV_SOURCE_DIR) + "/tests/launcher/data/" + name + "_blocks.rgb";
  }

  skvtest::ImGuiGlWindow ui_;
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
