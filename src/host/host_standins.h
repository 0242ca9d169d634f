// Stand-ins for the subsystems the desktop host calls that do not exist
// yet, with the interfaces the host relies on.  Each group is replaced whole
// by its subsystem when that lands (its header then takes the group's
// place, and the duplicate definitions here must go).  The bodies do the
// least that keeps the start-up honest: records exist, nothing is shown,
// nothing is enabled.
#pragma once

#include "host/glsl_shader.h"

#include <cstddef>
#include <cstdint>

#include "features/keybinds.h"
#include "features/osd.h"
#include "features/overlay.h"
#include "machine/standins.h"

struct SnesHostArgs;
struct SnesRomRevision;
struct SnesReplayGame;
struct HostFrameStats;
struct Ppu;
struct SnesHdFrame;
union SDL_Event;

// ---------------------------------------------------------------------------
// Launcher (model, shell, rebuild driver)
// ---------------------------------------------------------------------------
// The game's description handed to the launcher; only what the host and the
// game's configure_launcher hook set so far.
struct OvraneLauncherCConfig {
  const char *title;
  const char *subtitle;
  const char *box_art_path;  // set by the game's configure_launcher hook
  void (*netplay_activity)(int active);
};

// The settings block exchanged with the launcher (the fields the host
// fills and reads come with the launcher hand-off).
struct OvraneLauncherCSettings {
  int32_t netplay_session;  // non-zero: PLAY came from an online match
};

// An optional record through which a host extends the launcher screens.
struct OvraneLauncherCHostControls {
  void *user_data;
  const char *host_system_texts;
  const void *system_file_rows;
  int32_t system_file_row_count;
  int (*rom_of_row)(void *user_data, int row, char *out, size_t capacity);
  int (*input_sources)(void *user_data, int player, int *sources, int capacity);
  int32_t flags[3];  // flags[2] non-zero hides "Skip launcher on boot"
};

void ovrane_launcher_set_host_controls(const OvraneLauncherCHostControls *record);
const OvraneLauncherCHostControls *ovrane_launcher_host_controls();
// 0 play, 1 quit, 2 no window, 3 play after a rebuild, 4 abort.  The
// stand-in opens no window: always 2.
int ovrane_launcher_run_window(const char *title, OvraneLauncherCSettings *settings,
                               OvraneLauncherCConfig *descriptor, const char *base_folder,
                               const char *initial_rom, char *rom_out, size_t capacity);
// Fills the settings block and the launcher's descriptor from the host's
// configuration and the game descriptor, and writes changed settings back.
void FillLauncherSettings(OvraneLauncherCSettings *settings, OvraneLauncherCConfig *config,
                          const char *config_path, int in_game);
void ApplyLauncherSettings(const OvraneLauncherCSettings *settings, const char *config_path);
// Records rom_path in rom.cfg of the working directory (when non-empty),
// starts this executable again with "--launcher" and ends the process:
// status 0, or 1 when no new process could be started.
[[noreturn]] void didediroro_codegen_host_relaunch_or_exit(const char *rom_path);

// ---------------------------------------------------------------------------
// In-game features
// ---------------------------------------------------------------------------
void snes_runahead_set_frames(int frames);
void snes_runahead_configure();
void snes_runahead_shutdown();
void snes_rewind_set_defaults(int enabled, int depth, int interval);
void snes_rewind_shutdown();
// Saves the machine to the slot's file (the path RtlSaveLoad uses, with its
// "*** Saving slot" line); false for a negative slot or a failed save.
bool snes_savestate_menu_write_slot(int slot);

// ---------------------------------------------------------------------------
// Diagnostics and capture
// ---------------------------------------------------------------------------
// The host report, the post-mortem dump and the audio health report are
// the diagnostics subsystem's own.
#include "diagnostics/audio_report.h"
#include "diagnostics/host_report.h"
#include "diagnostics/post_mortem.h"
void SnesReplaySessionRegister(const SnesReplayGame *record);
bool SnesReplaySessionParseArgs(int *argc, char **argv);
bool SnesReplaySessionPlaying();
void SnesReplaySessionShutdown();
int SnesReplaySessionExitCode(int status);
// Stand-in control for tests: whether a replay is playing back.
void snes_replay_standin_set_playing(bool playing);


