#include "modcore/files.h"

#include <errno.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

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

FileHandle open_regular_file(const fs::path &path) {
  int fd;
  do {
    fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return nullptr;
  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    close(fd);
    return nullptr;
  }
  // Regular files ignore O_NONBLOCK; clear it all the same for the stream.
  fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  FILE *file = fdopen(fd, "rb");
  if (!file) close(fd);
  return FileHandle(file);
}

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
