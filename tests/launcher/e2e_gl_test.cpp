// The real launcher window driven by its UI script end to end (own Xvfb,
// Mesa's software GL): the first-run wizard from the toolchain step through
// its progress modal and the embedded browser to Confirm and PLAY; a
// generate-and-rebuild that ends the launcher with the restart result;
// "Quit" on either wizard page; and the built-in browser opened from the
// game panel's file button with no desktop picker on PATH.
//
// Where to click is learnt the way a person would: a run of the same
// script up to that point shows the screen (the screens' test taps and the
// browser's ImGui windows, read by the host frame hook), and the next run
// repeats the script with the click added.  Every run starts from the same
// files, so each step's screen is the same in both.
#include <gtest/gtest.h>

#include <imgui.h>
#include <imgui_internal.h>
#include <unistd.h>
#include <SDL.h>

#include <atomic>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "env_var.h"
#include "golden_shot.h"
#include "shell/launcher_browser.h"
#include "launcher/launcher_automation.h"
#include "launcher/launcher_entry.h"
#include "launcher/launcher_platform.h"
#include "shell/launcher_look.h"
#include "launcher/launcher_model.h"
#include "shell/launcher_panels.h"
#include "shell/launcher_views.h"
#include "shell/launcher_wizard.h"
#include "launcher_display.h"
#include "scratch_folder.h"
#include "snes_window.h"
#include "tap_record.h"
#include "support/test_support.h"
#include "util/digest.h"

