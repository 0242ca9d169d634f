// STAND-INS (see pending_loop.h).  Goes away whole when the modules land.
#include "host/pending_loop.h"

#include <SDL.h>

#include <cstring>

#include "host/host_args.h"
#include "host/host_local.h"
#include "host/host_loop.h"

// --- Input router -------------------------------------------------------------
int ovi_binding_held(const OviDevice *state, int code, int threshold) {
  if (!state) return 0;
  if (code >= 1 && code <= 32) return (state->buttons >> (code - 1)) & 1;
  if (code >= 100 && code <= 111) {
    int v = state->axes[(code - 100) / 2];
    return (code & 1) ? v > threshold : v < -threshold;
  }
  if (code > 1000) {
    uint32_t mask = uint32_t(code - 1000);
    return (state->buttons & mask) == mask;
  }
  return 0;
}

// --- Commands, device events, script --------------------------------------------
uint32_t g_input_state, g_pad_buttons;
uint16_t g_seat_keys[8], g_seat_keymap[8], g_seat_pad[8];
uint32_t g_mouse_buttons;
bool g_turbo;
bool g_open_launcher_hotkey, g_rewind_hotkey, g_savestate_menu_hotkey, g_state_menu_pad_hotkey;
bool g_config_dirty;

void HandleCommand(int, bool) {}
void HandleInput(int32_t, uint16_t, bool) {}
bool HandleDeviceEvent(const SDL_Event *) { return false; }
void PollLocalControls(const uint8_t *) {}
void StateMenuPadPoll() {}
void ChangeWindowScale(int) {}
SDL_HitTestResult HitTestCallback(SDL_Window *, const SDL_Point *, void *) { return SDL_HITTEST_NORMAL; }
uint32_t TickScript() { return 0; }
bool HostScriptQuitRequested() { return false; }
bool HostScriptFailed() { return false; }
uint32_t HostScriptControllerBits() { return 0; }
void HostScriptApplyForcedPokes() {}

// --- Renderers and presentation -------------------------------------------------
uint32_t g_my_pixels[192000], g_hires_pixels[192000];
static HostPresenter *s_presenter;
static uint32_t s_exit_frame;

void PendingLoopAttach(HostPresenter *presenter, const SnesHostArgs *args) {
  s_presenter = presenter;
  s_exit_frame = args && args->exit_at_frame > 0 ? uint32_t(args->exit_at_frame) : 0;
}

// The frame surface copied into the presenter's texture and shown.
void DrawPpuFrameWithPerf() {
  if (!s_presenter) return;
  double t0 = HostLoopNow();
  int pitch = 0;
  int w = g_snes_width, h = g_snes_height;
  uint32_t *dst = HostPresenterBeginDraw(s_presenter, w, h, &pitch);
  if (dst) {
    int src_pitch = g_game && g_game->widescreen_frame ? w : 256;
    int cols = w < src_pitch ? w : src_pitch;
    for (int y = 0; y < h && y < 240; y++)
      memcpy(reinterpret_cast<uint8_t *>(dst) + size_t(y) * size_t(pitch), g_my_pixels + size_t(y) * size_t(src_pitch),
             size_t(cols) * 4);
    HostPresenterEndDraw(s_presenter);
  }
  HostPresenterPresent(s_presenter);
  double t1 = HostLoopNow();
  HostProfileAccount(kHostStageUploadPresent, t1 - t0);
  HostFrameTimingAppend(g_present_frame, t1);
}

void PresentFrozenWithOverlay() { DrawPpuFrameWithPerf(); }

bool HostRendererGetOutputSize(int *width, int *height) {
  *width = *height = 0;
  return false;
}
const char *HostRendererName() { return s_presenter ? HostPresenterName(s_presenter) : "unavailable"; }
bool HostComposeHires(uint32_t *, int, int, int) { return false; }
void didediroro_opengl_capture_frame(uint32_t) {}

// --- In-game features -------------------------------------------------------------
bool RunInGameLauncher(bool *, const char **) { return false; }
void snes_rewind_configure() {}
bool snes_rewind_open() { return false; }
bool snes_rewind_is_open() { return false; }
void snes_rewind_close() {}
void snes_rewind_step(int) {}
void snes_rewind_commit() {}
void snes_rewind_note_frame() {}
void snes_rewind_note_framebuffer(const uint32_t *, int) {}
void snes_savestate_menu_set_compose(SnesStateComposeFn *) {}
bool snes_savestate_menu_poll_open(uint32_t) { return false; }
bool snes_savestate_menu_open(uint32_t) { return false; }
bool snes_savestate_menu_is_open() { return false; }
void snes_savestate_menu_close() {}
uint32_t snes_savestate_menu_filter_guest_input(uint32_t input) { return input; }
void snes_savestate_menu_handle_key(int32_t, bool) {}
void snes_savestate_menu_poll_nav(uint32_t, uint32_t) {}
void snes_savestate_menu_note_frame(const uint32_t *, int, int) {}
bool snes_savestate_menu_held_navigation_guard_seen() { return false; }
void snes_osd_set_fps_visible(int) {}
void snes_osd_note_frame() {}
void snes_osd_set_turbo(int) {}
void snes_runahead_set_capture(SnesRunaheadCaptureFn *, uint32_t *) {}
bool snes_runahead_run_frame(uint32_t) { return false; }
bool keybinds_binding_down(const uint8_t *, uint32_t, int32_t) { return false; }
uint16_t keybinds_read_player_runner(const uint8_t *, int) { return 0; }
static int s_blend_state;
void *ovrane_frame_blend_create() { return &s_blend_state; }
void ovrane_frame_blend_reset(void *) {}
void ovrane_frame_blend_destroy(void *) {}

// --- Mod runtime ---------------------------------------------------------------
uint32_t snes_mod_runtime_transform_input_c(uint32_t bits, const SnesModInputContext *) { return bits; }

// --- Automation script file ---------------------------------------------------------
bool LoadInputScript(const char *) { return true; }

// --- Diagnostics and capture ------------------------------------------------------
bool HeadlessCapture_Enabled() { return false; }
uint32_t HeadlessCapture_ExitFrame() { return s_exit_frame; }
bool HeadlessCapture_HasInput() { return false; }
uint32_t HeadlessCapture_InputWord(uint32_t) { return 0; }
uint16_t HeadlessCapture_Pad(int, uint32_t) { return 0; }
bool HeadlessCapture_AudioEnabled() { return false; }
int HeadlessCapture_AudioRate() { return 48000; }
int HeadlessCapture_AudioFramesFor(uint32_t) { return 0; }
void HeadlessCapture_Audio(const int16_t *, int, uint32_t) {}
bool SnesReplaySessionFinished() { return false; }
bool SnesReplaySessionFailed() { return false; }
int SnesReplaySessionDiagnosticsEnabled() { return 0; }
void ovrane_post_mortem_dump(const char *, const void *) {}
void audio_trace_get_stats(AudioTraceStats *stats) { memset(stats, 0, sizeof *stats); }
int snes_audio_report_note(int, SnesAudioReport *, uint64_t, int) { return 0; }
void snes_audio_report_emit(const AudioTraceStats *, const SnesAudioReportEnvironment *) {}
