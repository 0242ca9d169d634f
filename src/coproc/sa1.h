// The SA-1 coprocessor: a second 65816 at half the master clock with 2 KiB
// of I-RAM shared with the main CPU, banked ROM mapping, BW-RAM with a
// packed-pixel bitmap view, a DMA unit with two character conversions, an
// arithmetic unit, a variable-length bit reader, an H/V timer and IRQ lines
// both ways.  Driven only by the cartridge record: it records the main
// CPU's bus address and syncs the chip before every cartridge access, so the
// SA-1 is never behind the main CPU (it may run one instruction ahead).
//
// Every entry accepts a null record and then does nothing (reads give the
// open-bus value, pointers null, counters 0); sa1_debug_view needs a record.
// Main thread only.
#pragma once

#include <cstddef>
#include <cstdint>

struct SaveLoadInfo;
struct Interp816;

// The register state, 128 bytes copied as one block by the save stream;
// flags are bytes of 0 or 1, multi-byte fields little-endian.  The offsets
// are part of the snapshot format (checked below).
struct Sa1Regs {
  uint8_t cpu_irq_req;       // $2200 b7: IRQ to the SA-1 requested
  uint8_t cpu_wait;          // $2200 b6: SA-1 halted
  uint8_t cpu_reset;         // $2200 b5: SA-1 held in reset
  uint8_t cpu_nmi_req;       // $2200 b4: NMI to the SA-1 requested
  uint8_t msg_to_sa1;        // $2200 b3-0
  uint8_t cpu_irq_enable;    // $2201 b7: main-CPU IRQ from the SA-1
  uint8_t cpu_cc_irq_enable; // $2201 b5: main-CPU IRQ on conversion start
  uint8_t pad7;
  uint16_t reset_vector;     // $2203/$2204
  uint16_t nmi_vector;       // $2205/$2206
  uint16_t irq_vector;       // $2207/$2208
  uint8_t sa1_irq_req;       // $2209 b7
  uint8_t irq_vector_swap;   // $2209 b6: main CPU's IRQ vector replaced
  uint8_t nmi_vector_swap;   // $2209 b4: main CPU's NMI vector replaced
  uint8_t msg_to_cpu;        // $2209 b3-0
  uint8_t irq_enable;        // $220A b7: SA-1 IRQ from the main CPU
  uint8_t timer_irq_enable;  // $220A b6
  uint8_t dma_irq_enable;    // $220A b5
  uint8_t nmi_enable;        // $220A b4
  uint16_t cpu_nmi_vector;   // $220C/$220D replacement
  uint16_t cpu_irq_vector;   // $220E/$220F replacement
  uint8_t timer_linear;      // $2210 b7
  uint8_t timer_v_enable;    // $2210 b1
  uint8_t timer_h_enable;    // $2210 b0
  uint8_t pad29;
  uint16_t h_compare;        // $2212/$2213
  uint16_t v_compare;        // $2214/$2215
  uint8_t bank_mode[4];      // $2220-$2223 b7
  uint8_t bank[4];           // $2220-$2223 b2-0: 1 MiB ROM banks
  uint8_t cpu_bwram_block;   // $2224 b4-0
  uint8_t sa1_bitmap_view;   // $2225 b7
  uint8_t sa1_bwram_block;   // $2225 b6-0
  uint8_t cpu_bwram_wen;     // $2226 b7
  uint8_t sa1_bwram_wen;     // $2227 b7
  uint8_t bwram_protect;     // $2228 b3-0: first 256 << n bytes
  uint8_t cpu_iram_wen;      // $2229: one bit per 256-byte page
  uint8_t sa1_iram_wen;      // $222A
  uint8_t dma_enable;        // $2230 b7
  uint8_t dma_priority;      // $2230 b6 (stored only)
  uint8_t dma_cc;            // $2230 b5: character conversion
  uint8_t dma_cc_type1;      // $2230 b4 (0 = type 2)
  uint8_t dma_dest;          // $2230 b2: 0 I-RAM, 1 BW-RAM
  uint8_t dma_src;           // $2230 b1-0: 0 ROM, 1 BW-RAM, 2 I-RAM, 3 none
  uint8_t cc_end;            // $2231 b7 (stored)
  uint8_t cc_size;           // $2231 b4-2, at most 5: 1 << n characters per line
  uint8_t cc_depth;          // $2231 b1-0, 0..2: 8, 4, 2 bits per pixel
  uint8_t pad59;
  uint32_t dma_src_addr;     // $2232-$2234
  uint32_t dma_dst_addr;     // $2235-$2237
  uint16_t dma_count;        // $2238/$2239
  uint8_t bitmap_2bpp;       // $223F b7
  uint8_t brf[16];           // $2240-$224F
  uint8_t mac_mode;          // $2250 b1
  uint8_t div_mode;          // $2250 b0
  uint8_t pad89;
  int16_t ma;                // $2251/$2252
  int16_t mb;                // $2253/$2254
  uint8_t pad94[2];
  uint64_t result;           // 40 bits used
  uint8_t overflow;
  uint8_t vb_auto;           // $2258 b7
  uint8_t vb_length;         // $2258 b3-0, 1..16
  uint8_t vb_pos;            // 0..7
  uint32_t vb_addr;          // $2259-$225B
  uint8_t cpu_irq_flag;
  uint8_t cpu_cc_irq_flag;
  uint8_t sa1_irq_flag;
  uint8_t timer_flag;
  uint8_t dma_flag;
  uint8_t nmi_flag;
  uint8_t latch[4];          // H/4 in bytes 0-1, V in bytes 2-3
  uint8_t pad122[6];
};
static_assert(sizeof(Sa1Regs) == 128, "register block");
static_assert(offsetof(Sa1Regs, reset_vector) == 8 && offsetof(Sa1Regs, sa1_irq_req) == 14, "register block");
static_assert(offsetof(Sa1Regs, cpu_nmi_vector) == 22 && offsetof(Sa1Regs, timer_linear) == 26, "register block");
static_assert(offsetof(Sa1Regs, h_compare) == 30 && offsetof(Sa1Regs, bank_mode) == 34, "register block");
static_assert(offsetof(Sa1Regs, bank) == 38 && offsetof(Sa1Regs, cpu_bwram_block) == 42, "register block");
static_assert(offsetof(Sa1Regs, dma_enable) == 50 && offsetof(Sa1Regs, cc_end) == 56, "register block");
static_assert(offsetof(Sa1Regs, dma_src_addr) == 60 && offsetof(Sa1Regs, dma_count) == 68, "register block");
static_assert(offsetof(Sa1Regs, bitmap_2bpp) == 70 && offsetof(Sa1Regs, brf) == 71, "register block");
static_assert(offsetof(Sa1Regs, mac_mode) == 87 && offsetof(Sa1Regs, ma) == 90, "register block");
static_assert(offsetof(Sa1Regs, result) == 96 && offsetof(Sa1Regs, overflow) == 104, "register block");
static_assert(offsetof(Sa1Regs, vb_addr) == 108 && offsetof(Sa1Regs, cpu_irq_flag) == 112, "register block");
static_assert(offsetof(Sa1Regs, nmi_flag) == 117 && offsetof(Sa1Regs, latch) == 118, "register block");

