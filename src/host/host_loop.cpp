// The paced main loop: events, pause, the fixed-step clock, modal overlays
// that freeze the guest, the input word, one guest frame, its capture and
// presentation; and the loop's diagnostic switches and output.
//
// Map: time and profile / frame capture / overlays / one iteration /
// shutdown output.
#include "host/host_loop.h"

#include <SDL.h>
#include <signal.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "diagnostics/frame_dump.h"
#include "diagnostics/headless_capture.h"
#include "host/config.h"
#include "host/host_args.h"
#include "host/host_audio.h"
#include "host/host_commands.h"
#include "host/host_gl.h"
#include "host/host_local.h"
#include "host/host_main.h"
#include "host/host_script.h"
#include "host/host_services.h"
#include "host/host_neighbours.h"
#include "host/host_ui.h"
#include "host/input_router.h"
#include "launcher/launcher_platform.h"
#include "shell/launcher_panels.h"
#include "ppu/hd_jobs.h"
#include "ppu/ppu.h"
#include "ppu/ppu_widescreen.h"
#include "platform/clock.h"
#include "platform/fs.h"
#include "machine/audio_lock.h"
#include "machine/audio_sync.h"
#include "cpu/cpu_state.h"
#include "util/atomic_file.h"
#include "util/digest.h"
#include "util/log_file.h"
#include "util/run_output.h"
#include "machine/joypad.h"
#include "machine/rtl.h"
#include "machine/save_slots.h"
#include "machine/snes.h"
#include "diagnostics/state_dump.h"
#include "util/run_stop.h"

bool g_reset_clock;
bool g_new_ppu;
bool g_open_launcher_hotkey, g_rewind_hotkey, g_savestate_menu_hotkey, g_state_menu_pad_hotkey;
bool g_overlay_modal;
uint32_t g_overlay_release_mask;
uint64_t g_state_generation;

// ---------------------------------------------------------------------------
// Time and profile
// ---------------------------------------------------------------------------

namespace {

bool s_timer_failed;
bool s_wait_announced;

double real_now(void *) { return plat_clock_seconds(); }

// An absolute sleep on the loop's own clock; when the system refuses it,
// sleep to within about half a millisecond and yield the rest.
void real_wait_until(void *, double deadline) {
  if (!s_wait_announced) {
    s_wait_announced = true;
    host_report_breadcrumb("deadline wait: %s", "monotonic absolute sleep");
  }
  if (!s_timer_failed && !plat_sleep_until(deadline)) {
    s_timer_failed = true;
    host_report_breadcrumb("deadline wait: timer failed; using portable SDL fallback");
  }
  if (!s_timer_failed) return;
  for (double now = plat_clock_seconds(); now < deadline; now = plat_clock_seconds()) {
    double r = (deadline - now) * 1000.0;
    SDL_Delay(r > 1.5 ? Uint32(r - 0.5) : 0);
  }
}

const HostTimeSource kRealTime = {real_now, real_wait_until, nullptr};
HostTimeSource s_time = kRealTime;

struct StageRecord {
  double total, max;
  uint32_t count, max_frame;
};
const char *const kStageNames[kHostStageCount] = {"guest",   "raster-capture", "surface-acquire",
                                                  "compose", "upload-present", "state-trace",
                                                  "game-hook", "event-pump",   "deadline-wait"};
bool s_profile_on;       // asked for
bool s_profile_running;  // the start frame was reached
uint32_t s_profile_start_frame = 1;
uint32_t s_profile_frame;
double s_profile_window_start;
StageRecord s_stages[kHostStageCount];
double s_loop_end;  // the profile window ends with the loop

struct TimingRow {
  uint32_t frame;
  double time, periods;
  double stage[kHostStageCount];
};
enum { kTimingRows = 36000 };
TimingRow *s_timing;
uint32_t s_timing_count;
double s_timing_pending[kHostStageCount];  // stage time since the last row

}  // namespace

double HostLoopNow() { return s_time.now(s_time.ctx); }
void HostLoopSetTimeSource(const HostTimeSource *source) { s_time = source ? *source : kRealTime; }

void HostProfileAccount(int stage, double seconds) {
  if (!s_profile_running || stage < 0 || stage >= kHostStageCount) return;
  StageRecord &r = s_stages[stage];
  r.total += seconds;
  r.count++;
  if (seconds > r.max || r.count == 1) {
    r.max = seconds;
    r.max_frame = s_profile_frame;
  }
  s_timing_pending[stage] += seconds;
}

bool HostProfileActive() { return s_profile_running; }

void HostFrameTimingAppendRow() {
  if (!s_timing || !s_profile_running || s_timing_count >= kTimingRows) return;
  TimingRow &row = s_timing[s_timing_count++];
  row.frame = g_present_frame;
  row.time = HostLoopNow();
  row.periods = RtlLastFramePeriods();
  for (int i = 0; i < kHostStageCount; i++) {
    row.stage[i] = s_timing_pending[i];
    s_timing_pending[i] = 0;
  }
}

// ---------------------------------------------------------------------------
// Frame capture
// ---------------------------------------------------------------------------

namespace {
int s_last_drawable_w, s_last_drawable_h;

bool uses_hires_surface() { return !g_game->present_hook || g_game->compose_hires; }
}  // namespace

