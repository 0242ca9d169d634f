// Small helpers shared by the rebuild driver, the toolchain pack manager
// and the mod screens; internal to this folder.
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

// Cuts a fixed text field of a provider row at its last byte: a provider
// that fills a field to the brim cannot make a reader run past it.
template <size_t N>
inline void Terminate(char (&field)[N]) {
  field[N - 1] = 0;
}

// A step's progress to the caller's callback, when it gave one.
inline void Progress(OvraneLauncherCProgressFn *progress, void *user, float f, const char *text) {
  if (progress) progress(user, f, text);
}

}  // namespace ms_local
