// Stand-in SA-1: nothing runs yet.
#include <cstdint>
#include <new>

#include "coproc/sa1.h"
#include "machine/saveload.h"

struct Sa1 { uint32_t busAddress; };

Sa1 *sa1_create(uint8_t *, uint32_t, uint8_t *, int32_t) { return new (std::nothrow) Sa1{}; }

void sa1_destroy(Sa1 *sa1) { delete sa1; }

void sa1_reset(Sa1 *) {}

void sa1_sync(Sa1 *, uint64_t) {}

void sa1_set_cpu_bus_address(Sa1 *sa1, uint32_t address) {
  if (sa1) sa1->busAddress = address & 0xFFFFFF;
}

// The stand-in coprocessors raise no IRQ line.
int sa1_cpu_irq_pending(Sa1 *) { return 0; }

void sa1_saveload(Sa1 *, SaveLoadInfo *) {}

uint8_t sa1_cpu_read(Sa1 *, uint8_t, uint16_t, uint8_t openBus) { return openBus; }

void sa1_cpu_write(Sa1 *, uint8_t, uint16_t, uint8_t) {}

uint8_t *sa1_cpu_memory_ptr(Sa1 *, uint8_t, uint16_t) { return nullptr; }
