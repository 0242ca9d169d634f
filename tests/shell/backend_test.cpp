// The launcher back end: `asset` and `apply_scale` on their own, then the
// frame loop on a real window (its own Xvfb per test): the smoke-test
// limit and the result rule, the script's screenshot, typing, keys and
// clicks reaching widgets, the netplay handler, the script's model
// operations, a setup job holding a close, the PLAY job and its window,
// the mod-option capture, the run's pictures, fonts rebuilt on a scale
// change, and the start-up window.
#include <gtest/gtest.h>

#include <SDL.h>
#include <SDL_syswm.h>
#include <GL/gl.h>
#include <dlfcn.h>
#include <sys/stat.h>

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "../launcher/env_var.h"
#include "launcher/launcher_automation.h"
#include "shell/launcher_backend.h"
#include "launcher/launcher_jobs.h"
#include "launcher/launcher_model.h"
#include "shell/launcher_panels.h"
#include "launcher/launcher_platform.h"
#include "theme/launcher_theme.h"
#include "modscreens/mod_options.h"
#include "../launcher/launcher_display.h"
#include "lobby/launcher_udp_port.h"
#include "lobby/lobby_fake.h"
#include "../launcher/scratch_folder.h"
#include "support/test_support.h"

#define STB_IMAGE_IMPLEMENTATION
#define STB_IMAGE_STATIC
#include <stb/stb_image.h>
#include "launcher/launcher_stb_write.h"
// The golden compare includes both stb headers again: their bodies once.
#undef STB_IMAGE_IMPLEMENTATION
#undef STB_IMAGE_WRITE_IMPLEMENTATION
#include "../launcher/golden_shot.h"
#include "shell/launcher_dashboard.h"

namespace {

using skvtest::TempDir;

// ---------------------------------------------------------------------------
// asset
// ---------------------------------------------------------------------------
class LauncherAsset : public ::testing::Test {
 protected:
  void TearDown() override { launcher_backend_set_assets_directory(nullptr); }
};

TEST_F(LauncherAsset, ResolvesAgainstTheAssetsFolderOfTheGame) {
  TempDir dir;
  std::filesystem::create_directories(dir.file("game/assets"));
  const std::string game = dir.file("game");
  launcher_backend_set_assets_directory(game.c_str());
  struct Case {
    const char *name;
    std::string expected;
  } cases[] = {
      {"assets/img/pad.tga", game + "/assets/img/pad.tga"},
      {"assets\\img\\pad.tga", game + "/assets/img/pad.tga"},
      {"readme.txt", game + "/readme.txt"},
      {"docs/a.txt", game + "/docs/a.txt"},
      {"C:\\games\\x.tga", "C:/games/x.tga"},
      {"c:/x.tga", "c:/x.tga"},
      {"/abs/x.tga", "/abs/x.tga"},
      {"\\\\server\\x.tga", "//server/x.tga"},
  };
  for (const Case &c : cases) EXPECT_EQ(asset(c.name), c.expected) << c.name;

  // A folder without an assets folder inside is the assets folder itself.
  std::filesystem::create_directories(dir.file("plain"));
  launcher_backend_set_assets_directory(dir.file("plain").c_str());
  EXPECT_EQ(asset("assets/img/a.tga"), dir.file("plain/img/a.tga"));
  EXPECT_EQ(asset("other.txt"), dir.path() + "/other.txt");

  // One that cannot be resolved leaves the name as it is.
  launcher_backend_set_assets_directory(std::string(5000, 'x').c_str());
  EXPECT_EQ(asset("assets\\img\\a.tga"), "assets/img/a.tga");
}

TEST_F(LauncherAsset, WithoutAFolderNamesAreBesideTheExecutable) {
  char *base = SDL_GetBasePath();
  ASSERT_NE(base, nullptr);
  std::string exe = base;
  SDL_free(base);
  if (exe.back() != '/') exe += '/';
  launcher_backend_set_assets_directory("");
  EXPECT_EQ(asset("assets/img/pad.tga"), exe + "assets/img/pad.tga");
  EXPECT_EQ(asset(nullptr), exe);
  EXPECT_EQ(asset("/abs"), "/abs");
}

// ---------------------------------------------------------------------------
// apply_scale on a UI context alone
// ---------------------------------------------------------------------------
TEST(LauncherApplyScale, BuildsAtFontSizeTimesScaleAndFallsBackToTheDefaultFont) {
  TempDir dir;
  const std::string junk = dir.file("junk.ttf");
  ASSERT_TRUE(skvtest::WriteFileBytes(junk, "not a font at all", 17));
  LauncherTheme theme;
  launcher_theme_for_game(&theme, nullptr);
  ASSERT_EQ(theme.font_size, 18.0f);
  ImGui::CreateContext();
  struct Case {
    float scale;
    const char *main;
    float size, global;
  } cases[] = {
      {1.0f, nullptr, 18, 1.0f},  {1.5f, "", 27, 1 / 1.5f}, {2.0f, "/no/such.ttf", 36, 0.5f},
      {0.0f, junk.c_str(), 18, 1.0f}, {-3.0f, nullptr, 18, 1.0f},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.scale);
    apply_scale(&theme, c.scale, c.main, junk.c_str(), "/no/such.ttf", nullptr);
    ImGuiIO &io = ImGui::GetIO();
    ASSERT_EQ(io.Fonts->Fonts.Size, 1);
    EXPECT_FLOAT_EQ(io.Fonts->Fonts[0]->FontSize, c.size);
    EXPECT_FLOAT_EQ(io.FontGlobalScale, c.global);
    EXPECT_TRUE(io.Fonts->IsBuilt());
    // Only the library's own font: nothing was merged from the bad files.
    EXPECT_EQ(io.Fonts->ConfigData.Size, 1);
    EXPECT_NE(strstr(io.Fonts->ConfigData[0].Name, "ProggyClean"), nullptr);
  }
  EXPECT_FLOAT_EQ(ImGui::GetStyle().FrameRounding, theme.rounding_control);
  // A real TrueType font, when the system has one, is taken as the main
  // font and a second one merges into it.
  const char *ttf = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
  if (skvtest::FileExists(ttf)) {
    apply_scale(&theme, 1.0f, ttf, nullptr, ttf, nullptr);
    ImGuiIO &io = ImGui::GetIO();
    ASSERT_EQ(io.Fonts->ConfigData.Size, 2);
    EXPECT_EQ(strstr(io.Fonts->ConfigData[0].Name, "ProggyClean"), nullptr);
    EXPECT_TRUE(io.Fonts->ConfigData[1].MergeMode);
    EXPECT_NE(io.Fonts->Fonts[0]->FindGlyphNoFallback(0x2192), nullptr);  // an arrow from the symbol ranges
  }
  ImGui::DestroyContext();
}

