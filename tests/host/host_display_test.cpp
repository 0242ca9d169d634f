// The two presenters on a real display (a private Xvfb with Mesa's software
// GL): the same frames give the same picture through the SDL renderer and
// the OpenGL presenter, the OpenGL presenter's screenshot is the shown
// picture as a BMP, and a driver that offers only GL 3.3 still presents.
#include <gtest/gtest.h>

#include <SDL.h>
#include <dirent.h>
#include <errno.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "host/config.h"
#include "host/host_commands.h"
#include "host/host_local.h"
#include "host/host_renderer.h"
#include "host/host_script.h"
#include "machine/snes.h"
#include "platform/fs.h"
#include "support/test_support.h"
#include "gl_session.h"
#include "xvfb_display.h"

namespace {

constexpr int kWinW = 600, kWinH = 448;

uint32_t Pattern(int x, int y, uint32_t seed) {
  return (uint32_t(x) * 2246822519u ^ uint32_t(y) * 3266489917u ^ seed * 668265263u) & 0xFFFFFF;
}

std::vector<uint32_t> MakeFrame(int w, int h, uint32_t seed) {
  std::vector<uint32_t> f(size_t(w) * size_t(h));
  for (int y = 0; y < h; y++)
    for (int x = 0; x < w; x++) f[size_t(y) * w + x] = Pattern(x, y, seed);
  return f;
}

class DisplayPresent : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string xvfb;
    if (!skvtest::XvfbDisplay::Installed(&xvfb)) GTEST_SKIP() << "Xvfb is not installed";
    std::string error;
    ASSERT_TRUE(session_.Start(&error)) << error;
    char cwd[4096];
    ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
    cwd_ = cwd;
  }
  void TearDown() override {
    if (gl_ready_) OpenGLRenderer_Destroy();
    if (sdl_ready_) SdlRenderer_Destroy();
    if (gl_window_) SDL_DestroyWindow(gl_window_);
    if (sdl_window_) SDL_DestroyWindow(sdl_window_);
    session_.Stop();
    if (!cwd_.empty()) {
      EXPECT_EQ(chdir(cwd_.c_str()), 0);
    }
    ConfigResetForTests();
  }

  void StartSdl(uint8_t output_method) {
    g_config.output_method = output_method;
    sdl_window_ = SDL_CreateWindow("sdl", 0, 0, kWinW, kWinH, SDL_WINDOW_SHOWN);
    ASSERT_NE(sdl_window_, nullptr) << SDL_GetError();
    ASSERT_TRUE(SdlRenderer_Init(sdl_window_));
    sdl_ready_ = true;
  }
  void StartGl() {
    HostRendererFuncs table = {};
    OpenGLRenderer_Create(&table);
    EXPECT_EQ(table.Init, OpenGLRenderer_Init);
    EXPECT_EQ(table.Reconfigure, OpenGLRenderer_Reconfigure);
    gl_window_ = SDL_CreateWindow("gl", 0, 0, kWinW, kWinH, SDL_WINDOW_SHOWN | SDL_WINDOW_OPENGL);
    ASSERT_NE(gl_window_, nullptr) << SDL_GetError();
    ASSERT_TRUE(OpenGLRenderer_Init(gl_window_));
    gl_ready_ = true;
  }

  static void Fill(void (*begin)(int, int, uint32_t **, int *), const std::vector<uint32_t> &frame, int w, int h) {
    uint32_t *pixels = nullptr;
    int pitch = 0;
    begin(w, h, &pixels, &pitch);
    ASSERT_NE(pixels, nullptr);
    for (int y = 0; y < h; y++) memcpy(reinterpret_cast<uint8_t *>(pixels) + size_t(y) * pitch, &frame[size_t(y) * w], size_t(w) * 4);
  }

  std::vector<uint32_t> ShowSdl(const std::vector<uint32_t> &frame, int w, int h) {
    Fill(SdlRenderer_BeginDraw, frame, w, h);
    SdlRenderer_Compose();
    std::vector<uint32_t> out(size_t(kWinW) * kWinH);
    EXPECT_TRUE(SdlRenderer_ReadOutput(out.data(), kWinW, kWinH));
    for (uint32_t &p : out) p &= 0xFFFFFF;
    return out;
  }

  // Top-down 0x00RRGGBB from the GL read-back (bottom row first).
  static std::vector<uint32_t> FromGl(const std::vector<uint8_t> &bgra) {
    return skvtest::TopDownFromGl(bgra, kWinW, kWinH);
  }

  std::vector<uint8_t> ShowGlRaw(const std::vector<uint32_t> &frame, int w, int h) {
    Fill(OpenGLRenderer_BeginDraw, frame, w, h);
    OpenGLRenderer_Compose();
    std::vector<uint8_t> raw(size_t(kWinW) * kWinH * 4);
    EXPECT_TRUE(OpenGLRenderer_ReadOutput(raw.data(), kWinW, kWinH));
    return raw;
  }

  // The frames of kFrames through both presenters, compared pixel by pixel.
  void RunSameFrames(bool integer_only);

  static int Differences(const std::vector<uint32_t> &a, const std::vector<uint32_t> &b, std::string *first) {
    int n = 0;
    for (size_t i = 0; i < a.size() && i < b.size(); i++)
      if (a[i] != b[i] && n++ == 0) {
        char text[96];
        snprintf(text, sizeof text, "first at (%zu, %zu): %06x vs %06x", i % kWinW, i / kWinW, a[i], b[i]);
        *first = text;
      }
    return n;
  }

  skvtest::GlSession session_;
  SnesDesktopDescriptor &d_ = session_.descriptor();
  SDL_Window *sdl_window_ = nullptr, *gl_window_ = nullptr;
  bool sdl_ready_ = false, gl_ready_ = false;
  std::string cwd_;
};

