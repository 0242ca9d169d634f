// Stand-in SuperFX: nothing runs yet.
#include <cstdint>
#include <new>

#include "coproc/superfx.h"
#include "machine/saveload.h"

struct SuperFx { int unused; };

SuperFx *superfx_create(uint8_t *, uint32_t, uint8_t *, int32_t) { return new (std::nothrow) SuperFx{}; }

void superfx_destroy(SuperFx *sfx) { delete sfx; }

void superfx_reset(SuperFx *) {}

void superfx_sync(SuperFx *, uint64_t) {}

int superfx_irq_pending(SuperFx *) { return 0; }

void superfx_saveload(SuperFx *, SaveLoadInfo *) {}

uint8_t superfx_cpu_read_io(SuperFx *, uint16_t) { return 0; }

void superfx_cpu_write_io(SuperFx *, uint16_t, uint8_t) {}

uint8_t superfx_cpu_read_ram(SuperFx *, uint32_t, uint8_t) { return 0; }

void superfx_cpu_write_ram(SuperFx *, uint32_t, uint8_t) {}

uint8_t superfx_cpu_read_rom(SuperFx *, uint32_t, uint8_t) { return 0; }
