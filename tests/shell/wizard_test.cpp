// The setup wizard and its progress modal under Dear ImGui, headless (an
// ImGui context with a built font atlas and no back end): the texts each
// edition sees, the pop-up's width, the enable rules, links, clicks that
// start a job, and the progress status cut to two lines.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "imgui.h"
#include "imgui_internal.h"
#include "shell/launcher_browser.h"
#include "launcher/launcher_jobs.h"
#include "launcher/launcher_model.h"
#include "theme/launcher_theme.h"
#include "shell/launcher_wizard.h"
#include "../launcher/env_var.h"
#include "../launcher/headless_imgui.h"
#include "../launcher/scratch_folder.h"
#include "support/test_support.h"

namespace {

struct Item {
  std::string line;
  ImVec2 min, max;
};
std::vector<Item> g_items;
void Record(const char *line, float x0, float y0, float x1, float y1) {
  g_items.push_back({line, ImVec2(x0, y0), ImVec2(x1, y1)});
}
std::vector<std::string> g_urls;
void Open(const char *url) { g_urls.push_back(url); }

struct Headless {
  ImGuiContext *ctx;
  LauncherTheme theme{};
  // No display: every file request goes to the built-in browser.
  EnvVar no_x{"DISPLAY", nullptr};
  EnvVar no_wayland{"WAYLAND_DISPLAY", nullptr};
  Headless() {
    // A launcher run of its own: a stop an earlier test's loop asked (its
    // window closed) is not this run's.
    launcher_jobs_forget_stop();
    ctx = skvtest::HeadlessImGui(1280, 900);
    launcher_theme_for_game(&theme, nullptr);
    setup_set_text_tap(Record);
    setup_set_url_opener(Open);
  }
  ~Headless() {
    setup_set_text_tap(nullptr);
    setup_set_url_opener(nullptr);
    g_picker = BuiltinPickerState{};  // a pending request is dropped uncalled
    ImGui::DestroyContext(ctx);
  }
  void frame(LauncherModel *m) {
    g_items.clear();
    ImGui::NewFrame();
    draw_setup_wizard_modal(m, &theme);
    ImGui::Render();
  }
  // A few frames so pop-ups open and auto-size settles.
  void frames(LauncherModel *m, int n = 3) {
    for (int i = 0; i < n; ++i) frame(m);
  }
  void click(LauncherModel *m, const Item &it) {
    ImGuiIO &io = ImGui::GetIO();
    io.MousePos = ImVec2((it.min.x + it.max.x) / 2, (it.min.y + it.max.y) / 2);
    frame(m);
    io.MouseDown[0] = true;
    frame(m);
    io.MouseDown[0] = false;
    frame(m);
  }
  static ImGuiWindow *window(const char *name) {
    for (ImGuiWindow *w : GImGui->Windows)
      if (!strcmp(w->Name, name) && w->Active) return w;
    return nullptr;
  }
};

bool Has(const std::string &line) {
  return std::any_of(g_items.begin(), g_items.end(), [&](const Item &i) { return i.line == line; });
}
const Item *Find(const std::string &prefix) {
  for (const Item &i : g_items)
    if (i.line.compare(0, prefix.size(), prefix) == 0) return &i;
  return nullptr;
}

LauncherModel Wizard(const char *console) {
  LauncherModel m{};
  m.desc.setup_wizard_offered = 1;
  m.setup_wizard_open = 1;
  m.setup_page = 1;
  snprintf(m.console_name, sizeof m.console_name, "%s", console ? console : "");
  snprintf(m.rom_size_text, sizeof m.rom_size_text, "--");
  return m;
}

TEST(LauncherWizard, ConsoleRecognition) {
  struct Case {
    const char *name;
    int console;
  } cases[] = {
      {"Sony psx", kSetupPlayStation}, {"PLAYSTATION", kSetupPlayStation}, {"ps1", kSetupPlayStation},
      {"Game Boy Advance", kSetupGameBoyAdvance}, {"gba", kSetupGameBoyAdvance}, {"Snes", kSetupSuperNintendo},
      {"Super Nintendo", kSetupSuperNintendo}, {"Mega Drive", kSetupGeneric}, {"", kSetupGeneric},
      {nullptr, kSetupGeneric},
  };
  for (const Case &c : cases) EXPECT_EQ(setup_console_of(c.name), c.console) << (c.name ? c.name : "null");
  EXPECT_FALSE(setup_plat_contains_ci("", ""));
  EXPECT_TRUE(setup_plat_contains_ci("abc", ""));
}

TEST(LauncherWizard, SuperNintendoMediaPage) {
  Headless h;
  LauncherModel m = Wizard("SUPER NINTENDO");
  snprintf(m.title, sizeof m.title, "Quest");
  h.frames(&m);
  EXPECT_TRUE(Has("text:Setup required"));
  EXPECT_TRUE(Has("text:Quest needs a playable Super Nintendo ROM before you can launch. Pick your file below (you "
                  "must legally own this dump)."));
  EXPECT_TRUE(Has("text:1. ROM image"));
  EXPECT_TRUE(Has("text:Select your Super Nintendo ROM (.sfc / .smc)."));
  EXPECT_TRUE(Has("text:Needed"));
  EXPECT_TRUE(Has("text:(none selected)"));
  EXPECT_TRUE(Has("tooltip:Select a ROM first"));
  EXPECT_TRUE(Has("button:Continue to launcher:0"));
  EXPECT_FALSE(Find("text:2. "));  // no generate step without a prepare callback
  ImGuiWindow *w = Headless::window("First-run setup");
  ASSERT_NE(w, nullptr);
  EXPECT_FLOAT_EQ(w->Size.x, 640);
  EXPECT_FLOAT_EQ(w->Pos.x, (1280 - 640) / 2);

  // A chosen, identified file: OK and the confirm button works (and writes
  // the path files of the working and executable folders).
  ScratchFolder scratch;
  m.rom_selected = 1;
  snprintf(m.rom_path, sizeof m.rom_path, "/games/quest.sfc");
  snprintf(m.rom_size_text, sizeof m.rom_size_text, "2 MB");
  h.frame(&m);
  EXPECT_TRUE(Has("text:OK"));
  h.click(&m, *Find("button:Continue to launcher:1"));
  EXPECT_EQ(m.setup_wizard_open, 0);
  h.frame(&m);
  EXPECT_EQ(Headless::window("First-run setup"), nullptr);

  // Quit.
  LauncherModel q = Wizard("SNES");
  h.frames(&q);
  h.click(&q, *Find("button:Quit:1"));
  EXPECT_EQ(q.action, 2);
}

TEST(LauncherWizard, EmbeddedBrowserWidensAndReplacesThePage) {
  Headless h;
  LauncherModel m = Wizard("SNES");
  g_picker.open = g_picker.embedded = true;
  h.frames(&m);
  ImGuiWindow *w = Headless::window("First-run setup");
  ASSERT_NE(w, nullptr);
  EXPECT_FLOAT_EQ(w->Size.x, 720);
  EXPECT_FALSE(Has("text:Setup required"));
  // Nothing at all without the wizard or a job.
  LauncherModel idle{};
  g_picker.open = g_picker.embedded = false;
  h.frames(&idle);
  EXPECT_TRUE(g_items.empty());
}

TEST(LauncherWizard, ConsoleParagraphsAndBiosSteps) {
  Headless h;
  struct Case {
    const char *console;
    int bios;
    const char *paragraph, *step, *bios_label;
  } cases[] = {
      {"PlayStation", 1, "text:this game needs a disc image to launch. You must legally own the dumps.",
       "text:2. disc image image", "text:1. PlayStation BIOS"},
      {"GBA", 1,
       "text:this game needs a Game Boy Advance BIOS dump and a playable ROM before you can launch. Pick both below "
       "(you must legally own these dumps).",
       "text:2. ROM image", "text:1. GBA BIOS (required)"},
      {"Other", 1,
       "text:this game needs a BIOS image and a playable ROM before you can launch. Pick both below (you must "
       "legally own these dumps).",
       "text:2. ROM image", "text:1. BIOS"},
      {"Other", 0,
       "text:this game needs a playable ROM before you can launch. Pick your file below (you must legally own this "
       "dump).",
       "text:1. ROM image", nullptr},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.console);
    LauncherModel m = Wizard(c.console);
    m.desc.bios_offered = c.bios;
    if (!strcmp(c.console, "PlayStation")) snprintf(m.media_noun, sizeof m.media_noun, "disc image");
    h.frames(&m);
    EXPECT_TRUE(Has(c.paragraph));
    EXPECT_TRUE(Has(c.step));
    if (c.bios_label) EXPECT_TRUE(Has(c.bios_label));
    // Nothing chosen yet: that is the first reason the confirm button gives.
    EXPECT_TRUE(Has("tooltip:Select a " + std::string(m.media_noun[0] ? m.media_noun : "ROM") + " first"));
  }
}