namespace {

using namespace skvtest::tap;

std::vector<uint8_t> FixtureRom() { return skvtest::CountingRom(1); }

// What the last frame of a run showed.
struct Screen {
  std::vector<Hit> hits;
  int frames = 0;
  bool browser = false;   // the built-in browser's form was drawn
  std::string form_name;  // the window holding it
  ImVec2 row0, confirm;   // first row's and the confirm button's centres
  float pitch = 0, list_top = 0;
  ImVec2 form_min, form_max;
  ImVec2 progress_min, progress_max;  // "Setup progress", when last shown
  int progress_frames = 0;
  bool progress_shot = false;
};
Screen g_screen;
// The script waits while a setup job runs, so the progress modal's picture
// is taken by the frame hook, from the same back buffer the script's "shot:"
// reads; the held toolchain job ends once it exists.
std::string g_release_after;
std::atomic<int> g_tool_calls{0};

void WizardTap(const char *line, float x0, float y0, float x1, float y1) { Record(line, x0, y0, x1, y1, 1); }

void Hook(void *, LauncherModel *m, LauncherPlatform *p, int phase) {
  if (!m) return;
  if (phase == 0) {
    g_hits.clear();
    return;
  }
  Screen &s = g_screen;
  s.frames++;
  s.hits = g_hits;
  s.browser = false;
  for (ImGuiWindow *w : GImGui->Windows) {
    if (!w->Active) continue;
    if (strstr(w->Name, "##builtin_picker_entries") && w->ParentWindow) {
      ImGuiWindow *form = w->ParentWindow;
      s.browser = true;
      s.form_name = form->Name;
      s.pitch = GImGui->FontSize + GImGui->Style.ItemSpacing.y;
      s.row0 = ImVec2(w->DC.CursorStartPos.x + 30, w->DC.CursorStartPos.y + GImGui->FontSize / 2);
      s.confirm = ImVec2(form->DC.CursorStartPos.x + 90, form->DC.CursorMaxPos.y - 17);
      s.list_top = w->Pos.y;
      s.form_min = form->Pos;
      s.form_max = ImVec2(form->Pos.x + form->Size.x, form->Pos.y + form->Size.y);
    }
    if (!strcmp(w->Name, "Setup progress")) {
      s.progress_min = w->Pos;
      s.progress_max = ImVec2(w->Pos.x + w->Size.x, w->Pos.y + w->Size.y);
      // The first frame from the fourth of the modal (the first ones open
      // and size it) that drew the job's report, however late its thread
      // made it.
      if (++s.progress_frames >= 4 && m->job_progress == 0.5f && !s.progress_shot)
        s.progress_shot = launcher_capture_png(g_release_after.c_str(), p->pixel_width, p->pixel_height) != 0;
    }
  }
}

// The toolchain "download": holds until the test has its picture.
int HeldTools(int, const char *, char *, int, OvraneLauncherCProgressFn *progress, void *job) {
  g_tool_calls++;
  progress(job, 0.5f, "Downloading the portable toolchain…");
  skvtest::PollUntil([] { return access(g_release_after.c_str(), F_OK) == 0; });
  return 1;
}
int NotReady(void *) { return 0; }

std::string g_prepared, g_new_exe, g_rebuilt_from;
int Generate(const char *, char *out, int out_size, char *, int, OvraneLauncherCProgressFn *, void *) {
  snprintf(out, out_size, "%s", g_prepared.c_str());
  return 1;
}
int Rebuild(const char *input, char *out, int out_size, char *, int, OvraneLauncherCProgressFn *, void *) {
  g_rebuilt_from = input;
  snprintf(out, out_size, "%s", g_new_exe.c_str());
  return 1;
}

// The last frame's labels, for failure messages.
std::string Labels() {
  std::string out;
  for (const Hit &h : g_screen.hits) out += h.label + "\n";
  return out;
}

std::string At(ImVec2 p) { return "click:" + std::to_string(int(p.x)) + "," + std::to_string(int(p.y)) + ";"; }
std::string At(const Hit *h) { return At(Centre(h)); }

// The last frame's hit whose label starts with prefix (and holds part).
const Hit *Seen(const std::string &prefix, const std::string &part = "") {
  for (const Hit &h : g_screen.hits)
    if (h.label.compare(0, prefix.size(), prefix) == 0 && h.label.find(part) != std::string::npos) return &h;
  return nullptr;
}

class LauncherEndToEnd : public skvtest::LauncherGlTest {
 protected:
  void SetUp() override {
    LauncherGlTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    folder_ = std::make_unique<ScratchFolder>();
    const std::vector<uint8_t> rom = FixtureRom();
    rom_ = folder_->put("roms/fixture.sfc", rom);
    folder_->put("roms/notes.txt", std::string("not a game"));
    folder_->put("roms/sub/keep.txt", std::string("x"));
    ovmod_sha256_compute(rom.data(), rom.size(), digest_[0]);
    // The browser starts at home; no desktop picker on any machine.
    env_.Set("HOME", folder_->path("roms"));
    env_.Set("PATH", folder_->path("no-programs"));
    config_ = folder_->path("config.ini");
    skvtest::SnesWindowDescriptor(&desc_, config_, digest_);
    ovrane_launcher_set_host_frame_hook(Hook, nullptr);
    launcher_look_set_tap(Record);
    launcher_views_set_tap(Record);
    setup_set_text_tap(WizardTap);
    ovrane_launcher_set_relaunch_exe(nullptr);
    g_release_after = folder_->path("progress.png");
    g_tool_calls = 0;
  }
  void TearDown() override {
    ovrane_launcher_set_host_frame_hook(nullptr, nullptr);
    launcher_look_set_tap(nullptr);
    launcher_views_set_tap(nullptr);
    setup_set_text_tap(nullptr);
    folder_.reset();
    LauncherGlTest::TearDown();
  }
  int Run(const std::string &script, const char *rom = nullptr) {
    // What a run leaves (config.ini, keybinds, window size, path files,
    // the settings block) would change the next run's screens: each run
    // starts from the same state.
    for (const auto &e : std::filesystem::directory_iterator(folder_->path("")))
      if (e.path().filename() != "roms") std::filesystem::remove_all(e.path());
    settings_ = skvtest::WindowSettings();
    g_screen = Screen();
    unlink(g_release_after.c_str());  // each run's toolchain job waits for its own picture
    snprintf(rom_out_, sizeof rom_out_, "untouched");
    env_.Set("LNG_SCRIPT", "size:1280x720;wait:4;" + script);
    return ovrane_launcher_run_window("T", settings_.get(), &desc_, nullptr, rom, rom_out_, sizeof rom_out_);
  }
  // Shows the screen the script leads to, then closes.
  void Look(const std::string &script, const char *rom = nullptr) {
    EXPECT_EQ(Run(script + "wait:3;quit", rom), kLauncherResultQuit);
  }

