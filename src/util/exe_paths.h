// Full paths and paths beside the executable: the absolute form of a path,
// the executable's own path, name and directory.  The host, diagnostics and
// the launcher's rebuild driver all need them.  Buffers are the caller's;
// every function returns 0 on failure and leaves the buffer empty.
#pragma once

#include <cstddef>

// The absolute form of path.  0 for a null or empty path, a null or empty
// buffer, a failed resolution or a result that does not fit (length >= size).
int didediroro_abspath(const char *path, char *out, size_t size);
// The executable's path; 0 on failure or when it does not fit.
int didediroro_exe_path(char *out, size_t size);
// The executable's file name without directory and without a final ".exe"
// (any letter case, only when the name is longer than four characters).
int didediroro_exe_basename(char *out, size_t size);
// The executable's directory (with its trailing separator) followed by
// relative.  0 for null arguments, when the executable's path is unknown or
// has no separator, or when the result does not fit.
int didediroro_exe_dir_path(const char *relative, char *out, size_t size);

// path made absolute from the folder the run was started in, as
// platform_note_start_folder (platform/env_path.h) noted it before the start
// moved into the folder it keeps its files in: a path the user named
// relative to it (a launcher script's shot) is taken from there, not from
// wherever the program stands later (from the working folder when none was
// noted); an absolute path is copied as it is.  0 for a null or
// empty path, a start folder that could not be read, or a result that does
// not fit (errno ENAMETOOLONG).
int didediroro_start_path(const char *path, char *out, size_t size);
