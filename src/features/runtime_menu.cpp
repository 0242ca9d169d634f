// Runtime settings menu: the model (see runtime_menu.h).
//
// Sections: paths and rows; enabled rule and values; navigation and
// input; folders; status, confirmation and toast; queries.  The software
// renderer and the pointer zones are in runtime_menu_soft.cpp.
#include "features/runtime_menu.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "features/runtime_menu_local.h"

namespace {

// Turns a flat array of settings items into a menu of pages, folders and rows, and drives it from
// input commands. Rows are not stored: each query matches the item paths against the open page and
// folder, so a row number has meaning only for the current place. Input moves the selection or
// reaches the adjusting code, which reads and writes values through the host's callbacks and
// reports success in the status line. The status line also carries confirmation prompts, so a new
// status cancels a waiting confirmation. The item array is not copied on creation and must outlive
// the menu.
const char kDefaultPage[] = "Settings";

inline const char *safe(const char *text) { return text ? text : ""; }

// The path an item lives at: null and "" mean the page "Settings".
const char *item_path(const OvraneRuntimeUiItem *item) {
  return (item->path && item->path[0]) ? item->path : kDefaultPage;
}

// Components must be non-empty and separated by single "/".
bool path_valid(const char *path) {
  // "A/B" passes, while "/A", "A//B" and "A/" fail. Items with a failing path get neither a page
  // nor a row.
  if (path[0] == '/') return false;
  for (const char *p = path; *p; p++)
    if (p[0] == '/' && (p[1] == '/' || p[1] == 0)) return false;
  return true;
}

// The result also serves names inside a longer path, which have no terminator of their own:
// "Sound/Music" gives 5.
size_t first_component_len(const char *path) {
  const char *slash = strchr(path, '/');
  return slash ? size_t(slash - path) : strlen(path);
}

bool same_id(const OvraneRuntimeUiItem *a, const OvraneRuntimeUiItem *b) {
  // Items without an id match only as the same pointer.
  if (a == b) return true;
  if (!a || !b || !a->id || !b->id) return false;
  return strcmp(a->id, b->id) == 0;
}

bool id_is(const OvraneRuntimeUiItem *item, const char *id) { return item && item->id && strcmp(item->id, id) == 0; }

// The prefix rows are matched against: the page name, plus "/" and the
// folder path while a folder is open.  Page names have no length limit, so
// this is no fixed buffer.
std::string page_prefix(const OvraneRuntimeUi *ui) {
  // An empty prefix makes runtime_ui_rows report no rows, which covers a menu without pages.
  if (ui->page < 0 || ui->page >= ui->page_count) return {};
  std::string prefix = ui->pages[ui->page];
  // Page "Video" with folder "CRT/Mask" gives "Video/CRT/Mask".
  if (ui->folder_depth > 0) prefix.append("/").append(ui->folder);
  return prefix;
}

}  // namespace

// Cuts the text to fit, terminates it and returns the length copied without the terminator. A null
// source counts as empty.
size_t runtime_ui_copy(char *dst, size_t size, const char *src) {
  if (!dst || size == 0) return 0;
  size_t n = strlen(safe(src));
  if (n > size - 1) n = size - 1;
  memcpy(dst, safe(src), n);
  dst[n] = 0;
  return n;
}

// ---- Paths and rows

int runtime_ui_rows(const OvraneRuntimeUi *ui, RuntimeUiRowRef *out, int capacity) {
  // Returns the full number of rows even when out is null or too small, so callers count first and
  // fetch second.
  if (!ui) return 0;
  std::string prefix = page_prefix(ui);
  if (prefix.empty()) return 0;
  int count = 0;
  std::vector<RuntimeUiRowRef> folders;
  for (uint64_t i = 0; i < ui->desc.item_count; i++) {
    const OvraneRuntimeUiItem *item = &ui->desc.items[i];
    const char *path = item_path(item);
    if (!path_valid(path)) continue;
    std::string_view p(path);
    RuntimeUiRowRef ref{};
    if (p == prefix) {
      // An exact match is an item row on the open page; a longer path under the prefix can only
      // contribute a folder row.
      ref.item = item;
    } else if (p.size() > prefix.size() && p.compare(0, prefix.size(), prefix) == 0 && p[prefix.size()] == '/') {
      // The name points into the item's path and is not terminated at its end, so folder_len must
      // go with it. Testing for "/" after the prefix keeps "Videos/X" out of page "Video".
      ref.folder = path + prefix.size() + 1;
      ref.folder_len = int(first_component_len(ref.folder));
      bool seen = false;
      for (const RuntimeUiRowRef &f : folders)
        if (f.folder_len == ref.folder_len && memcmp(f.folder, ref.folder, size_t(ref.folder_len)) == 0) seen = true;
      // A folder appears once, at the place of the first item below it.
      if (seen) continue;
      folders.push_back(ref);
    } else {
      continue;
    }
    if (out && count < capacity) out[count] = ref;
    count++;
  }
  return count;
}

