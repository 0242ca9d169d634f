// The audio trace with empty hooks: linked into trace_hooks_empty in place
// of the real trace, so that the benchmark can tell what the hooks cost.
// Readers report nothing.
#include <cstring>

#include "diagnostics/audio_trace.h"

// Each signature has to match audio_trace.h exactly: a different parameter list would define an
// overload and leave the declared hook unresolved at link time.
void audio_trace_set_producer(int) {}
void audio_trace_on_sample(int16_t, int16_t, int, uint32_t) {}
void audio_trace_on_reg_write(uint8_t, uint8_t) {}
void audio_trace_on_consume(uint32_t, uint32_t, uint32_t) {}
void audio_trace_on_fast_forward_discard(uint32_t, uint32_t) {}
void audio_trace_on_output_underflow(uint32_t, uint32_t) {}
void audio_trace_on_output_priming(uint32_t) {}
// Still normalises the flag, so 5 comes back as 1 and 0 as 0.
int audio_trace_on_pace(int flag, uint32_t) { return flag != 0; }
void audio_trace_on_guest_sync(int, uint64_t) {}
void audio_trace_set_beam_probe(AudioTraceBeamProbe *) {}
void audio_trace_on_cpu_port_write(int, uint8_t) {}
void audio_trace_on_cpu_port_apply(int, uint8_t) {}
void audio_trace_on_spc_port_read(int, uint8_t) {}
void audio_trace_on_spc_port_write(int, uint8_t) {}
void audio_trace_on_cpu_port_read(int, uint8_t) {}
double audio_trace_on_shadow_div(double, double) { return 0; }
double audio_trace_on_faithful_div(double) { return 0; }
double audio_trace_on_echo_div(double) { return 0; }
// Hands the fifth argument back unchanged and ignores the rest.
int32_t audio_trace_on_brr_compare(uint16_t, uint8_t, uint8_t, int32_t, int32_t actual, int32_t, int32_t) {
  return actual;
}
// The array needs room for kAudioTraceStats entries, as all of them are cleared; null is skipped.
void audio_trace_get_stats(uint64_t *stats) {
  if (stats) memset(stats, 0, sizeof(uint64_t) * kAudioTraceStats);
}
// Zero samples copied: the PCM buffer is left untouched, so callers must go by the returned count.
uint32_t audio_trace_copy_pcm(uint64_t, uint32_t, int16_t *, uint64_t *oldest, uint64_t *total) {
  if (oldest) *oldest = 0;
  if (total) *total = 0;
  return 0;
}
int audio_trace_copy_events(uint64_t, int, AudioTraceEvent *, uint64_t *oldest) {
  if (oldest) *oldest = 0;
  return 0;
}
int audio_trace_copy_port_events(uint64_t, int, AudioTracePortEvent *, uint64_t *oldest, uint64_t *total) {
  if (oldest) *oldest = 0;
  if (total) *total = 0;
  return 0;
}
int audio_trace_copy_snaps(uint64_t, int, AudioTraceSnap *, uint64_t *oldest) {
  if (oldest) *oldest = 0;
  return 0;
}
// Reports failure with -1, not an empty success, and leaves both outputs unwritten.
int audio_trace_dump_wav(const char *, int64_t, uint32_t, uint64_t *, uint64_t *) { return -1; }
void audio_trace_sample_clocks(uint64_t *produced, uint64_t *consumed) {
  if (produced) *produced = 0;
  if (consumed) *consumed = 0;
}
// A fixed non-zero figure even with nothing traced, so dividing by it stays defined.
uint32_t audio_trace_consume_quantum() { return 534; }
// Both wall clocks stand still, so the difference between two readings is 0.
uint64_t audio_trace_wall_ms() { return 0; }
uint64_t audio_trace_wall_ns() { return 0; }