TEST(LauncherWizard, TrackImageWarning) {
  Headless h;
  struct Case {
    const char *path;
    bool warns;
  } cases[] = {{"/d/game.BIN", true}, {"/d/game.img", true}, {"/d/game.bink", false}, {"/d/game.cue", false}};
  for (const Case &c : cases) {
    LauncherModel m = Wizard("psx");
    m.rom_selected = 1;
    snprintf(m.rom_path, sizeof m.rom_path, "%s", c.path);
    h.frames(&m, 2);
    EXPECT_EQ(Find("text:You picked a track image") != nullptr, c.warns) << c.path;
  }
  LauncherModel m = Wizard("psx");
  m.rom_selected = 1;
  snprintf(m.rom_path, sizeof m.rom_path, "/d/game.BIN");
  h.frames(&m, 2);
  EXPECT_TRUE(Has("text:You picked a track image (.BIN). Prefer the matching .cue in the same folder so multitrack "
                  "discs are handled correctly."));
  // The redumper link opens its page.
  const Item *link = Find("link:Open redumper");
  ASSERT_NE(link, nullptr);
  g_urls.clear();
  h.click(&m, *link);
  ASSERT_EQ(g_urls.size(), 1u);
  EXPECT_NE(g_urls[0].find("redumper"), std::string::npos);
}

