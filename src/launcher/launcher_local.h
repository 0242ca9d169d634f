// Small helpers the launcher's own files share; not part of its interface.
#pragma once

#include <cstddef>
#include <cstdio>

namespace launcher_local {

// Copies text (null: empty) into a fixed buffer, cut at its capacity - 1.
template <size_t N>
void Copy(char (&dst)[N], const char *text) {
  snprintf(dst, N, "%s", text ? text : "");
}

// The last "/" or "\\" of a path; null when it has none.
inline const char *LastSeparator(const char *path) {
  const char *cut = nullptr;
  for (const char *p = path; p && *p; ++p)
    if (*p == '/' || *p == '\\') cut = p;
  return cut;
}

// The part after the last separator (the whole path without one).
inline const char *FileName(const char *path) {
  const char *cut = LastSeparator(path);
  return cut ? cut + 1 : path;
}

// Whether a non-empty path opens for reading.
inline bool Readable(const char *path) {
  if (!path || !path[0]) return false;
  FILE *f = fopen(path, "rb");
  if (!f) return false;
  fclose(f);
  return true;
}

}  // namespace launcher_local
