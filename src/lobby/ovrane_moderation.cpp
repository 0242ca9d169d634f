// Moderation list: the table, moderation.ini's reader and writer, and the
// blocked-id list pushed to the lobby server.
#include "lobby/ovrane_moderation.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "util/atomic_file.h"
#include "util/player_file.h"
#include "util/text_util.h"

namespace {

struct ModerationEntry {
  char id[40];
  char label[64];
  int level;  // 1 ignored, 2 blocked; never 0 while stored
};

ModerationEntry g_entries[OVRANE_MODERATION_MAX];
int g_count = 0;
int g_loaded = 0;  // saving before the first load would write over a list never read
std::string g_path;  // held whole: a cut path would name another file

const char kHeader[] =
    "# Players you have chosen not to hear from, or not to meet.\n"
    "#\n"
    "# The key on the left is an opaque account id from the lobby server.\n"
    "# The name on the right is only a LABEL, so this file is readable --\n"
    "# it is never matched on, and it is whatever the player was last\n"
    "# called. Renaming does not escape this list, and nobody inherits an\n"
    "# entry by taking a name.\n"
    "#\n"
    "#   [ignored]  their chat is hidden\n"
    "#   [blocked]  hidden everywhere, and the matchmaker is asked not to\n"
    "#              pair you\n"
    "#\n"
    "# Written by the launcher; safe to edit by hand while it is closed.\n";

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

// Leading blanks go; trailing blanks and line ends go.  Other control
// characters stay, so an id the file holds is read back exactly.
char *Trim(char *s) {
  while (IsBlank(*s)) ++s;
  size_t n = strlen(s);
  while (n > 0 && (IsBlank(s[n - 1]) || s[n - 1] == '\r' || s[n - 1] == '\n')) s[--n] = 0;
  return s;
}

void CopyCut(char *out, size_t size, const char *text) {
  if (!out || size == 0) return;
  size_t n = strlen(text);
  if (n > size - 1) n = size - 1;
  memcpy(out, text, n);
  out[n] = 0;
}

// The label is free text from other players; a line break in it would turn
// the rest of the name into lines of the file (new sections, new entries).
void StoreLabel(ModerationEntry *e, const char *label) {
  CopyCut(e->label, sizeof e->label, label);
  for (char *p = e->label; *p; ++p)
    if (static_cast<unsigned char>(*p) < 0x20 || *p == 0x7f) *p = ' ';
}

// Whether the loader would read the id back as the same id from a line
// "<id> = <label>": it splits at the first '=', trims blanks, skips comment
// and section lines, and the lookups compare whole ids.
bool IdRoundTrips(const char *id) {
  size_t n = strlen(id);
  if (n == 0 || n > OVRANE_MODERATION_ID_MAX) return false;
  if (id[0] == '[' || id[0] == '#' || id[0] == ';' || IsBlank(id[0]) || IsBlank(id[n - 1])) return false;
  for (const char *p = id; *p; ++p)
    if (static_cast<unsigned char>(*p) < 0x20 || *p == 0x7f || *p == '=') return false;
  return true;
}

int Find(const char *id) {
  if (!id || !id[0]) return -1;
  for (int i = 0; i < g_count; ++i)
    if (strcmp(g_entries[i].id, id) == 0) return i;
  return -1;
}

void AppendSection(std::string *out, const char *header, int level) {
  bool any = false;
  for (int i = 0; i < g_count; ++i) {
    const ModerationEntry &e = g_entries[i];
    if (e.level != level) continue;
    if (!any) {
      *out += "\n";
      *out += header;
      *out += "\n";
      any = true;
    }
    *out += e.id;
    *out += " = ";
    *out += e.label;
    *out += "\n";
  }
}

}  // namespace

