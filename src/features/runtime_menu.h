// Runtime settings menu: an in-game overlay menu a host can open over the
// running game.  The host supplies an item table (settings that are
// toggled, stepped, chosen or edited, and actions); the model derives pages
// (first path components) and folders (further components), keeps the
// navigation state, changes values only through the host's callbacks, and
// shows a status line and a toast.  A self-contained software renderer
// draws it into a 32-bit frame with a built-in 5 x 7 font.
//
// Every operation accepts a null model and then does nothing or returns 0.
// Main thread only.  Status countdowns advance only while a renderer draws.
#pragma once

#include <cstddef>
#include <cstdint>

enum OvraneRuntimeUiKind : int32_t {
  kOvraneRuntimeUiToggle = 0,
  kOvraneRuntimeUiRange = 1,
  kOvraneRuntimeUiChoice = 2,
  kOvraneRuntimeUiAction = 3,
  kOvraneRuntimeUiText = 4,
};

// One setting or action.  Texts are borrowed from the host.
struct OvraneRuntimeUiItem {
  const char *id;           // stable identifier, e.g. "display.fullscreen"
  const char *path;         // "Page" or "Page/Folder/..."; null or "" is the page "Settings"
  const char *label;        // row label (null draws as empty)
  const char *description;  // help line for the selected row, or null
  int32_t kind;             // OvraneRuntimeUiKind
  int32_t min;              // smallest value (range; choice without a value list)
  int32_t max;
  int32_t step;                  // range step; below 1 counts as 1
  const char *const *options;    // labels of a choice, or null (then min..max)
  uint64_t option_count;         // 0: max - min + 1 choices
  const int32_t *option_values;  // value of each label, or null (label k is min + k)
};
static_assert(sizeof(OvraneRuntimeUiItem) == 72, "item layout is shared with hosts");

// Callbacks get `user` first.  get_value returns 0 when the value is
// unavailable; set_value and set_text 0 when refused; activate non-zero
// when the action was done.
struct OvraneRuntimeUiDesc {
  const char *title;     // null: "Settings"
  const char *subtitle;  // right of the title while no folder is open
  const OvraneRuntimeUiItem *items;  // borrowed: must outlive the model
  uint64_t item_count;
  void *user;
  int (*get_value)(void *user, const OvraneRuntimeUiItem *item, int32_t *value);
  int (*set_value)(void *user, const OvraneRuntimeUiItem *item, int32_t value);
  int (*activate)(void *user, const OvraneRuntimeUiItem *item);
  int (*is_enabled)(void *user, const OvraneRuntimeUiItem *item);  // null: all enabled
  void (*changed)(void *user);                                       // after a stored value or text
  void (*open_changed)(void *user, int open);
  int (*get_text)(void *user, const OvraneRuntimeUiItem *item, char *buffer, size_t size);
  int (*set_text)(void *user, const OvraneRuntimeUiItem *item, const char *text);
  const char *theme_key;     // palette of the launcher themes
  const char *select_label;  // host's select button in the ImGui hint line; null: "Select"
  const char *back_label;    // null: "Back"
  uint32_t flags;            // kOvraneRuntimeUiFlagTallRows (software) / touch layout (ImGui)
  uint8_t row_flags;         // kOvraneRuntimeUiRowSkipDisabled
};

enum : uint32_t { kOvraneRuntimeUiFlagTallRows = 1u };
enum : uint8_t { kOvraneRuntimeUiRowSkipDisabled = 1u };

// Commands of ovrane_runtime_ui_handle_input.
enum OvraneRuntimeUiCommand : int {
  kOvraneRuntimeUiClose = 0,
  kOvraneRuntimeUiBack = 1,
  kOvraneRuntimeUiUp = 2,
  kOvraneRuntimeUiDown = 3,
  kOvraneRuntimeUiLeft = 4,
  kOvraneRuntimeUiRight = 5,
  kOvraneRuntimeUiAccept = 6,
};

// What a renderer shows for one row: a page on the page list, or an item
// or folder row inside a page (item null for pages and folders).
struct OvraneRuntimeUiRow {
  const OvraneRuntimeUiItem *item;
  char label[96];
  char value[96];
  int32_t enabled;
};

struct OvraneRuntimeUi;

// Null when the descriptor, its items or its count is missing, or memory
// runs out.  The descriptor is copied; its item table is not.
OvraneRuntimeUi *ovrane_runtime_ui_create(const OvraneRuntimeUiDesc *desc);
// Tells the host the menu closed (when open), then frees everything.
void ovrane_runtime_ui_destroy(OvraneRuntimeUi *ui);

int ovrane_runtime_ui_is_open(const OvraneRuntimeUi *ui);
// Opens on the page list; open_changed(user, 1) unless already open.
void ovrane_runtime_ui_open(OvraneRuntimeUi *ui);
// Drops a pending confirmation with the status; open_changed(user, 0) when it was open.
void ovrane_runtime_ui_close(OvraneRuntimeUi *ui);

