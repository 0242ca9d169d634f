// Audio-trace hooks called by the audio unit.  The diagnostics library owns
// the trace; until it is in this tree these empty bodies stand in (the calls
// are bookkeeping only and change nothing in the audio unit).  Included by
// the audio unit's .cpp files only, never by a public header.
#pragma once

#include <cstdint>

// A main-CPU port write became visible to the SPC700 (port 0-3).
static inline void audio_trace_on_cpu_port_apply(int port, uint8_t value) { (void)port, (void)value; }
// The SPC700 read / wrote one of ports 0-3.
static inline void audio_trace_on_spc_port_read(int port, uint8_t value) { (void)port, (void)value; }
static inline void audio_trace_on_spc_port_write(int port, uint8_t value) { (void)port, (void)value; }
// An S-DSP register write.
static inline void audio_trace_on_reg_write(uint8_t reg, uint8_t value) { (void)reg, (void)value; }
// The trace's window of produced frames (runtime stand-ins), which the DSP
// output capture reads.
void audio_trace_keep_sample(int16_t left, int16_t right);
// One produced stereo frame; `dropped` when the full ring refused it.
static inline void audio_trace_on_sample(int16_t left, int16_t right, int dropped, uint32_t waiting) {
  (void)dropped, (void)waiting;
  audio_trace_keep_sample(left, right);
}
// The consumer took `count` frames starting at ring read count `readPosition`.
static inline void audio_trace_on_consume(uint32_t readPosition, uint32_t count, uint32_t remaining) {
  (void)readPosition, (void)count, (void)remaining;
}
