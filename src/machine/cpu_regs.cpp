// The machine's register file and the last-bus-cycle estimate.
#include "machine/cpu_regs.h"

#include <cstddef>
#include <new>

#include "cpu/cpu_bus.h"
#include "machine/saveload.h"
#include "machine/snes.h"

// Keeps a record of 65816 registers that can be reset, saved raw and converted to and from the
// packed status byte, and separately estimates how long an instruction's final bus cycle took. The
// two halves share no state: the estimate reads g_cpu and g_snes, not a Cpu. It fetches the
// instruction again through peek, derives the address of the last access from opcode and
// registers, and hands that to cpu_region_speed.
static_assert(offsetof(Cpu, pc) == 8 && offsetof(Cpu, k) == 12 && offsetof(Cpu, db) == 13 &&
                  offsetof(Cpu, c) == 14 && offsetof(Cpu, e) == 22,
              "snapshot layout of the register file");

// Returns null when allocation fails. The record starts all zero, so it is not in emulation mode
// until cpu_reset sets e.
Cpu *cpu_init() { return new (std::nothrow) Cpu{}; }
void cpu_free(Cpu *cpu) { delete cpu; }

void cpu_reset(Cpu *cpu) {
  uint8_t keep = cpu->unused;
  *cpu = Cpu{};
  cpu->sp = 0x0100;
  cpu->i = 1;
  cpu->xf = 1;
  cpu->mf = 1;
  cpu->e = 1;
  cpu->unused = keep;
}

// Raw on purpose: the snapshot holds the record as laid out above (the
// platforms we build for are little-endian).
void cpu_saveload(Cpu *cpu, SaveLoadInfo *sli) { sli->copy(sli, cpu, sizeof *cpu); }

uint8_t cpu_getFlags(const Cpu *c) {
  // Fields are shifted without masking, so each must be 0 or 1. After cpu_reset mf, xf and i are
  // set: $20 | $10 | $04 = $34.
  return static_cast<uint8_t>(c->n << 7 | c->v << 6 | c->mf << 5 | c->xf << 4 | c->d << 3 | c->i << 2 | c->z << 1 |
                              c->c);
}

void cpu_setFlags(Cpu *c, uint8_t p) {
  c->n = (p >> 7) & 1;
  c->v = (p >> 6) & 1;
  c->mf = (p >> 5) & 1;
  c->xf = (p >> 4) & 1;
  c->d = (p >> 3) & 1;
  c->i = (p >> 2) & 1;
  c->z = (p >> 1) & 1;
  c->c = p & 1;
  // Emulation mode overrides the bits just stored: with p = 0 and sp = $1FF5, sp becomes $01F5 and
  // mf and xf end up 1.
  if (c->e) {
    c->sp = static_cast<uint16_t>((c->sp & 0xFF) | 0x100);
    c->xf = c->mf = 1;
  }
  // The high bytes are lost for good: x = $1234 becomes $0034, and clearing xf later does not
  // bring them back.
  if (c->e || c->xf) {
    c->x &= 0xFF;
    c->y &= 0xFF;
  }
}

// ---------------------------------------------------------------------------
// Last-cycle estimate
// ---------------------------------------------------------------------------

// A byte the estimate may look at: I/O space counts as 0 and is never read.
static uint8_t peek(uint32_t address) {
  address &= 0xFFFFFF;
  uint32_t bank = address >> 16, off = address & 0xFFFF;
  // Bit 6 is clear in banks $00-$3F and $80-$BF, so $80:2100 gives 0 while $7E:2100 is WRAM and is
  // read.
  if (!(bank & 0x40) && off >= 0x2000 && off < 0x6000) return 0;
  return g_snes ? snes_read(g_snes, address) : 0;
}

static uint32_t bank0(uint32_t off) { return off & 0xFFFF; }
// Each byte wraps separately: a pointer at $FFFF takes its high byte from $0000, not from bank 1.
static uint32_t peek16_bank0(uint32_t off) { return peek(bank0(off)) | peek(bank0(off + 1)) << 8; }
static uint32_t peek24_bank0(uint32_t off) { return peek16_bank0(off) | peek(bank0(off + 2)) << 16; }

