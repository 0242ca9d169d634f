// Runtime menu model: pages and folders from paths, the enabled rule,
// navigation, value changes, confirmation, text editing and the pointer.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "features/runtime_menu.h"
#include "features/runtime_menu_local.h"
#include "runtime_menu_fixture.h"

using namespace rtmenu_test;

namespace {

// Items keep pointers into arrays like this one, so the labels are declared at file scope and
// outlive every model the tests build from them.
const char *const kThree[] = {"Low", "Mid", "High"};
// The values differ from the option indices 0 to 2, so a test can tell a stored option value from
// a stored index: moving right from "Mid" must store 30, not 2.
const int32_t kThreeValues[] = {10, 20, 30};

// Builds a choice row with range 0 to n - 1. The label and value arrays are pointed to, not
// copied, so they must outlive the item. Without values the stored number is the option index;
// with values it is the entry at that index, so index 2 of kThreeValues stores 30.
OvraneRuntimeUiItem Choice(const char *id, const char *path, const char *const *labels, uint64_t n,
                           const int32_t *values = nullptr) {
  OvraneRuntimeUiItem it = Item(id, path, kOvraneRuntimeUiChoice, 0, int32_t(n) - 1);
  it.options = labels;
  it.option_count = n;
  it.option_values = values;
  return it;
}

}  // namespace

// Each descriptor below lacks one thing while the rest stays usable, so a null result can be
// traced to that one field. The calls on a null model that carry no expectation pass by returning
// without a crash.
TEST(RuntimeMenuModel, CreateRefusesMissingDescriptorItemsOrCount) {
  Host h;
  OvraneRuntimeUiItem items[] = {Item("a", "P", kOvraneRuntimeUiToggle)};
  EXPECT_EQ(ovrane_runtime_ui_create(nullptr), nullptr);
  // A count of 1 with no table behind it: the count alone must not make the model read items.
  OvraneRuntimeUiDesc d = h.desc(nullptr, 1);
  EXPECT_EQ(ovrane_runtime_ui_create(&d), nullptr);
  d = h.desc(items, 0);
  EXPECT_EQ(ovrane_runtime_ui_create(&d), nullptr);
  // Every operation takes a null model.
  EXPECT_EQ(ovrane_runtime_ui_handle_input(nullptr, 0, 1, 0), 0);
  EXPECT_EQ(ovrane_runtime_ui_handle_pointer(nullptr, 256, 224, 1, 1, 1), 0);
  EXPECT_EQ(ovrane_runtime_ui_view_row_count(nullptr), 0);
  EXPECT_EQ(ovrane_runtime_ui_confirm(nullptr, items, nullptr), 0);
  ovrane_runtime_ui_render_argb8888(nullptr, nullptr, 1, 1, 4);
  ovrane_runtime_ui_destroy(nullptr);
}

