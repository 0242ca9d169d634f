#include "platform/fs.h"

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <dirent.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <string>
#include <vector>

namespace {

int SysOpen(const char *path, int flags, mode_t mode) { return ::open(path, flags, mode); }
int SysMkdir(const char *path, mode_t mode) { return ::mkdir(path, mode); }
int SysRenameNoReplace(const char *from, const char *to) {
  return ::renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE);
}

}  // namespace

const PlatformFsCalls g_platform_fs_default = {
    SysOpen, ::write, ::fsync, ::close, ::rename, SysRenameNoReplace, ::link, ::unlink, ::read, SysMkdir, ::rename,
    ::rmdir,
};
PlatformFsCalls g_platform_fs = g_platform_fs_default;

void platform_fs_restore_defaults(void) { g_platform_fs = g_platform_fs_default; }

int platform_fs_valid_utf8(const char *s) {
  const unsigned char *p = reinterpret_cast<const unsigned char *>(s);
  while (*p) {
    unsigned c = *p;
    int more;
    unsigned cp, min;
    if (c < 0x80) {
      p++;
      continue;
    } else if ((c & 0xE0) == 0xC0) {
      more = 1, cp = c & 0x1F, min = 0x80;
    } else if ((c & 0xF0) == 0xE0) {
      more = 2, cp = c & 0x0F, min = 0x800;
    } else if ((c & 0xF8) == 0xF0) {
      more = 3, cp = c & 0x07, min = 0x10000;
    } else {
      return 0;
    }
    p++;
    for (int i = 0; i < more; i++, p++) {
      if ((*p & 0xC0) != 0x80) return 0;  // also stops at the terminator
      cp = cp << 6 | (*p & 0x3F);
    }
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
  }
  return 1;
}

char *platform_fs_full_path(const char *path) {
  if (!path || !*path) return nullptr;
  const char *slash = strrchr(path, '/');
  const char *base = slash ? slash + 1 : path;
  if (!*base || !strcmp(base, ".") || !strcmp(base, "..")) {
    errno = EISDIR;
    return nullptr;
  }
  char *dir;
  if (!slash)
    dir = strdup(".");
  else if (slash == path)
    dir = strdup("/");
  else
    dir = strndup(path, size_t(slash - path));
  if (!dir) return nullptr;
  char *absDir = realpath(dir, nullptr);
  free(dir);
  if (!absDir) return nullptr;
  size_t dirLen = strlen(absDir);
  // realpath gives "/" for the root and never a trailing slash otherwise.
  const char *sep = (dirLen && absDir[dirLen - 1] == '/') ? "" : "/";
  size_t need = dirLen + strlen(sep) + strlen(base) + 1;
  char *full = static_cast<char *>(malloc(need));
  if (full) snprintf(full, need, "%s%s%s", absDir, sep, base);
  free(absDir);
  return full;
}

int platform_fs_is_link(const char *path) {
  struct stat st;
  return path && lstat(path, &st) == 0 && S_ISLNK(st.st_mode);
}

int platform_fs_create_new(const char *path) { return platform_fs_create_new_mode(path, 0666); }

int platform_fs_create_new_mode(const char *path, unsigned mode) {
  int fd;
  do {
    fd = g_platform_fs.open(path, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode_t(mode & 0777));
  } while (fd < 0 && errno == EINTR);
  return fd;
}

namespace {

// One more thing a rewrite could not keep, for the reason.
void Missed(std::string *why, const char *what, const char *name, int err) {
  if (!why) return;
  if (!why->empty()) *why += "; ";
  *why += what;
  if (name) *why += std::string(" ") + name;
  *why += ": ";
  *why += strerrordesc_np(err) ? strerrordesc_np(err) : "Unknown error";
}

// The attributes a rewrite carries: the access ACL (which the permission
// bits alone cannot hold) and the user's own.  Security labels are the
// system's to give, and trusted ones are not a user's.
bool CarriedAttribute(const char *name) {
  return !strcmp(name, "system.posix_acl_access") || !strncmp(name, "user.", 5);
}

}  // namespace

