// The GSU instruction set on a record over a test-built image: every ALU
// row and ALT variant with its flags, the prefixes and their reset, the
// one-byte pipeline (branch delay byte, R15 delay), LOOP, word loads and
// stores with the high byte at address ^ 1, the ROM and RAM buffers, and
// the instruction cache.
#include <gtest/gtest.h>

#include "coproc/superfx_fixture.h"

using namespace sfxtest;

namespace {

constexpr uint16_t kFlags = kSfrZ | kSfrCy | kSfrS | kSfrOv;

struct AluCase {
  const char *name;
  std::vector<uint8_t> code;  // runs from $8000, then STOP
  std::vector<std::pair<int, uint16_t>> regs;
  uint16_t sfrIn;  // Z/CY/S/OV before the job
  int resultReg;
  uint16_t result;
  uint16_t flags;  // expected Z/CY/S/OV
  int otherReg = -1;
  uint16_t other = 0;
};

const uint16_t Z = kSfrZ, CY = kSfrCy, S = kSfrS, OV = kSfrOv;

TEST(SuperFxIsa, AluRowsAndAltVariantsWithFlags) {
  const AluCase cases[] = {
      {"ADD Rn overflow", {ADD(1)}, {{0, 0x7FFF}, {1, 1}}, 0, 0, 0x8000, OV | S},
      {"ADD Rn carry", {ADD(1)}, {{0, 0xFFFF}, {1, 2}}, 0, 0, 0x0001, CY},
      {"ADC Rn uses CY", {ALT1, ADD(1)}, {{0, 0xFFFF}, {1, 0}}, CY, 0, 0x0000, CY | Z},
      {"ADD #n", {ALT2, ADD(3)}, {{0, 5}}, CY, 0, 8, 0},
      {"ADC #n", {ALT3, ADD(2)}, {{0, 1}}, CY, 0, 4, 0},
      {"SUB Rn overflow", {SUB(1)}, {{0, 0x8000}, {1, 1}}, 0, 0, 0x7FFF, OV | CY},
      {"SUB Rn borrow", {SUB(1)}, {{0, 1}, {1, 2}}, 0, 0, 0xFFFF, S},
      {"SBC Rn CY clear", {ALT1, SUB(1)}, {{0, 5}, {1, 3}}, 0, 0, 1, CY},
      {"SBC Rn CY set", {ALT1, SUB(1)}, {{0, 5}, {1, 3}}, CY, 0, 2, CY},
      {"SUB #n", {ALT2, SUB(3)}, {{0, 2}}, 0, 0, 0xFFFF, S},
      {"CMP Rn keeps Dreg", {ALT3, SUB(1)}, {{0, 5}, {1, 5}}, 0, 0, 5, Z | CY},
      {"AND Rn", {AND(1)}, {{0, 0xF0F0}, {1, 0x0FF0}}, 0, 0, 0x00F0, 0},
      {"BIC Rn", {ALT1, AND(1)}, {{0, 0xFFFF}, {1, 0x00FF}}, 0, 0, 0xFF00, S},
      {"AND #n", {ALT2, AND(3)}, {{0, 0x00FC}}, 0, 0, 0, Z},
      {"BIC #n", {ALT3, AND(1)}, {{0, 3}}, 0, 0, 2, 0},
      {"OR Rn", {OR(1)}, {{0, 0xF000}, {1, 0x000F}}, 0, 0, 0xF00F, S},
      {"XOR Rn", {ALT1, OR(1)}, {{0, 0xFFFF}, {1, 0xFFFF}}, 0, 0, 0, Z},
      {"OR #n", {ALT2, OR(5)}, {{0, 0}}, 0, 0, 5, 0},
      {"XOR #n", {ALT3, OR(1)}, {{0, 3}}, 0, 0, 2, 0},
      {"MULT Rn signed", {MULT(1)}, {{0, 0x12FE}, {1, 0x3403}}, 0, 0, 0xFFFA, S},
      {"UMULT Rn", {ALT1, MULT(1)}, {{0, 0x00FE}, {1, 3}}, 0, 0, 0x02FA, 0},
      {"MULT #n", {ALT2, MULT(3)}, {{0, 0x00FF}}, 0, 0, 0xFFFD, S},
      {"UMULT #n", {ALT3, MULT(3)}, {{0, 0x00FF}}, 0, 0, 0x02FD, 0},
      {"MULT zero", {MULT(1)}, {{0, 0x0100}, {1, 7}}, S, 0, 0, Z},
      {"LSR", {LSR}, {{0, 0x8001}}, S, 0, 0x4000, CY},
      {"ROL", {ROL}, {{0, 0x8000}}, CY, 0, 0x0001, CY},
      {"ROR", {ROR}, {{0, 0x0001}}, CY, 0, 0x8000, CY | S},
      {"ASR", {ASR}, {{0, 0x8002}}, 0, 0, 0xC001, S},
      {"ASR -1", {ASR}, {{0, 0xFFFF}}, 0, 0, 0xFFFF, CY | S},
      {"DIV2 -1 gives 0", {ALT1, ASR}, {{0, 0xFFFF}}, 0, 0, 0, CY | Z},
      {"DIV2 -4", {ALT1, ASR}, {{0, 0xFFFC}}, 0, 0, 0xFFFE, S},
      {"SWAP", {SWAP}, {{0, 0x12F4}}, 0, 0, 0xF412, S},
      {"NOT", {NOT}, {{0, 0x00FF}}, 0, 0, 0xFF00, S},
      {"SEX", {SEX}, {{0, 0x1280}}, 0, 0, 0xFF80, S},
      {"LOB sign from bit 7", {LOB}, {{0, 0x1280}}, 0, 0, 0x0080, S},
      {"HIB sign from bit 7", {HIB}, {{0, 0x8012}}, 0, 0, 0x0080, S},
      {"MERGE", {MERGE}, {{7, 0x12FF}, {8, 0x3400}}, 0, 0, 0x1234, CY | Z},
      {"MERGE high bits", {MERGE}, {{7, 0x8000}, {8, 0x0000}}, 0, 0, 0x8000, S | OV | CY | Z},
      {"FMULT", {FMULT}, {{0, 0x4000}, {6, 0x4000}}, 0, 0, 0x1000, 0},
      {"LMULT", {ALT1, FMULT}, {{0, 0x0003}, {6, 0xFFFF}}, 0, 0, 0xFFFF, CY | S, 4, 0xFFFD},
      // Destination R4: the high word is written after the low one.
      {"LMULT into R4", {WITH(4), ALT1, FMULT}, {{4, 0xFFFF}, {6, 0x0800}}, 0, 4, 0xFFFF, CY | S},
      {"INC Rn", {INC(3)}, {{3, 0xFFFF}}, 0, 3, 0, Z},
      {"DEC Rn", {DEC(3)}, {{3, 0}}, 0, 3, 0xFFFF, S},
      {"IBT sign-extends", {IBT(5), 0x80}, {}, 0, 5, 0xFF80, 0},
      {"IWT", {IWT(5), 0x34, 0x12}, {}, 0, 5, 0x1234, 0},
      {"LINK counts from the next byte", {LINK(2)}, {}, 0, 11, 0x8003, 0},
      {"MOVE", {WITH(1), TO(2)}, {{1, 0xBEEF}}, 0, 2, 0xBEEF, 0},
      {"MOVES flags", {WITH(2), FROM(1)}, {{1, 0x0080}}, 0, 2, 0x0080, OV},
      {"MOVES zero", {WITH(2), FROM(1)}, {{1, 0}, {2, 9}}, 0, 2, 0, Z},
      {"FROM and TO select", {FROM(1), TO(2), ADD(3)}, {{1, 10}, {3, 5}}, 0, 2, 15, 0},
      {"ALT1 clears B but keeps WITH's registers", {WITH(1), ALT1, TO(2), ADD(3)}, {{1, 10}, {2, 7}, {3, 5}}, CY,
       2, 16, 0},
      {"prefixes reset after an instruction", {FROM(1), TO(2), ADD(3), ADD(4)}, {{0, 1}, {1, 10}, {3, 5}, {4, 2}}, 0,
       0, 3, 0, 2, 15},
  };
  for (const AluCase &c : cases) {
    SCOPED_TRACE(c.name);
    Chip chip;
    std::vector<uint8_t> code = c.code;
    code.push_back(STOP);
    code.push_back(NOP);
    chip.Load(0, code);
    for (auto &r : c.regs) chip.SetR(r.first, r.second);
    chip.Io(0x3030, static_cast<uint8_t>(c.sfrIn));
    chip.Start(0x8000);
    ASSERT_TRUE(chip.RunToStop());
    EXPECT_EQ(chip.R(c.resultReg), c.result);
    EXPECT_EQ(chip.Sfr() & kFlags, c.flags);
    if (c.otherReg >= 0) {
      EXPECT_EQ(chip.R(c.otherReg), c.other);
    }
  }
}

// COLOR and GETC with the high-nibble and freeze options, and CMODE.
TEST(SuperFxIsa, ColourSources) {
  struct Case {
    const char *name;
    uint8_t por, colrBefore, value;
    bool fromRom;
    uint8_t colr;
  } cases[] = {
      {"plain", 0, 0x30, 0xA5, false, 0xA5},
      {"high nibble", 4, 0x30, 0xA5, false, 0x3A},
      {"freeze high nibble", 8, 0x30, 0xA5, false, 0x35},
      {"GETC plain", 0, 0x30, 0x5C, true, 0x5C},
      {"GETC high nibble", 4, 0x30, 0x5C, true, 0x35},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    Chip chip;
    chip.rom[0x4000] = c.value;
    Asm a;
    a.iwt(0, c.colrBefore).b({COLOR}).iwt(0, c.por).b({ALT1, COLOR});  // CMODE
    if (c.fromRom) a.iwt(14, 0xC000).b({GETC});
    else a.iwt(0, c.value).b({COLOR});
    a.b({STOP, NOP});
    ASSERT_TRUE(chip.Run(a.done()));
    EXPECT_EQ(chip.sfx->regs.por, c.por);
    EXPECT_EQ(chip.sfx->regs.colr, c.colr);
  }
}

// A branch runs the byte after its operand before the target, and the
// prefixes set before it still apply there.
TEST(SuperFxIsa, BranchDelayByteKeepsPrefixes) {
  for (bool taken : {true, false}) {
    SCOPED_TRACE(taken ? "taken" : "not taken");
    Chip chip;
    Asm a;
    a.b({WITH(1)}).br(taken ? BRA : BCS, "target").b({TO(2)});  // delay byte: MOVE R2 = R1
    a.b({INC(5)});                                               // skipped when taken
    a.label("target").b({STOP, NOP});
    chip.Load(0, a.done());
    chip.SetR(1, 0x1234);
    chip.Start(0x8000);
    ASSERT_TRUE(chip.RunToStop());
    EXPECT_EQ(chip.R(2), 0x1234);
    EXPECT_EQ(chip.R(5), taken ? 0 : 1);
  }
}

TEST(SuperFxIsa, BranchConditions) {
  struct Case {
    uint8_t op;
    uint16_t sfr;
    bool taken;
  } cases[] = {
      {BGE, 0, true},        {BGE, S | OV, true},  {BGE, S, false},  {BLT, OV, true}, {BLT, 0, false},
      {BNE, 0, true},        {BNE, Z, false},      {BEQ, Z, true},   {BPL, S, false}, {BMI, S, true},
      {BCC, CY, false},      {BCS, CY, true},      {BVC, OV, false}, {BVS, OV, true},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << int(c.op) << " sfr " << c.sfr);
    Chip chip;
    Asm a;
    a.br(c.op, "t").b({NOP, INC(5)}).label("t").b({STOP, NOP});
    chip.Load(0, a.done());
    chip.Io(0x3030, static_cast<uint8_t>(c.sfr));
    chip.Start(0x8000);
    ASSERT_TRUE(chip.RunToStop());
    EXPECT_EQ(chip.R(5), c.taken ? 0 : 1);
  }
}

