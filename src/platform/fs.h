// POSIX file services for durable writes and bounded reads.
//
// The calls that decide whether data survives (open, write, fsync, close,
// rename, link, unlink), the reads of whole files that must fail cleanly,
// and the folder calls of package installs (mkdir, folder rename, rmdir) go
// through the table g_platform_fs, so a test can
// make any one of them fail at a chosen call and check that nothing is lost.
// Production code never changes the table; tests restore it with
// platform_fs_restore_defaults() and must not swap entries while another
// thread is writing.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

struct PlatformFsCalls {
  int (*open)(const char *path, int flags, mode_t mode);  // open(2)
  ssize_t (*write)(int fd, const void *data, size_t len);  // write(2)
  int (*fsync)(int fd);                                    // fsync(2)
  int (*close)(int fd);                                    // close(2)
  int (*rename)(const char *from, const char *to);         // rename(2): replaces the target
  // renameat2(2) with RENAME_NOREPLACE: EEXIST when the target exists;
  // EINVAL/ENOSYS/EOPNOTSUPP when the kernel or filesystem cannot do it.
  int (*rename_noreplace)(const char *from, const char *to);
  int (*link)(const char *from, const char *to);  // link(2)
  int (*unlink)(const char *path);                // unlink(2)
  ssize_t (*read)(int fd, void *data, size_t len);  // read(2): whole-file readers count and fail it
  int (*mkdir)(const char *path, mode_t mode);      // mkdir(2)
  // rename(2) of a folder; kept apart from file renames so a test can fail
  // publishing a package without failing the durable file writes.
  int (*rename_dir)(const char *from, const char *to);
  int (*rmdir)(const char *path);  // rmdir(2)
};

extern PlatformFsCalls g_platform_fs;
extern const PlatformFsCalls g_platform_fs_default;
void platform_fs_restore_defaults(void);

// 1 when s is well-formed UTF-8 (no overlong forms, surrogates or code
// points above U+10FFFF).  Linux takes any bytes in a name, and so do the
// file services here: a name is read, written and kept as its bytes.  Only
// a name that must be shown or converted (a text format that holds UTF-8,
// an archive entry) is checked with this.
int platform_fs_valid_utf8(const char *s);

// The absolute form of path, with its folder resolved as realpath(3) does
// (the folder must exist; the last component need not).  Fails (null) for
// a path ending in "/", ".", or "..".  The result is malloc'd.
char *platform_fs_full_path(const char *path);

// 1 when path itself is a symbolic link (lstat; the link is not followed).
// A path whose status cannot be read counts as no link: the caller's next
// step on it fails on its own terms.
int platform_fs_is_link(const char *path);

// Creates path for writing, never opening an existing file.  Returns the
// descriptor, or -1 with errno (EEXIST: the name is taken).
int platform_fs_create_new(const char *path);
// The same at the permission bits `mode` (0777 of it) from the start: the
// umask may narrow them until the caller sets them exactly, never widen
// them, so a file meant to be private is never readable by others.
int platform_fs_create_new_mode(const char *path, unsigned mode);

// What a rewrite carries over from the file it replaces to the new file
// open at fd: `old` is that file (a regular file, never a link) and *st
// its status.  Its group (and its owner, where this process may give one),
// its access ACL and `user.*` extended attributes, and last its permission
// bits (07777), exactly.  The bits are always set (a filesystem without
// them refuses, and the bytes matter more); the rest where the system
// lets it: 1 when all of it was kept, else 0 with what was not and why in
// *why (may be null).
int platform_fs_keep_attributes(int fd, const char *old, const struct stat *st, std::string *why);

// Whether a write may follow the symbolic link at path, whose lstat is *st:
// only a link that belongs to this user or to the owner of the folder that
// holds it, as the kernel allows in folders others can write to.  A link
// someone else put in a shared folder would carry a write into a file of
// this user's outside it.
int platform_fs_link_followable(const char *path, const struct stat *st);

// Opening for writing a name that someone else decides: a user, a folder
// the user keeps, an environment variable.  The open never waits and never
// follows a link at the name: a pipe with no reader, a planted link
// (dangling or not), a folder or a socket is refused at once, and once open
// the file must be a regular file with no other name (a hard link would
// carry the bytes to a file outside), or a character device where the
// caller allows one (/dev/null).  Truncation happens only after that check,
// so a refused name loses nothing.  The descriptor is blocking again when
// returned.  A file it creates has the permission bits `mode` (0777 of it,
// the umask taken off), as platform_fs_create_new_mode.  -1 with errno on
// failure; platform_fs_output_reason tells it.
enum {
  kPlatformFsOutAppend = 1,    // O_APPEND
  kPlatformFsOutTruncate = 2,  // empty an existing file (after the check)
  kPlatformFsOutNew = 4,       // O_EXCL: the name must not exist
  kPlatformFsOutDevice = 8,    // a character device is accepted
};
int platform_fs_open_output(const char *path, int how, unsigned mode = 0666);
// The same as a stdio stream ("a" with kPlatformFsOutAppend, else "w");
// null with errno.
FILE *platform_fs_fopen_output(const char *path, int how);
// The reason for an errno from platform_fs_open_output in plain words
// ("a symbolic link is there, and it is not followed"); for any other error
// the system's own description (strerror's text, untranslated).  A static
// text, safe to take in a signal handler.
const char *platform_fs_output_reason(int err);

