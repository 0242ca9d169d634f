// Stand-in S-DD1: nothing runs yet.
#include <cstdint>
#include <new>

#include "coproc/sdd1.h"
#include "machine/saveload.h"

// The S-DD1 stand-in has no decompressor: an armed channel passes the ROM
// bytes at its source through unchanged (banks $C0-$FF map linearly, as
// the chip's bank registers do after reset).
struct Sdd1 {
  const uint8_t *rom;
  uint32_t romSize;
  struct {
    uint32_t address;  // next source byte, 24 bits
    uint32_t remaining;
  } ch[8];
};

Sdd1 *sdd1_create(uint8_t *rom, uint32_t romSize, uint8_t *, int32_t) {
  Sdd1 *sdd1 = new (std::nothrow) Sdd1{};
  if (sdd1) {
    sdd1->rom = rom;
    sdd1->romSize = romSize;
  }
  return sdd1;
}

void sdd1_destroy(Sdd1 *sdd1) { delete sdd1; }

void sdd1_reset(Sdd1 *sdd1) {
  if (sdd1)
    for (auto &c : sdd1->ch) c = {};
}

void sdd1_sync() {}

void sdd1_saveload(Sdd1 *, SaveLoadInfo *) {}

uint8_t sdd1_read(Sdd1 *, uint16_t) { return 0; }

void sdd1_write(Sdd1 *, uint16_t, uint8_t) {}

uint32_t sdd1_mmc_offset(Sdd1 *, uint32_t) { return 0xFFFFFFFFu; }

uint32_t sdd1_lorom_window_offset(Sdd1 *, uint8_t, uint16_t) { return 0xFFFFFFFFu; }

uint8_t sdd1_mmc_read(Sdd1 *, uint32_t) { return 0; }

int sdd1_cpu_read(Sdd1 *, uint32_t, uint8_t *) { return 0; }

void sdd1_dma_channel_write(Sdd1 *, uint16_t, uint8_t) {}

void sdd1_dma_init(Sdd1 *sdd1, int channel, uint32_t address24, uint16_t size) {
  if (!sdd1 || channel < 0 || channel > 7 || !sdd1->rom || !sdd1->romSize) return;
  sdd1->ch[channel].address = address24 & 0xFFFFFF;
  sdd1->ch[channel].remaining = size ? size : 0x10000;
}

int sdd1_dma_active(Sdd1 *sdd1, int channel) {
  return sdd1 && channel >= 0 && channel <= 7 && sdd1->ch[channel].remaining != 0;
}

uint8_t sdd1_dma_get_byte(Sdd1 *sdd1, int channel) {
  if (!sdd1_dma_active(sdd1, channel)) return 0;
  auto &c = sdd1->ch[channel];
  uint8_t v = sdd1->rom[(c.address & 0x3FFFFF) % sdd1->romSize];
  c.address = (c.address + 1) & 0xFFFFFF;
  c.remaining--;
  return v;
}
