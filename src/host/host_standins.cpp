// Bodies of the desktop host's stand-ins (see host_standins.h).
#include "host/host_standins.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "host/host_descriptor.h"
#include "host/host_relaunch.h"
#include "host/host_rom_identity.h"
#include "util/atomic_file.h"
#include "util/digest.h"
#include "util/text_util.h"
#include "host/config.h"
#include "host/host_local.h"
#include "host/input_router.h"
#include "machine/save_slots.h"
#include "machine/standins.h"
#include <SDL.h>

// ---------------------------------------------------------------------------
// Launcher
// ---------------------------------------------------------------------------
static const OvraneLauncherCHostControls *s_host_controls;

void ovrane_launcher_set_host_controls(const OvraneLauncherCHostControls *record) { s_host_controls = record; }
const OvraneLauncherCHostControls *ovrane_launcher_host_controls() { return s_host_controls; }

void didediroro_codegen_host_relaunch_or_exit(const char *rom_path) {
  if (rom_path && *rom_path) {
    char line[1032];
    int n = snprintf(line, sizeof line, "%s\n", rom_path);
    if (n > 0 && static_cast<size_t>(n) < sizeof line) ovrane_atomic_file_store("rom.cfg", line, static_cast<size_t>(n));
  }
  const char *argv[] = {"--launcher"};
  exit(didediroro_host_relaunch(1, argv) ? 0 : 1);
}

// ---------------------------------------------------------------------------
// Diagnostics and capture
// ---------------------------------------------------------------------------
void SnesReplaySessionRegister(const SnesReplayGame *) {}
bool SnesReplaySessionParseArgs(int *, char **) { return true; }
static bool s_replay_playing;
bool SnesReplaySessionPlaying() { return s_replay_playing; }
void snes_replay_standin_set_playing(bool playing) { s_replay_playing = playing; }
void SnesReplaySessionShutdown() {}
int SnesReplaySessionExitCode(int status) { return status; }


// ===========================================================================
// --- In-game features -------------------------------------------------------------
// --- Diagnostics ------------------------------------------------------------------
bool SnesReplaySessionFinished() { return false; }
bool SnesReplaySessionFailed() { return false; }
int SnesReplaySessionDiagnosticsEnabled() { return 0; }

// ===========================================================================
// --- On-screen display and overlays -----------------------------------------------

// --- Diagnostics and capture --------------------------------------------------------

// --- Shader presets and GPU Mode 7 ------------------------------------------------

SnesHdGpu *SnesHdGpuCreate() { return nullptr; }
void SnesHdGpuDestroy(SnesHdGpu *) {}
bool SnesHdGpuRender(SnesHdGpu *, const SnesHdFrame *, int, int, int, bool, uint64_t, uint32_t *, int,
                     const uint32_t *, int, GlslShaderTexture *) {
  return false;
}

// ===========================================================================

