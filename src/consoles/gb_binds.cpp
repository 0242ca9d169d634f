// Game Boy runtime_prefs.ini key rows.
#include "consoles/gb_binds.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "bindings/launcher_ini.h"
#include "consoles/consoles_local.h"

// Keeps the sixteen Game Boy key slots in one static table that starts from the defaults, is
// overlaid with the rows of the preferences file and is then cleared of duplicate keys. Getters
// and setters load it on first use; after that the table answers, and a path passed later only
// says where to write. A setter or a reset changes the table first and then writes all sixteen
// rows.
extern "C" const char *const kGbActionName[kGbButtons] = {"up", "down", "left", "right", "a", "b", "start", "select"};

namespace {

const int32_t kGbDefaults[kGbButtons][2] = {{82, 26}, {81, 22}, {80, 4}, {79, 7},
                                            {29, 13}, {27, 14}, {40, 0}, {42, 229}};

int32_t s_gb_binds[kGbButtons][2];
bool s_gb_binds_init = false;

std::string RowName(int button, int slot) {
  return std::string("keyboard.") + kGbActionName[button] + "." + std::to_string(slot);
}

void ReadLine(char *raw, void *) {
  char *line = cons_skip_blanks(raw);
  if (line[0] == '#' || line[0] == ';') return;
  char *equals = strchr(line, '=');
  if (!equals) return;
  *equals = 0;
  cons_rtrim(line);
  char *value = cons_skip_blanks(equals + 1);
  cons_rtrim(value);
  // A value that is neither "key:" nor "none" leaves the slot as it was, which is its default when
  // no earlier row set it.
  for (int b = 0; b < kGbButtons; b++)
    for (int s = 0; s < 2; s++) {
      if (RowName(b, s) != line) continue;
      // Kept as read: the setters refuse what the runtime cannot bind.
      if (!strncmp(value, "key:", 4)) s_gb_binds[b][s] = cons_leading_int(value + 4);
      else if (!strcmp(value, "none")) s_gb_binds[b][s] = 0;
      return;
    }
}

// Lower ranks win: a changed slot before a default one, then slot 0
// before slot 1, then the lower button.
int Rank(int button, int slot) {
  bool is_default = s_gb_binds[button][slot] == kGbDefaults[button][slot];
  // Slot and button add at most 17, so the terms never overlap and no two slots share a rank: a
  // changed right slot 1 is 13, a default up slot 0 is 100.
  return (is_default ? 100 : 0) + slot * 10 + button;
}

void ResolveDuplicates() {
  for (int b = 0; b < kGbButtons; b++)
    for (int s = 0; s < 2; s++) {
      int32_t key = s_gb_binds[b][s];
      // Unbound slots all hold 0 and are not duplicates of each other.
      if (!key) continue;
      int winner = -1;
      for (int ob = 0; ob < kGbButtons; ob++)
        for (int os = 0; os < 2; os++)
          if (s_gb_binds[ob][os] == key && (winner < 0 || Rank(ob, os) < winner)) winner = Rank(ob, os);
      for (int ob = 0; ob < kGbButtons; ob++)
        for (int os = 0; os < 2; os++)
          if (s_gb_binds[ob][os] == key && Rank(ob, os) != winner) s_gb_binds[ob][os] = 0;
    }
}

// A file that cannot be opened changes nothing, so the defaults stand.
void gb_load_prefs(const char *path) { cons_read_lines(path, 256, ReadLine, nullptr); }

void gb_write_prefs(const char *path) {
  std::vector<std::string> lines;
  if (launcher_ini_read_lines(path, &lines) < 0) return;  // unreadable: the runtime's other lines would be lost
  for (int b = 0; b < kGbButtons; b++)
    for (int s = 0; s < 2; s++) {
      const std::string name = RowName(b, s);
      // An unbound slot is written as "none" rather than left out, because loading starts from the
      // defaults and a missing row would bind the default key again.
      std::string row = name + (s_gb_binds[b][s] ? "=key:" + std::to_string(s_gb_binds[b][s]) : "=none");
      bool replaced = false;
      for (std::string &line : lines)
        if (cons_line_sets(line, name.c_str())) {
          line = row;
          replaced = true;
          break;
        }
      if (!replaced) lines.push_back(row);
    }
  cons_store_lines(path, lines);
}

void EnsureLoaded(const char *path) {
  if (!s_gb_binds_init) ovu_gb_binds_init(path);
}

}  // namespace

extern "C" {

void ovu_gb_binds_init(const char *path) {
  memcpy(s_gb_binds, kGbDefaults, sizeof s_gb_binds);
  if (path) {
    gb_load_prefs(path);
    ResolveDuplicates();
  }
  s_gb_binds_init = true;
}

int32_t ovu_gb_binds_get_slot(const char *path, int button, int slot) {
  EnsureLoaded(path);
  if (button < 0 || button >= kGbButtons || slot < 0 || slot > 1) return 0;
  return s_gb_binds[button][slot];
}

int32_t ovu_gb_binds_get(const char *path, int button) { return ovu_gb_binds_get_slot(path, button, 0); }

void ovu_gb_binds_set_slot(const char *path, int button, int slot, int32_t code) {
  if (button < 0 || button >= kGbButtons || slot < 0 || slot > 1 || code < 0 || code >= 512) return;
  EnsureLoaded(path);
  // Code 0 skips this, as many slots may be unbound. Otherwise the key is cleared everywhere, the
  // target included, before it is set: giving b slot 1 the code 29 takes it from a slot 0, which
  // leaves a with 13.
  if (code)
    for (auto &row : s_gb_binds)
      for (int32_t &held : row)
        if (held == code) held = 0;
  s_gb_binds[button][slot] = code;
  if (path) gb_write_prefs(path);
}

void ovu_gb_binds_set(const char *path, int button, int32_t code) { ovu_gb_binds_set_slot(path, button, 0, code); }

int32_t ovu_gb_binds_default(int button, int slot) {
  if (button < 0 || button >= kGbButtons || slot < 0 || slot > 1) return 0;
  return kGbDefaults[button][slot];
}

void ovu_gb_binds_reset(const char *path) {
  // Loading first sets the init flag; without it the next getter would load the file over the
  // table set here.
  EnsureLoaded(path);
  memcpy(s_gb_binds, kGbDefaults, sizeof s_gb_binds);
  if (path) gb_write_prefs(path);
}

}  // extern "C"
