// The UI automation script against a recording stand-in for the model:
// arming limits, stepping (waits, the end, a pending launch), every model
// command with its ranges, the netplay handler's answers, mod commands
// through a small provider, the model-free subset, the events pushed for
// the window (dummy video), and screenshots on a real GL window.
#include <gtest/gtest.h>

#include <SDL.h>
#include <sys/stat.h>
#include <GL/gl.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>
#include <vector>

#include "launcher/launcher_automation.h"
#include "launcher/launcher_platform.h"
#include "platform/fs.h"
#include "launcher_display.h"
#include "support/test_support.h"
#include "platform/env_path.h"
#include "util/exe_paths.h"
#include "util/run_output.h"

#define STB_IMAGE_IMPLEMENTATION
#define STB_IMAGE_STATIC
#include <stb/stb_image.h>

namespace {

// The model as the script sees it: an action, a busy flag, a provider, and
// a log of every operation called.
struct FakeModel {
  int action = 0;
  int busy = 0;
  const OvraneLauncherCModProvider *provider = nullptr;
  std::vector<std::string> calls;
};

FakeModel *Fake(const LauncherModel *m) { return reinterpret_cast<FakeModel *>(const_cast<LauncherModel *>(m)); }
LauncherModel *Model(FakeModel *f) { return reinterpret_cast<LauncherModel *>(f); }
void Log(LauncherModel *m, const std::string &name, int a) { Fake(m)->calls.push_back(name + " " + std::to_string(a)); }

const LauncherScriptModelOps kOps = {
    [](const LauncherModel *m) { return Fake(m)->action; },
    [](LauncherModel *m, int a) { Fake(m)->action = a; },
    [](LauncherModel *m, int v) { Log(m, "view", v); },
    [](LauncherModel *m) { Fake(m)->calls.push_back("online-off"); },
    [](LauncherModel *m, int v) { Log(m, "player", v); },
    [](LauncherModel *m, int v) { Log(m, "tab", v); },
    [](LauncherModel *m, int v) { Log(m, "start", v); },
    [](LauncherModel *m, int v) { Log(m, "disc", v); },
    [](LauncherModel *m, int v) { Log(m, "cardtab", v); },
    [](LauncherModel *m, int v) { Log(m, "capbtn", v); },
    [](LauncherModel *m, int v) { Log(m, "cappad", v); },
    [](LauncherModel *m, int v) { Log(m, "caphk", v); },
    [](LauncherModel *m, int a, int p) { Log(m, "capassist " + std::to_string(a), p); },
    [](const LauncherModel *m) { return Fake(m)->busy; },
    [](const LauncherModel *m) { return Fake(m)->provider; },
    [](LauncherModel *m, const char *pkg, const char *feature, const char *res, const char *src) {
      Fake(m)->calls.push_back(std::string("import ") + pkg + "/" + feature + "/" + res + " " + src);
      return 1;
    },
};

class LauncherScript : public ::testing::Test {
 protected:
  void SetUp() override { launcher_debug_set_model_ops(&kOps); }
  void TearDown() override {
    launcher_debug_init_script(nullptr);
    launcher_debug_set_netplay_handler(nullptr);
    launcher_debug_set_model_ops(nullptr);
    unsetenv("LNG_SCRIPT");
  }
  void Arm(const std::string &script) {
    testing::internal::CaptureStderr();
    launcher_debug_init_script(script.c_str());
    armed_ = testing::internal::GetCapturedStderr();
  }
  // One step with the model; stderr of the step in err_.
  int Step() {
    testing::internal::CaptureStderr();
    int r = launcher_debug_step(nullptr, Model(&model_));
    err_ = testing::internal::GetCapturedStderr();
    return r;
  }
  // Steps until the script ends (at most `limit` steps); the number of steps.
  int RunToEnd(int limit = 200) {
    std::string all;
    for (int i = 1; i <= limit; i++) {
      int r = Step();
      all += err_;
      if (r) {
        err_ = all;
        return i;
      }
    }
    err_ = all;
    return -1;
  }