// The table mixes valid and malformed paths on purpose. A leading slash, a doubled slash and a
// trailing slash each drop their item, so "Audio/" must not create an Audio page. Items without a
// path and items with an empty one share the Settings page, which comes last here because its
// first item does.
TEST(RuntimeMenuModel, PathsGivePagesAndFoldersInTableOrder) {
  Host h;
  OvraneRuntimeUiItem items[] = {
      Item("v1", "Video", kOvraneRuntimeUiToggle),
      Item("bad1", "/Video", kOvraneRuntimeUiToggle),
      Item("a1", "Video/Advanced", kOvraneRuntimeUiToggle),
      Item("v2", "Video", kOvraneRuntimeUiToggle),
      Item("hdr", "Video/Advanced/HDR", kOvraneRuntimeUiToggle),
      Item("bad2", "Video//Advanced", kOvraneRuntimeUiToggle),
      Item("a2", "Video/Advanced", kOvraneRuntimeUiToggle),
      Item("bad3", "Audio/", kOvraneRuntimeUiToggle),
      Item("loose", nullptr, kOvraneRuntimeUiToggle),
      Item("empty", "", kOvraneRuntimeUiToggle),
  };
  OvraneRuntimeUiDesc d = h.desc(items, std::size(items));
  UiPtr p(ovrane_runtime_ui_create(&d));
  ASSERT_NE(p.ui, nullptr);
  EXPECT_EQ(ViewLabels(p.ui, false), "Video|Settings") << "invalid paths make no page";
  ovrane_runtime_ui_enter_section(p.ui, 0);
  EXPECT_EQ(ViewLabels(p.ui), "v1|Advanced/|v2") << "the folder stands where its first item stands";
  EXPECT_EQ(ovrane_runtime_ui_section_item_count(p.ui, 0), 2);
  // Section items count the page's own items and pass over folders and dropped rows, so index 1 is
  // v2, the fourth table entry. Page entries below do count folders: the same item is entry 2
  // there, after v1 and Advanced.
  EXPECT_EQ(ovrane_runtime_ui_section_item(p.ui, 0, 1), &items[3]);
  EXPECT_EQ(ovrane_runtime_ui_section_item(p.ui, 0, 2), nullptr);
  // Eight bytes hold seven letters and the terminator, one letter too few for "Advanced".
  char name[8];
  EXPECT_EQ(ovrane_runtime_ui_page_entry(p.ui, 1, name, sizeof name), nullptr);
  EXPECT_STREQ(name, "Advance") << "a folder name is cut at the buffer";
  EXPECT_EQ(ovrane_runtime_ui_page_entry(p.ui, 2, name, sizeof name), &items[3]);

  // Row 1 is the folder both times: a1 stands before HDR in the first folder, just as v1 stands
  // before Advanced on the page.
  ASSERT_EQ(ovrane_runtime_ui_enter_folder(p.ui, 1), 1);
  EXPECT_EQ(ViewLabels(p.ui), "a1|HDR/|a2");
  ASSERT_EQ(ovrane_runtime_ui_enter_folder(p.ui, 1), 1);
  EXPECT_EQ(ViewLabels(p.ui), "hdr");
  char title[64];
  ovrane_runtime_ui_page_title(p.ui, title, sizeof title);
  EXPECT_STREQ(title, "Video > Advanced > HDR");
  // Room for 13 characters and the terminator: "Video" takes 5, " > " takes 3 and "Advan" the last
  // 5, so the title is cut inside the second name and HDR is not begun.
  char small[14];
  ovrane_runtime_ui_page_title(p.ui, small, sizeof small);
  EXPECT_STREQ(small, "Video > Advan") << "cut at the buffer, then no further folder once under five bytes remain";
  EXPECT_EQ(ovrane_runtime_ui_enter_folder(p.ui, 0), 0) << "an item row is no folder";

  ovrane_runtime_ui_enter_section(p.ui, 1);
  EXPECT_EQ(ViewLabels(p.ui), "loose|empty");
  EXPECT_EQ(ovrane_runtime_ui_section_item_count(p.ui, 1), 2);
}

// A page name of 500 characters must still match in full when the rows of the page and of its
// folder are gathered; a comparison through a short buffer would lose them.
TEST(RuntimeMenuModel, LongPageNamesKeepTheirRows) {
  Host h;
  std::string page(500, 'p');
  // Both strings stay alive for the whole test because the items point into their characters.
  std::string inner = page + "/Folder";
  OvraneRuntimeUiItem items[] = {Item("a", page.c_str(), kOvraneRuntimeUiToggle),
                                 Item("b", inner.c_str(), kOvraneRuntimeUiToggle)};
  OvraneRuntimeUiDesc d = h.desc(items, 2);
  UiPtr p(ovrane_runtime_ui_create(&d));
  ovrane_runtime_ui_enter_section(p.ui, 0);
  EXPECT_EQ(ViewLabels(p.ui), "a|Folder/");
  ASSERT_EQ(ovrane_runtime_ui_enter_folder(p.ui, 1), 1);
  EXPECT_EQ(ViewLabels(p.ui), "b");
}

