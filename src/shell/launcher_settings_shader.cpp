// The shader preset list and the Display panel's "Shader" row (see
// launcher_settings_panels.h).
#include <SDL.h>
#include <sys/stat.h>
#include <time.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <string>
#include <system_error>

#include "imgui.h"
#include "shell/launcher_backend.h"
#include "launcher/launcher_cyclers.h"
#include "shell/launcher_dirurl.h"
#include "shell/launcher_look.h"
#include "launcher/launcher_options.h"
#include "launcher/launcher_pickers.h"
#include "shell/launcher_settings_page.h"
#include "shell/launcher_settings_local.h"
#include "shell/launcher_settings_panels.h"
#include "theme/ui_text.h"
#include "platform/process.h"

namespace fs = std::filesystem;

std::vector<ShaderPresetEntry> g_shader_presets;

namespace {

const char *T(const char *text) { return launcher_i18n_text(text ? text : ""); }

bool s_root_known = false;
fs::path s_root;

// Through the platform's opener: the desktop's opener starts with the
// default signals, where SDL's would inherit the ones this program ignores.
void DefaultOpener(const char *url) { (void)plat_open_url(url, nullptr); }
SettingsUrlOpener *s_opener = DefaultOpener;

const fs::path &PresetsRoot() {
  if (!s_root_known) {
    s_root = fs::path(asset("assets/shaders"));
    s_root_known = true;
  }
  return s_root;
}

bool PresetExtension(const fs::path &p) {
  std::string ext = p.extension().string();
  for (char &c : ext) c = char(std::tolower(static_cast<unsigned char>(c)));
  return ext == ".glsl" || ext == ".glslp";
}

// Files inside "_private" or ".git" folders, or named so, are works in
// progress or tool data rather than presets.
bool HiddenComponent(const fs::path &rel) {
  for (const fs::path &part : rel) {
    std::string s = part.string();
    if (!s.empty() && (s[0] == '_' || s[0] == '.')) return true;
  }
  return false;
}

std::string PresetLabel(const fs::path &rel) {
  fs::path stem = rel;
  stem.replace_extension();
  std::string label = stem.generic_string();
  for (char &c : label)
    if (c == '-' || c == '/' || c == '_') c = ' ';
  bool start = true;
  for (char &c : label) {
    if (start) c = char(std::toupper(static_cast<unsigned char>(c)));
    start = std::isspace(static_cast<unsigned char>(c)) != 0;
  }
  return label;
}

bool Equivalent(const fs::path &a, const fs::path &b) {
  std::error_code ec;
  bool same = fs::equivalent(a, b, ec);
  return !ec && same;
}

// A path made absolute and normal by its text alone: a link in it stays
// the link.
fs::path Lexical(const fs::path &p) {
  std::error_code ec;
  fs::path abs = fs::absolute(p, ec);
  return (ec ? p : abs).lexically_normal();
}

// What a chosen preset is stored as: relative to the presets root for the
// profiles whose host resolves "assets/shaders/..." itself, else relative
// to the working folder; the full path when it cannot be made relative.
// By the texts alone, so a link is stored as the link the player chose.
std::string StoredText(const LauncherModel *m, const ShaderPresetEntry &preset) {
  bool under_root = (m->profile && m->profile->id && strcmp(m->profile->id, "nes") == 0) ||
                    strcmp(m->console_name, "SUPER NINTENDO") == 0;
  std::error_code ec;
  fs::path base = under_root ? PresetsRoot() : fs::current_path(ec);
  if (ec) return preset.path;
  fs::path rel = Lexical(preset.path).lexically_relative(Lexical(base));
  // A ".." the kernel would take through a link in the base: the full path.
  if (rel.empty() || *rel.begin() == "..") return preset.path;
  return under_root ? (fs::path("assets/shaders") / rel).generic_string() : rel.generic_string();
}

// The folders the last walk went through (the root first), as they were:
// the list is walked again only when one of them changed (an entry added,
// removed or renamed, a link made or retargeted, the folder replaced), or
// when one had changed less than kRacySeconds before the walk, inside the
// time a file system's timestamps may not tell apart.
struct FolderMark {
  std::string path;
  bool there;
  dev_t dev;
  ino_t ino;
  struct timespec mtime, ctime;
};
constexpr time_t kRacySeconds = 2;
std::vector<FolderMark> s_marks;
bool s_marks_valid = false;
bool s_racy = false;
uint64_t s_walks = 0;
std::vector<fs::path> s_lexical;  // each entry's path, Lexical(), in g_shader_presets' order

FolderMark Mark(const std::string &path) {
  FolderMark m{path, false, 0, 0, {}, {}};
  struct stat st;
  if (stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
    m.there = true;
    m.dev = st.st_dev;
    m.ino = st.st_ino;
    m.mtime = st.st_mtim;
    m.ctime = st.st_ctim;
  }
  return m;
}

bool SameTime(const struct timespec &a, const struct timespec &b) {
  return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

bool Unchanged() {
  if (!s_marks_valid || s_racy) return false;
  for (const FolderMark &was : s_marks) {
    const FolderMark now = Mark(was.path);
    if (now.there != was.there) return false;
    if (now.there && (now.dev != was.dev || now.ino != was.ino || !SameTime(now.mtime, was.mtime) ||
                      !SameTime(now.ctime, was.ctime)))
      return false;
  }
  return true;
}

void Walk() {
  s_walks++;
  g_shader_presets.clear();
  s_marks.clear();
  const fs::path &root = PresetsRoot();
  struct timespec started;
  clock_gettime(CLOCK_REALTIME, &started);
  s_marks.push_back(Mark(root.string()));
  s_marks_valid = true;
  std::error_code ec;
  if (s_marks[0].there) {
    // Directory links are not followed, so a link back up the tree cannot
    // make the walk endless.
    fs::recursive_directory_iterator it(root, fs::directory_options::none, ec), end;
    for (; !ec && it != end; it.increment(ec)) {
      const fs::directory_entry &entry = *it;
      std::error_code type_ec;
      fs::file_status own = entry.symlink_status(type_ec);
      const bool link = !type_ec && fs::is_symlink(own);
      if (!type_ec && fs::is_directory(own)) {
        s_marks.push_back(Mark(entry.path().string()));
        continue;
      }
      // A link is listed when it names a regular file, wherever that is.
      const bool regular = !type_ec && fs::status_known(own) && !link ? fs::is_regular_file(own)
                                                                       : entry.is_regular_file(type_ec) && !type_ec;
      if (!regular || !PresetExtension(entry.path())) continue;
      // By the texts: a link is named by its own name, and one to a file
      // outside the folder is no ".." away from it.
      fs::path rel = entry.path().lexically_relative(root);
      if (rel.empty() || HiddenComponent(rel)) continue;
      ShaderPresetEntry e{PresetLabel(rel), entry.path().generic_string()};
      struct stat st;
      if (stat(entry.path().c_str(), &st) == 0) e.dev = uint64_t(st.st_dev), e.ino = uint64_t(st.st_ino);
      g_shader_presets.push_back(std::move(e));
    }
  }
  std::sort(g_shader_presets.begin(), g_shader_presets.end(),
            [](const ShaderPresetEntry &a, const ShaderPresetEntry &b) { return a.label < b.label; });
  s_lexical.clear();
  for (const ShaderPresetEntry &e : g_shader_presets) s_lexical.push_back(Lexical(e.path));
  s_racy = false;
  for (const FolderMark &f : s_marks)
    if (f.there && f.mtime.tv_sec + kRacySeconds >= started.tv_sec) s_racy = true;
}

// The preset the stored text names (given, or through asset()): one of
// the same file as the kernel finds it, and of those the entry of that
// very path first, so a link and its target preview apart; -1 for none.
int MatchedPreset(const char *stored) {
  if (!stored || !stored[0]) return -1;
  const bool walked = s_lexical.size() == g_shader_presets.size();
  for (const std::string &name : {std::string(stored), asset(stored)}) {
    struct stat st;
    if (stat(name.c_str(), &st) != 0) continue;
    const fs::path text = Lexical(name);
    int same_file = -1;
    for (size_t i = 0; i < g_shader_presets.size(); ++i) {
      const ShaderPresetEntry &e = g_shader_presets[i];
      if (!e.ino || e.dev != uint64_t(st.st_dev) || e.ino != uint64_t(st.st_ino)) continue;
      if ((walked ? s_lexical[i] : Lexical(e.path)) == text) return int(i);
      if (same_file < 0) same_file = int(i);
    }
    if (same_file >= 0) return same_file;
  }
  return -1;
}

}  // namespace

void settings_set_url_opener(SettingsUrlOpener *opener) { s_opener = opener ? opener : DefaultOpener; }

void shader_presets_forget_root() {
  s_root_known = false;
  s_marks_valid = false;
}

void refresh_shader_presets() {
  if (!Unchanged()) Walk();
}

uint64_t shader_presets_walks() { return s_walks; }

bool shader_path_matches(const std::string &preset_path, const char *stored) {
  if (!stored || !stored[0]) return false;
  if (Equivalent(fs::path(preset_path), fs::path(stored))) return true;
  return Equivalent(fs::path(preset_path), fs::path(asset(stored)));
}

void draw_shader_row(LauncherModel *m, const LauncherTheme *theme) {
  if (!m || !m->desc.shader_offered) return;
  const LauncherTheme &t = settings_local::Th(theme);
  const char *stored = m->settings.shader_path;
  bool has_path = stored[0] != 0;
  const float row_x = ImGui::GetCursorPosX();
  row_label("Shader", theme);
  float avail = ImGui::GetContentRegionAvail().x;
  // A panel too narrow for the buttons beside a 120-wide list gets them on
  // a line of their own under the list (from the row's start when even
  // that is too narrow), and the list takes the whole width.
  const float buttons = 78 + 72 + 64 + 2 * t.gap_sm;
  const bool one_line = avail >= 120 + t.gap_sm + buttons;
  const float list_x = ImGui::GetCursorPosX();
  const float buttons_x = avail >= buttons ? list_x : row_x;
  refresh_shader_presets();
  int chosen = MatchedPreset(stored);
  const bool matched = chosen >= 0;
  std::string preview = matched ? g_shader_presets[chosen].label : has_path ? T("Custom") : T("None");
  ImGui::SetNextItemWidth(one_line ? avail - buttons - t.gap_sm : std::max(1.0f, avail));
  // Preset labels are file names: shown whole.
  if (ui_text_begin_combo("##shader_preset", preview.c_str())) {
    refresh_shader_presets();
    chosen = MatchedPreset(stored);
    if (ImGui::Selectable(T("None"), !has_path)) launcher_model_clear_shader_path(m);
    look_tap("entry:None", true);
    for (size_t i = 0; i < g_shader_presets.size(); ++i) {
      const ShaderPresetEntry &p = g_shader_presets[i];
      ImGui::PushID(int(i));
      if (ui_text_selectable(p.label.c_str(), int(i) == chosen)) {
        std::string text = StoredText(m, p);
        launcher_model_set_shader_path(m, text.c_str());
      }
      look_tap(("entry:" + p.label).c_str(), true);
      if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", p.path.c_str());
      ImGui::PopID();
    }
    if (has_path && !matched) {
      ImGui::BeginDisabled(true);
      ImGui::Selectable(T("Custom"), true);
      look_tap("entry:Custom", false);
      ImGui::EndDisabled();
    }
    ImGui::EndCombo();
  }
  look_tap(("combo:Shader=" + preview).c_str(), true);
  if (has_path && ImGui::IsItemHovered()) ImGui::SetTooltip("%s", stored);

  if (one_line)
    ImGui::SameLine(0, t.gap_sm);
  else
    ImGui::SetCursorPosX(buttons_x);
  if (ImGui::Button(T("Browse"), ImVec2(78, 30)))
    ui_pick_file(m, "Select GLSL shader", {"*.glsl", "*.glslp"}, "GLSL shader (.glsl .glslp)",
                 [m](const char *path) {
                   if (path) launcher_model_set_shader_path(m, path);
                 });
  look_tap("Shader Browse", true);
  ImGui::SameLine(0, t.gap_sm);
  if (ImGui::Button(T("Folder"), ImVec2(72, 30))) {
    std::string folder = asset("assets/shaders");
    std::error_code ec;
    fs::create_directories(fs::path(folder), ec);
    if (s_opener) s_opener(launcher_directory_path_url(folder).c_str());
  }
  look_tap("Shader Folder", true);
  if (look_hovered_for(kLookHoverNormal)) ImGui::SetTooltip("%s", T("Open assets/shaders to add presets."));
  ImGui::SameLine(0, t.gap_sm);
  ImGui::BeginDisabled(!has_path);
  if (ImGui::Button(T("Clear"), ImVec2(64, 30))) launcher_model_clear_shader_path(m);
  look_tap("Shader Clear", has_path);
  ImGui::EndDisabled();
  settings_local::PathNotice(m, theme, "shader");
}
