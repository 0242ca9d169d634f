// The Mods view in the real launcher window (own Xvfb, Mesa's software GL)
// driven by the UI script: golden pictures of the feature pane, the package
// pane and the ROM PATCH block asking for a file, and a patch chosen in the
// built-in browser ticking "Enable ROM patch".
//
// Where to click is learnt as in the launcher's end-to-end tests: a run of
// the same script up to that point shows the screen (the screens' taps and
// ImGui's windows, read by the host frame hook), and the next run repeats
// it with the click added.
#include <gtest/gtest.h>

#include <imgui.h>
#include <imgui_internal.h>

#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "../launcher/env_var.h"
#include "../launcher/golden_shot.h"
#include "../launcher/launcher_display.h"
#include "../launcher/scratch_folder.h"
#include "../launcher/snes_window.h"
#include "../launcher/tap_record.h"
#include "launcher/launcher_entry.h"
#include "shell/launcher_look.h"
#include "shell/launcher_panels.h"
#include "shell/launcher_views.h"
#include "mods_view_fake.h"
#include "util/digest.h"

namespace {

using namespace skvtest::tap;

struct Box {
  ImVec2 min{0, 0}, max{0, 0};
  bool seen = false;
};

// What the last frame of a run showed.
struct Screen {
  std::vector<Hit> hits;
  Box feature_list, feature_detail, package_list, package_detail, rom_patch;
  bool browser = false;
  ImVec2 row0, confirm;
  float pitch = 0;
};
Screen g_screen;

void Keep(Box *box, ImGuiWindow *w) {
  box->min = w->Pos;
  box->max = ImVec2(w->Pos.x + w->Size.x, w->Pos.y + w->Size.y);
  box->seen = true;
}

void Hook(void *, LauncherModel *m, LauncherPlatform *, int phase) {
  if (!m) return;
  if (phase == 0) {
    g_hits.clear();
    return;
  }
  Screen &s = g_screen;
  s = Screen();
  s.hits = g_hits;
  for (ImGuiWindow *w : GImGui->Windows) {
    if (!w->Active) continue;
    const char *name = w->Name;
    if (strstr(name, "/##mod_feature_list_")) Keep(&s.feature_list, w);
    if (strstr(name, "/##mod_feature_detail_")) Keep(&s.feature_detail, w);
    if (strstr(name, "/##mod_list_")) Keep(&s.package_list, w);
    if (strstr(name, "/##mod_detail_")) Keep(&s.package_detail, w);
    if (strstr(name, "/##rom_patch_")) Keep(&s.rom_patch, w);
    if (strstr(name, "##builtin_picker_entries") && w->ParentWindow) {
      ImGuiWindow *form = w->ParentWindow;
      s.browser = true;
      s.pitch = GImGui->FontSize + GImGui->Style.ItemSpacing.y;
      s.row0 = ImVec2(w->DC.CursorStartPos.x + 30, w->DC.CursorStartPos.y + GImGui->FontSize / 2);
      s.confirm = ImVec2(form->DC.CursorStartPos.x + 90, form->DC.CursorMaxPos.y - 17);
    }
  }
}

const Hit *Seen(const std::string &label) {
  for (const Hit &h : g_screen.hits)
    if (h.label == label) return &h;
  return nullptr;
}
std::string At(ImVec2 p) { return "click:" + std::to_string(int(p.x)) + "," + std::to_string(int(p.y)) + ";"; }
skvtest::Rect Around(const Box &a, const Box &b) {
  return {int(std::min(a.min.x, b.min.x)), int(std::min(a.min.y, b.min.y)), int(std::max(a.max.x, b.max.x)),
          int(std::max(a.max.y, b.max.y))};
}
skvtest::Rect Of(const Box &a) { return Around(a, a); }

class ModsWindow : public skvtest::LauncherGlTest {
 protected:
  void SetUp() override {
    LauncherGlTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    folder_ = std::make_unique<ScratchFolder>();
    const std::vector<uint8_t> rom = skvtest::CountingRom(1);
    rom_ = folder_->put("roms/fixture.sfc", rom);
    // The built-in browser opens in the game file's folder.
    folder_->put("roms/sub/keep.txt", std::string("x"));
    patch_ = folder_->put("roms/fix.ips", std::string("PATCHEOF"));
    ovmod_sha256_compute(rom.data(), rom.size(), digest_[0]);
    // No desktop picker on any machine.
    env_.Set("HOME", folder_->path("home"));
    env_.Set("PATH", folder_->path("no-programs"));
    config_ = folder_->path("config.ini");
    skvtest::SnesWindowDescriptor(&desc_, config_, digest_);
    ovrane_launcher_set_host_frame_hook(Hook, nullptr);
    launcher_look_set_tap(Record);
    launcher_views_set_tap(Record);
  }
  void TearDown() override {
    ovrane_launcher_set_host_frame_hook(nullptr, nullptr);
    launcher_look_set_tap(nullptr);
    launcher_views_set_tap(nullptr);
    folder_.reset();
    LauncherGlTest::TearDown();
  }
  // Every run starts from the same files, so a step's screen is the same in
  // the run that learns it and the run that clicks it.
  int Run(const std::string &script) {
    for (const char *left : {"config.ini", "keybinds.ini", "bin"}) std::filesystem::remove_all(folder_->path(left));
    settings_ = skvtest::WindowSettings();
    g_screen = Screen();
    env_.Set("LNG_SCRIPT", "size:1280x720;wait:4;view:mods;wait:4;" + script);
    return ovrane_launcher_run_window("T", settings_.get(), &desc_, nullptr, rom_.c_str(), rom_out_, sizeof rom_out_);
  }
  void Look(const std::string &script) { EXPECT_EQ(Run(script + "wait:3;quit"), kLauncherResultQuit); }

