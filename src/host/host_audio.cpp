/*
 * Feeds the sound device from the DSP's output ring and keeps the emulation from running far ahead
 * of it. SDL's callback copies from a block of one video frame, refilled from the ring or with
 * silence until enough is queued; the producing thread waits while the ring holds too much.
 * Opening builds the block and registers that wait, and closing undoes this in an order that stops
 * the callback before the block is freed. The block cursor, its end and the primed flag link the
 * callback, the refill and the timeline reset. The last function hands the trace counters and
 * driver names to the diagnostics report.
 */
#include "host/host_audio.h"

#include <SDL.h>

#include <atomic>
#include <cstdlib>
#include <cstring>

#include "host/config.h"
#include "host/host_local.h"
#include "platform/clock.h"
#include "machine/audio_lock.h"
#include "machine/audio_sync.h"
#include "machine/snes.h"
#include "machine/neighbours.h"
#include "host/host_neighbours.h"

uint32_t g_audio_device;
int g_audio_channels;
int g_frames_per_block;
// Owned here: allocated by HostAudioOpen and freed by HostAudioClose.
int16_t *g_audiobuffer;

namespace {

// The presenter's name for the report: "OpenGL" for the OpenGL output, the
// SDL render driver's otherwise, "unavailable" without either.
const char *renderer_name() {
  if (g_config.output_method == kOutputOpenGL) return "OpenGL";
  SDL_Renderer *r = g_window ? SDL_GetRenderer(g_window) : nullptr;
  SDL_RendererInfo info;
  if (r && SDL_GetRendererInfo(r, &info) == 0 && info.name) return info.name;
  return "unavailable";
}

// Block state, under the audio mutex: read cursor and end of the unread
// part (bytes), and whether the ring is being drained (1) or primed (0).
int s_block_cur, s_block_end;
uint8_t s_primed;
// Cleared by the first callback and not set again, so reopening the device does not repeat the
// breadcrumb.
std::atomic<bool> s_first_callback{true};
char s_device_name[128];

// The producer wait's stall state is the producing thread's own.
thread_local bool t_consumer_stalled;
thread_local uint32_t t_stalled_read;

double real_now() { return plat_clock_seconds(); }
void real_sleep_1ms() { SDL_Delay(1); }
double (*s_wait_now)() = real_now;
void (*s_wait_sleep)() = real_sleep_1ms;

// Null until both the machine and its APU exist; callers then count the ring as empty.
Dsp *machine_dsp() { return g_snes && g_snes->apu ? g_snes->apu->dsp : nullptr; }

// Refills the block from the ring, or with silence while priming.
void refill_block() {
  Dsp *dsp = machine_dsp();
  uint32_t queued = dsp ? dsp_available(dsp) : 0;
  size_t bytes = size_t(g_frames_per_block) * size_t(g_audio_channels) * 2;
  // Two thresholds keep the output from flickering between sound and silence. Playing starts at
  // 2136 queued frames, four blocks of 534, and then goes on below that level until the ring is
  // nearly empty.
  if (s_primed || queued > kHostAudioPrimeAbove) {
    s_primed = 1;
    RtlRenderAudio(g_audiobuffer, g_frames_per_block, g_audio_channels);
    // Measured again because the render has just consumed from the ring. At 3 frames or fewer the
    // next refill goes back to silence until 2136 are queued.
    if ((dsp ? dsp_available(dsp) : 0) <= kHostAudioDrainedAt) s_primed = 0;
  } else {
    memset(g_audiobuffer, 0, bytes);
    audio_trace_on_output_underflow(queued, uint32_t(g_frames_per_block));
  }
  s_block_cur = 0;
  s_block_end = int(bytes);
}

}  // namespace

// Adding 16020, half the divisor, rounds to nearest. For 44100: 44100 x 534 + 16020 = 23565420,
// and divided by 32040 that gives 735.
int HostAudioFramesPerBlock(int rate) { return (rate * 534 + 16020) / 32040; }

