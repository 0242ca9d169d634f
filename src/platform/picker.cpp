#include "platform/picker.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/fs.h"
#include "platform/process.h"

extern char **environ;

namespace {

bool display_present() {
  const char *x = getenv("DISPLAY");
  const char *w = getenv("WAYLAND_DISPLAY");
  return (x && *x) || (w && *w);
}

// The dialog is never looked up through a shell.
bool find_zenity(std::string *path) {
  char found[4096];
  if (!plat_find_program("zenity", found, sizeof found)) return false;
  *path = found;
  return true;
}

// zenity hands each pattern to GTK as a shell-style glob, matched with the
// letters' case; the callers' own checks take a name in any case
// ("GAME.SFC" for "*.sfc").  Each ASCII letter becomes a bracket of both
// cases ("*.[sS][fF][cC]") so the dialog lists what they accept.  The
// callers' patterns are "*" and plain text, as their checks read them.
std::string any_case(const std::string &pat) {
  std::string out;
  for (char c : pat) {
    char lower = c >= 'A' && c <= 'Z' ? char(c + 32) : c;
    if (lower >= 'a' && lower <= 'z')
      out += std::string("[") + lower + char(lower - 32) + "]";
    else
      out += c;
  }
  return out;
}

// "SNES ROMs (*.sfc;*.smc) | *.[sS][fF][cC] *.[sS][mM][cC]": zenity
// separates patterns with spaces.  Empty patterns are dropped; a row left
// with none is not passed.  Without a label the row is named by its
// patterns as the caller wrote them.
bool filter_argument(const PlatPickFilter &f, std::string *arg) {
  std::string pats, names;
  const char *p = f.patterns ? f.patterns : "";
  while (*p) {
    const char *e = strchr(p, ';');
    size_t n = e ? size_t(e - p) : strlen(p);
    std::string pat(p, n);
    if (pat == "*.*") pat = "*";  // every file, with or without a dot
    if (!pat.empty()) {
      pats += (pats.empty() ? "" : " ") + any_case(pat);
      names += (names.empty() ? "" : " ") + pat;
    }
    p += n;
    if (*p == ';') p++;
  }
  if (pats.empty()) return false;
  const char *label = f.label && *f.label ? f.label : nullptr;
  *arg = "--file-filter=" + (label ? std::string(label) : names) + " | " + pats;
  return true;
}

// A stop signal (SIGHUP, SIGINT, SIGTERM) while a dialog is up ends the
// dialog's process: the program goes on with the stop at once instead of
// waiting for the player to close the dialog.  The handlers in place before
// get the signal once the dialog is gone; one ignored before, as under
// nohup, stays ignored.
const int kStopSignals[] = {SIGHUP, SIGINT, SIGTERM};
constexpr int kStopSignalCount = int(sizeof kStopSignals / sizeof kStopSignals[0]);

volatile sig_atomic_t s_owner;      // the process showing the dialog
volatile sig_atomic_t s_stop;       // the stop signal that came while it was up
std::atomic<long> s_dialog{0};      // the dialog's process; 0 before it runs
int s_wake[2] = {-1, -1};           // the handler's sign to the reading loop
static_assert(std::atomic<long>::is_always_lock_free, "read in a signal handler");

void dialog_stop(int sig) {
  if (getpid() != s_owner) {  // the dialog's child before its exec
    signal(sig, SIG_DFL);
    raise(sig);
    return;
  }
  const int saved = errno;
  if (!s_stop) s_stop = sig;
  const long pid = s_dialog.load();
  if (pid > 0) kill(pid_t(pid), SIGTERM);
  // The signal may land on any thread: the loop hears it through the pipe.
  if (s_wake[1] >= 0) {
    const char b = 1;
    ssize_t ignored = write(s_wake[1], &b, 1);
    (void)ignored;
  }
  errno = saved;
}

class StopGuard {
 public:
  StopGuard() {
    if (pipe2(s_wake, O_CLOEXEC | O_NONBLOCK) != 0) s_wake[0] = s_wake[1] = -1;
    s_owner = getpid();
    s_stop = 0;
    s_dialog.store(0);
    struct sigaction sa;
    memset(&sa, 0, sizeof sa);
    sa.sa_handler = dialog_stop;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    for (int i = 0; i < kStopSignalCount; i++) {
      caught_[i] = sigaction(kStopSignals[i], nullptr, &previous_[i]) == 0 &&
                   ((previous_[i].sa_flags & SA_SIGINFO) || previous_[i].sa_handler != SIG_IGN);
      if (caught_[i]) sigaction(kStopSignals[i], &sa, nullptr);
    }
  }
  ~StopGuard() {
    for (int i = 0; i < kStopSignalCount; i++)
      if (caught_[i]) sigaction(kStopSignals[i], &previous_[i], nullptr);
    s_dialog.store(0);
    for (int &fd : s_wake) {
      if (fd >= 0) close(fd);
      fd = -1;
    }
    if (const int stop = s_stop) {
      s_stop = 0;
      raise(stop);
    }
  }
  StopGuard(const StopGuard &) = delete;
  StopGuard &operator=(const StopGuard &) = delete;
  // The dialog runs as `pid`: a stop that came before it learnt of it
  // ends it now.
  void running(long pid) {
    s_dialog.store(pid);
    if (s_stop) kill(pid_t(pid), SIGTERM);
  }
  bool stopped() const { return s_stop != 0; }

