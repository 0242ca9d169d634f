// What the SuperFX core (superfx.cpp) and its presentation extensions
// (superfx_hooks.cpp) share and no one else may touch.
#pragma once

#include <cstdint>

#include "coproc/superfx.h"

// Replays are bounded so that a job that never stops still returns.
constexpr uint32_t kSuperFxReplayGuard = 20000000;

struct SuperFxPresentation {
  SuperFx shadow;  // never owns buffers: its `ext` stays zero
  uint8_t *ramCopy;
  uint8_t triggerPbr;
  uint16_t triggerR15;
  uint8_t valid, pending;
  SuperFxSnapshotFn snapshot;
  SuperFxDoneFn done;
  void *user;
};

// --- core services for the extensions --------------------------------------
// One step of a running chip (hooks included, no idle branch).
void sfx_step_running(SuperFx *sfx);
// Fetches the opcode at PBR:address with the cache and buffer timing.
uint8_t sfx_read_opcode(SuperFx *sfx, uint16_t address);
// 24-bit address of the pixel's plane-0 byte (the other planes follow at
// + (i & 1) + (i >> 1) * 16).
uint32_t sfx_pixel_address(const SuperFx *sfx, uint16_t x, uint8_t y);
// Cartridge RAM byte at a 24-bit pixel address; null outside banks $70-$71
// or without RAM.
uint8_t *sfx_pixel_byte(const SuperFx *sfx, uint32_t address24);
void sfx_flush_pixel_cache(SuperFx *sfx, SuperFxPixelCache *cache);
int sfx_planes(const SuperFx *sfx);
// A copy of the whole record over another RAM that owns nothing.
void sfx_copy_unowned(SuperFx *target, const SuperFx *source, uint8_t *ram);

// --- extension points the core calls ---------------------------------------
// 1 when a hook redirected the chip (the step is then taken).
int sfxext_hook_step(SuperFx *sfx);
void sfxext_job_start(SuperFx *sfx);
void sfxext_stop(SuperFx *sfx);
// After a live step in sync; 1 when a widescreen render ran.
int sfxext_after_step(SuperFx *sfx);
// 1 when the replay took the PLOT / RPIX (replay plotting in mode 1).
int sfxext_plot(SuperFx *sfx, uint8_t colour);
int sfxext_rpix(SuperFx *sfx, uint16_t *result);
// Keeps what survives a reset (the rest of `ext` is zeroed).
void sfxext_reset(SuperFx *sfx);
void sfxext_destroy(SuperFx *sfx);