// Runs one key press per case against a fresh host and model, so no case sees another's value. The
// value and the host's log are both checked, since an unchanged value alone can't show whether a
// needless write took place.
TEST(RuntimeMenuModel, AdjustingChangesValuesThroughTheHost) {
  // Two labels, but the case using them passes a count of 1. The count decides, so the choice
  // wraps from 0 back to 0 and nothing is stored.
  const char *const two[] = {"A", "B"};
  // Some cases traced: a range at 80 with step 30 would reach 110 and is clamped to 100. A choice
  // holding 20 is at index 1, so right moves to index 2 and stores 30. A choice holding 99 matches
  // no option, counts as index 0, and right stores 20. A toggle holding 3 counts as on and flips
  // to 0.
  struct Case {
    const char *what;
    OvraneRuntimeUiItem item;
    int32_t start;
    int direction, repeat;
    int32_t want;
    // False means the host must receive neither a set nor a changed call, which is how a range
    // already at its maximum differs from one that rewrites the same value.
    bool stored;
  } cases[] = {
      {"range at max stays", Item("r", "P", kOvraneRuntimeUiRange, 1, 8), 8, 1, 0, 8, false},
      {"range steps down", Item("r", "P", kOvraneRuntimeUiRange, 1, 8), 8, -1, 0, 7, true},
      {"range step clamps", Item("r", "P", kOvraneRuntimeUiRange, 0, 100, 30), 80, 1, 1, 100, true},
      {"range step 0 counts as 1", Item("r", "P", kOvraneRuntimeUiRange, 0, 9, 0), 4, -1, 0, 3, true},
      {"choice wraps to first", Choice("c", "P", kThree, 3), 2, 1, 0, 0, true},
      {"choice wraps to last", Choice("c", "P", kThree, 3), 0, -1, 0, 2, true},
      {"choice by option values", Choice("c", "P", kThree, 3, kThreeValues), 20, 1, 0, 30, true},
      {"unknown value starts at 0", Choice("c", "P", kThree, 3, kThreeValues), 99, 1, 0, 20, true},
      {"choice without labels uses min..max", Item("c", "P", kOvraneRuntimeUiChoice, 5, 7), 7, 1, 0, 5, true},
      {"one label cannot move", Choice("c", "P", two, 1), 0, 1, 0, 0, false},
      {"toggle flips", Item("t", "P", kOvraneRuntimeUiToggle), 3, -1, 0, 0, true},
      {"toggle ignores repeat", Item("t", "P", kOvraneRuntimeUiToggle), 0, 1, 1, 0, false},
  };
  for (const Case &c : cases) {
    Host h;
    OvraneRuntimeUiItem items[] = {c.item};
    h.values[c.item.id] = c.start;
    OvraneRuntimeUiDesc d = h.desc(items, 1);
    UiPtr p(ovrane_runtime_ui_create(&d));
    ovrane_runtime_ui_open_section(p.ui, "P");
    // Opening logs "open 1"; emptying the log here leaves just the effect of the key press to
    // compare.
    h.take_log();
    ovrane_runtime_ui_handle_input(p.ui, c.direction < 0 ? kOvraneRuntimeUiLeft : kOvraneRuntimeUiRight, 1, c.repeat);
    EXPECT_EQ(h.values[c.item.id], c.want) << c.what;
    std::string want_log = c.stored ? "set " + std::string(c.item.id) + "=" + std::to_string(c.want) + "; changed" : "";
    EXPECT_EQ(h.take_log(), want_log) << c.what;
  }
}

