// Widgets with outside text as their caption, in headless frames: names the
// UI library would read as identity markers ("##" ends what a label shows,
// "###" starts its identity) are drawn whole and logged whole, and of
// three widgets whose names share what follows a "###" each answers only
// for itself.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "../launcher/headless_imgui.h"
#include "imgui.h"
#include "imgui_internal.h"
#include "support/imgui_drawn_text.h"
#include "theme/ui_text.h"

namespace {

const char *const kNames[] = {"a###x", "b###x", "Game ## A"};
const char *const kDrawn[] = {"a###x", "b###x", "Game##A"};  // spaces draw nothing

// Draws widget k of three; true when it answered (pressed, toggled, opened).
using Widget = std::function<bool(int k)>;

class UiText : public ::testing::Test {
 protected:
  UiText() : ctx_(skvtest::HeadlessImGui(800, 600)) {}
  ~UiText() override { ImGui::DestroyContext(ctx_); }

  // One frame of the three widgets, one per line; notes each one's rect and
  // answer, and what the frame drew and logged.
  void Frame(const Widget &w) {
    ImGui::NewFrame();
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImVec2(800, 600));
    ImGui::Begin("host", nullptr, ImGuiWindowFlags_NoDecoration);
    ImGui::LogToBuffer();
    for (int k = 0; k < 3; k++) {
      answered_[k] = w(k);
      rect_[k] = ImRect(ImGui::GetItemRectMin(), ImGui::GetItemRectMax());
    }
    logged_ = GImGui->LogBuffer.c_str();
    ImGui::LogFinish();
    ImGui::End();
    ImGui::Render();
    drawn_ = skvtest::DrawnGlyphs(ImGui::FindWindowByName("host")->DrawList, ImGui::GetIO().Fonts->Fonts[0]);
  }
  // Press and release over p, one frame each, then a frame at rest; the
  // widgets that answered in any of them.
  std::vector<int> Click(ImVec2 p, const Widget &w) {
    ImGuiIO &io = ImGui::GetIO();
    std::vector<int> hits;
    io.MousePos = p;
    for (int step = 0; step < 3; step++) {
      io.MouseDown[0] = step == 1;
      Frame(w);
      for (int k = 0; k < 3; k++)
        if (answered_[k] && (hits.empty() || hits.back() != k)) hits.push_back(k);
    }
    return hits;
  }
  ImVec2 Centre(int k) const { return ImVec2((rect_[k].Min.x + rect_[k].Max.x) / 2, (rect_[k].Min.y + rect_[k].Max.y) / 2); }

  ImGuiContext *ctx_;
  bool answered_[3] = {};
  ImRect rect_[3];
  std::string drawn_, logged_;
};

TEST_F(UiText, CaptionsShowWholeAndEachWidgetIsItsOwn) {
  bool boxes[3] = {};
  struct Case {
    const char *what;
    Widget widget;
    bool right_end;  // click the caption's end, not the widget's centre
  } cases[] = {
      {"selectable", [](int k) { return ui_text_selectable(kNames[k], false); }, false},
      {"button", [](int k) { return ui_text_button(kNames[k]); }, false},
      {"checkbox box", [&](int k) { return ui_text_checkbox(kNames[k], &boxes[k]); }, false},
      {"checkbox caption", [&](int k) { return ui_text_checkbox(kNames[k], &boxes[k]); }, true},
      // A header answers while open: only the clicked one opens.
      {"header", [](int k) { return ui_text_collapsing_header(kNames[k]); }, false},
  };
  for (const Case &c : cases) {
    for (bool &b : boxes) b = false;
    Frame(c.widget);
    Frame(c.widget);
    for (int k = 0; k < 3; k++) {
      EXPECT_NE(drawn_.find(kDrawn[k]), std::string::npos) << c.what << " " << k << ": " << drawn_;
      EXPECT_NE(logged_.find(kNames[k]), std::string::npos) << c.what << " " << k << ": " << logged_;
    }
    for (int k = 0; k < 3; k++) {
      ImVec2 at = c.right_end ? ImVec2(rect_[k].Max.x - 3, Centre(k).y) : Centre(k);
      EXPECT_EQ(Click(at, c.widget), std::vector<int>{k}) << c.what << " " << k;
      if (c.what[0] == 'h') Click(at, c.widget);  // folded again
      if (c.what[0] == 'c') {
        EXPECT_TRUE(boxes[k]) << c.what << " " << k;
        boxes[k] = false;
      }
    }
  }
}

TEST_F(UiText, ComboPreviewShowsWholeAndTheBoxStillOpens) {
  auto combo = [](int k) {
    ImGui::PushID(k);
    ImGui::SetNextItemWidth(300);
    bool open = ui_text_begin_combo("##c", kNames[k]);
    if (open) {
      ui_text_selectable("inside", false);
      ImGui::EndCombo();
    }
    ImGui::PopID();
    return open;
  };
  Frame(combo);
  EXPECT_EQ(drawn_, "a###xb###xGame##A");
  EXPECT_NE(logged_.find("Game ## A"), std::string::npos) << logged_;
  EXPECT_EQ(Click(Centre(2), combo), std::vector<int>{2});
  // Open, the preview stays drawn in the box's own window.
  EXPECT_NE(drawn_.find("Game##A"), std::string::npos) << drawn_;
}

}  // namespace
