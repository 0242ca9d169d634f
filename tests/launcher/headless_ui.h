// A headless launcher frame for screen tests: one ImGui context with the
// launcher's default theme and the look helpers' tap recording into
// skvtest::tap; each frame draws into a full-display window "host" like
// the view switch's.
#pragma once

#include <imgui.h>
#include <imgui_internal.h>

#include <cstring>
#include <functional>
#include <string>

#include "launcher/headless_imgui.h"
#include "shell/launcher_look.h"
#include "theme/launcher_theme.h"
#include "launcher/tap_record.h"

namespace skvtest {

struct Ui {
  ImGuiContext *ctx;
  LauncherTheme theme{};
  explicit Ui(float w = 1280, float h = 720) {
    ctx = HeadlessImGui(w, h);
    launcher_theme_for_game(&theme, nullptr);
    g_th = &theme;
    launcher_look_set_tap(tap::Record);
  }
  ~Ui() {
    launcher_look_set_tap(nullptr);
    g_th = nullptr;
    ImGui::DestroyContext(ctx);
  }
  void frame(const std::function<void()> &draw) {
    tap::g_hits.clear();
    ImGui::NewFrame();
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImGui::GetIO().DisplaySize);
    ImGui::Begin("host", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoBackground);
    draw();
    ImGui::End();
    ImGui::Render();
  }
  // A press and release at p, one frame each, then one frame at rest.
  void click(ImVec2 p, const std::function<void()> &draw) {
    ImGuiIO &io = ImGui::GetIO();
    io.MousePos = p;
    frame(draw);
    io.MouseDown[0] = true;
    frame(draw);
    io.MouseDown[0] = false;
    frame(draw);
  }
};

// The active child window whose own name is `name` ("host/name_XXXXXXXX").
inline ImGuiWindow *Child(const char *name) {
  std::string tail = std::string("/") + name + "_";
  for (ImGuiWindow *w : GImGui->Windows)
    if (w->Active && strstr(w->Name, tail.c_str())) return w;
  return nullptr;
}

}  // namespace skvtest
