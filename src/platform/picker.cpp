#include "platform/picker.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

extern char **environ;

namespace {

bool display_present() {
  const char *x = getenv("DISPLAY");
  const char *w = getenv("WAYLAND_DISPLAY");
  return (x && *x) || (w && *w);
}

// The first executable "zenity" along PATH; the dialog is never looked up
// through a shell.
bool find_zenity(std::string *path) {
  const char *env = getenv("PATH");
  std::string dirs = env && *env ? env : "/usr/bin:/bin";
  size_t start = 0;
  while (start <= dirs.size()) {
    size_t end = dirs.find(':', start);
    if (end == std::string::npos) end = dirs.size();
    std::string dir = dirs.substr(start, end - start);
    if (!dir.empty() && dir[0] == '/') {
      std::string candidate = dir + "/zenity";
      if (access(candidate.c_str(), X_OK) == 0) {
        *path = candidate;
        return true;
      }
    }
    start = end + 1;
  }
  return false;
}

// "SNES ROMs (*.sfc;*.smc) | *.sfc *.smc": zenity separates patterns with
// spaces.
std::string filter_argument(const PlatPickFilter &f) {
  std::string arg = "--file-filter=";
  arg += f.label ? f.label : "";
  arg += " |";
  const char *p = f.patterns ? f.patterns : "";
  while (*p) {
    const char *e = strchr(p, ';');
    size_t n = e ? size_t(e - p) : strlen(p);
    std::string pat(p, n);
    if (pat == "*.*") pat = "*";  // every file, with or without a dot
    if (!pat.empty()) arg += " " + pat;
    p += n;
    if (*p == ';') p++;
  }
  return arg;
}

}  // namespace

bool plat_pick_available() {
  std::string zenity;
  return display_present() && find_zenity(&zenity);
}

int plat_pick_open_file(const char *title, const PlatPickFilter *filters, int filter_count, char *out, size_t size) {
  if (!out || size == 0) return -1;
  out[0] = 0;
  std::string zenity;
  if (!display_present() || !find_zenity(&zenity)) return -1;

  std::vector<std::string> words = {zenity, "--file-selection"};
  words.push_back(std::string("--title=") + (title ? title : ""));
  for (int i = 0; i < filter_count; i++) words.push_back(filter_argument(filters[i]));
  std::vector<char *> argv;
  for (std::string &w : words) argv.push_back(w.data());
  argv.push_back(nullptr);

  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) return -1;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
  pid_t pid = 0;
  int rc = posix_spawn(&pid, zenity.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  close(fds[1]);
  if (rc != 0) {
    close(fds[0]);
    return -1;
  }
  std::string chosen;
  char buf[4096];
  for (;;) {
    ssize_t n = read(fds[0], buf, sizeof buf);
    if (n > 0) {
      // A path longer than any buffer we could hand back is refused below;
      // keep reading so the dialog never blocks on a full pipe.
      if (chosen.size() < 65536) chosen.append(buf, size_t(n));
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    break;
  }
  close(fds[0]);
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (!WIFEXITED(status)) return -1;
  // zenity: 0 chosen, 1 cancelled or closed, anything else is its failure.
  if (WEXITSTATUS(status) == 1) return 0;
  if (WEXITSTATUS(status) != 0) return -1;
  while (!chosen.empty() && (chosen.back() == '\n' || chosen.back() == '\r')) chosen.pop_back();
  struct stat st;
  // The dialog must name an existing file by its absolute path, in one line.
  if (chosen.empty() || chosen[0] != '/' || chosen.find('\n') != std::string::npos ||
      stat(chosen.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
    return 0;
  if (chosen.size() >= size) {
    fprintf(stderr, "[picker] chosen path is too long (%zu bytes); ignored\n", chosen.size());
    return 0;
  }
  memcpy(out, chosen.c_str(), chosen.size() + 1);
  return 1;
}
