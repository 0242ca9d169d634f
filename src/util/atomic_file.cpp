#include "util/atomic_file.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <map>
#include <string>
#include <unordered_set>
#include <vector>

#include "platform/fs.h"
#include "util/work_steps.h"

namespace {

// kThrough: an unsynced write whose name is a device or a pipe, written
// into as it is (see ovrane_atomic_file_begin_unsynced).
enum AtomicMode { kReplace = 0, kCreate = 1, kExclusive = 2, kThrough = 3 };

constexpr int kTempAttempts = 16;
// Room the temporary name needs beyond the target path.
constexpr size_t kTempExtra = 64;
// The temporary name is "<head>.tmp<hash>-<pid>-<n>": <head> is the
// target's name, cut to this many bytes, and <hash> the FNV-1a hash of the
// whole name in eight hex digits, so that a name of up to NAME_MAX (255)
// bytes still has a temporary name within it (the longest is 234 bytes).
constexpr size_t kTempHeadMax = 200;
// Replace and create modes collect small writes before handing them to the
// operating system; exclusive mode writes straight through.
constexpr size_t kBufferSize = 64 * 1024;

}  // namespace

struct AtomicFile {
  int fd;                   // the open output file, -1 after it was closed
  char *target;             // full path of the target
  char *tempPath;           // path actually written; strlen(target) + kTempExtra bytes
  uint64_t declaredLength;  // writes beyond it fail
  uint64_t written;
  int failed;   // set by the first failed write or flush
  int created;  // the file at tempPath is ours and goes if the write does not complete
  int mode;
  int keepMode;       // replace mode over an existing file: its permission bits carry over
  mode_t targetMode;
  int unsynced;       // the bytes and the name are not forced to the disk
  size_t buffered;  // bytes waiting in buffer
  uint8_t buffer[kBufferSize];
};