// Covers two ways a change can fail: the host refuses the write for "r", and "gone" has no value
// to read. Neither may log a change or report success in the status.
TEST(RuntimeMenuModel, RefusedOrUnreadableValuesLeaveTheStatus) {
  Host h;
  OvraneRuntimeUiItem items[] = {Item("r", "P", kOvraneRuntimeUiRange, 0, 9), Item("gone", "P", kOvraneRuntimeUiRange, 0, 9)};
  h.values["r"] = 1;
  h.refuse.insert("r");
  OvraneRuntimeUiDesc d = h.desc(items, 2);
  UiPtr p(ovrane_runtime_ui_create(&d));
  ovrane_runtime_ui_open_section(p.ui, "P");
  // A marker text: a change wrongly taken as successful would replace it with "Saved".
  ovrane_runtime_ui_set_status(p.ui, "keep");
  h.take_log();
  Press(p.ui, kOvraneRuntimeUiRight);
  Press(p.ui, kOvraneRuntimeUiDown);
  Press(p.ui, kOvraneRuntimeUiRight);  // no value to read
  EXPECT_EQ(h.take_log(), "");
  EXPECT_STREQ(p.ui->status, "keep");
  // The same row and key now succeed, which shows that the refusal, and not the row, held the
  // value back.
  h.refuse.clear();
  Press(p.ui, kOvraneRuntimeUiUp);
  Press(p.ui, kOvraneRuntimeUiRight);
  EXPECT_STREQ(p.ui->status, "Saved");
  // No frame has been rendered since the change, so the counter still holds its full starting
  // value.
  EXPECT_EQ(p.ui->status_frames, 90);
}

// Checks the text drawn beside each kind of row. A choice with values looks up the label by value,
// so 30 gives "High" while 31 matches nothing and gives "?". A choice without labels shows its
// number, and "dead", which has no stored value, shows "?" as well.
TEST(RuntimeMenuModel, ViewRowValueTexts) {
  Host h;
  OvraneRuntimeUiItem items[] = {
      Item("t", "P", kOvraneRuntimeUiToggle),         Choice("c", "P", kThree, 3, kThreeValues),
      Choice("cx", "P", kThree, 3, kThreeValues),     Item("r", "P", kOvraneRuntimeUiRange, -5, 5),
      Item("n", "P", kOvraneRuntimeUiChoice, 1, 4),   Item("act", "P", kOvraneRuntimeUiAction),
      Item("txt", "P", kOvraneRuntimeUiText),         Item("dead", "P", kOvraneRuntimeUiRange),
  };
  items[0].label = nullptr;  // a sloppy table draws an empty label
  h.values = {{"t", 1}, {"c", 30}, {"cx", 31}, {"r", -3}, {"n", 2}};
  h.texts["txt"] = "hello";
  OvraneRuntimeUiDesc d = h.desc(items, std::size(items));
  UiPtr p(ovrane_runtime_ui_create(&d));
  ovrane_runtime_ui_enter_section(p.ui, 0);
  const char *want[][2] = {{"", "On"}, {"c", "High"}, {"cx", "?"}, {"r", "-3"}, {"n", "2"}, {"act", ">"}, {"txt", "hello"}, {"dead", "?"}};
  for (int r = 0; r < int(std::size(want)); r++) {
    OvraneRuntimeUiRow row;
    ASSERT_EQ(ovrane_runtime_ui_view_row(p.ui, r, &row), 1);
    EXPECT_STREQ(row.label, want[r][0]);
    EXPECT_STREQ(row.value, want[r][1]) << r;
    EXPECT_EQ(row.enabled, 1);
  }
  OvraneRuntimeUiRow row;
  // The eight rows are numbered 0 to 7, so 8 is the first index past the end.
  EXPECT_EQ(ovrane_runtime_ui_view_row(p.ui, 8, &row), 0);
}

