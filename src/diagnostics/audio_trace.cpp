// The audio trace.  Sections: state, recording helpers, hooks, readers,
// the WAV dump and the clocks.
//
// Every hook is a few stores into fixed arrays: the DSP calls the sample
// hook 32,040 times a second and the ports are polled in tight loops, so
// nothing here allocates, locks or calls the system except the tick-count
// read per sample.
#include "diagnostics/audio_trace.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "machine/audio_lock.h"
#include "machine/rtl.h"
#include "platform/fs.h"
#include "util/atomic_file.h"
#include "util/log_file.h"

namespace {

// Records what the emulated sound hardware and its consumer do, in counters and fixed rings that
// overwrite their oldest entries. Hooks write the sample, register, consume and port activity;
// about once a second the sample hook also stores a snapshot and, if asked, prints it. Counts keep
// growing while a mask picks the ring slot, so an absolute index names an entry until it is
// overwritten. The copying readers and the WAV dump take the APU lock and report the oldest index
// still held, so a caller can tell what it missed.
struct PortState {
  uint8_t cpu_wr_pending;  // an applied non-zero value the SPC700 has not read
  uint8_t cpu_rd_fresh;    // the SPC700 wrote the port since the CPU's last recorded read
  uint8_t spc_rd_fresh;    // a CPU write was applied since the SPC700's last recorded read
  // Values of the last recorded reads. A read that repeats one of them with no write in between is
  // taken for polling and left out of the ring.
  uint8_t cpu_rd_last, spc_rd_last;
  uint8_t last;  // last value the SPC700 wrote
};

uint64_t s_stats[kAudioTraceStats];
// Left and right alternate. The rings are indexed with size - 1 as a mask, so their sizes must be
// powers of two.
int16_t s_pcm[2 * kAudioTraceWindow];
AudioTraceEvent s_events[kAudioTraceEvents];
AudioTracePortEvent s_port_ring[kAudioTracePortEvents];
// Entries ever recorded, not entries held; the other rings keep this count in s_stats.
uint64_t s_port_count;
AudioTraceSnap s_snaps[kAudioTraceSnaps];
int32_t s_producer;
// Index of the event that counts the current run of dropped samples; all ones means no run is
// open.
uint64_t s_open_drop_event = ~uint64_t(0);
uint32_t s_max_consume_chunk;
AudioTraceBeamProbe *s_beam_probe;
PortState s_ports[4];
uint32_t s_occupancy, s_hiwater;
// -1 until the environment was read, then 0 for off or 1 for on.
int32_t s_stats_mode = -1;
FILE *s_stats_out;
bool s_stats_header_written;
uint64_t s_last_snap_ms;
bool s_snap_taken;

uint64_t clock_ns(clockid_t clock) {
  timespec ts;
  clock_gettime(clock, &ts);
  return uint64_t(ts.tv_sec) * 1000000000u + uint64_t(ts.tv_nsec);
}

void store_occupancy(uint32_t occupancy) {
  s_occupancy = occupancy;
  // Both values share one slot: a fill of 200 with a high-water mark of 1000 is stored as 200 <<
  // 32 | 1000.
  s_stats[kAtOccupancy] = uint64_t(s_hiwater) | uint64_t(s_occupancy) << 32;
}

double slot_double(uint32_t slot) {
  // The slot holds the bits of a double, not a converted integer; memcpy moves them without
  // breaking the aliasing rules. A zeroed slot reads as 0.0.
  double d;
  memcpy(&d, &s_stats[slot], sizeof d);
  return d;
}

void set_slot_double(uint32_t slot, double d) { memcpy(&s_stats[slot], &d, sizeof d); }

// Count, sum of squares and largest magnitude kept in three slots.
double accumulate(uint32_t slot, double sum_add, double magnitude) {
  s_stats[slot]++;
  double sum = slot_double(slot + 1) + sum_add;
  set_slot_double(slot + 1, sum);
  if (magnitude > slot_double(slot + 2)) set_slot_double(slot + 2, magnitude);
  return sum;
}

// Returns the absolute index, with which the sample hook finds its drop event again. The sample
// field is the number of samples produced so far, which is also the index of the next one.
uint64_t record_event(uint8_t kind, uint8_t reg, uint8_t value, uint32_t arg) {
  uint64_t index = s_stats[kAtEventCount]++;
  AudioTraceEvent &e = s_events[index & (kAudioTraceEvents - 1)];
  e.sample = s_stats[kAtProduced];
  e.arg = arg;
  e.kind = kind;
  e.reg = reg;
  e.value = value;
  e.producer = uint8_t(s_producer);
  return index;
}

// Each port event goes into two rings: its own, with the beam position, and the general one, which
// keeps its order among the other events. Without a probe the position stays 0.
void record_port(uint8_t kind, int port, uint8_t value) {
  AudioTracePortEvent &p = s_port_ring[s_port_count & (kAudioTracePortEvents - 1)];
  s_port_count++;
  int16_t line = 0;
  uint16_t h = 0;
  if (s_beam_probe) s_beam_probe(&line, &h, s_stats[kAtProduced]);
  p.sample = s_stats[kAtProduced];
  p.frame = snes_frame_counter;
  p.scanline = uint16_t(line);
  p.hclock = h;
  p.kind = kind;
  p.port = uint8_t(port);
  p.value = value;
  record_event(kind, uint8_t(port), value, snes_frame_counter);
}

void close_drop_run() { s_open_drop_event = ~uint64_t(0); }

// One unsigned comparison for both signs: -256 to 256 map to 0 to 512 and count as silent, while
// 257 gives 513 and -257 wraps to 65535.
bool audible(int16_t v) { return uint16_t(uint16_t(v) + 256) > 512; }

// The statistics switch is read at the first snapshot, not at start-up, so
// a process that never makes sound never opens the file.
void open_stats_output() {
  const char *v = getenv("DIDEDIRORO_AUDIO_STATS");
  // Set before anything can fail, so an unset, empty or "0" value, or a file that did not open,
  // leaves printing off and is not tried again.
  s_stats_mode = 0;
  if (!v || !*v || strcmp(v, "0") == 0) return;
  if (strcmp(v, "1") == 0) {
    s_stats_out = stderr;
  } else {
    s_stats_out = log_file_open("audio_stats", v, 1);
    if (!s_stats_out) return;  // told, and the run fails
  }
  s_stats_mode = 1;
}

// The ring entry is stored even when printing is off, so the snapshot reader works without the
// environment variable.
void take_snapshot(uint64_t now_ms) {
  AudioTraceSnap &s = s_snaps[s_stats[kAtSnapCount] & (kAudioTraceSnaps - 1)];
  s_stats[kAtSnapCount]++;
  // Dropped comes before consumed here, the reverse of the printed columns.
  s = {now_ms, s_stats[kAtProduced], s_stats[kAtDropped], s_stats[kAtConsumed], s_occupancy};
  if (s_stats_mode < 0) open_stats_output();
  if (s_stats_mode != 1) return;
  if (!s_stats_header_written) {
    fputs("# ms produced consumed dropped dropped_audible drop_runs underflows consume_calls occupancy hiwater "
          "prod_cpu prod_audio missing_frames priming\n",
          s_stats_out);
    s_stats_header_written = true;
  }
  typedef unsigned long long ull;
  fprintf(s_stats_out, "%llu %llu %llu %llu %llu %llu %llu %llu %u %u %llu %llu %llu %llu\n", ull(now_ms),
          ull(s_stats[kAtProduced]), ull(s_stats[kAtConsumed]), ull(s_stats[kAtDropped]),
          ull(s_stats[kAtDroppedAudible]), ull(s_stats[kAtDropRuns]), ull(s_stats[kAtUnderflows]),
          ull(s_stats[kAtConsumeCalls]), s_occupancy, s_hiwater, ull(s_stats[kAtProducedCatchUp]),
          ull(s_stats[kAtProducedAudio]), ull(s_stats[kAtMissingFrames]), ull(s_stats[kAtPriming]));
  // Hands each line on at once, so a run that ends abruptly keeps the lines already printed.
  fflush(s_stats_out);
}

// With 100 entries recorded in a ring of 64, the oldest one still held is 36.
uint64_t oldest_of(uint64_t count, uint64_t size) { return count > size ? count - size : 0; }

}  // namespace

