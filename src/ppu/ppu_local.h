// Picture unit internals shared by the register file, the layer renderers and
// the composer; nothing outside src/ppu/ppu*.cpp includes this.
#pragma once

#include <cstdint>

#include "ppu/hd_jobs.h"
#include "ppu/ppu.h"
#include "ppu/ws_shadow.h"

// While set (a guest routine runs inside a saved scope): no raster recording,
// no write-log entry and no HD line capture.
extern uint8_t s_guest_scope;

// Word addresses wrap at 32K words; tiles come from the override image when
// one is bound.
inline uint16_t ppu_tile_word(const Ppu *ppu, uint32_t adr) {
  const uint16_t *v = ppu->vramOverride ? ppu->vramOverride : ppu->vram;
  return v[adr & 0x7FFF];
}

// Tilemap word address of tile (tx, ty); maps of 32 or 64 tiles per side.
inline uint32_t ppu_map_addr(uint8_t sc, int tx, int ty) {
  uint32_t a = (sc & 0xFC) << 8;
  a += (ty & 31) * 32 + (tx & 31);
  if ((tx & 32) && (sc & 1)) a += 1024;
  if ((ty & 32) && (sc & 2)) a += (sc & 1) ? 2048 : 1024;
  return a;
}

// Mode 7 registers hold 13-bit signed positions; the scroll-minus-centre
// offset folds to 10 bits keeping its sign.
inline int ppu_m7_sext13(int16_t v) { return static_cast<int16_t>(static_cast<uint16_t>(v) << 3) >> 3; }
inline int ppu_m7_fold10(int d) { return (d & 0x2000) ? (d | ~0x3FF) : (d & 0x3FF); }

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

// Buffer columns of the output row (-surfaceLeft .. 255 + surfaceRight),
// rounded out to multiples of 4: the range the line buffers are cleared over.
inline void ppu_used_range(const Ppu *ppu, int *x0, int *x1) {
  const int margin = kPpuMaxMargin, last = kPpuLineWidth - kPpuLineOrigin;
  int left = ppu->surfaceLeft < margin ? ppu->surfaceLeft : margin;
  int right = ppu->surfaceRight < margin ? ppu->surfaceRight : margin;
  int end = 256 + ((right + 3) & ~3);
  *x0 = -((left + 3) & ~3);
  *x1 = end < last ? end : last;
}

// Widescreen band tests; a band with start >= end is empty.
inline bool ppu_in_band(int line, uint8_t start, uint8_t end) {
  return start < end && line >= start && line < end;
}
// Anchor-band entry (slot x 4 + layer) that splits `layer` on this line: the
// first slot whose lines hold it and whose column range is valid; -1 none.
inline int ppu_anchor_slot(const Ppu *ppu, int layer, int line) {
  for (int i = layer; i < 8; i += 4)
    if (ppu_in_band(line, ppu->anchorBandLineStart[i], ppu->anchorBandLineEnd[i]) &&
        ppu->anchorBandXStart[i] > 0 && ppu->anchorBandXStart[i] < ppu->anchorBandXEnd[i])
      return i;
  return -1;
}
// Elastic-band entry (slot x 4 + layer) remapping `layer` on this line; -1 none.
inline int ppu_elastic_slot(const Ppu *ppu, int layer, int line) {
  for (int i = layer; i < 24; i += 4)
    if (ppu->elasticBandCount[i] &&
        ppu_in_band(line, ppu->elasticBandLineStart[i], ppu->elasticBandLineEnd[i]))
      return i;
  return -1;
}
// World-band slot (0 or 1) whose entry (0-3 BG1-BG4, 4 sprites) holds this
// line with a non-empty world range; -1 none.
inline int ppu_world_slot(const Ppu *ppu, int entry, int line) {
  for (int slot = 0; slot < 2; slot++) {
    int i = slot * 5 + entry;
    if (ppu_in_band(line, ppu->worldBandLineStart[i], ppu->worldBandLineEnd[i]) &&
        ppu->worldBandStart[i] < ppu->worldBandEnd[i])
      return slot;
  }
  return -1;
}

// How the line renderers lay out a directly drawn BG layer: its spans and
// one picture-column offset per span (8 entries).  The per-pixel renderer
// places its layers by the same lists.
void PpuLayerLayout(const Ppu *ppu, int line, int screen, int layer, PpuWindows *win, int16_t *offs);

// Rebuild the composer's mosaic table when the mosaic size changed.
void ppu_refresh_mosaic_table(Ppu *ppu);

// Mosaic blocks, one rule for every renderer so that a line drawn by either
// gives the same picture.  Columns: blocks of `size` aligned on multiples of
// the size (margins included); a block shows the colour at its first column
// even where a window edge cuts it.  Lines: blocks counted from
// `mosaicStartLine` (line 1 after the line-0 job, line 0 after a $2106 write).
inline int ppu_mosaic_size(const Ppu *ppu) { return (ppu->regs.mosaic >> 4) + 1; }
inline bool ppu_mosaic_on(const Ppu *ppu, int layer) {
  return (ppu->regs.mosaic >> 4) && (ppu->regs.mosaic >> layer & 1);
}
inline int ppu_mosaic_column(int x, int size) { return x - ((x % size) + size) % size; }
inline int ppu_mosaic_line(const Ppu *ppu, int line, int size) {
  return ppu->mosaicStartLine + ppu_mosaic_column(line - ppu->mosaicStartLine, size);
}

// Observer of every recorded raster event (tests watch DMA and HDMA writes
// land on their lines through it); null normally.
typedef void PpuRasterRecordObserver(uint16_t code, int line, uint8_t value);
extern PpuRasterRecordObserver *g_ppu_raster_record_observer;

// Raised while a detached (inspection) line is composed.
extern thread_local int s_detached_line_depth;

// Base picture of a raster field: the whole Ppu state a replay starts from.
// Its byte layout is part of the "PJR2" format.
#pragma pack(push, 1)
struct PpuRasterPicture {
  PpuRegs regs;
  uint16_t cgram[256];
  uint16_t oam[256];
  uint8_t oamHighTable[32];
  uint16_t vram[32768];
  PpuResidue residue;  // latches only (bytes 0-39); the sprite history part is zero
  uint32_t vramChanges, oamChanges;
};
#pragma pack(pop)
static_assert(sizeof(PpuRasterPicture) == 67620);
enum : size_t { kPpuResidueLatchBytes = 40 };

// Install a base picture: registers, memories, latches and change counters;
// the Ppu's own sprite history stays.  Returns vramChanges | oamChanges << 32.
uint64_t raster_picture_set(Ppu *ppu, const PpuRasterPicture *picture);