namespace {

void Release(AtomicFile *f) {
  free(f->target);
  free(f->tempPath);
  free(f);
}

// Closes the file, removes what this write created, releases the record.
// errno stays that of the step that failed: callers tell it.
int FailAndRelease(AtomicFile *f) {
  const int err = errno;
  if (f->fd >= 0) g_platform_fs.close(f->fd);
  if (f->created) g_platform_fs.unlink(f->tempPath);
  Release(f);
  errno = err;
  return 0;
}

// FNV-1a over the bytes of a name: which file a cut temporary name is of.
uint32_t NameHash(const char *name, size_t length) {
  uint32_t h = 2166136261u;
  for (size_t i = 0; i < length; i++) h = (h ^ uint8_t(name[i])) * 16777619u;
  return h;
}

// Tells once per file and reason what a rewrite could not carry over from
// the file it replaced (a group this user is not in, an attribute the
// folder's filesystem refuses); the bytes are written all the same.
void TellKept(const char *target, const std::string &why) {
  static std::string told;
  const std::string line = std::string(target) + ": " + why;
  if (why.empty() || line == told) return;
  told = line;
  fprintf(stderr, "[file] %s could not keep %s; its bytes are written\n", target, why.c_str());
}

int Drain(AtomicFile *f) {
  if (!f->buffered) return 1;
  int ok = platform_fs_write_all(f->fd, f->buffer, f->buffered);
  f->buffered = 0;
  return ok;
}

// A target that is a symbolic link is the user's arrangement (a save kept
// in a synchronised folder, say): a replacing write goes to the file the
// link names, in that file's folder, and the link stays.  Only a link of
// this user's, or of the owner of its folder, is followed: one that
// another user put in a folder both can write to is refused (EACCES), as
// the kernel refuses it.  The absolute path of the last link's target,
// malloc'd; null for a loop, a link refused or one whose folder is missing.
char *FollowLinks(char *full) {
  for (int hops = 0; hops < 40; hops++) {
    struct stat st;
    if (lstat(full, &st) != 0 || !S_ISLNK(st.st_mode)) return full;
    if (!platform_fs_link_followable(full, &st)) {
      free(full);
      errno = EACCES;
      return nullptr;
    }
    char target[4096];
    ssize_t n = readlink(full, target, sizeof target - 1);
    if (n <= 0) break;
    target[n] = 0;
    std::string next = target;
    if (target[0] != '/') {
      const char *slash = strrchr(full, '/');
      next = std::string(full, size_t(slash - full) + 1) + target;
    }
    free(full);
    full = platform_fs_full_path(next.c_str());
    if (!full) return nullptr;
  }
  free(full);
  errno = ELOOP;
  return nullptr;
}

AtomicFile *Begin(const char *path, uint64_t length, int mode, int forcedMode = -1, bool unsynced = false,
                  bool nofollow = false) {
  // Every refusal here leaves errno telling why, as a failed system call
  // does: callers show it.
  if (!path || !*path) return errno = EINVAL, nullptr;
  char *full = platform_fs_full_path(path);
  // An unsynced write makes a file in a folder of dumps and pictures,
  // where a link at the name is nobody's arrangement: it is refused, never
  // followed to a file outside.  A device there (/dev/null) has no bytes
  // to keep whole and is written into as it is, never replaced by a file;
  // a pipe, a socket or a folder is refused without waiting for a reader.
  struct stat named;
  if (full && unsynced && mode == kReplace && lstat(full, &named) == 0) {
    if (S_ISLNK(named.st_mode)) {
      free(full);
      return errno = ELOOP, nullptr;
    }
    if (!S_ISREG(named.st_mode)) mode = kThrough;
  }
  if (full && nofollow && lstat(full, &named) == 0 && !S_ISREG(named.st_mode)) {
    free(full);
    errno = S_ISLNK(named.st_mode) ? ELOOP : S_ISDIR(named.st_mode) ? EISDIR : S_ISCHR(named.st_mode) ? ENODEV : ESPIPE;
    return nullptr;
  }
  if (full && mode == kReplace && !unsynced && !nofollow) full = FollowLinks(full);
  if (!full) return nullptr;
  // A last component the system cannot hold is refused here, before any
  // byte is written, not at the rename after the whole file was made.
  const char *last = strrchr(full, '/');
  if (strlen(last ? last + 1 : full) > NAME_MAX) {
    free(full);
    return errno = ENAMETOOLONG, nullptr;
  }
  AtomicFile *f = static_cast<AtomicFile *>(calloc(1, sizeof(AtomicFile)));
  size_t tempSize = strlen(full) + kTempExtra;
  char *temp = static_cast<char *>(malloc(tempSize));
  if (!f || !temp) {
    free(f);
    free(temp);
    free(full);
    return errno = ENOMEM, nullptr;
  }
  f->fd = -1;
  f->target = full;
  f->tempPath = temp;
  f->declaredLength = length;
  f->mode = mode;
  f->unsynced = unsynced;
  // The file replaced: its mode, group and attributes carry over.
  struct stat st;
  const bool replaces = mode == kReplace && stat(full, &st) == 0 && S_ISREG(st.st_mode);
  if (forcedMode >= 0) {
    f->keepMode = 1;
    f->targetMode = mode_t(forcedMode) & 07777;
  } else if (replaces) {
    f->keepMode = 1;
    f->targetMode = st.st_mode & 07777;
  }
  // The new file is created at its final bits, so its bytes are never
  // readable by others, not even for a moment; a new file takes the usual
  // ones.  What the umask took is given back once it is ours.  A
  // filesystem without permission bits refuses, and the bytes matter more
  // than the bits.
  const unsigned createMode = f->keepMode ? unsigned(f->targetMode & 0777) : 0666u;
  auto settle = [&](int fd) {
    if (replaces) {
      struct stat carried = st;
      carried.st_mode = (st.st_mode & ~mode_t(07777)) | f->targetMode;
      std::string why;
      if (!platform_fs_keep_attributes(fd, full, &carried, &why)) TellKept(full, why);
    } else if (f->keepMode) {
      (void)fchmod(fd, f->targetMode);
    }
  };

  if (mode == kThrough) {
    memcpy(temp, full, strlen(full) + 1);
    f->fd = platform_fs_open_output(temp, kPlatformFsOutDevice);
    if (f->fd < 0) {
      Release(f);
      return nullptr;
    }
    return f;
  }
  if (mode == kExclusive) {
    memcpy(temp, full, strlen(full) + 1);
    f->fd = platform_fs_create_new_mode(temp, createMode);
    if (f->fd < 0) {
      Release(f);
      return nullptr;
    }
    f->created = 1;
    settle(f->fd);
    return f;
  }
  const char *slash = strrchr(full, '/');
  const char *name = slash + 1;  // platform_fs_full_path gives a folder and a name
  const size_t nameLength = strlen(name);
  const size_t head = size_t(name - full) + (nameLength < kTempHeadMax ? nameLength : kTempHeadMax);
  const uint32_t hash = NameHash(name, nameLength);
  // One count for the process: two writes of one name at once never try
  // the same temporary name.
  static unsigned s_next;
  for (unsigned attempt = 0; attempt < kTempAttempts; attempt++) {
    const unsigned n = __atomic_fetch_add(&s_next, 1u, __ATOMIC_RELAXED);
    int length = snprintf(temp, tempSize, "%.*s.tmp%08x-%lu-%u", int(head), full, unsigned(hash),
                          (unsigned long)getpid(), n);
    if (length < 0 || size_t(length) >= tempSize) {
      errno = ENAMETOOLONG;
      break;
    }
    f->fd = platform_fs_create_new_mode(temp, createMode);
    if (f->fd >= 0) {
      f->created = 1;
      settle(f->fd);
      return f;
    }
    if (errno != EEXIST) break;
  }
  Release(f);
  return nullptr;
}

int OneShot(const char *path, const void *data, size_t length, int mode, int forcedMode = -1,
            bool unsynced = false, bool nofollow = false) {
  if (!data && length) return 0;
  AtomicFile *f = Begin(path, length, mode, forcedMode, unsynced, nofollow);
  if (!f) return 0;
  if (!ovrane_atomic_file_write(f, data, length)) {
    ovrane_atomic_file_abort(f);
    return 0;
  }
  return ovrane_atomic_file_commit(f);
}

}  // namespace

