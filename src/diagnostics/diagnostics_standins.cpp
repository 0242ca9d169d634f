// Bodies of the diagnostics stand-ins (see diagnostics_standins.h): no
// module records anything yet, so every query reports an empty log.
#include "diagnostics/diagnostics_standins.h"

int audio_trace_copy_port_events(uint64_t, int, AudioTracePortEvent *, uint64_t *oldest, uint64_t *total) {
  if (oldest) *oldest = 0;
  if (total) *total = 0;
  return 0;
}

int ppudma_dma_collect(uint32_t, PpuDmaRecord *, int, int *evicted) {
  if (evicted) *evicted = 0;
  return 0;
}
