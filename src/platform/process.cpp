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

#include <poll.h>

#include <cstdlib>
#include <initializer_list>
#include <string>
#include <utility>

extern char **environ;

int g_plat_stop_grace_ms = kPlatStopGraceMs;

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

namespace {

// The signals this program ignores so that a failed write fails as a write
// (a pipe whose reader left, a file-size limit): a child gets them back at
// their default, as from a shell, so a tool piped into one that ends stops.
const int kIgnoredByUs[] = {SIGPIPE, SIGXFSZ};

void default_ignored_signals_in_child() {
  for (int sig : kIgnoredByUs) signal(sig, SIG_DFL);  // async-signal-safe
}

// posix_spawn attributes giving the child those defaults and, when asked,
// a process group of its own (so a stop can end it with what it starts).
class SpawnSignals {
 public:
  explicit SpawnSignals(bool own_group) {
    ok_ = posix_spawnattr_init(&attr_) == 0;
    if (!ok_) return;
    sigset_t set;
    sigemptyset(&set);
    for (int sig : kIgnoredByUs) sigaddset(&set, sig);
    short flags = POSIX_SPAWN_SETSIGDEF;
    if (own_group) flags |= POSIX_SPAWN_SETPGROUP;
    posix_spawnattr_setsigdefault(&attr_, &set);
    posix_spawnattr_setpgroup(&attr_, 0);
    posix_spawnattr_setflags(&attr_, flags);
  }
  ~SpawnSignals() {
    if (ok_) posix_spawnattr_destroy(&attr_);
  }
  SpawnSignals(const SpawnSignals &) = delete;
  SpawnSignals &operator=(const SpawnSignals &) = delete;
  const posix_spawnattr_t *get() const { return ok_ ? &attr_ : nullptr; }

 private:
  posix_spawnattr_t attr_;
  bool ok_ = false;
};

}  // namespace

