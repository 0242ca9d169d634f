// Standard runtime settings pages: items by feature bit in table order,
// their ranges and labels, the view-mode labels, the defaults, extra
// items, the confirmation table, and bits that name nothing.
#include <gtest/gtest.h>

#include <string>

#include "features/runtime_menu.h"
#include "features/runtime_menu_pages.h"
#include "runtime_menu_fixture.h"

using namespace rtmenu_test;

namespace {

// The returned descriptor keeps a pointer to h as its callback user, so h must outlive the menu
// made from it. The tests declare the Host before the UiPtr, and reverse destruction order then
// takes the menu down first.
OvraneRuntimeUiStandardDesc Standard(Host &h, uint64_t features) {
  OvraneRuntimeUiStandardDesc d{};
  OvraneRuntimeUiItem dummy{};
  d.base = h.desc(&dummy, 0);
  // Clearing the pointer also matters because dummy is a local: its address would dangle once this
  // function returns.
  d.base.items = nullptr;  // ignored: the standard table replaces it
  d.features = features;
  return d;
}

// Searches one page and leaves the menu open on it, which later key presses in a test may rely on.
// Gives null both for a page that can't be opened and for an id that isn't there.
const OvraneRuntimeUiItem *Find(OvraneRuntimeUi *ui, const char *page, const char *id) {
  if (!ovrane_runtime_ui_open_section(ui, page)) return nullptr;
  int n = ovrane_runtime_ui_page_entry_count(ui);
  for (int r = 0; r < n; r++) {
    const OvraneRuntimeUiItem *it = ovrane_runtime_ui_page_entry(ui, r, nullptr, 0);
    if (it && std::string(it->id) == id) return it;
  }
  return nullptr;
}

}  // namespace

TEST(RuntimeMenuPages, EveryFeatureInTableOrder) {
  Host h;
  // Sets bits 0 to 21, the whole range of defined features.
  OvraneRuntimeUiStandardDesc d = Standard(h, (1ull << 22) - 1);
  UiPtr p(ovrane_runtime_ui_create_standard(&d));
  ASSERT_NE(p.ui, nullptr);
  ovrane_runtime_ui_open(p.ui);
  EXPECT_EQ(ViewLabels(p.ui, false), "Display|Graphics|Audio|System");
  const char *want[] = {
      "Fullscreen|Window scale|View mode|Edge HUD|Game dimming|Menu opacity",
      "Integer scaling|Linear filter|Texture filtering|FMV filtering|Resolution scale|Color correction|LCD ghosting",
      "Audio|Volume",
      "Resume game|State slot|Save state|Load state|Pause in menu|Reset game|Return to launcher|Quit game"};
  for (int page = 0; page < 4; page++) {
    // Page indices follow the order of the page list checked above, so page 0 is Display and page
    // 3 is System. ViewLabels marks folder rows with a trailing slash here, so a match also shows
    // that no page holds a folder.
    ovrane_runtime_ui_enter_section(p.ui, page);
    EXPECT_EQ(ViewLabels(p.ui), want[page]) << page;
  }
  const OvraneRuntimeUiItem *fs = Find(p.ui, "Display", "display.fullscreen");
  ASSERT_NE(fs, nullptr);
  EXPECT_EQ(fs->kind, kOvraneRuntimeUiChoice);
  // Must stop the test on a mismatch, since options[1] is read next.
  ASSERT_EQ(fs->option_count, 3u);
  EXPECT_STREQ(fs->options[1], "Borderless");
  EXPECT_STREQ(fs->description, "Choose windowed or fullscreen output.");
  const OvraneRuntimeUiItem *fmv = Find(p.ui, "Graphics", "graphics.fmv_filter");
  ASSERT_NE(fmv, nullptr);
  EXPECT_EQ(fmv->option_count, 4u);
  EXPECT_STREQ(fmv->options[3], "Bicubic");
  const OvraneRuntimeUiItem *dim = Find(p.ui, "Display", "display.menu_dim");
  ASSERT_NE(dim, nullptr);
  EXPECT_EQ(dim->max, 100);
  EXPECT_EQ(dim->step, 10);
}