TEST(LauncherWizard, FindOtherDiscsEnableRule) {
  Headless h;
  skvtest::TempDir dir;
  std::string d1 = dir.file("d1.cue"), d2 = dir.file("d2.cue");
  ASSERT_TRUE(skvtest::WriteFileBytes(d1, "c", 1));
  ASSERT_TRUE(skvtest::WriteFileBytes(d2, "c", 1));
  OvraneLauncherCDisc discs[2] = {{0, "", "x1.cue"}, {0, "", "x2.cue"}};
  struct Case {
    const char *p0, *p1;
    int enabled;
    const char *located;
  } cases[] = {{"", "", 0, "text:0 of 2 located"}, {d1.c_str(), "", 1, "text:1 of 2 located"},
               {d1.c_str(), d2.c_str(), 0, "text:2 of 2 located"}};
  for (const Case &c : cases) {
    LauncherModel m = Wizard("psx");
    m.desc.discs = discs;
    m.desc.disc_count = 2;
    m.disc_entry_count = 2;
    snprintf(m.disc_paths[0], sizeof m.disc_paths[0], "%s", c.p0);
    snprintf(m.disc_paths[1], sizeof m.disc_paths[1], "%s", c.p1);
    h.frames(&m, 2);
    EXPECT_TRUE(Has(std::string("button:Find other discs:") + char('0' + c.enabled))) << c.located;
    EXPECT_TRUE(Has(c.located));
    EXPECT_TRUE(Has("text:1. Disc images (2)"));
  }
  // Browse on a disc row asks for that slot.
  LauncherModel m = Wizard("psx");
  m.desc.discs = discs;
  m.disc_entry_count = 2;
  h.frames(&m, 2);
  std::vector<const Item *> browse;
  for (const Item &i : g_items)
    if (i.line == "button:Browse:1") browse.push_back(&i);
  ASSERT_EQ(browse.size(), 2u);
  Item second = *browse[1];
  h.click(&m, second);
  // The request opens the browser inside the wizard; choosing there fills slot 1.
  ASSERT_TRUE(g_picker.open && g_picker.embedded);
  EXPECT_EQ(g_picker.patterns.size(), 6u);
  builtin_picker_finish(d2.c_str());
  EXPECT_EQ(std::string(m.disc_paths[1]), d2);
  EXPECT_STREQ(m.disc_paths[0], "");
}