// The rule ties two items together by their ids: a nonzero fullscreen value disables the window
// scale, whatever the host's own enabled answer would be for it. Other rows follow the host.
TEST(RuntimeMenuModel, FullscreenOnDisablesWindowScale) {
  Host h;
  OvraneRuntimeUiItem items[] = {Item("display.window_scale", "Display", kOvraneRuntimeUiRange, 1, 8),
                                 Item("display.fullscreen", "Display", kOvraneRuntimeUiChoice, 0, 2),
                                 Item("other", "Display", kOvraneRuntimeUiToggle)};
  h.values = {{"display.window_scale", 2}, {"display.fullscreen", 0}, {"other", 0}};
  OvraneRuntimeUiDesc d = h.desc(items, 3);
  UiPtr p(ovrane_runtime_ui_create(&d));
  EXPECT_EQ(ovrane_runtime_ui_item_enabled(p.ui, &items[0]), 1);
  h.values["display.fullscreen"] = 2;
  EXPECT_EQ(ovrane_runtime_ui_item_enabled(p.ui, &items[0]), 0);
  EXPECT_EQ(ovrane_runtime_ui_item_enabled(p.ui, &items[2]), 1);
  ovrane_runtime_ui_open_section(p.ui, "Display");
  h.take_log();
  // The window scale is the selected first row and holds 2 in a range of 1 to 8, so the press
  // would store 3 if the row were enabled.
  Press(p.ui, kOvraneRuntimeUiRight);
  EXPECT_EQ(h.take_log(), "") << "a disabled row does not change";
  h.disabled.insert("other");
  EXPECT_EQ(ovrane_runtime_ui_item_enabled(p.ui, &items[2]), 0) << "is_enabled decides for the rest";
}

// Walks one model through its whole life. The host hears of opening and closing alone: moving
// between pages and folders adds nothing to the log, so each check below finds a single entry.
TEST(RuntimeMenuModel, OpeningClosingAndBack) {
  Host h;
  OvraneRuntimeUiItem items[] = {Item("a", "A", kOvraneRuntimeUiToggle), Item("f", "A/F", kOvraneRuntimeUiToggle),
                                 Item("g", "A/F", kOvraneRuntimeUiToggle), Item("b", "B", kOvraneRuntimeUiToggle)};
  OvraneRuntimeUiDesc d = h.desc(items, 4);
  UiPtr p(ovrane_runtime_ui_create(&d));
  EXPECT_EQ(ovrane_runtime_ui_handle_input(p.ui, kOvraneRuntimeUiAccept, 1, 0), 0) << "closed: only close opens";
  EXPECT_EQ(ovrane_runtime_ui_handle_input(p.ui, kOvraneRuntimeUiClose, 1, 1), 0) << "not on repeat";
  EXPECT_EQ(ovrane_runtime_ui_handle_input(p.ui, kOvraneRuntimeUiClose, 0, 0), 0) << "not on release";
  EXPECT_EQ(Press(p.ui, kOvraneRuntimeUiClose), 1);
  EXPECT_EQ(h.take_log(), "open 1");
  EXPECT_EQ(ovrane_runtime_ui_handle_input(p.ui, kOvraneRuntimeUiDown, 0, 0), 1) << "a release is consumed";
  EXPECT_EQ(ovrane_runtime_ui_view_selected_row(p.ui), 0);
  Press(p.ui, kOvraneRuntimeUiUp);
  EXPECT_EQ(ovrane_runtime_ui_view_selected_row(p.ui), 1) << "the page list wraps";
  // Wraps from the last page back to the first, so that Accept enters A and not B.
  Press(p.ui, kOvraneRuntimeUiDown);
  Press(p.ui, kOvraneRuntimeUiAccept);
  EXPECT_EQ(ViewLabels(p.ui), "a|F/");
  Press(p.ui, kOvraneRuntimeUiDown);
  Press(p.ui, kOvraneRuntimeUiAccept);
  EXPECT_EQ(ViewLabels(p.ui), "f|g");
  Press(p.ui, kOvraneRuntimeUiDown);
  Press(p.ui, kOvraneRuntimeUiBack);
  EXPECT_EQ(ViewLabels(p.ui), "a|F/");
  EXPECT_EQ(ovrane_runtime_ui_view_selected_row(p.ui), 1) << "back restores the folder's row";
  Press(p.ui, kOvraneRuntimeUiBack);
  EXPECT_EQ(ViewLabels(p.ui, false), "A|B");
  Press(p.ui, kOvraneRuntimeUiBack);
  EXPECT_FALSE(ovrane_runtime_ui_is_open(p.ui));
  EXPECT_EQ(h.take_log(), "open 0");
  EXPECT_EQ(ovrane_runtime_ui_open_section(p.ui, "B"), 1);
  EXPECT_EQ(ViewLabels(p.ui), "b");
  // An unknown page name is refused while the menu is open on B. The log checked next still holds
  // one "open 1", from the successful call.
  EXPECT_EQ(ovrane_runtime_ui_open_section(p.ui, "Nope"), 0);
  EXPECT_EQ(h.take_log(), "open 1");
  // Destroying an open menu tells the host it closed.
  ovrane_runtime_ui_destroy(p.ui);
  // The model is already destroyed, so the holder must not keep a pointer to it.
  p.ui = nullptr;
  EXPECT_EQ(h.take_log(), "open 0");
}