TEST(RuntimeMenuPages, AudioAloneAndItsRanges) {
  Host h;
  // Volume starts one step of 5 below its maximum: the first Right below gives 100 and the second
  // has to stay there, neither passing the limit nor wrapping to 0.
  h.values = {{"audio.enabled", 1}, {"audio.volume", 95}};
  OvraneRuntimeUiStandardDesc d = Standard(h, (1ull << 10) | (1ull << 11));
  UiPtr p(ovrane_runtime_ui_create_standard(&d));
  ASSERT_NE(p.ui, nullptr);
  ovrane_runtime_ui_open(p.ui);
  EXPECT_EQ(ViewLabels(p.ui, false), "Audio");
  Press(p.ui, kOvraneRuntimeUiAccept);
  OvraneRuntimeUiRow row;
  ovrane_runtime_ui_view_row(p.ui, 0, &row);
  EXPECT_STREQ(row.label, "Audio");
  EXPECT_STREQ(row.value, "On");
  ovrane_runtime_ui_view_row(p.ui, 1, &row);
  EXPECT_STREQ(row.label, "Volume");
  EXPECT_EQ(row.item->min, 0);
  EXPECT_EQ(row.item->max, 100);
  EXPECT_EQ(row.item->step, 5);
  // The page opens on row 0, so one Down reaches Volume before the value keys are sent.
  Press(p.ui, kOvraneRuntimeUiDown);
  Press(p.ui, kOvraneRuntimeUiRight);
  Press(p.ui, kOvraneRuntimeUiRight);
  EXPECT_EQ(h.values["audio.volume"], 100);
}

TEST(RuntimeMenuPages, HostMaximumsAndTheirDefaults) {
  // Zero and negative maximums fall back to 8, 8 and 10. Positive ones are taken as given, whether
  // below the default (1 stays 1) or above it (12 slots stay 12).
  struct Case {
    int32_t window_max, res_max, slots;
    int32_t want_window, want_res, want_slots;
  } cases[] = {{0, 0, 0, 8, 8, 10}, {-3, 1, -1, 8, 1, 10}, {4, 16, 12, 4, 16, 12}};
  for (const Case &c : cases) {
    Host h;
    OvraneRuntimeUiStandardDesc d = Standard(h, (1ull << 1) | (1ull << 7) | (1ull << 21));
    d.window_scale_max = c.window_max;
    d.resolution_scale_max = c.res_max;
    d.state_slot_count = c.slots;
    UiPtr p(ovrane_runtime_ui_create_standard(&d));
    // These pointers are kept while the later Find calls open other pages, so the test relies on
    // items staying in place when the page changes.
    const OvraneRuntimeUiItem *w = Find(p.ui, "Display", "display.window_scale");
    const OvraneRuntimeUiItem *r = Find(p.ui, "Graphics", "graphics.resolution_scale");
    const OvraneRuntimeUiItem *s = Find(p.ui, "System", "system.state_slot");
    ASSERT_TRUE(w && r && s);
    EXPECT_EQ(w->min, 1);
    EXPECT_EQ(w->max, c.want_window);
    EXPECT_EQ(r->max, c.want_res);
    EXPECT_EQ(s->min, 1);
    EXPECT_EQ(s->max, c.want_slots);
  }
}

TEST(RuntimeMenuPages, ViewModeLabelsByBits) {
  // The first mode is present even with no bits; 2 adds the second label, 4 the third, and 6 both.
  // Null labels get the built-in texts.
  struct Case {
    uint32_t modes;
    const char *native, *wide, *third;
    std::string want;
  } cases[] = {
      {0, nullptr, nullptr, nullptr, "Native"},
      {2, nullptr, nullptr, nullptr, "Native|16:9 fixed"},
      {4, nullptr, nullptr, nullptr, "Native|Adaptive"},
      {6, "Original", "Wide", "Stretch", "Original|Wide|Stretch"},
  };
  for (const Case &c : cases) {
    Host h;
    OvraneRuntimeUiStandardDesc d = Standard(h, 1ull << 2);
    d.view_modes = c.modes;
    d.native_label = c.native;
    d.widescreen_label = c.wide;
    d.third_label = c.third;
    UiPtr p(ovrane_runtime_ui_create_standard(&d));
    const OvraneRuntimeUiItem *v = Find(p.ui, "Display", "display.view_mode");
    ASSERT_NE(v, nullptr);
    std::string got;
    for (uint64_t k = 0; k < v->option_count; k++) got += (k ? "|" : "") + std::string(v->options[k]);
    EXPECT_EQ(got, c.want) << c.modes;
    // The third label alone still stores the third mode's value.
    if (c.modes == 4) {
      // Find left the Display page open with this item as its single row, so Right acts on it. The
      // list has two options, yet the step goes from 0 to 2: stored values are mode numbers, not
      // option positions.
      h.values["display.view_mode"] = 0;
      Press(p.ui, kOvraneRuntimeUiRight);
      EXPECT_EQ(h.values["display.view_mode"], 2);
    }
  }
}

