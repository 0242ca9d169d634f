// The one writer of single INI keys that the launcher's settings save and
// the binding files share.  It edits one key of one section and keeps every
// other line of the file byte for byte: comments, blank lines, unknown keys,
// other sections and their order.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

extern "C" {

// Sets `key` in `[section]` of the file at `path` to `value` (null: empty),
// as the line "key = value":
//   - the first active line of that key in the first section of that name
//     (names without regard to ASCII case) is replaced; else the first
//     commented-out one ("# key = ..."); else the line goes after the
//     section's last non-blank line (directly after the header when the
//     section is empty);
//   - a missing section is appended after one empty line; a missing file
//     is created with the header and the line.
// Every line is written back ending in LF (CR LF ends become LF).  The file
// is replaced through a durable write, so a failed write leaves the old
// file whole; a file that exists but cannot be read, or is read-only (no
// write permission bit, or no write access), is not written at all (a
// read-only one with a line on standard error, as is a failed write).
// The section, key and value are each cut at their first CR or LF, so no
// argument can add lines or sections to the file.
// 1 when the key is in the file, 0 when it could not be written (a failure
// changes nothing; errno says why, EACCES for a read-only file, EROFS for
// one on a read-only mount), so a screen can show the value in force and
// the reason.
int launcher_ini_kv_write(const char *path, const char *section, const char *key, const char *value);
// The same, for files whose reader takes section names exactly: only a
// header of the same bytes is the section ([Player1] is not [player1]), so
// a key written here is read back from where it went.  1 when the key is
// in the file, 0 when it could not be (told as above).
int launcher_ini_kv_write_exact_section(const char *path, const char *section, const char *key,
                                        const char *value);

}  // extern "C"

// The most a settings or binding file (config.ini, keybinds.ini, a pad
// file, a keyboard profile) may hold: the largest real ones are tens of KB.
constexpr uint64_t kSettingsFileMaxBytes = uint64_t(1) << 20;

// Reads the whole file at path through platform_fs_read_file (so tests can
// fail the read): 1 read, 0 missing, -1 present but unreadable or refused
// (errno says why; *reason, when given, the reason in words, with `what`
// naming the kind of file: "it is 1572864000 bytes, more than the 1048576 a
// keyboard profile may have").  A folder, a pipe or a file over max_bytes
// is refused at once, before any memory is taken.  The binding files'
// readers share it.
int launcher_ini_read_all(const char *path, std::string *bytes, const char *what = "a settings file",
                          std::string *reason = nullptr, uint64_t max_bytes = kSettingsFileMaxBytes);
// The file's lines as launcher_ini_read_all reads it, split at LF with a CR
// before LF dropped (lines of any length); the same results.
int launcher_ini_read_lines(const char *path, std::vector<std::string> *lines, const char *what = "a settings file",
                            std::string *reason = nullptr);
// Replaces the file at path with text through a durable whole-file write,
// as every binding file is written: a failed write leaves the old file
// whole and is told in one line on standard error with its reason.  A file
// the user made read-only, or a name that is not a regular file, is not
// replaced (told the same way).  1 on success.
int launcher_ini_store(const char *path, const std::string &text);
// The same, told under `tag` ("[Keybinds]") instead of "[ovu]".
int launcher_ini_store_told(const char *path, const std::string &text, const char *tag);