void PreparePpuFrame() {
  int dw = 0, dh = 0;
  if (g_renderer_funcs.GetOutputSize) g_renderer_funcs.GetOutputSize(&dw, &dh);
  if (dw <= 0 || dh <= 0) {
    dw = dh = 0;
    if (g_window) SDL_GetWindowSize(g_window, &dw, &dh);
  }
  if (dw > 0 && dh > 0) {
    s_last_drawable_w = dw;
    s_last_drawable_h = dh;
  }
  int w = g_game->native_width >= 1 ? g_game->native_width : 256;
  int h = g_game->native_height >= 1 ? g_game->native_height : 224;
  if (g_game->adjust_native_size) g_game->adjust_native_size(s_last_drawable_w, s_last_drawable_h, &w, &h);
  int max_w = g_game->widescreen_frame ? 800 : 2048;
  if (w < 1 || w > max_w) w = 256;
  if (h < 1 || h > 240) h = 224;
  g_snes_width = w;
  g_snes_height = h;
  g_ws_extra = g_game->widescreen_frame ? (w - 256) / 2 : 0;
  g_ws_active = g_ws_extra != 0;
  g_ppu_render_flags = (g_ppu_render_flags & ~8) | (g_config.no_sprite_limits ? 8 : 0);
  g_new_ppu = (g_ppu_render_flags & 1) != 0;
  if (!g_ppu) return;
  // Rows of the frame's own width (at least 256 columns): a wide frame
  // drawn at a fixed 1,024-byte pitch would overlap its rows.
  uint32_t pitch = uint32_t(HostPictureSurfacePitch(w));
  uint32_t flags = uint32_t(g_ppu_render_flags) | (g_ws_extra ? 1u : 0u);
  PpuBeginDrawing(g_ppu, g_my_pixels, pitch, flags);
  PpuSetExtraSpace(g_ppu, uint16_t(g_ws_extra));
  PpuBindHiresSurface(g_ppu, uses_hires_surface() ? g_hires_pixels : nullptr, pitch);
  if (g_config.mode7_enabled && !g_game->hd_frame_hook && g_config.output_method == 2) {
    if (!g_hd_capture) g_hd_capture = SnesHdCaptureCreate();
    if (g_hd_capture) {
      SnesHdCaptureSetSampling(g_hd_capture, g_config.mode7_supersample);
      SnesHdCaptureBind(g_hd_capture, g_ppu, h);
    }
  } else if (g_hd_capture) {
    SnesHdCaptureBind(g_hd_capture, nullptr, h);
  }
}

int CaptureSimulationFrame(uint32_t frame) {
  PreparePpuFrame();
  if (g_game->on_pre_draw) g_game->on_pre_draw(frame);
  if (g_rtl_game_info && g_rtl_game_info->draw_ppu_frame) g_rtl_game_info->draw_ppu_frame();
  if (g_game->on_post_draw) g_game->on_post_draw(g_my_pixels, frame);
  return g_game->on_post_capture ? g_game->on_post_capture(g_my_pixels, frame) : 0;
}

namespace {
// The machine g_my_pixels was drawn from: its state generation and frame
// counter just after the frame ran.  Turbo's undrawn frames, run-ahead
// (which shows a frame ahead) and loads leave the picture behind them.
uint64_t s_picture_generation = UINT64_MAX;
uint32_t s_picture_counter;

void note_picture_of_machine() {
  s_picture_generation = RtlStateGeneration();
  s_picture_counter = snes_frame_counter;
}
}  // namespace

int HostDrawPictureOfMachine() {
  if (!g_game || !g_rtl_game_info || !g_rtl_game_info->draw_ppu_frame) return 0;  // nothing draws pictures
  if (s_picture_generation == RtlStateGeneration() && s_picture_counter == snes_frame_counter) return 0;
  CaptureSimulationFrame(g_present_frame);
  note_picture_of_machine();
  return 1;
}

int RunaheadCapture(void *frame_counter, int render) {
  if (render) return CaptureSimulationFrame(*static_cast<uint32_t *>(frame_counter) + 1);
  if (g_rtl_game_info && g_rtl_game_info->draw_ppu_frame) {
    g_rtl_game_info->draw_ppu_frame();
    return 1;
  }
  return 0;
}

// ---------------------------------------------------------------------------
// Overlays
// ---------------------------------------------------------------------------