// Each kind of font file that does not load, in each of the three slots:
// the launcher goes on with the fallback (the built-in font for the main
// slot, the merge left out for the others), the good fonts stay, and one
// line names the file and why.  The damaged copies of real fonts once
// stopped the process inside the library's own rasteriser (an assertion
// in its glyph lookup, or a segmentation fault).
TEST(LauncherApplyScale, AFontThatDoesNotLoadFallsBackAndSaysWhy) {
  const std::string lato = "/usr/share/fonts/truetype/lato/Lato-Regular.ttf";
  const std::string japanese = "/usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc";
  const std::string symbols = "/usr/share/fonts/truetype/noto/NotoSansSymbols2-Regular.ttf";
  std::vector<uint8_t> own[3];
  if (!skvtest::ReadFileBytes(lato, own[0]) || !skvtest::ReadFileBytes(japanese, own[1]) ||
      !skvtest::ReadFileBytes(symbols, own[2]))
    GTEST_SKIP() << "the launcher's fonts are not installed (scripts/setup)";
  TempDir dir;
  // Each maker puts one bad file at `path` in place of the slot's own font
  // and says the reason's text ("" when it is FreeType's own, which only has
  // to be there).
  struct Kind {
    const char *name;
    std::function<void(const std::string &path, const std::vector<uint8_t> &font)> make;
    const char *reason;
    int slots = 7;  // the slots the kind is tried in (1 main, 2 Japanese, 4 symbol)
  };
  // Where a table of a TrueType font lies: offset and length.
  auto table = [](const std::vector<uint8_t> &f, const char *tag) {
    auto be32 = [](const uint8_t *b) { return uint32_t(b[0]) << 24 | uint32_t(b[1]) << 16 | b[2] << 8 | b[3]; };
    for (size_t i = 0, n = size_t(f[4]) << 8 | f[5]; i < n; i++)
      if (!memcmp(&f[12 + 16 * i], tag, 4))
        return std::make_pair(size_t(be32(&f[20 + 16 * i])), size_t(be32(&f[24 + 16 * i])));
    return std::make_pair(f.size(), size_t(0));
  };
  std::vector<uint8_t> junk = {0x00, 0x01, 0x00, 0x00};
  junk.resize(4 + 2000, 0xFF);
  const Kind kinds[] = {
      {"an empty file", [](const std::string &p, auto &) { ASSERT_TRUE(skvtest::WriteFileBytes(p, "", 0)); },
       "it is empty"},
      {"the real font cut at 4 KiB",
       [](const std::string &p, auto &font) { ASSERT_TRUE(skvtest::WriteFileBytes(p, font.data(), 4096)); },
       "it is cut short"},
      // FreeType reads on past such a cut, drawing blanks for what is
      // missing.
      {"the real font cut at 100,000 bytes",
       [](const std::string &p, auto &font) { ASSERT_TRUE(skvtest::WriteFileBytes(p, font.data(), 100000)); },
       "it is cut short"},
      {"a font's tag and 2,000 bytes of 0xFF",
       [&](const std::string &p, auto &) { ASSERT_TRUE(skvtest::WriteFileBytes(p, junk.data(), junk.size())); }, ""},
      // Whole in length, with its glyph data gone: FreeType reads every
      // glyph as an empty one.
      {"the real font with its glyph offsets zeroed",
       [&](const std::string &p, auto &font) {
         std::vector<uint8_t> f = font;
         const std::pair<size_t, size_t> loca = table(f, "loca");
         std::fill_n(f.begin() + loca.first, loca.second, 0);
         ASSERT_TRUE(skvtest::WriteFileBytes(p, f.data(), f.size()));
       },
       "the glyph of U+0021 ('!') draws nothing", 1},
      {"the real font with its glyph offsets zeroed, where no ASCII is mapped",
       [&](const std::string &p, auto &font) {
         std::vector<uint8_t> f = font;
         const std::pair<size_t, size_t> loca = table(f, "loca");
         std::fill_n(f.begin() + loca.first, loca.second, 0);
         ASSERT_TRUE(skvtest::WriteFileBytes(p, f.data(), f.size()));
       },
       "none of its glyphs draws anything", 4},
      {"the real font of full length, zeros from its glyph data on (an interrupted copy)",
       [&](const std::string &p, auto &font) {
         std::vector<uint8_t> f = font;
         std::fill(f.begin() + table(f, "glyf").first, f.end(), 0);
         ASSERT_TRUE(skvtest::WriteFileBytes(p, f.data(), f.size()));
       },
       "the glyph of U+0021 ('!') draws nothing", 1},
      {"a folder", [](const std::string &p, auto &) { ASSERT_TRUE(std::filesystem::create_directory(p)); },
       "it is a folder, not a file"},
      {"a FIFO", [](const std::string &p, auto &) { ASSERT_EQ(mkfifo(p.c_str(), 0600), 0); },
       "it is not a regular file"},
  };
  LauncherTheme theme;
  launcher_theme_for_game(&theme, nullptr);
  ImGui::CreateContext();
  int n = 0;
  for (const Kind &kind : kinds)
    for (int slot = 0; slot < 3; slot++) {
      if (!(kind.slots & (1 << slot))) continue;
      SCOPED_TRACE(std::string(kind.name) + " as the " + (slot == 0 ? "main" : slot == 1 ? "Japanese" : "symbol") +
                   " font");
      // Named for the case: the line is said once a file and reason.
      const std::string bad = dir.file("bad" + std::to_string(n++) + ".ttf");
      kind.make(bad, own[slot]);
      if (HasFatalFailure()) break;
      // The Japanese font is slow to check whole; it stands in only where
      // its slot is the one under test, the other two slots always.
      std::string fonts[3] = {lato, slot == 1 ? bad : "", symbols};
      fonts[slot] = bad;
      testing::internal::CaptureStderr();
      apply_scale(&theme, 1.0f, fonts[0].c_str(), fonts[1].c_str(), fonts[2].c_str(), nullptr);
      const std::string err = testing::internal::GetCapturedStderr();
      ImGuiIO &io = ImGui::GetIO();
      ASSERT_TRUE(io.Fonts->IsBuilt());
      ASSERT_EQ(io.Fonts->Fonts.Size, 1);
      // Which fonts the atlas holds, known by their bytes (the built-in one
      // by the library's label).
      std::vector<std::string> held;
      for (const ImFontConfig &c : io.Fonts->ConfigData) {
        if (strstr(c.Name, "ProggyClean")) held.push_back("built-in");
        else if (size_t(c.FontDataSize) == own[0].size()) held.push_back("main");
        else if (size_t(c.FontDataSize) == own[1].size()) held.push_back("Japanese");
        else if (size_t(c.FontDataSize) == own[2].size()) held.push_back("symbol");
        else held.push_back("other");
      }
      std::vector<std::string> expected = {slot == 0 ? "built-in" : "main"};
      if (slot != 2) expected.push_back("symbol");
      EXPECT_EQ(held, expected);
      // What the fallback draws with: Lato has the em dash of the main
      // ranges, the built-in font (Latin-1 only) has not.
      EXPECT_EQ(io.Fonts->Fonts[0]->FindGlyphNoFallback(0x2014) != nullptr, slot != 0);
      const std::string line = "[ovu] font '" + bad + "' not loaded: " + kind.reason;
      const size_t at = err.find(line);
      ASSERT_NE(at, std::string::npos) << err;
      const size_t end = err.find('\n', at);
      EXPECT_NE(err.substr(at, end - at).find(slot == 0 ? "; the built-in font is used" : "; left out"),
                std::string::npos)
          << err;
      EXPECT_EQ(err.find(bad, end), std::string::npos) << "said more than once:\n" << err;
      EXPECT_EQ(err.find("[ovu] font '" + lato), std::string::npos) << err;
      EXPECT_EQ(err.find("[ovu] font '" + symbols), std::string::npos) << err;
    }
  // The Japanese font itself loads and merges its glyphs.
  apply_scale(&theme, 1.0f, lato.c_str(), japanese.c_str(), "", nullptr);
  EXPECT_NE(ImGui::GetIO().Fonts->Fonts[0]->FindGlyphNoFallback(0x3042), nullptr);  // あ
  ImGui::DestroyContext();
}

