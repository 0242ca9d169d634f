// The audio trace's counters never reset during a process: tests read
// what a step added since a mark.
#pragma once

#include <cstdint>

#include "diagnostics/audio_trace.h"

namespace skvtest {

struct AudioTraceDelta {
  uint64_t base[kAudioTraceStats] = {};
  AudioTraceDelta() { Mark(); }
  void Mark() { audio_trace_get_stats(base); }
  uint64_t operator()(uint32_t slot) const {
    uint64_t now[kAudioTraceStats];
    audio_trace_get_stats(now);
    return now[slot] - base[slot];
  }
  static uint64_t Now(uint32_t slot) {
    uint64_t now[kAudioTraceStats];
    audio_trace_get_stats(now);
    return now[slot];
  }
};

}  // namespace skvtest
