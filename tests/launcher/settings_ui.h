// Headless frames for the settings panels: one host window of a chosen
// width (no padding, so a panel's region is exactly that wide), the test
// tap recording what was drawn, and mouse hovers, clicks and key presses.
#pragma once

#include <gtest/gtest.h>
#include <imgui.h>

#include <functional>
#include <string>

#include "shell/launcher_look.h"
#include "theme/launcher_theme.h"
#include "launcher/headless_imgui.h"
#include "launcher/tap_record.h"

namespace skvtest {

struct SettingsUi {
  ImGuiContext *ctx;
  LauncherTheme theme{};
  float width = 600;
  explicit SettingsUi(float w = 600) : width(w) {
    ctx = HeadlessImGui(2000, 1400);
    ImGui::GetStyle().WindowPadding = ImVec2(0, 0);
    ImGui::GetStyle().WindowBorderSize = 0;
    launcher_theme_for_game(&theme, nullptr);
    g_th = &theme;
    launcher_look_set_tap(tap::Record);
  }
  ~SettingsUi() {
    launcher_look_set_tap(nullptr);
    g_th = nullptr;
    ImGui::DestroyContext(ctx);
  }
  SettingsUi(const SettingsUi &) = delete;
  SettingsUi &operator=(const SettingsUi &) = delete;

  void frame(const std::function<void()> &draw) {
    tap::g_hits.clear();
    ImGui::NewFrame();
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImVec2(width, 1400));
    ImGui::Begin("host", nullptr, ImGuiWindowFlags_NoDecoration);
    draw();
    ImGui::End();
    ImGui::Render();
  }
  // Two frames, so regions sized from their content have settled.
  void settle(const std::function<void()> &draw) {
    frame(draw);
    frame(draw);
  }
  // Rests the mouse on the item reported as `label` (tooltips need a
  // moment) and draws until the hover delay has passed.
  void hover(const std::string &label, const std::function<void()> &draw) {
    settle(draw);
    const tap::Hit *h = tap::Find(label);
    ASSERT_NE(h, nullptr) << label;
    ImGui::GetIO().MousePos = tap::Centre(h);
    for (int i = 0; i < 40; i++) frame(draw);
  }
  void click(const std::string &label, const std::function<void()> &draw) {
    settle(draw);
    const tap::Hit *h = tap::Find(label);
    ASSERT_NE(h, nullptr) << label;
    ImGuiIO &io = ImGui::GetIO();
    io.MousePos = tap::Centre(h);
    frame(draw);
    io.MouseDown[0] = true;
    frame(draw);
    io.MouseDown[0] = false;
    frame(draw);
    io.MousePos = ImVec2(-100, -100);
    frame(draw);
  }
  // Presses a named key (this toolkit maps ImGuiKey values to KeysDown
  // slots through io.KeyMap; the test uses the key's own number).
  void key(ImGuiKey k, const std::function<void()> &draw) {
    ImGuiIO &io = ImGui::GetIO();
    io.KeyMap[k] = int(k);
    io.KeysDown[k] = true;
    frame(draw);
    io.KeysDown[k] = false;
    frame(draw);
  }
  void type(const char *text, const std::function<void()> &draw) {
    ImGui::GetIO().AddInputCharactersUTF8(text);
    frame(draw);
  }
};

}  // namespace skvtest
