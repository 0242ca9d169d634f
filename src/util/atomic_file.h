// Durable whole-file writes.
//
// A file that matters is never rewritten in place: its new bytes go to a
// fresh temporary file beside it ("<name>.tmp<hash>-<pid>-<n>", the name
// cut to 200 bytes and <hash> that of the whole name, so that every name
// the system takes has a temporary name too), are forced to the disk, and
// the temporary file then takes the target's name in one rename, so a
// crash leaves the old file or the new one, never a mixture.  Three modes:
//   replace    the target may exist and is replaced; it keeps its
//              permission bits and, where the system lets it, its group,
//              access ACL and user.* attributes (what cannot be kept is
//              told once on standard error, and the bytes are written), and
//              the temporary file is created at those bits, so it is never
//              readable by more people than the old file.  A target that is
//              a symbolic link stays one: the file it names is replaced, in
//              that file's folder, when the link is this user's or its
//              folder owner's (one another user put in a shared folder is
//              refused with EACCES, as the kernel refuses it);
//   create     the target must not exist when the commit renames;
//   exclusive  the target itself is created exclusively and written in place
//              (no temporary file).  If the write or commit fails, the
//              partial target this write created is deleted again.
// A path is its bytes: a name that is not UTF-8 is written as it is.
//
// All functions return 1 on success and 0 on failure (no message; when a
// system call failed, errno is its reason); a null handle always fails.  A failed begin, write or commit leaves no temporary
// file behind and does not change an existing target.  One exception: when
// the rename succeeded but its folder could not be synced afterwards, commit
// returns 0 with the new bytes in place (they may not survive a crash).
#pragma once

#include <cstddef>
#include <cstdint>

struct AtomicFile;

// Begin a write of `length` bytes (writes beyond it fail); null on failure.
AtomicFile *ovrane_atomic_file_begin(const char *path, uint64_t length);         // replace
AtomicFile *ovrane_atomic_file_begin_create(const char *path, uint64_t length);  // create
// Replace mode whose result has exactly the permission bits `mode` (07777
// of it), whether or not the target existed: a copy of a private file
// (a backup of a save kept 0600) stays private.
AtomicFile *ovrane_atomic_file_begin_with_mode(const char *path, uint64_t length, unsigned mode);
// Replace mode whose bytes and new name are not forced to the disk: for
// files written often that can be made again (dumps, pictures, records),
// where a crash may lose the new file but the name never holds a cut one.
// A character device at the name (/dev/null) is written into as it is,
// never replaced; a symbolic link there is refused (ELOOP), never followed,
// and a pipe, socket or folder is refused at once (platform_fs_open_output).
AtomicFile *ovrane_atomic_file_begin_unsynced(const char *path, uint64_t length);

// Replace mode for a file whose name lies in a folder others can write to
// (a coverage folder, a name from the environment): the name must hold a
// regular file or nothing; a symbolic link there is refused (ELOOP), never
// followed to the file it names, and so is a folder (EISDIR), a device
// (ENODEV) or a pipe or socket (ESPIPE).
AtomicFile *ovrane_atomic_file_begin_nofollow(const char *path, uint64_t length);

// Appends bytes.  The first failure poisons the handle: every later write,
// flush or commit fails.
int ovrane_atomic_file_write(AtomicFile *f, const void *data, size_t length);
// Rewrites length bytes already written, from offset on (a header whose
// sizes are known only at the end); the next write goes on at the end.
// A name written into as it is must let the write seek (a device such as
// /dev/null does).  A failure poisons the handle.
int ovrane_atomic_file_write_at(AtomicFile *f, uint64_t offset, const void *data, size_t length);
// Hands buffered bytes to the operating system.
int ovrane_atomic_file_flush(AtomicFile *f);
// Forces the bytes to the disk and puts the file in place.  Releases the
// handle whatever the result.
int ovrane_atomic_file_commit(AtomicFile *f);
// Drops the write and its temporary file and releases the handle; a null
// handle is ignored.
void ovrane_atomic_file_abort(AtomicFile *f);

// One buffer in one call: begin, write, commit.  Null data with a non-zero
// length fails at once; null data with length 0 writes an empty file.
int ovrane_atomic_file_store(const char *path, const void *data, size_t length);   // replace
// Replace mode with exactly the permission bits `mode`, as
// ovrane_atomic_file_begin_with_mode, in one call.
int ovrane_atomic_file_store_with_mode(const char *path, const void *data, size_t length, unsigned mode);
// Replace mode, not forced to the disk, as ovrane_atomic_file_begin_unsynced.
int ovrane_atomic_file_store_unsynced(const char *path, const void *data, size_t length);
// Replace mode refusing a link at the name, as ovrane_atomic_file_begin_nofollow.
int ovrane_atomic_file_store_nofollow(const char *path, const void *data, size_t length);
// A diagnostic dump: ovrane_atomic_file_store_unsynced, and when it fails
// "[tag] cannot write '<path>': <reason>" on standard error.  Its result.
int ovrane_dump_file_store(const char *tag, const char *path, const void *data, size_t length);
int ovrane_atomic_file_create(const char *path, const void *data, size_t length);  // create
// Create mode whose file has exactly the permission bits `mode` (07777),
// created at them: a copy set aside is never readable by more people than
// the file it copies.
int ovrane_atomic_file_create_with_mode(const char *path, const void *data, size_t length, unsigned mode);
int ovrane_file_create_exclusive(const char *path, const void *data, size_t length);

// Removes from `dir` what interrupted writes of this module left behind:
// each temporary name (this build's, or an earlier build's longer
// "<name>.tmp-<pid>-<record>-<attempt>") whose <name> is a regular file
// in the same folder (the real file is whole: a write either renamed its
// temporary file over it or never touched it) and whose writing process is
// gone.  A temporary file without its real file may be the only copy and
// stays, as does anything that is not a regular file.  Returns the number
// of files removed (0 for a folder that cannot be read).
int ovrane_atomic_file_sweep(const char *dir);
// The temporary files of the one file `path`, in its folder, whose
// writing process is gone, whether or not `path` itself is there: for a
// file whose every write can be made again from another (a copy of a
// save, a save state), where a temporary file without its file is no only
// copy of anything.  Returns the number of files removed.
int ovrane_atomic_file_sweep_name(const char *path);
// Both sweeps in one listing of each folder: the sweep of dir (null: none),
// and the sweep of each of the `count` paths' temporary files, whatever
// folder they are in.  A start sweeps a save folder and the tens of files
// kept in it this way, where a listing per file would read a folder of
// thousands of files tens of times.  Returns dir's count; the paths' goes
// to *names_removed (when given).
int ovrane_atomic_file_sweep_names(const char *dir, const char *const *paths, size_t count, int *names_removed);
// The absolute path of the file a replacing write of `path` writes: the
// path itself, or for a symbolic link (a chain too) the file it finally
// names.  Malloc'd; null for a loop, a link whose folder is missing or a
// link that is not followed (EACCES, as above).
char *ovrane_atomic_file_target(const char *path);
// For a path that is a symbolic link (a chain too): the same sweep in the
// folder of the file the link finally names, of that file's temporary
// files only (a write through the link puts them there).  0 for anything
// that is no link.
int ovrane_atomic_file_sweep_linked(const char *path);