  FakeModel model_;
  std::string armed_, err_;
};

TEST_F(LauncherScript, ArmingSplitsKeepsSixtyFourCommandsAndCopies2047Characters) {
  std::string script;
  for (int i = 0; i < 70; i++) script += "tab:" + std::to_string(i) + ";";
  Arm(script);
  EXPECT_EQ(armed_, "[dbg] script: 64 commands\n");
  EXPECT_EQ(launcher_debug_active(), 1);
  EXPECT_EQ(RunToEnd(), 65);
  ASSERT_EQ(model_.calls.size(), 64u);
  EXPECT_EQ(model_.calls.back(), "tab 63");
  EXPECT_EQ(model_.action, 2);

  // Ten long commands: the tenth is cut inside its digits by the copy limit.
  script.clear();
  for (int i = 0; i < 10; i++) script += "tab:" + std::string(200, '0') + "9;";
  ASSERT_GT(script.size(), 2047u);
  model_ = FakeModel();
  Arm(script);
  RunToEnd();
  ASSERT_EQ(model_.calls.size(), 10u);
  EXPECT_EQ(model_.calls[8], "tab 9");
  EXPECT_EQ(model_.calls[9], "tab 0");

  // Leading blanks go, empty pieces are skipped, trailing blanks stay.
  model_ = FakeModel();
  Arm("  tab:1;;   ; quit ;tab:2");
  EXPECT_EQ(armed_, "[dbg] script: 3 commands\n");
  RunToEnd();
  EXPECT_EQ(model_.calls, (std::vector<std::string>{"tab 1", "tab 2"}));
  EXPECT_NE(err_.find("[dbg] unknown command: quit \n"), std::string::npos) << err_;

  for (const char *none : {"", " ; ;", static_cast<const char *>(nullptr)}) {
    Arm(none ? none : "");
    if (!none) launcher_debug_init_script(nullptr);
    EXPECT_EQ(launcher_debug_active(), 0);
    EXPECT_EQ(armed_, "");
    EXPECT_EQ(Step(), 0);
  }
  setenv("LNG_SCRIPT", "quit", 1);
  testing::internal::CaptureStderr();
  launcher_debug_init();
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "[dbg] script: 1 commands\n");
  EXPECT_EQ(launcher_debug_active(), 1);
}

TEST_F(LauncherScript, WaitSkipsFramesAndTheEndComesAStepAfterTheLastCommand) {
  Arm("wait:3;quit");
  EXPECT_EQ(RunToEnd(), 5);
  EXPECT_EQ(model_.action, 2);
  model_ = FakeModel();
  Arm("wait:x;wait:-2;tab:1");
  EXPECT_EQ(RunToEnd(), 4);  // unreadable and negative waits skip nothing
  // A set action stops the script; it moves again once the action clears.
  model_ = FakeModel();
  Arm("tab:1;tab:2");
  model_.action = 3;
  EXPECT_EQ(Step(), 0);
  EXPECT_TRUE(model_.calls.empty());
  model_.action = 0;
  Step();
  EXPECT_EQ(model_.calls, std::vector<std::string>{"tab 1"});
  // Without a model nothing runs at all.
  EXPECT_EQ(launcher_debug_step(nullptr, nullptr), 0);
  Step();
  EXPECT_EQ(model_.calls.size(), 2u);
}

TEST_F(LauncherScript, APendingLaunchSettlesOnlyAWaitStartCommand) {
  Arm("netplay:wait-start;tab:1");
  model_.action = 1;
  Step();
  Step();
  EXPECT_TRUE(model_.calls.empty());
  model_.action = 0;
  Step();
  EXPECT_EQ(model_.calls, std::vector<std::string>{"tab 1"});
  Arm("netplay:wait-start-later;tab:1");
  model_ = FakeModel();
  model_.action = 1;
  Step();
  model_.action = 0;
  Step();  // the netplay command runs for real now: no handler, refused
  EXPECT_EQ(err_, "[dbg] netplay command refused: wait-start-later\n");
  EXPECT_EQ(model_.action, 2);
}

