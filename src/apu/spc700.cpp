// SPC700 interpreter.
//
// Map: cycle table and trace ring; bus access with its cycle bookkeeping
// (including the dry run); operand addressing; ALU, shifts and word
// arithmetic; the opcode switch; reset, run, probe and snapshot.
//
// Accesses are made in the processor's bus order and numbered from 0 (the
// opcode fetch) upwards; only real reads and writes are numbered, not the
// internal and dummy cycles, except that the word reads of CMPW, ADDW, SUBW
// and MOVW YA,dp put their high byte one cycle later.  That number is the
// access cycle the APU uses to bring timers, ports and the S-DSP forward.
#include "apu/spc700.h"

#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "apu/apu.h"

// The bus accesses and operand helpers go inline into every opcode, however
// large the opcode switch grows.
#define SPC_INLINE inline __attribute__((always_inline))

static_assert(offsetof(Spc, a) + 15 == offsetof(Spc, opcodeCycles));
static_assert(offsetof(Spc, opcodeCycles) + 7 == offsetof(Spc, probing));

// Base cycles; conditional branches counted not taken (a taken one adds 2),
// BRA counted with its jump.
static constexpr uint8_t cyclesPerOpcode[256] = {
    2, 8, 4, 5, 3, 4, 3, 6, 2, 6, 5, 4, 5, 4, 6, 8,   // 0
    2, 8, 4, 5, 4, 5, 5, 6, 5, 5, 6, 5, 2, 2, 4, 6,   // 1
    2, 8, 4, 5, 3, 4, 3, 6, 2, 6, 5, 4, 5, 4, 5, 4,   // 2
    2, 8, 4, 5, 4, 5, 5, 6, 5, 5, 6, 5, 2, 2, 3, 8,   // 3
    2, 8, 4, 5, 3, 4, 3, 6, 2, 6, 4, 4, 5, 4, 6, 6,   // 4
    2, 8, 4, 5, 4, 5, 5, 6, 5, 5, 4, 5, 2, 2, 4, 3,   // 5
    2, 8, 4, 5, 3, 4, 3, 6, 2, 6, 4, 4, 5, 4, 5, 5,   // 6
    2, 8, 4, 5, 4, 5, 5, 6, 5, 5, 5, 5, 2, 2, 3, 6,   // 7
    2, 8, 4, 5, 3, 4, 3, 6, 2, 6, 5, 4, 5, 2, 4, 5,   // 8
    2, 8, 4, 5, 4, 5, 5, 6, 5, 5, 5, 5, 2, 2, 12, 5,  // 9
    2, 8, 4, 5, 3, 4, 3, 6, 2, 6, 4, 4, 5, 2, 4, 4,   // A
    2, 8, 4, 5, 4, 5, 5, 6, 5, 5, 5, 5, 2, 2, 3, 4,   // B
    2, 8, 4, 5, 4, 5, 4, 7, 2, 5, 6, 4, 5, 2, 4, 9,   // C
    2, 8, 4, 5, 5, 6, 6, 7, 4, 5, 5, 5, 2, 2, 6, 3,   // D
    2, 8, 4, 5, 3, 4, 3, 6, 2, 4, 5, 3, 4, 3, 4, 3,   // E
    2, 8, 4, 5, 4, 5, 5, 6, 3, 4, 5, 4, 2, 2, 4, 3,   // F
};

// The latest access cycle of any instruction, taken branch included.
constexpr int kLatestAccessCycle = [] {
  int longest = 0;
  for (uint8_t c : cyclesPerOpcode) longest = c + 2 > longest ? c + 2 : longest;
  return longest - 1;
}();

// ---- instruction trace (DIDEDIRORO_SPC_TRACE) ------------------------------

