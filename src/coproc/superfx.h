// The SuperFX (GSU) graphics coprocessor as the cartridge record drives it:
// create over the cartridge's ROM and RAM, reset, sync to a master-clock
// time, the main CPU's register/cache window ($3000-$32FF), ROM and RAM,
// the save stream and destroy.  A job starts when the main CPU writes the
// high byte of R15 ($301F) and ends at STOP; a module-wide log keeps the
// last 4,096 jobs for the state dump.
//
// The record also carries the presentation extensions (PC hooks, replay of
// the current job on a copy, the presentation replay and the widescreen
// replay); their entry points are declared at the end of this header.
//
// Every entry point accepts a null record and then does nothing or gives 0.
// All times are master clocks.
#pragma once

#include <cstddef>
#include <cstdint>

struct SaveLoadInfo;
struct SuperFx;
struct SuperFxHook;

// ---------------------------------------------------------------------------
// Register block: the chip's whole architectural state and the save-stream
// section.  The layout is fixed (checked at compile time in superfx.cpp):
// snapshots store it as raw bytes.
// ---------------------------------------------------------------------------
struct SuperFxRegister {
  uint16_t value;
  uint8_t written;  // set by every write; drives the R14 fetch and R15 jump
  uint8_t unused;
};

struct SuperFxPixelCache {
  uint16_t tag;      // (y & 255) << 5 | (x >> 3 & 31); 0xFFFF when empty
  uint8_t mask;      // bit 7 - (x & 7) set once that pixel is plotted
  uint8_t colour[8]; // byte 7 - (x & 7) holds that pixel's colour
  uint8_t unused;
};

enum : uint16_t {
  kSfrZ = 1u << 1,
  kSfrCy = 1u << 2,
  kSfrS = 1u << 3,
  kSfrOv = 1u << 4,
  kSfrG = 1u << 5,
  kSfrR = 1u << 6,
  kSfrAlt1 = 1u << 8,
  kSfrAlt2 = 1u << 9,
  kSfrB = 1u << 12,
  kSfrIrq = 1u << 15,
};

struct SuperFxRegs {
  SuperFxRegister r[16];   // 0
  uint16_t sfr;            // 64
  uint8_t pbr;             // 66
  uint8_t rombr;           // 67
  uint8_t rambr;           // 68  (0 or 1)
  uint8_t unused69;
  uint16_t cbr;            // 70  (multiple of 16)
  uint8_t scbr;            // 72  screen base, 1 KiB units
  uint8_t scmr;            // 73  bits 1-0 colour mode, 2 and 5 height, 3 RAM, 4 ROM owned
  uint8_t colr;            // 74
  uint8_t por;             // 75
  uint8_t bramr;           // 76
  uint8_t vcr;             // 77  4 after reset
  uint8_t cfgr;            // 78  bit 7 IRQ masked, bit 5 fast multiplier
  uint8_t clsr;            // 79  bit 0: 21 MHz
  uint8_t pipeline;        // 80  opcode fetched for the next step
  uint8_t unused81;
  uint16_t ramAddress;     // 82  last RAM address (SBK)
  uint8_t sreg;            // 84
  uint8_t dreg;            // 85
  uint8_t unused86[2];
  uint32_t romBufferClocks;  // 88  until the ROM fetch completes (0 idle)
  uint8_t romBuffer;         // 92
  uint8_t unused93[3];
  uint32_t ramBufferClocks;  // 96  until the RAM write completes (0 idle)
  uint16_t ramBufferAddress; // 100
  uint8_t ramBufferData;     // 102
  uint8_t cache[512];        // 103
  uint8_t lineValid[32];     // 615
  uint8_t unused647;
  SuperFxPixelCache primary;   // 648
  SuperFxPixelCache secondary; // 660
  uint64_t lastSync;           // 672  master clock of the last sync call
  int64_t budget;              // 680  clocks the GSU may still use
  uint8_t irq;                 // 688  the interrupt request the frame driver polls
  uint8_t unused689[7];
};

