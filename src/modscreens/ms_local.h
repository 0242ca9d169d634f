// Small helpers shared by the rebuild driver and the toolchain pack
// manager; internal to this folder.
#pragma once

#include <sys/stat.h>

#include <cstddef>
#include <cstring>

#include "launcher/launcher_records.h"

namespace ms_local {

inline bool IsFile(const char *p) {
  struct stat st;
  return p && *p && stat(p, &st) == 0 && S_ISREG(st.st_mode);
}

inline bool IsDir(const char *p) {
  struct stat st;
  return p && *p && stat(p, &st) == 0 && S_ISDIR(st.st_mode);
}

// The whole text or nothing: a cut path would name another file.
inline bool Copy(char *out, size_t size, const char *s) {
  size_t n = strlen(s);
  if (n >= size) {
    out[0] = 0;
    return false;
  }
  memcpy(out, s, n + 1);
  return true;
}

// A step's progress to the caller's callback, when it gave one.
inline void Progress(OvraneLauncherCProgressFn *progress, void *user, float f, const char *text) {
  if (progress) progress(user, f, text);
}

}  // namespace ms_local