// What the PC observer receives.
struct Sa1ObserverEvent {
  uint32_t pc;  // PB << 16 | PC
  uint64_t master_clock;
  uint8_t *iram;
  uint8_t *bwram;
  uint64_t iram_size;  // always 2,048
  uint64_t bwram_size;
  uint16_t x;
};
typedef void (*Sa1ObserverFn)(void *context, const Sa1ObserverEvent *event, uint64_t master_clock);

struct Sa1 {
  uint8_t *rom;  // borrowed, as is the BW-RAM; size 0 or null = absent
  uint32_t romSize;
  uint8_t *bwram;
  uint32_t bwramSize;
  uint8_t iram[2048];
  Interp816 *cpu;
  Sa1Regs r;
  uint64_t clock;  // SA-1 master clock
  uint64_t instructions;
  uint32_t hCounter;  // timer position, master clocks within the line
  uint16_t vCounter;
  uint8_t cc2Row;     // type 2 conversion row, 0-15
  uint8_t cc1Active;  // type 1 conversion answers main-CPU BW-RAM reads
  uint8_t lastData;   // the SA-1's open bus
  uint8_t irqKind;    // interrupt being served: 0 none, 1 NMI, 2 IRQ
  uint32_t waitCount; // wait cycles of the current instruction
  uint32_t cpuBus;    // main CPU's last bus address (24 bits)
  Sa1ObserverFn observer;
  void *observerContext;
  uint32_t watched[4];
  uint64_t watchedCount;
};

