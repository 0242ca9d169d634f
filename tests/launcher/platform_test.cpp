// The launcher window: creation size, placement and metrics as arithmetic
// over the cases that matter, then the real window on a private Xvfb
// (hidden creation, the GL context, forced scale, closing with SDL kept),
// and textures from fixture files the tests write.
#include <gtest/gtest.h>

#include <SDL.h>
#include <GL/gl.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "env_var.h"
#include "launcher/launcher_platform.h"
#include "launcher/launcher_platform_local.h"
#include "grey_tga.h"
#include "launcher_display.h"
#include "support/test_support.h"

#define STB_IMAGE_WRITE_IMPLEMENTATION
#define STB_IMAGE_WRITE_STATIC
#include <stb/stb_image_write.h>

namespace {

// The expected sizes come from taking 64 pixels off each usable side and scaling both request
// sides by the smaller ratio. For 1100 x 880 in 1000 x 700 the room is 936 x 636, the ratio is 636
// / 880, and 795 x 636 results before the floors of 820 and 600 apply.
TEST(LauncherCreationSize, FitsTheUsableAreaLessMarginsWithFloors) {
  struct Case {
    // The floors hold only where the room can take them: 800 x 500 leaves 736 x 436, below both,
    // so 545 x 436 stands. For 2000 x 800 in 1000 x 1000, scaling gives 936 x 374, and only the
    // height is raised. A side of 60 less 64 is negative, which counts as no room and returns the
    // request.
    int req_w, req_h, usable_w, usable_h, want_w, want_h;
    const char *why;
  } cases[] = {
      {1100, 880, 1000, 700, 820, 636, "scaled to 795 x 636, width raised to the 820 floor"},
      {1100, 880, 800, 500, 545, 436, "room below both floors: plain scaling"},
      {1100, 880, 1920, 1080, 1100, 880, "fits: unchanged"},
      {1100, 880, 1164, 944, 1100, 880, "fits exactly within the 64-pixel margin"},
      {2000, 800, 1000, 1000, 936, 600, "height raised to the 600 floor, width capped by the room"},
      {1100, 880, 0, 0, 1100, 880, "unknown area: unchanged"},
      {1100, 880, 60, 900, 1100, 880, "no room at all: unchanged"},
  };
  for (const Case &c : cases) {
    int w = 0, h = 0;
    launcher_platform_creation_size(c.req_w, c.req_h, c.usable_w, c.usable_h, &w, &h);
    EXPECT_EQ(w, c.want_w) << c.why;
    EXPECT_EQ(h, c.want_h) << c.why;
  }
}

// A rejected text must leave both outputs at 0. "800x0" is the telling row: its width parses, yet
// 800 may not reach the caller when the other side fails.
TEST(LauncherCreationSize, ForcedUsableBoundsNeedTwoPositiveSides) {
  ScopedEnv env;
  struct Case {
    const char *text;
    int ok, w, h;
  } cases[] = {{"800x500", 1, 800, 500}, {"800x0", 0, 0, 0}, {"800", 0, 0, 0}, {"", 0, 0, 0}, {"-5x300", 0, 0, 0}};
  for (const Case &c : cases) {
    // The variable is set anew for each row, so the function has to read the environment on every
    // call; a value cached from the first row would fail the second.
    env.Set("LNG_FORCE_USABLE_BOUNDS", c.text);
    int w = 0, h = 0;
    EXPECT_EQ(launcher_platform_forced_usable(&w, &h), c.ok) << c.text;
    EXPECT_EQ(w, c.w) << c.text;
    EXPECT_EQ(h, c.h) << c.text;
  }
}

// The room is the usable area less the borders and less 32 pixels times r. At r = 1, 1000 x 700
// leaves 968 x 668; at r = 2, 1920 x 1080 leaves 1856 x 1016.
TEST(LauncherPlacement, SizeFollowsTheRoomLeftByBordersAndMargin) {
  struct Case {
    // The request is multiplied by r before it is compared with the room: 500 x 300 at r = 2
    // becomes 1000 x 600 and fits, while 1000 x 600 becomes 2000 x 1200, so it is cut to the room
    // and flagged to be maximised. In the last row 20 less 32 is negative, and the target is kept
    // without the flag.
    float r;
    int req_w, req_h, usable_w, usable_h, top, left, bottom, right;
    int want_w, want_h, maximize;
    const char *why;
  } cases[] = {
      {1.0f, 800, 600, 1920, 1080, 30, 2, 2, 2, 800, 600, 0, "fits"},
      {1.0f, 1100, 880, 1000, 700, 0, 0, 0, 0, 968, 668, 1, "too big: room size, then maximised"},
      {2.0f, 500, 300, 1920, 1080, 0, 0, 0, 0, 1000, 600, 0, "scaled target fits the room"},
      {2.0f, 1000, 600, 1920, 1080, 0, 0, 0, 0, 1856, 1016, 1, "margin doubles with r"},
      {0.0f, 800, 600, 1920, 1080, 0, 0, 0, 0, 800, 600, 0, "r not positive counts as 1"},
      {1.0f, 800, 600, 20, 20, 0, 0, 0, 0, 800, 600, 0, "no room: the target as it is"},
  };
  for (const Case &c : cases) {
    LauncherPlacement p = {};
    launcher_platform_placement_size(c.r, c.req_w, c.req_h, c.usable_w, c.usable_h, c.top, c.left, c.bottom, c.right,
                                     &p);
    EXPECT_EQ(p.width, c.want_w) << c.why;
    EXPECT_EQ(p.height, c.want_h) << c.why;
    EXPECT_EQ(p.maximize, c.maximize) << c.why;
  }
}

// The window is centred in what the borders leave, then shifted by the area's origin and the left
// and top borders. In the second row x is 100 + 4 + (1000 - 8 - 640) / 2 = 280 and y is 50 + 30 +
// (700 - 34 - 480) / 2 = 173.
TEST(LauncherPlacement, PositionCentresInsideTheBordersAndNeverLeavesTheArea) {
  struct Case {
    // The columns are the usable area's origin and size, the four borders, the window's size and
    // the expected corner. In the third row 1200 is wider than the 992 left between the borders,
    // so the centring offset would be negative; it counts as 0 and the title bar stays reachable
    // at 4, 30.
    int ux, uy, uw, uh, top, left, bottom, right, ww, wh, want_x, want_y;
  } cases[] = {
      {0, 0, 1000, 700, 0, 0, 0, 0, 640, 480, 180, 110},
      {100, 50, 1000, 700, 30, 4, 4, 4, 640, 480, 280, 173},
      {0, 0, 1000, 700, 30, 4, 4, 4, 1200, 900, 4, 30},  // larger than the area: pinned to its corner
      {0, 0, 1001, 701, 0, 0, 0, 0, 640, 480, 180, 110},  // odd room: truncated toward zero
  };
  for (const Case &c : cases) {
    LauncherPlacement p = {};
    launcher_platform_placement_position(c.ux, c.uy, c.uw, c.uh, c.top, c.left, c.bottom, c.right, c.ww, c.wh, &p);
    EXPECT_EQ(p.x, c.want_x) << c.ux << "," << c.uy << " " << c.ww << "x" << c.wh;
    EXPECT_EQ(p.y, c.want_y) << c.ux << "," << c.uy << " " << c.ww << "x" << c.wh;
  }
}

// Logical size is the pixel size divided by the scale, and the pointer scale is the window's size
// over the logical size. Forced 4 on 801 x 601 gives 200 x 150 after truncation, so the pointer
// scale is 801 / 200 = 4.005 and not exactly 4.
TEST(LauncherMetrics, ForcedScaleAndPixelReportingWindows) {
  ScopedEnv env;
  struct Case {
    const char *forced;  // null: unset
    int w, h, pw, ph;
    // This is the scale the system reports. It is used when nothing valid is forced, and 0 falls
    // back to 1.
    float system;
    float scale;
    int lw, lh;
    float pointer;
    const char *why;
  } cases[] = {
      {nullptr, 800, 600, 800, 600, 0.0f, 1.0f, 800, 600, 1.0f, "no scale reported counts as 1"},
      {"2", 800, 600, 800, 600, 1.0f, 2.0f, 400, 300, 2.0f, "forced 2 on a window in pixels halves it"},
      {"5", 800, 600, 800, 600, 1.0f, 1.0f, 800, 600, 1.0f, "above 4 is ignored"},
      {"0.5", 800, 600, 800, 600, 1.0f, 1.0f, 800, 600, 1.0f, "below 1 is ignored"},
      {"4", 801, 601, 801, 601, 1.0f, 4.0f, 200, 150, 4.005f, "4 is allowed; sizes truncate"},
      {nullptr, 400, 300, 800, 600, 2.0f, 2.0f, 400, 300, 1.0f, "window already in logical units"},
  };
  for (const Case &c : cases) {
    // A null row needs the variable removed, since the value of the row before would still be in
    // force: the last row would otherwise run with "4" and get a logical width of 200 instead of
    // 400.
    if (c.forced)
      env.Set("LNG_FORCE_SCALE", c.forced);
    else
      unsetenv("LNG_FORCE_SCALE");
    LauncherPlatform p = {};
    launcher_platform_apply_metrics(&p, c.w, c.h, c.pw, c.ph, c.system);
    EXPECT_FLOAT_EQ(p.display_scale, c.scale) << c.why;
    EXPECT_EQ(p.logical_width, c.lw) << c.why;
    EXPECT_EQ(p.logical_height, c.lh) << c.why;
    EXPECT_EQ(p.pixel_width, c.pw) << c.why;
    EXPECT_EQ(p.pixel_height, c.ph) << c.why;
    EXPECT_FLOAT_EQ(p.pointer_scale, c.pointer) << c.why;
  }
}

TEST(LauncherPlatformNoWindow, CallsOnARecordWithoutWindowDoNothing) {
  LauncherPlatform p = {};
  // The 7 is a marker: a refresh that went ahead without a window would overwrite it, and the
  // check further down would see that.
  p.logical_width = 7;
  launcher_platform_refresh_metrics(&p);
  launcher_platform_refresh_metrics(nullptr);
  launcher_platform_present(&p);
  launcher_platform_present(nullptr);
  launcher_platform_set_icon(&p, "icon.png");
  launcher_platform_close(nullptr);
  EXPECT_EQ(p.logical_width, 7);
  // Both start at 5 so that the zeros checked below can only come from the failing load. The
  // second load passes null for both outputs, so a caller that doesn't want the size must be
  // accepted as well.
  int w = 5, h = 5;
  EXPECT_EQ(launcher_image_load_rgba(nullptr, &w, &h), nullptr);
  EXPECT_EQ(launcher_image_load_rgba("", nullptr, nullptr), nullptr);
  EXPECT_EQ(w, 0);
  EXPECT_EQ(h, 0);
  LauncherTexture none = launcher_texture_from_rgba(nullptr, 4, 4);
  EXPECT_EQ(none.id, 0u);
  // Freeing a texture with id 0 has to be harmless, because callers free the result of a failed
  // load without testing it first.
  launcher_texture_free(&none);
  launcher_texture_free(nullptr);
}

TEST(LauncherPlatformOpen, SdlInitFailurePrintsWhyAndLeavesNoWindow) {
  ScopedEnv env;
  env.Set("SDL_VIDEODRIVER", "no-such-driver");
  LauncherPlatform p;
  // The record is filled with garbage so that the null checks below prove that a failed open
  // clears the pointers itself. With a zeroed record they would pass even if nothing had been
  // written.
  memset(&p, 0x5A, sizeof p);
  testing::internal::CaptureStderr();
  EXPECT_EQ(launcher_platform_open(&p, "t", 800, 600), 0);
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("[launcher] SDL_Init failed: "), std::string::npos) << err;
  EXPECT_EQ(p.window, nullptr);
  EXPECT_EQ(p.gl_context, nullptr);
  EXPECT_EQ(SDL_WasInit(SDL_INIT_VIDEO), 0u);
}