// ===========================================================================
// Main loop and host services: in-game features, mod input transform, replay and reports
// ===========================================================================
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
int host_standin_launcher_runs();
int host_standin_rewind_opens();
// Stand-in control for tests: RunInGameLauncher reports applied settings
// (returns true) from now on.
void host_standin_launcher_applies(bool applies);
// Stand-in control for tests: the browser opens (snes_savestate_menu_open,
// or snes_savestate_menu_poll_open with Select+R held) and closes on its
// third navigation poll or on snes_savestate_menu_close.
void snes_savestate_menu_standin_allow_open(bool allow);
// The state-menu pad self-test's check that held navigation was guarded.
bool snes_savestate_menu_held_navigation_guard_seen();
typedef int SnesRunaheadCaptureFn(uint32_t *frame_counter, int render);
void snes_runahead_set_capture(SnesRunaheadCaptureFn *fn, uint32_t *frame_counter);
bool snes_runahead_run_frame(uint32_t input);

// --- Mod runtime ---------------------------------------------------------------
// The mod runtime's input transform (mods/mod_runtime.h) receives this
// record as its context pointer.
struct SnesModInputContext {
  int32_t player;
  uint8_t *wram;
  int16_t right_x, right_y, left_trigger, right_trigger;
};

// --- Diagnostics ------------------------------------------------------------------
bool SnesReplaySessionFinished();
bool SnesReplaySessionFailed();
int SnesReplaySessionDiagnosticsEnabled();

// ===========================================================================
// Presentation: frame blending, on-screen display and overlays, shader presets, GPU Mode 7
// ===========================================================================
struct Ppu;
struct SnesHdFrame;

// ---------------------------------------------------------------------------
// In-game features: frame blending
// ---------------------------------------------------------------------------
struct OvraneFrameBlend;
OvraneFrameBlend *ovrane_frame_blend_create();
void ovrane_frame_blend_reset(OvraneFrameBlend *state);
void ovrane_frame_blend_destroy(OvraneFrameBlend *state);
// Pitch in bytes.  Each pixel becomes the per-channel floor average with the
// previous frame, which the new frame then replaces; the first frame after a
// size change stays as it is.  False for empty input or pitch < width x 4.
bool ovrane_frame_blend_apply(OvraneFrameBlend *state, uint32_t *pixels, int width, int height, int pitch);
// The same average, keeping the previous frame.
bool ovrane_frame_blend_apply_holding(OvraneFrameBlend *state, uint32_t *pixels, int width, int height,
                                      int pitch);

// ---------------------------------------------------------------------------
// In-game features: save-state browser and filmstrip images (32-bit ARGB)
// ---------------------------------------------------------------------------
// Stand-in only: the images the browser and the filmstrip report (null =
// closed), so that the frozen present can be exercised.
void snes_overlay_set_images(const uint32_t *browser, int bw, int bh, const uint32_t *filmstrip, int fw, int fh);
bool snes_savestate_menu_overlay_image(const uint32_t **pixels, int *width, int *height);
bool snes_rewind_overlay_image(const uint32_t **pixels, int *width, int *height);
// ---------------------------------------------------------------------------
// Shader presets
// ---------------------------------------------------------------------------
// Built in host/glsl_shader.h; the HD renderer hands its picture over in
// the same texture reference.

// ---------------------------------------------------------------------------
// GPU high-resolution Mode 7
// ---------------------------------------------------------------------------
struct SnesHdGpu;
SnesHdGpu *SnesHdGpuCreate();  // stand-in: none
void SnesHdGpuDestroy(SnesHdGpu *gpu);
// True with the output texture when the HD picture was rendered.
bool SnesHdGpuRender(SnesHdGpu *gpu, const SnesHdFrame *frame, int scale, int width, int height, bool visible_samples,
                     uint64_t byte_budget, uint32_t *screen, int screen_pitch, const uint32_t *overlay,
                     int overlay_pitch, GlslShaderTexture *out);

// ===========================================================================
// Input handling: live vsync, keyboard bindings, on-screen notes
// ===========================================================================
// ---------------------------------------------------------------------------
// Launcher hand-off (live settings)
// ---------------------------------------------------------------------------
void didediroro_set_vsync(int mode);

// ---------------------------------------------------------------------------
// In-game features
// ---------------------------------------------------------------------------