// Pad and key navigation; 1 when the input was consumed.  While closed
// only a fresh press of the close command is (it opens the menu).
int ovrane_runtime_ui_handle_input(OvraneRuntimeUi *ui, int command, int pressed, int repeat);
// Pointer press (phase 1), release (0) or cancel (negative) in the
// software renderer's layout for a frame of that size; 1 when consumed.
int ovrane_runtime_ui_handle_pointer(OvraneRuntimeUi *ui, int frame_width, int frame_height, int x, int y,
                                     int phase);
// Changes or runs the selected row: direction -1 or +1; `activate` for an
// accept rather than a left/right step.
void ovrane_runtime_ui_adjust_current(OvraneRuntimeUi *ui, int direction, int activate, int repeat);

void ovrane_runtime_ui_enter_section(OvraneRuntimeUi *ui, int page);
// Opens the menu directly on the page of that name; 1 when found.
int ovrane_runtime_ui_open_section(OvraneRuntimeUi *ui, const char *name);
void ovrane_runtime_ui_leave_section(OvraneRuntimeUi *ui);
// Enters the folder shown at a row of the current page; 1 on success (0 for
// a non-folder row, at depth 8, or when the path would reach 192 characters).
int ovrane_runtime_ui_enter_folder(OvraneRuntimeUi *ui, int row);
// Goes up one folder level, restoring that level's row; 1 when inside a folder.
int ovrane_runtime_ui_leave_folder(OvraneRuntimeUi *ui);

// Items whose path is exactly the page name (folders excluded).
int ovrane_runtime_ui_section_item_count(const OvraneRuntimeUi *ui, int page);
const OvraneRuntimeUiItem *ovrane_runtime_ui_section_item(const OvraneRuntimeUi *ui, int page, int index);
// Rows of the current page and folder: the row's item, or null with the
// folder name copied (cut at the size) for a folder row.
int ovrane_runtime_ui_page_entry_count(const OvraneRuntimeUi *ui);
const OvraneRuntimeUiItem *ovrane_runtime_ui_page_entry(const OvraneRuntimeUi *ui, int row, char *name, size_t size);
// The page name and the open folders joined by " > "; returns the length written.
int ovrane_runtime_ui_page_title(const OvraneRuntimeUi *ui, char *buffer, size_t size);

// Page names on the page list, the page's rows inside a page.
int ovrane_runtime_ui_view_row_count(const OvraneRuntimeUi *ui);
int ovrane_runtime_ui_view_selected_row(const OvraneRuntimeUi *ui);
int ovrane_runtime_ui_view_row(const OvraneRuntimeUi *ui, int row, OvraneRuntimeUiRow *out);

int ovrane_runtime_ui_item_enabled(const OvraneRuntimeUi *ui, const OvraneRuntimeUiItem *item);
int ovrane_runtime_ui_current_value(const OvraneRuntimeUi *ui, const OvraneRuntimeUiItem *item, int32_t *value);
// Reads a text item (empty on failure); 1 when get_text delivered it.
int ovrane_runtime_ui_current_text(const OvraneRuntimeUi *ui, const OvraneRuntimeUiItem *item, char *buffer,
                                   size_t size);
// Stores a text through set_text; on success "Saved" for 90 frames, changed(user), 1.
int ovrane_runtime_ui_commit_text(OvraneRuntimeUi *ui, const OvraneRuntimeUiItem *item, const char *text);
// Whether a text item is being edited while the menu is open.
int ovrane_runtime_ui_wants_text_input(const OvraneRuntimeUi *ui);

// Game dimming and menu opacity, each clamped to 0..1.
void ovrane_runtime_ui_set_backdrop(OvraneRuntimeUi *ui, float dimming, float opacity);
// Status line for 180 rendered frames (empty: none); drops a pending confirmation.
void ovrane_runtime_ui_set_status(OvraneRuntimeUi *ui, const char *text);
// 1 on the second request for the same item (same id) while its prompt is
// still shown; otherwise shows the prompt ("Press again to confirm" when
// null) for 180 frames, remembers the item and returns 0.
int ovrane_runtime_ui_confirm(OvraneRuntimeUi *ui, const OvraneRuntimeUiItem *item, const char *prompt);
void ovrane_runtime_ui_set_toast(OvraneRuntimeUi *ui, const char *title, const char *body);
int ovrane_runtime_ui_toast_visible(const OvraneRuntimeUi *ui);

// Draws the menu (and a visible toast) over a 0xAARRGGBB frame; nothing for
// a null frame, a non-positive size or a stride below 4 x width.
void ovrane_runtime_ui_render_argb8888(OvraneRuntimeUi *ui, uint32_t *pixels, int width, int height, int stride);
