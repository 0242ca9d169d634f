// The guest CPU's bus: every region with its mirrors and open bus, 16-bit
// edges, the SRAM banks shared with the cartridge, access speeds and the
// clocks the paced accessors charge.
#include <gtest/gtest.h>

#include "support/machine_helpers.h"
#include "machine/io_regs.h"

using mtest::MachineTest;

class CpuBus : public MachineTest {};

TEST_F(CpuBus, ReadsReachEachRegionOfALoRomBoard) {
  Snes *s = BootRom("map_lorom");
  CpuState *c = &g_cpu;
  g_ram[0x1234] = 0x11;
  g_ram[0x11234] = 0x22;
  g_ram[0x0123] = 0x33;
  s->cart->sram[0x10] = 0x44;
  struct Case {
    uint8_t bank;
    uint16_t off;
    int value;  // -1: open bus (the byte read before)
  };
  const Case cases[] = {
      {0x7E, 0x1234, 0x11}, {0x7F, 0x1234, 0x22},  // WRAM banks
      {0x00, 0x0123, 0x33}, {0x3F, 0x0123, 0x33}, {0x80, 0x0123, 0x33}, {0xBF, 0x0123, 0x33},  // low mirror
      {0x00, 0x2181, -1},   {0x00, 0x4100, -1},   {0x80, 0x5FFF, -1},  // system registers nothing answers: open bus
      {0x00, 0x6000, -1},   {0x3F, 0x7FFF, -1},   // LoROM leaves $6000-$7FFF undriven
      {0x00, 0xFFC0, 'S'},  {0x80, 0xFFC0, 'S'},  // header, FastROM mirror
      {0x01, 0x8004, 1},    {0x81, 0x8004, 1},    {0x41, 0x0004, 1}, {0x41, 0x8004, 1},
      {0x03, 0xFFFF, 0xE3}, {0xC3, 0x7FFF, 0xE3}, {0x07, 0xFFFF, 0xE3},  // 128 KiB image mirrored over the banks
      {0x70, 0x0010, 0x44}, {0x7D, 0x0010, 0x44}, {0xF0, 0x0010, 0x44}, {0xFD, 0x0010, 0x44},
      {0xFE, 0x0010, 0x44}, {0xFF, 0x0010, 0x44},  // SRAM, banks $FE/$FF included
      {0x71, 0x8004, 1},  // SRAM banks carry ROM above $8000
  };
  for (const Case &k : cases) {
    c->open_bus = 0x5D;
    uint8_t v = cpu_read8(c, k.bank, k.off);
    int want = k.value < 0 ? 0x5D : k.value;
    EXPECT_EQ(v, want) << std::hex << int(k.bank) << ":" << k.off;
    EXPECT_EQ(c->open_bus, want) << std::hex << int(k.bank) << ":" << k.off;
    EXPECT_EQ(s->cart->cpuBusAddress, uint32_t(k.bank) << 16 | k.off);
  }
  // Pacing counters: system registers, and the audio ports twice over.
  g_main_cpu_cycles_estimate = g_apu_pace_cycles_estimate = 0;
  cpu_read8(c, 0x00, 0x2140);
  cpu_read8(c, 0x00, 0x4210);
  cpu_read16(c, 0x00, 0x2140);
  cpu_read8(c, 0x7E, 0x2140);
  EXPECT_EQ(g_main_cpu_cycles_estimate, 3u * 256);
  EXPECT_EQ(g_apu_pace_cycles_estimate, 2u * 256);
}

TEST_F(CpuBus, HiRomSramAndRomWindows) {
  Snes *s = BootRom("map_hirom");
  CpuState *c = &g_cpu;
  cpu_write8(c, 0x20, 0x6000, 0xA5);  // 8 KiB: bank bits beyond the size are masked away
  EXPECT_EQ(s->cart->sram[0], 0xA5);
  EXPECT_EQ(cpu_read8(c, 0x00, 0x6000), 0xA5);
  EXPECT_EQ(cpu_read8(c, 0xC0, 0x0000), 'L');
  EXPECT_EQ(cpu_read8(c, 0x41, 0x0000), 'H');
  EXPECT_EQ(cpu_read8(c, 0xC1, 0xFFFF), 0xE1);
  EXPECT_EQ(cpu_read8(c, 0x00, 0xFFC0), 'S');
  s->cart->sram[0x1FFF] = 0x3C;
  // Low byte from SRAM, high byte from ROM at $20:8000 (file $8000: SEI).
  EXPECT_EQ(cpu_read16(c, 0x20, 0x7FFF), 0x783C);
}