struct FrameCase {
  const char *what;
  int w, h, scale, aspect;
  uint32_t seed;
  bool hooked;  // the game's viewport hook places the picture
};

// Lowered, half height: catches a presenter that measures y from the wrong
// edge or ignores the hook.
void LowerViewport(int, int, int, int, int rect[4]) {
  rect[0] = 30;
  rect[1] = 24;
  rect[2] = 512;
  rect[3] = 224;
}

// Frame sizes change between presents (the textures are redefined), hi-res
// frames keep the native shape, and the letterbox bars are black.
const FrameCase kFrames[] = {
    {"native 2x with side bars", 256, 224, 1, 1, 1, false},
    {"hi-res 512 wide", 512, 224, 2, 1, 2, false},
    {"native again, new picture", 256, 224, 1, 1, 3, false},
    {"4:3 with an absorbed spare column", 256, 224, 1, 0, 4, false},
    {"placed by the viewport hook", 256, 224, 1, 1, 5, true},
};

void CheckBarsAndPicture(const std::vector<uint32_t> &shown, const std::vector<uint32_t> &frame) {
  // 8:7 puts the 2x picture at x = 44: bars left and right.
  EXPECT_EQ(shown[0], 0u);
  EXPECT_EQ(shown[size_t(kWinH - 1) * kWinW + kWinW - 1], 0u);
  EXPECT_EQ(shown[44], frame[0]);
  EXPECT_EQ(shown[size_t(447) * kWinW + 44 + 511], frame[size_t(223) * 256 + 255]);
}