long plat_spawn(const char *const *argv) {
  if (!argv || !argv[0]) {
    errno = EINVAL;
    return 0;
  }
  pid_t pid = 0;
  SpawnSignals attr(false);
  // posix_spawn's argument vector is not const-qualified but is not written.
  int rc = posix_spawn(&pid, argv[0], nullptr, attr.get(), const_cast<char *const *>(argv), environ);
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

void nap_ms(long ms) {
  struct timespec nap = {0, ms * 1000 * 1000};
  nanosleep(&nap, nullptr);
}

// Whether the child has ended, seen without reaping it: until it is
// reaped its process id, and so its group's, cannot name another process,
// so signalling the group stays safe.  -1 when it cannot be waited for.
int ended_unreaped(pid_t pid) {
  for (;;) {
    siginfo_t info;
    memset(&info, 0, sizeof info);
    if (waitid(P_PID, id_t(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0) return info.si_pid == pid ? 1 : 0;
    if (errno != EINTR) return -1;
  }
}

int code_of(int status) {
  return WIFEXITED(status) ? WEXITSTATUS(status) : WIFSIGNALED(status) ? 128 + WTERMSIG(status) : 1;
}

// Reaps an ended (or killed) child; its exit code, or -1.
int reap(pid_t pid) {
  int status = 0;
  for (;;) {
    pid_t r = waitpid(pid, &status, 0);
    if (r == pid) return code_of(status);
    if (r < 0 && errno == EINTR) continue;
    return -1;
  }
}

// Waits for the child's end until deadline_ms, looking at stopped (when
// given) between naps: 1 ended (not reaped yet), 0 the deadline, 2 the
// stop, -1 it cannot be waited for.
int wait_end(pid_t pid, long long deadline_ms, PlatStopFn *stopped) {
  for (;;) {
    const int ended = ended_unreaped(pid);
    if (ended != 0) return ended;
    if (stopped && stopped()) return 2;
    if (deadline_ms >= 0 && monotonic_ms() >= deadline_ms) return 0;
    nap_ms(10);
  }
}

// Ends an unreaped child with its process group: SIGTERM, grace_ms to go,
// then SIGKILL to whatever of the group is left; reaped.  Its exit code.
int end_with_group(pid_t pid, int grace_ms) {
  kill(-pid, SIGTERM);
  kill(pid, SIGTERM);  // a child that is no group leader
  wait_end(pid, monotonic_ms() + (grace_ms > 0 ? grace_ms : 0), nullptr);
  // The child is a zombie at worst, so the group id is still its own.
  kill(-pid, SIGKILL);
  kill(pid, SIGKILL);
  return reap(pid);
}
}  // namespace

int plat_run_with_output(const char *const *argv, const char *stdout_path, int timeout_ms, int kill_wait_ms,
                         int *exit_code, PlatStopFn *stopped) {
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
  SpawnSignals attr(true);
  int rc = posix_spawn(&pid, argv[0], &actions, attr.get(), const_cast<char *const *>(argv), environ);
  posix_spawn_file_actions_destroy(&actions);
  close(out_fd);
  if (rc != 0) {
    errno = rc;
    return 0;
  }
  int code = 1;
  const int ended = wait_end(pid, monotonic_ms() + (timeout_ms > 0 ? timeout_ms : 0), stopped);
  if (ended == 1) {
    code = reap(pid);
    if (code < 0) code = 1;
  } else if (ended != -1) {
    // Past its time, or stopped: ended with what it started.  One that
    // outlives even the kill stays a zombie until the process ends; the
    // caller still gets its answer in bounded time.
    kill(-pid, SIGKILL);
    kill(pid, SIGKILL);
    if (wait_end(pid, monotonic_ms() + (kill_wait_ms > 0 ? kill_wait_ms : 0), nullptr) == 1) reap(pid);
    code = 1;
  }
  if (exit_code) *exit_code = code;
  return 1;
}

long plat_spawn_in(const char *const *argv, const char *cwd, int *read_fd, int detach, const char *const *envp) {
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
    default_ignored_signals_in_child();
    // A group of its own either way: a detached child outlives this
    // process's terminal, any other can be ended with all it starts.
    if (detach)
      setsid();
    else
      setpgid(0, 0);
    if (read_fd) {
      dup2(fds[1], 1);  // dup2 clears close-on-exec on the copy
    }
    if (!(cwd && *cwd && chdir(cwd) != 0)) {
      if (envp)
        execve(argv[0], const_cast<char *const *>(argv), const_cast<char *const *>(envp));
      else
        execv(argv[0], const_cast<char *const *>(argv));
    }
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
  const int code = reap(pid_t(pid));
  if (code < 0) return 0;
  if (exit_code) *exit_code = code;
  return 1;
}

int plat_wait_exit_or_stop(long pid, int *exit_code, PlatStopFn *stopped, int *was_stopped) {
  if (was_stopped) *was_stopped = 0;
  if (pid <= 0) return 0;
  const int ended = wait_end(pid_t(pid), -1, stopped);
  if (ended < 0) return 0;
  int code;
  if (ended == 2) {
    if (was_stopped) *was_stopped = 1;
    code = end_with_group(pid_t(pid), g_plat_stop_grace_ms);
  } else {
    code = reap(pid_t(pid));
  }
  if (code < 0) return 0;
  if (exit_code) *exit_code = code;
  return 1;
}

int plat_end_child(long pid, int *exit_code) {
  if (pid <= 0 || ended_unreaped(pid_t(pid)) < 0) return 0;
  const int code = end_with_group(pid_t(pid), g_plat_stop_grace_ms);
  if (code < 0) return 0;
  if (exit_code) *exit_code = code;
  return 1;
}

long plat_read_or_stop(int fd, void *buffer, size_t size, PlatStopFn *stopped) {
  for (;;) {
    if (stopped && stopped()) {
      errno = ECANCELED;
      return -1;
    }
    struct pollfd p = {fd, POLLIN, 0};
    const int r = poll(&p, 1, stopped ? kPlatStopLookMs : -1);
    if (r < 0 && errno == EINTR) continue;
    if (r < 0) return -1;
    if (r == 0) continue;
    const ssize_t n = read(fd, buffer, size);
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    return long(n);
  }
}