AtomicFile *ovrane_atomic_file_begin(const char *path, uint64_t length) { return Begin(path, length, kReplace); }

AtomicFile *ovrane_atomic_file_begin_with_mode(const char *path, uint64_t length, unsigned mode) {
  return Begin(path, length, kReplace, int(mode & 07777));
}

AtomicFile *ovrane_atomic_file_begin_create(const char *path, uint64_t length) {
  return Begin(path, length, kCreate);
}

AtomicFile *ovrane_atomic_file_begin_nofollow(const char *path, uint64_t length) {
  return Begin(path, length, kReplace, -1, false, true);
}

AtomicFile *ovrane_atomic_file_begin_unsynced(const char *path, uint64_t length) {
  return Begin(path, length, kReplace, -1, true);
}

int ovrane_atomic_file_write(AtomicFile *f, const void *data, size_t length) {
  if (!f || f->failed) return 0;
  if ((!data && length) || length > f->declaredLength - f->written) {
    f->failed = 1;
    errno = data ? EFBIG : EINVAL;
    return 0;
  }
  if (!length) return 1;
  int ok = 1;
  if (f->mode == kExclusive || f->mode == kThrough) {
    ok = platform_fs_write_all(f->fd, data, length);
  } else if (f->buffered + length <= kBufferSize) {
    memcpy(f->buffer + f->buffered, data, length);
    f->buffered += length;
  } else {
    ok = Drain(f);
    if (ok && length >= kBufferSize) {
      ok = platform_fs_write_all(f->fd, data, length);
    } else if (ok) {
      memcpy(f->buffer, data, length);
      f->buffered = length;
    }
  }
  if (!ok) {
    f->failed = 1;
    return 0;
  }
  f->written += length;
  return 1;
}

