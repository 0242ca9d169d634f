// What the desktop host takes from the other subsystems, in one place:
// their interfaces, plus the one record the host hands the mod runtime.
#pragma once

#include <cstddef>
#include <cstdint>

#include "features/frame_blend.h"
#include "features/keybinds.h"
#include "features/osd.h"
#include "features/overlay.h"
#include "features/rewind.h"
#include "features/runahead.h"
#include "features/savestate_menu.h"
#include "machine/neighbours.h"

// Launcher: its records, the host-control registry, its entry (0 play,
// 1 quit, 2 no window, 3 play after a rebuild, 4 abort), the host's
// hand-off, and the rebuild driver (relaunch after a build, autowire).
#include "launcher/launcher_records.h"
#include "shell/launcher_panels.h"
#include "launcher/launcher_entry.h"
#include "host/host_handoff.h"
#include "modscreens/codegen_host.h"

// The mod runtime: start-up, commit, plugin activation, the input
// transform and mod audio.
#include "mods/mod_audio.h"
#include "mods/mod_runtime.h"

// Diagnostics: the host report, the post-mortem dump, the audio trace and
// its health report, and the replay session.
#include "diagnostics/audio_report.h"
#include "diagnostics/audio_trace.h"
#include "diagnostics/host_report.h"
#include "diagnostics/post_mortem.h"
#include "diagnostics/replay_session.h"

// Presentation: shader presets and the GPU high-resolution Mode 7 renderer
// (which hands its picture over in the preset's texture reference).
#include "host/glsl_shader.h"
#include "host/hd_gpu.h"

struct SnesHostArgs;
struct SnesRomRevision;
struct SnesReplayGame;
struct HostFrameStats;
struct Ppu;
struct SnesHdFrame;
union SDL_Event;

// The mod runtime's input transform (mods/mod_runtime.h) receives this
// record as its context pointer.
struct SnesModInputContext {
  int32_t player;
  uint8_t *wram;
  int16_t right_x, right_y, left_trigger, right_trigger;
};
