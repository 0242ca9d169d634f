// The cartridge record.  Sections: life cycle and save stream; address
// decoding (ROM pointer, read, write) by board type; header scoring and
// ROM loading.  The IPS/BPS applier is util/rom_patch.cpp.
#include "machine/cart.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "machine/saveload.h"
#include "machine/snes.h"

// The order is the numbering of the cart types: readHeader's mapKind values 1 and 2 are used
// directly as types and land on "lorom" and "hirom" here. A new entry also needs the upper bound
// in cart_type_name raised.
static const char *const kCartTypeNames[] = {"unknown", "lorom", "hirom", "superfx", "cx4",
                                             "dsp1",    "dsp1_hirom", "sa1", "sdd1"};

const char *cart_type_name(int type) {
  return type >= 0 && type <= 8 ? kCartTypeNames[type] : "unknown";
}

// ---------------------------------------------------------------------------
// Life cycle
// ---------------------------------------------------------------------------

Cart *cart_init(Snes *snes) {
  Cart *cart = new (std::nothrow) Cart{};
  if (!cart) return nullptr;
  cart->snes = snes;
  // The clock is kept as a pointer so that each access reads the machine's current time. The
  // machine must therefore outlive the cart, or cart_set_master_clock_source must point it
  // elsewhere first. With no source the callers use time 0.
  cart->masterClock = snes ? &snes->beamClock : nullptr;
  return cart;
}

// Shared by cart_free and cart_load. The pointers are cleared because the rest of the code takes a
// non-null pointer to mean that the chip is fitted.
static void destroy_coprocessors(Cart *cart) {
  superfx_destroy(cart->superfx);
  cx4_destroy(cart->cx4);
  dsp1_destroy(cart->dsp1);
  sa1_destroy(cart->sa1);
  sdd1_destroy(cart->sdd1);
  cart->superfx = nullptr;
  cart->cx4 = nullptr;
  cart->dsp1 = nullptr;
  cart->sa1 = nullptr;
  cart->sdd1 = nullptr;
}

void cart_free(Cart *cart) {
  if (!cart) return;
  // The chips go first because cart_load gave several of them pointers into the ROM and save RAM
  // buffers freed next.
  destroy_coprocessors(cart);
  std::free(cart->rom);
  std::free(cart->sram);
  delete cart;
}

// Replaces whatever the cart held with its own copy of the ROM, so the caller keeps its buffer.
// That buffer must not be the cart's current ROM, which is freed before the copy. Gives 0 only
// when one of the two buffers cannot be allocated.
int cart_load(Cart *cart, int type, const uint8_t *rom, uint32_t romSize, int32_t sramSize) {
  destroy_coprocessors(cart);
  std::free(cart->rom);
  std::free(cart->sram);
  cart->rom = nullptr;
  cart->sram = nullptr;
  // Sizes and type are cleared before anything is allocated, so a load that fails below leaves an
  // empty cart of unknown type: reads give 0 and writes are dropped.
  cart->romSize = cart->romImageSize = 0;
  cart->sramSize = 0;
  cart->type = kCartUnknown;
  if (romSize) {
    cart->rom = static_cast<uint8_t *>(std::malloc(romSize));
    if (!cart->rom) return 0;
    std::memcpy(cart->rom, rom, romSize);
  }
  // Zero or negative means no save RAM. Otherwise it starts zero-filled, and any saved contents
  // have to be put in after the load.
  if (sramSize > 0) {
    cart->sram = static_cast<uint8_t *>(std::calloc(1, static_cast<size_t>(sramSize)));
    if (!cart->sram) {
      std::free(cart->rom);
      cart->rom = nullptr;
      return 0;
    }
  }
  cart->type = static_cast<uint8_t>(type);
  // Both sizes start equal. snes_loadRom passes a padded image and afterwards sets romImageSize
  // back to the unpadded length.
  cart->romSize = cart->romImageSize = romSize;
  cart->sramSize = sramSize > 0 ? sramSize : 0;
  // The chips are created last because they are given the cart's own buffers, which must already
  // be allocated and filled.
  switch (type) {
    case kCartSuperFx:
      cart->superfx = superfx_create(cart->rom, romSize, cart->sram, cart->sramSize);
      break;
    case kCartCx4:
      cart->cx4 = cx4_create(cart->rom, romSize, cart->sram, cart->sramSize);
      if (cart->cx4) cx4_load_firmware(cart->cx4, nullptr);
      break;
    case kCartDsp1:
    case kCartDsp1HiRom:
      cart->dsp1 = dsp1_create();
      if (cart->dsp1) dsp1_load_firmware(cart->dsp1, nullptr);
      break;
    case kCartSa1:
      cart->sa1 = sa1_create(cart->rom, romSize, cart->sram, cart->sramSize);
      break;
    case kCartSdd1:
      cart->sdd1 = sdd1_create(cart->rom, romSize, cart->sram, cart->sramSize);
      break;
    default:
      break;
  }
  return 1;
}

