// Shared look helpers of the launcher screens (see launcher_look.h).
#include "shell/launcher_look.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "imgui_internal.h"
#include "launcher/launcher_local.h"

namespace {

LauncherViewsTap *s_tap = nullptr;
// The hover clock that look_hovered_for keeps across frames: the item being timed, when its hover
// began and the last frame it was seen. One set serves all callers.
ImGuiID s_hover_id = 0;
double s_hover_since = 0;
int s_hover_frame = -1;

// Content height measured by end_auto_container, keyed by the region's id and read by
// begin_auto_container on the next frame. It does not include min_h, so a region can shrink again
// once its content does.
std::map<ImGuiID, float> s_auto_heights;
// The open content-sized regions, innermost last: the measure's key and the
// region's own window.
struct AutoOpen {
  ImGuiID id;
  ImGuiWindow *window;
};
std::vector<AutoOpen> s_auto_stack;

const char kEllipsis[] = "\xE2\x80\xA6";  // "…"
// Upper limit in bytes for an elided text, with the ellipsis and the terminating zero, however
// large the caller's buffer is.
const size_t kScratch = 320;

// g_th is looked up on each call, so a theme set later takes effect at once. The fallback is built
// only once, on the first call without one.
const LauncherTheme &Theme() {
  static LauncherTheme fallback;
  static bool made = false;
  if (g_th) return *g_th;
  if (!made) {
    launcher_theme_for_game(&fallback, nullptr);
    made = true;
  }
  return fallback;
}

// GetColorU32 also multiplies in the current style alpha, so these colours fade with a disabled
// block.
ImU32 U32(LngColor c, float alpha_scale = 1.0f) { return ImGui::GetColorU32(ImVec4(c.r, c.g, c.b, c.a * alpha_scale)); }

// Bytes of the character starting at s: a lead byte and its continuation
// bytes, so a cut never splits a multi-byte character even in text that
// is not well formed.
size_t CharLength(const char *s) {
  // Starts at 1, so s must not point at the terminating zero: the loop would then read past the
  // end of the text.
  size_t n = 1;
  while (s[n] && (static_cast<unsigned char>(s[n]) & 0xC0) == 0x80) ++n;
  return n;
}

}  // namespace

bool neon_cta(const char *id, const char *label, ImVec2 size, bool enabled, bool play_icon) {
  const LauncherTheme &t = Theme();
  const float r = t.rounding_control;
  if (!enabled) ImGui::BeginDisabled();
  bool pressed = ImGui::InvisibleButton(id, size);
  bool hovered = ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled);
  bool focused = ImGui::IsItemFocused() && !GImGui->NavDisableHighlight;
  ImVec2 a = ImGui::GetItemRectMin(), b = ImGui::GetItemRectMax();
  ImDrawList *dl = ImGui::GetWindowDrawList();
  if (enabled) {
    // The glow is six stacked rectangles, widest and faintest first. Not hovered, n = 6 grows 12
    // pixels at alpha 0.017 and n = 1 grows 2 pixels at 0.10; the overlap makes it denser towards
    // the button.
    for (int n = 6; n >= 1; --n) {
      float grow = 2.0f * n;
      float alpha = (7 - n) * (hovered ? 0.16f : 0.10f) / 6.0f;
      dl->AddRectFilled(ImVec2(a.x - grow, a.y - grow), ImVec2(b.x + grow, b.y + grow), U32(t.accent, alpha), r + grow);
    }
  }
  LngColor top = enabled ? t.accent : t.panel_hovered;
  LngColor bottom = enabled ? t.accent_dim : t.panel;
  dl->AddRectFilled(a, b, U32(bottom), r);
  dl->PushClipRect(a, b, true);
  dl->AddRectFilledMultiColor(a, b, U32(top), U32(top), U32(bottom), U32(bottom));
  dl->PopClipRect();
  if (enabled)
    dl->AddRect(a, b, U32(t.accent, hovered ? 0.9f : 0.5f), r, 0, 1.0f);
  else
    dl->AddRect(a, b, U32(t.border), r, 0, 1.0f);
  if (focused)
    dl->AddRect(ImVec2(a.x - 2, a.y - 2), ImVec2(b.x + 2, b.y + 2), U32(t.focus_ring), r + 2, 0, t.focus_ring_width);
  // Stops at "##", so an id suffix in the label is neither measured nor drawn.
  const char *end = ImGui::FindRenderedTextEnd(label);
  ImVec2 text = ImGui::CalcTextSize(label, end);
  // The icon takes 21 pixels: an 11 pixel triangle and a gap of 10. With a width of 200 and a text
  // of 59 the content is 80, so the triangle starts at 60 and the text at 81.
  float content = text.x + (play_icon ? 21.0f : 0.0f);
  float left = a.x + (size.x - content) * 0.5f, cy = (a.y + b.y) * 0.5f;
  ImU32 ink = U32(enabled ? t.accent_text : t.text_muted);
  float text_x = left;
  if (play_icon) {
    dl->AddTriangleFilled(ImVec2(left, cy - 6.05f), ImVec2(left + 11, cy), ImVec2(left, cy + 6.05f), ink);
    text_x = left + 21;
  }
  dl->AddText(ImVec2(text_x, cy - text.y * 0.5f), ink, label, end);
  // Closed only after the drawing, so that the disabled style alpha dims the colours above. It
  // adds no item, so look_tap still reports the button's rectangle.
  if (!enabled) ImGui::EndDisabled();
  look_tap(label, enabled);
  return pressed && enabled;
}

