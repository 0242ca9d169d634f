// Headless ImGui frames for the lobby screens' tests: a full-window test
// window per frame, the screens' test tap recorded, and mouse hovers and
// clicks on tapped items.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "../launcher/headless_imgui.h"
#include "../launcher/tap_record.h"
#include "shell/launcher_look.h"
#include "theme/launcher_theme.h"

namespace lobbytest {

struct Ui {
  ImGuiContext *ctx;
  LauncherTheme theme{};
  Ui() {
    ctx = skvtest::HeadlessImGui(1280, 800);
    launcher_theme_for_game(&theme, nullptr);
    g_th = &theme;
    launcher_look_set_tap(skvtest::tap::Record);
  }
  ~Ui() {
    launcher_look_set_tap(nullptr);
    g_th = nullptr;
    ImGui::DestroyContext(ctx);
  }
  void frame(const std::function<void()> &draw) {
    skvtest::tap::g_hits.clear();
    ImGui::NewFrame();
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImGui::GetIO().DisplaySize);
    ImGui::Begin("##test", nullptr, ImGuiWindowFlags_NoDecoration);
    draw();
    ImGui::End();
    ImGui::Render();
  }
  void frames(int n, const std::function<void()> &draw) {
    for (int i = 0; i < n; ++i) frame(draw);
  }
  // Rests the mouse over the tapped item for two frames.
  void hover(const std::string &label, const std::function<void()> &draw) {
    const skvtest::tap::Hit *hit = skvtest::tap::Find(label);
    ASSERT_NE(hit, nullptr) << label;
    ImGui::GetIO().MousePos = skvtest::tap::Centre(hit);
    frames(2, draw);
  }
  // Presses and releases the left button over the tapped item.
  void click(const std::string &label, const std::function<void()> &draw) {
    const skvtest::tap::Hit *hit = skvtest::tap::Find(label);
    ASSERT_NE(hit, nullptr) << label;
    ImGuiIO &io = ImGui::GetIO();
    io.MousePos = skvtest::tap::Centre(hit);
    frame(draw);
    io.MouseDown[0] = true;
    frame(draw);
    io.MouseDown[0] = false;
    frame(draw);
  }
};

}  // namespace lobbytest