// ---------------------------------------------------------------------------
// The real window
// ---------------------------------------------------------------------------
class LauncherWindow : public skvtest::LauncherGlTest {
 protected:
  // The window is closed while the test's own switches still apply, and only then are the switches
  // put back. They belong to no record, so a value left behind would carry over into the next test
  // in the process. SDL_Quit then covers a test that closed its window with SDL kept.
  void TearDown() override {
    if (open_) launcher_platform_close(&p_);
    launcher_platform_set_quit_sdl(1);
    launcher_platform_set_hidden_window(0);
    SDL_Quit();
    LauncherGlTest::TearDown();
  }
  // Opens the window; the SDL runtime line is checked once here.
  void Open(int w, int h) {
    // Stderr is captured around the open alone, so the log is at hand for the failure message. The
    // helper returns void because ASSERT_TRUE needs that, and the assertion leaves only this
    // helper, not the calling test.
    testing::internal::CaptureStderr();
    open_ = launcher_platform_open(&p_, "Launcher test", w, h) == 1;
    std::string err = testing::internal::GetCapturedStderr();
    ASSERT_TRUE(open_) << err;
    EXPECT_NE(err.find("[launcher] SDL runtime 2."), std::string::npos) << err;
  }
  // The file goes into the test's own temporary folder. A failed write is recorded but the path is
  // still returned, so the load that follows fails too.
  std::string Write(const std::string &name, const std::vector<uint8_t> &bytes) {
    std::string path = dir_.file(name);
    EXPECT_TRUE(skvtest::WriteFileBytes(path, bytes.data(), bytes.size()));
    return path;
  }
  // The texture's level 0 as RGBA bytes, with its size from GL.
  static std::vector<uint8_t> Read(const LauncherTexture &t, int *w, int *h) {
    // Needs the context from Open to be current. The binding is left at 0 afterwards, so a caller
    // can't count on its own binding surviving.
    glBindTexture(GL_TEXTURE_2D, t.id);
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, w);
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_HEIGHT, h);
    std::vector<uint8_t> out(size_t(*w) * size_t(*h) * 4);
    // With a pack alignment of 1, GL writes rows without padding, which matches the width x height
    // x 4 bytes reserved above.
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, out.data());
    glBindTexture(GL_TEXTURE_2D, 0);
    return out;
  }

  skvtest::TempDir dir_;
  ScopedEnv env_;
  LauncherPlatform p_ = {};
  // True while p_ holds a window that TearDown must close. A test that closes the window itself
  // has to clear this, or the record is closed twice.
  bool open_ = false;
};

