// Audio synchronisation: clock mode, the access-clock conversion, the frame
// timeline, guest-clock catch-up and small state operations.  The output
// renderer is in audio_render.cpp.
#include "machine/audio_sync.h"

#include <chrono>
#include <csetjmp>
#include <cstdlib>

#include "cpu/cpu_bus.h"
#include "cpu/interp_bridge.h"
#include "machine/layer_hooks.h"
#include "machine/io_regs.h"
#include "machine/rtl.h"
#include "machine/snes.h"
#include "machine/snes_regs.h"
#include "machine/neighbours.h"

int g_apu_master_clock_mode = -1;  // -1 not yet decided
static int s_apu_lead;
static int s_apu_lead_env;     // DIDEDIRORO_APU_LEAD was set
static int32_t s_apu_kr, s_apu_kw;
static int64_t s_apu_spc_offset;
// The read form's last answer after its drift guard, before the floor at 0,
// and the offset the guard left: what rtl_apu_read_last_again starts from.
static int64_t s_last_read_cycle, s_last_read_offset;
static bool s_last_read_valid;
static uint64_t s_state_generation;
static uint8_t s_speculative;
static RtlStateExtraBoundFn *s_state_extra_bound;
static RtlCpuAccessClockFn *s_cpu_access_clock;
static double s_touch_scale = 1;

// Guest-clock pacing: the ring's read count last seen, when it last
// changed, and when the last accumulation ran (milliseconds).
static uint32_t s_pace_read_seen;
static uint64_t s_pace_read_changed_ms;
static uint64_t s_pace_last_accumulate_ms;

enum { kMaxPortObservers = 8 };
static RtlApuPortReadObserver *s_read_observers[kMaxPortObservers];
static int s_read_observer_count;
static RtlApuPortWriteObserver *s_write_observers[kMaxPortObservers];
static int s_write_observer_count;

uint64_t g_apu_last_sync_master, g_apu_last_sync_cycles;

uint8_t g_apu_frame_time_valid;
uint8_t g_extended_frame_timing;
uint64_t g_apu_frame_clock[4];
uint64_t g_apu_frame_start_master;

static int32_t env_int(const char *name, int32_t fallback, int *wasSet) {
  const char *v = std::getenv(name);
  if (wasSet) *wasSet = v && *v;
  if (!v || !*v) return fallback;
  return static_cast<int32_t>(std::strtol(v, nullptr, 10));
}

static void read_mode_once() {
  if (g_apu_master_clock_mode >= 0) return;
  const char *v = std::getenv("DIDEDIRORO_APU_MASTER_CLOCK");
  g_apu_master_clock_mode = (v && v[0] == '1') ? 1 : 0;
  s_apu_lead = env_int("DIDEDIRORO_APU_LEAD", 0, &s_apu_lead_env);
  s_apu_kr = env_int("DIDEDIRORO_APU_KR", 0, nullptr);
  s_apu_kw = env_int("DIDEDIRORO_APU_KW", 0, nullptr);
  const char *t = std::getenv("DIDEDIRORO_APU_TOUCH_CYCLES");
  double touch = t && *t ? std::strtod(t, nullptr) : 0;
  s_touch_scale = touch > 0 ? touch / 256.0 : 1.0;
}

bool rtl_apu_master_clock_first() {
  read_mode_once();
  return g_apu_master_clock_mode == 1;
}

void RtlApuUseMasterClock(bool on, int lead) {
  read_mode_once();
  g_apu_master_clock_mode = on ? 1 : 0;
  if (!s_apu_lead_env) s_apu_lead = lead;
}

void rtl_reset_host_pacing() {
  for (uint64_t &w : g_apu_frame_clock) w = 0;
  snes_frame_counter = 0;
  g_apu_frame_start_master = g_cpu.master_clock;
  g_apu_frame_time_valid = 0;
  g_apu_last_sync_master = g_cpu.master_clock;
  g_apu_last_sync_cycles = 0;
  g_main_cpu_cycles_estimate = 0;
  g_apu_pace_cycles_estimate = 0;
  if (g_snes_mod_hooks.audio_stop_all) g_snes_mod_hooks.audio_stop_all();
  snes_refresh_state_set(0, g_cpu.master_clock);
  // The drift guard's offset belongs to the clocks it was anchored on.  A
  // fresh machine's master clock and audio count both start at 0, and a
  // reset restarts the audio count alone; an offset kept from before would
  // make the first access re-anchor off by however far the audio unit had
  // drifted then, so the machine's audio timing (and everything the guest
  // reads from the ports) would depend on what ran earlier in the process.
  // From 0 the first access after a reset re-anchors on the live clocks.
  s_apu_spc_offset = 0;
  s_last_read_valid = false;
}

int64_t rtl_apu_access_offset() { return s_apu_spc_offset; }
void rtl_apu_set_access_offset(int64_t offset) {
  s_apu_spc_offset = offset;
  s_last_read_valid = false;
}