// ---------------------------------------------------------------------------
// Hooks
// ---------------------------------------------------------------------------

void audio_trace_set_producer(int producer) { s_producer = producer; }

static uint64_t (*s_snapshot_clock)();

void audio_trace_set_snapshot_clock_for_test(uint64_t (*now_ms)()) { s_snapshot_clock = now_ms; }

// Dropped samples are stored and counted as produced too, so the PCM window shows what was
// generated, not what reached the output.
void audio_trace_on_sample(int16_t left, int16_t right, int dropped, uint32_t occupancy) {
  uint64_t index = s_stats[kAtProduced];
  uint32_t at = uint32_t(index & (kAudioTraceWindow - 1));
  s_pcm[2 * at] = left;
  s_pcm[2 * at + 1] = right;
  if (dropped) {
    // Port events do not close a run, so enough of them can push its event out of the ring. The
    // slot then belongs to another event, and a new run must be started instead of raising that
    // event's arg.
    bool open = s_open_drop_event != ~uint64_t(0) && s_stats[kAtEventCount] - s_open_drop_event <= kAudioTraceEvents;
    if (!open) {
      s_open_drop_event = record_event(2, 0, 0, 1);
      s_stats[kAtDropRuns]++;
    } else {
      // The arg is the run's length: three drops in a row make one event with arg 3.
      s_events[s_open_drop_event & (kAudioTraceEvents - 1)].arg++;
    }
    s_stats[kAtDropped]++;
    if (audible(left) || audible(right)) s_stats[kAtDroppedAudible]++;
  } else {
    close_drop_run();
  }
  // Raised after the drop event is recorded, so that event carries the index of this very sample.
  s_stats[kAtProduced]++;
  if (s_producer == 1) s_stats[kAtProducedCatchUp]++;
  else if (s_producer == 2) s_stats[kAtProducedAudio]++;
  // The high-water mark grows only here; the other hooks store the fill without raising it.
  if (occupancy > s_hiwater) s_hiwater = occupancy;
  store_occupancy(occupancy);
  uint64_t now = s_snapshot_clock ? s_snapshot_clock() : audio_trace_wall_ms();
  // The first sample takes a snapshot at once. Later ones are measured from the previous snapshot,
  // so the spacing is at least 1000 ms and may drift.
  if (!s_snap_taken || now - s_last_snap_ms >= 1000) {
    s_snap_taken = true;
    s_last_snap_ms = now;
    take_snapshot(now);
  }
}

