// What the two S-DSP engines share and no one else may touch: the rate and
// interpolation tables, the BRR sample formula and small arithmetic helpers.
#pragma once

#include <cstdint>

#include "apu/dsp.h"

// Rate periods in samples, index 0 meaning "never".
extern const uint16_t kDspRatePeriod[32];
// Counter offsets of the rates: the 30 timed rates come in three phases of
// the shared 30,720-sample rate counter.
extern const uint16_t kDspRatePhase[32];
// The 512-entry Gaussian interpolation table, ascending from 0 to 1,305.
extern const uint16_t kDspGauss[512];

static inline int dsp_clamp16(int v) { return v < -32768 ? -32768 : v > 32767 ? 32767 : v; }

// One BRR sample: nibble -8..7 with the block's shift and filter over the two
// preceding samples (15-bit values); the result is clamped to 16 bits, the
// caller wraps it to 15.
static inline int dsp_brrSample(int nibble, int shift, int filter, int p1, int p2) {
  int s = shift <= 12 ? (nibble * (1 << shift)) >> 1 : (nibble < 0 ? -2048 : 0);
  switch (filter) {
    case 1: s += p1 + ((-p1) >> 4); break;
    case 2: s += 2 * p1 + ((-3 * p1) >> 5) - p2 + (p2 >> 4); break;
    case 3: s += 2 * p1 + ((-13 * p1) >> 6) - p2 + ((3 * p2) >> 4); break;
    default: break;
  }
  return dsp_clamp16(s);
}

// The isolated-voices output: a second mix of the masked voices with its
// own echo path.  The echo positions are the live engine's (the same
// registers drive them); the histories, accumulators and delay line are
// its own.
struct DspVoiceFilter {
  uint8_t mask;       // voices mixed in; 255 = all (not in use)
  uint8_t suspended;
  int16_t firHistoryL[8], firHistoryR[8];  // per-sample engine's echo path
  int32_t mainOut[2], echoOut[2], echoIn[2];  // per-clock engine's mix
  int16_t echoHistory[8][2];
  uint8_t ram[65536];  // scratch audio memory for the echo delay line
};

// The filter when it replaces the output now, else null.
static inline DspVoiceFilter *dsp_activeFilter(const Dsp *dsp) {
  DspVoiceFilter *f = dsp->voiceFilter;
  return f && f->mask != 255 && !f->suspended ? f : nullptr;
}

// Forgets the filter's mix and echo state (mask and suspension stay).
void dsp_filterClear(DspVoiceFilter *f);

// Appends one frame to the output ring, or drops it when 8,192 wait.
void dsp_appendFrame(Dsp *dsp, int16_t left, int16_t right);

// Brings the per-clock state of a loaded snapshot back into the ranges the
// engine produces (schedule step, ring and sample positions, envelope and
// accumulator values).
void dsp_clockSanitize(Dsp *dsp);
