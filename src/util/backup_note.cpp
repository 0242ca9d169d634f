#include "util/backup_note.h"

#include <cstdlib>
#include <mutex>
#include <set>
#include <string>

#include "platform/fs.h"

namespace {

std::mutex s_lock;
std::set<std::string> s_noted;

// The absolute form where the folder exists, else the text as given (a
// path whose folder is missing names no file that could have a backup).
std::string Key(const char *path) {
  char *full = platform_fs_full_path(path);
  std::string key = full ? full : path;
  free(full);
  return key;
}

}  // namespace

void ovrane_backup_note(const char *path) {
  if (!path || !*path) return;
  std::string key = Key(path);
  std::lock_guard<std::mutex> hold(s_lock);
  s_noted.insert(key);
}

int ovrane_backup_take_note(const char *path) {
  if (!path || !*path) return 0;
  std::string key = Key(path);
  std::lock_guard<std::mutex> hold(s_lock);
  return s_noted.erase(key) ? 1 : 0;
}
