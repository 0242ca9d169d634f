// The runtime menu's model record, shared by its software renderer, the
// standard pages and the Dear ImGui renderer; no one outside the menu's
// files may touch it.
#pragma once

#include "features/runtime_menu.h"

enum {
  kRuntimeUiMaxFolderDepth = 8,
  kRuntimeUiFolderPathSize = 192,  // a path must stay below this many characters
  kRuntimeUiStatusSize = 48,
  kRuntimeUiEditSize = 128,
  kRuntimeUiToastTitleSize = 96,
  kRuntimeUiToastBodySize = 320,
  kRuntimeUiStatusFrames = 180,   // prompts and set_status
  kRuntimeUiSavedFrames = 90,     // "Saved" and "Done"
};

struct OvraneRuntimeUi {
  OvraneRuntimeUiDesc desc;
  char **pages;  // owned names, in order of first appearance
  int page_count;
  int page;      // current page; the selection while on the page list
  int row;       // selected row inside the page
  int open;
  int in_page;
  int pointer_pressed;
  int pointer_zone;
  int pointer_row;
  char folder[kRuntimeUiFolderPathSize];  // folder names joined by "/"
  int folder_depth;
  int folder_rows[kRuntimeUiMaxFolderDepth];  // row remembered at each level
  char status[kRuntimeUiStatusSize];
  int status_frames;
  float status_carry;  // fraction of a frame carried by the ImGui renderer
  const OvraneRuntimeUiItem *pending;  // item waiting for its second accept
  int editing;
  char edit[kRuntimeUiEditSize];
  float dimming;
  float opacity;
  char toast_title[kRuntimeUiToastTitleSize];
  char toast_body[kRuntimeUiToastBodySize];
  // Tables of the standard pages, owned by the model.
  OvraneRuntimeUiItem *owned_items;
  const char **owned_view_labels;
  int32_t *owned_view_values;
  const char **owned_confirms;  // one per item, null where none
};

// A row of the current view, before its texts are made.
struct RuntimeUiRowRef {
  const OvraneRuntimeUiItem *item;  // null: folder row
  const char *folder;               // start of the folder name inside some item's path
  int folder_len;
};

// The page name or the folder path of a row inside the current page.
int runtime_ui_rows(const OvraneRuntimeUi *ui, RuntimeUiRowRef *out, int capacity);
int runtime_ui_row_ref(const OvraneRuntimeUi *ui, int row, RuntimeUiRowRef *out);
// The confirmation prompt of an item, or null.
const char *runtime_ui_confirm_text(const OvraneRuntimeUi *ui, const OvraneRuntimeUiItem *item);
// Sets the status line for a number of rendered frames; drops a pending confirmation.
void runtime_ui_set_status_for(OvraneRuntimeUi *ui, const char *text, int frames);
// Copies at most size - 1 bytes and terminates; returns the length written.
size_t runtime_ui_copy(char *dst, size_t size, const char *src);
// Words a renderer shows where a value has no number or label of its own.
struct RuntimeUiValueWords {
  const char *action;       // an action's value
  const char *unset;        // an empty or unreadable text item (null: empty)
  const char *unavailable;  // no value, or one no label matches
  int gyro_as_factor;       // "input.gyro_sensitivity" as "%.2fx" of value / 100
};
extern const RuntimeUiValueWords kRuntimeUiSoftWords;   // ">", "", "?"
extern const RuntimeUiValueWords kRuntimeUiImGuiWords;  // "OPEN", "(not set)", "Unavailable", gyro factor
// The value text of an item in a renderer's words.
void runtime_ui_value_text(const OvraneRuntimeUi *ui, const OvraneRuntimeUiItem *item,
                           const RuntimeUiValueWords *words, char *out, size_t size);
// Whether the item is one whose value a left/right step changes.
int runtime_ui_adjustable(const OvraneRuntimeUiItem *item);
