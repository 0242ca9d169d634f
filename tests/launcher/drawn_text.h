// Reading back the text a headless frame laid out: the glyph quads of a
// draw list, told by their place in the font atlas, grouped into lines.
// Blanks draw nothing, so a line holds only the other characters; a glyph
// the clip rectangle cut is left out, so cut text reads as missing.
#pragma once

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace skvtest {

struct DrawnLine {
  float top = 0;    // the line's cursor y
  float right = 0;  // right edge of its last glyph
  std::string text;
};

// The lines of ASCII glyphs drawn in `dl` with the context's default font,
// top to bottom, each left to right (other characters read as '?').
inline std::vector<DrawnLine> DrawnLines(const ImDrawList *dl) {
  const ImFont *font = ImGui::GetIO().Fonts->Fonts[0];
  std::map<std::pair<float, float>, const ImFontGlyph *> by_uv;
  for (const ImFontGlyph &g : font->Glyphs)
    if (g.Visible) by_uv[{g.U0, g.V0}] = &g;
  struct Glyph {
    float pen, right;
    char c;
  };
  std::map<int, std::vector<Glyph>> rows;  // by line top, rounded
  const ImVector<ImDrawVert> &v = dl->VtxBuffer;
  for (int i = 0; i + 2 < v.Size; i++) {
    auto it = by_uv.find({v[i].uv.x, v[i].uv.y});
    if (it == by_uv.end()) continue;
    const ImFontGlyph &g = *it->second;
    // A whole glyph quad: its opposite corner samples the glyph's far corner.
    if (v[i + 2].uv.x != g.U1 || v[i + 2].uv.y != g.V1) continue;
    const char c = g.Codepoint < 0x80 ? char(g.Codepoint) : '?';
    rows[int(std::lround(v[i].pos.y - g.Y0))].push_back({v[i].pos.x - g.X0, v[i + 2].pos.x, c});
  }
  std::vector<DrawnLine> lines;
  for (auto &[top, glyphs] : rows) {
    std::sort(glyphs.begin(), glyphs.end(), [](const Glyph &a, const Glyph &b) { return a.pen < b.pen; });
    DrawnLine line;
    line.top = float(top);
    for (const Glyph &g : glyphs) {
      line.text += g.c;
      line.right = std::max(line.right, g.right);
    }
    lines.push_back(line);
  }
  return lines;
}

// The text without its blanks and line breaks, as DrawnLines reads it.
inline std::string Unblanked(const std::string &text) {
  std::string out;
  for (char c : text)
    if (c != ' ' && c != '\n') out += c;
  return out;
}

}  // namespace skvtest
