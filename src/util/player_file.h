// Whether a file the player keeps may be replaced.
//
// The program writes the player's files (saves, states and their pictures,
// bindings, settings, path files, memory cards) by replacing them whole.  A
// rename replaces whatever holds the name, whatever its permissions: a file
// the user made read-only would lose its bytes, and a FIFO, a device or a
// socket under the name would be taken away.  A writer asks here first and
// leaves such a name as it is, telling the user why.
#pragma once

enum PlayerFileVerdict {
  kPlayerFileReplaceable,  // not there, or a regular file with write permission
  kPlayerFileReadOnly,     // the user's choice: kept, and no failure of the writer's
  kPlayerFileNotRegular,   // a folder, FIFO, device or socket under the name
};

// The verdict on the file at `path`; a symbolic link counts as the file it
// names (a link to nothing as no file: the write creates what it names).
// A file without any write permission bit is read-only even for a user
// (root) whom the system would let write; a file on a read-only mount is
// not (the write is tried, and fails).  *why, when given, gets the
// reason as a phrase that follows the name ("is read-only", "is a folder",
// "is not a regular file"), or null.
PlayerFileVerdict PlayerFileCheck(const char *path, const char **why = nullptr);
// The reason the file must be left as it is, or null when it may be
// replaced.
const char *PlayerFileRefusal(const char *path);