int ovrane_atomic_file_write_at(AtomicFile *f, uint64_t offset, const void *data, size_t length) {
  if (!f || f->failed) return 0;
  if (!data || offset > f->written || length > f->written - offset) {
    f->failed = 1;
    errno = EINVAL;
    return 0;
  }
  // Once drained, every byte written so far is in the file: the writes go
  // on from its end.
  if (!Drain(f) || lseek(f->fd, off_t(offset), SEEK_SET) < 0 || !platform_fs_write_all(f->fd, data, length) ||
      lseek(f->fd, off_t(f->written), SEEK_SET) < 0) {
    f->failed = 1;
    return 0;
  }
  return 1;
}

int ovrane_atomic_file_flush(AtomicFile *f) {
  if (!f || f->failed) return 0;
  if (!Drain(f)) {
    f->failed = 1;
    return 0;
  }
  return 1;
}

int ovrane_atomic_file_commit(AtomicFile *f) {
  if (!f) return 0;
  if (f->failed || !Drain(f)) return FailAndRelease(f);
  if (!f->unsynced && g_platform_fs.fsync(f->fd) != 0) return FailAndRelease(f);
  int closed = g_platform_fs.close(f->fd) == 0;
  f->fd = -1;  // released even when close reports an error
  if (!closed) return FailAndRelease(f);

  if (f->mode == kExclusive) {
    // The new name must be durable too; until then the write has not happened.
    if (!platform_fs_sync_parent(f->target)) return FailAndRelease(f);
  } else if (f->mode != kThrough) {
    if (!platform_fs_move(f->tempPath, f->target, f->mode == kReplace)) return FailAndRelease(f);
    f->created = 0;  // the file in place is the target now
    if (!f->unsynced && !platform_fs_sync_parent(f->target)) {
      Release(f);
      return 0;
    }
  }
  Release(f);
  return 1;
}

void ovrane_atomic_file_abort(AtomicFile *f) {
  if (f) FailAndRelease(f);
}

int ovrane_atomic_file_store(const char *path, const void *data, size_t length) {
  return OneShot(path, data, length, kReplace);
}

int ovrane_atomic_file_store_with_mode(const char *path, const void *data, size_t length, unsigned mode) {
  return OneShot(path, data, length, kReplace, int(mode & 07777));
}

int ovrane_atomic_file_store_unsynced(const char *path, const void *data, size_t length) {
  return OneShot(path, data, length, kReplace, -1, true);
}

int ovrane_atomic_file_store_nofollow(const char *path, const void *data, size_t length) {
  return OneShot(path, data, length, kReplace, -1, false, true);
}

int ovrane_dump_file_store(const char *tag, const char *path, const void *data, size_t length) {
  if (ovrane_atomic_file_store_unsynced(path, data, length)) return 1;
  const int err = errno;
  fprintf(stderr, "[%s] cannot write '%s': %s\n", tag ? tag : "dump", path ? path : "(null)",
          platform_fs_output_reason(err));
  return 0;
}

int ovrane_atomic_file_create(const char *path, const void *data, size_t length) {
  return OneShot(path, data, length, kCreate);
}

int ovrane_atomic_file_create_with_mode(const char *path, const void *data, size_t length, unsigned mode) {
  return OneShot(path, data, length, kCreate, int(mode & 07777));
}

int ovrane_file_create_exclusive(const char *path, const void *data, size_t length) {
  return OneShot(path, data, length, kExclusive);
}

