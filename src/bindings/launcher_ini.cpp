// launcher_ini_kv_write: read the file as lines, edit one, write it back.
#include "bindings/launcher_ini.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/fs.h"
#include "util/atomic_file.h"
#include "util/player_file.h"
#include "util/text_util.h"

namespace {

using Lines = std::vector<std::string>;

size_t SkipBlanks(const std::string &s, size_t i) {
  while (i < s.size() && (s[i] == ' ' || s[i] == '\t')) ++i;
  return i;
}

bool SameNoCase(const char *a, const char *b, size_t n) {
  for (size_t i = 0; i < n; ++i) {
    unsigned char x = static_cast<unsigned char>(a[i]), y = static_cast<unsigned char>(b[i]);
    if (x >= 'A' && x <= 'Z') x = static_cast<unsigned char>(x + 32);
    if (y >= 'A' && y <= 'Z') y = static_cast<unsigned char>(y + 32);
    if (x != y) return false;
  }
  return true;
}

bool IsHeader(const std::string &line) {
  size_t i = SkipBlanks(line, 0);
  return i < line.size() && line[i] == '[';
}

bool HeaderNamed(const std::string &line, const char *section, bool exact) {
  if (!IsHeader(line)) return false;
  size_t open = SkipBlanks(line, 0) + 1;
  size_t close = line.find(']', open);
  size_t len = (close == std::string::npos ? line.size() : close) - open;
  if (len != strlen(section)) return false;
  return exact ? !memcmp(line.c_str() + open, section, len) : SameNoCase(line.c_str() + open, section, len);
}

// The key at i, then blanks, then "=".
bool KeyAt(const std::string &line, size_t i, const char *key) {
  size_t n = strlen(key);
  if (line.size() - i < n || !SameNoCase(line.c_str() + i, key, n)) return false;
  i = SkipBlanks(line, i + n);
  return i < line.size() && line[i] == '=';
}

bool ActiveKey(const std::string &line, const char *key) {
  size_t i = SkipBlanks(line, 0);
  return !(i < line.size() && line[i] == '#') && KeyAt(line, i, key);
}

bool CommentedKey(const std::string &line, const char *key) {
  size_t i = SkipBlanks(line, 0);
  if (i < line.size() && line[i] == '#') i = SkipBlanks(line, i + 1);
  return KeyAt(line, i, key);
}

bool HasContent(const std::string &line) { return SkipBlanks(line, 0) < line.size(); }

}  // namespace

int launcher_ini_read_all(const char *path, std::string *bytes, const char *what, std::string *reason,
                         uint64_t max_bytes) {
  std::string why;
  if (platform_fs_read_file(path, max_bytes, what, bytes, &why)) return 1;
  const int e = errno;
  if (reason) *reason = why;
  errno = e;
  return e == ENOENT ? 0 : -1;
}

int launcher_ini_read_lines(const char *path, std::vector<std::string> *lines, const char *what,
                            std::string *reason) {
  lines->clear();
  std::string bytes;
  int got = launcher_ini_read_all(path, &bytes, what, reason);
  if (got <= 0) return got;
  size_t start = 0;
  while (start < bytes.size()) {
    size_t lf = bytes.find('\n', start);
    size_t end = lf == std::string::npos ? bytes.size() : lf;
    size_t cut = end > start && bytes[end - 1] == '\r' ? end - 1 : end;
    lines->push_back(bytes.substr(start, cut - start));
    if (lf == std::string::npos) break;
    start = lf + 1;
  }
  return 1;
}

