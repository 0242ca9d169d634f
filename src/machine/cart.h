// The cartridge: ROM image, battery SRAM, board type and coprocessor, the
// decoding of cartridge space and ROM loading from the internal header; its
// (dormant) IPS/BPS patch applier is util/rom_patch.h.
#pragma once

#include <cstddef>
#include <cstdint>

#include "machine/neighbours.h"
#include "util/rom_patch.h"

struct Snes;
struct SaveLoadInfo;

enum CartType : uint8_t {
  kCartUnknown = 0,
  kCartLoRom = 1,
  kCartHiRom = 2,
  kCartSuperFx = 3,
  kCartCx4 = 4,
  kCartDsp1 = 5,       // DSP-1 on a LoROM board
  kCartDsp1HiRom = 6,  // DSP-1 on a HiROM board
  kCartSa1 = 7,
  kCartSdd1 = 8,
};

struct Cart {
  Snes *snes;
  uint8_t type;
  uint8_t *rom;           // owned; the image after mirroring
  uint32_t romSize;       // a power of two, at least 32,768, after a load
  uint32_t romImageSize;  // bytes before mirroring (after a dropped copier header)
  uint8_t *sram;          // owned, zero-filled at load; null when size 0
  int32_t sramSize;
  const uint64_t *masterClock;  // clock the coprocessors are run up to
  uint32_t cpuBusAddress;       // last CPU bus address (bank << 16 | address)
  SuperFx *superfx;
  Cx4 *cx4;
  Dsp1 *dsp1;
  Sa1 *sa1;
  Sdd1 *sdd1;
};

// Parse of one candidate header block.
struct CartHeader {
  uint8_t kind;  // 3 extended (maker $33), 2 title byte 21 is 0, else 1
  char name[22];
  uint8_t speed, map;
  uint8_t coprocessor, chips;
  uint8_t mapByte;
  uint32_t ramSize;
  uint8_t ramSizeCode;    // low five bits of the RAM-size byte
  uint8_t ramSizeCapped;  // the RAM-size code was beyond any board
  uint8_t maker;
  uint32_t expansionRamSize;  // extended header only; 0 when the code is absurd
  uint8_t chipsetSubtype;
  int16_t score;
  uint8_t mapKind;  // 1 LoROM, 2 HiROM
};

// Text of a cartridge type ("unknown" above 8).
const char *cart_type_name(int type);

Cart *cart_init(Snes *snes);
void cart_free(Cart *cart);
// Returns 0 when memory could not be had (the cartridge is then type 0).
int cart_load(Cart *cart, int type, const uint8_t *rom, uint32_t romSize, int32_t sramSize);
void cart_reset(Cart *cart);
// Puts every coprocessor's clock at the machine's `clock`, as after a
// reset, so its next sync runs it from there.
void cart_set_coprocessor_clocks(Cart *cart, uint64_t clock);
void cart_saveload(Cart *cart, SaveLoadInfo *sli);
void cart_sync_coprocessors(Cart *cart, uint64_t masterClock);
// Whether cart_sync_coprocessors has anything to run (asked per instruction).
inline bool cart_has_coprocessor(const Cart *cart) {
  return cart->superfx || cart->cx4 || cart->dsp1 || cart->sdd1 || cart->sa1;
}
void cart_set_master_clock_source(Cart *cart, const uint64_t *clock);
void cart_note_cpu_bus(Cart *cart, uint8_t bank, uint16_t address);

const uint8_t *cart_getRomPtr(Cart *cart, uint8_t bank, uint16_t address);
uint8_t cart_read(Cart *cart, uint8_t bank, uint16_t address);
void cart_write(Cart *cart, uint8_t bank, uint16_t address, uint8_t value);

void readHeader(const uint8_t *image, size_t size, size_t pos, CartHeader *header);
// The smallest image the loader takes: one 32 KiB bank, which holds the
// first place of the internal header.
constexpr size_t kCartMinImageSize = 0x8000;
// The largest image any board here can address: the S-DD1's bank registers
// select sixteen 1 MiB banks (the SA-1 reaches 8 MiB, the plain LoROM and
// HiROM maps 4 MiB).  A file may hold a 512-byte copier header besides.
constexpr size_t kCartMaxImageSize = size_t(16) << 20;
// The largest ROM file read for an image: the image and a copier header.
constexpr size_t kCartMaxFileSize = kCartMaxImageSize + 512;
// 1 on success, 0 when the image is refused (nothing loaded).
int snes_loadRom(Snes *snes, const uint8_t *image, size_t size);
// Why the last snes_loadRom refused its image ("unsupported NEC DSP board
// (map=20, cartridge type=05)"); empty after a load that succeeded.
const char *snes_rom_load_refusal();
// The battery RAM in bytes that snes_loadRom would give the image (0 for
// none), without loading it; -1 for an image it would refuse.
int32_t snes_rom_battery_size(const uint8_t *image, size_t size);