// ---------------------------------------------------------------------------
// The frame loop
// ---------------------------------------------------------------------------
// What a test sees of a run: the test drawing (in the screens' place) and
// the host frame hook, with frame numbers counted by the hook's phase 1.
struct RunProbe {
  std::function<void(LauncherModel *, int frame)> draw;
  std::function<void(LauncherModel *, LauncherPlatform *, int frame)> after;
  int frames = 0, phase0 = 0, draws = 0;
};

void ProbeDraw(LauncherModel *m, const LauncherTheme *, float, void *user) {
  RunProbe *probe = static_cast<RunProbe *>(user);
  probe->draws++;
  if (probe->draw) probe->draw(m, probe->frames);
}

void ProbeHook(void *context, LauncherModel *m, LauncherPlatform *p, int phase) {
  RunProbe *probe = static_cast<RunProbe *>(context);
  if (phase == 0) {
    probe->phase0++;
    return;
  }
  probe->frames++;
  if (probe->after) probe->after(m, p, probe->frames);
}

void PushQuit() {
  SDL_Event e{};
  e.type = SDL_QUIT;
  SDL_PushEvent(&e);
}

class LauncherLoop : public skvtest::LauncherGlTest {
 protected:
  void SetUp() override {
    LauncherGlTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    launcher_theme_for_game(&theme_, nullptr);
    ResetModel();
    ASSERT_EQ(launcher_platform_open(&platform_, "loop", 640, 480), 1);
    launcher_views_set_test_draw(ProbeDraw, &probe_);
    ovrane_launcher_set_host_frame_hook(ProbeHook, &probe_);
  }
  void TearDown() override {
    launcher_views_set_test_draw(nullptr, nullptr);
    ovrane_launcher_set_host_frame_hook(nullptr, nullptr);
    launcher_backend_set_assets_directory(nullptr);
    launcher_backend_set_frame_seconds(0);
    if (platform_.window) launcher_platform_close(&platform_);
    LauncherGlTest::TearDown();
  }
  void ResetModel() {
    model_ = std::make_unique<LauncherModel>();
    launcher_model_init(model_.get(), nullptr, nullptr, nullptr);
  }
  int Run() {
    // Each run of the entry builds its model afresh; a test's model only
    // needs the action of the last run cleared.
    platform_.quit_requested = 0;
    model_->action = 0;
    return launcher_backend_run(&platform_, model_.get(), &theme_);
  }

  LauncherTheme theme_;
  std::unique_ptr<LauncherModel> model_;
  LauncherPlatform platform_{};
  RunProbe probe_;
  ScopedEnv env_;
};

TEST_F(LauncherLoop, SmokeLimitClosesWithTheResultOfAClose) {
  env_.Set("LNG_SMOKE_FRAMES", "3");
  struct Case {
    int in_game, result;
  } cases[] = {{0, 2}, {1, 1}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.in_game);
    ResetModel();
    model_->desc.in_game = c.in_game;
    probe_ = RunProbe();
    bool published = true;
    probe_.draw = [&](LauncherModel *, int) {
      published = published && launcher_backend_launch_commit() && launcher_backend_textures() && g_th == &theme_;
    };
    EXPECT_EQ(Run(), c.result);
    EXPECT_TRUE(published);
    EXPECT_EQ(g_th, nullptr);  // the theme leaves with the run
    // The frame that notices the limit still completes, then the loop leaves.
    EXPECT_EQ(probe_.frames, 4);
    EXPECT_EQ(probe_.phase0, 4);
    EXPECT_EQ(model_->action, 0);
    EXPECT_EQ(launcher_backend_launch_commit(), nullptr);
    EXPECT_EQ(launcher_backend_textures(), nullptr);
  }
}

// A close asked from outside (a signal handler's) is taken once, as the
// close button: the in-game launcher goes back to the game, the other leaves.
TEST_F(LauncherLoop, ACloseAskedFromOutsideIsTakenOnceLikeTheCloseButton) {
  struct Case {
    int in_game, result;
  } cases[] = {{0, 2}, {1, 1}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.in_game);
    ResetModel();
    model_->desc.in_game = c.in_game;
    probe_ = RunProbe();
    probe_.after = [](LauncherModel *, LauncherPlatform *, int frame) {
      if (frame == 2) launcher_platform_request_close();
    };
    EXPECT_EQ(Run(), c.result);
    EXPECT_EQ(probe_.frames, 3);
    EXPECT_EQ(launcher_platform_take_close_request(), 0);
  }
}

TEST_F(LauncherLoop, TheDashboardKeepsTheRunOpenUntilItIsClosed) {
  launcher_views_set_test_draw(nullptr, nullptr);
  env_.Set("LNG_SMOKE_FRAMES", "3");
  EXPECT_EQ(Run(), 2);
  EXPECT_EQ(model_->abort_requested, 0);
  EXPECT_EQ(probe_.frames, 4);
}

TEST_F(LauncherLoop, ScriptShotIsTheWindowInTheBackgroundColourTopRowFirst) {
  TempDir dir;
  const std::string shot = dir.file("a.png");
  env_.Set("LNG_SCRIPT", "wait:2;shot:" + shot + ";quit");
  probe_.draw = [](LauncherModel *, int) {
    ImGui::GetBackgroundDrawList()->AddRectFilled(ImVec2(0, 0), ImVec2(4000, 3), IM_COL32(255, 0, 0, 255));
  };
  EXPECT_EQ(Run(), 2);
  EXPECT_EQ(probe_.frames, 5);  // "wait:" itself, two waited frames, the shot, "quit"
  int w = 0, h = 0, n = 0;
  unsigned char *px = stbi_load(shot.c_str(), &w, &h, &n, 3);
  ASSERT_NE(px, nullptr);
  EXPECT_EQ(w, platform_.pixel_width);
  EXPECT_EQ(h, platform_.pixel_height);
  auto at = [&](int x, int y) { return px + (size_t(y) * w + x) * 3; };
  // Row 1, between the backdrop's scanlines (every third row from 0).
  EXPECT_EQ(at(w / 2, 1)[0], 255);
  EXPECT_EQ(at(w / 2, 1)[1], 0);
  // The backdrop's lower band ends in the background colour.
  const float bg[3] = {theme_.background.r, theme_.background.g, theme_.background.b};
  for (int k = 0; k < 3; k++) EXPECT_NEAR(at(w / 2, h - 1)[k], std::lround(bg[k] * 255), 2);
  stbi_image_free(px);
}

