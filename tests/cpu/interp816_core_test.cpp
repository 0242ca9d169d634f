// The interpreter's own decisions: reset, interrupt entry, WAI/STP, cycle
// counts by mode and width, bus access order and word hooks, block moves,
// the operand override, BRK reports, PC hooks and the save block.

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "interp816_testbus.h"
#include "cpu/interp816.h"

namespace {

using interptest::Access;
using interptest::FlatBus;

// Writes straight into mem, past the bus callbacks, so setup never shows up in bus.log. The mask
// keeps the address at 24 bits: a load that runs past $FFFFFF goes on at $000000.
void Load(FlatBus &bus, uint32_t adr, std::initializer_list<uint8_t> bytes) {
  for (uint8_t b : bytes) bus.mem[adr++ & 0xFFFFFF] = b;
}

// Stores the target low byte first, in bank 0: 0x8123 at 0xFFFC becomes 0x23 at 0xFFFC and 0x81 at
// 0xFFFD.
void SetVector(FlatBus &bus, uint16_t at, uint16_t target) {
  bus.mem[at] = static_cast<uint8_t>(target);
  bus.mem[at + 1] = static_cast<uint8_t>(target >> 8);
}

// Native mode with the given widths, code at $00:8000.
Interp816 NativeCpu(FlatBus &bus, uint8_t m, uint8_t x) {
  Interp816 c = bus.MakeCpu();
  c.pc = 0x8000;
  c.sp = 0x1FF0;
  c.e = 0;
  interp816_setFlags(&c, static_cast<uint8_t>(m << 5 | x << 4));
  return c;
}

// Shared by the whole process, so a test zeroes it before the step it wants to count.
int CountWordHookCalls = 0;
// Declining sends the access down the byte path, so the resulting values would look the same with
// or without the hook. The counter is what shows whether the core asked at all.
bool DecliningWordHook(void *, uint32_t, uint32_t, uint16_t *) {
  CountWordHookCalls++;
  return false;
}

// Fills registers, the stop flag and a pending NMI with non-zero values first, so that a field the
// reset forgot would show. The word hook is installed to prove that the vector fetch goes round
// it.
TEST(Interp816Reset, LoadsTheVectorByTwoByteReadsAndEntersEmulationMode) {
  FlatBus bus;
  SetVector(bus, 0xFFFC, 0x8123);
  Interp816 *c = interp816_init(&bus, FlatBus::Read, FlatBus::Write);
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(c->brkReport, 1);
  c->readWordHook = DecliningWordHook;
  c->a = 0x1234;
  c->x = 0x55;
  c->stopped = 1;
  c->nmiWanted = 1;
  CountWordHookCalls = 0;
  bus.logging = true;
  interp816_reset(c);
  EXPECT_EQ(CountWordHookCalls, 0);
  // The exact log also rules out extra accesses: the reset pushes nothing and fetches no opcode.
  EXPECT_EQ(bus.log, (std::vector<Access>{{0xFFFC, 0x23, false}, {0xFFFD, 0x81, false}}));
  EXPECT_EQ(c->pc, 0x8123);
  EXPECT_EQ(c->sp, 0x0100);
  // 0x34 is m (0x20), x (0x10) and I (0x04): 8-bit widths with interrupts masked.
  EXPECT_EQ(interp816_getFlags(c), 0x34);
  EXPECT_EQ(c->e, 1);
  // Or-ing the registers together gives 0 only if every one of them is 0.
  EXPECT_EQ(c->a | c->x | c->y | c->dp | c->k | c->db, 0);
  EXPECT_EQ(c->stopped | c->nmiWanted | c->irqWanted | c->waiting, 0);
  EXPECT_EQ(c->readWordHook, DecliningWordHook);  // hooks survive a reset
  interp816_free(c);
}

// The calls build on each other: the native ones show the index width rule alone, then e = 1 adds
// the emulation rules on top.
TEST(Interp816Flags, SetFlagsAppliesWidthAndEmulationRules) {
  FlatBus bus;
  Interp816 c = bus.MakeCpu();
  c.x = 0x1234;
  c.y = 0xABCD;
  c.sp = 0x1FF0;
  interp816_setFlags(&c, 0x00);  // native, 16-bit: nothing cleared
  EXPECT_EQ(c.x, 0x1234);
  interp816_setFlags(&c, 0x10);  // 8-bit index clears the high bytes
  EXPECT_EQ(c.x, 0x0034);
  EXPECT_EQ(c.y, 0x00CD);
  EXPECT_EQ(c.sp, 0x1FF0);
  c.e = 1;
  c.x = 0x1234;
  // 0xC3 asks for m = x = 0, but emulation adds 0x30, which gives 0xF3. Only the high byte of sp
  // is replaced, so 0x1FF0 becomes 0x01F0.
  interp816_setFlags(&c, 0xC3);  // emulation forces m = x = 1 and sp into page 1
  EXPECT_EQ(interp816_getFlags(&c), 0xF3);
  EXPECT_EQ(c.sp, 0x01F0);
  EXPECT_EQ(c.x, 0x0034);
}

// One instruction's cycles by mode, width and direct page; the base counts
// come from the table, these check what the step adds.
struct CycleCase {
  const char *what;
  std::vector<uint8_t> code;
  uint8_t m, x, e;
  uint16_t dp, xr, yr;
  // Bytes placed before the step, as address and value. The page-crossing (dp),Y row uses them for
  // its pointer: 0x10F0 + 0x20 = 0x1110 leaves page 0x10.
  std::vector<std::pair<uint32_t, uint8_t>> mem;
  int cycles;
};

TEST(Interp816Cycles, StepAddsWidthDirectPageIndexAndBranchCycles) {
  // Columns are name, code, m, x, e, dp, X, Y, memory and cycles. As an example, LDA dp takes 3; a
  // 16-bit accumulator adds 1 and a non-zero low byte of dp adds 1, so both give 5, while dp =
  // 0x0100 has a zero low byte and stays at 3. Indexed loads pay the extra cycle for a crossed
  // page or for a 16-bit index. BNE is taken because NativeCpu leaves Z clear, and its jump from
  // 0x8002 to 0x7F82 costs no page cycle in native mode.
  const std::vector<CycleCase> cases = {
      {"LDA dp", {0xA5, 0x10}, 1, 1, 0, 0, 0, 0, {}, 3},
      {"LDA dp, DL non-zero", {0xA5, 0x10}, 1, 1, 0, 0x0001, 0, 0, {}, 4},
      {"LDA dp, 16-bit", {0xA5, 0x10}, 0, 1, 0, 0, 0, 0, {}, 4},
      {"LDA dp, 16-bit, DL non-zero", {0xA5, 0x10}, 0, 1, 0, 0x0100 + 1, 0, 0, {}, 5},
      {"LDA dp, DH only", {0xA5, 0x10}, 1, 1, 0, 0x0100, 0, 0, {}, 3},
      {"LDA abs,X same page", {0xBD, 0x00, 0x10}, 1, 1, 0, 0, 5, 0, {}, 4},
      {"LDA abs,X page crossed", {0xBD, 0xF0, 0x10}, 1, 1, 0, 0, 0x20, 0, {}, 5},
      {"LDA abs,X 16-bit index", {0xBD, 0x00, 0x10}, 1, 0, 0, 0, 5, 0, {}, 5},
      {"STA abs,X page crossed", {0x9D, 0xF0, 0x10}, 1, 1, 0, 0, 0x20, 0, {}, 5},
      {"LDA abs,Y page crossed", {0xB9, 0xF0, 0x10}, 1, 1, 0, 0, 0, 0x20, {}, 5},
      {"LDX abs,Y page crossed", {0xBE, 0xF0, 0x10}, 1, 1, 0, 0, 0, 0x20, {}, 5},
      {"LDA (dp),Y same page", {0xB1, 0x10}, 1, 1, 0, 0, 0, 1, {}, 5},
      {"LDA (dp),Y 16-bit index", {0xB1, 0x10}, 1, 0, 0, 0, 0, 1, {}, 6},
      {"LDA (dp),Y page crossed", {0xB1, 0x10}, 1, 1, 0, 0, 0, 0x20, {{0x10, 0xF0}, {0x11, 0x10}}, 6},
      {"STA (dp),Y 16-bit index", {0x91, 0x10}, 1, 0, 0, 0, 0, 1, {}, 6},
      {"LDA [dp],Y DL non-zero", {0xB7, 0x10}, 1, 1, 0, 0x0001, 0, 0xFF, {}, 7},
      {"LDA (sr,S),Y", {0xB3, 0x01}, 1, 0, 0, 0x0001, 0, 0xFF, {}, 7},
      {"LDA long,X page crossed", {0xBF, 0xFF, 0x10, 0x00}, 1, 1, 0, 0, 0x10, 0, {}, 5},
      {"LDA #imm 16-bit", {0xA9, 0x34, 0x12}, 0, 1, 0, 0, 0, 0, {}, 3},
      {"LDX #imm 16-bit", {0xA2, 0x34, 0x12}, 1, 0, 0, 0, 0, 0, {}, 3},
      {"STZ dp,X 16-bit, DL non-zero", {0x74, 0x10}, 0, 1, 0, 0x0001, 0, 0, {}, 6},
      {"ASL dp, DL non-zero", {0x06, 0x10}, 1, 1, 0, 0x0001, 0, 0, {}, 6},
      {"ASL abs 16-bit", {0x0E, 0x00, 0x10}, 0, 1, 0, 0, 0, 0, {}, 8},
      {"INC abs,X page crossed", {0xFE, 0xF0, 0x10}, 1, 1, 0, 0, 0x20, 0, {}, 7},
      {"TSB abs 16-bit", {0x0C, 0x00, 0x10}, 0, 1, 0, 0, 0, 0, {}, 8},
      {"INC A 16-bit", {0x1A}, 0, 0, 0, 0, 0, 0, {}, 2},
      {"BNE taken", {0xD0, 0x02}, 1, 1, 0, 0, 0, 0, {}, 3},
      {"BEQ not taken", {0xF0, 0x02}, 1, 1, 0, 0, 0, 0, {}, 2},
      {"BNE taken into another page", {0xD0, 0x80}, 1, 1, 0, 0, 0, 0, {}, 3},
      {"BRA", {0x80, 0xFE}, 1, 1, 0, 0, 0, 0, {}, 3},
      {"BRL", {0x82, 0x00, 0x10}, 1, 1, 0, 0, 0, 0, {}, 4},
      {"PHA 16-bit", {0x48}, 0, 1, 0, 0, 0, 0, {}, 4},
      {"PLA 16-bit", {0x68}, 0, 1, 0, 0, 0, 0, {}, 5},
      {"PHX 8-bit", {0xDA}, 0, 1, 0, 0, 0, 0, {}, 3},
      {"PLY 16-bit", {0x7A}, 1, 0, 0, 0, 0, 0, {}, 5},
      {"PEA", {0xF4, 0x34, 0x12}, 0, 0, 0, 0, 0, 0, {}, 5},
      {"PEI, DL non-zero", {0xD4, 0x10}, 1, 1, 0, 0x0001, 0, 0, {}, 7},
      {"PER", {0x62, 0x00, 0x00}, 1, 1, 0, 0, 0, 0, {}, 6},
      {"PHD", {0x0B}, 1, 1, 0, 0, 0, 0, {}, 4},
      {"PLD", {0x2B}, 1, 1, 0, 0, 0, 0, {}, 5},
      {"BRK native", {0x00, 0x00}, 1, 1, 0, 0, 0, 0, {}, 8},
      {"BRK emulation", {0x00, 0x00}, 1, 1, 1, 0, 0, 0, {}, 7},
      {"COP native", {0x02, 0x00}, 1, 1, 0, 0, 0, 0, {}, 8},
      {"COP emulation", {0x02, 0x00}, 1, 1, 1, 0, 0, 0, {}, 8},
      {"RTI native", {0x40}, 1, 1, 0, 0, 0, 0, {}, 7},
      {"RTI emulation", {0x40}, 1, 1, 1, 0, 0, 0, {}, 7},
      {"MVN", {0x54, 0x7E, 0x7E}, 0, 0, 0, 0, 0, 0, {}, 7},
      {"JSL", {0x22, 0x00, 0x90, 0x00}, 1, 1, 0, 0, 0, 0, {}, 8},
      {"JSR (abs,X)", {0xFC, 0x00, 0x90}, 1, 1, 0, 0, 2, 0, {}, 8},
      {"JMP (abs)", {0x6C, 0x00, 0x10}, 1, 1, 0, 0, 0, 0, {}, 5},
      {"JML [abs]", {0xDC, 0x00, 0x10}, 1, 1, 0, 0, 0, 0, {}, 6},
      {"REP", {0xC2, 0x30}, 1, 1, 0, 0, 0, 0, {}, 3},
      {"XBA", {0xEB}, 1, 1, 0, 0, 0, 0, {}, 3},
      {"WAI", {0xCB}, 1, 1, 0, 0, 0, 0, {}, 3},
      {"STP", {0xDB}, 1, 1, 0, 0, 0, 0, {}, 3},
  };
  // One bus serves all rows, which is why each row has to undo its own memory changes at the end
  // of the loop.
  FlatBus bus;
  for (const CycleCase &k : cases) {
    for (size_t i = 0; i < k.code.size(); i++) bus.mem[0x8000 + i] = k.code[i];
    for (auto &m : k.mem) bus.mem[m.first] = m.second;
    Interp816 c = NativeCpu(bus, k.m, k.x);
    // Keeps the BRK rows from using up the process-wide report lines that the report test below
    // counts.
    c.brkReport = 0;
    c.e = k.e;
    // Setting e alone changes nothing else. Passing the flags through setFlags again applies the
    // emulation rules, which moves sp into page 1 for the rows with e = 1. X and Y are assigned
    // afterwards so that this call cannot clip them.
    interp816_setFlags(&c, interp816_getFlags(&c));
    c.dp = k.dp;
    c.x = k.xr;
    c.y = k.yr;
    // Here the log is a cleanup list rather than something to compare: it collects the addresses
    // the step touches.
    bus.logging = true;
    EXPECT_EQ(interp816_runOpcode(&c), k.cycles) << k.what;
    bus.logging = false;
    EXPECT_EQ(c.cyclesUsed, k.cycles) << k.what;
    // Leave the memory as the next case expects it: all zero.
    for (size_t i = 0; i < k.code.size(); i++) bus.mem[0x8000 + i] = 0;
    for (auto &m : k.mem) bus.mem[m.first] = 0;
    // Covers writes the row does not list, such as the bytes BRK pushes. Clearing the addresses
    // that were only read does no harm, as they have to be zero for the next row too.
    for (const Access &a : bus.log) bus.mem[a.adr] = 0;
    bus.log.clear();
  }
}

// Sets NMI and the wait flag together, so a single step has to end the wait and enter the handler.
// RTI then has to restore exactly what the entry pushed.
TEST(Interp816Interrupts, NmiInEmulationModePushesFourBytesAndUsesTheNativeVector) {
  FlatBus bus;
  SetVector(bus, 0xFFEA, 0x9000);
  SetVector(bus, 0xFFFA, 0xDEAD);  // the emulation vector is not used
  Load(bus, 0x9000, {0x40});       // RTI
  Interp816 c = bus.MakeCpu();
  c.e = 1;
  c.k = 0x12;
  c.pc = 0x3456;
  c.sp = 0x0100;  // the pushes wrap inside page 1
  interp816_setFlags(&c, 0x39);  // D and C set, I clear
  uint8_t pushedP = interp816_getFlags(&c);
  c.nmiWanted = 1;
  c.waiting = 1;
  bus.logging = true;
  EXPECT_EQ(interp816_runOpcode(&c), 8);
  // The order is k, pc high, pc low, P. The first push lands at 0x0100, and sp then wraps to
  // 0x01FF instead of leaving page 1, so four pushes end at 0x01FC. No opcode read appears: the
  // entry takes the whole step.
  EXPECT_EQ(bus.log, (std::vector<Access>{{0x0100, 0x12, true},
                                          {0x01FF, 0x34, true},
                                          {0x01FE, 0x56, true},
                                          {0x01FD, pushedP, true},
                                          {0xFFEA, 0x00, false},
                                          {0xFFEB, 0x90, false}}));
  EXPECT_EQ(c.sp, 0x01FC);
  EXPECT_EQ(c.k, 0);
  EXPECT_EQ(c.pc, 0x9000);
  EXPECT_EQ(c.i, 1);
  EXPECT_EQ(c.d, 0);
  EXPECT_EQ(c.nmiWanted | c.waiting, 0);

  EXPECT_EQ(interp816_runOpcode(&c), 7);  // RTI pulls all four, k included
  EXPECT_EQ(c.sp, 0x0100);
  EXPECT_EQ(c.k, 0x12);
  EXPECT_EQ(c.pc, 0x3456);
  EXPECT_EQ(interp816_getFlags(&c), pushedP);
}

TEST(Interp816Interrupts, MaskedIrqEndsWaitAndStaysAssertedUnmaskedIsTaken) {
  FlatBus bus;
  SetVector(bus, 0xFFEE, 0x9000);
  Load(bus, 0x8000, {0xCB, 0xEA, 0x58, 0xEA});  // WAI, NOP, CLI, NOP
  Interp816 c = NativeCpu(bus, 1, 1);
  c.i = 1;
  EXPECT_EQ(interp816_runOpcode(&c), 3);  // WAI
  EXPECT_EQ(c.waiting, 1);
  EXPECT_EQ(interp816_runOpcode(&c), 1);  // waiting costs 1 and does nothing
  EXPECT_EQ(c.pc, 0x8001);
  c.irqWanted = 1;
  // Two cycles and pc 0x8002 show that the NOP itself ran in this step; an interrupt entry would
  // have cost 8 and gone to 0x9000.
  EXPECT_EQ(interp816_runOpcode(&c), 2);  // NOP: the masked IRQ resumed execution
  EXPECT_EQ(c.waiting, 0);
  EXPECT_EQ(c.irqWanted, 1);
  EXPECT_EQ(c.pc, 0x8002);
  EXPECT_EQ(interp816_runOpcode(&c), 2);  // CLI
  EXPECT_EQ(interp816_runOpcode(&c), 8);  // the IRQ is taken now
  // Taking the interrupt consumes the request, whereas the masked one above left it set.
  EXPECT_EQ(c.irqWanted, 0);
  EXPECT_EQ(c.pc, 0x9000);
  // sp starts at 0x1FF0, so k goes to 0x1FF0, pc high to 0x1FEF and pc low to 0x1FEE. 0x8003 is
  // the NOP after CLI, which has not run yet.
  EXPECT_EQ(bus.mem[0x1FEE], 0x03);  // return address $8003 below k
  EXPECT_EQ(bus.mem[0x1FEF], 0x80);
}

TEST(Interp816Interrupts, StoppedCpuCostsOneCycleAndIgnoresInterruptsUntilReset) {
  FlatBus bus;
  SetVector(bus, 0xFFFC, 0x8000);
  Load(bus, 0x8000, {0xDB, 0xEA});  // STP, NOP
  Interp816 c = bus.MakeCpu();
  interp816_reset(&c);
  EXPECT_EQ(interp816_runOpcode(&c), 3);
  c.nmiWanted = 1;
  c.irqWanted = 1;
  c.i = 0;
  for (int i = 0; i < 3; i++) EXPECT_EQ(interp816_runOpcode(&c), 1);
  EXPECT_EQ(c.pc, 0x8001);
  // The request stays pending rather than being dropped, and the unchanged sp shows that nothing
  // was pushed.
  EXPECT_EQ(c.nmiWanted, 1);
  EXPECT_EQ(c.sp, 0x0100);
  // The reset clears the pending NMI along with the stop, so the next step is the STP at 0x8000
  // with its 3 cycles and not an 8-cycle interrupt entry.
  interp816_reset(&c);
  EXPECT_EQ(c.stopped, 0);
  EXPECT_EQ(interp816_runOpcode(&c), 3);  // runs again from the reset vector
}

TEST(Interp816Interrupts, BrkInEmulationModePushesThreeBytesThroughFFFE) {
  FlatBus bus;
  SetVector(bus, 0xFFFE, 0x9000);
  // A decoy: this is the vector the native half below uses, so a mix-up of the two would land at
  // 0xDEAD.
  SetVector(bus, 0xFFE6, 0xDEAD);
  Load(bus, 0x8000, {0x00, 0x77});
  Interp816 c = bus.MakeCpu();
  c.brkReport = 0;
  c.e = 1;
  c.pc = 0x8000;
  c.sp = 0x01FF;
  // Emulation mode turns the 0x00 into 0x30, the P value found on the stack below.
  interp816_setFlags(&c, 0x00);
  EXPECT_EQ(interp816_runOpcode(&c), 7);
  EXPECT_EQ(c.sp, 0x01FC);
  // The return address is 0x8002, past the opcode and the 0x77 byte after it. Three pushes from
  // 0x01FF leave sp at 0x01FC.
  EXPECT_EQ(bus.mem[0x01FF], 0x80);  // pc high of BRK + 2
  EXPECT_EQ(bus.mem[0x01FE], 0x02);
  EXPECT_EQ(bus.mem[0x01FD], 0x30);  // P with bit 4 set
  EXPECT_EQ(c.pc, 0x9000);
  EXPECT_EQ(c.i, 1);

  // Native: k is pushed too and bit 4 is the index width.
  FlatBus nb;
  SetVector(nb, 0xFFE6, 0x9100);
  Load(nb, 0x058000, {0x00, 0x77});
  Interp816 n = NativeCpu(nb, 1, 0);
  n.brkReport = 0;
  n.k = 5;
  // One cycle more than in emulation mode, where k is not pushed.
  EXPECT_EQ(interp816_runOpcode(&n), 8);
  EXPECT_EQ(nb.mem[0x1FF0], 0x05);
  EXPECT_EQ(nb.mem[0x1FEF], 0x80);
  EXPECT_EQ(nb.mem[0x1FEE], 0x02);
  EXPECT_EQ(nb.mem[0x1FED], 0x20);  // m = 1, x = 0
  EXPECT_EQ(n.k, 0);
  EXPECT_EQ(n.pc, 0x9100);
}

// The count depends on no earlier test having printed a report, so other tests that run a BRK set
// brkReport to 0 first.
TEST(Interp816Interrupts, BrkReportPrintsAtMostEightLinesPerProcess) {
  FlatBus bus;
  // Each BRK therefore leads to the next one, and twelve steps make twelve BRKs, four more than
  // the limit.
  SetVector(bus, 0xFFFE, 0x8000);  // BRK vectors back onto itself
  Load(bus, 0x8000, {0x00, 0x00});
  Interp816 c = bus.MakeCpu();
  c.e = 1;
  c.pc = 0x8000;
  c.sp = 0x01FF;
  interp816_setFlags(&c, 0x30);
  testing::internal::CaptureStderr();
  for (int i = 0; i < 12; i++) interp816_runOpcode(&c);
  std::string out = testing::internal::GetCapturedStderr();
  size_t lines = 0;
  for (char ch : out) lines += ch == '\n';
  EXPECT_EQ(lines, 8u);
  // Only the first line is compared in full, because sp falls with each BRK. It shows sp as it was
  // before the pushes.
  EXPECT_EQ(out.substr(0, out.find('\n') + 1),
            "[brk] architectural BRK at $00:8000 (m=1 x=1 e=1 sp=$01FF) -- vectoring; a guest that reaches BRK "
            "is off the rails\n");
}

TEST(Interp816Bus, SixteenBitReadModifyWriteReadsLowFirstAndWritesHighFirst) {
  FlatBus bus;
  Load(bus, 0x8000, {0x0E, 0x00, 0x20});  // ASL $2000
  Load(bus, 0x7E2000, {0x81, 0x40});
  Interp816 c = NativeCpu(bus, 0, 1);
  // An absolute operand takes its bank from db, so $2000 means $7E:2000 while the code is still
  // fetched from bank 0.
  c.db = 0x7E;
  bus.logging = true;
  // The 2 extra cycles are one for the second byte read and one for the second byte written.
  EXPECT_EQ(interp816_runOpcode(&c), cyclesPerOpcode[0x0E] + 2);
  // 0x4081 shifted left is 0x8102, so 0x81 goes to the high address first and 0x02 to the low one
  // after it. Bit 15 of the old value was 0, hence C = 0; bit 15 of the new one is 1, hence N = 1.
  EXPECT_EQ(bus.log, (std::vector<Access>{{0x8000, 0x0E, false},
                                          {0x8001, 0x00, false},
                                          {0x8002, 0x20, false},
                                          {0x7E2000, 0x81, false},
                                          {0x7E2001, 0x40, false},
                                          {0x7E2001, 0x81, true},
                                          {0x7E2000, 0x02, true}}));
  EXPECT_EQ(c.c, 0);
  EXPECT_EQ(c.n, 1);
}

// The user pointer for the byte callbacks and the word hooks alike, so one object sees both paths.
// serve switches the read hook between answering and declining; both kinds of call are recorded
// before that decision.
struct HookLog {
  FlatBus bus;
  std::vector<std::pair<uint32_t, uint32_t>> reads;
  std::vector<std::pair<uint32_t, bool>> writes;
  bool serve = true;
};

// A false return leaves out untouched, and the core then has to read the two bytes itself.
bool HookReadWord(void *u, uint32_t lo, uint32_t hi, uint16_t *out) {
  auto *h = static_cast<HookLog *>(u);
  h->reads.push_back({lo, hi});
  if (!h->serve) return false;
  *out = 0xBEEF;
  return true;
}

// Accepts a low-first write without storing the value, so the STA in the test below leaves $3000
// at zero and the INC after it counts from 0 to 1.
bool HookWriteWord(void *u, uint32_t lo, uint32_t, uint16_t, bool highFirst) {
  auto *h = static_cast<HookLog *>(u);
  h->writes.push_back({lo, highFirst});
  return !highFirst;  // like the bridge: decline high-first writes
}

uint8_t HookByteRead(void *u, uint32_t adr) { return FlatBus::Read(&static_cast<HookLog *>(u)->bus, adr); }
void HookByteWrite(void *u, uint32_t adr, uint8_t v) { FlatBus::Write(&static_cast<HookLog *>(u)->bus, adr, v); }

TEST(Interp816Bus, WordHooksServeDataWordsButNeverOperandsOrPushes) {
  HookLog h;
  Load(h.bus, 0x8000, {0xAD, 0x00, 0x20,    // LDA $2000
                       0x8D, 0x00, 0x30,    // STA $3000
                       0xEE, 0x00, 0x30,    // INC $3000
                       0xF4, 0x34, 0x12});  // PEA $1234
  Interp816 c = NativeCpu(h.bus, 0, 0);
  // The user pointer changes type here, so the byte callbacks are replaced with ones that find the
  // bus inside the HookLog.
  c.user = &h;
  c.read = HookByteRead;
  c.write = HookByteWrite;
  c.readWordHook = HookReadWord;
  c.writeWordHook = HookWriteWord;
  h.bus.logging = true;
  interp816_runOpcode(&c);
  EXPECT_EQ(c.a, 0xBEEF);
  // Served: only the three operand fetches reached the byte path.
  EXPECT_EQ(h.bus.log.size(), 3u);
  EXPECT_EQ(h.reads, (std::vector<std::pair<uint32_t, uint32_t>>{{0x2000, 0x2001}}));

  interp816_runOpcode(&c);  // store: offered low-first, served
  EXPECT_EQ(h.writes.back(), (std::pair<uint32_t, bool>{0x3000, false}));
  // Three more entries, the fetches of the STA itself; the stored bytes never reached the bus.
  EXPECT_EQ(h.bus.log.size(), 6u);

  h.serve = false;
  h.bus.log.clear();
  interp816_runOpcode(&c);  // RMW: the hook declines both, bytes follow
  EXPECT_EQ(h.writes.back(), (std::pair<uint32_t, bool>{0x3000, true}));
  // After the refusals the byte path keeps the order of a read-modify-write: read low then high,
  // write high then low. The value read is 0x0000, as the accepted store was not written to
  // memory.
  EXPECT_EQ(h.bus.log, (std::vector<Access>{{0x8006, 0xEE, false},
                                            {0x8007, 0x00, false},
                                            {0x8008, 0x30, false},
                                            {0x3000, 0x00, false},
                                            {0x3001, 0x00, false},
                                            {0x3001, 0x00, true},
                                            {0x3000, 0x01, true}}));

  // Counts are taken after the INC so that the PEA can be judged alone.
  size_t hookReads = h.reads.size(), hookWrites = h.writes.size();
  interp816_runOpcode(&c);  // PEA: operand bytes and pushes never use the hooks
  EXPECT_EQ(h.reads.size(), hookReads);
  EXPECT_EQ(h.writes.size(), hookWrites);
  EXPECT_EQ(h.bus.mem[0x1FF0], 0x12);
  EXPECT_EQ(h.bus.mem[0x1FEF], 0x34);
}

// Each step moves one byte and leaves pc on the instruction until A runs out. A holds the count
// minus one: 2 moves three bytes and ends at 0xFFFF.
TEST(Interp816BlockMove, MvnRepeatsPerByteAndWrapsEightBitIndexes) {
  FlatBus bus;
  Load(bus, 0x8000, {0x54, 0x7F, 0x7E, 0xEA});  // MVN dst $7F, src $7E
  Load(bus, 0x7E1000, {0x11, 0x22, 0x33, 0x44});
  Interp816 c = NativeCpu(bus, 0, 0);
  c.a = 2;
  c.x = 0x1000;
  c.y = 0x2000;
  int steps = 0;
  // The step limit turns a move that never ends into a failed check instead of a hang.
  while (c.pc == 0x8000 && steps < 10) {
    EXPECT_EQ(interp816_runOpcode(&c), 7);
    steps++;
  }
  EXPECT_EQ(steps, 3);
  EXPECT_EQ(c.a, 0xFFFF);
  EXPECT_EQ(c.x, 0x1003);
  EXPECT_EQ(c.y, 0x2003);
  // The move leaves the destination bank, the first operand byte, in db.
  EXPECT_EQ(c.db, 0x7F);
  EXPECT_EQ(bus.mem[0x7F2000], 0x11);
  EXPECT_EQ(bus.mem[0x7F2002], 0x33);
  // The fourth source byte, 0x44, lies one past the count and must not be copied.
  EXPECT_EQ(bus.mem[0x7F2003], 0x00);

  // 8-bit indexes wrap at $FF; MVP walks down.
  FlatBus b8;
  Load(b8, 0x8000, {0x44, 0x7E, 0x7E});  // MVP
  Load(b8, 0x7E0000, {0xA0, 0xA1});
  b8.mem[0x7E00FF] = 0xAF;
  Interp816 c8 = NativeCpu(b8, 0, 1);
  c8.a = 2;
  // The copies run from offset 0x01 to 0x81, 0x00 to 0x80, then 0xFF to 0x7F: X wraps within 8
  // bits instead of going to 0xFFFF. A stays 16 bits wide.
  c8.x = 0x01;
  c8.y = 0x81;
  for (int i = 0; i < 3; i++) interp816_runOpcode(&c8);
  EXPECT_EQ(c8.pc, 0x8003);
  EXPECT_EQ(c8.x, 0x00FE);
  EXPECT_EQ(c8.y, 0x007E);
  EXPECT_EQ(b8.mem[0x7E0081], 0xA1);
  EXPECT_EQ(b8.mem[0x7E0080], 0xA0);
  EXPECT_EQ(b8.mem[0x7E007F], 0xAF);
}

// Runs with the operand of a PEA and may change registers; it acts on one value only, so the test
// can also show a call that has no effect.
void ClearYOnC2AE(void *, Interp816 *cpu, uint16_t operand) {
  if (operand == 0xC2AE) cpu->y = 0;
}

TEST(Interp816PeaHook, PeaC2AEKeepsYUnlessTheOwnerInstallsTheHook) {
  FlatBus bus;
  // Three PEAs in a row: the special operand without the hook, another operand with it, and the
  // special one with it. Each pushes two bytes, so the third lands at 0x1FEC and 0x1FEB.
  Load(bus, 0x8000, {0xF4, 0xAE, 0xC2, 0xF4, 0x34, 0x12, 0xF4, 0xAE, 0xC2});
  Interp816 c = NativeCpu(bus, 0, 0);
  c.y = 0x4321;
  interp816_runOpcode(&c);  // the generic interpreter (and so the SA-1) leaves y alone
  EXPECT_EQ(c.y, 0x4321);
  EXPECT_EQ(bus.mem[0x1FF0], 0xC2);
  EXPECT_EQ(bus.mem[0x1FEF], 0xAE);

  // Installed on this one instance, unlike the operand override further down, which takes no CPU.
  interp816_set_pea_hook(&c, ClearYOnC2AE);
  interp816_runOpcode(&c);  // another operand: untouched
  EXPECT_EQ(c.y, 0x4321);
  interp816_runOpcode(&c);
  EXPECT_EQ(c.y, 0);
  EXPECT_EQ(bus.mem[0x1FEC], 0xC2);  // and still pushed
  EXPECT_EQ(bus.mem[0x1FEB], 0xAE);
}

// Bank and address of the opcode whose operand is replaced, not of the operand. The hook gets no
// user pointer, so its state has to live in these globals.
uint32_t s_overrideAt;
int s_overrideCalls;
bool OverrideHook(uint32_t opcodeAdr, uint16_t *value) {
  // Counted before the address test, so declined offers count too and the test can tell an offer
  // that was refused from one that was never made.
  s_overrideCalls++;
  if (opcodeAdr != s_overrideAt) return false;
  *value = 0xA55A;
  return true;
}

TEST(Interp816Override, ReplacesOneImmediateOperandForOneInstruction) {
  FlatBus bus;
  Load(bus, 0x018000, {0xA9, 0x11, 0x22,    // LDA #$2211 (replaced)
                       0xA9, 0x33, 0x44,    // LDA #$4433
                       0xC2, 0x00,          // REP #$00: not offered
                       0xA2, 0x55});        // LDX #$55 (8-bit, replaced)
  Interp816 c = NativeCpu(bus, 0, 1);
  c.k = 1;
  Interp816 other = NativeCpu(bus, 0, 1);
  other.k = 1;
  s_overrideAt = 0x018000;
  s_overrideCalls = 0;
  // Not tied to a CPU: each instance that steps from now on asks this hook, so the test has to
  // remove it before it ends.
  interp816_set_operand_override(OverrideHook);
  bus.logging = true;
  interp816_runOpcode(&c);
  EXPECT_EQ(c.a, 0xA55A);
  // The pc still moves past the operand bytes that were not read, as the next step of c finds the
  // LDA at 0x8003.
  EXPECT_EQ(bus.log.size(), 1u);  // only the opcode came from the bus
  // The next step of any instance no longer sees the replacement.
  s_overrideAt = 0;
  // Runs the same LDA at the same address on a second CPU. With the hook now declining, it has to
  // get 0x2211 from memory, so nothing may be left over from the first step.
  interp816_runOpcode(&other);
  EXPECT_EQ(other.a, 0x2211);
  interp816_runOpcode(&c);
  EXPECT_EQ(c.a, 0x4433);
  // One offer for each of the three LDA steps, two on c and one on other.
  EXPECT_EQ(s_overrideCalls, 3);
  interp816_runOpcode(&c);  // REP
  EXPECT_EQ(s_overrideCalls, 3);
  // The LDX follows two 3-byte LDAs and a 2-byte REP: 0x8000 + 3 + 3 + 2 = 0x8008.
  s_overrideAt = 0x018008;
  interp816_runOpcode(&c);
  EXPECT_EQ(c.x, 0x5A);  // low byte of the replacement at 8 bits
  interp816_set_operand_override(nullptr);
}

// Every instruction with an immediate operand of the accumulator's or an
// index register's width reads the replacement; the ROM operand ($FFFF)
// would give another result in each case.
TEST(Interp816Override, EveryImmediateOperandCanBeReplaced) {
  struct Case {
    uint8_t op;
    uint16_t a, x, y;
    uint8_t carry;
    const char *what;
    // A pointer to member lets one loop check whichever register the row names.
    uint16_t Interp816::*reg;  // register that holds the result, or null for Z
    uint16_t want;
  } const kCases[] = {
      {0x09, 0x0000, 0, 0, 0, "ORA", &Interp816::a, 0xA55A},
      {0x29, 0xFFFF, 0, 0, 0, "AND", &Interp816::a, 0xA55A},
      {0x49, 0xFFFF, 0, 0, 0, "EOR", &Interp816::a, 0x5AA5},
      {0x69, 0x0000, 0, 0, 0, "ADC", &Interp816::a, 0xA55A},
      {0xE9, 0xA55A, 0, 0, 1, "SBC", &Interp816::a, 0x0000},
      {0xA9, 0x0000, 0, 0, 0, "LDA", &Interp816::a, 0xA55A},
      {0xA2, 0, 0x0000, 0, 0, "LDX", &Interp816::x, 0xA55A},
      {0xA0, 0, 0, 0x0000, 0, "LDY", &Interp816::y, 0xA55A},
      {0x89, 0x5AA5, 0, 0, 0, "BIT", nullptr, 0},
      {0xC9, 0xA55A, 0, 0, 0, "CMP", nullptr, 0},
      {0xE0, 0, 0xA55A, 0, 0, "CPX", nullptr, 0},
      {0xC0, 0, 0, 0xA55A, 0, "CPY", nullptr, 0},
  };
  for (const Case &k : kCases) {
    FlatBus bus;
    Load(bus, 0x8000, {k.op, 0xFF, 0xFF});
    Interp816 c = NativeCpu(bus, 0, 0);
    c.a = k.a;
    c.x = k.x;
    c.y = k.y;
    // Only the SBC row sets it: with carry set there is no borrow, so 0xA55A - 0xA55A is exactly
    // 0.
    c.c = k.carry;
    s_overrideAt = 0x008000;
    interp816_set_operand_override(OverrideHook);
    interp816_runOpcode(&c);
    interp816_set_operand_override(nullptr);
    EXPECT_EQ(c.pc, 0x8003) << k.what;
    if (k.reg) {
      EXPECT_EQ(c.*k.reg, k.want) << k.what;
    } else {
      // BIT gets 0 because 0x5AA5 and 0xA55A share no set bit; the compares get it because the
      // register equals the replacement.
      EXPECT_EQ(c.z, 1) << k.what;  // the ROM operand leaves Z clear
    }
  }
}

// A save stream that copies into or out of a byte buffer.
struct TestStream {
  // Has to stay the first member: the tests cast a TestStream to SaveLoadInfo, so the core finds
  // its copy function here.
  void (*copy)(SaveLoadInfo *, void *, size_t);
  uint8_t buf[64];
  size_t pos;
  bool saving;
};

// The same call serves both directions, and saving decides which way the bytes go. pos moves on by
// the length either way, so it ends as the size of the block.
void TestCopy(SaveLoadInfo *info, void *data, size_t len) {
  auto *s = reinterpret_cast<TestStream *>(info);
  if (s->saving) memcpy(s->buf + s->pos, data, len);
  else memcpy(data, s->buf + s->pos, len);
  s->pos += len;
}

TEST(Interp816SaveLoad, MovesTheTwentyEightByteBlockBothWays) {
  FlatBus bus;
  Interp816 c = bus.MakeCpu();
  c.a = 0x1234;
  c.x = 0x5678;
  c.y = 0x9ABC;
  c.sp = 0x1FF0;
  c.pc = 0x8001;
  c.dp = 0x0300;
  c.k = 0xC0;
  c.db = 0x7E;
  c.c = 1;
  c.e = 1;
  c.irqWanted = 1;
  c.stopped = 1;
  c.brkReport = 0;
  c.cyclesUsed = 9;
  TestStream s{TestCopy, {}, 0, true};
  interp816_saveload(&c, reinterpret_cast<SaveLoadInfo *>(&s));
  ASSERT_EQ(s.pos, 28u);
  // The 16-bit registers come first, low byte first, in the order a, x, y, sp, pc, dp; k and db
  // follow at offsets 12 and 13, then one byte per flag. The four ones are the four flags set to 1
  // above.
  const uint8_t want[28] = {0x34, 0x12, 0x78, 0x56, 0xBC, 0x9A, 0xF0, 0x1F, 0x01, 0x80, 0x00, 0x03, 0xC0, 0x7E,
                            1,    0,    0,    0,    0,    0,    0,    0,    1,    1,    0,    0,    1,    0};
  EXPECT_EQ(0, memcmp(s.buf, want, 28));

  Interp816 d = bus.MakeCpu();
  // Differs from the 9 in the saved CPU, so the check below can tell whether the load touched it.
  d.cyclesUsed = 5;
  // Rewinds to the start, so the load reads back the bytes just saved.
  s.pos = 0;
  s.saving = false;
  interp816_saveload(&d, reinterpret_cast<SaveLoadInfo *>(&s));
  EXPECT_EQ(d.a, 0x1234);
  EXPECT_EQ(d.dp, 0x0300);
  EXPECT_EQ(d.k, 0xC0);
  EXPECT_EQ(d.e, 1);
  EXPECT_EQ(d.stopped, 1);
  EXPECT_EQ(d.brkReport, 0);
  EXPECT_EQ(d.cyclesUsed, 5);  // not part of the block
  EXPECT_EQ(d.read, FlatBus::Read);
}

// A loaded block is not checked: width bytes other than 0 and 1 (here the P
// bits themselves) count as set, as everywhere else, and pick no step beyond
// the 8-bit ones.
TEST(Interp816SaveLoad, WidthBytesOtherThanOneLoadAsEightBit) {
  FlatBus bus;
  Load(bus, 0x8000, {0xA9, 0x12, 0x34,    // LDA #$12 at 8 bits; the $34 is skipped
                     0xEA,                // NOP
                     0xA2, 0x56, 0x78});  // LDX #$56
  // The zeroed buffer also gives e = 0, so the 8-bit widths can only come from the two width bytes
  // set below and not from emulation mode.
  TestStream s{TestCopy, {}, 0, false};
  s.buf[8] = 0x00;   // pc $8000
  s.buf[9] = 0x80;
  s.buf[6] = 0xF0;   // sp $1FF0
  s.buf[7] = 0x1F;
  s.buf[20] = 0x10;  // xf
  s.buf[21] = 0x20;  // mf
  Interp816 c = bus.MakeCpu();
  interp816_saveload(&c, reinterpret_cast<SaveLoadInfo *>(&s));
  c.a = 0xAB00;
  // A 16-bit load would take 3 cycles, use up the 0x34 and replace the high byte of A. Here 0xAB
  // stays and only the low byte becomes 0x12.
  EXPECT_EQ(interp816_runOpcode(&c), 2);
  EXPECT_EQ(c.a, 0xAB12);
  EXPECT_EQ(c.pc, 0x8002);
  // Steps over the unused 0x34 to reach the NOP.
  c.pc = 0x8003;
  interp816_runOpcode(&c);
  interp816_runOpcode(&c);
  EXPECT_EQ(c.x, 0x56);
  // The NOP ends at 0x8004 and a 2-byte LDX at 0x8006, so the 0x78 was not taken as an operand
  // byte.
  EXPECT_EQ(c.pc, 0x8006);
}

}  // namespace
