// Bodies of the neighbouring subsystems' stand-ins (see standins.h).
#include "machine/neighbours.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <new>

#include "machine/audio_sync.h"
#include "machine/rtl.h"
#include "machine/saveload.h"

// ---------------------------------------------------------------------------
// Game layer
// ---------------------------------------------------------------------------
void debug_on_wram_write_byte(uint32_t, uint8_t, uint8_t) {}
void debug_on_wram_write_word(uint32_t, uint16_t, uint16_t) {}
void debug_on_block_enter(uint32_t) {}

// ---------------------------------------------------------------------------
// Diagnostics and capture
// ---------------------------------------------------------------------------
// The replay session's ROM and snapshot notes: diagnostics/replay_session.h.

// ---------------------------------------------------------------------------
// S-DSP output capture: off
// ---------------------------------------------------------------------------
