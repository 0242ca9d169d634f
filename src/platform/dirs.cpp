#include "platform/dirs.h"

#include <errno.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

// $<variable> when it is an absolute path, else $HOME/<fallback>.
static int xdg_home(const char *variable, const char *fallback, char *out, size_t size) {
  if (!out || size == 0) return 0;
  out[0] = 0;
  // A relative XDG_* value is invalid and must be ignored: it would name
  // a different folder in every working directory.  A relative HOME names
  // no home for the same reason: there are then no per-user folders.
  const char *xdg = std::getenv(variable);
  int n;
  if (xdg && xdg[0] == '/') {
    n = std::snprintf(out, size, "%s", xdg);
  } else {
    const char *home = std::getenv("HOME");
    if (!home || home[0] != '/') return 0;
    n = std::snprintf(out, size, "%s/%s", home, fallback);
  }
  if (n < 0 || static_cast<size_t>(n) >= size) {
    out[0] = 0;
    return 0;
  }
  return 1;
}

int plat_data_home(char *out, size_t size) { return xdg_home("XDG_DATA_HOME", ".local/share", out, size); }

int plat_config_home(char *out, size_t size) { return xdg_home("XDG_CONFIG_HOME", ".config", out, size); }

static int make_dir(const char *path, unsigned mode) {
  if (!path || !path[0]) return 0;
  if (mkdir(path, mode) == 0) return 1;
  if (errno != EEXIST) return 0;
  struct stat st;
  if (stat(path, &st) != 0) return 0;
  if (S_ISDIR(st.st_mode)) return 1;
  errno = ENOTDIR;
  return 0;
}

int plat_make_dir(const char *path) { return make_dir(path, 0700); }

int plat_make_dirs(const char *path) { return plat_make_dirs_with_mode(path, 0700); }

int plat_make_dirs_with_mode(const char *path, unsigned mode) {
  if (!path || !path[0]) return 0;
  size_t n = std::strlen(path);
  char *copy = static_cast<char *>(std::malloc(n + 1));
  if (!copy) return 0;
  std::memcpy(copy, path, n + 1);
  int ok = 1;
  // Each "/" after the first character ends a parent folder.
  for (size_t i = 1; i < n && ok; i++) {
    if (copy[i] != '/' || copy[i - 1] == '/') continue;
    copy[i] = 0;
    ok = make_dir(copy, mode);
    copy[i] = '/';
  }
  if (ok) ok = make_dir(copy, mode);
  std::free(copy);
  return ok;
}
