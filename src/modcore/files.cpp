/*
 * Checks text for UTF-8 on its way into and out of paths, and leaves link tests and bounded reads
 * to the platform layer. A caller loads a whole text with read_text_file, then steps through it
 * with next_line, which keeps its place in the caller's `at`.
 */
#include "modcore/files.h"

#include <stdlib.h>

#include <system_error>

#include "platform/fs.h"

namespace OvraneMod {

namespace fs = std::filesystem;

static void require_utf8(const std::string &text, const std::string &what) {
  // A NUL inside would end the check early; it is no valid name either.
  if (text.find('\0') != std::string::npos || !platform_fs_valid_utf8(text.c_str()))
    throw fs::filesystem_error(what, std::make_error_code(std::errc::illegal_byte_sequence));
}

fs::path path_from_utf8(const std::string &text) {
  require_utf8(text, "cannot convert path from UTF-8");
  return fs::path(text);
}

std::string path_to_utf8(const fs::path &path) {
  std::string text = path.string();
  require_utf8(text, "cannot convert path to UTF-8");
  return text;
}

bool is_link(const fs::path &path) { return platform_fs_is_link(path.c_str()) != 0; }

bool read_text_file(const fs::path &path, uint64_t max_bytes, const char *what, std::string &text,
                    std::string *reason) {
  return platform_fs_read_file(path.c_str(), max_bytes, what, &text, reason) != 0;
}

bool next_line(const std::string &text, size_t &at, std::string &line) {
  if (at >= text.size()) return false;
  const size_t lf = text.find('\n', at);
  const size_t end = lf == std::string::npos ? text.size() : lf;
  line.assign(text, at, end - at);
  // Steps over the line feed only if there was one. "a\n" gives "a" and moves `at` to 2, the
  // text's size, so a final line feed adds no empty line.
  at = end == text.size() ? end : end + 1;
  return true;
}

}  // namespace OvraneMod