// With the skip flag set, movement and the first-row choice look for the next enabled row,
// wrapping at the ends. When the search finds none, the selection stays where it was, even on a
// disabled row.
TEST(RuntimeMenuModel, UpAndDownWrapAndSkipDisabledRows) {
  Host h;
  OvraneRuntimeUiItem items[] = {Item("a", "P", kOvraneRuntimeUiToggle), Item("b", "P", kOvraneRuntimeUiToggle),
                                 Item("c", "P", kOvraneRuntimeUiToggle)};
  OvraneRuntimeUiDesc d = h.desc(items, 3);
  // The flag is part of the descriptor, so it has to be set before the model is created from it.
  d.row_flags = kOvraneRuntimeUiRowSkipDisabled;
  UiPtr p(ovrane_runtime_ui_create(&d));
  ovrane_runtime_ui_open_section(p.ui, "P");
  Press(p.ui, kOvraneRuntimeUiUp);
  EXPECT_EQ(ovrane_runtime_ui_view_selected_row(p.ui), 2) << "up on row 0 selects the last row";
  h.disabled = {"a"};
  // From row 2, down wraps to row 0, finds it disabled and goes on to row 1.
  Press(p.ui, kOvraneRuntimeUiDown);
  EXPECT_EQ(ovrane_runtime_ui_view_selected_row(p.ui), 1) << "a is passed over";
  ovrane_runtime_ui_enter_section(p.ui, 0);
  EXPECT_EQ(ovrane_runtime_ui_view_selected_row(p.ui), 1) << "the first-row choice skips too";
  h.disabled = {"a", "b", "c"};
  Press(p.ui, kOvraneRuntimeUiUp);
  EXPECT_EQ(ovrane_runtime_ui_view_selected_row(p.ui), 1);
  Press(p.ui, kOvraneRuntimeUiDown);
  EXPECT_EQ(ovrane_runtime_ui_view_selected_row(p.ui), 1) << "nothing moves when every row is disabled";
}

// A first request returns 0 and leaves the item pending; a second for the same item returns 1 and
// clears it. One pending item is held at a time, and it lapses through another item's request, a
// new status or 180 rendered frames. Each step below relies on what the previous request left
// pending.
TEST(RuntimeMenuModel, ConfirmNeedsASecondRequestWhileThePromptShows) {
  Host h;
  OvraneRuntimeUiItem items[] = {Item("quit", "P", kOvraneRuntimeUiAction), Item("quit", "Q", kOvraneRuntimeUiAction),
                                 Item("other", "P", kOvraneRuntimeUiAction)};
  OvraneRuntimeUiDesc d = h.desc(items, 3);
  UiPtr p(ovrane_runtime_ui_create(&d));
  EXPECT_EQ(ovrane_runtime_ui_confirm(p.ui, &items[0], nullptr), 0);
  EXPECT_EQ(ovrane_runtime_ui_confirm(p.ui, &items[1], nullptr), 1) << "the same id counts as the same item";
  EXPECT_EQ(ovrane_runtime_ui_confirm(p.ui, &items[0], "x"), 0) << "a confirmed request starts over";
  EXPECT_EQ(ovrane_runtime_ui_confirm(p.ui, &items[2], "x"), 0) << "another item replaces the pending one";
  // Replaces "other" as the pending item, so this request is the one whose prompt runs out in the
  // frames rendered next.
  EXPECT_EQ(ovrane_runtime_ui_confirm(p.ui, &items[0], "x"), 0);
  ovrane_runtime_ui_open(p.ui);
  RenderFrames(p.ui, 180);
  EXPECT_EQ(ovrane_runtime_ui_confirm(p.ui, &items[0], "x"), 0) << "the prompt ran out after 180 rendered frames";
  // The request just above started a new prompt, so one frame of its 180 is left and the next
  // request still confirms.
  RenderFrames(p.ui, 179);
  EXPECT_EQ(ovrane_runtime_ui_confirm(p.ui, &items[0], "x"), 1);
  // The earlier request was confirmed and cleared, so this one starts a new prompt for the status
  // to drop. Its result is not checked.
  ovrane_runtime_ui_confirm(p.ui, &items[0], "x");
  ovrane_runtime_ui_set_status(p.ui, "other news");
  EXPECT_EQ(ovrane_runtime_ui_confirm(p.ui, &items[0], "x"), 0) << "a status drops the pending confirmation";
}

