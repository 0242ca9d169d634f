// The Memory Card Manager in the real launcher window (own Xvfb, Mesa's
// software GL) with a PlayStation descriptor and the fake card service:
// opened from the save panel, its picture against a golden of our own,
// a copy to an unloaded card through the desktop dialog (a stand-in
// zenity), and a quit held back by a dirty draft: "Keep Editing" keeps the
// launcher running, "Discard Changes" lets it end.
//
// The test steps run in the host's frame hook: it reads the look helpers'
// tap after each frame and clicks through the UI script.
#include <gtest/gtest.h>

#include <SDL.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "../launcher/env_var.h"
#include "../launcher/golden_shot.h"
#include "../launcher/launcher_display.h"
#include "../launcher/scratch_folder.h"
#include "../launcher/snes_window.h"
#include "../launcher/tap_record.h"
#include "consoles/memcard_ui.h"
#include "fake_card_service.h"
#include "launcher/launcher_automation.h"
#include "shell/launcher_dashboard.h"
#include "launcher/launcher_entry.h"
#include "shell/launcher_look.h"
#include "launcher/launcher_model.h"
#include "shell/launcher_panels.h"
#include "support/fake_zenity.h"

namespace {

namespace tap = skvtest::tap;
namespace ui = card_manager_ui;
using constest::FakeCardService;

class MemcardWindow : public skvtest::LauncherGlTest {
 protected:
  using Step = std::function<bool()>;  // true when done

  void SetUp() override {
    LauncherGlTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    folder_ = std::make_unique<ScratchFolder>();
    // The stand-in zenity sets a display name of its own; the window needs
    // the real one.
    const std::string display = getenv("DISPLAY") ? getenv("DISPLAY") : "";
    zenity_ = std::make_unique<skvtest::FakeZenity>();
    setenv("DISPLAY", display.c_str(), 1);
    card_b_ = folder_->put("cards/b.mcd", std::string("b"));
    save_file_ = folder_->put("cards/extra.mcs", std::string("s"));
    fake_.files["/cards/a.mcd"] = {{"BASLUS-00001ALPHA", "Alpha adventure", 1, {0xFF3050E0}},
                                   {"BASLUS-00002BETA", "Beta racing league championship", 3, {0xFF20C060}}};
    fake_.files[card_b_] = {};
    config_ = folder_->path("config.ini");
    desc_.console_name = "PLAYSTATION";
    desc_.config_path = config_.c_str();
    desc_.card_service = fake_.table();
    settings_ = skvtest::WindowSettings();
    snprintf(settings_->memory_card_path[0], 512, "/cards/a.mcd");
    snprintf(settings_->memory_card_path[1], 512, "/cards/missing.mcd");
    settings_->memory_card_inserted[0] = settings_->memory_card_inserted[1] = 1;
    // The save panel alone on the dashboard.
    launcher_views_set_test_draw([](LauncherModel *m, const LauncherTheme *t, float, void *) { panel_save_draw(m, t); },
                                 nullptr);
    ovrane_launcher_set_host_frame_hook(Hook, this);
    launcher_look_set_tap(tap::Record);
    ui::shutdown();
  }
  void TearDown() override {
    ovrane_launcher_set_host_frame_hook(nullptr, nullptr);
    launcher_views_set_test_draw(nullptr, nullptr);
    launcher_look_set_tap(nullptr);
    zenity_.reset();
    folder_.reset();
    LauncherGlTest::TearDown();
  }

  static void Hook(void *self, LauncherModel *m, LauncherPlatform *p, int phase) {
    static_cast<MemcardWindow *>(self)->OnFrame(m, p, phase);
  }
  void OnFrame(LauncherModel *m, LauncherPlatform *, int phase) {
    if (!m) return;
    if (phase == 0) {
      tap::g_hits.clear();
      return;
    }
    model_ = m;
    if (++frames_ > 900) {
      timed_out_ = true;
      m->action = 2;
      return;
    }
    if (next_ < steps_.size() && steps_[next_]()) ++next_;
    if (next_ == steps_.size() && quit_when_done_) m->action = 2;
  }

  // A click through the UI script, which runs right after this hook.
  static void ClickAt(ImVec2 p) {
    const std::string script = "click:" + std::to_string(int(p.x)) + "," + std::to_string(int(p.y)) + ";wait:100000";
    launcher_debug_init_script(script.c_str());
  }
  // Clicks once the control has stayed in place for three frames (a popup
  // lays out hidden on its first frame, elsewhere).
  static Step Click(const std::string &label) {
    auto seen = std::make_shared<std::pair<ImVec2, int>>(ImVec2(-1, -1), 0);
    return [label, seen] {
      const tap::Hit *h = tap::Find(label);
      if (!h || !h->enabled) {
        seen->second = 0;
        return false;
      }
      const ImVec2 c = tap::Centre(h);
      seen->second = c.x == seen->first.x && c.y == seen->first.y ? seen->second + 1 : 0;
      seen->first = c;
      if (seen->second < 2) return false;
      ClickAt(c);
      return true;
    };
  }
  static Step Until(std::function<bool()> pred) { return pred; }
  static Step Do(std::function<void()> fn) {
    return [fn] {
      fn();
      return true;
    };
  }
  static Step Wait(int frames) {
    auto left = std::make_shared<int>(frames);
    return [left] { return --*left <= 0; };
  }
  static void PushQuit() {
    SDL_Event e{};
    e.type = SDL_QUIT;
    SDL_PushEvent(&e);
  }
  static bool ManagerShown() { return ui::open && tap::Find("1:Open Card") != nullptr; }

