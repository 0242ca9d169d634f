// The loaders' step count (see work_steps.h).
#include "util/work_steps.h"

thread_local uint64_t g_work_steps;
