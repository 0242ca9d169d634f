// The Cx4 chip.  Sections:
//   lifecycle       create, destroy, reset
//   time            cycles passing, bus transfers, halting
//   chip bus        the chip's view of the cartridge and its costs
//   registers       instruction register space and the $7F40-$7FFF window
//   main CPU view   $6000-$7FFF, the data-RAM pointer, the vector override
//   cache           the two instruction pages
//   instructions    one step and the instruction set
//   sync            running to a master-clock time, DMA
//   save stream     the section and the clock
//   diagnostics     observer, run ring, counters
//
// Everything here runs on the main thread.  Time is counted in Cx4 cycles
// against a budget that a sync fills from the master clock; an instruction
// may overdraw it, and the overdraft is carried to the next sync.
#include "coproc/cx4.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "coproc/cx4_local.h"
#include "machine/saveload.h"
#include "util/run_stop.h"

// Emulates the Cx4 as a machine that spends a cycle budget. The main CPU side writes data RAM and
// the register window, which may start the program or mark a DMA or cache load as pending;
// cx4_sync later turns elapsed master clock into budget and does that work. Instructions, page
// loads and DMA all charge their time through pass, which also finishes delayed bus transfers. The
// chip bus maps back onto the same data RAM and registers, so both sides share one state. Results
// are as fresh as the last sync, because the access functions do not run the chip themselves.
static const uint8_t kShifts[4] = {0, 1, 8, 16};

// ---------------------------------------------------------------------------
// Lifecycle
// ---------------------------------------------------------------------------

Cx4 *cx4_create(const uint8_t *rom, uint32_t romSize, uint8_t *ram, int32_t ramSize) {
  // Zeroed memory matters: cx4_reset leaves the observer, the run ring, the instruction count and
  // syncGuard alone.
  Cx4 *cx4 = static_cast<Cx4 *>(std::calloc(1, sizeof(Cx4)));
  if (!cx4) return nullptr;
  cx4->rom = rom;
  // Size and pointer are kept consistent, so the bus functions need to test only the size before
  // they index or divide by it.
  cx4->romSize = rom ? romSize : 0;
  cx4->cartRam = ramSize > 0 ? ram : nullptr;
  cx4->cartRamSize = ram && ramSize > 0 ? static_cast<uint32_t>(ramSize) : 0;
  cx4_reset(cx4);
  return cx4;
}

// Frees the chip only; the ROM and cartridge RAM were lent by the caller.
void cx4_destroy(Cx4 *cx4) { std::free(cx4); }

// Returns the chip to its halted start state and clears data RAM. The cartridge memories, the
// observer and the diagnostic counters survive.
void cx4_reset(Cx4 *cx4) {
  if (!cx4) return;
  std::memset(cx4->cache, 0, sizeof cx4->cache);
  std::memset(cx4->ram, 0, sizeof cx4->ram);
  std::memset(&cx4->reg, 0, sizeof cx4->reg);
  std::memset(&cx4->ctl, 0, sizeof cx4->ctl);
  std::memset(cx4->stack, 0, sizeof cx4->stack);
  cx4->ctl.halted = 1;
  cx4->ctl.r7f52 = 1;
  // Three wait states, so a ROM or cartridge RAM access costs 4 cycles until $7F50 changes it.
  cx4->ctl.romWaits = 3;
  cx4->ctl.ramWaits = 3;
  cx4->irqPending = 0;
  cx4->budget = 0;
  cx4->remainder = 0;
  cx4->lastSync = 0;
}

// ---------------------------------------------------------------------------
// Time
// ---------------------------------------------------------------------------

static void complete_transfer(Cx4 *cx4) {
  Cx4Control &k = cx4->ctl;
  // The bus is marked free before the access, so a transfer that reads the status register does
  // not see itself as busy.
  k.busBusy = 0;
  k.busCyclesLeft = 0;
  // A read and a write both pending: the write stores the byte just read.
  if (k.busReadPending) cx4->reg.mdr = cx4_bus_read(cx4, k.busAddress);
  if (k.busWritePending) cx4_bus_write(cx4, k.busAddress, static_cast<uint8_t>(cx4->reg.mdr));
  k.busReadPending = 0;
  k.busWritePending = 0;
}

// n Cx4 cycles pass: the budget falls and a bus transfer counts down.
static void pass(Cx4 *cx4, int64_t n) {
  cx4->budget -= n;
  Cx4Control &k = cx4->ctl;
  if (!k.busBusy) return;
  // Time beyond the transfer's end is simply spent. With 4 cycles left, pass(1) leaves 3 and
  // pass(4) completes it.
  if (k.busCyclesLeft <= n) complete_transfer(cx4);
  else k.busCyclesLeft = static_cast<uint8_t>(k.busCyclesLeft - n);
}

// Queues one byte and returns at once; the byte moves when pass has counted waits + 1 cycles.
// Starting another before that restarts the count with the new address and keeps the earlier
// pending flag, which is how a read and a write come to be pending together.
static void start_transfer(Cx4 *cx4, bool write, uint8_t waits) {
  Cx4Control &k = cx4->ctl;
  k.busBusy = 1;
  if (write) k.busWritePending = 1;
  else k.busReadPending = 1;
  k.busCyclesLeft = static_cast<uint8_t>(waits + 1);
  // Latched now, so the program may change MAR while the transfer is under way. MDR is not
  // latched: a write sends its low byte at completion.
  k.busAddress = cx4->reg.mar & 0xFFFFFF;
}

// Two separate marks: irqFlag shows in the status byte, irqPending is the request the main CPU
// sees. They are cleared in different places.
static void halt(Cx4 *cx4) {
  cx4->ctl.halted = 1;
  if (!cx4->ctl.irqDisabled) {
    cx4->reg.irqFlag = 1;
    cx4->irqPending = 1;
  }
}

// ---------------------------------------------------------------------------
// Chip bus
// ---------------------------------------------------------------------------

enum BusArea { kAreaNone, kAreaRom, kAreaCartRam, kAreaDataRam, kAreaIo };

