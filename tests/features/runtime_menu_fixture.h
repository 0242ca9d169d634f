// A scripted host for the runtime menu tests: values and texts by item id,
// and a log of every callback the model makes.
#pragma once

#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "features/runtime_menu.h"

namespace rtmenu_test {

struct Host {
  std::map<std::string, int32_t> values;
  std::map<std::string, std::string> texts;
  std::set<std::string> disabled;
  std::set<std::string> refuse;  // ids whose set_value / set_text / activate fail
  std::vector<std::string> log;  // "set id=v", "run id", "text id=t", "changed", "open 1"

  static Host *of(void *user) { return static_cast<Host *>(user); }
  static std::string id(const OvraneRuntimeUiItem *item) { return item->id ? item->id : ""; }

  static int get_value(void *user, const OvraneRuntimeUiItem *item, int32_t *value) {
    auto it = of(user)->values.find(id(item));
    if (it == of(user)->values.end()) return 0;
    *value = it->second;
    return 1;
  }
  static int set_value(void *user, const OvraneRuntimeUiItem *item, int32_t value) {
    Host *h = of(user);
    if (h->refuse.count(id(item))) return 0;
    h->values[id(item)] = value;
    h->log.push_back("set " + id(item) + "=" + std::to_string(value));
    return 1;
  }
  static int activate(void *user, const OvraneRuntimeUiItem *item) {
    Host *h = of(user);
    h->log.push_back("run " + id(item));
    return h->refuse.count(id(item)) ? 0 : 1;
  }
  static int is_enabled(void *user, const OvraneRuntimeUiItem *item) { return of(user)->disabled.count(id(item)) ? 0 : 1; }
  static void changed(void *user) { of(user)->log.push_back("changed"); }
  static void open_changed(void *user, int open) { of(user)->log.push_back("open " + std::to_string(open)); }
  static int get_text(void *user, const OvraneRuntimeUiItem *item, char *buffer, size_t size) {
    auto it = of(user)->texts.find(id(item));
    if (it == of(user)->texts.end()) return 0;
    snprintf(buffer, size, "%s", it->second.c_str());
    return 1;
  }
  static int set_text(void *user, const OvraneRuntimeUiItem *item, const char *text) {
    Host *h = of(user);
    if (h->refuse.count(id(item))) return 0;
    h->texts[id(item)] = text;
    h->log.push_back("text " + id(item) + "=" + text);
    return 1;
  }

  // A descriptor wired to this host.
  OvraneRuntimeUiDesc desc(const OvraneRuntimeUiItem *items, size_t count) {
    OvraneRuntimeUiDesc d{};
    d.items = items;
    d.item_count = count;
    d.user = this;
    d.get_value = get_value;
    d.set_value = set_value;
    d.activate = activate;
    d.is_enabled = is_enabled;
    d.changed = changed;
    d.open_changed = open_changed;
    d.get_text = get_text;
    d.set_text = set_text;
    return d;
  }
  std::string take_log() {
    std::string out;
    for (const std::string &l : log) out += (out.empty() ? "" : "; ") + l;
    log.clear();
    return out;
  }
};

struct UiPtr {
  OvraneRuntimeUi *ui;
  explicit UiPtr(OvraneRuntimeUi *u) : ui(u) {}
  ~UiPtr() { ovrane_runtime_ui_destroy(ui); }
  UiPtr(const UiPtr &) = delete;
  UiPtr &operator=(const UiPtr &) = delete;
};

inline OvraneRuntimeUiItem Item(const char *id, const char *path, int32_t kind, int32_t min = 0, int32_t max = 1,
                                int32_t step = 1) {
  OvraneRuntimeUiItem it{};
  it.id = id;
  it.path = path;
  it.label = id;
  it.kind = kind;
  it.min = min;
  it.max = max;
  it.step = step;
  return it;
}

// The labels of the current view, joined by "|"; inside a page folder rows
// end in "/".
inline std::string ViewLabels(const OvraneRuntimeUi *ui, bool in_page = true) {
  std::string out;
  int n = ovrane_runtime_ui_view_row_count(ui);
  for (int r = 0; r < n; r++) {
    OvraneRuntimeUiRow row;
    if (!ovrane_runtime_ui_view_row(ui, r, &row)) continue;
    out += (r ? "|" : "") + std::string(row.label) + (row.item || !in_page ? "" : "/");
  }
  return out;
}

inline int Press(OvraneRuntimeUi *ui, int command) { return ovrane_runtime_ui_handle_input(ui, command, 1, 0); }

// Renders n frames into a scratch frame, advancing the status countdown.
inline void RenderFrames(OvraneRuntimeUi *ui, int n) {
  std::vector<uint32_t> px(256 * 224);
  for (int i = 0; i < n; i++) ovrane_runtime_ui_render_argb8888(ui, px.data(), 256, 224, 256 * 4);
}

inline const char *const kSampleModes[] = {"Windowed", "Borderless", "Exclusive"};

// A small menu over three pages: Display (a choice with a description, a
// range the choice disables, a folder with a toggle), Audio (a range) and
// System (an action and a text whose star takes no cell in the 5 x 7 font).
struct SampleMenu {
  Host host;
  std::vector<OvraneRuntimeUiItem> items;
  OvraneRuntimeUi *ui = nullptr;
  explicit SampleMenu(uint32_t flags = 0, uint8_t row_flags = 0) {
    OvraneRuntimeUiItem fs = Item("display.fullscreen", "Display", kOvraneRuntimeUiChoice, 0, 2);
    fs.label = "Fullscreen";
    fs.description = "Choose windowed or fullscreen output.";
    fs.options = kSampleModes;
    fs.option_count = 3;
    OvraneRuntimeUiItem scale = Item("display.window_scale", "Display", kOvraneRuntimeUiRange, 1, 8);
    scale.label = "Window scale";
    OvraneRuntimeUiItem adv = Item("display.crt", "Display/Advanced", kOvraneRuntimeUiToggle);
    adv.label = "CRT mask";
    OvraneRuntimeUiItem vol = Item("audio.volume", "Audio", kOvraneRuntimeUiRange, 0, 100, 5);
    vol.label = "Volume";
    OvraneRuntimeUiItem quit = Item("system.quit", "System", kOvraneRuntimeUiAction);
    quit.label = "Quit game";
    OvraneRuntimeUiItem name = Item("system.name", "System", kOvraneRuntimeUiText);
    name.label = "Name";
    items = {fs, scale, adv, vol, quit, name};
    host.values = {{"display.fullscreen", 1}, {"display.window_scale", 3}, {"display.crt", 0}, {"audio.volume", 75}};
    host.texts["system.name"] = "Player \xE2\x98\x85 one";
    OvraneRuntimeUiDesc d = host.desc(items.data(), items.size());
    d.title = "Quick Menu";
    d.subtitle = "v1.2";
    d.flags = flags;
    d.row_flags = row_flags;
    ui = ovrane_runtime_ui_create(&d);
  }
  ~SampleMenu() { ovrane_runtime_ui_destroy(ui); }
  SampleMenu(const SampleMenu &) = delete;
  SampleMenu &operator=(const SampleMenu &) = delete;
};

}  // namespace rtmenu_test
