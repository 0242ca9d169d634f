// The on-screen display end to end: the program runs the demo ROM on a
// private Xvfb with the frame-rate meter switched on by its environment
// variable, and the picture the presenter shows, read back from it as the
// run ends, carries the status box at the top left.  The reference is the
// same frame drawn again in the same run with the meter hidden, so nothing
// but the meter can differ (two runs need not end on the same picture
// when the machine is loaded); only the box's corner of the window may
// differ.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "features/osd.h"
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

// The picture the presenter shows as top-down 0x00RRGGBB rows after a
// width and a height, appended to f.
bool AppendShownPicture(FILE *f) {
  int w = 0, h = 0;
  g_renderer_funcs.GetOutputSize(&w, &h);
  if (w <= 0 || h <= 0) return false;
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
  return ok && fwrite(&w, sizeof w, 1, f) == 1 && fwrite(&h, sizeof h, 1, f) == 1 &&
         fwrite(px.data(), 4, px.size(), f) == px.size();
}

// In the child, before the presenter goes: the last frame as shown, then
// the same frame drawn again with the meter hidden, in "shown.raw".
void SaveShownPictures() {
  FILE *f = fopen("shown.raw", "wb");
  if (!f) return;
  bool ok = AppendShownPicture(f);
  snes_osd_set_fps_visible(0);
  DrawPpuFrameWithPerf();
  ok = ok && AppendShownPicture(f);
  if (fclose(f) != 0 || !ok) remove("shown.raw");
}

struct Shown {
  int w = 0, h = 0;
  std::vector<uint32_t> px;
};

// One picture of the file at *at, which moves past it; empty when short.
Shown NextPicture(const std::vector<uint8_t> &raw, size_t *at) {
  Shown s;
  if (raw.size() - *at < 8) return {};
  memcpy(&s.w, raw.data() + *at, 4);
  memcpy(&s.h, raw.data() + *at + 4, 4);
  size_t bytes = size_t(s.w) * size_t(s.h) * 4;
  if (s.w <= 0 || s.h <= 0 || raw.size() - *at - 8 < bytes) return {};
  s.px.resize(size_t(s.w) * size_t(s.h));
  memcpy(s.px.data(), raw.data() + *at + 8, bytes);
  *at += 8 + bytes;
  return s;
}

// The run with the meter on: its shown picture and the meterless reference.
bool RunShown(const char *output_method, Shown *meter, Shown *plain, std::string *err) {
  skvtest::TempDir dir;
  std::vector<uint8_t> demo = skvtest::LoadRom("demo");
  skvtest::WriteFileBytes(dir.file("demo.sfc"), demo.data(), demo.size());
  std::string cfg = std::string("[Graphics]\nOutputMethod = ") + output_method + "\n[Sound]\nEnableAudio = 0\n";
  skvtest::WriteFileBytes(dir.file("cfg.ini"), cfg.data(), cfg.size());
  std::vector<skvtest::EnvEdit> env = {skvtest::EnvSet("SDL_VIDEODRIVER", "x11"),
                                       skvtest::EnvSet("LIBGL_ALWAYS_SOFTWARE", "1"),
                                       skvtest::EnvDefault("SDL_AUDIODRIVER", "dummy"),
                                       skvtest::EnvSet("DIDEDIRORO_OSD_FPS", "1")};
  skvtest::ProgramOutcome o = skvtest::RunProgramInChild(
      dir, "game",
      {"--config", dir.file("cfg.ini"), "--no-launcher", "--exit-at-frame", "20", dir.file("demo.sfc")}, env,
      [](int argc, char **argv) {
        SnesDesktopDescriptor d = {};
        d.display_name = "OSD Test";
        d.game_info = &kGame;
        d.on_shutdown = SaveShownPictures;
        return didediroro_desktop_main(&d, argc, argv);
      });
  *err = o.err;
  std::vector<uint8_t> raw;
  if (o.status != 0 || !skvtest::ReadFileBytes(dir.file("shown.raw"), raw)) return false;
  size_t at = 0;
  *meter = NextPicture(raw, &at);
  *plain = NextPicture(raw, &at);
  return !meter->px.empty() && !plain->px.empty() && at == raw.size();
}

TEST(OsdDisplay, MeterShowsItsStatusBoxAtTheTopLeftOfThePresentedPicture) {
  std::string xvfb;
  if (!skvtest::XvfbDisplay::Installed(&xvfb)) GTEST_SKIP() << "Xvfb is not installed";
  for (const char *method : {"SDL", "OpenGL"}) {
    SCOPED_TRACE(method);
    skvtest::XvfbDisplay x;
    std::string error;
    ASSERT_TRUE(x.Start(&error)) << error;
    std::string err;
    Shown meter, plain;
    ASSERT_TRUE(RunShown(method, &meter, &plain, &err)) << err;
    ASSERT_EQ(plain.w, meter.w);
    ASSERT_EQ(plain.h, meter.h);
    // Where the picture differs: a box of some size, wholly in the top-left
    // corner of the window (both pictures are the demo's frame 20).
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
