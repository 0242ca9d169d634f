// The launcher's start-up scene: CPU time of one frame of
// draw_ps2_startup_background (faces built, sorted and emitted into a draw
// list with its fades, tiles, shadows, lights and vignette) at 1280 x 800,
// against the 16.7 ms of a 60 Hz frame.  The draw list is cleared between
// frames as the UI library does; times are the best of 5 blocks of 200
// frames, at a time that moves every frame.
//
//   backdrop
#include <imgui.h>
#include <time.h>

#include <cstdio>

#include "shell/launcher_backdrop.h"

namespace {

double cpu_seconds() {
  struct timespec ts;
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
  return double(ts.tv_sec) + double(ts.tv_nsec) * 1e-9;
}

}  // namespace

int main() {
  ImGuiContext *ctx = ImGui::CreateContext();
  ImGuiIO &io = ImGui::GetIO();
  io.IniFilename = nullptr;
  io.DisplaySize = ImVec2(1280, 800);
  io.DeltaTime = 1.0f / 60;
  unsigned char *px;
  int w, h;
  io.Fonts->GetTexDataAsRGBA32(&px, &w, &h);
  ImGui::NewFrame();
  ImDrawList *dl = ImGui::GetBackgroundDrawList();
  double best = 1e9;
  int vertices = 0;
  float t = 0;
  for (int block = 0; block < 5; block++) {
    double start = cpu_seconds();
    for (int f = 0; f < 200; f++) {
      dl->_ResetForNewFrame();
      dl->PushClipRectFullScreen();
      ps2_background_detail::draw_ps2_startup_background(dl, ImVec2(0, 0), io.DisplaySize, t);
      t += 1.0f / 60;
      vertices = dl->VtxBuffer.Size;
    }
    double per = (cpu_seconds() - start) / 200;
    if (per < best) best = per;
  }
  ImGui::EndFrame();
  ImGui::DestroyContext(ctx);
  printf("start-up scene: %.1f us CPU per frame (%.2f%% of a 16.7 ms frame), %d vertices\n", best * 1e6,
         best / 0.0166667 * 100, vertices);
  return 0;
}
