// STAND-INS (see pending_loop.h).  Goes away whole when the modules land.
#include "host/pending_loop.h"

#include <cstring>

// --- In-game features -------------------------------------------------------------
static int s_launcher_runs, s_rewind_opens;
// Lets the callers run with these features absent: most functions do nothing, answer no or zero,
// or hand input bits back unchanged. Launcher and rewind requests are only counted, for the two
// getters here to report. The save-state menu alone keeps real state, shared by its open, poll and
// close functions, and it opens only once snes_savestate_menu_standin_allow_open has permitted it.
int pending_loop_standin_launcher_runs() { return s_launcher_runs; }
int pending_loop_standin_rewind_opens() { return s_rewind_opens; }
// Neither pointer argument is written, so the caller's variables keep the values they had.
bool RunInGameLauncher(bool *, const char **) {
  s_launcher_runs++;
  return false;
}
void snes_rewind_configure() {}
bool snes_rewind_open() {
  s_rewind_opens++;
  return false;
}
bool snes_rewind_is_open() { return false; }
void snes_rewind_close() {}
void snes_rewind_step(int) {}
void snes_rewind_commit() {}
void snes_rewind_note_frame() {}
void snes_rewind_note_framebuffer(const uint32_t *, int) {}
void snes_savestate_menu_set_compose(SnesStateComposeFn *) {}
static bool s_menu_allow_open, s_menu_open;
static int s_menu_nav_polls;
// Withdrawing permission only stops later openings; a menu already open stays open.
void snes_savestate_menu_standin_allow_open(bool allow) { s_menu_allow_open = allow; }
// Opening an already open menu returns true without restarting the navigation count.
bool snes_savestate_menu_open(uint32_t) {
  if (s_menu_allow_open && !s_menu_open) {
    s_menu_open = true;
    s_menu_nav_polls = 0;
  }
  return s_menu_open;
}
bool snes_savestate_menu_poll_open(uint32_t input) {
  // Both bits of 0x804 must be set to open: 0x800 alone just reports the current state.
  return (input & 0x804) == 0x804 ? snes_savestate_menu_open(input) : s_menu_open;
}
bool snes_savestate_menu_is_open() { return s_menu_open; }
void snes_savestate_menu_close() { s_menu_open = false; }
uint32_t snes_savestate_menu_filter_guest_input(uint32_t input) { return input; }
void snes_savestate_menu_handle_key(int32_t, bool) {}
void snes_savestate_menu_poll_nav(uint32_t, uint32_t) {
  // Polls count only while the menu is open; two leave it open and the third closes it, so a loop
  // that keeps polling ends without a close call.
  if (s_menu_open && ++s_menu_nav_polls == 3) s_menu_open = false;
}
void snes_savestate_menu_note_frame(const uint32_t *, int, int) {}
bool snes_savestate_menu_held_navigation_guard_seen() { return false; }
void snes_osd_set_fps_visible(int) {}
void snes_osd_note_frame() {}
void snes_osd_set_turbo(int) {}
void snes_runahead_set_capture(SnesRunaheadCaptureFn *, uint32_t *) {}
bool snes_runahead_run_frame(uint32_t) { return false; }
uint16_t keybinds_read_player_runner(const uint8_t *, int) { return 0; }

// --- Mod runtime ---------------------------------------------------------------
uint32_t snes_mod_runtime_transform_input_c(uint32_t bits, const SnesModInputContext *) { return bits; }

// --- Diagnostics ------------------------------------------------------------------
bool SnesReplaySessionFinished() { return false; }
bool SnesReplaySessionFailed() { return false; }
int SnesReplaySessionDiagnosticsEnabled() { return 0; }
void ovrane_post_mortem_dump(const char *, const void *) {}
void audio_trace_get_stats(AudioTraceStats *stats) { memset(stats, 0, sizeof *stats); }
int snes_audio_report_note(int, const HostFrameStats *, uint64_t, int) { return 0; }
void snes_audio_report_emit(const AudioTraceStats *, const SnesAudioReportEnvironment *) {}
