// Helpers the controller screens share.
#include "bindings/ctl_local.h"

#include <cstring>
#include <string>

namespace ctl_local {

// Wraps Dear ImGui text, button and tooltip calls so that what they show is also passed to
// look_tap or look_tap_text. FitsOnLine only measures, telling callers whether another item fits
// beside the last one.
void Text(const char *text, LngColor colour) {
  ImGui::PushStyleColor(ImGuiCol_Text, V4(colour));
  ImGui::TextUnformatted(text ? text : "");
  ImGui::PopStyleColor();
  look_tap_text("text:", text);
}

void Wrapped(const char *text, LngColor colour) {
  ImGui::PushStyleColor(ImGuiCol_Text, V4(colour));
  ImGui::PushTextWrapPos(0.0f);
  ImGui::TextUnformatted(text ? text : "");
  ImGui::PopTextWrapPos();
  ImGui::PopStyleColor();
  look_tap_text("text:", text);
}

bool Button(const char *label, ImVec2 size, bool enabled) {
  ImGui::BeginDisabled(!enabled);
  bool pressed = ImGui::Button(label, size);
  ImGui::EndDisabled();
  // ImGui hides what follows "##", so "Load##2" is reported as "Load". A label that starts with
  // "##" is reported whole.
  const char *cut = strstr(label, "##");
  std::string shown = cut && cut != label ? std::string(label, size_t(cut - label)) : std::string(label);
  look_tap(shown.c_str(), enabled);
  return pressed && enabled;
}

void Tooltip(const char *text) {
  // Refers to the item drawn just before the call. The flag lets disabled buttons show their
  // tooltip too.
  if (!ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled)) return;
  ImGui::SetTooltip("%s", text);
  look_tap_text("tooltip:", text);
}

void DelayedTooltip(const char *text, float wrap) {
  if (!look_hovered_for(kLookHoverNormal)) return;
  ImGui::BeginTooltip();
  ImGui::PushTextWrapPos(wrap);
  ImGui::TextUnformatted(text);
  ImGui::PopTextWrapPos();
  ImGui::EndTooltip();
  look_tap_text("tooltip:", text);
}

// Both edges are screen coordinates: an item ending at 500 with gap 18 and need 80 reaches 598,
// which fits a right edge of 600.
bool FitsOnLine(float gap, float need) {
  float right = ImGui::GetWindowPos().x + ImGui::GetWindowContentRegionMax().x;
  return ImGui::GetItemRectMax().x + gap + need <= right;
}

}  // namespace ctl_local