TEST_F(LauncherScript, ModelCommandsReachTheirOperationsWithTheirRanges) {
  struct Case {
    const char *command;
    std::vector<std::string> calls;
  } cases[] = {
      {"view:dashboard", {"view 0"}},
      {"view:settings", {"view 1"}},
      {"view:controller", {"view 2"}},
      {"view:netplay", {"online-off", "view 3"}},
      {"view:mods", {"view 4"}},
      {"view:assist_tools", {"view 5"}},
      {"view:credits", {"view 6"}},
      {"view:lobby", {"view 7"}},
      {"view:netplay_mode", {"view 8"}},
      {"view:signin", {}},
      {"view:Settings", {}},
      {"player:3", {"player 3"}},
      {"player:9", {"player 7"}},
      {"player:-4", {"player 0"}},
      {"player:abc", {"player 0"}},
      {"player:2x", {"player 2"}},
      {"tab:5", {"tab 5"}},
      {"start:1", {"start 1"}},
      {"disc:2", {"disc 2"}},
      {"cardtab:1", {"cardtab 1"}},
      {"capbtn:11", {"capbtn 11"}},
      {"cappad:4", {"cappad 4"}},
      {"caphk:20", {"caphk 20"}},
      {"capassist:2,7", {"capassist 2 1"}},
      {"capassist:3", {"capassist 3 0"}},
      {"capassist:1,0", {"capassist 1 0"}},
  };
  for (const Case &c : cases) {
    model_ = FakeModel();
    Arm(c.command);
    EXPECT_EQ(Step(), 0) << c.command;
    EXPECT_EQ(model_.calls, c.calls) << c.command;
    EXPECT_EQ(err_, "") << c.command;
    EXPECT_EQ(Step(), 1) << c.command;  // consumed: the script ends next
  }
  model_ = FakeModel();
  Arm("bogus:1");
  Step();
  EXPECT_EQ(err_, "[dbg] unknown command: bogus:1\n");
  EXPECT_EQ(Step(), 1);
}

TEST_F(LauncherScript, NetplayHandlerRepeatsOnZeroAndEndsTheScriptOnRefusal) {
  static std::vector<std::string> seen;
  static std::vector<int> answers;
  seen.clear();
  answers = {0, 0, 1, -1};
  launcher_debug_set_netplay_handler([](LauncherModel *, const char *text) {
    seen.push_back(text);
    int a = answers.front();
    answers.erase(answers.begin());
    return a;
  });
  Arm("netplay:host=7777;netplay:play;tab:1");
  EXPECT_EQ(Step(), 0);
  EXPECT_EQ(Step(), 0);
  EXPECT_EQ(Step(), 0);
  EXPECT_EQ(seen, (std::vector<std::string>{"host=7777", "host=7777", "host=7777"}));
  EXPECT_EQ(Step(), 1);
  EXPECT_EQ(seen.back(), "play");
  EXPECT_EQ(err_, "[dbg] netplay command refused: play\n");
  EXPECT_EQ(model_.action, 2);
  EXPECT_TRUE(model_.calls.empty());
}

TEST_F(LauncherScript, WaitReadyHoldsWhileASetupJobRuns) {
  Arm("wait-ready;tab:1");
  model_.busy = 1;
  for (int i = 0; i < 3; i++) Step();
  EXPECT_TRUE(model_.calls.empty());
  model_.busy = 0;
  Step();
  Step();
  EXPECT_EQ(model_.calls, std::vector<std::string>{"tab 1"});
}

// A provider with two features whose option setter accepts only "on".
struct ProviderLog {
  std::vector<std::string> calls;
};
ProviderLog g_provider_log;