int launcher_ini_store_told(const char *path, const std::string &text, const char *tag) {
  // The rename would replace a file the user made read-only, or a FIFO or
  // a device under the name, as if it were ours.
  if (const char *why = PlayerFileRefusal(path)) {
    fprintf(stderr, "%s %s %s; it was not written\n", tag, QuotedPath(path).c_str(), why);
    errno = EACCES;
    return 0;
  }
  if (ovrane_atomic_file_store(path, text.data(), text.size())) return 1;
  const int e = errno;
  // The store also fails after its rename when the folder cannot be
  // synced: the new text is then in place, only not sure to outlive a crash.
  size_t length = 0;
  uint8_t *now = ReadWholeFileUpTo(path, text.size(), &length);
  const bool in_place = now && length == text.size() && memcmp(now, text.data(), length) == 0;
  free(now);
  if (in_place) {
    fprintf(stderr, "%s %s was written, but its folder could not be synced (%s)\n", tag, QuotedPath(path).c_str(),
            strerror(e));
    return 1;
  }
  struct stat st;
  if (lstat(path, &st) != 0 && errno == ENOENT)
    fprintf(stderr, "%s %s could not be written (%s)\n", tag, QuotedPath(path).c_str(), strerror(e));
  else
    fprintf(stderr, "%s %s could not be written; it keeps what it held (%s)\n", tag, QuotedPath(path).c_str(),
            strerror(e));
  errno = e;
  return 0;
}

int launcher_ini_store(const char *path, const std::string &text) { return launcher_ini_store_told(path, text, "[ovu]"); }

namespace {

int WriteKey(const char *path, const char *section, const char *key, const char *value, bool exact_section) {
  if (!path || !section || !key) return 0;
  Lines lines;
  // A file that is there but cannot be read must not be replaced by the
  // one line this call knows about.
  std::string why;
  const int present = launcher_ini_read_lines(path, &lines, "a settings file", &why);
  if (present < 0) {
    const int e = errno;
    fprintf(stderr, "[ovu] %s: %s; %s was not saved to it\n", path, why.c_str(), key);
    errno = e;
    return 0;
  }
  // A read-only file is the user's choice; the durable write's rename would
  // replace it.
  struct stat st;
  if (present > 0 && stat(path, &st) == 0 &&
      ((st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0 || access(path, W_OK) != 0)) {
    // errno says which: EACCES for the file's mark or the user's rights,
    // EROFS for a read-only mount.
    const int why = (st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0 ? EACCES : errno;
    fprintf(stderr, "[ovu] %s is read-only; %s was not saved to it\n", path, key);
    errno = why;
    return 0;
  }
  // A key, section or value holding a line end (a pad's product name, a
  // path) would otherwise add lines or whole sections to the file.
  const int key_len = int(strcspn(key, "\r\n")), section_len = int(strcspn(section, "\r\n"));
  const char *text = value ? value : "";
  const int value_len = int(strcspn(text, "\r\n"));
  std::string section_name(section, size_t(section_len)), key_name(key, size_t(key_len));
  section = section_name.c_str();
  key = key_name.c_str();
  // Held whole: a value cut to a buffer (a long path) would be stored as
  // a name nobody gave.
  const std::string key_line = key_name + " = " + std::string(text, size_t(value_len));
  const std::string header = "[" + section_name + "]";

  size_t begin = lines.size();
  for (size_t i = 0; i < lines.size(); ++i)
    if (HeaderNamed(lines[i], section, exact_section)) {
      begin = i;
      break;
    }
  if (lines.empty()) {
    lines = {header, key_line};
  } else if (begin == lines.size()) {
    if (!lines.back().empty()) lines.emplace_back();
    lines.emplace_back(header);
    lines.emplace_back(key_line);
  } else {
    size_t end = begin + 1;
    while (end < lines.size() && !IsHeader(lines[end])) ++end;
    size_t found = end;
    for (size_t i = begin + 1; i < end && found == end; ++i)
      if (ActiveKey(lines[i], key)) found = i;
    for (size_t i = begin + 1; i < end && found == end; ++i)
      if (CommentedKey(lines[i], key)) found = i;
    if (found != end) {
      lines[found] = key_line;
    } else {
      size_t after = begin;
      for (size_t i = begin + 1; i < end; ++i)
        if (HasContent(lines[i])) after = i;
      lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(after + 1), key_line);
    }
  }
  std::string out;
  for (const std::string &line : lines) {
    out += line;
    out += '\n';
  }
  return launcher_ini_store(path, out);
}

}  // namespace

extern "C" int launcher_ini_kv_write(const char *path, const char *section, const char *key, const char *value) {
  return WriteKey(path, section, key, value, false);
}

extern "C" int launcher_ini_kv_write_exact_section(const char *path, const char *section, const char *key,
                                                    const char *value) {
  return WriteKey(path, section, key, value, true);
}