TEST_F(CpuBus, LoRomSramBanksAreTheSameForCpuAndCartridge) {
  Snes *s = BootRom("map_lorom");
  CpuState *c = &g_cpu;
  uint8_t v = 1;
  for (uint8_t bank : {0x70, 0x7D, 0xF0, 0xFD, 0xFE, 0xFF}) {
    for (uint16_t off : {0x0000, 0x1ABC, 0x7FFF}) {
      cpu_write8(c, bank, off, v);
      EXPECT_EQ(cart_read(s->cart, bank, off), v) << std::hex << int(bank) << ":" << off;
      EXPECT_EQ(snes_read(s, uint32_t(bank) << 16 | off), v);
      cart_write(s->cart, bank, off, static_cast<uint8_t>(v + 1));
      EXPECT_EQ(cpu_read8(c, bank, off), v + 1);
      EXPECT_EQ(cpu_sram_offset(bank, off), int32_t((uint32_t(bank & 0x0F) << 15 | off) & 0x1FFF));
      v += 2;
    }
  }
  EXPECT_EQ(cpu_sram_offset(0x6F, 0x0000), -1);
  EXPECT_EQ(cpu_sram_offset(0x70, 0x8000), -1);
}

// Every board with battery RAM decodes its windows once: a CPU store lands
// in the byte the cartridge (and DMA through it) reads, and back.  The image
// is all $EE so a read that falls through to ROM shows.
TEST_F(CpuBus, SaveRamWindowsAgreeForEveryBoard) {
  Snes *s = BootRom("map_lorom");
  ASSERT_NE(s, nullptr);
  struct Case {
    uint8_t type;
    uint8_t bank;
    uint16_t off;
    int32_t index;  // -1: not save RAM, the store must leave it alone
  };
  const Case cases[] = {
      {kCartLoRom, 0x70, 0x0000, 0x0000},     {kCartLoRom, 0x7D, 0x1ABC, 0x1ABC},
      {kCartLoRom, 0xF0, 0x7FFF, 0x1FFF},     {kCartLoRom, 0xFF, 0x2010, 0x0010},  // mirrors of 8 KiB
      {kCartLoRom, 0x70, 0x8000, -1},         {kCartLoRom, 0x6F, 0x0000, -1},
      {kCartHiRom, 0x20, 0x6000, 0x0000},     {kCartHiRom, 0xA1, 0x7FFF, 0x1FFF},
      {kCartHiRom, 0x00, 0x6010, 0x0010},     {kCartHiRom, 0x40, 0x6000, -1},
      {kCartHiRom, 0x70, 0x0000, -1},
      {kCartCx4, 0x70, 0x0000, 0x0000},       {kCartCx4, 0xF1, 0x0123, 0x0123},
      {kCartCx4, 0x00, 0x6000, -1},  // the coprocessor's registers
      {kCartDsp1, 0x70, 0x0000, 0x0000},      {kCartDsp1, 0x7D, 0x0123, 0x0123},
      {kCartDsp1, 0xF0, 0x5000, 0x1000},      {kCartDsp1, 0x20, 0x6001, 0x0001},
      {kCartDsp1, 0xBF, 0x7FFF, 0x1FFF},      {kCartDsp1, 0x00, 0x6000, -1},
      {kCartDsp1, 0x70, 0x8000, -1},
      {kCartDsp1HiRom, 0x20, 0x6000, 0x0000}, {kCartDsp1HiRom, 0xA0, 0x6100, 0x0100},
      {kCartDsp1HiRom, 0x70, 0x0000, -1},     {kCartDsp1HiRom, 0x10, 0x6000, -1},
      {kCartSdd1, 0x70, 0x0000, 0x0000},      {kCartSdd1, 0x7D, 0x0100, 0x0100},
      {kCartSdd1, 0xF0, 0x0000, -1},  // banks $C0-$FF are ROM windows
  };
  std::vector<uint8_t> rom(0x80000, 0xEE);
  uint8_t v = 0x10;
  for (const Case &k : cases) {
    SCOPED_TRACE(testing::Message() << cart_type_name(k.type) << " " << std::hex << int(k.bank) << ":" << k.off);
    ASSERT_EQ(cart_load(s->cart, k.type, rom.data(), uint32_t(rom.size()), 8192), 1);
    g_sram = s->cart->sram;
    g_sram_size = s->cart->sramSize;
    std::vector<uint8_t> before(g_sram, g_sram + g_sram_size);
    v = static_cast<uint8_t>(v + 3);
    cpu_write8(&g_cpu, k.bank, k.off, v);
    EXPECT_EQ(cpu_sram_offset(k.bank, k.off), k.index);
    if (k.index < 0) {
      EXPECT_EQ(std::vector<uint8_t>(g_sram, g_sram + g_sram_size), before);
      continue;
    }
    EXPECT_EQ(s->cart->sram[k.index], v);
    EXPECT_EQ(cpu_read8(&g_cpu, k.bank, k.off), v);
    EXPECT_EQ(cart_read(s->cart, k.bank, k.off), v);
    EXPECT_EQ(snes_read(s, uint32_t(k.bank) << 16 | k.off), v);
    EXPECT_EQ(cart_getRomPtr(s->cart, k.bank, k.off), nullptr);
    cart_write(s->cart, k.bank, k.off, static_cast<uint8_t>(v + 1));
    EXPECT_EQ(cpu_read8(&g_cpu, k.bank, k.off), v + 1);
  }
}

