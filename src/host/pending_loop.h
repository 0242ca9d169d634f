// STAND-INS for what the main loop and the host services call in modules
// that do not exist yet: the in-game features and overlays (rewind,
// save-state browser, on-screen display, run-ahead, the in-game launcher),
// the mod runtime's input transform, and the diagnostics library's replay,
// post-mortem and audio-report parts.  No overlay ever opens, nothing is
// recorded.  This file pair goes away whole when those modules land.
#pragma once

#include <cstddef>
#include <cstdint>

// --- In-game features -------------------------------------------------------------
bool RunInGameLauncher(bool *running, const char **exit_reason);
void snes_rewind_configure();
bool snes_rewind_open();
bool snes_rewind_is_open();
void snes_rewind_close();
void snes_rewind_step(int direction);
void snes_rewind_commit();
void snes_rewind_note_frame();
void snes_rewind_note_framebuffer(const uint32_t *pixels, int width);
typedef bool SnesStateComposeFn(uint32_t *pixels, int capacity, int *width, int *height);
void snes_savestate_menu_set_compose(SnesStateComposeFn *fn);
bool snes_savestate_menu_poll_open(uint32_t input);
bool snes_savestate_menu_open(uint32_t input);
bool snes_savestate_menu_is_open();
void snes_savestate_menu_close();
uint32_t snes_savestate_menu_filter_guest_input(uint32_t input);
void snes_savestate_menu_handle_key(int32_t key, bool repeat);
void snes_savestate_menu_poll_nav(uint32_t input, uint32_t milliseconds);
void snes_savestate_menu_note_frame(const uint32_t *pixels, int width, int height);
// Stand-in counters for tests: calls of RunInGameLauncher and of
// snes_rewind_open so far.
int pending_loop_standin_launcher_runs();
int pending_loop_standin_rewind_opens();
// Stand-in control for tests: the browser opens (snes_savestate_menu_open,
// or snes_savestate_menu_poll_open with Select+R held) and closes on its
// third navigation poll or on snes_savestate_menu_close.
void snes_savestate_menu_standin_allow_open(bool allow);
// The state-menu pad self-test's check that held navigation was guarded.
bool snes_savestate_menu_held_navigation_guard_seen();
void snes_osd_set_fps_visible(int visible);
void snes_osd_note_frame();
void snes_osd_set_turbo(int on);
typedef int SnesRunaheadCaptureFn(uint32_t *frame_counter, int render);
void snes_runahead_set_capture(SnesRunaheadCaptureFn *fn, uint32_t *frame_counter);
bool snes_runahead_run_frame(uint32_t input);
uint16_t keybinds_read_player_runner(const uint8_t *keyboard_state, int player);

// --- Mod runtime ---------------------------------------------------------------
struct SnesModInputContext {
  int32_t player;
  uint8_t *wram;
  int16_t right_x, right_y, left_trigger, right_trigger;
};
uint32_t snes_mod_runtime_transform_input_c(uint32_t bits, const SnesModInputContext *context);

// --- Diagnostics ------------------------------------------------------------------
bool SnesReplaySessionFinished();
bool SnesReplaySessionFailed();
int SnesReplaySessionDiagnosticsEnabled();
void ovrane_post_mortem_dump(const char *reason, const void *exception);
struct AudioTraceStats {
  uint64_t counters[46];
};
struct SnesAudioReportEnvironment {
  const char *video_driver, *audio_driver, *configured_renderer, *renderer_name, *audio_device_name;
};
struct HostFrameStats;
void audio_trace_get_stats(AudioTraceStats *stats);
// The note record is the frame's statistics (null at shutdown); argument 1
// marks the final report.
int snes_audio_report_note(int flags, const HostFrameStats *report, uint64_t generation, int argument);
void snes_audio_report_emit(const AudioTraceStats *stats, const SnesAudioReportEnvironment *environment);
