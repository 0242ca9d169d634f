// DMA and HDMA: the eight channels ($4300-$437F).  The machine creates,
// resets and routes to this unit and calls its HDMA points from the beam.
// The transfers themselves come with the DMA unit's own work.
#pragma once

#include <cstdint>

struct Snes;
struct SaveLoadInfo;

struct DmaChannel {
  uint8_t bAdr;
  uint16_t aAdr;
  uint8_t aBank;
  uint16_t size;
  uint8_t indBank;
  uint16_t tableAdr;
  uint8_t repCount;
  uint8_t unusedByte;
  uint8_t dmaActive;
  uint8_t hdmaActive;
  uint8_t mode;
  uint8_t fixed;
  uint8_t dec;
  uint8_t indirect;
  uint8_t fromB;
  uint8_t unusedBit;
  uint8_t doTransfer;
  uint8_t terminated;
  uint8_t offIndex;
};

struct Dma {
  Snes *snes;
  uint8_t hdmaInitPending;
  DmaChannel channels[8];
  uint32_t dmaTimer;
  uint8_t dmaBusy;  // a general DMA is in progress; the beam reads it
};

Dma *dma_init(Snes *snes);
void dma_free(Dma *dma);
void dma_reset(Dma *dma);
uint8_t dma_read(Dma *dma, uint16_t address);
void dma_write(Dma *dma, uint16_t address, uint8_t value);
// Master clocks the HDMA frame set-up and one HDMA line took.
uint32_t dma_initHdmaWithClocks(Dma *dma);
uint32_t dma_doHdmaWithClocks(Dma *dma);
void dma_saveload(Dma *dma, SaveLoadInfo *sli);
// $420B (isHdma false) or $420C (isHdma true) write.
void dma_startDma(Dma *dma, uint8_t value, bool isHdma);
// Runs the armed general DMA to its end, charging its time through `charge`
// (untimed when null).
typedef void DmaChargeFn(Snes *snes, uint64_t clocks);
void dma_runDmaTimed(Dma *dma, DmaChargeFn *charge);