TEST_F(LauncherWindow, OpensA33CoreContextPlacedInTheForcedArea) {
  env_.Set("LNG_FORCE_USABLE_BOUNDS", "1000x700");
  Open(640, 480);
  int major = 0, minor = 0, profile = 0;
  SDL_GL_GetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, &major);
  SDL_GL_GetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, &minor);
  SDL_GL_GetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, &profile);
  // The version is folded into one number, so 3.3 gives 33 and a driver that hands out 4.6 gives
  // 46 and passes too.
  EXPECT_GE(major * 10 + minor, 33);
  EXPECT_EQ(profile, SDL_GL_CONTEXT_PROFILE_CORE);
  EXPECT_EQ(SDL_GL_GetCurrentContext(), p_.gl_context);
  Uint32 flags = SDL_GetWindowFlags(p_.window);
  EXPECT_TRUE(flags & SDL_WINDOW_RESIZABLE);
  EXPECT_TRUE(flags & SDL_WINDOW_OPENGL);
  EXPECT_FALSE(flags & SDL_WINDOW_HIDDEN);
  EXPECT_EQ(p_.logical_width, 640);
  EXPECT_EQ(p_.logical_height, 480);
  EXPECT_EQ(p_.pixel_width, 640);
  EXPECT_EQ(p_.pixel_height, 480);
  EXPECT_FLOAT_EQ(p_.display_scale, 1.0f);
  EXPECT_FLOAT_EQ(p_.pointer_scale, 1.0f);
  int x = -1, y = -1;
  SDL_GetWindowPosition(p_.window, &x, &y);
  // The same arithmetic as the placement table's first row, with borders of 0: (1000 - 640) / 2 =
  // 180 and (700 - 480) / 2 = 110.
  EXPECT_EQ(x, 180);
  EXPECT_EQ(y, 110);
}

