// The settings body and its row helpers, drawn headless: the column rule
// and the regions it opens, panels stacked under the audio column, the
// PlayStation tab bar's return to its first page, the player tab strip's
// row fall-back, the width bounds and the rows that write their value
// back.
#include <gtest/gtest.h>

#include <imgui.h>
#include <imgui_internal.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "launcher/launcher_model.h"
#include "shell/launcher_panels.h"
#include "shell/launcher_settings_page.h"
#include "theme/launcher_theme.h"
#include "../launcher/headless_imgui.h"
#include "../launcher/headless_ui.h"
#include "../launcher/tap_record.h"

namespace {

using namespace skvtest::tap;

using skvtest::Child;
using skvtest::Ui;

// Gives the descriptor to the model by pointer. The tests that pass one declare it before the
// model in the same scope, so it is destroyed after the model.
std::unique_ptr<LauncherModel> Model(const OvraneLauncherCConfig *desc = nullptr) {
  auto m = std::make_unique<LauncherModel>();
  launcher_model_init(m.get(), nullptr, desc, nullptr);
  return m;
}

// The content width at which the frame just keeps two columns: the host
// window's inner width must reach 2 x need + gap_md.
float TwoColumnDisplayWidth(const LauncherTheme &t) {
  // One column needs the label width plus 150 for the control and three gaps. With a label of 200,
  // a gap of 12 and a padding of 8, need is 200 + 150 + 36 = 386, and the display must be 2 x 386
  // + 12 + 16 = 800 wide. Text can be measured only while a font is current, so this is called
  // from inside a frame.
  float need = ImGui::CalcTextSize("Affine background smoothing").x + 150 + 3 * t.gap_md;
  return 2 * need + t.gap_md + 2 * ImGui::GetStyle().WindowPadding.x;
}

// Checks both sides of the threshold: at the computed width the regions set_l and set_r stand side
// by side, one pixel below it set_r moves under set_l and both take the full inner width. In
// either layout gap_md separates them.
TEST(SettingsFrame, ColumnRuleSplitsAtTwiceTheNeedAndStacksOnePixelLess) {
  Ui ui;
  auto m = Model();
  float wide = 0;
  ui.frame([&] { wide = TwoColumnDisplayWidth(ui.theme); });
  struct Case {
    float display_w;
    bool two;
  } cases[] = {{wide, true}, {wide - 1, false}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.display_w);
    ImGui::GetIO().DisplaySize = ImVec2(c.display_w, 720);
    // A Dear ImGui child that sizes itself to its content uses a size measured on an earlier
    // frame, so positions are read after three frames, not one.
    for (int i = 0; i < 3; ++i) ui.frame([&] { draw_settings(m.get(), &ui.theme); });
    EXPECT_EQ(g_settings_two_col, c.two);
    ImGuiWindow *l = Child("set_l"), *r = Child("set_r");
    ASSERT_TRUE(l && r);
    float inner = c.display_w - 2 * ImGui::GetStyle().WindowPadding.x;
    if (c.two) {
      EXPECT_EQ(l->Pos.y, r->Pos.y);
      EXPECT_FLOAT_EQ(r->Pos.x, l->Pos.x + l->Size.x + ui.theme.gap_md);
      // No extended offer, no tall audio: both columns exactly 240 high.
      EXPECT_EQ(l->Size.y, 240);
      EXPECT_EQ(r->Size.y, 240);
    } else {
      EXPECT_EQ(l->Pos.x, r->Pos.x);
      EXPECT_FLOAT_EQ(r->Pos.y, l->Pos.y + l->Size.y + ui.theme.gap_md);
      EXPECT_FLOAT_EQ(l->Size.x, inner);
      EXPECT_FLOAT_EQ(r->Size.x, inner);
    }
  }
}

// The opposite of the fixed case above: with an extended offer for the left column and tall audio
// for the right, neither may keep the height of 240. The exact height follows the font and style,
// so no number is expected.
TEST(SettingsFrame, ExtendedDisplayAndTallAudioGrowWithTheirContent) {
  Ui ui;
  OvraneLauncherCConfig desc{};
  desc.frame_blend_offered = 1;  // an extended-display offer
  desc.spu_hq_offered = 1;       // tall audio
  auto m = Model(&desc);
  for (int i = 0; i < 3; ++i) ui.frame([&] { draw_settings(m.get(), &ui.theme); });
  ASSERT_TRUE(g_settings_two_col);
  ImGuiWindow *l = Child("set_l"), *r = Child("set_r");
  ASSERT_TRUE(l && r);
  EXPECT_NE(l->Size.y, 240);
  EXPECT_NE(r->Size.y, 240);
}