// The order of tests matters, ROM first. $00:8000 and $C0:0000 are ROM, $70:0000 is cartridge RAM,
// $00:6000 data RAM and $00:7F40 registers, while $40:0000 is unmapped. The registers take the top
// 1 KiB of each 4 KiB in $6000-$7FFF.
static BusArea area_of(uint32_t address) {
  uint32_t bank = (address >> 16) & 0xFF;
  uint32_t a = address & 0xFFFF;
  if (((address & 0x8000) && !(address & 0x400000)) || bank >= 0xC0) return kAreaRom;
  if (bank >= 0x70 && bank <= 0x77 && a < 0x8000) return kAreaCartRam;
  if (!(address & 0x400000) && a >= 0x6000 && a < 0x8000)
    return (address & 0xC00) != 0xC00 ? kAreaDataRam : kAreaIo;
  return kAreaNone;
}

// Returns the cost without charging it; callers hand it to pass. Data RAM, registers and unmapped
// space cost 1.
uint32_t cx4_bus_cost(Cx4 *cx4, uint32_t address) {
  switch (area_of(address & 0xFFFFFF)) {
    case kAreaRom:
      return cx4->ctl.romWaits + 1u;
    case kAreaCartRam:
      return cx4->ctl.ramWaits + 1u;
    default:
      return 1;
  }
}

// source is kCx4ObserverHost for writes over a bus and the instruction's address for the chip's
// own RAM stores.
static void observe(Cx4 *cx4, uint32_t source, uint32_t index, uint8_t byteSelect, uint32_t value) {
  if (cx4->observer) cx4->observer(cx4->observerUser, source, index, byteSelect, value);
}

uint8_t cx4_bus_read(Cx4 *cx4, uint32_t address) {
  address &= 0xFFFFFF;
  switch (area_of(address)) {
    case kAreaRom:
      if (!cx4->romSize) return 0;
      // Each bank contributes 32 KiB: the bank number moves down by one bit to close the gap.
      // $01:8000 gives 0x8000. The remainder mirrors a smaller ROM.
      return cx4->rom[(((address >> 1) & 0x1F8000) | (address & 0x7FFF)) % cx4->romSize];
    case kAreaCartRam:
      if (!cx4->cartRamSize) return 0;
      // Banks $70 to $77 hold 32 KiB each: $71:0010 gives 0x8010, then mirrored to the RAM's size.
      return cx4->cartRam[((((address >> 16) & 7) << 15) | (address & 0x7FFF)) % cx4->cartRamSize];
    case kAreaDataRam:
      // area_of has excluded offsets 0xC00 and up, so the index stays below 3 KiB.
      return cx4->ram[address & 0xFFF];
    case kAreaIo:
      return cx4_io_read(cx4, static_cast<uint16_t>(address & 0x3FF));
    default:
      return 0;
  }
}

void cx4_bus_write(Cx4 *cx4, uint32_t address, uint8_t value) {
  address &= 0xFFFFFF;
  switch (area_of(address)) {
    case kAreaCartRam:
      if (cx4->cartRamSize)
        cx4->cartRam[((((address >> 16) & 7) << 15) | (address & 0x7FFF)) % cx4->cartRamSize] = value;
      break;
    case kAreaDataRam:
      cx4->ram[address & 0xFFF] = value;
      observe(cx4, kCx4ObserverHost, address & 0xFFF, 0, value);
      break;
    case kAreaIo:
      cx4_io_write(cx4, static_cast<uint16_t>(address & 0x3FF), value);
      break;
    default:
      break;  // ROM and unmapped space drop writes
  }
}

// ---------------------------------------------------------------------------
// Registers
// ---------------------------------------------------------------------------

static const uint32_t kConstants[15] = {0xFFFFFF, 0x00FF00, 0xFF0000, 0x00FFFF, 0xFFFF00, 0x800000, 0x7FFFFF, 0x008000,
                                        0x007FFF, 0xFF7FFF, 0xFFFF7F, 0x010000, 0xFEFFFF, 0x000100, 0x00FEFF};

// Not a pure read: 0x2E and 0x2F start a ROM or RAM read and return 0, and the byte arrives in MDR
// later. Any instruction that names them as its operand triggers this, so do not call it for
// display.
uint32_t cx4_read_register(Cx4 *cx4, uint8_t reg) {
  Cx4Regs &r = cx4->reg;
  reg &= 0x7F;
  // 0x60-0x6F and 0x70-0x7F are the same sixteen registers.
  if (reg >= 0x60) return r.r[reg & 15] & 0xFFFFFF;
  if (reg >= 0x51 && reg <= 0x5F) return kConstants[reg - 0x51];
  switch (reg) {
    case 0x01:
      // The product is 48 bits wide; 0x01 is its upper half and 0x02 its lower.
      return static_cast<uint32_t>(r.mul >> 24) & 0xFFFFFF;
    case 0x02:
      return static_cast<uint32_t>(r.mul) & 0xFFFFFF;
    case 0x03:
      return r.mdr;
    case 0x08:
      return r.romdr;
    case 0x0C:
      return r.ramdr;
    case 0x13:
      return r.mar;
    case 0x1C:
      return r.dpr;
    case 0x20:
      return r.pc;
    case 0x28:
      return r.p;
    case 0x2E:
      start_transfer(cx4, false, cx4->ctl.romWaits);
      return 0;
    case 0x2F:
      start_transfer(cx4, false, cx4->ctl.ramWaits);
      return 0;
    default:
      return 0;
  }
}

// The counterpart of the read: values are cut to 24 bits here, which the arithmetic relies on.
// 0x2E and 0x2F ignore the value and start a write of MDR to the address in MAR.
void cx4_write_register(Cx4 *cx4, uint8_t reg, uint32_t value) {
  Cx4Regs &r = cx4->reg;
  value &= 0xFFFFFF;
  reg &= 0x7F;
  if (reg >= 0x60) {
    r.r[reg & 15] = value;
    return;
  }
  switch (reg) {
    case 0x01:
      // Replaces one half and leaves the other.
      r.mul = (r.mul & 0xFFFFFF) | uint64_t(value) << 24;
      break;
    case 0x02:
      r.mul = (r.mul & 0xFFFFFF000000ull) | value;
      break;
    case 0x03:
      r.mdr = value;
      break;
    case 0x08:
      r.romdr = value;
      break;
    case 0x0C:
      r.ramdr = value;
      break;
    case 0x13:
      r.mar = value;
      break;
    case 0x1C:
      r.dpr = value;
      break;
    case 0x20:
      r.pc = static_cast<uint8_t>(value);
      break;
    case 0x28:
      r.p = static_cast<uint16_t>(value & 0x7FFF);
      break;
    case 0x2E:
      start_transfer(cx4, true, cx4->ctl.romWaits);
      break;
    case 0x2F:
      start_transfer(cx4, true, cx4->ctl.ramWaits);
      break;
    default:
      break;
  }
}

