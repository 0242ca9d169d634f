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
#include "support/imgui_gl_window.h"
#include "support/screen_blocks.h"
#include "support/test_support.h"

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
    ASSERT_TRUE(ui_.Open("menu", kW, kH, &error)) << error;
  }
  void TearDown() override {
    ui_.Close();
#if defined(__SANITIZE_ADDRESS__)
    if (lsan_paused_) __lsan_enable();
#endif
    x_.Stop();
  }

  // One frame of the menu over a picture that stands for the game's.
  std::vector<uint8_t> Frame(OvraneRuntimeUi *ui) {
    static const float kGame[3] = {0.25f, 0.5f, 0.75f};
    return ui_.Frame(1.0f / 60.0f, kGame, [ui] { ovrane_runtime_ui_render_imgui(ui); });
  }

  skvtest::XvfbDisplay x_;
  skvtest::ImGuiGlWindow ui_;
  bool lsan_paused_ = false;
};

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

  std::string golden_path = std::string(SKV_SOURCE_DIR) + "/tests/features_gl/data/rtmenu_imgui_blocks.rgb";
  EXPECT_TRUE(skvtest::ScreenMatchesGolden("rtmenu_imgui", rgba, kW, kH, kBlock, kTolerance, golden_path));
}
