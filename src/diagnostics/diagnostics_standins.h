// Stand-in for what the state dump reads of a module that is not in this
// tree yet, with the interface it relies on: the SuperFX job log.  It is
// replaced whole when its module lands.  The audio trace's port events and
// the picture/DMA trace come from their own headers, included here for the
// state dump.
#pragma once

#include <cstdint>

#include "diagnostics/audio_trace.h"
#include "diagnostics/ppu_dma_trace.h"

// One SuperFX job: master clocks of its start and stop (0 while running)
// and its 24-bit program address.
struct SuperFxJob {
  uint64_t start_master, stop_master;
  uint32_t pc24;
};
// The most recent jobs (the log keeps 4,096), oldest first; the count.
int superfx_job_log(SuperFxJob *out, int capacity);