void audio_trace_on_reg_write(uint8_t reg, uint8_t value) {
  s_stats[kAtRegWrites]++;
  record_event(1, reg, value, 0);
  // $4C is the DSP's key-on register. A write counts once however many voice bits it sets, and a
  // write of 0 starts no voice.
  if (reg == 0x4C && value != 0) s_stats[kAtKeyOns]++;
  close_drop_run();
}

void audio_trace_on_consume(uint32_t, uint32_t count, uint32_t occupancy_after) {
  s_stats[kAtConsumeCalls]++;
  s_stats[kAtConsumed] += count;
  record_event(3, 0, 0, occupancy_after);
  store_occupancy(occupancy_after);
  // Remembered for audio_trace_consume_quantum, which never reports less than this.
  if (count > s_max_consume_chunk) s_max_consume_chunk = count;
  close_drop_run();
}

// Discarded samples are kept apart from consumed ones, and the drop run stays open.
void audio_trace_on_fast_forward_discard(uint32_t count, uint32_t occupancy) {
  s_stats[kAtFastForward] += count;
  store_occupancy(occupancy);
}

void audio_trace_on_output_underflow(uint32_t occupancy, uint32_t missing) {
  s_stats[kAtUnderflows]++;
  s_stats[kAtMissingFrames] += missing;
  store_occupancy(occupancy);
}

void audio_trace_on_output_priming(uint32_t occupancy) {
  s_stats[kAtPriming]++;
  store_occupancy(occupancy);
}

// Passes the flag through as 0 or 1, so the call can sit inside a condition. The flag slot keeps
// the latest value, while the amounts add up.
int audio_trace_on_pace(int flag, uint32_t amount) {
  s_stats[kAtPaceSum] += amount;
  s_stats[kAtPaceCalls]++;
  s_stats[kAtPaceFlag] = flag != 0;
  return flag != 0;
}

