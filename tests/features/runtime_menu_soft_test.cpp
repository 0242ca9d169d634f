// Runtime menu software renderer and pointer zones: goldens of the page
// list, a page with a folder row and a status, tall rows and a long toast
// at both scales; the pointer's press/release rules on those zones.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "features/runtime_menu.h"
#include "runtime_menu_fixture.h"
#include "support/canvas_check.h"

using namespace rtmenu_test;

namespace {

using Menu = SampleMenu;

// A backdrop with a gradient, so dimming and blending show in the goldens.
std::vector<uint32_t> Backdrop(int w, int h) {
  std::vector<uint32_t> px(size_t(w * h));
  for (int y = 0; y < h; y++)
    for (int x = 0; x < w; x++) px[size_t(y * w + x)] = 0xFF000000u | uint32_t(x * 255 / w) << 16 | uint32_t(y * 255 / h) << 8 | 0x60;
  return px;
}

struct Golden {
  const char *name;
  uint32_t crc_256, crc_512;
};

void Check(Menu &m, const Golden &g) {
  for (int k = 1; k <= 2; k++) {
    int w = 256 * k, h = 224 * k;
    std::vector<uint32_t> px = Backdrop(w, h);
    ovrane_runtime_ui_render_argb8888(m.ui, px.data(), w, h, w * 4);
    std::string name = std::string(g.name) + "_" + std::to_string(w);
    EXPECT_TRUE(skvtest::CanvasCrcIs(name, px.data(), w, h, k == 1 ? g.crc_256 : g.crc_512));
  }
}

}  // namespace

TEST(RuntimeMenuSoft, Goldens) {
  {
    Menu m;
    ovrane_runtime_ui_open(m.ui);
    Press(m.ui, kOvraneRuntimeUiDown);
    Check(m, {"rtmenu_pages", 0x50A5E020, 0xFB69245A});
  }
  {
    Menu m;
    ovrane_runtime_ui_open_section(m.ui, "Display");
    ovrane_runtime_ui_set_status(m.ui, "Saved");
    Check(m, {"rtmenu_display_status", 0x06224A21, 0x380C5106});
  }
  {
    Menu m(kOvraneRuntimeUiFlagTallRows);
    ovrane_runtime_ui_open_section(m.ui, "System");
    Press(m.ui, kOvraneRuntimeUiDown);
    Check(m, {"rtmenu_system_tall", 0xA8AE1051, 0xA0167499});
  }
  {
    Menu m;
    ovrane_runtime_ui_set_toast(m.ui, "Controller 2", "one\ntwo\nthree\nfour\nfive\nsix\nseven\neight\nnine");
    Check(m, {"rtmenu_toast_closed", 0x01562061, 0x9F9AB327});
  }
}

TEST(RuntimeMenuSoft, StatusCountsDownPerRenderedFrame) {
  Menu m;
  ovrane_runtime_ui_open(m.ui);
  ovrane_runtime_ui_set_status(m.ui, "Hello");
  std::vector<uint32_t> a = Backdrop(256, 224), b = a;
  RenderFrames(m.ui, 179);
  ovrane_runtime_ui_render_argb8888(m.ui, a.data(), 256, 224, 1024);
  ovrane_runtime_ui_render_argb8888(m.ui, b.data(), 256, 224, 1024);
  EXPECT_NE(a, b) << "the 180th frame still shows the status, the 181st no longer";
}

TEST(RuntimeMenuSoft, BadFramesAndPaddedStride) {
  Menu m;
  ovrane_runtime_ui_open(m.ui);
  std::vector<uint32_t> px(260 * 224, 0x12345678);
  ovrane_runtime_ui_render_argb8888(m.ui, px.data(), 256, 224, 1020);
  ovrane_runtime_ui_render_argb8888(m.ui, px.data(), 0, 224, 1024);
  ovrane_runtime_ui_render_argb8888(m.ui, nullptr, 256, 224, 1024);
  for (uint32_t p : px) ASSERT_EQ(p, 0x12345678u);
  ovrane_runtime_ui_render_argb8888(m.ui, px.data(), 256, 224, 260 * 4);
  for (int y = 0; y < 224; y++)
    for (int x = 256; x < 260; x++) ASSERT_EQ(px[size_t(y * 260 + x)], 0x12345678u);
  // A closed menu without a toast leaves the frame alone.
  ovrane_runtime_ui_close(m.ui);
  std::vector<uint32_t> q = Backdrop(256, 224), before = q;
  ovrane_runtime_ui_render_argb8888(m.ui, q.data(), 256, 224, 1024);
  EXPECT_EQ(q, before);
}

