// The run's stop request (see run_stop.h).
#include "util/run_stop.h"

std::atomic<int> g_run_stop_asked;