void audio_trace_on_guest_sync(int frame_boundary, uint64_t cycles) {
  s_stats[frame_boundary ? kAtSyncFrame : kAtSyncAccess] += cycles;
}

void audio_trace_set_beam_probe(AudioTraceBeamProbe *probe) { s_beam_probe = probe; }

// Records only the moment of the write. The port state changes when the value is applied, in the
// hook below.
void audio_trace_on_cpu_port_write(int port, uint8_t value) {
  port &= 3;
  s_stats[kAtCpuPortWrites]++;
  record_port(4, port, value);
}

void audio_trace_on_cpu_port_apply(int port, uint8_t value) {
  port &= 3;
  PortState &p = s_ports[port];
  // The earlier value was replaced before the SPC700 read it. Applying 5 and then 6 with no read
  // between counts one for this port; 0 and then 6 counts none, since 0 never becomes pending.
  if (p.cpu_wr_pending) s_stats[kAtOverwrittenPending + port]++;
  p.cpu_wr_pending = value != 0;
  p.spc_rd_fresh = 1;
  record_port(8, port, value);
}

void audio_trace_on_spc_port_read(int port, uint8_t value) {
  port &= 3;
  PortState &p = s_ports[port];
  s_stats[kAtSpcPortReads]++;
  // Cleared before the polling test, because even a read that is not recorded has taken the value.
  p.cpu_wr_pending = 0;
  if (!p.spc_rd_fresh && value == p.spc_rd_last) return;
  s_stats[kAtSpcPortReadsRecorded]++;
  p.spc_rd_last = value;
  p.spc_rd_fresh = 0;
  record_port(5, port, value);
}

void audio_trace_on_spc_port_write(int port, uint8_t value) {
  port &= 3;
  PortState &p = s_ports[port];
  s_stats[kAtSpcPortWrites]++;
  // Set even for an unchanged value, so the CPU's next read is recorded although this write may
  // not be.
  p.cpu_rd_fresh = 1;
  // The state starts at zero, so a first write of 0 leaves no event.
  if (value == p.last) return;
  p.last = value;
  record_port(6, port, value);
}

void audio_trace_on_cpu_port_read(int port, uint8_t value) {
  port &= 3;
  PortState &p = s_ports[port];
  // Unlike the SPC700's reads, skipped CPU reads are not counted anywhere.
  if (!p.cpu_rd_fresh && value == p.cpu_rd_last) return;
  s_stats[kAtCpuPortReadsRecorded]++;
  p.cpu_rd_last = value;
  p.cpu_rd_fresh = 0;
  record_port(7, port, value);
}

// Adds the mean of the two squares and offers the larger magnitude: 3 and 4 add 12.5 and offer 4.
// The result is the running sum, not this call's share.
double audio_trace_on_shadow_div(double a, double b) {
  return accumulate(kAtShadowDiv, (a * a + b * b) / 2, std::fmax(std::fabs(a), std::fabs(b)));
}

double audio_trace_on_faithful_div(double x) { return accumulate(kAtFaithfulDiv, x * x, std::fabs(x)); }

double audio_trace_on_echo_div(double x) { return accumulate(kAtEchoDiv, x * x, std::fabs(x)); }

int32_t audio_trace_on_brr_compare(uint16_t a1, uint8_t a2, uint8_t a3, int32_t expected, int32_t actual, int32_t a6,
                                   int32_t a7) {
  // Widened before subtracting, so distant 32-bit values cannot overflow.
  double d = (double(expected) - double(actual)) / 32768.0;
  accumulate(kAtBrrCompare, d * d, std::fabs(d));
  // The first four bytes of the slot are a flag; once it is set, later mismatches still reach the
  // sums but leave the stored arguments alone.
  int32_t seen;
  memcpy(&seen, &s_stats[kAtBrrFirstMismatch], sizeof seen);
  if (expected != actual && !seen) {
    // Slot 40: flag, then the 16-bit and the two 8-bit arguments; slots 41
    // and 42: the four 32-bit ones.
    uint8_t *p = reinterpret_cast<uint8_t *>(&s_stats[kAtBrrFirstMismatch]);
    int32_t flag = 1;
    memcpy(p, &flag, 4);
    memcpy(p + 4, &a1, 2);
    p[6] = a2;
    p[7] = a3;
    const int32_t rest[4] = {expected, actual, a6, a7};
    memcpy(p + 8, rest, sizeof rest);
  }
  // Hands the value back unchanged, so the comparison does not affect the caller's result.
  return actual;
}