// Resolves a row number for the current page and folder; out is left untouched when there is no
// such row.
int runtime_ui_row_ref(const OvraneRuntimeUi *ui, int row, RuntimeUiRowRef *out) {
  if (!ui || row < 0) return 0;
  std::vector<RuntimeUiRowRef> rows(size_t(runtime_ui_rows(ui, nullptr, 0)));
  runtime_ui_rows(ui, rows.data(), int(rows.size()));
  if (size_t(row) >= rows.size()) return 0;
  *out = rows[size_t(row)];
  return 1;
}

static int row_count(const OvraneRuntimeUi *ui) { return runtime_ui_rows(ui, nullptr, 0); }

// Folder rows have no item and always count as enabled.
static bool row_enabled(const OvraneRuntimeUi *ui, const RuntimeUiRowRef &ref) {
  return !ref.item || ovrane_runtime_ui_item_enabled(ui, ref.item);
}

static bool skips_disabled(const OvraneRuntimeUi *ui) { return ui->desc.row_flags & kOvraneRuntimeUiRowSkipDisabled; }

// The row a page or folder opens on: the first one, or with the skip flag
// the first enabled one (row 0 when none is).
static int first_row(const OvraneRuntimeUi *ui) {
  if (!skips_disabled(ui)) return 0;
  std::vector<RuntimeUiRowRef> rows(size_t(row_count(ui)));
  runtime_ui_rows(ui, rows.data(), int(rows.size()));
  for (size_t i = 0; i < rows.size(); i++)
    if (row_enabled(ui, rows[i])) return int(i);
  return 0;
}

OvraneRuntimeUi *ovrane_runtime_ui_create(const OvraneRuntimeUiDesc *desc) {
  if (!desc || !desc->items || desc->item_count == 0) return nullptr;
  OvraneRuntimeUi *ui = static_cast<OvraneRuntimeUi *>(calloc(1, sizeof(OvraneRuntimeUi)));
  if (!ui) return nullptr;
  // Copies the descriptor only; its items pointer still refers to the caller's array.
  ui->desc = *desc;
  ui->dimming = 0.5882353f;
  ui->opacity = 1.0f;
  // One entry per item is enough, because an item adds at most one page.
  ui->pages = static_cast<char **>(calloc(size_t(desc->item_count), sizeof(char *)));
  if (!ui->pages) {
    free(ui);
    return nullptr;
  }
  for (uint64_t i = 0; i < desc->item_count; i++) {
    const char *path = item_path(&desc->items[i]);
    if (!path_valid(path)) continue;
    size_t len = first_component_len(path);
    bool known = false;
    // Pages keep the order in which their names first appear. The length is compared first because
    // the name inside path is not terminated.
    for (int k = 0; k < ui->page_count && !known; k++)
      known = strlen(ui->pages[k]) == len && memcmp(ui->pages[k], path, len) == 0;
    if (known) continue;
    char *name = static_cast<char *>(malloc(len + 1));
    if (!name) {
      // Works on a half-built menu: calloc left the unused fields null and page_count covers just
      // the names stored so far.
      ovrane_runtime_ui_destroy(ui);
      return nullptr;
    }
    memcpy(name, path, len);
    name[len] = 0;
    ui->pages[ui->page_count++] = name;
  }
  return ui;
}

