// Small helpers the launcher's own files share; not part of its interface.
#pragma once

#include <sys/stat.h>

#include <cstddef>
#include <cstdio>
#include <cstring>
#include <string>

#include "util/text_util.h"

namespace launcher_local {

// Copies text (null: empty) into a fixed buffer, cut at its capacity - 1.
// For display texts only: a path cut to fit names another file.
template <size_t N>
void Copy(char (&dst)[N], const char *text) {
  snprintf(dst, N, "%s", text ? text : "");
}

// Copies a path whole into a fixed buffer; false, the buffer unchanged,
// when it does not fit.
template <size_t N>
bool CopyPath(char (&dst)[N], const char *path) {
  const char *p = path ? path : "";
  const size_t n = strlen(p);
  if (n >= N) return false;
  memcpy(dst, p, n + 1);
  return true;
}

// The notice of a path refused for its length.
inline std::string LongPathNotice(const char *path, size_t capacity) {
  return "That path is " + std::to_string(strlen(path)) + " bytes long; the launcher holds at most " +
         std::to_string(capacity - 1) + ": " + path;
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
  FILE *f = OpenRegularFile(path);
  if (!f) return false;
  fclose(f);
  return true;
}

// Whether a non-empty path names an existing folder / regular file
// (links followed).
inline bool IsFolder(const char *path) {
  struct stat st;
  return path && path[0] && stat(path, &st) == 0 && S_ISDIR(st.st_mode);
}
inline bool IsRegularFile(const char *path) {
  struct stat st;
  return path && path[0] && stat(path, &st) == 0 && S_ISREG(st.st_mode);
}

// Length of the well-formed UTF-8 sequence at s (at most `left` bytes
// there), or 0 when none starts there: no overlong forms, surrogates or
// code points above U+10FFFF.
inline size_t Utf8SequenceLength(const char *s, size_t left) {
  const unsigned char *u = reinterpret_cast<const unsigned char *>(s);
  if (left == 0) return 0;
  unsigned char c = u[0];
  if (c < 0x80) return 1;
  size_t n = c >= 0xC2 && c <= 0xDF ? 2 : c >= 0xE0 && c <= 0xEF ? 3 : c >= 0xF0 && c <= 0xF4 ? 4 : 0;
  if (n == 0 || n > left) return 0;
  unsigned lo = c == 0xE0 ? 0xA0 : c == 0xF0 ? 0x90 : 0x80;
  unsigned hi = c == 0xED ? 0x9F : c == 0xF4 ? 0x8F : 0xBF;
  for (size_t k = 1; k < n; k++) {
    unsigned t = u[k];
    if (t < (k == 1 ? lo : 0x80u) || t > (k == 1 ? hi : 0xBFu)) return 0;
  }
  return n;
}

// A name or text as a notice shows it: whole when it has at most `bound`
// bytes, else cut where a character starts and ended with "…" (the whole
// within `bound`), so a cut name is never taken for a whole one.
inline std::string CutAtCharacter(const char *text, size_t bound) {
  static const char kMark[] = "\xE2\x80\xA6";  // "…"
  std::string s = text ? text : "";
  if (s.size() <= bound) return s;
  const size_t mark = sizeof kMark - 1;
  size_t keep = bound > mark ? bound - mark : 0;
  // Back over at most the three continuation bytes a character can have.
  for (int i = 0; i < 3 && keep > 0 && (static_cast<unsigned char>(s[keep]) & 0xC0) == 0x80; i++) keep--;
  s.resize(keep);
  if (bound >= mark) s += kMark;
  return s;
}

// Copies text (null: empty) into a fixed buffer as a notice shows it:
// CutAtCharacter at the buffer's capacity - 1.
template <size_t N>
void CopyCut(char (&dst)[N], const char *text) {
  snprintf(dst, N, "%s", CutAtCharacter(text, N - 1).c_str());
}

}  // namespace launcher_local