void DisplayPresent::RunSameFrames(bool integer_only) {
  for (const FrameCase &c : kFrames) {
    if (integer_only && c.aspect == 0) continue;
    d_.adjust_viewport = c.hooked ? LowerViewport : nullptr;
    didediroro_opengl_set_viewport(d_.adjust_viewport);
    g_config.display_aspect = uint8_t(c.aspect);
    g_present_horizontal_scale = c.scale;
    didediroro_opengl_set_horizontal_scale(c.scale);
    std::vector<uint32_t> frame = MakeFrame(c.w, c.h, c.seed);
    std::vector<uint32_t> a = ShowSdl(frame, c.w, c.h);
    std::vector<uint32_t> b = FromGl(ShowGlRaw(frame, c.w, c.h));
    std::string first;
    EXPECT_EQ(Differences(a, b, &first), 0) << c.what << ": " << first;
    if (c.seed == 1) CheckBarsAndPicture(b, frame);
    if (c.hooked) {
      EXPECT_EQ(b[size_t(23) * kWinW + 30], 0u) << "above the hooked rectangle";
      EXPECT_EQ(b[size_t(24) * kWinW + 30], frame[0]);
    }
  }
  d_.adjust_viewport = nullptr;
  didediroro_opengl_set_viewport(nullptr);
  g_present_horizontal_scale = 1;
  didediroro_opengl_set_horizontal_scale(1);
}

TEST_F(DisplayPresent, SdlRendererAndOpenGLShowTheSameFrames) {
  StartSdl(kOutputSdl);
  StartGl();
  RunSameFrames(false);
}

// A pause with the screen dimmed (P) looks the same on both outputs: the
// picture under black at alpha 159 (white shows as 0x606060), the bars
// still black, and the next plain present is bright again.
TEST_F(DisplayPresent, ADimmedPauseDimsBothOutputs) {
  StartSdl(kOutputSdl);
  StartGl();
  g_config.display_aspect = 1;
  const std::vector<uint32_t> white(256 * 224, 0xFFFFFF);
  auto near = [](uint32_t shown, uint32_t want) {
    for (int shift : {0, 8, 16}) {
      const int a = int(shown >> shift & 255), b = int(want >> shift & 255);
      if (a - b > 1 || b - a > 1) return false;
    }
    return true;
  };
  for (bool dimmed : {true, false}) {
    SCOPED_TRACE(dimmed ? "dimmed" : "after the pause");
    HostPresentSetDimmedForTests(dimmed);
    const std::vector<uint32_t> sdl = ShowSdl(white, 256, 224), gl = FromGl(ShowGlRaw(white, 256, 224));
    HostPresentSetDimmedForTests(false);
    const uint32_t want = dimmed ? 0x606060 : 0xFFFFFF;
    EXPECT_TRUE(near(sdl[size_t(224) * kWinW + 300], want)) << std::hex << sdl[size_t(224) * kWinW + 300];
    EXPECT_TRUE(near(gl[size_t(224) * kWinW + 300], want)) << std::hex << gl[size_t(224) * kWinW + 300];
    EXPECT_EQ(sdl[0], 0u);
    EXPECT_EQ(gl[0], 0u);
  }
}

TEST_F(DisplayPresent, SdlSoftwareRendererAndOpenGLShowTheSameIntegerScaledFrames) {
  StartSdl(kOutputSdlSoftware);
  StartGl();
  RunSameFrames(true);
}