struct Sa1DebugView {
  uint32_t pc;
  uint16_t a, x, y, s, d;
  uint8_t db;
  uint8_t p;  // N V M X D I Z C
  uint8_t e, waiting, stopped, irq_line, nmi_pending;
  uint8_t reset_bit, wait_bit, irq_bit, nmi_bit;
  uint8_t msg_to_sa1, msg_to_cpu;
  uint8_t cpu_irq_flag, sa1_irq_flag, timer_flag, dma_flag, nmi_flag;
  uint8_t cpu_irq_enable, irq_enable, timer_irq_enable, dma_irq_enable;
  uint16_t reset_vector, nmi_vector, irq_vector;
  uint8_t bank[4];
  uint8_t bank_mode[4];
  uint64_t instructions;
  uint64_t master_clock;
  const uint8_t *iram;
};

// Over the cartridge's ROM and BW-RAM (borrowed); null when memory runs out.
Sa1 *sa1_create(uint8_t *rom, uint32_t romSize, uint8_t *bwram, uint32_t bwramSize);
void sa1_destroy(Sa1 *sa1);
// Reset state: held in reset, banks 0-3, whole BW-RAM protected; bindings
// and the observer stay.
void sa1_reset(Sa1 *sa1);
// Main CPU's bus address (for ROM contention), masked to 24 bits.
void sa1_set_cpu_bus_address(Sa1 *sa1, uint32_t address);
// Runs the SA-1 until its clock reaches masterClock (at most one
// instruction past it).
void sa1_sync(Sa1 *sa1, uint64_t masterClock);
// Main CPU's cartridge space.
uint8_t sa1_cpu_read(Sa1 *sa1, uint8_t bank, uint16_t address, uint8_t openBus);
void sa1_cpu_write(Sa1 *sa1, uint8_t bank, uint16_t address, uint8_t value);
// Direct pointer for the main CPU's view (no conversion, no registers, null
// for a replaced vector word and for unmapped space).
uint8_t *sa1_cpu_memory_ptr(Sa1 *sa1, uint8_t bank, uint16_t address);
// Non-zero while an IRQ to the main CPU is pending.
int sa1_cpu_irq_pending(Sa1 *sa1);
// The SA-1 65816's own bus.
uint8_t sa1_bus_read(Sa1 *sa1, uint32_t address);
void sa1_bus_write(Sa1 *sa1, uint32_t address, uint8_t value);
// The SA-1 section (2,238 bytes) in either direction; indexing fields are
// forced into range after a load.
void sa1_saveload(Sa1 *sa1, SaveLoadInfo *sli);
// Installs (callback non-null) or removes the PC observer: 1 accepted, 0
// refused (more than 4 addresses; with a callback, no list, no address or
// one above $FFFFFF).
int sa1_set_observer(Sa1 *sa1, const uint32_t *addresses, size_t count, Sa1ObserverFn callback, void *context);
uint64_t sa1_instructions_executed(const Sa1 *sa1);
uint64_t sa1_master_clock(const Sa1 *sa1);
void sa1_debug_view(const Sa1 *sa1, Sa1DebugView *out);

// The section's size in the save stream.
constexpr size_t kSa1SectionBytes = 2238;
