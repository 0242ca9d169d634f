// Stand-ins for what the state dump reads of modules that are not in this
// tree yet, with the interfaces it relies on: the audio trace's port-event
// ring and the picture/DMA trace (compiled out in this build, so its query
// reports nothing).  Each is replaced whole when its module lands.
#pragma once

#include <cstdint>

// One retained audio-port event.  kind: 4 cpu_wr, 5 spc_rd, 6 spc_wr,
// 7 cpu_rd, 8 cpu_ap.
struct AudioTracePortEvent {
  uint64_t sample;  // absolute output sample index
  uint32_t frame;
  uint16_t scanline;
  uint16_t hclock;
  uint8_t kind;
  uint8_t port;  // 0-3
  uint8_t value;
};
// Copies retained events from max(first, oldest) on, at most max, oldest
// first; returns the count.  The out values are set when not null.
int audio_trace_copy_port_events(uint64_t first, int max, AudioTracePortEvent *out, uint64_t *oldest,
                                 uint64_t *total);

// One DMA transfer of the picture/DMA trace.
struct PpuDmaRecord {
  int32_t frame;
  int16_t line;
  uint8_t raster;  // started during the raster (else by the CPU)
  uint8_t channel;
  uint8_t b_to_a;
  uint8_t src_bank;
  uint16_t src_addr;
  uint8_t breg;
  uint16_t dest;
  uint32_t size;
};
// The transfers of a frame, at most capacity; the flag says that the trace
// ring dropped part of the frame.
int ppudma_dma_collect(uint32_t frame, PpuDmaRecord *out, int capacity, int *evicted);
