#include "platform/picker.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/fs.h"
#include "platform/process.h"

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

// Runs zenity with `words` after its own path and collects what it prints.
// kPlatPickChosen (exit 0), kPlatPickCancelled (exit 1) or kPlatPickNoDialog.
int run_zenity(const std::vector<std::string> &words, std::string *answer) {
  std::string zenity;
  if (!display_present() || !find_zenity(&zenity)) return kPlatPickNoDialog;
  std::vector<std::string> all = {zenity};
  all.insert(all.end(), words.begin(), words.end());
  std::vector<const char *> argv;
  for (const std::string &w : all) argv.push_back(w.c_str());
  argv.push_back(nullptr);

  int fd = -1;
  const long pid = plat_spawn_in(argv.data(), nullptr, &fd, 0);
  if (!pid) return kPlatPickNoDialog;
  char buf[4096];
  for (;;) {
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
  if (!plat_wait_exit(pid, &code)) return kPlatPickNoDialog;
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

// Whether the answer names what the mode asks for.
bool answer_fits_mode(int mode, const std::string &path) {
  if (path.empty() || path[0] != '/' || path.find('\n') != std::string::npos ||
      path.find('\r') != std::string::npos || !platform_fs_valid_utf8(path.c_str()))
    return false;
  struct stat st;
  if (mode == kPlatPickFolder) return is_folder(path);
  if (mode == kPlatPickOpen) return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
  // Any entry but a folder, a link to nothing included: the caller says
  // why it will not take it, where a cancel would say nothing.
  if (mode == kPlatPickOpenAny) return lstat(path.c_str(), &st) == 0 && !is_folder(path);
  // Save: a name (not a folder) whose folder exists.
  if (path.back() == '/' || is_folder(path)) return false;
  std::string parent = path.substr(0, path.rfind('/'));
  return is_folder(parent.empty() ? "/" : parent);
}

}  // namespace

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
  if (d->mode == kPlatPickFolder) {
    // A trailing "/" makes zenity open inside the folder, not beside it.
    if (d->start_folder && *d->start_folder) {
      std::string start = d->start_folder;
      if (start.back() != '/') start += '/';
      words.push_back("--filename=" + start);
    }
  } else {
    std::string arg;
    for (int i = 0; d->filters && i < d->filter_count; i++)
      if (filter_argument(d->filters[i], &arg)) words.push_back(arg);
  }
  std::string chosen;
  int rc = run_zenity(words, &chosen);
  if (rc != kPlatPickChosen) return rc;
  // One trailing line end is zenity's; a second line is not one answer.
  if (!chosen.empty() && chosen.back() == '\n') chosen.pop_back();
  if (!answer_fits_mode(d->mode, chosen)) return kPlatPickCancelled;
  if (chosen.size() >= size) {
    fprintf(stderr, "[picker] chosen path is too long (%zu bytes); ignored\n", chosen.size());
    return kPlatPickTooLong;
  }
  memcpy(out, chosen.c_str(), chosen.size() + 1);
  return kPlatPickChosen;
}

int plat_pick_open_file(const char *title, const PlatPickFilter *filters, int filter_count, char *out, size_t size) {
  PlatPickDialog d = {kPlatPickOpen, title ? title : "", filters, filter_count, nullptr};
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
