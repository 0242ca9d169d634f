#include "util/atomic_file.h"

#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include "platform/fs.h"

namespace {

enum AtomicMode { kReplace = 0, kCreate = 1, kExclusive = 2 };

constexpr int kTempAttempts = 16;
// Room the temporary name needs beyond the target path.
constexpr size_t kTempExtra = 64;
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
int FailAndRelease(AtomicFile *f) {
  if (f->fd >= 0) g_platform_fs.close(f->fd);
  if (f->created) g_platform_fs.unlink(f->tempPath);
  Release(f);
  return 0;
}

int Drain(AtomicFile *f) {
  if (!f->buffered) return 1;
  int ok = platform_fs_write_all(f->fd, f->buffer, f->buffered);
  f->buffered = 0;
  return ok;
}

AtomicFile *Begin(const char *path, uint64_t length, int mode) {
  if (!path || !*path || !platform_fs_valid_utf8(path)) return nullptr;
  char *full = platform_fs_full_path(path);
  if (!full) return nullptr;
  // The folders on disk may carry names that are not UTF-8 either.
  if (!platform_fs_valid_utf8(full)) {
    free(full);
    return nullptr;
  }
  AtomicFile *f = static_cast<AtomicFile *>(calloc(1, sizeof(AtomicFile)));
  size_t tempSize = strlen(full) + kTempExtra;
  char *temp = static_cast<char *>(malloc(tempSize));
  if (!f || !temp) {
    free(f);
    free(temp);
    free(full);
    return nullptr;
  }
  f->fd = -1;
  f->target = full;
  f->tempPath = temp;
  f->declaredLength = length;
  f->mode = mode;

  if (mode == kExclusive) {
    memcpy(temp, full, strlen(full) + 1);
    f->fd = platform_fs_create_new(temp);
    if (f->fd < 0) {
      Release(f);
      return nullptr;
    }
    f->created = 1;
    return f;
  }
  for (unsigned attempt = 0; attempt < kTempAttempts; attempt++) {
    int n = snprintf(temp, tempSize, "%s.tmp-%lu-%p-%u", full, (unsigned long)getpid(), (void *)f, attempt);
    if (n < 0 || size_t(n) >= tempSize) break;
    f->fd = platform_fs_create_new(temp);
    if (f->fd >= 0) {
      f->created = 1;
      return f;
    }
    if (errno != EEXIST) break;
  }
  Release(f);
  return nullptr;
}

int OneShot(const char *path, const void *data, size_t length, int mode) {
  if (!data && length) return 0;
  AtomicFile *f = Begin(path, length, mode);
  if (!f) return 0;
  if (!ovrane_atomic_file_write(f, data, length)) {
    ovrane_atomic_file_abort(f);
    return 0;
  }
  return ovrane_atomic_file_commit(f);
}

}  // namespace

AtomicFile *ovrane_atomic_file_begin(const char *path, uint64_t length) { return Begin(path, length, kReplace); }

AtomicFile *ovrane_atomic_file_begin_create(const char *path, uint64_t length) {
  return Begin(path, length, kCreate);
}

int ovrane_atomic_file_write(AtomicFile *f, const void *data, size_t length) {
  if (!f || f->failed) return 0;
  if ((!data && length) || length > f->declaredLength - f->written) {
    f->failed = 1;
    return 0;
  }
  if (!length) return 1;
  int ok = 1;
  if (f->mode == kExclusive) {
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
  if (g_platform_fs.fsync(f->fd) != 0) return FailAndRelease(f);
  int closed = g_platform_fs.close(f->fd) == 0;
  f->fd = -1;  // released even when close reports an error
  if (!closed) return FailAndRelease(f);

  if (f->mode == kExclusive) {
    // The new name must be durable too; until then the write has not happened.
    if (!platform_fs_sync_parent(f->target)) return FailAndRelease(f);
  } else {
    if (!platform_fs_move(f->tempPath, f->target, f->mode == kReplace)) return FailAndRelease(f);
    f->created = 0;  // the file in place is the target now
    if (!platform_fs_sync_parent(f->target)) {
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

int ovrane_atomic_file_create(const char *path, const void *data, size_t length) {
  return OneShot(path, data, length, kCreate);
}

int ovrane_file_create_exclusive(const char *path, const void *data, size_t length) {
  return OneShot(path, data, length, kExclusive);
}
