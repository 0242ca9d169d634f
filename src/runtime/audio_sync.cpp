// Audio synchronisation: clock mode, the access-clock conversion, the frame
// timeline and small state operations.  Catch-up pacing and the output
// renderer come with the audio-sync work.
#include "runtime/audio_sync.h"

#include <cstdlib>

#include "runtime/cpu_bus.h"
#include "runtime/interp_bridge.h"
#include "runtime/io_regs.h"
#include "runtime/rtl.h"
#include "runtime/snes.h"
#include "runtime/snes_regs.h"

// Selects the audio clock mode and turns master-clock times into audio cycles. The mode and tuning
// values come from the environment once, on the first call of rtl_apu_master_clock or
// RtlApuUseMasterClock. Port accesses go through convert, which starts from the CPU's current
// master clock and keeps a running offset against the audio unit's own cycle count. Frame
// positions take a separate path, measured from g_apu_frame_start_master, which
// rtl_reset_host_pacing moves to the current clock.
static int s_apu_master = -1;  // -1 not yet decided
static int s_apu_lead;
static int s_apu_lead_env;     // DIDEDIRORO_APU_LEAD was set
static int32_t s_apu_kr, s_apu_kw;
static int64_t s_apu_spc_offset;
static uint64_t s_state_generation;
static uint8_t s_speculative;
static RtlStateExtraBoundFn *s_state_extra_bound;

uint8_t g_apu_frame_time_valid;
uint8_t g_extended_frame_timing;
uint64_t g_apu_frame_clock[4];
uint64_t g_apu_frame_start_master;

// An empty variable counts as unset and gives the fallback, but text that is not a number counts
// as set and gives 0.
static int32_t env_int(const char *name, int32_t fallback, int *wasSet) {
  const char *v = std::getenv(name);
  if (wasSet) *wasSet = v && *v;
  if (!v || !*v) return fallback;
  return static_cast<int32_t>(std::strtol(v, nullptr, 10));
}

static void read_mode_once() {
  if (s_apu_master >= 0) return;
  const char *v = std::getenv("DIDEDIRORO_APU_MASTER_CLOCK");
  s_apu_master = (v && v[0] == '1') ? 1 : 0;
  s_apu_lead = env_int("DIDEDIRORO_APU_LEAD", 0, &s_apu_lead_env);
  s_apu_kr = env_int("DIDEDIRORO_APU_KR", 0, nullptr);
  s_apu_kw = env_int("DIDEDIRORO_APU_KW", 0, nullptr);
}

bool rtl_apu_master_clock() {
  read_mode_once();
  return s_apu_master == 1;
}

// The environment is read first so that s_apu_lead_env is known: a lead given there outranks the
// argument, while the mode is replaced by `on` either way.
void RtlApuUseMasterClock(bool on, int lead) {
  read_mode_once();
  s_apu_master = on ? 1 : 0;
  if (!s_apu_lead_env) s_apu_lead = lead;
}

void rtl_reset_host_pacing() {
  for (uint64_t &w : g_apu_frame_clock) w = 0;
  snes_frame_counter = 0;
  g_apu_frame_start_master = g_cpu.master_clock;
  g_apu_frame_time_valid = 0;
  g_main_cpu_cycles_estimate = 0;
  g_apu_pace_cycles_estimate = 0;
  snes_mod_audio_stop_all();
  snes_refresh_state_set(0, g_cpu.master_clock);
}

uint8_t rtl_apu_port_observers_read(uint16_t, uint8_t value) { return value; }

// ---------------------------------------------------------------------------
// Access clock to audio cycle
// ---------------------------------------------------------------------------

static uint64_t convert(bool write) {
  uint64_t m = g_cpu.master_clock;
  int32_t lead = s_apu_access_adr ? interp_bridge_access_lead(s_apu_access_adr, s_apu_lead) : s_apu_lead;
  uint64_t clock = m + static_cast<int64_t>(lead) + (s_apu_access_write ? 4 : 0);
  // A refresh stall that falls before the access delays it.
  if (g_snes && snes_refresh_at_beam() && m > 0 && snes_next_refresh(g_snes, m - 1) <= clock) clock += 40;
  // Whole seconds and the remainder are scaled separately because clock * kHalf would overflow 64
  // bits beyond a clock of about 9e12. The result counts half audio cycles.
  const uint64_t kMaster = 21477270, kHalf = 2050560;
  int64_t h = static_cast<int64_t>((clock / kMaster) * kHalf + ((clock % kMaster) * kHalf) / kMaster);
  // With zero tuning and offset, h = 5 gives 4 for the write form and 2 for the read form.
  int64_t cycle = write ? (h + s_apu_kr + 3) / 2 - s_apu_spc_offset : (h - s_apu_kw) / 2 - s_apu_spc_offset;
  // Drift guard: a result far from the audio unit's own count re-anchors.
  if (g_snes && g_snes->apu) {
    int64_t q = static_cast<int64_t>(g_snes->apu->cycles);
    // One unsigned compare checks both bounds: cycle - q may run from -4096 to 4194304, and
    // anything lower wraps to a huge value. With cycle 5000000 and q 100, the offset grows by
    // 4999900 and the result becomes 100.
    if (static_cast<uint64_t>(cycle - q + 4096) > 4198400u) {
      s_apu_spc_offset += cycle - q;
      cycle = q;
    }
  }
  return cycle < 0 ? 0 : static_cast<uint64_t>(cycle);
}

uint64_t rtl_apu_read_last() { return convert(false); }
uint64_t rtl_apu_write_last() { return convert(true); }

// ---------------------------------------------------------------------------
// Frame timeline
// ---------------------------------------------------------------------------

bool rtl_apu_frame_timeline_active() { return g_apu_frame_time_valid != 0; }
bool rtl_apu_extended_frame_timing() { return g_extended_frame_timing != 0; }
void RtlEnableExtendedFrameTiming() { g_extended_frame_timing = 1; }

// Extended timing scales on from the frame's audio start cycle with no upper cap. Otherwise the
// position is clamped inside the frame, so it cannot reach the next frame's first cycle: with
// frame counter 2 the result stays within 34176 to 51263.
uint64_t rtl_apu_frame_position(uint64_t x) {
  uint64_t start = g_apu_frame_start_master;
  if (g_extended_frame_timing) {
    if (x < start) return g_apu_frame_clock[1];
    return g_apu_frame_clock[1] + (x - start) * kApuCyclesPerFrame / kFrameClocks;
  }
  uint64_t d = x > start ? x - start : 0;
  if (d > kFrameClocks - 1) d = kFrameClocks - 1;
  return d * kApuCyclesPerFrame / kFrameClocks + uint64_t(snes_frame_counter) * kApuCyclesPerFrame;
}

void rtl_accumulate_apu_catchup() {}

// ---------------------------------------------------------------------------
// State operations
// ---------------------------------------------------------------------------

void RtlSetSpeculativeFrame(bool on) { s_speculative = on ? 1 : 0; }
bool RtlSpeculativeFrame() { return s_speculative != 0; }
bool RtlGuestScopeActive() { return false; }
void RtlSetStateExtraBound(RtlStateExtraBoundFn *fn) { s_state_extra_bound = fn; }
uint64_t RtlStateGeneration() { return s_state_generation; }
void rtl_state_generation_advance() { s_state_generation++; }
void rtl_render_reset_recovery() {}
