// Shared text helpers of the other consoles' binding files.
#include <SDL.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "bindings/keybinds_ini.h"
#include "bindings/launcher_ini.h"
#include "consoles/consoles_local.h"
#include "util/text_util.h"

namespace {

// Reads text files line by line into a callback, trims and lower-cases C strings in place, turns
// key names into codes, and puts edited lines back as a whole file. A binding store loads through
// cons_read_lines, takes values apart with the trimming and number helpers, finds the rows to
// replace with cons_line_sets and hands the result to cons_store_lines. Nothing is kept between
// calls.
struct Alias {
  const char *name;
  int32_t code;
  int needs;  // 0, or the extra set it belongs to
};
// Names must be lower case here, since the lookup compares them with a lower-cased copy of the
// input.
const Alias kAliases[] = {
    {"enter", 40, 0},       {"return", 40, 0},   {"tab", 43, 0},      {"space", 44, 0},
    {"lshift", 225, 0},     {"rshift", 229, 0},  {"lctrl", 224, 0},   {"rctrl", 228, 0},
    {"backslash", 49, 0},   {"escape", 41, 0},   {"esc", 41, 0},      {"backspace", 42, 0},
    {"lalt", 226, kConsAltAliases}, {"ralt", 230, kConsAltAliases},
    {"lmb", 513, kConsMouseAliases}, {"mmb", 514, kConsMouseAliases}, {"rmb", 515, kConsMouseAliases},
};

}  // namespace

int cons_read_lines(const char *path, size_t buffer, void (*fn)(char *line, void *ctx), void *ctx) {
  FILE *f = path ? OpenRegularFile(path) : nullptr;
  if (!f) return 0;
  // One buffer serves every line, so fn may edit it but must copy whatever it wants to keep.
  std::vector<char> line(buffer < 2 ? 2 : buffer);
  TextLine read;
  while (ReadTextLine(f, line.data(), line.size(), &read)) fn(line.data(), ctx);
  fclose(f);
  return 1;
}

bool cons_space(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f'; }

void cons_rtrim(char *s) {
  size_t n = strlen(s);
  while (n > 0 && cons_space(s[n - 1])) s[--n] = 0;
}

char *cons_trim(char *s) {
  while (*s && cons_space(*s)) s++;
  cons_rtrim(s);
  return s;
}

char *cons_skip_blanks(char *s) {
  while (*s == ' ' || *s == '\t') s++;
  return s;
}

void cons_lower(char *s) {
  for (; *s; s++)
    if (*s >= 'A' && *s <= 'Z') *s = char(*s + 32);
}

int32_t cons_name_to_code(const char *name, int extras) {
  if (!name || !name[0]) return 0;
  if (int32_t sc = kbi_scancode_from_name(name)) return sc;
  char lower[32];
  snprintf(lower, sizeof lower, "%s", name);
  cons_lower(lower);
  // The name must end right after the digit: "Mouse3" gives 513 + 2 = 515, while "mouse10" is
  // refused.
  if ((extras & kConsMouseAliases) && !strncmp(lower, "mouse", 5) && lower[5] >= '1' && lower[5] <= '5' && !lower[6])
    return 513 + (lower[5] - '1');
  for (const Alias &a : kAliases)
    if ((!a.needs || (extras & a.needs)) && !strcmp(lower, a.name)) return a.code;
  return 0;
}

const char *cons_code_name(int32_t code, int mouse, char *buffer, size_t size) {
  return kbi_code_name(code, mouse, buffer, size);
}

int cons_store_lines(const char *path, const std::vector<std::string> &lines) {
  std::string out;
  for (const std::string &line : lines) {
    out += line;
    out += '\n';
  }
  return launcher_ini_store(path, out);
}

bool cons_line_sets(const std::string &line, const char *name) {
  size_t i = 0;
  while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) i++;
  size_t n = strlen(name);
  if (line.compare(i, n, name) != 0 || line.size() - i < n) return false;
  i += n;
  while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) i++;
  // Requiring "=" here keeps a name from matching a longer one: "key.A" finds "key.A = 4" but not
  // "key.AB = 4".
  return i < line.size() && line[i] == '=';
}

bool cons_blank(const std::string &line) {
  for (char c : line)
    if (!cons_space(c)) return false;
  return true;
}

bool cons_parse_int(const char *text, int32_t *out) {
  const char *p = text;
  if (*p == '-' || *p == '+') p++;
  // strtoll would skip leading white space and read an empty text as 0; asking for a digit first
  // refuses both.
  if (!(*p >= '0' && *p <= '9')) return false;
  errno = 0;
  char *end = nullptr;
  long long v = strtoll(text, &end, 10);
  if (*end || errno == ERANGE || v < INT32_MIN || v > INT32_MAX) return false;
  *out = int32_t(v);
  return true;
}

int32_t cons_leading_int(const char *text) {
  errno = 0;
  // strtoll saturates at the 64-bit limits, so a number of any length still lands on the right
  // side of the tests below: "99999999999" gives INT32_MAX.
  long long v = strtoll(text, nullptr, 10);
  if (v < INT32_MIN) return INT32_MIN;
  if (v > INT32_MAX) return INT32_MAX;
  return int32_t(v);
}