// A text field that takes the keyboard on the first frame.
std::function<void(LauncherModel *, int)> Field(char *buffer, size_t size) {
  return [buffer, size](LauncherModel *, int frame) {
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::Begin("field", nullptr, ImGuiWindowFlags_NoSavedSettings);
    if (frame == 0) ImGui::SetKeyboardFocusHere();
    ImGui::InputText("##f", buffer, size);
    ImGui::End();
  };
}

TEST_F(LauncherLoop, TypedTextAndKeysReachAField) {
  char buffer[256] = "";
  probe_.draw = Field(buffer, sizeof buffer);
  // Longer than one SDL text event, with a character of two bytes.
  // The field is active from the second frame; what is typed before that
  // would be lost to its activation.
  env_.Set("LNG_SCRIPT", "wait:1;text:abcdefghijklmnopqrstuvwxyz-\xc3\xa9-0123456789;key:backspace;key:backspace;wait:2;quit");
  EXPECT_EQ(Run(), 2);
  EXPECT_STREQ(buffer, "abcdefghijklmnopqrstuvwxyz-\xc3\xa9-01234567");

  // Seventy commands: the script keeps sixty-four.
  std::string script = "wait:1;";
  for (int i = 0; i < 69; i++) script += "text:x;";
  env_.Set("LNG_SCRIPT", script);
  buffer[0] = 0;
  probe_.frames = 0;
  EXPECT_EQ(Run(), 2);
  EXPECT_EQ(std::string(buffer), std::string(63, 'x'));
  EXPECT_EQ(probe_.frames, 66);
}

// Keys and text that come faster than the frames act in the order they
// came: each case's events all arrive within one frame, once the field
// holds "/root" with its cursor at the end.  The frames are 0.3 s long, as
// on a slow machine: longer than the UI waits before it repeats a held
// key, so a key held into a second frame would act twice.
SDL_Event KeyEvent(SDL_Scancode code, bool down, Uint16 mod = 0) {
  SDL_Event e{};
  e.type = down ? SDL_KEYDOWN : SDL_KEYUP;
  e.key.state = down ? SDL_PRESSED : SDL_RELEASED;
  e.key.keysym.scancode = code;
  e.key.keysym.mod = mod;
  return e;
}
SDL_Event TextEvent(const char *text) {
  SDL_Event e{};
  e.type = SDL_TEXTINPUT;
  snprintf(e.text.text, sizeof e.text.text, "%s", text);
  return e;
}

TEST_F(LauncherLoop, KeysAndTextWithinOneFrameActInTheOrderTheyCame) {
  const SDL_Event bs = KeyEvent(SDL_SCANCODE_BACKSPACE, true), bs_up = KeyEvent(SDL_SCANCODE_BACKSPACE, false);
  SDL_Event bs_repeat = bs;
  bs_repeat.key.repeat = 1;
  struct Case {
    const char *what;
    std::vector<SDL_Event> events;
    const char *field;
  } cases[] = {
      {"three Backspaces, then text", {bs, bs_up, bs, bs_up, bs, bs_up, TextEvent("a"), TextEvent("b")}, "/rab"},
      {"text, then a Backspace", {TextEvent("x"), TextEvent("y"), bs, bs_up}, "/rootx"},
      {"two keys", {KeyEvent(SDL_SCANCODE_LEFT, true), KeyEvent(SDL_SCANCODE_LEFT, false), bs, bs_up}, "/rot"},
      {"a shortcut whose modifier is let go at once",
       {KeyEvent(SDL_SCANCODE_LCTRL, true, KMOD_LCTRL), KeyEvent(SDL_SCANCODE_A, true, KMOD_LCTRL),
        KeyEvent(SDL_SCANCODE_A, false, KMOD_LCTRL), KeyEvent(SDL_SCANCODE_LCTRL, false), TextEvent("z")},
       "z"},
      {"text, then Ctrl pressed and let go",
       {KeyEvent(SDL_SCANCODE_X, true), TextEvent("x"), KeyEvent(SDL_SCANCODE_X, false),
        KeyEvent(SDL_SCANCODE_LCTRL, true, KMOD_LCTRL), KeyEvent(SDL_SCANCODE_LCTRL, false)},
       "/rootx"},
      {"a Backspace let go after the next key's text",
       {bs, KeyEvent(SDL_SCANCODE_A, true), TextEvent("a"), bs_up, KeyEvent(SDL_SCANCODE_A, false)},
       "/rooa"},
      {"a Backspace held until it repeats, let go after the next key's text",
       {bs, KeyEvent(SDL_SCANCODE_A, true), TextEvent("a"), bs_repeat, bs_up, KeyEvent(SDL_SCANCODE_A, false)},
       "/roa"},
  };
  launcher_backend_set_frame_seconds(0.3f);
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    char buffer[64] = "";
    probe_ = RunProbe();
    probe_.draw = Field(buffer, sizeof buffer);
    probe_.after = [&c](LauncherModel *, LauncherPlatform *, int frame) {
      if (frame == 2) {
        SDL_Event e = TextEvent("/root");
        SDL_PushEvent(&e);
      }
      if (frame == 4)
        for (SDL_Event e : c.events) SDL_PushEvent(&e);
      if (frame == 20) PushQuit();
    };
    EXPECT_EQ(Run(), 2);
    EXPECT_STREQ(buffer, c.field);
  }
}

// A click is read with the modifiers held when it came: Ctrl pressed
// after it within the same frame does not make it a Ctrl+click, which on
// a slider would open the slider for typing instead of setting it.
TEST_F(LauncherLoop, CtrlPressedAfterAClickWithinOneFrameLeavesItAPlainClick) {
  float value = 0;
  probe_.draw = [&value](LauncherModel *, int) {
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImVec2(300, 100));
    ImGui::Begin("slider", nullptr, ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoResize);
    ImGui::SetCursorPos(ImVec2(20, 20));
    ImGui::SetNextItemWidth(200);
    ImGui::SliderFloat("##s", &value, 0, 1);
    ImGui::End();
  };
  probe_.after = [](LauncherModel *, LauncherPlatform *p, int frame) {
    if (frame == 2) {
      SDL_WarpMouseInWindow(p->window, 170, 30);
      SDL_Event e{};
      e.type = SDL_MOUSEMOTION;
      e.motion.windowID = SDL_GetWindowID(p->window);
      e.motion.x = 170;
      e.motion.y = 30;
      SDL_PushEvent(&e);
      for (Uint32 type : {SDL_MOUSEBUTTONDOWN, SDL_MOUSEBUTTONUP}) {
        e = SDL_Event{};
        e.type = type;
        e.button.windowID = SDL_GetWindowID(p->window);
        e.button.button = SDL_BUTTON_LEFT;
        e.button.state = type == SDL_MOUSEBUTTONDOWN ? SDL_PRESSED : SDL_RELEASED;
        e.button.clicks = 1;
        e.button.x = 170;
        e.button.y = 30;
        SDL_PushEvent(&e);
      }
      for (SDL_Event k : {KeyEvent(SDL_SCANCODE_LCTRL, true, KMOD_LCTRL), KeyEvent(SDL_SCANCODE_LCTRL, false)})
        SDL_PushEvent(&k);
    }
    if (frame == 8) PushQuit();
  };
  EXPECT_EQ(Run(), 2);
  // The click set the slider three quarters along (a Ctrl+click leaves it).
  EXPECT_NEAR(value, 0.75f, 0.1f);
}

