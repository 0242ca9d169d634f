// The audio trace: an always-on flight recorder of the sound path.  The
// audio unit, the runtime's audio synchronisation and the host's device
// callback call its hooks; readers copy out counters, output samples,
// events, port events and once-a-second snapshots.  Nothing here changes
// the sound.
//
// Hooks run with the audio lock held (RtlApuLock) and take no lock
// themselves; readers take the lock, so a copy is consistent with the
// counters.
#pragma once

#include <cstdint>

// kAudioTraceStats (the counters, see the slot list below), kAudioTraceWindow
// (stereo output frames kept) and the beam probe's type are the core's: it
// calls the hooks below through the table there.
#include "apu/audio_trace_hooks.h"

enum : uint32_t {
  kAudioTraceEvents = 16384,     // audio events kept
  kAudioTracePortEvents = 65536, // port events kept
  kAudioTraceSnaps = 512,        // one-second snapshots kept
};

// Counter slots (64 bits each; unsigned counts unless said otherwise).
enum AudioTraceSlot : uint32_t {
  kAtProduced = 0,        // every DSP output frame, dropped or not (= next sample index)
  kAtProducedCatchUp = 1, // ... while the producer is 1
  kAtProducedAudio = 2,   // ... while the producer is 2
  kAtDropped = 3,
  kAtDropRuns = 4,
  kAtDroppedAudible = 5,
  kAtConsumed = 6,
  kAtFastForward = 7,
  kAtUnderflows = 8,
  kAtPriming = 9,
  kAtMissingFrames = 10,
  kAtConsumeCalls = 11,
  kAtRegWrites = 12,
  kAtKeyOns = 13,
  kAtOccupancy = 14,      // low 32 bits high-water mark, high 32 bits last occupancy
  kAtEventCount = 15,
  kAtSnapCount = 16,
  kAtPaceSum = 17,
  kAtPaceCalls = 18,
  kAtPaceFlag = 19,       // low 32 bits
  kAtSyncFrame = 20,      // audio-CPU cycles run by frame-boundary syncs
  kAtSyncAccess = 21,     // ... by port-access syncs
  kAtCpuPortWrites = 22,
  kAtSpcPortReads = 23,
  kAtSpcPortReadsRecorded = 24,
  kAtSpcPortWrites = 25,
  kAtCpuPortReadsRecorded = 26,
  kAtOverwrittenPending = 27,  // 27-30: per port, a non-zero value overwritten before the SPC700 read it
  kAtShadowDiv = 31,           // 31 count, 32 sum (double), 33 max |x| (double)
  kAtFaithfulDiv = 34,         // 34-36 likewise
  kAtBrrCompare = 37,          // 37 count, 38 sum of squared scaled differences, 39 max (doubles)
  kAtBrrFirstMismatch = 40,    // 40-42: flag (int32), then the seven arguments
  kAtEchoDiv = 43,             // 43-45 likewise
};

// One audio event.  Kinds: 1 DSP register write, 2 drop run (arg = frames
// dropped so far), 3 consume (arg = occupancy after), 4 CPU port write,
// 5 SPC700 port read, 6 SPC700 port write, 7 CPU port read, 8 CPU port
// write applied (4-8: arg = frame number).
struct AudioTraceEvent {
  uint64_t sample;
  uint32_t arg;
  uint8_t kind;
  uint8_t reg;  // DSP register or port
  uint8_t value;
  uint8_t producer;
};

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

struct AudioTraceSnap {
  uint64_t wall_ms, produced, dropped, consumed;
  uint32_t occupancy;
};

// The 46 counters as one record (the audio health report's input).
struct AudioTraceStats {
  uint64_t counters[kAudioTraceStats];
};

// --- Hooks (audio lock held by the caller) ---------------------------------
// 0 none, 1 the runtime's catch-up runs, 2 the audio side.
void audio_trace_set_producer(int producer);
// One DSP output frame; dropped when the DSP's output ring was full.
void audio_trace_on_sample(int16_t left, int16_t right, int dropped, uint32_t occupancy);
void audio_trace_on_reg_write(uint8_t reg, uint8_t value);
void audio_trace_on_consume(uint32_t read_position, uint32_t count, uint32_t occupancy_after);
void audio_trace_on_fast_forward_discard(uint32_t count, uint32_t occupancy);
void audio_trace_on_output_underflow(uint32_t occupancy, uint32_t missing);
void audio_trace_on_output_priming(uint32_t occupancy);
// Returns flag != 0.
int audio_trace_on_pace(int flag, uint32_t amount);
void audio_trace_on_guest_sync(int frame_boundary, uint64_t cycles);
void audio_trace_set_beam_probe(AudioTraceBeamProbe *probe);
// Port numbers are taken modulo 4.
void audio_trace_on_cpu_port_write(int port, uint8_t value);
void audio_trace_on_cpu_port_apply(int port, uint8_t value);
void audio_trace_on_spc_port_read(int port, uint8_t value);
void audio_trace_on_spc_port_write(int port, uint8_t value);
void audio_trace_on_cpu_port_read(int port, uint8_t value);
// Accuracy probes of a shadow mixer; each returns the new sum of squares.
double audio_trace_on_shadow_div(double a, double b);
double audio_trace_on_faithful_div(double x);
double audio_trace_on_echo_div(double x);
// Compares two decoded BRR values (the 4th and 5th argument); returns the
// 5th.  The first mismatching call is kept whole in slots 40-42.
int32_t audio_trace_on_brr_compare(uint16_t a1, uint8_t a2, uint8_t a3, int32_t expected, int32_t actual, int32_t a6,
                                   int32_t a7);

// --- Readers (take the audio lock) -----------------------------------------
void audio_trace_get_stats(uint64_t *stats);
inline void audio_trace_get_stats(AudioTraceStats *stats) { audio_trace_get_stats(stats ? stats->counters : nullptr); }
// Copies min(total - first, count) frames when first lies in the retained
// window and out is not null; the count copied.  oldest and total are
// always set when given.
uint32_t audio_trace_copy_pcm(uint64_t first, uint32_t count, int16_t *out, uint64_t *oldest, uint64_t *total);
// Entries from max(first, oldest retained) on, at most max, oldest first;
// the count.
int audio_trace_copy_events(uint64_t first, int max, AudioTraceEvent *out, uint64_t *oldest);
int audio_trace_copy_port_events(uint64_t first, int max, AudioTracePortEvent *out, uint64_t *oldest,
                                 uint64_t *total);
int audio_trace_copy_snaps(uint64_t first, int max, AudioTraceSnap *out, uint64_t *oldest);
// Writes retained frames as a 32,040 Hz stereo WAV file: from `first`
// (negative: the oldest), at most max_frames (0: all retained).  0 on
// success, -1 on failure (a partly written file is removed).
int audio_trace_dump_wav(const char *path, int64_t first, uint32_t max_frames, uint64_t *out_first,
                         uint64_t *out_count);
void audio_trace_sample_clocks(uint64_t *produced, uint64_t *consumed);
// The largest single consumption seen, at least 534 frames.
uint32_t audio_trace_consume_quantum();
uint64_t audio_trace_wall_ms();
uint64_t audio_trace_wall_ns();
// Test hook: the milliseconds clock of the once-a-second snapshots (null
// restores the tick count).
void audio_trace_set_snapshot_clock_for_test(uint64_t (*now_ms)());