  std::unique_ptr<ScratchFolder> folder_;
  std::string rom_, patch_, config_;
  uint8_t digest_[1][32];
  OvraneLauncherCConfig desc_{};
  std::unique_ptr<OvraneLauncherCSettings> settings_;
  char rom_out_[1024];
  ScopedEnv env_;
  mstest::FakeMods mods_;
};

mstest::FFeature Feature(const std::string &package, const std::string &id, const std::string &name,
                         const std::string &group, bool enabled) {
  mstest::FFeature f;
  f.package = package, f.id = id, f.name = name, f.group = group, f.enabled = enabled;
  f.package_name = package == "crisp" ? "Crisp Pack" : "Tools";
  return f;
}

TEST_F(ModsWindow, FeaturePaneGolden) {
  // Provider order is already the list's order (General, then the groups
  // by name, "Advanced" last).
  mstest::FFeature crisp = Feature("crisp", "audio", "Crisp Audio", "", true);
  crisp.description = "Cleaner sound effects and music at the original pitch.";
  crisp.status = "Enabled";
  crisp.channel = 1;
  crisp.version = "1.2";
  mstest::FFeature wide = Feature("crisp", "wide", "Wide Screen", "Display", false);
  wide.attention = true, wide.status = "Needs a file";
  mods_.features = {crisp, Feature("crisp", "hud", "Tidy HUD", "", false), wide,
                    Feature("tools", "trace", "Trace Log", "Advanced", false)};
  desc_.mod_provider = &mods_.table;
  const std::string shot = folder_->path("features.png");
  Look("shot:" + shot + ";");
  ASSERT_TRUE(g_screen.feature_list.seen && g_screen.feature_detail.seen);
  skvtest::Rect r = Around(g_screen.feature_list, g_screen.feature_detail);
  r.y0 -= 40;  // the top row: Install, Disable all, search
  skvtest::ExpectLikeGolden(shot, "mods_feature_pane.png", {r});
}

TEST_F(ModsWindow, PackagePaneGolden) {
  // A provider that works per package: no feature entries, so the view
  // shows the package pane with the Enabled switch and package options.
  mstest::FPackage a;
  a.id = "crisp", a.name = "Crisp Pack", a.version = "1.2", a.versions = {"1.0", "1.2"};
  a.description = "Cleaner sound effects and music.", a.license = "MIT", a.source_url = "https://example.org/crisp";
  a.enabled = true;
  a.options = {mstest::FOption{"loud", "Louder drums", "Mix", "true", "Raises the drum track."}};
  mstest::FPackage b;
  b.id = "tools", b.name = "Tools", b.version = "0.9", b.attention = true, b.status = "Needs attention";
  b.removable = false;
  mods_.packages = {a, b};
  mods_.table.feature_count = nullptr;
  desc_.mod_provider = &mods_.table;
  const std::string shot = folder_->path("packages.png");
  Look("shot:" + shot + ";");
  ASSERT_TRUE(g_screen.package_list.seen && g_screen.package_detail.seen);
  skvtest::Rect r = Around(g_screen.package_list, g_screen.package_detail);
  r.y0 -= 40;
  skvtest::ExpectLikeGolden(shot, "mods_package_pane.png", {r});
}

TEST_F(ModsWindow, RomPatchBlockAsksForAFileFirstGolden) {
  desc_.rom_patch_offered = 1;
  Look("");
  const Hit *enable = Seen("Enable ROM patch:off");
  ASSERT_NE(enable, nullptr);
  const std::string shot = folder_->path("patch.png");
  Look(At(Centre(enable)) + "wait:3;shot:" + shot + ";");
  EXPECT_NE(Seen("text:Select a patch file first."), nullptr);
  EXPECT_NE(Seen("Enable ROM patch:off"), nullptr);
  ASSERT_TRUE(g_screen.rom_patch.seen);
  skvtest::ExpectLikeGolden(shot, "mods_rom_patch_select_first.png", {Of(g_screen.rom_patch)});
}

TEST_F(ModsWindow, PatchChosenInTheBuiltInBrowserTicksEnableRomPatch) {
  desc_.rom_patch_offered = 1;
  Look("");
  const Hit *browse = Seen("Browse...");
  ASSERT_NE(browse, nullptr);
  std::string script = At(Centre(browse)) + "wait:4;";
  Look(script);
  ASSERT_TRUE(g_screen.browser);
  // Rows: the folder first, then the one file the patch patterns let through.
  const ImVec2 file_row(g_screen.row0.x, g_screen.row0.y + g_screen.pitch);
  script += At(file_row) + "wait:3;" + At(g_screen.confirm) + "wait:6;";
  Look(script);
  EXPECT_FALSE(g_screen.browser);
  EXPECT_NE(Seen("Enable ROM patch:on"), nullptr);
  EXPECT_NE(Seen("text:" + patch_), nullptr) << "the chosen path is shown";
}

}  // namespace
