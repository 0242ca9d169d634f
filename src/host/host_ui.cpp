#include "host/host_ui.h"

#include <SDL.h>
#include <pthread.h>
#include <signal.h>
#include <strings.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "launcher/launcher_platform.h"
#include "util/run_stop.h"

bool HostDisplayPresent() {
  const char *driver = getenv("SDL_VIDEODRIVER");
  if (driver && (!strcasecmp(driver, "dummy") || !strcasecmp(driver, "offscreen"))) return false;
  const char *x11 = getenv("DISPLAY");
  const char *wayland = getenv("WAYLAND_DISPLAY");
  return (x11 && *x11) || (wayland && *wayland);
}

static HostVideoDriverFn *s_video_probe;

void HostSetVideoDriverProbe(HostVideoDriverFn *probe) { s_video_probe = probe; }

const char *HostCurrentVideoDriver() { return s_video_probe ? s_video_probe() : SDL_GetCurrentVideoDriver(); }

bool HostVideoDriverUnasked(const char *driver) {
  if (!driver || (strcasecmp(driver, "offscreen") != 0 && strcasecmp(driver, "dummy") != 0)) return false;
  // Read as SDL reads it: names separated by commas, compared in any case.
  const size_t n = strlen(driver);
  for (const char *p = getenv("SDL_VIDEODRIVER"); p && *p;) {
    const char *comma = strchr(p, ',');
    const size_t len = comma ? size_t(comma - p) : strlen(p);
    if (len == n && strncasecmp(p, driver, n) == 0) return false;
    p = comma ? comma + 1 : nullptr;
  }
  return true;
}

