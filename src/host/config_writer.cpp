// Writes the settings this run owns back into config.ini, line by line.
//
// The file is the user's: every line the writer does not own stays as it is
// (comments, unknown keys, the launcher's rows, sections we never read).  An
// owned key gets its current value in place; a commented-out one comes back
// to life when the section has no live line for it; a missing one is added
// at the end of its section, or in a new section block at the end.
//
// Only rows whose values changed since the settings were read (or last
// written) are touched: the values in force may come from config.local.ini,
// and an unchanged one written back would copy the local layer into
// config.ini and rewrite the user's own lines for nothing.
//
// The new text goes through a temporary file and one rename, so a crash or a
// full disk leaves the old file whole.  A file that exists but cannot be read
// whole is left alone: writing only our rows would drop the rest of it.  A
// read-only file is the user's choice and is left alone too (a rename would
// replace it).
#include <errno.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "bindings/launcher_ini.h"
#include "host/config_local.h"
#include "platform/fs.h"
#include "util/atomic_file.h"
#include "util/text_util.h"

namespace {

struct KvRow {
  const char *section;
  std::string key;
  std::string value;
  bool owned;     // false: this run leaves the row's lines alone and never adds it
  bool done;      // its line is written
  bool has_live;  // the file holds an uncommented line for it
};

// The value of each row ("Section/Key") as the files hold it; empty before
// the first read, when every owned row counts as changed.
std::map<std::string, std::string> s_saved;

std::string RowName(const KvRow &r) { return std::string(r.section) + "/" + r.key; }

void AddRow(std::vector<KvRow> &rows, const char *section, std::string key, std::string value, bool owned = true) {
  // A value is one line: a line break in a text setting must not become a
  // line of its own in the file.
  size_t cut = value.find_first_of("\r\n");
  if (cut != std::string::npos) value.resize(cut);
  rows.push_back({section, std::move(key), std::move(value), owned, false, false});
}

std::string Num(long long v) { return std::to_string(v); }

// The table of owned rows in the order they are added to a file.
std::vector<KvRow> MakeRows(void) {
  const HostConfig &c = g_config;
  std::vector<KvRow> rows;
  rows.reserve(56);
  static const char *const kAspect[3] = {"4:3", "8:7", "1:1"};
  AddRow(rows, "Graphics", "Mode7Enabled", Num(c.mode7_enabled));
  AddRow(rows, "Graphics", "Mode7Scale", Num(uint32_t(c.mode7_scale)));
  AddRow(rows, "Graphics", "Mode7Supersample", Num(uint32_t(c.mode7_supersample)));
  AddRow(rows, "Graphics", "WindowScale", Num(c.window_scale ? c.window_scale : 3));
  AddRow(rows, "Graphics", "Fullscreen", Num(c.fullscreen));
  AddRow(rows, "Graphics", "DisplayAspect", kAspect[c.display_aspect < 3 ? c.display_aspect : 0]);
  AddRow(rows, "Graphics", "OutputMethod",
         c.output_method == 2 ? "OpenGL" : c.output_method == 1 ? "SDL-Software" : "SDL");
  AddRow(rows, "Graphics", "LinearFiltering", Num(c.linear_filtering));
  AddRow(rows, "Graphics", "Shader", c.shader ? c.shader : "");
  AddRow(rows, "Graphics", "Widescreen", Num(c.widescreen));
  AddRow(rows, "Sound", "EnableAudio", Num(c.enable_audio));
  AddRow(rows, "Sound", "AudioFreq", Num(c.audio_freq));
  AddRow(rows, "GamepadMap", "EnableGamepad1", c.enable_gamepad[0] ? "true" : "false");
  AddRow(rows, "GamepadMap", "EnableGamepad2", c.enable_gamepad[1] ? "true" : "false");
  AddRow(rows, "General", "SkipLauncher", Num(c.skip_launcher));
  AddRow(rows, "GamepadMap", "GamepadDeadzone", Num(c.gamepad_deadzone));
  AddRow(rows, "Netplay", "PlayerName", std::string(c.player_name, strnlen(c.player_name, sizeof(c.player_name))));
  AddRow(rows, "Graphics", "FrameBlend", Num(c.frame_blend));
  AddRow(rows, "Graphics", "VSync", c.vsync == 2 ? "adaptive" : c.vsync ? "1" : "0");
  AddRow(rows, "Graphics", "Renderer",
         c.renderer[0] ? std::string(c.renderer, strnlen(c.renderer, sizeof(c.renderer))) : "auto");
  AddRow(rows, "General", "RunAhead", Num(c.run_ahead));
  AddRow(rows, "Sound", "Volume", Num(c.volume));
  AddRow(rows, "Controller", "SourceP1", Num(c.source[0]));
  AddRow(rows, "Controller", "SaveStateMenuPad", Num(c.save_state_menu_pad), s_state_menu_pad_binding);
  for (int a = 0; a < 3; a++) {
    bool offered = a < s_input_actions;
    AddRow(rows, "Controller", "Action" + Num(a + 1) + "Key", Num(c.action_key[a]), offered);
    AddRow(rows, "Controller", "Action" + Num(a + 1) + "Pad", Num(c.action_pad[a]), offered);
  }
  AddRow(rows, "Controller", "SourceP2", Num(c.source[1]));
  for (int p = 0; p < 8; p++)
    AddRow(rows, "Controller", "GuidP" + Num(p + 1), std::string(c.guid[p], strnlen(c.guid[p], 33)),
           p < s_pad_seats);
  for (int p = 2; p < 8; p++) {
    AddRow(rows, "GamepadMap", "EnableGamepad" + Num(p + 1), c.enable_gamepad[p] ? "true" : "false",
           p < s_pad_seats);
    AddRow(rows, "Controller", "SourceP" + Num(p + 1), Num(c.source[p]), p < s_pad_seats);
  }
  AddRow(rows, "Rewind", "Enabled", Num(c.rewind_enabled), s_rewind_keys);
  AddRow(rows, "Rewind", "Depth", Num(c.rewind_depth), s_rewind_keys);
  AddRow(rows, "Rewind", "Interval", Num(c.rewind_interval), s_rewind_keys);
  // Written only to carry the old Shift+= / Shift+- defaults over.
  AddRow(rows, "KeyMap", "VolumeUp", "Keypad +", s_keymap_migrated);
  AddRow(rows, "KeyMap", "VolumeDown", "Keypad -", s_keymap_migrated);
  return rows;
}

bool IsBlank(char c) { return c == ' ' || c == '\t'; }
char Fold(char c) { return (c >= 'A' && c <= 'Z') ? char(c + ('a' - 'A')) : c; }

// A header line: its first non-blank character is '['.  The name runs to
// ']' or the end of the line, at most 63 characters.
bool HeaderName(std::string_view line, std::string *name) {
  size_t i = 0;
  while (i < line.size() && IsBlank(line[i])) i++;
  if (i == line.size() || line[i] != '[') return false;
  size_t end = line.find(']', i + 1);
  if (end == std::string_view::npos) end = line.size();
  *name = std::string(line.substr(i + 1, std::min<size_t>(end - i - 1, 63)));
  return true;
}

// Whether the line sets key ("key =", optionally after "#" and blanks).
bool LineSetsKey(std::string_view line, const std::string &key, bool *commented) {
  size_t i = 0;
  while (i < line.size() && IsBlank(line[i])) i++;
  *commented = i < line.size() && line[i] == '#';
  if (*commented) {
    i++;
    while (i < line.size() && IsBlank(line[i])) i++;
  }
  if (line.size() - i < key.size()) return false;
  for (size_t k = 0; k < key.size(); k++)
    if (Fold(line[i + k]) != Fold(key[k])) return false;
  i += key.size();
  while (i < line.size() && IsBlank(line[i])) i++;
  return i < line.size() && line[i] == '=';
}

bool SameName(const std::string &a, const char *b) { return StringEqualsNoCase(a.c_str(), b) != 0; }

void EmitKV(std::string &out, const KvRow &row) {
  out += row.key;
  out += " = ";
  out += row.value;
  out += '\n';
}

// The rows of a section that ended without a line for them.
void EmitMissing(std::string &out, std::vector<KvRow> &rows, const std::string &section) {
  for (KvRow &r : rows) {
    if (!r.owned || r.done || r.has_live || !SameName(section, r.section)) continue;
    EmitKV(out, r);
    r.done = true;
  }
}

enum class Existing { kMissing, kRead, kReadOnly, kUnreadable };

// The whole file into text (empty when it does not exist).
Existing ReadExisting(const char *path, std::string *text) {
  // Bounded as the reader bounds config.ini: a file it refused is not
  // rewritten from the few keys this run knows.
  if (!platform_fs_read_file(path, kSettingsFileMaxBytes, "a configuration file", text, nullptr))
    return errno == ENOENT ? Existing::kMissing : Existing::kUnreadable;
  // No write bit at all counts as read-only even for a user (root) whom
  // the system would let write.
  struct stat st;
  const bool read_only = stat(path, &st) != 0 || (st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0 ||
                         access(path, W_OK) != 0;
  return read_only ? Existing::kReadOnly : Existing::kRead;
}

// Migrated rows are written whatever the saved values say: their lines in
// the file still hold the old form.
bool Forced(const KvRow &r) {
  if (!strcmp(r.section, "KeyMap")) return true;  // owned only after a migration
  return s_deadzone_migrated && r.key == "GamepadDeadzone";
}

std::vector<std::string_view> SplitLines(const std::string &text) {
  std::vector<std::string_view> lines;
  std::string_view rest(text);
  while (!rest.empty()) {
    size_t lf = rest.find('\n');
    std::string_view line = rest.substr(0, lf);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
    if (lf == std::string_view::npos) break;
    rest.remove_prefix(lf + 1);
  }
  return lines;
}

}  // namespace

void ConfigNoteSavedValues(void) {
  s_saved.clear();
  for (const KvRow &r : MakeRows()) s_saved[RowName(r)] = r.value;
}

void ConfigForgetSavedValues(void) { s_saved.clear(); }

int WriteConfigFile(const char *path) {
  const char *file = path ? path : "config.ini";
  std::string old;
  Existing existing = ReadExisting(file, &old);
  if (existing == Existing::kUnreadable) {
    // The reader told why when it read the file at the start.
    ConfigMsg("Warning: unable to write config file %s\n", file);
    return 0;
  }
  std::vector<KvRow> rows = MakeRows();
  bool any = false;
  for (KvRow &r : rows) {
    if (existing != Existing::kMissing && !s_saved.empty() && !Forced(r)) {
      auto saved = s_saved.find(RowName(r));
      if (saved != s_saved.end() && saved->second == r.value) r.owned = false;
    }
    any = any || r.owned;
  }
  if (!any) return 1;  // nothing changed: the file stays as it is
  if (existing == Existing::kReadOnly) {
    ConfigMsg("Warning: config file %s is read-only; settings were not saved to it\n", file);
    return 0;
  }
  std::vector<std::string_view> lines = SplitLines(old);

  // First pass: which owned keys have a live line somewhere in their
  // section.  Such a line is the one the reader takes, so it is the one to
  // update; reviving a commented copy as well would leave two.
  std::string section;
  bool in_section = false;
  for (std::string_view line : lines) {
    if (HeaderName(line, &section)) {
      in_section = true;
      continue;
    }
    if (!in_section) continue;
    for (KvRow &r : rows) {
      bool commented;
      if (r.owned && SameName(section, r.section) && LineSetsKey(line, r.key, &commented) && !commented)
        r.has_live = true;
    }
  }

  std::string out;
  out.reserve(old.size() + 1024);
  in_section = false;
  for (std::string_view line : lines) {
    std::string name;
    if (HeaderName(line, &name)) {
      if (in_section) EmitMissing(out, rows, section);
      section = name;
      in_section = true;
      out.append(line);
      out += '\n';
      continue;
    }
    bool replaced = false, dropped = false, commented;
    if (in_section) {
      if (SameName(section, "Sound") &&
          (LineSetsKey(line, "Msu1Enabled", &commented) || LineSetsKey(line, "Msu1Dir", &commented)))
        dropped = true;
      for (size_t i = 0; i < rows.size() && !dropped && !replaced; i++) {
        KvRow &r = rows[i];
        if (!r.owned || !SameName(section, r.section) || !LineSetsKey(line, r.key, &commented)) continue;
        // Every live line of the key carries the value, so a later duplicate
        // cannot undo the change when the file is read again.
        if (!commented || (!r.done && !r.has_live)) {
          EmitKV(out, r);
          r.done = true;
          replaced = true;
        }
        break;
      }
    }
    if (!replaced && !dropped) {
      out.append(line);
      out += '\n';
    }
  }
  if (in_section) EmitMissing(out, rows, section);

  for (size_t i = 0; i < rows.size(); i++) {
    if (!rows[i].owned || rows[i].done) continue;
    out += "\n[";
    out += rows[i].section;
    out += "]\n";
    for (size_t j = i; j < rows.size(); j++) {
      if (!rows[j].owned || rows[j].done || strcmp(rows[j].section, rows[i].section) != 0) continue;
      EmitKV(out, rows[j]);
      rows[j].done = true;
    }
  }

  if (!ovrane_atomic_file_store(file, out.data(), out.size())) {
    ConfigMsg("Warning: unable to write config file %s\n", file);
    return 0;
  }
  ConfigNoteSavedValues();
  return 1;
}