int platform_fs_keep_attributes(int fd, const char *old, const struct stat *st, std::string *why) {
  if (why) why->clear();
  if (fd < 0 || !old || !st) return errno = EINVAL, 0;
  bool all = true;
  struct stat now;
  if (fstat(fd, &now) == 0 && (now.st_uid != st->st_uid || now.st_gid != st->st_gid)) {
    // Only root may give a file away; anyone may give it a group they are in.
    if (fchown(fd, now.st_uid != st->st_uid ? st->st_uid : uid_t(-1), st->st_gid) != 0 &&
        (now.st_gid == st->st_gid || fchown(fd, uid_t(-1), st->st_gid) != 0)) {
      all = false;
      Missed(why, "its group", nullptr, errno);
    }
  }
  std::vector<char> names;
  ssize_t listed = listxattr(old, nullptr, 0);
  if (listed > 0) {
    names.resize(size_t(listed));
    listed = listxattr(old, names.data(), names.size());
  }
  if (listed < 0 && errno != ENOTSUP) {
    all = false;
    Missed(why, "its extended attributes", nullptr, errno);
  }
  for (ssize_t at = 0; listed > 0 && at < listed; at += ssize_t(strlen(names.data() + at)) + 1) {
    const char *name = names.data() + at;
    if (!CarriedAttribute(name)) continue;
    std::vector<char> value;
    ssize_t n = getxattr(old, name, nullptr, 0);
    if (n > 0) {
      value.resize(size_t(n));
      n = getxattr(old, name, value.data(), value.size());
    }
    if (n < 0 || fsetxattr(fd, name, value.data(), size_t(n), 0) != 0) {
      all = false;
      Missed(why, "the attribute", name, errno);
    }
  }
  // Last: a change of owner clears the set-id bits, and an access ACL set
  // above agrees with these bits (its mask is their group part).
  (void)fchmod(fd, st->st_mode & 07777);
  return all ? 1 : 0;
}

int platform_fs_link_followable(const char *path, const struct stat *st) {
  if (!path || !st) return 0;
  if (st->st_uid == geteuid()) return 1;
  const char *slash = strrchr(path, '/');
  std::string folder = !slash ? "." : slash == path ? "/" : std::string(path, size_t(slash - path));
  struct stat dir;
  return stat(folder.c_str(), &dir) == 0 && dir.st_uid == st->st_uid;
}

int platform_fs_create_temp_like(const char *target, char *out, size_t size, std::string *why) {
  if (why) why->clear();
  struct stat st;
  const bool replaces = target && stat(target, &st) == 0 && S_ISREG(st.st_mode);
  int fd = platform_fs_create_temp(target, out, size, replaces ? unsigned(st.st_mode & 0777) : 0666u);
  if (fd >= 0 && replaces) (void)platform_fs_keep_attributes(fd, target, &st, why);
  return fd;
}

int platform_fs_create_temp(const char *target, char *out, size_t size, unsigned mode) {
  if (!target || !*target || !out) return errno = EINVAL, -1;
  static const char kLetters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  // Formed by hand, with no stdio: a crash handler makes its report's
  // temporary file here too.
  static const char kMark[] = ".tmp-XXXXXX";
  const size_t length = strlen(target), n = length + sizeof kMark - 1;
  if (n >= size) {
    if (size) out[0] = 0;
    return errno = ENAMETOOLONG, -1;
  }
  for (int attempt = 0; attempt < 100; attempt++) {
    memcpy(out, target, length);
    memcpy(out + length, kMark, sizeof kMark);
    unsigned char random[6];
    if (getentropy(random, sizeof random) != 0) return -1;
    for (int i = 0; i < 6; i++) out[n - 6 + i] = kLetters[random[i] % (sizeof kLetters - 1)];
    int fd = platform_fs_create_new_mode(out, mode);
    if (fd >= 0 || errno != EEXIST) return fd;
  }
  return errno = EEXIST, -1;
}

int platform_fs_open_output(const char *path, int how, unsigned mode) {
  if (!path || !*path) return errno = EINVAL, -1;
  int flags = O_WRONLY | O_CREAT | O_NONBLOCK | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC;
  if (how & kPlatformFsOutNew) flags |= O_EXCL;
  if (how & kPlatformFsOutAppend) flags |= O_APPEND;
  int fd;
  do {
    fd = g_platform_fs.open(path, flags, mode_t(mode & 0777));
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return -1;  // a pipe with no reader gives ENXIO, a link ELOOP, a folder EISDIR
  struct stat st;
  int err = 0;
  if (fstat(fd, &st) != 0) err = errno;
  else if (S_ISREG(st.st_mode)) err = st.st_nlink > 1 ? EMLINK : 0;
  else if (S_ISCHR(st.st_mode)) err = (how & kPlatformFsOutDevice) ? 0 : ENODEV;
  else if (S_ISDIR(st.st_mode)) err = EISDIR;
  else err = ESPIPE;  // a pipe with a reader, a socket: nothing kept whole
  if (!err && S_ISREG(st.st_mode) && (how & kPlatformFsOutTruncate) && ftruncate(fd, 0) != 0) err = errno;
  if (!err) {
    const int fl = fcntl(fd, F_GETFL);
    if (fl < 0 || fcntl(fd, F_SETFL, fl & ~O_NONBLOCK) != 0) err = errno;
  }
  if (err) {
    g_platform_fs.close(fd);
    errno = err;
    return -1;
  }
  return fd;
}

FILE *platform_fs_fopen_output(const char *path, int how) {
  const int fd = platform_fs_open_output(path, how);
  if (fd < 0) return nullptr;
  FILE *f = fdopen(fd, (how & kPlatformFsOutAppend) ? "a" : "w");
  if (!f) {
    const int err = errno;
    g_platform_fs.close(fd);
    errno = err;
  }
  return f;
}

const char *platform_fs_output_reason(int err) {
  switch (err) {
    case ELOOP: return "a symbolic link is there, and it is not followed";
    case ENXIO: return "a pipe or socket is there, not a file";
    case ESPIPE: return "a pipe or socket is there, not a file";
    case EISDIR: return "a folder is there, not a file";
    case EMLINK: return "the file there has other names (hard links)";
    case ENODEV: return "a device is there, not a file";
    default: {
      // A static text with no locale lookup: a crash handler tells it too.
      const char *text = strerrordesc_np(err);
      return text ? text : "Unknown error";
    }
  }
}

int platform_fs_write_all(int fd, const void *data, size_t len) {
  const char *p = static_cast<const char *>(data);
  while (len) {
    // Linux moves at most about 2 GiB per call; ask for no more than that.
    size_t chunk = len < 0x40000000u ? len : 0x40000000u;
    ssize_t n = g_platform_fs.write(fd, p, chunk);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      if (n == 0) errno = EIO;  // no progress: the device is full or gone
      return 0;
    }
    p += n;
    len -= size_t(n);
  }
  return 1;
}

