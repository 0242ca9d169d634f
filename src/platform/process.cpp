#include "platform/process.h"

#include <errno.h>
#include <spawn.h>
#include <string.h>
#include <sys/types.h>
#include <unistd.h>

#include <cstdlib>
#include <initializer_list>

extern char **environ;

namespace {
const char *s_exe_override;

// Case-insensitive search for the encoding names glibc accepts.
bool names_utf8(const char *locale) {
  const char *dot = strchr(locale, '.');
  if (!dot) return false;
  const char *enc = dot + 1;
  size_t n = strcspn(enc, "@");
  return (n == 5 && strncasecmp(enc, "utf-8", 5) == 0) || (n == 4 && strncasecmp(enc, "utf8", 4) == 0);
}
}  // namespace

void plat_set_exe_path_override(const char *path) { s_exe_override = path; }

int plat_exe_path(char *out, size_t size) {
  if (!out || size == 0) return 0;
  out[0] = 0;
  if (s_exe_override) {
    size_t n = strlen(s_exe_override);
    if (n == 0 || n >= size) return 0;
    memcpy(out, s_exe_override, n + 1);
    return 1;
  }
  ssize_t n = readlink("/proc/self/exe", out, size);
  // readlink does not terminate; a result that fills the buffer may be cut.
  if (n <= 0 || size_t(n) >= size) {
    out[0] = 0;
    return 0;
  }
  out[n] = 0;
  return 1;
}

int plat_full_path(const char *path, char *out, size_t size) {
  if (!path || !*path || !out || size == 0) return 0;
  out[0] = 0;
  // Work in a scratch buffer: the output is filled only on success.
  size_t cap = size + 4096;
  char *buf = static_cast<char *>(malloc(cap));
  if (!buf) return 0;
  size_t len = 0;
  if (path[0] != '/') {
    if (!getcwd(buf, cap)) {
      free(buf);
      return 0;
    }
    len = strlen(buf);
    if (len == 1) len = 0;  // "/" itself: components are appended after it
  }
  const char *p = path;
  bool fits = true;
  while (*p && fits) {
    while (*p == '/') p++;
    const char *end = p + strcspn(p, "/");
    size_t n = size_t(end - p);
    if (n == 0 || (n == 1 && p[0] == '.')) {
      // nothing
    } else if (n == 2 && p[0] == '.' && p[1] == '.') {
      while (len > 0 && buf[len - 1] != '/') len--;
      if (len > 0) len--;  // the separator before the dropped component
    } else if (len + 1 + n < cap) {
      buf[len++] = '/';
      memcpy(buf + len, p, n);
      len += n;
    } else {
      fits = false;
    }
    p = end;
  }
  if (len == 0) buf[len++] = '/';
  buf[len] = 0;
  int ok = fits && len < size;
  if (ok) memcpy(out, buf, len + 1);
  free(buf);
  return ok;
}

long plat_spawn(const char *const *argv) {
  if (!argv || !argv[0]) {
    errno = EINVAL;
    return 0;
  }
  pid_t pid = 0;
  // posix_spawn's argument vector is not const-qualified but is not written.
  int rc = posix_spawn(&pid, argv[0], nullptr, nullptr, const_cast<char *const *>(argv), environ);
  if (rc != 0) {
    errno = rc;
    return 0;
  }
  return long(pid);
}

bool plat_locale_is_utf8(const char **name) {
  const char *chosen = nullptr;
  for (const char *var : {"LC_ALL", "LC_CTYPE", "LANG"}) {
    const char *v = getenv(var);
    if (v && *v) {
      chosen = v;
      break;
    }
  }
  if (name) *name = chosen ? chosen : "C";
  return chosen && names_utf8(chosen);
}

int plat_find_program(const char *name, char *out, size_t size) {
  if (!out || size == 0) return 0;
  out[0] = 0;
  if (!name || !*name) return 0;
  const char *env = getenv("PATH");
  const char *dirs = env && *env ? env : "/usr/bin:/bin";
  for (const char *p = dirs; *p;) {
    const char *end = strchr(p, ':');
    size_t n = end ? size_t(end - p) : strlen(p);
    if (n > 0 && p[0] == '/') {
      size_t need = n + 1 + strlen(name);
      if (need < size) {
        memcpy(out, p, n);
        out[n] = '/';
        strcpy(out + n + 1, name);
        if (access(out, X_OK) == 0) return 1;
      }
    }
    p += n;
    if (*p == ':') p++;
  }
  out[0] = 0;
  return 0;
}

namespace {
int (*s_open_url_hook)(const char *, void *);
void *s_open_url_user;
}  // namespace

void plat_set_open_url_hook(int (*hook)(const char *url, void *user), void *user) {
  s_open_url_hook = hook;
  s_open_url_user = user;
}

int plat_open_url(const char *url, const char **why) {
  if (why) *why = "";
  if (!url || !*url) {
    if (why) *why = "empty URL";
    return 0;
  }
  if (s_open_url_hook) {
    if (s_open_url_hook(url, s_open_url_user)) return 1;
    if (why) *why = "the URL opener failed";
    return 0;
  }
  char opener[4096];
  if (!plat_find_program("xdg-open", opener, sizeof opener)) {
    if (why) *why = "xdg-open was not found";
    return 0;
  }
  const char *argv[] = {opener, url, nullptr};
  if (!plat_spawn(argv)) {
    if (why) *why = strerror(errno);
    return 0;
  }
  return 1;
}