// Bit 0 suspended, bit 1 interrupt flag, bit 6 running or busy, bit 7 bus in use. A pending cache
// load or DMA sets both upper bits even though the chip is halted.
static uint8_t status_byte(Cx4 *cx4) {
  const Cx4Control &k = cx4->ctl;
  uint8_t s = static_cast<uint8_t>((k.suspended ? 1 : 0) | (cx4->reg.irqFlag ? 2 : 0));
  if (k.cacheLoadPending || k.dmaPending) return static_cast<uint8_t>(s | 0xC0);
  if (k.busCyclesLeft || !k.halted) s |= 0x40;
  if (k.busCyclesLeft) s |= 0x80;
  return s;
}

static uint8_t byte_of(uint32_t v, int n) { return static_cast<uint8_t>(v >> (8 * n)); }
static uint32_t with_byte(uint32_t v, int n, uint8_t b) {
  return (v & ~(0xFFu << (8 * n))) | uint32_t(b) << (8 * n);
}

// General registers in the window: $80-$AF and its mirror $C0-$EF, three
// bytes per register; -1 elsewhere.
static int gpr_offset(uint16_t r) {
  uint16_t low = r & 0xFF;
  // 16 registers of 3 bytes fill 0x30 offsets, and masking with 0x3F folds the mirror: $AF and $EF
  // both give 47, register 15, byte 2.
  if ((low >= 0x80 && low < 0xB0) || (low >= 0xC0 && low < 0xF0)) return low & 0x3F;
  return -1;
}

uint8_t cx4_io_read(Cx4 *cx4, uint16_t reg) {
  const Cx4Control &k = cx4->ctl;
  // Accepts any address form: only the low ten bits count, rebuilt as $7C00-$7FFF. Below $7F40
  // nothing answers.
  uint16_t r = static_cast<uint16_t>(0x7C00 | (reg & 0x3FF));
  if (r < 0x7F40) return 0;
  if (int g = gpr_offset(r); g >= 0) return byte_of(cx4->reg.r[g / 3], g % 3);
  if (r >= 0x7F60 && r < 0x7F80) return k.vectors[r & 0x1F];
  switch (r) {
    case 0x7F40:
    case 0x7F41:
    case 0x7F42:
      return byte_of(k.dmaSource, r - 0x7F40);
    case 0x7F43:
    case 0x7F44:
      return byte_of(k.dmaLength, r - 0x7F43);
    case 0x7F45:
    case 0x7F46:
    case 0x7F47:
      return byte_of(k.dmaDestination, r - 0x7F45);
    case 0x7F48:
      return k.cachePage;
    case 0x7F49:
    case 0x7F4A:
    case 0x7F4B:
      return byte_of(k.programBase, r - 0x7F49);
    case 0x7F4C:
      return static_cast<uint8_t>((k.pageLocked[1] ? 2 : 0) | (k.pageLocked[0] ? 1 : 0));
    case 0x7F4D:
    case 0x7F4E:
      return byte_of(k.programPage, r - 0x7F4D);
    case 0x7F4F:
      return k.startPc;
    case 0x7F50:
      return static_cast<uint8_t>(k.romWaits << 4 | k.ramWaits);
    case 0x7F51:
      return k.irqDisabled;
    case 0x7F52:
      return k.r7f52;
    case 0x7F58:
    // These two read as 0; they are taken out before the default case gives the status byte for
    // the rest of $7F53-$7F5F.
    case 0x7F5A:
      return 0;
    default:
      if (r >= 0x7F53 && r <= 0x7F5F) return status_byte(cx4);
      return 0;
  }
}

// The mask works as a remainder only while kCx4RunRingEntries is a power of two. ringCount keeps
// counting past the ring's size and so doubles as a sequence number.
static void ring_note_start(Cx4 *cx4) {
  Cx4RunEntry &e = cx4->ring[cx4->ringCount & (kCx4RunRingEntries - 1)];
  e.sequence = cx4->ringCount;
  e.programPage = cx4->ctl.programPage;
  e.startPc = cx4->ctl.startPc;
  e.programBase = cx4->ctl.programBase;
  cx4->ringCount++;
}

