// What a UI frame drew as text, read back from a window's draw list: every
// glyph quad of a printable ASCII character of the font, in drawing order.
// Spaces draw no quad and so do not appear ("Game ## A" reads "Game##A");
// a character the font lacks reads as the font's fallback glyph.  Valid
// between ImGui::Render and the next frame.
#pragma once

#include <map>
#include <string>
#include <utility>

#include "imgui.h"
#include "imgui_internal.h"

namespace skvtest {

inline std::string DrawnGlyphs(const ImDrawList *list, const ImFont *font) {
  std::map<std::pair<float, float>, const ImFontGlyph *> by_uv;
  for (int c = 33; c < 127; c++)
    if (const ImFontGlyph *g = font->FindGlyphNoFallback(ImWchar(c))) by_uv[{g->U0, g->V0}] = g;
  std::string out;
  const ImVector<ImDrawVert> &v = list->VtxBuffer;
  for (int i = 0; i + 2 < v.Size; i++) {
    auto it = by_uv.find({v[i].uv.x, v[i].uv.y});
    if (it == by_uv.end()) continue;
    const ImFontGlyph *g = it->second;
    // A glyph quad runs (U0,V0) (U1,V0) (U1,V1) (U0,V1).
    if (v[i + 2].uv.x != g->U1 || v[i + 2].uv.y != g->V1) continue;
    out += char(g->Codepoint);
    i += 3;
  }
  return out;
}

// The same for a window found by its name, in the current context.
inline std::string DrawnGlyphs(const char *window_name) {
  ImGuiWindow *w = ImGui::FindWindowByName(window_name);
  return w ? DrawnGlyphs(w->DrawList, ImGui::GetFont()) : std::string();
}

}  // namespace skvtest