OvraneLauncherCModProvider MakeProvider() {
  OvraneLauncherCModProvider p = {};
  p.context = &g_provider_log;
  p.feature_count = [](void *) { return 2; };
  p.feature_get = [](void *, int index, OvraneLauncherCModFeature *row) {
    if (index < 0 || index > 1) return 0;
    snprintf(row->package_id, sizeof row->package_id, "pkg%d", index);
    snprintf(row->id, sizeof row->id, "feat%d", index);
    return 1;
  };
  p.feature_set_option = [](void *ctx, const char *pkg, const char *feature, const char *option, const char *value) {
    static_cast<ProviderLog *>(ctx)->calls.push_back(std::string(pkg) + "/" + feature + " " + option + "=" + value);
    return strcmp(value, "on") == 0 ? 1 : 0;
  };
  return p;
}

TEST_F(LauncherScript, ModCommandsUseTheChosenFeature) {
  OvraneLauncherCModProvider provider = MakeProvider();
  model_.provider = &provider;
  g_provider_log.calls.clear();
  std::string long_id(96, 'o');
  Arm("mod-option:first:on;mod-select:1;mod-option:speed:on;mod-option:speed:off;mod-option:" + long_id +
      ":on;mod-option:novalue;resource-import:track:/music/a.pcm;mod-select:5;mod-option:x:on;"
      "resource-import:y:/b");
  std::string err = (RunToEnd(), err_);
  EXPECT_EQ(g_provider_log.calls,
            (std::vector<std::string>{"pkg0/feat0 first=on", "pkg1/feat1 speed=on", "pkg1/feat1 speed=off"}));
  EXPECT_EQ(err, "Launcher script: mod option rejected: speed\n");
  EXPECT_EQ(model_.calls, std::vector<std::string>{"import pkg1/feat1/track /music/a.pcm"});
  // An id of exactly 95 characters is accepted.
  g_provider_log.calls.clear();
  model_.action = 0;
  Arm("mod-option:" + std::string(95, 'o') + ":on");
  Step();
  EXPECT_EQ(g_provider_log.calls.size(), 1u);
  // Without a provider the commands pass quietly.
  model_ = FakeModel();
  Arm("mod-option:a:on;resource-import:r:/p");
  RunToEnd();
  EXPECT_EQ(err_, "");
  EXPECT_TRUE(model_.calls.empty());
}

// ---------------------------------------------------------------------------
// Events and the model-free subset, on SDL's dummy video
// ---------------------------------------------------------------------------
class LauncherScriptEvents : public LauncherScript {
 protected:
  void SetUp() override {
    LauncherScript::SetUp();
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    ASSERT_EQ(SDL_Init(SDL_INIT_VIDEO), 0) << SDL_GetError();
    platform_.window = SDL_CreateWindow("script", 0, 0, 320, 200, 0);
    ASSERT_NE(platform_.window, nullptr) << SDL_GetError();
    launcher_platform_refresh_metrics(&platform_);
    id_ = SDL_GetWindowID(platform_.window);
    Drain();
  }
  void TearDown() override {
    if (platform_.window) SDL_DestroyWindow(platform_.window);
    SDL_Quit();
    unsetenv("SDL_VIDEODRIVER");
    LauncherScript::TearDown();
  }
  // The events the script pushed, without the window system's own.
  std::vector<SDL_Event> Drain() {
    std::vector<SDL_Event> out;
    SDL_Event e;
    SDL_PumpEvents();
    while (SDL_PollEvent(&e))
      if (e.type != SDL_WINDOWEVENT) out.push_back(e);
    return out;
  }
  std::vector<SDL_Event> Run(const std::string &command) {
    Arm(command);
    testing::internal::CaptureStderr();
    launcher_debug_step(&platform_, Model(&model_));
    err_ = testing::internal::GetCapturedStderr();
    return Drain();
  }

  LauncherPlatform platform_ = {};
  Uint32 id_ = 0;
};

