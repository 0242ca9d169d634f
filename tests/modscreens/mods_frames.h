// Frames for the Mods view tests: the view switch's whole frame and a
// click on what the last frame showed, found by its tap label.
#pragma once

#include <gtest/gtest.h>

#include <imgui.h>

#include <functional>
#include <string>

#include "../launcher/tap_record.h"
#include "launcher/launcher_model.h"
#include "theme/launcher_theme.h"
#include "shell/launcher_views.h"

namespace mstest {

inline void ViewFrame(LauncherModel *m, const LauncherTheme *theme) {
  skvtest::tap::g_hits.clear();
  ImGui::NewFrame();
  draw_ui(m, theme, 1280);
  ImGui::Render();
}

// Press and release over the item, one frame each, then a frame with the
// mouse away, so the last frame shows what the click changed.
inline void ClickOn(const std::string &label, const std::function<void()> &frame) {
  const skvtest::tap::Hit *h = skvtest::tap::Find(label);
  ASSERT_NE(h, nullptr) << label;
  skvtest::tap::Press(h, frame);
}

}  // namespace mstest
