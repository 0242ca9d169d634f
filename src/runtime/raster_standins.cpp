// Do-nothing bodies of the raster stand-ins declared in raster_standins.h.
#include "runtime/raster_standins.h"

void ppu_rasterBeginPicture(Ppu *) {}
bool ppu_rasterReplayReady() { return false; }
void ppu_rasterRenderBegin(Ppu *) {}
void ppu_rasterApplyLine(Ppu *, int) {}
void ppu_renderRasterLine(Ppu *, int) {}
void ppu_rasterRenderEnd(Ppu *) {}