// ROM offsets of the two plain mappings, reduced into the ROM.
inline uint32_t cart_reduce(const Cart *cart, uint32_t offset) {
  uint32_t size = cart->romSize;
  return (size & (size - 1)) == 0 ? (offset & (size - 1)) : offset % size;
}
inline uint32_t cart_lorom_offset(const Cart *cart, uint8_t bank, uint16_t address) {
  return cart_reduce(cart, static_cast<uint32_t>(bank & 0x7F) << 15 | (address & 0x7FFF));
}
inline uint32_t cart_hirom_offset(const Cart *cart, uint8_t bank, uint16_t address) {
  return cart_reduce(cart, static_cast<uint32_t>(bank & 0x3F) << 16 | address);
}
// LoROM SRAM window: banks $70-$7D and $F0-$FF below $8000.  Shared by the
// cartridge and the CPU bus accessors so both reach the same bytes.
inline bool cart_in_lorom_sram_window(uint8_t bank, uint16_t address) {
  return address < 0x8000 && ((bank >= 0x70 && bank <= 0x7D) || bank >= 0xF0);
}
inline uint32_t cart_lorom_sram_index(uint8_t bank, uint16_t address) {
  return static_cast<uint32_t>(bank & 0x0F) << 15 | address;
}
// HiROM SRAM window: $6000-$7FFF of the system banks, 8 KiB per bank.
inline bool cart_in_hirom_sram_window(uint8_t bank, uint16_t address) {
  return !(bank & 0x40) && address >= 0x6000 && address < 0x8000;
}
inline uint32_t cart_hirom_sram_index(uint8_t bank, uint16_t address) {
  return static_cast<uint32_t>(bank & 0x3F) << 13 | (address & 0x1FFF);
}
// DSP-1 boards: $6000-$7FFF of banks $20-$3F/$A0-$BF is one 8 KiB SRAM
// window ($00-$1F/$80-$9F hold the coprocessor's registers there).
inline bool cart_in_dsp1_sram_window(uint8_t bank, uint16_t address) {
  return (bank & 0x60) == 0x20 && address >= 0x6000 && address < 0x8000;
}

// Index into `size` bytes (a power of two) of battery save RAM that
// bank:address reaches on a board of `type`, or -1 when it is not save RAM
// there.  The one decoding of the save-RAM windows, so the cartridge and the
// CPU bus accessors always reach the same bytes.  SuperFX and SA-1 RAM
// belongs to the coprocessor and is never reached this way.
inline int32_t cart_sram_index(uint8_t type, int32_t size, uint8_t bank, uint16_t address) {
  if (size <= 0) return -1;
  uint32_t mask = static_cast<uint32_t>(size) - 1;
  switch (type) {
    case kCartSdd1:
      // Banks $C0-$FF are the S-DD1's ROM windows throughout.
      if (bank >= 0xC0) return -1;
      [[fallthrough]];
    case kCartLoRom:
    case kCartCx4:
      if (cart_in_lorom_sram_window(bank, address)) return static_cast<int32_t>(cart_lorom_sram_index(bank, address) & mask);
      return -1;
    case kCartHiRom:
      if (cart_in_hirom_sram_window(bank, address))
        return static_cast<int32_t>(cart_hirom_sram_index(bank, address) & mask);
      return -1;
    case kCartDsp1:
      if (cart_in_lorom_sram_window(bank, address)) return static_cast<int32_t>(cart_lorom_sram_index(bank, address) & mask);
      [[fallthrough]];
    case kCartDsp1HiRom:
      if (cart_in_dsp1_sram_window(bank, address)) return static_cast<int32_t>((address & 0x1FFFu) & mask);
      return -1;
    default:
      return -1;
  }
}

// The byte a plain LoROM/HiROM board drives at bank:address when that is
// ROM, or null where the access needs the full routing (other boards, WRAM,
// the system area, the save-RAM windows).  Wherever it answers it agrees
// with cart_getRomPtr and the CPU bus; it serves the per-fetch path.
inline const uint8_t *cart_plain_rom_ptr(const Cart *cart, uint8_t bank, uint16_t address) {
  if (!cart || !cart->rom || cart->romSize == 0 || (bank & 0xFE) == 0x7E) return nullptr;
  if (cart->type == kCartLoRom) {
    if (address >= 0x8000 || ((bank & 0x40) && !cart_in_lorom_sram_window(bank, address)))
      return cart->rom + cart_lorom_offset(cart, bank, address);
  } else if (cart->type == kCartHiRom) {
    if (address >= 0x8000 || (bank & 0x40)) return cart->rom + cart_hirom_offset(cart, bank, address);
  }
  return nullptr;
}

// ROM patches (IPS and BPS): util/rom_patch.h.
