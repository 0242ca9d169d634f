// Shared by the host report and the post-mortem dump only.
#pragma once

#include <cstdint>

// Recursive locks created on first use, exactly once, whichever thread
// comes first.
struct HrLock;
HrLock *hr_breadcrumb_lock();
void hr_lock(HrLock *lock);
// 1 when taken; tries for about `wait_ms` milliseconds.
int hr_try_lock(HrLock *lock, int wait_ms);
void hr_unlock(HrLock *lock);

// Fills the texts the report needs that cost system calls (OS version,
// processor, SDL versions), so the crash path finds them ready.
void hr_prepare();
