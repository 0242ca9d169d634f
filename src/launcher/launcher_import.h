// The launcher's small file helpers: UTF-8 path checks, whole-file reads,
// stream copies, and the atomic import that replaces a file (a battery
// save) while keeping the previous one as "<target>.bak".
//
// Paths are UTF-8 and are opened directly once they pass the platform's
// UTF-8 check; a name that fails it is refused (EINVAL) before any file is
// touched.  The import's durability steps go through g_platform_fs
// (platform/fs.h), so a test can fail any one of them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

extern "C" {

// A newly allocated (malloc) wide-character copy of a UTF-8 path, or null
// with errno set: ENOMEM without memory, EINVAL for invalid UTF-8 or null.
wchar_t *lm_native_save_path_wide(const char *utf8);

// Deletes a file named by a UTF-8 path; 1 on success.
int lm_remove_utf8(const char *path);

// Copies in to out in 8192-byte pieces and closes both (either may be null:
// then the other is closed and 0 returned).  1 only when the copy reached
// the end with no short write or read error and both closes succeeded.
int lm_copy_open_files(FILE *in, FILE *out);

// Reads a whole file into one malloc'd block the caller frees; a zero-length
// file gives a 1-byte block and size 0.  1 on success, else 0 with *data
// null; a file above kReadWholeFileMax (1 GiB) is refused before anything
// is allocated.
int lm_read_whole_file(const char *path, uint8_t **data, size_t *size);

// Copies text (null: "") cut to capacity - 1 and terminates it.
void safe_copy(char *dst, size_t capacity, const char *text);

struct LauncherModel;
// Stores a path whole in a setting's field of `capacity` bytes and returns 1;
// a path that does not fit leaves the field as it was and returns 0 with the
// notice launcher_model_path_notice gives for `setting`.  Every setter of a
// path field goes through here: a cut path names another file.
int lm_keep_path(LauncherModel *model, char *field, size_t capacity, const char *path, const char *setting);
// The Transfer Pak inspection of one pak port (0..3): the readable flags of
// its cartridge and save files, then the descriptor's pak_inspect record
// when a cartridge is chosen.
void lm_inspect_tpak(LauncherModel *model, int port);

// Replaces target with a copy of source: the copy is written by the
// durable write (a temporary file of its own beside the file replaced,
// never through a link at it; with the replaced file's permission bits, or
// for a first save as the umask makes a new file), synced, the current
// target (when there is one) is copied to "<target>.bak" (a whole copy put
// in place atomically, with the target's permission bits), and the
// temporary file is renamed over the target.  A target that is a symbolic
// link stays one: the file it names is replaced (the temporary file sits
// beside that file).  1 on success; 0 on any failure, with errno telling
// why, the target untouched and no temporary file left.
int lm_import_file_atomic(const char *source, const char *target);

}  // extern "C"
