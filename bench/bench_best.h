// What the launcher benchmarks share: the timing rule (the best of 5
// blocks of 40 calls, in ms per call) and a headless Dear ImGui context.
#pragma once

#include <algorithm>
#include <chrono>

#include "imgui.h"

template <typename F>
double BestMs(F &&body) {
  using Clock = std::chrono::steady_clock;
  double best = 1e9;
  for (int block = 0; block < 5; block++) {
    auto t0 = Clock::now();
    for (int i = 0; i < 40; i++) body();
    best = std::min(best, std::chrono::duration<double, std::milli>(Clock::now() - t0).count() / 40);
  }
  return best;
}

// A Dear ImGui context of the given display size with its font atlas built
// and no renderer; the caller destroys it.
inline ImGuiContext *BenchImGuiContext(float width, float height) {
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