extern "C" {

int ovrane_moderation_load(const char *dir) {
  g_count = 0;
  g_loaded = 1;
  g_path = std::string(dir && dir[0] ? dir : ".") + "/moderation.ini";
  FILE *f = OpenRegularFile(g_path.c_str());
  if (!f) return 0;
  int level = 0;  // no section selected yet
  char buffer[512];  // the rest of a longer line is dropped, never read as a line
  TextLine read;
  while (g_count < OVRANE_MODERATION_MAX && ReadTextLine(f, buffer, sizeof buffer, &read)) {
    char *line = Trim(buffer);
    if (!line[0] || line[0] == '#' || line[0] == ';') continue;
    if (line[0] == '[') {
      level = strcmp(line, "[ignored]") == 0   ? OVRANE_MODERATION_IGNORED
              : strcmp(line, "[blocked]") == 0 ? OVRANE_MODERATION_BLOCKED
                                               : 0;
      continue;
    }
    if (!level) continue;
    char *eq = strchr(line, '=');
    const char *label = "";
    if (eq) {
      *eq = 0;
      label = Trim(eq + 1);
    }
    const char *id = Trim(line);
    // A cut id would never match its account again: longer ones are dropped.
    if (!id[0] || strlen(id) > OVRANE_MODERATION_ID_MAX) continue;
    ModerationEntry *e = &g_entries[g_count++];
    memset(e, 0, sizeof *e);
    CopyCut(e->id, sizeof e->id, id);
    CopyCut(e->label, sizeof e->label, label);
    e->level = level;
  }
  fclose(f);
  return 0;
}

int ovrane_moderation_save(void) {
  if (!g_loaded) return -1;
  std::string text = kHeader;
  AppendSection(&text, "[ignored]", OVRANE_MODERATION_IGNORED);
  AppendSection(&text, "[blocked]", OVRANE_MODERATION_BLOCKED);
  // The rename would replace a list the player made read-only, or a FIFO
  // or folder under the name, as if it were ours: it is left as it is.
  if (const char *why = PlayerFileRefusal(g_path.c_str())) {
    fprintf(stderr, "[ovu] %s %s; it was not written, and the change holds for this run only\n",
            QuotedPath(g_path.c_str()).c_str(), why);
    return -1;
  }
  // Written beside the file and renamed over it, so a failed write keeps
  // the old list instead of a truncated one.
  if (ovrane_atomic_file_store(g_path.c_str(), text.data(), text.size())) return 0;
  const int e = errno;
  fprintf(stderr, "[ovu] %s could not be written; the change holds for this run only (%s)\n",
          QuotedPath(g_path.c_str()).c_str(), strerror(e));
  return -1;
}

int ovrane_moderation_level(const char *id) {
  int i = Find(id);
  return i < 0 ? 0 : g_entries[i].level;
}

int ovrane_moderation_is_ignored(const char *id) { return ovrane_moderation_level(id) != 0; }

int ovrane_moderation_is_blocked(const char *id) { return ovrane_moderation_level(id) == OVRANE_MODERATION_BLOCKED; }

void ovrane_moderation_set(const char *id, const char *label, int level) {
  if (!id || !id[0]) return;
  int i = Find(id);
  if (i >= 0) {
    if (level == 0) {
      g_entries[i] = g_entries[g_count - 1];
      memset(&g_entries[--g_count], 0, sizeof g_entries[0]);
    } else {
      if (label && label[0]) StoreLabel(&g_entries[i], label);
      g_entries[i].level = level;
    }
    ovrane_moderation_save();
    return;
  }
  if (level == 0 || g_count >= OVRANE_MODERATION_MAX || !IdRoundTrips(id)) return;
  ModerationEntry *e = &g_entries[g_count++];
  memset(e, 0, sizeof *e);
  CopyCut(e->id, sizeof e->id, id);
  if (label && label[0]) StoreLabel(e, label);
  e->level = level;
  ovrane_moderation_save();
}

int ovrane_moderation_count(void) { return g_count; }

int ovrane_moderation_get(int index, char *id_out, size_t id_size, char *label_out, size_t label_size,
                          int *level_out) {
  if (index < 0 || index >= g_count) return 0;
  const ModerationEntry &e = g_entries[index];
  CopyCut(id_out, id_size, e.id);
  CopyCut(label_out, label_size, e.label);
  if (level_out) *level_out = e.level;
  return 1;
}

size_t ovrane_moderation_blocked_list(char *out, size_t size) {
  if (out && size) out[0] = 0;
  size_t full = 0, written = 0;
  bool cut = !out || size == 0;
  for (int i = 0; i < g_count; ++i) {
    const ModerationEntry &e = g_entries[i];
    if (e.level != OVRANE_MODERATION_BLOCKED) continue;
    size_t n = strlen(e.id), sep = full ? 1 : 0;
    full += sep + n;
    if (cut) continue;
    // The separator, the id and the terminator must all fit; once one id
    // does not, later ones are left out too so the text stays a prefix.
    if (written + sep + n + 1 > size) {
      cut = true;
      continue;
    }
    if (sep) out[written++] = ';';
    memcpy(out + written, e.id, n);
    written += n;
    out[written] = 0;
  }
  return full;
}

}  // extern "C"
