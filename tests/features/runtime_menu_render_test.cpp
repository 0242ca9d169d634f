// Runtime menu under Dear ImGui, headless: ImGui's own context with a built
// font atlas and no back end.  Window sizes and forms by display and
// layout, hovering pages in two columns, row hover and clicks, value
// texts, the text field, the status countdown and the toast.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "features/runtime_menu.h"
#include "features/runtime_menu_local.h"
#include "features/runtime_menu_render.h"
#include "imgui.h"
#include "imgui_internal.h"
#include "runtime_menu_fixture.h"

using namespace rtmenu_test;

namespace {

enum { kKeyEnter = 13, kKeyEscape = 27 };

struct ImGuiHeadless {
  ImGuiContext *ctx;
  explicit ImGuiHeadless(float w, float h) {
    ctx = ImGui::CreateContext();
    ImGuiIO &io = ImGui::GetIO();
    io.IniFilename = nullptr;
    io.DisplaySize = ImVec2(w, h);
    io.DeltaTime = 1.0f / 60.0f;
    io.KeyMap[ImGuiKey_Enter] = kKeyEnter;
    io.KeyMap[ImGuiKey_Escape] = kKeyEscape;
    unsigned char *px;
    int tw, th;
    io.Fonts->GetTexDataAsRGBA32(&px, &tw, &th);
  }
  ~ImGuiHeadless() { ImGui::DestroyContext(ctx); }
  void frame(OvraneRuntimeUi *ui) {
    ImGui::NewFrame();
    ovrane_runtime_ui_render_imgui(ui);
    ImGui::Render();
  }
  // The window whose name is or contains `part`, when it was drawn in the last frame.
  static ImGuiWindow *drawn(const char *part) {
    for (ImGuiWindow *w : GImGui->Windows)
      if (strstr(w->Name, part) && w->Active) return w;
    return nullptr;
  }
};

using Menu = SampleMenu;

// A press and a release of the left button where the pointer is.
void Click(ImGuiHeadless &g, OvraneRuntimeUi *ui) {
  ImGui::GetIO().MouseDown[0] = true;
  g.frame(ui);
  ImGui::GetIO().MouseDown[0] = false;
  g.frame(ui);
}

// Middle of row k of a list in a child window whose rows are `pitch` apart.
ImVec2 RowCentre(ImGuiWindow *w, float first_y, int k, float pitch) {
  return ImVec2(w->ContentRegionRect.Min.x + 40, first_y + k * pitch + 10);
}

}  // namespace

TEST(RuntimeMenuImGui, WindowSizeAndFormByDisplayAndLayout) {
  struct Case {
    float w, h;
    uint32_t flags;
    float want_w, want_h;
    bool two_columns;
  } cases[] = {
      {1280, 720, 0, 780, 672, true},
      {3840, 2160, 0, 2340, 2016, true},  // scale 3: width capped at 780 x 3, height 2160 - 144
      {600, 480, 0, 552, 432, false},     // below the 640 threshold
      {400, 300, 0, 352, 252, false},     // scale is never below 1
      {1280, 720, 1, 1240, 680, true},    // touch: margins of max(20, 18)
      {1000, 800, 1, 960, 760, true},
      {900, 600, 1, 860, 560, false},     // touch threshold 900
  };
  for (const Case &c : cases) {
    ImGuiHeadless g(c.w, c.h);
    Menu m(c.flags);
    ovrane_runtime_ui_open(m.ui);
    g.frame(m.ui);
    ImGuiWindow *win = ImGuiHeadless::drawn("##ovrane-runtime-ui");
    ASSERT_NE(win, nullptr);
    EXPECT_FLOAT_EQ(win->Size.x, c.want_w) << c.w << "x" << c.h;
    EXPECT_FLOAT_EQ(win->Size.y, c.want_h) << c.w << "x" << c.h;
    EXPECT_FLOAT_EQ(win->Pos.x, (c.w - c.want_w) / 2) << "centred";
    EXPECT_EQ(ImGuiHeadless::drawn("##sections") != nullptr, c.two_columns) << c.w;
    EXPECT_EQ(ImGuiHeadless::drawn("##items") != nullptr, c.two_columns) << c.w;
    EXPECT_EQ(ImGuiHeadless::drawn("##content") != nullptr, !c.two_columns) << c.w;
    EXPECT_NE(ImGuiHeadless::drawn("##footer"), nullptr);
    EXPECT_TRUE(win->Flags & ImGuiWindowFlags_NoNav) << "no ImGui navigation unless a text is edited";
  }
}

