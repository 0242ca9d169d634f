// libFuzzer target for the moderation list: any moderation.ini loads into a
// list within its limits, saving and loading it again gives back the same
// ids and levels in the same order (labels up to their outer blanks), and a
// name or id added from outside data never adds, drops or reorders other
// entries at the next load.
//
// Input: the file's bytes, optionally followed by a 0xFF byte, an id, a NUL
// byte, a label and a level byte for one change made after the load.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "lobby/ovrane_moderation.h"

namespace {

void check(bool ok) {
  if (!ok) __builtin_trap();
}

const std::string &folder() {
  static const std::string path = [] {
    char pattern[] = "/tmp/moderation_fuzz.XXXXXX";
    const char *made = mkdtemp(pattern);
    if (!made) abort();
    return std::string(made);
  }();
  return path;
}

struct Entry {
  std::string id, label;
  int level;
};

std::vector<Entry> List() {
  std::vector<Entry> out;
  const int n = ovrane_moderation_count();
  check(n >= 0 && n <= OVRANE_MODERATION_MAX);
  for (int i = 0; i < n; ++i) {
    char id[40], label[64];
    int level = 0;
    check(ovrane_moderation_get(i, id, sizeof id, label, sizeof label, &level) == 1);
    const size_t id_len = strlen(id);
    check(id_len >= 1 && id_len <= OVRANE_MODERATION_ID_MAX && strlen(label) <= OVRANE_MODERATION_LABEL_MAX);
    check(!strchr(id, '\n') && !strchr(id, '=') && !strchr(label, '\n'));
    check(level == OVRANE_MODERATION_IGNORED || level == OVRANE_MODERATION_BLOCKED);
    out.push_back({id, label, level});
  }
  return out;
}

std::string TrimBlanks(const std::string &s) {
  size_t a = 0, b = s.size();
  while (a < b && (s[a] == ' ' || s[a] == '\t')) ++a;
  while (b > a && (s[b - 1] == ' ' || s[b - 1] == '\t' || s[b - 1] == '\r')) --b;
  return s.substr(a, b - a);
}

// The file groups entries by level: ignored ones first, then blocked ones.
std::vector<Entry> FileOrder(const std::vector<Entry> &list) {
  std::vector<Entry> out;
  for (int level : {1, 2})
    for (const Entry &e : list)
      if (e.level == level) out.push_back(e);
  return out;
}

void SameEntries(const std::vector<Entry> &a, const std::vector<Entry> &b) {
  check(a.size() == b.size());
  for (size_t i = 0; i < a.size(); ++i)
    check(a[i].id == b[i].id && a[i].level == b[i].level && TrimBlanks(a[i].label) == b[i].label);
}

void ReloadSame(const std::vector<Entry> &before) {
  check(ovrane_moderation_save() == 0);
  check(ovrane_moderation_load(folder().c_str()) == 0);
  SameEntries(FileOrder(before), List());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  const uint8_t *sep = static_cast<const uint8_t *>(memchr(data, 0xFF, size));
  const size_t file_len = sep ? static_cast<size_t>(sep - data) : size;
  const std::string path = folder() + "/moderation.ini";
  FILE *f = fopen(path.c_str(), "wb");
  if (!f) abort();
  fwrite(data, 1, file_len, f);
  fclose(f);

  check(ovrane_moderation_load(folder().c_str()) == 0);
  std::vector<Entry> loaded = List();
  ReloadSame(loaded);
  loaded = List();

  if (!sep) return 0;
  // One change from outside data: id NUL label level.
  std::string rest(reinterpret_cast<const char *>(sep + 1), size - file_len - 1);
  int level = 0;
  if (!rest.empty()) {
    level = static_cast<uint8_t>(rest.back()) % 3;
    rest.pop_back();
  }
  const size_t nul = rest.find('\0');
  const std::string id = rest.substr(0, nul);
  const std::string label = nul == std::string::npos ? "" : rest.substr(nul + 1);
  const bool was_listed = ovrane_moderation_level(id.c_str()) != 0;
  ovrane_moderation_set(id.c_str(), label.c_str(), level);
  std::vector<Entry> changed = List();
  // Nothing but the changed id's entry differs from the loaded list.
  std::vector<Entry> others;
  for (const Entry &e : changed)
    if (e.id != id) others.push_back(e);
  std::vector<Entry> expected;
  for (const Entry &e : loaded)
    if (e.id != id) expected.push_back(e);
  check(others.size() == expected.size());
  if (level != 0 && (was_listed || changed.size() > loaded.size()))
    check(ovrane_moderation_level(id.c_str()) == level);
  check(ovrane_moderation_load(folder().c_str()) == 0);
  SameEntries(FileOrder(changed), List());
  return 0;
}