TEST_F(DisplayPresent, ScreenshotWritesTheShownPictureAsABmp) {
  StartGl();
  skvtest::TempDir dir;
  ASSERT_EQ(chdir(dir.path().c_str()), 0);
  g_config.display_aspect = 1;
  std::vector<uint32_t> frame = MakeFrame(256, 224, 11);
  std::vector<uint8_t> shown = ShowGlRaw(frame, 256, 224);
  OpenGLRenderer_RequestScreenshot();
  testing::internal::CaptureStdout();
  OpenGLRenderer_EndDraw();
  fflush(stdout);
  std::string out = testing::internal::GetCapturedStdout();
  std::vector<std::string> files = skvtest::ListDir("screenshots");
  ASSERT_EQ(files.size(), 1u);
  const std::string &name = files[0];
  ASSERT_EQ(name.size(), strlen("screenshot_20260101_000000.bmp")) << name;
  EXPECT_EQ(name.compare(0, 11, "screenshot_"), 0) << name;
  EXPECT_EQ(name[19], '_') << name;
  EXPECT_EQ(name.substr(26), ".bmp");
  EXPECT_EQ(out, "Screenshot saved: screenshots/" + name + "\n");
  std::vector<uint8_t> bmp;
  ASSERT_TRUE(skvtest::ReadFileBytes("screenshots/" + name, bmp));
  const size_t image = size_t(kWinW) * kWinH * 4;
  ASSERT_EQ(bmp.size(), 54 + image);
  auto le32 = [&](size_t at) { return uint32_t(bmp[at]) | uint32_t(bmp[at + 1]) << 8 | uint32_t(bmp[at + 2]) << 16 | uint32_t(bmp[at + 3]) << 24; };
  EXPECT_EQ(le32(2), 54 + image);
  EXPECT_EQ(le32(10), 54u);
  EXPECT_EQ(le32(18), uint32_t(kWinW));
  EXPECT_EQ(le32(22), uint32_t(kWinH));
  EXPECT_EQ(bmp[28], 32);
  // The file holds the composed picture, bottom row first: the top-left
  // picture pixel is in the last row, after the 44-pixel bar.
  EXPECT_EQ(0, memcmp(bmp.data() + 54, shown.data(), image));
  const uint8_t *top_left = bmp.data() + 54 + (size_t(kWinH - 1) * kWinW + 44) * 4;
  EXPECT_EQ(uint32_t(top_left[0]) | uint32_t(top_left[1]) << 8 | uint32_t(top_left[2]) << 16, frame[0]);
  const uint8_t *bar = bmp.data() + 54;
  EXPECT_EQ(bar[0] | bar[1] | bar[2], 0);
  // One request, one file.
  Fill(OpenGLRenderer_BeginDraw, frame, 256, 224);
  OpenGLRenderer_EndDraw();
  EXPECT_EQ(skvtest::ListDir("screenshots").size(), 1u);
}

// Names go by the second: a screenshot whose name is taken gets the next
// free "_N" and never writes over an earlier picture.
TEST_F(DisplayPresent, AScreenshotNeverWritesOverAnEarlierOne) {
  StartGl();
  skvtest::TempDir dir;
  ASSERT_EQ(chdir(dir.path().c_str()), 0);
  ASSERT_EQ(mkdir("screenshots", 0755), 0);
  // Every name of the next minute is taken, as two screenshots within one
  // second would find it.
  const time_t start = time(nullptr);
  std::vector<std::string> taken;
  for (time_t t = start - 1; t < start + 60; t++) {
    struct tm lt;
    localtime_r(&t, &lt);
    char name[64];
    strftime(name, sizeof name, "screenshots/screenshot_%Y%m%d_%H%M%S", &lt);
    taken.push_back(name);
    ASSERT_TRUE(skvtest::WriteFileBytes(taken.back() + ".bmp", "old", 3));
    ASSERT_TRUE(skvtest::WriteFileBytes(taken.back() + "_2.bmp", "old", 3));
  }
  const std::vector<uint32_t> frame = MakeFrame(256, 224, 13);
  testing::internal::CaptureStdout();
  for (int i = 0; i < 2; i++) {
    Fill(OpenGLRenderer_BeginDraw, frame, 256, 224);
    OpenGLRenderer_RequestScreenshot();
    OpenGLRenderer_EndDraw();
  }
  fflush(stdout);
  const std::string out = testing::internal::GetCapturedStdout();
  for (const std::string &t : taken) {
    EXPECT_EQ(skvtest::ReadText(t + ".bmp"), "old") << t;
    EXPECT_EQ(skvtest::ReadText(t + "_2.bmp"), "old") << t;
  }
  EXPECT_EQ(skvtest::ListDir("screenshots").size(), taken.size() * 2 + 2) << out;
  size_t saved = 0;
  for (size_t at = out.find("_3.bmp\n"); at != std::string::npos; at = out.find("_3.bmp\n", at + 1)) saved++;
  for (size_t at = out.find("_4.bmp\n"); at != std::string::npos; at = out.find("_4.bmp\n", at + 1)) saved++;
  EXPECT_EQ(saved, 2u) << out;
}