  std::unique_ptr<ScratchFolder> folder_;
  std::string rom_, config_;
  uint8_t digest_[1][32];
  OvraneLauncherCConfig desc_{};
  std::unique_ptr<OvraneLauncherCSettings> settings_;
  char rom_out_[1024];
  ScopedEnv env_;
};

TEST_F(LauncherEndToEnd, WizardGoesFromTheToolchainStepThroughTheBrowserToConfirmAndPlay) {
  desc_.setup_wizard_offered = 1;
  desc_.toolchain_step_offered = 1;
  desc_.toolchain_is_ready = NotReady;
  desc_.ensure_toolchain = HeldTools;
  std::string script;
  Look(script);
  if (!Seen("button:Next##tc_next:1")) {
    const Hit *download = Seen("checkbox:Download latest portable toolchain##tc");
    ASSERT_NE(download, nullptr);
    script += At(download) + "wait:3;";
    Look(script);
  }
  const Hit *next = Seen("button:Next##tc_next:1");
  ASSERT_NE(next, nullptr);
  // The job holds until the progress modal's picture is on disk.
  const std::string shot = g_release_after;
  script += At(next) + "wait:12;";
  Look(script);
  EXPECT_EQ(g_tool_calls.load(), 1);
  const skvtest::Rect modal{int(g_screen.progress_min.x), int(g_screen.progress_min.y),
                            int(g_screen.progress_max.x), int(g_screen.progress_max.y)};
  EXPECT_GT(modal.x1 - modal.x0, 100) << "no progress modal was shown";
  const Hit *browse = Seen("button:Browse ", "##setup");
  ASSERT_NE(browse, nullptr) << "not on the media page";
  EXPECT_EQ(Seen("button:Browse BIOS"), nullptr);
  ASSERT_NE(Seen("button:Quit:1"), nullptr);

  script += At(browse) + "wait:4;";
  Look(script);
  ASSERT_TRUE(g_screen.browser);
  EXPECT_NE(g_screen.form_name.find("First-run setup"), std::string::npos) << g_screen.form_name;
  EXPECT_FLOAT_EQ(g_screen.form_max.x - g_screen.form_min.x, 720);  // widened for the browser
  // Rows: the folder first, then the one file the ROM patterns let through.
  const ImVec2 file_row(g_screen.row0.x, g_screen.row0.y + g_screen.pitch);
  script += At(file_row) + "wait:3;" + At(g_screen.confirm) + "wait:6;";
  Look(script);
  EXPECT_FALSE(g_screen.browser);
  const Hit *confirm = Seen("button:Confirm ");
  if (!confirm) confirm = Seen("button:Continue to launcher");
  ASSERT_NE(confirm, nullptr);
  EXPECT_TRUE(confirm->label.size() > 2 && confirm->label.substr(confirm->label.size() - 2) == ":1")
      << confirm->label;

  script += At(confirm) + "wait:6;";
  Look(script);
  EXPECT_EQ(Seen("button:"), nullptr) << "the wizard is still open";
  const Hit *play = Seen("PLAY");
  ASSERT_NE(play, nullptr) << Labels();
  ASSERT_TRUE(play->enabled);
  EXPECT_EQ(Run(script + At(play) + "wait:30;quit"), kLauncherResultPlay);
  EXPECT_EQ(std::string(rom_out_), rom_);

  skvtest::ExpectLikeGolden(shot, "wizard_toolchain_progress.png", {modal});
}

TEST_F(LauncherEndToEnd, GenerateAndRebuildEndsTheLauncherWithTheRestartResult) {
  g_prepared = folder_->put("roms/prepared.sfc", FixtureRom());
  g_new_exe = folder_->path("bin/game-rebuilt");
  g_rebuilt_from.clear();
  desc_.setup_wizard_offered = 1;
  desc_.force_first_run_setup = 1;
  desc_.generate_required = 1;
  desc_.generate_step_offered = 1;
  desc_.prepare_generate = Generate;
  desc_.rebuild = Rebuild;
  desc_.auto_build_after_generate = 1;
  desc_.restart_after_build = 1;
  Look("", rom_.c_str());
  const Hit *generate = Seen("button:Generate & rebuild…:1");
  ASSERT_NE(generate, nullptr) << Labels();
  EXPECT_EQ(Run(At(generate) + "wait:200;", rom_.c_str()), kLauncherResultRebuilt);
  EXPECT_LT(g_screen.frames, 150);  // ended by the build, not by the script
  EXPECT_EQ(g_rebuilt_from, g_prepared);
  char exe[512] = "";
  EXPECT_EQ(ovrane_launcher_relaunch_exe(exe, sizeof exe), 1);
  EXPECT_EQ(std::string(exe), g_new_exe);
}

TEST_F(LauncherEndToEnd, QuitOnEitherWizardPageEndsWithTheQuitResult) {
  for (int toolchain_page : {1, 0}) {
    SCOPED_TRACE(toolchain_page);
    desc_.setup_wizard_offered = 1;
    desc_.toolchain_step_offered = toolchain_page;
    desc_.toolchain_is_ready = NotReady;
    Look("");
    const Hit *quit = Seen("button:Quit:1");
    ASSERT_NE(quit, nullptr);
    EXPECT_EQ(toolchain_page != 0, Seen("button:Next##tc_next") != nullptr);
    EXPECT_EQ(Run(At(quit) + "wait:200;"), kLauncherResultQuit);
    EXPECT_LT(g_screen.frames, 150);  // the button ended the run, not the script
    EXPECT_STREQ(rom_out_, "untouched");
  }
}

TEST_F(LauncherEndToEnd, GamePanelsBuiltInBrowserPicksTheRomThatThenPlays) {
  Look("");
  const Hit *button = Seen("Browse For ", "(built-in)");
  ASSERT_NE(button, nullptr);
  std::string script = At(button) + "wait:4;";
  Look(script);
  ASSERT_TRUE(g_screen.browser);
  EXPECT_NE(g_screen.form_name.find("##builtin_picker_modal"), std::string::npos) << g_screen.form_name;
  // The run closed with the browser showing: its request, bound to that
  // run's model, went with it.
  EXPECT_FALSE(g_picker.open);
  EXPECT_FALSE(g_picker.on_done);
  const ImVec2 file_row(g_screen.row0.x, g_screen.row0.y + g_screen.pitch);
  const ImVec2 confirm = g_screen.confirm;
  // The picture: the list and the buttons (the folder field above them
  // names this run's scratch folder).
  const skvtest::Rect compared{int(g_screen.form_min.x), int(g_screen.list_top), int(g_screen.form_max.x),
                               int(g_screen.form_max.y)};
  const std::string shot = folder_->path("browser.png");
  script += "shot:" + shot + ";" + At(file_row) + "wait:3;" + At(confirm) + "wait:6;";
  Look(script);
  EXPECT_FALSE(g_screen.browser);
  const Hit *play = Seen("PLAY");
  ASSERT_NE(play, nullptr) << Labels();
  ASSERT_TRUE(play->enabled) << "the picked ROM is not the verified one";
  EXPECT_EQ(Run(script + At(play) + "wait:30;quit"), kLauncherResultPlay);
  EXPECT_EQ(std::string(rom_out_), rom_);
  skvtest::ExpectLikeGolden(shot, "browser_modal_from_game_panel.png", {compared});
}

// The in-game launcher closes with SDL kept: SDL counts each subsystem's
// users, so the launcher hands back only its own references and the game's
// window, GL context and controllers stay.  Without a game nothing is left;
// the start-up launcher (preserve off) ends SDL whole.
TEST_F(LauncherEndToEnd, PreservedSdlKeepsTheGamesVideoAndControllersOnly) {
  const Uint32 kGameSystems = SDL_INIT_VIDEO | SDL_INIT_GAMECONTROLLER;
  struct Case {
    const char *what;
    bool game;
    int preserve;
    Uint32 left;
  } cases[] = {
      {"in-game launcher", true, 1, kGameSystems},
      {"preserve without a game", false, 1, 0},
      {"start-up launcher", true, 0, 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    SDL_Window *game = nullptr;
    SDL_GLContext context = nullptr;
    if (c.game) {
      ASSERT_EQ(SDL_Init(kGameSystems), 0) << SDL_GetError();
      game = SDL_CreateWindow("game", 0, 0, 256, 224, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
      ASSERT_NE(game, nullptr) << SDL_GetError();
      context = SDL_GL_CreateContext(game);
      ASSERT_NE(context, nullptr) << SDL_GetError();
    }
    ovrane_launcher_set_preserve_sdl(c.preserve);
    EXPECT_EQ(Run("quit"), kLauncherResultQuit);
    ovrane_launcher_set_preserve_sdl(0);
    EXPECT_EQ(SDL_WasInit(kGameSystems), c.left);
    if (c.left) {
      const Uint32 id = SDL_GetWindowID(game);
      EXPECT_EQ(SDL_GetWindowFromID(id), game);
      EXPECT_EQ(SDL_GL_MakeCurrent(game, context), 0) << SDL_GetError();
      EXPECT_GE(SDL_NumJoysticks(), 0);
      SDL_GL_DeleteContext(context);
      SDL_DestroyWindow(game);
    }
    SDL_Quit();
  }
}

}  // namespace