// The game-file picker gets its patterns and their filter label as one
// pair: the descriptor's when it names patterns, else the profile's.
TEST(LauncherWizard, GamePickerNamesTheFilterOfItsPatterns) {
  Headless h;
  const char *const own[] = {"*.bin"};
  struct Case {
    bool descriptor;  // the descriptor names its own patterns and label
    const char *label;
    std::vector<std::string> patterns;
  } cases[] = {
      {false, "SNES ROM (.sfc .smc .fig .swc .zip)", {"*.sfc", "*.smc", "*.fig", "*.swc", "*.zip"}},
      {true, "Game image", {"*.bin"}},
  };
  for (const Case &c : cases) {
    LauncherModel m = Wizard("SUPER NINTENDO");
    m.profile = launcher_profile_snes();
    if (c.descriptor) {
      m.desc.game_image_patterns = own;
      m.desc.game_image_pattern_count = 1;
      m.desc.game_image_filter_label = "Game image";
    }
    h.frames(&m);
    const Item *browse = Find("button:Browse ROM##setup:1");
    ASSERT_NE(browse, nullptr);
    h.click(&m, *browse);
    ASSERT_TRUE(g_picker.open) << c.label;
    EXPECT_EQ(g_picker.description, c.label);
    EXPECT_EQ(g_picker.patterns, c.patterns) << c.label;
    g_picker = BuiltinPickerState{};
  }
}

int g_tools_calls = 0;
int Tools(int, const char *, char *, int, OvraneLauncherCProgressFn *, void *) {
  g_tools_calls++;
  return 1;
}

TEST(LauncherWizard, ToolchainPageStartsTheJob) {
  Headless h;
  LauncherModel m = Wizard("SNES");
  m.desc.toolchain_step_offered = 1;
  m.desc.ensure_toolchain = Tools;
  m.setup_page = 0;
  h.frames(&m);
  EXPECT_TRUE(Has("text:Build tools"));
  EXPECT_TRUE(Has("link:ostrin-toolchains"));
  EXPECT_TRUE(Has("button:Next##tc_next:0"));
  EXPECT_TRUE(Has("tooltip:Enable automatic download or select a toolchain zip"));
  EXPECT_TRUE(Has("link:Open ostrin-toolchains releases"));
  // A zip chosen through the completion makes Next usable.
  h.click(&m, *Find("button:Browse zip…##tc:1"));
  ASSERT_TRUE(g_picker.open && g_picker.embedded);
  EXPECT_STREQ(g_picker.title, "Select cmake-clang-v1 toolchain zip");
  snprintf(m.setup_notice, sizeof m.setup_notice, "old");
  builtin_picker_finish(nullptr);  // a cancel keeps everything
  EXPECT_STREQ(m.setup_notice, "old");
  h.click(&m, *Find("button:Browse zip…##tc:1"));
  builtin_picker_finish("/dl/cmake-clang-v1-linux.zip");
  EXPECT_STREQ(m.toolchain_zip_path, "/dl/cmake-clang-v1-linux.zip");
  EXPECT_STREQ(m.setup_notice, "");
  h.frame(&m);
  EXPECT_TRUE(Has("button:Next##tc_next:1"));
  h.click(&m, *Find("button:Next##tc_next:1"));
  // The job ran on its worker; the progress modal showed until the poll took it.
  skvtest::PollUntil([&] { return !m.setup_busy; }, [&] { h.frame(&m); });
  EXPECT_EQ(g_tools_calls, 1);
  EXPECT_EQ(m.setup_page, 1);
  h.frames(&m);
  EXPECT_TRUE(Has("text:Build tools ready — continue with BIOS and disc."));
  // Back returns to the build tools.
  h.click(&m, *Find("button:Back:1"));
  EXPECT_EQ(m.setup_page, 0);
  EXPECT_STREQ(m.job_status, "");
}