namespace {

struct Loop {
  bool running = true;
  const char *reason = "loop ended";
  uint32_t frame = 0;
  bool audio_paused = true;
  HostPacer pacer;
  double next_rate_check = 0;
  uint32_t limit = 0;
  FILE *trace = nullptr;
  const char *trace_path = nullptr;
  uint32_t trace_first = 1;
  double start = 0;
  double cpu_start = -1;
  int64_t pad_tick_frame = -1;  // frame the pad self-test last stepped for
  uint32_t *thumb = nullptr;
  size_t thumb_pixels = 0;
};

// The state trace is an output the run was asked for: its log tells a
// failed write and fails the run; a failure the stream saw on its own
// (its buffer) is noted here, and the loop ends at the next look.
void trace_failed(Loop &L, int err) {
  RunOutputFailedOn("state_trace", "write", L.trace_path, platform_fs_output_reason(err));
}

bool keyboard_source(int player) { return g_config.source[player] == 1; }

bool gamepad_source(int player) {
  return ConfigHasPlayerSource(player) ? g_config.source[player] == 2 : g_config.enable_gamepad[player] != 0;
}

void show_cursor_by_focus() {
  uint32_t want = SDL_WINDOW_INPUT_FOCUS | SDL_WINDOW_MOUSE_FOCUS;
  bool hide = !g_overlay_modal && g_window && (SDL_GetWindowFlags(g_window) & want) == want;
  SDL_ShowCursor(hide ? SDL_DISABLE : SDL_ENABLE);
}


uint32_t pad_word() { return g_input_state | g_pad_buttons | g_gamepad[0].stick_dir; }

// A closed terminal (SIGHUP) or a plain kill (SIGTERM) during play ends the
// loop like a quit, so the shutdown writes the battery save and the rest;
// the handler only notes the signal.  Outside the loop the start's
// (HostCatchStopSignals) note them.
volatile sig_atomic_t s_stop_signal;
// An in-game launcher open at the time closes as by its close button, so
// the loop gets to its end.
void note_stop_signal(int sig) {
  s_stop_signal = sig;
  RunStopAsk(true);
  HostNoteStopSignal(sig);
  launcher_platform_request_close();
}

// A failed battery write is told on screen each time, so a player who
// saves in the game again while the disk stays full is told again; the
// crash report hears of it once until a write succeeds.  A battery file
// left alone because it is read-only is told once a run.
uint32_t s_battery_failures_seen;
bool s_battery_failure_told;
bool s_battery_read_only_told;

// Battery RAM is written once it settles, whatever the player does next:
// in each pass of the loop, of the modal overlays' own loops and of the
// in-game launcher's.
void battery_upkeep() {
  if (RtlWriteSramWhenSettled(uint64_t(HostLoopNow() * 1000.0))) s_battery_failure_told = false;
  if (RtlSramLeftReadOnly() && !s_battery_read_only_told) {
    s_battery_read_only_told = true;
    snes_osd_push("READ-ONLY: BATTERY NOT SAVED", 4000);
    host_report_breadcrumb("battery save is read-only: the game's progress is not saved");
  }
  uint32_t failures = RtlSramWriteFailures();
  if (failures != s_battery_failures_seen) {
    s_battery_failures_seen = failures;
    snes_osd_push("BATTERY SAVE FAILED", 0);
    if (!s_battery_failure_told) {
      char battery[kSavePathCapacity];
      RtlSramFilePath(battery, sizeof battery);
      host_report_breadcrumb("battery save FAILED during play: %s", battery);
    }
    s_battery_failure_told = true;
  }
}

// The in-game launcher's frame loop calls it after each frame it renders,
// and it calls the hook that was there before it.
struct LauncherHook {
  OvraneLauncherHostFrameHook hook;
  void *context;
};
void launcher_upkeep(void *context, LauncherModel *model, LauncherPlatform *platform, int phase) {
  const LauncherHook *before = static_cast<const LauncherHook *>(context);
  if (before->hook) before->hook(before->context, model, platform, phase);
  if (phase == 1) battery_upkeep();
}

// Each pass of the loop and of the modal overlays' own loops: a stop
// signal ends them, and the battery upkeep runs.
void loop_upkeep(Loop &L) {
  // The start's handlers (HostCatchStopSignals) keep an interrupt, and
  // whatever came before these were in place.
  const int stop = s_stop_signal ? int(s_stop_signal) : HostStopSignal();
  if (stop) {
    L.running = false;
    L.reason = HostStopSignalName(stop);
  }
  battery_upkeep();
}

void overlay_enter(Loop &) {
  g_overlay_modal = true;
  SDL_ShowCursor(SDL_ENABLE);
  HostAudioPause(true);
}

void overlay_leave(Loop &L) {
  g_overlay_modal = false;
  show_cursor_by_focus();
  ResetAudioTimeline();
  HostAudioPause(g_paused);
  L.audio_paused = g_paused || !g_audio_device;
  g_overlay_release_mask |= pad_word();
}

HostOverlayPumpHook *s_pump_hook;

// The pad buttons that player 1's keyboard bindings give this key alone;
// none when player 1 does not play on the keyboard.
uint32_t key_pad_bits(const SDL_KeyboardEvent &k) {
  if (!keyboard_source(0)) return 0;
  const int code = int(k.keysym.scancode);
  if (code <= 0 || code >= SDL_NUM_SCANCODES) return 0;
  uint8_t state[SDL_NUM_SCANCODES] = {};
  state[code] = 1;
  return keybinds_read_player_runner(state, 1);
}

// Events inside an overlay, while it stays open: quit and released
// hotkeys; presses go to the overlay one by one as they came, so a key
// pressed and let go between two pumps, which the held keys read after the
// events never show, still counts once.  What comes after the overlay
// closed is left for the main loop.
template <typename IsOpen, typename OnKey>
void overlay_events(Loop &L, IsOpen is_open, OnKey on_key) {
  SDL_Event ev;
  while (is_open() && SDL_PollEvent(&ev)) {
    if (HandleDeviceEvent(&ev)) continue;
    if (ev.type == SDL_QUIT) {
      L.running = false;
      L.reason = "SDL_QUIT event";
    } else if (ev.type == SDL_KEYUP) {
      HandleKeyEvent(ev.key);  // a release only ends what its press began
    } else if (ev.type == SDL_KEYDOWN) {
      on_key(ev.key);
    }
  }
}

// Newly pressed pad buttons in the filmstrip.
void filmstrip_buttons(uint32_t pressed) {
  if (pressed & 0x40) snes_rewind_step(-1);
  if (pressed & 0x80) snes_rewind_step(1);
  if (pressed & 0x100) snes_rewind_commit();
  if (pressed & 0x1) snes_rewind_close();
}

void run_filmstrip(Loop &L) {
  host_report_breadcrumb(
      "rewind filmstrip OPEN - guest frozen until it closes (pad B, or Escape; Left/Right scrub, A or Enter commits)");
  HostSelftestNoteOverlay(true);
  overlay_enter(L);
  uint32_t before = pad_word();
  uint32_t pumps = 0;
  int repeat_dir = 0;
  uint32_t repeat_since = 0, repeat_last = 0;
  while (snes_rewind_is_open() && L.running) {
    if (s_pump_hook) s_pump_hook(pumps);
    overlay_events(L, snes_rewind_is_open, [&before](const SDL_KeyboardEvent &k) {
      SDL_Keycode key = k.keysym.sym;
      bool arrow = key == SDLK_LEFT || key == SDLK_RIGHT;
      if (uint32_t bits = key_pad_bits(k)) {
        // The key's buttons act now; the held keys read below then find
        // them pressed already.
        if (!k.repeat) filmstrip_buttons(bits);
        before |= bits;
        if (arrow) return;  // its buttons stepped
      }
      if (key == SDLK_RIGHT) snes_rewind_step(1);
      else if (key == SDLK_LEFT) snes_rewind_step(-1);
      else if (key == SDLK_ESCAPE) snes_rewind_close();
      else if (key == SDLK_SPACE || key == SDLK_RETURN) snes_rewind_commit();
    });
    PollLocalControls(SDL_GetKeyboardState(nullptr));
    loop_upkeep(L);
    if (!L.running) snes_rewind_close();
    if (HostSelftestPadOverlayPump(pumps, true)) snes_rewind_close();
    uint32_t now_held = pad_word();
    uint32_t pressed = now_held & ~before;
    before = now_held;
    filmstrip_buttons(pressed);
    // Auto-repeat while exactly one of Left and Right stays held.
    uint32_t lr = now_held & 0xC0;
    uint32_t ms = SDL_GetTicks();
    int dir = lr == 0x40 ? -1 : lr == 0x80 ? 1 : 0;
    if (dir != repeat_dir) {
      repeat_dir = dir;
      repeat_since = repeat_last = ms;
    } else if (dir && ms - repeat_since > 349 && (repeat_last == repeat_since || ms - repeat_last > 89)) {
      snes_rewind_step(dir);
      repeat_last = ms;
    }
    PresentFrozenWithOverlay();
    pumps++;
    SDL_Delay(8);
  }
  overlay_leave(L);
  g_state_generation = RtlStateGeneration();
  host_report_breadcrumb("rewind filmstrip CLOSED after %u pumps - guest resuming", pumps);
  HostAfterStateChange();
}

// A key's press in the browser: its buttons are let go and pressed again
// over what the browser was last shown held, so that each press is one new
// press to the browser.  The held keys are read only after the events, so
// during them the pad word is still the last pass's: built on it, a key
// pressed earlier in the same pass would be let go here and pressed anew
// at the end of the pass.
void browser_key_press(const SDL_KeyboardEvent &k, uint32_t *shown) {
  snes_savestate_menu_handle_key(k.keysym.sym, k.repeat != 0);
  const uint32_t bits = k.repeat ? 0 : key_pad_bits(k);
  if (!bits || !snes_savestate_menu_is_open()) return;
  const uint32_t held = *shown & ~bits, now = SDL_GetTicks();
  snes_savestate_menu_poll_nav(held, now);
  snes_savestate_menu_poll_nav(held | bits, now);
  *shown = held | bits;
}

void run_browser(Loop &L) {
  host_report_breadcrumb(
      "save-state browser OPEN - guest frozen until it closes (pad B, or Escape/Backspace on the keyboard)");
  HostSelftestNoteOverlay(false);
  overlay_enter(L);
  uint32_t pumps = 0;
  uint32_t shown = pad_word();  // the buttons the browser was last shown held
  while (snes_savestate_menu_is_open() && L.running) {
    if (s_pump_hook) s_pump_hook(pumps);
    overlay_events(L, snes_savestate_menu_is_open,
                   [&shown](const SDL_KeyboardEvent &k) { browser_key_press(k, &shown); });
    PollLocalControls(SDL_GetKeyboardState(nullptr));
    loop_upkeep(L);
    if (!L.running) snes_savestate_menu_close();
    if (HostSelftestPadOverlayPump(pumps, false)) snes_savestate_menu_close();
    if (g_game->state_menu_pad) {
      g_state_menu_pad_hotkey = false;
      StateMenuPadPoll();
      if (g_state_menu_pad_hotkey) {
        g_state_menu_pad_hotkey = false;
        snes_savestate_menu_close();
      }
    }
    shown = pad_word();
    snes_savestate_menu_poll_nav(shown, SDL_GetTicks());
    PresentFrozenWithOverlay();
    pumps++;
    SDL_Delay(8);
  }
  overlay_leave(L);
  host_report_breadcrumb("save-state browser CLOSED after %u pumps - guest resuming", pumps);
  HostAfterStateChange();
}

// The browser self-tests of "OVERLAY_SELFTEST" and "OVERLAY_SELFTEST_LOADAT".
void overlay_selftests(uint32_t frame) {
  static long s_at = -2, s_load_at = -2, s_launcher_at = -2;
  if (s_at == -2) {
    const char *v = HostGetenv("OVERLAY_SELFTEST");
    s_at = v ? atol(v) : -1;
    v = HostGetenv("OVERLAY_SELFTEST_LOADAT");
    s_load_at = v ? atol(v) : -1;
    v = HostGetenv("INGAME_LAUNCHER_SELFTEST");
    s_launcher_at = v ? atol(v) : -1;
  }
  // Once: the launcher opens in this same iteration and no guest frame
  // runs, so the frame number does not move on.
  if (s_launcher_at >= 0 && long(frame) == s_launcher_at) {
    fprintf(stderr, "[ingame_launcher_selftest] opening the launcher at frame %ld\n", s_launcher_at);
    s_launcher_at = -1;
    g_open_launcher_hotkey = true;
  }
  if (s_at >= 0 && long(frame) == s_at) {
    fprintf(stderr, "[overlay_selftest] opening save-state browser at frame %ld\n", s_at);
    if (!snes_savestate_menu_poll_open(0x804)) {
      fprintf(stderr, "[overlay_selftest] FAILED: gesture did not open it\n");
    } else {
      for (int i = 0; i < 30; i++) PresentFrozenWithOverlay();
      if (HostGetenv("OVERLAY_SELFTEST_SAVEONLY")) {
        fprintf(stderr, "[overlay_selftest] pad X (save) only\n");
        snes_savestate_menu_poll_nav(0x200, SDL_GetTicks());
        snes_savestate_menu_poll_nav(0, SDL_GetTicks());
      } else if (HostGetenv("OVERLAY_SELFTEST_SAVELOAD")) {
        fprintf(stderr, "[overlay_selftest] pad X (save)...\n");
        snes_savestate_menu_poll_nav(0x200, SDL_GetTicks());
        PresentFrozenWithOverlay();
        fprintf(stderr, "[overlay_selftest] pad A (load)...\n");
        snes_savestate_menu_poll_nav(0x100, SDL_GetTicks());
        snes_savestate_menu_poll_nav(0, SDL_GetTicks());
        fprintf(stderr, "[overlay_selftest] after load, menu is %s\n",
                snes_savestate_menu_is_open() ? "open" : "closed");
      }
      snes_savestate_menu_close();
      fprintf(stderr, "[overlay_selftest] pumped 30 present passes, closed: %s\n",
              snes_savestate_menu_is_open() ? "STILL OPEN" : "ok");
      HostAfterStateChange();
    }
  }
  if (s_load_at >= 0 && long(frame) == s_load_at) {
    fprintf(stderr, "[overlay_selftest] loading the state saved earlier, at frame %ld\n", s_load_at);
    snes_savestate_menu_poll_open(0x804);
    snes_savestate_menu_poll_nav(0x100, SDL_GetTicks());
    snes_savestate_menu_poll_nav(0, SDL_GetTicks());
    snes_savestate_menu_close();
    HostAfterStateChange();
    fprintf(stderr, "[overlay_selftest] load issued\n");
  }
}

// ---------------------------------------------------------------------------
// One iteration
// ---------------------------------------------------------------------------

double display_hz() {
  SDL_DisplayMode mode;
  int index = g_window ? SDL_GetWindowDisplayIndex(g_window) : -1;
  if (index < 0 || SDL_GetCurrentDisplayMode(index, &mode) != 0 || mode.refresh_rate <= 0) return 60.0;
  return mode.refresh_rate;
}

double presentation_rate() {
  if (g_game->presentation_hz) {
    double hz = g_game->presentation_hz(display_hz());
    if (hz > 0) return hz;
  }
  return g_simulation_hz;
}

// The deadline wait, accounted as its own stage (a presentation made while
// waiting is the presenter's).
void timed_wait(void *, double deadline) {
  double t0 = HostLoopNow();
  s_time.wait_until(s_time.ctx, deadline);
  HostProfileAccount(kHostStageWait, HostLoopNow() - t0);
}
double loop_now(void *) { return HostLoopNow(); }
const HostTimeSource kTimedWait = {loop_now, timed_wait, nullptr};

void present_cb(void *, double alpha) {
  g_present_alpha = alpha;
  DrawPpuFrameWithPerf();
}

uint32_t env_u32(const char *name, uint32_t fallback) {
  const char *v = HostGetenv(name);
  return v ? uint32_t(strtoul(v, nullptr, 10)) : fallback;
}

void handle_events(Loop &L) {
  SDL_Event ev;
  while (SDL_PollEvent(&ev)) {
    if (HandleDeviceEvent(&ev)) continue;
    switch (ev.type) {
      case SDL_KEYDOWN:
      case SDL_KEYUP:
        HandleKeyEvent(ev.key);
        break;
      case SDL_MOUSEBUTTONDOWN:
        if (ev.button.button == SDL_BUTTON_LEFT && ev.button.clicks == 2 && (SDL_GetModState() & KMOD_SHIFT) &&
            g_window && !(SDL_GetWindowFlags(g_window) & SDL_WINDOW_FULLSCREEN)) {
          g_win_flags ^= kHostWinBorderless;
          SDL_SetWindowBordered(g_window, (g_win_flags & kHostWinBorderless) ? SDL_FALSE : SDL_TRUE);
        }
        break;
      case SDL_MOUSEWHEEL:
        if ((SDL_GetModState() & KMOD_CTRL) && g_window && ev.wheel.y != 0) {
          uint32_t f = SDL_GetWindowFlags(g_window);
          if (!(f & (SDL_WINDOW_FULLSCREEN | SDL_WINDOW_MINIMIZED | SDL_WINDOW_MAXIMIZED)))
            ChangeWindowScale(ev.wheel.y > 0 ? 1 : -1);
        }
        break;
      case SDL_QUIT:
        L.running = false;
        L.reason = "SDL_QUIT event";
        break;
    }
  }
}

// Seat 0's pad for the input actions: only when player 1 uses a gamepad.
bool action_pad_held(int32_t code) {
  if (!gamepad_source(0)) return false;
  uint32_t buttons;
  int16_t axes[6];
  HostSeatPadState(0, &buttons, axes);
  return SnesHostPadBindingDown(code, buttons, axes);
}

uint32_t action_bits() {
  int count = g_game->action_labels && g_game->action_count >= 1 && g_game->action_count <= 3 ? g_game->action_count : 0;
  if (!count || !g_window || !(SDL_GetWindowFlags(g_window) & SDL_WINDOW_INPUT_FOCUS)) return 0;
  if (snes_rewind_is_open() || snes_savestate_menu_is_open()) return 0;
  const uint8_t *keys = HostGameKeyboard(SDL_GetKeyboardState(nullptr));
  uint32_t bits = 0;
  for (int k = 1; k <= count; k++) {
    bool held = keyboard_source(0) && keybinds_binding_down(keys, g_mouse_buttons, g_config.action_key[k - 1]);
    if (!held) held = action_pad_held(g_config.action_pad[k - 1]);
    if (held) bits |= 1u << (23 + k);
  }
  return bits;
}

void note_thumbnails(Loop &L) {
  if (!g_ppu) return;
  int w = g_game->widescreen_frame ? g_snes_width : 256, h = g_snes_height;
  const uint32_t *pixels = g_my_pixels;
  if (PpuHiresFrame(g_ppu) && uses_hires_surface()) {
    size_t need = size_t(w) * size_t(h) * 3;
    if (need > L.thumb_pixels) {
      uint32_t *grown = static_cast<uint32_t *>(realloc(L.thumb, need * 4));
      if (grown) {
        L.thumb = grown;
        L.thumb_pixels = need;
      }
    }
    if (need <= L.thumb_pixels) {
      uint32_t *src = L.thumb + size_t(w) * size_t(h) * 2;
      int tw, th;
      if (ComposeStateThumbnail(src, w * h, &tw, &th)) pixels = src;
    }
  }
  snes_savestate_menu_note_frame(pixels, w, g_snes_height);
  snes_rewind_note_framebuffer(pixels, w, h);
}

int s_rewind_requests;  // filmstrip openings asked for, granted or not

// At most one overlay per iteration (in-game launcher, rewind filmstrip,
// save-state browser); true when the iteration ends here.
// The gestures match the whole current input; the browser's own gesture
// sees what the guest sees (buttons held over a closed overlay removed).
bool serve_overlays(Loop &L, uint32_t input, uint32_t guest) {
  uint32_t raw0 = g_gamepad[0].held;
  // Both gestures are matched on every iteration, whatever else asks for an
  // overlay, so that their armed and latched states follow the buttons.
  bool launcher = g_game->in_game_launcher && PadGestureFired(&g_launcher_gesture, input, raw0);
  bool rewind = PadGestureFired(&g_rewind_gesture, input, raw0);
  if (g_game->in_game_launcher) {
    if (g_open_launcher_hotkey || launcher) {
      g_open_launcher_hotkey = false;
      if (!snes_rewind_is_open() && !snes_savestate_menu_is_open()) {
        // The launcher may have rebound keys; applying its settings live
        // reloads them, and what it left held is kept from the guest.
        LauncherHook before = {};
        ovrane_launcher_host_frame_hook(&before.hook, &before.context);
        ovrane_launcher_set_host_frame_hook(launcher_upkeep, &before);
        RunInGameLauncher(&L.running, &L.reason);
        ovrane_launcher_set_host_frame_hook(before.hook, before.context);
        return true;
      }
    }
  }
  rewind = rewind || g_rewind_hotkey;
  g_rewind_hotkey = false;
  if (rewind && !snes_rewind_is_open() && !snes_savestate_menu_is_open()) {
    s_rewind_requests++;
    if (snes_rewind_open()) {
      run_filmstrip(L);
      return true;
    }
  }
  if (!g_game->state_menu_pad) {
    snes_savestate_menu_poll_open(guest);
    if (g_savestate_menu_hotkey && !snes_savestate_menu_is_open()) snes_savestate_menu_poll_open(0x804);
  } else if ((g_savestate_menu_hotkey || g_state_menu_pad_hotkey) && !snes_savestate_menu_is_open()) {
    snes_savestate_menu_open(guest);
  }
  g_savestate_menu_hotkey = false;
  g_state_menu_pad_hotkey = false;
  if (snes_savestate_menu_is_open()) {
    run_browser(L);
    return true;
  }
  return false;
}

void volume_demo(uint32_t frame) {
  static long s_at = -2;
  if (s_at == -2) {
    const char *v = HostGetenv("VOLUME_DEMO");
    s_at = v ? atol(v) : -1;
  }
  if (s_at < 0 || long(frame) != s_at) return;
  s_at = -1;
  int v = g_config.volume - 5;
  g_config.volume = v < 0 ? 0 : v;
  RtlAudioMutexLock();
  g_sdl_audio_mixer_volume = (g_config.volume * 64 + 25) / 50;
  RtlAudioMutexUnlock();
  g_config_dirty = true;
}

// One iteration of the loop; a cleared running flag ends it.
void iterate(Loop &L) {
  double t_events = HostLoopNow();
  s_profile_frame = L.frame + 1;
  if (s_profile_on && !s_profile_running && s_profile_frame >= s_profile_start_frame) {
    s_profile_running = true;
    s_profile_window_start = t_events;
  }
  uint64_t gen = RtlStateGeneration();
  if (gen != g_state_generation) {
    if (g_hd_capture) SnesHdCaptureReset(g_hd_capture);
    ResetAudioTimeline();
    snes_rewind_shutdown();
    snes_rewind_configure();
    g_state_generation = gen;
  }
  host_report_crash_test_tick();
  handle_events(L);
  HostProfileAccount(kHostStageEvents, HostLoopNow() - t_events);
  if (!L.running) return;

  // The pad self-test steps once per guest frame, not once per iteration
  // (deadline waits and paused iterations repeat the frame number).
  if (int64_t(L.frame) != L.pad_tick_frame) {
    L.pad_tick_frame = int64_t(L.frame);
    OverlaySelftestPadMainTick(L.frame);
  }
  volume_demo(L.frame);
  if (g_audio_device) {
    if (!g_paused && L.audio_paused) {
      HostAudioPause(false);
      L.audio_paused = false;
    } else if (g_paused && !L.audio_paused) {
      HostAudioPause(true);
      L.audio_paused = true;
    }
  }
  bool pad_fired = false;
  if (g_game->state_menu_pad) {
    bool before = g_state_menu_pad_hotkey;
    StateMenuPadPoll();
    pad_fired = g_state_menu_pad_hotkey && !before;
  }
  HostPacer &P = L.pacer;
  if (g_paused && !pad_fired && !g_savestate_menu_hotkey && !g_rewind_hotkey && !g_open_launcher_hotkey) {
    g_present_alpha = 1.0;
    HostPresentPaused();
    P.presentations++;
    snes_host_clock_reset(&P.clock, HostLoopNow(), P.simulation_hz, P.presentation_hz);
    SDL_Delay(16);
    return;
  }
  if (g_input_state & 0xF0) g_gamepad[0].stick_dir = 0;
  if (g_input_state & 0xF0000) g_gamepad[1].stick_dir = 0;

  double a = HostLoopNow(), b = HostLoopNow();
  if (b - a > 0.05) g_reset_clock = true;
  bool capture = HeadlessCapture_Enabled();
  bool paced = !g_turbo && !capture && !g_config.disable_frame_delay;
  bool separate = paced && g_game->presentation_hz && g_game->presentation_hz(0) > 0;
  if (b >= L.next_rate_check) {
    L.next_rate_check = b + 0.25;
    P.presentation_hz = presentation_rate();  // applied at the next reset
  }
  if (g_reset_clock) {
    g_reset_clock = false;
    P.reset_requested = true;
  }
  host_pacer_set_mode(&P, b, paced, separate);
  if (!g_paused && !host_pacer_frame_due(&P, &kTimedWait, present_cb, nullptr)) return;

  PollLocalControls(SDL_GetKeyboardState(nullptr));
  overlay_selftests(L.frame);
  uint32_t pad = pad_word();
  uint32_t current = snes_savestate_menu_filter_guest_input(pad);
  HostSelftestNoteGuestFilter(pad, current);
  g_overlay_release_mask &= current;
  uint32_t guest = current & ~g_overlay_release_mask;
  if (serve_overlays(L, current, guest)) return;
  if (g_paused) return;

  uint32_t word = action_bits() | (uint32_t(g_gamepad[1].stick_dir) << 12) | guest | TickScript() |
                  HeadlessCapture_InputWord(L.frame + 1);
  if (ScriptQuitting()) {
    L.running = false;
    L.reason = ScriptFailed() ? ScriptFailureReason() : "script quit";
    return;
  }
  if (g_mods_ready) {
    SnesModInputContext c1 = {0, g_ram, g_gamepad[0].right_x, g_gamepad[0].right_y, g_gamepad[0].left_trigger,
                              g_gamepad[0].right_trigger};
    SnesModInputContext c2 = {1, g_ram, g_gamepad[1].right_x, g_gamepad[1].right_y, g_gamepad[1].left_trigger,
                              g_gamepad[1].right_trigger};
    uint32_t p1 = snes_mod_runtime_transform_input_c(word & 0xFFF, &c1) & 0xFFF;
    uint32_t p2 = snes_mod_runtime_transform_input_c((word >> 12) & 0xFFF, &c2) & 0xFFF;
    word = (word & 0xFF000000u) | p1 | (p2 << 12);
  }
  double step_start = HostLoopNow();
  int players = ConfigPadSeats();
  int seats = RtlPlayerCount() > 2 ? RtlPlayerCount() : 2;
  int count = players < seats ? players : seats;
  for (int j = 2; j < count; j++) {
    uint32_t w = uint32_t(g_seat_keys[j] | g_seat_keymap[j] | g_seat_pad[j] | g_gamepad[j].stick_dir);
    if (HeadlessCapture_HasInput()) w |= HeadlessCapture_Pad(j, L.frame + 1);
    RtlSetPadState(j, uint16_t(w));
  }
  if (g_game->on_pre_frame) g_game->on_pre_frame();
  RtlSetAudioProducer(paced && g_audio_device != 0);
  if (keyboard_source(0) || g_gamepad[0].instance_id >= 0) word |= 1u << 30;
  if (g_gamepad[1].instance_id >= 0 || keyboard_source(1)) word |= 1u << 31;
  word |= (ScriptControllerBits() & 3u) << 30;

  double g0 = HostLoopNow();
  // Turbo draws and presents only every 16th frame: the frames in between
  // are emulated, and their picture is never composed (the capture below
  // is the picture work, and it is skipped for them).
  const bool skip = g_turbo && (L.frame + 1) % 16 != 0;
  bool ran_ahead = !g_turbo && snes_runahead_run_frame(word);
  if (!ran_ahead) RtlRunFrame(word);
  ScriptApplyForcedPokes();
  snes_osd_note_frame();
  HostProfileAccount(kHostStageGuest, HostLoopNow() - g0);
  L.frame++;
  g_present_frame = L.frame;

  double h0 = HostLoopNow();
  if (capture) {
    if (g_config.output_method == 2) didediroro_opengl_capture_frame(L.frame);
    if (HeadlessCapture_AudioEnabled()) {
      static int16_t s_capture_audio[4096 * 2];
      int n = HeadlessCapture_AudioFramesFor(L.frame);
      if (n > 4096) n = 4096;
      if (n > 0) {
        RtlRenderAudio(s_capture_audio, n, 2);
        HeadlessCapture_Audio(s_capture_audio, n, L.frame);
      }
    }
  }
  if (g_game->on_post_frame || g_game->replay_session) {
    double now = HostLoopNow();
    // The rate the start-up gave the runtime: the device's, or the
    // capture's own when frames are mixed per frame; 0 with no output.
    bool output = g_audio_device || capture;
    HostFrameStats stats = {L.frame, now - L.start, now - step_start, output ? int32_t(RtlAudioOutputRate()) : 0};
    if (g_game->replay_session) {
      didediroro_desktop_audio_diagnostics(SnesReplaySessionDiagnosticsEnabled(), &stats, 0);
      if (SnesReplaySessionPlaying() && (SnesReplaySessionFinished() || SnesReplaySessionFailed())) {
        SDL_Event quit;
        memset(&quit, 0, sizeof quit);
        quit.type = SDL_QUIT;
        SDL_PushEvent(&quit);
      }
    }
    if (g_game->on_post_frame) g_game->on_post_frame(&stats);
  }
  HostProfileAccount(kHostStageHook, HostLoopNow() - h0);
  if (L.frame == 1) host_report_breadcrumb("first frame simulated");
  if (L.frame % 3600 == 0) host_report_breadcrumb("heartbeat: frame=%u", L.frame);

  snes_osd_set_turbo(g_turbo ? 1 : 0);
  double r0 = HostLoopNow();
  if (!ran_ahead && !skip) {
    CaptureSimulationFrame(L.frame);
    note_picture_of_machine();
  }
  if (!skip) note_thumbnails(L);
  snes_rewind_note_frame();
  RtlSetAudioProducer(false);
  HostProfileAccount(kHostStageRaster, HostLoopNow() - r0);

  if (L.trace && L.frame >= L.trace_first) {
    double t0 = HostLoopNow();
    fprintf(L.trace, "%u,%08x,%04x,%04x,%04x,%04x,%04x,%02x,%02x,%02x\n", L.frame, crc32_compute(g_ram, 0x20000),
            g_cpu.A, g_cpu.X, g_cpu.Y, g_cpu.S, g_cpu.D, g_cpu.DB, g_cpu.PB, g_cpu.P);
    // Each row goes out at once, so a trace that cannot be written ends
    // the run at the frame it failed, not a buffer later.
    if (fflush(L.trace) != 0 || ferror(L.trace)) {
      trace_failed(L, errno);
      L.running = false;
    }
    HostProfileAccount(kHostStageTrace, HostLoopNow() - t0);
  }

  bool allow = g_game->allow_catch_up && g_game->allow_catch_up();
  bool limit_reached = L.limit && L.frame >= L.limit;
  host_pacer_frame_done(&P, step_start, HostLoopNow(), allow, RtlLastFramePeriods(), !skip, limit_reached,
                        present_cb, nullptr);
  if (limit_reached) {
    L.running = false;
    L.reason = "RUN_FRAMES reached";
  }
}

const int kStopSignals[] = {SIGHUP, SIGTERM};

void catch_stop_signals(struct sigaction *previous) {
  s_stop_signal = 0;
  // A frame in progress gives way to a stop noted since the start.
  RunStopAsk(HostStopSignal() != 0);
  launcher_platform_take_close_request();
  struct sigaction sa;
  memset(&sa, 0, sizeof sa);
  sa.sa_handler = note_stop_signal;
  sa.sa_flags = SA_RESTART;
  sigemptyset(&sa.sa_mask);
  // One ignored before, as under nohup, stays ignored: a closed terminal
  // must not end a game started to outlive it.
  for (size_t i = 0; i < sizeof kStopSignals / sizeof kStopSignals[0]; i++)
    if (sigaction(kStopSignals[i], nullptr, &previous[i]) == 0 && previous[i].sa_handler != SIG_IGN)
      sigaction(kStopSignals[i], &sa, nullptr);
}

void release_stop_signals(const struct sigaction *previous) {
  for (size_t i = 0; i < sizeof kStopSignals / sizeof kStopSignals[0]; i++)
    sigaction(kStopSignals[i], &previous[i], nullptr);
}

}  // namespace