// Makes a temporary file beside target under a name nobody else can hold:
// "<target>.tmp-" and six random letters, created exclusively (so nothing
// planted at a temporary name is opened or followed).  The name goes to
// out; returns the descriptor, or -1 with errno (ENAMETOOLONG when the name
// does not fit out).  Safe in a signal handler.
// `mode`: its permission bits from the start, as platform_fs_create_new_mode.
int platform_fs_create_temp(const char *target, char *out, size_t size, unsigned mode = 0666);
// The same for a rewrite of target: when target is a regular file, the
// temporary file is created at its permission bits and given what
// platform_fs_keep_attributes carries (why as there; a failure of that
// part keeps the file), so the new file is never readable by more people
// than the old one, and takes the old one's place whole.
int platform_fs_create_temp_like(const char *target, char *out, size_t size, std::string *why);

// Writes all of data, retrying short writes and EINTR.  1 on success.
int platform_fs_write_all(int fd, const void *data, size_t len);

// Renames from to to within one folder.  replace=0 refuses an existing
// target (renameat2 RENAME_NOREPLACE, or link+unlink where the filesystem
// lacks it).  1 on success.
int platform_fs_move(const char *from, const char *to, int replace);

// Deletes path and, when it is a folder, everything in it, never following
// a symbolic link (a link is removed, not what it points at).  Returns the
// number of entries removed (0 when path is missing); stops at the first
// failure with its errno in *error (0 when none; error may be null).
long platform_fs_remove_tree(const char *path, int *error);

// Replaces `to` with the file `from` so that the new bytes and the new name
// both survive a crash once it returns: fsync of the file, rename(2), fsync
// of the folder.  1 on success; 0 with errno from the step that failed (the
// old `to` is still in place unless the rename itself went through).
int platform_fs_replace_durable(const char *from, const char *to);

// Makes the folder entry of path durable: fsync of its parent folder.
// Filesystems that cannot sync folders (EINVAL) count as success.
int platform_fs_sync_parent(const char *path);

// Opening for reading a name that someone else decides: a user, a folder
// the user keeps, an environment variable.  The open never waits (a pipe
// with no writer or a device would hold a plain open or its first read for
// ever) and only a regular file is taken; the descriptor is blocking again
// when returned.  -1 with errno on failure: EISDIR a folder, ESPIPE a pipe
// or socket, ENODEV a device; platform_fs_input_reason tells it.
int platform_fs_open_input(const char *path);
// The same as a stdio stream for binary reading; null with errno.
FILE *platform_fs_fopen_input(const char *path);
// The reason for an errno from the input calls above or below in plain
// words, as the rest of a sentence about the file ("it is a folder, not a
// file"); strerror's text for any other error.
const char *platform_fs_input_reason(int err);

// The one reader of whole files named by someone else.  Opens path as
// platform_fs_open_input does, checks its size against max_bytes before
// taking any memory, and reads it through g_platform_fs.read.  A file
// that grows while it is read is refused once it passes the bound.
// `what` names the kind of file for the reason ("a keyboard profile").
// 1 with the bytes; 0 with errno (ENOENT missing, EFBIG over the bound,
// ENOMEM, EIO for a read that failed part way or ended before the stated
// size, else the open's own) and, when reason is given, the reason as the
// rest of a sentence about the file: "it is 1572864000 bytes, more than the
// 1048576 a keyboard profile may have".  Every reader of such a file comes
// here (or to platform_fs_open_input for one it streams), stating the bound
// its largest real file needs.
int platform_fs_read_file(const char *path, uint64_t max_bytes, const char *what, std::string *bytes,
                          std::string *reason);
// The same into a byte vector.
int platform_fs_read_bytes(const char *path, uint64_t max_bytes, const char *what, std::vector<uint8_t> *bytes,
                           std::string *reason);
// The same into a malloc'd buffer with a terminating NUL after the bytes
// (*length excludes it); null on failure as above.
uint8_t *platform_fs_read_alloc(const char *path, uint64_t max_bytes, const char *what, size_t *length,
                                std::string *reason);
// A file read as a stream (line by line) named by someone else: opened as
// platform_fs_fopen_input opens it, and refused at once, before a byte is
// read, when its size passes max_bytes.  Null with errno and, when reason
// is given, the reason as platform_fs_read_file words it.
FILE *platform_fs_fopen_within(const char *path, uint64_t max_bytes, const char *what, std::string *reason);
