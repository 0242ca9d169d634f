// The program with its launcher window, each run in a child process under a
// private X server with Mesa's software GL.  The launcher's UI script
// (LNG_SCRIPT) drives it; what its screens drew (their test taps) and where
// the built-in browser's rows are come back in files of the child's folder,
// and the breadcrumbs say what the program did after the launcher.
//
// Where to click is learnt as a person would: a run of the script up to
// that point shows the screen, and the next run repeats the script with the
// click added (every run starts from the same files).
#pragma once

#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "../launcher/launcher_display.h"
#include "game/game.h"
#include "shell/launcher_look.h"
#include "shell/launcher_panels.h"
#include "shell/launcher_views.h"
#include "support/program_run.h"
#include "support/test_support.h"

namespace skvtest {

struct Tap {
  std::string label;
  int x = -1, y = -1;
  bool enabled = false;
};

struct LauncherRun {
  int status = -1;
  std::string err;
  std::vector<std::string> crumbs;
  std::vector<Tap> taps;  // every frame's, in drawing order
  bool browser = false;   // the built-in browser showed on the last frame
  int row_x = 0, row_y = 0, pitch = 0, confirm_x = 0, confirm_y = 0;

  bool Crumb(const std::string &prefix) const {
    for (const std::string &c : crumbs)
      if (c.rfind(prefix, 0) == 0) return true;
    return false;
  }
  // The last tap drawn whose label starts with prefix and holds part.
  const Tap *Last(const std::string &prefix, const std::string &part = "") const {
    for (auto t = taps.rbegin(); t != taps.rend(); ++t)
      if (t->label.compare(0, prefix.size(), prefix) == 0 && t->label.find(part) != std::string::npos) return &*t;
    return nullptr;
  }
  bool Drew(const std::string &part) const {
    for (const Tap &t : taps)
      if (t.label.find(part) != std::string::npos) return true;
    return false;
  }
  std::string Labels() const {
    std::string out;
    for (const Tap &t : taps) out += t.label + "\n";
    return out;
  }
};

inline std::string ClickAt(int x, int y) { return "click:" + std::to_string(x) + "," + std::to_string(y) + ";"; }
inline std::string ClickAt(const Tap *t) { return t ? ClickAt(t->x, t->y) : "no-such-tap;"; }

namespace launcher_run_detail {

inline void TapToFile(const char *label, float x0, float y0, float x1, float y1, int enabled) {
  if (FILE *f = fopen(".taps", "a")) {
    fprintf(f, "%s\t%d\t%d\t%d\n", label, int((x0 + x1) / 2), int((y0 + y1) / 2), enabled);
    fclose(f);
  }
}

// After each frame: the built-in browser's first row, row pitch and confirm
// button, or "0" when it is not showing.
inline void BrowserToFile(void *, LauncherModel *, LauncherPlatform *, int phase) {
  if (phase == 0) return;
  FILE *f = fopen(".browser", "w");
  if (!f) return;
  bool shown = false;
  for (ImGuiWindow *w : GImGui->Windows) {
    if (!w->Active || !strstr(w->Name, "##builtin_picker_entries") || !w->ParentWindow) continue;
    ImGuiWindow *form = w->ParentWindow;
    fprintf(f, "1 %d %d %d %d %d\n", int(w->DC.CursorStartPos.x + 30), int(w->DC.CursorStartPos.y + GImGui->FontSize / 2),
            int(GImGui->FontSize + GImGui->Style.ItemSpacing.y), int(form->DC.CursorStartPos.x + 90),
            int(form->DC.CursorMaxPos.y - 17));
    shown = true;
    break;
  }
  if (!shown) fprintf(f, "0\n");
  fclose(f);
}

}  // namespace launcher_run_detail

// Runs entry (SkarveloMain unless given) in a child whose executable seems
// to live in dir, with the launcher scripted by "size:1280x720;wait:6;" +
// script.  The child finds no desktop file picker on its PATH.
inline LauncherRun RunWithLauncher(const TempDir &dir, const std::vector<std::string> &args, const std::string &script,
                                   std::vector<EnvEdit> env = {}, ProgramEntry entry = nullptr) {
  unlink(dir.file(".taps").c_str());
  unlink(dir.file(".browser").c_str());
  std::filesystem::create_directories(dir.file("no-programs"));
  env.push_back(EnvSet("LNG_SCRIPT", "size:1280x720;wait:6;" + script));
  env.push_back(EnvSet("PATH", dir.file("no-programs")));
  env.push_back(EnvDefault("SDL_AUDIODRIVER", "dummy"));
  // The children inherit the recorders.
  launcher_look_set_tap(launcher_run_detail::TapToFile);
  launcher_views_set_tap(launcher_run_detail::TapToFile);
  ovrane_launcher_set_host_frame_hook(launcher_run_detail::BrowserToFile, nullptr);
  ProgramOutcome o = RunProgramInChild(dir, "skarvelo", args, env,
                                       entry ? entry : [](int argc, char **argv) { return SkarveloMain(argc, argv); });
  launcher_look_set_tap(nullptr);
  launcher_views_set_tap(nullptr);
  ovrane_launcher_set_host_frame_hook(nullptr, nullptr);
  LauncherRun r;
  r.status = o.status;
  r.err = o.err;
  r.crumbs = Breadcrumbs(o.err);
  const std::string taps = ReadText(dir.file(".taps"));
  size_t pos = 0;
  while (pos < taps.size()) {
    size_t nl = taps.find('\n', pos);
    if (nl == std::string::npos) nl = taps.size();
    std::string line = taps.substr(pos, nl - pos);
    pos = nl + 1;
    size_t tab = line.find('\t');
    if (tab == std::string::npos) continue;
    Tap t;
    t.label = line.substr(0, tab);
    int enabled = 0;
    sscanf(line.c_str() + tab + 1, "%d\t%d\t%d", &t.x, &t.y, &enabled);
    t.enabled = enabled != 0;
    r.taps.push_back(t);
  }
  int shown = 0;
  sscanf(ReadText(dir.file(".browser")).c_str(), "%d %d %d %d %d %d", &shown, &r.row_x, &r.row_y, &r.pitch,
         &r.confirm_x, &r.confirm_y);
  r.browser = shown == 1;
  return r;
}

// Each test gets its own X server (skipped without Xvfb).
class LauncherWindowRun : public LauncherGlTest {
 protected:
  // Forgets what earlier runs left beside the program (configuration,
  // remembered ROM, bindings, saves), keeping the named entries.
  void Fresh(const std::vector<std::string> &keep) {
    for (const auto &e : std::filesystem::directory_iterator(dir.path())) {
      const std::string name = e.path().filename().string();
      bool kept = name == "no-programs";
      for (const std::string &k : keep) kept = kept || name == k;
      if (!kept) std::filesystem::remove_all(e.path());
    }
  }

  TempDir dir;
};

}  // namespace skvtest