// A button at 20..120 x 20..60 of a fixed window; counts its presses.
void DrawPressButton(int *presses) {
  ImGui::SetNextWindowPos(ImVec2(0, 0));
  ImGui::SetNextWindowSize(ImVec2(200, 100));
  ImGui::Begin("buttons", nullptr, ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoResize);
  ImGui::SetCursorPos(ImVec2(20, 20));
  if (ImGui::Button("press", ImVec2(100, 40))) ++*presses;
  ImGui::End();
}

TEST_F(LauncherLoop, ClickNeedsBothCoordinatesAndAButtonFrom1To5) {
  int presses = 0;
  probe_.draw = [&](LauncherModel *, int) { DrawPressButton(&presses); };
  struct Case {
    const char *click;
    int presses;
  } cases[] = {{"click:60", 0}, {"click:60,40,6", 0}, {"click:60,40", 1}, {"click:300,300", 0}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.click);
    presses = 0;
    env_.Set("LNG_SCRIPT", std::string("wait:1;") + c.click + ";wait:3;quit");
    EXPECT_EQ(Run(), 2);
    EXPECT_EQ(presses, c.presses);
  }
}

TEST_F(LauncherLoop, AClickThatAnswersACaptureNeverPressesTheButtonUnderIt) {
  ScratchFolder scratch;  // the captured click is written to keybinds.ini of the working folder
  int presses = 0;
  probe_.draw = [&](LauncherModel *m, int frame) {
    if (frame == 0) launcher_model_begin_capture(m, 2);
    DrawPressButton(&presses);
  };
  model_->desc.mouse_binding_offered = 1;
  env_.Set("LNG_SCRIPT", "wait:1;click:60,40;wait:3;quit");
  EXPECT_EQ(Run(), 2);
  EXPECT_EQ(presses, 0);
  EXPECT_FALSE(model_->capture_active);  // the click was the binding
  // With the capture over, the same click presses the button.
  probe_ = RunProbe();
  probe_.draw = [&](LauncherModel *, int) { DrawPressButton(&presses); };
  EXPECT_EQ(Run(), 2);
  EXPECT_EQ(presses, 1);
}

TEST_F(LauncherLoop, APadCaptureWaitingForReleaseGoesOnOnceThePadRests) {
  SDL_Joystick *joy = nullptr;
  std::vector<int> waiting;
  probe_.draw = [&](LauncherModel *m, int frame) {
    if (frame == 0) {
      int index = SDL_JoystickAttachVirtual(SDL_JOYSTICK_TYPE_GAMECONTROLLER, 6, 15, 0);
      ASSERT_GE(index, 0) << SDL_GetError();
      int id = int(SDL_JoystickGetDeviceInstanceID(index));
      joy = SDL_JoystickOpen(index);
      SDL_JoystickSetVirtualButton(joy, SDL_CONTROLLER_BUTTON_A, 1);
      launcher_model_set_source(m, 0, 2, id, "Pad", nullptr);
      launcher_model_begin_pad_capture(m, 4);
      m->capture_wait_release = 1;
      // No release event reaches the capture: only the frame loop can see the pad rest.
      SDL_EventState(SDL_CONTROLLERBUTTONUP, SDL_IGNORE);
      return;
    }
    waiting.push_back(m->capture_wait_release);
    if (frame == 3) SDL_JoystickSetVirtualButton(joy, SDL_CONTROLLER_BUTTON_A, 0);
  };
  env_.Set("LNG_SMOKE_FRAMES", "6");
  testing::internal::CaptureStderr();
  EXPECT_EQ(Run(), 2);
  testing::internal::GetCapturedStderr();
  SDL_EventState(SDL_CONTROLLERBUTTONUP, SDL_ENABLE);
  // Held through frame 3; the frame after the release lets the capture go on.
  ASSERT_GE(waiting.size(), 5u);
  EXPECT_EQ(std::vector<int>(waiting.begin(), waiting.begin() + 3), (std::vector<int>{1, 1, 1}));
  EXPECT_EQ(waiting.back(), 0);
  EXPECT_TRUE(model_->capture_active);
  if (joy) SDL_JoystickClose(joy);
  for (int i = SDL_NumJoysticks() - 1; i >= 0; i--)
    if (SDL_JoystickIsVirtual(i)) SDL_JoystickDetachVirtual(i);
}

TEST_F(LauncherLoop, ScriptCommandsReachTheModelAndTheNetplayHandler) {
  // The stand-in online-play handler refuses, which ends the script.
  env_.Set("LNG_SCRIPT", "netplay:host;tab:1");
  EXPECT_EQ(Run(), 2);
  EXPECT_EQ(probe_.frames, 1);

  // A handler answering 0 is asked again each frame until it answers.
  static int asked;
  asked = 0;
  probe_ = RunProbe();
  probe_.draw = [](LauncherModel *, int frame) {
    if (frame == 0)
      launcher_debug_set_netplay_handler([](LauncherModel *, const char *command) {
        return strcmp(command, "host") == 0 && ++asked == 4 ? 1 : 0;
      });
  };
  env_.Set("LNG_SCRIPT", "netplay:host;player:9;tab:2;view:settings;capbtn:3;capassist:2,5;quit");
  EXPECT_EQ(Run(), 2);
  EXPECT_EQ(asked, 4);
  EXPECT_EQ(probe_.frames, 10);
  EXPECT_EQ(model_->config_player, 7);
  EXPECT_EQ(model_->view, 1);
  EXPECT_EQ(model_->player_tab, 2);
  // The button capture started; the assist capture was refused, as this
  // descriptor offers no assist actions.
  EXPECT_TRUE(model_->capture_active);
  EXPECT_EQ(model_->capture_index, 3);
  EXPECT_FALSE(model_->capture_shortcut);
}

TEST_F(LauncherLoop, NetplayScriptCommandsDriveTheHostsTable) {
  int port = -1;
  for (int p = 43000; p < 60000 && port < 0; p += 11)
    if (launcher_udp_port_available(p)) port = p;
  ASSERT_GT(port, 0);
  lobbytest::FakeHost host;
  NpTable table = lobbytest::FullTable(&host);
  OvraneLauncherCNetplayMember me{}, peer{};
  me.local = 1;
  peer.seat = 1;
  peer.rtt_ms = 40;
  peer.ready = 1;
  host.members = {me, peer};
  model_->netplay_on = 1;
  model_->desc.netplay_callbacks = &table;
  const std::string endpoint = "127.0.0.1:" + std::to_string(port);
  env_.Set("LNG_SCRIPT", "netplay:host=" + endpoint + ";netplay:wait-rtt=40;netplay:play;quit");
  testing::internal::CaptureStderr();
  EXPECT_EQ(Run(), 2);
  const std::string log = testing::internal::GetCapturedStderr();
  const std::string calls = host.Calls();
  EXPECT_NE(calls.find("create_lobby Native LAN check " + endpoint + " '' lan=1"), std::string::npos) << calls;
  EXPECT_NE(calls.find("start_match"), std::string::npos) << calls;
  EXPECT_NE(log.find("[dbg] netplay-room peers=1 rtt_ms=40"), std::string::npos) << log;
  EXPECT_NE(log.find("[dbg] netplay-start rtt_ms=40"), std::string::npos) << log;

  // A guest joins by address; a malformed wait ends the script.
  host.calls.clear();
  model_->np_lan_room = 0;
  env_.Set("LNG_SCRIPT", "netplay:join=10.0.0.1:7777,0.0.0.0:7790;netplay:wait-rtt=4x;quit");
  EXPECT_EQ(Run(), 2);
  // (The lobby list the shell returns to also asks the host for lobbies.)
  EXPECT_NE(host.Calls().find("join_lobby lan:10.0.0.1:7777 '' 0.0.0.0:7790; "), std::string::npos) << host.Calls();
  EXPECT_STREQ(model_->np_room_endpoint, "10.0.0.1:7777");
  model_->desc.netplay_callbacks = nullptr;
  model_->netplay_on = 0;
}