void ovrane_runtime_ui_destroy(OvraneRuntimeUi *ui) {
  if (!ui) return;
  // A menu destroyed while open still tells the host that it closed, before anything is freed.
  if (ui->open && ui->desc.open_changed) ui->desc.open_changed(ui->desc.user, 0);
  for (int k = 0; k < ui->page_count; k++) free(ui->pages[k]);
  free(ui->pages);
  free(ui->owned_items);
  free(ui->owned_view_labels);
  free(ui->owned_view_values);
  free(ui->owned_confirms);
  free(ui);
}

// ---- Enabled rule and values

int ovrane_runtime_ui_item_enabled(const OvraneRuntimeUi *ui, const OvraneRuntimeUiItem *item) {
  if (!ui || !item) return 0;
  // A window has no scale while the output is fullscreen.
  if (id_is(item, "display.window_scale") && ui->desc.get_value) {
    for (uint64_t i = 0; i < ui->desc.item_count; i++) {
      const OvraneRuntimeUiItem *other = &ui->desc.items[i];
      if (!id_is(other, "display.fullscreen")) continue;
      int32_t v = 0;
      // A fullscreen value that cannot be read does not disable the scale; the host's own rule
      // below then decides.
      if (ui->desc.get_value(ui->desc.user, other, &v) && v != 0) return 0;
      break;
    }
  }
  // Without a callback the item counts as enabled, and a host answer is reduced to 0 or 1.
  return ui->desc.is_enabled ? (ui->desc.is_enabled(ui->desc.user, item) ? 1 : 0) : 1;
}

// Reads into a local first, so the caller's value stays unchanged when the host reports failure.
int ovrane_runtime_ui_current_value(const OvraneRuntimeUi *ui, const OvraneRuntimeUiItem *item, int32_t *value) {
  if (!ui || !item || !value || !ui->desc.get_value) return 0;
  int32_t v = 0;
  if (!ui->desc.get_value(ui->desc.user, item, &v)) return 0;
  *value = v;
  return 1;
}

int ovrane_runtime_ui_current_text(const OvraneRuntimeUi *ui, const OvraneRuntimeUiItem *item, char *buffer,
                                   size_t size) {
  if (!buffer || size == 0) return 0;
  buffer[0] = 0;
  if (!ui || !item || !ui->desc.get_text) return 0;
  if (!ui->desc.get_text(ui->desc.user, item, buffer, size)) {
    // The host may have written part of a text before failing, so the buffer is emptied again.
    buffer[0] = 0;
    return 0;
  }
  buffer[size - 1] = 0;  // a host that filled the buffer to the brim still gives a text
  return 1;
}

// Status and the changed callback follow only after the host accepted the text. Editing mode is
// not ended here.
int ovrane_runtime_ui_commit_text(OvraneRuntimeUi *ui, const OvraneRuntimeUiItem *item, const char *text) {
  if (!ui || !item || !ui->desc.set_text) return 0;
  if (!ui->desc.set_text(ui->desc.user, item, safe(text))) return 0;
  runtime_ui_set_status_for(ui, "Saved", kRuntimeUiSavedFrames);
  if (ui->desc.changed) ui->desc.changed(ui->desc.user);
  return 1;
}

int ovrane_runtime_ui_wants_text_input(const OvraneRuntimeUi *ui) { return ui && ui->open && ui->editing; }

int runtime_ui_adjustable(const OvraneRuntimeUiItem *item) {
  return item && (item->kind == kOvraneRuntimeUiToggle || item->kind == kOvraneRuntimeUiRange ||
                  item->kind == kOvraneRuntimeUiChoice);
}

// Number of positions of a choice: its labels, or min..max without them.
static int64_t choice_count(const OvraneRuntimeUiItem *item) {
  if (item->options && item->option_count > 0) return int64_t(item->option_count > 0x7FFFFFFF ? 0x7FFFFFFF : item->option_count);
  // Computed in 64 bits so that the full 32-bit range does not overflow: 0..3 gives 4. A max below
  // min gives less than 1, which the adjusting code checks.
  return int64_t(item->max) - int64_t(item->min) + 1;
}