// Resets only the fitted chip and its clock. ROM and save RAM are left alone, so battery contents
// survive a reset.
void cart_reset(Cart *cart) {
  if (!cart) return;
  if (cart->superfx) superfx_reset(cart->superfx);
  if (cart->cx4) cx4_reset(cart->cx4);
  if (cart->dsp1) dsp1_reset(cart->dsp1);
  if (cart->sa1) sa1_reset(cart->sa1);
  if (cart->sdd1) sdd1_reset(cart->sdd1);
  // The chips restart at the machine's time: a clock left at 0 would have
  // the next sync run a chip through all the time the machine ran before.
  cart_set_coprocessor_clocks(cart, cart->masterClock ? *cart->masterClock : 0);
}

// The S-DD1 has no entry because its sync takes no time argument, so there is no clock to move.
void cart_set_coprocessor_clocks(Cart *cart, uint64_t clock) {
  if (!cart) return;
  if (cart->superfx) cart->superfx->regs.lastSync = clock;
  if (cart->cx4) cart->cx4->lastSync = clock;
  if (cart->dsp1) cart->dsp1->clock = clock;
  if (cart->sa1) cart->sa1->clock = clock;
}

// The order of these calls is the layout of the stream. Neither the board type nor the save RAM
// size is written here, so a stream has to be read back into a cart loaded with the same ones.
void cart_saveload(Cart *cart, SaveLoadInfo *sli) {
  if (cart->sramSize > 0) sli->copy(sli, cart->sram, static_cast<size_t>(cart->sramSize));
  // Up to version 8 the stream carries no Super FX part, so the chip's state is left as it is.
  if (cart->superfx && snes_saveload_get_version() > 8) superfx_saveload(cart->superfx, sli);
  if (cart->cx4) cx4_saveload(cart->cx4, sli);
  if (cart->dsp1) dsp1_saveload(cart->dsp1, sli);
  if (cart->sdd1) sdd1_saveload(cart->sdd1, sli);
  if (cart->sa1) {
    sli_field(sli, cart->cpuBusAddress);
    sa1_saveload(cart->sa1, sli);
  }
}

void cart_sync_coprocessors(Cart *cart, uint64_t masterClock) {
  if (!cart) return;
  if (cart->superfx) superfx_sync(cart->superfx, masterClock);
  if (cart->cx4) cx4_sync(cart->cx4, masterClock);
  if (cart->dsp1) dsp1_sync(cart->dsp1, masterClock);
  if (cart->sdd1) sdd1_sync();
  if (cart->sa1) {
    // The address last noted by cart_note_cpu_bus is handed over before the sync, so that the
    // chip's run works with the current one and not the one from the previous sync.
    sa1_set_cpu_bus_address(cart->sa1, cart->cpuBusAddress);
    sa1_sync(cart->sa1, masterClock);
  }
}

void cart_set_master_clock_source(Cart *cart, const uint64_t *clock) {
  if (cart) cart->masterClock = clock;
}

void cart_note_cpu_bus(Cart *cart, uint8_t bank, uint16_t address) {
  // Packs a 24-bit bus address: bank 0x7E with address 0x1234 gives 0x7E1234.
  if (cart) cart->cpuBusAddress = static_cast<uint32_t>(bank) << 16 | address;
}

