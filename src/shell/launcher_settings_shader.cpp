// The shader preset list and the Display panel's "Shader" row (see
// launcher_settings_panels.h).
#include <SDL.h>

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

// What a chosen preset is stored as: relative to the presets root for the
// profiles whose host resolves "assets/shaders/..." itself, else relative
// to the working folder; the full path when it cannot be made relative.
std::string StoredText(const LauncherModel *m, const ShaderPresetEntry &preset) {
  bool under_root = (m->profile && m->profile->id && strcmp(m->profile->id, "nes") == 0) ||
                    strcmp(m->console_name, "SUPER NINTENDO") == 0;
  std::error_code ec;
  fs::path base = under_root ? PresetsRoot() : fs::current_path(ec);
  if (ec) return preset.path;
  fs::path rel = fs::relative(fs::path(preset.path), base, ec);
  if (ec || rel.empty()) return preset.path;
  return under_root ? (fs::path("assets/shaders") / rel).generic_string() : rel.generic_string();
}

}  // namespace

void settings_set_url_opener(SettingsUrlOpener *opener) { s_opener = opener ? opener : DefaultOpener; }

void shader_presets_forget_root() { s_root_known = false; }

void refresh_shader_presets() {
  g_shader_presets.clear();
  const fs::path &root = PresetsRoot();
  std::error_code ec;
  if (!fs::exists(root, ec) || ec) return;
  // Directory links are not followed, so a link back up the tree cannot
  // make the walk endless.
  fs::recursive_directory_iterator it(root, fs::directory_options::none, ec), end;
  for (; !ec && it != end; it.increment(ec)) {
    const fs::directory_entry &entry = *it;
    std::error_code type_ec;
    bool regular;
    fs::file_status cached = entry.symlink_status(type_ec);
    if (!type_ec && fs::status_known(cached) && !fs::is_symlink(cached))
      regular = fs::is_regular_file(cached);
    else
      regular = entry.is_regular_file(type_ec) && !type_ec;
    if (!regular || !PresetExtension(entry.path())) continue;
    std::error_code rel_ec;
    fs::path rel = fs::relative(entry.path(), root, rel_ec);
    if (rel_ec || rel.empty() || HiddenComponent(rel)) continue;
    g_shader_presets.push_back({PresetLabel(rel), entry.path().generic_string()});
  }
  std::sort(g_shader_presets.begin(), g_shader_presets.end(),
            [](const ShaderPresetEntry &a, const ShaderPresetEntry &b) { return a.label < b.label; });
}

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
  std::string preview = has_path ? T("Custom") : T("None");
  bool matched = false;
  for (const ShaderPresetEntry &p : g_shader_presets)
    if (shader_path_matches(p.path, stored)) {
      preview = p.label;
      matched = true;
      break;
    }
  ImGui::SetNextItemWidth(one_line ? avail - buttons - t.gap_sm : std::max(1.0f, avail));
  // Preset labels are file names: shown whole.
  if (ui_text_begin_combo("##shader_preset", preview.c_str())) {
    refresh_shader_presets();
    if (ImGui::Selectable(T("None"), !has_path)) launcher_model_clear_shader_path(m);
    look_tap("entry:None", true);
    for (size_t i = 0; i < g_shader_presets.size(); ++i) {
      const ShaderPresetEntry &p = g_shader_presets[i];
      ImGui::PushID(int(i));
      if (ui_text_selectable(p.label.c_str(), shader_path_matches(p.path, stored))) {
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
