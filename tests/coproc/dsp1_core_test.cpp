// The uPD77C25 instruction set on a record with a hand-made program.
#include <functional>

#include "coproc/dsp1_fixture.h"

using namespace upd;

namespace {

// One row of the source test: setup prepares the chip after a reset, expect is the value that must
// arrive in SO, and rqm_after shows whether reading the source raised RQM.
struct SourceCase {
  const char *name;
  uint32_t src;
  std::function<void(Dsp1 *)> setup;
  uint16_t expect;
  uint8_t rqm_after;
};

TEST_F(Dsp1Chip, EverySourceReachesTheBus) {
  // In the first status row USF1 is 0x4000, DRC 0x0400 and P0 0x0001, which makes 0x4401; DRS is
  // set too but does not show while DRC selects 8-bit transfers. In the second row DRC is clear,
  // so DRS appears as 0x1000 beside EI's 0x0080.
  const SourceCase cases[] = {
      {"TRB", kSrcTrb, [](Dsp1 *c) { c->trb = 0x1234; }, 0x1234, 0},
      {"A", kSrcA, [](Dsp1 *c) { c->a = 0x2345; }, 0x2345, 0},
      {"B", kSrcB, [](Dsp1 *c) { c->b = 0x3456; }, 0x3456, 0},
      {"TR", kSrcTr, [](Dsp1 *c) { c->tr = 0x4567; }, 0x4567, 0},
      {"DP", kSrcDp, [](Dsp1 *c) { c->dp = 0x5A; }, 0x005A, 0},
      {"RP", kSrcRp, [](Dsp1 *c) { c->rp = 0x2AB; }, 0x02AB, 0},
      {"data ROM at RP", kSrcRo, [](Dsp1 *c) { c->rp = 3; c->data_rom[3] = 0xBEEF; }, 0xBEEF, 0},
      {"sign, S1 clear", kSrcSgn, [](Dsp1 *c) { c->flags_a.s1 = 0; }, 0x8000, 0},
      {"sign, S1 set", kSrcSgn, [](Dsp1 *c) { c->flags_a.s1 = 1; c->flags_b.s1 = 0; }, 0x7FFF, 0},
      {"DR raises RQM", kSrcDr, [](Dsp1 *c) { c->dr = 0x7777; }, 0x7777, 1},
      {"DR without RQM", kSrcDrNf, [](Dsp1 *c) { c->dr = 0x7778; }, 0x7778, 0},
      {"status", kSrcSr, [](Dsp1 *c) { c->drc = 1; c->p0 = 1; c->usf1 = 1; c->drs = 1; }, 0x4401, 0},
      {"status, DRS in 16-bit mode", kSrcSr, [](Dsp1 *c) { c->drs = 1; c->ei = 1; }, 0x1080, 0},
      {"SI (11)", kSrcSim, [](Dsp1 *) {}, 0, 0},
      {"SI (12)", kSrcSil, [](Dsp1 *) {}, 0, 0},
      {"K", kSrcK, [](Dsp1 *c) { c->k = -2; }, 0xFFFE, 0},
      {"L", kSrcL, [](Dsp1 *c) { c->l = 0x0123; }, 0x0123, 0},
      {"data RAM at DP", kSrcMem, [](Dsp1 *c) { c->dp = 0x10; c->data_ram[0x10] = 0x4242; }, 0x4242, 0},
  };
  for (const SourceCase &c : cases) {
    // The reset takes PC back to 0, where Load puts the instruction, and clears RQM from the row
    // before. It must come before setup, which it would otherwise undo.
    dsp1_reset(d);
    c.setup(d);
    // SO is the probe: a single move from the source under test to SO makes the bus value readable
    // in the record.
    Load({op(c.src, kDstSol)});
    Run(1);
    EXPECT_EQ(d->so, c.expect) << c.name;
    EXPECT_EQ(d->rqm, c.rqm_after) << c.name;
  }
}

// One row of the destination test. The check is a predicate and not a plain value because some
// destinations change two registers, or must leave a neighbour alone.
struct DestCase {
  const char *name;
  uint32_t dst;
  std::function<void(Dsp1 *)> setup;
  std::function<bool(const Dsp1 *)> check;
};

TEST_F(Dsp1Chip, EveryDestinationTakesTheValue) {
  // The value sent is 0xA55A: DP keeps its low 8 bits, 0x5A, and RP its low 10 bits, 0x15A. K and
  // L are signed, so the expected constant is cast to int16_t; without the cast, 42330 would be
  // compared with -23206.
  const DestCase cases[] = {
      {"none", kDstNon, [](Dsp1 *) {}, [](const Dsp1 *c) { return c->a == 0 && c->b == 0 && c->tr == 0; }},
      {"A", kDstA, [](Dsp1 *) {}, [](const Dsp1 *c) { return c->a == 0xA55A; }},
      {"B", kDstB, [](Dsp1 *) {}, [](const Dsp1 *c) { return c->b == 0xA55A; }},
      {"TR", kDstTr, [](Dsp1 *) {}, [](const Dsp1 *c) { return c->tr == 0xA55A; }},
      {"DP keeps 8 bits", kDstDp, [](Dsp1 *) {}, [](const Dsp1 *c) { return c->dp == 0x5A; }},
      {"RP keeps 10 bits", kDstRp, [](Dsp1 *) {}, [](const Dsp1 *c) { return c->rp == 0x15A; }},
      {"DR raises RQM", kDstDr, [](Dsp1 *) {}, [](const Dsp1 *c) { return c->dr == 0xA55A && c->rqm == 1; }},
      {"SO (8)", kDstSol, [](Dsp1 *) {}, [](const Dsp1 *c) { return c->so == 0xA55A; }},
      {"SO (9)", kDstSom, [](Dsp1 *) {}, [](const Dsp1 *c) { return c->so == 0xA55A; }},
      {"K", kDstK, [](Dsp1 *) {}, [](const Dsp1 *c) { return c->k == int16_t(0xA55A) && c->l == 0; }},
      {"K and L from data ROM", kDstKlr, [](Dsp1 *c) { c->rp = 5; c->data_rom[5] = 0x1111; },
       [](const Dsp1 *c) { return c->k == int16_t(0xA55A) && c->l == 0x1111; }},
      {"L and K from data RAM at DP|0x40", kDstKlm, [](Dsp1 *c) { c->dp = 0x03; c->data_ram[0x43] = 0x2222; },
       [](const Dsp1 *c) { return c->l == int16_t(0xA55A) && c->k == 0x2222; }},
      {"L", kDstL, [](Dsp1 *) {}, [](const Dsp1 *c) { return c->l == int16_t(0xA55A) && c->k == 0; }},
      {"TRB", kDstTrb, [](Dsp1 *) {}, [](const Dsp1 *c) { return c->trb == 0xA55A; }},
      {"data RAM at DP", kDstMem, [](Dsp1 *c) { c->dp = 0x20; }, [](const Dsp1 *c) { return c->data_ram[0x20] == 0xA55A; }},
  };
  // Both instruction forms that write a destination run the same table: LD with the value as an
  // immediate, and OP with the value moved from TRB.
  for (bool viaLoad : {true, false}) {
    for (const DestCase &c : cases) {
      dsp1_reset(d);
      // Data RAM is cleared separately so that a word written by an earlier row or by the LD pass
      // cannot satisfy a later check.
      std::memset(d->data_ram, 0, sizeof d->data_ram);
      c.setup(d);
      d->trb = 0xA55A;
      Load({viaLoad ? ld(0xA55A, c.dst) : op(kSrcTrb, c.dst)});
      Run(1);
      EXPECT_TRUE(c.check(d)) << c.name << (viaLoad ? " (LD)" : " (OP)");
    }
  }
}

TEST_F(Dsp1Chip, StatusWriteMergesAroundRqmAndDrs) {
  // Every writable bit set; RQM cannot be raised this way.
  Load({ld(0xFFFF, kDstSr), ld(0x0000, kDstSr)});
  // The two loads run one at a time, so the flags can be checked after the all-ones write and
  // again after the all-zeros write.
  Run(1);
  EXPECT_EQ(d->rqm, 0);
  EXPECT_EQ(d->drs, 0);
  // Nine one-bit flags add up to 9 only if every one of them is set.
  EXPECT_EQ(d->p0 + d->p1 + d->ei + d->sic + d->soc + d->drc + d->dma + d->usf0 + d->usf1, 9);
  // 0xFFFF without RQM (bit 15) and DRS (bit 12) is 0x6FFF, and port address 1 returns its high
  // byte.
  EXPECT_EQ(dsp1_read(d, 1), 0x6F) << "bits 15-8: USF1 USF0 DMA DRC SOC SIC, RQM and DRS clear";
  // ... nor lowered.
  d->rqm = 1;
  Run(1);
  EXPECT_EQ(d->rqm, 1);
  EXPECT_EQ(d->drc, 0);
  EXPECT_EQ(d->p0, 0);

  // DRC set by the program switches the port to 8-bit transfers.
  dsp1_reset(d);
  // 0x0400 is the DRC bit alone. The write to DR then raises RQM, and the port read returns the
  // low byte of 0xBEEF and drops RQM at once.
  Load({ld(0x0400, kDstSr), ld(0xBEEF, kDstDr)});
  Run(2);
  EXPECT_EQ(d->rqm, 1);
  EXPECT_EQ(dsp1_read(d, 0), 0xEF);
  EXPECT_EQ(d->rqm, 0) << "one byte completes an 8-bit transfer";
}

// The accumulator starts as q and TRB supplies p. The asl field picks accumulator B when set, and
// other_c is the carry of the accumulator not picked, which ADC, SBB and SHL1 take in.
struct AluCase {
  const char *name;
  uint32_t alu, asl;
  uint16_t q, p;
  uint8_t other_c, ov1_before, s1_before;
  uint16_t result;
  Dsp1Flags flags;  // ov0, ov1, z, c, s0, s1
};

TEST_F(Dsp1Chip, AluCodesAndFlags) {
  // Some rows worked out: SBB is 5 - 2 - 1 = 2 and ADC is 5 + 2 + 1 = 8. SHL1 turns 0x8001 into
  // 0x0002 plus the other carry, 0x0003, with the top bit going to C. SHL2 turns 0x4001 into
  // 0x0004 with two ones shifted in, 0x0007. DEC and INC ignore the 0x1234 in TRB.
  const AluCase cases[] = {
      {"OR", kOr, 0, 0x00F0, 0x0F00, 0, 0, 0, 0x0FF0, {0, 0, 0, 0, 0, 0}},
      {"AND", kAnd, 0, 0xFF00, 0x0FF0, 0, 0, 0, 0x0F00, {0, 0, 0, 0, 0, 0}},
      {"XOR to zero", kXor, 0, 0xFFFF, 0xFFFF, 0, 0, 0, 0x0000, {0, 0, 1, 0, 0, 0}},
      {"SUB borrows", kSub, 0, 0x0001, 0x0002, 0, 0, 0, 0xFFFF, {0, 0, 0, 1, 1, 1}},
      {"ADD carries", kAdd, 0, 0xFFFF, 0x0001, 0, 0, 0, 0x0000, {0, 0, 1, 1, 0, 0}},
      {"SBB uses the other carry", kSbb, 0, 0x0005, 0x0002, 1, 0, 0, 0x0002, {0, 0, 0, 0, 0, 0}},
      {"ADC uses the other carry", kAdc, 0, 0x0005, 0x0002, 1, 0, 0, 0x0008, {0, 0, 0, 0, 0, 0}},
      {"ADC on B with A's carry", kAdc, 1, 0x7FFF, 0x0000, 1, 0, 0, 0x8000, {1, 1, 0, 0, 1, 1}},
      {"DEC overflows", kDec, 0, 0x8000, 0x1234, 0, 0, 0, 0x7FFF, {1, 1, 0, 0, 0, 0}},
      {"INC overflows", kInc, 0, 0x7FFF, 0x1234, 0, 0, 0, 0x8000, {1, 1, 0, 0, 1, 1}},
      {"DEC of 0 borrows", kDec, 0, 0x0000, 0x1234, 0, 0, 0, 0xFFFF, {0, 0, 0, 1, 1, 1}},
      {"NOT", kCmp, 0, 0x00FF, 0, 0, 0, 0, 0xFF00, {0, 0, 0, 0, 1, 1}},
      {"SHR1 keeps the sign", kShr1, 0, 0x8001, 0, 0, 0, 0, 0xC000, {0, 0, 0, 1, 1, 1}},
      {"SHL1 takes the other carry", kShl1, 0, 0x8001, 0, 1, 0, 0, 0x0003, {0, 0, 0, 1, 0, 0}},
      {"SHL2 fills ones", kShl2, 0, 0x4001, 0, 0, 0, 0, 0x0007, {0, 0, 0, 0, 0, 0}},
      {"SHL4 of 0 is never zero", kShl4, 0, 0x0000, 0, 0, 0, 0, 0x000F, {0, 0, 0, 0, 0, 0}},
      {"XCHG", kXchg, 0, 0x1234, 0, 0, 0, 0, 0x3412, {0, 0, 0, 0, 0, 0}},
      {"logic with OV1 set keeps S1", kOr, 0, 0x0001, 0x0000, 0, 1, 1, 0x0001, {0, 0, 0, 0, 0, 1}},
      {"ADD without overflow keeps OV1 and S1", kAdd, 0, 0x0001, 0x0001, 0, 1, 0, 0x0002, {0, 1, 0, 0, 0, 0}},
  };
  for (const AluCase &c : cases) {
    dsp1_reset(d);
    // References into the record, bound after the reset, let one body test both accumulators.
    Dsp1Flags &mine = c.asl ? d->flags_b : d->flags_a;
    Dsp1Flags &other = c.asl ? d->flags_a : d->flags_b;
    (c.asl ? d->b : d->a) = c.q;
    d->trb = c.p;
    // The other side starts with its flags set, apart from the carry given by the row, so a stray
    // clear would be noticed.
    other = Dsp1Flags{1, 1, 1, c.other_c, 1, 1};
    mine.ov1 = c.ov1_before;
    mine.s1 = c.s1_before;
    // The move has no destination, so TRB reaches the ALU over the bus while the ALU result is the
    // only thing written to the accumulator.
    Load({op(kSrcTrb, kDstNon, {.pselect = kPIdb, .alu = c.alu, .asl = c.asl})});
    Run(1);
    EXPECT_EQ(c.asl ? d->b : d->a, c.result) << c.name;
    EXPECT_EQ(mine.ov0, c.flags.ov0) << c.name;
    EXPECT_EQ(mine.ov1, c.flags.ov1) << c.name;
    EXPECT_EQ(mine.z, c.flags.z) << c.name;
    EXPECT_EQ(mine.c, c.flags.c) << c.name;
    EXPECT_EQ(mine.s0, c.flags.s0) << c.name;
    EXPECT_EQ(mine.s1, c.flags.s1) << c.name;
    // The carry is left out of the sum because it differs from row to row; the five remaining
    // flags must still be 1.
    EXPECT_EQ(other.ov0 + other.ov1 + other.z + other.s0 + other.s1, 5) << c.name << ": other flags stay";
  }
}

TEST_F(Dsp1Chip, SecondOverflowClearsOv1AndKeepsS1) {
  d->a = 0x7FFF;
  d->trb = 1;
  // 0x7FFF + 1 gives 0x8000 and the first overflow, which sets OV1 and S1. 0x8000 - 1 gives 0x7FFF
  // and overflows back, so OV1 returns to 0. OV1 was set when the second step began, so S1 stays 1
  // although S0 becomes 0.
  Load({op(kSrcTrb, kDstNon, {.pselect = kPIdb, .alu = kAdd}), op(kSrcTrb, kDstNon, {.pselect = kPIdb, .alu = kSub})});
  Run(1);
  EXPECT_EQ(d->a, 0x8000);
  EXPECT_EQ(d->flags_a.ov0, 1);
  EXPECT_EQ(d->flags_a.ov1, 1);
  EXPECT_EQ(d->flags_a.s0, 1);
  EXPECT_EQ(d->flags_a.s1, 1);
  EXPECT_EQ(d->flags_a.c, 0);
  Run(1);
  EXPECT_EQ(d->a, 0x7FFF);
  EXPECT_EQ(d->flags_a.ov0, 1);
  EXPECT_EQ(d->flags_a.ov1, 0);
  EXPECT_EQ(d->flags_a.s0, 0);
  EXPECT_EQ(d->flags_a.s1, 1) << "S1 no longer equals S0";
}

TEST_F(Dsp1Chip, OperandSelectsAndMoveBeforeAlu) {
  // A moved to B while A is doubled: B receives the A read before the ALU.
  d->a = 5;
  // The bus carries the old A, 5, both to B and to the ALU as p, so A becomes 5 + 5. If the ALU
  // ran before the move, B would be 10.
  Load({op(kSrcA, kDstB, {.pselect = kPIdb, .alu = kAdd})});
  Run(1);
  EXPECT_EQ(d->b, 5);
  EXPECT_EQ(d->a, 10);

  // p from data RAM at DP (before DP steps), from M and from N.
  struct { uint32_t pselect; uint16_t expect; } sel[] = {{kPRam, 0x0100 + 0x0007}, {kPM, 0x0100 + 0x0C4C}, {kPN, 0x0100 + 0x00C0}};
  for (auto s : sel) {
    dsp1_reset(d);
    d->a = 0x0100;
    d->dp = 0x0F;
    d->data_ram[0x0F] = 7;
    d->k = 0x1234;
    d->l = 0x5678;
    // The first instruction only lets M and N follow K and L.
    Load({ld(0, kDstNon), op(kSrcTrb, kDstNon, {.pselect = s.pselect, .alu = kAdd, .dpl = 1})});
    // Two steps: the load brings M and N up to date, then the OP adds the selected operand.
    Run(2);
    EXPECT_EQ(d->a, s.expect) << "p-select " << s.pselect;
    // DP steps from 0x0F to 0x00 in the same OP. The RAM row got the 7 stored at 0x0F, so the
    // operand is read before the step.
    EXPECT_EQ(d->dp, 0x00);
  }
}

TEST_F(Dsp1Chip, MultiplierFollowsEveryInstructionClass) {
  // 0x1234 x 0x5678 = 0x06260060: M = bits 30-15, N = bits 14-0 and a 0 bit.
  for (uint32_t w : {op(kSrcTrb, kDstNon), rt(kSrcTrb, kDstNon), jp(kJmp, 4), ld(0, kDstNon)}) {
    dsp1_reset(d);
    d->k = 0x1234;
    d->l = 0x5678;
    Load({w});
    Run(1);
    EXPECT_EQ(d->m, 0x0C4C) << std::hex << w;
    EXPECT_EQ(d->n, 0x00C0) << std::hex << w;
  }
  dsp1_reset(d);
  // 0x8000 x 0x8000 is 0x40000000, whose bits 30-15 are 0x8000. M is right after just these two
  // loads, so the product is refreshed at the end of the same instruction that writes L.
  Load({ld(0x8000, kDstK), ld(0x8000, kDstL)});
  Run(2);
  EXPECT_EQ(d->m, 0x8000) << "(-1) x (-1) in Q15 wraps in 16 bits";
  EXPECT_EQ(d->n, 0x0000);
}

// The dpl field acts on the low four bits of DP: 0 leaves them, 1 increments, 2 decrements and 3
// clears. The dphm field is XORed into the high four bits.
struct DpCase {
  uint16_t before;
  uint32_t dpl, dphm;
  uint16_t after;
};

TEST_F(Dsp1Chip, DataPointerSteppingAndRpDecrement) {
  // 0x1F incremented gives 0x10, not 0x20: the low four bits wrap without a carry. For 0x12 with
  // dphm 0xF, the low part becomes 3 and the high part 1 ^ 0xF = 0xE, giving 0xE3.
  const DpCase cases[] = {
      {0x1F, 1, 0, 0x10}, {0x10, 2, 0, 0x1F}, {0x37, 3, 0, 0x30}, {0x37, 0, 0, 0x37},
      {0x12, 0, 0x5, 0x42}, {0x12, 1, 0xF, 0xE3}, {0xF0, 2, 0x1, 0xEF},
  };
  for (const DpCase &c : cases) {
    dsp1_reset(d);
    d->dp = c.before;
    Load({op(kSrcTrb, kDstNon, {.dpl = c.dpl, .dphm = c.dphm})});
    Run(1);
    EXPECT_EQ(d->dp, c.after) << std::hex << c.before << " dpl " << c.dpl << " dphm " << c.dphm;
  }
  // A DP destination is not stepped afterwards; an RP destination is not
  // decremented.
  dsp1_reset(d);
  d->trb = 0x44;
  d->rp = 0;
  // The first OP writes DP, so its step is dropped while RP still counts down from 0. The second
  // writes RP, so the decrement is dropped while DP still steps from 0x44 to 0x45.
  Load({op(kSrcTrb, kDstDp, {.dpl = 1, .dphm = 1, .rpdcr = 1}), op(kSrcTrb, kDstRp, {.dpl = 1, .rpdcr = 1})});
  Run(1);
  EXPECT_EQ(d->dp, 0x44);
  EXPECT_EQ(d->rp, 0x3FF) << "RP wraps below 0";
  Run(1);
  EXPECT_EQ(d->rp, 0x44);
  EXPECT_EQ(d->dp, 0x45);
}

TEST_F(Dsp1Chip, EveryJumpCondition) {
  using Set = void (*)(Dsp1 *, uint8_t);
  // Each pair stands for two jump codes: cond jumps when the flag is 0, and cond + 2 jumps when it
  // is 1.
  struct Pair { uint32_t cond; Set set; };
  const Pair pairs[] = {
      {0x080, [](Dsp1 *c, uint8_t v) { c->flags_a.c = v; }},   {0x084, [](Dsp1 *c, uint8_t v) { c->flags_b.c = v; }},
      {0x088, [](Dsp1 *c, uint8_t v) { c->flags_a.z = v; }},   {0x08C, [](Dsp1 *c, uint8_t v) { c->flags_b.z = v; }},
      {0x090, [](Dsp1 *c, uint8_t v) { c->flags_a.ov0 = v; }}, {0x094, [](Dsp1 *c, uint8_t v) { c->flags_b.ov0 = v; }},
      {0x098, [](Dsp1 *c, uint8_t v) { c->flags_a.ov1 = v; }}, {0x09C, [](Dsp1 *c, uint8_t v) { c->flags_b.ov1 = v; }},
      {0x0A0, [](Dsp1 *c, uint8_t v) { c->flags_a.s0 = v; }},  {0x0A4, [](Dsp1 *c, uint8_t v) { c->flags_b.s0 = v; }},
      {0x0A8, [](Dsp1 *c, uint8_t v) { c->flags_a.s1 = v; }},  {0x0AC, [](Dsp1 *c, uint8_t v) { c->flags_b.s1 = v; }},
      {0x0B4, [](Dsp1 *c, uint8_t v) { c->siack = v; }},       {0x0B8, [](Dsp1 *c, uint8_t v) { c->soack = v; }},
      {0x0BC, [](Dsp1 *c, uint8_t v) { c->rqm = v; }},
  };
  // Runs one jump from PC 0 and tells whether it went to 0x123. PC must otherwise be 1, the next
  // word; another value fails the check instead of passing as not taken.
  auto taken = [&](uint32_t cond, const std::function<void(Dsp1 *)> &setup) {
    dsp1_reset(d);
    setup(d);
    Load({jp(cond, 0x123)});
    Run(1);
    EXPECT_TRUE(d->pc == 0x123 || d->pc == 1);
    return d->pc == 0x123;
  };
  for (const Pair &p : pairs) {
    for (uint8_t v : {0, 1}) {
      EXPECT_EQ(taken(p.cond, [&](Dsp1 *c) { p.set(c, v); }), v == 0) << std::hex << p.cond << " flag " << int(v);
      EXPECT_EQ(taken(p.cond + 2, [&](Dsp1 *c) { p.set(c, v); }), v == 1) << std::hex << p.cond + 2 << " flag " << int(v);
    }
  }
  // These four conditions look at the low four bits of DP: 0x0B0 jumps if they are 0, 0x0B1 if
  // not, 0x0B2 if they are 0xF and 0x0B3 if not. The high part is 3 in each row, so a test of the
  // whole of DP would fail.
  struct Nibble { uint16_t dp; bool b0, b1, b2, b3; };
  for (Nibble n : {Nibble{0x30, true, false, false, true}, Nibble{0x3F, false, true, true, false},
                   Nibble{0x35, false, true, false, true}}) {
    EXPECT_EQ(taken(0x0B0, [&](Dsp1 *c) { c->dp = n.dp; }), n.b0) << std::hex << n.dp;
    EXPECT_EQ(taken(0x0B1, [&](Dsp1 *c) { c->dp = n.dp; }), n.b1) << std::hex << n.dp;
    EXPECT_EQ(taken(0x0B2, [&](Dsp1 *c) { c->dp = n.dp; }), n.b2) << std::hex << n.dp;
    EXPECT_EQ(taken(0x0B3, [&](Dsp1 *c) { c->dp = n.dp; }), n.b3) << std::hex << n.dp;
  }
  for (uint32_t always : {0x100u, 0x101u}) EXPECT_TRUE(taken(always, [](Dsp1 *) {})) << always;
  // Codes outside the known conditions must fall through to the next word.
  for (uint32_t never : {0x081u, 0x0C0u, 0x102u, 0x1FFu}) EXPECT_FALSE(taken(never, [](Dsp1 *) {})) << never;
  // Condition 0 jumps to SO.
  dsp1_reset(d);
  // PC has 11 bits, so 0x1ABC is cut to 0x2BC. The target 0x123 in the instruction is ignored.
  d->so = 0x1ABC;
  Load({jp(0, 0x123)});
  Run(1);
  EXPECT_EQ(d->pc, 0x2BC);
}

TEST_F(Dsp1Chip, CallsReturnsAndTheWrappingStack) {
  // A call in the last word pushes the wrapped PC.
  d->pc = 2047;
  Load({jp(kCall, 0x10)}, 2047);
  Run(1);
  EXPECT_EQ(d->stack[0], 0);
  EXPECT_EQ(d->sp, 1);
  EXPECT_EQ(d->pc, 0x10);

  // Sixteen nested calls fill the stack and bring SP back to 0.
  dsp1_reset(d);
  std::vector<uint32_t> chain;
  // Word i calls word i + 1, so the call target equals the return address being pushed. After 16
  // calls the last entry holds 16; the 17th call, at word 16, pushes 17.
  for (uint32_t i = 0; i < 17; i++) chain.push_back(jp(kCall, i + 1));
  Load(chain);
  Run(16);
  EXPECT_EQ(d->sp, 0);
  EXPECT_EQ(d->pc, 16);
  EXPECT_EQ(d->stack[15], 16);
  Run(1);  // the 17th overwrites the first entry
  EXPECT_EQ(d->sp, 1);
  EXPECT_EQ(d->stack[0], 17);

  // RT does its move first, then returns to the pushed address.
  dsp1_reset(d);
  d->trb = 7;
  Load({jp(kCall, 5), ld(0x99, kDstB)});
  Load({rt(kSrcTrb, kDstA)}, 5);
  // Three steps: the call at 0 pushes 1, the RT at 5 moves TRB to A and returns to 1, and the load
  // there sets B. That load shows that execution really resumed after the call, and PC ends at 2.
  Run(3);
  EXPECT_EQ(d->a, 7);
  EXPECT_EQ(d->b, 0x99);
  EXPECT_EQ(d->sp, 0);
  EXPECT_EQ(d->pc, 2);
}

}  // namespace