// Position of a value among a choice's positions, or -1.
static int64_t choice_position(const OvraneRuntimeUiItem *item, int32_t value, int64_t n) {
  // With values {30, 60, 120}, 60 is at position 1. Without such a table, positions count up from
  // min, so 12 with min 10 is at 2.
  if (item->options && item->option_count > 0 && item->option_values) {
    for (int64_t k = 0; k < n; k++)
      if (item->option_values[k] == value) return k;
    return -1;
  }
  int64_t pos = int64_t(value) - int64_t(item->min);
  return pos >= 0 && pos < n ? pos : -1;
}

// Reverse of choice_position. The position is not checked, so it must lie within 0..choice_count -
// 1.
static int32_t choice_value(const OvraneRuntimeUiItem *item, int64_t pos) {
  if (item->options && item->option_count > 0 && item->option_values) return item->option_values[pos];
  return int32_t(int64_t(item->min) + pos);
}

// The null word leaves an unset text blank, because runtime_ui_copy treats null as empty.
const RuntimeUiValueWords kRuntimeUiSoftWords = {">", nullptr, "?", 0};
const RuntimeUiValueWords kRuntimeUiImGuiWords = {"OPEN", "(not set)", "Unavailable", 1};

void runtime_ui_value_text(const OvraneRuntimeUi *ui, const OvraneRuntimeUiItem *item,
                           const RuntimeUiValueWords *words, char *out, size_t size) {
  if (!out || size == 0) return;
  out[0] = 0;
  if (!item) return;
  int32_t v = 0;
  switch (item->kind) {
    case kOvraneRuntimeUiAction:
      runtime_ui_copy(out, size, words->action);
      return;
    case kOvraneRuntimeUiText:
      // A text that cannot be read and one that is empty show the same word.
      if (!ovrane_runtime_ui_current_text(ui, item, out, size) || !out[0]) runtime_ui_copy(out, size, words->unset);
      return;
    case kOvraneRuntimeUiToggle:
      // Leaving the switch by break leads to the unavailable word at the end; a successful case
      // returns.
      if (!ovrane_runtime_ui_current_value(ui, item, &v)) break;
      runtime_ui_copy(out, size, v ? "On" : "Off");
      return;
    case kOvraneRuntimeUiChoice:
      if (!ovrane_runtime_ui_current_value(ui, item, &v)) break;
      if (item->options && item->option_count > 0) {
        int64_t pos = choice_position(item, v, choice_count(item));
        // A value outside the choice's positions has no label and is shown as unavailable.
        if (pos < 0) break;
        runtime_ui_copy(out, size, safe(item->options[pos]));
        return;
      }
      snprintf(out, size, "%d", int(v));
      return;
    case kOvraneRuntimeUiRange:
      if (!ovrane_runtime_ui_current_value(ui, item, &v)) break;
      // A stored 150 is shown as "1.50x" when the words ask for a factor.
      if (words->gyro_as_factor && id_is(item, "input.gyro_sensitivity")) snprintf(out, size, "%.2fx", double(v) / 100.0);
      else snprintf(out, size, "%d", int(v));
      return;
    default:
      break;
  }
  runtime_ui_copy(out, size, words->unavailable);
}

// ---- Status, confirmation and toast

void runtime_ui_set_status_for(OvraneRuntimeUi *ui, const char *text, int frames) {
  runtime_ui_copy(ui->status, sizeof ui->status, text);
  // An empty text gets no display time, whatever frames says.
  ui->status_frames = ui->status[0] ? frames : 0;
  ui->status_carry = 0;
  // The prompt is no longer on display once the status changes, so its confirmation must not stay
  // armed.
  ui->pending = nullptr;
}

void ovrane_runtime_ui_set_status(OvraneRuntimeUi *ui, const char *text) {
  if (ui) runtime_ui_set_status_for(ui, text, kRuntimeUiStatusFrames);
}

const char *runtime_ui_confirm_text(const OvraneRuntimeUi *ui, const OvraneRuntimeUiItem *item) {
  if (!ui || !item || !ui->owned_confirms) return nullptr;
  const OvraneRuntimeUiItem *items = ui->desc.items;
  // The prompts are indexed by position in the item array, so an item copied elsewhere has none,
  // even with the same id.
  if (item < items || item >= items + ui->desc.item_count) return nullptr;
  return ui->owned_confirms[item - items];
}

