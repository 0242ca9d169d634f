// The audio thread's side: the S-DSP output ring (32,040 Hz) resampled to
// the device rate with a small rate trim that steers the ring towards
// kRenderTargetFill frames, priming and underflow fades, the fast-forward
// recovery cross-fade, and the producer's wait for the consumer.
#include <cmath>
#include <cstdint>

#include "machine/audio_sync.h"
#include "machine/snes.h"
#include "machine/neighbours.h"

static const double kDspRate = 32040.0;
static const uint32_t kCrossFadeFrames = 128;
static const uint32_t kRecoveryCalls = 30;

static double s_render_output_rate = kDspRate;
static uint8_t s_render_priming = 1;
static double s_render_occ_ema = -1;
static double s_render_phase;
static uint32_t s_render_starved;
static uint32_t s_render_fade_pos;
static uint32_t s_render_fade_out;
static int16_t s_render_hold_l, s_render_hold_r;

int16_t g_audio_last_output_l, g_audio_last_output_r;
int16_t g_audio_recovery_anchor_l, g_audio_recovery_anchor_r;
uint32_t g_audio_recovery_remaining, g_audio_recovery_frames;
uint8_t g_audio_fast_forward;

static RtlAudioProducerWaitFn *g_audio_producer_wait;
static thread_local uint8_t g_audio_producer_wait_active;

static Dsp *machine_dsp() { return g_snes && g_snes->apu ? g_snes->apu->dsp : nullptr; }

// ---------------------------------------------------------------------------
// Producer wait
// ---------------------------------------------------------------------------

void RtlAudioSetProducerWait(RtlAudioProducerWaitFn *fn) { g_audio_producer_wait = fn; }

void RtlAudioWaitForConsumer() {
  if (!g_audio_producer_wait || g_audio_fast_forward || RtlSpeculativeFrame() || g_audio_producer_wait_active) return;
  g_audio_producer_wait_active = 1;
  g_audio_producer_wait();
  g_audio_producer_wait_active = 0;
}

// ---------------------------------------------------------------------------
// Fast-forward
// ---------------------------------------------------------------------------

static void arm_recovery() {
  g_audio_recovery_frames = kRecoveryCalls;
  g_audio_recovery_remaining = kCrossFadeFrames;
  g_audio_recovery_anchor_l = g_audio_last_output_l;
  g_audio_recovery_anchor_r = g_audio_last_output_r;
}

// Fast-forward fills the ring faster than the device drains it; leaving
// it trims the backlog to the target so that audio does not lag the
// picture, and cross-fades from the last frame played over the cut.
void RtlAudioSetFastForward(bool on) {
  if (on) {
    RtlApuLock();
    if (!g_audio_fast_forward) g_audio_recovery_remaining = g_audio_recovery_frames = 0;
    g_audio_fast_forward = 1;
    RtlApuUnlock();
    return;
  }
  if (!g_audio_fast_forward && g_audio_recovery_frames == 0) return;
  RtlApuLock();
  if (g_audio_fast_forward) arm_recovery();
  Dsp *dsp = machine_dsp();
  uint32_t dropped = dsp ? dsp_trimSamples(dsp, kRenderTargetFill) : 0;
  if (dropped) {
    if (g_audio_trace_hooks.on_fast_forward_discard)
      g_audio_trace_hooks.on_fast_forward_discard(dropped, dsp_available(dsp));
    arm_recovery();
  } else if (g_audio_recovery_frames) {
    g_audio_recovery_frames--;
  }
  g_audio_fast_forward = 0;
  RtlApuUnlock();
}

// ---------------------------------------------------------------------------
// Output rate and resets
// ---------------------------------------------------------------------------

void RtlSetAudioOutputRate(int hz) {
  if (hz < 8000 || hz > 192000) return;
  RtlApuLock();
  s_render_output_rate = hz;
  RtlApuUnlock();
}

double RtlAudioOutputRate() { return s_render_output_rate; }

void rtl_render_reset_recovery() {
  g_audio_fast_forward = 0;
  s_render_occ_ema = -1;
  g_audio_recovery_anchor_l = g_audio_recovery_anchor_r = 0;
  g_audio_recovery_remaining = g_audio_recovery_frames = 0;
  g_audio_last_output_l = g_audio_last_output_r = 0;
  s_render_phase = 0;
  s_render_priming = 1;
  s_render_starved = 1;
  s_render_fade_pos = 0;
  s_render_fade_out = kRenderFadeFrames;
}

// ---------------------------------------------------------------------------
// Rendering
// ---------------------------------------------------------------------------

// Frames [from, n) get the rest of the fade-out of the held frame, then
// silence.  Frame k of a fade with F frames left has gain (F - 1 - k) / 64.
static void fill_fade_out(int16_t *buf, int from, int n) {
  int f = static_cast<int>(s_render_fade_out);
  for (int i = from; i < n; i++) {
    int k = i - from;
    int gain = k < f ? f - 1 - k : 0;
    buf[2 * i] = static_cast<int16_t>(s_render_hold_l * gain / 64);
    buf[2 * i + 1] = static_cast<int16_t>(s_render_hold_r * gain / 64);
  }
  int used = n - from < f ? n - from : f;
  s_render_fade_out = static_cast<uint32_t>(f - used);
  if (s_render_fade_out == 0) s_render_hold_l = s_render_hold_r = 0;
}

