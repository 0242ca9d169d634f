// Game registration and the frame.  Sections: registration; the multitap
// setting; state traces; the frame-boundary audio sync; RtlRunFrame.
#include "machine/rtl.h"

#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <vector>

#include "machine/audio_sync.h"
#include "cpu/coverage.h"
#include "cpu/cpu_bus.h"
#include "machine/dsp_capture.h"
#include "cpu/interp_counters.h"
#include "machine/io_regs.h"
#include "machine/joypad.h"
#include "machine/snes.h"
#include "platform/env_path.h"
#include "platform/fs.h"
#include "util/log_file.h"

// Drives the guest one frame at a time. RtlRunFrame hands the input word to the pads, notes the
// master clock, runs the registered table's frame slot under the watchdog, and then does the
// end-of-frame work: dump hooks, traces, the frame counter and the audio sync. The sync measures
// the frame from the clock values stored before the slot ran and counts on the counter having
// moved already, so the order of those steps matters. Traces, the multitap setting and timing are
// driven by environment variables and keep their state in statics here.
const RtlGameInfo *g_rtl_game_info;
uint32_t snes_frame_counter;
RtlFrameDumpFn *g_framedump_callback;

// Set by RtlRunFrame and never cleared, so a thread counts as the guest's from its first call on,
// even if pre_frame refused that frame.
static thread_local bool s_guest_main_thread;
static uint64_t s_apu_boundary_calls;
static uint64_t s_apu_boundary_ns;

// ---------------------------------------------------------------------------
// Registration
// ---------------------------------------------------------------------------

int RtlRegisterGame(const RtlGameInfo *info) {
  // Only the pointer is kept, so the table must outlive every frame that reads it.
  g_rtl_game_info = info;
  RtlSetStateExtraBound(nullptr);
  tier2_capture_set_default_enabled(info && info->coverage_default != 0);
  return msu1_init();
}

const char *rtl_game_title() {
  return g_rtl_game_info && g_rtl_game_info->title ? g_rtl_game_info->title : "unknown";
}

bool rtl_on_guest_main_thread() { return s_guest_main_thread; }

// Either pointer may be null. The totals grow only on the guest-clock path of frame_boundary_sync;
// the master-clock path returns before counting.
void rtl_apu_perf_snapshot(uint64_t *nanoseconds, uint64_t *calls) {
  if (nanoseconds) *nanoseconds = s_apu_boundary_ns;
  if (calls) *calls = s_apu_boundary_calls;
}

// ---------------------------------------------------------------------------
// SNES_MULTITAP (first frame of the process only)
// ---------------------------------------------------------------------------

static void apply_multitap_setting() {
  const char *v = std::getenv("SNES_MULTITAP");
  if (!v || !*v) return;
  int p1, p2;
  if (!std::strcmp(v, "off") || !std::strcmp(v, "none") || !std::strcmp(v, "0")) p1 = 0, p2 = 0;
  else if (!std::strcmp(v, "port1") || !std::strcmp(v, "1")) p1 = 1, p2 = 0;
  else if (!std::strcmp(v, "port2") || !std::strcmp(v, "2")) p1 = 0, p2 = 1;
  else if (!std::strcmp(v, "both") || !std::strcmp(v, "8")) p1 = 1, p2 = 1;
  else {
    // Returning here leaves both ports as they were, since neither has been set yet.
    std::fprintf(stderr, "SNES_MULTITAP=%s not understood (expected port1, port2, both, or off) \u2014 ignoring\n", v);
    return;
  }
  joypad_set_multitap(0, p1);
  joypad_set_multitap(1, p2);
  std::fprintf(stderr, "didediroro: multitap port1=%d port2=%d (%d seats)\n", p1, p2, joypad_player_count());
}

// ---------------------------------------------------------------------------
// State traces: JSON lines of the bytes that changed since the last frame
// ---------------------------------------------------------------------------

struct StateTrace {
  const char *env;
  uint32_t size;
  bool checked;  // the variable was read
  bool off;      // unset, or its file failed to open
  FILE *file;
  uint32_t frame;  // trace frames written, from 1
  // Last traced value of each byte; empty means no frame has been traced yet.
  std::vector<uint8_t> copy;
};

// write_traces picks these by index. Each size is also how many bytes are read from the buffer it
// passes, so the two must agree.
static StateTrace s_traces[3] = {
    {"DIDEDIRORO_WRAM_TRACE_FILE", 8192, false, false, nullptr, 0, {}},
    {"DIDEDIRORO_APURAM_TRACE_FILE", 65536, false, false, nullptr, 0, {}},
    {"DIDEDIRORO_DSPREG_TRACE_FILE", 128, false, false, nullptr, 0, {}},
};