// Hiding takes both variables together. The window keeps the creation size for 1000 x 700, which
// is 820 x 636; the placement step would have made it 968 x 668.
TEST_F(LauncherWindow, ScriptWithTestHiddenCreatesHiddenAtTheFittedSizeUnplaced) {
  env_.Set("LNG_FORCE_USABLE_BOUNDS", "1000x700");
  env_.Set("LNG_SCRIPT", "quit");
  env_.Set("LNG_TEST_HIDDEN", "");
  Open(1100, 880);
  EXPECT_TRUE(SDL_GetWindowFlags(p_.window) & SDL_WINDOW_HIDDEN);
  // Placement would have shrunk it to the room and maximised it.
  EXPECT_EQ(p_.logical_width, 820);
  EXPECT_EQ(p_.logical_height, 636);
}

TEST_F(LauncherWindow, HiddenSwitchAloneHidesAndOneVariableAloneDoesNot) {
  // Without LNG_SCRIPT this variable has no effect, so the first window must be visible.
  env_.Set("LNG_TEST_HIDDEN", "1");
  Open(320, 200);
  EXPECT_FALSE(SDL_GetWindowFlags(p_.window) & SDL_WINDOW_HIDDEN);
  launcher_platform_close(&p_);
  open_ = false;
  // The switch is read when a window is created, which is why the first window is closed and a
  // second one opened after setting it.
  launcher_platform_set_hidden_window(1);
  Open(320, 200);
  EXPECT_TRUE(SDL_GetWindowFlags(p_.window) & SDL_WINDOW_HIDDEN);
}

