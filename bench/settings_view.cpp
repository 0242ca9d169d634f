// The SNES settings view's cost per frame: the shader row walks the
// presets folder again and compares every preset with the stored path
// through the file system on each frame, and the cycle rows measure every
// label their cycle can reach.
//
//   frame    one whole headless Dear ImGui frame of draw_settings with
//            1,000 presets under assets/shaders (in 50 folders) and a
//            stored preset near the end of the list: ms per frame, frames
//            per second and the share of a 16.7 ms frame at 60 Hz.
//   scan     refresh_shader_presets alone over the same folder.
//   cycle    settings_cycle_w of the "Sample rate" row alone.
// Each figure is the best of 5 blocks of 40.
//
//   settings_view
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "bench_best.h"
#include "imgui.h"
#include "shell/launcher_backend.h"
#include "launcher/launcher_capture.h"
#include "launcher/launcher_model.h"
#include "shell/launcher_settings_page.h"
#include "shell/launcher_settings_panels.h"
#include "theme/launcher_theme.h"

namespace fs = std::filesystem;

int main() {
  char dir[] = "/tmp/settings-bench-XXXXXX";
  if (!mkdtemp(dir)) return 1;
  fs::path shaders = fs::path(dir) / "assets" / "shaders";
  for (int i = 0; i < 1000; i++) {
    fs::path folder = shaders / ("pack-" + std::to_string(i % 50));
    fs::create_directories(folder);
    std::ofstream(folder / ("preset_" + std::to_string(i) + (i % 3 ? ".glslp" : ".glsl"))) << "x\n";
  }
  launcher_backend_set_assets_directory(dir);

  OvraneLauncherCConfig desc{};
  desc.console_name = "SUPER NINTENDO";
  desc.renderer_offered = desc.shader_offered = desc.frame_blend_offered = 1;
  desc.vsync_offered = desc.run_ahead_offered = 1;
  auto model = std::make_unique<LauncherModel>();
  launcher_model_init(model.get(), nullptr, &desc, nullptr);
  model->settings.audio_freq = 48000;
  launcher_model_set_shader_path(model.get(), "assets/shaders/pack-49/preset_999.glslp");

  ImGuiContext *ctx = BenchImGuiContext(1280, 720);
  ImGuiIO &io = ImGui::GetIO();
  LauncherTheme theme;
  launcher_theme_for_game(&theme, nullptr);
  g_th = &theme;
  double frame_ms = BestMs([&] {
    ImGui::NewFrame();
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(io.DisplaySize);
    ImGui::Begin("host", nullptr, ImGuiWindowFlags_NoDecoration);
    draw_settings(model.get(), &theme);
    ImGui::End();
    ImGui::Render();
  });
  double scan_ms = BestMs([] { refresh_shader_presets(); });
  double cycle_ms = BestMs([&] {
    ImGui::NewFrame();
    for (int i = 0; i < 10; i++)
      settings_cycle_w(model.get(), "Sample rate", &theme, launcher_model_cycle_freq, launcher_model_freq_label);
    ImGui::Render();
  }) / 10;
  g_th = nullptr;
  ImGui::DestroyContext(ctx);
  size_t presets = g_shader_presets.size();
  std::error_code ec;
  fs::remove_all(dir, ec);

  printf("settings_view: %zu presets under assets/shaders\n", presets);
  printf("  frame    %.3f ms per frame (%.0f frames per second, %.1f%% of a 16.7 ms frame)\n", frame_ms,
         1000.0 / frame_ms, frame_ms / 16.7 * 100);
  printf("  scan     %.3f ms per call\n", scan_ms);
  printf("  cycle    %.4f ms per width\n", cycle_ms);
  return 0;
}
