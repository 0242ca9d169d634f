// The reading side of the platform file calls: one open and one bounded
// whole-file read for every file a user, a folder or a variable names.
#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

#include "platform/fs.h"

int platform_fs_open_input(const char *path) {
  if (!path || !*path) return errno = EINVAL, -1;
  int fd;
  do {
    fd = g_platform_fs.open(path, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return -1;
  // A folder, a pipe and a device all open at once without waiting; only
  // the status tells them from a file.
  struct stat st;
  int err = 0;
  if (fstat(fd, &st) != 0) err = errno;
  else if (S_ISDIR(st.st_mode)) err = EISDIR;
  else if (S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode)) err = ENODEV;
  else if (!S_ISREG(st.st_mode)) err = ESPIPE;
  if (!err) {
    const int fl = fcntl(fd, F_GETFL);
    if (fl < 0 || fcntl(fd, F_SETFL, fl & ~O_NONBLOCK) != 0) err = errno;
  }
  if (err) {
    g_platform_fs.close(fd);
    return errno = err, -1;
  }
  return fd;
}

FILE *platform_fs_fopen_input(const char *path) {
  const int fd = platform_fs_open_input(path);
  if (fd < 0) return nullptr;
  FILE *f = fdopen(fd, "rb");
  if (!f) {
    const int err = errno;
    g_platform_fs.close(fd);
    errno = err;
  }
  return f;
}

const char *platform_fs_input_reason(int err) {
  switch (err) {
    case ENOENT: return "it does not exist";
    case EISDIR: return "it is a folder, not a file";
    case ESPIPE: return "it is a pipe or socket, not a file";
    case ENXIO: return "it is a pipe or socket, not a file";
    case ENODEV: return "it is a device, not a file";
    default: return strerror(err);
  }
}

namespace {

std::string Number(uint64_t n) { return std::to_string(static_cast<unsigned long long>(n)); }

void Refuse(std::string *reason, int err, const std::string &text) {
  if (reason) *reason = text;
  errno = err;
}

std::string TooBig(uint64_t size, bool known, uint64_t max_bytes, const char *what) {
  return (known ? "it is " + Number(size) + " bytes, more than" : std::string("it grew past")) + " the " +
         Number(max_bytes) + " " + (what && *what ? what : "such a file") + " may have";
}

// Reads fd whole into a buffer that `grow(capacity)` makes room for (and
// answers, or null when the memory cannot be had).  The first room is the
// size the status gave plus one byte to see the end; more is asked for only
// while the file keeps giving bytes, never past max_bytes + 1.
template <typename Grow>
int ReadBounded(int fd, uint64_t max_bytes, const char *what, Grow grow, size_t *got_out,
                std::string *reason) {
  struct stat st;
  if (fstat(fd, &st) != 0) return Refuse(reason, errno, strerror(errno)), 0;
  const uint64_t size = st.st_size > 0 ? uint64_t(st.st_size) : 0;
  if (size > max_bytes) return Refuse(reason, EFBIG, TooBig(size, true, max_bytes, what)), 0;
  uint64_t capacity = size + 1;
  char *buf = grow(size_t(capacity));
  if (!buf) return Refuse(reason, ENOMEM, "there is not memory enough to read it"), 0;
  uint64_t got = 0;
  for (;;) {
    if (got == capacity) {
      if (got > max_bytes) return Refuse(reason, EFBIG, TooBig(0, false, max_bytes, what)), 0;
      capacity = capacity > (max_bytes + 1) / 2 ? max_bytes + 1 : capacity * 2;
      if (!(buf = grow(size_t(capacity)))) return Refuse(reason, ENOMEM, "there is not memory enough to read it"), 0;
    }
    const ssize_t n = g_platform_fs.read(fd, buf + got, size_t(capacity - got));
    if (n < 0 && errno == EINTR) continue;
    // EIO whatever the read's own error: callers tell "opened but not read" by it.
    if (n < 0) return Refuse(reason, EIO, std::string("it could not be read (") + strerror(errno) + ")"), 0;
    if (n == 0) break;
    got += uint64_t(n);
  }
  // A file that ends before the size its status gave was cut while it was
  // read (or the read is failing): what came is not the file.
  if (got < size)
    return Refuse(reason, EIO, "it could not be read (it ended after " + Number(got) + " of its " + Number(size) +
                                   " bytes)"),
           0;
  *got_out = size_t(got);
  return 1;
}

// Opens path and hands the descriptor to read(fd); closes it after.
template <typename Read>
int WithInput(const char *path, std::string *reason, Read read) {
  const int fd = platform_fs_open_input(path);
  if (fd < 0) {
    const int err = errno;
    return Refuse(reason, err, platform_fs_input_reason(err)), 0;
  }
  const int ok = read(fd);
  const int err = errno;
  g_platform_fs.close(fd);
  errno = err;
  return ok;
}

// Either container of bytes: grown as the reader asks, emptied (and its
// memory given back) on failure.
template <typename Bytes>
int ReadInto(const char *path, uint64_t max_bytes, const char *what, Bytes *bytes, std::string *reason) {
  bytes->clear();
  if (max_bytes >= bytes->max_size()) max_bytes = bytes->max_size() - 1;
  size_t got = 0;
  const int ok = WithInput(path, reason, [&](int fd) {
    return ReadBounded(
        fd, max_bytes, what,
        [&](size_t capacity) -> char * {
          try {
            bytes->resize(capacity);
          } catch (const std::bad_alloc &) {
            return nullptr;
          }
          return reinterpret_cast<char *>(bytes->data());
        },
        &got, reason);
  });
  if (!ok) {
    const int err = errno;
    Bytes().swap(*bytes);
    errno = err;
    return 0;
  }
  bytes->resize(got);
  return 1;
}

}  // namespace

int platform_fs_read_file(const char *path, uint64_t max_bytes, const char *what, std::string *bytes,
                          std::string *reason) {
  return ReadInto(path, max_bytes, what, bytes, reason);
}

int platform_fs_read_bytes(const char *path, uint64_t max_bytes, const char *what, std::vector<uint8_t> *bytes,
                           std::string *reason) {
  return ReadInto(path, max_bytes, what, bytes, reason);
}

FILE *platform_fs_fopen_within(const char *path, uint64_t max_bytes, const char *what, std::string *reason) {
  const int fd = platform_fs_open_input(path);
  if (fd < 0) {
    const int err = errno;
    return Refuse(reason, err, platform_fs_input_reason(err)), nullptr;
  }
  struct stat st;
  int err = 0;
  std::string why;
  if (fstat(fd, &st) != 0) {
    err = errno;
    why = strerror(err);
  } else if (st.st_size > 0 && uint64_t(st.st_size) > max_bytes) {
    err = EFBIG;
    why = TooBig(uint64_t(st.st_size), true, max_bytes, what);
  }
  FILE *f = err ? nullptr : fdopen(fd, "rb");
  if (!f) {
    if (!err) {
      err = errno;
      why = strerror(err);
    }
    g_platform_fs.close(fd);
    return Refuse(reason, err, why), nullptr;
  }
  return f;
}

uint8_t *platform_fs_read_alloc(const char *path, uint64_t max_bytes, const char *what, size_t *length,
                                std::string *reason) {
  if (max_bytes >= SIZE_MAX - 1) max_bytes = SIZE_MAX - 2;
  char *buf = nullptr;
  size_t got = 0;
  const int ok = WithInput(path, reason, [&](int fd) {
    // One byte more than the reader's room holds the terminating NUL.
    return ReadBounded(
        fd, max_bytes, what,
        [&](size_t capacity) -> char * {
          char *bigger = static_cast<char *>(realloc(buf, capacity + 1));
          if (bigger) buf = bigger;
          return bigger;
        },
        &got, reason);
  });
  if (!ok) {
    const int err = errno;
    free(buf);
    errno = err;
    return nullptr;
  }
  buf[got] = 0;
  if (length) *length = got;
  return reinterpret_cast<uint8_t *>(buf);
}
