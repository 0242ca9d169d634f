#include "platform/process.h"

#include "platform/fs.h"

#include <errno.h>
#include <spawn.h>
#include <string.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cstdlib>
#include <initializer_list>
#include <string>
#include <utility>

extern char **environ;

namespace {
const char *s_exe_override;
const char *s_system_dir_override;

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

bool plat_full_path(const std::string &path, std::string *out) {
  out->clear();
  if (path.empty() || path.find('\0') != std::string::npos) return false;
  std::string full;
  if (path[0] != '/') {
    char *cwd = getcwd(nullptr, 0);
    if (!cwd) return false;
    full = cwd;
    free(cwd);
    if (full == "/") full.clear();  // components are appended after it
  }
  // "." and empty components name nothing; a ".." is the file system's to
  // resolve, so the text up to the last one goes to realpath below.
  size_t resolve_to = std::string::npos;
  for (const char *p = path.c_str(); *p;) {
    while (*p == '/') p++;
    const char *end = p + strcspn(p, "/");
    const size_t n = size_t(end - p);
    if (n && !(n == 1 && p[0] == '.')) {
      full += '/';
      full.append(p, n);
      if (n == 2 && p[0] == '.' && p[1] == '.') resolve_to = full.size();
    }
    p = end;
  }
  if (resolve_to != std::string::npos) {
    // With a link before a "..", the ".." leaves the folder the link
    // names, not the link's own folder: only the kernel knows which.  A
    // folder that is not there keeps the text as given, which names what
    // an open of it would.
    if (char *real = realpath(full.substr(0, resolve_to).c_str(), nullptr)) {
      std::string rest = full.substr(resolve_to);
      full = strcmp(real, "/") ? real : "";
      full += rest;
      free(real);
    }
  }
  if (full.empty()) full = "/";
  *out = std::move(full);
  return true;
}

int plat_full_path(const char *path, char *out, size_t size) {
  if (!path || !*path || !out || size == 0) return 0;
  out[0] = 0;
  std::string full;
  if (!plat_full_path(std::string(path), &full) || full.size() >= size) return 0;
  memcpy(out, full.c_str(), full.size() + 1);
  return 1;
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

const char *plat_system_program_dir(void) { return s_system_dir_override ? s_system_dir_override : "/usr/bin"; }

void plat_set_system_program_dir_override(const char *dir) { s_system_dir_override = dir; }

namespace {
long long monotonic_ms() {
  struct timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return (long long)ts.tv_sec * 1000 + ts.tv_nsec / 1000000;
}

// Polls for the child's end until deadline_ms; 1 with *status when it ended.
int wait_until(pid_t pid, long long deadline_ms, int *status) {
  for (;;) {
    pid_t r = waitpid(pid, status, WNOHANG);
    if (r == pid) return 1;
    if (r < 0 && errno != EINTR) return 0;
    if (monotonic_ms() >= deadline_ms) return 0;
    struct timespec nap = {0, 5 * 1000 * 1000};
    nanosleep(&nap, nullptr);
  }
}
}  // namespace

int plat_run_with_output(const char *const *argv, const char *stdout_path, int timeout_ms, int kill_wait_ms,
                         int *exit_code) {
  if (exit_code) *exit_code = 1;
  if (!argv || !argv[0] || !stdout_path || !*stdout_path) {
    errno = EINVAL;
    return 0;
  }
  // The output file sits in a folder the user keeps: no pipe there holds
  // the caller, no link carries the output to a file outside.
  int out_fd = platform_fs_open_output(stdout_path, kPlatformFsOutTruncate);
  if (out_fd < 0) return 0;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, out_fd, 1);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  int rc = posix_spawn(&pid, argv[0], &actions, nullptr, const_cast<char *const *>(argv), environ);
  posix_spawn_file_actions_destroy(&actions);
  close(out_fd);
  if (rc != 0) {
    errno = rc;
    return 0;
  }
  int status = 0;
  int code = 1;
  if (wait_until(pid, monotonic_ms() + (timeout_ms > 0 ? timeout_ms : 0), &status)) {
    if (WIFEXITED(status)) code = WEXITSTATUS(status);
    else if (WIFSIGNALED(status)) code = 128 + WTERMSIG(status);
  } else {
    kill(pid, SIGKILL);
    // A child that outlives even this wait stays a zombie until the
    // process ends; the caller still gets its answer in bounded time.
    wait_until(pid, monotonic_ms() + (kill_wait_ms > 0 ? kill_wait_ms : 0), &status);
    code = 1;
  }
  if (exit_code) *exit_code = code;
  return 1;
}

long plat_spawn_in(const char *const *argv, const char *cwd, int *read_fd, int detach) {
  if (read_fd) *read_fd = -1;
  if (!argv || !argv[0] || !*argv[0]) {
    errno = EINVAL;
    return 0;
  }
  int fds[2] = {-1, -1};
  if (read_fd && pipe2(fds, O_CLOEXEC) != 0) return 0;
  // The child reports a failed chdir or exec through this close-on-exec
  // pipe; a successful exec closes it empty, so the caller knows at once.
  int report[2] = {-1, -1};
  if (pipe2(report, O_CLOEXEC) != 0) {
    int err = errno;
    if (read_fd) {
      close(fds[0]);
      close(fds[1]);
    }
    errno = err;
    return 0;
  }
  pid_t pid = fork();
  if (pid < 0) {
    int err = errno;
    if (read_fd) {
      close(fds[0]);
      close(fds[1]);
    }
    close(report[0]);
    close(report[1]);
    errno = err;
    return 0;
  }
  if (pid == 0) {
    // Only async-signal-safe calls between fork and exec.
    close(report[0]);
    if (detach) setsid();
    if (read_fd) {
      dup2(fds[1], 1);  // dup2 clears close-on-exec on the copy
    }
    if (!(cwd && *cwd && chdir(cwd) != 0)) execv(argv[0], const_cast<char *const *>(argv));
    int err = errno;
    ssize_t ignored = write(report[1], &err, sizeof err);
    (void)ignored;
    _exit(127);
  }
  close(report[1]);
  int child_errno = 0;
  ssize_t got;
  do {
    got = read(report[0], &child_errno, sizeof child_errno);
  } while (got < 0 && errno == EINTR);
  close(report[0]);
  if (got == static_cast<ssize_t>(sizeof child_errno)) {
    // It never ran: reap it, so no zombie is left behind.
    while (waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
    }
    if (read_fd) {
      close(fds[0]);
      close(fds[1]);
    }
    errno = child_errno;
    return 0;
  }
  if (read_fd) {
    close(fds[1]);
    *read_fd = fds[0];
  }
  return static_cast<long>(pid);
}

int plat_wait_exit(long pid, int *exit_code) {
  if (pid <= 0) return 0;
  int status = 0;
  for (;;) {
    pid_t r = waitpid(static_cast<pid_t>(pid), &status, 0);
    if (r == static_cast<pid_t>(pid)) break;
    if (r < 0 && errno == EINTR) continue;
    return 0;
  }
  if (exit_code) *exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : WIFSIGNALED(status) ? 128 + WTERMSIG(status) : 1;
  return 1;
}
