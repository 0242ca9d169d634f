// POSIX forms of the per-user folder services: the user's data folder (the
// counterpart of the per-user local application data folder) and folder
// creation.  Buffers are the caller's, with their size; 0 is failure.
#pragma once

#include <cstddef>

// The per-user data folder: $XDG_DATA_HOME when it is an absolute path,
// else $HOME/.local/share when HOME is one.  0 (and an empty buffer) when
// neither can be formed (a relative value names no folder: it would name
// another in every working folder) or the text does not fit (it must be
// shorter than size).
int plat_data_home(char *out, size_t size);

// The per-user configuration folder (the counterpart of the roaming
// application data folder): $XDG_CONFIG_HOME when it is an absolute path,
// else $HOME/.config; failures as plat_data_home.
int plat_config_home(char *out, size_t size);

// Creates one folder (mode 0700 before the umask); an existing folder is
// success, anything else that exists under the name is failure (errno
// ENOTDIR).  Parents are not created.
int plat_make_dir(const char *path);

// Creates path and every missing folder above it, as plat_make_dir does
// for each.
int plat_make_dirs(const char *path);
// The same with the folders' mode bits before the umask (0777 for folders
// as shared as the program's own saves folder).
int plat_make_dirs_with_mode(const char *path, unsigned mode);