int platform_fs_move(const char *from, const char *to, int replace) {
  if (replace) return g_platform_fs.rename(from, to) == 0;
  if (g_platform_fs.rename_noreplace(from, to) == 0) return 1;
  if (errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP) return 0;
  // No RENAME_NOREPLACE here: link() also refuses an existing name.  Once
  // the link stands the target is complete; a temporary name that cannot be
  // removed afterwards is only a leftover, not a failed write.
  if (g_platform_fs.link(from, to) != 0) return 0;
  g_platform_fs.unlink(from);
  return 1;
}

int platform_fs_sync_parent(const char *path) {
  const char *slash = strrchr(path, '/');
  char *dir = !slash ? strdup(".") : slash == path ? strdup("/") : strndup(path, size_t(slash - path));
  if (!dir) return 0;
  int fd;
  do {
    fd = g_platform_fs.open(dir, O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0);
  } while (fd < 0 && errno == EINTR);
  free(dir);
  if (fd < 0) return 0;
  int ok = g_platform_fs.fsync(fd) == 0 || errno == EINVAL;
  g_platform_fs.close(fd);
  return ok;
}

// Depth first by path: lstat decides, so a link to a folder is unlinked like
// a file and nothing outside the tree is ever reached.
static long RemoveTree(const char *path, int *error) {
  struct stat st;
  if (lstat(path, &st) != 0) {
    if (errno != ENOENT) *error = errno;
    return 0;
  }
  if (!S_ISDIR(st.st_mode)) {
    if (g_platform_fs.unlink(path) != 0) {
      *error = errno;
      return 0;
    }
    return 1;
  }
  long removed = 0;
  DIR *dir = opendir(path);
  if (!dir) {
    *error = errno;
    return 0;
  }
  for (;;) {
    errno = 0;
    const struct dirent *e = readdir(dir);
    if (!e) {
      if (errno) *error = errno;
      break;
    }
    const char *n = e->d_name;
    if (n[0] == '.' && (n[1] == 0 || (n[1] == '.' && n[2] == 0))) continue;
    const size_t need = strlen(path) + strlen(n) + 2;
    char *child = static_cast<char *>(malloc(need));
    if (!child) {
      *error = ENOMEM;
      break;
    }
    snprintf(child, need, "%s/%s", path, n);
    removed += RemoveTree(child, error);
    free(child);
    if (*error) break;
  }
  closedir(dir);
  if (*error) return removed;
  if (g_platform_fs.rmdir(path) != 0) {
    *error = errno;
    return removed;
  }
  return removed + 1;
}

long platform_fs_remove_tree(const char *path, int *error) {
  int local = 0;
  int *err = error ? error : &local;
  *err = 0;
  if (!path || !*path) return 0;
  return RemoveTree(path, err);
}

int platform_fs_replace_durable(const char *from, const char *to) {
  int fd;
  do {
    fd = g_platform_fs.open(from, O_RDONLY | O_NOFOLLOW | O_CLOEXEC, 0);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return 0;
  if (g_platform_fs.fsync(fd) != 0) {
    const int err = errno;
    g_platform_fs.close(fd);
    errno = err;
    return 0;
  }
  g_platform_fs.close(fd);
  if (g_platform_fs.rename(from, to) != 0) return 0;
  return platform_fs_sync_parent(to);
}
