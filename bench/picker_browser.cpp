// The built-in file browser's cost per frame: it lists, filters and sorts
// its folder again on every frame it is drawn, so a large folder is the
// case to watch.
//
//   listing  builtin_picker_list alone on a folder of 5,000 entries (500
//            folders, 2,250 matching files, 2,250 others): ms per call.
//   frame    one whole headless Dear ImGui frame with the browser's modal
//            over the same folder (no back end; the draw lists are built
//            but not rendered): ms per frame and its share of a 16.7 ms
//            frame at 60 Hz.
// Each figure is the best of 5 blocks of 40.
//
//   picker_browser
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench_best.h"
#include "imgui.h"
#include "shell/launcher_browser.h"
#include "theme/launcher_theme.h"
#include "platform/fs.h"

int main() {
  char dir[] = "/tmp/picker-bench-XXXXXX";
  if (!mkdtemp(dir)) return 1;
  for (int i = 0; i < 5000; i++) {
    char name[64];
    std::string base = std::string(dir) + "/";
    if (i < 500) {
      snprintf(name, sizeof name, "Folder %04d", i * 7919 % 5000);
      mkdir((base + name).c_str(), 0755);
      continue;
    }
    snprintf(name, sizeof name, "Game %04d.%s", i * 7919 % 5000, i % 2 ? "sfc" : "txt");
    if (FILE *f = fopen((base + name).c_str(), "wb")) fclose(f);
  }

  PickRequest r;
  r.start_path = dir;
  r.patterns = {"*.sfc", "*.smc"};
  r.description = "SNES ROMs";
  open_builtin_picker(nullptr, std::move(r));
  std::vector<PickerEntry> rows;
  double list_ms = BestMs([&] { builtin_picker_list(dir, 0, &rows); });

  ImGuiContext *ctx = BenchImGuiContext(1280, 900);
  LauncherTheme theme;
  launcher_theme_for_game(&theme, nullptr);
  double frame_ms = BestMs([&] {
    ImGui::NewFrame();
    draw_builtin_picker_modal(nullptr, theme);
    ImGui::Render();
  });
  ImGui::DestroyContext(ctx);
  builtin_picker_finish(nullptr);
  platform_fs_remove_tree(dir, nullptr);

  printf("picker_browser: folder of 5000 entries, %zu rows shown\n", rows.size());
  printf("  listing  %.3f ms per call\n", list_ms);
  printf("  frame    %.3f ms per frame (%.1f%% of a 16.7 ms frame)\n", frame_ms, frame_ms / 16.7 * 100);
  return 0;
}
