// The Cx4: a 24-bit DSP of its cartridge board.  It runs programs fetched
// from the cartridge ROM through a two-page instruction cache, owns 3 KiB
// of data RAM and a 1,024-word data ROM of constants, moves bytes over its
// own bus (ROM, cartridge RAM, its RAM and registers) and interrupts the
// main CPU when a program halts.
//
// The cartridge record is the only driver: create over its ROM and RAM,
// build the data ROM, reset, sync to the master clock (20 MHz chip clock
// against the 21,477,272 Hz master clock), route $6000-$7FFF of the system
// banks here, save and destroy.  Every entry point accepts a null record
// and then does nothing or returns 0.
//
// The record is public so diagnostics and tests can read the chip's state;
// only this module writes it.
#pragma once

#include <cstddef>
#include <cstdint>

struct SaveLoadInfo;

enum : uint32_t {
  kCx4DataRomEntries = 1024,
  kCx4DataRomFileBytes = 3072,  // 3 bytes per entry, low byte first
  kCx4DataRamBytes = 3072,
  kCx4RunRingEntries = 4096,
  kCx4ChipHz = 20000000,
  kCx4MasterHz = 21477272,
  kCx4SaveBytes = 4337,
  kCx4ObserverHost = 0xFFFFFFFFu,  // observer source: main CPU or the chip's bus
};

// Registers of the running program.  The layout is part of the save
// section: fields keep their offsets.
struct Cx4Regs {
  uint16_t pb;     // program page now executing
  uint8_t pc;      // instruction index within the page
  uint8_t n, z, c, v;
  uint8_t irqFlag;  // status bit 1
  uint32_t a;       // accumulator, 24 bits
  uint16_t p;       // page register of far jumps and calls, 15 bits
  uint8_t pad0[2];
  uint64_t mul;  // multiplier result, 48 bits
  uint32_t mdr;  // bus data register (a transfer moves its low byte)
  uint32_t romdr;
  uint32_t ramdr;
  uint32_t mar;  // bus address, 24 bits
  uint32_t dpr;  // data-RAM pointer
  uint32_t r[16];
  uint8_t pad1[4];
};
static_assert(sizeof(Cx4Regs) == 112, "register block layout");
static_assert(offsetof(Cx4Regs, a) == 8 && offsetof(Cx4Regs, p) == 12 && offsetof(Cx4Regs, mul) == 16 &&
                  offsetof(Cx4Regs, mdr) == 24 && offsetof(Cx4Regs, dpr) == 40 && offsetof(Cx4Regs, r) == 44,
              "register block offsets");

// What the main CPU set up and the chip's run state.  Part of the save
// section, like the register block.
struct Cx4Control {
  uint8_t locked;  // an impossible DMA stopped the chip until reset
  uint8_t halted;
  uint8_t irqDisabled;  // $7F51 bit 0
  uint8_t r7f52;        // $7F52 bit 0, stored only
  uint8_t vectors[32];  // $7F60-$7F7F
  uint8_t romWaits;     // $7F50 bits 6-4
  uint8_t ramWaits;     // $7F50 bits 2-0
  uint8_t suspended;
  uint8_t suspendCycles;  // 0: until resumed
  uint8_t cacheLoadPending;
  uint8_t cachePage;  // 0 or 1
  uint8_t pageLocked[2];
  uint32_t pageAddress[2];  // ROM address each cache page holds
  uint32_t programBase;     // $7F49-$7F4B
  uint16_t programPage;     // $7F4D-$7F4E, 15 bits
  uint8_t startPc;          // $7F4F
  uint8_t pad0;
  uint8_t dmaPending;
  uint8_t pad1[3];
  uint32_t dmaSource;       // $7F40-$7F42
  uint32_t dmaDestination;  // $7F45-$7F47
  uint16_t dmaLength;       // $7F43-$7F44
  uint8_t pad2[2];
  uint8_t busBusy;
  uint8_t busReadPending;
  uint8_t busWritePending;
  uint8_t busCyclesLeft;
  uint32_t busAddress;  // MAR when the transfer started
};
static_assert(sizeof(Cx4Control) == 84, "control block layout");
static_assert(offsetof(Cx4Control, romWaits) == 36 && offsetof(Cx4Control, pageAddress) == 44 &&
                  offsetof(Cx4Control, programBase) == 52 && offsetof(Cx4Control, programPage) == 56 &&
                  offsetof(Cx4Control, startPc) == 58 && offsetof(Cx4Control, dmaPending) == 60 &&
                  offsetof(Cx4Control, dmaSource) == 64 && offsetof(Cx4Control, dmaDestination) == 68 &&
                  offsetof(Cx4Control, dmaLength) == 72 && offsetof(Cx4Control, busBusy) == 76 &&
                  offsetof(Cx4Control, busAddress) == 80,
              "control block offsets");

// One program start ($7F4F written while halted).
struct Cx4RunEntry {
  uint32_t sequence;
  uint16_t programPage;
  uint8_t startPc;
  uint32_t programBase;
};