namespace {

struct TraceEntry {
  uint16_t pc;
  uint8_t opcode;
};
enum : uint32_t { kTraceSize = 65536 };
TraceEntry s_trace[kTraceSize];  // process-wide, unsynchronised by design
uint16_t s_traceHead;
uint32_t s_traceCount;

bool traceOn() {
  static const bool on = getenv("DIDEDIRORO_SPC_TRACE") != nullptr;
  return on;
}

void traceAppend(uint16_t pc, uint8_t opcode) {
  s_trace[s_traceHead++] = TraceEntry{pc, opcode};
  if (s_traceCount < kTraceSize) s_traceCount++;
}

void traceHalt(const Spc *s) {
  const char *what = s->opcode == 0xEF ? "SLEEP" : s->opcode == 0xFF ? "STOP" : "other";
  fprintf(stderr, "[spc] HALT at pc=%04x opcode=%02x (%s) after %u traced insns\n", s->opcodePc, s->opcode,
          what, s_traceCount);
  uint16_t i = uint16_t(s_traceHead - s_traceCount);  // oldest kept entry
  for (uint32_t n = 0; n < s_traceCount; n++, i++)
    fprintf(stderr, "[spc] %04x: %02x\n", s_trace[i].pc, s_trace[i].opcode);
  s_traceCount = 0;
}

// ---- bus --------------------------------------------------------------------

SPC_INLINE bool isIo(uint16_t adr) { return (adr & 0xFFF0) == 0x00F0; }

// Audio RAM or, where mapped, the boot program: what apu_cpuRead answers
// outside the registers, without the call.
SPC_INLINE uint8_t memoryByte(const Apu *apu, uint16_t adr) {
  return adr >= 0xFFC0 && apu->iplMapped ? kApuBootRom[adr - 0xFFC0] : apu->ram[adr];
}

// Dry run: ports answer without the queue, timers without being cleared.
[[gnu::noinline]] uint8_t probeRead(Spc *s, uint16_t adr, uint8_t cycle) {
  if (adr >= 0x00F4 && adr <= 0x00F7) {
    if (int8_t(cycle) > s->probeReadCycle) s->probeReadCycle = int8_t(cycle);
    return s->apu->portIn[adr - 0x00F4];
  }
  if (adr >= 0x00FD && adr <= 0x00FF) return 0;
  if (!isIo(adr)) return memoryByte(s->apu, adr);
  return apu_cpuRead(s->apu, adr);
}

[[gnu::noinline]] uint8_t testBusAccess(Spc *s, uint16_t adr, uint8_t v, uint8_t write, uint8_t cycle) {
  SpcTestBus *bus = s->testBus;
  if (write)
    bus->memory[adr] = v;
  else
    v = bus->memory[adr];
  if (bus->count < sizeof bus->entry / sizeof bus->entry[0]) bus->entry[bus->count] = {adr, v, write, cycle};
  bus->count++;
  return v;
}

// A counted read at an explicit access cycle.
SPC_INLINE uint8_t readAt(Spc *s, uint16_t adr, uint8_t cycle) {
  s->accessIndex++;
  if (s->probing) return probeRead(s, adr, cycle);
  s->accessCycle = cycle;
  if (s->testBus) return testBusAccess(s, adr, 0, 0, cycle);
  Apu *apu = s->apu;
  return isIo(adr) ? apu_cpuRead(apu, adr) : memoryByte(apu, adr);
}

SPC_INLINE uint8_t spc_read(Spc *s, uint16_t adr) { return readAt(s, adr, s->accessIndex); }

SPC_INLINE void spc_write(Spc *s, uint16_t adr, uint8_t v) {
  uint8_t cycle = s->accessIndex++;
  if (s->probing) {
    if (adr >= 0x00F4 && adr <= 0x00F7 && s->probePortWriteCount < 4)
      s->probePortWrite[s->probePortWriteCount++] = s->probeWrites;
    s->probeWrites++;
    return;
  }
  s->accessCycle = cycle;
  if (s->testBus) {
    testBusAccess(s, adr, v, 1, cycle);
    return;
  }
  Apu *apu = s->apu;
  if (isIo(adr))
    apu_cpuWrite(apu, adr, v);
  else
    apu->ram[adr] = v;
}

// ---- operands -----------------------------------------------------------------

SPC_INLINE uint8_t imm(Spc *s) { return spc_read(s, s->pc++); }
SPC_INLINE uint16_t dpBase(const Spc *s) { return s->directPage ? 0x0100 : 0x0000; }
SPC_INLINE uint16_t adrDp(Spc *s) { return dpBase(s) | imm(s); }
SPC_INLINE uint16_t adrDpx(Spc *s) { return dpBase(s) | uint8_t(imm(s) + s->x); }
SPC_INLINE uint16_t adrDpy(Spc *s) { return dpBase(s) | uint8_t(imm(s) + s->y); }
SPC_INLINE uint16_t adrX(const Spc *s) { return dpBase(s) | s->x; }
SPC_INLINE uint16_t adrY(const Spc *s) { return dpBase(s) | s->y; }
// The second byte of a direct-page word stays inside the page.
SPC_INLINE uint16_t dpNext(uint16_t adr) { return (adr & 0xFF00) | uint8_t(adr + 1); }

SPC_INLINE uint16_t spc_readOpcodeWord(Spc *s) {
  uint8_t lo = imm(s);
  uint8_t hi = imm(s);
  return uint16_t(lo | hi << 8);
}
SPC_INLINE uint16_t spc_readWord(Spc *s, uint16_t lo, uint16_t hi) {
  uint8_t l = spc_read(s, lo);
  uint8_t h = spc_read(s, hi);
  return uint16_t(l | h << 8);
}
SPC_INLINE uint16_t adrAbsx(Spc *s) { return uint16_t(spc_readOpcodeWord(s) + s->x); }
SPC_INLINE uint16_t adrAbsy(Spc *s) { return uint16_t(spc_readOpcodeWord(s) + s->y); }
// [dp+X]: pointer bytes at (dp + X) and (dp + X + 1), both inside the page.
SPC_INLINE uint16_t spc_adrIdx(Spc *s) {
  uint16_t p = adrDpx(s);
  return spc_readWord(s, p, dpNext(p));
}
// [dp]+Y: pointer at dp and dp + 1 inside the page, then Y with 16-bit wrap.
SPC_INLINE uint16_t spc_adrIdy(Spc *s) {
  uint16_t p = adrDp(s);
  return uint16_t(spc_readWord(s, p, dpNext(p)) + s->y);
}
// Direct-page word of CMPW/ADDW/SUBW/MOVW YA,dp: an internal cycle comes
// before the high byte, which therefore lands on access cycle 4.
SPC_INLINE uint16_t spc_adrDpWord(Spc *s) {
  uint16_t p = adrDp(s);
  uint8_t lo = spc_read(s, p);
  uint8_t hi = readAt(s, dpNext(p), 4);
  return uint16_t(lo | hi << 8);
}

// ---- stack and PSW ------------------------------------------------------------

SPC_INLINE void push(Spc *s, uint8_t v) { spc_write(s, 0x0100 | s->sp--, v); }
SPC_INLINE uint8_t pull(Spc *s) { return spc_read(s, 0x0100 | ++s->sp); }
SPC_INLINE void spc_pushWord(Spc *s, uint16_t v) {
  push(s, uint8_t(v >> 8));
  push(s, uint8_t(v));
}
SPC_INLINE uint16_t spc_pullWord(Spc *s) {
  uint8_t lo = pull(s);
  uint8_t hi = pull(s);
  return uint16_t(lo | hi << 8);
}

inline uint8_t packPsw(const Spc *s) {
  return uint8_t(s->negative << 7 | s->overflow << 6 | s->directPage << 5 | s->breakFlag << 4 |
                 s->halfCarry << 3 | s->interruptEnable << 2 | s->zero << 1 | s->carry);
}
inline void unpackPsw(Spc *s, uint8_t p) {
  s->negative = p >> 7 & 1;
  s->overflow = p >> 6 & 1;
  s->directPage = p >> 5 & 1;
  s->breakFlag = p >> 4 & 1;
  s->halfCarry = p >> 3 & 1;
  s->interruptEnable = p >> 2 & 1;
  s->zero = p >> 1 & 1;
  s->carry = p & 1;
}

// ---- ALU ------------------------------------------------------------------------

inline uint8_t zn(Spc *s, uint8_t v) {
  s->zero = v == 0;
  s->negative = v >> 7;
  return v;
}

inline uint8_t spc_adc(Spc *s, uint8_t a, uint8_t m) {
  unsigned r = a + m + s->carry;
  s->overflow = (~(a ^ m) & (a ^ r) & 0x80) != 0;
  s->halfCarry = ((a & 15) + (m & 15) + s->carry) > 15;
  s->carry = r > 0xFF;
  return zn(s, uint8_t(r));
}
inline uint8_t spc_sbc(Spc *s, uint8_t a, uint8_t m) { return spc_adc(s, a, uint8_t(~m)); }
inline void spc_cmp(Spc *s, uint8_t reg, uint8_t m) {
  s->carry = reg >= m;
  zn(s, uint8_t(reg - m));
}

// The six ALU families in opcode rows: OR, AND, EOR, CMP, ADC, SBC.
enum { kOr, kAnd, kEor, kCmp, kAdc, kSbc };
template <int F>
inline uint8_t alu(Spc *s, uint8_t a, uint8_t m) {
  if constexpr (F == kOr) return zn(s, a | m);
  if constexpr (F == kAnd) return zn(s, a & m);
  if constexpr (F == kEor) return zn(s, a ^ m);
  if constexpr (F == kCmp) {
    spc_cmp(s, a, m);
    return a;
  }
  if constexpr (F == kAdc) return spc_adc(s, a, m);
  if constexpr (F == kSbc) return spc_sbc(s, a, m);
}
template <int F>
SPC_INLINE void aluA(Spc *s, uint8_t m) {
  s->a = alu<F>(s, s->a, m);
}
// Memory destination: read, combine, write back (compares only read).
template <int F>
SPC_INLINE void aluMem(Spc *s, uint16_t dst, uint8_t src) {
  uint8_t d = spc_read(s, dst);
  uint8_t r = alu<F>(s, d, src);
  if constexpr (F != kCmp) spc_write(s, dst, r);
}

// Shifts and increments, in opcode rows: ASL, ROL, LSR, ROR, DEC, INC.
enum { kAsl, kRol, kLsr, kRor, kDec, kInc };
template <int F>
inline uint8_t shift(Spc *s, uint8_t v) {
  if constexpr (F == kAsl) {
    s->carry = v >> 7;
    return zn(s, uint8_t(v << 1));
  }
  if constexpr (F == kRol) {
    uint8_t r = uint8_t(v << 1 | s->carry);
    s->carry = v >> 7;
    return zn(s, r);
  }
  if constexpr (F == kLsr) {
    s->carry = v & 1;
    return zn(s, v >> 1);
  }
  if constexpr (F == kRor) {
    uint8_t r = uint8_t(v >> 1 | s->carry << 7);
    s->carry = v & 1;
    return zn(s, r);
  }
  if constexpr (F == kDec) return zn(s, uint8_t(v - 1));
  if constexpr (F == kInc) return zn(s, uint8_t(v + 1));
}
template <int F>
SPC_INLINE void shiftMem(Spc *s, uint16_t adr) {
  uint8_t v = spc_read(s, adr);
  spc_write(s, adr, shift<F>(s, v));
}

// MOV to memory reads the destination once before writing it.
SPC_INLINE void spc_movs(Spc *s, uint16_t adr, uint8_t v) {
  spc_read(s, adr);
  spc_write(s, adr, v);
}

SPC_INLINE void branch(Spc *s, bool taken) {
  int8_t rel = int8_t(imm(s));
  if (taken) {
    s->pc = uint16_t(s->pc + rel);
    s->opcodeCycles += 2;
  }
}

inline uint16_t ya(const Spc *s) { return uint16_t(s->y << 8 | s->a); }
inline void setYa(Spc *s, uint16_t v) {
  s->a = uint8_t(v);
  s->y = uint8_t(v >> 8);
}
inline void zn16(Spc *s, uint16_t v) {
  s->zero = v == 0;
  s->negative = v >> 15;
}

// INCW / DECW: low byte read and written, then the high byte.
inline void stepWord(Spc *s, int delta) {
  uint16_t p = adrDp(s);
  uint8_t lo = spc_read(s, p);
  spc_write(s, p, uint8_t(lo + delta));
  uint16_t q = dpNext(p);
  uint8_t hi = spc_read(s, q);
  uint16_t w = uint16_t((hi << 8 | lo) + delta);
  spc_write(s, q, uint8_t(w >> 8));
  zn16(s, w);
}

inline void addw(Spc *s, uint16_t m) {
  uint16_t v = ya(s);
  unsigned r = v + m;
  s->halfCarry = ((v & 0xFFF) + (m & 0xFFF)) > 0xFFF;
  s->overflow = (~(v ^ m) & (v ^ r) & 0x8000) != 0;
  s->carry = r > 0xFFFF;
  setYa(s, uint16_t(r));
  zn16(s, uint16_t(r));
}
inline void subw(Spc *s, uint16_t m) {
  uint16_t v = ya(s);
  unsigned r = uint16_t(v - m);
  s->halfCarry = ((v & 0xFFF) + (~m & 0xFFF) + 1) > 0xFFF;
  s->overflow = ((v ^ m) & (v ^ r) & 0x8000) != 0;
  s->carry = v >= m;
  setYa(s, uint16_t(r));
  zn16(s, uint16_t(r));
}

// DIV YA,X as the hardware computes it: nine shift-and-subtract steps on a
// 17-bit value, which also gives its results when the quotient overflows.
inline void div(Spc *s) {
  s->halfCarry = (s->y & 15) >= (s->x & 15);
  uint32_t r = ya(s);
  const uint32_t d = uint32_t(s->x) << 9;
  for (int i = 0; i < 9; i++) {
    r <<= 1;
    if (r & 0x20000) r = (r & 0x1FFFF) | 1;
    if (r >= d) r ^= 1;
    if (r & 1) r = (r - d) & 0x1FFFF;
  }
  s->a = uint8_t(r);
  s->y = uint8_t(r >> 9);
  s->overflow = r >> 8 & 1;
  zn(s, s->a);
}

// mem.bit operand: 13-bit address, bit number in the top three bits.
struct BitOperand {
  uint16_t adr;
  uint8_t bit;
};
inline BitOperand bitOperand(Spc *s) {
  uint16_t w = spc_readOpcodeWord(s);
  return BitOperand{uint16_t(w & 0x1FFF), uint8_t(w >> 13)};
}
inline uint8_t readBit(Spc *s, BitOperand b) { return spc_read(s, b.adr) >> b.bit & 1; }

// ---- opcodes -------------------------------------------------------------------

// The ALU rows: columns 4-9 of rows 0-B.
#define ALU_ROW(base, F)                                                    \
  case base + 0x04: aluA<F>(s, spc_read(s, adrDp(s))); break;               \
  case base + 0x14: aluA<F>(s, spc_read(s, adrDpx(s))); break;              \
  case base + 0x05: aluA<F>(s, spc_read(s, spc_readOpcodeWord(s))); break;  \
  case base + 0x15: aluA<F>(s, spc_read(s, adrAbsx(s))); break;             \
  case base + 0x06: aluA<F>(s, spc_read(s, adrX(s))); break;                \
  case base + 0x16: aluA<F>(s, spc_read(s, adrAbsy(s))); break;             \
  case base + 0x07: aluA<F>(s, spc_read(s, spc_adrIdx(s))); break;          \
  case base + 0x17: aluA<F>(s, spc_read(s, spc_adrIdy(s))); break;          \
  case base + 0x08: aluA<F>(s, imm(s)); break;                              \
  case base + 0x18: {                                                       \
    uint8_t src = imm(s);                                                   \
    aluMem<F>(s, adrDp(s), src);                                            \
  } break;                                                                  \
  case base + 0x09: {                                                       \
    uint8_t src = spc_read(s, adrDp(s));                                    \
    aluMem<F>(s, adrDp(s), src);                                            \
  } break;                                                                  \
  case base + 0x19: {                                                       \
    uint8_t src = spc_read(s, adrY(s));                                     \
    aluMem<F>(s, adrX(s), src);                                             \
  } break;

// The shift rows: columns B and C of rows 0-B.
#define SHIFT_ROW(base, F)                                  \
  case base + 0x0B: shiftMem<F>(s, adrDp(s)); break;        \
  case base + 0x1B: shiftMem<F>(s, adrDpx(s)); break;       \
  case base + 0x0C: shiftMem<F>(s, spc_readOpcodeWord(s)); break; \
  case base + 0x1C: s->a = shift<F>(s, s->a); break;

// Column 1 (TCALL), 2 (SET1/CLR1) and 3 (BBS/BBC) for one row.
#define BIT_ROW(n)                                                       \
  case n * 16 + 0x01:                                                    \
    spc_pushWord(s, s->pc);                                              \
    s->pc = spc_readWord(s, 0xFFDE - 2 * n, 0xFFDF - 2 * n);             \
    break;                                                               \
  case n * 16 + 0x02: {                                                  \
    uint16_t p = adrDp(s);                                               \
    uint8_t v = spc_read(s, p);                                          \
    const uint8_t m = 1 << (n >> 1);                                     \
    spc_write(s, p, (n & 1) ? uint8_t(v & ~m) : uint8_t(v | m));         \
  } break;                                                               \
  case n * 16 + 0x03: {                                                  \
    uint8_t v = spc_read(s, adrDp(s));                                   \
    branch(s, ((v >> (n >> 1)) & 1) == ((n & 1) ? 0 : 1));               \
  } break;

void spc_doOpcode(Spc *s, uint8_t op) {
  switch (op) {
    ALU_ROW(0x00, kOr)
    ALU_ROW(0x20, kAnd)
    ALU_ROW(0x40, kEor)
    ALU_ROW(0x60, kCmp)
    ALU_ROW(0x80, kAdc)
    ALU_ROW(0xA0, kSbc)
    SHIFT_ROW(0x00, kAsl)
    SHIFT_ROW(0x20, kRol)
    SHIFT_ROW(0x40, kLsr)
    SHIFT_ROW(0x60, kRor)
    SHIFT_ROW(0x80, kDec)
    SHIFT_ROW(0xA0, kInc)
    BIT_ROW(0) BIT_ROW(1) BIT_ROW(2) BIT_ROW(3) BIT_ROW(4) BIT_ROW(5) BIT_ROW(6) BIT_ROW(7)
    BIT_ROW(8) BIT_ROW(9) BIT_ROW(10) BIT_ROW(11) BIT_ROW(12) BIT_ROW(13) BIT_ROW(14) BIT_ROW(15)

    // Column 0: branches and flag operations.
    case 0x00: break;  // NOP
    case 0x10: branch(s, !s->negative); break;
    case 0x30: branch(s, s->negative); break;
    case 0x50: branch(s, !s->overflow); break;
    case 0x70: branch(s, s->overflow); break;
    case 0x90: branch(s, !s->carry); break;
    case 0xB0: branch(s, s->carry); break;
    case 0xD0: branch(s, !s->zero); break;
    case 0xF0: branch(s, s->zero); break;
    case 0x2F: {  // BRA: its table entry already counts the jump
      int8_t rel = int8_t(imm(s));
      s->pc = uint16_t(s->pc + rel);
    } break;
    case 0x20: s->directPage = 0; break;
    case 0x40: s->directPage = 1; break;
    case 0x60: s->carry = 0; break;
    case 0x80: s->carry = 1; break;
    case 0xA0: s->interruptEnable = 1; break;
    case 0xC0: s->interruptEnable = 0; break;
    case 0xE0: s->overflow = 0, s->halfCarry = 0; break;  // CLRV
    case 0xED: s->carry ^= 1; break;                       // NOTC

    // Stores (columns 4-7, 8-9, B-C of rows C-D).
    case 0xC4: spc_movs(s, adrDp(s), s->a); break;
    case 0xD4: spc_movs(s, adrDpx(s), s->a); break;
    case 0xC5: spc_movs(s, spc_readOpcodeWord(s), s->a); break;
    case 0xD5: spc_movs(s, adrAbsx(s), s->a); break;
    case 0xC6: spc_movs(s, adrX(s), s->a); break;
    case 0xD6: spc_movs(s, adrAbsy(s), s->a); break;
    case 0xC7: spc_movs(s, spc_adrIdx(s), s->a); break;
    case 0xD7: spc_movs(s, spc_adrIdy(s), s->a); break;
    case 0xD8: spc_movs(s, adrDp(s), s->x); break;
    case 0xD9: spc_movs(s, adrDpy(s), s->x); break;
    case 0xC9: spc_movs(s, spc_readOpcodeWord(s), s->x); break;
    case 0xCB: spc_movs(s, adrDp(s), s->y); break;
    case 0xDB: spc_movs(s, adrDpx(s), s->y); break;
    case 0xCC: spc_movs(s, spc_readOpcodeWord(s), s->y); break;
    case 0x8F: {  // MOV dp,#imm
      uint8_t v = imm(s);
      spc_movs(s, adrDp(s), v);
    } break;
    case 0xFA: {  // MOV dp,dp: no read of the destination
      uint8_t v = spc_read(s, adrDp(s));
      spc_write(s, adrDp(s), v);
    } break;
    case 0xAF:  // MOV (X)+,A: no read of the destination
      spc_write(s, adrX(s), s->a);
      s->x++;
      break;

    // Loads.
    case 0xE4: s->a = zn(s, spc_read(s, adrDp(s))); break;
    case 0xF4: s->a = zn(s, spc_read(s, adrDpx(s))); break;
    case 0xE5: s->a = zn(s, spc_read(s, spc_readOpcodeWord(s))); break;
    case 0xF5: s->a = zn(s, spc_read(s, adrAbsx(s))); break;
    case 0xE6: s->a = zn(s, spc_read(s, adrX(s))); break;
    case 0xF6: s->a = zn(s, spc_read(s, adrAbsy(s))); break;
    case 0xE7: s->a = zn(s, spc_read(s, spc_adrIdx(s))); break;
    case 0xF7: s->a = zn(s, spc_read(s, spc_adrIdy(s))); break;
    case 0xE8: s->a = zn(s, imm(s)); break;
    case 0xBF:  // MOV A,(X)+
      s->a = zn(s, spc_read(s, adrX(s)));
      s->x++;
      break;
    case 0xF8: s->x = zn(s, spc_read(s, adrDp(s))); break;
    case 0xF9: s->x = zn(s, spc_read(s, adrDpy(s))); break;
    case 0xE9: s->x = zn(s, spc_read(s, spc_readOpcodeWord(s))); break;
    case 0xCD: s->x = zn(s, imm(s)); break;
    case 0xEB: s->y = zn(s, spc_read(s, adrDp(s))); break;
    case 0xFB: s->y = zn(s, spc_read(s, adrDpx(s))); break;
    case 0xEC: s->y = zn(s, spc_read(s, spc_readOpcodeWord(s))); break;
    case 0x8D: s->y = zn(s, imm(s)); break;

    // Register moves and steps.
    case 0x5D: s->x = zn(s, s->a); break;
    case 0x7D: s->a = zn(s, s->x); break;
    case 0xDD: s->a = zn(s, s->y); break;
    case 0xFD: s->y = zn(s, s->a); break;
    case 0x9D: s->x = zn(s, s->sp); break;
    case 0xBD: s->sp = s->x; break;
    case 0x1D: s->x = zn(s, uint8_t(s->x - 1)); break;
    case 0x3D: s->x = zn(s, uint8_t(s->x + 1)); break;
    case 0xDC: s->y = zn(s, uint8_t(s->y - 1)); break;
    case 0xFC: s->y = zn(s, uint8_t(s->y + 1)); break;

    // Compares of X and Y.
    case 0xC8: spc_cmp(s, s->x, imm(s)); break;
    case 0x3E: spc_cmp(s, s->x, spc_read(s, adrDp(s))); break;
    case 0x1E: spc_cmp(s, s->x, spc_read(s, spc_readOpcodeWord(s))); break;
    case 0xAD: spc_cmp(s, s->y, imm(s)); break;
    case 0x7E: spc_cmp(s, s->y, spc_read(s, adrDp(s))); break;
    case 0x5E: spc_cmp(s, s->y, spc_read(s, spc_readOpcodeWord(s))); break;

    // Column A: carry-bit operations and words.
    case 0x0A: {
      BitOperand b = bitOperand(s);
      s->carry |= readBit(s, b);
    } break;
    case 0x2A: {
      BitOperand b = bitOperand(s);
      s->carry |= readBit(s, b) ^ 1;
    } break;
    case 0x4A: {
      BitOperand b = bitOperand(s);
      s->carry &= readBit(s, b);
    } break;
    case 0x6A: {
      BitOperand b = bitOperand(s);
      s->carry &= readBit(s, b) ^ 1;
    } break;
    case 0x8A: {
      BitOperand b = bitOperand(s);
      s->carry ^= readBit(s, b);
    } break;
    case 0xAA: {
      BitOperand b = bitOperand(s);
      s->carry = readBit(s, b);
    } break;
    case 0xCA: {  // MOV1 mem.bit,C
      BitOperand b = bitOperand(s);
      uint8_t v = spc_read(s, b.adr);
      v = uint8_t((v & ~(1 << b.bit)) | s->carry << b.bit);
      spc_write(s, b.adr, v);
    } break;
    case 0xEA: {  // NOT1
      BitOperand b = bitOperand(s);
      uint8_t v = spc_read(s, b.adr);
      spc_write(s, b.adr, uint8_t(v ^ (1 << b.bit)));
    } break;
    case 0x1A: stepWord(s, -1); break;  // DECW
    case 0x3A: stepWord(s, +1); break;  // INCW
    case 0x5A: {                        // CMPW
      uint16_t m = spc_adrDpWord(s);
      uint16_t v = ya(s);
      s->carry = v >= m;
      zn16(s, uint16_t(v - m));
    } break;
    case 0x7A: addw(s, spc_adrDpWord(s)); break;
    case 0x9A: subw(s, spc_adrDpWord(s)); break;
    case 0xBA: {  // MOVW YA,dp
      uint16_t m = spc_adrDpWord(s);
      setYa(s, m);
      zn16(s, m);
    } break;
    case 0xDA: {  // MOVW dp,YA: one read of the low byte, then low and high written
      uint16_t p = adrDp(s);
      spc_read(s, p);
      spc_write(s, p, s->a);
      spc_write(s, dpNext(p), s->y);
    } break;

    // Column E.
    case 0x0E:  // TSET1 / TCLR1: flags from A - memory
    case 0x4E: {
      uint16_t p = spc_readOpcodeWord(s);
      uint8_t v = spc_read(s, p);
      zn(s, uint8_t(s->a - v));
      spc_write(s, p, op == 0x0E ? uint8_t(v | s->a) : uint8_t(v & ~s->a));
    } break;
    case 0x2E: {  // CBNE dp,rel: the displacement is read after the test
      uint8_t v = spc_read(s, adrDp(s));
      branch(s, s->a != v);
    } break;
    case 0xDE: {
      uint8_t v = spc_read(s, adrDpx(s));
      branch(s, s->a != v);
    } break;
    case 0x6E: {  // DBNZ dp,rel
      uint16_t p = adrDp(s);
      uint8_t v = uint8_t(spc_read(s, p) - 1);
      spc_write(s, p, v);
      branch(s, v != 0);
    } break;
    case 0xFE:
      s->y--;
      branch(s, s->y != 0);
      break;
    case 0x8E: unpackPsw(s, pull(s)); break;
    case 0xAE: s->a = pull(s); break;
    case 0xCE: s->x = pull(s); break;
    case 0xEE: s->y = pull(s); break;
    case 0x9E: div(s); break;
    case 0xBE: {  // DAS
      if (!s->carry || s->a > 0x99) {
        s->a -= 0x60;
        s->carry = 0;
      }
      if (!s->halfCarry || (s->a & 15) > 9) s->a -= 6;
      zn(s, s->a);
    } break;
    case 0xDF: {  // DAA
      if (s->carry || s->a > 0x99) {
        s->a += 0x60;
        s->carry = 1;
      }
      if (s->halfCarry || (s->a & 15) > 9) s->a += 6;
      zn(s, s->a);
    } break;

    // Column D: pushes.
    case 0x0D: push(s, packPsw(s)); break;
    case 0x2D: push(s, s->a); break;
    case 0x4D: push(s, s->x); break;
    case 0x6D: push(s, s->y); break;

    // Column F.
    case 0x0F:  // BRK
      spc_pushWord(s, s->pc);
      push(s, packPsw(s));
      s->interruptEnable = 0;
      s->breakFlag = 1;
      s->pc = spc_readWord(s, 0xFFDE, 0xFFDF);
      break;
    case 0x1F: {  // JMP [!abs+X]
      uint16_t p = adrAbsx(s);
      s->pc = spc_readWord(s, p, uint16_t(p + 1));
    } break;
    case 0x3F: {  // CALL
      uint16_t t = spc_readOpcodeWord(s);
      spc_pushWord(s, s->pc);
      s->pc = t;
    } break;
    case 0x4F: {  // PCALL
      uint8_t u = imm(s);
      spc_pushWord(s, s->pc);
      s->pc = 0xFF00 | u;
    } break;
    case 0x5F: s->pc = spc_readOpcodeWord(s); break;
    case 0x6F: s->pc = spc_pullWord(s); break;
    case 0x7F:  // RETI
      unpackPsw(s, pull(s));
      s->pc = spc_pullWord(s);
      break;
    case 0x9F: s->a = zn(s, uint8_t(s->a >> 4 | s->a << 4)); break;  // XCN
    case 0xCF: {                                                       // MUL YA
      uint16_t r = uint16_t(s->y * s->a);
      setYa(s, r);
      s->zero = s->y == 0;
      s->negative = s->y >> 7;
    } break;
    // SLEEP and STOP: nothing here wakes the processor (no interrupt source).
    case 0xEF:
    case 0xFF: s->halted = 1; break;
  }
}

#undef ALU_ROW
#undef SHIFT_ROW
#undef BIT_ROW

}  // namespace

