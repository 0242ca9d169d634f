// STAND-IN bodies for the entry points declared at the end of ppu_local.h.
// They keep the register file and the composer whole until the raster log,
// the per-pixel renderer, the HD capture and the widescreen shadow exist.
#include "hw/ppu_local.h"

void ppu_rasterRecord(uint16_t, int, uint8_t) {}
void ppu_wlog_note_reg(uint16_t, uint8_t) {}
// No fetch index yet: every OAM read in the sprite fetch phase names the
// caller's fallback sprite.
int ppu_objTimeIndex(const Ppu *, int, int, int fallback) { return fallback; }
void ppu_draw_whole_line_legacy(Ppu *, int) {}
void PpuCaptureBackground_4bpp(Ppu *, int, int, int) {}
bool SnesHdFrameCaptureLine(SnesHdFrame *, int, Ppu *, int, int, int) { return false; }
void SnesHdCaptureLine(SnesHdCapture *, Ppu *, int) {}
void SnesHdCaptureReset(SnesHdCapture *) {}
bool SnesHdCaptureBind(SnesHdCapture *, Ppu *, int) { return true; }
int ppu_hdCaptureHeight(const SnesHdCapture *) { return 0; }
void WsShadowOnVramWrite(uint32_t, uint16_t) {}
void ppu_runLineState(Ppu *, int) {}
void ppu_rasterFieldBoundary() {}
void ppu_rasterReset() {}
