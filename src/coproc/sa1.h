// The SA-1 as the cartridge record drives it.  Until the chip itself is
// built the bodies are stand-ins: records exist, reads give fixed values,
// writes are dropped.
#pragma once

#include <cstdint>

struct SaveLoadInfo;
struct Sa1;

Sa1 *sa1_create(uint8_t *rom, uint32_t romSize, uint8_t *ram, int32_t ramSize);
void sa1_destroy(Sa1 *sa1);
void sa1_reset(Sa1 *sa1);
void sa1_sync(Sa1 *sa1, uint64_t masterClock);
void sa1_set_cpu_bus_address(Sa1 *sa1, uint32_t address);
// IRQ lines to the main CPU: non-zero when raised (0 for no record).
int sa1_cpu_irq_pending(Sa1 *sa1);
void sa1_saveload(Sa1 *sa1, SaveLoadInfo *sli);
uint8_t sa1_cpu_read(Sa1 *sa1, uint8_t bank, uint16_t address, uint8_t openBus);
void sa1_cpu_write(Sa1 *sa1, uint8_t bank, uint16_t address, uint8_t value);
uint8_t *sa1_cpu_memory_ptr(Sa1 *sa1, uint8_t bank, uint16_t address);