void AudioStreamCallback(void *, uint8_t *stream, int len) {
  if (len <= 0) return;
  if (s_first_callback.exchange(false)) host_report_breadcrumb("first audio callback (len=%d)", len);
  RtlAudioMutexLock();
  int volume = g_sdl_audio_mixer_volume;
  int done = 0;
  // SDL's length need not match the block. With 2940-byte blocks (735 stereo frames) a request for
  // 4096 takes one whole block and 1156 bytes of the next; the cursor keeps the other 1784 for the
  // following callback.
  while (done < len) {
    if (s_block_cur >= s_block_end) refill_block();
    int n = s_block_end - s_block_cur;
    if (n > len - done) n = len - done;
    const uint8_t *src = reinterpret_cast<const uint8_t *>(g_audiobuffer) + s_block_cur;
    if (volume >= SDL_MIX_MAXVOLUME) {
      memcpy(stream + done, src, size_t(n));
    } else {
      // SDL_MixAudioFormat adds to what the destination holds, so it must be silent first. Full
      // volume needs no scaling and is copied directly.
      memset(stream + done, 0, size_t(n));
      SDL_MixAudioFormat(stream + done, src, AUDIO_S16LSB, uint32_t(n), volume < 0 ? 0 : volume);
    }
    s_block_cur += n;
    done += n;
  }
  RtlAudioMutexUnlock();
}

int HostAudioOpen(int freq, int samples) {
  int count = SDL_GetNumAudioDevices(0);
  host_report_breadcrumb("audio outputs: %d device(s)", count < 0 ? 0 : count);
  // The list is for the log only, cut at eight names; the default device is opened whatever it
  // shows.
  for (int i = 0; i < count && i < 8; i++) {
    const char *name = SDL_GetAudioDeviceName(i, 0);
    host_report_breadcrumb("audio output[%d]: %s", i, name ? name : "(null)");
  }
  SDL_AudioSpec want, have;
  memset(&want, 0, sizeof want);
  memset(&have, 0, sizeof have);
  want.freq = freq;
  want.format = AUDIO_S16LSB;
  want.channels = 2;
  want.samples = uint16_t(samples);
  want.callback = AudioStreamCallback;
  // No format changes allowed: SDL converts, so the block is always what
  // the renderer writes (signed 16-bit stereo at the requested rate).
  SDL_AudioDeviceID dev = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
  if (!dev) {
    host_report_breadcrumb("audio device open FAILED: %s", SDL_GetError());
    printf("Failed to open audio device: %s\n", SDL_GetError());
    return 0;
  }
  snprintf(s_device_name, sizeof s_device_name, "%s", "default");
  int rate = have.freq > 0 ? have.freq : freq;
  int frames = HostAudioFramesPerBlock(rate);
  // Two samples per frame. The block is ready before any shared state changes, so a failed
  // allocation only has to close the device.
  int16_t *block = static_cast<int16_t *>(calloc(size_t(frames) * 2, sizeof(int16_t)));
  if (!block) {
    SDL_CloseAudioDevice(dev);
    host_report_breadcrumb("audio device open FAILED: %s", "out of memory");
    printf("Failed to open audio device: %s\n", "out of memory");
    return 0;
  }
  // SDL opens the device paused, so the callback finds the block and its counters in place once
  // HostAudioPause(false) starts it.
  RtlAudioMutexLock();
  g_audio_channels = 2;
  g_frames_per_block = frames;
  g_audiobuffer = block;
  s_block_cur = s_block_end = 0;
  s_primed = 0;
  RtlAudioMutexUnlock();
  g_audio_device = dev;
  RtlAudioSetProducerWait(HostWaitForAudioProducer);
  RtlSetAudioOutputRate(rate);
  host_report_breadcrumb("audio device opened: freq=%d (want %d) ch=%d samples=%d frames_per_block=%d", rate, freq,
                         int(have.channels), int(have.samples), frames);
  return 1;
}