TEST_F(DisplayPresent, ScreenshotThatCannotBeWrittenIsReportedAndLosesOnlyThatFile) {
  StartGl();
  skvtest::TempDir dir;
  ASSERT_EQ(chdir(dir.path().c_str()), 0);
  ASSERT_TRUE(skvtest::WriteFileBytes("screenshots", "x", 1));  // a file where the folder should be
  std::vector<uint32_t> frame = MakeFrame(256, 224, 12);
  Fill(OpenGLRenderer_BeginDraw, frame, 256, 224);
  OpenGLRenderer_RequestScreenshot();
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  OpenGLRenderer_EndDraw();
  fflush(stdout);
  fflush(stderr);
  std::string out = testing::internal::GetCapturedStdout(), err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(out.find("Screenshot saved"), std::string::npos) << out;
  EXPECT_NE(err.find("Screenshot: couldn't open 'screenshots/screenshot_"), std::string::npos) << err;
  EXPECT_NE(err.find(".bmp' for writing: " + std::string(strerror(ENOTDIR)) + "\n"), std::string::npos)
      << "the reason is told: " << err;
  // The presenter goes on presenting.
  g_config.display_aspect = 1;
  CheckBarsAndPicture(FromGl(ShowGlRaw(frame, 256, 224)), frame);
}

// A screenshot whose write fails once the file is made (a size limit, a
// full disk, a device error at close) says that the write failed and why,
// not that the file could not be opened, and leaves no cut picture.
int g_shot_writes;
ssize_t ShotWriteCutShort(int fd, const void *data, size_t n) {
  if (g_shot_writes++ == 0) return g_platform_fs_default.write(fd, data, n);  // the header
  errno = EFBIG;
  return -1;
}
int ShotCloseFails(int fd) {
  g_platform_fs_default.close(fd);
  errno = EIO;
  return -1;
}

TEST_F(DisplayPresent, AScreenshotWhoseWriteFailsSaysWhyAndLeavesNoFile) {
  StartGl();
  skvtest::TempDir dir;
  ASSERT_EQ(chdir(dir.path().c_str()), 0);
  struct Case {
    const char *name;
    void (*fault)();
    const char *reason;
  } cases[] = {
      {"write cut short", [] { g_platform_fs.write = ShotWriteCutShort; }, "File too large"},
      {"close fails", [] { g_platform_fs.close = ShotCloseFails; }, "Input/output error"},
  };
  const std::vector<uint32_t> frame = MakeFrame(256, 224, 14);
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    g_shot_writes = 0;
    Fill(OpenGLRenderer_BeginDraw, frame, 256, 224);
    OpenGLRenderer_RequestScreenshot();
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    c.fault();
    OpenGLRenderer_EndDraw();
    platform_fs_restore_defaults();
    fflush(stdout);
    fflush(stderr);
    const std::string out = testing::internal::GetCapturedStdout(), err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(out.find("Screenshot saved"), std::string::npos) << out;
    const size_t at = err.find("Screenshot: couldn't write 'screenshots/screenshot_");
    ASSERT_NE(at, std::string::npos) << err;
    EXPECT_NE(err.find(std::string(".bmp': ") + c.reason + "\n", at), std::string::npos) << err;
    EXPECT_EQ(err.find("couldn't open"), std::string::npos) << err;
    EXPECT_EQ(skvtest::ListDir("screenshots"), std::vector<std::string>{});
  }
}

uint64_t g_shot_clock_ms;
uint64_t ShotClock() { return g_shot_clock_ms; }

