// STAND-IN bodies for the entry points declared at the end of ppu_local.h.
// They keep the composer whole until the HD capture and the widescreen
// shadow exist.
#include "hw/ppu_local.h"

bool SnesHdFrameCaptureLine(SnesHdFrame *, int, Ppu *, int, int, int) { return false; }
void SnesHdCaptureLine(SnesHdCapture *, Ppu *, int) {}
void SnesHdCaptureReset(SnesHdCapture *) {}
bool SnesHdCaptureBind(SnesHdCapture *, Ppu *, int) { return true; }
int ppu_hdCaptureHeight(const SnesHdCapture *) { return 0; }
void WsShadowOnVramWrite(uint32_t, uint16_t) {}