// The window's font scale is the same every frame: the touch layout's
// wanted size is taken relative to the font's own size, not to the last
// frame's scaled size.
TEST(RuntimeMenuImGui, FontScaleHoldsFromFrameToFrame) {
  struct Case {
    float w, h;
    uint32_t flags;
    float want;
  } cases[] = {
      {1280, 720, 1, 34.0f / 13.0f},  // touch: 0.036 x 720 is below 34
      {2000, 1400, 1, 48.0f / 13.0f},  // touch: 0.036 x 1400 is above 48
      {1200, 1000, 1, 36.0f / 13.0f},  // touch: 0.036 x 1000
      {3840, 2160, 0, 3.0f},           // pad: the layout scale
  };
  for (const Case &c : cases) {
    ImGuiHeadless g(c.w, c.h);
    ASSERT_EQ(ImGui::GetIO().Fonts->Fonts[0]->FontSize, 13.0f);  // the built-in font
    Menu m(c.flags);
    ovrane_runtime_ui_open(m.ui);
    for (int f = 0; f < 4; f++) {
      g.frame(m.ui);
      ImGuiWindow *win = ImGuiHeadless::drawn("##ovrane-runtime-ui");
      ASSERT_NE(win, nullptr);
      EXPECT_FLOAT_EQ(win->FontWindowScale, c.want) << c.w << "x" << c.h << " frame " << f;
    }
  }
}

TEST(RuntimeMenuImGui, NothingWithoutContextOrWhenClosed) {
  Menu m;
  ovrane_runtime_ui_open(m.ui);
  ovrane_runtime_ui_render_imgui(m.ui);  // no context: nothing, no crash
  ImGuiHeadless g(1280, 720);
  ovrane_runtime_ui_close(m.ui);
  g.frame(m.ui);
  EXPECT_EQ(ImGuiHeadless::drawn("##ovrane-runtime-ui"), nullptr);
  ovrane_runtime_ui_set_toast(m.ui, "Saved", "Slot 1");
  g.frame(m.ui);
  g.frame(m.ui);  // an auto-sized window measures itself in its first frame
  EXPECT_EQ(ImGuiHeadless::drawn("##ovrane-runtime-ui/"), nullptr);
  ImGuiWindow *toast = ImGuiHeadless::drawn("##ovrane-runtime-ui-toast");
  ASSERT_NE(toast, nullptr);
  EXPECT_FLOAT_EQ(toast->Pos.x + toast->Size.x / 2, 640) << "centred across the top";
  EXPECT_FLOAT_EQ(toast->Pos.y, 24);
  g.frame(nullptr);
}

TEST(RuntimeMenuImGui, HoveringAPageInTwoColumnsShowsItsRows) {
  ImGuiHeadless g(1280, 720);
  Menu m;
  ovrane_runtime_ui_open(m.ui);
  g.frame(m.ui);
  ImGuiWindow *sections = ImGuiHeadless::drawn("##sections");
  ASSERT_NE(sections, nullptr);
  const float pitch = 44 + 8;  // the theme's row height and small gap
  ImGui::GetIO().MousePos = RowCentre(sections, sections->ContentRegionRect.Min.y, 2, pitch);
  g.frame(m.ui);
  EXPECT_EQ(ovrane_runtime_ui_view_selected_row(m.ui), 2) << "the System page shows";
  EXPECT_FALSE(m.ui->in_page) << "the selection stays in the page list";
  g.frame(m.ui);
  // The rows of System are on the right: hovering the first selects it.
  ImGuiWindow *items = ImGuiHeadless::drawn("##items");
  ASSERT_NE(items, nullptr);
  ImGui::GetIO().MousePos = ImVec2(items->Pos.x + items->Size.x / 2, items->Pos.y + items->Size.y - 5);
  g.frame(m.ui);
  float row_top = items->ContentRegionRect.Min.y + ImGui::GetTextLineHeightWithSpacing() + 8 + 1;
  ImGui::GetIO().MousePos = ImVec2(items->Pos.x + 60, row_top + 12);
  g.frame(m.ui);
  EXPECT_TRUE(m.ui->in_page);
  EXPECT_EQ(m.ui->page, 2);
  EXPECT_EQ(m.ui->row, 0);
  // A click on an action row runs it.
  m.host.take_log();
  Click(g, m.ui);
  EXPECT_EQ(m.host.take_log(), "run system.quit");
}

