// Keyboard profiles.
//
// Sections: names and folders; listing; the profile file (writer and
// generic reader); operations; in-use cache.
#include "bindings/keyboard_profiles.h"
#include "platform/env_path.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "bindings/keybinds_ini.h"
#include "bindings/launcher_ini.h"
#include "platform/dirs.h"
#include "platform/fs.h"
#include "util/player_file.h"

namespace {

constexpr int kMaxValues = 64;
constexpr size_t kMaxPath = 1023;
constexpr size_t kMaxLine = 255;
constexpr char kSep = '/';

uint32_t s_generation = 1;
int s_dropped;  // names the last profile load did not know
std::string s_refusal;  // why the last profile load could not read its file

struct UseEntry {
  int valid;
  uint32_t generation;
  uint32_t hash;
  char system_id[24];
  char folder[1024];
  char binds_file[1024];
  char name[33];
};
UseEntry s_use[8];

char Lower(char c) { return c >= 'A' && c <= 'Z' ? char(c + 32) : c; }

int CompareNoCase(const char *a, const char *b) {
  for (;; a++, b++) {
    int x = Lower(*a), y = Lower(*b);
    if (x != y || !x) return x - y;
  }
}

bool IsDefault(const char *name) { return name && !CompareNoCase(name, "Default"); }

bool AdapterOk(const KeyboardBindAdapter *a) {
  return a && a->system_id && a->get && a->get_default && a->apply && a->row_ids && a->rows >= 1 && a->rows <= 32 &&
         (a->slots == 1 || a->slots == 2);
}

bool PlayerOk(const KeyboardBindAdapter *a, int player0) { return player0 >= 0 && player0 < a->players && player0 <= 7; }

bool Snes(const KeyboardBindAdapter *a) { return !strcmp(a->system_id, "snes"); }

int Count(const KeyboardBindAdapter *a) { return a->rows * a->slots; }

void Current(const KeyboardBindAdapter *a, const char *binds, int player0, int32_t *v) {
  for (int r = 0; r < a->rows; r++)
    for (int s = 0; s < a->slots; s++) v[r * a->slots + s] = a->get(a, binds, player0, r, s);
}

void Defaults(const KeyboardBindAdapter *a, int player0, int32_t *v) {
  for (int r = 0; r < a->rows; r++)
    for (int s = 0; s < a->slots; s++) v[r * a->slots + s] = a->get_default(a, player0, r, s);
}

bool KeysAreDefault(const KeyboardBindAdapter *a, const char *binds, int player0) {
  if (a->is_default) return a->is_default(a, binds, player0) != 0;
  int32_t now[kMaxValues], def[kMaxValues];
  Current(a, binds, player0, now);
  Defaults(a, player0, def);
  return !memcmp(now, def, sizeof(int32_t) * size_t(Count(a)));
}

// "%s/%s.ini" of folder and stem; false when it is empty or too long.
bool ProfilePath(const char *folder, const char *stem, char *out, size_t size) {
  int n = snprintf(out, size, "%s%c%s.ini", folder, kSep, stem);
  return n > 0 && size_t(n) <= kMaxPath && size_t(n) < size;
}

// --- Listing -------------------------------------------------------------------------------
// A listed profile: its name, and the file it was listed from ("Arcade.INI"
// lists as "Arcade"), which every operation on its row acts on.
struct Entry {
  std::string stem, file;
};

std::vector<Entry> List(const char *folder) {
  std::vector<Entry> names;
  if (!folder || !folder[0]) return names;
  char pattern[1100];
  int n = snprintf(pattern, sizeof pattern, "%s%c%s.ini", folder, kSep, "*");
  if (n < 1 || size_t(n) > kMaxPath) return names;
  DIR *dir = opendir(folder);
  if (!dir) return names;
  while (dirent *e = readdir(dir)) {
    if (names.size() >= size_t(kKbpMaxListed)) break;
    size_t len = strlen(e->d_name);
    if (len < 5 || len > 36 || CompareNoCase(e->d_name + len - 4, ".ini")) continue;
    std::string stem(e->d_name, len - 4);
    if (ovu_kbp_check_name(stem.c_str()) != 0) continue;
    std::string full = std::string(folder) + kSep + e->d_name;
    struct stat st;
    if (stat(full.c_str(), &st) != 0 || S_ISDIR(st.st_mode)) continue;
    names.push_back({stem, e->d_name});
  }
  closedir(dir);
  std::sort(names.begin(), names.end(), [](const Entry &a, const Entry &b) {
    int c = CompareNoCase(a.stem.c_str(), b.stem.c_str());
    if (c) return c < 0;
    c = strcmp(a.stem.c_str(), b.stem.c_str());
    return c ? c < 0 : strcmp(a.file.c_str(), b.file.c_str()) < 0;
  });
  return names;
}

// "%s/%s" of folder and a listed file name; false when it is too long.
bool ListedPath(const char *folder, const std::string &file, char *out, size_t size) {
  int n = snprintf(out, size, "%s%c%s", folder, kSep, file.c_str());
  return n > 0 && size_t(n) <= kMaxPath && size_t(n) < size;
}

enum Found { kFound, kNotListed, kAmbiguous };

// The listed profile a row or a typed name picks.  A row names its own
// file (`file`, as listed); a typed name picks the profile of exactly that
// name, else the one profile whose name differs from it only in letter
// case.  Two files that answer alike (Pad.ini and Pad.Ini for "Pad",
// Arcade.ini and ARCADE.ini for "arcade") are never resolved to one of
// them.  *entry gets the profile found.
Found Find(const char *folder, const char *name, const char *file, Entry *entry) {
  const std::vector<Entry> listed = List(folder);
  if (file && file[0]) {
    for (const Entry &e : listed)
      if (e.file == file && !CompareNoCase(e.stem.c_str(), name)) return *entry = e, kFound;
    return kNotListed;
  }
  int exact = 0, folded = 0;
  const Entry *pick_exact = nullptr, *pick_folded = nullptr;
  for (const Entry &e : listed) {
    if (e.stem == name) exact++, pick_exact = &e;
    else if (!CompareNoCase(e.stem.c_str(), name)) folded++, pick_folded = &e;
  }
  if (exact > 1 || (!exact && folded > 1)) return kAmbiguous;
  const Entry *pick = exact ? pick_exact : pick_folded;
  if (!pick) return kNotListed;
  *entry = *pick;
  return kFound;
}

// Find, with its answer as a result code and the path of the profile found.
int FindPath(const char *folder, const char *name, const char *file, char *path, size_t size,
             Entry *found = nullptr) {
  Entry e;
  switch (Find(folder, name, file, &e)) {
    case kAmbiguous: return kKbpAmbiguous;
    case kNotListed: return kKbpMissing;
    case kFound: break;
  }
  if (found) *found = e;
  return ListedPath(folder, e.file, path, size) ? kKbpDone : kKbpMissing;
}

// --- The profile file --------------------------------------------------------------------------
std::string ProfileText(const KeyboardBindAdapter *a, const char *binds, int player0) {
  bool mouse = Snes(a);
  std::string out;
  char line[512];
  snprintf(line, sizeof line,
           "# %s keyboard profile: one player's keys. The file name is the\n"
           "# profile's name. Values are SDL key names, which name a key by its\n"
           "# place on the keyboard; \"None\" leaves an input unbound%s.\n\n[player1]\n",
           a->system_id, a->slots == 2 ? "; a second name after a comma is the alternate key" : "");
  out += line;
  for (int r = 0; r < a->rows; r++) {
    char b0[8], b1[8];
    const char *first = kbi_code_name(a->get(a, binds, player0, r, 0), mouse, b0, sizeof b0);
    int32_t alt = a->slots == 2 ? a->get(a, binds, player0, r, 1) : 0;
    const char *id = a->row_ids[r] ? a->row_ids[r] : "";
    if (alt > 0) snprintf(line, sizeof line, "%-9s = %s, %s\n", id, first, kbi_code_name(alt, mouse, b1, sizeof b1));
    else snprintf(line, sizeof line, "%-9s = %s\n", id, first);
    out += line;
  }
  return out;
}

bool Space(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f'; }

std::string Trim(const std::string &s) {
  size_t b = 0, e = s.size();
  while (b < e && Space(s[b])) b++;
  while (e > b && Space(s[e - 1])) e--;
  return s.substr(b, e - b);
}

// The code of a name; a name that is neither empty, "None" nor known
// counts in *dropped (its input ends up unbound).
int32_t Code(const std::string &name, int names, int *dropped) {
  int32_t code = kbi_code_from_name(name.c_str(), names);
  if (!code && !name.empty() && CompareNoCase(name.c_str(), "None")) ++*dropped;
  return code;
}

// A value's first and second name.  Files are written with the aliases of
// kbi_name_to_file, but older ones hold SDL's "," and "Keypad ," as they
// stand ("up = ,", "a = Keypad ,, X"): a value that is one known name
// stays whole, and a comma that leaves a known name on both sides is
// preferred; otherwise the value splits at its first comma.
void SplitNames(const std::string &value, int names, std::string *first, std::string *second) {
  size_t comma = value.find(',');
  if (comma != std::string::npos && kbi_code_from_name(value.c_str(), names)) {
    *first = value;
    second->clear();
    return;
  }
  for (size_t at = comma; at != std::string::npos; at = value.find(',', at + 1)) {
    std::string left = Trim(value.substr(0, at)), right = Trim(value.substr(at + 1));
    if (kbi_code_from_name(left.c_str(), names) && kbi_code_from_name(right.c_str(), names)) {
      *first = left;
      *second = right;
      return;
    }
  }
  *first = Trim(value.substr(0, comma));
  *second = comma == std::string::npos ? "" : Trim(value.substr(comma + 1));
}

// The generic reader: the requested player's section, else player1's,
// laid over the defaults; false when the file yields no keys.  *dropped_out
// (when given) gets the count of names in that section it did not know;
// *refusal (when given) why the file could not be read.
bool ReadProfile(const KeyboardBindAdapter *a, int player0, const char *path, int32_t *out,
                 int *dropped_out = nullptr, std::string *refusal = nullptr) {
  std::string bytes, why;
  if (launcher_ini_read_all(path, &bytes, "a keyboard profile", refusal ? refusal : &why) <= 0) return false;
  const int names = Snes(a) ? kKbiNamesProfileMouse : kKbiNamesProfile;
  int32_t tables[8][kMaxValues];
  int used[8] = {}, seen[8] = {}, dropped[8] = {};
  for (int s = 0; s < 8; s++) Defaults(a, s < a->players ? s : 0, tables[s]);
  int current = -1;
  size_t start = 0;
  while (start < bytes.size()) {
    size_t lf = bytes.find('\n', start);
    size_t end = lf == std::string::npos ? bytes.size() : lf;
    std::string raw = bytes.substr(start, end - start);
    start = end + 1;
    // Over-long lines are skipped whole; a NUL ends a line's text.
    if (raw.size() > kMaxLine) continue;
    std::string line = Trim(raw.substr(0, strlen(raw.c_str())));
    if (line.empty() || line[0] == '#' || line[0] == ';') continue;
    if (line[0] == '[') {
      current = -1;
      size_t close = line.find(']');
      if (close == std::string::npos) continue;
      std::string inner = line.substr(1, close - 1);
      if (inner.compare(0, 6, "player") != 0) continue;
      long n = strtol(inner.c_str() + 6, nullptr, 10);
      if (n >= 1 && n <= 8) {
        current = int(n - 1);
        seen[current] = 1;
      }
      continue;
    }
    size_t eq = line.find('=');
    if (eq == std::string::npos || current < 0) continue;
    std::string key = Trim(line.substr(0, eq)), first, second;
    SplitNames(Trim(line.substr(eq + 1)), names, &first, &second);
    for (int r = 0; r < a->rows; r++) {
      if (!a->row_ids[r] || CompareNoCase(key.c_str(), a->row_ids[r])) continue;
      tables[current][r * a->slots] = Code(first, names, &dropped[current]);
      if (a->slots == 2) tables[current][r * a->slots + 1] = Code(second, names, &dropped[current]);
      used[current]++;
      break;
    }
  }
  int chosen = seen[player0] ? player0 : seen[0] ? 0 : -1;
  if (chosen < 0 || !used[chosen]) return false;
  memcpy(out, tables[chosen], sizeof(int32_t) * size_t(Count(a)));
  if (dropped_out) *dropped_out = dropped[chosen];
  return true;
}

// Reads and applies a profile file; true when keys were applied.
bool ApplyFile(const KeyboardBindAdapter *a, const char *binds, int player0, const char *path) {
  bool ok;
  s_dropped = 0;
  s_refusal.clear();
  if (a->read_profile) {
    ok = a->read_profile(a, binds, player0, path) != 0;
  } else {
    int32_t keys[kMaxValues];
    ok = ReadProfile(a, player0, path, keys, &s_dropped, &s_refusal);
    if (ok) a->apply(a, binds, player0, keys);
  }
  s_generation++;
  return ok;
}

// Makes the temporary file of a save beside its target under a name no one
// else can have taken ("<target>.tmp-XXXXXX", created exclusively): a pipe
// or a link planted at a fixed temporary name could hold the save for ever
// or carry the profile into a file outside the folder.  A profile saved
// over keeps its mode, group and attributes: the file is made at its bits.
// The descriptor, or -1 when the name does not fit or the file cannot be
// made.
int MakeTemp(const char *target, char *temp, size_t size) {
  std::string why;
  int fd = platform_fs_create_temp_like(target, temp, size, &why);
  if (fd >= 0 && !why.empty()) fprintf(stderr, "[profiles] %s could not keep %s\n", target, why.c_str());
  return fd;
}

// Writes text into the temporary file; false on failure (the caller
// removes it).  Closes fd.
bool WriteTemp(int fd, const std::string &text) {
  bool ok = platform_fs_write_all(fd, text.data(), text.size()) != 0;
  ok = g_platform_fs.close(fd) == 0 && ok;
  return ok;
}

}  // namespace

extern "C" {

// --- Names and folders ---------------------------------------------------------------------------
int ovu_kbp_check_name(const char *name) {
  if (!name) return kKbpBadName;
  size_t n = strlen(name);
  if (n == 0 || n > 32) return kKbpBadName;
  for (size_t i = 0; i < n; i++) {
    char c = name[i];
    bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || strchr(" ()+-._", c);
    if (!ok) return kKbpBadName;
  }
  if (name[0] == ' ' || name[0] == '.' || name[n - 1] == ' ' || name[n - 1] == '.') return kKbpBadName;
  const char *dot = strchr(name + 1, '.');
  size_t stem = dot ? size_t(dot - name) : n;
  char s[5] = {};
  for (size_t i = 0; i < stem && i < 4; i++) s[i] = Lower(name[i]);
  if (stem == 3 && (!strcmp(s, "con") || !strcmp(s, "prn") || !strcmp(s, "aux") || !strcmp(s, "nul")))
    return kKbpBadName;
  if (stem == 4 && (!strncmp(s, "com", 3) || !strncmp(s, "lpt", 3)) && s[3] >= '0' && s[3] <= '9') return kKbpBadName;
  return IsDefault(name) ? kKbpDefault : kKbpDone;
}

int ovu_kbp_dir(const KeyboardBindAdapter *adapter, char *out, int size) {
  if (!out || size <= 0) return 0;
  out[0] = 0;
  if (!adapter || !adapter->system_id || !adapter->system_id[0]) return 0;
  int n;
  const char *env = adapter->profiles_env ? platform_env_path(adapter->profiles_env) : nullptr;
  const char *common = platform_env_path("OVRANE_UI_KEYBOARD_PROFILES_DIR");
  if (env && env[0]) {
    n = snprintf(out, size_t(size), "%s", env);
  } else if (common && common[0]) {
    n = snprintf(out, size_t(size), "%s%c%s", common, kSep, adapter->system_id);
  } else {
    char rel[300], home[1024];
    if (adapter->profiles_subdir) snprintf(rel, sizeof rel, "%s", adapter->profiles_subdir);
    else snprintf(rel, sizeof rel, "ovrane-ui/keyboard-profiles/%s", adapter->system_id);
    if (!plat_config_home(home, sizeof home)) return 0;
    n = snprintf(out, size_t(size), "%s%c%s", home, kSep, rel);
  }
  if (n <= 0 || n >= size) {
    out[0] = 0;
    return 0;
  }
  return 1;
}

// --- Operations ---------------------------------------------------------------------------------
int ovu_kbp_list(const char *folder, char (*names)[33], int count, char (*files)[kKbpFileSize]) {
  if (!names || count <= 0) return 0;
  snprintf(names[0], kKbpNameSize, "Default");
  if (files) files[0][0] = 0;
  int written = 1;
  for (const Entry &e : List(folder)) {
    if (written >= count) break;
    // Both fit: the listing keeps names of at most 32 bytes and files of 36.
    if (files) snprintf(files[written], kKbpFileSize, "%s", e.file.c_str());
    snprintf(names[written++], kKbpNameSize, "%s", e.stem.c_str());
  }
  return written;
}

int ovu_kbp_save_as(const KeyboardBindAdapter *adapter, const char *folder, const char *name, const char *binds_file,
                    int player0, int overwrite, const char *file) {
  int check = ovu_kbp_check_name(name);
  if (check) return check;
  if (!AdapterOk(adapter) || !PlayerOk(adapter, player0) || !folder || !folder[0]) return kKbpFailed;
  char target[1100];
  const int found = FindPath(folder, name, file, target, sizeof target);
  if (found == kKbpAmbiguous) return found;
  if (found == kKbpDone) {
    if (!overwrite) return kKbpExists;
  } else {
    if (!ProfilePath(folder, name, target, sizeof target)) return kKbpFailed;
    if (strlen(folder) <= kMaxPath) plat_make_dirs(folder);  // a failure shows at the temporary file
  }
  // The rename would take the name from a profile the player made
  // read-only, or from a FIFO or folder there: it is left as it is.
  switch (PlayerFileCheck(target)) {
    case kPlayerFileReadOnly: return kKbpReadOnly;
    case kPlayerFileNotRegular: return kKbpNotAFile;
    case kPlayerFileReplaceable: break;
  }
  char temp[1100];
  int fd = MakeTemp(target, temp, sizeof temp);
  if (fd < 0) return kKbpFailed;
  bool ok;
  if (adapter->write_profile) {
    g_platform_fs.close(fd);  // the adapter writes the file it is given by its name
    ok = adapter->write_profile(adapter, binds_file, player0, temp) != 0;
  } else {
    ok = WriteTemp(fd, ProfileText(adapter, binds_file, player0));
  }
  // The profile only ever changes through the final rename.
  ok = ok && platform_fs_replace_durable(temp, target);
  if (!ok) {
    g_platform_fs.unlink(temp);
    return kKbpFailed;
  }
  s_generation++;
  return kKbpDone;
}

int ovu_kbp_load(const KeyboardBindAdapter *adapter, const char *folder, const char *name, const char *binds_file,
                 int player0, const char *file) {
  s_dropped = 0;
  if (!AdapterOk(adapter) || !PlayerOk(adapter, player0)) return kKbpFailed;
  if (IsDefault(name)) {
    if (adapter->reset) {
      adapter->reset(adapter, binds_file, player0);
    } else {
      int32_t def[kMaxValues];
      Defaults(adapter, player0, def);
      adapter->apply(adapter, binds_file, player0, def);
    }
    s_generation++;
    return KeysAreDefault(adapter, binds_file, player0) ? kKbpDone : kKbpFailed;
  }
  if (ovu_kbp_check_name(name)) return kKbpBadName;
  char path[1100];
  if (int found = FindPath(folder, name, file, path, sizeof path)) return found;
  if (ApplyFile(adapter, binds_file, player0, path)) return kKbpDone;
  return s_refusal.empty() ? kKbpNoKeys : kKbpFailed;  // unreadable is not empty
}

int ovu_kbp_load_file(const KeyboardBindAdapter *adapter, const char *binds_file, int player0, const char *path) {
  s_dropped = 0;
  if (!AdapterOk(adapter) || !PlayerOk(adapter, player0) || !path || !path[0]) return 0;
  return ApplyFile(adapter, binds_file, player0, path) ? 1 : 0;
}

int ovu_kbp_rename(const char *folder, const char *old_name, const char *new_name, const char *file) {
  if (IsDefault(old_name)) return kKbpDefault;
  int check = ovu_kbp_check_name(new_name);
  if (check) return check;
  if (ovu_kbp_check_name(old_name)) return kKbpBadName;
  char old_path[1100], new_path[1100];
  Entry own;
  if (int found = FindPath(folder, old_name, file, old_path, sizeof old_path, &own)) return found;
  // Any other profile answering to the new name, in any letter case, keeps
  // it: two names that differ only so would make both rows ambiguous.
  for (const Entry &e : List(folder))
    if (e.file != own.file && !CompareNoCase(e.stem.c_str(), new_name)) return kKbpExists;
  // Its own name again leaves the file as it is (Solo.INI stays so).
  if (own.stem == new_name) return kKbpDone;
  if (!ProfilePath(folder, new_name, new_path, sizeof new_path)) return kKbpFailed;
  if (!strcmp(old_path, new_path)) return kKbpDone;
  // Never over another file of that name, listed or not.
  bool moved = platform_fs_move(old_path, new_path, 0);
  // Once moved the profile has its new name, whether or not the folder
  // entry reaches the disk at once: the result tells where the file is.
  if (moved) platform_fs_sync_parent(new_path);
  s_generation++;
  return moved ? kKbpDone : kKbpFailed;
}

int ovu_kbp_delete(const char *folder, const char *name, const char *file) {
  if (IsDefault(name)) return kKbpDefault;
  if (ovu_kbp_check_name(name)) return kKbpBadName;
  char path[1100];
  if (int found = FindPath(folder, name, file, path, sizeof path)) return found;
  bool removed = g_platform_fs.unlink(path) == 0;
  s_generation++;
  return removed ? kKbpDone : kKbpFailed;
}

void ovu_kbp_invalidate(void) { s_generation++; }

int ovu_kbp_last_dropped(void) { return s_dropped; }

const char *ovu_kbp_last_refusal(void) { return s_refusal.c_str(); }

// --- In-use cache ----------------------------------------------------------------------------------
int ovu_kbp_in_use(const KeyboardBindAdapter *adapter, const char *folder, const char *binds_file, int player0,
                   char *out, size_t size) {
  if (out && size) out[0] = 0;
  if (!AdapterOk(adapter) || !PlayerOk(adapter, player0)) return 0;
  int32_t now[kMaxValues];
  Current(adapter, binds_file, player0, now);
  uint32_t hash = 2166136261u;
  for (int i = 0; i < Count(adapter); i++)
    for (int b = 0; b < 4; b++) hash = (hash ^ ((uint32_t(now[i]) >> (8 * b)) & 0xFF)) * 16777619u;
  const char *f = folder ? folder : "", *bf = binds_file ? binds_file : "";
  UseEntry &e = s_use[player0];
  bool hit = e.valid && e.generation == s_generation && e.hash == hash && !strncmp(e.system_id, adapter->system_id, 23) &&
             strlen(adapter->system_id) <= 23 && !strcmp(e.folder, f) && !strcmp(e.binds_file, bf);
  if (!hit) {
    char answer[33] = "";
    if (KeysAreDefault(adapter, binds_file, player0)) {
      snprintf(answer, sizeof answer, "Default");
    } else {
      for (const Entry &listed : List(folder)) {
        // Each profile is read from its own file, as listed.
        char path[1100];
        if (!ListedPath(folder, listed.file, path, sizeof path)) continue;
        bool match;
        if (adapter->matches_profile) {
          match = adapter->matches_profile(adapter, binds_file, player0, path) != 0;
        } else {
          int32_t keys[kMaxValues];
          match = ReadProfile(adapter, player0, path, keys) &&
                  !memcmp(keys, now, sizeof(int32_t) * size_t(Count(adapter)));
        }
        if (match) {
          snprintf(answer, sizeof answer, "%s", listed.stem.c_str());
          break;
        }
      }
    }
    e.valid = 1;
    e.generation = s_generation;
    e.hash = hash;
    snprintf(e.system_id, sizeof e.system_id, "%s", adapter->system_id);
    snprintf(e.folder, sizeof e.folder, "%s", f);
    snprintf(e.binds_file, sizeof e.binds_file, "%s", bf);
    snprintf(e.name, sizeof e.name, "%s", answer);
  }
  if (out && size) snprintf(out, size, "%s", e.name);
  return e.name[0] != 0;
}

}  // extern "C"