namespace {

// A temporary name Begin makes, taken apart: "<head>.tmp<hash>-<pid>-<n>"
// (this form), or "<name>.tmp-<pid>-0x<hex>-<attempt>", the longer one of
// earlier builds, whose leftovers are swept all the same.
struct TempName {
  size_t head = 0;       // length of the name, or of its head when cut
  bool hashed = false;   // this form: `hash` names the whole name
  uint32_t hash = 0;
  unsigned long pid = 0;  // the writer's process id
};

// Digits from p, at least one: where they end, or null.
const char *Digits(const char *p) {
  const char *start = p;
  while (*p >= '0' && *p <= '9') p++;
  return p == start ? nullptr : p;
}

// The writer's process id in "<pid>-", and the rest after the '-'.
const char *Pid(const char *p, unsigned long *pid) {
  if (*p < '0' || *p > '9') return nullptr;
  char *end = nullptr;
  errno = 0;
  *pid = strtoul(p, &end, 10);
  return errno || *end != '-' ? nullptr : end + 1;
}

// The name split at its last ".tmp" that starts a whole temporary suffix;
// false for any other name.
bool SplitTempName(const char *entry, TempName *out) {
  for (const char *mark = strrchr(entry, '.'); mark; ) {
    if (mark != entry && !strncmp(mark, ".tmp", 4)) {
      const char *p = mark + 4;
      TempName t;
      t.head = size_t(mark - entry);
      bool whole = false;
      if (*p == '-') {  // an earlier build's form
        p = Pid(p + 1, &t.pid);
        if (p && p[0] == '0' && p[1] == 'x') {
          const char *hex = p += 2;
          while ((*p >= '0' && *p <= '9') || (*p >= 'a' && *p <= 'f')) p++;
          p = p != hex && *p == '-' ? Digits(p + 1) : nullptr;
          whole = p && !*p;
        }
      } else {
        int i = 0;
        for (; i < 8 && ((p[i] >= '0' && p[i] <= '9') || (p[i] >= 'a' && p[i] <= 'f')); i++)
          t.hash = t.hash << 4 | uint32_t(p[i] <= '9' ? p[i] - '0' : p[i] - 'a' + 10);
        p = i == 8 && p[8] == '-' ? Pid(p + 9, &t.pid) : nullptr;
        p = p ? Digits(p) : nullptr;
        whole = p && !*p;
        t.hashed = true;
      }
      if (whole) {
        *out = t;
        return true;
      }
    }
    // The next '.' to the left.
    const char *before = nullptr;
    for (const char *q = entry; q < mark; q++)
      if (*q == '.') before = q;
    mark = before;
  }
  return false;
}

// Whether the temporary name t (entry) was made for a file called name.
bool TempOf(const TempName &t, const char *entry, const char *name) {
  const size_t n = strlen(name);
  if (!t.hashed) return n == t.head && !strncmp(name, entry, n);
  if (strncmp(name, entry, t.head) != 0 || NameHash(name, n) != t.hash) return false;
  return n == t.head || (t.head == kTempHeadMax && n > t.head);
}

bool IsRegular(const char *path) {
  struct stat st;
  return lstat(path, &st) == 0 && S_ISREG(st.st_mode);
}

// A process id names a live writer while the kernel knows it (EPERM: it
// belongs to someone else, and is alive).
bool WriterAlive(unsigned long pid) {
  if (pid == 0 || pid > 0x7fffffffUL) return false;
  if (pid_t(pid) == getpid()) return true;
  return kill(pid_t(pid), 0) == 0 || errno == EPERM;
}

// The sweep of one folder in one listing: with `all`, every temporary file
// whose file is there; and the temporary files of the names in `named`
// whether or not their file is there.  The counts go to *of_all and
// *of_named.
void SweepDir(const char *dir, bool all, const std::unordered_set<std::string> &named, int *of_all, int *of_named) {
  if (!dir || !*dir) return;
  DIR *d = opendir(dir);
  if (!d) return;
  std::vector<std::string> names;
  while (struct dirent *e = readdir(d)) {
    WorkStep();  // one a name listed: a folder listed once costs its names once
    names.emplace_back(e->d_name);
  }
  closedir(d);
  const std::string folder = std::string(dir) + (dir[strlen(dir) - 1] == '/' ? "" : "/");
  // The one name among `candidates` that the cut temporary name was made for.
  auto cut_owner = [](const TempName &t, const std::string &entry, const auto &candidates) -> std::string {
    for (const std::string &other : candidates)
      if (other != entry && TempOf(t, entry.c_str(), other.c_str())) return other;
    return std::string();
  };
  for (const std::string &entry : names) {
    TempName t;
    if (!SplitTempName(entry.c_str(), &t)) continue;
    // The file it was written for: its own head when whole, else the one
    // name of the folder (or of the named ones) whose head and hash are
    // the cut name's.
    std::string real;
    if (!t.hashed || t.head < kTempHeadMax) {
      real = entry.substr(0, t.head);
      if (t.hashed && !TempOf(t, entry.c_str(), real.c_str())) continue;
    } else {
      real = cut_owner(t, entry, names);
      if (real.empty()) real = cut_owner(t, entry, named);
      if (real.empty()) continue;
    }
    const bool is_named = !named.empty() && named.count(real) != 0;
    if (!all && !is_named) continue;
    const std::string temp = folder + entry;
    // One whose file is there counts as the folder's, as when the folder
    // was swept before the names.
    const bool folder_s = all && IsRegular((folder + real).c_str());
    if ((folder_s || is_named) && IsRegular(temp.c_str()) && !WriterAlive(t.pid) && g_platform_fs.unlink(temp.c_str()) == 0)
      ++*(folder_s ? of_all : of_named);
  }
}

}  // namespace