// No real resize takes place: the refresh stands in for the one that follows a resize, and it
// reads the variable again. The pixel size stays 800 while the logical size halves.
TEST_F(LauncherWindow, ForcedScaleTwoHalvesTheLogicalSizeAfterAResize) {
  Open(800, 600);
  env_.Set("LNG_FORCE_SCALE", "2");
  launcher_platform_refresh_metrics(&p_);
  EXPECT_EQ(p_.pixel_width, 800);
  EXPECT_EQ(p_.logical_width, 400);
  EXPECT_EQ(p_.logical_height, 300);
  EXPECT_FLOAT_EQ(p_.pointer_scale, 2.0f);
  // An out-of-range value does not keep the earlier 2 in force; the scale falls back to the
  // system's 1.
  env_.Set("LNG_FORCE_SCALE", "5");
  launcher_platform_refresh_metrics(&p_);
  EXPECT_EQ(p_.logical_width, 800);
  EXPECT_FLOAT_EQ(p_.display_scale, 1.0f);
}

TEST_F(LauncherWindow, CloseKeepsSdlWhenPreservedAndQuitsItOtherwise) {
  // The timer subsystem is a witness. It is started apart from the launcher, so it survives a
  // close that shuts down only video and disappears when the close quits SDL as a whole.
  ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_TIMER), 0);
  launcher_platform_set_quit_sdl(0);
  Open(320, 200);
  launcher_platform_close(&p_);
  open_ = false;
  EXPECT_EQ(p_.window, nullptr);
  EXPECT_EQ(p_.gl_context, nullptr);
  EXPECT_NE(SDL_WasInit(SDL_INIT_TIMER), 0u);
  EXPECT_EQ(SDL_WasInit(SDL_INIT_VIDEO), 0u);
  launcher_platform_set_quit_sdl(1);
  Open(320, 200);
  launcher_platform_close(&p_);
  open_ = false;
  EXPECT_EQ(SDL_WasInit(SDL_INIT_EVERYTHING), 0u);
}