struct SuperFxTraceEntry {
  uint64_t counter;
  uint16_t r15;
  uint16_t sfr;
  uint8_t pbr;
  uint8_t opcode;
};

// One job-log entry.  The end is 0 while the job runs.
struct SuperFxJob {
  uint64_t start_master, stop_master;
  uint32_t pc24;  // PBR << 16 | R15 at the start
};

// Hook callback: the record, the 24-bit address it stopped at, the user
// pointer given with the hook and (a copy of) the entry.
typedef void (*SuperFxHookFn)(SuperFx *sfx, uint32_t address, void *user, const SuperFxHook *entry);
struct SuperFxHook {
  uint32_t address;  // 24-bit PBR << 16 | R15 of the opcode
  SuperFxHookFn callback;
  void *user;
};

// Presentation replay callbacks: the snapshot callback sees the live record
// and the RAM copy at the trigger job's start and says whether to keep it;
// the done callback gets the finished shadow, or null when it never stopped.
typedef uint8_t (*SuperFxSnapshotFn)(void *user, SuperFx *live, uint8_t *ramCopy);
typedef void (*SuperFxDoneFn)(void *user, SuperFx *shadow);

struct SuperFxPresentation;

enum {
  kSuperFxWideWidth = 800,
  kSuperFxWideHeight = 192,
  kSuperFxWideBytes = kSuperFxWideWidth * kSuperFxWideHeight,
  kSuperFxWideMaxExtra = 288,
};

// Presentation state the record carries; the core calls into it at the
// step (hooks), the job start and STOP.
struct SuperFxExt {
  SuperFxHook *hooks;
  uint16_t hookCount, hookCapacity;
  uint8_t redirect;
  uint16_t redirectAddress;
  uint32_t mode;  // 0 off, 1 widescreen replay, 2 presentation replay
  uint8_t *wideA, *coverageA, *wideB, *coverageB;  // kSuperFxWideBytes each
  SuperFx *shadow;       // the chip as it was when the chosen job started
  uint8_t *ramSnapshot;  // and its RAM
  uint16_t width, extra;
  uint8_t height;
  uint8_t replayPending, renderRequested, replayPlotting, frameReady, lastRenderResult;
  uint8_t zeroCount;
  uint16_t zeroOffsets[8];
  uint16_t startValue, endValue;
  uint16_t jobStartR15;
  uint16_t triggerR15, startOffset, endOffset;
  uint8_t triggerPbr;
  SuperFxPresentation *presentation;
};

// The record.  A plain value: copies are how the replays work, so it holds
// no pointer it frees except the ones in `ext`.
struct SuperFx {
  uint8_t *rom;
  uint32_t romSize, romMask;
  uint8_t *ram;
  uint32_t ramSize, ramMask;
  SuperFxRegs regs;
  uint64_t traceCounter;
  SuperFxTraceEntry trace[256];  // entry counter & 255; written, never read
  uint32_t currentAddress;       // PBR << 16 | opcode about to run, or 0xFFFFFFFF
  SuperFxExt ext;
};

// ---------------------------------------------------------------------------
// Core
// ---------------------------------------------------------------------------
// A record over borrowed ROM and RAM (either may be absent: it then reads 0
// and drops writes; sizes that are not powers of two wrap by remainder);
// null when allocation fails.
SuperFx *superfx_create(uint8_t *rom, uint32_t romSize, uint8_t *ram, int32_t ramSize);
void superfx_destroy(SuperFx *sfx);
// Zeroes the state except the bindings and the surviving presentation state.
void superfx_reset(SuperFx *sfx);
// Runs the GSU up to the master clock (up to one instruction past it; the
// overshoot is carried).  An earlier time than the last one runs nothing
// and zeroes the budget.  At most 2,000,000 steps per call.
void superfx_sync(SuperFx *sfx, uint64_t masterClock);
// The IRQ flag byte (set by STOP unless masked, cleared by reading $3031).
int superfx_irq_pending(SuperFx *sfx);
void superfx_saveload(SuperFx *sfx, SaveLoadInfo *sli);
// The main CPU's window $3000-$32FF.
uint8_t superfx_cpu_read_io(SuperFx *sfx, uint16_t address);
void superfx_cpu_write_io(SuperFx *sfx, uint16_t address, uint8_t value);
// The main CPU's view of the cartridge RAM and ROM (offsets into them).
uint8_t superfx_cpu_read_ram(SuperFx *sfx, uint32_t offset, uint8_t openBus);
void superfx_cpu_write_ram(SuperFx *sfx, uint32_t offset, uint8_t value);
uint8_t superfx_cpu_read_rom(SuperFx *sfx, uint32_t offset, uint8_t unused);

