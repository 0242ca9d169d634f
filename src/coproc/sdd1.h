// The S-DD1: the decompression and memory-mapping chip of its cartridge
// board.  Four bank registers map banks $C0-$FF in 1 MiB blocks; a DMA
// channel that the game enables for decompression delivers decompressed
// bytes of the compressed block at its source, and a CPU read of an armed
// channel's source address reads the same stream back byte by byte.
//
// The cartridge record routes $4800-$4807, $C0-$FF and the LoROM window
// here; the DMA unit arms a channel when it starts and takes its bytes from
// here.  The chip keeps no clock.  Every entry point accepts a null record
// and then does nothing or returns 0.
#pragma once

#include <cstdint>

struct SaveLoadInfo;
struct Sdd1;

enum : uint32_t { kSdd1SaveBytes = 118 };

Sdd1 *sdd1_create(const uint8_t *rom, uint32_t romSize, uint8_t *ram, int32_t ramSize);
void sdd1_destroy(Sdd1 *sdd1);
void sdd1_reset(Sdd1 *sdd1);
void sdd1_sync();
// Registers, the DMA channels' progress: 118 bytes.  Decompressed buffers
// are not saved; a loaded channel that claims one delivers zeros.
void sdd1_saveload(Sdd1 *sdd1, SaveLoadInfo *sli);

// $4800, $4801 and $4804-$4807; every other address reads 0.
uint8_t sdd1_read(Sdd1 *sdd1, uint16_t address);
void sdd1_write(Sdd1 *sdd1, uint16_t address, uint8_t value);

// $C0-$FF under the bank registers: the ROM byte (0 beyond the ROM), or
// its offset (-1 beyond the ROM or without one).
uint8_t sdd1_mmc_read(Sdd1 *sdd1, uint32_t address24);
int32_t sdd1_mmc_offset(Sdd1 *sdd1, uint32_t address24);
// The LoROM window ($8000-$FFFF of banks without bit 6): offset or -1.
int32_t sdd1_lorom_window_offset(Sdd1 *sdd1, uint8_t bank, uint16_t address);

// Read-back: the machine mirrors every $4300-$437F write here; a read of
// $C0-$FF:$8000-$FFFF is tried here first.  1 with *out set when served.
void sdd1_dma_channel_write(Sdd1 *sdd1, uint16_t address, uint8_t value);
int sdd1_cpu_read(Sdd1 *sdd1, uint32_t address24, uint8_t *out);

// DMA decompression: armed when a channel enabled in $4800 and $4801
// starts (count 0 = 65,536); its first byte decompresses the whole block.
void sdd1_dma_init(Sdd1 *sdd1, int channel, uint32_t address24, uint16_t size);
int sdd1_dma_active(Sdd1 *sdd1, int channel);
uint8_t sdd1_dma_get_byte(Sdd1 *sdd1, int channel);
uint32_t sdd1_dma_src_addr(Sdd1 *sdd1, int channel);

// Decompression for tools.  sdd1_decompress decodes `length` bytes (0 =
// 65,536) from `inSize` bytes of compressed input; input past its end
// reads as 0.
void sdd1_decompress(uint8_t *out, const uint8_t *in, uint32_t inSize, uint16_t length);
// min(length, limit, 65,535) bytes from the mapped stream at address24
// (decoded in place, or from a copy of the ROM bytes there for _test_);
// the count decoded, 0 for null or zero arguments, no ROM or an unmapped
// address.
uint32_t sdd1_decompress_to_buf(Sdd1 *sdd1, uint32_t address24, uint32_t limit, uint8_t *out, uint32_t length);
uint32_t sdd1_test_decompress(Sdd1 *sdd1, uint32_t address24, uint32_t limit, uint8_t *out, uint32_t length);
