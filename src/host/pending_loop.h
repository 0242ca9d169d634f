// STAND-INS for what the main loop and the host services call in modules
// that are built elsewhere at the same time: the input router, commands,
// device events and the script tick; the renderers and presentation; the
// headless capture and diagnostics; the in-game features and overlays.
// Each does the least that keeps the loop honest (no overlay ever opens,
// no script runs, the picture goes to the window through HostPresenter).
// This file pair goes away whole when those modules land.
#pragma once

#include <cstddef>
#include <cstdint>

#include <SDL.h>

struct HostPresenter;
struct SnesHostArgs;

// --- Input router -------------------------------------------------------------
struct OviDevice {
  int32_t id;
  uint32_t buttons;
  char name[64];
  char identity[40];
  char path[128];
  int16_t axes[6];
  uint8_t extra[8];
};
int ovi_binding_held(const OviDevice *state, int code, int threshold);

// --- Commands, device events, script --------------------------------------------
extern uint32_t g_input_state, g_pad_buttons;
extern uint16_t g_seat_keys[8], g_seat_keymap[8], g_seat_pad[8];
extern uint32_t g_mouse_buttons;
extern bool g_turbo;
extern bool g_open_launcher_hotkey, g_rewind_hotkey, g_savestate_menu_hotkey, g_state_menu_pad_hotkey;
extern bool g_config_dirty;
void HandleCommand(int id, bool pressed);
void HandleInput(int32_t key, uint16_t modifiers, bool down);
bool HandleDeviceEvent(const SDL_Event *event);
void PollLocalControls(const uint8_t *keyboard_state);
void StateMenuPadPoll();
void ChangeWindowScale(int delta);
SDL_HitTestResult HitTestCallback(SDL_Window *window, const SDL_Point *point, void *data);
uint32_t TickScript();
bool HostScriptQuitRequested();
bool HostScriptFailed();
uint32_t HostScriptControllerBits();  // bits 0, 1: players 1, 2 connected
void HostScriptApplyForcedPokes();

// --- Renderers and presentation -------------------------------------------------
extern uint32_t g_my_pixels[192000], g_hires_pixels[192000];
// The loop hands the stand-ins its presenter and the command line.
void PendingLoopAttach(HostPresenter *presenter, const SnesHostArgs *args);
void DrawPpuFrameWithPerf();
void PresentFrozenWithOverlay();
bool HostRendererGetOutputSize(int *width, int *height);
const char *HostRendererName();
bool HostComposeHires(uint32_t *dst, int pitch, int width, int height);
void didediroro_opengl_capture_frame(uint32_t frame);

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
bool snes_savestate_menu_held_navigation_guard_seen();
void snes_osd_set_fps_visible(int visible);
void snes_osd_note_frame();
void snes_osd_set_turbo(int on);
typedef int SnesRunaheadCaptureFn(uint32_t *frame_counter, int render);
void snes_runahead_set_capture(SnesRunaheadCaptureFn *fn, uint32_t *frame_counter);
bool snes_runahead_run_frame(uint32_t input);
bool keybinds_binding_down(const uint8_t *keyboard_state, uint32_t mouse_buttons, int32_t code);
uint16_t keybinds_read_player_runner(const uint8_t *keyboard_state, int player);
void *ovrane_frame_blend_create();
void ovrane_frame_blend_reset(void *state);
void ovrane_frame_blend_destroy(void *state);

// --- Mod runtime ---------------------------------------------------------------
struct SnesModInputContext {
  int32_t player;
  uint8_t *wram;
  int16_t right_x, right_y, left_trigger, right_trigger;
};
uint32_t snes_mod_runtime_transform_input_c(uint32_t bits, const SnesModInputContext *context);

// --- Automation script file ---------------------------------------------------------
bool LoadInputScript(const char *path);

// --- Diagnostics and capture ------------------------------------------------------
bool HeadlessCapture_Enabled();
uint32_t HeadlessCapture_ExitFrame();
bool HeadlessCapture_HasInput();
uint32_t HeadlessCapture_InputWord(uint32_t frame);
uint16_t HeadlessCapture_Pad(int seat, uint32_t frame);
bool HeadlessCapture_AudioEnabled();
int HeadlessCapture_AudioRate();
int HeadlessCapture_AudioFramesFor(uint32_t frame);
void HeadlessCapture_Audio(const int16_t *samples, int frames, uint32_t frame);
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
struct SnesAudioReport;
void audio_trace_get_stats(AudioTraceStats *stats);
int snes_audio_report_note(int flags, SnesAudioReport *report, uint64_t generation, int argument);
void snes_audio_report_emit(const AudioTraceStats *stats, const SnesAudioReportEnvironment *environment);
