// What a headless launcher frame showed, as the screens' test taps report
// it: each button with its rectangle and enabled flag, and the "text:",
// "tooltip:", "checkbox:" ... entries.  One record for the whole test
// executable; tests clear it before each frame.
#pragma once

#include <imgui.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

namespace skvtest::tap {

struct Hit {
  std::string label;
  ImVec2 min, max;
  bool enabled;
};
inline std::vector<Hit> g_hits;

// The tap itself (LauncherViewsTap's shape).
inline void Record(const char *label, float x0, float y0, float x1, float y1, int enabled) {
  g_hits.push_back({label, ImVec2(x0, y0), ImVec2(x1, y1), enabled != 0});
}
inline const Hit *Find(const std::string &label) {
  for (const Hit &h : g_hits)
    if (h.label == label) return &h;
  return nullptr;
}
// The labels starting with prefix, the prefix removed, in drawing order.
inline std::vector<std::string> Labels(const std::string &prefix) {
  std::vector<std::string> out;
  for (const Hit &h : g_hits)
    if (h.label.compare(0, prefix.size(), prefix) == 0) out.push_back(h.label.substr(prefix.size()));
  return out;
}
// The colours of every vertex of the last frame's draw data inside the
// item's rectangle (a fill in the hover or press colour shows here).
inline std::set<ImU32> ColoursIn(const Hit &h) {
  std::set<ImU32> out;
  const ImDrawData *dd = ImGui::GetDrawData();
  for (int l = 0; dd && l < dd->CmdListsCount; l++)
    for (const ImDrawVert &v : dd->CmdLists[l]->VtxBuffer)
      if (v.pos.x >= h.min.x && v.pos.x <= h.max.x && v.pos.y >= h.min.y && v.pos.y <= h.max.y) out.insert(v.col);
  return out;
}
inline int Count(const std::string &label) {
  return int(std::count_if(g_hits.begin(), g_hits.end(), [&](const Hit &h) { return h.label == label; }));
}
inline ImVec2 Centre(const Hit *h) { return ImVec2((h->min.x + h->max.x) / 2, (h->min.y + h->max.y) / 2); }

// Presses and lets go over the item, one frame each, then a frame with the
// pointer away, so the last frame shows what the press changed.
template <typename Frame>
void Press(const Hit *h, const Frame &frame) {
  ImGuiIO &io = ImGui::GetIO();
  io.MousePos = Centre(h);
  frame();
  io.MouseDown[0] = true;
  frame();
  io.MouseDown[0] = false;
  frame();
  io.MousePos = ImVec2(-100, -100);
  frame();
}

}  // namespace skvtest::tap