TEST_F(LauncherScriptEvents, PadCommandsPushEventsOfGamepad42WithinTheirRanges) {
  std::vector<SDL_Event> ev = Run("padbutton:31");
  ASSERT_EQ(ev.size(), 2u);
  EXPECT_EQ(ev[0].type, Uint32(SDL_CONTROLLERBUTTONDOWN));
  EXPECT_EQ(ev[1].type, Uint32(SDL_CONTROLLERBUTTONUP));
  EXPECT_EQ(ev[0].cbutton.which, 42);
  EXPECT_EQ(ev[0].cbutton.button, 31);
  EXPECT_EQ(Run("padbutton:32").size(), 0u);
  EXPECT_EQ(Run("padbutton:-1").size(), 0u);
  ev = Run("padaxis:5,-32768");
  ASSERT_EQ(ev.size(), 1u);
  EXPECT_EQ(ev[0].type, Uint32(SDL_CONTROLLERAXISMOTION));
  EXPECT_EQ(ev[0].caxis.which, 42);
  EXPECT_EQ(ev[0].caxis.axis, 5);
  EXPECT_EQ(ev[0].caxis.value, -32768);
  ev = Run("padaxis:2");
  ASSERT_EQ(ev.size(), 1u);
  EXPECT_EQ(ev[0].caxis.value, 0);
  EXPECT_EQ(Run("padaxis:6,100").size(), 0u);
  EXPECT_EQ(Run("padaxis:0,32768").size(), 0u);
}

// The pointer warp makes SDL report a motion of its own first; the
// script's motion, press and release are the last three events.
std::vector<SDL_Event> ClickEvents(std::vector<SDL_Event> ev) {
  while (ev.size() > 3 && ev.front().type == SDL_MOUSEMOTION) ev.erase(ev.begin());
  return ev;
}

TEST_F(LauncherScriptEvents, ClickNeedsXAndYAndAButtonOneToFive) {
  std::vector<SDL_Event> ev = ClickEvents(Run("click:40.7,25"));
  ASSERT_EQ(ev.size(), 3u);
  EXPECT_EQ(ev[0].type, Uint32(SDL_MOUSEMOTION));
  EXPECT_EQ(ev[0].motion.windowID, id_);
  EXPECT_EQ(ev[0].motion.x, 40);
  EXPECT_EQ(ev[0].motion.y, 25);
  EXPECT_EQ(ev[1].type, Uint32(SDL_MOUSEBUTTONDOWN));
  EXPECT_EQ(ev[1].button.button, 1);
  EXPECT_EQ(ev[1].button.clicks, 1);
  EXPECT_EQ(ev[1].button.windowID, id_);
  EXPECT_EQ(ev[2].type, Uint32(SDL_MOUSEBUTTONUP));
  ev = ClickEvents(Run("click:40,25,3"));
  ASSERT_EQ(ev.size(), 3u);
  EXPECT_EQ(ev[2].button.button, 3);
  for (const char *none : {"click:40", "click:40,", "click:40,25,6", "click:40,25,0", "click:,25"})
    EXPECT_EQ(Run(none).size(), 0u) << none;
}

TEST_F(LauncherScriptEvents, KeysByNameAndTextInUtf8Pieces) {
  std::vector<SDL_Event> ev = Run("key:escape");
  ASSERT_EQ(ev.size(), 2u);
  EXPECT_EQ(ev[0].type, Uint32(SDL_KEYDOWN));
  EXPECT_EQ(ev[1].type, Uint32(SDL_KEYUP));
  EXPECT_EQ(ev[0].key.keysym.sym, SDLK_ESCAPE);
  EXPECT_EQ(ev[0].key.keysym.scancode, SDL_SCANCODE_ESCAPE);
  EXPECT_EQ(ev[0].key.windowID, id_);
  ev = Run("key:Return");
  ASSERT_EQ(ev.size(), 2u);
  EXPECT_EQ(ev[1].key.keysym.sym, SDLK_RETURN);
  EXPECT_EQ(Run("key:no such key").size(), 0u);
  EXPECT_EQ(err_, "[dbg] unknown key: no such key\n");

  // 30 ASCII bytes then two-byte characters: no event may end inside one.
  std::string text = std::string(30, 'a');
  for (int i = 0; i < 20; i++) text += "\xC3\xA9";
  ev = Run("text:" + text);
  ASSERT_GE(ev.size(), 3u);
  std::string joined;
  for (const SDL_Event &e : ev) {
    EXPECT_EQ(e.type, Uint32(SDL_TEXTINPUT));
    EXPECT_EQ(e.text.windowID, id_);
    size_t n = strlen(e.text.text);
    EXPECT_LE(n, 31u);
    EXPECT_NE(uint8_t(e.text.text[n - 1]), 0xC3) << "a character was split";
    joined += e.text.text;
  }
  EXPECT_EQ(joined, text);
  // Only the first 255 characters are typed.
  ev = Run("text:" + std::string(300, 'z'));
  joined.clear();
  for (const SDL_Event &e : ev) joined += e.text.text;
  EXPECT_EQ(joined, std::string(255, 'z'));
}