TEST_F(CpuBus, SixteenBitAccessesStayInTheirBank) {
  Snes *s = BootRom("map_lorom");
  CpuState *c = &g_cpu;
  // Low mirror end: the high byte comes from the system registers at $2000.
  g_ram[0x1FFF] = 0x5A;
  EXPECT_EQ(cpu_read16(c, 0x00, 0x1FFF), 0x5A5A);
  cpu_write16(c, 0x00, 0x1FFF, 0x1234);
  EXPECT_EQ(g_ram[0x1FFF], 0x34);
  EXPECT_EQ(g_ram[0x0000], 0x00);
  // WRAM banks wrap within the bank.
  cpu_write16(c, 0x7E, 0xFFFF, 0xBBAA);
  EXPECT_EQ(g_ram[0xFFFF], 0xAA);
  EXPECT_EQ(g_ram[0x0000], 0xBB);
  EXPECT_EQ(g_ram[0x10000], 0x00);
  g_ram[0x1FFFF] = 0x01;
  g_ram[0x10000] = 0x02;
  EXPECT_EQ(cpu_read16(c, 0x7F, 0xFFFF), 0x0201);
  EXPECT_EQ(c->open_bus, 0x02);
  cpu_write16(c, 0x7E, 0x1000, 0xCAFE);
  EXPECT_EQ(g_ram[0x1000] | g_ram[0x1001] << 8, 0xCAFE);
  // ROM words that end a mapped 32 KiB piece: the high byte is routed on its
  // own (WRAM of the low mirror, or another piece), never read past the piece.
  g_ram[0x0000] = 0x77;
  EXPECT_EQ(cpu_read16(c, 0x03, 0xFFFF), 0x77E3);
  EXPECT_EQ(cpu_read16(c, 0xC3, 0x7FFF), 0x42E3);  // $C3:8000 is file bank 3's "B"
  EXPECT_EQ(cpu_read16(c, 0xC3, 0xFFFF), 0x42E3);
  EXPECT_EQ(cpu_read16(c, 0x01, 0x8000), 0x4142);  // "BA"
  // SRAM words, and writes that try to reach ROM.
  cpu_write16(c, 0x70, 0x1FFF, 0x6655);
  EXPECT_EQ(s->cart->sram[0x1FFF], 0x55);
  EXPECT_EQ(s->cart->sram[0x0000], 0x66);
  EXPECT_EQ(cpu_read16(c, 0xF0, 0x1FFF), 0x6655);
  uint8_t before = s->cart->rom[0x8000];
  cpu_write8(c, 0x01, 0x0000 | 0x8000, 0x00);
  cpu_write16(c, 0x80, 0x8000, 0x0000);
  EXPECT_EQ(s->cart->rom[0x8000], before);
  EXPECT_EQ(s->cart->rom[0], 0x78);
}

