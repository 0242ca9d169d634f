// Outside text on widgets: each plain widget is drawn with an empty caption
// ("##text") inside a scope hashed from the text, and the text is then
// drawn over it where the widget would have put its own caption, with the
// same alignment and clipping.
#include "theme/ui_text.h"

#include <cstring>

#include "imgui_internal.h"

namespace {

const char *Text(const char *text) { return text ? text : ""; }

// The caption's size with nothing hidden after a "##".
ImVec2 TextSize(const char *text) { return ImGui::CalcTextSize(text, nullptr, false); }

// A text log (ImGui::LogToFile and the like) gets the caption too, whole:
// given its end, the logger does not stop at a "##".
void Log(const ImVec2 &at, const char *text) {
  if (GImGui->LogEnabled) ImGui::LogRenderedText(&at, text, text + strlen(text));
}

// Draws text in [min, max] with the library's alignment rule, clipped to clip.
void DrawAligned(const char *text, const ImVec2 &size, ImVec2 min, const ImVec2 &max, const ImVec2 &align,
                 const ImRect &clip, ImU32 colour) {
  if (align.x > 0.0f) min.x = ImMax(min.x, min.x + (max.x - min.x - size.x) * align.x);
  if (align.y > 0.0f) min.y = ImMax(min.y, min.y + (max.y - min.y - size.y) * align.y);
  Log(min, text);
  const ImVec4 fine(clip.Min.x, clip.Min.y, clip.Max.x, clip.Max.y);
  ImGui::GetWindowDrawList()->AddText(ImGui::GetFont(), ImGui::GetFontSize(), min, colour, text, nullptr, 0.0f, &fine);
}

}  // namespace

void ui_text_push_id(const char *text) {
  text = Text(text);
  // ImHashData, unlike the string ids, reads "###" as three plain bytes.
  ImGui::PushID(int(ImHashData(text, strlen(text), 0)));
}

bool ui_text_selectable(const char *text, bool selected, ImGuiSelectableFlags flags, const ImVec2 &size) {
  text = Text(text);
  ImGuiWindow *window = ImGui::GetCurrentWindow();
  const ImVec2 text_size = TextSize(text);
  const ImVec2 at(window->DC.CursorPos.x, window->DC.CursorPos.y + window->DC.CurrLineTextBaseOffset);
  // Laid out as wide as the text (so a list or popup that sizes itself to
  // its rows still fits it), highlighted across the width as usual.
  ImVec2 layout(size.x != 0.0f ? size.x : text_size.x, size.y != 0.0f ? size.y : text_size.y);
  if (size.x == 0.0f) flags |= ImGuiSelectableFlags_SpanAvailWidth;
  ui_text_push_id(text);
  const bool pressed = ImGui::Selectable("##text", selected, flags, layout);
  ImGui::PopID();
  if (window->SkipItems) return pressed;
  const ImRect bb(ImGui::GetItemRectMin(), ImGui::GetItemRectMax());
  const ImVec2 max(bb.Max.x, at.y + layout.y);
  ImU32 colour = ImGui::GetColorU32(ImGuiCol_Text);
  if (flags & ImGuiSelectableFlags_Disabled)
    colour = ImGui::GetColorU32(ImGuiCol_Text, ImGui::GetStyle().DisabledAlpha);
  DrawAligned(text, text_size, at, max, ImGui::GetStyle().SelectableTextAlign, bb, colour);
  return pressed;
}

bool ui_text_button(const char *text, const ImVec2 &size) {
  text = Text(text);
  const ImGuiStyle &style = ImGui::GetStyle();
  const ImVec2 text_size = TextSize(text);
  const ImVec2 full = ImGui::CalcItemSize(size, text_size.x + style.FramePadding.x * 2.0f,
                                          text_size.y + style.FramePadding.y * 2.0f);
  ui_text_push_id(text);
  const bool pressed = ImGui::Button("##text", full);
  ImGui::PopID();
  if (ImGui::GetCurrentWindow()->SkipItems) return pressed;
  const ImRect bb(ImGui::GetItemRectMin(), ImGui::GetItemRectMax());
  const ImVec2 pad = style.FramePadding;
  DrawAligned(text, text_size, ImVec2(bb.Min.x + pad.x, bb.Min.y + pad.y), ImVec2(bb.Max.x - pad.x, bb.Max.y - pad.y),
              style.ButtonTextAlign, bb, ImGui::GetColorU32(ImGuiCol_Text));
  return pressed;
}

bool ui_text_checkbox(const char *text, bool *value) {
  text = Text(text);
  ImGui::BeginGroup();
  ui_text_push_id(text);
  bool pressed = ImGui::Checkbox("##text", value);
  ImGui::PopID();
  ImGui::SameLine(0.0f, ImGui::GetStyle().ItemInnerSpacing.x);
  ImGui::TextUnformatted(text);
  if (ImGui::IsItemClicked() && value) {
    *value = !*value;
    pressed = true;
  }
  ImGui::EndGroup();
  return pressed;
}

bool ui_text_collapsing_header(const char *text, ImGuiTreeNodeFlags flags) {
  text = Text(text);
  ImGuiWindow *window = ImGui::GetCurrentWindow();
  const ImGuiStyle &style = ImGui::GetStyle();
  const ImVec2 at(window->DC.CursorPos.x + ImGui::GetFontSize() + style.FramePadding.x * 3.0f,
                  window->DC.CursorPos.y + ImMax(style.FramePadding.y, window->DC.CurrLineTextBaseOffset));
  ui_text_push_id(text);
  const bool open = ImGui::CollapsingHeader("##text", flags);
  ImGui::PopID();
  if (window->SkipItems) return open;
  const ImRect bb(ImGui::GetItemRectMin(), ImGui::GetItemRectMax());
  DrawAligned(text, TextSize(text), at, bb.Max, ImVec2(0, 0), bb, ImGui::GetColorU32(ImGuiCol_Text));
  return open;
}

bool ui_text_begin_combo(const char *id, const char *preview, ImGuiComboFlags flags) {
  preview = Text(preview);
  ImGuiWindow *window = ImGui::GetCurrentWindow();
  ImDrawList *list = ImGui::GetWindowDrawList();
  const ImGuiStyle &style = ImGui::GetStyle();
  const ImVec2 at = window->DC.CursorPos;
  const float width = ImGui::CalcItemWidth();  // the next-item width is still pending here
  const float height = ImGui::GetFrameHeight();
  const bool skipped = window->SkipItems;
  const bool shown = !skipped && !(flags & ImGuiComboFlags_NoPreview);
  const ImVec2 min(at.x + style.FramePadding.x, at.y + style.FramePadding.y);
  if (shown) Log(min, preview);  // logged where the box logs its own preview
  const bool open = ImGui::BeginCombo(id, "", flags);
  if (!shown) return open;
  // Drawn into the box's own window, which stays valid while the popup is
  // the current window.
  const float arrow = (flags & ImGuiComboFlags_NoArrowButton) ? 0.0f : height;
  const ImVec2 max(ImMax(at.x, at.x + width - arrow), at.y + height);
  const ImVec4 fine(min.x, min.y, max.x, max.y);
  list->AddText(ImGui::GetFont(), ImGui::GetFontSize(), min, ImGui::GetColorU32(ImGuiCol_Text), preview, nullptr, 0.0f,
                &fine);
  return open;
}