// ---- interface -----------------------------------------------------------------

Spc *spc_init(Apu *apu) {
  Spc *s = static_cast<Spc *>(calloc(1, sizeof(Spc)));
  if (!s) return nullptr;
  s->apu = apu;
  s->probeReadCycle = -1;
  return s;
}

void spc_free(Spc *spc) { free(spc); }

void spc_reset(Spc *s) {
  uint8_t lo = apu_cpuRead(s->apu, 0xFFFE);
  uint8_t hi = apu_cpuRead(s->apu, 0xFFFF);
  s->pc = uint16_t(lo | hi << 8);
  s->a = s->x = s->y = s->sp = 0;
  unpackPsw(s, 0);
  s->halted = 0;
  s->opcodeCycles = s->accessIndex = s->reserved = 0;
  s->opcodePc = 0;
  s->opcode = s->accessCycle = 0;
  s->probing = 0;
  s->probeReadCycle = -1;
  s->probeWrites = 0;
  memset(s->probePortWrite, 0, sizeof s->probePortWrite);
  s->probePortWriteCount = 0;
}

int spc_runOpcode(Spc *s) {
  s->opcodeCycles = 0;
  s->accessIndex = 0;
  s->accessCycle = 0;
  if (s->halted) return 1;
  s->opcodePc = s->pc;
  // One fetch serves as both the opcode and counted access 0.
  uint8_t op = spc_read(s, s->pc++);
  s->opcode = op;
  const bool trace = !s->probing && traceOn();
  if (trace) traceAppend(s->opcodePc, op);
  s->opcodeCycles = cyclesPerOpcode[op];
  spc_doOpcode(s, op);
  if (s->halted && trace) traceHalt(s);
  return s->opcodeCycles;
}

