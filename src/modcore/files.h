// File-system forms of the generic mod core on this platform.  Paths cross
// the core as UTF-8; the path library here takes bytes, so the conversion
// the Windows form does (UTF-8 to UTF-16) becomes a validity check that
// throws what that conversion throws.  Links are symbolic links.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

namespace OvraneMod {

// The path for UTF-8 text; throws std::filesystem::filesystem_error
// (illegal byte sequence) for text that is not well-formed UTF-8.
std::filesystem::path path_from_utf8(const std::string &text);
// The path's UTF-8 text; throws as above for a name that is not UTF-8.
std::string path_to_utf8(const std::filesystem::path &path);

// Whether the entry itself is a link; an unreadable status counts as none.
bool is_link(const std::filesystem::path &path);

// The most a package's manifest.toml and the runtime's state.toml may
// hold: real ones are a few KB, a state file a few hundred bytes a package.
constexpr uint64_t kManifestMaxBytes = uint64_t(1) << 20;
constexpr uint64_t kStateFileMaxBytes = uint64_t(4) << 20;

// The whole text of a regular file of at most max_bytes, read through
// platform_fs_read_file (a FIFO or device cannot stall the caller, and a
// file over the bound is refused before memory is taken).  False with
// *reason (when given) in words otherwise; errno ENOENT for a missing one.
bool read_text_file(const std::filesystem::path &path, uint64_t max_bytes, const char *what, std::string &text,
                    std::string *reason);
// The next line of text from `at` on, without its line feed; false at the
// end.  Lines may hold any bytes, NUL included.
bool next_line(const std::string &text, size_t &at, std::string &line);

}  // namespace OvraneMod