int ovrane_runtime_ui_confirm(OvraneRuntimeUi *ui, const OvraneRuntimeUiItem *item, const char *prompt) {
  if (!ui || !item) return 0;
  // The second request succeeds only while the prompt still has frames left and concerns the same
  // item; otherwise the prompt starts over.
  if (ui->pending && ui->status_frames > 0 && same_id(ui->pending, item)) {
    ui->pending = nullptr;
    return 1;
  }
  runtime_ui_set_status_for(ui, prompt ? prompt : "Press again to confirm", kRuntimeUiStatusFrames);
  // Must follow the status call, which clears pending.
  ui->pending = item;
  return 0;
}

void ovrane_runtime_ui_set_toast(OvraneRuntimeUi *ui, const char *title, const char *body) {
  if (!ui) return;
  // Null for both title and body hides the toast.
  runtime_ui_copy(ui->toast_title, sizeof ui->toast_title, title);
  runtime_ui_copy(ui->toast_body, sizeof ui->toast_body, body);
}

int ovrane_runtime_ui_toast_visible(const OvraneRuntimeUi *ui) {
  return ui && (ui->toast_title[0] || ui->toast_body[0]);
}

void ovrane_runtime_ui_set_backdrop(OvraneRuntimeUi *ui, float dimming, float opacity) {
  if (!ui) return;
  // Written so that NaN lands on 0 as well.
  ui->dimming = dimming > 0 ? (dimming < 1 ? dimming : 1) : 0;
  ui->opacity = opacity > 0 ? (opacity < 1 ? opacity : 1) : 0;
}

// ---- Navigation

int ovrane_runtime_ui_is_open(const OvraneRuntimeUi *ui) { return ui && ui->open; }

static void clear_folders(OvraneRuntimeUi *ui) {
  ui->folder[0] = 0;
  ui->folder_depth = 0;
}

void ovrane_runtime_ui_open(OvraneRuntimeUi *ui) {
  if (!ui) return;
  ui->in_page = 0;
  ui->page = 0;
  ui->row = 0;
  clear_folders(ui);
  // An open menu goes back to the first page, but the host is told only when the state really
  // changes.
  if (ui->open) return;
  ui->open = 1;
  if (ui->desc.open_changed) ui->desc.open_changed(ui->desc.user, 1);
}

void ovrane_runtime_ui_close(OvraneRuntimeUi *ui) {
  if (!ui) return;
  ui->editing = 0;
  // Removes a waiting prompt from the status line; another message, such as "Saved", stays.
  if (ui->pending) runtime_ui_set_status_for(ui, "", 0);
  ui->pending = nullptr;
  if (!ui->open) return;
  // Cleared before the callback, so a host that asks or closes again from inside it finds the menu
  // already closed.
  ui->open = 0;
  if (ui->desc.open_changed) ui->desc.open_changed(ui->desc.user, 0);
}

void ovrane_runtime_ui_enter_section(OvraneRuntimeUi *ui, int page) {
  if (!ui || page < 0 || page >= ui->page_count) return;
  ui->page = page;
  ui->in_page = 1;
  clear_folders(ui);
  // Must come after the page is set and the folders are cleared, because the rows are worked out
  // from both.
  ui->row = first_row(ui);
}

int ovrane_runtime_ui_open_section(OvraneRuntimeUi *ui, const char *name) {
  if (!ui || !name) return 0;
  for (int k = 0; k < ui->page_count; k++) {
    if (strcmp(ui->pages[k], name) != 0) continue;
    // Opening resets the position, so the section is entered afterwards. An unknown name changes
    // nothing.
    ovrane_runtime_ui_open(ui);
    ovrane_runtime_ui_enter_section(ui, k);
    return 1;
  }
  return 0;
}

void ovrane_runtime_ui_leave_section(OvraneRuntimeUi *ui) {
  if (!ui) return;
  ui->in_page = 0;
  clear_folders(ui);
  // The section list starts again at its first page, not at the one just left.
  ui->page = 0;
  ui->row = 0;
}

