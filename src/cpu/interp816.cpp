// 65816 interpreter.
//
// Map of this file:
//   1. process-wide state (operand override, BRK reports, current PC) and
//      the record as a step tail sees it (widths fixed, pc and cycles local)
//   2. bus paths: byte read (with the override check), 16-bit read and write
//      through the optional word hooks, opcode-stream fetches, stack
//   3. flags: packing, unpacking and the width/emulation rules
//   4. addressing modes: each yields the address of the low and high byte
//   5. operations on data, by width
//   6. interrupt entry, BRK, COP
//   7. one handler per opcode, their table and the step
//   8. lifecycle and the save block
//
// Timing: a step costs cyclesPerOpcode[op] plus what the addressing mode and
// width add.  There are no dummy bus accesses; internal cycles exist only in
// the step's cycle count, which a step tail keeps in a local and stores in
// cyclesUsed at its end.

#include "cpu/interp816.h"
#include "machine/saveload.h"

#include <array>
#include <bit>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "cpu/interp_counters.h"
#include "cpu/interp_counters_local.h"

// ---------------------------------------------------------------------------
// 1. Process-wide state

const int32_t cyclesPerOpcode[256] = {
    7, 6, 7, 4, 5, 3, 5, 6, 3, 2, 2, 4, 6, 4, 6, 5,  // 0
    2, 5, 5, 7, 5, 4, 6, 6, 2, 4, 2, 2, 6, 4, 7, 5,  // 1
    6, 6, 8, 4, 3, 3, 5, 6, 4, 2, 2, 5, 4, 4, 6, 5,  // 2
    2, 5, 5, 7, 4, 4, 6, 6, 2, 4, 2, 2, 4, 4, 7, 5,  // 3
    6, 6, 2, 4, 7, 3, 5, 6, 3, 2, 2, 3, 3, 4, 6, 5,  // 4
    2, 5, 5, 7, 7, 4, 6, 6, 2, 4, 3, 2, 4, 4, 7, 5,  // 5
    6, 6, 6, 4, 3, 3, 5, 6, 4, 2, 2, 6, 5, 4, 6, 5,  // 6
    2, 5, 5, 7, 4, 4, 6, 6, 2, 4, 4, 2, 6, 4, 7, 5,  // 7
    3, 6, 4, 4, 3, 3, 3, 6, 2, 2, 2, 3, 4, 4, 4, 5,  // 8
    2, 6, 5, 7, 4, 4, 4, 6, 2, 5, 2, 2, 4, 5, 5, 5,  // 9
    2, 6, 2, 4, 3, 3, 3, 6, 2, 2, 2, 4, 4, 4, 4, 5,  // A
    2, 5, 5, 7, 4, 4, 4, 6, 2, 4, 2, 2, 4, 4, 4, 5,  // B
    2, 6, 3, 4, 3, 3, 5, 6, 2, 2, 2, 3, 4, 4, 6, 5,  // C
    2, 5, 5, 7, 6, 4, 6, 6, 2, 4, 3, 3, 6, 4, 7, 5,  // D
    2, 6, 3, 4, 3, 3, 5, 6, 2, 2, 2, 3, 4, 4, 6, 5,  // E
    2, 5, 5, 7, 5, 4, 6, 6, 2, 4, 4, 2, 8, 4, 7, 5,  // F
};

uint32_t g_interp816_cur_pc;

