// Genesis settings.ini store: keys and pad sources of six players.
#include "consoles/genesis_binds.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "bindings/launcher_ini.h"
#include "consoles/consoles_local.h"

// Holds the keys and pad sources of six players in static tables, filled with defaults and then
// overlaid with the sections of the settings file. The first call loads everything; later calls
// work on the tables and use the path only for writing, until ovu_genesis_binds_init loads again.
// Setters and reset change one player in memory and then merge just that player's section into the
// file's current lines, so edits made elsewhere in the file survive.
extern "C" const char *const kGenKeyName[kGenButtons] = {"Up", "Down", "Left", "Right", "A", "B",
                                                         "C",  "Start", "X",   "Y",     "Z", "Mode"};

namespace {

// All three default lists follow the button order of kGenKeyName. The two key lists share no
// scancode, so two players can use one keyboard.
const int32_t kGenDefaultKeyP1[kGenButtons] = {82, 81, 80, 79, 29, 27, 6, 40, 4, 22, 7, 42};
const int32_t kGenDefaultKeyP2[kGenButtons] = {12, 14, 13, 15, 17, 16, 54, 229, 24, 18, 19, 56};
const int32_t kGenDefaultPad[kGenButtons] = {11, 12, 13, 14, 1, 0, 2, 6, 3, 9, 10, 4};  // gamepad buttons

struct Pad {
  int32_t kind, index, sign;
};

int32_t s_key[kGenPlayers][kGenButtons];
Pad s_pad[kGenPlayers][kGenButtons];
bool s_init = false;

bool InRange(int player0, int button) {
  return player0 >= 0 && player0 < kGenPlayers && button >= 0 && button < kGenButtons;
}

void SetDefaults(int player0) {
  for (int b = 0; b < kGenButtons; b++) {
    s_key[player0][b] = ovu_genesis_binds_default_key(player0, b);
    // Every player gets the same pad defaults, although only the first two have default keys.
    s_pad[player0][b] = {1, kGenDefaultPad[b], 0};
  }
}

int ButtonNamed(const char *name) {
  for (int b = 0; b < kGenButtons; b++)
    if (!strcmp(name, kGenKeyName[b])) return b;
  return -1;
}

// Takes the pointer by address because the start moves forward; the end is cut by writing NULs
// into the caller's buffer.
void TrimBlanks(char **s) {
  *s = cons_skip_blanks(*s);
  size_t n = strlen(*s);
  while (n > 0 && ((*s)[n - 1] == ' ' || (*s)[n - 1] == '\t' || (*s)[n - 1] == '\r' || (*s)[n - 1] == '\n'))
    (*s)[--n] = 0;
}

void ReadLine(char *raw, void *ctx) {
  // The section's player is carried from line to line through ctx; -1 means that the rows belong
  // to no player and are skipped.
  int *player = static_cast<int *>(ctx);
  char *line = raw;
  TrimBlanks(&line);
  if (!line[0] || line[0] == '#' || line[0] == ';') return;
  // "[input.p3]" selects player 2, counted from 0. The closing bracket becomes a NUL, so the test
  // of line[9] refuses "[input.p12]"; any other section switches reading off.
  if (line[0] == '[' && strchr(line, ']')) {
    *strchr(line, ']') = 0;
    *player = -1;
    // All six players the writer writes are read back.
    if (!strncmp(line + 1, "input.p", 7) && line[8] >= '1' && line[8] <= '6' && !line[9]) *player = line[8] - '1';
    return;
  }
  char *equals = strchr(line, '=');
  if (!equals || *player < 0) return;
  *equals = 0;
  char *name = line, *value = equals + 1;
  TrimBlanks(&name);
  TrimBlanks(&value);
  if (!strncmp(name, "key.", 4)) {
    int b = ButtonNamed(name + 4);
    if (b >= 0) s_key[*player][b] = cons_leading_int(value);
  } else if (!strncmp(name, "pad.", 4)) {
    int b = ButtonNamed(name + 4);
    if (b < 0) return;
    // Starts as kind 0, so "none" or a value of unknown form replaces the default with no source.
    Pad pad = {0, 0, 0};
    if (!strncmp(value, "button:", 7)) {
      pad = {1, cons_leading_int(value + 7), 0};
    } else if (!strncmp(value, "axis:", 5)) {
      // The prefix guarantees a colon. "axis:4:-" gives sign -1; "axis:4" finds the colon before
      // the 4 and so gives +1.
      const char *last = strrchr(value, ':');
      pad = {2, cons_leading_int(value + 5), last[1] == '-' ? -1 : 1};
    }
    s_pad[*player][b] = pad;
  }
}

void gen_load_ini(const char *path) {
  int player = -1;
  if (path) cons_read_lines(path, 512, ReadLine, &player);
}

void Load(const char *path) {
  // Defaults come first so that a button without a row in the file keeps its own.
  for (int p = 0; p < kGenPlayers; p++) SetDefaults(p);
  gen_load_ini(path);
  s_init = true;
}

void EnsureLoaded(const char *path) {
  if (!s_init) Load(path);
}

bool StartsAfterBlanks(const std::string &line, const std::string &text) {
  size_t i = 0;
  while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) i++;
  return line.compare(i, text.size(), text) == 0;
}