TEST(RuntimeMenuImGui, EnterCommitsTheEditAndEscapeCancels) {
  for (int key : {kKeyEnter, kKeyEscape}) {
    ImGuiHeadless g(1280, 720);
    Menu m;
    ovrane_runtime_ui_open_section(m.ui, "System");
    Press(m.ui, kOvraneRuntimeUiDown);
    Press(m.ui, kOvraneRuntimeUiAccept);
    ASSERT_EQ(ovrane_runtime_ui_wants_text_input(m.ui), 1);
    EXPECT_STREQ(m.ui->edit, "Player \xE2\x98\x85 one");
    g.frame(m.ui);
    EXPECT_FALSE(ImGuiHeadless::drawn("##ovrane-runtime-ui")->Flags & ImGuiWindowFlags_NoNav)
        << "ImGui navigates while a text is edited";
    g.frame(m.ui);
    ImGui::GetIO().AddInputCharactersUTF8("Bo");
    g.frame(m.ui);
    EXPECT_STREQ(m.ui->edit, "Bo") << "select-all on focus: typing replaces the text";
    m.host.take_log();
    ImGui::GetIO().KeysDown[key] = true;
    g.frame(m.ui);
    ImGui::GetIO().KeysDown[key] = false;
    g.frame(m.ui);
    EXPECT_EQ(ovrane_runtime_ui_wants_text_input(m.ui), 0);
    if (key == kKeyEnter) {
      EXPECT_EQ(m.host.texts["system.name"], "Bo");
      EXPECT_EQ(m.host.take_log(), "text system.name=Bo; changed");
    } else {
      EXPECT_EQ(m.host.texts["system.name"], "Player \xE2\x98\x85 one");
      EXPECT_EQ(m.host.take_log(), "");
    }
  }
}

TEST(RuntimeMenuImGui, ValueTexts) {
  Host h;
  OvraneRuntimeUiItem gyro = Item("input.gyro_sensitivity", "Input", kOvraneRuntimeUiRange, 10, 300);
  OvraneRuntimeUiItem other = Item("input.other", "Input", kOvraneRuntimeUiRange, 10, 300);
  OvraneRuntimeUiItem act = Item("a", "Input", kOvraneRuntimeUiAction);
  OvraneRuntimeUiItem txt = Item("t", "Input", kOvraneRuntimeUiText);
  OvraneRuntimeUiItem gone = Item("g", "Input", kOvraneRuntimeUiToggle);
  OvraneRuntimeUiItem ch = Item("c", "Input", kOvraneRuntimeUiChoice, 0, 2);
  ch.options = kSampleModes;
  ch.option_count = 3;
  OvraneRuntimeUiItem raw = Item("r", "Input", kOvraneRuntimeUiChoice, 0, 2);
  OvraneRuntimeUiItem items[] = {gyro, other, act, txt, gone, ch, raw};
  h.values = {{"input.gyro_sensitivity", 125}, {"input.other", 125}, {"c", 7}, {"r", 2}};
  h.texts["t"] = "";
  OvraneRuntimeUiDesc d = h.desc(items, std::size(items));
  UiPtr p(ovrane_runtime_ui_create(&d));
  const char *want[] = {"1.25x", "125", "OPEN", "(not set)", "Unavailable", "Unavailable", "2"};
  for (size_t i = 0; i < std::size(items); i++) {
    char buf[32];
    runtime_ui_value_text(p.ui, &items[i], &kRuntimeUiImGuiWords, buf, sizeof buf);
    EXPECT_STREQ(buf, want[i]) << i;
  }
}

TEST(RuntimeMenuImGui, StatusCountsDownBySixtyPerSecond) {
  ImGuiHeadless g(1280, 720);
  Menu m;
  ovrane_runtime_ui_open(m.ui);
  ovrane_runtime_ui_set_status(m.ui, "Saved");
  ImGui::GetIO().DeltaTime = 1.0f / 120.0f;
  g.frame(m.ui);
  EXPECT_EQ(m.ui->status_frames, 180) << "half a frame is carried";
  g.frame(m.ui);
  EXPECT_EQ(m.ui->status_frames, 179);
  ImGui::GetIO().DeltaTime = 5.0f;
  g.frame(m.ui);
  EXPECT_EQ(m.ui->status_frames, 0);
}

TEST(RuntimeMenuImGui, ResumeButtonCloses) {
  ImGuiHeadless g(1280, 720);
  Menu m;
  ovrane_runtime_ui_open(m.ui);
  g.frame(m.ui);
  ImGuiWindow *footer = ImGuiHeadless::drawn("##footer");
  ASSERT_NE(footer, nullptr);
  ImGui::GetIO().MousePos = ImVec2(footer->Pos.x + footer->Size.x - 10, footer->Pos.y + 8);
  g.frame(m.ui);
  Click(g, m.ui);
  EXPECT_FALSE(ovrane_runtime_ui_is_open(m.ui));
  EXPECT_EQ(m.host.take_log(), "open 1; open 0");
}