namespace {

// Operand override context: live for at most one instruction.  Only an
// immediate operand's reads look at it, and while a hook is installed adrImm
// sets or clears it for that instruction first (installing or removing the
// hook clears it), so what an earlier instruction left here is never seen.
struct ImmOverride {
  Interp816 *target;  // null when no override is live
  uint32_t lowAddress;
  uint32_t highAddress;  // all ones for an 8-bit operand
  uint16_t value;
};

ImmOverride s_imm;
Interp816OperandOverrideFn s_operand_override;
int s_brk_reports;

constexpr int kBrkReportMax = 8;
constexpr uint32_t kNoAddress = 0xFFFFFFFFu;

using Cpu = Interp816;

// Each opcode's handler is straight-line code: the helpers below are forced
// inline so each handler compiles to its own access sequence.
#if defined(__GNUC__)
#define STEP_INLINE inline __attribute__((always_inline))
#define STEP_NOINLINE __attribute__((noinline))
#else
#define STEP_INLINE inline
#define STEP_NOINLINE
#endif

// A record as one opcode's step tail sees it, its widths fixed: no callback
// changes mf or xf, and the instructions that do (REP, SEP, PLP, RTI, XCE)
// test no width after the change, so every tail is compiled once per pair of
// widths and the step picks the copy.  Each width test in the helpers below
// (mOf, xOf) then costs nothing, and a tail is one straight run of accesses;
// the step's own paths (interrupt entry) pass the record itself.
//
// The tail also counts the step's cycles in a local of its own (cyc), stored
// into cyclesUsed once at its end: no callback reads the count mid-step, and
// most tails' counts are then constants.
template <uint8_t kM, uint8_t kX>
struct Fixed {
  Cpu *r;
  uint8_t &cycles;
  uint32_t bank;  // k << 16: no operand byte is fetched after a change of k
  Cpu *operator->() const { return r; }
};

STEP_INLINE Cpu *rec(Cpu *c) { return c; }
template <uint8_t kM, uint8_t kX>
STEP_INLINE Cpu *rec(Fixed<kM, kX> c) { return c.r; }
STEP_INLINE uint8_t &cyc(Cpu *c) { return c->cyclesUsed; }
template <uint8_t kM, uint8_t kX>
STEP_INLINE uint8_t &cyc(Fixed<kM, kX> c) { return c.cycles; }
STEP_INLINE uint32_t bankOf(const Cpu *c) { return static_cast<uint32_t>(c->k) << 16; }
template <uint8_t kM, uint8_t kX>
STEP_INLINE uint32_t bankOf(Fixed<kM, kX> c) { return c.bank; }
STEP_INLINE uint8_t mOf(const Cpu *c) { return c->mf; }
template <uint8_t kM, uint8_t kX>
STEP_INLINE uint8_t mOf(Fixed<kM, kX>) { return kM; }
STEP_INLINE uint8_t xOf(const Cpu *c) { return c->xf; }
template <uint8_t kM, uint8_t kX>
STEP_INLINE uint8_t xOf(Fixed<kM, kX>) { return kX; }

// ---------------------------------------------------------------------------
// 2. Bus paths

STEP_INLINE uint8_t rd(auto c, uint32_t adr) { return c->read(c->user, adr); }

// Reads of an immediate operand (kImm) are the only ones that can meet a live
// operand override: it is set by adrImm and lives for that one instruction,
// whose only data read is of the operand itself.  Every other read skips the
// test.
template <bool kImm>
STEP_INLINE uint8_t rdOperand(auto c, uint32_t adr) {
  if (kImm && s_imm.target == rec(c)) [[unlikely]] {
    if (adr == s_imm.lowAddress) return static_cast<uint8_t>(s_imm.value);
    if (adr == s_imm.highAddress) return static_cast<uint8_t>(s_imm.value >> 8);
  }
  return c->read(c->user, adr);
}

STEP_INLINE void wr(auto c, uint32_t adr, uint8_t v) { c->write(c->user, adr, v); }

// A word read of an immediate operand while an override for this record is
// live.
STEP_NOINLINE uint16_t overriddenWord(Cpu *c, uint32_t lo, uint32_t hi) {
  if (lo == s_imm.lowAddress && hi == s_imm.highAddress) return s_imm.value;
  if (c->readWordHook) {
    uint16_t v;
    if (c->readWordHook(c->user, lo, hi, &v)) return v;
  }
  uint8_t l = rdOperand<true>(c, lo);
  uint8_t h = rdOperand<true>(c, hi);
  return static_cast<uint16_t>(l | h << 8);
}

// Only this record's own adrImm makes an override live for it, so one that is
// not live when the read starts cannot become so during its callbacks.
template <bool kImm = false>
STEP_INLINE uint16_t interp816_readWord(auto c, uint32_t lo, uint32_t hi) {
  if (kImm && s_imm.target == rec(c)) [[unlikely]]
    return overriddenWord(rec(c), lo, hi);
  if (c->readWordHook) {
    uint16_t v;
    if (c->readWordHook(c->user, lo, hi, &v)) return v;
  }
  uint8_t l = rd(c, lo);
  uint8_t h = rd(c, hi);
  return static_cast<uint16_t>(l | h << 8);
}

STEP_INLINE void interp816_writeWord(auto c, uint32_t lo, uint32_t hi, uint16_t v, bool highFirst) {
  if (c->writeWordHook && c->writeWordHook(c->user, lo, hi, v, highFirst)) return;
  if (highFirst) {
    wr(c, hi, static_cast<uint8_t>(v >> 8));
    wr(c, lo, static_cast<uint8_t>(v));
  } else {
    wr(c, lo, static_cast<uint8_t>(v));
    wr(c, hi, static_cast<uint8_t>(v >> 8));
  }
}

STEP_INLINE uint32_t pc24(const Cpu *c) { return static_cast<uint32_t>(c->k) << 16 | c->pc; }

// Operand bytes at k:pc, one byte access each, never through the word hook.
STEP_INLINE uint8_t fetch8(auto c, uint16_t &pc) {
  uint8_t b = rd(c, bankOf(c) | pc);
  pc++;
  return b;
}

STEP_INLINE uint16_t interp816_readOpcodeWord(auto c, uint16_t &pc) {
  uint8_t l = fetch8(c, pc);
  uint8_t h = fetch8(c, pc);
  return static_cast<uint16_t>(l | h << 8);
}

// The stack lives in bank 0; in emulation mode every step of sp stays in page 1.
STEP_INLINE void push8(auto c, uint8_t v) {
  wr(c, c->sp, v);
  c->sp--;
  if (c->e) c->sp = 0x100 | (c->sp & 0xFF);
}

STEP_INLINE uint8_t pull8(auto c) {
  c->sp++;
  if (c->e) c->sp = 0x100 | (c->sp & 0xFF);
  return rd(c, c->sp);
}

STEP_INLINE void push16(auto c, uint16_t v) {
  push8(c, static_cast<uint8_t>(v >> 8));
  push8(c, static_cast<uint8_t>(v));
}

STEP_INLINE uint16_t pull16(auto c) {
  uint8_t l = pull8(c);
  uint8_t h = pull8(c);
  return static_cast<uint16_t>(l | h << 8);
}

// ---------------------------------------------------------------------------
// 3. Flags

STEP_INLINE uint8_t packP(auto c) {
  return static_cast<uint8_t>(c->n << 7 | c->v << 6 | c->mf << 5 | c->xf << 4 | c->d << 3 | c->i << 2 |
                              c->z << 1 | c->c);
}

// The width and emulation rules that every change of P or E applies.
STEP_INLINE void applyModeRules(auto c) {
  if (c->e) {
    c->mf = 1;
    c->xf = 1;
    c->sp = 0x100 | (c->sp & 0xFF);
  }
  if (c->xf) {
    c->x &= 0xFF;
    c->y &= 0xFF;
  }
}

STEP_INLINE void unpackP(auto c, uint8_t p) {
  c->c = p & 1;
  c->z = (p >> 1) & 1;
  c->i = (p >> 2) & 1;
  c->d = (p >> 3) & 1;
  c->xf = (p >> 4) & 1;
  c->mf = (p >> 5) & 1;
  c->v = (p >> 6) & 1;
  c->n = p >> 7;
  applyModeRules(c);
}

STEP_INLINE void nz8(auto c, uint32_t v) {
  c->z = (v & 0xFF) == 0;
  c->n = (v >> 7) & 1;
}

STEP_INLINE void nz16(auto c, uint32_t v) {
  c->z = (v & 0xFFFF) == 0;
  c->n = (v >> 15) & 1;
}

// ---------------------------------------------------------------------------
// 4. Addressing modes.  `lo` is the address of the low byte, `hi` of the high.

struct Ad {
  uint32_t lo, hi;
};

STEP_INLINE Ad bank0(uint32_t lo) { return {lo & 0xFFFF, (lo + 1) & 0xFFFF}; }
STEP_INLINE Ad lin24(uint32_t lo) { return {lo & 0xFFFFFF, (lo + 1) & 0xFFFFFF}; }

STEP_INLINE void dpPenalty(auto c) {
  if (c->dp & 0xFF) cyc(c)++;
}

// Index page crossing (or a 16-bit index) costs a cycle on reads only.
STEP_INLINE void indexPenalty(auto c, uint32_t base, uint32_t eff, bool isRead) {
  if (isRead && (!xOf(c) || ((base ^ eff) & 0xFFFF00))) cyc(c)++;
}

STEP_INLINE Ad adrDp(auto c, uint16_t &pc) {
  uint8_t op = fetch8(c, pc);
  dpPenalty(c);
  return bank0(c->dp + op);
}

STEP_INLINE Ad interp816_adrDpx(auto c, uint16_t &pc) {
  uint8_t op = fetch8(c, pc);
  dpPenalty(c);
  return bank0(c->dp + op + c->x);
}

STEP_INLINE Ad interp816_adrDpy(auto c, uint16_t &pc) {
  uint8_t op = fetch8(c, pc);
  dpPenalty(c);
  return bank0(c->dp + op + c->y);
}

STEP_INLINE uint16_t ptrAt(auto c, uint32_t adr) { return interp816_readWord(c, adr & 0xFFFF, (adr + 1) & 0xFFFF); }

STEP_INLINE Ad interp816_adrIdp(auto c, uint16_t &pc) {
  uint8_t op = fetch8(c, pc);
  dpPenalty(c);
  return lin24(static_cast<uint32_t>(c->db) << 16 | ptrAt(c, c->dp + op));
}

STEP_INLINE Ad interp816_adrIdx(auto c, uint16_t &pc) {
  uint8_t op = fetch8(c, pc);
  dpPenalty(c);
  return lin24(static_cast<uint32_t>(c->db) << 16 | ptrAt(c, c->dp + op + c->x));
}

STEP_INLINE Ad interp816_adrIdy(auto c, uint16_t &pc, bool isRead) {
  uint8_t op = fetch8(c, pc);
  dpPenalty(c);
  uint32_t base = static_cast<uint32_t>(c->db) << 16 | ptrAt(c, c->dp + op);
  uint32_t eff = (base + c->y) & 0xFFFFFF;
  indexPenalty(c, base, eff, isRead);
  return lin24(eff);
}

STEP_INLINE uint32_t longPtrAt(auto c, uint32_t adr) {
  uint16_t w = ptrAt(c, adr);
  uint8_t bank = rd(c, (adr + 2) & 0xFFFF);
  return static_cast<uint32_t>(bank) << 16 | w;
}

STEP_INLINE Ad interp816_adrIdl(auto c, uint16_t &pc) {
  uint8_t op = fetch8(c, pc);
  dpPenalty(c);
  return lin24(longPtrAt(c, c->dp + op));
}

STEP_INLINE Ad interp816_adrIly(auto c, uint16_t &pc) {
  uint8_t op = fetch8(c, pc);
  dpPenalty(c);
  return lin24(longPtrAt(c, c->dp + op) + c->y);
}

STEP_INLINE Ad adrSr(auto c, uint16_t &pc) {
  uint8_t op = fetch8(c, pc);
  return bank0(c->sp + op);
}

STEP_INLINE Ad interp816_adrIsy(auto c, uint16_t &pc) {
  uint8_t op = fetch8(c, pc);
  uint32_t base = static_cast<uint32_t>(c->db) << 16 | ptrAt(c, c->sp + op);
  return lin24(base + c->y);
}

// Jump pointer of JMP/JSR (abs,X): a word at operand + X in bank k.
STEP_INLINE uint16_t interp816_adrIax(auto c, uint16_t &pc) {
  uint16_t w = static_cast<uint16_t>(interp816_readOpcodeWord(c, pc) + c->x);
  uint32_t kb = static_cast<uint32_t>(c->k) << 16;
  return interp816_readWord(c, kb | w, kb | static_cast<uint16_t>(w + 1));
}

STEP_INLINE Ad adrAbs(auto c, uint16_t &pc) {
  uint16_t w = interp816_readOpcodeWord(c, pc);
  return lin24(static_cast<uint32_t>(c->db) << 16 | w);
}

STEP_INLINE Ad interp816_adrAbx(auto c, uint16_t &pc, bool isRead) {
  uint32_t base = static_cast<uint32_t>(c->db) << 16 | interp816_readOpcodeWord(c, pc);
  uint32_t eff = (base + c->x) & 0xFFFFFF;
  indexPenalty(c, base, eff, isRead);
  return lin24(eff);
}

STEP_INLINE Ad interp816_adrAby(auto c, uint16_t &pc, bool isRead) {
  uint32_t base = static_cast<uint32_t>(c->db) << 16 | interp816_readOpcodeWord(c, pc);
  uint32_t eff = (base + c->y) & 0xFFFFFF;
  indexPenalty(c, base, eff, isRead);
  return lin24(eff);
}

STEP_INLINE uint32_t fetch24(auto c, uint16_t &pc) {
  uint16_t w = interp816_readOpcodeWord(c, pc);
  uint8_t b = fetch8(c, pc);
  return static_cast<uint32_t>(b) << 16 | w;
}

STEP_INLINE Ad interp816_adrAbl(auto c, uint16_t &pc) { return lin24(fetch24(c, pc)); }
STEP_INLINE Ad interp816_adrAlx(auto c, uint16_t &pc) { return lin24(fetch24(c, pc) + c->x); }

// Immediate operand of `wide` bytes at k:pc.  The operand override hook may
// replace it for this one instruction (the reads below then yield the
// replacement through the normal paths).
STEP_INLINE Ad adrImm(auto c, uint16_t &pc, bool wide) {
  uint32_t lo = bankOf(c) | pc;
  uint32_t hi = bankOf(c) | ((pc + 1) & 0xFFFF);
  pc = static_cast<uint16_t>(pc + (wide ? 2 : 1));
  if (s_operand_override) [[unlikely]] {
    uint16_t value = 0;
    s_imm.target = nullptr;
    if (s_operand_override(g_interp816_cur_pc, &value)) {
      s_imm.target = rec(c);
      s_imm.lowAddress = lo;
      s_imm.highAddress = (wide && hi != 0) ? hi : kNoAddress;
      s_imm.value = value;
    }
  }
  return {lo, hi};
}

// ---------------------------------------------------------------------------
// 5. Operations on data.  Width 1 makes one byte access at `lo` and keeps the
// register's high byte; width 0 works on a word and adds cycles.

template <bool kImm = false>
STEP_INLINE uint16_t readM(auto c, Ad ad) {
  if (mOf(c)) return rdOperand<kImm>(c, ad.lo);
  cyc(c)++;
  return interp816_readWord<kImm>(c, ad.lo, ad.hi);
}

template <bool kImm = false>
STEP_INLINE uint16_t readX(auto c, Ad ad) {
  if (xOf(c)) return rdOperand<kImm>(c, ad.lo);
  cyc(c)++;
  return interp816_readWord<kImm>(c, ad.lo, ad.hi);
}

STEP_INLINE void storeM(auto c, Ad ad, uint16_t v) {
  if (mOf(c)) {
    wr(c, ad.lo, static_cast<uint8_t>(v));
  } else {
    cyc(c)++;
    interp816_writeWord(c, ad.lo, ad.hi, v, false);
  }
}

STEP_INLINE void storeX(auto c, Ad ad, uint16_t v) {
  if (xOf(c)) {
    wr(c, ad.lo, static_cast<uint8_t>(v));
  } else {
    cyc(c)++;
    interp816_writeWord(c, ad.lo, ad.hi, v, false);
  }
}

STEP_INLINE void setA(auto c, uint16_t v) {
  if (mOf(c)) {
    c->a = (c->a & 0xFF00) | (v & 0xFF);
    nz8(c, v);
  } else {
    c->a = v;
    nz16(c, v);
  }
}

STEP_INLINE void setXY(auto c, uint16_t &reg, uint16_t v) {
  if (xOf(c)) {
    reg = v & 0xFF;
    nz8(c, v);
  } else {
    reg = v;
    nz16(c, v);
  }
}

template <bool kImm = false>
STEP_INLINE void interp816_lda(auto c, Ad ad) { setA(c, readM<kImm>(c, ad)); }
template <bool kImm = false>
STEP_INLINE void interp816_ldx(auto c, Ad ad) { setXY(c, c->x, readX<kImm>(c, ad)); }
template <bool kImm = false>
STEP_INLINE void interp816_ldy(auto c, Ad ad) { setXY(c, c->y, readX<kImm>(c, ad)); }
template <bool kImm = false>
STEP_INLINE void interp816_ora(auto c, Ad ad) { setA(c, c->a | readM<kImm>(c, ad)); }
template <bool kImm = false>
STEP_INLINE void interp816_and(auto c, Ad ad) { setA(c, c->a & readM<kImm>(c, ad)); }
template <bool kImm = false>
STEP_INLINE void interp816_eor(auto c, Ad ad) { setA(c, c->a ^ readM<kImm>(c, ad)); }
STEP_INLINE void interp816_sta(auto c, Ad ad) { storeM(c, ad, c->a); }
STEP_INLINE void interp816_stz(auto c, Ad ad) { storeM(c, ad, 0); }
STEP_INLINE void interp816_stx(auto c, Ad ad) { storeX(c, ad, c->x); }
STEP_INLINE void interp816_sty(auto c, Ad ad) { storeX(c, ad, c->y); }

STEP_INLINE void interp816_bit(auto c, Ad ad) {
  uint16_t v = readM(c, ad);
  if (mOf(c)) {
    c->z = ((c->a & v & 0xFF) == 0);
    c->n = (v >> 7) & 1;
    c->v = (v >> 6) & 1;
  } else {
    c->z = ((c->a & v) == 0);
    c->n = (v >> 15) & 1;
    c->v = (v >> 14) & 1;
  }
}

// BIT immediate sets only Z.
template <bool kImm = true>
STEP_INLINE void opBitImm(auto c, Ad ad) {
  uint16_t v = readM<kImm>(c, ad);
  c->z = mOf(c) ? ((c->a & v & 0xFF) == 0) : ((c->a & v) == 0);
}

STEP_INLINE void compare(auto c, uint16_t reg, uint16_t v, bool narrow) {
  if (narrow) {
    uint32_t r = (reg & 0xFF) - (v & 0xFF);
    c->c = (reg & 0xFF) >= (v & 0xFF);
    nz8(c, r);
  } else {
    uint32_t r = static_cast<uint32_t>(reg) - v;
    c->c = reg >= v;
    nz16(c, r);
  }
}

template <bool kImm = false>
STEP_INLINE void interp816_cmp(auto c, Ad ad) { compare(c, c->a, readM<kImm>(c, ad), mOf(c)); }
template <bool kImm = false>
STEP_INLINE void interp816_cpx(auto c, Ad ad) { compare(c, c->x, readX<kImm>(c, ad), xOf(c)); }
template <bool kImm = false>
STEP_INLINE void interp816_cpy(auto c, Ad ad) { compare(c, c->y, readX<kImm>(c, ad), xOf(c)); }

// ADC/SBC share one adder: SBC adds the complemented operand.  Decimal mode
// corrects the binary sum nibble by nibble.
STEP_INLINE void addBinaryOrDecimal(auto c, uint16_t value, bool subtract) {
  if (mOf(c)) {
    int a = c->a & 0xFF;
    int v = (subtract ? ~value : value) & 0xFF;
    int r;
    if (!c->d) [[likely]] {
      r = a + v + c->c;
    } else if (!subtract) {
      r = (a & 0x0F) + (v & 0x0F) + c->c;
      if (r > 0x09) r = ((r + 0x06) & 0x0F) | 0x10;
      r += (a & 0xF0) + (v & 0xF0);
    } else {
      r = (a & 0x0F) + (v & 0x0F) + c->c;
      if (r <= 0x0F) r = (r - 0x06) & (r <= 0x05 ? 0x0F : 0x1F);
      r += (a & 0xF0) + (v & 0xF0);
    }
    c->v = ((~(a ^ v) & (a ^ r)) >> 7) & 1;
    if (c->d) [[unlikely]] {
      if (!subtract && r > 0x9F) r += 0x60;
      if (subtract && r < 0x100) r -= 0x60;
    }
    c->c = r > 0xFF;
    c->a = static_cast<uint16_t>((c->a & 0xFF00) | (r & 0xFF));
    nz8(c, static_cast<uint32_t>(r));
  } else {
    int a = c->a;
    int v = (subtract ? ~value : value) & 0xFFFF;
    int r;
    if (!c->d) [[likely]] {
      r = a + v + c->c;
    } else if (!subtract) {
      r = (a & 0x000F) + (v & 0x000F) + c->c;
      if (r > 0x0009) r = ((r + 0x0006) & 0x000F) | 0x0010;
      r += (a & 0x00F0) + (v & 0x00F0);
      if (r > 0x009F) r = ((r + 0x0060) & 0x00FF) | 0x0100;
      r += (a & 0x0F00) + (v & 0x0F00);
      if (r > 0x09FF) r = ((r + 0x0600) & 0x0FFF) | 0x1000;
      r += (a & 0xF000) + (v & 0xF000);
    } else {
      r = (a & 0x000F) + (v & 0x000F) + c->c;
      if (r <= 0x000F) r = (r - 0x0006) & (r <= 0x0005 ? 0x000F : 0x001F);
      r += (a & 0x00F0) + (v & 0x00F0);
      if (r <= 0x00FF) r = (r - 0x0060) & (r <= 0x005F ? 0x00FF : 0x01FF);
      r += (a & 0x0F00) + (v & 0x0F00);
      if (r <= 0x0FFF) r = (r - 0x0600) & (r <= 0x05FF ? 0x0FFF : 0x1FFF);
      r += (a & 0xF000) + (v & 0xF000);
    }
    c->v = ((~(a ^ v) & (a ^ r)) >> 15) & 1;
    if (c->d) [[unlikely]] {
      if (!subtract && r > 0x9FFF) r += 0x6000;
      if (subtract && r < 0x10000) r -= 0x6000;
    }
    c->c = r > 0xFFFF;
    c->a = static_cast<uint16_t>(r);
    nz16(c, static_cast<uint32_t>(r));
  }
}

template <bool kImm = false>
STEP_INLINE void interp816_adc(auto c, Ad ad) { addBinaryOrDecimal(c, readM<kImm>(c, ad), false); }
template <bool kImm = false>
STEP_INLINE void interp816_sbc(auto c, Ad ad) { addBinaryOrDecimal(c, readM<kImm>(c, ad), true); }

// Shifts and rotates on a value of the accumulator's width.
struct shAsl {
  STEP_INLINE static uint16_t run(auto c, uint16_t v) {
    if (mOf(c)) {
      c->c = (v >> 7) & 1;
      v = static_cast<uint16_t>((v << 1) & 0xFF);
      nz8(c, v);
    } else {
      c->c = v >> 15;
      v = static_cast<uint16_t>(v << 1);
      nz16(c, v);
    }
    return v;
  }
};

struct shLsr {
  STEP_INLINE static uint16_t run(auto c, uint16_t v) {
    c->c = v & 1;
    v = static_cast<uint16_t>((mOf(c) ? (v & 0xFF) : v) >> 1);
    if (mOf(c)) nz8(c, v); else nz16(c, v);
    return v;
  }
};

struct shRol {
  STEP_INLINE static uint16_t run(auto c, uint16_t v) {
    uint16_t carryIn = c->c;
    if (mOf(c)) {
      c->c = (v >> 7) & 1;
      v = static_cast<uint16_t>(((v << 1) | carryIn) & 0xFF);
      nz8(c, v);
    } else {
      c->c = v >> 15;
      v = static_cast<uint16_t>((v << 1) | carryIn);
      nz16(c, v);
    }
    return v;
  }
};

struct shRor {
  STEP_INLINE static uint16_t run(auto c, uint16_t v) {
    uint16_t carryIn = c->c;
    if (mOf(c)) {
      v &= 0xFF;
      c->c = v & 1;
      v = static_cast<uint16_t>((v >> 1) | carryIn << 7);
      nz8(c, v);
    } else {
      c->c = v & 1;
      v = static_cast<uint16_t>((v >> 1) | carryIn << 15);
      nz16(c, v);
    }
    return v;
  }
};

struct shInc {
  STEP_INLINE static uint16_t run(auto c, uint16_t v) {
    v = static_cast<uint16_t>(v + 1);
    if (mOf(c)) nz8(c, v); else nz16(c, v);
    return v;
  }
};

struct shDec {
  STEP_INLINE static uint16_t run(auto c, uint16_t v) {
    v = static_cast<uint16_t>(v - 1);
    if (mOf(c)) nz8(c, v); else nz16(c, v);
    return v;
  }
};

// Read-modify-write on memory: at 16 bits a word read, then a high-first write.
template <class F>
STEP_INLINE void rmw(auto c, Ad ad) {
  if (mOf(c)) {
    uint8_t v = rd(c, ad.lo);
    wr(c, ad.lo, static_cast<uint8_t>(F::run(c, v)));
  } else {
    cyc(c) += 2;
    uint16_t v = interp816_readWord(c, ad.lo, ad.hi);
    interp816_writeWord(c, ad.lo, ad.hi, F::run(c, v), true);
  }
}

// On the accumulator: no bus access, width by mf, the high byte kept at 8 bits.
template <class F>
STEP_INLINE void onA(auto c) {
  if (mOf(c)) c->a = static_cast<uint16_t>((c->a & 0xFF00) | (F::run(c, c->a & 0xFF) & 0xFF));
  else c->a = F::run(c, c->a);
}

STEP_INLINE void interp816_asl(auto c, Ad ad) { rmw<shAsl>(c, ad); }
STEP_INLINE void interp816_lsr(auto c, Ad ad) { rmw<shLsr>(c, ad); }
STEP_INLINE void interp816_rol(auto c, Ad ad) { rmw<shRol>(c, ad); }
STEP_INLINE void interp816_ror(auto c, Ad ad) { rmw<shRor>(c, ad); }
STEP_INLINE void interp816_inc(auto c, Ad ad) { rmw<shInc>(c, ad); }
STEP_INLINE void interp816_dec(auto c, Ad ad) { rmw<shDec>(c, ad); }

STEP_INLINE void tsbTrb(auto c, Ad ad, bool set) {
  if (mOf(c)) {
    uint8_t v = rd(c, ad.lo);
    c->z = (c->a & v & 0xFF) == 0;
    v = static_cast<uint8_t>(set ? (v | c->a) : (v & ~c->a));
    wr(c, ad.lo, v);
  } else {
    cyc(c) += 2;
    uint16_t v = interp816_readWord(c, ad.lo, ad.hi);
    c->z = (c->a & v) == 0;
    v = static_cast<uint16_t>(set ? (v | c->a) : (v & ~c->a));
    interp816_writeWord(c, ad.lo, ad.hi, v, true);
  }
}

STEP_INLINE void interp816_tsb(auto c, Ad ad) { tsbTrb(c, ad, true); }
STEP_INLINE void interp816_trb(auto c, Ad ad) { tsbTrb(c, ad, false); }

STEP_INLINE void incXY(auto c, uint16_t &reg, int delta) { setXY(c, reg, static_cast<uint16_t>(reg + delta)); }

STEP_INLINE void branch(auto c, uint16_t &pc, bool taken) {
  int8_t off = static_cast<int8_t>(fetch8(c, pc));
  if (taken) {
    pc = static_cast<uint16_t>(pc + off);
    cyc(c)++;
  }
}

// ---------------------------------------------------------------------------
// 6. Interrupt entry, BRK, COP.  NMI, IRQ and COP take the native sequence
// whatever e is: k is pushed and the native vectors are used.

STEP_INLINE void interruptEntry(auto c, uint16_t &pc, uint32_t vector) {
  push8(c, c->k);
  push16(c, pc);
  push8(c, packP(c));
  cyc(c)++;
  c->i = 1;
  c->d = 0;
  c->k = 0;
  pc = interp816_readWord(c, vector, vector + 1);
}

STEP_NOINLINE void opBrk(auto c, uint16_t &pc) {
  if (c->brkReport && s_brk_reports < kBrkReportMax) {
    s_brk_reports++;
    fprintf(stderr,
            "[brk] architectural BRK at $%02X:%04X (m=%d x=%d e=%d sp=$%04X) -- vectoring; a guest that "
            "reaches BRK is off the rails\n",
            c->k, static_cast<uint16_t>(pc - 1), c->mf, c->xf, c->e, c->sp);
  }
  fetch8(c, pc);  // signature byte
  uint32_t vector;
  if (!c->e) {
    push8(c, c->k);
    push16(c, pc);
    push8(c, packP(c));
    cyc(c)++;
    vector = 0xFFE6;
  } else {
    push16(c, pc);
    push8(c, packP(c) | 0x10);
    vector = 0xFFFE;
  }
  c->i = 1;
  c->d = 0;
  c->k = 0;
  pc = interp816_readWord(c, vector, vector + 1);
}

// ---------------------------------------------------------------------------
// 7. Opcode handlers and the step

// Block move: one byte per execution; the instruction repeats itself by
// moving pc back over its three bytes until a has run out.
STEP_INLINE void blockMove(auto c, uint16_t &pc, int step) {
  uint8_t dst = fetch8(c, pc);
  uint8_t src = fetch8(c, pc);
  c->db = dst;
  uint8_t v = rd(c, static_cast<uint32_t>(src) << 16 | c->x);
  wr(c, static_cast<uint32_t>(dst) << 16 | c->y, v);
  bool more = c->a != 0;
  c->a--;
  c->x = static_cast<uint16_t>(c->x + step);
  c->y = static_cast<uint16_t>(c->y + step);
  if (xOf(c)) {
    c->x &= 0xFF;
    c->y &= 0xFF;
  }
  if (more) pc = static_cast<uint16_t>(pc - 3);
}

STEP_INLINE void pushM(auto c, uint16_t v) {
  if (mOf(c)) {
    push8(c, static_cast<uint8_t>(v));
  } else {
    cyc(c)++;
    push16(c, v);
  }
}

STEP_INLINE void pushX(auto c, uint16_t v) {
  if (xOf(c)) {
    push8(c, static_cast<uint8_t>(v));
  } else {
    cyc(c)++;
    push16(c, v);
  }
}

STEP_INLINE uint16_t pullX(auto c) {
  if (xOf(c)) return pull8(c);
  cyc(c)++;
  return pull16(c);
}

// One handler per opcode.  Each is inlined into its own out-of-line step
// tails (opStep below, one per pair of widths), which save only the
// registers their access sequences need; the step dispatches through their
// table.  A handler reads and moves pc through its `pc` argument, the step's
// local copy.
template <int kOp>
struct Op {
  template <class C>
  static void run(C c, uint16_t &pc);
};

#define OP_HANDLER(op)        \
  template <>                 \
  template <class C>          \
  STEP_INLINE void Op<(op)>::run([[maybe_unused]] C c, [[maybe_unused]] uint16_t & pc)

// The eight ALU families share one layout of addressing modes around their
// base opcode.  STA passes isRead false (no index page-crossing cycle).
#define ALU_GROUP(base, OP, IMMOP, isRead)                          \
  OP_HANDLER((base) + 0x01) { OP(c, interp816_adrIdx(c, pc)); }         \
  OP_HANDLER((base) + 0x03) { OP(c, adrSr(c, pc)); }                    \
  OP_HANDLER((base) + 0x05) { OP(c, adrDp(c, pc)); }                    \
  OP_HANDLER((base) + 0x07) { OP(c, interp816_adrIdl(c, pc)); }         \
  OP_HANDLER((base) + 0x0D) { OP(c, adrAbs(c, pc)); }                   \
  OP_HANDLER((base) + 0x0F) { OP(c, interp816_adrAbl(c, pc)); }         \
  OP_HANDLER((base) + 0x11) { OP(c, interp816_adrIdy(c, pc, isRead)); } \
  OP_HANDLER((base) + 0x12) { OP(c, interp816_adrIdp(c, pc)); }         \
  OP_HANDLER((base) + 0x13) { OP(c, interp816_adrIsy(c, pc)); }         \
  OP_HANDLER((base) + 0x15) { OP(c, interp816_adrDpx(c, pc)); }         \
  OP_HANDLER((base) + 0x17) { OP(c, interp816_adrIly(c, pc)); }         \
  OP_HANDLER((base) + 0x19) { OP(c, interp816_adrAby(c, pc, isRead)); } \
  OP_HANDLER((base) + 0x1D) { OP(c, interp816_adrAbx(c, pc, isRead)); } \
  OP_HANDLER((base) + 0x1F) { OP(c, interp816_adrAlx(c, pc)); }         \
  OP_HANDLER((base) + 0x09) { IMMOP<true>(c, adrImm(c, pc, !mOf(c))); }

ALU_GROUP(0x00, interp816_ora, interp816_ora, true)
ALU_GROUP(0x20, interp816_and, interp816_and, true)
ALU_GROUP(0x40, interp816_eor, interp816_eor, true)
ALU_GROUP(0x60, interp816_adc, interp816_adc, true)
ALU_GROUP(0x80, interp816_sta, opBitImm, false)
ALU_GROUP(0xA0, interp816_lda, interp816_lda, true)
ALU_GROUP(0xC0, interp816_cmp, interp816_cmp, true)
ALU_GROUP(0xE0, interp816_sbc, interp816_sbc, true)

// Index loads, stores and compares.
OP_HANDLER(0xA0) { interp816_ldy<true>(c, adrImm(c, pc, !xOf(c))); }
OP_HANDLER(0xA4) { interp816_ldy(c, adrDp(c, pc)); }
OP_HANDLER(0xAC) { interp816_ldy(c, adrAbs(c, pc)); }
OP_HANDLER(0xB4) { interp816_ldy(c, interp816_adrDpx(c, pc)); }
OP_HANDLER(0xBC) { interp816_ldy(c, interp816_adrAbx(c, pc, true)); }
OP_HANDLER(0xA2) { interp816_ldx<true>(c, adrImm(c, pc, !xOf(c))); }
OP_HANDLER(0xA6) { interp816_ldx(c, adrDp(c, pc)); }
OP_HANDLER(0xAE) { interp816_ldx(c, adrAbs(c, pc)); }
OP_HANDLER(0xB6) { interp816_ldx(c, interp816_adrDpy(c, pc)); }
OP_HANDLER(0xBE) { interp816_ldx(c, interp816_adrAby(c, pc, true)); }
OP_HANDLER(0x84) { interp816_sty(c, adrDp(c, pc)); }
OP_HANDLER(0x8C) { interp816_sty(c, adrAbs(c, pc)); }
OP_HANDLER(0x94) { interp816_sty(c, interp816_adrDpx(c, pc)); }
OP_HANDLER(0x86) { interp816_stx(c, adrDp(c, pc)); }
OP_HANDLER(0x8E) { interp816_stx(c, adrAbs(c, pc)); }
OP_HANDLER(0x96) { interp816_stx(c, interp816_adrDpy(c, pc)); }
OP_HANDLER(0x64) { interp816_stz(c, adrDp(c, pc)); }
OP_HANDLER(0x74) { interp816_stz(c, interp816_adrDpx(c, pc)); }
OP_HANDLER(0x9C) { interp816_stz(c, adrAbs(c, pc)); }
OP_HANDLER(0x9E) { interp816_stz(c, interp816_adrAbx(c, pc, false)); }
OP_HANDLER(0xC0) { interp816_cpy<true>(c, adrImm(c, pc, !xOf(c))); }
OP_HANDLER(0xC4) { interp816_cpy(c, adrDp(c, pc)); }
OP_HANDLER(0xCC) { interp816_cpy(c, adrAbs(c, pc)); }
OP_HANDLER(0xE0) { interp816_cpx<true>(c, adrImm(c, pc, !xOf(c))); }
OP_HANDLER(0xE4) { interp816_cpx(c, adrDp(c, pc)); }
OP_HANDLER(0xEC) { interp816_cpx(c, adrAbs(c, pc)); }

// BIT on memory.
OP_HANDLER(0x24) { interp816_bit(c, adrDp(c, pc)); }
OP_HANDLER(0x2C) { interp816_bit(c, adrAbs(c, pc)); }
OP_HANDLER(0x34) { interp816_bit(c, interp816_adrDpx(c, pc)); }
OP_HANDLER(0x3C) { interp816_bit(c, interp816_adrAbx(c, pc, true)); }

// Read-modify-write.
OP_HANDLER(0x06) { interp816_asl(c, adrDp(c, pc)); }
OP_HANDLER(0x0E) { interp816_asl(c, adrAbs(c, pc)); }
OP_HANDLER(0x16) { interp816_asl(c, interp816_adrDpx(c, pc)); }
OP_HANDLER(0x1E) { interp816_asl(c, interp816_adrAbx(c, pc, false)); }
OP_HANDLER(0x46) { interp816_lsr(c, adrDp(c, pc)); }
OP_HANDLER(0x4E) { interp816_lsr(c, adrAbs(c, pc)); }
OP_HANDLER(0x56) { interp816_lsr(c, interp816_adrDpx(c, pc)); }
OP_HANDLER(0x5E) { interp816_lsr(c, interp816_adrAbx(c, pc, false)); }
OP_HANDLER(0x26) { interp816_rol(c, adrDp(c, pc)); }
OP_HANDLER(0x2E) { interp816_rol(c, adrAbs(c, pc)); }
OP_HANDLER(0x36) { interp816_rol(c, interp816_adrDpx(c, pc)); }
OP_HANDLER(0x3E) { interp816_rol(c, interp816_adrAbx(c, pc, false)); }
OP_HANDLER(0x66) { interp816_ror(c, adrDp(c, pc)); }
OP_HANDLER(0x6E) { interp816_ror(c, adrAbs(c, pc)); }
OP_HANDLER(0x76) { interp816_ror(c, interp816_adrDpx(c, pc)); }
OP_HANDLER(0x7E) { interp816_ror(c, interp816_adrAbx(c, pc, false)); }
OP_HANDLER(0xE6) { interp816_inc(c, adrDp(c, pc)); }
OP_HANDLER(0xEE) { interp816_inc(c, adrAbs(c, pc)); }
OP_HANDLER(0xF6) { interp816_inc(c, interp816_adrDpx(c, pc)); }
OP_HANDLER(0xFE) { interp816_inc(c, interp816_adrAbx(c, pc, false)); }
OP_HANDLER(0xC6) { interp816_dec(c, adrDp(c, pc)); }
OP_HANDLER(0xCE) { interp816_dec(c, adrAbs(c, pc)); }
OP_HANDLER(0xD6) { interp816_dec(c, interp816_adrDpx(c, pc)); }
OP_HANDLER(0xDE) { interp816_dec(c, interp816_adrAbx(c, pc, false)); }
OP_HANDLER(0x04) { interp816_tsb(c, adrDp(c, pc)); }
OP_HANDLER(0x0C) { interp816_tsb(c, adrAbs(c, pc)); }
OP_HANDLER(0x14) { interp816_trb(c, adrDp(c, pc)); }
OP_HANDLER(0x1C) { interp816_trb(c, adrAbs(c, pc)); }

// Accumulator forms.
OP_HANDLER(0x0A) { onA<shAsl>(c); }
OP_HANDLER(0x4A) { onA<shLsr>(c); }
OP_HANDLER(0x2A) { onA<shRol>(c); }
OP_HANDLER(0x6A) { onA<shRor>(c); }
OP_HANDLER(0x1A) { onA<shInc>(c); }
OP_HANDLER(0x3A) { onA<shDec>(c); }

// Index increments.
OP_HANDLER(0xE8) { incXY(c, c->x, 1); }
OP_HANDLER(0xCA) { incXY(c, c->x, -1); }
OP_HANDLER(0xC8) { incXY(c, c->y, 1); }
OP_HANDLER(0x88) { incXY(c, c->y, -1); }

// Branches.
OP_HANDLER(0x10) { branch(c, pc, !c->n); }
OP_HANDLER(0x30) { branch(c, pc, c->n); }
OP_HANDLER(0x50) { branch(c, pc, !c->v); }
OP_HANDLER(0x70) { branch(c, pc, c->v); }
OP_HANDLER(0x90) { branch(c, pc, !c->c); }
OP_HANDLER(0xB0) { branch(c, pc, c->c); }
OP_HANDLER(0xD0) { branch(c, pc, !c->z); }
OP_HANDLER(0xF0) { branch(c, pc, c->z); }
OP_HANDLER(0x80) {  // BRA: the taken cycle is in its base count
  int8_t off = static_cast<int8_t>(fetch8(c, pc));
  pc = static_cast<uint16_t>(pc + off);
}
OP_HANDLER(0x82) {  // BRL
  uint16_t off = interp816_readOpcodeWord(c, pc);
  pc = static_cast<uint16_t>(pc + off);
}

// Jumps, calls and returns.
OP_HANDLER(0x4C) { pc = interp816_readOpcodeWord(c, pc); }
OP_HANDLER(0x5C) {
  uint32_t t = fetch24(c, pc);
  pc = static_cast<uint16_t>(t);
  c->k = static_cast<uint8_t>(t >> 16);
}
OP_HANDLER(0x6C) { pc = ptrAt(c, interp816_readOpcodeWord(c, pc)); }  // pointer in bank 0
OP_HANDLER(0x7C) { pc = interp816_adrIax(c, pc); }
OP_HANDLER(0xDC) {  // JML [abs], pointer in bank 0
  uint32_t t = longPtrAt(c, interp816_readOpcodeWord(c, pc));
  pc = static_cast<uint16_t>(t);
  c->k = static_cast<uint8_t>(t >> 16);
}
OP_HANDLER(0x20) {
  uint16_t t = interp816_readOpcodeWord(c, pc);
  push16(c, static_cast<uint16_t>(pc - 1));
  pc = t;
}
OP_HANDLER(0xFC) {  // JSR (abs,X): the pointer is read before the push
  uint16_t t = interp816_adrIax(c, pc);
  push16(c, static_cast<uint16_t>(pc - 1));
  pc = t;
}
OP_HANDLER(0x22) {
  uint16_t t = interp816_readOpcodeWord(c, pc);
  uint8_t bank = fetch8(c, pc);
  push8(c, c->k);
  push16(c, static_cast<uint16_t>(pc - 1));
  c->k = bank;
  pc = t;
}
OP_HANDLER(0x60) { pc = static_cast<uint16_t>(pull16(c) + 1); }
OP_HANDLER(0x6B) {
  pc = static_cast<uint16_t>(pull16(c) + 1);
  c->k = pull8(c);
}
OP_HANDLER(0x40) {  // RTI pulls k in both modes
  unpackP(c, pull8(c));
  cyc(c)++;
  pc = pull16(c);
  c->k = pull8(c);
}

// Interrupts and processor control.
OP_HANDLER(0x00) { opBrk(c, pc); }
OP_HANDLER(0x02) {
  fetch8(c, pc);  // signature byte
  interruptEntry(c, pc, 0xFFE4);
}
OP_HANDLER(0x42) { fetch8(c, pc); }  // WDM
OP_HANDLER(0xEA) {}
OP_HANDLER(0xCB) { c->waiting = 1; }
OP_HANDLER(0xDB) { c->stopped = 1; }
OP_HANDLER(0x18) { c->c = 0; }
OP_HANDLER(0x38) { c->c = 1; }
OP_HANDLER(0x58) { c->i = 0; }
OP_HANDLER(0x78) { c->i = 1; }
OP_HANDLER(0xB8) { c->v = 0; }
OP_HANDLER(0xD8) { c->d = 0; }
OP_HANDLER(0xF8) { c->d = 1; }
OP_HANDLER(0xC2) { unpackP(c, packP(c) & ~fetch8(c, pc)); }
OP_HANDLER(0xE2) { unpackP(c, packP(c) | fetch8(c, pc)); }
OP_HANDLER(0xFB) {
  uint8_t t = c->c;
  c->c = c->e;
  c->e = t;
  applyModeRules(c);
}

// Stack.
OP_HANDLER(0x08) { push8(c, packP(c)); }
OP_HANDLER(0x28) { unpackP(c, pull8(c)); }
OP_HANDLER(0x48) { pushM(c, c->a); }
OP_HANDLER(0x68) {
  if (mOf(c)) {
    setA(c, pull8(c));
  } else {
    cyc(c)++;
    setA(c, pull16(c));
  }
}
OP_HANDLER(0xDA) { pushX(c, c->x); }
OP_HANDLER(0x5A) { pushX(c, c->y); }
OP_HANDLER(0xFA) { setXY(c, c->x, pullX(c)); }
OP_HANDLER(0x7A) { setXY(c, c->y, pullX(c)); }
OP_HANDLER(0x8B) { push8(c, c->db); }
OP_HANDLER(0xAB) {
  c->db = pull8(c);
  nz8(c, c->db);
}
OP_HANDLER(0x4B) { push8(c, c->k); }
OP_HANDLER(0x0B) { push16(c, c->dp); }
OP_HANDLER(0x2B) {
  c->dp = pull16(c);
  nz16(c, c->dp);
}
OP_HANDLER(0xF4) {  // PEA
  uint16_t v = interp816_readOpcodeWord(c, pc);
  if (c->peaHook) [[unlikely]] {
    // The hook sees the record as it stands here and may change it.
    c->pc = pc;
    c->peaHook(c->user, rec(c), v);
    pc = c->pc;
  }
  push16(c, v);
}
OP_HANDLER(0xD4) {                               // PEI
  uint8_t o = fetch8(c, pc);
  dpPenalty(c);
  push16(c, ptrAt(c, c->dp + o));
}
OP_HANDLER(0x62) {  // PER
  uint16_t off = interp816_readOpcodeWord(c, pc);
  push16(c, static_cast<uint16_t>(pc + off));
}

// Transfers: the destination's width decides.
OP_HANDLER(0xAA) { setXY(c, c->x, c->a); }
OP_HANDLER(0xA8) { setXY(c, c->y, c->a); }
OP_HANDLER(0xBA) { setXY(c, c->x, c->sp); }
OP_HANDLER(0xBB) { setXY(c, c->x, c->y); }
OP_HANDLER(0x9B) { setXY(c, c->y, c->x); }
OP_HANDLER(0x8A) { setA(c, c->x); }
OP_HANDLER(0x98) { setA(c, c->y); }
OP_HANDLER(0x9A) { c->sp = c->x; }  // all 16 bits, also in emulation mode
OP_HANDLER(0x1B) { c->sp = c->a; }
OP_HANDLER(0x5B) {
  c->dp = c->a;
  nz16(c, c->dp);
}
OP_HANDLER(0x7B) {
  c->a = c->dp;
  nz16(c, c->a);
}
OP_HANDLER(0x3B) {
  c->a = c->sp;
  nz16(c, c->a);
}
OP_HANDLER(0xEB) {
  c->a = static_cast<uint16_t>(c->a >> 8 | c->a << 8);
  nz8(c, c->a);
}

// Block moves.
OP_HANDLER(0x44) { blockMove(c, pc, -1); }
OP_HANDLER(0x54) { blockMove(c, pc, 1); }

#undef ALU_GROUP
#undef OP_HANDLER

// The rest of a step after the opcode fetch: the base cycles, the current
// PC, the handler, then the counters.  Doing these here lets the step jump
// to its tail instead of calling it and coming back, and makes the base
// cycle count a constant.  pc stays in a local from the opcode fetch to the
// end of the step (stored once, not after every operand byte); no callback
// reads the record's pc mid-step, and the PEA hook gets it stored first.
template <int kOp, uint8_t kM, uint8_t kX>
int opStep(Cpu *c, uint32_t adr) {
  uint8_t cycles = static_cast<uint8_t>(cyclesPerOpcode[kOp]);
  g_interp816_cur_pc = adr;
  uint16_t pc = static_cast<uint16_t>(adr + 1);
  Op<kOp>::run(Fixed<kM, kX>{c, cycles, adr & 0xFF0000}, pc);
  c->pc = pc;
  c->cyclesUsed = cycles;
  interp_counters::count_step(adr, cycles);
  return cycles;
}

using OpStep = int (*)(Cpu *, uint32_t);

// Indexed by mf << 9 | xf << 8 | opcode.
template <size_t... kOps>
constexpr std::array<OpStep, 1024> makeSteps(std::index_sequence<kOps...>) {
  return {{opStep<static_cast<int>(kOps & 0xFF), static_cast<uint8_t>(kOps >> 9), static_cast<uint8_t>((kOps >> 8) & 1)>...}};
}

constexpr std::array<OpStep, 1024> kSteps = makeSteps(std::make_index_sequence<1024>{});

// Any nonzero flag counts as set, as in the width tests (a loaded save block
// is not checked).
STEP_INLINE uint32_t stepIndex(const Cpu *c, uint8_t op) {
  return static_cast<uint32_t>(c->mf != 0) << 9 | static_cast<uint32_t>(c->xf != 0) << 8 | op;
}

// The step; kProfiled adds the PC sampler and the opcode histogram, taken
// only while either profiler is on or its switch not yet read.
template <bool kProfiled>
STEP_INLINE int step(Interp816 *c) {
  if (kProfiled && interp_counters::s_phase_ms != 0) interp_counters::pc_sampler_step(pc24(c));

  // irqWanted, nmiWanted, waiting and stopped are adjacent: one load tests all four.
  uint32_t pending;
  memcpy(&pending, &c->irqWanted, sizeof pending);
  if (pending != 0) [[unlikely]] {
    // An executed opcode sets cyclesUsed in its tail; a step that only waits
    // or stops leaves it 0.
    c->cyclesUsed = 0;
    if (c->stopped) return 1;
    if (c->nmiWanted) {
      c->waiting = 0;
      c->nmiWanted = 0;
      c->cyclesUsed = 7;
      uint16_t pc = c->pc;
      interruptEntry(c, pc, 0xFFEA);
      c->pc = pc;
      return c->cyclesUsed;
    }
    if (c->irqWanted) {
      c->waiting = 0;
      if (!c->i) {
        c->irqWanted = 0;
        c->cyclesUsed = 7;
        uint16_t pc = c->pc;
        interruptEntry(c, pc, 0xFFEE);
        c->pc = pc;
        return c->cyclesUsed;
      }
      // A masked IRQ ends WAI without being taken; the line stays asserted.
    } else if (c->waiting) {
      return 1;
    }
  }

  uint32_t adr = pc24(c);
  uint8_t op = rd(c, adr);

  if (kProfiled) {
    bool timed = interp_counters::s_oh_on != 0 && interp_counters::opcode_hist_begin();
    uint64_t t0 = timed ? didediroro_host_now_ns() : 0;
    int cycles = kSteps[stepIndex(c, op)](c, adr);
    if (timed) interp_counters::opcode_hist_record(op, t0, didediroro_host_now_ns());
    return cycles;
  }
  return kSteps[stepIndex(c, op)](c, adr);
}

STEP_NOINLINE int profiledStep(Interp816 *c) { return step<true>(c); }

}  // namespace