int ovrane_runtime_ui_enter_folder(OvraneRuntimeUi *ui, int row) {
  if (!ui || !ui->in_page) return 0;
  RuntimeUiRowRef ref;
  if (!runtime_ui_row_ref(ui, row, &ref) || ref.item) return 0;
  if (ui->folder_depth >= kRuntimeUiMaxFolderDepth) return 0;
  size_t have = strlen(ui->folder);
  // Length with the separator: "CRT" and "Mask" give 3 + 1 + 4 = 8. A length equal to the buffer
  // size is refused, as the terminator needs a byte too.
  size_t grown = have + (have ? 1 : 0) + size_t(ref.folder_len);
  if (grown >= kRuntimeUiFolderPathSize) return 0;
  // The name points into an item's path, so it is copied before the path changes.
  if (have) ui->folder[have++] = '/';
  memcpy(ui->folder + have, ref.folder, size_t(ref.folder_len));
  ui->folder[grown] = 0;
  // Remembers the row of the folder itself, so that leaving puts the selection back on it.
  ui->folder_rows[ui->folder_depth++] = row;
  ui->row = first_row(ui);
  return 1;
}

int ovrane_runtime_ui_leave_folder(OvraneRuntimeUi *ui) {
  if (!ui || ui->folder_depth == 0) return 0;
  // Lowered first, so that it indexes the row saved by the matching enter. The path loses its last
  // part: "CRT/Mask" becomes "CRT", and "CRT" becomes empty.
  ui->folder_depth--;
  char *slash = strrchr(ui->folder, '/');
  if (slash) *slash = 0;
  else ui->folder[0] = 0;
  ui->row = ui->folder_rows[ui->folder_depth];
  return 1;
}

// Previous or next row with wrap-around; with the skip flag disabled rows
// are passed over, and nothing moves when every row is disabled.
static void move_row(OvraneRuntimeUi *ui, int delta) {
  std::vector<RuntimeUiRowRef> rows(size_t(row_count(ui)));
  runtime_ui_rows(ui, rows.data(), int(rows.size()));
  int n = int(rows.size());
  if (n == 0) return;
  int r = ui->row;
  // At most n steps, the last of which lands on the starting row, so the search ends even when
  // every row is disabled.
  for (int tries = 0; tries < n; tries++) {
    // Wraps in both directions: with five rows, going up from row 0 gives row 4.
    r = ((r + delta) % n + n) % n;
    if (!skips_disabled(ui) || row_enabled(ui, rows[size_t(r)])) {
      ui->row = r;
      return;
    }
  }
}

static void close_menu(OvraneRuntimeUi *ui) { ovrane_runtime_ui_close(ui); }

int ovrane_runtime_ui_handle_input(OvraneRuntimeUi *ui, int command, int pressed, int repeat) {
  if (!ui) return 0;
  ui->pointer_pressed = 0;
  if (!ui->open) {
    // A closed menu takes just a fresh press of this command. Together with the repeat test in the
    // open case, a held key cannot flip the menu open and shut.
    if (command == kOvraneRuntimeUiClose && pressed == 1 && repeat == 0) {
      ovrane_runtime_ui_open(ui);
      return 1;
    }
    return 0;
  }
  // Releases are consumed while the menu is open, but do nothing.
  if (!pressed) return 1;
  switch (command) {
    case kOvraneRuntimeUiClose:
      if (!repeat) close_menu(ui);
      return 1;
    case kOvraneRuntimeUiBack:
      if (repeat) return 1;
      // Goes back one level at a time: out of the folder, then to the section list, then out of
      // the menu.
      if (ui->in_page && ui->folder_depth > 0) ovrane_runtime_ui_leave_folder(ui);
      else if (ui->in_page) ovrane_runtime_ui_leave_section(ui);
      else close_menu(ui);
      return 1;
    case kOvraneRuntimeUiUp:
    case kOvraneRuntimeUiDown: {
      int delta = command == kOvraneRuntimeUiUp ? -1 : 1;
      if (ui->in_page) {
        move_row(ui, delta);
      } else if (ui->page_count > 0) {
        ui->page = ((ui->page + delta) % ui->page_count + ui->page_count) % ui->page_count;
        // In the section list the row follows the page, so both name the same entry.
        ui->row = ui->page;
      }
      return 1;
    }
    case kOvraneRuntimeUiLeft:
    case kOvraneRuntimeUiRight:
      // Passes activate as 0, so left and right change values but do not open folders, run actions
      // or start text editing.
      if (ui->in_page) ovrane_runtime_ui_adjust_current(ui, command == kOvraneRuntimeUiLeft ? -1 : 1, 0, repeat);
      return 1;
    case kOvraneRuntimeUiAccept:
      // Repeats are passed on within a page, where a held key may keep stepping a range or choice;
      // entering a section needs a fresh press.
      if (ui->in_page) ovrane_runtime_ui_adjust_current(ui, 1, 1, repeat);
      else if (!repeat) ovrane_runtime_ui_enter_section(ui, ui->page);
      return 1;
    default:
      return 0;
  }
}