// ---------------------------------------------------------------------------
// Address decoding
// ---------------------------------------------------------------------------

static inline bool has_sram(const Cart *cart) { return cart->sram && cart->sramSize > 0; }

static inline bool in_dsp1_registers(uint8_t bank, uint16_t a) {
  // Masking with 0x60 accepts banks 00-1F and 80-9F. Bank 0x85 passes, bank 0x25 does not.
  return (bank & 0x60) == 0 && a >= 0x6000 && a < 0x8000;
}

// The save-RAM byte bank:a reaches on this board, if any.
static inline uint8_t *sram_at(Cart *cart, uint8_t bank, uint16_t a) {
  if (!cart->sram) return nullptr;
  // A negative index means the board has no save RAM at this address. Reads and writes both come
  // through here, so they agree on the mapping.
  int32_t i = cart_sram_index(cart->type, cart->sramSize, bank, a);
  return i >= 0 ? cart->sram + i : nullptr;
}

// Banks with bit 6 set (40-7F, C0-FF) show ROM over the full 64 KiB, the others only from 0x8000
// up. So C5:1234 gives a pointer and 05:1234 gives null. hirom_ptr follows the same rule with its
// own offset.
static inline const uint8_t *lorom_ptr(const Cart *cart, uint8_t bank, uint16_t a) {
  return (bank & 0x40) || a >= 0x8000 ? cart->rom + cart_lorom_offset(cart, bank, a) : nullptr;
}
static inline const uint8_t *hirom_ptr(const Cart *cart, uint8_t bank, uint16_t a) {
  return (bank & 0x40) || a >= 0x8000 ? cart->rom + cart_hirom_offset(cart, bank, a) : nullptr;
}

// Finds the ROM byte behind a bus address without syncing any chip; null means that ROM does not
// answer there. Banks 7E and 7F are the console's work RAM. Super FX boards fall to the default,
// so their ROM is reached through cart_read only. Pointers into the cart's ROM last until the next
// cart_load or cart_free.
const uint8_t *cart_getRomPtr(Cart *cart, uint8_t bank, uint16_t a) {
  if (!cart || !cart->rom || cart->romSize == 0 || bank == 0x7E || bank == 0x7F) return nullptr;
  switch (cart->type) {
    case kCartLoRom:
      // With save RAM fitted the window belongs to it; without it, ROM shows through.
      if (cart_in_lorom_sram_window(bank, a)) return has_sram(cart) ? nullptr : cart->rom + cart_lorom_offset(cart, bank, a);
      return lorom_ptr(cart, bank, a);
    case kCartHiRom:
      return hirom_ptr(cart, bank, a);
    case kCartCx4:
      if (sram_at(cart, bank, a)) return nullptr;
      return lorom_ptr(cart, bank, a);
    case kCartDsp1:
    case kCartDsp1HiRom: {
      bool hi = cart->type == kCartDsp1HiRom;
      if (sram_at(cart, bank, a)) return nullptr;
      if (a >= 0x6000 && a < 0x8000) {
        // In banks 00-1F and 80-9F this range is the chip's registers. In the other banks a board
        // with save RAM gets ROM here, even in 20-3F and A0-BF, where the plain rule below gives
        // null.
        if ((bank & 0x60) == 0) return nullptr;
        if (has_sram(cart)) return cart->rom + (hi ? cart_hirom_offset(cart, bank, a) : cart_lorom_offset(cart, bank, a));
      }
      return hi ? hirom_ptr(cart, bank, a) : lorom_ptr(cart, bank, a);
    }
    case kCartSa1:
      return sa1_cpu_memory_ptr(cart->sa1, bank, a);
    case kCartSdd1: {
      if (a >= 0x4800 && a <= 0x4807 && !(bank & 0x40)) return nullptr;
      if (sram_at(cart, bank, a)) return nullptr;
      if (bank >= 0xC0) {
        if (!cart->sdd1) return nullptr;
        // Banks C0-FF go through the chip's bank mapping, and a negative offset means there is no
        // ROM byte to point at. Below C0 the chip may redirect the window; otherwise the LoROM
        // rule applies.
        int32_t off = sdd1_mmc_offset(cart->sdd1, static_cast<uint32_t>(bank) << 16 | a);
        return off < 0 ? nullptr : cart->rom + cart_reduce(cart, static_cast<uint32_t>(off));
      }
      if (cart->sdd1) {
        int32_t off = sdd1_lorom_window_offset(cart->sdd1, bank, a);
        if (off >= 0) return cart->rom + cart_reduce(cart, static_cast<uint32_t>(off));
      }
      return lorom_ptr(cart, bank, a);
    }
    default:
      return nullptr;
  }
}

