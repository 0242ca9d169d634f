// A provider table for the mod-screen tests: the launcher's in-test feature
// catalogue (../launcher/fake_mod_provider.h) plus resources per feature, a
// settable last error, and the commit entries (commit, prepare, revision,
// progress commit) with call counts, all switchable per test.  A model
// wired to it, a headless UI frame, and the log of drawn texts.
#pragma once

#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <initializer_list>
#include <stdexcept>
#include <string>
#include <vector>

#include "../launcher/fake_mod_provider.h"
#include "../launcher/headless_imgui.h"
#include "launcher/launcher_model.h"
#include "theme/launcher_theme.h"

namespace modstest {

struct FakeResource {
  std::string package, feature, id, label, path, format = "file", patterns, description;
  bool required = true, importable = false, valid = false;
  std::string status;
  std::string refuse_path;  // a path slot 27 refuses
};

class ModsFake : public skvtest::FakeModProvider {
 public:
  std::vector<FakeResource> resources;
  std::string error = "refused by the test";
  int prepare_answer = 1;
  std::atomic<int> prepare_calls{0}, revision_calls{0}, commit_calls{0};
  uint64_t revision_value = 1;
  int commit_answer = 1;
  bool revision_throws = false;

  ModsFake() {
    table.last_error = [](void *c) -> const char * { return Me(c)->error.c_str(); };
    table.resource_count = [](void *c, const char *pkg, const char *feat) {
      int n = 0;
      for (const FakeResource &r : Me(c)->resources) n += r.package == pkg && r.feature == feat;
      return n;
    };
    table.resource_get = [](void *c, const char *pkg, const char *feat, int i, OvraneLauncherCModResource *row) {
      FakeResource *r = Me(c)->Resource(pkg, feat, i);
      if (!r) return 0;
      *row = OvraneLauncherCModResource{};
      Fill(row->id, r->id);
      Fill(row->label, r->label);
      Fill(row->path, r->path);
      Fill(row->format, r->format);
      Fill(row->file_patterns, r->patterns);
      Fill(row->file_description, r->description);
      Fill(row->status, r->status);
      row->required = r->required;
      row->managed = r->importable;
      row->valid = r->valid;
      return 1;
    };
    table.resource_set_path = [](void *c, const char *pkg, const char *feat, const char *res, const char *path) {
      ModsFake *self = Me(c);
      self->log.push_back("path " + std::string(pkg) + "/" + feat + "/" + res + "=" + path);
      for (FakeResource &r : self->resources)
        if (r.package == pkg && r.feature == feat && r.id == res) {
          if (!r.refuse_path.empty() && r.refuse_path == path) return 0;
          r.path = path;
          return 1;
        }
      return 0;
    };
    table.commit = [](void *c, const char *rom) {
      ModsFake *self = Me(c);
      self->commit_calls++;
      (void)rom;
      return self->commit_answer;
    };
  }
  // Turns the provider asynchronous with prepare and revision entries.
  void Async(bool with_prepare = true) {
    table.async_commit = 1;
    if (!with_prepare) return;
    table.prepare = [](void *c, const char *, const char *, int) {
      ModsFake *self = Me(c);
      self->prepare_calls++;
      return self->prepare_answer;
    };
    table.revision = [](void *c) -> uint64_t {
      ModsFake *self = Me(c);
      self->revision_calls++;
      if (self->revision_throws) throw std::runtime_error("revision broke");
      return self->revision_value;
    };
  }
  FakeResource *Resource(const std::string &pkg, const std::string &feat, int i) {
    for (FakeResource &r : resources)
      if (r.package == pkg && r.feature == feat && i-- == 0) return &r;
    return nullptr;
  }
  static ModsFake *Me(void *c) { return static_cast<ModsFake *>(static_cast<skvtest::FakeModProvider *>(c)); }
  template <size_t N>
  static void Fill(char (&dst)[N], const std::string &s) {
    snprintf(dst, N, "%s", s.c_str());
  }
};

// A zeroed model (heap: the record is large) with the provider wired in.
struct Model {
  LauncherModel *m;
  explicit Model(const OvraneLauncherCModProvider *p = nullptr) : m(new LauncherModel()) {
    m->desc.mod_provider = p;
  }
  ~Model() { delete m; }
  Model(const Model &) = delete;
  Model &operator=(const Model &) = delete;
  LauncherModel *operator->() { return m; }
};

// Headless frames in one host window (not movable, as the launcher's);
// `texts` holds what the last frame drew as text, from the toolkit's own
// log.  The log goes to a file because the end of any top-level window
// (a popup, a modal) ends logging, and a file keeps what came before.
struct Frames {
  ImGuiContext *ctx;
  LauncherTheme theme{};
  std::string texts;
  std::string log_path;
  explicit Frames(float w = 1000, float h = 800) {
    ctx = skvtest::HeadlessImGui(w, h);
    launcher_theme_for_game(&theme, nullptr);
    g_th = &theme;
    char name[] = "/tmp/modsA_log_XXXXXX";
    int fd = mkstemp(name);
    if (fd >= 0) close(fd);
    log_path = name;
  }
  ~Frames() {
    g_th = nullptr;
    ImGui::DestroyContext(ctx);
    remove(log_path.c_str());
  }
  Frames(const Frames &) = delete;
  Frames &operator=(const Frames &) = delete;
  void frame(const std::function<void()> &draw) {
    if (FILE *f = fopen(log_path.c_str(), "wb")) fclose(f);
    ImGui::NewFrame();
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImGui::GetIO().DisplaySize);
    ImGui::Begin("host", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove);
    ImGui::LogToFile(-1, log_path.c_str());
    draw();
    ImGui::LogFinish();
    ImGui::End();
    ImGui::Render();
    std::string raw;
    if (FILE *f = fopen(log_path.c_str(), "rb")) {
      char buf[4096];
      size_t n;
      while ((n = fread(buf, 1, sizeof buf, f)) > 0) raw.append(buf, n);
      fclose(f);
    }
    texts = Squeeze(raw.c_str());
  }
  // The log puts a space between items of a line and a line break between
  // lines; both become one space here, so pieces read in drawing order.
  static std::string Squeeze(const char *log) {
    std::string out;
    for (const char *c = log; *c; c++) {
      bool space = *c == ' ' || *c == '\n' || *c == '\r';
      if (space && (out.empty() || out.back() == ' ')) continue;
      out += space ? ' ' : *c;
    }
    while (!out.empty() && out.back() == ' ') out.pop_back();
    return out;
  }
  void move(ImVec2 p) { ImGui::GetIO().MousePos = p; }
  // Press and release at p (left or right button), then one frame at rest.
  void click(ImVec2 p, const std::function<void()> &draw, int button = 0) {
    ImGuiIO &io = ImGui::GetIO();
    io.MousePos = p;
    frame(draw);
    io.MouseDown[button] = true;
    frame(draw);
    io.MouseDown[button] = false;
    frame(draw);
  }
  void type(const char *text, const std::function<void()> &draw) {
    ImGui::GetIO().AddInputCharactersUTF8(text);
    frame(draw);
  }
  bool has(const std::string &s) const { return texts.find(s) != std::string::npos; }
  // Presses the item `id` the way keyboard navigation does (queued for the
  // next frame), then draws one more frame at rest.
  void press(ImGuiID id, const std::function<void()> &draw) {
    ImGui::ActivateItem(id);
    frame(draw);
    frame(draw);
  }
  // The id of `label` inside the host window under the given id scopes.
  static ImGuiID Id(std::initializer_list<const char *> scopes, const char *label) {
    ImGuiWindow *w = ImGui::FindWindowByName("host");
    ImGuiID seed = w ? w->ID : 0;
    for (const char *s : scopes) seed = ImHashStr(s, 0, seed);
    return ImHashStr(label, 0, seed);
  }
  // The seed of the given id scopes inside the host window.
  static ImGuiID Scope(std::initializer_list<const char *> scopes) {
    ImGuiWindow *w = ImGui::FindWindowByName("host");
    ImGuiID seed = w ? w->ID : 0;
    for (const char *s : scopes) seed = ImHashStr(s, 0, seed);
    return seed;
  }
  // The id of a widget captioned with outside text (theme/ui_text.h).
  static ImGuiID TextId(ImGuiID seed, const char *text) {
    int hashed = int(ImHashData(text, strlen(text), 0));
    return ImHashStr("##text", 0, ImHashData(&hashed, sizeof hashed, seed));
  }
  static ImGuiID Id(ImGuiID seed, int scope) { return ImHashData(&scope, sizeof scope, seed); }
  static ImGuiID Id(ImGuiID seed, const char *label) { return ImHashStr(label, 0, seed); }
};

inline ImVec2 Centre(ImRect r) { return ImVec2((r.Min.x + r.Max.x) / 2, (r.Min.y + r.Max.y) / 2); }
inline ImRect LastItem() { return ImRect(ImGui::GetItemRectMin(), ImGui::GetItemRectMax()); }

}  // namespace modstest