// A write to R15 takes effect one instruction later: IWT R15 and JMP run
// the byte after them first; a backward branch to a loop works.
TEST(SuperFxIsa, R15WritesTakeEffectAfterOneMoreByte) {
  struct Case {
    const char *name;
    std::vector<uint8_t> jump;  // at $8000; the target's code is at $8010
  } cases[] = {
      {"IWT R15", {IWT(15), 0x10, 0x80}},
      {"JMP R8", {JMP(8)}},
      {"MOVE to R15", {WITH(8), TO(15)}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    Chip chip;
    std::vector<uint8_t> code = c.jump;
    code.push_back(INC(5));  // the byte after the write still runs
    code.push_back(INC(6));  // this one does not
    chip.Load(0x10, {INC(7), STOP, NOP});
    chip.SetR(8, 0x8010);
    ASSERT_TRUE(chip.Run(code));
    EXPECT_EQ(chip.R(5), 1);
    EXPECT_EQ(chip.R(6), 0);
    EXPECT_EQ(chip.R(7), 1);
  }
}

// LOOP counts R12 down and jumps to R13 while it is not zero, with the
// delay byte run on every pass.
TEST(SuperFxIsa, LoopRunsTheBodyR12Times) {
  Chip chip;
  Asm a;
  a.iwt(12, 3).iwt(13, 0x8006);
  a.label("loop").b({INC(5), LOOP, INC(6), STOP, NOP});
  ASSERT_TRUE(chip.Run(a.done()));
  ASSERT_EQ(a.at("loop"), 6u);
  EXPECT_EQ(chip.R(5), 3);
  EXPECT_EQ(chip.R(6), 3);
  EXPECT_EQ(chip.R(12), 0);
}

// Word stores put the low byte at the address and the high byte at
// address ^ 1; loads read them the same way; SBK stores at the last RAM
// address; the RAM bank selects the upper 64 KiB.
TEST(SuperFxIsa, WordLoadsAndStoresUseAddressXorOne) {
  Chip chip;
  chip.ram[0x0200] = 0x11;
  chip.ram[0x0201] = 0x22;
  Asm a;
  a.iwt(1, 0x0101).iwt(0, 0xBEEF).b({STW(1)});                  // odd address
  a.iwt(2, 0x0201).b({TO(3), LDW(2)});                         // R3 = word at $201 ^ 1 high
  a.iwt(4, 0x0300).b({TO(5), ALT1, LDW(4)});                   // LDB
  a.iwt(0, 0xCAFE).b({SBK});                                   // to $0300 (LDB's address)
  a.b({0xA6, 0x40});                                           // IBT R6: 2 bytes
  a.b({ALT2, 0xA7, 0x08}).b({ALT1, 0xA8, 0x08});               // SMS R7 at $10; LMS R8 from $10
  a.b({ALT1, 0xF9, 0x01, 0x03});                               // LM R9 from $0301
  a.iwt(0, 1).b({ALT2, GETC}).iwt(0, 0x4455).b({STW(1)});      // RAMB 1, then a store in bank 1
  a.b({ALT2, 0xFA, 0x20, 0x00});                               // SM R10 at $0020 of bank 1
  a.b({STOP, NOP});
  chip.ram[0x0300] = 0x77;
  chip.Load(0, a.done());
  chip.SetR(7, 0x6543);
  chip.SetR(10, 0x99AA);
  chip.Start(0x8000);
  ASSERT_TRUE(chip.RunToStop());
  chip.SyncBy(100);  // the pending high byte completes in idle steps
  EXPECT_EQ(chip.ram[0x0101], 0xEF);
  EXPECT_EQ(chip.ram[0x0100], 0xBE);
  EXPECT_EQ(chip.R(3), 0x1122);
  EXPECT_EQ(chip.R(5), 0x77);
  EXPECT_EQ(chip.ram[0x0300], 0xFE);
  EXPECT_EQ(chip.ram[0x0301], 0xCA);
  EXPECT_EQ(chip.ram[0x0010], 0x43);
  EXPECT_EQ(chip.ram[0x0011], 0x65);
  EXPECT_EQ(chip.R(8), 0x6543);
  EXPECT_EQ(chip.R(9), 0xFECA);  // $0301 low, $0300 high
  EXPECT_EQ(chip.ram[0x10101], 0x55);
  EXPECT_EQ(chip.ram[0x10100], 0x44);
  EXPECT_EQ(chip.sfx->regs.rambr, 1);
  EXPECT_EQ(chip.ram[0x10020], 0xAA);
  EXPECT_EQ(chip.ram[0x10021], 0x99);
}

// A byte store stays pending: the peek sees it before the RAM does.
TEST(SuperFxIsa, PendingStoreIsVisibleToPeek) {
  Chip chip;
  chip.Load(0, {ALT1, STW(1), STOP, NOP});
  chip.SetR(0, 0x5A);
  chip.SetR(1, 0x40);
  chip.Start(0x8000);
  for (int i = 0; i < 3; i++) chip.Step();  // the pipeline's NOP, ALT1, STB
  EXPECT_NE(chip.sfx->regs.ramBufferClocks, 0u);
  EXPECT_EQ(chip.ram[0x40], 0);
  EXPECT_EQ(superfx_ram_peek(chip.sfx, 0x40), 0x5A);
  EXPECT_EQ(superfx_ram_peek(chip.sfx, 0x41), 0);
  chip.Step();  // STOP: its fetch lets the write complete
  EXPECT_FALSE(chip.Running());
  EXPECT_EQ(chip.ram[0x40], 0x5A);
  EXPECT_EQ(superfx_ram_peek(chip.sfx, 0x40), 0x5A);
}

// The ROM buffer: R14 writes start a fetch from ROMBR:R14, ROMB selects
// the bank, and the GETB family reads the byte once it has arrived.
TEST(SuperFxIsa, RomBufferGetbFamily) {
  Chip chip;
  chip.rom[0x8000 + 0x1234] = 0x9C;  // bank 1, $9234
  Asm a;
  a.iwt(0, 1).b({ALT3, GETC});       // ROMB 1
  a.iwt(14, 0x9234);
  a.b({TO(1), GETB}).iwt(2, 0x0055).b({WITH(2), ALT1, GETB});  // GETBH
  a.iwt(3, 0x5500).b({WITH(3), ALT2, GETB});                    // GETBL
  a.b({TO(4), ALT3, GETB});                                     // GETBS
  a.b({STOP, NOP});
  ASSERT_TRUE(chip.Run(a.done()));
  EXPECT_EQ(chip.sfx->regs.rombr, 1);
  EXPECT_EQ(chip.R(1), 0x009C);
  EXPECT_EQ(chip.R(2), 0x9C55);
  EXPECT_EQ(chip.R(3), 0x559C);
  EXPECT_EQ(chip.R(4), 0xFF9C);
  EXPECT_FALSE(chip.Sfr() & kSfrR);
}

// Code in the cache window runs from the cache: bytes the main CPU wrote
// through $3100 run instead of the ROM's; $3034 and CACHE invalidate.
TEST(SuperFxIsa, CacheServesTheWindowUntilInvalidated) {
  Chip chip;
  chip.Load(0, {INC(6), STOP, NOP});  // ROM at $00:0000
  const uint8_t cached[16] = {INC(5), STOP, NOP};
  for (int i = 0; i < 16; i++) chip.Io(static_cast<uint16_t>(0x3100 + i), cached[i]);
  EXPECT_EQ(chip.IoRead(0x3100), INC(5));
  chip.Start(0x0000);
  ASSERT_TRUE(chip.RunToStop());
  EXPECT_EQ(chip.R(5), 1);
  EXPECT_EQ(chip.R(6), 0);

  chip.Io(0x3034, 0x00);  // PBR write: all lines invalid
  chip.Start(0x0000);
  ASSERT_TRUE(chip.RunToStop());
  EXPECT_EQ(chip.R(6), 1);
  EXPECT_EQ(chip.IoRead(0x3100), INC(6));  // the line was refilled from ROM

  // CACHE moves the base to R15's line and drops the lines.
  Chip c2;
  Asm a;
  a.b({NOP, NOP, NOP, CACHE, STOP, NOP});
  ASSERT_TRUE(c2.Run(a.done()));
  EXPECT_EQ(c2.sfx->regs.cbr, 0x8000);
  EXPECT_EQ(c2.IoRead(0x303E), 0x00);
  EXPECT_EQ(c2.IoRead(0x303F), 0x80);

  // LJMP sets PBR from Rn, R15 and CBR from Sreg.
  Chip c3;
  c3.Load(0, {WITH(1), ALT1, JMP(8), NOP});
  c3.Load(0x8000 + 0x0120, {INC(7), STOP, NOP});  // bank 1, $8120
  c3.SetR(8, 0x0001);
  c3.SetR(1, 0x8120);
  c3.Start(0x8000);
  ASSERT_TRUE(c3.RunToStop());
  EXPECT_EQ(c3.R(7), 1);
  EXPECT_EQ(c3.sfx->regs.pbr, 1);
  EXPECT_EQ(c3.sfx->regs.cbr, 0x8120);
}

}  // namespace