 private:
  struct sigaction previous_[kStopSignalCount] = {};
  bool caught_[kStopSignalCount] = {};
};

// zenity answers in the character type of its locale: under C or POSIX a
// name's every non-ASCII character comes back as '?'.  Where the locale is
// not UTF-8 it is started with a UTF-8 character type (LC_CTYPE, or LC_ALL
// when that is set, as C.UTF-8); false when this process's environment is
// already right for it.
bool utf8_environment(std::vector<std::string> *vars) {
  if (plat_locale_is_utf8(nullptr)) return false;
  const char *all = getenv("LC_ALL");
  const std::string name = all && *all ? "LC_ALL=" : "LC_CTYPE=";
  for (char **e = environ; e && *e; e++)
    if (strncmp(*e, name.c_str(), name.size()) != 0) vars->push_back(*e);
  vars->push_back(name + "C.UTF-8");
  return true;
}

// Runs zenity with `words` after its own path and collects what it prints.
// kPlatPickChosen (exit 0), kPlatPickCancelled (exit 1, or ended by a stop
// signal) or kPlatPickNoDialog.
int run_zenity(const std::vector<std::string> &words, std::string *answer) {
  std::string zenity;
  if (!display_present() || !find_zenity(&zenity)) return kPlatPickNoDialog;
  std::vector<std::string> all = {zenity};
  all.insert(all.end(), words.begin(), words.end());
  std::vector<const char *> argv;
  for (const std::string &w : all) argv.push_back(w.c_str());
  argv.push_back(nullptr);

  std::vector<std::string> vars;
  std::vector<const char *> envp;
  if (utf8_environment(&vars)) {
    for (const std::string &v : vars) envp.push_back(v.c_str());
    envp.push_back(nullptr);
  }

  StopGuard stop;
  int fd = -1;
  const long pid = plat_spawn_in(argv.data(), nullptr, &fd, 0, envp.empty() ? nullptr : envp.data());
  if (!pid) return kPlatPickNoDialog;
  stop.running(pid);
  char buf[4096];
  // What the dialog's process leaves behind may hold the pipe open after
  // it ended: once stopped, the answer is not waited for.
  while (!stop.stopped()) {
    struct pollfd fds[2] = {{fd, POLLIN, 0}, {s_wake[0], POLLIN, 0}};
    if (poll(fds, s_wake[0] >= 0 ? 2 : 1, -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    if (!(fds[0].revents & (POLLIN | POLLHUP | POLLERR))) continue;
    ssize_t n = read(fd, buf, sizeof buf);
    if (n > 0) {
      // An answer longer than any buffer we could hand back is refused by
      // the caller; keep reading so the dialog never blocks on a full pipe.
      if (answer && answer->size() < 65536) answer->append(buf, size_t(n));
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    break;
  }
  close(fd);
  int code = 0;
  const bool waited = plat_wait_exit(pid, &code);
  // The stop answered the dialog: nothing chosen, and no failure of the
  // dialog's to send the caller to another picker.
  if (stop.stopped()) return kPlatPickCancelled;
  if (!waited) return kPlatPickNoDialog;
  // zenity: 0 chosen, 1 cancelled or closed, anything else (a signal, a
  // program that could not start) is its failure.
  if (code == 1) return kPlatPickCancelled;
  if (code != 0) return kPlatPickNoDialog;
  return kPlatPickChosen;
}

bool is_folder(const std::string &path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// A path as the box shows it: its text when it is UTF-8, else with each
// byte past ASCII as "\xNN" (the box takes only UTF-8 text).
std::string shown_path(const std::string &path) {
  if (platform_fs_valid_utf8(path.c_str())) return path;
  std::string out;
  for (unsigned char c : path) {
    char escape[5];
    snprintf(escape, sizeof escape, "\\x%02x", c);
    out += c < 0x80 ? std::string(1, char(c)) : std::string(escape);
  }
  return out;
}

// Why the answer does not name what the mode asks for; empty when it does.
// The player chose it, so the refusal is told, never taken for a cancel.
// A name that is not UTF-8 is taken as its bytes.
std::string answer_refusal(int mode, const std::string &path) {
  if (path.find('\n') != std::string::npos || path.find('\r') != std::string::npos)
    return "The chosen name holds a line break, so it cannot be used.";
  const std::string shown = "\"" + shown_path(path) + "\"";
  if (path.empty() || path[0] != '/') return "The dialog did not answer with a full path: " + shown + ".";
  struct stat st;
  if (mode == kPlatPickFolder) return is_folder(path) ? "" : shown + " is not a folder.";
  if (mode == kPlatPickOpen) {
    if (stat(path.c_str(), &st) != 0) return shown + " is not there.";
    if (S_ISDIR(st.st_mode)) return shown + " is a folder.";
    return S_ISREG(st.st_mode) ? "" : shown + " is not a regular file.";
  }
  // Any entry but a folder, a link to nothing included: the caller says
  // why it will not take it.
  if (mode == kPlatPickOpenAny) {
    if (lstat(path.c_str(), &st) != 0) return shown + " is not there.";
    return is_folder(path) ? shown + " is a folder." : "";
  }
  // Save: a name (not a folder) whose folder exists.
  if (path.back() == '/' || is_folder(path)) return shown + " is a folder.";
  std::string parent = path.substr(0, path.rfind('/'));
  return is_folder(parent.empty() ? "/" : parent) ? "" : "The folder of " + shown + " is not there.";
}

}  // namespace

std::string plat_pick_with_default_extension(const std::string &path, const char *extension) {
  if (!extension || !*extension) return path;
  const size_t slash = path.rfind('/');
  const size_t dot = path.rfind('.');
  const bool own = dot != std::string::npos && (slash == std::string::npos ? dot > 0 : dot > slash + 1);
  return own ? path : path + "." + extension;
}

bool plat_pick_available() {
  std::string zenity;
  return display_present() && find_zenity(&zenity);
}

int plat_pick_run(const PlatPickDialog *d, char *out, size_t size) {
  if (!out || size == 0 || !d) return kPlatPickNoDialog;
  out[0] = 0;
  std::vector<std::string> words = {"--file-selection"};
  if (d->mode == kPlatPickSave) {
    words.push_back("--save");
    words.push_back("--confirm-overwrite");
  } else if (d->mode == kPlatPickFolder) {
    words.push_back("--directory");
  }
  if (d->title) words.push_back(std::string("--title=") + d->title);
  // A trailing "/" makes zenity open inside the folder, not beside it; a
  // name after it is the file proposed there.
  const bool folder = d->start_folder && *d->start_folder;
  const bool name = d->mode != kPlatPickFolder && d->start_name && *d->start_name;
  if (name && d->start_name[0] == '/') {
    words.push_back(std::string("--filename=") + d->start_name);
  } else if (folder || name) {
    std::string start = folder ? d->start_folder : "";
    if (folder && start.back() != '/') start += '/';
    if (name) start += d->start_name;
    words.push_back("--filename=" + start);
  }
  if (d->mode != kPlatPickFolder) {
    std::string arg;
    for (int i = 0; d->filters && i < d->filter_count; i++)
      if (filter_argument(d->filters[i], &arg)) words.push_back(arg);
  }
  std::string chosen;
  int rc = run_zenity(words, &chosen);
  if (rc != kPlatPickChosen) return rc;
  // One trailing line end is zenity's; a second line is not one answer.
  if (!chosen.empty() && chosen.back() == '\n') chosen.pop_back();
  std::string refusal = answer_refusal(d->mode, chosen);
  if (refusal.empty() && d->mode == kPlatPickSave) {
    // zenity asked about the name as typed; the name that gains the
    // extension is asked about here.
    const std::string typed = chosen;
    chosen = plat_pick_with_default_extension(typed, d->default_extension);
    struct stat st;
    if (chosen != typed) refusal = answer_refusal(d->mode, chosen);
    if (chosen != typed && refusal.empty() && lstat(chosen.c_str(), &st) == 0) {
      const std::string ask = "\"" + chosen + "\" already exists. Do you want to replace it?";
      const int yes = plat_pick_question(d->title, ask.c_str());
      if (yes < 0) return kPlatPickNoDialog;
      if (yes == 0) return kPlatPickCancelled;
    }
  }
  if (!refusal.empty()) {
    plat_pick_warning(d->title, refusal.c_str());
    return kPlatPickCancelled;
  }
  if (chosen.size() >= size) {
    fprintf(stderr, "[picker] chosen path is too long (%zu bytes); ignored\n", chosen.size());
    return kPlatPickTooLong;
  }
  memcpy(out, chosen.c_str(), chosen.size() + 1);
  return kPlatPickChosen;
}

int plat_pick_open_file(const char *title, const PlatPickFilter *filters, int filter_count, char *out, size_t size) {
  PlatPickDialog d = {kPlatPickOpen, title ? title : "", filters, filter_count, nullptr, nullptr};
  int rc = plat_pick_run(&d, out, size);
  return rc == kPlatPickTooLong ? kPlatPickCancelled : rc;
}

int plat_pick_warning(const char *title, const char *message) {
  // Markup off: a file name in the message must show as typed.
  std::vector<std::string> words = {"--warning", "--no-markup"};
  words.push_back(std::string("--title=") + (title ? title : ""));
  words.push_back(std::string("--text=") + (message ? message : ""));
  return run_zenity(words, nullptr) == kPlatPickNoDialog ? 0 : 1;
}

int plat_pick_question(const char *title, const char *message) {
  std::vector<std::string> words = {"--question", "--no-markup"};
  words.push_back(std::string("--title=") + (title ? title : ""));
  words.push_back(std::string("--text=") + (message ? message : ""));
  const int rc = run_zenity(words, nullptr);
  return rc == kPlatPickNoDialog ? -1 : rc == kPlatPickChosen ? 1 : 0;
}