TEST_F(LauncherLoop, SetupJobKeepsAClosedWindowOpenUntilItEnds) {
  model_->setup_busy = 1;
  probe_.after = [](LauncherModel *m, LauncherPlatform *, int frame) {
    if (frame == 2) PushQuit();
    if (frame == 6) m->setup_busy = 0;
  };
  EXPECT_EQ(Run(), 2);
  EXPECT_EQ(probe_.frames, 6);
  EXPECT_EQ(probe_.phase0, 0);  // the host hook's first phase waits for the job too
  EXPECT_EQ(probe_.draws, 0);   // the wizard is drawn in the screens' place
}

// A PLAY commit job that waits until the test lets it finish.
std::atomic<int> g_release{0};
int WaitingCommit(void *context, const char *rom) {
  while (!g_release.load()) SDL_Delay(2);
  if (strcmp(rom, "game.sfc") != 0) return 0;
  if (context) throw std::runtime_error(static_cast<const char *>(context));
  return 1;
}

TEST_F(LauncherLoop, PlayJobShowsItsWindowThenLaunchesFailsOrCloses) {
  struct Case {
    const char *name;
    const char *thrown;  // null: the commit succeeds
    int close_at;        // frame of a close request; 0 none
    int result, action, view;
    const char *notice;
  } cases[] = {
      {"succeeds", nullptr, 0, 1, 1, 0, ""},
      {"throws", "boom", 0, 2, 0, 4, "boom"},
      {"closed meanwhile", nullptr, 2, 2, 0, 0, ""},
  };
  env_.Set("LNG_SMOKE_FRAMES", "12");
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    ResetModel();
    snprintf(model_->mod_notice, sizeof model_->mod_notice, "old notice");
    g_release = 0;
    probe_ = RunProbe();
    int window_frames = 0, busy_draws = 0;
    probe_.draw = [&](LauncherModel *, int frame) {
      LauncherModPreparation *prep = launcher_backend_launch_commit();
      if (frame == 0) {
        prep->for_launch = true;
        EXPECT_TRUE(prep->queue(WaitingCommit, nullptr, const_cast<char *>(c.thrown), "game.sfc", nullptr));
      } else if (prep->busy) {
        busy_draws++;
      }
    };
    probe_.after = [&](LauncherModel *, LauncherPlatform *, int frame) {
      if (ImGui::FindWindowByName("Preparing game##launch_commit") && launcher_backend_launch_commit()->busy)
        window_frames++;
      if (frame == c.close_at) PushQuit();
      if (frame == 4) g_release = 1;
    };
    EXPECT_EQ(Run(), c.result);
    EXPECT_EQ(model_->action, c.action);
    EXPECT_EQ(model_->view, c.view);
    EXPECT_STREQ(model_->mod_notice, c.notice[0] || c.result == 1 ? c.notice : "old notice");
    EXPECT_GE(window_frames, 2);
    EXPECT_EQ(busy_draws, 0);  // the screens wait while the job runs
    // So does the host hook's first phase; its second runs every frame.
    EXPECT_EQ(probe_.phase0 + window_frames, probe_.frames);
  }
}

// A PLAY commit armed in the frame that takes a close never starts: the
// launcher leaves without running it.
std::atomic<int> g_commits{0};
int CountedCommit(void *, const char *) { return ++g_commits, 1; }

TEST_F(LauncherLoop, AJobArmedInTheFrameOfACloseNeverStarts) {
  g_commits = 0;
  env_.Set("LNG_SMOKE_FRAMES", "40");
  bool armed = false;
  probe_.after = [&](LauncherModel *, LauncherPlatform *, int frame) {
    if (frame == 2) PushQuit();  // taken in the next frame's events
  };
  probe_.draw = [&](LauncherModel *, int) {
    if (probe_.frames != 2) return;
    LauncherModPreparation *prep = launcher_backend_launch_commit();
    prep->for_launch = true;
    armed = prep->queue(CountedCommit, nullptr, nullptr, "game.sfc", nullptr);
  };
  EXPECT_EQ(Run(), 2);
  EXPECT_TRUE(armed);
  EXPECT_EQ(g_commits.load(), 0);
  EXPECT_EQ(probe_.frames, 3);
  // The close's stop ends with the run, no job working on: a later run in
  // this process starts its jobs.
  EXPECT_EQ(launcher_job_stop_asked(), 0);
}

// An asynchronous provider whose selection needs a commit: prepared while
// the launcher idles, its progress commit runs behind the "Preparing game"
// window (compared with a golden), and a close during it asks the commit
// to stop and then ends the launcher.
struct SlowProgress {
  std::atomic<int> reports{0};
  std::atomic<bool> stopped{false};
  std::atomic<int> prepares{0};
};
int SlowProgressCommit(void *c, const char *rom, OvraneLauncherCModProgressFn *report, void *reporter) {
  auto *s = static_cast<SlowProgress *>(c);
  if (strcmp(rom, "game.sfc") != 0) return 1;
  while (report(reporter, 0.5f, "Verifying content")) {
    s->reports++;
    SDL_Delay(2);
  }
  s->stopped = true;
  return 0;
}

TEST_F(LauncherLoop, IdlePreparationRunsBehindItsWindowAndACloseStopsIt) {
  SlowProgress slow;
  OvraneLauncherCModProvider p{};
  p.context = &slow;
  p.async_commit = 1;
  p.commit = [](void *, const char *) { return 1; };
  p.prepare = [](void *c, const char *, const char *, int) {
    static_cast<SlowProgress *>(c)->prepares++;
    return 0;
  };
  p.revision = [](void *) -> uint64_t { return 1; };
  p.commit_with_progress = SlowProgressCommit;
  model_->desc.mod_provider = &p;
  model_->rom_selected = 1;
  snprintf(model_->rom_path, sizeof model_->rom_path, "game.sfc");
  TempDir dir;
  const std::string shot = dir.file("preparing.png");
  env_.Set("LNG_SCRIPT", "wait:4;shot:" + shot + ";quit");
  env_.Set("LNG_SMOKE_FRAMES", "400");
  int busy_frames = 0;
  bool reported = false;
  probe_.after = [&](LauncherModel *, LauncherPlatform *, int) {
    LauncherModPreparation *prep = launcher_backend_launch_commit();
    if (!prep->busy) return;
    // The frame that started the worker waits for its first report, so the
    // next frames (the picture's among them) draw the window with it.
    if (busy_frames++ == 0 && !prep->start_pending)
      reported = skvtest::PollUntil([&] { return slow.reports.load() >= 1; });
  };
  EXPECT_EQ(Run(), 2);
  EXPECT_TRUE(reported) << "the commit never reported";
  EXPECT_TRUE(slow.stopped.load());
  EXPECT_GE(slow.reports.load(), 1);
  EXPECT_EQ(slow.prepares.load(), 1);  // asked once; the job then held the loop
  EXPECT_GE(busy_frames, 4);
  EXPECT_LT(probe_.frames, 400);
  model_->desc.mod_provider = nullptr;
  skvtest::ExpectLikeGolden(shot, "mods_preparing_window.png", {{0, 0, 640, 480}});
}

