// Bodies of the neighbouring subsystems' stand-ins (see standins.h).
#include "machine/standins.h"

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
// Mod runtime
// ---------------------------------------------------------------------------
uint32_t snes_mod_runtime_synthetic_sram_size_c() { return 0; }
int snes_mod_runtime_filter_apu_write_c(uint16_t, uint8_t) { return 0; }
void snes_mod_runtime_frame_tick_c() {}
void snes_mod_audio_mix(int16_t *, int, int, int) {}
void snes_mod_audio_stop_all() {}
int snes_mod_runtime_feature_enabled_c(const char *, const char *) { return 0; }
int snes_mod_runtime_resource_path_c(const char *, const char *, const char *, char *, size_t) { return 0; }

// ---------------------------------------------------------------------------
// In-game features: no run-ahead; the overlay font comes with the menu
// ---------------------------------------------------------------------------
bool snes_runahead_active() { return false; }

// ---------------------------------------------------------------------------
// Diagnostics and capture
// ---------------------------------------------------------------------------
uint32_t SnesReplaySessionRomLoaded(const uint8_t *, size_t) { return 0; }
void SnesReplaySessionStateLoaded() {}

// ---------------------------------------------------------------------------
// S-DSP output capture: off
// ---------------------------------------------------------------------------