// ---------------------------------------------------------------------------
// Readers
// ---------------------------------------------------------------------------

void audio_trace_get_stats(uint64_t *stats) {
  if (!stats) return;
  RtlApuLock();
  memcpy(stats, s_stats, sizeof s_stats);
  RtlApuUnlock();
}

// Copies up to count stereo frames, so out needs room for twice as many values. A start outside
// the held range copies nothing, yet oldest and total are still filled in so the caller can pick a
// new start.
uint32_t audio_trace_copy_pcm(uint64_t first, uint32_t count, int16_t *out, uint64_t *oldest, uint64_t *total) {
  RtlApuLock();
  uint64_t produced = s_stats[kAtProduced];
  uint64_t low = oldest_of(produced, kAudioTraceWindow);
  uint32_t n = 0;
  if (out && first >= low && first <= produced) {
    uint64_t left = produced - first;
    n = left < count ? uint32_t(left) : count;
    for (uint32_t i = 0; i < n; i++) {
      uint32_t at = uint32_t((first + i) & (kAudioTraceWindow - 1));
      out[2 * i] = s_pcm[2 * at];
      out[2 * i + 1] = s_pcm[2 * at + 1];
    }
  }
  if (oldest) *oldest = low;
  if (total) *total = produced;
  RtlApuUnlock();
  return n;
}

namespace {

// Copies retained ring entries [max(first, oldest), count) oldest first.
template <typename T>
int copy_ring(const T *ring, uint64_t size, uint64_t count, uint64_t first, int max, T *out, uint64_t *oldest) {
  // The caller must hold the APU lock. A first index that is already overwritten moves up to the
  // oldest entry: with 36 held as the oldest, asking from 10 starts at 36.
  uint64_t low = oldest_of(count, size);
  if (oldest) *oldest = low;
  if (!out || max <= 0) return 0;
  uint64_t from = first > low ? first : low;
  int n = 0;
  for (uint64_t i = from; i < count && n < max; i++) out[n++] = ring[i & (size - 1)];
  return n;
}

}  // namespace

int audio_trace_copy_events(uint64_t first, int max, AudioTraceEvent *out, uint64_t *oldest) {
  RtlApuLock();
  int n = copy_ring(s_events, kAudioTraceEvents, s_stats[kAtEventCount], first, max, out, oldest);
  RtlApuUnlock();
  return n;
}

int audio_trace_copy_port_events(uint64_t first, int max, AudioTracePortEvent *out, uint64_t *oldest,
                                 uint64_t *total) {
  RtlApuLock();
  int n = copy_ring(s_port_ring, kAudioTracePortEvents, s_port_count, first, max, out, oldest);
  if (total) *total = s_port_count;
  RtlApuUnlock();
  return n;
}

int audio_trace_copy_snaps(uint64_t first, int max, AudioTraceSnap *out, uint64_t *oldest) {
  RtlApuLock();
  int n = copy_ring(s_snaps, kAudioTraceSnaps, s_stats[kAtSnapCount], first, max, out, oldest);
  RtlApuUnlock();
  return n;
}

// ---------------------------------------------------------------------------
// WAV dump
// ---------------------------------------------------------------------------

namespace {

// Writes the lowest byte first: 32040 is $7D28 and gives 28 7D 00 00.
void put_le(uint8_t *p, uint32_t v, int bytes) {
  for (int i = 0; i < bytes; i++) p[i] = uint8_t(v >> (8 * i));
}

}  // namespace

