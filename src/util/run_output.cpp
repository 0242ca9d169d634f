#include "util/run_output.h"

#include <pthread.h>

#include <atomic>
#include <cstdio>

namespace {

pthread_mutex_t s_lock = PTHREAD_MUTEX_INITIALIZER;
char s_reason[1400];
std::atomic<bool> s_failed{false};

}  // namespace

void RunOutputFailed(const char *reason) {
  pthread_mutex_lock(&s_lock);
  if (!s_failed.load(std::memory_order_relaxed)) {
    // A reason longer than the buffer keeps its start: the output's kind
    // and most of its path.  The whole text went to standard error.
    snprintf(s_reason, sizeof s_reason, "%s", reason && *reason ? reason : "an output could not be written");
    s_failed.store(true, std::memory_order_release);
  }
  pthread_mutex_unlock(&s_lock);
}

void RunOutputFailedOn(const char *what, const char *verb, const char *path, const char *why) {
  char text[sizeof s_reason];
  snprintf(text, sizeof text, "%s cannot %s '%s': %s", what ? what : "output", verb ? verb : "write",
           path ? path : "", why ? why : "not written");
  RunOutputFailed(text);
}

const char *RunOutputFailure() { return s_failed.load(std::memory_order_acquire) ? s_reason : nullptr; }

void RunOutputResetForTests() {
  pthread_mutex_lock(&s_lock);
  s_failed.store(false, std::memory_order_release);
  s_reason[0] = 0;
  pthread_mutex_unlock(&s_lock);
}
