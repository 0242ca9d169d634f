// STAND-IN bodies for the entry points declared at the end of ppu_local.h.
// They keep the register file and the composer whole until the raster log,
// the sprite fetch index and the per-pixel renderer exist.
#include "hw/ppu_local.h"

void ppu_rasterRecord(uint16_t, int, uint8_t) {}
void ppu_wlog_note_reg(uint16_t, uint8_t) {}
// No fetch index yet: every OAM read in the sprite fetch phase names the
// caller's fallback sprite.
int ppu_objTimeIndex(const Ppu *, int, int, int fallback) { return fallback; }
void ppu_draw_whole_line_legacy(Ppu *, int) {}
void PpuCaptureBackground_4bpp(Ppu *, int, int, int) {}
void ppu_runLineState(Ppu *, int) {}
void ppu_rasterFieldBoundary() {}
void ppu_rasterReset() {}