// Fixture pictures: 3 x 2, top-left (10, 20, 30); one pixel of exactly that
// colour, one a step away, one far, one half transparent.
std::vector<uint8_t> KeyPixels() {
  // Offsets matter to the tests below: byte 12 is the red of the second row's first pixel, and
  // byte 19 is the alpha of its second pixel, which is both half transparent and one step of blue
  // off the key.
  return {10, 20, 30, 255, 10, 20, 30, 255, 11, 20, 30, 255,  //
          200, 100, 50, 255, 10, 20, 29, 128, 0, 0, 0, 255};
}

// Keeps the first `comp` channels of each RGBA pixel, so 3 drops the alpha, and hands them to the
// stb writer for the kind. An unknown kind matches no writer and gives an empty vector.
std::vector<uint8_t> Encode(const char *kind, const std::vector<uint8_t> &rgba, int w, int h, int comp) {
  std::vector<uint8_t> pixels;
  for (size_t i = 0; i < rgba.size(); i += 4)
    for (int c = 0; c < comp; c++) pixels.push_back(rgba[i + size_t(c)]);
  std::vector<uint8_t> out;
  // The writers may deliver a file in several pieces, so the sink appends to the vector and never
  // replaces it.
  auto sink = [](void *ctx, void *data, int size) {
    auto *v = static_cast<std::vector<uint8_t> *>(ctx);
    v->insert(v->end(), static_cast<uint8_t *>(data), static_cast<uint8_t *>(data) + size);
  };
  if (!strcmp(kind, "png")) stbi_write_png_to_func(sink, &out, w, h, comp, pixels.data(), w * comp);
  if (!strcmp(kind, "tga")) stbi_write_tga_to_func(sink, &out, w, h, comp, pixels.data());
  if (!strcmp(kind, "jpg")) stbi_write_jpg_to_func(sink, &out, w, h, comp, pixels.data(), 100);
  return out;
}

std::vector<uint8_t> Alphas(const std::vector<uint8_t> &rgba) {
  std::vector<uint8_t> a;
  for (size_t i = 3; i < rgba.size(); i += 4) a.push_back(rgba[i]);
  return a;
}

