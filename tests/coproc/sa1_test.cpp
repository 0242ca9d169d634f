// The SA-1 through its own interface: both processors' views of cartridge
// space, the registers of both sides, protection and the bitmap view, the
// arithmetic unit, the bit reader, DMA and the conversions, the timer, the
// interrupt lines, the save stream, the observer and coverage.  SA-1 code
// is placed at ROM offset 0 ($00:8000) and started the way the main CPU
// does it.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "coproc/sa1.h"
#include "cpu/coverage.h"
#include "cpu/interp816.h"
#include "machine/saveload.h"

namespace {

class Sa1Test : public ::testing::Test {
 protected:
  void Make(uint32_t romSize = 0x100000, uint32_t bwramSize = 0x20000) {
    Free();
    rom.assign(romSize, 0);
    for (uint32_t i = 0; i < romSize; i++) rom[i] = static_cast<uint8_t>(i ^ (i >> 8) ^ (i >> 16));
    bwram.assign(bwramSize, 0);
    s = sa1_create(romSize ? rom.data() : nullptr, romSize, bwramSize ? bwram.data() : nullptr, bwramSize);
    ASSERT_NE(s, nullptr);
  }
  void SetUp() override { Make(); }
  void TearDown() override { Free(); }
  void Free() {
    sa1_destroy(s);
    s = nullptr;
  }
  void Cpu(uint16_t a, uint8_t v) { sa1_cpu_write(s, 0x00, a, v); }
  void Own(uint32_t a, uint8_t v) { sa1_bus_write(s, a, v); }
  uint8_t CpuRead(uint8_t bank, uint16_t a, uint8_t ob = 0x5A) { return sa1_cpu_read(s, bank, a, ob); }
  // Code at $00:8000, released from reset there.
  void Start(const std::vector<uint8_t> &code) {
    std::memcpy(rom.data(), code.data(), code.size());
    Cpu(0x2203, 0x00);
    Cpu(0x2204, 0x80);
    Cpu(0x2200, 0x00);
  }
  void Run(uint64_t clocks) { sa1_sync(s, s->clock + clocks); }
  // The ROM offset a main-CPU address reaches, or -1.
  long RomOffset(uint8_t bank, uint16_t a) {
    uint8_t *p = sa1_cpu_memory_ptr(s, bank, a);
    return p && p >= rom.data() && p < rom.data() + rom.size() ? long(p - rom.data()) : -1;
  }