void eyebrow_tracked(const char *text) {
  const LauncherTheme &t = Theme();
  if (!text) text = "";
  ImVec2 at = ImGui::GetCursorScreenPos();
  float h = ImGui::GetTextLineHeight();
  ImDrawList *dl = ImGui::GetWindowDrawList();
  dl->AddRectFilled(ImVec2(at.x, at.y + 0.12f * h), ImVec2(at.x + 3, at.y + 0.9f * h), U32(t.accent2), 1.5f);
  float x = at.x + 10;
  // One character at a time (not one byte: a multi-byte character drawn
  // in pieces would show as broken glyphs).
  for (const char *p = text; *p;) {
    const char *next = p + CharLength(p);
    dl->AddText(ImVec2(x, at.y), U32(t.accent2), p, next);
    x += ImGui::CalcTextSize(p, next).x + 2.2f;
    p = next;
  }
  // Drawing into the draw list does not move the layout; this spacer claims the bar and the text,
  // and is the item whose rectangle the tap reports.
  ImGui::Dummy(ImVec2(x - at.x, h));
  ImGui::Spacing();
  look_tap_text("text:", text);
}

bool begin_container(const char *name, ImVec2 size, bool border, ImGuiWindowFlags flags) {
  ImGui::PushStyleColor(ImGuiCol_ChildBg, ImVec4(0, 0, 0, 0));
  bool open = ImGui::BeginChild(name, size, border, flags);
  // Popped straight after opening, so children nested inside keep their own background colour.
  ImGui::PopStyleColor();
  return open;
}

void image_fit(LauncherTexture texture, float max_w, float max_h) {
  if (!texture.id || texture.width <= 0 || texture.height <= 0 || max_w <= 0 || max_h <= 0) {
    ImGui::Dummy(ImVec2(std::max(0.0f, max_w), std::max(0.0f, max_h)));
    return;
  }
  // The smaller ratio wins, so both sides fit: 200 x 100 in a box of 100 x 100 gives 0.5 and draws
  // 100 x 50. Small textures are scaled up as well.
  float s = std::min(max_w / texture.width, max_h / texture.height);
  ImGui::Image((ImTextureID)(intptr_t)texture.id, ImVec2(texture.width * s, texture.height * s));
}

void elide_left(const char *text, float width, char *out, size_t size) {
  if (!out || size == 0) return;
  out[0] = 0;
  if (!text) text = "";
  size_t len = strlen(text);
  if (len < size && ImGui::CalcTextSize(text, text + len).x <= width) {
    memcpy(out, text, len + 1);
    return;
  }
  // Tails from each character start on; the first that fits the width and
  // both buffers is the longest that can be shown.
  char scratch[kScratch];
  const size_t mark = sizeof kEllipsis - 1;
  const size_t room = std::min(kScratch, size);
  // Starts at the second character, since the whole text was already refused. An empty text skips
  // CharLength and ends the loop at once.
  for (const char *p = text + (len ? CharLength(text) : 0); *p; p += CharLength(p)) {
    size_t tail = len - size_t(p - text);
    if (mark + tail + 1 > room) continue;
    memcpy(scratch, kEllipsis, mark);
    memcpy(scratch + mark, p, tail + 1);
    if (ImGui::CalcTextSize(scratch).x <= width) {
      memcpy(out, scratch, mark + tail + 1);
      return;
    }
  }
  // With no room for the ellipsis and its terminating zero, out stays the empty string set at the
  // start.
  if (size > mark) memcpy(out, kEllipsis, mark + 1);
}

namespace {

float Width(const std::string &s) { return ImGui::CalcTextSize(s.data(), s.data() + s.size()).x; }

// Bytes of the head of a word wider than the line to put on this line: up
// to its last "/" that fits (not a leading one), else its characters that
// fit, at least one.
size_t WordHead(const std::string &word, float width) {
  size_t fit = 0, slash = 0;
  for (size_t i = 0; i < word.size();) {
    const size_t next = i + CharLength(word.c_str() + i);
    // The test on fit lets the first character through even when it is too wide, so the caller
    // always makes progress.
    if (fit && Width(word.substr(0, next)) > width) break;
    fit = next;
    if (word[i] == '/' && i > 0) slash = next;
    i = next;
  }
  // For "../game.sfc" with room for "../gam", fit is 6 but slash is 3, so the line takes "../" and
  // the file name moves on whole.
  return slash ? slash : fit;
}

}  // namespace

