#include "modcore/files.h"

#include <stdlib.h>

#include <system_error>

#include "platform/fs.h"
#include "util/text_util.h"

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

FileHandle open_regular_file(const fs::path &path) { return FileHandle(OpenRegularFile(path.c_str())); }

bool next_line(FILE *file, std::string &line) {
  line.clear();
  int c;
  bool any = false;
  while ((c = getc(file)) != EOF) {
    any = true;
    if (c == '\n') return true;
    line += char(c);
  }
  return any;
}

}  // namespace OvraneMod
