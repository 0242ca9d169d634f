// Frame-at-once HDMA: one channel's table stepped line by line with its
// bytes written straight to the picture unit, for a driver that draws the
// whole picture after the frame has run (the generic frame driver).  It
// reads the table from host memory (WRAM or the ROM image) and never
// touches the DMA unit's channel state.  Main thread only.
#pragma once

#include <cstdint>

struct DmaChannel;

struct SimpleHdma {
  const uint8_t *table;     // next table byte; null once the channel has ended
  const uint8_t *tableEnd;  // end of the memory the table lies in
  const uint8_t *data;      // next indirect data byte (indirect mode)
  const uint8_t *dataEnd;
  uint8_t counter;  // lines left in the current entry; bit 7 = repeat
  uint8_t mode;     // indirect << 6 | transfer pattern (0-7)
  uint8_t bAdr;     // B-bus address, low byte of $21xx
  uint8_t indBank;  // bank of the indirect data
};

// Turns the beam's own HDMA off (this stepper replaces it) and sets state up
// from the channel: at the start of its table when the channel is enabled
// for HDMA, ended otherwise.
void SimpleHdma_Init(SimpleHdma *state, const DmaChannel *channel);
// One line: counts a waiting entry down, or loads the next entry when the
// current one is used up (a count of 0 ends the channel) and writes the
// pattern's bytes to the picture unit.  A table or data pointer that would
// leave WRAM or the ROM image ends the channel.
void SimpleHdma_DoLine(SimpleHdma *state);
