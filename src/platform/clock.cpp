/*
 * Converts the system's timespec readings to seconds as a double, and a deadline in seconds back
 * to a timespec for an absolute sleep on the monotonic clock.
 */
#include "platform/clock.h"

#include <cerrno>
#include <cmath>
#include <ctime>

double plat_clock_seconds() {
  struct timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return double(ts.tv_sec) + double(ts.tv_nsec) * 1e-9;
}

int plat_sleep_until(double deadline) {
  if (!std::isfinite(deadline)) return 0;
  if (deadline <= plat_clock_seconds()) return 1;
  double whole = std::floor(deadline);
  struct timespec at;
  at.tv_sec = time_t(whole);
  at.tv_nsec = long((deadline - whole) * 1e9);
  // The system refuses a tv_nsec of 1000000000 or more, so a product that reached it must carry
  // into tv_sec.
  if (at.tv_nsec >= 1000000000L) {
    at.tv_sec++;
    at.tv_nsec -= 1000000000L;
  }
  for (;;) {
    int rc = clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &at, nullptr);
    if (rc == 0) return 1;
    if (rc != EINTR) return 0;  // an absolute deadline survives the restart
  }
}

double plat_process_cpu_seconds() {
  struct timespec ts;
  if (clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts) != 0) return -1;
  return double(ts.tv_sec) + double(ts.tv_nsec) * 1e-9;
}