void ovrane_runtime_ui_adjust_current(OvraneRuntimeUi *ui, int direction, int activate, int repeat) {
  if (!ui || !ui->in_page) return;
  RuntimeUiRowRef ref;
  if (!runtime_ui_row_ref(ui, ui->row, &ref)) return;
  if (!ref.item) {
    if (activate && !repeat) ovrane_runtime_ui_enter_folder(ui, ui->row);
    return;
  }
  const OvraneRuntimeUiItem *item = ref.item;
  // Needed even with navigation that skips disabled rows, as the selection can still rest on one
  // when none is enabled.
  if (!ovrane_runtime_ui_item_enabled(ui, item)) return;
  const OvraneRuntimeUiDesc &d = ui->desc;
  if (item->kind == kOvraneRuntimeUiAction) {
    if (!activate || repeat || !d.activate) return;
    const char *prompt = runtime_ui_confirm_text(ui, item);
    // The first press only shows the prompt and returns here; a second one in time goes on to
    // activate.
    if (prompt && !ovrane_runtime_ui_confirm(ui, item, prompt)) return;
    ui->pending = nullptr;
    // A zero result from the host shows no "Done".
    if (d.activate(d.user, item)) runtime_ui_set_status_for(ui, "Done", kRuntimeUiSavedFrames);
    return;
  }
  if (item->kind == kOvraneRuntimeUiText) {
    if (!activate || repeat) return;
    // If the current text cannot be read, editing starts from an empty one.
    ovrane_runtime_ui_current_text(ui, item, ui->edit, sizeof ui->edit);
    ui->editing = 1;
    return;
  }
  if (!runtime_ui_adjustable(item) || !d.set_value) return;
  int32_t value = 0;
  if (!ovrane_runtime_ui_current_value(ui, item, &value)) return;
  int32_t next = value;
  if (item->kind == kOvraneRuntimeUiToggle) {
    // A held key would otherwise flip the value back and forth.
    if (repeat) return;
    next = value == 0 ? 1 : 0;
  } else if (item->kind == kOvraneRuntimeUiChoice) {
    int64_t n = choice_count(item);
    if (n < 1) return;
    int64_t pos = choice_position(item, value, n);
    // An unlisted value is treated as position 0, so with three positions a step right gives 1 and
    // a step left gives 2.
    if (pos < 0) pos = 0;
    pos = ((pos + (direction < 0 ? -1 : 1)) % n + n) % n;
    next = choice_value(item, pos);
  } else {
    // A step below 1 counts as 1. The 64-bit sum cannot overflow near the 32-bit limits before it
    // is clamped: 95 plus 10 with max 100 gives 100.
    int64_t step = item->step < 1 ? 1 : item->step;
    int64_t v = int64_t(value) + (direction < 0 ? -step : step);
    if (v > item->max) v = item->max;
    if (v < item->min) v = item->min;
    next = int32_t(v);
  }
  // At the end of a range nothing is written, so neither "Saved" nor the changed callback follows.
  if (next == value) return;
  if (!d.set_value(d.user, item, next)) return;
  runtime_ui_set_status_for(ui, "Saved", kRuntimeUiSavedFrames);
  if (d.changed) d.changed(d.user);
}

// ---- Queries

int ovrane_runtime_ui_section_item_count(const OvraneRuntimeUi *ui, int page) {
  // Each call scans the items from the start again, so the cost grows with items times entries.
  int n = 0;
  while (ovrane_runtime_ui_section_item(ui, page, n)) n++;
  return n;
}