// A null-terminated list without "video". The empty string and "video_extra" are there to show
// that neither is taken for the video panel.
const char *const kAudioSystem[] = {"audio", "system", "", "video_extra", nullptr};

TEST(SettingsFrame, ColumnOnePanelsStackUnderAudioWithoutVideo) {
  Ui ui;
  auto m = Model();
  // The profile is copied so that its panel list can be swapped without touching the one
  // launcher_profile_snes() hands out. The model points at this local copy while drawing.
  LauncherSystemProfile profile = *launcher_profile_snes();
  profile.settings_panels = kAudioSystem;
  m->profile = &profile;
  OvraneLauncherCHostFolder entry{};
  OvraneLauncherCHostControls host{};
  host.system_entries = &entry;
  host.system_count = 1;
  // The host controls are set for the whole process, not for one model. They are cleared right
  // after the frames and before the first ASSERT, which could leave the test early and let them
  // reach the next one.
  ovrane_launcher_set_host_controls(&host);
  for (int i = 0; i < 3; ++i) ui.frame([&] { draw_settings(m.get(), &ui.theme); });
  ovrane_launcher_set_host_controls(nullptr);
  EXPECT_EQ(Child("set_l"), nullptr);
  ImGuiWindow *r = Child("set_r"), *sys = Child("set_r_system");
  ASSERT_TRUE(r && sys);
  ImGuiWindow *host_w = ImGui::FindWindowByName("host");
  // With no video panel the audio region starts at the host's inner left edge, where the left
  // column would have been, and the system panel continues the same column below it.
  EXPECT_EQ(r->Pos.x, host_w->Pos.x + ImGui::GetStyle().WindowPadding.x);
  EXPECT_EQ(sys->Pos.x, r->Pos.x);
  EXPECT_FLOAT_EQ(sys->Pos.y, r->Pos.y + r->Size.y + ui.theme.gap_md);
  EXPECT_EQ(sys->Size.x, r->Size.x);

  // Without host entries the system panel is unavailable: no region.
  for (int i = 0; i < 2; ++i) ui.frame([&] { draw_settings(m.get(), &ui.theme); });
  EXPECT_EQ(Child("set_r_system"), nullptr);
}

// The tab choice survives as long as the settings are drawn on consecutive frames; a single frame
// without them is enough to bring General back.
TEST(SettingsFrame, PlayStationTabsReturnToGeneralAfterAnAbsentFrame) {
  Ui ui;
  auto m = Model();
  m->profile = launcher_profile_psx();
  auto draw = [&] { draw_settings(m.get(), &ui.theme); };
  auto selected = [&]() -> std::string {
    for (ImGuiTabBar &bar : GImGui->TabBars.Buf)  // one bar in this context
      for (ImGuiTabItem &tab : bar.Tabs)
        if (tab.ID == bar.SelectedTabId) return bar.GetTabName(&tab);
    return "";
  };
  // Requests the tab the way Dear ImGui does for a programmatic choice: the bar takes up
  // NextSelectedTabId when it is next laid out, so frames must follow before selected() can report
  // it.
  auto select = [&](const char *name) {
    for (ImGuiTabBar &bar : GImGui->TabBars.Buf)
      for (ImGuiTabItem &tab : bar.Tabs)
        if (strcmp(bar.GetTabName(&tab), name) == 0) bar.NextSelectedTabId = tab.ID;
  };
  for (int i = 0; i < 2; ++i) ui.frame(draw);
  EXPECT_EQ(selected(), "General");
  select("Hotkeys");
  for (int i = 0; i < 3; ++i) ui.frame(draw);
  EXPECT_EQ(selected(), "Hotkeys") << "drawn on consecutive frames: the choice stays";
  ui.frame([] {});  // another view this frame
  ui.frame(draw);
  ui.frame(draw);
  EXPECT_EQ(selected(), "General");
}

OvuPlayerTabsLook Look() {
  OvuPlayerTabsLook look{};
  look.tab_height = 34;
  look.gap = 4;
  look.rounding = 4;
  return look;
}

