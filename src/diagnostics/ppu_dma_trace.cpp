// The compiled-out picture/DMA trace (see ppu_dma_trace.h).
#include "diagnostics/ppu_dma_trace.h"

#include "platform/crash.h"

void ppudma_record_dma(int, uint8_t, uint8_t) {}
void ppudma_frame_snapshot(uint32_t) {}
void ppudma_note_interrupt() {}
void ppudma_set_frame_phase(int) {}

const void *ppudma_frame_at(uint32_t) { return nullptr; }
uint32_t ppudma_frame_count() { return 0; }
const PpuDmaRecord *ppudma_dma_at(uint32_t) { return nullptr; }
uint32_t ppudma_dma_count() { return 0; }

// The outputs other than the flag are left untouched, so a caller must go by the returned count.
int ppudma_dma_collect(uint32_t, PpuDmaRecord *, int, int *evicted) {
  if (evicted) *evicted = 0;
  return 0;
}

// Each member ends in a comma because the post-mortem report writes further members after these.
void ppudma_dump_json_to(PlatOut *o) {
  plat_out_str(o, "  \"ppu_frames\": {\"disabled\":true,\"snaps\":[]},\n");
  plat_out_str(o, "  \"wram_probes\": {\"disabled\":true},\n");
  plat_out_str(o, "  \"dma_events\": {\"disabled\":true,\"events\":[]},\n");
}

// Goes through the PlatOut writer above, so both forms give the same text.
void ppudma_dump_json(FILE *stream) { plat_out_to_file(stream, ppudma_dump_json_to); }