// Returns 0 on success and -1 on failure, with both outputs left at 0. A max_frames of 0 asks for
// the whole window, a negative first for the oldest sample.
int audio_trace_dump_wav(const char *path, int64_t first, uint32_t max_frames, uint64_t *out_first,
                         uint64_t *out_count) {
  if (out_first) *out_first = 0;
  if (out_count) *out_count = 0;
  if (!path || !*path) return -1;
  uint32_t cap = max_frames == 0 || max_frames > kAudioTraceWindow ? kAudioTraceWindow : max_frames;
  // Allocated before the lock is taken, and the file is written after it is released, so the lock
  // covers only the copying. A stereo frame takes 4 bytes.
  int16_t *frames = static_cast<int16_t *>(malloc(size_t(cap) * 4));
  if (!frames) {
    fprintf(stderr, "audio_trace_dump_wav: out of memory for %llu samples\n", static_cast<unsigned long long>(cap));
    return -1;
  }
  RtlApuLock();
  uint64_t total = s_stats[kAtProduced];
  uint64_t oldest = oldest_of(total, kAudioTraceWindow);
  uint64_t from = first >= 0 && uint64_t(first) > oldest ? uint64_t(first) : oldest;
  // A start beyond the end gives a valid file with no samples, not an error.
  if (from > total) from = total;
  uint32_t n = total - from < cap ? uint32_t(total - from) : cap;
  for (uint32_t i = 0; i < n; i++) {
    uint32_t at = uint32_t((from + i) & (kAudioTraceWindow - 1));
    frames[2 * i] = s_pcm[2 * at];
    frames[2 * i + 1] = s_pcm[2 * at + 1];
  }
  RtlApuUnlock();

  // Whole or absent: the WAV takes its name only once every byte is
  // written, a device (/dev/null) takes it as it is, and a link or a pipe
  // at the name is refused.
  const uint32_t data_bytes = n * 4;
  AtomicFile *f = ovrane_atomic_file_begin_unsynced(path, 44 + uint64_t(data_bytes));
  if (!f) {
    fprintf(stderr, "audio_trace_dump_wav: cannot open %s: %s\n", path, platform_fs_output_reason(errno));
    free(frames);
    return -1;
  }
  uint8_t h[44];
  memcpy(h, "RIFF", 4);
  // The RIFF size leaves out its own first 8 bytes: 44 - 8 = 36 plus the data.
  put_le(h + 4, 36 + data_bytes, 4);
  memcpy(h + 8, "WAVEfmt ", 8);
  put_le(h + 16, 16, 4);
  put_le(h + 20, 1, 2);       // PCM
  put_le(h + 22, 2, 2);       // channels
  put_le(h + 24, 32040, 4);   // samples per second
  put_le(h + 28, 128160, 4);  // bytes per second
  put_le(h + 32, 4, 2);       // block alignment
  put_le(h + 34, 16, 2);      // bits per sample
  memcpy(h + 36, "data", 4);
  put_le(h + 40, data_bytes, 4);
  bool ok = ovrane_atomic_file_write(f, h, sizeof h) && ovrane_atomic_file_write(f, frames, size_t(data_bytes));
  // Commits only if both writes succeeded; otherwise the unfinished file is aborted and the dump
  // fails.
  ok = ok ? ovrane_atomic_file_commit(f) != 0 : (ovrane_atomic_file_abort(f), false);
  // Saved before the calls below, which may change errno.
  const int err = errno;
  free(frames);
  if (!ok) {
    fprintf(stderr, "audio_trace_dump_wav: write failed for %s: %s\n", path, strerror(err));
    return -1;
  }
  if (out_first) *out_first = from;
  if (out_count) *out_count = n;
  return 0;
}

// ---------------------------------------------------------------------------
// Clocks
// ---------------------------------------------------------------------------

void audio_trace_sample_clocks(uint64_t *produced, uint64_t *consumed) {
  if (produced) *produced = s_stats[kAtProduced];
  if (consumed) *consumed = s_stats[kAtConsumed];
}

// The largest single consume so far, with a floor of 534: after one of 1024 the result stays 1024
// even if later ones are smaller.
uint32_t audio_trace_consume_quantum() { return s_max_consume_chunk > 534 ? s_max_consume_chunk : 534; }

// The tick count is read for every sample: the coarse clock is a memory
// read where the precise one may be a system call, and a few milliseconds
// of resolution are plenty for a once-a-second snapshot.
uint64_t audio_trace_wall_ms() { return clock_ns(CLOCK_MONOTONIC_COARSE) / 1000000u; }

// Uses the precise clock, unlike the millisecond one, so short spans can be measured.
uint64_t audio_trace_wall_ns() { return clock_ns(CLOCK_MONOTONIC); }
