// Paths named by environment variables (see env_path.h).
#include "platform/env_path.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <set>
#include <string>

namespace {

constexpr size_t kPathMax = 4096;  // PATH_MAX: a path the system takes, its NUL counted

std::mutex s_lock;
char s_start[kPathMax];  // empty: not known
// Every path handed out, never freed: a caller may keep the text for the
// whole run (a trace's file name), and one value is one entry.
std::set<std::string> &s_kept = *new std::set<std::string>;
std::set<std::string> &s_told = *new std::set<std::string>;  // variables whose refusal was said

void note_start_folder_locked() {
  if (!getcwd(s_start, sizeof s_start)) s_start[0] = 0;
}

// At the start of the process, before any entry could change folder.
const bool s_noted_at_start = [] {
  note_start_folder_locked();
  return true;
}();

}  // namespace

void platform_note_start_folder() {
  std::lock_guard<std::mutex> hold(s_lock);
  note_start_folder_locked();
}

int platform_start_folder(char *out, unsigned long size) {
  std::lock_guard<std::mutex> hold(s_lock);
  const size_t n = strlen(s_start);
  if (!out || n == 0 || n >= size) return 0;
  memcpy(out, s_start, n + 1);
  return 1;
}

const char *platform_env_path(const char *variable) {
  const char *value = variable ? getenv(variable) : nullptr;
  if (!value || !*value) return nullptr;
  std::lock_guard<std::mutex> hold(s_lock);
  std::string path;
  const char *why = nullptr;
  if (value[0] == '/') {
    path = value;
  } else if (!s_start[0]) {
    why = "the folder the program was started in is not known";
  } else {
    path = std::string(s_start) + (s_start[strlen(s_start) - 1] == '/' ? "" : "/") + value;
    if (path.size() >= kPathMax) why = "its full path from the folder the program was started in is over 4,095 bytes";
  }
  if (why) {
    if (s_told.insert(variable).second) fprintf(stderr, "[env] %s names '%s': %s; it is not used\n", variable, value, why);
    return nullptr;
  }
  return s_kept.insert(path).first->c_str();
}