static void trace_frame(StateTrace &t, const uint8_t *bytes) {
  if (!t.checked) {
    t.checked = true;
    const char *path = platform_env_path(t.env);
    t.off = !path || !*path;
    if (!t.off) {
      // A write that fails ends the trace, told, with this run's lines
      // taken back; a pipe, folder or link at the name is refused at once
      // (the run never waits for a reader).  Either fails the run.
      t.file = log_file_open("ram_trace", path, 1);
      t.off = t.file == nullptr;
    }
  }
  // A frame without a buffer does not advance t.frame, so trace numbers can fall behind
  // snes_frame_counter.
  if (t.off || !bytes) return;
  t.frame++;
  bool first = t.copy.empty();
  // The first traced frame writes a line for every byte, with old as 0x00, which gives a reader
  // the full starting image; later frames write only differences.
  if (first) t.copy.assign(t.size, 0);
  for (uint32_t i = 0; i < t.size; i++) {
    if (!first && bytes[i] == t.copy[i]) continue;
    std::fprintf(t.file, "{\"f\":%u,\"adr\":\"0x%05x\",\"old\":\"0x%02x\",\"val\":\"0x%02x\"}\n", t.frame, i,
                 first ? 0 : t.copy[i], bytes[i]);
    t.copy[i] = bytes[i];
  }
  if (t.frame % 30 == 0) std::fflush(t.file);
}

void RtlStateTracesResetForTests() {
  for (StateTrace &t : s_traces) {
    if (t.file) std::fclose(t.file);
    t.file = nullptr;
    t.checked = t.off = false;
    t.frame = 0;
    t.copy.clear();
  }
}

static void write_traces() {
  Snes *s = g_snes;
  trace_frame(s_traces[0], g_ram);
  trace_frame(s_traces[1], s && s->apu ? s->apu->ram : nullptr);
  trace_frame(s_traces[2], s && s->apu && s->apu->dsp ? s->apu->dsp->regs : nullptr);
}

// ---------------------------------------------------------------------------
// Frame-boundary audio sync
// ---------------------------------------------------------------------------

// Extended timing: the frame's audio length follows the master clocks it
// really took (at least one nominal frame).
static uint64_t close_frame_audio_record() {
  uint64_t now = g_cpu.master_clock;
  // A clock that did not pass the frame's start gives 0 instead of wrapping around. Multiplying
  // before dividing keeps the fraction: a frame of 1.5 times kFrameClocks yields 1.5 times
  // kApuCyclesPerFrame.
  uint64_t elapsed = now > g_apu_frame_start_master
                         ? (now - g_apu_frame_start_master) * kApuCyclesPerFrame / kFrameClocks
                         : 0;
  uint64_t length = elapsed > kApuCyclesPerFrame ? elapsed : uint64_t(kApuCyclesPerFrame);
  // Slot 1 is the previous frame's end, copied by RtlRunFrame, so the frames' audio spans join
  // without a gap.
  g_apu_frame_clock[2] = g_apu_frame_clock[1] + length;
  g_apu_frame_clock[3] = length;
  return g_apu_frame_clock[2];
}

static bool phase_ms_on() { return std::getenv("DIDEDIRORO_PHASE_MS") != nullptr; }  // looked up every frame

static void frame_boundary_sync() {
  Snes *s = g_snes;
  if (!s || !s->apu) return;
  // Held across the whole run of the audio unit; both ways out below must unlock.
  RtlApuLock();
  if (rtl_apu_master_clock()) {
    if (rtl_apu_extended_frame_timing()) close_frame_audio_record();
    uint64_t target = rtl_apu_read_last();
    if (!apu_runThroughCycle(s->apu, target, 0x1000000))
      std::fprintf(stderr, "[apu] frame-boundary master-clock sync timed out\n");
    RtlApuUnlock();
    return;
  }
  bool timed = phase_ms_on();
  // Taken after the lock is held, so waiting for the lock is not counted.
  uint64_t t0 = timed ? didediroro_host_now_ns() : 0;
  // The nominal target is absolute, not a step: with the counter already advanced, the first frame
  // after zero aims at 1 * kApuCyclesPerFrame and the second at 2.
  uint64_t target = rtl_apu_extended_frame_timing() ? close_frame_audio_record()
                                                    : uint64_t(snes_frame_counter) * kApuCyclesPerFrame;
  if (!rtl_apu_run_guest_chunked(target, 0x100000, true))
    std::fprintf(stderr, "[apu] frame-boundary guest-clock sync timed out\n");
  RtlApuUnlock();
  if (timed) {
    s_apu_boundary_calls++;
    s_apu_boundary_ns += didediroro_host_now_ns() - t0;
  }
}

