// The interfaces the machine core calls in its neighbouring subsystems,
// gathered in one place: the picture and audio units, the guest CPU, the
// game layer's debug hooks, the mod runtime, diagnostics, the cartridge
// coprocessors and the frame watchdog.
#pragma once

#include <cstddef>
#include <csetjmp>
#include <cstdint>

struct SaveLoadInfo;

#include "apu/apu.h"
#include "ppu/ppu.h"
#include "util/die.h"
#include "cpu/interp816.h"

// The audio lock (RtlApuLock, RtlApuUnlock) is the runtime's own.
#include "machine/audio_lock.h"
#include "mods/mod_runtime.h"

// ---------------------------------------------------------------------------
// Game layer: debug hooks on WRAM writes and interpreted steps
// ---------------------------------------------------------------------------
#include "game/game_debug_hooks.h"

// ---------------------------------------------------------------------------
// Mod runtime: the synthetic SRAM size, the APU-port filter, the frame tick,
// and the feature and resource queries of variant checks are the mod
// runtime's own (mods/mod_runtime.h), and so is mod audio (mods/mod_audio.h).
// ---------------------------------------------------------------------------
#include "mods/mod_audio.h"

// ---------------------------------------------------------------------------
// Diagnostics and capture: the audio trace, the picture/DMA trace and the
// host report's breadcrumbs are the diagnostics subsystem's own.
// ---------------------------------------------------------------------------
#include "diagnostics/audio_trace.h"
#include "diagnostics/host_report.h"
#include "diagnostics/ppu_dma_trace.h"

// The replay session's ROM identity and snapshot-load count.
#include "diagnostics/replay_session.h"

// ---------------------------------------------------------------------------
// Cartridge coprocessors and the MSU-1: one header per chip.
// ---------------------------------------------------------------------------
#include "coproc/cx4.h"
#include "coproc/dsp1.h"
#include "coproc/msu1.h"
#include "coproc/sa1.h"
#include "coproc/sdd1.h"
#include "coproc/superfx.h"

// Frame watchdog and guest contexts: WatchdogFrameStart, g_watchdog_jmp,
// g_last_ovrane_func.
#include "cpu/guest_stack.h"