TEST_F(LauncherScriptEvents, WithoutAModelOnlyTheModelFreeCommandsRun) {
  // A leading size runs at once; a view waits and holds the size behind it.
  Arm("size:400x300;view:settings;size:500x320;quit");
  EXPECT_EQ(launcher_debug_step_pending(&platform_), 0);
  EXPECT_EQ(platform_.logical_width, 400);
  EXPECT_EQ(platform_.logical_height, 300);
  for (int i = 0; i < 3; i++) EXPECT_EQ(launcher_debug_step_pending(&platform_), 0);
  EXPECT_EQ(platform_.logical_width, 400);
  EXPECT_EQ(Step(), 0);  // a step with the model runs the view
  EXPECT_EQ(model_.calls, std::vector<std::string>{"view 1"});
  EXPECT_EQ(launcher_debug_step_pending(&platform_), 0);
  EXPECT_EQ(platform_.logical_width, 500);
  EXPECT_EQ(launcher_debug_step_pending(&platform_), 1);  // quit
  EXPECT_EQ(launcher_debug_step_pending(&platform_), 1);  // and stays ended

  // Sizes that are not both positive change nothing; the script moves on.
  Arm("size:0x300;size:640;size:abc;key:space;wait:1");
  for (int i = 0; i < 5; i++) launcher_debug_step_pending(&platform_);
  EXPECT_EQ(platform_.logical_width, 500);
  std::vector<SDL_Event> ev = Drain();
  ASSERT_EQ(ev.size(), 2u);
  EXPECT_EQ(ev[0].key.keysym.sym, SDLK_SPACE);
  EXPECT_EQ(launcher_debug_step_pending(&platform_), 0);  // the wait's skipped frame
  EXPECT_EQ(launcher_debug_step_pending(&platform_), 1);
  EXPECT_EQ(launcher_debug_step_pending(nullptr), 1);
}