const OvraneRuntimeUiItem *ovrane_runtime_ui_section_item(const OvraneRuntimeUi *ui, int page, int index) {
  if (!ui || page < 0 || page >= ui->page_count || index < 0) return nullptr;
  for (uint64_t i = 0; i < ui->desc.item_count; i++) {
    const OvraneRuntimeUiItem *item = &ui->desc.items[i];
    // Compares the whole path, so items inside folders of the page are not counted.
    if (strcmp(item_path(item), ui->pages[page]) != 0) continue;
    if (index-- == 0) return item;
  }
  return nullptr;
}

int ovrane_runtime_ui_page_entry_count(const OvraneRuntimeUi *ui) { return row_count(ui); }

// Null stands for both a folder and a missing row; a non-empty name marks the folder.
const OvraneRuntimeUiItem *ovrane_runtime_ui_page_entry(const OvraneRuntimeUi *ui, int row, char *name, size_t size) {
  if (name && size) name[0] = 0;
  RuntimeUiRowRef ref;
  if (!runtime_ui_row_ref(ui, row, &ref)) return nullptr;
  if (!ref.item && name && size) {
    size_t n = size_t(ref.folder_len) < size - 1 ? size_t(ref.folder_len) : size - 1;
    memcpy(name, ref.folder, n);
    name[n] = 0;
  }
  return ref.item;
}

int ovrane_runtime_ui_page_title(const OvraneRuntimeUi *ui, char *buffer, size_t size) {
  if (!buffer || size == 0) return 0;
  buffer[0] = 0;
  if (!ui || ui->page < 0 || ui->page >= ui->page_count) return 0;
  size_t len = runtime_ui_copy(buffer, size, ui->pages[ui->page]);
  const char *part = ui->folder;
  while (ui->folder_depth > 0 && *part) {
    // A further part needs " > ", at least one character and the terminator, 5 bytes in all; with
    // less room the title ends at the previous part.
    if (size - len < 5) break;
    size_t plen = first_component_len(part);
    len += runtime_ui_copy(buffer + len, size - len, " > ");
    size_t room = size - len - 1;
    size_t n = plen < room ? plen : room;
    memcpy(buffer + len, part, n);
    len += n;
    buffer[len] = 0;
    part += plen;
    // Steps over the separator, so that folder "CRT/Mask" on page "Video" reads "Video > CRT >
    // Mask".
    if (*part == '/') part++;
  }
  return int(len);
}

int ovrane_runtime_ui_view_row_count(const OvraneRuntimeUi *ui) {
  if (!ui) return 0;
  return ui->in_page ? row_count(ui) : ui->page_count;
}

int ovrane_runtime_ui_view_selected_row(const OvraneRuntimeUi *ui) {
  if (!ui) return 0;
  return ui->in_page ? ui->row : ui->page;
}

int ovrane_runtime_ui_view_row(const OvraneRuntimeUi *ui, int row, OvraneRuntimeUiRow *out) {
  if (!ui || !out || row < 0) return 0;
  // Section and folder rows keep a null item and an empty value from this, and a row out of range
  // leaves out zeroed.
  memset(out, 0, sizeof *out);
  if (!ui->in_page) {
    if (row >= ui->page_count) return 0;
    runtime_ui_copy(out->label, sizeof out->label, ui->pages[row]);
    out->enabled = 1;
    return 1;
  }
  RuntimeUiRowRef ref;
  if (!runtime_ui_row_ref(ui, row, &ref)) return 0;
  if (!ref.item) {
    // The name is cut to the label's size and terminated by hand, since it runs on into the rest
    // of the path.
    size_t n = size_t(ref.folder_len) < sizeof out->label - 1 ? size_t(ref.folder_len) : sizeof out->label - 1;
    memcpy(out->label, ref.folder, n);
    out->label[n] = 0;
    out->enabled = 1;
    return 1;
  }
  out->item = ref.item;
  runtime_ui_copy(out->label, sizeof out->label, ref.item->label);
  runtime_ui_value_text(ui, ref.item, &kRuntimeUiSoftWords, out->value, sizeof out->value);
  out->enabled = ovrane_runtime_ui_item_enabled(ui, ref.item);
  return 1;
}
