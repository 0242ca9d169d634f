// File-system forms of the generic mod core on this platform.  Paths cross
// the core as UTF-8; the path library here takes bytes, so the conversion
// the Windows form does (UTF-8 to UTF-16) becomes a validity check that
// throws what that conversion throws.  Links are symbolic links.
#pragma once

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>

namespace OvraneMod {

// The path for UTF-8 text; throws std::filesystem::filesystem_error
// (illegal byte sequence) for text that is not well-formed UTF-8.
std::filesystem::path path_from_utf8(const std::string &text);
// The path's UTF-8 text; throws as above for a name that is not UTF-8.
std::string path_to_utf8(const std::filesystem::path &path);

// Whether the entry itself is a link; an unreadable status counts as none.
bool is_link(const std::filesystem::path &path);

struct FileCloser {
  void operator()(FILE *file) const { fclose(file); }
};
using FileHandle = std::unique_ptr<FILE, FileCloser>;

// The file opened for reading when it is a regular file (opened without
// blocking, so a FIFO or device cannot stall the caller); null otherwise.
FileHandle open_regular_file(const std::filesystem::path &path);
// The next line without its line feed; false at the end of the file.
// Lines may hold any bytes, NUL included.
bool next_line(FILE *file, std::string &line);

}  // namespace OvraneMod