TEST_F(LauncherWindow, TexturesLoadFromPngTgaAndJpegWithTheirSizes) {
  Open(320, 200);
  struct Case {
    const char *kind;
    int comp;
  } cases[] = {{"png", 4}, {"tga", 3}, {"tga", 4}, {"jpg", 3}};
  for (const Case &c : cases) {
    std::string name = std::string("pic") + std::to_string(c.comp) + "." + c.kind;
    std::string path = Write(name, Encode(c.kind, KeyPixels(), 3, 2, c.comp));
    LauncherTexture t = launcher_texture_load(path.c_str());
    ASSERT_NE(t.id, 0u) << name;
    EXPECT_EQ(t.width, 3) << name;
    EXPECT_EQ(t.height, 2) << name;
    int w = 0, h = 0;
    std::vector<uint8_t> got = Read(t, &w, &h);
    EXPECT_EQ(w, 3) << name;
    EXPECT_EQ(h, 2) << name;
    // JPEG is lossy even at quality 100, so exact bytes are compared for the other kinds only.
    if (strcmp(c.kind, "jpg") != 0) {
      EXPECT_EQ(got[12], 200) << name;  // second row first: rows stay top to bottom
      EXPECT_EQ(got[19], c.comp == 4 ? 128 : 255) << name;  // plain loading keeps alpha
    }
    launcher_texture_free(&t);
    EXPECT_EQ(t.id, 0u);
    EXPECT_EQ(t.width, 3);  // the sizes stay
  }
  // GL keeps an error until it is asked for, so one check here covers the loads, reads and frees
  // of all rows.
  EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

// A pixel is cleared when each colour channel is within the tolerance of the first pixel; its own
// alpha plays no part. At tolerance 1, red 11 against 10 and blue 29 against 30 both match, so the
// half transparent pixel goes from 128 to 0.
TEST_F(LauncherWindow, ColourKeyClearsAlphaWithinTheToleranceOfTheTopLeftPixel) {
  Open(320, 200);
  std::string png = Write("key.png", Encode("png", KeyPixels(), 3, 2, 4));
  std::string tga = Write("pad.tga", Encode("tga", KeyPixels(), 3, 2, 3));
  struct Case {
    const std::string *path;
    int tolerance;
    // A negative tolerance acts as 0, as the second row shows. The TGA is written with three
    // channels, so its fifth pixel reads 255 where the PNG has 128.
    std::vector<uint8_t> alphas;
  } cases[] = {
      {&png, 0, {0, 0, 255, 255, 128, 255}},
      {&png, -5, {0, 0, 255, 255, 128, 255}},
      {&png, 1, {0, 0, 0, 255, 0, 255}},
      {&tga, 0, {0, 0, 255, 255, 255, 255}},
  };
  for (const Case &c : cases) {
    LauncherTexture t = launcher_texture_load_colorkey(c.path->c_str(), c.tolerance);
    ASSERT_NE(t.id, 0u);
    int w = 0, h = 0;
    std::vector<uint8_t> got = Read(t, &w, &h);
    EXPECT_EQ(Alphas(got), c.alphas) << *c.path << " tolerance " << c.tolerance;
    EXPECT_EQ(got[0], 10);  // colours stay under a cleared alpha
    EXPECT_EQ(got[4], 10);
    launcher_texture_free(&t);
  }
  // A file named .tga that holds a PNG is read by its content, alpha and all.
  std::string disguised = Write("png_as.tga", Encode("png", KeyPixels(), 3, 2, 4));
  LauncherTexture t = launcher_texture_load(disguised.c_str());
  int w = 0, h = 0;
  EXPECT_EQ(Alphas(Read(t, &w, &h)), (std::vector<uint8_t>{255, 255, 255, 255, 128, 255}));
  launcher_texture_free(&t);
}

// A PNG signature and IHDR chunk announcing w x h, with nothing after it.
std::vector<uint8_t> PngHeaderOnly(uint32_t w, uint32_t h) {
  std::vector<uint8_t> b = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A, 0, 0, 0, 13, 'I', 'H', 'D', 'R'};
  // PNG stores its sizes with the highest byte first, whatever the order of the machine.
  for (uint32_t v : {w, h}) {
    b.push_back(uint8_t(v >> 24));
    b.push_back(uint8_t(v >> 16));
    b.push_back(uint8_t(v >> 8));
    b.push_back(uint8_t(v));
  }
  b.insert(b.end(), {8, 6, 0, 0, 0, 0, 0, 0, 0});  // 8-bit RGBA, then a CRC nobody checks here
  return b;
}

// A run-length grey TGA is a few bytes per 128 pixels, so a picture above
// the pixel limit is a small file that would still decode.
using skvtest::GreyRleTga;

// The limit is 4096 x 4096 = 16,777,216 pixels, and a picture exactly at it loads. One more column
// adds 4096 pixels and is refused, though neither side is long in itself.
TEST_F(LauncherWindow, PixelLimitCountsBothSidesTogether) {
  Open(320, 200);
  LauncherTexture over = launcher_texture_load(Write("over.tga", GreyRleTga(4097, 4096)).c_str());
  EXPECT_EQ(over.id, 0u);  // 16,781,312 pixels
  LauncherTexture at = launcher_texture_load(Write("at.tga", GreyRleTga(4096, 4096)).c_str());
  EXPECT_NE(at.id, 0u);
  EXPECT_EQ(at.width, 4096);
  EXPECT_EQ(at.height, 4096);
  launcher_texture_free(&at);
}