void HostAudioClose() {
  // The device goes first: after the close no callback can be reading the block freed below. A
  // second call finds no device and a null block and does no harm.
  if (g_audio_device) {
    SDL_PauseAudioDevice(g_audio_device, 1);
    SDL_CloseAudioDevice(g_audio_device);  // waits for a running callback
    g_audio_device = 0;
  }
  RtlAudioSetProducerWait(nullptr);
  RtlAudioMutexLock();
  free(g_audiobuffer);
  g_audiobuffer = nullptr;
  g_frames_per_block = 0;
  s_block_cur = s_block_end = 0;
  s_primed = 0;
  RtlAudioMutexUnlock();
}

void HostAudioPause(bool paused) {
  if (g_audio_device) SDL_PauseAudioDevice(g_audio_device, paused ? 1 : 0);
}

void HostWaitForAudioProducer() {
  if (!RtlAudioProducer() || !machine_dsp()) return;
  double start = s_wait_now();
  for (;;) {
    // The lock covers just the two reads and is released before the sleep. The DSP is looked up
    // again on each pass because it may have gone meanwhile.
    RtlApuLock();
    Dsp *dsp = machine_dsp();
    uint32_t queued = dsp ? dsp_available(dsp) : 0;
    uint32_t read = dsp ? dsp->ringRead : 0;
    RtlApuUnlock();
    if (queued <= 4096) {
      t_consumer_stalled = false;
      return;
    }
    // The device is not reading: waiting again would only stall the game.
    if (t_consumer_stalled && read == t_stalled_read) return;
    t_consumer_stalled = false;
    // After 250 ms the read position is remembered. If it was 1000 and is still 1000 at the next
    // call, that call returns on its first pass; once it moves, the full wait applies again.
    if (s_wait_now() - start >= 0.250) {
      t_consumer_stalled = true;
      t_stalled_read = read;
      return;
    }
    s_wait_sleep();
  }
}

void ResetAudioTimeline() {
  RtlApuLock();
  s_primed = 0;
  // Makes the block look used up, so the next callback refills at once; with s_primed cleared that
  // gives silence until the ring is above the priming level.
  s_block_end = s_block_cur;
  RtlApuUnlock();
  // A callback device keeps no queue of its own to clear.
}

void HostAudioSetWaitClock(double (*now)(), void (*sleep_1ms)()) {
  s_wait_now = now ? now : real_now;
  s_wait_sleep = sleep_1ms ? sleep_1ms : real_sleep_1ms;
}

void didediroro_desktop_audio_diagnostics(int flags, const HostFrameStats *report, int argument) {
  if (flags == 0) {
    snes_audio_report_note(0, nullptr, 0, 0);
    return;
  }
  // Guest time is the simulated frames at the simulation rate.
  SnesAudioReportNote note;
  // The note is filled only with a report; without one a null pointer is passed below, so its
  // fields are not read.
  if (report) {
    note.frames = report->frame;
    note.wall_seconds = report->seconds_since_start;
    note.guest_seconds = g_simulation_hz > 0 ? report->frame / g_simulation_hz : 0;
    note.output_rate = report->audio_rate > 0 ? uint32_t(report->audio_rate) : 0;
  }
  int sections = snes_audio_report_note(flags, report ? &note : nullptr, RtlStateGeneration(), argument);
  // Bit 1 of the answer asks for the counters at all, bit 2 for the drivers and device as well.
  if (!(sections & 1)) return;
  AudioTraceStats stats;
  audio_trace_get_stats(&stats);
  if (!(sections & 2)) {
    snes_audio_report_emit(stats.counters, nullptr);
    return;
  }
  SnesAudioReportBackend env;
  memset(&env, 0, sizeof env);
  // The driver names are asked for only while their subsystem is running; otherwise they stay
  // null.
  env.video_driver = SDL_WasInit(SDL_INIT_VIDEO) ? SDL_GetCurrentVideoDriver() : nullptr;
  env.audio_driver = SDL_WasInit(SDL_INIT_AUDIO) ? SDL_GetCurrentAudioDriver() : nullptr;
  env.requested_backend = g_config.renderer[0] ? g_config.renderer : "auto";
  env.actual_backend = renderer_name();
  env.output_device = g_audio_device ? s_device_name : "not open";
  snes_audio_report_emit(stats.counters, &env);
}
