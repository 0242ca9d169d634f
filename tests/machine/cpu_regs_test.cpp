// The machine's register file and the estimate of an instruction's last
// bus cycle.
#include <gtest/gtest.h>

#include <vector>

#include "support/machine_helpers.h"
#include "machine/cpu_regs.h"

using mtest::MachineTest;

// Both tests boot the machine themselves, load global CPU and memory state, then ask
// snes_last_cycle_clocks for an estimate. No instruction is executed, so registers and pointers
// must be in place before the call.
class LastCycle : public MachineTest {};

TEST_F(LastCycle, ClocksOfTheFinalBusCycle) {
  struct Case {
    const char *name;
    std::vector<uint8_t> code;
    uint32_t at;
    uint16_t D, X, Y, S;
    uint8_t DB, memsel;
    // Only the taken branch sets this: 2 bytes of code plus displacement 5 gives 7. The same bytes
    // with 0 mean not taken, and the expected cost changes from 6 to 8.
    int next;  // offset of the next instruction from `at`; 0 = after this one
    uint32_t clocks;
  };
  const uint32_t W = 0x7E2000;  // code in WRAM: its fetches cost 8
  // Operands and registers are picked so the effective address lands in a region of known speed.
  // In bank $BF, $FFFF + X of 1 carries to $C0:0000, which costs 6 with memsel set. Direct page
  // $4100 + $10 + X of $100 gives $4210, also 6. For (sr,S),Y, S of $000E + 2 finds the pointer at
  // $10, and $4000 + Y of $10 gives $4010, costing 12.
  const Case cases[] = {
      {"BRK", {0x00, 0x00}, W, 0, 0, 0, 0x1FF, 0, 0, 0, 8},
      {"immediate", {0xA9, 0x12}, W, 0, 0, 0, 0x1FF, 0, 0, 0, 8},
      {"implied", {0xEA}, W, 0, 0, 0, 0x1FF, 0, 0, 0, 6},
      {"REP", {0xC2, 0x30}, W, 0, 0, 0, 0x1FF, 0, 0, 0, 6},
      {"block move", {0x54, 0x7E, 0x7E}, W, 0, 0, 0, 0x1FF, 0, 0, 0, 6},
      {"absolute $4016", {0x8D, 0x16, 0x40}, W, 0, 0, 0, 0x1FF, 0x00, 0, 0, 12},
      {"absolute $2100", {0x8D, 0x00, 0x21}, W, 0, 0, 0, 0x1FF, 0x00, 0, 0, 6},
      {"absolute FastROM", {0xAD, 0x00, 0x80}, W, 0, 0, 0, 0x1FF, 0x80, 1, 0, 6},
      {"absolute FastROM off", {0xAD, 0x00, 0x80}, W, 0, 0, 0, 0x1FF, 0x80, 0, 0, 8},
      {"absolute,X carries into the bank", {0xBD, 0xFF, 0xFF}, W, 0, 1, 0, 0x1FF, 0xBF, 1, 0, 6},
      {"absolute,Y", {0xB9, 0x00, 0x41}, W, 0, 0, 0x10, 0x1FF, 0, 0, 0, 12},
      {"LDX absolute,Y", {0xBE, 0x00, 0x42}, W, 0, 0, 0, 0x1FF, 0, 0, 0, 6},
      {"STZ absolute", {0x9C, 0x00, 0x40}, W, 0, 0, 0, 0x1FF, 0, 0, 0, 12},
      {"direct page", {0xA5, 0x10}, W, 0x4000, 0, 0, 0x1FF, 0, 0, 0, 12},
      {"TRB direct page", {0x14, 0x10}, W, 0x4000, 0, 0, 0x1FF, 0, 0, 0, 12},
      {"direct page,X", {0xB5, 0x10}, W, 0x4100, 0x100, 0, 0x1FF, 0, 0, 0, 6},
      {"STX direct page,Y", {0x96, 0x10}, W, 0x4000, 0, 5, 0x1FF, 0, 0, 0, 12},
      {"(dp),Y", {0xB1, 0x10}, W, 0, 0, 0x10, 0x1FF, 0, 0, 0, 12},
      {"(dp,X)", {0xA1, 0x0E}, W, 0, 2, 0, 0x1FF, 0, 0, 0, 12},
      {"(dp)", {0xB2, 0x10}, W, 0, 0, 0, 0x1FF, 0, 0, 0, 12},
      {"[dp]", {0xA7, 0x20}, W, 0, 0, 0, 0x1FF, 0, 1, 0, 6},
      {"[dp],Y", {0xB7, 0x30}, W, 0, 0, 1, 0x1FF, 0, 0, 0, 8},
      {"long", {0xAF, 0x00, 0x80, 0x80}, W, 0, 0, 0, 0x1FF, 0, 1, 0, 6},
      {"long,X", {0xBF, 0x00, 0x40, 0x00}, W, 0, 0x16, 0, 0x1FF, 0, 0, 0, 12},
      {"push", {0x48}, W, 0, 0, 0, 0x1FF, 0, 0, 0, 8},
      {"push with S in $41xx", {0x48}, W, 0, 0, 0, 0x4100, 0, 0, 0, 12},
      {"sr,S", {0xA3, 0x05}, W, 0, 0, 0, 0x4100, 0, 0, 0, 12},
      {"(sr,S),Y", {0xB3, 0x02}, W, 0, 0, 0x10, 0x000E, 0, 0, 0, 12},
      {"JMP (a)", {0x6C, 0x00, 0x41}, W, 0, 0, 0, 0x1FF, 0, 0, 0, 12},
      {"JMP (a,X) in bank 0", {0x7C, 0x00, 0x40}, 0x000100, 0, 0x100, 0, 0x1FF, 0, 0, 0, 12},
      {"branch taken", {0xD0, 0x05}, W, 0, 0, 0, 0x1FF, 0, 0, 7, 6},
      {"branch not taken", {0xD0, 0x05}, W, 0, 0, 0, 0x1FF, 0, 0, 0, 8},
  };
  for (const Case &c : cases) {
    Snes *s = BootRom("map_lorom");
    g_ram[0x10] = 0x00;  // (dp) pointer $4000
    g_ram[0x11] = 0x40;
    g_ram[0x20] = 0x00;  // [dp] pointer $C0:8000
    g_ram[0x21] = 0x80;
    g_ram[0x22] = 0xC0;
    g_ram[0x30] = 0xFF;  // [dp] pointer $7F:FFFF
    g_ram[0x31] = 0xFF;
    g_ram[0x32] = 0x7F;
    // JMP (a,X) takes its pointer from the program bank, so that row's code sits at $00:0100. From
    // bank $7E, $4000 + $100 would be plain WRAM instead of the 12-clock $4100.
    for (size_t i = 0; i < c.code.size(); i++) snes_write(s, c.at + i, c.code[i]);
    g_cpu.D = c.D;
    g_cpu.X = c.X;
    g_cpu.Y = c.Y;
    g_cpu.S = c.S;
    g_cpu.DB = c.DB;
    g_memsel = c.memsel;
    uint32_t next = c.at + (c.next ? c.next : static_cast<int>(c.code.size()));
    EXPECT_EQ(snes_last_cycle_clocks(c.at, next), c.clocks) << c.name;
  }
}

