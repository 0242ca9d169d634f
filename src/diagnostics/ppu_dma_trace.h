// The picture/DMA trace.  This build compiles the recorder out: its hooks
// do nothing and its queries report nothing, so the per-channel and
// per-frame calls cost a call each.  The interface stays so that the
// machine, the interpreter bridge, the state dump and the post-mortem
// report need no build switches of their own.
#pragma once

#include <cstdint>
#include <cstdio>

struct PlatOut;

// One DMA transfer of the picture/DMA trace (a ".dma.tsv" row of the
// state dump).
struct PpuDmaRecord {
  int32_t frame;
  int16_t line;
  uint8_t raster;  // started during the raster (else by the CPU)
  uint8_t channel;
  uint8_t b_to_a;
  uint8_t src_bank;
  uint16_t src_addr;
  uint8_t breg;
  uint16_t dest;
  uint32_t size;
};

// Hooks: the machine for each channel started through $420B, the runtime
// once per frame right after the frame hook, the interpreter bridge before
// an interrupt.
void ppudma_record_dma(int channel, uint8_t mode_byte, uint8_t source_bank);
void ppudma_frame_snapshot(uint32_t frame);
void ppudma_note_interrupt();
void ppudma_set_frame_phase(int phase);

// Queries: nothing is retained.
const void *ppudma_frame_at(uint32_t index);
uint32_t ppudma_frame_count();
const PpuDmaRecord *ppudma_dma_at(uint32_t index);
uint32_t ppudma_dma_count();
// The transfers of a frame, at most capacity; the flag says the ring
// dropped part of the frame.  Clears the flag and returns 0.
int ppudma_dma_collect(uint32_t frame, PpuDmaRecord *out, int capacity, int *evicted);

// The post-mortem members "ppu_frames", "wram_probes" and "dma_events".
void ppudma_dump_json(FILE *stream);
void ppudma_dump_json_to(PlatOut *o);
