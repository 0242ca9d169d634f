// A Dear ImGui context for drawing launcher screens without a window or
// renderer: no settings file, one 60 Hz frame step and a built font atlas.
#pragma once

#include <imgui.h>

namespace skvtest {

inline ImGuiContext *HeadlessImGui(float width, float height) {
  ImGuiContext *ctx = ImGui::CreateContext();
  ImGuiIO &io = ImGui::GetIO();
  io.IniFilename = nullptr;
  io.DisplaySize = ImVec2(width, height);
  io.DeltaTime = 1.0f / 60.0f;
  unsigned char *px;
  int w, h;
  io.Fonts->GetTexDataAsRGBA32(&px, &w, &h);
  return ctx;
}

}  // namespace skvtest