// Writes only store values or mark work as pending; the DMA, the cache load and the program run in
// cx4_sync. The triggers work only while the chip is halted, otherwise the value is merely stored.
void cx4_io_write(Cx4 *cx4, uint16_t reg, uint8_t v) {
  Cx4Control &k = cx4->ctl;
  uint16_t r = static_cast<uint16_t>(0x7C00 | (reg & 0x3FF));
  if (r < 0x7F40) return;
  if (int g = gpr_offset(r); g >= 0) {
    cx4->reg.r[g / 3] = with_byte(cx4->reg.r[g / 3], g % 3, v) & 0xFFFFFF;
    return;
  }
  if (r >= 0x7F60 && r < 0x7F80) {
    k.vectors[r & 0x1F] = v;
    return;
  }
  switch (r) {
    case 0x7F40:
    case 0x7F41:
    case 0x7F42:
      k.dmaSource = with_byte(k.dmaSource, r - 0x7F40, v);
      break;
    case 0x7F43:
    case 0x7F44:
      k.dmaLength = static_cast<uint16_t>(with_byte(k.dmaLength, r - 0x7F43, v));
      break;
    case 0x7F47:
      // The top destination byte starts the DMA, so source, length and the lower destination bytes
      // should be written before it. The fall-through stores the byte itself.
      if (k.halted) k.dmaPending = 1;
      [[fallthrough]];
    case 0x7F45:
    case 0x7F46:
      k.dmaDestination = with_byte(k.dmaDestination, r - 0x7F45, v);
      break;
    case 0x7F48:
      k.cachePage = v & 1;
      if (k.halted) k.cacheLoadPending = 1;
      break;
    case 0x7F49:
    case 0x7F4A:
    case 0x7F4B:
      k.programBase = with_byte(k.programBase, r - 0x7F49, v);
      break;
    case 0x7F4C:
      k.pageLocked[0] = v & 1;
      k.pageLocked[1] = (v >> 1) & 1;
      break;
    case 0x7F4D:
    case 0x7F4E:
      k.programPage = static_cast<uint16_t>(with_byte(k.programPage, r - 0x7F4D, v) & 0x7FFF);
      break;
    // Starts the program at this PC in the page set by $7F4D-$7F4E, which therefore has to be
    // written first.
    case 0x7F4F:
      k.startPc = v;
      if (k.halted) {
        k.halted = 0;
        cx4->reg.pc = v;
        cx4->reg.pb = k.programPage;
        ring_note_start(cx4);
      }
      break;
    case 0x7F50:
      k.ramWaits = v & 7;
      k.romWaits = (v >> 4) & 7;
      break;
    case 0x7F51:
      k.irqDisabled = v & 1;
      // Disabling interrupts withdraws both the flag and the request.
      if (v & 1) {
        cx4->reg.irqFlag = 0;
        cx4->irqPending = 0;
      }
      break;
    case 0x7F52:
      k.r7f52 = v & 1;
      break;
    // Stops the program without raising an interrupt, unlike halt. A pending DMA is not cancelled.
    case 0x7F53:
      k.locked = 0;
      k.halted = 1;
      break;
    case 0x7F5D:
      k.suspended = 0;
      break;
    case 0x7F5E:
      cx4->reg.irqFlag = 0;  // the request to the main CPU stays
      break;
    default:
      // $7F55 suspends with a count of 0, which lasts until $7F5D is written. $7F56 to $7F5C
      // suspend for 32 to 224 cycles, in steps of 32.
      if (r >= 0x7F55 && r <= 0x7F5C) {
        k.suspended = 1;
        k.suspendCycles = static_cast<uint8_t>((r - 0x7F55) * 32);
      }
      break;
  }
}

// ---------------------------------------------------------------------------
// Main CPU view
// ---------------------------------------------------------------------------

static bool in_data_ram_area(uint16_t a) { return a >= 0x6000 && a < 0x8000 && (a & 0x0C00) != 0x0C00; }

uint8_t cx4_read(Cx4 *cx4, uint16_t a) {
  if (!cx4 || a < 0x6000 || a >= 0x8000) return 0;
  if (in_data_ram_area(a)) return cx4->ram[a & 0xFFF];
  // One mask covers both register mirrors, $6C00-$6FFF and $7C00-$7FFF.
  if ((a & 0xEC00) == 0x6C00) return cx4_io_read(cx4, a & 0x3FF);
  return 0;
}

void cx4_write(Cx4 *cx4, uint16_t a, uint8_t v) {
  if (!cx4 || a < 0x6000 || a >= 0x8000) return;
  if (in_data_ram_area(a)) {
    cx4->ram[a & 0xFFF] = v;
    observe(cx4, kCx4ObserverHost, a & 0xFFF, 0, v);
  } else if ((a & 0xEC00) == 0x6C00) {
    cx4_io_write(cx4, a & 0x3FF, v);
  }
}

// Null outside data RAM. Writes through the pointer do not reach the observer.
uint8_t *cx4_ram_ptr(Cx4 *cx4, uint16_t a) { return cx4 && in_data_ram_area(a) ? &cx4->ram[a & 0xFFF] : nullptr; }

int cx4_owns_bus(Cx4 *cx4) {
  return cx4 && (cx4->ctl.cacheLoadPending || cx4->ctl.dmaPending || cx4->ctl.busCyclesLeft) ? 1 : 0;
}

// Supplies what the main CPU reads in place of ROM. Offsets 0 to 0x12 mirror $7F40-$7F52, the rest
// of the first half is mostly the status byte, and 0x20 and up give the vector bytes: $FFEA has
// offset 0x2A and reads vectors[0x0A].
uint8_t cx4_read_vector_override(Cx4 *cx4, uint16_t a) {
  if (!cx4) return 0;
  uint16_t offset = a & 0x3F;
  if (offset <= 0x12) return cx4_io_read(cx4, static_cast<uint16_t>(0x340 + offset));
  if (offset == 0x18 || offset == 0x1A) return 0;
  if (offset < 0x20) return status_byte(cx4);
  return cx4->ctl.vectors[a & 0x1F];
}

int cx4_irq_pending(Cx4 *cx4) { return cx4 ? cx4->irqPending : 0; }

void cx4_irq_acknowledge(Cx4 *cx4) {
  // Only the request is dropped; the flag in the status byte stays until $7F5E or $7F51 clears it.
  if (cx4) cx4->irqPending = 0;
}

// ---------------------------------------------------------------------------
// Cache
// ---------------------------------------------------------------------------

int cx4_cache(Cx4 *cx4) {
  // Makes the program page that PB names resident and points cachePage at it. It tries the current
  // page, then the other one, and loads only when neither holds the address. Returns 0 only when
  // both pages are locked on something else.
  Cx4Control &k = cx4->ctl;
  // A page is 256 instructions of 2 bytes. PB 2 with base 0x8000 gives 0x8400.
  uint32_t target = (uint32_t(cx4->reg.pb) * 512 + k.programBase) & 0xFFFFFF;
  uint8_t start = k.cachePage & 1;
  if (k.pageAddress[start] == target) return 1;
  uint8_t other = start ^ 1;
  k.cachePage = other;
  if (k.pageAddress[other] == target) return 1;
  uint8_t page;
  // The page not in use is replaced first, which keeps the code just left available for a return.
  if (!k.pageLocked[other]) {
    page = other;
  } else if (!k.pageLocked[start]) {
    page = start;
  } else {
    k.cacheLoadPending = 0;
    return 0;
  }
  k.cachePage = page;
  k.pageAddress[page] = target;
  for (uint32_t i = 0; i < 256; i++) {
    uint32_t at = (target + 2 * i) & 0xFFFFFF;
    // Charged once per 16-bit word, not per byte: with 3 ROM waits a page costs 256 * 4 = 1024
    // cycles. These may also complete a bus transfer that was under way.
    pass(cx4, cx4_bus_cost(cx4, at));
    uint8_t lo = cx4_bus_read(cx4, at);
    uint8_t hi = cx4_bus_read(cx4, (at + 1) & 0xFFFFFF);
    cx4->cache[page][i] = static_cast<uint16_t>(lo | hi << 8);
  }
  k.cacheLoadPending = 0;
  return 1;
}