TEST_F(CpuBus, RegionSpeeds) {
  struct Case {
    uint32_t address;
    uint32_t slow, fast;  // without and with FastROM
  };
  const Case cases[] = {
      {0x000000, 8, 8}, {0x001FFF, 8, 8}, {0x002000, 6, 6}, {0x003FFF, 6, 6}, {0x004000, 12, 12},
      {0x004016, 12, 12}, {0x0041FF, 12, 12}, {0x004200, 6, 6}, {0x005FFF, 6, 6}, {0x006000, 8, 8},
      {0x007FFF, 8, 8}, {0x008000, 8, 8}, {0x3FFFFF, 8, 8}, {0x400000, 8, 8}, {0x7E0000, 8, 8},
      {0x7FFFFF, 8, 8}, {0x800000, 8, 8}, {0x804016, 12, 12}, {0x807FFF, 8, 8}, {0x808000, 8, 6},
      {0xBFFFFF, 8, 6}, {0xC00000, 8, 6}, {0xFFFFFF, 8, 6},
  };
  for (const Case &c : cases) {
    g_memsel = 0;
    EXPECT_EQ(cpu_region_speed(c.address), c.slow) << std::hex << c.address;
    g_memsel = 1;
    EXPECT_EQ(cpu_region_speed(c.address), c.fast) << std::hex << c.address;
  }
  g_memsel = 0;
}

static uint64_t s_credited;
static void Credit(CpuState *, uint32_t clocks) { s_credited += clocks; }

TEST_F(CpuBus, PacedAccessesChargeFirst) {
  Snes *s = BootRom("map_lorom");
  CpuState *c = &g_cpu;
  g_cpu_aot_master_credit_hook = Credit;
  s_credited = 0;
  struct Case {
    int kind;  // 0 r8, 1 r16, 2 w8, 3 w16
    uint8_t bank;
    uint16_t off;
    uint8_t memsel;
    uint64_t cost;
  };
  const Case cases[] = {
      {1, 0x00, 0x41FF, 0, 12 + 6}, {0, 0x00, 0x4016, 0, 12}, {0, 0x80, 0x8000, 1, 6},
      {0, 0x80, 0x8000, 0, 8},      {2, 0x7E, 0x0000, 1, 8},  {3, 0x00, 0x1FFF, 0, 8 + 6},
      {1, 0x80, 0xFFFF, 1, 6 + 8},  // the high byte wraps to $80:0000 (WRAM mirror)
  };
  for (const Case &k : cases) {
    g_memsel = k.memsel;
    uint64_t before = c->master_clock, credited = s_credited;
    switch (k.kind) {
      case 0: cpu_read8_paced(c, k.bank, k.off); break;
      case 1: cpu_read16_paced(c, k.bank, k.off); break;
      case 2: cpu_write8_paced(c, k.bank, k.off, 1); break;
      default: cpu_write16_paced(c, k.bank, k.off, 1); break;
    }
    EXPECT_EQ(c->master_clock - before, k.cost) << std::hex << int(k.bank) << ":" << k.off;
    EXPECT_EQ(s_credited - credited, k.cost);
  }
  EXPECT_EQ(s->pacedAccess, 0);  // only held during the read
  g_cpu_aot_master_credit_hook = nullptr;
  g_memsel = 0;
  cpu_add_aot_master_cycles(c, 40);
  EXPECT_EQ(s_credited, 12u + 6 + 12 + 6 + 8 + 8 + 14 + 14);
}

TEST(CpuState, ResetValuesAndFlagMirrors) {
  uint8_t ram[16];
  CpuState c;
  std::memset(&c, 0xEE, sizeof c);
  cpu_state_init(&c, ram);
  EXPECT_EQ(c.P, 0x34);
  EXPECT_EQ(c.S, 0x01FF);
  EXPECT_EQ(c.A | c.X | c.Y | c.D | c.DB | c.PB, 0);
  EXPECT_EQ(c.master_clock | c.cycles | c.insn_start_clock, 0u);
  EXPECT_EQ(c.flag_m & c.flag_x & c.flag_e & c.flag_i, 1);
  EXPECT_EQ(c.ram, ram);
  EXPECT_EQ(cpu_mirrors_to_p(&c), 0x34);
  EXPECT_EQ(cpu_mode_index(&c), 3);
  c.X = 0x1234;
  c.Y = 0xABCD;
  c.P = 0xD3;  // N V X Z C
  cpu_p_to_mirrors(&c);
  EXPECT_EQ(c.X, 0x34);
  EXPECT_EQ(c.Y, 0xCD);
  EXPECT_EQ(c.flag_n + c.flag_v + c.flag_x + c.flag_z + c.flag_c, 5);
  EXPECT_EQ(c.flag_m + c.flag_d + c.flag_i, 0);
  EXPECT_EQ(cpu_mode_index(&c), 1);
  c.A = 0x1234;
  c.flag_m = 1;
  cpu_write_a_m(&c, 0xFF56);
  EXPECT_EQ(c.A, 0x1256);
  c.flag_m = 0;
  cpu_write_a_m(&c, 0xFF56);
  EXPECT_EQ(c.A, 0xFF56);
}
