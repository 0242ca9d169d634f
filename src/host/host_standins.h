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

#include "features/frame_blend.h"
#include "features/keybinds.h"
#include "features/rewind.h"
#include "features/runahead.h"
#include "features/savestate_menu.h"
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
// The descriptor, the settings block and the host controls are the
// launcher's own records.
#include "launcher/launcher_records.h"

// Registering the host controls is the launcher's own.
#include "launcher/launcher_panels.h"
// The launcher's entry (0 play, 1 quit, 2 no window, 3 play after a
// rebuild, 4 abort) is its own.
#include "launcher/launcher_entry.h"
// The hand-off (settings block, descriptor, in-game launcher, live
// settings) is the host's own.
#include "host/host_handoff.h"
// The rebuild driver (relaunch after a build, autowire) is its own.
#include "modscreens/codegen_host.h"

// ---------------------------------------------------------------------------
// Diagnostics and capture
// ---------------------------------------------------------------------------
// The host report, the post-mortem dump and the audio health report are
// the diagnostics subsystem's own.
#include "diagnostics/audio_report.h"
#include "diagnostics/host_report.h"
#include "diagnostics/post_mortem.h"
#include "diagnostics/replay_session.h"


// ===========================================================================
// Main loop and host services: in-game features, mod input transform, replay and reports
// ===========================================================================
// --- In-game features -------------------------------------------------------------

// --- Mod runtime ---------------------------------------------------------------
// The mod runtime's input transform (mods/mod_runtime.h) receives this
// record as its context pointer.
struct SnesModInputContext {
  int32_t player;
  uint8_t *wram;
  int16_t right_x, right_y, left_trigger, right_trigger;
};


// ===========================================================================
// Presentation: frame blending, on-screen display and overlays, shader presets, GPU Mode 7
// ===========================================================================
struct Ppu;
struct SnesHdFrame;

// ---------------------------------------------------------------------------
// Shader presets
// ---------------------------------------------------------------------------
// Built in host/glsl_shader.h; the HD renderer hands its picture over in
// the same texture reference.

// ---------------------------------------------------------------------------
// GPU high-resolution Mode 7: host/hd_gpu.h.
// ---------------------------------------------------------------------------
#include "host/hd_gpu.h"

// ===========================================================================
// Input handling: live vsync, keyboard bindings, on-screen notes
// ===========================================================================

// ---------------------------------------------------------------------------
// In-game features
// ---------------------------------------------------------------------------

