// Paths beside the executable (see exe_paths.h).
#include "util/exe_paths.h"

#include "platform/env_path.h"

#include <strings.h>
#include <unistd.h>

#include <cerrno>

#include <cstdio>
#include <cstring>

#include "platform/process.h"

namespace {
constexpr size_t kPathMax = 4096;  // PATH_MAX: every path the system takes fits whole

// Copies text into out when it fits; 0 (out emptied) otherwise.
int copy_out(const char *text, char *out, size_t size) {
  size_t n = strlen(text);
  if (n >= size) {
    out[0] = 0;
    return 0;
  }
  memcpy(out, text, n + 1);
  return 1;
}

// The executable's directory with its trailing separator, or 0.
int exe_dir(char *dir, size_t size) {
  if (!didediroro_exe_path(dir, size)) return 0;
  char *cut = strrchr(dir, '/');
  if (!cut) {
    dir[0] = 0;
    return 0;
  }
  cut[1] = 0;
  return 1;
}


}  // namespace

int didediroro_abspath(const char *path, char *out, size_t size) {
  if (!out || size == 0) return 0;
  out[0] = 0;
  if (!path || !*path) return 0;
  char full[kPathMax];
  if (!plat_full_path(path, full, sizeof full)) return 0;
  return copy_out(full, out, size);
}

int didediroro_exe_path(char *out, size_t size) { return plat_exe_path(out, size); }

int didediroro_exe_basename(char *out, size_t size) {
  if (!out || size == 0) return 0;
  out[0] = 0;
  char path[kPathMax];
  if (!didediroro_exe_path(path, sizeof path)) return 0;
  const char *slash = strrchr(path, '/');
  char *name = slash ? path + (slash - path) + 1 : path;
  size_t n = strlen(name);
  if (n > 4 && strcasecmp(name + n - 4, ".exe") == 0) name[n - 4] = 0;
  if (!*name) return 0;
  return copy_out(name, out, size);
}

int didediroro_exe_dir_path(const char *relative, char *out, size_t size) {
  if (!out || size == 0) return 0;
  out[0] = 0;
  if (!relative) return 0;
  char dir[kPathMax];
  if (!exe_dir(dir, sizeof dir)) return 0;
  int n = snprintf(out, size, "%s%s", dir, relative);
  if (n < 0 || size_t(n) >= size) {
    out[0] = 0;
    return 0;
  }
  return 1;
}

int didediroro_start_path(const char *path, char *out, size_t size) {
  if (!out || size == 0) return 0;
  out[0] = 0;
  if (!path || !*path) return 0;
  if (path[0] == '/') {
    if (copy_out(path, out, size)) return 1;
    errno = ENAMETOOLONG;
    return 0;
  }
  char here[kPathMax];
  const char *start = here;
  if (!platform_start_folder(here, sizeof here) && !getcwd(here, sizeof here)) return 0;
  // The folder is absolute as the system gave it; the rest is left for the
  // system to resolve, never read as text.
  const int n = snprintf(out, size, "%s%s%s", start, strcmp(start, "/") == 0 ? "" : "/", path);
  if (n < 0 || size_t(n) >= size) {
    out[0] = 0;
    errno = ENAMETOOLONG;
    return 0;
  }
  return 1;
}