// ---------------------------------------------------------------------------
// RtlRunFrame
// ---------------------------------------------------------------------------

static void count_fps() {
  static int on = -1;
  static int frames;
  static time_t second;
  if (on < 0) on = std::getenv("DIDEDIRORO_FPS") ? 1 : 0;
  if (!on) return;
  frames++;
  time_t now = std::time(nullptr);
  if (second == 0) second = now;
  // The frame that first sees a new second is included in the count printed for the time before
  // it.
  if (now != second) {
    std::fprintf(stderr, "[fps] %d fps (frame=%d)\n", frames, static_cast<int>(snes_frame_counter));
    frames = 0;
    second = now;
  }
}

// Runs the game's frame slot; a watchdog jump out of a hung frame lands
// back here and the frame's end steps still run.
static void run_guarded(void (*runFrame)()) {
  WatchdogFrameStart();
  // After a watchdog jump setjmp returns nonzero, so the slot is not started again and control
  // falls through to WatchdogFrameEnd.
  if (setjmp(g_watchdog_jmp) == 0 && runFrame) runFrame();
  WatchdogFrameEnd();
}

void rtl_watchdog_scope(void (*body)(), void (*on_abandon)()) {
  jmp_buf outer;
  // Saved because the setjmp below overwrites the shared jump point. It is filled before that call
  // and not changed after, so it is still valid after a jump.
  std::memcpy(outer, g_watchdog_jmp, sizeof outer);
  if (setjmp(g_watchdog_jmp) == 0) {
    if (body) body();
    // Without this, a later trip would jump into this function after it had returned.
    std::memcpy(g_watchdog_jmp, outer, sizeof outer);
    return;
  }
  // Restored before on_abandon, so a trip during the clean-up goes outwards. Nested scopes thus
  // unwind from the innermost.
  std::memcpy(g_watchdog_jmp, outer, sizeof outer);
  if (on_abandon) on_abandon();
  longjmp(g_watchdog_jmp, 1);
}

int RtlRunFrame(uint32_t input) {
  s_guest_main_thread = true;
  const RtlGameInfo *gi = g_rtl_game_info;
  // The hook may rewrite the input word. On refusal nothing below runs: the frame counter stays
  // put and the multitap setting waits for the next accepted frame.
  if (gi && gi->pre_frame && !gi->pre_frame(&input)) return 0;
  ovrane_dspout_begin_frame();

  static bool s_first_frame = true;
  if (s_first_frame) {
    s_first_frame = false;
    apply_multitap_setting();
  }

  // The pads drop opposite directions pressed together themselves.
  joypad_set_pad(0, input & 0xFFF);
  // An input of 0x001002 gives pad 1 0x002 and pad 2 0x001.
  joypad_set_pad(1, (input >> 12) & 0xFFF);

  g_apu_frame_time_valid = 1;
  g_apu_frame_start_master = g_cpu.master_clock;
  g_apu_frame_clock[0] = g_cpu.master_clock;
  // Must come before the slot runs, as close_frame_audio_record overwrites slot 2 with this
  // frame's end.
  g_apu_frame_clock[1] = g_apu_frame_clock[2];

  run_guarded(gi ? gi->run_frame : nullptr);

  if (g_framedump_callback) g_framedump_callback(snes_frame_counter, g_ram);
  if (g_snes_diag_hooks.ppudma_frame_snapshot) g_snes_diag_hooks.ppudma_frame_snapshot(snes_frame_counter);
  write_traces();
  // The dump hooks above get the number of the frame just run, from 0; the audio sync below needs
  // the count of frames finished.
  snes_frame_counter++;
  Tier2CoverageTick();
  // A speculative frame leaves the audio unit short of the boundary and skips the mod tick, but
  // still counts and is traced.
  if (!RtlSpeculativeFrame()) frame_boundary_sync();
  ovrane_dspout_capture();
  if (!RtlSpeculativeFrame() && g_snes_mod_hooks.frame_tick) g_snes_mod_hooks.frame_tick();
  count_fps();
  if (gi && gi->post_frame) gi->post_frame();
  return 0;
}