uint64_t rtl_cpu_master_now() { return g_cpu.master_clock; }
void RtlSetCpuAccessClockHook(RtlCpuAccessClockFn *fn) { s_cpu_access_clock = fn; }

// ---------------------------------------------------------------------------
// Port observers
// ---------------------------------------------------------------------------

template <typename Fn>
static int observer_add(Fn **list, int *count, Fn *fn) {
  if (!fn) return 0;
  for (int i = 0; i < *count; i++)
    if (list[i] == fn) return 1;
  if (*count >= kMaxPortObservers) return 0;
  list[(*count)++] = fn;
  return 1;
}

template <typename Fn>
static int observer_remove(Fn **list, int *count, Fn *fn) {
  for (int i = 0; i < *count; i++) {
    if (list[i] != fn) continue;
    for (int j = i + 1; j < *count; j++) list[j - 1] = list[j];
    list[--*count] = nullptr;
    return 1;
  }
  return 0;
}

int RtlAddApuPortReadObserver(RtlApuPortReadObserver *fn) {
  return observer_add(s_read_observers, &s_read_observer_count, fn);
}
int RtlRemoveApuPortReadObserver(RtlApuPortReadObserver *fn) {
  return observer_remove(s_read_observers, &s_read_observer_count, fn);
}
int RtlAddApuPortObserver(RtlApuPortWriteObserver *fn) {
  return observer_add(s_write_observers, &s_write_observer_count, fn);
}
int RtlRemoveApuPortObserver(RtlApuPortWriteObserver *fn) {
  return observer_remove(s_write_observers, &s_write_observer_count, fn);
}

uint8_t rtl_apu_port_observers_read(uint16_t address, uint8_t value) {
  if (RtlGuestScopeActive()) return value;
  for (int i = 0; i < s_read_observer_count; i++)
    if (s_read_observers[i](address, &value)) break;
  return value;
}

bool rtl_apu_port_observers_filter(uint16_t address, uint8_t value) {
  if (RtlGuestScopeActive()) return true;
  bool taken = false;
  for (int i = 0; i < s_write_observer_count; i++)
    if (s_write_observers[i](address, value)) taken = true;
  return taken;
}

void RtlNetplayAudioReset() {}

// ---------------------------------------------------------------------------
// Access clock to audio cycle
// ---------------------------------------------------------------------------

// Drift guard: a result far from the audio unit's own count re-anchors.
static int64_t drift_guard(int64_t cycle) {
  if (g_snes && g_snes->apu) {
    int64_t q = static_cast<int64_t>(g_snes->apu->cycles);
    if (static_cast<uint64_t>(cycle - q + 4096) > 4198400u) {
      s_apu_spc_offset += cycle - q;
      cycle = q;
    }
  }
  return cycle;
}

static uint64_t convert(bool write) {
  uint64_t m = g_cpu.master_clock;
  int32_t lead = s_apu_access_adr ? interp_bridge_access_lead(s_apu_access_adr, s_apu_lead) : s_apu_lead;
  uint64_t clock = s_cpu_access_clock ? s_cpu_access_clock(m, lead)
                                      : m + static_cast<int64_t>(lead) + (s_apu_access_write ? 4 : 0);
  // A refresh stall that falls before the access delays it.
  if (g_snes && snes_refresh_at_beam() && m > 0 && snes_next_refresh(g_snes, m - 1) <= clock) clock += 40;
  const uint64_t kMaster = 21477270, kHalf = 2050560;
  int64_t h = static_cast<int64_t>((clock / kMaster) * kHalf + ((clock % kMaster) * kHalf) / kMaster);
  int64_t cycle = write ? (h + s_apu_kr + 3) / 2 - s_apu_spc_offset : (h - s_apu_kw) / 2 - s_apu_spc_offset;
  cycle = drift_guard(cycle);
  if (!write) {
    s_last_read_cycle = cycle;
    s_last_read_offset = s_apu_spc_offset;
    s_last_read_valid = true;
  }
  return cycle < 0 ? 0 : static_cast<uint64_t>(cycle);
}

uint64_t rtl_apu_read_last() { return convert(false); }

uint64_t rtl_apu_read_last_again() {
  // Worked afresh, the clock part would come out as before (same master
  // clock, lead and beam) less the offset the guard moved since: that is the
  // last answer.  Only the guard against the audio unit's new count remains.
  if (!s_last_read_valid || s_last_read_offset != s_apu_spc_offset) return convert(false);
  int64_t cycle = drift_guard(s_last_read_cycle);
  s_last_read_cycle = cycle;
  s_last_read_offset = s_apu_spc_offset;
  return cycle < 0 ? 0 : static_cast<uint64_t>(cycle);
}
uint64_t rtl_apu_write_last() { return convert(true); }

// ---------------------------------------------------------------------------
// Frame timeline
// ---------------------------------------------------------------------------

