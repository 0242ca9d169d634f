// SPC700 behaviour the reference vectors do not cover: reset through the boot
// program, halting, the dry run that finds an instruction's port cycle, the
// access-cycle numbering the APU relies on, and the snapshot block.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "support/test_stream.h"
#include "apu/apu.h"

namespace {

// An APU after reset with `code` at $0200 and the SPC700 about to run it.
struct Rig {
  Apu *apu = apu_init();
  Spc *spc = apu->spc;
  explicit Rig(std::vector<uint8_t> code = {}) {
    apu_reset(apu);
    if (!code.empty()) memcpy(apu->ram + 0x200, code.data(), code.size());
    spc->pc = 0x200;
  }
  ~Rig() { apu_free(apu); }
};

TEST(Spc700, ResetStartsInBootProgram) {
  Rig r;
  apu_reset(r.apu);
  EXPECT_EQ(r.spc->pc, 0xFFC0);
  EXPECT_EQ(r.spc->sp, 0);
  EXPECT_EQ(r.spc->halted, 0);
}

TEST(Spc700, HaltedProcessorTakesOneCyclePerCallAndProbesNothing) {
  for (uint8_t op : {0xEF, 0xFF}) {
    Rig r({op, 0xE8, 0x55});  // SLEEP or STOP, then MOV A,#$55
    EXPECT_EQ(spc_runOpcode(r.spc), 3);
    EXPECT_EQ(r.spc->halted, 1);
    for (int i = 0; i < 3; i++) EXPECT_EQ(spc_runOpcode(r.spc), 1);
    EXPECT_EQ(r.spc->a, 0);  // nothing after the halt ran
    EXPECT_EQ(spc_probePortCycle(r.spc), -1);
  }
}

// The dry run: reads land on their access cycle, writes on the last cycles.
TEST(Spc700, ProbeFindsPortCycleAndLeavesRecordUnchanged) {
  struct Case {
    const char *what;
    std::vector<uint8_t> code;
    int cycle;
  } cases[] = {
      {"MOV A,$F5", {0xE4, 0xF5}, 2},
      {"MOV !$00F4,A (read at 3, write on the last cycle)", {0xC5, 0xF4, 0x00}, 4},
      {"MOV $F4,A", {0xC4, 0xF4}, 3},
      {"MOVW $F4,YA (two port writes)", {0xDA, 0xF4}, 4},
      {"MOV $F2,#$10 (no CPU port)", {0x8F, 0x10, 0xF2}, -1},
      {"MOV A,$FD (timer, not a port)", {0xE4, 0xFD}, -1},
      {"NOP", {0x00}, -1},
  };
  for (const Case &c : cases) {
    Rig r(c.code);
    r.apu->portIn[1] = 0x42;
    r.apu->timer[0].output = 5;
    Spc before;
    memcpy(&before, r.spc, sizeof before);
    EXPECT_EQ(spc_probePortCycle(r.spc), c.cycle) << c.what;
    EXPECT_EQ(memcmp(&before, r.spc, sizeof before), 0) << c.what;
    EXPECT_EQ(r.apu->timer[0].output, 5) << c.what << ": a dry run must not clear a timer";
    EXPECT_EQ(r.apu->portOut[0], 0) << c.what << ": a dry run must not write";
  }
}

// The run skips the dry run when the instruction's latest access cycle is
// not beyond its stop, so no answer of the dry run may lie past that cycle:
// every opcode, its operands and pointers aimed at the ports, each flag and
// so each branch both ways; an opcode fetched from the register page and a
// halted processor as well.
TEST(Spc700, ProbeNeverAnswersPastTheLatestAccessCycle) {
  const std::vector<uint8_t> operands[] = {{0xF4, 0x00}, {0xF5, 0xF4}, {0x10, 0x00}, {0xF6, 0xF7}};
  int portAnswers = 0;
  for (int op = 0; op < 256; op++) {
    for (const std::vector<uint8_t> &o : operands) {
      for (uint8_t flags : {0x00, 0xFF}) {
        Rig r({uint8_t(op), o[0], o[1]});
        r.apu->ram[0x10] = 0xF4;  // a pointer at $10 to port 0
        r.apu->ram[0x11] = 0x00;
        r.spc->x = r.spc->y = flags & 1;
        r.spc->carry = r.spc->zero = r.spc->overflow = r.spc->negative = flags & 1;
        const int latest = spc_latestAccessCycle(r.spc);
        const int k = spc_probePortCycle(r.spc);
        EXPECT_LE(k, latest) << "opcode " << op;
        if (k >= 0) portAnswers++;
        EXPECT_LE(spc_runOpcode(r.spc) - 1, latest) << "opcode " << op;
      }
    }
  }
  EXPECT_GT(portAnswers, 100) << "the operands must reach the ports";
  Rig io;
  io.spc->pc = 0x00F4;
  io.apu->portIn[0] = 0x9E;  // DIV as the opcode the dry run would read from port 0
  EXPECT_LE(spc_probePortCycle(io.spc), spc_latestAccessCycle(io.spc));
  EXPECT_GE(spc_latestAccessCycle(io.spc), 11);
  io.spc->halted = 1;
  EXPECT_EQ(spc_latestAccessCycle(io.spc), -1);
}

// Access cycles as the APU sees them: bus order, with the high byte of the
// direct-page word reads one cycle late.
TEST(Spc700, AccessCyclesFollowBusOrder) {
  struct Case {
    const char *what;
    std::vector<uint8_t> code;
    std::vector<uint8_t> cycles;
  } cases[] = {
      {"OR $20,$10: source read before the destination address", {0x09, 0x10, 0x20}, {0, 1, 2, 3, 4, 5}},
      {"MOV $20,$10", {0xFA, 0x10, 0x20}, {0, 1, 2, 3, 4}},
      {"ADDW YA,$10", {0x7A, 0x10}, {0, 1, 2, 4}},
      {"CMPW YA,$10", {0x5A, 0x10}, {0, 1, 2, 4}},
      {"MOVW YA,$10", {0xBA, 0x10}, {0, 1, 2, 4}},
      {"INCW $10: low byte read and written first", {0x3A, 0x10}, {0, 1, 2, 3, 4, 5}},
      {"MOV !$1234,A", {0xC5, 0x34, 0x12}, {0, 1, 2, 3, 4}},
      {"PUSH A", {0x2D}, {0, 1}},
  };
  for (const Case &c : cases) {
    std::vector<uint8_t> memory(65536);
    memcpy(&memory[0x200], c.code.data(), c.code.size());
    Spc *spc = spc_init(nullptr);
    SpcTestBus bus{};
    bus.memory = memory.data();
    spc->testBus = &bus;
    spc->pc = 0x200;
    spc->sp = 0xEF;
    spc_runOpcode(spc);
    std::vector<uint8_t> got;
    for (uint32_t i = 0; i < bus.count; i++) got.push_back(bus.entry[i].cycle);
    EXPECT_EQ(got, c.cycles) << c.what;
    EXPECT_EQ(spc->accessIndex, c.cycles.size()) << c.what;
    spc_free(spc);
  }
}

// DIV's results when the quotient does not fit in eight bits.
TEST(Spc700, DivideOverflowResults) {
  struct Case {
    uint16_t ya;
    uint8_t x;
    uint8_t a, y, v;
  } cases[] = {
      {0xFFFF, 0x01, 0x01, 0xFE, 1},
      {0x1234, 0x10, 0x23, 0x04, 1},
      {0x0064, 0x00, 0xFF, 0x64, 1},
      {0x0064, 0x0A, 0x0A, 0x00, 0},  // the ordinary case
  };
  for (const Case &c : cases) {
    Rig r({0x9E});
    r.spc->a = uint8_t(c.ya);
    r.spc->y = uint8_t(c.ya >> 8);
    r.spc->x = c.x;
    EXPECT_EQ(spc_runOpcode(r.spc), 12);
    EXPECT_EQ(r.spc->a, c.a) << std::hex << c.ya << "/" << int(c.x);
    EXPECT_EQ(r.spc->y, c.y) << std::hex << c.ya << "/" << int(c.x);
    EXPECT_EQ(r.spc->overflow, c.v) << std::hex << c.ya << "/" << int(c.x);
  }
}


TEST(Spc700, SnapshotBlockRoundTripsAndKeepsFlagsBinary) {
  Rig r({0xE8, 0x80, 0xEF});  // MOV A,#$80; SLEEP
  r.spc->x = 0x12;
  r.spc->y = 0x34;
  r.spc->sp = 0xEF;
  r.spc->directPage = 1;
  spc_runOpcode(r.spc);
  spc_runOpcode(r.spc);
  std::vector<uint8_t> bytes;
  auto save = skvtest::SavingStream(bytes);
  spc_saveload(r.spc, &save.base);
  EXPECT_EQ(save.sizes, (std::vector<size_t>{15, 7}));
  EXPECT_EQ(bytes[0], 0x80);                  // a
  EXPECT_EQ(bytes[4] | bytes[5] << 8, 0x203);  // pc, low byte first
  EXPECT_EQ(bytes[14], 1);                    // halted

  Rig fresh;
  auto load = skvtest::LoadingStream(bytes);
  bytes[6] = 0x7F;  // a carry byte other than 0/1 from outside
  spc_saveload(fresh.spc, &load.base);
  EXPECT_EQ(fresh.spc->a, 0x80);
  EXPECT_EQ(fresh.spc->x, 0x12);
  EXPECT_EQ(fresh.spc->pc, 0x203);
  EXPECT_EQ(fresh.spc->directPage, 1);
  EXPECT_EQ(fresh.spc->negative, 1);
  EXPECT_EQ(fresh.spc->halted, 1);
  EXPECT_EQ(fresh.spc->carry, 1);
  EXPECT_EQ(fresh.spc->opcode, 0xEF);
}

}  // namespace