// Editing starts on a fresh Accept, not on a repeated one, and ends when the menu closes.
// Committing goes through the host, which may refuse it; the return value then is 0 and no change
// is logged.
TEST(RuntimeMenuModel, TextItemsEditAndCommit) {
  Host h;
  OvraneRuntimeUiItem items[] = {Item("name", "P", kOvraneRuntimeUiText), Item("gone", "P", kOvraneRuntimeUiText)};
  h.texts["name"] = "Mario";
  OvraneRuntimeUiDesc d = h.desc(items, 2);
  UiPtr p(ovrane_runtime_ui_create(&d));
  ovrane_runtime_ui_open_section(p.ui, "P");
  EXPECT_EQ(ovrane_runtime_ui_wants_text_input(p.ui), 0);
  ovrane_runtime_ui_handle_input(p.ui, kOvraneRuntimeUiAccept, 1, 1);
  EXPECT_EQ(ovrane_runtime_ui_wants_text_input(p.ui), 0) << "not on repeat";
  Press(p.ui, kOvraneRuntimeUiAccept);
  EXPECT_EQ(ovrane_runtime_ui_wants_text_input(p.ui), 1);
  h.take_log();
  EXPECT_EQ(ovrane_runtime_ui_commit_text(p.ui, &items[0], "Luigi"), 1);
  EXPECT_EQ(h.take_log(), "text name=Luigi; changed");
  // Four bytes hold three letters and the terminator, so "Luigi" comes back as "Lui" and the call
  // still reports success.
  char buf[4];
  EXPECT_EQ(ovrane_runtime_ui_current_text(p.ui, &items[0], buf, sizeof buf), 1);
  EXPECT_STREQ(buf, "Lui");
  EXPECT_EQ(ovrane_runtime_ui_current_text(p.ui, &items[1], buf, sizeof buf), 0);
  // The buffer held "Lui" from the call before, so a failed read must empty it rather than leave
  // old text behind.
  EXPECT_STREQ(buf, "");
  h.refuse.insert("name");
  EXPECT_EQ(ovrane_runtime_ui_commit_text(p.ui, &items[0], "Wario"), 0);
  EXPECT_EQ(h.take_log(), "");
  Press(p.ui, kOvraneRuntimeUiClose);
  EXPECT_EQ(ovrane_runtime_ui_wants_text_input(p.ui), 0) << "closing ends editing";
}