static inline uint8_t rom_byte(Cart *cart, uint8_t bank, uint16_t a) {
  const uint8_t *p = cart_getRomPtr(cart, bank, a);
  return p ? *p : 0;
}

static inline void sync_if_needed(Cart *cart) {
  // The range test depends on the numbering of the types. Super FX comes just before Cx4, so its
  // accesses are not synced from here; a type added for a new chip must fall inside the range to
  // be synced.
  if (cart->type >= kCartCx4 && cart->type <= kCartSdd1)
    cart_sync_coprocessors(cart, cart->masterClock ? *cart->masterClock : 0);
}

// Syncs first, so that a register read sees the chip at the current master clock. Chip registers
// are tried before save RAM, and save RAM before ROM. Unmapped addresses on the plain boards read
// as 0.
uint8_t cart_read(Cart *cart, uint8_t bank, uint16_t a) {
  if (!cart) return 0;
  sync_if_needed(cart);
  uint8_t *p;
  switch (cart->type) {
    case kCartLoRom:
      if ((p = sram_at(cart, bank, a))) return *p;
      return rom_byte(cart, bank, a);
    case kCartHiRom:
      if ((p = sram_at(cart, bank, a))) return *p;
      return rom_byte(cart, bank, a);
    case kCartSuperFx: {
      SuperFx *sfx = cart->superfx;
      if (!sfx) return 0;
      // Bit 7 of the bank is ignored. Banks 70-71 are the chip's RAM, 128 KiB in a row, and the
      // rest of 40-7F is linear ROM: 41:1234 reads ROM offset 0x11234.
      if (bank & 0x40) {
        if ((bank & 0x7E) == 0x70) return superfx_cpu_read_ram(sfx, static_cast<uint32_t>(bank & 1) << 16 | a, 0);
        return superfx_cpu_read_rom(sfx, static_cast<uint32_t>((bank & 0x7F) - 0x40) << 16 | a, 0);
      }
      if (a >= 0x3000 && a < 0x3300) return superfx_cpu_read_io(sfx, a);
      // A window on the first 8 KiB of the same RAM: address 0x6123 reads offset 0x123.
      if (a >= 0x6000 && a < 0x8000) return superfx_cpu_read_ram(sfx, a & 0x1FFF, 0);
      // Here each bank holds 32 KiB of ROM: 02:8010 gives 2 << 15 | 0x10, offset 0x10010.
      if (a >= 0x8000) return superfx_cpu_read_rom(sfx, static_cast<uint32_t>(bank & 0x7F) << 15 | (a & 0x7FFF), 0);
      return 0;
    }
    case kCartCx4:
      if (!(bank & 0x40) && a >= 0x6000 && a < 0x8000) return cart->cx4 ? cx4_read(cart->cx4, a) : 0;
      // While the Cx4 owns the bus, the top 64 bytes of banks 00 and 80, which hold the CPU's
      // vectors, come from the chip. The test must stay ahead of the ROM read.
      if (cart->cx4 && cx4_owns_bus(cart->cx4) && (bank == 0x00 || bank == 0x80) && a >= 0xFFC0)
        return cx4_read_vector_override(cart->cx4, a);
      if ((p = sram_at(cart, bank, a))) return *p;
      return rom_byte(cart, bank, a);
    case kCartDsp1:
      // Bit 12 of the address selects the port: 0x6000-0x6FFF is port 0 and 0x7000-0x7FFF is port
      // 1. The HiROM board and both write cases decode it the same way.
      if (in_dsp1_registers(bank, a)) return cart->dsp1 ? dsp1_read(cart->dsp1, (a >> 12) & 1) : 0;
      if ((p = sram_at(cart, bank, a))) return *p;
      return rom_byte(cart, bank, a);
    case kCartDsp1HiRom:
      if (in_dsp1_registers(bank, a)) return cart->dsp1 ? dsp1_read(cart->dsp1, (a >> 12) & 1) : 0;
      if ((p = sram_at(cart, bank, a))) return *p;
      return rom_byte(cart, bank, a);
    case kCartSa1:
      return cart->sa1 ? sa1_cpu_read(cart->sa1, bank, a, 0xFF) : 0;
    case kCartSdd1: {
      if (a >= 0x4800 && a <= 0x4807 && !(bank & 0x40)) return cart->sdd1 ? sdd1_read(cart->sdd1, a) : 0;
      uint32_t adr24 = static_cast<uint32_t>(bank) << 16 | a;
      if (bank >= 0xC0 && cart->sdd1) {
        uint8_t v;
        // From 0x8000 up the chip may supply the byte itself. v is used only when it says so;
        // otherwise the read goes to mapped ROM.
        if (a >= 0x8000 && sdd1_cpu_read(cart->sdd1, adr24, &v)) return v;
        return sdd1_mmc_read(cart->sdd1, adr24);
      }
      if ((p = sram_at(cart, bank, a))) return *p;
      return rom_byte(cart, bank, a);
    }
    default:
      return 0;
  }
}