void gen_write_player(const char *path, int player0) {
  std::vector<std::string> lines;
  // Whole lines of any length: other programs' lines must come back as
  // they were.  A file that cannot be read is not replaced.
  if (!path || launcher_ini_read_lines(path, &lines) < 0) return;
  // names[r] is the search key for rows[r], so both lists must grow together.
  std::vector<std::string> names, rows;
  for (int b = 0; b < kGenButtons; b++) {
    names.push_back(std::string("key.") + kGenKeyName[b]);
    rows.push_back(names.back() + " = " + std::to_string(s_key[player0][b]));
  }
  for (int b = 0; b < kGenButtons; b++) {
    const Pad &pad = s_pad[player0][b];
    char source[40];
    if (pad.kind == 1) snprintf(source, sizeof source, "button:%d", pad.index);
    else if (pad.kind == 2) snprintf(source, sizeof source, "axis:%d:%c", pad.index, pad.sign < 0 ? '-' : '+');
    else snprintf(source, sizeof source, "none");
    names.push_back(std::string("pad.") + kGenKeyName[b]);
    rows.push_back(names.back() + " = " + source);
  }
  const std::string header = "[input.p" + std::to_string(player0 + 1) + "]";
  // begin equal to lines.size() means that the section was not found.
  size_t begin = lines.size();
  for (size_t i = 0; i < lines.size() && begin == lines.size(); i++)
    if (StartsAfterBlanks(lines[i], header)) begin = i;
  if (begin == lines.size()) {
    // A blank line sets the new section apart, unless the file is empty or already ends with one.
    if (!lines.empty() && !cons_blank(lines.back())) lines.emplace_back();
    lines.push_back(header);
    lines.insert(lines.end(), rows.begin(), rows.end());
  } else {
    size_t end = begin + 1;
    while (end < lines.size() && !(lines[end].size() && lines[end][0] == '[')) end++;
    for (size_t r = 0; r < rows.size(); r++) {
      // Here end stands for "not found", as the search only covers the lines before it.
      size_t found = end;
      for (size_t i = begin + 1; i < end && found == end; i++)
        if (cons_line_sets(lines[i], names[r].c_str())) found = i;
      if (found != end) {
        lines[found] = rows[r];
        continue;
      }
      // Starting at the header puts the first row of an empty section right below it. With the
      // header at 10, rows at 11 and 12, a blank at 13 and the next section at 14, the new row
      // goes in at 13 and the blank stays between the sections.
      size_t after = begin;
      for (size_t i = begin + 1; i < end; i++)
        if (!cons_blank(lines[i])) after = i;
      lines.insert(lines.begin() + std::ptrdiff_t(after + 1), rows[r]);
      // The insertion pushed the section's end down by one; without this the next search would
      // miss its last line.
      end++;
    }
  }
  cons_store_lines(path, lines);
}

}  // namespace

extern "C" {

void ovu_genesis_binds_init(const char *path) { Load(path); }

int32_t ovu_genesis_binds_get_key(const char *path, int player0, int button) {
  EnsureLoaded(path);
  return InRange(player0, button) ? s_key[player0][button] : 0;
}

void ovu_genesis_binds_get_pad(const char *path, int player0, int button, int *kind, int *index, int *sign) {
  EnsureLoaded(path);
  Pad pad = InRange(player0, button) ? s_pad[player0][button] : Pad{0, 0, 0};
  if (kind) *kind = pad.kind;
  if (index) *index = pad.index;
  if (sign) *sign = pad.sign;
}

void ovu_genesis_binds_set_key(const char *path, int player0, int button, int32_t code) {
  EnsureLoaded(path);
  if (!InRange(player0, button)) return;
  // The code is stored as given, and another button holding the same key keeps it.
  s_key[player0][button] = code;
  // With a null path this returns at once, so the change lives in memory only.
  gen_write_player(path, player0);
}

void ovu_genesis_binds_set_pad(const char *path, int player0, int button, int kind, int index, int sign) {
  EnsureLoaded(path);
  if (!InRange(player0, button)) return;
  // An axis keeps only the direction, and a sign of 0 counts as +1; other kinds store 0.
  s_pad[player0][button] = {kind, index, kind == 2 ? (sign < 0 ? -1 : 1) : 0};
  gen_write_player(path, player0);
}

int32_t ovu_genesis_binds_default_key(int player0, int button) {
  if (button < 0 || button >= kGenButtons) return 0;
  if (player0 == 0) return kGenDefaultKeyP1[button];
  if (player0 == 1) return kGenDefaultKeyP2[button];
  return 0;
}

void ovu_genesis_binds_reset(const char *path, int player0) {
  // Loads all players first; otherwise the next getter would do so and replace the values set
  // here.
  EnsureLoaded(path);
  if (player0 < 0 || player0 >= kGenPlayers) return;
  SetDefaults(player0);
  gen_write_player(path, player0);
}

}  // extern "C"