// Count is limited to 0..8 first, then active to that count, and the step wraps last. So {12, 9,
// 0} gives 8 tabs and index 7, {12, 0, -1} wraps from 0 to 7, and {3, 0, -4} gives -4 modulo 3,
// which is 2. No tabs gives 0.
TEST(SettingsTabs, CountActiveAndStepAreClampedAndWrapped) {
  Ui ui;
  const char *labels[12] = {"P1", "P2", "P3", "P4", "P5", "P6", "P7", "P8", "P9", "P10", "P11", "P12"};
  struct Case {
    int count, active, step, want;
  } cases[] = {
      {0, 3, 0, 0}, {-2, 0, 1, 0}, {12, 9, 0, 7}, {12, 0, -1, 7}, {3, 2, 1, 0}, {3, 0, -4, 2}, {4, 1, 2, 3},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << c.count << "/" << c.active << "/" << c.step);
    // Starts at -1, which no case expects, so a result that was never assigned fails.
    int got = -1;
    ui.frame([&] { got = ovu_tab_rows("p", c.count, c.active, labels, nullptr, 600, Look(), 8, c.step); });
    EXPECT_EQ(got, c.want);
    EXPECT_EQ(Count("tab:P9"), 0) << "never more than eight tabs";
    EXPECT_EQ(int(Labels("tab:").size()), std::max(0, std::min(c.count, 8)));
  }
}

TEST(SettingsTabs, RowsFallBackFromFourToTwoToOne) {
  Ui ui;
  const char *labels[4] = {"Player one", "Player two", "Player three", "Player four"};
  float label_w = 0;
  ui.frame([&] { label_w = ImGui::CalcTextSize("Player three").x; });
  // The width one tab needs: the label taken as the widest, plus 32. For a label of 88 this is
  // 120, so four tabs and three gaps need 492; at 490 the strip drops to two per row, and at 242,
  // two short of 2 x 120 + 4, to one.
  float m = label_w + 32;
  struct Case {
    float width;
    int per_row;
  } cases[] = {
      {4 * m + 3 * 4, 4},      // quarters fit
      {4 * m + 3 * 4 - 2, 2},  // just too narrow: two per row, not three
      {2 * m + 4 - 2, 1},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.width);
    ui.frame([&] { ovu_tab_rows("p", 4, 0, labels, nullptr, c.width, Look(), 4, 0); });
    std::vector<float> ys;
    for (const Hit &h : g_hits)
      if (h.label.rfind("tab:", 0) == 0) ys.push_back(h.min.y);
    ASSERT_EQ(ys.size(), 4u);
    int first_row = int(std::count(ys.begin(), ys.end(), ys[0]));
    EXPECT_EQ(first_row, c.per_row);
    // With four per row there is no second row, and ys[4] would be past the end of the four
    // recorded positions.
    if (c.per_row < 4) {
      // A new row starts tab_gap below the previous one.
      EXPECT_FLOAT_EQ(ys[c.per_row], ys[0] + 34 + 4);
    }
  }
}

TEST(SettingsTabs, ClickedTabIsTheResult) {
  Ui ui;
  const char *labels[3] = {"A", "B", "C"};
  int got = -1;
  // The active index passed in is always 0, so a click shows up as 2 in the release frame alone;
  // keeping the choice is left to the caller.
  auto draw = [&] { got = ovu_tab_rows("p", 3, 0, labels, nullptr, 600, Look(), 8, 0); };
  ui.frame(draw);
  const Hit *c = Find("tab:C");
  ASSERT_TRUE(c);
  // The centre is taken now because the next frame records new hits in place of the ones this
  // pointer came from. Moving, pressing and releasing then get a frame each, as the button reports
  // a click on release.
  ImVec2 at = Centre(c);
  ImGuiIO &io = ImGui::GetIO();
  io.MousePos = at;
  ui.frame(draw);
  io.MouseDown[0] = true;
  ui.frame(draw);
  io.MouseDown[0] = false;
  ui.frame(draw);
  EXPECT_EQ(got, 2);
  ui.frame(draw);
  EXPECT_EQ(got, 0) << "the caller keeps the choice; an idle frame returns the active index";
}

// In the normal layout the result never falls below 150, even in a region of 120. In the compact
// one content_w plays no part: an available width of 300 gives 300 - 144 = 156, and 900 gives 900
// - 190 = 710, cut to 230.
TEST(SettingsRows, FitWidthBoundsInBothLayouts) {
  Ui ui;
  struct Case {
    float region_w;
    float content_w;
    bool compact;
  } cases[] = {
      {120, 40, false}, {120, 600, false}, {900, 600, false}, {900, 10, false}, {300, 10, true}, {900, 10, true},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << c.region_w << " " << c.content_w << " " << c.compact);
    float w = 0, avail = 0, label_w = 0;
    ui.frame([&] {
      ImGui::BeginChild("r", ImVec2(c.region_w, 100));
      // This global selects the compact layout for whatever is drawn next, so it is put back right
      // after the call.
      g_psx_compact_settings = c.compact;
      avail = ImGui::GetContentRegionAvail().x;
      label_w = ImGui::CalcTextSize("Sample rate").x;
      w = settings_fit_w("Sample rate", &ui.theme, c.content_w, true);
      g_psx_compact_settings = false;
      ImGui::EndChild();
    });
    if (c.compact) {
      EXPECT_LE(w, 230);
      EXPECT_FLOAT_EQ(w, std::min(avail - std::min(0.48f * avail, 190.0f), 230.0f));
    } else {
      EXPECT_GE(w, 150);
      float room = avail - label_w - ui.theme.gap_md;
      // The floor of 150 wins over the room beside the label, so the upper bound can be checked
      // only when that room is larger.
      if (room > 150) EXPECT_LE(w, room);
    }
  }
}

