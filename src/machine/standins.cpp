// Bodies of the neighbouring subsystems' stand-ins (see standins.h).
#include "machine/standins.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <new>

#include "machine/audio_sync.h"
#include "machine/rtl.h"
#include "machine/saveload.h"

// ---------------------------------------------------------------------------
// Game layer
// ---------------------------------------------------------------------------
void debug_on_wram_write_byte(uint32_t, uint8_t, uint8_t) {}
void debug_on_wram_write_word(uint32_t, uint16_t, uint16_t) {}
void debug_on_block_enter(uint32_t) {}

// ---------------------------------------------------------------------------
// Mod runtime
// ---------------------------------------------------------------------------
void snes_mod_audio_mix(int16_t *, int, int, int) {}
void snes_mod_audio_stop_all() {}

// ---------------------------------------------------------------------------
// In-game features: no run-ahead; the overlay font comes with the menu
// ---------------------------------------------------------------------------
bool snes_runahead_active() { return false; }

// ---------------------------------------------------------------------------
// Diagnostics and capture
// ---------------------------------------------------------------------------
void audio_trace_set_producer(int) {}
void audio_trace_on_cpu_port_read(int, uint8_t) {}
void audio_trace_on_cpu_port_write(int, uint8_t) {}
void audio_trace_on_guest_sync(int, uint64_t) {}
AudioTraceCounts g_standin_audio_trace;

static int16_t s_trace_pcm[2 * kAudioTraceWindow];
static uint64_t s_trace_produced;

void audio_trace_keep_sample(int16_t left, int16_t right) {
  uint32_t at = uint32_t(s_trace_produced & (kAudioTraceWindow - 1));
  s_trace_pcm[2 * at] = left;
  s_trace_pcm[2 * at + 1] = right;
  s_trace_produced++;
}

void audio_trace_get_stats(uint64_t *stats) {
  if (!stats) return;
  RtlApuLock();
  for (uint32_t i = 0; i < kAudioTraceStats; i++) stats[i] = 0;
  stats[0] = s_trace_produced;
  RtlApuUnlock();
}

uint32_t audio_trace_copy_pcm(uint64_t first, uint32_t count, int16_t *out, uint64_t *oldest, uint64_t *total) {
  RtlApuLock();
  uint64_t produced = s_trace_produced;
  uint64_t low = produced > kAudioTraceWindow ? produced - kAudioTraceWindow : 0;
  uint32_t n = 0;
  if (out && first >= low && first <= produced) {
    uint64_t left = produced - first;
    n = left < count ? uint32_t(left) : count;
    for (uint32_t i = 0; i < n; i++) {
      uint32_t at = uint32_t((first + i) & (kAudioTraceWindow - 1));
      out[2 * i] = s_trace_pcm[2 * at];
      out[2 * i + 1] = s_trace_pcm[2 * at + 1];
    }
  }
  if (oldest) *oldest = low;
  if (total) *total = produced;
  RtlApuUnlock();
  return n;
}
void audio_trace_on_output_underflow(uint32_t, uint32_t missing) {
  g_standin_audio_trace.underflows++;
  g_standin_audio_trace.missingFrames += missing;
}
void audio_trace_on_output_priming(uint32_t) { g_standin_audio_trace.primingCalls++; }
void audio_trace_on_fast_forward_discard(uint32_t, uint32_t) { g_standin_audio_trace.fastForwardDiscards++; }
void audio_trace_on_pace(int consumerPaced, uint64_t) {
  if (consumerPaced) g_standin_audio_trace.pacedAccumulations++;
}
void ppudma_record_dma(int, uint8_t, uint8_t) {}
void ppudma_frame_snapshot(uint32_t) {}
void ppudma_note_interrupt() {}
void audio_trace_set_beam_probe(AudioTraceBeamProbe *) {}
uint32_t SnesReplaySessionRomLoaded(const uint8_t *, size_t) { return 0; }
void SnesReplaySessionStateLoaded() {}
void host_report_breadcrumb(const char *format, ...) {
  char line[192];
  va_list args;
  va_start(args, format);
  vsnprintf(line, sizeof line, format, args);
  va_end(args);
  time_t now = time(nullptr);
  struct tm local;
  char stamp[16] = "";
  if (localtime_r(&now, &local)) strftime(stamp, sizeof stamp, "%H:%M:%S", &local);
  fprintf(stderr, "[%s] %s\n", stamp, line);
}

// ---------------------------------------------------------------------------
// S-DSP output capture: off
// ---------------------------------------------------------------------------
