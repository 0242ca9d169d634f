// 65816 interpreter: executes guest instructions one at a time on its own
// register record, reaching memory only through the owner's callbacks.
//
// The interpreter knows nothing of master clocks, slices or translated code.
// Each step returns the CPU cycles it took; internal cycles exist only in that
// count (no dummy bus accesses are ever made), so an owner can tell bus cycles
// (callback calls) from internal ones.  The main CPU's bridge and the SA-1
// each keep one record.
//
// Not re-entrant across threads: the operand override context, the BRK report
// count and the step counters are process-wide and unlocked.
#pragma once

#include <cstdint>

struct SaveLoadInfo;
struct Interp816;

// Byte read and write of a 24-bit address.  During a step the callbacks may
// raise the request lines (irqWanted, nmiWanted) but must not change, nor
// rely on, the record's other fields: the step keeps pc, the cycle count and
// the widths in locals until its end.
typedef uint8_t (*Interp816ReadFn)(void *user, uint32_t adr);
typedef void (*Interp816WriteFn)(void *user, uint32_t adr, uint8_t val);
// Optional 16-bit accesses, offered first; they return true when they served
// the access, false to fall back to two byte accesses.
typedef bool (*Interp816ReadWordFn)(void *user, uint32_t adrLow, uint32_t adrHigh, uint16_t *out);
typedef bool (*Interp816WriteWordFn)(void *user, uint32_t adrLow, uint32_t adrHigh, uint16_t val,
                                     bool highFirst);
// Called by PEA with its operand word before the push; the hook may change
// registers (see interp816_set_pea_hook).
typedef void (*Interp816PeaHookFn)(void *user, Interp816 *cpu, uint16_t operand);
// Operand override (installed by the mod runtime): given the 24-bit address of
// an immediate instruction's opcode byte, writes a replacement operand and
// returns true, or returns false to keep the ROM operand.
typedef bool (*Interp816OperandOverrideFn)(uint32_t opcodeAdr, uint16_t *value);

struct Interp816 {
  void *user;  // first argument of every callback and hook
  Interp816ReadFn read;
  Interp816WriteFn write;
  Interp816ReadWordFn readWordHook;    // or null
  Interp816WriteWordFn writeWordHook;  // or null
  uint16_t a, x, y, sp, pc, dp;        // pc is within the program bank k
  uint8_t k, db;
  // Flags, 0 or 1 each.  xf/mf 1 = 8-bit index/accumulator.  While xf is 1
  // the high bytes of x and y are 0; while e is 1, mf and xf are 1.
  uint8_t c, z, v, n, i, d, xf, mf, e;
  uint8_t irqWanted;  // IRQ line, asserted and released by the owner
  uint8_t nmiWanted;  // set by the owner, cleared when the NMI is taken
  uint8_t waiting;    // WAI until an interrupt request
  uint8_t stopped;    // STP until reset
  uint8_t brkReport;  // BRK prints its report line
  uint8_t cyclesUsed; // CPU cycles of the last step, stored at its end (a
                      // bus callback during a step sees the step before's)
  // Owner-installed PEA hook (not saved); null for none.
  Interp816PeaHookFn peaHook;
};

// A new zeroed record with the callbacks stored, no hooks and brkReport 1;
// null when memory runs out.  Call interp816_reset next.
Interp816 *interp816_init(void *user, Interp816ReadFn read, Interp816WriteFn write);
void interp816_free(Interp816 *cpu);
// Reset state: emulation mode, sp $0100, P $34, pc from the bytes at $00:FFFC
// and $00:FFFD (read through `read`, never the word hook).
void interp816_reset(Interp816 *cpu);
void interp816_set_brk_hook_enabled(Interp816 *cpu, bool on);
// Moves the 28-byte register block through the save stream (either direction).
void interp816_saveload(Interp816 *cpu, SaveLoadInfo *stream);
// Executes one step and returns its CPU cycles (1 for a stopped or waiting
// step, 8 for an interrupt entry).
int interp816_runOpcode(Interp816 *cpu);
void interp816_set_operand_override(Interp816OperandOverrideFn hook);
// P packed as N V M X D I Z C (bit 7 down); setFlags applies the width and
// emulation rules (mf = xf = 1 and sp in page 1 while e, index high bytes
// cleared while e or xf).
uint8_t interp816_getFlags(const Interp816 *cpu);
void interp816_setFlags(Interp816 *cpu, uint8_t p);

// Installs (or, with null, removes) the PEA hook of one instance.  A game's
// own patch of PEA (this game's main CPU clears Y on PEA $C2AE) lives there,
// so the generic opcode, which the SA-1 shares, stays the console's.
void interp816_set_pea_hook(Interp816 *cpu, Interp816PeaHookFn fn);

// 256 base cycle counts: 8-bit widths, direct-page low byte 0, no index page
// crossing, branch not taken, emulation-mode BRK/COP/RTI.
extern const int32_t cyclesPerOpcode[256];

// bank << 16 | address of the opcode of the instruction being executed; set
// after every opcode fetch and never cleared.
extern uint32_t g_interp816_cur_pc;