  std::vector<uint8_t> rom, bwram;
  Sa1 *s = nullptr;
};

// ---------------------------------------------------------------------------
// Views of cartridge space
// ---------------------------------------------------------------------------

TEST_F(Sa1Test, RomWindowsFollowTheBankRegisters) {
  Make(0x800000);
  struct Case {
    uint8_t reg, value;  // $2220+reg written first (0xFF: nothing)
    uint8_t bank;
    uint16_t address;
    long offset;
  };
  const Case cases[] = {
      {0xFF, 0, 0x00, 0x8000, 0x000000}, {0xFF, 0, 0x01, 0x8000, 0x008000}, {0xFF, 0, 0x1F, 0xFFFF, 0x0FFFFF},
      {0xFF, 0, 0x20, 0x8000, 0x100000}, {0xFF, 0, 0x80, 0x8000, 0x200000}, {0xFF, 0, 0xBF, 0xFFFF, 0x3FFFFF},
      {0xFF, 0, 0xC0, 0x0000, 0x000000}, {0xFF, 0, 0xD0, 0x1234, 0x101234}, {0xFF, 0, 0xFF, 0xFFFF, 0x3FFFFF},
      // mode bit set: the window takes the bank number
      {0, 0x85, 0x00, 0x8000, 0x500000}, {0, 0x85, 0x1F, 0xFFFF, 0x5FFFFF}, {0, 0x85, 0xC0, 0x0000, 0x500000},
      // mode bit clear: LoROM keeps its linear place, the $C0 banks move
      {1, 0x07, 0x20, 0x8000, 0x100000}, {1, 0x07, 0xD0, 0x0000, 0x700000}, {3, 0x86, 0xA0, 0x8000, 0x600000},
      // below $8000 of low banks and banks $50-$BF above I/O: no ROM
      {0xFF, 0, 0x00, 0x4000, -1}, {0xFF, 0, 0x50, 0x8000, -1}, {0xFF, 0, 0x7F, 0x8000, -1},
  };
  for (const Case &c : cases) {
    sa1_reset(s);
    if (c.reg != 0xFF) Cpu(static_cast<uint16_t>(0x2220 + c.reg), c.value);
    EXPECT_EQ(RomOffset(c.bank, c.address), c.offset) << std::hex << int(c.bank) << ":" << c.address;
    if (c.offset >= 0) {
      EXPECT_EQ(CpuRead(c.bank, c.address), rom[size_t(c.offset)]);
      EXPECT_EQ(sa1_bus_read(s, uint32_t(c.bank) << 16 | c.address), rom[size_t(c.offset)]);
    }
  }
}

TEST_F(Sa1Test, OddSizedRomAndBwramTakeTheRemainder) {
  Make(0x300000, 0x3000);
  EXPECT_EQ(RomOffset(0xF0, 0x0010), 0x000010);  // 3 MiB + 16 wraps to 16
  EXPECT_EQ(RomOffset(0xA0, 0x8000), 0x000000);
  uint8_t *p = sa1_cpu_memory_ptr(s, 0x40, 0x3001);
  EXPECT_EQ(p, bwram.data() + 1);
}

TEST_F(Sa1Test, MainCpuViewOfIramBwramAndRegisters) {
  bwram[0x4005] = 0x11;
  bwram[0x12345 % 0x20000] = 0x22;
  Cpu(0x2224, 0x02);  // 8 KiB block 2 at $6000
  struct Case {
    uint8_t bank;
    uint16_t address;
    uint8_t *where;  // null: a register or nothing
  };
  const Case cases[] = {
      {0x00, 0x3000, s->iram},          {0x80, 0x37FF, s->iram + 0x7FF}, {0x3F, 0x3100, s->iram + 0x100},
      {0x00, 0x6005, &bwram[0x4005]},   {0xBF, 0x7FFF, &bwram[0x5FFF]},  {0x41, 0x2345, &bwram[0x12345 % 0x20000]},
      {0x00, 0x2200, nullptr},          {0x00, 0x2300, nullptr},         {0x00, 0x3800, nullptr},
      {0x40 | 0x10, 0x0000, nullptr},   // bank $50: not BW-RAM for the main CPU
  };
  for (const Case &c : cases) {
    EXPECT_EQ(sa1_cpu_memory_ptr(s, c.bank, c.address), c.where) << std::hex << int(c.bank) << ":" << c.address;
    if (c.where) {
      EXPECT_EQ(CpuRead(c.bank, c.address), *c.where);
    }
  }
  // Registers: only $2300 reads; the rest give the open-bus value.
  EXPECT_EQ(CpuRead(0x00, 0x2301, 0xA5), 0xA5);
  EXPECT_EQ(CpuRead(0x00, 0x2250, 0x3C), 0x3C);
  EXPECT_EQ(CpuRead(0x50, 0x0000, 0x77), 0x77);
}

TEST_F(Sa1Test, SaOneViewOfIramBwramBitmapAndOpenBus) {
  bwram[0x2000 * 3 + 4] = 0x44;
  bwram[0x10007] = 0x55;
  bwram[0x0002] = 0xB4;  // pixels (4 bpp) 4: $4, 5: $B
  s->iram[0x10] = 0x66;
  s->iram[0x7F0] = 0x67;
  Own(0x2225, 0x03);
  struct Case {
    uint32_t address;
    int expect;  // -1: the last data byte
  };
  const Case cases[] = {
      {0x000010, 0x66}, {0x003010, 0x66}, {0x8007F0, 0x67}, {0x006004, 0x44}, {0x410007, 0x55},
      {0x5F0007 , 0x55 /* bank $5F: $1F0007 mod 128 KiB */}, {0x600004, 0x4}, {0x600005, 0xB},
      {0x000800, -1},   {0x002000, -1},   {0x700000, -1},   {0x002300, 0xFF}, {0x00230E, 0xFF},
  };
  for (const Case &c : cases) {
    sa1_bus_write(s, 0x5F0000 | 0x8000 | 1, 0x00);  // dropped ROM write: sets last data 0
    sa1_bus_read(s, 0x000010);                       // last data = $66
    uint8_t v = sa1_bus_read(s, c.address);
    EXPECT_EQ(v, c.expect < 0 ? 0x66 : c.expect) << std::hex << c.address;
  }
  // $6000-$7FFF through the bitmap view when $2225 bit 7 is set.
  Own(0x2225, 0x80);
  EXPECT_EQ(sa1_bus_read(s, 0x006005), 0xB);
}

TEST_F(Sa1Test, IramWriteEnablesArePerPageAndPerSide) {
  Cpu(0x2229, 0x02);  // main CPU: page 1 only
  sa1_cpu_write(s, 0x00, 0x3000, 0x11);
  sa1_cpu_write(s, 0x00, 0x3100, 0x12);
  EXPECT_EQ(s->iram[0x000], 0);
  EXPECT_EQ(s->iram[0x100], 0x12);
  Own(0x222A, 0x80);  // SA-1: page 7 only
  Own(0x0700, 0x21);
  Own(0x3600, 0x22);
  EXPECT_EQ(s->iram[0x700], 0x21);
  EXPECT_EQ(s->iram[0x600], 0);
}

TEST_F(Sa1Test, BwramProtectionOpensToEitherEnableBit) {
  struct Case {
    uint8_t cpuEnable, sa1Enable;  // $2226, $2227
    uint8_t protectCode;           // $2228
    uint32_t offset;
    bool written;
  };
  const Case cases[] = {
      {0x00, 0x00, 15, 0x1FFFF, false},  // reset: the whole BW-RAM is protected
      {0x00, 0x00, 0, 0x00FF, false},    {0x00, 0x00, 0, 0x0100, true},
      {0x00, 0x80, 0, 0x0000, true},     // $2226 clear, $2227 set: the main CPU may write
      {0x80, 0x00, 0, 0x0000, true},     {0x00, 0x00, 4, 0x0FFF, false},
      {0x00, 0x00, 4, 0x1000, true},
  };
  for (const Case &c : cases) {
    for (int side = 0; side < 2; side++) {
      sa1_reset(s);
      std::fill(bwram.begin(), bwram.end(), 0);
      Cpu(0x2226, c.cpuEnable);
      Own(0x2227, c.sa1Enable);
      if (c.protectCode != 15) Cpu(0x2228, c.protectCode);
      if (side == 0)
        sa1_cpu_write(s, static_cast<uint8_t>(0x40 + (c.offset >> 16)), static_cast<uint16_t>(c.offset), 0x99);
      else
        Own(0x400000 + c.offset, 0x99);
      EXPECT_EQ(bwram[c.offset] == 0x99, c.written) << "offset " << c.offset << " side " << side;
    }
  }
}

TEST_F(Sa1Test, BitmapWritesChangeOnlyTheirPixel) {
  Own(0x2227, 0x80);
  bwram[1] = 0xFF;
  Own(0x223F, 0x80);        // 2 bits per pixel
  Own(0x600005, 0x00);      // pixel 5: byte 1, bits 2-3
  EXPECT_EQ(bwram[1], 0xF3);
  Own(0x600005, 0xFE);      // only the low 2 bits count
  EXPECT_EQ(bwram[1], 0xFB);
  Own(0x223F, 0x00);        // 4 bits per pixel
  bwram[3] = 0x00;
  Own(0x600007, 0xA5);      // pixel 7: byte 3, high nibble
  EXPECT_EQ(bwram[3], 0x50);
  Own(0x2225, 0x80);        // the $6000 window in bitmap mode
  Own(0x006006, 0x0C);      // pixel 6: byte 3, low nibble
  EXPECT_EQ(bwram[3], 0x5C);
  EXPECT_EQ(sa1_bus_read(s, 0x600007), 0x5);
}

TEST_F(Sa1Test, MainCpuVectorsAreReplacedOnlyWhileTheirBitIsSet) {
  Own(0x220C, 0x34);
  Own(0x220D, 0x12);
  Own(0x220E, 0x78);
  Own(0x220F, 0x56);
  long romNmi = 0x7FEA;
  EXPECT_EQ(CpuRead(0x00, 0xFFEA), rom[romNmi]);
  Own(0x2209, 0x10);  // NMI vector replaced
  EXPECT_EQ(CpuRead(0x00, 0xFFEA), 0x34);
  EXPECT_EQ(CpuRead(0x80, 0xFFEB), 0x12);
  EXPECT_EQ(CpuRead(0x00, 0xFFEE), rom[0x7FEE]);
  EXPECT_EQ(sa1_cpu_memory_ptr(s, 0x00, 0xFFEA), nullptr);
  EXPECT_NE(sa1_cpu_memory_ptr(s, 0x00, 0xFFEE), nullptr);
  EXPECT_EQ(CpuRead(0x01, 0xFFEA), rom[0xFFEA]) << "other banks keep their ROM bytes";
  Own(0x2209, 0x40);  // IRQ vector replaced, NMI back to ROM
  EXPECT_EQ(CpuRead(0x00, 0xFFEE), 0x78);
  EXPECT_EQ(CpuRead(0x00, 0xFFEF), 0x56);
  EXPECT_EQ(CpuRead(0x00, 0xFFEA), rom[romNmi]);
  // $2300 shows both bits, the message and the IRQ flag.
  Own(0x2209, 0xD7);
  EXPECT_EQ(CpuRead(0x00, 0x2300), 0xD7);
}

// ---------------------------------------------------------------------------
// Run states, interrupts, timer
// ---------------------------------------------------------------------------

TEST_F(Sa1Test, ReleaseRestartsAtTheResetVectorAndHaltHolds) {
  // $8000: INC $10 ; BRA $8000
  std::memcpy(rom.data(), "\xE6\x10\x80\xFC", 4);
  Own(0x222A, 0xFF);  // cleared by the release below
  Cpu(0x2203, 0x00);
  Cpu(0x2204, 0x80);
  Cpu(0x2200, 0x20);  // held in reset already: no restart
  Run(1000);
  Sa1DebugView v;
  sa1_debug_view(s, &v);
  EXPECT_NE(v.pc, 0x008000u);
  EXPECT_EQ(sa1_instructions_executed(s), 0u);
  EXPECT_EQ(sa1_master_clock(s), 1000u);
  Cpu(0x2200, 0x60);  // still held (bit 5), now also halted
  Cpu(0x2200, 0x40);  // leaves reset, but halted
  EXPECT_EQ(s->r.sa1_iram_wen, 0);
  sa1_debug_view(s, &v);
  EXPECT_EQ(v.pc, 0x008000u);
  Run(1000);
  EXPECT_EQ(sa1_instructions_executed(s), 0u);
  Cpu(0x2200, 0x00);
  Own(0x222A, 0xFF);
  Run(200);
  EXPECT_GT(sa1_instructions_executed(s), 10u);
  EXPECT_EQ(s->r.sa1_iram_wen, 0xFF);
  Cpu(0x2200, 0x20);  // back into reset; $222A is cleared at the next release
  Cpu(0x2200, 0x00);
  EXPECT_EQ(s->r.sa1_iram_wen, 0);
  sa1_debug_view(s, &v);
  EXPECT_EQ(v.pc, 0x008000u);
  EXPECT_EQ(v.e, 1);
}

TEST_F(Sa1Test, SyncRunsAtMostOneInstructionPast) {
  Start({0xEA, 0x80, 0xFD});
  sa1_sync(s, 1001);
  EXPECT_GE(s->clock, 1001u);
  EXPECT_LT(s->clock, 1001u + 2 * 8);
  uint64_t at = s->clock;
  sa1_sync(s, 500);  // the past: nothing runs
  EXPECT_EQ(s->clock, at);
}

TEST_F(Sa1Test, WaitCyclesCountBwramAndRomContention) {
  struct Case {
    std::vector<uint8_t> code;
    uint32_t mainBus;
    uint64_t clocks;  // for the one instruction
  };
  const Case cases[] = {
      {{0xAD, 0x10, 0x00}, 0x7E0000, 8},   // LDA $0010: I-RAM, no wait
      {{0xAD, 0x10, 0x00}, 0x008000, 14},  // three ROM fetches while the main CPU is on ROM
      {{0xAD, 0x10, 0x00}, 0xC00000, 14},
      {{0xAD, 0x10, 0x00}, 0x406000, 8},   // bank $40 is not ROM space
      {{0xAD, 0x00, 0x60}, 0x7E0000, 10},  // LDA $6000: BW-RAM, one wait
      {{0xAF, 0x00, 0x00, 0x60}, 0x7E0000, 12},  // LDA $600000: bitmap, one wait
  };
  for (const Case &c : cases) {
    sa1_reset(s);
    Start(c.code);
    sa1_set_cpu_bus_address(s, c.mainBus);
    uint64_t at = s->clock;
    sa1_sync(s, at + 1);
    EXPECT_EQ(s->clock - at, c.clocks) << std::hex << c.mainBus << " op " << int(c.code[0]);
  }
}

TEST_F(Sa1Test, ArithmeticUnit) {
  struct Case {
    uint8_t mode;  // $2250
    int16_t a, b;
    uint64_t result;
    uint8_t overflow;
  };
  const Case cases[] = {
      {0, -3, 1000, 0xFFFFF448u, 0},        {0, -32768, -32768, 0x40000000u, 0},
      {1, -7, 2, 0x0001FFFCu, 0},           {1, 7, 2, 0x00010003u, 0},
      {1, -32768, -1, 0x7FFFFFFFu, 0},      // divisor 65535: remainder 32767, quotient -1
      {1, 100, 0, 0, 0},                    // divide by zero
      {2, 0x7FFF, 0x7FFF, 0x3FFF0001u, 0},  // one product into the cleared sum
      {2, -1, 1, 0xFFFFFFFFFFull, 1},       // a negative sum wraps: overflow as the unit computes it
  };
  for (const Case &c : cases) {
    sa1_reset(s);
    Own(0x2250, c.mode);
    Own(0x2251, uint8_t(c.a));
    Own(0x2252, uint8_t(c.a >> 8));
    Own(0x2253, uint8_t(c.b));
    Own(0x2254, uint8_t(c.b >> 8));
    uint64_t got = 0;
    for (int i = 0; i < 5; i++) got |= uint64_t(sa1_bus_read(s, 0x2306 + i)) << (8 * i);
    EXPECT_EQ(got, c.result) << int(c.mode) << " " << c.a << " " << c.b;
    EXPECT_EQ(sa1_bus_read(s, 0x230B), c.overflow << 7);
    EXPECT_EQ(s->r.mb, 0) << "the multiplier is consumed";
  }
  // Accumulation goes on until $2250 is written again with bit 1.
  sa1_reset(s);
  Own(0x2250, 2);
  for (int i = 0; i < 3; i++) {
    Own(0x2251, 10);
    Own(0x2252, 0);
    Own(0x2253, 20);
    Own(0x2254, 0);
  }
  EXPECT_EQ(s->r.result, 600u);
  Own(0x2250, 2);
  EXPECT_EQ(s->r.result, 0u);
}

TEST_F(Sa1Test, BitReaderLengthsAddressesAndSources) {
  const uint8_t data[] = {0x34, 0x12, 0xCD, 0xAB, 0xEF, 0x01};
  std::memcpy(&rom[0x1000], data, sizeof data);  // $00:9000
  std::memcpy(&s->iram[0x40], data, sizeof data);
  std::memcpy(&bwram[0x2000 * 5], data, sizeof data);
  auto point = [&](uint32_t a) {
    Own(0x2259, uint8_t(a));
    Own(0x225A, uint8_t(a >> 8));
    Own(0x225B, uint8_t(a >> 16));
  };
  point(0x009000);
  EXPECT_EQ(sa1_bus_read(s, 0x230C), 0x34);
  EXPECT_EQ(sa1_bus_read(s, 0x230D), 0x12);
  Own(0x2258, 0x00);  // length 0 = 16, no auto-advance: moves 2 bytes now
  EXPECT_EQ(sa1_bus_read(s, 0x230C), 0xCD);
  Own(0x2258, 0x83);  // 3 bits, advance on $230D
  EXPECT_EQ(sa1_bus_read(s, 0x230C), 0xCD);
  EXPECT_EQ(sa1_bus_read(s, 0x230D), 0xAB);
  EXPECT_EQ(sa1_bus_read(s, 0x230C), uint8_t(0xEFABCD >> 3));
  for (int i = 0; i < 3; i++) sa1_bus_read(s, 0x230D);  // 3 + 9 bits on: one byte and 4 bits
  EXPECT_EQ(s->r.vb_pos, 4);
  EXPECT_EQ(s->r.vb_addr, 0x009003u);
  // I-RAM and the main CPU's BW-RAM block ($2224), not the SA-1's ($2225).
  point(0x000040);
  EXPECT_EQ(sa1_bus_read(s, 0x230C), 0x34);
  Cpu(0x2224, 5);
  Own(0x2225, 1);
  point(0x006000);
  EXPECT_EQ(sa1_bus_read(s, 0x230D), 0x12);
  point(0x500000);  // unmapped for the reader
  EXPECT_EQ(sa1_bus_read(s, 0x230C), 0xFF);
}

TEST_F(Sa1Test, TimerFlagRisesAtTheComparePoint) {
  struct Case {
    const char *name;
    uint8_t mode;       // $2210
    uint16_t h, v;      // compare values
    uint64_t before;    // clocks run without the flag
    uint64_t after;     // further clocks after which it is set (0: never)
  };
  const Case cases[] = {
      {"H only, every line", 0x01, 100, 0, 398, 2},
      {"V only: start of that line", 0x02, 0, 3, 3 * 1364 - 2, 2},
      {"H and V", 0x03, 10, 2, 2 * 1364 + 38, 2},
      {"H x4 beyond the line", 0x01, 341, 0, 262 * 1364 * 2, 0},
      {"V beyond the frame", 0x02, 0, 262, 262 * 1364 * 2, 0},
      {"linear: H and V", 0x83, 300, 400, 400 * 2048 + 1198, 2},
      {"linear: a V of 300 is reachable", 0x82, 0, 300, 300 * 2048 - 2, 2},
      {"no compare enabled", 0x00, 0, 0, 262 * 1364 * 2, 0},
  };
  for (const Case &c : cases) {
    sa1_reset(s);  // held in reset: the clock and timer still run
    Own(0x2212, uint8_t(c.h));
    Own(0x2213, uint8_t(c.h >> 8));
    Own(0x2214, uint8_t(c.v));
    Own(0x2215, uint8_t(c.v >> 8));
    Own(0x2210, c.mode);
    Run(c.before);
    EXPECT_EQ(s->r.timer_flag, 0) << c.name;
    if (c.after) {
      Run(c.after);
      EXPECT_EQ(s->r.timer_flag, 1) << c.name;
    }
  }
}

TEST_F(Sa1Test, TimerWrapsAndOneLongStepEqualsManyShortOnes) {
  // Across the frame wrap: a point at line 0 after starting on line 261.
  Run(261 * 1364);
  Own(0x2212, 5);
  Own(0x2214, 0);
  Own(0x2210, 0x03);
  EXPECT_EQ(s->r.timer_flag, 0);
  Run(1364 + 20);
  EXPECT_EQ(s->r.timer_flag, 1);

  // The same stretch in one sync and in 2-clock syncs.
  Sa1 *other = sa1_create(rom.data(), uint32_t(rom.size()), bwram.data(), uint32_t(bwram.size()));
  ASSERT_NE(other, nullptr);
  for (Sa1 *x : {s, other}) {
    sa1_reset(x);
    sa1_bus_write(x, 0x2210, 0x01);
    sa1_bus_write(x, 0x2212, 0xF0);
  }
  sa1_sync(s, 123457);
  for (uint64_t t = 2; t < 123457 + 2; t += 2) sa1_sync(other, t);
  EXPECT_EQ(s->clock, other->clock);
  EXPECT_EQ(s->hCounter, other->hCounter);
  EXPECT_EQ(s->vCounter, other->vCounter);
  EXPECT_EQ(s->r.timer_flag, other->r.timer_flag);
  sa1_destroy(other);

  // Out of linear mode with H beyond the line: one clock to wrap to the
  // next line, where a compare point at H = 0 is met at once.
  sa1_reset(s);
  Own(0x2210, 0x80);
  Run(1500);  // linear H = 1500
  EXPECT_EQ(s->hCounter, 1500u);
  Own(0x2214, 1);
  Own(0x2210, 0x02);  // H/V, V compare at line 1 (H = 0)
  Run(2);
  EXPECT_EQ(s->r.timer_flag, 1);
  EXPECT_EQ(s->vCounter, 1);
  EXPECT_EQ(s->hCounter, 1u);
  // $2211 restarts the counters; $2302 latches H/4 and V.
  Own(0x2211, 0);
  Run(402);
  EXPECT_EQ(sa1_bus_read(s, 0x2302), 402 / 4);
  EXPECT_EQ(sa1_bus_read(s, 0x2304), 0);
}

TEST_F(Sa1Test, InterruptsBothWays) {
  // $8000: CLI ; loop: BRA loop.  NMI handler at $8010: INC $20 ; RTI (the
  // flag stays set).  IRQ handler at $8020: LDA $2301 ; STA $21 ; LDA #$80 ;
  // STA $220B ; RTI.
  std::vector<uint8_t> code(0x30, 0xEA);
  const uint8_t main[] = {0x58, 0x80, 0xFE};
  const uint8_t nmi[] = {0xE6, 0x20, 0x40};
  const uint8_t irq[] = {0xAD, 0x01, 0x23, 0x85, 0x21, 0xA9, 0x80, 0x8D, 0x0B, 0x22, 0x40};
  std::memcpy(&code[0], main, sizeof main);
  std::memcpy(&code[0x10], nmi, sizeof nmi);
  std::memcpy(&code[0x20], irq, sizeof irq);
  Cpu(0x2205, 0x10);
  Cpu(0x2206, 0x80);
  Cpu(0x2207, 0x20);
  Cpu(0x2208, 0x80);
  Start(code);
  Own(0x222A, 0xFF);  // as the SA-1 program would
  Own(0x220A, 0x90);  // IRQ from the main CPU and NMI
  Run(100);
  // Each NMI request enters the handler once, though the flag stays set.
  Cpu(0x2200, 0x10);
  Run(400);
  EXPECT_EQ(s->iram[0x20], 1);
  Cpu(0x2200, 0x10);
  Run(400);
  EXPECT_EQ(s->iram[0x20], 2);
  Own(0x220B, 0x10);
  // IRQ with message 6: the handler sees flag and message, then clears it.
  Cpu(0x2200, 0x86);
  Run(400);
  EXPECT_EQ(s->iram[0x21], 0x86);
  EXPECT_EQ(s->r.sa1_irq_flag, 0);
  // To the main CPU: $2209 bit 7 and the conversion flag, each with its enable.
  EXPECT_EQ(sa1_cpu_irq_pending(s), 0);
  Own(0x2209, 0x80);
  EXPECT_EQ(sa1_cpu_irq_pending(s), 0);
  Cpu(0x2201, 0x80);
  EXPECT_NE(sa1_cpu_irq_pending(s), 0);
  Cpu(0x2202, 0x80);
  EXPECT_EQ(sa1_cpu_irq_pending(s), 0);
  Cpu(0x2201, 0x20);
  Own(0x2230, 0xB0);  // DMA enabled, conversion type 1
  Cpu(0x2236, 0x00);  // starts it: the conversion IRQ flag
  EXPECT_NE(sa1_cpu_irq_pending(s), 0);
  Cpu(0x2202, 0x20);
  EXPECT_EQ(sa1_cpu_irq_pending(s), 0);
}

TEST_F(Sa1Test, SaOneVectorFetchesDuringAnInterruptOnly) {
  Cpu(0x2205, 0x34);
  Cpu(0x2206, 0x92);
  uint8_t romByte = rom[0x7FEA];
  EXPECT_EQ(sa1_bus_read(s, 0x00FFEA), romByte);
  // NMI handler at $9234: LDA $FFEA ; STA $30 ; STP.  Main code: BRA -2.
  const uint8_t h[] = {0xAD, 0xEA, 0xFF, 0x85, 0x30, 0xDB};
  std::memcpy(&rom[0x1234], h, sizeof h);
  Start({0x80, 0xFE});
  Own(0x222A, 0xFF);
  Own(0x220A, 0x10);
  Run(50);
  Cpu(0x2200, 0x10);
  Run(200);
  Sa1DebugView v;
  sa1_debug_view(s, &v);
  EXPECT_EQ(v.stopped, 1) << "the NMI vector led to the handler";
  EXPECT_EQ(s->iram[0x30], romByte) << "inside the handler the plain fetch is the ROM again";
}

// ---------------------------------------------------------------------------
// DMA and character conversion
// ---------------------------------------------------------------------------

TEST_F(Sa1Test, NormalDmaRunsInsideTheStartingWrite) {
  Own(0x2227, 0x80);
  // ROM $00:8100 -> I-RAM $0040, 16 bytes, started by $2236.
  Own(0x2230, 0x80);
  Own(0x2238, 16);
  Own(0x2239, 0);
  Cpu(0x2232, 0x00);
  Cpu(0x2233, 0x81);
  Cpu(0x2234, 0x00);
  Cpu(0x2235, 0x40);
  EXPECT_EQ(s->r.dma_flag, 0);
  Cpu(0x2236, 0x00);
  EXPECT_EQ(std::memcmp(&s->iram[0x40], &rom[0x100], 16), 0);
  EXPECT_EQ(s->r.dma_flag, 1);
  EXPECT_EQ(s->r.dma_count, 0);
  // BW-RAM -> BW-RAM with a count of 0: 65,536 bytes, started by $2237.
  for (int i = 0; i < 0x10000; i++) bwram[i] = uint8_t(i * 7);
  Own(0x2230, 0x85);
  Own(0x2232, 0x00);
  Own(0x2233, 0x00);
  Own(0x2234, 0x00);
  Own(0x2235, 0x00);
  Own(0x2236, 0x00);
  EXPECT_EQ(bwram[0x10000], 0) << "$2236 does not start a BW-RAM destination";
  Own(0x2237, 0x01);
  EXPECT_EQ(std::memcmp(&bwram[0x10000], &bwram[0], 0x10000), 0);
  // I-RAM -> I-RAM ignores the write enables.
  Own(0x2230, 0x82);
  Own(0x2238, 4);
  Own(0x2232, 0x40);
  Own(0x2233, 0x00);
  Own(0x2235, 0x00);
  Own(0x2236, 0x05);
  EXPECT_EQ(std::memcmp(&s->iram[0x500], &rom[0x100], 4), 0);
}

TEST_F(Sa1Test, TypeTwoConversionAtEachBitDepth) {
  struct Case {
    uint8_t depth;  // $2231
    uint16_t dest;
    uint8_t row;    // rows written before the checked one
    uint16_t first; // I-RAM address of plane 0 of that row
    int planes;
  };
  const Case cases[] = {
      {2, 0x123, 0, 0x120, 2}, {2, 0x123, 5, 0x12A, 2}, {2, 0x123, 9, 0x120 + 2 + 16, 2},
      {1, 0x240, 3, 0x246, 4}, {0, 0x300, 1, 0x302, 8},
  };
  const uint8_t pixels[8] = {0x01, 0x02, 0x04, 0x08, 0x10, 0x20, 0x40, 0x80};  // pixel j has bit j
  for (const Case &c : cases) {
    sa1_reset(s);
    Own(0x2231, c.depth);
    Own(0x2230, 0xA0);
    Own(0x2235, uint8_t(c.dest));
    Own(0x2236, uint8_t(c.dest >> 8));
    for (int t = 0; t <= c.row; t++) {
      uint16_t base = (t & 1) ? 0x2248 : 0x2240;
      for (int j = 0; j < 8; j++) Own(static_cast<uint16_t>(base + j), t == c.row ? pixels[j] : 0);
    }
    for (int i = 0; i < c.planes; i++) {
      uint16_t at = static_cast<uint16_t>(c.first + ((i * 8) & 0x30) + (i & 1));
      EXPECT_EQ(s->iram[at], 0x80 >> i) << "depth " << int(c.depth) << " row " << int(c.row) << " plane " << i;
    }
  }
  // Disabling DMA restarts the rows.
  Own(0x2230, 0x00);
  EXPECT_EQ(s->cc2Row, 0);
}

TEST_F(Sa1Test, TypeOneConversionConvertsAWholeCharacterAtItsFirstByte) {
  Cpu(0x2226, 0x80);
  // 2 bpp, 2 characters per line: character 1 starts 2 bytes in, rows 4 apart.
  for (int row = 0; row < 8; row++) {
    bwram[0x1000 + 2 + row * 4] = 0xE4;  // pixels 0..3 = 0,1,2,3
    bwram[0x1000 + 3 + row * 4] = uint8_t(row);
  }
  Own(0x2230, 0xB0);
  Cpu(0x2231, 0x06);  // depth 2, size 1
  Cpu(0x2232, 0x00);
  Cpu(0x2233, 0x10);
  Cpu(0x2234, 0x00);
  Cpu(0x2235, 0x00);
  Cpu(0x2236, 0x02);  // destination $0200
  // The main CPU reads character 1 (16 bytes in) at $6000 + $1000 + 16.
  Cpu(0x2224, 0);
  EXPECT_EQ(CpuRead(0x00, 0x7010), 0x50) << "plane 0 of row 0: pixels 1 and 3";
  EXPECT_EQ(CpuRead(0x00, 0x7011), 0x30);
  EXPECT_EQ(s->iram[0x200 + 2 * 3 + 1], 0x38) << "row 3 converted too: pixel 4 has value 3";
  EXPECT_EQ(s->iram[0x200 + 2 * 4], 0x54) << "row 4: pixel 5 has value 1";
  EXPECT_EQ(CpuRead(0x40, 0x1012), 0x58) << "row 1: pixel 4 has value 1";
  Cpu(0x2231, 0x80);
  EXPECT_EQ(CpuRead(0x00, 0x7010), bwram[0x1010]);
  EXPECT_EQ(sa1_cpu_memory_ptr(s, 0x00, 0x7010), &bwram[0x1010]);
}

TEST_F(Sa1Test, TypeOneConversionWithoutBwramReadsTheOpenBusValue) {
  Make(0x100000, 0);
  Own(0x2230, 0xB0);
  Cpu(0x2231, 0x01);  // 4 bpp
  Cpu(0x2232, 0x00);
  Cpu(0x2233, 0x04);
  Cpu(0x2234, 0x00);
  Cpu(0x2235, 0x00);
  Cpu(0x2236, 0x01);
  // Every pixel is $F of the replicated $FF: all four planes full.
  EXPECT_EQ(sa1_cpu_read(s, 0x00, 0x6400, 0xFF), 0xFF);
  EXPECT_EQ(s->iram[0x111], 0xFF);
  EXPECT_EQ(sa1_cpu_read(s, 0x00, 0x6420, 0x00), 0x00) << "the next character from an open bus of 0";
}

// ---------------------------------------------------------------------------
// Save stream, observer, coverage, null records
// ---------------------------------------------------------------------------

std::vector<uint8_t> Save(Sa1 *s) {
  MemorySaveLoadInfo m = sli_memory_stream(nullptr, 0, 0, true);
  sa1_saveload(s, &m.base);
  std::vector<uint8_t> out(m.position);
  m = sli_memory_stream(out.data(), out.size(), 0, true);
  sa1_saveload(s, &m.base);
  EXPECT_FALSE(m.failed);
  return out;
}

TEST_F(Sa1Test, SectionIsExactAndRoundTrips) {
  Start({0xE6, 0x10, 0x80, 0xFC});  // INC $10 ; BRA
  Own(0x222A, 0xFF);
  Run(5000);
  std::vector<uint8_t> at = Save(s);
  EXPECT_EQ(at.size(), kSa1SectionBytes);
  Run(5000);
  std::vector<uint8_t> later = Save(s);
  ASSERT_NE(at, later);
  MemorySaveLoadInfo m = sli_memory_stream(at.data(), at.size(), 0, false);
  sa1_saveload(s, &m.base);
  EXPECT_FALSE(m.failed);
  EXPECT_EQ(Save(s), at);
  Run(5000);
  EXPECT_EQ(Save(s), later) << "the loaded state runs on like the first run";
}

TEST_F(Sa1Test, LoadedIndexingFieldsAreForcedIntoRange) {
  std::vector<uint8_t> img = Save(s);
  const size_t regs = 28;  // after the interpreter's registers
  for (size_t i = regs; i < regs + 128; i++) img[i] = 0xFF;
  const size_t tail = regs + 128 + 2048 + 8 + 8 + 4 + 2;
  img[tail] = 0xEE;      // row counter
  img[tail + 3] = 0x77;  // interrupt kind
  MemorySaveLoadInfo m = sli_memory_stream(img.data(), img.size(), 0, false);
  sa1_saveload(s, &m.base);
  EXPECT_LE(s->r.bank[3], 7);
  EXPECT_LE(s->r.cpu_bwram_block, 0x1F);
  EXPECT_LE(s->r.sa1_bwram_block, 0x7F);
  EXPECT_LE(s->r.cc_depth, 2);
  EXPECT_LE(s->r.cc_size, 5);
  EXPECT_LE(s->r.vb_pos, 7);
  EXPECT_GE(s->r.vb_length, 1);
  EXPECT_LE(s->r.vb_length, 16);
  EXPECT_LE(s->cc2Row, 15);
  EXPECT_LE(s->irqKind, 2);
  // Every path that indexes with them stays inside the record.
  for (uint32_t a : {0x2240u, 0x2247u, 0x2248u, 0x224Fu}) sa1_bus_write(s, a, 0xFF);
  sa1_bus_read(s, 0x230D);
  sa1_bus_read(s, 0x6FFFFF);
  sa1_cpu_read(s, 0x00, 0x7FFF, 0);
  sa1_cpu_read(s, 0xFF, 0xFFFF, 0);
  sa1_sync(s, s->clock + 1000);
}

TEST_F(Sa1Test, ObserverSeesWatchedAddresses) {
  struct Seen {
    int calls = 0;
    uint32_t pc = 0;
    uint16_t x = 0;
  } seen;
  auto cb = [](void *ctx, const Sa1ObserverEvent *ev, uint64_t) {
    Seen *s = static_cast<Seen *>(ctx);
    s->calls++;
    s->pc = ev->pc;
    s->x = ev->x;
    EXPECT_EQ(ev->iram_size, 2048u);
  };
  const uint32_t five[5] = {1, 2, 3, 4, 5};
  EXPECT_EQ(sa1_set_observer(s, five, 5, cb, &seen), 0);
  EXPECT_EQ(s->observer, nullptr);
  const uint32_t bad[1] = {0x1000000};
  EXPECT_EQ(sa1_set_observer(s, bad, 1, cb, &seen), 0);
  EXPECT_EQ(sa1_set_observer(s, nullptr, 1, cb, &seen), 0);
  EXPECT_EQ(sa1_set_observer(s, five, 0, cb, &seen), 0);
  const uint32_t at[1] = {0x008002};
  ASSERT_EQ(sa1_set_observer(s, at, 1, cb, &seen), 1);
  Start({0xA2, 0x42, 0xEA, 0xDB});  // LDX #$42 ; NOP ; STP
  Run(100);
  EXPECT_EQ(seen.calls, 1);
  EXPECT_EQ(seen.pc, 0x008002u);
  EXPECT_EQ(seen.x, 0x42);
  EXPECT_EQ(sa1_set_observer(s, nullptr, 0, nullptr, nullptr), 1);
  EXPECT_EQ(s->watchedCount, 0u);
  EXPECT_EQ(s->observerContext, nullptr);
}

TEST_F(Sa1Test, CoverageCountsTheSaOneAsItsOwnProcessor) {
  Start({0xEA, 0xEA, 0xDB});  // NOP ; NOP ; STP
  bool was = g_tier2_capture_active;
  g_tier2_capture_active = true;
  Run(40);
  g_tier2_capture_active = was;
  CoverageText t{};
  tier2_capture_write_costs(&t);
  std::string text(t.data ? t.data : "", t.length);
  coverage_text_free(&t);
  EXPECT_NE(text.find("\"processor\":\"sa1\",\"target_pc24\":\"0x008001\",\"entry_mx\":\"M1X1\",\"emulation\":1"),
            std::string::npos)
      << text;
}

TEST(Sa1Null, EveryEntryAcceptsANullRecord) {
  sa1_destroy(nullptr);
  sa1_reset(nullptr);
  sa1_sync(nullptr, 100);
  sa1_set_cpu_bus_address(nullptr, 1);
  EXPECT_EQ(sa1_cpu_read(nullptr, 0, 0x8000, 0x3C), 0x3C);
  sa1_cpu_write(nullptr, 0, 0x2200, 0);
  EXPECT_EQ(sa1_cpu_memory_ptr(nullptr, 0, 0x8000), nullptr);
  EXPECT_EQ(sa1_cpu_irq_pending(nullptr), 0);
  sa1_saveload(nullptr, nullptr);
  EXPECT_EQ(sa1_set_observer(nullptr, nullptr, 0, nullptr, nullptr), 0);
  EXPECT_EQ(sa1_instructions_executed(nullptr), 0u);
  EXPECT_EQ(sa1_master_clock(nullptr), 0u);
  // A chip without ROM or BW-RAM reads open bus and drops writes.
  Sa1 *s = sa1_create(nullptr, 0, nullptr, 0);
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(sa1_cpu_read(s, 0x00, 0x8000, 0x12), 0x12);
  EXPECT_EQ(sa1_cpu_read(s, 0x40, 0x0000, 0x34), 0x34);
  sa1_cpu_write(s, 0x40, 0x0000, 1);
  sa1_bus_write(s, 0x000000, 0x5A);  // sets the last data byte
  EXPECT_EQ(sa1_bus_read(s, 0x400000), 0x5A);
  EXPECT_EQ(sa1_bus_read(s, 0xC00000), 0x5A);
  EXPECT_EQ(sa1_cpu_memory_ptr(s, 0x40, 0), nullptr);
  sa1_destroy(s);
}

}  // namespace