// Data-RAM write observer: (user, ROM address of the writing instruction or
// kCx4ObserverHost, data-RAM index, byte select, value: the whole RAMDR for
// an instruction's write, the byte otherwise).
typedef void Cx4RamObserver(void *user, uint32_t source, uint32_t index, uint8_t byteSelect, uint32_t value);

struct Cx4 {
  uint16_t cache[2][256];
  uint32_t dataRom[kCx4DataRomEntries];  // 24 bits each
  uint8_t ram[kCx4DataRamBytes];
  Cx4Regs reg;
  Cx4Control ctl;
  uint32_t stack[8];  // entry 0 the most recent return address
  const uint8_t *rom;
  uint32_t romSize;
  uint8_t *cartRam;
  uint32_t cartRamSize;
  uint8_t irqPending;
  uint32_t dataRomReady;
  uint64_t lastSync;     // master clock of the last sync
  int64_t budget;        // Cx4 cycles still owed (negative: overshoot)
  uint32_t remainder;    // of the clock conversion, in 1/21,477,272 cycles
  uint32_t syncGuard;    // set while a sync runs
  Cx4RamObserver *observer;
  void *observerUser;
  uint32_t insnAddress;  // ROM address of the current instruction
  Cx4RunEntry ring[kCx4RunRingEntries];
  uint32_t ringCount;
  // Diagnostics; never reset by cx4_reset.
  uint64_t instructions;
  uint32_t rdromReads;
  uint32_t rdromWarned;
  uint8_t rdromSeen[kCx4DataRomEntries / 8];
  uint32_t rdromBlock[4];
  uint32_t rdromLow, rdromHigh, rdromAny;
};

// Lifecycle.  The ROM and RAM stay the caller's; create gives the reset
// state with a zero data ROM (cx4_load_firmware builds it); null when out
// of memory.
Cx4 *cx4_create(const uint8_t *rom, uint32_t romSize, uint8_t *ram, int32_t ramSize);
void cx4_destroy(Cx4 *cx4);
void cx4_reset(Cx4 *cx4);

// Data ROM.  cx4_load_firmware builds the table from its closed forms and
// cross-checks it against the first 3,072-byte image it finds: the path in
// DIDEDIRORO_CX4_ROM, "cx4.rom", "cx4.data.rom", "firmware/cx4.rom", then
// "cx4.rom" beside romPath (when given and at most 1,007 characters).  A
// differing image wins.  1, or 0 for a null record.
int cx4_load_firmware(Cx4 *cx4, const char *romPath);
void cx4_synthesize_data_rom(Cx4 *cx4);
// 1 when the file was used (equal, or replacing the table), 0 when it is
// missing or short.
int cx4_verify_against_file(Cx4 *cx4, const char *path);
uint32_t cx4_firmware_loaded(Cx4 *cx4);

// Runs the chip up to the master-clock time (it may overshoot by one
// instruction; the overshoot is carried).
void cx4_sync(Cx4 *cx4, uint64_t masterClock);

// Main CPU's view of $6000-$7FFF of banks $00-$3F/$80-$BF.
uint8_t cx4_read(Cx4 *cx4, uint16_t address);
void cx4_write(Cx4 *cx4, uint16_t address, uint8_t value);
// Data RAM behind a main-CPU address of the data-RAM area, else null.
uint8_t *cx4_ram_ptr(Cx4 *cx4, uint16_t address);
// A cache load or DMA is pending or a bus transfer is under way: the main
// CPU then reads the chip's vectors at $FFC0-$FFFF of banks $00 and $80.
int cx4_owns_bus(Cx4 *cx4);
uint8_t cx4_read_vector_override(Cx4 *cx4, uint16_t address);

// Interrupt request to the main CPU, polled by the frame driver and the
// interpreter bridge.
int cx4_irq_pending(Cx4 *cx4);
void cx4_irq_acknowledge(Cx4 *cx4);

// Save section (4,337 bytes); loading forces every index into range.
void cx4_saveload(Cx4 *cx4, SaveLoadInfo *sli);
// The last-sync master clock (8 bytes) of the execution state.
void cx4_saveload_clock(Cx4 *cx4, SaveLoadInfo *sli);

// Diagnostics.
void cx4_set_ram_write_observer(Cx4 *cx4, Cx4RamObserver *observer, void *user);
uint64_t cx4_instructions_executed(Cx4 *cx4);
uint32_t cx4_rdrom_hits(Cx4 *cx4);
uint32_t cx4_rdrom_block_hits(Cx4 *cx4, int block);
uint32_t cx4_rdrom_distinct(Cx4 *cx4);
// 1 with the lowest and highest index read, 0 when none was read.
int cx4_rdrom_index_range(Cx4 *cx4, uint32_t *low, uint32_t *high);
int cx4_locked(Cx4 *cx4);
uint32_t cx4_run_ring_count(Cx4 *cx4);
// Copies the newest min(count, 4,096, capacity) program starts, oldest first.
uint32_t cx4_run_ring_copy(Cx4 *cx4, Cx4RunEntry *out, uint32_t capacity);
