// The S-DD1 as the cartridge record drives it.  Until the chip itself is
// built the bodies are stand-ins: records exist, reads give fixed values,
// writes are dropped.
#pragma once

#include <cstdint>

struct SaveLoadInfo;
struct Sdd1;

Sdd1 *sdd1_create(uint8_t *rom, uint32_t romSize, uint8_t *ram, int32_t ramSize);
void sdd1_destroy(Sdd1 *sdd1);
void sdd1_reset(Sdd1 *sdd1);
void sdd1_sync();
void sdd1_saveload(Sdd1 *sdd1, SaveLoadInfo *sli);
uint8_t sdd1_read(Sdd1 *sdd1, uint16_t address);
void sdd1_write(Sdd1 *sdd1, uint16_t address, uint8_t value);
uint32_t sdd1_mmc_offset(Sdd1 *sdd1, uint32_t address24);
uint32_t sdd1_lorom_window_offset(Sdd1 *sdd1, uint8_t bank, uint16_t address);
uint8_t sdd1_mmc_read(Sdd1 *sdd1, uint32_t address24);
int sdd1_cpu_read(Sdd1 *sdd1, uint32_t address24, uint8_t *out);
void sdd1_dma_channel_write(Sdd1 *sdd1, uint16_t address, uint8_t value);
// DMA decompression: armed when a channel starts from the chip's ROM, then
// the channel's bytes come from the chip until its count runs out.
void sdd1_dma_init(Sdd1 *sdd1, int channel, uint32_t address24, uint16_t size);
int sdd1_dma_active(Sdd1 *sdd1, int channel);
uint8_t sdd1_dma_get_byte(Sdd1 *sdd1, int channel);
