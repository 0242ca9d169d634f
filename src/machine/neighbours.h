// The interfaces the machine core calls in its neighbouring subsystems,
// gathered in one place: the picture and audio units, the guest CPU, the
// cartridge coprocessors and the frame watchdog, and the tables through
// which it reaches the layers above the core (the game layer's debug hooks,
// the mod runtime, the in-game features, diagnostics), which those layers
// fill at start-up.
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

// ---------------------------------------------------------------------------
// The layers above, each through its table (empty slots do nothing):
// the game layer's debug hooks on WRAM writes, interpreted steps and VRAM
// writes; the mod runtime's synthetic SRAM size, APU-port filter, frame
// tick, variant queries and mod audio; run-ahead; the audio trace, the
// picture/DMA trace, the replay session and the host report's breadcrumbs.
// ---------------------------------------------------------------------------
#include "apu/audio_trace_hooks.h"
#include "machine/layer_hooks.h"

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