// Chip registers are handled inside their case and return. The other cases only look up a save RAM
// byte, and the store at the end happens if one was found, so writes to ROM are dropped.
void cart_write(Cart *cart, uint8_t bank, uint16_t a, uint8_t v) {
  if (!cart) return;
  sync_if_needed(cart);
  uint8_t *p = nullptr;
  switch (cart->type) {
    case kCartLoRom:
      p = sram_at(cart, bank, a);
      break;
    case kCartHiRom:
      p = sram_at(cart, bank, a);
      break;
    case kCartSuperFx: {
      SuperFx *sfx = cart->superfx;
      if (!sfx) return;
      if (bank & 0x40) {
        if ((bank & 0x7E) == 0x70) superfx_cpu_write_ram(sfx, static_cast<uint32_t>(bank & 1) << 16 | a, v);
      } else if (a >= 0x3000 && a < 0x3300) {
        superfx_cpu_write_io(sfx, a, v);
      } else if (a >= 0x6000 && a < 0x8000) {
        superfx_cpu_write_ram(sfx, a & 0x1FFF, v);
      }
      return;
    }
    case kCartCx4:
      if (!(bank & 0x40) && a >= 0x6000 && a < 0x8000) {
        if (cart->cx4) cx4_write(cart->cx4, a, v);
        return;
      }
      p = sram_at(cart, bank, a);
      break;
    case kCartDsp1:
      if (in_dsp1_registers(bank, a)) {
        if (cart->dsp1) dsp1_write(cart->dsp1, (a >> 12) & 1, v);
        return;
      }
      p = sram_at(cart, bank, a);
      break;
    case kCartDsp1HiRom:
      if (in_dsp1_registers(bank, a)) {
        if (cart->dsp1) dsp1_write(cart->dsp1, (a >> 12) & 1, v);
        return;
      }
      p = sram_at(cart, bank, a);
      break;
    case kCartSa1:
      if (cart->sa1) sa1_cpu_write(cart->sa1, bank, a, v);
      return;
    case kCartSdd1:
      if (a >= 0x4800 && a <= 0x4807 && !(bank & 0x40)) {
        if (cart->sdd1) sdd1_write(cart->sdd1, a, v);
        return;
      }
      p = sram_at(cart, bank, a);
      break;
    default:
      return;
  }
  if (p) *p = v;
}

// ---------------------------------------------------------------------------
// Header scoring and loading
// ---------------------------------------------------------------------------

// Largest RAM-size code any board decodes (256 KiB).  Larger codes would
// shift past 31 bits or ask for up to a gibibyte from one header byte.
static const unsigned kMaxRamSizeCode = 8;