TEST_F(LauncherWindow, PicturesOverTheLimitsOrOfUnknownTypeAreRefusedFromTheHeader) {
  Open(320, 200);
  GLint max_size = 0;
  // The side limit depends on the driver, so the wide pictures are built from the queried value.
  // At one pixel high they stay far below the pixel limit, which leaves the side as the only
  // ground for refusal.
  glGetIntegerv(GL_MAX_TEXTURE_SIZE, &max_size);
  ASSERT_GT(max_size, 4096);
  // One row wider than the GL limit is a small, valid file; one at the limit loads.
  std::vector<uint8_t> wide(size_t(max_size + 1) * 4, 0x80);
  std::string too_wide = Write("wide.png", Encode("png", wide, max_size + 1, 1, 4));
  wide.resize(size_t(max_size) * 4);
  std::string at_limit = Write("limit.png", Encode("png", wide, max_size, 1, 4));
  // 5000 x 4000 is 20,000,000 pixels, over the limit by its total. The other refusals are a side
  // of 0, content of no known type, a file that isn't there and a side one past the GL limit.
  struct Case {
    std::string path;
    bool loads;
  } cases[] = {
      {Write("big.png", PngHeaderOnly(5000, 4000)), false},
      {Write("zero.png", PngHeaderOnly(0, 16)), false},
      {Write("text.png", {'n', 'o', 't', ' ', 'a', 'n', ' ', 'i', 'm', 'a', 'g', 'e'}), false},
      {dir_.file("missing.png"), false},
      {too_wide, false},
      {at_limit, true},
  };
  for (const Case &c : cases) {
    LauncherTexture t = launcher_texture_load(c.path.c_str());
    EXPECT_EQ(t.id != 0, c.loads) << c.path;
    // A refused load reports a size of 0 x 0, unlike a freed texture, which keeps its sizes. The
    // colour-key loader must accept and refuse the same files.
    if (!c.loads) {
      EXPECT_EQ(t.width, 0) << c.path;
      EXPECT_EQ(t.height, 0) << c.path;
    }
    launcher_texture_free(&t);
    EXPECT_EQ(launcher_texture_load_colorkey(c.path.c_str(), 0).id != 0, c.loads) << c.path;
  }
}

TEST_F(LauncherWindow, CallerPixelsAndDecodedImagesKeepTheirBytes) {
  Open(320, 200);
  std::vector<uint8_t> px = KeyPixels();
  LauncherTexture t = launcher_texture_from_rgba(px.data(), 3, 2);
  ASSERT_NE(t.id, 0u);
  int w = 0, h = 0;
  // Equality over all 24 bytes shows that rows are not flipped and that colours are not multiplied
  // by alpha, as the pixel with alpha 128 would reveal.
  EXPECT_EQ(Read(t, &w, &h), px);
  launcher_texture_free(&t);
  // The pixels are valid here, so the zero and the negative side alone must cause the refusal.
  EXPECT_EQ(launcher_texture_from_rgba(px.data(), 0, 2).id, 0u);
  EXPECT_EQ(launcher_texture_from_rgba(px.data(), 3, -1).id, 0u);

  std::string path = Write("img.png", Encode("png", px, 3, 2, 4));
  uint8_t *rgba = launcher_image_load_rgba(path.c_str(), &w, &h);
  ASSERT_NE(rgba, nullptr);
  EXPECT_EQ(w, 3);
  EXPECT_EQ(h, 2);
  EXPECT_EQ(std::vector<uint8_t>(rgba, rgba + 24), px);
  // The caller owns the decoded pixels and hands them back through this function; null is
  // accepted, so a failed load needs no test before the free.
  launcher_image_free(rgba);
  launcher_image_free(nullptr);
  // The icon takes the same decoder; bad files are silently passed over.
  launcher_platform_set_icon(&p_, path.c_str());
  launcher_platform_set_icon(&p_, dir_.file("missing.png").c_str());
  launcher_platform_set_icon(&p_, "");
}

}  // namespace
