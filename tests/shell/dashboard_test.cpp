// The look helpers, the dashboard layout and the footer, drawn headless
// (an ImGui context with a built font atlas and no back end): elision,
// the call-to-action's press rule, the columns the dashboard opens for each
// profile shape, and what the footer offers in each state.
#include <gtest/gtest.h>

#include <imgui.h>
#include <imgui_internal.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "shell/launcher_look.h"
#include "launcher/launcher_model.h"
#include "shell/launcher_panels.h"
#include "launcher/launcher_select.h"
#include "theme/launcher_theme.h"
#include "support/test_support.h"
#include "../launcher/headless_imgui.h"
#include "../launcher/headless_ui.h"
#include "../launcher/tap_record.h"
#include "shell/launcher_dashboard.h"

namespace {

using namespace skvtest::tap;
using skvtest::Child;
using skvtest::Ui;

// The model lives on the heap and the caller owns it. With no descriptor the SNES profile is what
// the tests below get; no ROM path is passed, so a test that needs a chosen ROM sets the fields
// itself.
std::unique_ptr<LauncherModel> Model(const OvraneLauncherCConfig *desc = nullptr) {
  auto m = std::make_unique<LauncherModel>();
  launcher_model_init(m.get(), nullptr, desc, nullptr);
  return m;
}

// The mark is one character but three bytes in UTF-8. That matters for buffer sizes: a buffer of 3
// cannot hold it together with the terminating zero.
const char kEllipsis[] = "\xE2\x80\xA6";

// ---------------------------------------------------------------------------
// Look helpers
// ---------------------------------------------------------------------------
TEST(LauncherLook, ElideLeftKeepsTheLongestTailThatFitsAndCutsOnlyAtCharacters) {
  Ui ui;
  // Text can be measured only while ImGui has a current font, so the widths are taken inside the
  // frame callback and not before it.
  ui.frame([] {
    // Widths come from the font in use instead of fixed pixel counts. The half pixel added or
    // taken away in the cases keeps rounding from deciding whether a character fits.
    float a = ImGui::CalcTextSize("a").x, dots = ImGui::CalcTextSize(kEllipsis).x;
    // "é" is two bytes: a cut inside it would show a broken glyph.
    const std::string accented = "ab\xC3\xA9" "cd";
    // The size is the capacity told to elide_left, which may be smaller than the real 64-byte
    // array. This lets the small-buffer cases be checked for overruns without leaving the array.
    struct Case {
      const char *what;
      std::string text;
      float width;
      size_t size;
      std::string want;
    } cases[] = {
        {"fits whole", "abc", 100, 64, "abc"},
        {"one character too wide", "W", 1, 64, kEllipsis},
        {"tail of three", "abcdef", dots + 3 * a + 0.5f, 64, std::string(kEllipsis) + "def"},
        {"empty text", "", 0, 64, ""},
        {"buffer of one byte", "abcdef", 1, 1, ""},
        {"no room for the mark", "abcdef", 1, 3, ""},
        {"tail never starts inside a character",
         accented, dots + ImGui::CalcTextSize("\xC3\xA9" "cd").x + 0.5f, 64, std::string(kEllipsis) + "\xC3\xA9" "cd"},
    };
    for (const Case &c : cases) {
      SCOPED_TRACE(c.what);
      char out[64];
      // Known filler makes a write beyond the stated capacity visible. With size 3, for example,
      // out[3] has to be 'x' still after the call.
      memset(out, 'x', sizeof out);
      elide_left(c.text.c_str(), c.width, out, c.size);
      if (c.size > 0) EXPECT_EQ(std::string(out), c.want);
      // The guard keeps the index inside the array: with a size of 64 there is no byte after the
      // buffer to look at.
      if (c.size < sizeof out) EXPECT_EQ(out[c.size], 'x');  // nothing past the buffer
    }
    // Cutting a byte before "é" must drop the whole character.
    char out[64];
    // Half a pixel too narrow for the mark and "écd". Dropping one byte would leave the second
    // half of "é" at the front, so the next valid result is "cd".
    float just_short = dots + ImGui::CalcTextSize("\xC3\xA9" "cd").x - 0.5f;
    elide_left(accented.c_str(), just_short, out, sizeof out);
    EXPECT_EQ(std::string(out), std::string(kEllipsis) + "cd");
  });
}

TEST(LauncherLook, ElideLeftOfALongPathShowsItsEndWithinThe320ByteScratch) {
  Ui ui;
  ui.frame([] {
    std::string path(1000, 'd');
    path = "/" + path + "/file.sfc";
    // The text is 1 + 1000 + 9 = 1010 characters, and 13 more make 1023. With its terminator it
    // fills the 1024-byte buffer exactly, so the later uncut result is also the largest that fits.
    path.resize(1023, 'z');
    char out[1024];
    // Room for the mark and the last 20 characters, which are "ile.sfc" and the 13 added 'z'.
    float width = ImGui::CalcTextSize(kEllipsis).x + ImGui::CalcTextSize(path.c_str() + path.size() - 20).x + 0.5f;
    elide_left(path.c_str(), width, out, sizeof out);
    EXPECT_EQ(std::string(out), std::string(kEllipsis) + path.substr(path.size() - 20));
    // Wide enough for everything but kept below the scratch: the longest
    // tail the scratch holds.
    elide_left(path.c_str(), 1e9f, out, sizeof out);
    EXPECT_EQ(std::string(out), path);  // whole text fits the width and the buffer
    // Width is no limit here, but 1023 characters do not fit in 400 bytes, so the text has to be
    // cut although the line is wide enough.
    char small[400];
    elide_left(path.c_str(), 1e9f, small, sizeof small);
    size_t mark = strlen(kEllipsis);
    // The result stops at the scratch's 320 bytes and not at the buffer's 400: 319 characters, of
    // which 3 are the mark and 316 the end of the path.
    EXPECT_EQ(strlen(small), 320 - 1);
    EXPECT_EQ(std::string(small).substr(mark), path.substr(path.size() - (320 - 1 - mark)));
  });
}

// Runs the same button enabled and disabled. The recorded hit tells where it was drawn and in
// which state, and the counter tells whether neon_cta reported the press.
TEST(LauncherLook, CallToActionAnswersOnlyWhenPressedWhileEnabled) {
  for (bool enabled : {true, false}) {
    SCOPED_TRACE(enabled);
    Ui ui;
    int pressed = 0;
    // The first frame and the click share this function, so the button stands in the same place
    // when the mouse arrives. Counting presses, instead of setting a flag, also catches one click
    // being reported twice.
    auto draw = [&] {
      ImGui::SetCursorPos(ImVec2(100, 100));
      if (neon_cta("##go", "GO", ImVec2(210, 46), enabled, true)) ++pressed;
    };
    ui.frame(draw);
    const Hit *h = Find("GO");
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(h->enabled, enabled);
    EXPECT_FLOAT_EQ(h->max.x - h->min.x, 210);
    EXPECT_FLOAT_EQ(h->max.y - h->min.y, 46);
    ui.click(Centre(h), draw);
    EXPECT_EQ(pressed, enabled ? 1 : 0);
  }
}

TEST(LauncherLook, HeadingTracksEachCharacterNotEachByte) {
  Ui ui;
  ui.frame([] {
    const char *text = "A\xC3\xA9";  // "Aé": two characters, three bytes
    eyebrow_tracked(text);
    // The spacing of 2.2 follows both characters, the last one included, which makes 4.4. Counting
    // bytes would give three spacings, 6.6, and fail the tolerance of 0.01.
    float want = 10 + ImGui::CalcTextSize("A").x + 2.2f + ImGui::CalcTextSize("\xC3\xA9").x + 2.2f;
    EXPECT_NEAR(ImGui::GetItemRectSize().x, want, 0.01f);
    EXPECT_FLOAT_EQ(ImGui::GetItemRectSize().y, ImGui::GetTextLineHeight());
  });
}

TEST(LauncherLook, ImageFitKeepsTheAspectAndAnEmptyTextureKeepsTheBox) {
  Ui ui;
  // A 200 x 100 picture in a 100 x 100 box is halved to 100 x 50. With a zero handle or a zero
  // width there is no aspect to keep, so the box is used as it is. A negative width becomes 0 and
  // leaves the height alone.
  struct Case {
    LauncherTexture tex;
    float w, h;
    ImVec2 want;
  } cases[] = {
      {{7, 200, 100}, 100, 100, ImVec2(100, 50)},
      {{7, 100, 200}, 100, 100, ImVec2(50, 100)},
      {{0, 200, 100}, 80, 60, ImVec2(80, 60)},
      {{7, 0, 100}, 80, 60, ImVec2(80, 60)},
      {{7, 200, 100}, -5, 60, ImVec2(0, 60)},
  };
  for (const Case &c : cases) {
    ImVec2 got;
    ui.frame([&] {
      image_fit(c.tex, c.w, c.h);
      // The item size refers to the item drawn last, so it has to be read in the same frame,
      // directly after image_fit.
      got = ImGui::GetItemRectSize();
    });
    EXPECT_FLOAT_EQ(got.x, c.want.x);
    EXPECT_FLOAT_EQ(got.y, c.want.y);
  }
}

TEST(LauncherLook, PlayerTabsLookPacksTheThemeInItsSlotOrder) {
  Ui ui;
  ui.frame([&] {
    LauncherTheme t = ui.theme;
    // Pure green and pure red make a swap of the two slots show up, which similar theme colours
    // could hide. The change is made to a copy, so ui.theme stays as it was.
    t.good = {0, 1, 0, 1};
    t.accent = {1, 0, 0, 1};
    t.rounding_control = 5;
    OvuPlayerTabsLook look = dash_tabs_look(t);
    EXPECT_EQ(look.accent, IM_COL32(255, 0, 0, 255));
    EXPECT_EQ(look.good, IM_COL32(0, 255, 0, 255));
    EXPECT_EQ(look.text_muted, look.text_muted2);
    // GetColorU32 also applies the style's alpha, so the expected value is built the same way and
    // not packed by hand.
    EXPECT_EQ(look.border, ImGui::GetColorU32(ImVec4(t.border.r, t.border.g, t.border.b, t.border.a)));
    EXPECT_FLOAT_EQ(look.tab_height, 34);
    EXPECT_FLOAT_EQ(look.gap, 4);
    EXPECT_FLOAT_EQ(look.rounding, 5);
  });
}

// ---------------------------------------------------------------------------
// Dashboard
// ---------------------------------------------------------------------------
TEST(LauncherDashboard, ColumnsFollowTheWidthAndTheProfilesPanels) {
  static const char *const kCart[] = {"game", "controller", nullptr};
  static const char *const kGameOnly[] = {"game", nullptr};
  static const char *const kWithSave[] = {"game", "controller", "save", "identity", nullptr};
  // One row per layout. Besides the three child windows, fill is the expected g_game_fill_h: true
  // in the one-player, untabbed rows with two columns or the game alone, false once the layout is
  // tabbed or has more players.
  struct Case {
    const char *what;
    int width;
    const char *const *panels;
    int tabbed, players, controller_hidden;
    bool left, right, ctrl;
    float right_w;  // 0: not checked; -1: the rest of the row
    bool fill;
  } cases[] = {
      {"819 is one column", 819, kCart, 0, 1, 0, false, false, false, 0, false},
      {"820 is two columns", 820, kCart, 0, 1, 0, true, true, false, -1, true},
      {"game alone opens no right column", 900, kGameOnly, 0, 1, 0, true, false, false, 0, true},
      {"tabbed with save", 1200, kWithSave, 1, 2, 0, true, true, false, 608, false},
      {"tabbed on a narrow row", 900, kWithSave, 1, 2, 0, true, true, false, -1, false},
      {"two players", 1200, kWithSave, 0, 2, 0, true, true, false, -1, false},
      {"three players get a controller box", 1200, kWithSave, 0, 3, 0, true, true, true, -1, false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    Ui ui(float(c.width) + 40, 720);
    // The profile is copied because the getter hands out a pointer to a shared one. The model
    // keeps a pointer to this copy, so the copy has to live as long as the model is drawn.
    LauncherSystemProfile profile = *launcher_profile_snes();
    profile.dashboard_panels = c.panels;
    profile.dashboard_tabbed = c.tabbed;
    profile.card_tabs[0] = 2;  // the save panel is available
    OvraneLauncherCConfig desc{};
    desc.identity_panel_offered = 1;
    desc.controller_panel_hidden = c.controller_hidden;
    auto m = Model(&desc);
    m->profile = &profile;
    m->player_count = c.players;
    float G = ui.theme.gap_md;
    float avail_w = 0;
    for (int i = 0; i < 3; ++i)
      ui.frame([&] {
        // Measured before the dashboard is drawn, since drawing moves the cursor and changes what
        // is left of the region. The expected right column is worked out from this value.
        avail_w = ImGui::GetContentRegionAvail().x;
        draw_dashboard(m.get(), &ui.theme, c.width);
      });
    // A column that was not opened has no child window in the frame, so a null pointer here is the
    // expected answer for some rows.
    ImGuiWindow *l = Child("dash_l"), *r = Child("dash_r"), *ctrl = Child("dash_ctrl");
    EXPECT_EQ(l != nullptr, c.left);
    EXPECT_EQ(r != nullptr, c.right);
    EXPECT_EQ(ctrl != nullptr, c.ctrl);
    EXPECT_EQ(g_game_fill_h, c.fill);
    EXPECT_FLOAT_EQ(g_game_visible_h, 720);
    if (l) {
      EXPECT_FLOAT_EQ(l->Size.x, 400);
      // A left column that fills is as tall as the 720-pixel view less the padding above and
      // below.
      if (c.fill) EXPECT_FLOAT_EQ(l->Size.y, 720 - 2 * ImGui::GetStyle().WindowPadding.y);
    }
    if (l && r) EXPECT_FLOAT_EQ(r->Pos.x, l->Pos.x + 400 + G);
    // The tabbed column stops at 608 pixels when the row is 1200 wide. On the 900 row less than
    // that remains after the 400-pixel left column and the gap, so it takes the rest instead.
    if (r && c.right_w > 0) EXPECT_FLOAT_EQ(r->Size.x, c.right_w);
    if (r && c.right_w < 0) EXPECT_FLOAT_EQ(r->Size.x, avail_w - 400 - G);
    // The controller box gets the right column's height less 300 and one gap, and never less than
    // 100. With a column of 700 and a gap of 16, that would be 384.
    if (ctrl) EXPECT_FLOAT_EQ(ctrl->Size.y, std::max(100.0f, r->Size.y - 300 - G));
    if (c.width < 820) EXPECT_NE(Child("game"), nullptr);  // drawn straight into the view
  }
}

// One column (below 820): each panel is as tall as its content, so the
// tabbed card's container, which fills a region of its own, keeps to the
// card's height and the panel after it follows in view.
TEST(LauncherDashboard, OneColumnKeepsThePanelAfterTheTabbedControllerInView) {
  static const char *const kPanels[] = {"controller", "identity", nullptr};
  Ui ui(859, 720);
  LauncherSystemProfile profile = *launcher_profile_snes();
  profile.dashboard_panels = kPanels;
  profile.dashboard_tabbed = 1;
  OvraneLauncherCConfig desc{};
  desc.identity_panel_offered = 1;
  auto m = Model(&desc);
  m->profile = &profile;
  m->player_count = 2;
  // Nested containers take their size from their content of an earlier frame, so the layout needs
  // several frames before its sizes can be compared.
  for (int i = 0; i < 10; ++i) ui.frame([&] { draw_dashboard(m.get(), &ui.theme, 819); });
  ImGuiWindow *box = Child("pc_tab"), *card = Child("player0"), *identity = Child("identity");
  ASSERT_NE(box, nullptr);
  ASSERT_NE(card, nullptr);
  ASSERT_NE(identity, nullptr);
  EXPECT_FLOAT_EQ(box->Size.y, card->Size.y);
  EXPECT_GT(identity->Pos.y, box->Pos.y + box->Size.y);
  // The bottom edge is compared with the view's height of 720. A container that took the whole
  // region for itself would push the panel below it.
  EXPECT_LT(identity->Pos.y + identity->Size.y, 720) << "the identity panel is in view";
}

TEST(LauncherDashboard, HiddenControllerPanelLeavesNoGapInTheTabbedColumn) {
  static const char *const kPanels[] = {"controller", "save", nullptr};
  float heights[2];
  // The loop variable is both the descriptor's flag and the index of the result. Each pass has its
  // own Ui, so no window size carries over from the shown case to the hidden one.
  for (int hidden = 0; hidden < 2; ++hidden) {
    Ui ui;
    LauncherSystemProfile profile = *launcher_profile_snes();
    profile.dashboard_panels = kPanels;
    profile.dashboard_tabbed = 1;
    profile.card_tabs[0] = 2;
    OvraneLauncherCConfig desc{};
    desc.controller_panel_hidden = hidden;
    auto m = Model(&desc);
    m->profile = &profile;
    // Content-sized containers nest here (the column, the save panel's
    // card containers) and each settles one frame after the one inside.
    for (int i = 0; i < 8; ++i) ui.frame([&] { draw_dashboard(m.get(), &ui.theme, 1200); });
    ImGuiWindow *r = Child("dash_r");
    ASSERT_NE(r, nullptr);
    heights[hidden] = r->Size.y;
  }
  // Shown, the controller panel adds its cards and the gap before the
  // save panel; hidden, the column holds the save panel alone.
  Ui ui;
  // A difference of just the gap would mean that the cards took no room, so it has to be larger
  // than the gap.
  EXPECT_GT(heights[0] - heights[1], ui.theme.gap_md);
  // Also rules out a column that collapsed, which would make the difference above large for the
  // wrong reason.
  EXPECT_GT(heights[1], 1);
}

TEST(LauncherDashboard, TheGamePanelIsTheDashboardsLeftColumnForTheSnesProfile) {
  Ui ui;
  auto m = Model();
  // The comparison is by pointer: a model made without a descriptor uses the shared SNES profile
  // itself. The rest of the test rests on that.
  ASSERT_EQ(m->profile, launcher_profile_snes());
  for (int i = 0; i < 2; ++i) ui.frame([&] { draw_dashboard(m.get(), &ui.theme, 1240); });
  ImGuiWindow *l = Child("dash_l");
  ASSERT_NE(l, nullptr);
  bool game_inside = false;
  for (ImGuiWindow *w : GImGui->Windows)
    if (w->Active && w->ParentWindow == l && strstr(w->Name, "/game_")) game_inside = true;
  EXPECT_TRUE(game_inside);
  EXPECT_NE(Find("Browse For ROM"), nullptr);
}

// ---------------------------------------------------------------------------
// Footer
// ---------------------------------------------------------------------------
struct FooterUi : Ui {
  // The position is fixed, and the click callbacks in the tests below repeat it. If they differed,
  // the centre recorded in one frame would miss the button in the next.
  void draw(LauncherModel *m) {
    frame([&] {
      ImGui::SetCursorPos(ImVec2(20, 600));
      draw_footer(m, &theme);
    });
  }
};

TEST(LauncherFooter, PlayLabelAndStateFollowTheModel) {
  struct Case {
    const char *what;
    int in_game, rom, announced;
    std::string play;
    bool enabled;
    const char *left;  // the 170-wide button left of PLAY, or null
  } cases[] = {
      {"no ROM", 0, 0, 0, "PLAY", false, nullptr},
      {"ROM chosen", 0, 1, 0, "PLAY", true, nullptr},
      {"in game", 1, 1, 0, "RESUME", true, "QUIT GAME"},
      {"launch announced", 0, 1, 1, "Launching...", false, nullptr},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    FooterUi ui;
    auto m = Model();
    // The state is written straight into the model, so each row shows how the footer reads the
    // fields and does not depend on how they came about.
    m->desc.in_game = c.in_game;
    m->rom_selected = c.rom;
    if (c.rom) snprintf(m->rom_size_text, sizeof m->rom_size_text, "1.00 MB (8 Mbit)");
    m->launch_phase = c.announced ? 2 : 0;
    ui.draw(m.get());
    const Hit *play = Find(c.play);
    ASSERT_NE(play, nullptr);
    EXPECT_EQ(play->enabled, c.enabled);
    float W = 1280 - 2 * ImGui::GetStyle().WindowPadding.x - 20;
    // The terms reduce to 1280 - 210 - padding: PLAY is 210 wide and its right edge sits on the
    // right edge of the window's content.
    EXPECT_FLOAT_EQ(play->min.x, 20 + W - 210 + ImGui::GetStyle().WindowPadding.x);
    EXPECT_FLOAT_EQ(play->max.y - play->min.y, 46);
    EXPECT_EQ(Find("NETPLAY"), nullptr);
    if (c.left) {
      const Hit *left = Find(c.left);
      ASSERT_NE(left, nullptr);
      EXPECT_FLOAT_EQ(left->max.x, play->min.x - 12);
    }
  }
}

TEST(LauncherFooter, PressingPlayLaunchesAtOnceInGameAndAnnouncesOutside) {
  // A ROM of known size that PLAY finds again when it reads the file.
  skvtest::TempDir dir;
  const std::vector<uint8_t> rom(65536, 0xEA);
  ASSERT_TRUE(skvtest::WriteFileBytes(dir.file("a.sfc"), rom.data(), rom.size()));
  // Outside the game a press moves launch_phase from 0 to 1 and leaves action at 0; phase 2 is the
  // one drawn as "Launching...". In the game the press sets action in the same step and the phase
  // stays 0.
  for (int in_game : {0, 1}) {
    SCOPED_TRACE(in_game);
    FooterUi ui;
    auto m = Model();
    m->desc.in_game = in_game;
    m->rom_selected = 1;
    snprintf(m->rom_path, sizeof m->rom_path, "%s", dir.file("a.sfc").c_str());
    snprintf(m->rom_size_text, sizeof m->rom_size_text, "1.00 MB (8 Mbit)");
    ui.draw(m.get());
    const Hit *play = Find(in_game ? "RESUME" : "PLAY");
    ASSERT_NE(play, nullptr);
    ui.click(Centre(play), [&] {
      ImGui::SetCursorPos(ImVec2(20, 600));
      draw_footer(m.get(), &ui.theme);
    });
    if (in_game) {
      EXPECT_EQ(m->action, 1);  // no provider: the game starts now
      EXPECT_EQ(m->launch_phase, 0);
    } else {
      EXPECT_EQ(m->action, 0);
      EXPECT_EQ(m->launch_phase, 1);  // announced on the next frame
    }
  }
}

// RESUME resumes the game that runs, which needs nothing of its file: not
// for a ROM built into the program (its "path" names no file), nor with a
// remembered ROM that the launcher would otherwise open on.  Another ROM
// chosen in the game still has to pass the checks.
TEST(LauncherFooter, ResumeResumesTheRunningGameWhateverItsFile) {
  skvtest::TempDir dir;
  const std::vector<uint8_t> other(65536, 0xEA);  // not the dump the game expects
  ASSERT_TRUE(skvtest::WriteFileBytes(dir.file("other.sfc"), other.data(), other.size()));
  const std::string remembered = dir.file("other.sfc") + "\n";
  ASSERT_TRUE(skvtest::WriteFileBytes(dir.file("rom.cfg"), remembered.data(), remembered.size()));
  // The descriptor keeps a bare pointer into this string, so it is a named object that outlives
  // the loop and not a temporary.
  const std::string cache = dir.file("rom.cfg");
  struct Case {
    const char *what;
    int in_game;
    const char *pick;  // chosen after the start; null: none
    bool enabled;
  } cases[] = {
      {"the built-in ROM in the game", 1, nullptr, true},
      {"another, missing ROM chosen in the game", 1, "/nowhere/else.sfc", false},
      {"the built-in ROM's name outside the game", 0, nullptr, false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    OvraneLauncherCConfig desc{};
    desc.in_game = c.in_game;
    desc.has_expected_crc32 = 1;
    desc.expected_crc32 = 0x12345678;
    // The remembered ROM is on offer in each case, and its content does not match the expected
    // checksum. Were it opened in the game, or the running ROM put through the checks, RESUME
    // would be disabled.
    desc.rom_cache_file_name = cache.c_str();
    auto m = std::make_unique<LauncherModel>();
    launcher_model_init(m.get(), nullptr, &desc, "built-in ROM");
    if (c.in_game) EXPECT_STREQ(m->rom_path, "built-in ROM") << "the launcher opens on the game that runs";
    // Choosing a ROM replaces the running game's path in the model. This path names a missing
    // file, so the button is still RESUME but disabled.
    if (c.pick) launcher_model_set_rom(m.get(), c.pick);
    FooterUi ui;
    auto draw = [&] {
      ImGui::SetCursorPos(ImVec2(20, 600));
      draw_footer(m.get(), &ui.theme);
    };
    ui.frame(draw);
    const Hit *play = Find(c.in_game ? "RESUME" : "PLAY");
    ASSERT_NE(play, nullptr);
    EXPECT_EQ(play->enabled, c.enabled);
    // The click is made on a disabled button too, which shows that the state is more than a look:
    // action has to stay 0.
    ui.click(Centre(play), draw);
    EXPECT_EQ(m->action, c.enabled ? 1 : 0);
  }
}

TEST(LauncherFooter, QuitGameAndTheAnnouncedButtonOnlyDoWhatTheySay) {
  FooterUi ui;
  auto m = Model();
  m->desc.in_game = 1;
  m->rom_selected = 1;
  ui.draw(m.get());
  const Hit *quit = Find("QUIT GAME");
  ASSERT_NE(quit, nullptr);
  auto draw = [&] {
    ImGui::SetCursorPos(ImVec2(20, 600));
    draw_footer(m.get(), &ui.theme);
  };
  ui.click(Centre(quit), draw);
  // Action 2 leaves the running game, where 1 starts or resumes it.
  EXPECT_EQ(m->action, 2);

  auto n = Model();
  n->rom_selected = 1;
  // A launch that is already announced. The click must neither start it a second time nor put the
  // phase back, and drawing the footer alone does not turn phase 2 into an action.
  n->launch_phase = 2;
  ui.draw(n.get());
  const Hit *busy = Find("Launching...");
  ASSERT_NE(busy, nullptr);
  ui.click(Centre(busy), [&] {
    ImGui::SetCursorPos(ImVec2(20, 600));
    draw_footer(n.get(), &ui.theme);
  });
  EXPECT_EQ(n->launch_phase, 2);
  EXPECT_EQ(n->action, 0);
}

TEST(LauncherFooter, BiosThatBlocksPlayKeepsPlayEnabledAndAsksTheQuestion) {
  FooterUi ui;
  OvraneLauncherCConfig desc{};
  desc.bios_offered = 1;
  auto m = Model(&desc);
  m->rom_selected = 1;
  snprintf(m->rom_path, sizeof m->rom_path, "/games/a.sfc");
  snprintf(m->rom_size_text, sizeof m->rom_size_text, "4 MB");
  snprintf(m->settings.bios_path, sizeof m->settings.bios_path, "/bios/x.bin");
  m->bios_ok = 0;
  m->disc_status = 1;  // a BIOS console is a disc profile here
  // Checks the setup first: a BIOS path is set but bios_ok is 0. If the model did not count this
  // as blocking, the expectations below would test an ordinary launch.
  ASSERT_TRUE(launcher_model_bios_blocks_play(m.get()));
  ui.draw(m.get());
  const Hit *play = Find("PLAY");
  ASSERT_NE(play, nullptr);
  // The button stays enabled because pressing it is what opens the question. The launch itself
  // must not begin, so the phase stays 0.
  EXPECT_TRUE(play->enabled);
  ui.click(Centre(play), [&] {
    ImGui::SetCursorPos(ImVec2(20, 600));
    draw_footer(m.get(), &ui.theme);
  });
  EXPECT_EQ(m->bios_play_prompt_open, 1);
  EXPECT_EQ(m->launch_phase, 0);
}

TEST(LauncherFooter, LeftControlsFollowTheViewAndTheHostsHideFlag) {
  struct Case {
    const char *what;
    int view, hide, record_offered, restore;
    std::vector<std::string> checkboxes;
    bool restore_button;
  } cases[] = {
      {"dashboard", 0, 0, 0, 0, {"Skip launcher on boot"}, false},
      {"host hides skip", 0, 1, 0, 0, {}, false},
      {"with record replay", 0, 0, 1, 0, {"Skip launcher on boot", "Record replay"}, false},
      {"hidden skip, record replay", 0, 1, 1, 0, {"Record replay"}, false},
      {"settings with defaults", 1, 0, 1, 1, {}, true},
      {"settings without defaults", 1, 0, 0, 0, {}, false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    FooterUi ui;
    OvraneLauncherCHostControls controls{};
    controls.hide_skip_launcher = c.hide;
    // The host controls are held outside the model and would carry over to the next row and to
    // other tests, so they are set back to null at the end of each pass.
    ovrane_launcher_set_host_controls(&controls);
    OvraneLauncherCConfig desc{};
    desc.record_replay_offered = c.record_offered;
    OvraneLauncherCSettings defaults{};
    auto m = std::make_unique<LauncherModel>();
    launcher_model_init(m.get(), c.restore ? &defaults : nullptr, &desc, nullptr);
    m->view = c.view;
    if (c.restore) {
      m->defaults_available = 1;
      // Both settings are made to differ from their defaults, so there is something to restore.
      m->settings.record_replay = !m->defaults.record_replay;
      m->settings.skip_launcher = 1;
      m->defaults.skip_launcher = 0;
    }
    ui.draw(m.get());
    // The whole list is compared, so an extra checkbox or another order fails as well. In the
    // settings view it is empty even when record replay is offered.
    EXPECT_EQ(Labels("checkbox:"), c.checkboxes);
    // The model is asked as well, so the button has to agree with
    // launcher_model_can_restore_defaults and not just with the table.
    EXPECT_EQ(Find("Restore Defaults") != nullptr, c.restore_button && launcher_model_can_restore_defaults(m.get()));
    ovrane_launcher_set_host_controls(nullptr);
  }
}

TEST(LauncherFooter, DisabledPlayNamesTheFirstBlockingReason) {
  // Being static, it can be used in the lambdas without a capture.
  static const LauncherSystemProfile *psx = launcher_profile_psx();
  // Each row changes a common starting state through set. The combined rows fix the order of the
  // reasons: BIOS first, then the file or disc, then the setup job.
  struct Case {
    const char *what;
    std::function<void(LauncherModel *)> set;
    std::string want;
    int explained;
  } cases[] = {
      {"no file", [](LauncherModel *) {}, "Select a valid ROM first", 0},
      {"no file, own noun", [](LauncherModel *m) { snprintf(m->media_noun, sizeof m->media_noun, "disc"); },
       "Select a valid disc first", 0},
      {"unreadable file",
       [](LauncherModel *m) {
         m->rom_selected = 1;
         // The size text "--" marks a file that could not be read, so a selected ROM still counts
         // as not valid.
         snprintf(m->rom_size_text, sizeof m->rom_size_text, "--");
       },
       "Select a valid ROM first", 0},
      {"BIOS described and missing",
       [](LauncherModel *m) {
         m->desc.bios_offered = 1;
         m->desc.bios_info = "SCPH-1001 BIOS";
       },
       "Select the SCPH-1001 BIOS first", 0},
      {"BIOS offered, not found", [](LauncherModel *m) { m->desc.bios_offered = 1; }, "Select a valid BIOS first.", 0},
      {"BIOS offered, bundled one available",
       [](LauncherModel *m) {
         m->desc.bios_offered = 1;
         m->builtin_bios_available = 1;
       },
       "Select a valid BIOS first (or Use OpenBIOS when this build allows it).", 0},
      {"disc not verified",
       [](LauncherModel *m) {
         m->profile = psx;
         m->rom_selected = 1;
         m->disc_status = 3;
       },
       "Select a verified ROM first", 0},
      {"setup job running",
       [](LauncherModel *m) {
         m->rom_selected = 1;
         m->setup_busy = 1;
       },
       "Wait for the current setup job to finish", 0},
      {"identity explanation",
       [](LauncherModel *m) {
         m->rom_selected = 1;
         // A verdict on the file has its own text in the model. The function then returns 1 and
         // leaves the reason empty, so the caller can tell this from a plain reason.
         snprintf(m->rom_verdict_text, sizeof m->rom_verdict_text, "Wrong revision.");
       },
       "", 1},
      {"combined: BIOS wins over the missing file and the job",
       [](LauncherModel *m) {
         m->desc.bios_offered = 1;
         m->setup_busy = 1;
       },
       "Select a valid BIOS first.", 0},
      {"combined: the disc check wins over the job",
       [](LauncherModel *m) {
         m->profile = psx;
         m->rom_selected = 1;
         m->setup_busy = 1;
       },
       "Select a verified ROM first", 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    auto m = Model();
    // Set after the model is built, so nothing found during initialisation decides a row. The size
    // text makes a selected ROM count as readable unless a row says otherwise.
    m->media_noun[0] = 0;
    m->bios_ok = 0;
    m->builtin_bios_available = 0;
    snprintf(m->rom_size_text, sizeof m->rom_size_text, "4 MB");
    c.set(m.get());
    // The old content shows that the function writes the buffer each time, also where the expected
    // reason is empty.
    char text[256] = "stale";
    EXPECT_EQ(launcher_footer_block_reason(m.get(), text, sizeof text), c.explained);
    EXPECT_EQ(std::string(text), c.want);
  }
}

TEST(LauncherFooter, HoveringTheDisabledPlayShowsTheReason) {
  FooterUi ui;
  auto m = Model();
  // No ROM is selected although a verdict text is present, so the tooltip has to name the missing
  // file and not the verdict.
  snprintf(m->rom_verdict_text, sizeof m->rom_verdict_text, "Checksums differ.");
  ui.draw(m.get());
  const Hit *play = Find("PLAY");
  ASSERT_NE(play, nullptr);
  const ImVec2 at = Centre(play);  // the record is refilled by every frame
  // The mouse is only moved here, without a press, so that hovering can be tested apart from the
  // click further down.
  ImGui::GetIO().MousePos = at;
  ui.draw(m.get());
  ui.draw(m.get());
  EXPECT_EQ(Labels("tooltip:"), std::vector<std::string>{"Select a valid ROM first"});
  // A click on it reports nothing.
  ui.click(at, [&] {
    ImGui::SetCursorPos(ImVec2(20, 600));
    draw_footer(m.get(), &ui.theme);
  });
  EXPECT_EQ(m->launch_phase, 0);
  EXPECT_EQ(m->setup_wizard_open, 0);
}

TEST(LauncherFooter, OnlineViewsDrawNothingWithoutTheOnlineServices) {
  // The lobby list's footer falls back to its "no automatch" form instead
  // (views_online_test.cpp).
  for (int view : {7}) {
    FooterUi ui;
    auto m = Model();
    m->view = view;
    // A ROM is selected so that the empty record comes from the view and not from having nothing
    // to play.
    m->rom_selected = 1;
    ui.draw(m.get());
    EXPECT_TRUE(g_hits.empty()) << view;
  }
}

}  // namespace