namespace {

// SDL shows its box from a child process it forks and waits for, retrying
// that wait through any signal; once SDL is up its own handlers only queue
// a quit.  So a stop signal would reach neither process.  While a box is
// up, the box's child gets the default handlers and tells its process id
// through a page shared across the fork; a stop signal to the program ends
// that child, and SDL's wait returns as after the button.
//
// SDL also takes a box whose process failed for no box shown and tries its
// next way of showing one (its zenity box first, then its own X11 box): a
// box process ended by a signal, sent to it rather than to the program, is
// answered as its button would be, so no second box comes up after it.
struct BoxShare {
  std::atomic<int> child;   // the box's process; 0 until it is forked
  std::atomic<int> stop;    // the stop signal that came while the box was up
  std::atomic<int> killed;  // the signal that ended the box's process
};
static_assert(std::atomic<int>::is_always_lock_free, "the page is shared between processes");

const int kBoxStopSignals[] = {SIGHUP, SIGINT, SIGTERM};
constexpr int kBoxStopSignalCount = sizeof kBoxStopSignals / sizeof kBoxStopSignals[0];

BoxShare *s_share;
volatile sig_atomic_t s_box_owner;  // the process that showed the last box
volatile sig_atomic_t s_box_up;     // a box is up
pthread_t s_box_thread;             // the thread that shows it, the only one whose fork is the box's
// The handlers in place before the box, and which of the stop signals the
// box catches (one ignored before, as under nohup, stays ignored).
struct sigaction s_box_previous[kBoxStopSignalCount];
bool s_box_caught[kBoxStopSignalCount];

void box_child_after_fork() {
  BoxShare *share = s_share;
  // Another thread's fork while the box is up is none of the box's.
  if (!share || !s_box_up || !pthread_equal(pthread_self(), s_box_thread)) return;
  s_box_up = 0;
  struct sigaction plain;
  memset(&plain, 0, sizeof plain);
  plain.sa_handler = SIG_DFL;
  sigemptyset(&plain.sa_mask);
  for (int sig : kBoxStopSignals) sigaction(sig, &plain, nullptr);
  // The box never outlives the program that showed it.
  prctl(PR_SET_PDEATHSIG, SIGTERM);
  share->child.store(getpid());
  // A stop that came before the fork, a box process already ended by a
  // signal, or a program already gone: the box never shows.
  if (share->stop.load() || share->killed.load() || getppid() != s_box_owner) _exit(1);
}

// SIGCHLD while a box is up: notes a box process ended by a signal.  The
// status is read from the signal's own record, so SDL's wait for the box
// still reaps it.
void box_child_ended(int, siginfo_t *info, void *) {
  if (!info || !s_share || getpid() != s_box_owner) return;
  const int child = s_share->child.load();
  if (child > 0 && info->si_pid == child && (info->si_code == CLD_KILLED || info->si_code == CLD_DUMPED))
    s_share->killed.store(info->si_status);
}

void box_stop(int sig) {
  if (getpid() != s_box_owner) {  // the box's child, before it took the default
    signal(sig, SIG_DFL);
    raise(sig);
    return;
  }
  s_share->stop.store(sig);
  const int child = s_share->child.load();
  if (child > 0) {
    kill(child, SIGTERM);
    return;
  }
  // No box process (yet): a box shown in this process cannot be ended from
  // here, so the signal takes the course it had before the box.  A box
  // process forked after this moment sees the stop and ends at once.
  for (int i = 0; i < kBoxStopSignalCount; i++) {
    if (kBoxStopSignals[i] != sig) continue;
    const struct sigaction &was = s_box_previous[i];
    if (was.sa_handler == SIG_DFL && !(was.sa_flags & SA_SIGINFO)) {
      signal(sig, SIG_DFL);
      raise(sig);
    } else if (was.sa_flags & SA_SIGINFO) {
      if (was.sa_sigaction) was.sa_sigaction(sig, nullptr, nullptr);
    } else if (was.sa_handler != SIG_IGN) {
      was.sa_handler(sig);
    }
  }
}

bool box_share_ready() {
  static const bool ready = [] {
    void *page = mmap(nullptr, sizeof(BoxShare), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    if (page == MAP_FAILED) return false;
    s_share = new (page) BoxShare{};
    return pthread_atfork(nullptr, nullptr, box_child_after_fork) == 0;
  }();
  return ready;
}

bool ignored(const struct sigaction &sa) { return !(sa.sa_flags & SA_SIGINFO) && sa.sa_handler == SIG_IGN; }

// Catches the stop signals for the life of one box; at its end the handlers
// in place before come back, and a stop that came is raised again for them.
class BoxStopGuard {
 public:
  BoxStopGuard() {
    if (!box_share_ready()) return;
    s_share->child.store(0);
    s_share->stop.store(0);
    s_share->killed.store(0);
    s_box_owner = getpid();
    s_box_thread = pthread_self();
    struct sigaction sa;
    memset(&sa, 0, sizeof sa);
    sa.sa_handler = box_stop;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    for (int i = 0; i < kBoxStopSignalCount; i++) {
      sigaction(kBoxStopSignals[i], nullptr, &s_box_previous[i]);
      s_box_caught[i] = !ignored(s_box_previous[i]);
    }
    s_box_up = 1;
    for (int i = 0; i < kBoxStopSignalCount; i++)
      if (s_box_caught[i]) sigaction(kBoxStopSignals[i], &sa, nullptr);
    struct sigaction child_ended;
    memset(&child_ended, 0, sizeof child_ended);
    child_ended.sa_sigaction = box_child_ended;
    sigemptyset(&child_ended.sa_mask);
    child_ended.sa_flags = SA_SIGINFO | SA_RESTART | SA_NOCLDSTOP;
    sigaction(SIGCHLD, &child_ended, &child_previous_);
    armed_ = true;
  }
  ~BoxStopGuard() {
    if (!armed_) return;
    for (int i = 0; i < kBoxStopSignalCount; i++)
      if (s_box_caught[i]) sigaction(kBoxStopSignals[i], &s_box_previous[i], nullptr);
    sigaction(SIGCHLD, &child_previous_, nullptr);
    s_box_up = 0;
    s_share->child.store(0);
    if (const int stop = s_share->stop.exchange(0)) raise(stop);
  }
  BoxStopGuard(const BoxStopGuard &) = delete;
  BoxStopGuard &operator=(const BoxStopGuard &) = delete;
  // A stop signal to the program, or one that ended the box's process:
  // either way the box was answered as by its button.
  bool stopped() const { return armed_ && (s_share->stop.load() != 0 || s_share->killed.load() != 0); }

 private:
  bool armed_ = false;
  struct sigaction child_previous_ = {};
};

volatile sig_atomic_t s_stop_noted;

void note_stop(int sig) {
  if (!s_stop_noted) s_stop_noted = sig;
  RunStopAsk(true);
  launcher_platform_request_close();
}

}  // namespace

void HostNoteStopSignal(int sig) {
  if (!s_stop_noted) s_stop_noted = sig;
}

void HostCatchStopSignals() {
  struct sigaction sa;
  memset(&sa, 0, sizeof sa);
  sa.sa_handler = note_stop;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = SA_RESTART;
  for (int sig : kBoxStopSignals) {
    struct sigaction was;
    if (sigaction(sig, nullptr, &was) == 0 && !ignored(was)) sigaction(sig, &sa, nullptr);
  }
}

int HostStopSignal() { return s_stop_noted; }

const char *HostStopSignalName(int sig) {
  return sig == SIGHUP ? "hang-up signal" : sig == SIGINT ? "interrupt signal" : "termination signal";
}

static HostMessageBoxFn *s_box_handler;

void HostSetMessageBoxHandler(HostMessageBoxFn *handler) { s_box_handler = handler; }

bool HostShowMessageBox(HostBoxKind kind, const char *title, const char *message) {
  fflush(stdout);
  fflush(stderr);
  // A box would wait for a player the stop has answered already.
  if (s_stop_noted) return true;
  if (!s_box_handler && !HostDisplayPresent()) return false;
  const Uint32 flags = kind == kHostBoxError ? SDL_MESSAGEBOX_ERROR : SDL_MESSAGEBOX_WARNING;
  BoxStopGuard stop;
  const bool shown = s_box_handler ? s_box_handler(kind, title, message)
                                   : SDL_ShowSimpleMessageBox(flags, title ? title : "", message ? message : "",
                                                              nullptr) == 0;
  return shown || stop.stopped();
}