// ---------------------------------------------------------------------------
// Instructions
// ---------------------------------------------------------------------------

static uint32_t sx24(uint32_t v) { return (v & 0x800000) ? (v | 0xFF000000u) : (v & 0xFFFFFF); }

static void set_nz(Cx4 *cx4, uint32_t v) {
  cx4->reg.n = (v >> 23) & 1;
  cx4->reg.z = (v & 0xFFFFFF) == 0;
}

// Both inputs must fit in 24 bits, so that carry shows as a sum above 0xFFFFFF. 0xFFFFFF + 1 gives
// 0 with Z and C set; 0x7FFFFF + 1 gives 0x800000 with N and V set.
static uint32_t add24(Cx4 *cx4, uint32_t x, uint32_t y) {
  uint32_t s = x + y, z = s & 0xFFFFFF;
  set_nz(cx4, z);
  cx4->reg.c = s > 0xFFFFFF;
  cx4->reg.v = (((x ^ z) & ~(x ^ y)) >> 23) & 1;
  return z;
}

// Minuend x, subtrahend y.  Overflow takes the adder's form.
static uint32_t sub24(Cx4 *cx4, uint32_t x, uint32_t y) {
  uint32_t z = (x - y) & 0xFFFFFF;
  set_nz(cx4, z);
  // C set means no borrow: 7 - 5 sets it; 5 - 7 gives 0xFFFFFE with C clear and N set.
  cx4->reg.c = x >= y;
  cx4->reg.v = (((x ^ z) & ~(x ^ y)) >> 23) & 1;
  return z;
}

// PC += 1; running off the end of page 0 continues on page 1 from the page
// P selects, off the end of page 1 halts.
static void advance_pc(Cx4 *cx4) {
  Cx4Control &k = cx4->ctl;
  cx4->reg.pc++;
  // PC counts instructions within a page in 8 bits, so 0 after the increment means it wrapped from
  // 255.
  if (cx4->reg.pc != 0) return;
  if (k.cachePage == 1) {
    halt(cx4);
    return;
  }
  k.cachePage = 1;
  if (k.pageLocked[1]) {
    halt(cx4);
    return;
  }
  // PB has to change before the load, because cx4_cache derives the address from it.
  cx4->reg.pb = cx4->reg.p;
  if (!cx4_cache(cx4)) halt(cx4);
}

// The low byte is the new PC. Bit 9 makes it a far jump that takes the page from P. The page is
// not loaded here; the next step does that through cx4_cache. The 2 cycles come on top of the one
// step charges.
static void jump(Cx4 *cx4, uint16_t op) {
  cx4->reg.pc = static_cast<uint8_t>(op);
  if (op & 0x200) cx4->reg.pb = cx4->reg.p & 0x7FFF;
  pass(cx4, 2);
}

void insn_jsr(Cx4 *cx4, uint16_t op) {
  // Eight levels; a ninth nested call loses the oldest return address.
  for (int i = 7; i > 0; i--) cx4->stack[i] = cx4->stack[i - 1];
  // PC has already moved on, so this is the instruction after the call. PB takes 15 bits above the
  // 8 of PC.
  cx4->stack[0] = (uint32_t(cx4->reg.pb) << 8 | cx4->reg.pc) & 0x7FFFFF;
  jump(cx4, op);
}

static void ret(Cx4 *cx4) {
  uint32_t e = cx4->stack[0];
  for (int i = 0; i < 7; i++) cx4->stack[i] = cx4->stack[i + 1];
  // Zero fills in from the bottom, so returning more often than calling ends at page 0, PC 0.
  cx4->stack[7] = 0;
  cx4->reg.pc = static_cast<uint8_t>(e);
  cx4->reg.pb = static_cast<uint16_t>((e >> 8) & 0x7FFF);
  pass(cx4, 2);
}

// Skips the next instruction when the chosen flag equals bit 0 of the opcode. The flags are
// ordered V, C, Z, N here, unlike in condition. A skip off the end of a page follows advance_pc's
// rules and may halt.
void insn_skip(Cx4 *cx4, uint16_t op) {
  const Cx4Regs &r = cx4->reg;
  const uint8_t flags[4] = {r.v, r.c, r.z, r.n};
  if ((flags[(op >> 8) & 3] != 0) == ((op & 1) != 0)) {
    advance_pc(cx4);
    pass(cx4, 1);
  }
}

// Conditions of the jumps and calls, in opcode order: Z, C, N, V.
static bool condition(const Cx4 *cx4, int which) {
  const Cx4Regs &r = cx4->reg;
  switch (which) {
    case 0:
      return r.z;
    case 1:
      return r.c;
    case 2:
      return r.n;
    default:
      return r.v;
  }
}

// Data-RAM index of an RDRAM/WRRAM address: indices past the 3 KiB fold
// back by 1 KiB.
static uint32_t ram_index(uint32_t i) {
  i &= 0xFFF;
  // Keeps every 12-bit index inside the array: 0xC00 becomes 0x800 and 0xFFF becomes 0xBFF.
  return i >= kCx4DataRamBytes ? i - 1024 : i;
}

// Counts of 25 to 31 leave A as it is in all four kinds, though N and Z are still set from it.
static uint32_t shift_op(Cx4 *cx4, int kind, uint32_t k) {
  uint32_t a = cx4->reg.a & 0xFFFFFF;
  switch (kind) {
    case 0:  // logical right
      if (k <= 24) a >>= k;
      break;
    case 1:  // arithmetic right
      if (k == 24) a = (a & 0x800000) ? 0xFFFFFF : 0;
      else if (k < 24) a = static_cast<uint32_t>(static_cast<int32_t>(sx24(a)) >> k) & 0xFFFFFF;
      break;
    case 2:  // rotate right within 24 bits
      // Example: 0x000001 by 1 gives 0x800000. A count of 0 or 24 changes nothing.
      if (k != 0 && k < 24) a = ((a >> k) | (a << (24 - k))) & 0xFFFFFF;
      break;
    default:  // left
      if (k <= 24) a = (a << k) & 0xFFFFFF;
      break;
  }
  set_nz(cx4, a);
  return a;
}