TEST_F(LauncherLoop, ModOptionCaptureTakesKeysButtonsAndWheelWhole) {
  // Each frame after the first checks what the previous event made, then
  // listens again and pushes the next event.
  std::vector<SDL_Event> events(5);
  events[0].type = SDL_KEYDOWN;
  events[0].key.keysym.scancode = SDL_SCANCODE_F5;
  events[1].type = SDL_KEYDOWN;
  events[1].key.keysym.scancode = SDL_SCANCODE_ESCAPE;
  events[2].type = SDL_MOUSEBUTTONDOWN;
  events[2].button.button = 3;
  events[3].type = SDL_MOUSEWHEEL;
  events[3].wheel.y = 1;
  events[3].wheel.direction = SDL_MOUSEWHEEL_FLIPPED;
  events[4].type = SDL_KEYDOWN;
  events[4].key.keysym.scancode = SDL_SCANCODE_A;
  events[4].key.repeat = 1;
  std::vector<std::string> seen;
  std::vector<int> still;
  probe_.draw = [&](LauncherModel *, int frame) {
    if (frame >= 1 && frame <= 5) {
      seen.push_back(s_mod_binding_capture.captured);
      still.push_back(s_mod_binding_capture.control_id != 0);
    }
    s_mod_binding_capture = ModBindingCapture();
    s_mod_binding_capture.control_id = 7;
    s_mod_binding_capture.wheel_allowed = true;
  };
  probe_.after = [&](LauncherModel *, LauncherPlatform *, int frame) {
    if (frame <= 5) SDL_PushEvent(&events[size_t(frame - 1)]);
  };
  env_.Set("LNG_SMOKE_FRAMES", "6");
  EXPECT_EQ(Run(), 2);
  EXPECT_EQ(seen, (std::vector<std::string>{"key:62", "", "mouse:3", "wheel:down", ""}));
  // The capture holds its text until its control takes it; Escape ends it.
  EXPECT_EQ(still, (std::vector<int>{1, 0, 1, 1, 1}));  // a repeat is not a press
}

// Minimises a window on the test display.  No window manager runs there,
// and a minimise request is the manager's to carry out: the test does its
// part and unmaps the window (Xlib taken from SDL's own copy of it), which
// SDL reports as minimised, as it does when a manager iconifies it.
void IconifyAsAWindowManagerWould(SDL_Window *window) {
  SDL_MinimizeWindow(window);
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  ASSERT_TRUE(SDL_GetWindowWMInfo(window, &info)) << SDL_GetError();
  ASSERT_EQ(info.subsystem, SDL_SYSWM_X11);
  void *xlib = dlopen("libX11.so.6", RTLD_LAZY | RTLD_NOLOAD);
  ASSERT_NE(xlib, nullptr) << dlerror();
  auto unmap = reinterpret_cast<int (*)(Display *, Window)>(dlsym(xlib, "XUnmapWindow"));
  auto flush = reinterpret_cast<int (*)(Display *)>(dlsym(xlib, "XFlush"));
  if (unmap && flush) {
    unmap(info.info.x11.display, info.info.x11.window);
    flush(info.info.x11.display);
  }
  dlclose(xlib);
  ASSERT_TRUE(unmap && flush) << "no XUnmapWindow or XFlush in SDL's Xlib";
}

TEST_F(LauncherLoop, LogicalDisplayFeedsSizeAndScaleAndNothingWhenMinimised) {
  ImGui::CreateContext();
  ImGuiIO &io = ImGui::GetIO();
  LauncherPlatform p = platform_;
  p.logical_width = 320;
  p.logical_height = 240;
  p.display_scale = 2.0f;
  p.pointer_scale = 2.0f;
  apply_logical_display(&p);
  EXPECT_EQ(io.DisplaySize.x, 320);
  EXPECT_EQ(io.DisplaySize.y, 240);
  EXPECT_EQ(io.DisplayFramebufferScale.x, 2.0f);
  EXPECT_EQ(io.DisplayFramebufferScale.y, 2.0f);
  IconifyAsAWindowManagerWould(platform_.window);
  ASSERT_TRUE(skvtest::PollUntil([&] { return (SDL_GetWindowFlags(platform_.window) & SDL_WINDOW_MINIMIZED) != 0; },
                                 [] { SDL_PumpEvents(); }))
      << "the window never minimised";
  io.DisplayFramebufferScale = ImVec2(1, 1);
  apply_logical_display(&p);
  EXPECT_EQ(io.DisplaySize.x, 0);
  EXPECT_EQ(io.DisplaySize.y, 0);
  EXPECT_EQ(io.DisplayFramebufferScale.x, 1.0f);  // nothing else changes
  ImGui::DestroyContext();
}

// ---------------------------------------------------------------------------
// Pictures
// ---------------------------------------------------------------------------
// A w x h picture of one colour with its top-left pixel in another.
std::vector<uint8_t> Picture(int w, int h, int comp, uint8_t corner_alpha = 255) {
  std::vector<uint8_t> px(size_t(w) * h * comp, 200);
  for (int k = 0; k < 3; k++) px[size_t(k)] = uint8_t(10 * (k + 1));
  if (comp == 4) px[3] = corner_alpha;
  return px;
}

void WriteTga(const std::string &path, int w, int h, int comp) {
  std::vector<uint8_t> px = Picture(w, h, comp);
  ASSERT_NE(stbi_write_tga(path.c_str(), w, h, comp, px.data()), 0) << path;
}

// Alpha of the texture's pixel x, y (row 0 at the top, as uploaded).
int TextureAlpha(const LauncherTexture &t, int x, int y) {
  std::vector<uint8_t> px(size_t(t.width) * t.height * 4);
  glBindTexture(GL_TEXTURE_2D, t.id);
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, px.data());
  return px[(size_t(y) * t.width + x) * 4 + 3];
}