// Two separate limits stop a folder from being entered: eight levels of nesting, and 191
// characters for the folder path below the page name, slashes included. A refused entry returns 0
// and leaves the current page as it was.
TEST(RuntimeMenuModel, FolderDepthAndLengthLimits) {
  // Nine nested folders: the ninth cannot be entered.
  Host h;
  OvraneRuntimeUiItem deep[] = {Item("leaf", "P/a/b/c/d/e/f/g/h/i", kOvraneRuntimeUiToggle)};
  OvraneRuntimeUiDesc d = h.desc(deep, 1);
  UiPtr p(ovrane_runtime_ui_create(&d));
  ovrane_runtime_ui_enter_section(p.ui, 0);
  // Enters a to h. The folder i is still listed as a row at the eighth level but would be the
  // ninth.
  for (int level = 0; level < 8; level++) ASSERT_EQ(ovrane_runtime_ui_enter_folder(p.ui, 0), 1) << level;
  EXPECT_EQ(ViewLabels(p.ui), "i/");
  EXPECT_EQ(ovrane_runtime_ui_enter_folder(p.ui, 0), 0);
  for (int level = 0; level < 8; level++) EXPECT_EQ(ovrane_runtime_ui_leave_folder(p.ui), 1);
  // After eight steps back the model stands on the page itself, where there is no folder left to
  // leave.
  EXPECT_EQ(ovrane_runtime_ui_leave_folder(p.ui), 0);

  // A folder path of 191 characters is fine; one of 192 is refused.
  std::string ok_path = "P/" + std::string(191, 'x');
  // Each folder name is short enough alone; together with the slash they make 192 characters, so
  // the first can be entered and the second cannot.
  std::string long_path = "P/" + std::string(100, 'y') + "/" + std::string(91, 'z');
  OvraneRuntimeUiItem wide[] = {Item("ok", ok_path.c_str(), kOvraneRuntimeUiToggle),
                                Item("long", long_path.c_str(), kOvraneRuntimeUiToggle)};
  Host h2;
  OvraneRuntimeUiDesc d2 = h2.desc(wide, 2);
  UiPtr q(ovrane_runtime_ui_create(&d2));
  ovrane_runtime_ui_enter_section(q.ui, 0);
  EXPECT_EQ(ovrane_runtime_ui_enter_folder(q.ui, 0), 1);
  ovrane_runtime_ui_leave_folder(q.ui);
  ASSERT_EQ(ovrane_runtime_ui_enter_folder(q.ui, 1), 1);
  EXPECT_EQ(ovrane_runtime_ui_enter_folder(q.ui, 0), 0) << "100 + 1 + 91 reaches 192";
  EXPECT_EQ(ViewLabels(q.ui), std::string(91, 'z') + "/");
}

// A toast shows when either its title or its body has text, and null counts the same as empty.
// Backdrop values are held within 0 to 1.
TEST(RuntimeMenuModel, BackdropAndToast) {
  Host h;
  OvraneRuntimeUiItem items[] = {Item("a", "P", kOvraneRuntimeUiToggle)};
  OvraneRuntimeUiDesc d = h.desc(items, 1);
  UiPtr p(ovrane_runtime_ui_create(&d));
  EXPECT_EQ(ovrane_runtime_ui_toast_visible(p.ui), 0);
  ovrane_runtime_ui_set_toast(p.ui, nullptr, "body");
  EXPECT_EQ(ovrane_runtime_ui_toast_visible(p.ui), 1);
  ovrane_runtime_ui_set_toast(p.ui, "", nullptr);
  EXPECT_EQ(ovrane_runtime_ui_toast_visible(p.ui), 0);
  EXPECT_FLOAT_EQ(p.ui->dimming, 0.5882353f);
  EXPECT_FLOAT_EQ(p.ui->opacity, 1.0f);
  // NaN is among the inputs because every ordered comparison with it is false, so a clamp written
  // as two plain comparisons could let it through; it has to end as 0.
  struct {
    float in, want;
  } cases[] = {{-0.5f, 0}, {0.25f, 0.25f}, {3, 1}, {NAN, 0}};
  for (auto c : cases) {
    ovrane_runtime_ui_set_backdrop(p.ui, c.in, c.in);
    // Exact comparison is right here: 0, 0.25 and 1 are all represented exactly in a float.
    EXPECT_EQ(p.ui->dimming, c.want) << c.in;
    EXPECT_EQ(p.ui->opacity, c.want) << c.in;
  }
}
