// Installing the presenter at start-up, in a child process per run: the
// OpenGL presenter when it is chosen and works, the SDL renderer when the
// OpenGL window or context cannot be had, and Auto for a renderer this
// build lacks.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "host/host_main.h"
#include "machine/rtl.h"
#include "support/program_run.h"
#include "support/test_support.h"
#include "xvfb_display.h"

namespace {

const RtlGameInfo kGame = [] {
  RtlGameInfo g = {};
  g.title = "presenttest";
  return g;
}();

struct StartCase {
  const char *what;
  const char *config;
  std::map<std::string, std::string> env;
  bool needs_display;
  std::vector<std::string> crumbs;  // in this order
  const char *err;                  // expected on standard error, or null
};

// Runs the desktop main for a few frames; returns the exit status and the
// child's standard error.
int RunMain(const skvtest::TempDir &dir, const StartCase &c, std::string *err) {
  std::string rom = dir.file("demo.sfc"), cfg = dir.file("cfg.ini");
  skvtest::WriteFileBytes(cfg, c.config, strlen(c.config));
  std::vector<skvtest::EnvEdit> edits;
  for (const auto &kv : c.env) edits.push_back(skvtest::EnvSet(kv.first, kv.second));
  edits.push_back(skvtest::EnvDefault("SDL_AUDIODRIVER", "dummy"));  // test machines may have no sound card
  skvtest::ProgramOutcome o = skvtest::RunProgramInChild(
      dir, "game", {"--config", cfg, "--no-launcher", "--exit-at-frame", "3", rom}, edits, [](int argc, char **argv) {
        SnesDesktopDescriptor d = {};
        d.display_name = "Present Test";
        d.game_info = &kGame;
        return didediroro_desktop_main(&d, argc, argv);
      });
  *err = o.err;
  return o.status;
}

TEST(StartupPresenter, InstallsTheChosenPresenterOrFallsBackToTheSdlRenderer) {
  std::vector<uint8_t> demo = skvtest::LoadRom("demo");
  ASSERT_FALSE(demo.empty());
  std::string xvfb_path;
  const bool have_xvfb = skvtest::XvfbDisplay::Installed(&xvfb_path);
  const StartCase cases[] = {
      {"OpenGL on a GL display",
       "[Graphics]\nOutputMethod = OpenGL\n",
       {{"SDL_VIDEODRIVER", "x11"}},
       true,
       {"window created: 640x480 flags=0x22", "video GL version: ", "renderer initialized: opengl",
        "exit: RUN_FRAMES reached after 3 frames"},
       nullptr},
      {"OpenGL older than 3.3 falls back at Init",
       "[Graphics]\nOutputMethod = OpenGL\n",
       {{"SDL_VIDEODRIVER", "x11"}, {"MESA_GL_VERSION_OVERRIDE", "3.0"}},
       true,
       {"window created: 640x480 flags=0x22", "desktop GL unavailable; native SDL presentation",
        "renderer initialized: sdl", "exit: RUN_FRAMES reached after 3 frames"},
       nullptr},
      {"no OpenGL window falls back at window creation",
       "[Graphics]\nOutputMethod = OpenGL\n",
       {{"SDL_VIDEODRIVER", "dummy"}},
       false,
       {"window created: 640x480 flags=0x20", "renderer initialized: sdl", "exit: RUN_FRAMES reached after 3 frames"},
       nullptr},
      {"Auto with GPU Mode 7 takes OpenGL",
       "[Graphics]\nRenderer = auto\nMode7Enabled = 1\n",
       {{"SDL_VIDEODRIVER", "x11"}},
       true,
       {"renderer initialized: opengl"},
       nullptr},
      {"a renderer this build lacks becomes Auto",
       "[Graphics]\nRenderer = direct3d11\nMode7Enabled = 0\n",
       {{"SDL_VIDEODRIVER", "dummy"}},
       false,
       {"window created: 640x480 flags=0x20", "renderer initialized: sdl"},
       "[video] Renderer 'direct3d11' is not available in this build; using Auto\n"},
  };
  for (const StartCase &c : cases) {
    SCOPED_TRACE(c.what);
    skvtest::XvfbDisplay x;
    if (c.needs_display) {
      if (!have_xvfb) continue;  // only the display cases need Xvfb
      std::string error;
      ASSERT_TRUE(x.Start(&error)) << error;
    }
    skvtest::TempDir dir;
    ASSERT_TRUE(skvtest::WriteFileBytes(dir.file("demo.sfc"), demo.data(), demo.size()));
    std::string err;
    int status = RunMain(dir, c, &err);
    EXPECT_EQ(status, 0) << err;
    size_t at = 0;
    for (const std::string &crumb : c.crumbs) {
      size_t found = err.find("] " + crumb, at);
      EXPECT_NE(found, std::string::npos) << crumb << " (in order) in:\n" << err;
      if (found != std::string::npos) at = found;
    }
    if (c.err) {
      EXPECT_NE(err.find(c.err), std::string::npos) << err;
    }
  }
  if (!have_xvfb) GTEST_SKIP() << "Xvfb is not installed: the display cases did not run";
}

}  // namespace
