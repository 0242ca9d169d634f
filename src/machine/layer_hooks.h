// The tables through which the console core reaches the layers above it.
//
// The core (util, platform, cpu, ppu, apu, coproc, machine, gen) links
// nothing above it: what it must tell those layers, or ask of them, goes
// through a table of function pointers here (the audio trace has its own,
// apu/audio_trace_hooks.h), which the layer owning the functions fills at
// start-up.  An empty slot does nothing or gives the answer of a run without
// that layer, so the core and its tests run with no layer above.  Each table
// is zero-initialised: a layer may fill it at any point of start-up, static
// initialisers included.  The hooks on per-access paths are one predictable
// branch on a null pointer each.
#pragma once

#include <cstdarg>
#include <cstddef>
#include <cstdint>

// ---------------------------------------------------------------------------
// The game layer (src/game): its watch on WRAM writes, interpreted steps and
// VRAM writes.  Filled by skarvelo_install_core_hooks; a game that watches
// nothing leaves a slot empty, which is then cheaper than any call.
// ---------------------------------------------------------------------------
struct SnesGameHooks {
  // Every write to WRAM through the CPU bus, the WMDATA port or snes_write,
  // with the offset into the 128 KiB and the bytes before and after; the
  // word form for the CPU's word stores that do not wrap.
  void (*wram_write_byte)(uint32_t wram_offset, uint8_t old_byte, uint8_t new_byte);
  void (*wram_write_word)(uint32_t wram_offset, uint16_t old_word, uint16_t new_word);
  // Before every interpreted step, with the registers already copied to the
  // CPU record (pc24 is the step's 24-bit PC); whatever it leaves there is
  // what the step runs with.
  void (*block_enter)(uint32_t pc24);
  // A VRAM data-port write that is not a replayed one; the word index.
  void (*vram_write)(uint32_t word_index);
};
extern SnesGameHooks g_snes_game_hooks;

// ---------------------------------------------------------------------------
// The mod runtime (src/mods).  Filled by snes_mod_runtime_install_core_hooks;
// empty, the answers are those of a run with no mod: no feature enabled, no
// resource, no synthetic save RAM, no APU write taken, no mod audio.
// ---------------------------------------------------------------------------
struct SnesModHooks {
  // Adds every playing mod voice into `out` (`frames` interleaved frames of
  // `channels` channels at `rate` Hz); the audio lock is held.
  void (*audio_mix)(int16_t *out, int frames, int rate, int channels);
  // Frees every mod voice: a reset, a host-pacing reset, a snapshot load
  // that is not a rollback load.
  void (*audio_stop_all)();
  // Nonzero when a mod takes a CPU write to an APU port: it is not queued.
  int (*filter_apu_write)(uint16_t address, uint8_t value);
  // Once per frame that is not a speculative run-ahead frame.
  void (*frame_tick)();
  // Battery RAM bytes a mod asked for (0 none), read at ROM load.
  uint32_t (*synthetic_sram_size)();
  // A declared content variant's checks: its feature is switched on, and
  // the path of a feature's resource (1 only when non-empty and it fits).
  int (*feature_enabled)(const char *package, const char *feature);
  int (*resource_path)(const char *package, const char *feature, const char *resource, char *buffer, size_t size);
};
extern SnesModHooks g_snes_mod_hooks;

// ---------------------------------------------------------------------------
// The in-game features (src/features).  Filled by
// snes_features_install_core_hooks, with the variant selector's drawing
// operations (SnesVariantSelectorDrawOps, machine/program_module.h).
// ---------------------------------------------------------------------------
struct SnesFeatureHooks {
  // 1 while run-ahead is on (the audio pacing then counts as paced);
  // empty: off.
  int (*runahead_active)();
};
extern SnesFeatureHooks g_snes_feature_hooks;

// ---------------------------------------------------------------------------
// Diagnostics (src/diagnostics).  Filled by diagnostics_install_core_hooks,
// with the audio trace's table.
// ---------------------------------------------------------------------------
struct SnesDiagHooks {
  // The replay session: a ROM was loaded (its bytes); a snapshot was loaded
  // (the next record needs a checkpoint).
  uint32_t (*replay_rom_loaded)(const uint8_t *rom, uint64_t size);
  void (*replay_state_loaded)();
  // A life-cycle sentence for the crash report's breadcrumb ring; callers
  // use snes_diag_breadcrumb.
  uint32_t (*breadcrumb_v)(const char *format, va_list args);
  // The picture/DMA trace: each channel started through $420B, once per
  // frame right after the frame hook, before an interrupt the bridge runs.
  void (*ppudma_record_dma)(int channel, uint8_t mode_byte, uint8_t source_bank);
  void (*ppudma_frame_snapshot)(uint32_t frame);
  void (*ppudma_note_interrupt)();
};
extern SnesDiagHooks g_snes_diag_hooks;

// A breadcrumb through the table; nothing when its slot is empty.
void snes_diag_breadcrumb(const char *format, ...) __attribute__((format(printf, 1, 2)));
