// Stand-ins for the neighbouring subsystems the machine core calls, with the
// interfaces the machine relies on.  Each group below is replaced whole by
// the real subsystem when it lands (its header then takes the group's place).
// Bodies are in standins.cpp and do the least that keeps the machine honest:
// records exist, reads give fixed values, writes are dropped.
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
// Game layer: debug hooks (empty in this game; they must stay cheap)
// ---------------------------------------------------------------------------
void debug_on_wram_write_byte(uint32_t wram_offset, uint8_t old_byte, uint8_t new_byte);
void debug_on_wram_write_word(uint32_t wram_offset, uint16_t old_word, uint16_t new_word);
// Before every interpreted step, with the registers already copied to the
// CPU record (pc24 is the step's 24-bit PC); whatever it leaves there is
// what the step runs with.
void debug_on_block_enter(uint32_t pc24);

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

// ---------------------------------------------------------------------------
// S-DSP output capture (comes with the execution-state work)
// ---------------------------------------------------------------------------