int ovrane_atomic_file_sweep(const char *dir) { return ovrane_atomic_file_sweep_names(dir, nullptr, 0, nullptr); }

int ovrane_atomic_file_sweep_name(const char *path) {
  int removed = 0;
  ovrane_atomic_file_sweep_names(nullptr, &path, 1, &removed);
  return removed;
}

int ovrane_atomic_file_sweep_names(const char *dir, const char *const *paths, size_t count, int *names_removed) {
  // Each folder's names, the folder itself first when it has any.
  std::map<std::string, std::unordered_set<std::string>> folders;
  for (size_t i = 0; paths && i < count; i++) {
    const char *path = paths[i];
    if (!path || !*path) continue;
    std::string folder = path, name = path;
    const size_t slash = folder.find_last_of('/');
    if (slash == std::string::npos) {
      folder = ".";
    } else {
      name = folder.substr(slash + 1);
      folder.resize(slash ? slash : 1);
    }
    if (!name.empty()) folders[folder].insert(name);
  }
  int of_all = 0, of_named = 0;
  const std::unordered_set<std::string> none;
  if (dir && *dir) {
    auto own = folders.find(dir);
    SweepDir(dir, true, own == folders.end() ? none : own->second, &of_all, &of_named);
    if (own != folders.end()) folders.erase(own);
  }
  for (const auto &folder : folders) SweepDir(folder.first.c_str(), false, folder.second, &of_all, &of_named);
  if (names_removed) *names_removed = of_named;
  return of_all;
}

char *ovrane_atomic_file_target(const char *path) {
  if (!path || !*path) return nullptr;
  char *full = platform_fs_full_path(path);
  return full ? FollowLinks(full) : nullptr;
}

int ovrane_atomic_file_sweep_linked(const char *path) {
  if (!path || !*path) return 0;
  struct stat st;
  if (lstat(path, &st) != 0 || !S_ISLNK(st.st_mode)) return 0;
  char *full = ovrane_atomic_file_target(path);
  if (!full) return 0;
  int removed = 0, of_folder = 0;
  char *slash = strrchr(full, '/');
  // Only while the file it names is there: a temporary file without it
  // may be the only copy.
  if (slash && slash[1] && IsRegular(full)) {
    *slash = 0;
    SweepDir(slash == full ? "/" : full, false, {std::string(slash + 1)}, &of_folder, &removed);
  }
  free(full);
  return removed;
}
