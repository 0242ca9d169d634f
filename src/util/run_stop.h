// A stop asked of the run (a stop signal): the machine's long loops (the
// frame driver between slices, the coprocessors' syncs between batches of
// instructions) look at it and give way, so a frame that would run on (a
// chip far behind the machine) still ends and the run gets to its exit.
// Setting and reading it are safe in a signal handler.
#pragma once

#include <atomic>

extern std::atomic<int> g_run_stop_asked;
static_assert(std::atomic<int>::is_always_lock_free, "set from a signal handler");

inline bool RunStopAsked() { return g_run_stop_asked.load(std::memory_order_relaxed) != 0; }
inline void RunStopAsk(bool on) { g_run_stop_asked.store(on ? 1 : 0, std::memory_order_relaxed); }

// Instructions a chip's sync runs between two looks at the request.
constexpr unsigned kRunStopBatch = 65536;
