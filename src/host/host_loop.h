// The paced main loop, its frame capture and its diagnostic output.
#pragma once

#include <cstdint>

#include "host/host_clock.h"

struct SnesHostArgs;

// Loop state other host modules read or set.
// (g_present_frame and g_present_alpha, which the loop sets for each
// presentation, are the present path's: host_renderer.h.)
extern bool g_reset_clock;           // restart the pacing clock at the next step
extern bool g_overlay_modal;         // a modal overlay owns the screen
extern uint32_t g_overlay_release_mask;  // held when an overlay closed; kept from the guest until released
extern uint64_t g_state_generation;  // RtlStateGeneration() seen last
extern bool g_mods_ready;            // the mod runtime initialised (start-up)
extern bool g_new_ppu;               // render flag bit 0 of the current frame
// Overlay requests of the hotkeys and the state-menu pad binding.
extern bool g_open_launcher_hotkey, g_rewind_hotkey, g_savestate_menu_hotkey, g_state_menu_pad_hotkey;

// Profile stages, in the order of the frame-timing file's columns.
enum HostStage {
  kHostStageGuest,
  kHostStageRaster,
  kHostStageAcquire,
  kHostStageCompose,
  kHostStagePresent,
  kHostStageTrace,
  kHostStageHook,
  kHostStageEvents,
  kHostStageWait,
  kHostStageCount,
};

// The loop's clock (seconds).
double HostLoopNow();
// Tests run the loop on simulated time; null restores the real clock.
void HostLoopSetTimeSource(const HostTimeSource *source);
// How often the rewind gesture or hotkey asked for the filmstrip (whether
// or not the ring could show one), so that a gesture can be checked to
// fire once.
int HostLoopRewindRequests();
// Called at the start of each pass of the save-state browser's and the
// rewind filmstrip's own loops (pass 0 first), before the pass takes its
// events: a test puts there the events that one pass must take together.
// Null removes it.
typedef void HostOverlayPumpHook(uint32_t pump);
void HostLoopSetOverlayPumpHook(HostOverlayPumpHook *hook);
// Whether stage times are being collected.
bool HostProfileActive();
// Adds time to a stage (nothing while profiling is off).
void HostProfileAccount(int stage, double seconds);
// One row of the frame-timing table per presentation (with "FRAME_TIMING"):
// g_present_frame at the loop's clock.
void HostFrameTimingAppendRow();

// Sizes the native frame and binds the PPU's surfaces for the next draw.
void PreparePpuFrame();
// Draws the picture of the simulated frame just run into g_my_pixels.
int CaptureSimulationFrame(uint32_t frame);
// Draws g_my_pixels from the machine as it stands (the frame just run)
// unless it already shows that frame (or no game table draws pictures); 1
// when it drew.  A dump's picture is
// then of the frame its memories are of, under turbo and run-ahead too.
int HostDrawPictureOfMachine();
// Run-ahead's capture callback; the context points at the loop's frame counter.
int RunaheadCapture(void *frame_counter, int render);

struct HostLoopResult {
  const char *exit_reason;
  uint32_t frames;         // simulated
  uint64_t presentations;
  double seconds;          // wall time of the loop
  double cpu_seconds;      // process CPU time of the loop, -1 when unknown
};
// Runs until the player quits, a limit is reached or the script ends.
void HostRunLoop(const SnesHostArgs *args, HostLoopResult *result);
// Shutdown, first: writes the frame-timing file and frees the table.
void HostLoopWriteTiming();
// Shutdown, after the exit breadcrumbs: the profile breadcrumbs, when
// profiling ran.
void HostLoopReportProfile(const HostLoopResult *result);