  int Run() {
    env_.Set("LNG_SCRIPT", "size:1280x720;wait:100000");
    return ovrane_launcher_run_window("T", settings_.get(), &desc_, nullptr, nullptr, rom_out_, sizeof rom_out_);
  }

  std::unique_ptr<ScratchFolder> folder_;
  std::unique_ptr<skvtest::FakeZenity> zenity_;
  FakeCardService fake_;
  std::string config_, card_b_, save_file_;
  OvraneLauncherCConfig desc_{};
  std::unique_ptr<OvraneLauncherCSettings> settings_;
  char rom_out_[1024] = "";
  ScopedEnv env_;
  std::vector<Step> steps_;
  size_t next_ = 0;
  int frames_ = 0;
  bool timed_out_ = false, quit_when_done_ = true;
  LauncherModel *model_ = nullptr;
};

TEST_F(MemcardWindow, OpenedFromThePanelThenCopiesToAnUnloadedCardAfterItsDialog) {
  const std::string shot = folder_->path("manager.png"), panel_shot = folder_->path("panel.png");
  skvtest::Rect window{}, panel{};
  size_t copies_after_cancel = 99;
  steps_ = {
      Until([] { return tap::Find("mcc1") != nullptr; }),
      Wait(4),
      Do([&] {
        // The button and both slot cells.
        const tap::Hit *button = tap::Find("Open Memory Card Manager"), *last = tap::Find("mcc1");
        ASSERT_TRUE(button && last);
        panel = {int(button->min.x), int(button->min.y), int(last->max.x) + 1, int(last->max.y) + 1};
        ASSERT_EQ(launcher_capture_png(panel_shot.c_str(), 1280, 720), 1);
      }),
      Click("Open Memory Card Manager"),
      Until(ManagerShown),
      Wait(8),
      Do([&] {
        ImGuiWindow *w = ImGui::FindWindowByName("Memory Card Manager");
        ASSERT_NE(w, nullptr);
        window = {int(w->Pos.x), int(w->Pos.y), int(w->Pos.x + w->Size.x), int(w->Pos.y + w->Size.y)};
        ASSERT_EQ(launcher_capture_png(shot.c_str(), 1280, 720), 1);
      }),
      Click("1:save:BASLUS-00002BETA"),
      Wait(3),
      // Card 2 did not open: its file is asked for first; a cancel copies
      // nothing.
      Do([&] { zenity_->Answer("", 1); }),
      Click("1:Copy to Card 2"),
      Wait(4),
      Do([&] { copies_after_cancel = fake_.Of(kCardOpCopy).size(); }),
      Do([&] { zenity_->Answer(card_b_, 0); }),
      Click("1:Copy to Card 2"),
      Until([&] { return !fake_.Of(kCardOpCopy).empty(); }),
      Wait(3),
  };
  EXPECT_EQ(Run(), kLauncherResultQuit);
  EXPECT_FALSE(timed_out_) << "stopped at step " << next_;
  EXPECT_EQ(fake_.opened, 1);
  EXPECT_EQ(fake_.closed, 1);  // the launcher's end closes the session
  EXPECT_EQ(copies_after_cancel, 0u);
  ASSERT_EQ(fake_.Of(kCardOpCopy).size(), 1u);
  EXPECT_EQ(fake_.Of(kCardOpCopy)[0].r.save_index, 1u);
  EXPECT_EQ(fake_.Of(kCardOpCopy)[0].r.target, 1);
  EXPECT_EQ(fake_.drafts[1].path, card_b_);
  ASSERT_GE(zenity_->Dialogs().size(), 2u);
  ASSERT_GT(window.x1, window.x0);
  skvtest::ExpectLikeGolden(shot, "memcard_manager.png", {window});
  ASSERT_GT(panel.x1, panel.x0);
  skvtest::ExpectLikeGolden(panel_shot, "memcard_save_panel.png", {panel});
}

TEST_F(MemcardWindow, AQuitWithADirtyDraftWaitsForTheUser) {
  int guard_at_prompt = -1, guard_after_keep = -1;
  bool open_after_keep = false;
  quit_when_done_ = false;  // the launcher must end by itself
  steps_ = {
      Click("Open Memory Card Manager"),
      Until(ManagerShown),
      // An imported save makes card 1's draft dirty.
      Do([&] { zenity_->Answer(save_file_, 0); }),
      Click("1:Import"),
      Until([] { return ui::cards[0].dirty; }),
      Do(PushQuit),
      Until([] { return tap::Find("Keep Editing") != nullptr; }),
      Do([&] { guard_at_prompt = ui::guard.action; }),
      Click("Keep Editing"),
      Wait(10),
      Do([&] {
        guard_after_keep = ui::guard.action;
        open_after_keep = ui::open;
      }),
      Do(PushQuit),
      Click("Discard Changes"),
      Wait(600),  // never reached: the discard lets the quit go ahead
  };
  EXPECT_EQ(Run(), kLauncherResultQuit);
  EXPECT_FALSE(timed_out_) << "stopped at step " << next_;
  EXPECT_EQ(guard_at_prompt, ui::kGuardQuit);
  EXPECT_EQ(guard_after_keep, ui::kGuardNone);
  EXPECT_TRUE(open_after_keep);
  ASSERT_EQ(fake_.Of(kCardOpImport).size(), 1u);
  EXPECT_EQ(fake_.Of(kCardOpImport)[0].path, save_file_);
  ASSERT_EQ(fake_.Of(kCardOpReload).size(), 1u);
  EXPECT_TRUE(fake_.Of(kCardOpSave).empty());
  EXPECT_EQ(next_, steps_.size() - 1);
}

}  // namespace
