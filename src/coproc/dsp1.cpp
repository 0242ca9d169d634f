// Stand-in DSP-1: nothing runs yet.
#include <cstdint>
#include <new>

#include "coproc/dsp1.h"
#include "machine/saveload.h"

struct Dsp1 { int unused; };

Dsp1 *dsp1_create() { return new (std::nothrow) Dsp1{}; }

void dsp1_destroy(Dsp1 *dsp1) { delete dsp1; }

void dsp1_load_firmware(Dsp1 *, const char *) {}

void dsp1_reset(Dsp1 *) {}

void dsp1_sync(Dsp1 *, uint64_t) {}

void dsp1_saveload(Dsp1 *, SaveLoadInfo *) {}

void dsp1_saveload_clock(Dsp1 *, SaveLoadInfo *sli) {
  uint64_t clock = 0;
  sli->copy(sli, &clock, sizeof clock);
}

uint8_t dsp1_read(Dsp1 *, int select) { return select ? 0x80 : 0; }  // status: ready
void dsp1_write(Dsp1 *, int, uint8_t) {}
