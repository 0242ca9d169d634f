// The game side of the trace writer: the default options on SDL's
// millisecond clock and delay.
#include <SDL.h>

#include "diagnostics/ovrane/trace_writer.h"

namespace {
// SDL keeps one clock for the whole process, so both callbacks ignore their context pointer.
uint32_t trace_ticks(void *) { return uint32_t(SDL_GetTicks()); }
void trace_sleep(void *, uint32_t ms) { SDL_Delay(ms); }
}  // namespace

OvraneTraceWriter *SnesTraceWriterOpen(const char *stem, const char *header, uint64_t segment_bytes,
                                       int keep_segments) {
  OvraneTraceOptions o;
  // Runs before the two assignments below, which replace whatever it put in those fields. A
  // keep_segments of zero or less goes in as 0, so -1 does not turn into 4294967295.
  ovrane_trace_options(&o, segment_bytes, keep_segments > 0 ? uint32_t(keep_segments) : 0);
  o.now_ms = trace_ticks;
  o.sleep_ms = trace_sleep;
  return ovrane_trace_open(stem, header, &o);
}

bool SnesTraceWriterWrite(OvraneTraceWriter *writer, const void *row, uint64_t length) {
  // Only a result of exactly 1 is success.
  return ovrane_trace_write(writer, row, length) == 1;
}

const char *SnesTraceWriterError(OvraneTraceWriter *writer) { return ovrane_trace_error(writer); }

const char *SnesTraceWriterClose(OvraneTraceWriter *writer) { return ovrane_trace_close(writer); }
