// The SuperFX as the cartridge record drives it.  Until the chip itself is
// built the bodies are stand-ins: records exist, reads give fixed values,
// writes are dropped.
#pragma once

#include <cstdint>

struct SaveLoadInfo;
struct SuperFx;

SuperFx *superfx_create(uint8_t *rom, uint32_t romSize, uint8_t *ram, int32_t ramSize);
void superfx_destroy(SuperFx *sfx);
void superfx_reset(SuperFx *sfx);
void superfx_sync(SuperFx *sfx, uint64_t masterClock);
int superfx_irq_pending(SuperFx *sfx);
void superfx_saveload(SuperFx *sfx, SaveLoadInfo *sli);
uint8_t superfx_cpu_read_io(SuperFx *sfx, uint16_t address);
void superfx_cpu_write_io(SuperFx *sfx, uint16_t address, uint8_t value);
uint8_t superfx_cpu_read_ram(SuperFx *sfx, uint32_t offset, uint8_t openBus);
void superfx_cpu_write_ram(SuperFx *sfx, uint32_t offset, uint8_t value);
uint8_t superfx_cpu_read_rom(SuperFx *sfx, uint32_t offset, uint8_t unused);