// ---------------------------------------------------------------------------
// Screenshots of a real GL window
// ---------------------------------------------------------------------------
class LauncherShot : public skvtest::LauncherGlTest {
 protected:
  void SetUp() override {
    LauncherGlTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    testing::internal::CaptureStderr();
    open_ = launcher_platform_open(&p_, "shot", 160, 100) == 1;
    std::string err = testing::internal::GetCapturedStderr();
    ASSERT_TRUE(open_) << err;
  }
  void TearDown() override {
    launcher_debug_init_script(nullptr);
    if (open_) launcher_platform_close(&p_);
    LauncherGlTest::TearDown();
  }
  // Fills the back buffer: the background, with a band of 3 rows at the top.
  void Draw() {
    glViewport(0, 0, p_.pixel_width, p_.pixel_height);
    glDisable(GL_SCISSOR_TEST);
    glClearColor(0.2f, 0.4f, 0.6f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    glEnable(GL_SCISSOR_TEST);
    glScissor(0, p_.pixel_height - 3, p_.pixel_width, 3);
    glClearColor(1.0f, 0.0f, 0.0f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    glDisable(GL_SCISSOR_TEST);
  }

  skvtest::TempDir dir_;
  LauncherPlatform p_ = {};
  bool open_ = false;
};

TEST_F(LauncherShot, ShotWritesTheBackBufferTopRowFirstAtThePixelSize) {
  std::string path = dir_.file("a.png");
  testing::internal::CaptureStderr();
  launcher_debug_init_script(("shot:" + path + ";quit").c_str());
  Draw();
  EXPECT_EQ(launcher_debug_step_pending(&p_), 0);
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("[dbg] shot -> " + path + " (160x100)\n"), std::string::npos) << err;
  int w = 0, h = 0, comp = 0;
  uint8_t *png = stbi_load(path.c_str(), &w, &h, &comp, 0);
  ASSERT_NE(png, nullptr);
  EXPECT_EQ(w, p_.pixel_width);
  EXPECT_EQ(h, p_.pixel_height);
  EXPECT_EQ(comp, 3);
  auto px = [&](int x, int y) {
    const uint8_t *p = png + (size_t(y) * size_t(w) + size_t(x)) * 3;
    return std::vector<int>{p[0], p[1], p[2]};
  };
  EXPECT_EQ(px(0, 0), (std::vector<int>{255, 0, 0}));
  EXPECT_EQ(px(w - 1, 2), (std::vector<int>{255, 0, 0}));
  EXPECT_EQ(px(0, 3), (std::vector<int>{51, 102, 153}));
  EXPECT_EQ(px(w - 1, h - 1), (std::vector<int>{51, 102, 153}));
  stbi_image_free(png);
}

// A shot the script asked for is an output of the run: one that cannot be
// written is told with its reason and fails the run.
testing::AssertionResult RunFailedFor(const std::string &path) {
  const char *why = RunOutputFailure();
  const std::string want = "launcher shot cannot write '" + path + "': ";
  if (!why) return testing::AssertionFailure() << "the run did not fail";
  const std::string got = why;
  RunOutputResetForTests();
  if (got.rfind(want, 0) != 0) return testing::AssertionFailure() << "the run failed for: " << got;
  return testing::AssertionSuccess();
}

// A picture that cannot be written whole is no shot: the call fails and
// says why, and the name keeps the shot it held before, whatever step fails.
TEST_F(LauncherShot, AShotCutShortIsRefusedAndTheOldOneStays) {
  const struct {
    const char *step;
    void (*install)();
    int err;
  } faults[] = {
      {"write", [] { g_platform_fs.write = [](int, const void *, size_t) { return errno = ENOSPC, ssize_t(-1); }; },
       ENOSPC},
      {"fsync", [] { g_platform_fs.fsync = [](int) { return errno = EIO, -1; }; }, EIO},
      {"rename", [] { g_platform_fs.rename = [](const char *, const char *) { return errno = EIO, -1; }; }, EIO},
  };
  ASSERT_EQ(mkdir(dir_.file("shots").c_str(), 0755), 0);
  const std::string path = dir_.file("shots/a.png");
  for (const auto &fault : faults) {
    SCOPED_TRACE(fault.step);
    ASSERT_TRUE(skvtest::WriteFileBytes(path, "old shot", 8));
    Draw();
    fault.install();
    testing::internal::CaptureStderr();
    const int shot = launcher_capture_png(path.c_str(), p_.pixel_width, p_.pixel_height);
    platform_fs_restore_defaults();
    EXPECT_EQ(shot, 0);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "[dbg] shot FAILED -> " + path + ": " + platform_fs_output_reason(fault.err) + "\n");
    EXPECT_TRUE(RunFailedFor(path));
    EXPECT_EQ(skvtest::ReadText(path), "old shot");
    EXPECT_EQ(skvtest::ListDir(dir_.file("shots")), std::vector<std::string>{"a.png"});
  }
}