int HostLoopRewindRequests() { return s_rewind_requests; }

void HostLoopSetOverlayPumpHook(HostOverlayPumpHook *hook) { s_pump_hook = hook; }

void HostRunLoop(const SnesHostArgs *, HostLoopResult *result) {
  Loop L;
  snes_runahead_set_capture(RunaheadCapture, &L.frame);
  L.limit = env_u32("RUN_FRAMES", 0);
  if (uint32_t exit_frame = HeadlessCapture_ExitFrame()) L.limit = exit_frame;
  if (const char *path = HostGetenv("STATE_TRACE")) {
    L.trace = log_file_open("state_trace", path, 0);  // one that cannot be opened is told and fails the run
    L.trace_path = path;
    L.trace_first = env_u32("STATE_TRACE_START_FRAME", 1);
  }
  s_profile_on = false;
  s_profile_running = false;
  memset(s_stages, 0, sizeof s_stages);
  memset(s_timing_pending, 0, sizeof s_timing_pending);
  s_timing_count = 0;
  if (HostGetenv("FRAME_TIMING")) {
    s_timing = static_cast<TimingRow *>(calloc(kTimingRows, sizeof(TimingRow)));
    s_profile_on = true;
  } else if (const char *p = HostGetenv("HOST_PROFILE")) {
    s_profile_on = atoi(p) != 0;
  }
  s_profile_start_frame = env_u32("HOST_PROFILE_START_FRAME", 1);
  if (s_profile_start_frame == 0) s_profile_start_frame = 1;
  L.start = HostLoopNow();
  L.cpu_start = plat_process_cpu_seconds();
  L.audio_paused = true;
  host_pacer_start(&L.pacer, L.start, g_simulation_hz, presentation_rate());
  snes_rewind_configure();
  const char *fps = HostGetenv("OSD_FPS");
  if ((fps && atoi(fps)) || g_config.display_perf_in_title) snes_osd_set_fps_visible(1);
  g_state_generation = RtlStateGeneration();
  snes_savestate_menu_set_compose(ComposeStateThumbnail);
  host_report_breadcrumb("entering main loop");
  show_cursor_by_focus();

  struct sigaction previous[sizeof kStopSignals / sizeof kStopSignals[0]];
  catch_stop_signals(previous);
  s_battery_failures_seen = RtlSramWriteFailures();
  s_battery_failure_told = false;
  s_battery_read_only_told = false;
  while (L.running) {
    // A capture file that could not be written ends the run with its reason.
    if (HeadlessCapture_Failed()) {
      if (const char *why = HeadlessCapture_Failure()) L.reason = why;
      break;
    }
    // So does an output the run was asked for that could not be opened or
    // written (a frame dump, a picture, a trace or log), before the next
    // frame runs.
    if (const char *why = RunOutputFailure()) {
      L.reason = why;
      break;
    }
    iterate(L);
    loop_upkeep(L);
  }
  release_stop_signals(previous);
  RtlSetAudioProducer(false);
  if (L.trace && fclose(L.trace) != 0) trace_failed(L, errno);
  // Whatever else ended the loop, an output that failed is the reason.
  if (const char *why = RunOutputFailure()) L.reason = why;
  free(L.thumb);
  double end = HostLoopNow();
  s_loop_end = end;
  double cpu = plat_process_cpu_seconds();
  result->exit_reason = L.reason;
  result->frames = L.frame;
  result->presentations = L.pacer.presentations;
  result->seconds = end - L.start;
  result->cpu_seconds = L.cpu_start >= 0 && cpu >= 0 ? cpu - L.cpu_start : -1;
}