uint32_t snes_last_cycle_clocks(uint32_t insn, uint32_t next) {
  const CpuState &r = g_cpu;
  uint32_t pb = (insn >> 16) & 0xFF, pc = insn & 0xFFFF;
  auto opnd = [&](uint32_t i) { return peek(pb << 16 | ((pc + i) & 0xFFFF)); };
  uint8_t op = static_cast<uint8_t>(opnd(0));
  uint32_t o8 = opnd(1);
  uint32_t o16 = o8 | opnd(2) << 8;
  uint32_t o24 = o16 | opnd(3) << 16;
  uint32_t db = uint32_t(r.DB) << 16;
  uint32_t lo = op & 0x0F;
  bool b4 = (op & 0x10) != 0;
  uint32_t at;

  switch (op) {
    case 0x00: case 0x02:
      return 8;
    case 0x09: case 0x29: case 0x49: case 0x69: case 0x89: case 0xA9: case 0xC9: case 0xE9:
    case 0xA0: case 0xA2: case 0xC0: case 0xE0: case 0x42: case 0x4C: case 0x5C:
      return cpu_region_speed(pb << 16 | ((pc + 1) & 0xFFFF));
    case 0x10: case 0x30: case 0x50: case 0x70: case 0x90: case 0xB0: case 0xD0: case 0xF0:
      if (next != (pb << 16 | ((pc + 2) & 0xFFFF))) return 6;  // taken: the last cycle is internal
      return cpu_region_speed(pb << 16 | ((pc + 1) & 0xFFFF));
    case 0x08: case 0x0B: case 0x20: case 0x22: case 0x28: case 0x2B: case 0x40: case 0x48: case 0x4B: case 0x5A:
    case 0x62: case 0x68: case 0x6B: case 0x7A: case 0x8B: case 0xAB: case 0xD4: case 0xDA: case 0xF4: case 0xFA:
      return cpu_region_speed(r.S);
    // TRB has bit 4 set but no index, so it must be caught before the column rules below, which
    // would add X.
    case 0x14:
      return cpu_region_speed(bank0(r.D + o8));
    case 0x34: case 0x74: case 0x94: case 0xB4:
      return cpu_region_speed(bank0(r.D + o8 + r.X));
    case 0x96: case 0xB6:
      return cpu_region_speed(bank0(r.D + o8 + r.Y));
    case 0x1C: case 0x9C:
      return cpu_region_speed(db | o16);
    case 0x3C: case 0xBC:
      return cpu_region_speed(((db | o16) + r.X) & 0xFFFFFF);
    case 0xBE:
      return cpu_region_speed(((db | o16) + r.Y) & 0xFFFFFF);
    case 0x6C: case 0xDC:
      return cpu_region_speed(bank0(o16 + 1));
    // This pointer table lies in the program bank, not bank 0.
    case 0x7C: case 0xFC:
      return cpu_region_speed(pb << 16 | ((o16 + r.X + 1) & 0xFFFF));
    default:
      break;
  }
  if (!b4 && (lo == 4 || lo == 5 || lo == 6) && op != 0x44) {
    at = bank0(r.D + o8);
  } else if (b4 && (lo == 5 || lo == 6)) {
    at = bank0(r.D + o8 + r.X);
  } else if (!b4 && (lo == 0xC || lo == 0xD || lo == 0xE)) {
    at = db | o16;
  } else if (b4 && (lo == 0xD || lo == 0xE)) {
    // Absolute indexing carries into the bank: $7E:FFF0 with X = $20 gives $7F:0010. Direct-page
    // indexing wraps inside bank 0 instead.
    at = ((db | o16) + r.X) & 0xFFFFFF;
  } else if (b4 && lo == 9) {
    at = ((db | o16) + r.Y) & 0xFFFFFF;
  } else if (lo == 0xF) {
    at = b4 ? (o24 + r.X) & 0xFFFFFF : o24;
  } else if (lo == 1) {
    // Y is added after the pointer is fetched, X before it.
    at = b4 ? ((db | peek16_bank0(r.D + o8)) + r.Y) & 0xFFFFFF : db | peek16_bank0(r.D + o8 + r.X);
  } else if (lo == 2 && b4) {
    at = db | peek16_bank0(r.D + o8);
  } else if (lo == 7) {
    uint32_t p = peek24_bank0(r.D + o8);
    at = b4 ? (p + r.Y) & 0xFFFFFF : p;
  } else if (lo == 3) {
    at = b4 ? ((db | peek16_bank0(r.S + o8)) + r.Y) & 0xFFFFFF : bank0(r.S + o8);
  } else {
    return 6;  // implied, transfers, REP/SEP, block moves, RTS, BRA, BRL...
  }
  // The byte at this address is never peeked, only its location is used.
  return cpu_region_speed(at);
}