bool rtl_apu_frame_timeline_active() { return g_apu_frame_time_valid != 0; }
bool rtl_apu_extended_frame_timing() { return g_extended_frame_timing != 0; }
void RtlEnableExtendedFrameTiming() { g_extended_frame_timing = 1; }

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

double RtlLastFramePeriods() {
  if (!g_extended_frame_timing || g_apu_frame_clock[3] == 0) return 1.0;
  return static_cast<double>(g_apu_frame_clock[3]) / double(kApuCyclesPerFrame);
}

void rtl_apu_snapshot_pacing(uint64_t *frameStartMaster, uint8_t *timelineValid) {
  if (frameStartMaster) *frameStartMaster = g_apu_frame_start_master;
  if (timelineValid) *timelineValid = g_apu_frame_time_valid;
}

void rtl_apu_restore_pacing(uint64_t frameStartMaster, uint8_t timelineValid) {
  g_apu_frame_start_master = frameStartMaster;
  g_apu_frame_time_valid = timelineValid ? 1 : 0;
}

// ---------------------------------------------------------------------------
// Guest-clock catch-up
// ---------------------------------------------------------------------------

static uint64_t (*s_pace_clock)();

void rtl_set_pace_clock_for_test(uint64_t (*now_ms)()) { s_pace_clock = now_ms; }

static uint64_t now_ms() {
  if (s_pace_clock) return s_pace_clock();
  return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                   std::chrono::steady_clock::now().time_since_epoch())
                                   .count());
}

// Port accesses are the only clock the guest-clock mode has: each one owes
// the audio unit a share of cycles.  When no audio device is pulling
// samples (nothing else would pace the audio unit) wall-clock time adds
// cycles as well, so music keeps its tempo.
void rtl_accumulate_apu_catchup() {
  Snes *s = g_snes;
  if (g_interp_apu_driving || !s) return;
  read_mode_once();
  double owed = static_cast<double>(g_apu_pace_cycles_estimate - g_apu_last_sync_cycles) * s_touch_scale;
  g_apu_last_sync_cycles = g_apu_pace_cycles_estimate;
  s->apuCatchupCycles += 2.0 * owed / 7.0;
  g_apu_last_sync_master = g_cpu.master_clock;

  uint64_t now = now_ms();
  bool paced = g_snes_feature_hooks.runahead_active && g_snes_feature_hooks.runahead_active();
  uint32_t readCount = s->apu && s->apu->dsp ? s->apu->dsp->ringRead : 0;
  if (readCount != s_pace_read_seen) {
    s_pace_read_seen = readCount;
    s_pace_read_changed_ms = now;
    paced = true;
  } else if (now - s_pace_read_changed_ms < 250) {
    paced = true;
  }
  uint64_t added = 0;
  // The first accumulation has no interval behind it.
  if (!paced && s_pace_last_accumulate_ms) {
    uint64_t elapsed = now - s_pace_last_accumulate_ms;
    added = (elapsed > 32 ? 32 : elapsed) * 1024;
    s->apuCatchupCycles += static_cast<double>(added);
  }
  s_pace_last_accumulate_ms = now;
  if (g_audio_trace_hooks.on_pace) g_audio_trace_hooks.on_pace(paced ? 1 : 0, added);
}

// ---------------------------------------------------------------------------
// State operations
// ---------------------------------------------------------------------------

void RtlSetSpeculativeFrame(bool on) {
  s_speculative = on ? 1 : 0;
  if (g_snes && g_snes->apu && g_snes->apu->dsp) {
    RtlApuLock();
    dsp_set_output_suppressed(g_snes->apu->dsp, s_speculative);
    RtlApuUnlock();
  }
}
bool RtlSpeculativeFrame() { return s_speculative != 0; }

// ---------------------------------------------------------------------------
// Guest scope (the run itself is RtlGuestScopeRun in rollback.cpp)
// ---------------------------------------------------------------------------
static uint8_t s_guest_scope_active;
static uint32_t s_guest_scope_budget;
static std::jmp_buf s_guest_scope_jump;

bool RtlGuestScopeActive() { return s_guest_scope_active != 0; }

void RtlGuestScopeCheckpoint() {
  if (!s_guest_scope_active) return;
  if (s_guest_scope_budget <= 1) {
    s_guest_scope_budget = 0;
    std::longjmp(s_guest_scope_jump, 1);
  }
  s_guest_scope_budget--;
}

std::jmp_buf &rtl_guest_scope_jump_point() { return s_guest_scope_jump; }

void rtl_guest_scope_open(uint32_t budget) {
  s_guest_scope_budget = budget;
  s_guest_scope_active = 1;
}

void rtl_guest_scope_close() {
  s_guest_scope_active = 0;
  s_guest_scope_budget = 0;
}

void RtlSetStateExtraBound(RtlStateExtraBoundFn *fn) { s_state_extra_bound = fn; }
RtlStateExtraBoundFn *rtl_state_extra_bound() { return s_state_extra_bound; }
uint64_t RtlStateGeneration() { return s_state_generation; }
void rtl_state_generation_advance() { s_state_generation++; }