// Runs one instruction whose PC step and base cycle are already accounted for. The top six bits
// choose the group; in most operand pairs the even group takes a register and the odd one the low
// byte.
static void execute(Cx4 *cx4, uint16_t op) {
  Cx4Regs &r = cx4->reg;
  // Bits 8 and 9 mean different things per group: a shift amount, a byte number, a target register
  // or a flag.
  const int n = (op >> 8) & 3;
  const uint32_t imm = op & 0xFF;
  const uint8_t regn = op & 0x7F;
  // A shifted left by 0, 1, 8 or 16 before use; A itself stays unchanged.
  const uint32_t sa = (r.a << kShifts[n]) & 0xFFFFFF;
  const int group = op >> 10;
  switch (group) {
    case 2:
      jump(cx4, op);
      break;
    case 3:
    case 4:
    case 5:
    case 6:
      if (condition(cx4, group - 3)) jump(cx4, op);
      break;
    case 7:
      // Waits for the bus by spending exactly the cycles left, which completes the transfer inside
      // pass. Code that started a read needs this, or enough other instructions, before MDR is
      // valid.
      if (cx4->ctl.busBusy) pass(cx4, cx4->ctl.busCyclesLeft);
      break;
    case 9:
      insn_skip(cx4, op);
      break;
    case 10:
      insn_jsr(cx4, op);
      break;
    case 11:
    case 12:
    case 13:
    case 14:
      if (condition(cx4, group - 11)) insn_jsr(cx4, op);
      break;
    case 15:
      ret(cx4);
      break;
    case 16:
      r.mar = (r.mar + 1) & 0xFFFFFF;
      break;
    case 18:
      // Comparisons subtract for the flags alone and drop the result; groups 18 and 19 take
      // shifted A as the subtrahend, 20 and 21 as the minuend.
      sub24(cx4, cx4_read_register(cx4, regn), sa);
      break;
    case 19:
      sub24(cx4, imm, sa);
      break;
    case 20:
      sub24(cx4, sa, cx4_read_register(cx4, regn));
      break;
    case 21:
      sub24(cx4, sa, imm);
      break;
    case 22:
      if (n == 1) {
        // Sign extension from 8 bits: 0x80 becomes 0xFFFF80 and 0x7F stays. N comes from the
        // tested bit, which now equals bit 23.
        r.a = (r.a & 0x80) ? (r.a | 0xFFFF00) & 0xFFFFFF : (r.a & 0xFF);
        r.n = (r.a >> 7) & 1;
        r.z = r.a == 0;
      } else if (n == 2) {
        r.a = (r.a & 0x8000) ? (r.a | 0xFF0000) & 0xFFFFFF : (r.a & 0xFFFF);
        r.n = (r.a >> 15) & 1;
        r.z = r.a == 0;
      }
      break;
    case 24:
      if (n == 0) r.a = cx4_read_register(cx4, regn);
      else if (n == 1) r.mdr = cx4_read_register(cx4, regn);
      else if (n == 2) r.mar = cx4_read_register(cx4, regn);
      else r.p = static_cast<uint16_t>(r.r[op & 15] & 0x7FFF);
      break;
    case 25:
      if (n == 0) r.a = imm;
      else if (n == 1) r.mdr = imm;
      else if (n == 2) r.mar = imm;
      else r.p = static_cast<uint16_t>(imm);
      break;
    case 26:
      // Replaces one byte of ramdr, so three reads assemble a 24-bit value. n of 3 does nothing.
      if (n < 3) r.ramdr = with_byte(r.ramdr, n, cx4->ram[ram_index(r.a)]);
      break;
    case 27:
      if (n < 3) r.ramdr = with_byte(r.ramdr, n, cx4->ram[ram_index(imm + r.dpr)]);
      break;
    case 28:
      insn_rdrom(cx4, r.a & 0x3FF);
      break;
    case 29:
      // The index uses all ten low bits, including those that serve as n elsewhere.
      insn_rdrom(cx4, op & 0x3FF);
      break;
    case 31:
      // Loads one half of P and keeps the other, so a full page number takes two instructions. The
      // upper half is 7 bits, as P has 15.
      if (n == 0) r.p = static_cast<uint16_t>((r.p & 0x7F00) | imm);
      else if (n == 1) r.p = static_cast<uint16_t>((r.p & 0xFF) | (imm & 0x7F) << 8);
      break;
    case 32:
      r.a = add24(cx4, sa, cx4_read_register(cx4, regn));
      break;
    case 33:
      r.a = add24(cx4, sa, imm);
      break;
    case 34:
      r.a = sub24(cx4, cx4_read_register(cx4, regn), sa);
      break;
    case 35:
      r.a = sub24(cx4, imm, sa);
      break;
    case 36:
      r.a = sub24(cx4, sa, cx4_read_register(cx4, regn));
      break;
    case 37:
      r.a = sub24(cx4, sa, imm);
      break;
    case 38: {
      // Signed 24 by 24 bits, kept to 48: 0xFFFFFF times 2 is -1 * 2, stored as 0xFFFFFFFFFFFE. No
      // flags change.
      int64_t p = int64_t(int32_t(sx24(r.a))) * int64_t(int32_t(sx24(cx4_read_register(cx4, regn))));
      r.mul = static_cast<uint64_t>(p) & 0xFFFFFFFFFFFFull;
      break;
    }
    case 39: {
      // The immediate counts as unsigned, 0 to 255, while A stays signed.
      int64_t p = int64_t(imm) * int64_t(int32_t(sx24(r.a)));
      r.mul = static_cast<uint64_t>(p) & 0xFFFFFFFFFFFFull;
      break;
    }
    case 40:
    case 41:
    case 42:
    case 43:
    case 44:
    case 45:
    case 46:
    case 47: {
      // Register groups read through cx4_read_register, with its side effects; the immediate is
      // only 8 bits, so an AND with it clears the upper 16.
      uint32_t x = (group & 1) ? imm : cx4_read_register(cx4, regn);
      uint32_t v;
      if (group <= 41) v = ~(x ^ sa);
      else if (group <= 43) v = x ^ sa;
      else if (group <= 45) v = x & sa;
      else v = x | sa;
      r.a = v & 0xFFFFFF;
      set_nz(cx4, r.a);
      break;
    }
    case 48:
    case 49:
    case 50:
    case 51:
    case 52:
    case 53:
    case 54:
    case 55: {
      uint32_t k = ((group & 1) ? op : cx4_read_register(cx4, regn)) & 31;
      // Pairs of groups map to the kinds: 48 and 49 to logical right, 50 and 51 to arithmetic, 52
      // and 53 to rotate, 54 and 55 to left.
      r.a = shift_op(cx4, (group - 48) >> 1, k);
      break;
    }
    case 56:
      if (n == 0) cx4_write_register(cx4, regn, r.a);
      else if (n == 1) cx4_write_register(cx4, regn, r.mdr);
      break;
    case 58:
    case 59:
      if (n < 3) {
        uint32_t i = ram_index(group == 58 ? r.a : imm + r.dpr);
        cx4->ram[i] = byte_of(r.ramdr, n);
        // The observer gets the whole of ramdr together with the byte number; only that one byte
        // was stored.
        observe(cx4, cx4->insnAddress, i, static_cast<uint8_t>(n), r.ramdr);
      }
      break;
    case 60: {
      // The old A is kept aside for the exchange.
      uint32_t t = r.a;
      r.a = r.r[op & 15] & 0xFFFFFF;
      r.r[op & 15] = t & 0xFFFFFF;
      break;
    }
    case 62:
      r.a = 0;
      r.p = 0;
      r.ramdr = 0;
      r.dpr = 0;
      break;
    case 63:
      halt(cx4);
      break;
    default:
      break;  // no operation
  }
}