// Renders `count` frames by linear interpolation at i * step + phase, then
// consumes the whole frames passed over and keeps the fraction.
static void render_frames(Dsp *dsp, int16_t *buf, int count, double step) {
  for (int i = 0; i < count; i++) {
    double p = i * step + s_render_phase;
    uint32_t at = static_cast<uint32_t>(p);
    double frac = p - at;
    int16_t l0, r0, l1, r1;
    dsp_peek(dsp, at, &l0, &r0);
    dsp_peek(dsp, at + 1, &l1, &r1);
    int32_t l = static_cast<int32_t>(l0 + (l1 - l0) * frac);
    int32_t r = static_cast<int32_t>(r0 + (r1 - r0) * frac);
    if (s_render_starved) {
      l = l * static_cast<int32_t>(s_render_fade_pos) / 64;
      r = r * static_cast<int32_t>(s_render_fade_pos) / 64;
      if (++s_render_fade_pos >= kRenderFadeFrames) s_render_starved = 0;
    }
    buf[2 * i] = static_cast<int16_t>(l);
    buf[2 * i + 1] = static_cast<int16_t>(r);
  }
  if (count > 0) {
    s_render_hold_l = buf[2 * (count - 1)];
    s_render_hold_r = buf[2 * (count - 1) + 1];
  }
  double end = count * step + s_render_phase;
  double whole = std::floor(end);
  dsp_advance(dsp, static_cast<uint32_t>(whole));
  s_render_phase = end - whole;
}

static void render_from_ring(Dsp *dsp, int16_t *buf, int n, uint32_t avail) {
  s_render_occ_ema = s_render_occ_ema < 0 ? avail : s_render_occ_ema + 0.05 * (avail - s_render_occ_ema);
  double trim = 1.0 + 0.05 * (s_render_occ_ema - kRenderTargetFill) / kRenderTargetFill;
  if (trim < 0.995) trim = 0.995;
  if (trim > 1.005) trim = 1.005;
  double step = kDspRate / s_render_output_rate * trim;
  double needed = std::floor((n - 1) * step + s_render_phase) + 2;
  if (avail >= needed) {
    render_frames(dsp, buf, n, step);
    return;
  }
  // Underflow: play what can still be interpolated, then fade the held
  // frame out and prime again rather than wait or repeat old samples.
  int k = 0;
  double room = static_cast<double>(avail) - 2 - s_render_phase;
  if (avail > 1 && room > 0) {
    double fit = std::floor(room / step) + 1;
    k = fit < n ? static_cast<int>(fit) : n;
  }
  // The machine may be gone (no ring at all): nothing to consume then.
  if (dsp) render_frames(dsp, buf, k, step);
  s_render_priming = 1;
  s_render_starved = 1;
  s_render_fade_pos = 0;
  s_render_phase = 0;
  s_render_fade_out = kRenderFadeFrames;
  if (g_audio_trace_hooks.on_output_underflow)
    g_audio_trace_hooks.on_output_underflow(avail, static_cast<uint32_t>(n - k));
  fill_fade_out(buf, k, n);
}

void RtlRenderAudio(int16_t *buffer, int frames, int mixMode) {
  RtlApuLock();
  int rate = static_cast<int>(std::lround(s_render_output_rate));
  if (frames > 0 && !buffer) {  // nothing to fill
    RtlApuUnlock();
    return;
  }
  if (frames <= 0) {
    msu1_mix(buffer, frames);
    if (g_snes_mod_hooks.audio_mix) g_snes_mod_hooks.audio_mix(buffer, frames, rate, mixMode);
    RtlApuUnlock();
    return;
  }
  Dsp *dsp = machine_dsp();
  uint32_t avail = dsp ? dsp_available(dsp) : 0;
  if (s_render_priming && avail >= kRenderTargetFill && s_render_fade_out == 0) {
    s_render_priming = 0;
    s_render_starved = 1;
    s_render_fade_pos = 0;
    s_render_occ_ema = avail;
  }
  if (s_render_priming) {
    fill_fade_out(buffer, 0, frames);
    if (g_audio_trace_hooks.on_output_priming) g_audio_trace_hooks.on_output_priming(avail);
  } else {
    render_from_ring(dsp, buffer, frames, avail);
  }
  msu1_mix(buffer, frames);
  if (g_snes_mod_hooks.audio_mix) g_snes_mod_hooks.audio_mix(buffer, frames, rate, mixMode);
  for (int i = 0; i < frames && g_audio_recovery_remaining; i++) {
    int32_t r = static_cast<int32_t>(--g_audio_recovery_remaining);
    int32_t keep = static_cast<int32_t>(kCrossFadeFrames) - r;
    buffer[2 * i] = static_cast<int16_t>((buffer[2 * i] * keep + g_audio_recovery_anchor_l * r) / 128);
    buffer[2 * i + 1] = static_cast<int16_t>((buffer[2 * i + 1] * keep + g_audio_recovery_anchor_r * r) / 128);
  }
  g_audio_last_output_l = buffer[2 * (frames - 1)];
  g_audio_last_output_r = buffer[2 * (frames - 1) + 1];
  RtlApuUnlock();
}