// At 256 x 224 (scale 1) rows start at y 44, 15 high, from x 10 to 246;
// the footer buttons are 54 wide at x 14, 72, 130 and 188, y 192..213;
// the "+" box of a row spans x 233..241.
TEST(RuntimeMenuSoft, PointerPressAndReleaseOnOneZone) {
  Menu m;
  auto at = [&](int x, int y, int phase) { return ovrane_runtime_ui_handle_pointer(m.ui, 256, 224, x, y, phase); };
  EXPECT_EQ(at(50, 50, 1), 0) << "closed";
  ovrane_runtime_ui_open(m.ui);
  // Press on Audio, release on Display: nothing.
  at(50, 44 + 15 + 5, 1);
  at(50, 44 + 5, 0);
  EXPECT_EQ(ViewLabels(m.ui, false), "Display|Audio|System");
  // A cancel clears the press.
  at(50, 44 + 15 + 5, 1);
  at(50, 44 + 15 + 5, -1);
  at(50, 44 + 15 + 5, 0);
  EXPECT_EQ(ViewLabels(m.ui, false), "Display|Audio|System");
  // Press and release on one row opens the page.
  EXPECT_EQ(at(50, 44 + 15 + 5, 1), 1);
  EXPECT_EQ(at(50, 44 + 15 + 6, 0), 1);
  EXPECT_EQ(ViewLabels(m.ui), "Volume");
  m.host.take_log();
  at(237, 51, 1);
  at(237, 51, 0);
  EXPECT_EQ(m.host.take_log(), "set audio.volume=80; changed") << "the + box steps up";
  // A row body on a range only selects; the footer's Back leaves the page.
  at(100, 51, 1);
  at(100, 51, 0);
  EXPECT_EQ(m.host.take_log(), "");
  at(20, 200, 1);
  at(20, 200, 0);
  EXPECT_EQ(ViewLabels(m.ui, false), "Display|Audio|System");
  // Display: the folder row enters, a toggle row flips.
  ovrane_runtime_ui_enter_section(m.ui, 0);
  at(50, 44 + 30 + 5, 1);
  at(50, 44 + 30 + 5, 0);
  EXPECT_EQ(ViewLabels(m.ui), "CRT mask");
  at(50, 49, 1);
  at(50, 49, 0);
  EXPECT_EQ(m.host.take_log(), "set display.crt=1; changed");
  // Close.
  at(200, 200, 1);
  at(200, 200, 0);
  EXPECT_FALSE(ovrane_runtime_ui_is_open(m.ui));
}

TEST(RuntimeMenuSoft, PointerPressOnDisabledRowWithSkipFlag) {
  Menu m(0, kOvraneRuntimeUiRowSkipDisabled);
  m.host.disabled.insert("display.crt");
  ovrane_runtime_ui_open_section(m.ui, "Display");
  ovrane_runtime_ui_enter_folder(m.ui, 2);
  m.host.take_log();
  ovrane_runtime_ui_handle_pointer(m.ui, 256, 224, 50, 49, 1);
  ovrane_runtime_ui_handle_pointer(m.ui, 256, 224, 50, 49, 0);
  EXPECT_EQ(m.host.take_log(), "");
  // Fullscreen reads Borderless, so the window-scale row is disabled too;
  // without the skip flag its press selects it, still changing nothing.
  Menu n;
  ovrane_runtime_ui_open_section(n.ui, "Display");
  ovrane_runtime_ui_handle_pointer(n.ui, 256, 224, 237, 44 + 15 + 7, 1);
  ovrane_runtime_ui_handle_pointer(n.ui, 256, 224, 237, 44 + 15 + 7, 0);
  EXPECT_EQ(ovrane_runtime_ui_view_selected_row(n.ui), 1);
  EXPECT_EQ(n.host.values["display.window_scale"], 3);
}
