// SPC700: the sound module's processor.  It runs one whole instruction per
// call and reports its length in APU cycles; the APU then lets those cycles
// elapse.  Every bus access carries the cycle inside the instruction at which
// it happens (`accessCycle`), so the APU can bring timers, S-DSP and ports to
// that exact cycle without stepping them during the instruction.
#pragma once

#include <cstdint>

#include "machine/saveload.h"

struct Apu;

// One bus access seen through the test bus below: reads and writes the
// instruction makes, in bus order, with their access cycles.
struct SpcBusAccess {
  uint16_t address;
  uint8_t value;
  uint8_t write;  // 0 read, 1 write
  uint8_t cycle;  // access cycle (0 = opcode fetch)
};
// A flat 64 KiB memory with no registers, for running the processor on its
// own (conformance tests, benchmarks); every access is logged.
struct SpcTestBus {
  uint8_t *memory;  // 65,536 bytes
  SpcBusAccess entry[16];
  uint32_t count;  // accesses seen; entries beyond 16 are counted, not kept
};

struct Spc {
  Apu *apu;
  // ---- snapshot block 1 (15 bytes) ----
  uint8_t a, x, y, sp;  // the stack lives at $0100-$01FF
  uint16_t pc;
  // PSW kept unpacked, each 0 or 1.
  uint8_t carry, zero, overflow, negative, interruptEnable, halfCarry, directPage, breakFlag;
  uint8_t halted;  // SLEEP or STOP; only a reset or a load clears it
  // ---- snapshot block 2 (7 bytes) ----
  uint8_t opcodeCycles;  // cycle count of the instruction in progress
  uint8_t accessIndex;   // bus accesses made so far by it
  uint8_t reserved;
  uint16_t opcodePc;
  uint8_t opcode;
  uint8_t accessCycle;  // cycle of the access in progress (0 = opcode fetch)
  // ---- dry run (spc_probePortCycle) ----
  uint8_t probing;
  int8_t probeReadCycle;  // latest CPU-port read cycle, -1 none
  uint8_t probeWrites;    // writes the instruction would have made
  uint8_t probePortWrite[4];  // ordinal among all writes of each $F4-$F7 write
  uint8_t probePortWriteCount;
  // When set, real (not dry-run) accesses go to this flat memory instead of
  // the APU's bus.  The caller resets `count`.
  SpcTestBus *testBus;
};

// A zeroed record bound to the APU; null on allocation failure.
Spc *spc_init(Apu *apu);
void spc_free(Spc *spc);
// Fetches the reset vector through the bus ($FFFE then $FFFF) and clears
// registers, flags and the bookkeeping.
void spc_reset(Spc *spc);
// Executes one instruction; returns its cycles (1-255).  A halted processor
// executes nothing and returns 1.
int spc_runOpcode(Spc *spc);
// Dry-runs the next instruction: the cycle at which it would touch a CPU
// port ($F4-$F7), or -1 when it touches none (or the processor is halted).
// The record is the same afterwards.
int spc_probePortCycle(Spc *spc);
// The latest access cycle the next instruction can have (its length with a
// taken branch, less one): spc_probePortCycle never answers more.  -1 while
// halted.
int spc_latestAccessCycle(const Spc *spc);
// Registers, flags and the instruction bookkeeping (15 + 7 bytes).
void spc_saveload(Spc *spc, SaveLoadInfo *sli);