std::string wrap_at_blanks(const char *text, float width) {
  std::string out;
  if (!text) return out;
  for (const char *p = text;;) {
    const char *nl = strchr(p, '\n');
    const std::string line_text = nl ? std::string(p, nl) : std::string(p);
    std::string line;
    bool empty = true;  // no word on the line yet
    // The <= gives an empty line one empty word and so keeps it. Repeated blanks also yield empty
    // words, which preserves them within a line.
    for (size_t at = 0; at <= line_text.size();) {
      size_t blank = line_text.find(' ', at);
      if (blank == std::string::npos) blank = line_text.size();
      std::string word = line_text.substr(at, blank - at);
      at = blank + 1;
      if (!empty && Width(line + " " + word) <= width) {
        line += " " + word;
        continue;
      }
      if (!empty) out += line + "\n";
      while (word.size() > 1 && Width(word) > width) {
        const size_t head = WordHead(word, width);
        // A single multi-byte character wider than the line comes back whole; stopping here keeps
        // it as the word instead of leaving an empty one.
        if (head >= word.size()) break;
        out += word.substr(0, head) + "\n";
        word.erase(0, head);
      }
      line = word;
      empty = false;
    }
    out += line;
    if (!nl) return out;
    out += '\n';
    p = nl + 1;
  }
}

// The colours are packed with the style alpha at the time of the call, so a result kept across a
// theme or alpha change would be stale.
OvuPlayerTabsLook dash_tabs_look(const LauncherTheme &t) {
  OvuPlayerTabsLook look{};
  look.control = U32(t.control);
  look.control_hovered = U32(t.control_hovered);
  look.panel = U32(t.panel);
  look.border = U32(t.border);
  look.text_muted = U32(t.text_muted);
  look.text = U32(t.text);
  look.accent = U32(t.accent);
  look.good = U32(t.good);
  look.text_muted2 = U32(t.text_muted);
  look.tab_height = 34;
  look.gap = 4;
  look.rounding = t.rounding_control;
  return look;
}

bool look_hovered_for(int delay) {
  if (!ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled)) return false;
  ImGuiID id = ImGui::GetItemID();
  int frame = ImGui::GetFrameCount();
  // One item is hovered at a time; the clock restarts when the hovered
  // item changes or a frame passes without it.
  if (id != s_hover_id || (frame != s_hover_frame && frame != s_hover_frame + 1)) {
    s_hover_id = id;
    s_hover_since = ImGui::GetTime();
  }
  // Stored on every hovered call, so several calls in one frame or calls in consecutive frames
  // keep the clock running. Seen in frame 100 and next in 102, the item starts again from zero.
  s_hover_frame = frame;
  double need = delay == kLookHoverShort ? 0.15 : 0.40;
  return ImGui::GetTime() - s_hover_since >= need;
}

void launcher_look_set_tap(LauncherViewsTap *tap) { s_tap = tap; }

void look_tap(const char *label, bool enabled) {
  if (!s_tap) return;
  ImVec2 a = ImGui::GetItemRectMin(), b = ImGui::GetItemRectMax();
  s_tap(label ? label : "", a.x, a.y, b.x, b.y, enabled ? 1 : 0);
}

void look_tap_text(const char *prefix, const char *text) {
  if (!s_tap) return;
  std::string s = std::string(prefix ? prefix : "") + (text ? text : "");
  ImVec2 a = ImGui::GetItemRectMin(), b = ImGui::GetItemRectMax();
  // The string lives only for this call, so a tap that keeps the text must copy it.
  s_tap(s.c_str(), a.x, a.y, b.x, b.y, 1);
}

bool begin_auto_container(const char *name, float width, bool border, ImGuiWindowFlags flags, float min_h) {
  // Taken before the child opens, so the id depends on the parent window and equal names in
  // different parents are measured apart.
  ImGuiID id = ImGui::GetID(name);
  auto it = s_auto_heights.find(id);
  // Never 0, because BeginChild reads a zero height as all the room that is left.
  float h = it == s_auto_heights.end() ? 1.0f : std::max(1.0f, it->second);
  h = std::max(h, min_h);
  bool open = begin_container(name, ImVec2(width, h), border, flags | ImGuiWindowFlags_NoScrollbar);
  // Pushed even when BeginChild returns false, so end_auto_container must be called in either case
  // to keep the stack and the windows paired.
  s_auto_stack.push_back({id, ImGui::GetCurrentWindow()});
  return open;
}

void end_auto_container() {
  ImGuiWindow *w = ImGui::GetCurrentWindow();
  // The cursor maximum is in screen coordinates and moves with scrolling, so the scroll is added
  // back. Window top 100, content down to 340, no scroll and padding 8 give 248.
  float content = w->DC.CursorMaxPos.y - w->Pos.y + w->Scroll.y + w->WindowPadding.y;
  if (!s_auto_stack.empty()) {
    s_auto_heights[s_auto_stack.back().id] = content;
    s_auto_stack.pop_back();
  }
  ImGui::EndChild();
}

bool look_in_auto_container() {
  // Compares windows, not just the stack, so an ordinary child opened inside such a region answers
  // false.
  return !s_auto_stack.empty() && s_auto_stack.back().window == ImGui::GetCurrentWindow();
}