TEST(SettingsRows, LabelRightPutsTheValueAtTheRightEdgeButNeverOnTheLabel) {
  Ui ui;
  // 100 fits, so the value ends at the right edge. 5000 is wider than the window and would start
  // left of the label; it is placed one gap after the label instead.
  for (float value_w : {100.0f, 5000.0f}) {
    float x = 0, label_end = 0, right = 0;
    ui.frame([&] {
      row_label_right("Volume", &ui.theme, value_w);
      x = ImGui::GetCursorScreenPos().x;
      label_end = Find("row:Volume")->max.x;
      right = ImGui::GetWindowPos().x + ImGui::GetWindowContentRegionMax().x;
    });
    if (value_w < 1000)
      EXPECT_FLOAT_EQ(x + value_w, right);
    else
      EXPECT_FLOAT_EQ(x, label_end + ui.theme.gap_md);
  }
}

// Drawing a row also corrects the stored number: scale 0 becomes 1 and 9 becomes 6, run-ahead 7
// becomes 4. In fullscreen the scale row is greyed and a stored 0 stays 0. An empty preview leaves
// the displayed text unchecked.
TEST(SettingsRows, ScaleAndRunAheadRowsWriteTheirValueBackEachFrame) {
  Ui ui;
  OvraneLauncherCConfig desc{};
  desc.run_ahead_offered = 1;
  auto m = Model(&desc);
  struct Case {
    int scale, fullscreen, run_ahead;
    const char *scale_preview, *ra_preview;
    int want_scale, want_run_ahead;
  } cases[] = {
      {0, 0, 0, "1x", "Off", 1, 0},
      {9, 0, 7, "", "", 6, 4},
      {3, 0, 2, "3x", "2 frames", 3, 2},
      {0, 1, 1, "1x", "1 frame", 0, 1},  // fullscreen: scale row greyed, value kept
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.scale);
    m->settings.window_scale = c.scale;
    m->settings.fullscreen = c.fullscreen;
    m->settings.run_ahead = c.run_ahead;
    ui.frame([&] {
      row_window_scale(m.get(), &ui.theme);
      row_run_ahead(m.get(), &ui.theme);
    });
    const Hit *scale = Find(std::string("combo:Window scale=") + c.scale_preview);
    ASSERT_TRUE(scale);
    EXPECT_EQ(scale->enabled, c.fullscreen == 0);
    EXPECT_TRUE(Find(std::string("combo:Run-ahead=") + c.ra_preview));
    EXPECT_EQ(m->settings.window_scale, c.want_scale);
    EXPECT_EQ(m->settings.run_ahead, c.want_run_ahead);
  }
}

TEST(SettingsRows, FullscreenComboStoresTheChoice) {
  Ui ui;
  auto m = Model();
  auto draw = [&] { row_fullscreen(m.get(), &ui.theme); };
  ui.frame(draw);
  const Hit *combo = Find("combo:Fullscreen=Off");
  ASSERT_TRUE(combo);
  ui.click(Centre(combo), draw);
  // The list opens below the combo: Off, Borderless, Exclusive.
  float row = ImGui::GetTextLineHeightWithSpacing();
  // Aims at the middle of the third line: past the popup's top padding, two whole rows and half of
  // the next. Exclusive has index 2, which is the value stored.
  ImVec2 exclusive(combo->min.x + 20, combo->max.y + ImGui::GetStyle().WindowPadding.y + 2.5f * row);
  ui.click(exclusive, draw);
  EXPECT_EQ(m->settings.fullscreen, 2);
}

TEST(SettingsRows, OverriddenVsyncRowOnlyWhileAModForcesItOff) {
  Ui ui;
  auto m = Model();
  // Starts as true so that the false expected below must come from the call. Without a mod
  // provider the row is neither drawn nor recorded, which leaves its place to the ordinary VSync
  // row.
  bool drawn = true;
  ui.frame([&] { drawn = draw_vsync_overridden_row(m.get(), &ui.theme); });
  EXPECT_FALSE(drawn);
  EXPECT_TRUE(g_hits.empty());
}

}  // namespace
