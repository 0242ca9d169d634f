// DMA unit: creation and reset; register access, transfers, HDMA and the
// snapshot section come with the DMA unit's own work.
#include "runtime/dma.h"

#include <new>

Dma *dma_init(Snes *snes) {
  Dma *dma = new (std::nothrow) Dma{};
  if (dma) dma->snes = snes;
  return dma;
}

void dma_free(Dma *dma) { delete dma; }

void dma_reset(Dma *dma) {
  if (!dma) return;
  for (DmaChannel &c : dma->channels) {
    c = DmaChannel{};
    c.bAdr = c.aBank = c.indBank = c.repCount = c.unusedByte = 0xFF;
    c.aAdr = c.size = c.tableAdr = 0xFFFF;
    c.mode = 7;
    c.fixed = c.dec = c.unusedBit = c.indirect = c.fromB = 1;
  }
  dma->hdmaInitPending = 0;
  dma->dmaTimer = 0;
  dma->dmaBusy = 0;
}

uint8_t dma_read(Dma *, uint16_t) { return 0; }
void dma_write(Dma *, uint16_t, uint8_t) {}
uint32_t dma_initHdmaWithClocks(Dma *) { return 0; }
uint32_t dma_doHdmaWithClocks(Dma *) { return 0; }
void dma_saveload(Dma *, SaveLoadInfo *) {}
// For the DMA unit's own work: declared for the $420B/$420C writes.
void dma_startDma(Dma *, uint8_t, bool) {}
void dma_runDmaTimed(Dma *, DmaChargeFn *) {}