// The script names the shot: a link at that name (to a file, or to a name
// not there yet) is refused and stays, and nothing outside is written; a
// shot the player made read-only is kept as it is.
TEST_F(LauncherShot, ALinkOrAReadOnlyFileAtTheShotsNameIsRefused) {
  skvtest::TempDir outside;
  const std::string kept = outside.file("kept");
  ASSERT_TRUE(skvtest::WriteFileBytes(kept, "mine", 4));
  const std::string path = dir_.file("a.png");
  for (const std::string &to : {kept, outside.file("new")}) {
    SCOPED_TRACE(to);
    unlink(path.c_str());
    ASSERT_EQ(symlink(to.c_str(), path.c_str()), 0);
    Draw();
    testing::internal::CaptureStderr();
    EXPECT_EQ(launcher_capture_png(path.c_str(), p_.pixel_width, p_.pixel_height), 0);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "[dbg] shot FAILED -> " + path + ": " + platform_fs_output_reason(ELOOP) + "\n");
    EXPECT_TRUE(RunFailedFor(path));
    EXPECT_TRUE(platform_fs_is_link(path.c_str()));
    EXPECT_EQ(skvtest::ReadText(kept), "mine");
    EXPECT_EQ(skvtest::ListDir(outside.path()), std::vector<std::string>{"kept"});
  }
  unlink(path.c_str());
  ASSERT_TRUE(skvtest::WriteFileBytes(path, "old shot", 8));
  ASSERT_EQ(chmod(path.c_str(), 0444), 0);
  Draw();
  testing::internal::CaptureStderr();
  EXPECT_EQ(launcher_capture_png(path.c_str(), p_.pixel_width, p_.pixel_height), 0);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "[dbg] shot FAILED -> " + path + ": it is read-only\n");
  EXPECT_TRUE(RunFailedFor(path));
  EXPECT_EQ(skvtest::ReadText(path), "old shot");
  struct stat st;
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0444u);
}

TEST_F(LauncherShot, SidesNotPositiveWriteNothingAndAFailedWriteSaysSo) {
  std::string path = dir_.file("none.png");
  testing::internal::CaptureStderr();
  EXPECT_EQ(launcher_capture_png(path.c_str(), 0, 100), 0);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "[dbg] shot FAILED -> " + path + ": the window has no size\n");
  EXPECT_TRUE(RunFailedFor(path));
  EXPECT_FALSE(skvtest::FileExists(path));
  std::string bad = dir_.file("no/such/dir/x.png");
  testing::internal::CaptureStderr();
  EXPECT_EQ(launcher_capture_png(bad.c_str(), 16, 16), 0);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "[dbg] shot FAILED -> " + bad + ": " + platform_fs_output_reason(ENOENT) + "\n");
  EXPECT_TRUE(RunFailedFor(bad));
}

// A relative shot path is taken from the folder the run was started in,
// not from the folder the program works in by the time the shot is taken.
TEST_F(LauncherShot, ARelativeShotPathIsTakenFromTheStartFolder) {
  char here[4096];
  ASSERT_NE(getcwd(here, sizeof here), nullptr);
  skvtest::TempDir start, later;
  ASSERT_EQ(chdir(start.path().c_str()), 0);
  platform_note_start_folder();
  ASSERT_EQ(chdir(later.path().c_str()), 0);
  Draw();
  testing::internal::CaptureStderr();
  const int shot = launcher_capture_png("rel.png", p_.pixel_width, p_.pixel_height);
  const std::string err = testing::internal::GetCapturedStderr();
  ASSERT_EQ(chdir(here), 0);
  platform_note_start_folder();
  EXPECT_EQ(shot, 1) << err;
  EXPECT_TRUE(skvtest::FileExists(start.file("rel.png"))) << err;
  EXPECT_TRUE(skvtest::ListDir(later.path()).empty());
}

// A size the script asks for is bounded as the window can be made: past
// the display (and the GL driver's limit) the largest is used, with a line.
TEST_F(LauncherShot, AWindowSizePastTheDisplayIsBounded) {
  SDL_Rect bounds;
  ASSERT_EQ(SDL_GetDisplayBounds(SDL_GetWindowDisplayIndex(p_.window), &bounds), 0) << SDL_GetError();
  launcher_debug_init_script("size:32767x32767");
  testing::internal::CaptureStderr();
  launcher_debug_step_pending(&p_);
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("[dbg] size 32767x32767 is larger than the window can be made here; "), std::string::npos) << err;
  int w = 0, h = 0;
  SDL_GetWindowSize(p_.window, &w, &h);
  EXPECT_LE(w, bounds.w);
  EXPECT_LE(h, bounds.h);
  EXPECT_GT(w, 0);
}

}  // namespace
