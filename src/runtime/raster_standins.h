// Stand-ins for the picture unit's raster record and replay, with the
// interface the beam frame driver uses.  They go (both files) when the raster
// record lands in the picture unit: its header then declares the real ones.
// Nothing is recorded, so a replay is never ready.
#pragma once

#include "hw/ppu.h"

void ppu_rasterBeginPicture(Ppu *ppu);  // arm picture recording (no-op once armed)
bool ppu_rasterReplayReady();           // false: no complete recorded field
void ppu_rasterRenderBegin(Ppu *ppu);
void ppu_rasterApplyLine(Ppu *ppu, int line);
void ppu_renderRasterLine(Ppu *ppu, int line);
void ppu_rasterRenderEnd(Ppu *ppu);