TEST(LauncherWizard, ToolchainUpdateMode) {
  Headless h;
  LauncherModel m = Wizard("SNES");
  m.desc.toolchain_step_offered = 1;
  m.setup_page = 0;
  m.toolchain_ready = m.toolchain_update = 1;
  snprintf(m.toolchain_latest, sizeof m.toolchain_latest, "v2");
  h.frames(&m);
  EXPECT_TRUE(Has("text:Toolchain update"));
  EXPECT_TRUE(Has("text:Installed: —   Latest: v2"));
  EXPECT_TRUE(Has("checkbox:Download toolchain update##tc:0"));
  h.click(&m, *Find("button:Skip for now##tc_skip:1"));
  EXPECT_EQ(m.toolchain_update_skipped, 1);
  // Skipping keeps the installed tools and moves on to the media page.
  h.frame(&m);
  EXPECT_EQ(m.setup_page, 1);
  EXPECT_FALSE(Has("text:Toolchain update"));
}

TEST(LauncherWizard, ProgressStatusIsCutToTwoLines) {
  Headless h;
  LauncherModel m{};
  m.setup_busy = 1;
  m.job_progress = 0.5f;
  snprintf(m.title, sizeof m.title, "Quest");
  g_prep_job.model = nullptr;  // no job of this model: the poll leaves it running
  snprintf(m.job_status, sizeof m.job_status, "Short");
  h.frames(&m);
  ImGuiWindow *w = Headless::window("Setup progress");
  ASSERT_NE(w, nullptr);
  EXPECT_FLOAT_EQ(w->Size.x, 480);
  EXPECT_TRUE(Has("text:Setup"));
  EXPECT_TRUE(Has("text:Please wait — Quest is working. Do not close this window."));
  EXPECT_TRUE(Has("text:Short"));
  float short_height = w->Size.y;

  // 600 characters (with multi-byte ones) in a 256-byte status: kept to two lines.
  std::string long_status;
  while (long_status.size() < 600) long_status += "Compiling é module ";
  snprintf(m.job_status, sizeof m.job_status, "%s", long_status.c_str());
  h.frames(&m);
  const Item *shown = Find("text:Compiling");
  ASSERT_NE(shown, nullptr);
  std::string text = shown->line.substr(5);
  ASSERT_GE(text.size(), 3u);
  EXPECT_EQ(text.substr(text.size() - 3), "…");
  EXPECT_LT(text.size(), strlen(m.job_status));
  w = Headless::window("Setup progress");
  EXPECT_FLOAT_EQ(w->Size.y, short_height) << "the bar stays in place";
  // The cut never splits a character.
  std::string body = text.substr(0, text.size() - 3);
  ASSERT_FALSE(body.empty());
  EXPECT_NE(static_cast<unsigned char>(body.back()) & 0xC0, 0xC0);
  EXPECT_TRUE(body.back() != '\xc3');

  // The fit itself: 600 bytes at a narrow width.
  char out[300];
  ImGui::NewFrame();
  std::string six(600, 'x');
  setup_fit_status(six.c_str(), 200, 2 * ImGui::GetTextLineHeight() + 1, out, sizeof out);
  EXPECT_LE(ImGui::CalcTextSize(out, nullptr, false, 200).y, 2 * ImGui::GetTextLineHeight() + 1);
  EXPECT_EQ(std::string(out).substr(strlen(out) - 3), "…");
  setup_fit_status("fits", 200, 100, out, sizeof out);
  EXPECT_STREQ(out, "fits");
  ImGui::EndFrame();
}

}  // namespace
