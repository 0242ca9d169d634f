#include "util/log_file.h"

#include <errno.h>
#include <fcntl.h>
#include <pthread.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/fs.h"

namespace {

struct LogCookie {
  int fd;         // -1 once closed
  int append;
  int regular;    // a regular file: what this run wrote can be taken back
  off_t start;    // its length when the run opened it (append)
  int failed;
  char *tag;
  char *path;
  LogCookie *next;
};

// The open logs.  Logs left open are flushed by the exit and may fail
// there too, so their records must last until then.
LogCookie *s_open;
pthread_mutex_t s_open_lock = PTHREAD_MUTEX_INITIALIZER;

void free_cookie(LogCookie *c) {
  pthread_mutex_lock(&s_open_lock);
  for (LogCookie **at = &s_open; *at; at = &(*at)->next) {
    if (*at == c) {
      *at = c->next;
      break;
    }
  }
  pthread_mutex_unlock(&s_open_lock);
  free(c->tag);
  free(c->path);
  free(c);
}

// The log ends at its first failure: told once, and this run's part of it
// taken back.
void log_failed(LogCookie *c, int err) {
  if (c->failed) return;
  c->failed = 1;
  const char *undone = "";
  if (c->regular && c->append) {
    int back = c->fd >= 0 ? ftruncate(c->fd, c->start) : truncate(c->path, c->start);
    if (back == 0) undone = "; what this run added to it was taken back";
  } else if (c->regular && g_platform_fs.unlink(c->path) == 0) {
    undone = "; the log was removed";
  }
  fprintf(stderr, "[%s] cannot write '%s': %s%s\n", c->tag, c->path, strerror(err), undone);
}

ssize_t cookie_write(void *cookie, const char *data, size_t size) {
  LogCookie *c = static_cast<LogCookie *>(cookie);
  if (c->failed) {
    errno = EIO;
    return 0;  // stdio takes a short count as the stream's error
  }
  if (!platform_fs_write_all(c->fd, data, size)) {
    const int err = errno;
    log_failed(c, err);
    errno = err;
    return 0;
  }
  return ssize_t(size);
}

int cookie_close(void *cookie) {
  LogCookie *c = static_cast<LogCookie *>(cookie);
  const int closed = g_platform_fs.close(c->fd) == 0;
  const int err = errno;
  c->fd = -1;
  if (!closed) log_failed(c, err);
  const int ok = closed && !c->failed;
  free_cookie(c);
  if (!ok) errno = err;
  return ok ? 0 : -1;
}

}  // namespace

FILE *log_file_open(const char *tag, const char *path, int append) {
  if (!tag || !path || !*path) return nullptr;
  const int flags = O_WRONLY | O_CREAT | O_CLOEXEC | (append ? O_APPEND : O_TRUNC);
  int fd;
  do {
    fd = g_platform_fs.open(path, flags, 0666);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return nullptr;
  LogCookie *c = static_cast<LogCookie *>(calloc(1, sizeof(LogCookie)));
  if (c) {
    c->tag = strdup(tag);
    c->path = strdup(path);
  }
  FILE *f = nullptr;
  if (c && c->tag && c->path) {
    c->fd = fd;
    struct stat st;
    c->regular = fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
    // A log added to that held nothing yet is this run's alone: removed
    // as a fresh one is.
    c->append = append && c->regular && st.st_size > 0;
    c->start = c->append ? st.st_size : 0;
    cookie_io_functions_t io = {nullptr, cookie_write, nullptr, cookie_close};
    f = fopencookie(c, append ? "a" : "w", io);
    if (f) {
      pthread_mutex_lock(&s_open_lock);
      c->next = s_open;
      s_open = c;
      pthread_mutex_unlock(&s_open_lock);
    }
  }
  if (!f) {
    g_platform_fs.close(fd);
    if (c) free_cookie(c);
    errno = ENOMEM;
  }
  return f;
}