// One instruction: make its page resident, fetch, advance, charge a cycle, execute. The page is
// checked every time because jumps and returns change only PB and PC.
static void step(Cx4 *cx4) {
  if (!cx4_cache(cx4)) {
    halt(cx4);
    return;
  }
  uint8_t page = cx4->ctl.cachePage & 1;
  // Fetched before advance_pc, which may switch or reload the page.
  uint16_t op = cx4->cache[page][cx4->reg.pc];
  if (cx4->observer) cx4->insnAddress = cx4->ctl.pageAddress[page] + cx4->reg.pc * 2u;
  // Comes before execute so calls save the right return address. At the end of page 1 this already
  // halts the chip, yet the fetched instruction still runs.
  advance_pc(cx4);
  pass(cx4, 1);
  cx4->instructions++;
  execute(cx4, op);
}

// ---------------------------------------------------------------------------
// Sync and DMA
// ---------------------------------------------------------------------------

static void run_dma(Cx4 *cx4) {
  Cx4Control &k = cx4->ctl;
  // Copies the whole block in one go. The time is charged byte by byte, for example 4 + 1 cycles
  // from ROM at 3 waits to data RAM, and may drive the budget far below zero; later syncs pay that
  // back first.
  for (uint32_t i = 0; i < k.dmaLength; i++) {
    uint32_t s = (k.dmaSource + i) & 0xFFFFFF, d = (k.dmaDestination + i) & 0xFFFFFF;
    BusArea from = area_of(s), to = area_of(d);
    // Source and destination on the same external memory lock the chip. The test is per byte, so
    // bytes before the offending one have been copied.
    if ((from == kAreaRom && to == kAreaRom) || (from == kAreaCartRam && to == kAreaCartRam)) {
      k.locked = 1;  // the DMA stays pending; only a reset clears this
      return;
    }
    pass(cx4, cx4_bus_cost(cx4, s));
    uint8_t b = cx4_bus_read(cx4, s);
    pass(cx4, cx4_bus_cost(cx4, d));
    cx4_bus_write(cx4, d, b);
  }
  k.dmaPending = 0;
}

// True when no state can change by itself. A locked or suspended chip does not count as idle, so
// its time is spent by the loop.
static bool idle(const Cx4 *cx4) {
  const Cx4Control &k = cx4->ctl;
  return !k.cacheLoadPending && !k.dmaPending && !k.busCyclesLeft && k.halted && !k.locked && !k.suspended;
}