TEST_F(LauncherLoop, PicturesLoadFromTheAssetsFolderAndMissingOnesStayEmpty) {
  TempDir dir;
  const std::string img = dir.file("assets/img");
  std::filesystem::create_directories(img);
  WriteTga(img + "/pad.tga", 4, 2, 3);
  WriteTga(img + "/verdict_ok.tga", 3, 5, 4);
  WriteTga(img + "/brand_mark.tga", 6, 1, 3);
  WriteTga(img + "/cart_empty.tga", 2, 3, 3);
  WriteTga(img + "/cart_red.tga", 1, 1, 3);
  WriteTga(img + "/cart_blue.tga", 1, 1, 3);
  launcher_backend_set_assets_directory(dir.path().c_str());
  model_->desc.pak_port_count = 1;
  env_.Set("LNG_SMOKE_FRAMES", "1");

  struct Seen {
    LauncherBackendTextures t{};
    int pad_corner = -1, pad_inside = -1;
  } seen;
  probe_.draw = [&](LauncherModel *, int frame) {
    if (frame) return;
    seen.t = *launcher_backend_textures();
    if (seen.t.pad.id) {
      seen.pad_corner = TextureAlpha(seen.t.pad, 0, 0);
      seen.pad_inside = TextureAlpha(seen.t.pad, 3, 1);
    }
  };
  testing::internal::CaptureStderr();
  EXPECT_EQ(Run(), 2);
  std::string err = testing::internal::GetCapturedStderr();
  // The line names the file looked for, in the assets folder.
  EXPECT_NE(err.find("[ovu] no flag sheet at " + img + "/flags.png"), std::string::npos) << err;
  const LauncherBackendTextures &t = seen.t;
  EXPECT_EQ(t.box_art.id, 0u);  // no boxart.tga
  EXPECT_EQ(t.pad.width, 4);
  EXPECT_EQ(seen.pad_corner, 0);  // a 24-bit pad is keyed on its corner colour
  EXPECT_EQ(seen.pad_inside, 255);
  EXPECT_EQ(t.verdict[0].width, 3);
  EXPECT_EQ(t.verdict[0].height, 5);
  EXPECT_EQ(t.verdict[1].id, 0u);
  EXPECT_EQ(t.brand.width, 6);  // brand_game.tga missing: the brand mark
  EXPECT_EQ(t.carts[0].height, 3);  // one pak port: the empty slot and the first colour
  EXPECT_EQ(t.carts[1].width, 1);
  EXPECT_EQ(t.carts[2].id, 0u);
  EXPECT_EQ(t.memcard.id, 0u);
  EXPECT_EQ(t.flags.id, 0u);

  // A PNG named pad.tga keeps its alpha; the game's brand goes first.
  std::vector<uint8_t> png = Picture(4, 2, 4, 128);
  ASSERT_NE(stbi_write_png((img + "/pad.tga").c_str(), 4, 2, 4, png.data(), 16), 0);
  WriteTga(img + "/brand_game.tga", 2, 2, 3);
  probe_ = RunProbe();
  probe_.draw = [&](LauncherModel *, int frame) {
    if (frame) return;
    seen.t = *launcher_backend_textures();
    seen.pad_corner = TextureAlpha(seen.t.pad, 0, 0);
  };
  testing::internal::CaptureStderr();
  EXPECT_EQ(Run(), 2);
  testing::internal::GetCapturedStderr();
  EXPECT_EQ(seen.pad_corner, 128);
  EXPECT_EQ(seen.t.brand.width, 2);
}

TEST_F(LauncherLoop, FontsAreRebuiltWhenTheDisplayScaleChanges) {
  std::vector<float> sizes, globals;
  probe_.draw = [&](LauncherModel *, int) {
    sizes.push_back(ImGui::GetIO().Fonts->Fonts[0]->FontSize);
    globals.push_back(ImGui::GetIO().FontGlobalScale);
  };
  probe_.after = [&](LauncherModel *, LauncherPlatform *, int frame) {
    if (frame == 2) setenv("LNG_FORCE_SCALE", "2", 1);
  };
  env_.Set("LNG_SMOKE_FRAMES", "4");
  env_.Set("LNG_FORCE_SCALE", "1");
  EXPECT_EQ(Run(), 2);
  EXPECT_EQ(sizes, (std::vector<float>{18, 18, 36, 36, 36}));
  EXPECT_EQ(globals, (std::vector<float>{1, 1, 0.5f, 0.5f, 0.5f}));
}

// ---------------------------------------------------------------------------
// The start-up window
// ---------------------------------------------------------------------------
struct PollProbe {
  std::function<int(int call, int cancel)> answer;
  std::vector<int> cancels;
};

int ProbePoll(void *user, int cancel, char *status, int size) {
  PollProbe *p = static_cast<PollProbe *>(user);
  EXPECT_EQ(size, 256);
  EXPECT_EQ(status[0], 0);
  p->cancels.push_back(cancel);
  return p->answer(int(p->cancels.size()), cancel);
}

class LauncherLoading : public skvtest::LauncherGlTest {
 protected:
  void SetUp() override {
    LauncherGlTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    ovrane_launcher_set_host_frame_hook(ProbeHook, &frames_);
  }
  void TearDown() override {
    ovrane_launcher_set_host_frame_hook(nullptr, nullptr);
    LauncherGlTest::TearDown();
  }
  RunProbe frames_;
  ScopedEnv env_;
};

TEST_F(LauncherLoading, ReturnsThePollsFirstAnswer) {
  EXPECT_EQ(ovrane_launcher_run_loading("Game", nullptr, nullptr, nullptr, nullptr), -1);

  PollProbe at_once{[](int, int) { return 5; }, {}};
  EXPECT_EQ(ovrane_launcher_run_loading("Game", nullptr, nullptr, ProbePoll, &at_once), 5);
  EXPECT_EQ(at_once.cancels, std::vector<int>{0});
  EXPECT_EQ(frames_.frames, 0);  // answered before any frame was drawn

  // The script runs without a model: "size:" does, "view:" waits for good.
  env_.Set("LNG_LOADING_SCRIPT", "size:900x600;view:settings;quit");
  int w = 0, h = 0;
  PollProbe sized{[&](int call, int) {
                    EXPECT_NE(g_th, nullptr);  // its frames' backdrop reads the window's theme
                    if (call < 12) return 0;
                    SDL_GetWindowSize(SDL_GL_GetCurrentWindow(), &w, &h);
                    return 7;
                  },
                  {}};
  EXPECT_EQ(ovrane_launcher_run_loading("Game", nullptr, nullptr, ProbePoll, &sized), 7);
  EXPECT_EQ(w, 900);
  EXPECT_EQ(h, 600);
  EXPECT_EQ(frames_.frames, 11);
  for (int c : sized.cancels) EXPECT_EQ(c, 0);
  EXPECT_EQ(g_th, nullptr);

  // The script's end cancels; the caller decides when to stop.
  env_.Set("LNG_LOADING_SCRIPT", "wait:1;quit");
  PollProbe canceled{[](int, int cancel) { return cancel ? 3 : 0; }, {}};
  EXPECT_EQ(ovrane_launcher_run_loading(nullptr, nullptr, nullptr, ProbePoll, &canceled), 3);
  EXPECT_EQ(canceled.cancels, (std::vector<int>{0, 0, 0, 1}));
}

TEST_F(LauncherLoading, WithoutAWindowPollsCanceledUntilAnswered) {
  env_.Set("SDL_VIDEODRIVER", "dummy");
  PollProbe probe{[](int call, int) { return call == 3 ? 9 : 0; }, {}};
  EXPECT_EQ(ovrane_launcher_run_loading("Game", nullptr, nullptr, ProbePoll, &probe), -1);
  EXPECT_EQ(probe.cancels, (std::vector<int>{1, 1, 1}));
}

}  // namespace