// Decodes the header at pos and scores how plausible it is, so that plan_cart can compare
// candidate positions. It reads from three bytes before pos up to pos + 0x3D without checking, so
// the caller must make sure the image reaches that far.
void readHeader(const uint8_t *image, size_t size, size_t pos, CartHeader *h) {
  const uint8_t *b = image + pos;
  h->mapKind = pos < 0x9000 ? 1 : 2;
  // Kind 3 is the extended header, marked by maker byte 0x33. Kind 2 has a zero as the last title
  // byte. Only these two take a sub-type from the byte before the header, and only kind 3 has an
  // expansion RAM size.
  h->kind = b[0x1A] == 0x33 ? 3 : (b[0x14] == 0 ? 2 : 1);
  for (int i = 0; i < 21; i++) h->name[i] = (b[i] >= 0x20 && b[i] <= 0x7E) ? static_cast<char>(b[i]) : '.';
  h->name[21] = 0;
  h->mapByte = b[0x15];
  h->speed = b[0x15] >> 4;
  h->map = b[0x15] & 0x0F;
  h->coprocessor = b[0x16] >> 4;
  h->chips = b[0x16] & 0x0F;
  unsigned ramCode = b[0x18] & 31;
  h->ramSizeCode = static_cast<uint8_t>(ramCode);
  h->ramSizeCapped = ramCode > kMaxRamSizeCode;
  // Code 3 gives 8192 bytes, and any code above 8 is held at 262144. Code 0 still gives 1024, so
  // on chip boards plan_cart takes 1024 as no RAM.
  h->ramSize = 1024u << (h->ramSizeCapped ? kMaxRamSizeCode : ramCode);
  h->maker = b[0x1A];
  h->expansionRamSize = 0;
  if (h->kind == 3) {
    // Out-of-range sizes are refused by the SuperFX rule; 0 stands for them.
    unsigned code = b[-3] & 31;
    // Code 21 gives 2^31, the largest that fits; code 22 would shift out of 32 bits.
    h->expansionRamSize = code <= 21 ? 1024u << code : 0;
  }
  h->chipsetSubtype = (h->kind == 2 || h->kind == 3) ? b[-1] : 0;

  int score = 0;
  bool fastSpeed = h->speed == 2 || h->speed == 3;
  bool goodMap = h->map <= 3 || h->map == 5;
  if (fastSpeed && goodMap) score += 10;
  else if (fastSpeed) score += 3;
  else if (goodMap) score += 1;
  else score -= 6;
  uint16_t complement = static_cast<uint16_t>(b[0x1C] | b[0x1D] << 8);
  uint16_t checksum = static_cast<uint16_t>(b[0x1E] | b[0x1F] << 8);
  // The two words are bitwise inverses in a valid header, so they add up to 0xFFFF: 0x1234 +
  // 0xEDCB.
  score += (static_cast<uint32_t>(checksum) + complement == 0xFFFF) ? 8 : -6;
  if (b[0x19] < 0x15) score += 7;
  // The mask has bits 0-6, 9 and 10 set; other chip codes cost points.
  if (!((0x067Fu >> h->chips) & 1)) score -= 7;
  if (h->coprocessor >= 6 && h->coprocessor <= 13) score -= 7;
  uint16_t vector = static_cast<uint16_t>(b[0x3C] | b[0x3D] << 8);
  score += (vector & 0x8000) ? 16 : -12;
  // Turns the reset vector into an image offset. At pos 0x81C0 the difference is 0x200, so vector
  // 0x8000 leads to offset 0x200, just past a copier header.
  size_t first = pos - 0x7FC0 + (vector & 0x7FFF);
  if (first >= size) {
    score -= 20;
  } else {
    uint8_t op = image[first];
    // Start-up code commonly begins with SEI or CLC, and a jump or STZ is plausible. BRK, 0xFF
    // fill or STP suggests that the vector does not point at code.
    if (op == 0x78 || op == 0x18) score += 6;
    else if (op == 0x4C || op == 0x5C || op == 0x9C) score += 3;
    else if (op == 0x00 || op == 0xFF || op == 0xDB) score -= 6;
  }
  h->score = static_cast<int16_t>(score);
}