// ---------------------------------------------------------------------------
// Shutdown output
// ---------------------------------------------------------------------------

void HostLoopWriteTiming() {
  if (s_timing) {
    const char *path = HostGetenv("FRAME_TIMING");
    // The rows take the file's name only once all of them are written.
    std::string text =
        "frame,present_seconds,guest_periods,guest_ms,raster_ms,acquire_ms,compose_ms,present_ms,trace_ms,"
        "hook_ms,events_ms,wait_ms\n";
    char cell[64];
    for (uint32_t i = 0; i < s_timing_count; i++) {
      const TimingRow &r = s_timing[i];
      snprintf(cell, sizeof cell, "%u,%.9f,%.6f", r.frame, r.time - s_profile_window_start, r.periods);
      text += cell;
      for (double s : r.stage) {
        snprintf(cell, sizeof cell, ",%.6f", s * 1000.0);
        text += cell;
      }
      text += '\n';
    }
    // Rows the run was asked for that cannot be written fail it, as any
    // output does; the file keeps no cut rows under its name.
    if (!path || !ovrane_atomic_file_store_unsynced(path, text.data(), text.size())) {
      const char *why = path ? platform_fs_output_reason(errno) : "no name";
      host_report_breadcrumb("could not write frame timing file: %s: %s", path ? path : "", why);
      RunOutputFailedOn("frame timing", "write", path ? path : "", why);
    }
    free(s_timing);
    s_timing = nullptr;
  }
}

void HostLoopReportProfile(const HostLoopResult *result) {
  if (!s_profile_running) return;
  double window = s_loop_end - s_profile_window_start;
  host_report_breadcrumb("video profile window: first=%u last=%u seconds=%.6f presentations=%u",
                         s_profile_start_frame, result ? result->frames : 0, window,
                         s_stages[kHostStagePresent].count);
  for (int i = 0; i < kHostStageCount; i++) {
    const StageRecord &r = s_stages[i];
    host_report_breadcrumb("video profile: stage=%s count=%u total_ms=%.3f mean_ms=%.3f max_ms=%.3f max_frame=%u",
                           kStageNames[i], r.count, r.total * 1000.0, r.count ? r.total * 1000.0 / r.count : 0.0,
                           r.max * 1000.0, r.max_frame);
  }
  s_profile_running = false;
}