// Opcodes whose only bus accesses are their own bytes: implied, immediate
// and relative operands (NOP, branches, DBNZ Y, flag operations, register
// moves and arithmetic, A shifts, immediate ALU and compares, JMP abs).
static constexpr uint8_t kOwnBytesOnlyOps[] = {
    0x00, 0x10, 0x30, 0x50, 0x70, 0x90, 0xB0, 0xD0, 0xF0, 0x2F, 0xFE,  // NOP, branches
    0x20, 0x40, 0x60, 0x80, 0xA0, 0xC0, 0xE0, 0xED,                    // flags
    0xE8, 0xCD, 0x8D, 0x5D, 0x7D, 0xDD, 0xFD, 0x9D, 0xBD,              // moves
    0x1D, 0x3D, 0xDC, 0xFC, 0x1C, 0x3C, 0x5C, 0x7C, 0x9C, 0xBC,        // X, Y, A steps
    0x08, 0x28, 0x48, 0x68, 0x88, 0xA8, 0xC8, 0xAD, 0x5F,              // immediates, JMP
};

static constexpr std::array<bool, 256> kOwnBytesOnly = [] {
  std::array<bool, 256> t{};
  for (uint8_t op : kOwnBytesOnlyOps) t[op] = true;
  return t;
}();

int spc_probePortCycle(Spc *s) {
  if (s->halted) return -1;
  // Such an instruction, outside page 0 and the top of memory, touches no
  // port: the dry run would answer "none".
  if (!s->testBus && s->pc >= 0x0100 && s->pc < 0xFFF0 && kOwnBytesOnly[memoryByte(s->apu, s->pc)]) return -1;
  Spc saved;
  memcpy(&saved, s, sizeof saved);
  s->probing = 1;
  s->probeReadCycle = -1;
  s->probeWrites = 0;
  s->probePortWriteCount = 0;
  s->accessIndex = 0;
  spc_runOpcode(s);
  // Reads land on their access cycles; writes are placed on the
  // instruction's last cycles, in order.
  int r = s->probeReadCycle;
  if (s->opcodeCycles - 1 < r) r = s->opcodeCycles - 1;
  for (int i = 0; i < s->probePortWriteCount; i++) {
    int w = s->opcodeCycles - s->probeWrites + s->probePortWrite[i];
    if (w > r) r = w;
  }
  memcpy(s, &saved, sizeof saved);
  return r;
}

int spc_latestAccessCycle(const Spc *s) {
  if (s->halted) return -1;
  // The dry run fetches an opcode in the registers' page through the ports
  // and timers; the longest instruction bounds it there.
  if (isIo(s->pc)) return kLatestAccessCycle;
  return cyclesPerOpcode[memoryByte(s->apu, s->pc)] + 1;
}

void spc_saveload(Spc *s, SaveLoadInfo *sli) {
  s->reserved = 0;
  sli->copy(sli, &s->a, 15);
  sli->copy(sli, &s->opcodeCycles, 7);
  // Flags from outside are kept to 0 or 1, as the arithmetic expects.
  uint8_t *flags[] = {&s->carry, &s->zero, &s->overflow, &s->negative, &s->interruptEnable,
                      &s->halfCarry, &s->directPage, &s->breakFlag, &s->halted};
  for (uint8_t *f : flags) *f = *f != 0;
}
