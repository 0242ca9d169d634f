// The Cx4 as the cartridge record drives it.  Until the chip itself is
// built the bodies are stand-ins: records exist, reads give fixed values,
// writes are dropped.
#pragma once

#include <cstdint>

struct SaveLoadInfo;
struct Cx4;

Cx4 *cx4_create(uint8_t *rom, uint32_t romSize, uint8_t *ram, int32_t ramSize);
void cx4_destroy(Cx4 *cx4);
void cx4_load_firmware(Cx4 *cx4, const char *path);
void cx4_reset(Cx4 *cx4);
void cx4_sync(Cx4 *cx4, uint64_t masterClock);
int cx4_irq_pending(Cx4 *cx4);
void cx4_saveload(Cx4 *cx4, SaveLoadInfo *sli);
// The chip's own clock (8 bytes) in the execution state of a snapshot.
void cx4_saveload_clock(Cx4 *cx4, SaveLoadInfo *sli);
uint8_t cx4_read(Cx4 *cx4, uint16_t address);
void cx4_write(Cx4 *cx4, uint16_t address, uint8_t value);
int cx4_owns_bus(Cx4 *cx4);
uint8_t cx4_read_vector_override(Cx4 *cx4, uint16_t address);
uint8_t *cx4_ram_ptr(Cx4 *cx4, uint16_t address);
