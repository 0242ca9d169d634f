#include "util/player_file.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

PlayerFileVerdict PlayerFileCheck(const char *path, const char **why) {
  const char *reason = nullptr;
  PlayerFileVerdict verdict = kPlayerFileReplaceable;
  struct stat st;
  // A stat that fails for another reason than a missing file is the
  // write's own to tell.
  if (path && path[0] && stat(path, &st) == 0) {
    if (S_ISDIR(st.st_mode)) {
      verdict = kPlayerFileNotRegular;
      reason = "is a folder";
    } else if (!S_ISREG(st.st_mode)) {
      verdict = kPlayerFileNotRegular;
      reason = "is not a regular file";
    } else if ((st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0 ||
               // A read-only mount (EROFS) is no mark on the file: the
               // write is tried there, and its failure told.
               (access(path, W_OK) != 0 && errno == EACCES)) {
      verdict = kPlayerFileReadOnly;
      reason = "is read-only";
    }
  }
  if (why) *why = reason;
  return verdict;
}

const char *PlayerFileRefusal(const char *path) {
  const char *why = nullptr;
  PlayerFileCheck(path, &why);
  return why;
}