// Largest image the loader takes: mirrored sizes must stay in 32 bits.
static const size_t kMaxImageSize = size_t(1) << 31;

// What a ROM image loads as: the image after any copier header, the
// board and the battery RAM size.
struct CartPlan {
  // Points into the caller's buffer, so a plan is usable only while that buffer lives.
  const uint8_t *image;
  size_t size;
  int type;
  int32_t sramSize;
};

// Why snes_loadRom last refused an image ("" after a load that succeeded).
static char s_load_refusal[160];

// Refuses an image: the reason goes to the load's log when `tell` and is
// kept for snes_rom_load_refusal.  Always 0.
__attribute__((format(printf, 2, 3))) static int refuse_load(bool tell, const char *format, ...) {
  // A quiet call leaves the stored reason untouched, so asking for a battery size does not
  // overwrite the reason of the last real load.
  if (!tell) return 0;
  va_list ap;
  va_start(ap, format);
  std::vsnprintf(s_load_refusal, sizeof s_load_refusal, format, ap);
  va_end(ap);
  std::printf("Failed to load rom: %s\n", s_load_refusal);
  return 0;
}

// Picks the header, drops a copier header, chooses the board and the
// battery RAM size.  0 when the image cannot be loaded (with the reason
// printed when `tell`, as are the warnings of a load).
static int plan_cart(const uint8_t *image, size_t size, CartPlan *plan, bool tell) {
  if (size < kCartMinImageSize) return refuse_load(tell, "rom to small (%d bytes)", static_cast<int>(size));
  if (size > kMaxImageSize) return refuse_load(tell, "rom too large (%zu bytes)", size);
  static const size_t kPos[4] = {0x7FC0, 0x81C0, 0xFFC0, 0x101C0};
  static const size_t kNeed[4] = {0, 0x81FF, 0xFFFF, 0x101FF};  // read when size is larger
  CartHeader headers[4] = {};
  for (int i = 0; i < 4; i++) {
    // The first position is read without a check of its own and relies on the minimum size tested
    // above.
    if (i == 0 || size > kNeed[i]) readHeader(image, size, kPos[i], &headers[i]);
    else headers[i].score = -50;
  }
  // Raising the first score to 0 makes it the fallback: another position must score above 0 to
  // win, and ties go to the earlier one.
  if (headers[0].score < 0) headers[0].score = 0;
  int win = 0;
  for (int i = 1; i < 4; i++)
    if (headers[i].score > headers[win].score) win = i;
  const CartHeader &h = headers[win];
  if (win == 1 || win == 3) {  // a 512-byte copier header precedes the image
    image += 512;
    size -= 512;
  }

  int type = h.mapKind;
  if (h.coprocessor == 1) {
    type = kCartSuperFx;
  } else if (h.coprocessor == 3) {
    type = kCartSa1;
  } else if (h.coprocessor == 0xF) {
    if (h.chipsetSubtype == 0x10)
      type = kCartCx4;
    else if (tell)
      std::printf("Warning! Unmodelled custom coprocessor ($FFBF sub-type %02x) \u2014 its register window is unbacked; expect off-rails reads.\n",
                  h.chipsetSubtype);
  } else if (h.coprocessor == 0 && (h.chips == 3 || h.chips == 5)) {
    // Map byte 0x20 with chip code 3 is the LoROM board. The HiROM board is accepted only for one
    // exact title, padded with spaces to 21 characters; other combinations are refused.
    if (h.mapByte == 0x20 && h.chips == 3) {
      type = kCartDsp1;
    } else if (std::memcmp(h.name, "SUPER MARIO KART     ", 21) == 0 && h.mapByte == 0x31 && h.chips == 5) {
      type = kCartDsp1HiRom;
    } else {
      return refuse_load(tell, "unsupported NEC DSP board (map=%x, cartridge type=%02x)", h.mapByte, h.chips);
    }
  } else if (h.coprocessor == 4 && (h.chips == 3 || h.chips == 5) && h.maker == 0x33) {
    type = kCartSdd1;
  }
  // These titles select the S-DD1 board whatever the header's chip fields say, so the test comes
  // after the header's choice.
  if (std::strncmp(h.name, "STAR OCEAN", 10) == 0 || std::strncmp(h.name, "STREET FIGHTER ALPHA2", 21) == 0 ||
      std::strncmp(h.name, "STREET FIGHTER ZERO2", 20) == 0)
    type = kCartSdd1;

  if (tell && h.ramSizeCapped)
    std::printf("[snes_load] RAM size code %u is beyond any board; taken as %u bytes\n", h.ramSizeCode, h.ramSize);
  if (tell)
    std::printf("[snes_load] name=%s coproc=%d chips=%d maker=%02x -> cartType=%d\n", h.name, h.coprocessor, h.chips,
                h.maker, type);

  uint32_t synthetic = g_snes_mod_hooks.synthetic_sram_size ? g_snes_mod_hooks.synthetic_sram_size() : 0;
  int32_t sramSize;
  switch (type) {
    case kCartSuperFx:
      // Sizes of 1024 or less count as none. The extended header's expansion RAM is preferred,
      // then the ordinary RAM size, then 64 KiB.
      if (h.kind == 3 && h.expansionRamSize >= 1025 && h.expansionRamSize <= 262144) sramSize = h.expansionRamSize;
      else if (h.ramSize >= 1025) sramSize = h.ramSize;
      else sramSize = 65536;
      break;
    case kCartCx4:
      sramSize = synthetic;
      break;
    case kCartDsp1:
    case kCartDsp1HiRom:
    case kCartSa1:
    case kCartSdd1:
      sramSize = h.ramSize > 1024 ? h.ramSize : synthetic;
      break;
    default:
      // On plain boards chip code 0 means ROM only, so the RAM code is ignored and the mod hook's
      // size is used, which is 0 without a hook.
      sramSize = h.chips != 0 ? h.ramSize : synthetic;
      break;
  }
  plan->image = image;
  plan->size = size;
  plan->type = type;
  plan->sramSize = sramSize > 0 ? sramSize : 0;
  return 1;
}

