// Stand-in Cx4: nothing runs yet.
#include <cstdint>
#include <new>

#include "coproc/cx4.h"
#include "machine/saveload.h"

struct Cx4 { int unused; };

Cx4 *cx4_create(uint8_t *, uint32_t, uint8_t *, int32_t) { return new (std::nothrow) Cx4{}; }

void cx4_destroy(Cx4 *cx4) { delete cx4; }

void cx4_load_firmware(Cx4 *, const char *) {}

void cx4_reset(Cx4 *) {}

void cx4_sync(Cx4 *, uint64_t) {}

int cx4_irq_pending(Cx4 *) { return 0; }

void cx4_saveload(Cx4 *, SaveLoadInfo *) {}

// No clock yet: the 8 bytes pass as zero and are ignored on loading.
void cx4_saveload_clock(Cx4 *, SaveLoadInfo *sli) {
  uint64_t clock = 0;
  sli->copy(sli, &clock, sizeof clock);
}

uint8_t cx4_read(Cx4 *, uint16_t) { return 0; }

void cx4_write(Cx4 *, uint16_t, uint8_t) {}

int cx4_owns_bus(Cx4 *) { return 0; }

uint8_t cx4_read_vector_override(Cx4 *, uint16_t) { return 0; }

uint8_t *cx4_ram_ptr(Cx4 *, uint16_t) { return nullptr; }