TEST(RuntimeMenuPages, ConfirmationOnlyForLauncherAndQuit) {
  // With bits 17 and 18 the two actions need a second accept while the
  // prompt shows; a value change between drops the pending one.
  Host h;
  // The toggle needs a value here, because the host's get_value fails for an id it doesn't hold.
  h.values["system.pause_in_menu"] = 0;
  OvraneRuntimeUiStandardDesc d = Standard(h, (1ull << 15) | (1ull << 17) | (1ull << 20));
  UiPtr p(ovrane_runtime_ui_create_standard(&d));
  ovrane_runtime_ui_open_section(p.ui, "System");
  ASSERT_EQ(ViewLabels(p.ui), "Pause in menu|Reset game|Return to launcher");
  // Up from the first row wraps to the last, Return to launcher.
  Press(p.ui, kOvraneRuntimeUiUp);
  // Drops the entries logged while opening, so the next check sees just the effect of Accept.
  h.take_log();
  Press(p.ui, kOvraneRuntimeUiAccept);
  EXPECT_EQ(h.take_log(), "");
  // The prompt lasts 180 frames and each render uses up one, so after 179 it still shows and the
  // second accept counts.
  RenderFrames(p.ui, 179);
  Press(p.ui, kOvraneRuntimeUiAccept);
  EXPECT_EQ(h.take_log(), "run system.return_to_launcher");
  // The completed run used up the confirmation, so this accept starts a new one.
  Press(p.ui, kOvraneRuntimeUiAccept);
  // Down wraps from the last row to Pause in menu, and the Up after the toggle wraps back.
  Press(p.ui, kOvraneRuntimeUiDown);
  Press(p.ui, kOvraneRuntimeUiAccept);  // a toggle changes in between
  Press(p.ui, kOvraneRuntimeUiUp);
  h.take_log();
  Press(p.ui, kOvraneRuntimeUiAccept);
  EXPECT_EQ(h.take_log(), "") << "the change dropped the pending confirmation";
  // One frame more than before exhausts the prompt.
  RenderFrames(p.ui, 180);
  Press(p.ui, kOvraneRuntimeUiAccept);
  EXPECT_EQ(h.take_log(), "") << "the prompt ran out: this accept asks again";
  // Moves to Reset game while the launcher prompt is still showing; a single accept runs it.
  Press(p.ui, kOvraneRuntimeUiUp);
  Press(p.ui, kOvraneRuntimeUiAccept);
  EXPECT_EQ(h.take_log(), "run system.reset") << "reset needs no confirmation";

  // Without bits 17 and 18 no action asks.
  Host h2;
  OvraneRuntimeUiStandardDesc d2 = Standard(h2, (1ull << 12) | (1ull << 13));
  UiPtr q(ovrane_runtime_ui_create_standard(&d2));
  ovrane_runtime_ui_open_section(q.ui, "System");
  h2.take_log();
  Press(q.ui, kOvraneRuntimeUiAccept);
  Press(q.ui, kOvraneRuntimeUiDown);
  Press(q.ui, kOvraneRuntimeUiAccept);
  // No "open 0" appears between the two runs: activating an action leaves the menu open, even for
  // Resume game.
  EXPECT_EQ(h2.take_log(), "run system.resume; run system.save_state");
}

TEST(RuntimeMenuPages, ExtraItemsUndefinedBitsAndEmptyMasks) {
  Host h;
  OvraneRuntimeUiItem extra[] = {Item("host.turbo", "System", kOvraneRuntimeUiToggle),
                                 Item("host.cheats", "Cheats", kOvraneRuntimeUiAction)};
  // Bits 22 and 40 name nothing: they add no item.
  OvraneRuntimeUiStandardDesc d = Standard(h, (1ull << 12) | (1ull << 22) | (1ull << 40));
  // An extra item whose path names a standard page joins it after the standard rows; an unknown
  // path adds a page at the end.
  d.extra_items = extra;
  d.extra_item_count = 2;
  UiPtr p(ovrane_runtime_ui_create_standard(&d));
  ASSERT_NE(p.ui, nullptr);
  ovrane_runtime_ui_open(p.ui);
  EXPECT_EQ(ViewLabels(p.ui, false), "System|Cheats") << "no page \"Settings\" from empty items";
  ovrane_runtime_ui_enter_section(p.ui, 0);
  EXPECT_EQ(ViewLabels(p.ui), "Resume game|host.turbo");
  const OvraneRuntimeUiItem *turbo = ovrane_runtime_ui_page_entry(p.ui, 1, nullptr, 0);
  EXPECT_NE(turbo, &extra[0]) << "extra items are copied";

  Host h2;
  // With no defined bit and no extra items there is nothing to show, and creation returns null
  // instead of an empty menu.
  OvraneRuntimeUiStandardDesc none = Standard(h2, 1ull << 30);
  EXPECT_EQ(ovrane_runtime_ui_create_standard(&none), nullptr);
  EXPECT_EQ(ovrane_runtime_ui_create_standard(nullptr), nullptr);
}
