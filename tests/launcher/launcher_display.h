// A display for the launcher's window tests: a private Xvfb and Mesa's
// software GL, reached through SDL's X11 video as the launcher opens it.
// Mesa and SDL keep caches for the life of the process that are not ours
// to free, so leak checking pauses while a display is up.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "../host/xvfb_display.h"

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

namespace skvtest {

class LauncherDisplay {
 public:
  LauncherDisplay() = default;
  LauncherDisplay(const LauncherDisplay &) = delete;
  LauncherDisplay &operator=(const LauncherDisplay &) = delete;
  ~LauncherDisplay() { Stop(); }

  bool Start(std::string *error) {
    if (!x_.Start(error)) return false;
    setenv("SDL_VIDEODRIVER", "x11", 1);
    setenv("LIBGL_ALWAYS_SOFTWARE", "1", 1);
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
    x_.Stop();
  }

 private:
  XvfbDisplay x_;
  bool paused_ = false;
};

}  // namespace skvtest