int interp816_runOpcode(Interp816 *c) {
  interp_counters::s_interp816_opcodes_run++;
  if (interp_counters::s_profilers != 0) [[unlikely]]
    return profiledStep(c);
  return step<false>(c);
}

// ---------------------------------------------------------------------------
// 8. Lifecycle, flags interface and the save block

Interp816 *interp816_init(void *user, Interp816ReadFn read, Interp816WriteFn write) {
  Interp816 *c = static_cast<Interp816 *>(calloc(1, sizeof(Interp816)));
  if (!c) return nullptr;
  c->user = user;
  c->read = read;
  c->write = write;
  c->brkReport = 1;
  return c;
}

void interp816_free(Interp816 *c) {
  if (!c) return;
  if (s_imm.target == c) s_imm.target = nullptr;
  free(c);
}

void interp816_reset(Interp816 *c) {
  if (s_imm.target == c) s_imm.target = nullptr;
  c->a = c->x = c->y = 0;
  c->sp = 0x0100;
  c->dp = 0;
  c->k = c->db = 0;
  c->c = c->z = c->v = c->n = 0;
  c->i = 1;
  c->d = 0;
  c->xf = c->mf = c->e = 1;
  c->irqWanted = c->nmiWanted = c->waiting = c->stopped = 0;
  c->cyclesUsed = 0;
  // Two byte reads, never the word hook: the bus may not be set up for it yet.
  uint8_t lo = c->read(c->user, 0xFFFC);
  uint8_t hi = c->read(c->user, 0xFFFD);
  c->pc = static_cast<uint16_t>(lo | hi << 8);
}

void interp816_set_brk_hook_enabled(Interp816 *c, bool on) {
  if (c) c->brkReport = on ? 1 : 0;
}

void interp816_set_operand_override(Interp816OperandOverrideFn hook) {
  s_imm.target = nullptr;
  s_operand_override = hook;
}

uint8_t interp816_getFlags(const Interp816 *c) { return packP(c); }
void interp816_setFlags(Interp816 *c, uint8_t p) { unpackP(c, p); }

void interp816_set_pea_hook(Interp816 *c, Interp816PeaHookFn fn) {
  if (c) c->peaHook = fn;
}

// The 28-byte block is the record's register fields from `a` to `brkReport`,
// moved in place: little-endian words, then bytes.
static_assert(std::endian::native == std::endian::little, "the save block is copied in place");
static_assert(offsetof(Interp816, brkReport) - offsetof(Interp816, a) == 27, "save block layout");
static_assert(offsetof(Interp816, stopped) - offsetof(Interp816, irqWanted) == 3, "pending-state word");

void interp816_saveload(Interp816 *c, SaveLoadInfo *stream) {
  stream->copy(stream, &c->a, 28);
}
