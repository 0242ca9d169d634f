/*
 * Puts four wrappers into g_platform_fs that forward to g_platform_fs_default except where the
 * chosen fault applies. Open and rename match by path; write and close see only a descriptor, so
 * FaultOpen remembers the matching ones in g_fds. The state is global, so a new install replaces
 * the previous fault.
 */
#include "support/fs_fault.h"

#include <errno.h>
#include <string.h>

#include <set>

#include "platform/fs.h"

namespace skvtest {
namespace {

FsFault g_fault;
const char *g_name;
std::set<int> g_fds;  // open files whose path holds the name
int g_writes;

int FaultOpen(const char *path, int flags, mode_t mode) {
  const bool named = strstr(path, g_name) != nullptr;
  if (named && g_fault == FsFault::kOpen) {
    errno = EACCES;
    return -1;
  }
  int fd = g_platform_fs_default.open(path, flags, mode);
  if (named && fd >= 0) g_fds.insert(fd);
  return fd;
}

ssize_t FaultWrite(int fd, const void *data, size_t n) {
  if (g_fault == FsFault::kShortWrite && g_fds.count(fd)) {
    // The count is shared by all matching files: a first write of 100 bytes asks for 50, and the
    // next one on any of them fails.
    if (g_writes++ == 0) return g_platform_fs_default.write(fd, data, n / 2);
    errno = EFBIG;
    return -1;
  }
  return g_platform_fs_default.write(fd, data, n);
}

int FaultClose(int fd) {
  // Forgotten at once, because the system may give the same number to an unrelated file next.
  const bool named = g_fds.erase(fd) > 0;
  int r = g_platform_fs_default.close(fd);
  if (!named || g_fault != FsFault::kClose) return r;
  errno = EIO;
  return -1;
}

int FaultRename(const char *from, const char *to) {
  if (g_fault == FsFault::kRename && strstr(to, g_name)) {
    errno = ENOSPC;
    return -1;
  }
  return g_platform_fs_default.rename(from, to);
}

}  // namespace

void InstallFsFault(FsFault fault, const char *name_part) {
  g_fault = fault;
  g_name = name_part;
  g_fds.clear();
  g_writes = 0;
  g_platform_fs.open = FaultOpen;
  g_platform_fs.write = FaultWrite;
  g_platform_fs.close = FaultClose;
  g_platform_fs.rename = FaultRename;
}

const char *FsFaultReason(FsFault fault) {
  switch (fault) {
    case FsFault::kOpen: return strerror(EACCES);
    case FsFault::kShortWrite: return strerror(EFBIG);
    case FsFault::kClose: return strerror(EIO);
    case FsFault::kRename: return strerror(ENOSPC);
  }
  return "";
}

}  // namespace skvtest
