// A count of the steps the loaders of outside files take (a line read, a
// lookup, an include, a scan): the measure by which tests hold each
// loader's work to grow no faster than the file it reads.  Each thread
// counts its own steps, so counting costs no more than an addition and a
// loader on another thread cannot blur a test's figure.
#pragma once

#include <cstdint>

extern thread_local uint64_t g_work_steps;

inline void WorkStep(uint64_t n = 1) { g_work_steps += n; }
// The steps this thread took since the last reset (tests).
inline uint64_t WorkStepsTaken() { return g_work_steps; }
inline void WorkStepsReset() { g_work_steps = 0; }
