// libFuzzer target for the INI key writer: for any file, writing one key
// keeps every other line byte for byte and in order, ends every line with
// LF, and leaves the key exactly as often active in its section as before
// (at least once).
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bindings/launcher_ini.h"

namespace {

void check(bool ok) {
  if (!ok) __builtin_trap();
}

const std::string &file() {
  static const std::string path = [] {
    char pattern[] = "/tmp/ini_kv_fuzz.XXXXXX";
    const char *made = mkdtemp(pattern);
    if (!made) abort();
    return std::string(made) + "/config.ini";
  }();
  return path;
}

// The writer's reading of a file: split at LF, one CR before it dropped.
// The written file is split at LF alone: its lines are the bytes written.
std::vector<std::string> Lines(const std::string &bytes, bool drop_cr = true) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < bytes.size()) {
    size_t lf = bytes.find('\n', start);
    size_t end = lf == std::string::npos ? bytes.size() : lf;
    size_t cut = drop_cr && end > start && bytes[end - 1] == '\r' ? end - 1 : end;
    lines.push_back(bytes.substr(start, cut - start));
    if (lf == std::string::npos) break;
    start = lf + 1;
  }
  return lines;
}

std::string Lower(std::string s) {
  for (char &c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
  return s;
}

size_t Skip(const std::string &s, size_t i) {
  while (i < s.size() && (s[i] == ' ' || s[i] == '\t')) ++i;
  return i;
}

bool Header(const std::string &l) {
  size_t i = Skip(l, 0);
  return i < l.size() && l[i] == '[';
}

// Active lines of key in the first section named section.
int ActiveCount(const std::vector<std::string> &lines, const std::string &section, const std::string &key) {
  size_t i = 0;
  for (; i < lines.size(); ++i) {
    if (!Header(lines[i])) continue;
    size_t open = Skip(lines[i], 0) + 1, close = lines[i].find(']', open);
    if (Lower(lines[i].substr(open, (close == std::string::npos ? lines[i].size() : close) - open)) == Lower(section))
      break;
  }
  int count = 0;
  for (++i; i < lines.size() && !Header(lines[i]); ++i) {
    const std::string &l = lines[i];
    size_t p = Skip(l, 0);
    if (p < l.size() && l[p] == '#') continue;
    if (Lower(l.substr(p, key.size())) != Lower(key)) continue;
    size_t q = Skip(l, p + key.size());
    count += q < l.size() && l[q] == '=';
  }
  return count;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size < 1) return 0;
  static const char *const kSections[] = {"S", "Graphics", "a b", "GamepadMap"};
  static const char *const kKeys[] = {"K", "Controls", "k", "WindowScale"};
  static const char *const kValues[] = {"V", "", "1 ; x", "#"};
  const char *section = kSections[data[0] & 3], *key = kKeys[(data[0] >> 2) & 3];
  const char *value = kValues[(data[0] >> 4) & 3];
  std::string before(reinterpret_cast<const char *>(data) + 1, size - 1);
  FILE *f = fopen(file().c_str(), "wb");
  if (!f) abort();
  fwrite(before.data(), 1, before.size(), f);
  fclose(f);

  launcher_ini_kv_write(file().c_str(), section, key, value);

  f = fopen(file().c_str(), "rb");
  if (!f) abort();
  std::string after;
  char chunk[4096];
  size_t n;
  while ((n = fread(chunk, 1, sizeof chunk, f)) > 0) after.append(chunk, n);
  fclose(f);
  check(!after.empty() && after.back() == '\n');
  std::vector<std::string> a = Lines(before), b = Lines(after, false);
  const std::string key_line = std::string(key) + " = " + value;
  const std::string header = std::string("[") + section + "]";
  // Exactly one line changed into the key line, or one key line inserted,
  // or the section appended (after one empty line when the file did not
  // end with one).
  size_t k = 0;
  while (k < a.size() && k < b.size() && a[k] == b[k]) ++k;
  bool replaced = b.size() == a.size() && k < b.size() && b[k] == key_line &&
                  std::equal(a.begin() + static_cast<long>(k) + 1, a.end(), b.begin() + static_cast<long>(k) + 1);
  bool inserted = b.size() == a.size() + 1 && b[k] == key_line &&
                  std::equal(a.begin() + static_cast<long>(k), a.end(), b.begin() + static_cast<long>(k) + 1);
  bool appended = k == a.size() && b.size() >= a.size() + 2 && b.back() == key_line && b[b.size() - 2] == header &&
                  b.size() - a.size() == ((a.empty() || a.back().empty()) ? 2u : 3u);
  // Or nothing changed: the key's line already read exactly so.
  bool unchanged = b == a && std::find(a.begin(), a.end(), key_line) != a.end();
  check(replaced || inserted || appended || unchanged);
  int was = ActiveCount(a, section, key), now = ActiveCount(b, section, key);
  check(now == (was > 0 ? was : 1));
  return 0;
}