TEST_F(LastCycle, NeverReadsSystemRegisters) {
  Snes *s = BootRom("map_lorom");
  // (dp) whose pointer would be read from the WRAM data port $2180.
  snes_write(s, 0x7E2000, 0xB2);
  snes_write(s, 0x7E2001, 0x80);
  // D of $2100 plus the operand $80 puts the pointer at $2180.
  g_cpu.D = 0x2100;
  g_cpu.DB = 0x00;
  // A read of $2180 advances this address, so an unchanged 5 shows that the estimate had no side
  // effect.
  s->ramAdr = 5;
  EXPECT_EQ(snes_last_cycle_clocks(0x7E2000, 0x7E2002), 8u);  // pointer counts as 0: $00:0000
  EXPECT_EQ(s->ramAdr, 5u);
  // An opcode fetched from I/O space counts as BRK.
  EXPECT_EQ(snes_last_cycle_clocks(0x002180, 0x002181), 8u);
  EXPECT_EQ(s->ramAdr, 5u);
}

TEST(CpuRegs, ResetAndFlagUnpacking) {
  Cpu *c = cpu_init();
  ASSERT_NE(c, nullptr);
  // A marker value that cpu_reset must leave alone.
  c->unused = 0x5A;
  c->a = 0x1234;
  cpu_reset(c);
  EXPECT_EQ(c->a, 0);
  EXPECT_EQ(c->sp, 0x0100);
  // With flags of 0 or 1, a sum of 4 means all four are set.
  EXPECT_EQ(c->i + c->xf + c->mf + c->e, 4);
  EXPECT_EQ(c->unused, 0x5A);
  // M $20 + X $10 + I $04; the emulation flag has no bit in this byte.
  EXPECT_EQ(cpu_getFlags(c), 0x34);
  c->x = 0x1234;
  c->y = 0x5678;
  c->sp = 0x1FF0;
  cpu_setFlags(c, 0x00);  // emulation forces 8-bit widths and page 1
  EXPECT_EQ(c->xf + c->mf, 2);
  EXPECT_EQ(c->sp, 0x01F0);
  EXPECT_EQ(c->x, 0x34);
  EXPECT_EQ(c->y, 0x78);
  // In native mode the width bits follow the written value. X is reloaded because the forced 8-bit
  // width cut it to $34.
  c->e = 0;
  c->x = 0x1234;
  // $C3 is N $80, V $40, Z $02 and C $01. Both width bits are clear, so X keeps its high byte.
  cpu_setFlags(c, 0xC3);
  EXPECT_EQ(c->n + c->v + c->z + c->c, 4);
  EXPECT_EQ(c->xf + c->mf, 0);
  EXPECT_EQ(c->x, 0x1234);
  EXPECT_EQ(cpu_getFlags(c), 0xC3);
  cpu_free(c);
}