// Converts the time since lastSync into cycles, then works until the budget is used up. A nested
// call during the loop, for instance from the observer, returns at once because of syncGuard.
void cx4_sync(Cx4 *cx4, uint64_t masterClock) {
  // A run that is stopping lets the frame end rather than the chip catch up.
  if (!cx4 || cx4->syncGuard || RunStopAsked()) return;
  if (masterClock <= cx4->lastSync) {
    // A clock that went backwards only sets a new starting point and grants no cycles.
    cx4->lastSync = masterClock;
    return;
  }
  // The remainder carries the fraction of a cycle to the next call, so many short syncs add up to
  // the same as one long one. With rates of 20 and 21, ten ticks give 200 / 21 = 9 cycles and
  // carry 11. The product needs 128 bits.
  unsigned __int128 d = static_cast<unsigned __int128>(masterClock - cx4->lastSync) * kCx4ChipHz + cx4->remainder;
  unsigned __int128 cycles = d / kCx4MasterHz;
  // Far beyond any real gap; keeps the budget's arithmetic defined.
  const int64_t kBudgetCap = INT64_MAX / 4;
  // The order of the tests matters: cycles is narrowed to 64 bits only after it is known to fit.
  cx4->budget = cycles > static_cast<unsigned __int128>(kBudgetCap) || cx4->budget > kBudgetCap - int64_t(cycles)
                    ? kBudgetCap
                    : cx4->budget + static_cast<int64_t>(cycles);
  cx4->remainder = static_cast<uint32_t>(d % kCx4MasterHz);
  cx4->lastSync = masterClock;
  // Still paying off an earlier overdraft, or less than one whole cycle has passed.
  if (cx4->budget < 1) return;
  if (idle(cx4)) {
    cx4->budget = 0;  // an idle chip banks no cycles
    return;
  }
  cx4->syncGuard = 1;
  Cx4Control &k = cx4->ctl;
  // An iteration can cost no cycles, such as a cache load that hits, so iterations are bounded
  // separately from the budget. 4096 is the allowance for those.
  const int64_t limit = cx4->budget + 4096;
  int64_t iterations = 0;
  for (unsigned batch = 0; cx4->budget >= 1 && iterations < limit; batch++) {
    if (batch == kRunStopBatch) {
      // Leaving here keeps the unspent budget, and the code after the loop still releases
      // syncGuard.
      if (RunStopAsked()) break;
      batch = 0;
    }
    // States that only let time pass take the whole budget at once: the
    // same as one cycle per iteration, without the loop.
    if (k.locked || (k.suspended && !k.suspendCycles) ||
        (!k.suspended && !k.cacheLoadPending && !k.dmaPending && k.halted)) {
      int64_t all = cx4->budget;
      // Counted as if done one by one, which stays below the limit because that was set above the
      // starting budget.
      iterations += all;
      pass(cx4, all);
      continue;
    }
    iterations++;
    // Order of precedence: a suspension runs out first, then the cache load, then the DMA, and
    // only then the program.
    if (k.suspended) {
      pass(cx4, k.suspendCycles);
      k.suspended = 0;
      k.suspendCycles = 0;
    } else if (k.cacheLoadPending) {
      cx4_cache(cx4);
      // Cleared here too, since cx4_cache returns on a hit without touching it.
      k.cacheLoadPending = 0;
    } else if (k.dmaPending) {
      run_dma(cx4);
    } else {
      step(cx4);
    }
  }
  if (iterations >= limit) {
    static bool told;
    if (!told) {
      told = true;
      std::fprintf(stderr, "[cx4] sync guard tripped \u2014 DSP is not converging\n");
    }
    // The rest of the budget is dropped so that the next sync does not start with the same
    // backlog.
    cx4->budget = 0;
  }
  cx4->syncGuard = 0;
}

// ---------------------------------------------------------------------------
// Save stream
// ---------------------------------------------------------------------------

void cx4_saveload(Cx4 *cx4, SaveLoadInfo *sli) {
  if (!cx4 || !sli) return;
  // One routine serves both directions. The order and sizes of these copies are the stream's
  // format, including the raw layout of reg and ctl, so changing either makes existing data
  // unreadable.
  sli->copy(sli, cx4->cache, sizeof cx4->cache);
  sli->copy(sli, cx4->ram, sizeof cx4->ram);
  sli->copy(sli, &cx4->reg, sizeof cx4->reg);
  sli->copy(sli, &cx4->ctl, sizeof cx4->ctl);
  sli->copy(sli, cx4->stack, sizeof cx4->stack);
  sli->copy(sli, &cx4->irqPending, sizeof cx4->irqPending);
  sli->copy(sli, &cx4->budget, sizeof cx4->budget);
  sli->copy(sli, &cx4->remainder, sizeof cx4->remainder);
  // A loaded section is trusted for values, never for indexes.
  Cx4Regs &r = cx4->reg;
  Cx4Control &k = cx4->ctl;
  // The masks restore the widths the rest of the code assumes. Values written by a running chip
  // are already within most of these ranges.
  r.pb &= 0x7FFF;
  r.p &= 0x7FFF;
  r.a &= 0xFFFFFF;
  r.mar &= 0xFFFFFF;
  r.mul &= 0xFFFFFFFFFFFFull;
  for (uint32_t &g : r.r) g &= 0xFFFFFF;
  // Selects one of two cache pages and would index past the array otherwise.
  k.cachePage &= 1;
  k.programPage &= 0x7FFF;
  k.programBase &= 0xFFFFFF;
  k.pageAddress[0] &= 0xFFFFFF;
  k.pageAddress[1] &= 0xFFFFFF;
  k.dmaSource &= 0xFFFFFF;
  k.dmaDestination &= 0xFFFFFF;
  k.busAddress &= 0xFFFFFF;
  k.romWaits &= 7;
  k.ramWaits &= 7;
  for (uint32_t &e : cx4->stack) e &= 0x7FFFFF;
  // cx4_sync keeps the remainder below the master rate, so a value from the stream is brought into
  // the same range.
  cx4->remainder %= kCx4MasterHz;
}

// Kept apart from the main section; a caller that restores the chip without this must see to
// lastSync itself, or the next sync measures from a foreign time.
void cx4_saveload_clock(Cx4 *cx4, SaveLoadInfo *sli) {
  if (!cx4 || !sli) return;
  sli->copy(sli, &cx4->lastSync, sizeof cx4->lastSync);
}

// ---------------------------------------------------------------------------
// Diagnostics
// ---------------------------------------------------------------------------

void cx4_set_ram_write_observer(Cx4 *cx4, Cx4RamObserver *observer, void *user) {
  if (!cx4) return;
  // A null observer turns reporting off. insnAddress is kept up to date only while one is set.
  cx4->observer = observer;
  cx4->observerUser = user;
}

uint64_t cx4_instructions_executed(Cx4 *cx4) { return cx4 ? cx4->instructions : 0; }
// Reports the lock left by a DMA within one external memory.
int cx4_locked(Cx4 *cx4) { return cx4 ? cx4->ctl.locked : 0; }
uint32_t cx4_run_ring_count(Cx4 *cx4) { return cx4 ? cx4->ringCount : 0; }

uint32_t cx4_run_ring_copy(Cx4 *cx4, Cx4RunEntry *out, uint32_t capacity) {
  if (!cx4 || !out || capacity == 0) return 0;
  uint32_t n = cx4->ringCount;
  if (n > kCx4RunRingEntries) n = kCx4RunRingEntries;
  if (n > capacity) n = capacity;
  // Copies the latest n runs, oldest first: with 10 runs noted and n of 4, these are numbers 6 to
  // 9.
  uint32_t first = cx4->ringCount - n;
  for (uint32_t i = 0; i < n; i++) out[i] = cx4->ring[(first + i) & (kCx4RunRingEntries - 1)];
  return n;
}
