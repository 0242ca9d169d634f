// The Cx4 on a record over a test-built ROM: the instruction set with its
// flags and edge rules, the call stack, the cache pages and their page-end
// rule, bus transfers, DMA, the register window, halting with its IRQ, the
// clock and the save section.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "coproc/cx4.h"
#include "support/test_stream.h"
#include "cx4_fixture.h"

namespace {

using cx4test::Chip;
using namespace hg;

// The order N, Z, C, V matters: the cases fill the struct by position.
struct Flags {
  uint8_t n, z, c, v;
};

// A = R0, one instruction with R1 as its register operand, HALT.
struct AluCase {
  const char *name;
  // Starting values of R0 and R1, both 24 bits wide. Cases whose instruction takes an immediate
  // leave r1 unused.
  uint32_t a, r1;
  uint16_t insn;
  uint32_t wantA;
  Flags want;
};

// V is set when two operands of equal sign give a result of the other sign, and subtractions apply
// the same test to the unchanged operands, hence V for 5 - 6. C after a subtraction means no
// borrow. A shift of A is cut to 24 bits before the operation: $001234 << 16 leaves $340000, and
// adding 1 gives $340001.
TEST(Cx4Alu, ArithmeticLogicAndCompareSetTheirFlags) {
  const AluCase cases[] = {
      {"add carries out of bit 23", 0xFFFFFF, 1, Add(R(1)), 0x000000, {0, 1, 1, 0}},
      {"add overflows into the sign", 0x7FFFFF, 1, Add(R(1)), 0x800000, {1, 0, 0, 1}},
      {"add immediate to A<<8", 0x000012, 0, AddI(0x34, 2), 0x001234, {0, 0, 0, 0}},
      {"add to A<<16 drops the high bits", 0x001234, 0x000001, Add(R(1), 3), 0x340001, {0, 0, 0, 0}},
      {"subtract without borrow", 0x000005, 0, SubI(3), 0x000002, {0, 0, 1, 0}},
      // Overflow of a subtraction takes the adder's form: 3 - 5 reports V.
      {"subtract with borrow", 0x000003, 0, SubI(5), 0xFFFFFE, {1, 0, 0, 1}},
      {"reverse subtract", 0x000003, 10, SubFrom(R(1)), 0x000007, {0, 0, 1, 0}},
      {"A - reg", 0x000010, 0x10, Sub(R(1)), 0x000000, {0, 1, 1, 0}},
      {"compare equal leaves A", 0x000005, 0, CmpAImm(5), 0x000005, {0, 1, 1, 0}},
      {"compare reg - A borrows", 0x000006, 5, CmpRegA(R(1)), 0x000006, {1, 0, 0, 1}},
      {"xnor", 0x0F0F0F, 0xFF00FF, Xnor(R(1)), 0x0FF00F, {0, 0, 0, 0}},
      {"and immediate with A<<1", 0x000081, 0, AndI(0x0F, 1), 0x000002, {0, 0, 0, 0}},
      {"extend a byte", 0x123480, 0, Ext(1), 0xFFFF80, {1, 0, 0, 0}},
      {"extend a word", 0x127FFF, 0, Ext(2), 0x007FFF, {0, 0, 0, 0}},
  };
  for (const AluCase &t : cases) {
    SCOPED_TRACE(t.name);
    // A new chip for each case keeps registers and flags of one case out of the next.
    Chip chip;
    chip.SetR(0, t.a);
    chip.SetR(1, t.r1);
    // The flags are read after HALT has run, so the checks also rely on HALT leaving them alone.
    chip.RunProgram({Ld(kToA, R(0)), t.insn, Halt()});
    const Cx4Regs &r = chip.c->reg;
    EXPECT_EQ(r.a, t.wantA);
    EXPECT_EQ(r.n, t.want.n);
    EXPECT_EQ(r.z, t.want.z);
    EXPECT_EQ(r.c, t.want.c);
    EXPECT_EQ(r.v, t.want.v);
  }
}

// The register operand is signed and the immediate is not. $800000 is -2^23, so its square is
// 2^46, or $400000000000, which is positive and fits in 48 bits.
TEST(Cx4Alu, MultiplierSignExtendsItsOperandsTo48Bits) {
  struct Case {
    uint32_t a, r1;
    uint16_t insn;
    uint64_t want;
  } cases[] = {
      {0xFFFFFE, 3, Mul(R(1)), 0xFFFFFFFFFFFAull},       // -2 x 3
      {0xFFFFFE, 0, MulI(3), 0xFFFFFFFFFFFAull},         // the immediate is unsigned
      {0x000003, 0, MulI(0xFF), 0x2FDull},               // 3 x 255, not 3 x -1
      {0x800000, 0x800000, Mul(R(1)), 0x400000000000ull},  // (-2^23)^2
  };
  for (const Case &t : cases) {
    Chip chip;
    chip.SetR(0, t.a);
    chip.SetR(1, t.r1);
    // The halves come back through the instruction registers.
    chip.RunProgram({Ld(kToA, R(0)), t.insn, Ld(kToA, kMulHi), St(R(2)), Ld(kToA, kMulLo), St(R(3)), Halt()});
    EXPECT_EQ(chip.c->reg.mul, t.want);
    // The upper half is bits 24 to 47 and the lower half bits 0 to 23: $FFFFFFFFFFFA splits into
    // $FFFFFF and $FFFFFA.
    EXPECT_EQ(chip.c->reg.r[2], uint32_t(t.want >> 24));
    EXPECT_EQ(chip.c->reg.r[3], uint32_t(t.want & 0xFFFFFF));
  }
}

// A count of 24 still shifts, while 25 leaves A as it was. N and Z follow the resulting A even
// when nothing moved, which is why asr 25 of $800000 expects N = 1. A rotation brings the low
// digit back at the top: $123456 by 4 gives $612345.
TEST(Cx4Alu, ShiftsAndRotatesKeepTheirEdgeRules) {
  struct Case {
    const char *name;
    uint32_t a;
    uint16_t insn;
    uint32_t want;
    uint8_t n, z;
  } cases[] = {
      {"asr 24 of a negative", 0x800000, AsrI(24), 0xFFFFFF, 1, 0},
      {"asr 24 of a positive", 0x400000, AsrI(24), 0x000000, 0, 1},
      {"asr 25 leaves A", 0x800000, AsrI(25), 0x800000, 1, 0},
      {"asr 4 copies the sign", 0x800000, AsrI(4), 0xF80000, 1, 0},
      {"lsr 24 empties A", 0x800000, ShrI(24), 0x000000, 0, 1},
      {"lsr 25 leaves A", 0x800000, ShrI(25), 0x800000, 1, 0},
      {"ror 24 leaves A", 0x123456, RorI(24), 0x123456, 0, 0},
      {"ror 0 leaves A", 0x923456, RorI(0), 0x923456, 1, 0},
      {"ror 4 within 24 bits", 0x123456, RorI(4), 0x612345, 0, 0},
      {"lsl 24 empties A", 0x000001, ShlI(24), 0x000000, 0, 1},
      {"lsl 25 leaves A", 0x000001, ShlI(25), 0x000001, 0, 0},
      {"lsl 4 drops the high bits", 0x0F0001, ShlI(4), 0xF00010, 1, 0},
      {"asr by register uses its low 5 bits", 0x800000, op(50, 0, R(1)), 0xFFFFFF, 1, 0},
  };
  for (const auto &t : cases) {
    SCOPED_TRACE(t.name);
    Chip chip;
    chip.SetR(0, t.a);
    chip.SetR(1, 0x38);  // 56: 24 in its low 5 bits
    chip.RunProgram({Ld(kToA, R(0)), t.insn, Halt()});
    EXPECT_EQ(chip.c->reg.a, t.want);
    EXPECT_EQ(chip.c->reg.n, t.n);
    EXPECT_EQ(chip.c->reg.z, t.z);
  }
}

TEST(Cx4Flow, SkipComparesTheFlagWithItsPolarityBit) {
  // 0 - 1: N = 1, Z = 0, C = 0 (borrow), V = 1.
  struct Case {
    uint8_t flag;
    bool when;
    bool skips;
  } cases[] = {
      {kSkipC, false, true}, {kSkipC, true, false}, {kSkipN, true, true},
      {kSkipN, false, false}, {kSkipZ, false, true}, {kSkipZ, true, false}, {kSkipV, true, true},
  };
  for (const auto &t : cases) {
    SCOPED_TRACE(testing::Message() << "flag " << int(t.flag) << " when " << t.when);
    Chip chip;
    // A tells which way the skip went. If the second load is skipped, A keeps $FFFFFF from 0 - 1,
    // otherwise it holds $11.
    chip.RunProgram({Ldi(kToA, 0), SubI(1), Skip(t.flag, t.when), Ldi(kToA, 0x11), Halt()});
    EXPECT_EQ(chip.c->reg.a, t.skips ? 0xFFFFFFu : 0x11u);
  }
}

TEST(Cx4Flow, CallAndReturnUseTheEightDeepStack) {
  Chip chip;
  // The call at 0 goes to opcode 4, which loads MDR and returns to opcode 1. Both loads must show,
  // A for the code after the return and MDR for the subroutine. HALT at 2 keeps execution from
  // running into the subroutine a second time.
  chip.RunProgram({Call(4), Ldi(kToA, 0x22), Halt(), Nop(), Ldi(kToMdr, 0x33), Ret()});
  EXPECT_EQ(chip.c->reg.a, 0x22u);
  EXPECT_EQ(chip.c->reg.mdr, 0x33u);
  EXPECT_EQ(chip.c->stack[0], 0u) << "the return took the entry";

  // Nine nested calls: the first return address falls off the bottom.
  Chip deep;
  deep.RunProgram({Call(1), Call(2), Call(3), Call(4), Call(5), Call(6), Call(7), Call(8), Call(9), Halt()});
  // Entry 0 is the newest. The calls at 0 to 8 push the return addresses 1 to 9, so the entries
  // read 9 down to 2 and the 1 is lost.
  for (int i = 0; i < 8; i++) EXPECT_EQ(deep.c->stack[i], uint32_t(9 - i)) << i;

  // A far call saves the page with the PC and switches to page P.
  Chip far;
  // A page is 256 opcodes of 2 bytes, so page 1 of the program starts at byte 512.
  far.Put(512, {Ldi(kToA, 0x44), Ret()});
  // Bit 9 of the opcode makes the call far. P has to be loaded first, because the call takes its
  // target page from there.
  far.RunProgram({Ldi(kToP, 1), static_cast<uint16_t>(Call(0) | 0x200), Ldi(kToMdr, 0x55), Halt()});
  EXPECT_EQ(far.c->reg.a, 0x44u);
  EXPECT_EQ(far.c->reg.mdr, 0x55u) << "returned to page 0";
  EXPECT_EQ(far.c->reg.pb, 0u);
}

TEST(Cx4Cache, RunningOffPageZeroContinuesOnPageOneFromP) {
  Chip chip;
  // P is set well before the page end, since the wrap takes the next page number from it.
  chip.Put(0, {Ldi(kToP, 1)});
  chip.Put(2 * 255, {Ldi(kToMdr, 0x5A)});  // fetched before the wrap, still executed
  chip.Put(512, {Ldi(kToA, 0x42), Halt()});
  // A load requested with page 1 current fills page 0, where the program
  // then starts.
  chip.Write24(0x7F49, BusOfRom(0));
  chip.Write(0x7F48, 1);
  chip.Run(2000);
  // The load has to be finished before the start below, or the check of the other page at the end
  // would prove nothing.
  ASSERT_EQ(chip.c->ctl.pageAddress[0], BusOfRom(0));
  // Writing $7F4F starts the program at the opcode given, here 0.
  chip.Write(0x7F4F, 0);
  chip.Run(20000);
  EXPECT_EQ(chip.c->reg.mdr, 0x5Au);
  EXPECT_EQ(chip.c->reg.a, 0x42u);
  EXPECT_EQ(chip.c->reg.pb, 1u);
  // Page 1 became current, missed, and the load went to the other page.
  EXPECT_EQ(chip.c->ctl.cachePage, 0);
  EXPECT_EQ(chip.c->ctl.pageAddress[0], BusOfRom(512));
}

TEST(Cx4Cache, RunningOffPageOneHaltsWithTheIrq) {
  Chip chip;
  // Byte 510 is opcode 255, the last of the page. The program has no HALT of its own, so the halt
  // checked below comes from reaching the page end.
  chip.Put(2 * 255, {Ldi(kToA, 7)});
  chip.Write(0x7F4C, 1);  // page 0 locked: the program loads into page 1
  chip.Start(BusOfRom(0));
  chip.Run(20000);
  EXPECT_EQ(chip.c->ctl.cachePage, 1);
  EXPECT_EQ(chip.c->reg.a, 7u) << "the last opcode still executes";
  EXPECT_EQ(chip.c->ctl.halted, 1);
  // Opcodes 0 to 255 each ran once: the page end neither drops the last one nor wraps to the
  // first.
  EXPECT_EQ(cx4_instructions_executed(chip.c), 256u);
  EXPECT_EQ(cx4_irq_pending(chip.c), 1);
}

TEST(Cx4Cache, BothPagesLockedHaltsBeforeFetching) {
  for (uint8_t disabled : {0, 1}) {
    Chip chip;
    chip.Put(0, {Ldi(kToA, 9), Halt()});
    // The disable has to be in place before the start, because the halt raises its request during
    // the run.
    chip.Write(0x7F51, disabled);
    // One lock bit per page: 1 locks page 0, as in the test above, and 3 locks both. With nowhere
    // to load the program, no opcode is reached, so the count and A both stay 0.
    chip.Write(0x7F4C, 3);
    chip.Start(BusOfRom(0));
    chip.Run(20000);
    EXPECT_EQ(chip.c->ctl.halted, 1);
    EXPECT_EQ(cx4_instructions_executed(chip.c), 0u);
    EXPECT_EQ(chip.c->reg.a, 0u);
    EXPECT_EQ(cx4_irq_pending(chip.c), disabled ? 0 : 1);
    EXPECT_EQ(chip.Read(0x7F5F) & 2, disabled ? 0 : 2) << "status IRQ flag";
  }
}

TEST(Cx4Cache, OnePageLoadFromRomWithThreeWaitsCosts1024Cycles) {
  for (uint8_t waits : {3, 0}) {
    Chip chip;
    // The high digit of $7F50 holds the ROM waits and the low digit the cartridge RAM waits. Only
    // the ROM digit should change the cost here.
    chip.Write(0x7F50, static_cast<uint8_t>(waits << 4 | 3));
    chip.Write24(0x7F49, BusOfRom(0x400));
    chip.Write(0x7F48, 0);  // halted: a cache load
    EXPECT_EQ(cx4_owns_bus(chip.c), 1);
    // The chip is halted, yet bit 6 is up, so that bit covers a pending load as well as a running
    // program.
    EXPECT_EQ(chip.Read(0x7F5F) & 0xC0, 0xC0);
    cx4_sync(chip.c, 2);  // one cycle of budget; the load overdraws it
    // A page costs 256 accesses of waits + 1 cycles. Three waits give 256 x 4 = 1024 and a budget
    // of 1 - 1024 = -1023, no waits give 256 and -255. The debt stays in the budget instead of
    // being cut off at 0.
    EXPECT_EQ(chip.c->budget, 1 - 256 * (waits + 1));
    EXPECT_EQ(cx4_owns_bus(chip.c), 0);
    // With page 0 current, the load fills page 1.
    EXPECT_EQ(chip.c->ctl.pageAddress[1], BusOfRom(0x400));
  }
}

TEST(Cx4Bus, TransfersCompleteAfterTheirWaitStates) {
  // Each NOP lets one cycle pass, so a transfer with 3 waits is still open after 2 NOPs and done
  // after 3. WAIT replaces the counting and holds the program until the transfer is over, whatever
  // the wait count.
  struct Case {
    uint8_t waits;
    int nops;
    bool wait;
    bool done;
  } cases[] = {
      {3, 2, false, false}, {3, 3, false, true}, {0, 0, false, true}, {7, 6, false, false}, {7, 0, true, true},
  };
  for (const auto &t : cases) {
    SCOPED_TRACE(testing::Message() << "waits " << int(t.waits) << " nops " << t.nops << " wait " << t.wait);
    Chip chip;
    chip.ram[0x10] = 0x9C;
    chip.SetR(2, 0x700010);
    chip.Write(0x7F50, static_cast<uint8_t>(0x30 | t.waits));
    // Loading from the bus source only starts the read at the address in MAR. The byte arrives in
    // MDR later.
    std::vector<uint16_t> prog = {Ld(kToMar, R(2)), Ld(kToA, kBusRam)};
    for (int i = 0; i < t.nops; i++) prog.push_back(Nop());
    if (t.wait) prog.push_back(Wait());
    // A copy of MDR taken too early holds its old value, 0 on a new chip, which is what the cases
    // that are not done expect.
    prog.push_back(Ld(kToA, kMdr));
    prog.push_back(Halt());
    // The length varies by case, so the opcodes are placed one by one, with 2 * i as the byte
    // offset of opcode i.
    for (size_t i = 0; i < prog.size(); i++) chip.Put(uint32_t(2 * i), {prog[i]});
    chip.Start(BusOfRom(0));
    chip.Run(20000);
    EXPECT_EQ(chip.c->reg.a, t.done ? 0x9Cu : 0u);
  }

  // A write stores MDR's low byte; a ROM read costs the ROM waits.
  Chip chip;
  chip.rom[0x100] = 0xAB;
  chip.SetR(2, 0x700020);
  chip.SetR(3, BusOfRom(0x100));
  chip.SetR(4, 0x000177);
  // The first WAIT lets the write finish before MAR is pointed at ROM for the next transfer. The
  // second makes sure MDR holds the ROM byte before A copies it.
  chip.RunProgram({Ld(kToMdr, R(4)), Ld(kToMar, R(2)), St(kBusRam), Wait(), Ld(kToMar, R(3)), Ld(kToA, kBusRom),
                   Wait(), Ld(kToA, kMdr), Halt()});
  EXPECT_EQ(chip.ram[0x20], 0x77);
  EXPECT_EQ(chip.c->reg.a, 0xABu);
}

// Each access costs its waits plus 1, and the data RAM has no waits. With $33, ROM to data RAM
// takes 16 x (4 + 1) = 80 cycles, so the single cycle granted leaves a budget of -79.
TEST(Cx4Dma, CostsBothAccessesPerByte) {
  struct Case {
    const char *name;
    uint32_t source, destination;
    uint8_t waits;  // $7F50
    int64_t cost;
  } cases[] = {
      {"ROM to data RAM, 3 ROM waits", BusOfRom(0x200), 0x006000, 0x33, 16 * (4 + 1)},
      {"ROM to data RAM, no ROM waits", BusOfRom(0x200), 0x006000, 0x03, 16 * (1 + 1)},
      {"ROM to cartridge RAM", BusOfRom(0x200), 0x700040, 0x32, 16 * (4 + 3)},
      {"cartridge RAM to data RAM", 0x700000, 0x006000, 0x31, 16 * (2 + 1)},
  };
  for (const auto &t : cases) {
    SCOPED_TRACE(t.name);
    Chip chip;
    // ROM and cartridge RAM get the same bytes, so one expected sequence serves either source.
    for (int i = 0; i < 16; i++) {
      chip.rom[0x200 + i] = static_cast<uint8_t>(0xA0 + i);
      chip.ram[i] = static_cast<uint8_t>(0xA0 + i);
    }
    chip.Write(0x7F50, t.waits);
    chip.Write24(0x7F40, t.source);
    chip.Write(0x7F43, 16);
    chip.Write(0x7F44, 0);
    // The destination goes last because its top byte, at $7F47, starts the DMA. Source and length
    // must be in place by then.
    chip.Write24(0x7F45, t.destination);
    EXPECT_EQ(cx4_owns_bus(chip.c), 1);
    cx4_sync(chip.c, 2);
    EXPECT_EQ(chip.c->budget, 1 - t.cost);
    EXPECT_EQ(cx4_owns_bus(chip.c), 0);
    // $006000 is the start of the data RAM. The other destination, $700040, is offset $40 in
    // cartridge RAM, clear of the 16 source bytes at its start.
    const uint8_t *out = t.destination == 0x006000 ? chip.c->ram : chip.ram.data() + 0x40;
    for (int i = 0; i < 16; i++) EXPECT_EQ(out[i], 0xA0 + i) << i;
  }
}

TEST(Cx4Dma, RomToRomOrRamToRamLocksTheChipUntilReset) {
  // Source and destination are 16 bytes apart in the same memory, once in ROM and once in
  // cartridge RAM.
  for (uint32_t base : {BusOfRom(0x200), 0x700000u}) {
    Chip chip;
    chip.Write24(0x7F40, base);
    chip.Write(0x7F43, 4);
    chip.Write24(0x7F45, base + 0x10);
    chip.Run(1000);
    EXPECT_EQ(cx4_locked(chip.c), 1);
    EXPECT_EQ(cx4_owns_bus(chip.c), 1) << "the DMA stays pending";
    // More time does not free the chip, and the budget check below shows that it builds up neither
    // credit nor debt meanwhile.
    chip.Run(1000);
    EXPECT_EQ(cx4_locked(chip.c), 1);
    EXPECT_EQ(chip.c->budget, 0) << "a locked chip lets its cycles pass";
    cx4_reset(chip.c);
    EXPECT_EQ(cx4_locked(chip.c), 0);
    EXPECT_EQ(cx4_owns_bus(chip.c), 0);
  }
}

TEST(Cx4Window, ResetStateAndTheStatusReads) {
  Chip chip;
  // Three waits each for ROM and cartridge RAM. Tests that do not write $7F50 depend on these
  // values for their timing.
  EXPECT_EQ(chip.Read(0x7F50), 0x33);
  EXPECT_EQ(chip.Read(0x7F52), 1);
  for (uint16_t a = 0x7F53; a <= 0x7F5F; a++) EXPECT_EQ(chip.Read(a), 0) << std::hex << a;
  chip.Write(0x7F55, 0);  // suspend until resumed
  EXPECT_EQ(chip.Read(0x7F59), 1);
  EXPECT_EQ(chip.Read(0x7F58), 0);
  EXPECT_EQ(chip.Read(0x7F5A), 0);
  chip.Write(0x7F5D, 0);
  EXPECT_EQ(chip.Read(0x7F59), 0);

  // A timed suspension lets its cycles pass in one iteration.
  chip.Write(0x7F5C, 0);  // 224 cycles
  // One cycle is granted and 224 are charged at once, which leaves -223 and ends the suspension
  // within the same sync.
  cx4_sync(chip.c, 2);
  EXPECT_EQ(chip.c->budget, 1 - 224);
  EXPECT_EQ(chip.c->ctl.suspended, 0);
}

TEST(Cx4Window, DmaDestinationWriteWhileRunningStartsNothing) {
  Chip chip;
  // A jump to itself never halts, so the chip is sure to be running for the writes that follow.
  chip.RunProgram({Jmp(0)}, 2000);
  ASSERT_EQ(chip.c->ctl.halted, 0);
  EXPECT_EQ(chip.Read(0x7F5F) & 0x40, 0x40) << "running";
  // The register still takes the value and reads it back. Only the start of the DMA is tied to the
  // chip being halted.
  chip.Write(0x7F47, 0x12);
  EXPECT_EQ(chip.Read(0x7F47), 0x12);
  EXPECT_EQ(chip.c->ctl.dmaPending, 0);
  EXPECT_EQ(cx4_owns_bus(chip.c), 0);
  chip.Write(0x7F53, 0);  // stop
  EXPECT_EQ(chip.c->ctl.halted, 1);
}

TEST(Cx4Window, MainCpuViewMirrorsAndPointers) {
  Chip chip;
  chip.Write(0x6123, 0x5E);
  EXPECT_EQ(chip.Read(0x7123), 0x5E);
  // The pointer covers the 3 KiB from $6000 and from its mirror at $7000. $6BFF is the last byte,
  // and addresses outside give null.
  EXPECT_EQ(cx4_ram_ptr(chip.c, 0x6BFF), &chip.c->ram[0xBFF]);
  EXPECT_EQ(cx4_ram_ptr(chip.c, 0x7000), &chip.c->ram[0]);
  EXPECT_EQ(cx4_ram_ptr(chip.c, 0x6C00), nullptr);
  EXPECT_EQ(cx4_ram_ptr(chip.c, 0x5FFF), nullptr);
  EXPECT_EQ(cx4_ram_ptr(nullptr, 0x6000), nullptr);

  // The registers lie three bytes each from $7F80, low byte first. The low mirror is $1000 below
  // and the second window $40 above, so $6F81 and $7FC2 both reach R0.
  chip.Write(0x6F81, 0x34);  // R0 byte 1 through the low mirror
  chip.Write(0x7FC2, 0x56);  // R0 byte 2 through the register mirror
  EXPECT_EQ(chip.c->reg.r[0], 0x563400u);
  EXPECT_EQ(chip.Read(0x7F81), 0x34);
  // $7FAF is 47 bytes past $7F80, and 47 = 15 x 3 + 2, the top byte of R15.
  chip.Write(0x7FAF, 0xEE);
  EXPECT_EQ(chip.c->reg.r[15], 0xEE0000u);
  EXPECT_EQ(chip.Read(0x7F3F), 0) << "below the registers";
  EXPECT_EQ(chip.Read(0x7FB0), 0) << "between the register windows";

  // The vectors the main CPU sees while the chip owns the bus.
  for (int i = 0; i < 32; i++) chip.Write(static_cast<uint16_t>(0x7F60 + i), static_cast<uint8_t>(0x80 + i));
  chip.Write(0x7F40, 0x99);
  chip.Write(0x7F55, 0);
  // The low six bits of the vector address pick a register from $7F40 up: $FFC0 gives $7F40, and
  // $FFEA gives $7F6A, which was filled with $80 + 10 = $8A.
  EXPECT_EQ(cx4_read_vector_override(chip.c, 0xFFC0), 0x99);
  EXPECT_EQ(cx4_read_vector_override(chip.c, 0xFFD8), 0);
  EXPECT_EQ(cx4_read_vector_override(chip.c, 0xFFDA), 0);
  EXPECT_EQ(cx4_read_vector_override(chip.c, 0xFFD3), 1) << "status";
  EXPECT_EQ(cx4_read_vector_override(chip.c, 0xFFEA), 0x8A);
  EXPECT_EQ(cx4_read_vector_override(chip.c, 0xFFFF), 0x9F);
}

TEST(Cx4Irq, HaltRaisesTheRequestUntilAcknowledgedOrDisabled) {
  Chip chip;
  chip.RunProgram({Halt()});
  EXPECT_EQ(cx4_irq_pending(chip.c), 1);
  // The status flag and the request are separate: $7F5E clears the flag read at $7F5F while the
  // request to the main CPU stays.
  chip.Write(0x7F5E, 0);
  EXPECT_EQ(chip.Read(0x7F5F) & 2, 0);
  EXPECT_EQ(cx4_irq_pending(chip.c), 1) << "$7F5E leaves the request";
  chip.Write(0x7F51, 1);
  EXPECT_EQ(cx4_irq_pending(chip.c), 0);
  chip.Write(0x7F51, 0);
  // Enabling again is followed by a second run, whose HALT raises a new request for the
  // acknowledge to clear.
  chip.Start(BusOfRom(0));
  chip.Run(2000);
  EXPECT_EQ(cx4_irq_pending(chip.c), 1);
  cx4_irq_acknowledge(chip.c);
  EXPECT_EQ(cx4_irq_pending(chip.c), 0);
}

struct Seen {
  uint32_t source, index, value;
  uint8_t select;
};
void Observe(void *user, uint32_t source, uint32_t index, uint8_t select, uint32_t value) {
  // The callback passes select before value, while Seen stores value first, so the order changes
  // here on purpose.
  static_cast<std::vector<Seen> *>(user)->push_back({source, index, value, select});
}

TEST(Cx4DataRam, IndicesPastThreeKiBFoldBackAndWritesAreObserved) {
  Chip chip;
  std::vector<Seen> seen;
  cx4_set_ram_write_observer(chip.c, Observe, &seen);
  // DPR + 5 = $C05 lies past the 3 KiB and folds back by $400 to $805, just as $FFF folds to $BFF.
  // The read puts $5A into byte 1 of RAMDR and keeps byte 0, giving $5A5A. The second write still
  // stores only byte 0.
  chip.RunProgram({Ldi(kToA, 0x0C), ShlI(8), St(kDpr),     // DPR = $C00
                   Ldi(kToA, 0x5A), St(kRamdr),             // RAMDR = $5A
                   WrRam(0, 0x05),                          // $C05 -> $805
                   RdRam(1, 0x05),                          // byte 1 of RAMDR from $805
                   Ldi(kToA, 0xFF), ShlI(4), AddI(0x0F),    // A = $FFF
                   WrRamA(0), Halt()});
  EXPECT_EQ(chip.c->ram[0x805], 0x5A);
  EXPECT_EQ(chip.c->reg.ramdr, 0x5A5Au);
  EXPECT_EQ(chip.c->ram[0xBFF], 0x5A);
  ASSERT_EQ(seen.size(), 2u);
  // The write is the sixth opcode, index 5, hence byte 10 of the ROM.
  EXPECT_EQ(seen[0].source, BusOfRom(2 * 5)) << "the writing instruction's ROM address";
  EXPECT_EQ(seen[0].index, 0x805u);
  EXPECT_EQ(seen[0].value, 0x5Au);
  EXPECT_EQ(seen[1].index, 0xBFFu);
  EXPECT_EQ(seen[1].value, 0x5A5Au) << "the whole RAMDR";
  // A write by the main CPU is reported too, with a marker in place of a ROM address, the index
  // after mirroring and just the byte written.
  chip.Write(0x7010, 0x66);
  ASSERT_EQ(seen.size(), 3u);
  EXPECT_EQ(seen[2].source, kCx4ObserverHost);
  EXPECT_EQ(seen[2].index, 0x10u);
  EXPECT_EQ(seen[2].select, 0);
  EXPECT_EQ(seen[2].value, 0x66u);
}

TEST(Cx4Clock, MasterSecondGivesTwentyMillionCyclesInOneSyncOrMany) {
  // A loop of 3-cycle jumps after one page load: every cycle is accounted.
  auto granted = [](Chip &chip) {
    // Cycles spent plus cycles left make the cycles granted. The budget term is needed because
    // 20,000,000 - 1024 is no multiple of 3, so the loop cannot end on exactly 0.
    return 1024 + 3 * int64_t(cx4_instructions_executed(chip.c)) + chip.c->budget;
  };
  Chip one;
  one.Put(0, {Jmp(0)});
  one.Start(BusOfRom(0));
  cx4_sync(one.c, kCx4MasterHz);
  EXPECT_EQ(granted(one), 20000000);

  Chip many;
  many.Put(0, {Jmp(0)});
  many.Start(BusOfRom(0));
  uint64_t t = 0, seed = 12345;
  // Uneven steps of 1 to 3000 master ticks from a fixed seed, the same on every run. The total
  // comes out right only if the fraction of a cycle left by one sync is carried into the next.
  while (t < kCx4MasterHz) {
    seed = seed * 6364136223846793005ull + 1442695040888963407ull;
    t += 1 + (seed >> 33) % 3000;
    // The last step is cut so that the time ends exactly on one second, as in the single sync.
    if (t > kCx4MasterHz) t = kCx4MasterHz;
    cx4_sync(many.c, t);
  }
  EXPECT_EQ(granted(many), 20000000);
}

TEST(Cx4Clock, AnIdleChipBanksNoCycles) {
  Chip chip;
  // A second passes while the chip is halted. Were those cycles kept, the next program would start
  // with a large credit.
  cx4_sync(chip.c, kCx4MasterHz);
  EXPECT_EQ(chip.c->budget, 0);
  EXPECT_EQ(chip.c->lastSync, uint64_t(kCx4MasterHz));
  cx4_sync(chip.c, 10);  // going back in time only moves the clock
  EXPECT_EQ(chip.c->lastSync, 10u);
  EXPECT_EQ(chip.c->budget, 0);
}

TEST(Cx4Ring, ProgramStartsAreKeptOldestFirst) {
  Chip chip;
  chip.Put(0, {Halt(), Halt(), Halt()});
  chip.Write24(0x7F49, BusOfRom(0));
  for (uint8_t pc = 0; pc < 3; pc++) {
    chip.Write(0x7F4F, pc);
    // Each run must reach its HALT before the next write, since a start is recorded only while the
    // chip is halted.
    chip.Run(2000);
  }
  chip.Write(0x7F4F, 1);
  chip.Write(0x7F4F, 2);  // running: not a start
  EXPECT_EQ(cx4_run_ring_count(chip.c), 4u);
  Cx4RunEntry e[8];
  ASSERT_EQ(cx4_run_ring_copy(chip.c, e, 8), 4u);
  EXPECT_EQ(e[0].programBase, BusOfRom(0));
  EXPECT_EQ(e[0].startPc, 0);
  EXPECT_EQ(e[3].startPc, 1);
  // With room for two, the copy returns the newest two, still oldest first. Sequence numbers count
  // from 0, so they are 2 and 3.
  ASSERT_EQ(cx4_run_ring_copy(chip.c, e, 2), 2u);
  EXPECT_EQ(e[0].sequence, 2u);
  EXPECT_EQ(e[1].sequence, 3u);
  EXPECT_EQ(cx4_run_ring_copy(chip.c, e, 0), 0u);
}

TEST(Cx4Save, SectionLayoutRoundTripAndRangeForcing) {
  using skvtest::LoadingStream;
  using skvtest::SavingStream;
  // A long loop: count R0 down from $4000.
  const std::initializer_list<uint16_t> loop = {Ld(kToA, R(0)), SubI(1), St(R(0)), Jz(5), Jmp(0), Halt()};
  Chip chip;
  chip.SetR(0, 0x4000);
  chip.Put(0, loop);
  chip.Start(BusOfRom(0));
  chip.Run(30000);
  // The save has to be taken in the middle of the loop, or the comparison after loading would
  // compare two finished chips.
  ASSERT_EQ(chip.c->ctl.halted, 0);
  std::vector<uint8_t> bytes;
  auto save = SavingStream(bytes);
  cx4_saveload(chip.c, &save.base);
  EXPECT_EQ(bytes.size(), size_t(kCx4SaveBytes));
  // The order of these blocks is the layout. The registers begin at 1024 + 3072 = 4096, the
  // control block at 4208 and the stack at 4292, the offsets the damaged copy below depends on.
  EXPECT_EQ(save.sizes, (std::vector<size_t>{1024, 3072, 112, 84, 32, 1, 8, 4}));

  Chip other;
  // The program ROM is not part of the section, so the second chip needs its own copy.
  other.Put(0, loop);
  auto load = LoadingStream(bytes);
  cx4_saveload(other.c, &load.base);
  // The time of the last sync is saved separately, so it is copied by hand. Without it the two
  // chips would be granted different numbers of cycles.
  other.clock = chip.clock;
  other.c->lastSync = chip.c->lastSync;
  chip.Run(200000);
  other.Run(200000);
  EXPECT_EQ(chip.c->ctl.halted, 1);
  EXPECT_EQ(std::memcmp(&chip.c->reg, &other.c->reg, sizeof chip.c->reg), 0);
  EXPECT_EQ(chip.c->budget, other.c->budget);

  // Indexes out of range are forced back.
  std::vector<uint8_t> bad = bytes;
  const size_t regAt = 1024 + 3072, ctlAt = regAt + 112, stackAt = ctlAt + 84;
  bad[regAt + 0] = bad[regAt + 1] = 0xFF;    // PB
  bad[regAt + 12] = bad[regAt + 13] = 0xFF;  // P
  bad[ctlAt + 41] = 5;                       // cache page
  bad[ctlAt + 56] = bad[ctlAt + 57] = 0xFF;  // program page
  std::memset(&bad[stackAt], 0xFF, 32);
  auto badLoad = LoadingStream(bad);
  cx4_saveload(other.c, &badLoad.base);
  EXPECT_EQ(other.c->reg.pb, 0x7FFF);
  EXPECT_EQ(other.c->reg.p, 0x7FFF);
  EXPECT_EQ(other.c->ctl.cachePage, 1);
  EXPECT_EQ(other.c->ctl.programPage, 0x7FFF);
  // An entry is a 15-bit page above an 8-bit PC, 23 bits in all, so $FFFFFFFF comes back as
  // $7FFFFF.
  for (uint32_t e : other.c->stack) EXPECT_EQ(e, 0x7FFFFFu);

  // The clock travels on its own.
  std::vector<uint8_t> clock;
  auto cs = SavingStream(clock);
  cx4_saveload_clock(chip.c, &cs.base);
  EXPECT_EQ(clock.size(), 8u);
}

// Queries answer 0 for a null record. The calls without a result are checked simply by returning.
TEST(Cx4Api, NullRecordsAreHarmless) {
  EXPECT_EQ(cx4_read(nullptr, 0x6000), 0);
  cx4_write(nullptr, 0x6000, 1);
  cx4_sync(nullptr, 100);
  cx4_reset(nullptr);
  EXPECT_EQ(cx4_irq_pending(nullptr), 0);
  EXPECT_EQ(cx4_owns_bus(nullptr), 0);
  EXPECT_EQ(cx4_load_firmware(nullptr, nullptr), 0);
  EXPECT_EQ(cx4_instructions_executed(nullptr), 0u);
  EXPECT_EQ(cx4_rdrom_block_hits(nullptr, 0), 0u);
  cx4_destroy(nullptr);
}

}  // namespace
