#include "util/log_file.h"

#include <errno.h>
#include <fcntl.h>
#include <pthread.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/fs.h"
#include "util/run_output.h"

namespace {

struct LogCookie {
  int fd;         // -1 once closed
  int regular;    // a regular file: what this run wrote can be taken back
  int own_name;   // the name itself is that file, not a link to it
  int made;       // the run made it (or emptied it, opening afresh)
  off_t start;    // its length when the run opened it (append)
  dev_t dev;      // the file the log opened: a name taken over by another
  ino_t ino;      // file meanwhile is that file's, never this log's
  int failed;
  FILE *stream;   // the stream over this record
  char *tag;
  char *path;
  LogCookie *next;
};

// The open logs.  A log left open is flushed and closed by the exit, after
// the leak checker has looked: only the stream holds its record until
// then, and the stream lives where the checker does not look, so the list
// keeps every open record in plain sight.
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

// Whether the log's name still holds the file the log opened, itself and
// not through a link: a log moved away and another file put at its name
// leaves that file alone.
bool names_own_file(const LogCookie *c) {
  struct stat st;
  return lstat(c->path, &st) == 0 && S_ISREG(st.st_mode) && st.st_dev == c->dev && st.st_ino == c->ino;
}

// The log ends at its first failure: told once, this run's part of it
// taken back, and the run fails (a log is an output the run was asked
// for).  Only a log the run made (or emptied) is removed, and only while
// its name still holds that very file: a link would go and leave the cut
// log in the file it names, a file added to was there before the run,
// however short, and a file put at the name since is someone else's.
void log_ended(LogCookie *c, const char *why) {
  if (c->failed) return;
  c->failed = 1;
  const char *undone = "";
  const bool own = c->regular && names_own_file(c);
  if (own && c->made && c->own_name && g_platform_fs.unlink(c->path) == 0) {
    undone = "; the log was removed";
  } else if (c->regular && (c->fd >= 0 || own)) {
    // Through the descriptor the file this log opened, wherever it went.
    int back = c->fd >= 0 ? ftruncate(c->fd, c->start) : truncate(c->path, c->start);
    if (back == 0) undone = c->made ? "; what this run wrote was taken back" : "; what this run added to it was taken back";
  }
  fprintf(stderr, "[%s] cannot write '%s': %s%s\n", c->tag, c->path, why, undone);
  RunOutputFailedOn(c->tag, "write", c->path, why);
}

void log_failed(LogCookie *c, int err) { log_ended(c, platform_fs_output_reason(err)); }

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
  if (!tag || !path || !*path) return errno = EINVAL, nullptr;
  struct stat before;
  const bool existed = lstat(path, &before) == 0;
  // Never waits on a pipe, never writes through a link planted at the name;
  // a device (/dev/null) takes a log as it is.
  const int fd = platform_fs_open_output(
      path, kPlatformFsOutDevice | (append ? kPlatformFsOutAppend : kPlatformFsOutTruncate));
  if (fd < 0) {
    const int err = errno;
    const char *why = platform_fs_output_reason(err);
    fprintf(stderr, "[%s] cannot open '%s': %s\n", tag, path, why);
    RunOutputFailedOn(tag, "open", path, why);
    errno = err;
    return nullptr;
  }
  LogCookie *c = static_cast<LogCookie *>(calloc(1, sizeof(LogCookie)));
  if (c) {
    c->tag = strdup(tag);
    c->path = strdup(path);
  }
  FILE *f = nullptr;
  if (c && c->tag && c->path) {
    c->fd = fd;
    struct stat st, named;
    c->regular = fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
    c->dev = st.st_dev;
    c->ino = st.st_ino;
    c->own_name = lstat(path, &named) == 0 && S_ISREG(named.st_mode);
    c->made = !append || !existed;
    c->start = c->made ? 0 : st.st_size;
    cookie_io_functions_t io = {nullptr, cookie_write, nullptr, cookie_close};
    f = fopencookie(c, append ? "a" : "w", io);
    c->stream = f;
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
    fprintf(stderr, "[%s] cannot open '%s': %s\n", tag, path, strerror(ENOMEM));
    RunOutputFailedOn(tag, "open", path, strerror(ENOMEM));
    errno = ENOMEM;
  }
  return f;
}

void log_file_abandon(FILE *f, const char *why) {
  if (!f) return;
  pthread_mutex_lock(&s_open_lock);
  LogCookie *c = s_open;
  while (c && c->stream != f) c = c->next;
  pthread_mutex_unlock(&s_open_lock);
  // Taken back before the stream's last bytes could reach the file.
  if (c) log_ended(c, why && *why ? why : "the log cannot go on");
  fclose(f);
}