// Copies the most recent min(jobs started, 4,096, capacity) entries of the
// module-wide job log, oldest first; the count.
int superfx_job_log(SuperFxJob *out, int capacity);

int superfx_is_running(SuperFx *sfx);
uint16_t superfx_reg(SuperFx *sfx, int index);
// Writing R14 starts a ROM buffer fetch (without the written flag).
void superfx_set_reg(SuperFx *sfx, int index, uint16_t value);
// The RAM byte as the GSU would see it, the pending write included.
uint8_t superfx_ram_peek(SuperFx *sfx, uint16_t address);

// ---------------------------------------------------------------------------
// Presentation extensions
// ---------------------------------------------------------------------------
// 0 off, 1 widescreen replay, 2 presentation replay (3 and above count as 0).
void superfx_set_enhancement_mode(SuperFx *sfx, uint32_t mode);
uint32_t superfx_get_enhancement_mode(SuperFx *sfx);

// Sets, replaces or (null callback) removes the hook at a 24-bit address;
// 0 only for a null record or a failed allocation.
int superfx_set_pc_hook(SuperFx *sfx, uint32_t address, SuperFxHookFn callback, void *user);
void superfx_clear_pc_hooks(SuperFx *sfx);
// From inside a hook callback: resume at PBR:address instead.
void superfx_hook_redirect(SuperFx *sfx, uint16_t address);

// Re-runs the source's current job on the target over the caller's RAM
// buffer (at most 20,000,000 steps); 1 when the target stopped.  Refused
// unless the source is in mode 2.  The target keeps its own buffers.
int superfx_replay_snapshot(SuperFx *source, uint8_t *ram, SuperFx *target);
int superfx_replay_snapshot_with_hooks(SuperFx *source, uint8_t *ram, SuperFx *target, const SuperFxHook *hooks,
                                       int count);

// Mode 2 only: snapshot the job at trigger PBR:R15 when it starts and re-run
// it when the live job stops.  0 outside mode 2 or on allocation failure.
int superfx_set_presentation_replay(SuperFx *sfx, uint8_t triggerPbr, uint16_t triggerR15,
                                    SuperFxSnapshotFn snapshot, SuperFxDoneFn done, void *user);

// Mode 1 only: re-render the job at trigger PBR:R15 with `extra` columns on
// each side (at most 288; 0 switches it off) and `height` rows (at most 192).
// The clipping-window words are little-endian words at the given cartridge
// RAM offsets.
void superfx_set_widescreen(SuperFx *sfx, int extra, uint8_t triggerPbr, uint16_t triggerR15,
                            uint16_t startWordOffset, uint16_t endWordOffset, int height);
// RAM words (at most 8) cleared in the replay's copy of the RAM.
void superfx_set_widescreen_replay_zero_words(SuperFx *sfx, const uint16_t *offsets, int count);
// After a successful render: the drawn frame becomes the latched one.
void superfx_latch_widescreen_frame(SuperFx *sfx);
// The latched frame (colour bytes), its coverage, width and height; each out
// pointer may be null.  0 when no frame is latched.
int superfx_get_widescreen_frame(SuperFx *sfx, const uint8_t **pixels, const uint8_t **coverage, int *width,
                                 int *height);
