// Picture unit internals shared by the register file, the layer renderers and
// the composer; nothing outside src/hw/ppu*.cpp includes this.
#pragma once

#include <cstdint>

#include "hw/hd_jobs.h"
#include "hw/ppu.h"
#include "hw/ws_shadow.h"

// While set (a guest routine runs inside a saved scope): no raster recording,
// no write-log entry and no HD line capture.
extern uint8_t s_guest_scope;

// Word addresses wrap at 32K words; tiles come from the override image when
// one is bound.
inline uint16_t ppu_tile_word(const Ppu *ppu, uint32_t adr) {
  const uint16_t *v = ppu->vramOverride ? ppu->vramOverride : ppu->vram;
  return v[adr & 0x7FFF];
}

// Plane byte to eight pixels, one byte each, leftmost pixel (bit 7) in byte
// 0; the mirrored table serves horizontal flips.  A character row's colours
// are then expand[p0] | expand[p1] << 1 | ... in one 64-bit word.
struct PpuPlaneExpandTable {
  uint64_t t[2][256];
};
extern const PpuPlaneExpandTable kPpuPlaneExpand;

inline uint64_t ppu_row_colours(uint16_t p01, uint16_t p23, bool four, bool hflip) {
  const uint64_t *e = kPpuPlaneExpand.t[hflip];
  uint64_t c = e[p01 & 0xFF] | e[p01 >> 8] << 1;
  if (four) c |= e[p23 & 0xFF] << 2 | e[p23 >> 8] << 3;
  return c;
}

// Rebuild the composer's mosaic table when the mosaic size changed.
void ppu_refresh_mosaic_table(Ppu *ppu);

// ---------------------------------------------------------------------------
// STAND-IN entry points of the picture unit's later parts: the raster log and
// write log, the sprite fetch index and the per-pixel renderer.
// ppu_hooks_standin.cpp gives them empty bodies; each goes away when its part
// arrives.
// ---------------------------------------------------------------------------
void ppu_rasterRecord(uint16_t code, int line, uint8_t value);
void ppu_wlog_note_reg(uint16_t reg, uint8_t value);
int ppu_objTimeIndex(const Ppu *ppu, int line, int step, int fallback);
void ppu_draw_whole_line_legacy(Ppu *ppu, int line);
void PpuCaptureBackground_4bpp(Ppu *ppu, int line, int screen, int layer);
