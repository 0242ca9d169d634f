// The built-in file browser: opening a request, one frame of its body,
// the launcher-wide modal, finishing, the filter and the folder listing.
#include "shell/launcher_browser.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cfloat>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "imgui.h"
#include "launcher/launcher_local.h"
#include "launcher/launcher_model.h"
#include "launcher/launcher_options.h"
#include "platform/env_path.h"
#include "platform/picker.h"
#include "theme/launcher_theme.h"
#include "theme/ui_text.h"

BuiltinPickerState g_picker;

namespace {

const char kTooLong[] = "That path is too long to be used.";

bool IsFolder(const std::string &path) { return launcher_local::IsFolder(path.c_str()); }
bool IsRegularFile(const std::string &path) { return launcher_local::IsRegularFile(path.c_str()); }

std::string WorkingDirectory() {
  char buf[4096];
  return getcwd(buf, sizeof buf) ? std::string(buf) : std::string();
}

std::string Join(const std::string &folder, const std::string &name) {
  if (folder.empty()) return name;
  return folder.back() == '/' ? folder + name : folder + "/" + name;
}

// A path relative to the working directory made absolute, "." parts
// dropped.  The folder shown is made absolute once (when the browser opens
// and when the folder field is left), so its rows carry full paths that are
// used as they are, and a name typed relative to it is joined onto it once.
std::string Absolute(const std::string &path) {
  if (path.empty() || path[0] == '/') return path;
  std::string out = WorkingDirectory();
  if (out.empty()) return path;
  for (size_t i = 0; i <= path.size();) {
    size_t j = path.find('/', i);
    if (j == std::string::npos) j = path.size();
    std::string part = path.substr(i, j - i);
    if (!part.empty() && part != ".") out = Join(out, part);
    i = j + 1;
  }
  return out;
}

// The folder shown, as a full path.
std::string Shown() { return Absolute(g_picker.directory); }

// The folder above path: trailing separators ignored, "/" above itself,
// "" for a single relative name.
std::string Parent(std::string path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  size_t cut = path.rfind('/');
  if (cut == std::string::npos) return "";
  return cut == 0 ? "/" : path.substr(0, cut);
}

std::string Lowered(const std::string &text) {
  std::string out = text;
  for (char &c : out)
    if (c >= 'A' && c <= 'Z') c = char(c + 32);
  return out;
}

// A name as the list shows it: bytes that are not UTF-8 become U+FFFD.
// The row still carries the real bytes in its path.
std::string DisplayName(const std::string &name) {
  std::string out;
  for (size_t i = 0; i < name.size();) {
    size_t n = launcher_local::Utf8SequenceLength(name.data() + i, name.size() - i);
    if (n) out.append(name, i, n), i += n;
    else out += "\xEF\xBF\xBD", i++;
  }
  return out;
}

void SetError(const char *text) { launcher_local::Copy(g_picker.error, text); }

void SetDirectory(const std::string &dir) {
  launcher_local::Copy(g_picker.directory, Absolute(dir).c_str());
  g_picker.selection[0] = 0;
  g_picker.error[0] = 0;
}

ImVec4 Colour(const LngColor &c) { return ImVec4(c.r, c.g, c.b, c.a); }

void Finish(bool modal, const char *path) {
  if (modal) ImGui::CloseCurrentPopup();
  builtin_picker_finish(path);
}

// The open confirm: a clicked row is a full path, taken as it is; a typed
// relative name belongs to the folder shown.
void ConfirmOpen(bool modal) {
  std::string chosen = g_picker.selection;
  if (!chosen.empty() && chosen[0] != '/') chosen = Join(Shown(), chosen);
  // What the request takes besides regular files it judges itself.
  struct stat st;
  const bool entry = g_picker.any_entry && stat(chosen.c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
  if ((entry || IsRegularFile(chosen)) && builtin_picker_matches(chosen)) {
    Finish(modal, chosen.c_str());
    return;
  }
  if (g_picker.description.empty()) {
    SetError("Select an existing file of the right type.");
  } else {
    snprintf(g_picker.error, sizeof g_picker.error, "Select an existing file matching: %s",
             g_picker.description.c_str());
  }
}

void ConfirmSave(bool modal) {
  std::string target = g_picker.selection;
  if (target.empty() || target.back() == '/') {
    SetError("Type a file name to save as.");
    return;
  }
  if (target[0] != '/') target = Join(Shown(), target);
  const std::string typed = target;
  target = plat_pick_with_default_extension(target, g_picker.default_extension.c_str());
  size_t cut = target.rfind('/');
  std::string parent = cut == std::string::npos ? "" : cut == 0 ? "/" : target.substr(0, cut);
  if (parent.empty()) parent = Shown();
  if (!IsFolder(parent)) {
    SetError("That folder does not exist.");
    return;
  }
  struct stat st;
  if (stat(target.c_str(), &st) != 0 || g_picker.overwrite_armed) {
    Finish(modal, target.c_str());
    return;
  }
  g_picker.overwrite_armed = true;
  if (target == typed) {
    SetError("That file already exists. Press Overwrite to replace it.");
  } else {  // the name asked about is not the one typed
    snprintf(g_picker.error, sizeof g_picker.error, "%s already exists. Press Overwrite to replace it.",
             launcher_local::FileName(target.c_str()));
  }
}

void ConfirmFolder(bool modal) {
  std::string dir = Shown();
  if (IsFolder(dir)) Finish(modal, dir.c_str());
  else SetError("Open an existing folder first.");
}

}  // namespace

bool builtin_picker_matches(const std::string &path) {
  if (g_picker.patterns.empty()) return true;
  std::string name = Lowered(launcher_local::FileName(path.c_str()));
  for (const std::string &raw : g_picker.patterns) {
    std::string pat = Lowered(raw);
    if (pat.empty() || pat == "*" || pat == "*.*") return true;
    if (pat[0] == '*') {
      std::string tail = pat.substr(1);
      if (name.size() >= tail.size() && name.compare(name.size() - tail.size(), tail.size(), tail) == 0)
        return true;
    } else if (pat == name) {
      return true;
    }
  }
  return false;
}

bool builtin_picker_list(const char *directory, int kind, std::vector<PickerEntry> *rows) {
  rows->clear();
  DIR *d = directory && *directory ? opendir(directory) : nullptr;
  if (!d) return false;
  std::vector<std::pair<std::string, PickerEntry>> keyed;
  while (struct dirent *e = readdir(d)) {
    if (!strcmp(e->d_name, ".") || !strcmp(e->d_name, "..")) continue;
    PickerEntry row{Join(directory, e->d_name), e->d_type == DT_DIR};
    if (e->d_type == DT_UNKNOWN || e->d_type == DT_LNK) {
      // Links are followed; a broken link, a loop or a denied status skips the row.
      struct stat st;
      if (stat(row.path.c_str(), &st) != 0) continue;
      row.is_folder = S_ISDIR(st.st_mode);
    }
    if (!row.is_folder && (kind == 2 || !builtin_picker_matches(row.path))) continue;
    keyed.emplace_back(Lowered(e->d_name), std::move(row));
  }
  closedir(d);
  std::sort(keyed.begin(), keyed.end(), [](const auto &a, const auto &b) {
    if (a.second.is_folder != b.second.is_folder) return a.second.is_folder;
    return a.first < b.first;
  });
  for (auto &k : keyed) rows->push_back(std::move(k.second));
  return true;
}

void open_builtin_picker(LauncherModel *model, PickRequest &&request) {
  g_picker = BuiltinPickerState();
  g_picker.open = true;
  g_picker.kind = request.kind;
  g_picker.embedded = request.embedded;
  g_picker.any_entry = request.kind == 0 && request.any_entry;
  g_picker.patterns = std::move(request.patterns);
  g_picker.on_done = std::move(request.on_done);
  g_picker.description = request.description;
  if (request.kind == 1) g_picker.default_extension = request.default_extension;

  const char *title = !request.title.empty() ? request.title.c_str()
                      : request.kind == 2    ? launcher_i18n_text("Select folder")
                      : request.kind == 1    ? launcher_i18n_text("Save file")
                                             : launcher_i18n_text("Select file");
  launcher_local::Copy(g_picker.title, title);

  std::string where;
  const char *rom = launcher_model_rom_path(model);
  const char *appimage = platform_env_path("OVRANE_APPIMAGE_PATH");
  // A relative HOME names no folder: it is taken as no home at all.
  const char *home = getenv("HOME");
  if (home && home[0] != '/') home = nullptr;
  if (IsFolder(request.start_path) || IsRegularFile(request.start_path)) {
    where = request.start_path;
  } else if (rom && !launcher_model_rom_is_builtin(model) && IsRegularFile(rom)) {  // a label is no file
    where = rom;
  } else if (appimage && IsFolder(Parent(appimage))) {
    where = Parent(appimage);
  } else if (home) {
    where = home;
  } else {
    where = WorkingDirectory();
  }
  where = Absolute(where);
  if (IsRegularFile(where)) {
    // A preselection that would not fit the field is left out, not cut.
    if (request.kind != 2 && where.size() < sizeof g_picker.selection)
      launcher_local::Copy(g_picker.selection, where.c_str());
    where = Parent(where);
  }
  if (where.empty() || !IsFolder(where) || where.size() >= sizeof g_picker.directory) where = WorkingDirectory();
  launcher_local::Copy(g_picker.directory, where.c_str());
  g_picker.focus_name = true;
}

void builtin_picker_reset() { g_picker = BuiltinPickerState(); }

void builtin_picker_finish(const char *path) {
  PickCallback done = std::move(g_picker.on_done);
  g_picker = BuiltinPickerState();
  if (done) done(path);
}

void draw_builtin_rom_picker_contents(LauncherModel *, const LauncherTheme &theme, bool modal) {
  ImGui::TextColored(Colour(theme.accent), "%s", g_picker.title);
  ImGui::TextColored(Colour(theme.text_muted), "%s", "Built-in browser (no desktop file-picker service required)");
  if (!g_picker.description.empty())
    ImGui::TextColored(Colour(theme.text_muted), "Showing: %s", g_picker.description.c_str());
  ImGui::Dummy(ImVec2(0, 6));

  ImGui::AlignTextToFramePadding();
  ImGui::TextUnformatted(launcher_i18n_text("Folder"));
  ImGui::SameLine();
  ImGui::SetNextItemWidth(500);
  if (ImGui::InputText("##builtin_picker_directory", g_picker.directory, sizeof g_picker.directory,
                       ImGuiInputTextFlags_EnterReturnsTrue)) {
    if (IsFolder(g_picker.directory)) g_picker.error[0] = 0;
    else SetError("That folder does not exist or cannot be opened.");
  }
  // Left, the typed folder becomes the full path it names now; a path that
  // would not fit stays as typed (and lists as typed).
  if (!ImGui::IsItemActive() && g_picker.directory[0] && g_picker.directory[0] != '/') {
    std::string full = Shown();
    if (full.size() < sizeof g_picker.directory) launcher_local::Copy(g_picker.directory, full.c_str());
  }

  if (ImGui::Button("Up", ImVec2(82, 30))) {
    std::string up = Parent(Shown());
    if (!up.empty()) SetDirectory(up);
  }
  ImGui::SameLine();
  if (ImGui::Button("Home", ImVec2(82, 30))) {
    const char *home = getenv("HOME");
    if (home && home[0] == '/') SetDirectory(home);  // a relative HOME names no folder
  }

  std::vector<PickerEntry> rows;
  if (!builtin_picker_list(Shown().c_str(), g_picker.kind, &rows) && !g_picker.error[0])
    SetError("Unable to open this folder.");
  ImGui::BeginChild("##builtin_picker_entries", ImVec2(0, 300), true);
  const PickerEntry *clicked = nullptr;
  for (const PickerEntry &row : rows) {
    // A name is outside text: shown whole, and the row is known by its path.
    std::string shown = (row.is_folder ? "[Folder] " : "") + DisplayName(launcher_local::FileName(row.path.c_str()));
    bool selected = !row.is_folder && row.path == g_picker.selection;
    ui_text_push_id(row.path.c_str());
    if (ui_text_selectable(shown.c_str(), selected)) clicked = &row;
    ImGui::PopID();
  }
  ImGui::EndChild();
  if (clicked) {
    // The fields hold 1,023 bytes; a longer path is refused, never cut.
    if (clicked->path.size() >= sizeof g_picker.directory) {
      SetError(kTooLong);
    } else if (clicked->is_folder) {
      SetDirectory(clicked->path);
    } else {
      launcher_local::Copy(g_picker.selection, clicked->path.c_str());
      g_picker.error[0] = 0;
    }
  }

  if (g_picker.kind == 0 || g_picker.kind == 1) {
    ImGui::AlignTextToFramePadding();
    ImGui::TextUnformatted(g_picker.kind == 0 ? "File" : "Save as");
    ImGui::SameLine();
    if (g_picker.focus_name) {
      ImGui::SetKeyboardFocusHere();
      g_picker.focus_name = false;
    }
    ImGui::SetNextItemWidth(-FLT_MIN);
    if (ImGui::InputText("##builtin_picker_selected", g_picker.selection, sizeof g_picker.selection))
      g_picker.overwrite_armed = false;
  }

  if (g_picker.error[0]) ImGui::TextColored(Colour(theme.warn), "%s", g_picker.error);

  ImGui::Dummy(ImVec2(0, 6));
  const char *confirm = g_picker.kind == 2                                 ? "Use this folder"
                        : g_picker.kind == 1 && g_picker.overwrite_armed ? "Overwrite"
                        : g_picker.kind == 1                               ? "Save here"
                                                                           : "Use selected file";
  bool confirmed = ImGui::Button(confirm, ImVec2(180, 34));
  ImGui::SameLine();
  bool cancelled = ImGui::Button(launcher_i18n_text("Cancel"), ImVec2(110, 34));
  if (confirmed) {
    if (g_picker.kind == 2) ConfirmFolder(modal);
    else if (g_picker.kind == 1) ConfirmSave(modal);
    else ConfirmOpen(modal);
  } else if (cancelled) {
    Finish(modal, nullptr);
  }
}

void draw_builtin_picker_modal(LauncherModel *model, const LauncherTheme &theme) {
  if (!g_picker.open || g_picker.embedded) return;
  const char *id = "##builtin_picker_modal";
  if (!ImGui::IsPopupOpen(id)) ImGui::OpenPopup(id);
  ImGuiViewport *vp = ImGui::GetMainViewport();
  ImGui::SetNextWindowPos(vp->GetCenter(), ImGuiCond_Always, ImVec2(0.5f, 0.5f));
  ImGui::SetNextWindowSize(ImVec2(720, 0));
  if (ImGui::BeginPopupModal(id, nullptr, ImGuiWindowFlags_NoMove | ImGuiWindowFlags_AlwaysAutoResize)) {
    draw_builtin_rom_picker_contents(model, theme, true);
    ImGui::EndPopup();
  }
}
