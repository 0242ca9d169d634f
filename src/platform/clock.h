// The monotonic clock the host paces with, an absolute sleep on that same
// clock, and the process's CPU time.  One clock for reading and sleeping:
// a relative sleep computed from another clock would drift by the
// difference between the two.
#pragma once

// Seconds of the monotonic clock (arbitrary origin).
double plat_clock_seconds();

// Sleeps until plat_clock_seconds() reaches `deadline` (returns at once when
// it has).  A signal does not cut the sleep short.  0 when the system
// refuses the sleep; the caller then waits another way.
int plat_sleep_until(double deadline);

// Kernel + user CPU seconds used by the process so far; -1 when unknown.
double plat_process_cpu_seconds();