// Plans the cart silently and loads nothing. Gives -1 for a null or refused image, and 0 for one
// without battery RAM.
int32_t snes_rom_battery_size(const uint8_t *image, size_t size) {
  CartPlan plan;
  return image && plan_cart(image, size, &plan, false) ? plan.sramSize : -1;
}

const char *snes_rom_load_refusal() { return s_load_refusal; }

// Plans the cart, pads the image to a power of two and hands it to cart_load. A refusal in
// planning leaves the current cart as it was, while a failure inside cart_load leaves it empty.
int snes_loadRom(Snes *snes, const uint8_t *image, size_t size) {
  s_load_refusal[0] = 0;
  CartPlan plan;
  if (!plan_cart(image, size, &plan, true)) return 0;
  image = plan.image;
  size = plan.size;
  const int type = plan.type;
  const int32_t sramSize = plan.sramSize;

  // The smallest power of two from 32 KiB up that holds the image: 3 MiB gets a 4 MiB buffer. The
  // size limit in plan_cart keeps the result within 32 bits.
  size_t bufSize = 0x8000;
  while (bufSize < size) bufSize <<= 1;
  uint8_t *buf = static_cast<uint8_t *>(std::malloc(bufSize));
  if (!buf) return refuse_load(true, "out of memory (%zu bytes)", bufSize);
  std::memcpy(buf, image, size);
  // Repeat the image's trailing power-of-two parts until the buffer is full,
  // as the address lines of a smaller chip pair would.
  size_t pos = size;
  for (size_t bit = 1; pos < bufSize; bit <<= 1) {
    // Each pass copies the last `bit` bytes and carries pos upward. For 3 MiB the first set bit is
    // 0x100000: the third megabyte is copied to 0x300000, pos becomes 0x400000 and the buffer is
    // full.
    if (pos & bit) {
      std::memcpy(buf + pos, buf + pos - bit, bit);
      pos += bit;
    }
  }

  int ok = cart_load(snes->cart, type, buf, static_cast<uint32_t>(bufSize), sramSize);
  std::free(buf);
  if (!ok) return refuse_load(true, "out of memory");
  snes->cart->romImageSize = static_cast<uint32_t>(size);
  return 1;
}
