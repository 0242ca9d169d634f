// The on-screen display end to end: the program runs the demo ROM on a
// private Xvfb with the frame-rate meter switched on by its environment
// variable, and the picture the presenter shows, read back from it as the
// run ends, carries the status box at the top left.  The same run without
// the meter is the reference: only the box's corner of the window may
// differ.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "host/host_gl.h"
#include "host/host_main.h"
#include "host/host_renderer.h"
#include "machine/rtl.h"
#include "support/program_run.h"
#include "support/test_support.h"
#include "gl_session.h"
#include "xvfb_display.h"

namespace {

const RtlGameInfo kGame = [] {
  RtlGameInfo g = {};
  g.title = "osdtest";
  return g;
}();

// In the child, before the presenter goes: the shown picture as top-down
// 0x00RRGGBB rows after a width and a height, in "shown.raw".
void SaveShownPicture() {
  int w = 0, h = 0;
  g_renderer_funcs.GetOutputSize(&w, &h);
  if (w <= 0 || h <= 0) return;
  std::vector<uint32_t> px(size_t(w) * size_t(h));
  bool ok = false;
  // The back buffer is undefined after a present: compose the last frame
  // again before reading it.
  if (g_renderer_funcs.Init == OpenGLRenderer_Init) {
    OpenGLRenderer_Compose();
    std::vector<uint8_t> bgra(px.size() * 4);
    ok = OpenGLRenderer_ReadOutput(bgra.data(), w, h);
    if (ok) px = skvtest::TopDownFromGl(bgra, w, h);
  } else {
    SdlRenderer_Compose();
    ok = SdlRenderer_ReadOutput(px.data(), w, h);
    for (uint32_t &p : px) p &= 0xFFFFFF;
  }
  if (!ok) return;
  FILE *f = fopen("shown.raw", "wb");
  if (!f) return;
  fwrite(&w, sizeof w, 1, f);
  fwrite(&h, sizeof h, 1, f);
  fwrite(px.data(), 4, px.size(), f);
  fclose(f);
}

struct Shown {
  int w = 0, h = 0;
  std::vector<uint32_t> px;
};

Shown RunShown(const char *output_method, bool meter, std::string *err) {
  skvtest::TempDir dir;
  std::vector<uint8_t> demo = skvtest::LoadRom("demo");
  skvtest::WriteFileBytes(dir.file("demo.sfc"), demo.data(), demo.size());
  std::string cfg = std::string("[Graphics]\nOutputMethod = ") + output_method + "\n[Sound]\nEnableAudio = 0\n";
  skvtest::WriteFileBytes(dir.file("cfg.ini"), cfg.data(), cfg.size());
  std::vector<skvtest::EnvEdit> env = {skvtest::EnvSet("SDL_VIDEODRIVER", "x11"),
                                       skvtest::EnvSet("LIBGL_ALWAYS_SOFTWARE", "1"),
                                       skvtest::EnvDefault("SDL_AUDIODRIVER", "dummy")};
  env.push_back(meter ? skvtest::EnvSet("DIDEDIRORO_OSD_FPS", "1") : skvtest::EnvUnset("DIDEDIRORO_OSD_FPS"));
  skvtest::ProgramOutcome o = skvtest::RunProgramInChild(
      dir, "game",
      {"--config", dir.file("cfg.ini"), "--no-launcher", "--exit-at-frame", "20", dir.file("demo.sfc")}, env,
      [](int argc, char **argv) {
        SnesDesktopDescriptor d = {};
        d.display_name = "OSD Test";
        d.game_info = &kGame;
        d.on_shutdown = SaveShownPicture;
        return didediroro_desktop_main(&d, argc, argv);
      });
  *err = o.err;
  Shown s;
  std::vector<uint8_t> raw;
  if (o.status != 0 || !skvtest::ReadFileBytes(dir.file("shown.raw"), raw) || raw.size() < 8) return s;
  memcpy(&s.w, raw.data(), 4);
  memcpy(&s.h, raw.data() + 4, 4);
  if (raw.size() != 8 + size_t(s.w) * size_t(s.h) * 4) return {};
  s.px.resize(size_t(s.w) * size_t(s.h));
  memcpy(s.px.data(), raw.data() + 8, s.px.size() * 4);
  return s;
}

TEST(OsdDisplay, MeterShowsItsStatusBoxAtTheTopLeftOfThePresentedPicture) {
  std::string xvfb;
  if (!skvtest::XvfbDisplay::Installed(&xvfb)) GTEST_SKIP() << "Xvfb is not installed";
  for (const char *method : {"SDL", "OpenGL"}) {
    SCOPED_TRACE(method);
    skvtest::XvfbDisplay x;
    std::string error;
    ASSERT_TRUE(x.Start(&error)) << error;
    std::string err_plain, err_meter;
    Shown plain = RunShown(method, false, &err_plain);
    Shown meter = RunShown(method, true, &err_meter);
    ASSERT_FALSE(plain.px.empty()) << err_plain;
    ASSERT_FALSE(meter.px.empty()) << err_meter;
    ASSERT_EQ(plain.w, meter.w);
    ASSERT_EQ(plain.h, meter.h);
    // Where the picture differs: a box of some size, wholly in the top-left
    // corner of the window (the picture is the demo's same frame 20).
    int changed = 0, min_x = plain.w, min_y = plain.h, max_x = -1, max_y = -1;
    for (int y = 0; y < plain.h; y++)
      for (int x = 0; x < plain.w; x++)
        if (plain.px[size_t(y) * plain.w + x] != meter.px[size_t(y) * plain.w + x]) {
          changed++;
          min_x = std::min(min_x, x);
          min_y = std::min(min_y, y);
          max_x = std::max(max_x, x);
          max_y = std::max(max_y, y);
        }
    ASSERT_GT(changed, 200) << "no status box in the shown picture";
    EXPECT_LT(max_x, plain.w / 2);
    EXPECT_LT(max_y, plain.h / 4);
    EXPECT_LT(min_x, plain.w / 4);
    EXPECT_LT(min_y, plain.h / 8);
  }
}

}  // namespace