// A script's screenshot is taken by the presenter after the frame: the
// script hears whether the file was written, a quit waits for that word,
// and a screenshot that writes no file ends the run with its reason.
TEST_F(DisplayPresent, AScriptsScreenshotThatWritesNoFileFailsTheScript) {
  StartGl();
  g_config.output_method = kOutputOpenGL;
  HostCommandsSetClock(ShotClock);
  const std::vector<uint32_t> frame = MakeFrame(256, 224, 21);
  struct Case {
    const char *what;
    const char *script;
    bool blocked;    // a file stands where the screenshots folder goes
    int presents;    // frames presented (after each, one more tick)
    int files;       // screenshots written
    const char *failure;  // the run's exit reason; empty = quit as written
  } cases[] = {
      {"written, then quit", "screenshot\nquit\n", false, 1, 1, ""},
      {"not written", "screenshot\nquit\n", true, 1, 0, "script screenshot failed: screenshots/screenshot_"},
      // A key's half-second gap is no bound on a script's steps: the
      // outcome never rests on the machine's speed.
      {"a second one a frame later", "screenshot\nwait 1\nscreenshot\nquit\n", false, 3, 2, ""},
      {"two at once: the second waits for the first", "screenshot\nscreenshot\nquit\n", false, 3, 2, ""},
      {"never presented", "screenshot\nquit\n", false, 0, 0, "script screenshot failed: not taken within 60 frames"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    skvtest::TempDir dir;
    ASSERT_EQ(chdir(dir.path().c_str()), 0);
    if (c.blocked) ASSERT_TRUE(skvtest::WriteFileBytes("screenshots", "x", 1));
    ASSERT_TRUE(skvtest::WriteFileBytes("run.script", c.script, strlen(c.script)));
    HostCommandsResetForTests();
    g_shot_clock_ms = 1000;
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    // Not an ASSERT: the captures must end below whatever happens here.
    EXPECT_TRUE(LoadInputScript("run.script"));
    TickScript();
    for (int i = 0; i < c.presents && !ScriptQuitting(); i++) {
      Fill(OpenGLRenderer_BeginDraw, frame, 256, 224);
      OpenGLRenderer_EndDraw();
      g_shot_clock_ms += 16;
      TickScript();
    }
    for (int i = 0; i < 70 && !ScriptQuitting(); i++) TickScript();
    fflush(stdout);
    fflush(stderr);
    const std::string out = testing::internal::GetCapturedStdout();
    testing::internal::GetCapturedStderr();
    EXPECT_TRUE(ScriptQuitting()) << out;
    EXPECT_EQ(std::string(ScriptFailureReason()).rfind(c.failure, 0), 0u) << ScriptFailureReason();
    EXPECT_EQ(ScriptFailed(), c.failure[0] != 0);
    EXPECT_EQ(out.find("quit\n") != std::string::npos, c.failure[0] == 0) << out;
    EXPECT_EQ(c.blocked ? size_t(0) : skvtest::ListDir("screenshots").size(), size_t(c.files));
    // A request still open is served here, inside the case's folder.
    Fill(OpenGLRenderer_BeginDraw, frame, 256, 224);
    testing::internal::CaptureStdout();
    OpenGLRenderer_EndDraw();
    fflush(stdout);
    testing::internal::GetCapturedStdout();
    ScriptFree();
    ASSERT_EQ(chdir(cwd_.c_str()), 0);
  }
  HostCommandsSetClock(nullptr);
  HostCommandsResetForTests();
}

TEST_F(DisplayPresent, DriverOfferingOnlyGL33StillInitialisesAndPresents) {
  setenv("MESA_GL_VERSION_OVERRIDE", "3.3", 1);
  setenv("MESA_GLSL_VERSION_OVERRIDE", "330", 1);
  StartGl();
  unsetenv("MESA_GL_VERSION_OVERRIDE");
  unsetenv("MESA_GLSL_VERSION_OVERRIDE");
  EXPECT_EQ(OpenGLRenderer_ContextVersion(), 33);
  g_config.display_aspect = 1;
  std::vector<uint32_t> frame = MakeFrame(256, 224, 5);
  CheckBarsAndPicture(FromGl(ShowGlRaw(frame, 256, 224)), frame);
}

}  // namespace
