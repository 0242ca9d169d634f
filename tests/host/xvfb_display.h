// A private X server for tests that need a display: Xvfb started on a free
// display number (it picks one itself and reports it through -displayfd),
// DISPLAY pointed at it, and the server ended with the object.  Tests skip
// when Xvfb is not installed.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

namespace skvtest {

class XvfbDisplay {
 public:
  XvfbDisplay() = default;
  XvfbDisplay(const XvfbDisplay &) = delete;
  XvfbDisplay &operator=(const XvfbDisplay &) = delete;
  ~XvfbDisplay() { Stop(); }

  static bool Installed(std::string *path) {
    const char *env = getenv("PATH");
    std::string dirs = env && *env ? env : "/usr/bin:/bin";
    size_t start = 0;
    while (start <= dirs.size()) {
      size_t end = dirs.find(':', start);
      if (end == std::string::npos) end = dirs.size();
      std::string candidate = dirs.substr(start, end - start) + "/Xvfb";
      if (access(candidate.c_str(), X_OK) == 0) {
        *path = candidate;
        return true;
      }
      start = end + 1;
    }
    return false;
  }

  // Starts the server; false (with a reason) when it could not be started.
  bool Start(std::string *error) {
    std::string xvfb;
    if (!Installed(&xvfb)) {
      *error = "Xvfb is not installed";
      return false;
    }
    int fds[2];
    if (pipe(fds) != 0) {
      *error = "pipe failed";
      return false;
    }
    pid_ = fork();
    if (pid_ == 0) {
      close(fds[0]);
      int null_fd = open("/dev/null", O_WRONLY);
      if (null_fd >= 0) {
        dup2(null_fd, 1);
        dup2(null_fd, 2);
      }
      char fd_text[16];
      snprintf(fd_text, sizeof fd_text, "%d", fds[1]);
      execl(xvfb.c_str(), "Xvfb", "-displayfd", fd_text, "-screen", "0", "1280x1024x24", "-nolisten", "tcp",
            "-noreset", static_cast<char *>(nullptr));
      _exit(127);
    }
    close(fds[1]);
    if (pid_ < 0) {
      close(fds[0]);
      *error = "fork failed";
      return false;
    }
    // The server writes its display number and a newline once it listens;
    // the minute only stops a server that never does.
    std::string number;
    struct pollfd p = {fds[0], POLLIN, 0};
    while (number.find('\n') == std::string::npos && poll(&p, 1, 60000) > 0) {
      char buf[32];
      ssize_t n = read(fds[0], buf, sizeof buf);
      if (n <= 0) break;
      number.append(buf, size_t(n));
    }
    close(fds[0]);
    if (number.empty() || number.find('\n') == std::string::npos) {
      Stop();
      *error = "Xvfb did not report a display";
      return false;
    }
    // (appended in place: GCC 12 warns falsely on ":" + substr at -O2)
    display_.assign(1, ':').append(number, 0, number.find('\n'));
    if (const char *old = getenv("DISPLAY")) had_display_ = true, old_display_ = old;
    setenv("DISPLAY", display_.c_str(), 1);
    return true;
  }

  // Also puts DISPLAY back: left naming this server, it would name whatever
  // server another test process starts on the freed number next.
  void Stop() {
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      waitpid(pid_, nullptr, 0);
      if (getenv("DISPLAY") && display_ == getenv("DISPLAY")) {
        if (had_display_) setenv("DISPLAY", old_display_.c_str(), 1);
        else unsetenv("DISPLAY");
      }
    }
    pid_ = -1;
  }

  const std::string &display() const { return display_; }

 private:
  pid_t pid_ = -1;
  std::string display_;
  bool had_display_ = false;
  std::string old_display_;
};

// A private Xvfb with Mesa's software GL behind SDL's X11 video.  The GL
// driver and SDL keep caches for the life of the process that are not ours
// to free, so leak checking pauses while the display is up.
class SoftwareGlDisplay {
 public:
  SoftwareGlDisplay() = default;
  SoftwareGlDisplay(const SoftwareGlDisplay &) = delete;
  SoftwareGlDisplay &operator=(const SoftwareGlDisplay &) = delete;
  ~SoftwareGlDisplay() { Stop(); }

  bool Start(std::string *error) {
    if (!x_.Start(error)) return false;
    // Put back at Stop, as the display is: a later SDL start in this
    // process must not ask for X11 with no server there.
    for (Saved &v : saved_) {
      const char *was = getenv(v.name);
      v.had = was != nullptr;
      v.value = was ? was : "";
    }
    setenv("SDL_VIDEODRIVER", "x11", 1);
    setenv("LIBGL_ALWAYS_SOFTWARE", "1", 1);
    started_ = true;
#if defined(__SANITIZE_ADDRESS__)
    __lsan_disable();
#endif
    paused_ = true;
    return true;
  }
  void Stop() {
#if defined(__SANITIZE_ADDRESS__)
    if (paused_) __lsan_enable();
#endif
    paused_ = false;
    if (started_) {
      for (const Saved &v : saved_) {
        if (v.had) setenv(v.name, v.value.c_str(), 1);
        else unsetenv(v.name);
      }
      started_ = false;
    }
    x_.Stop();
  }

 private:
  struct Saved {
    const char *name;
    bool had;
    std::string value;
  };
  XvfbDisplay x_;
  bool paused_ = false, started_ = false;
  Saved saved_[2] = {{"SDL_VIDEODRIVER", false, ""}, {"LIBGL_ALWAYS_SOFTWARE", false, ""}};
};

}  // namespace skvtest
