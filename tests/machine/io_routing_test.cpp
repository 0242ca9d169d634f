// Register routing: open bus where nothing answers, the $2137 latch read,
// the WRAM port, 16-bit writes to VRAM and the audio ports, the pads'
// strobe through $4016, the port-write observers, off-rails ROM pointers,
// long pointers into WRAM or the cartridge, and the unreachable marker.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "support/machine_helpers.h"
#include "machine/io_regs.h"
#include "machine/joypad.h"

using mtest::MachineTest;

class IoRouting : public MachineTest {
 protected:
  Snes *s = nullptr;
  void SetUp() override { s = BootRom("map_lorom"); }
};

TEST_F(IoRouting, UnansweredAddressesReadTheOpenBusByte) {
  for (uint16_t a : {0x2000, 0x2181, 0x2183, 0x21FF, 0x3000, 0x4000, 0x4100, 0x4220, 0x4800, 0x5FFF})
    EXPECT_EQ(ReadRegOpenBus(a, 0xA7), 0xA7) << std::hex << a;
  // $2137 answers open bus too, but latches the counters.
  g_cpu.master_clock = s->beamClock + 7 * kLineClocks + 80;
  EXPECT_EQ(ReadRegOpenBus(0x2137, 0x3C), 0x3C);
  EXPECT_EQ(s->vPos, 7);  // the read brought the beam to the CPU first
  ReadRegOpenBus(0x213F, 0);
  EXPECT_EQ(ReadRegOpenBus(0x213D, 0), 7);
  EXPECT_EQ(ReadRegOpenBus(0x213C, 0), 20);
}

TEST_F(IoRouting, WramPortReadsAdvanceTheAddress) {
  WriteReg(0x2181, 0xFF);
  WriteReg(0x2182, 0xFF);
  WriteReg(0x2183, 0x01);
  g_ram[0x1FFFF] = 0x5A;
  g_ram[0] = 0x6B;
  EXPECT_EQ(ReadRegOpenBus(0x2180, 0), 0x5A);
  EXPECT_EQ(ReadRegOpenBus(0x2180, 0), 0x6B);  // wrapped to 0
  // A word write's high byte goes to the next register, $2181.
  WriteRegWord(0x2180, 0x2211);
  EXPECT_EQ(g_ram[1], 0x11);
  EXPECT_EQ(s->ramAdr, 0x22u);
}

TEST_F(IoRouting, WordWriteToVramGoesThroughTheDataPortsAtTheBeam) {
  WriteReg(0x2115, 0x80);  // step after the high byte
  WriteRegWord(0x2116, 0x1234);
  g_cpu.master_clock = s->beamClock + 3 * kLineClocks;
  WriteRegWord(0x2118, 0xBEEF);
  WriteRegWord(0x2118, 0xCAFE);
  EXPECT_EQ(s->ppu->vram[0x1234], 0xBEEF);
  EXPECT_EQ(s->ppu->vram[0x1235], 0xCAFE);
  EXPECT_EQ(s->ppu->vramAdr, 0x1236);
  EXPECT_EQ(s->vPos, 3);  // synced before the write, like any register write
  // Incrementing after the low byte: the word's two halves land in two words.
  WriteReg(0x2115, 0x00);
  WriteRegWord(0x2116, 0x0100);
  WriteRegWord(0x2118, 0x7788);
  EXPECT_EQ(s->ppu->vram[0x0100] & 0xFF, 0x88);
  EXPECT_EQ(s->ppu->vram[0x0101] >> 8, 0x77);
}

TEST_F(IoRouting, AudioPortWordWritesHighByteFirstAtItsClock) {
  // Master-clock mode first: the guest-clock pass may run the audio unit
  // ahead by wall-clock pacing, which would move the queued write's time.
  for (bool master : {true, false}) {
    SCOPED_TRACE(master);
    RtlApuUseMasterClock(master, 0);
    apu_clearPortQueue(s->apu);
    g_cpu.master_clock += 21477;  // about 1 ms on
    if (master) {
      // Earlier tests of the process may have left the conversion
      // re-anchored; two forced re-anchors bring its offset back to zero.
      const uint64_t zero = (g_cpu.master_clock + 4) * 1025280 / 21477270, keep = s->apu->cycles;
      s->apu->cycles = zero + 10000000;
      rtl_apu_write_last();
      s->apu->cycles = zero;
      rtl_apu_write_last();
      s->apu->cycles = keep;
    }
    WriteRegWord(0x2140, 0xA1B2);
    if (master) {
      // Queued in time order: port 1 (high byte) then port 0.
      ASSERT_EQ(apu_portQueueDepth(s->apu), 2u);
      const ApuPortWrite &w0 = s->apu->portQueue[s->apu->queueRead % kApuQueueSize];
      const ApuPortWrite &w1 = s->apu->portQueue[(s->apu->queueRead + 1) % kApuQueueSize];
      EXPECT_EQ(w0.port, 1);
      EXPECT_EQ(w0.value, 0xA1);
      EXPECT_EQ(w1.port, 0);
      EXPECT_EQ(w1.value, 0xB2);
      // Due at the audio cycle of the access clock: master + 4 (write) at
      // 1,025,280 Hz, within one cycle.
      uint64_t want = (g_cpu.master_clock + 4) * 1025280 / 21477270;
      EXPECT_NEAR(double(w0.due), double(want), 2.0);
    } else {
      // Without a frame timeline the bytes are set at once.
      EXPECT_EQ(apu_portQueueDepth(s->apu), 0u);
      EXPECT_EQ(s->apu->portIn[0], 0xB2);
      EXPECT_EQ(s->apu->portIn[1], 0xA1);
    }
  }
}

namespace {
struct SeenWrite {
  uint16_t address;
  uint8_t value;
  bool operator==(const SeenWrite &o) const { return address == o.address && value == o.value; }
};
std::vector<SeenWrite> g_taker_seen, g_watcher_seen;
int TakePort1(uint16_t a, uint8_t v) {
  g_taker_seen.push_back({a, v});
  return (a & 3) == 1;
}
int Watch(uint16_t a, uint8_t v) {
  g_watcher_seen.push_back({a, v});
  return 0;
}
}  // namespace

// Every port-write observer sees each audio-port write, whichever way it
// comes (the CPU's register write, a DMA's B-bus write, a mirror), and one
// that answers non-zero keeps the write from the audio unit in either
// timing mode; the others are still told.
TEST_F(IoRouting, PortWriteObserversSeeEveryWriteAndCanTakeIt) {
  for (bool master : {true, false}) {
    SCOPED_TRACE(master);
    RtlApuUseMasterClock(master, 0);
    apu_clearPortQueue(s->apu);
    std::memset(s->apu->portIn, 0, 4);
    g_taker_seen.clear();
    g_watcher_seen.clear();
    ASSERT_EQ(RtlAddApuPortObserver(TakePort1), 1);
    ASSERT_EQ(RtlAddApuPortObserver(Watch), 1);
    g_cpu.master_clock += 21477;
    WriteReg(0x2140, 0x11);
    WriteReg(0x2141, 0x22);         // taken
    snes_writeBBus(s, 0x45, 0x33);  // $2145: a mirror of port 1, taken
    snes_writeBBus(s, 0x42, 0x44);
    const std::vector<SeenWrite> all = {{0x2140, 0x11}, {0x2141, 0x22}, {0x2145, 0x33}, {0x2142, 0x44}};
    EXPECT_EQ(g_taker_seen, all);
    EXPECT_EQ(g_watcher_seen, all);
    if (master) {
      ASSERT_EQ(apu_portQueueDepth(s->apu), 2u);
      EXPECT_EQ(s->apu->portQueue[s->apu->queueRead % kApuQueueSize].port, 0);
      EXPECT_EQ(s->apu->portQueue[(s->apu->queueRead + 1) % kApuQueueSize].port, 2);
    } else {
      EXPECT_EQ(s->apu->portIn[0], 0x11);
      EXPECT_EQ(s->apu->portIn[1], 0x00);
      EXPECT_EQ(s->apu->portIn[2], 0x44);
    }
    RtlRemoveApuPortObserver(TakePort1);
    RtlRemoveApuPortObserver(Watch);
    WriteReg(0x2141, 0x55);  // nobody takes it now
    if (master)
      EXPECT_EQ(apu_portQueueDepth(s->apu), 3u);
    else
      EXPECT_EQ(s->apu->portIn[1], 0x55);
  }
}

TEST_F(IoRouting, StrobeThroughWriteRegLatchesThePads) {
  RtlSetPadState(0, 0x801);  // R and B
  RtlSetPadState(1, 0x002);  // Y
  WriteReg(0x4016, 1);
  WriteReg(0x4016, 0);
  uint32_t p1 = 0, p2 = 0;
  for (int i = 0; i < 16; i++) {
    p1 |= uint32_t(ReadRegOpenBus(0x4016, 0xFC) & 1) << i;
    p2 |= uint32_t(ReadRegOpenBus(0x4017, 0xFC) & 1) << i;
  }
  EXPECT_EQ(p1, 0x801u);
  EXPECT_EQ(p2, 0x002u);
  EXPECT_EQ(ReadRegOpenBus(0x4016, 0xFC), 1);  // 17th and later: 1, bits 2-7 clear
  // $420D through the routing sets the FastROM timing.
  WriteReg(0x420D, 0x01);
  EXPECT_EQ(g_memsel, 1);
  WriteReg(0x420D, 0xFE);
  EXPECT_EQ(g_memsel, 0);
}

TEST_F(IoRouting, OffRailsRomPointerGivesTheRomStartAndSetsFail) {
  g_fail = 0;
  const uint8_t *start = s->cart->rom;
  EXPECT_EQ(RomPtr(0x008000), start);  // mapped: ROM offset 0
  EXPECT_EQ(g_fail, 0);
  EXPECT_EQ(RomPtr(0x01FFFF), start + 0xFFFF);
  EXPECT_EQ(RomPtr(0x7E1234), start);  // WRAM banks are not ROM
  EXPECT_EQ(g_fail, 1);
  EXPECT_EQ(RomPtr(0x7F0000), start);
  g_fail = 0;
}

// A long pointer plus an offset lands in WRAM for the WRAM banks and the
// low mirror, in the cartridge elsewhere; the offset carries into the bank.
TEST_F(IoRouting, LongPointersResolveToWramOrTheCartridge) {
  g_fail = 0;
  const uint8_t *rom = s->cart->rom;
  struct Case {
    uint8_t bank;
    uint16_t addr;
    uint32_t offset;
    const uint8_t *want;
  } cases[] = {
      {0x7E, 0x1234, 0, g_ram + 0x1234},
      {0x7F, 0xFFF0, 0x0F, g_ram + 0x1FFFF},
      {0x00, 0x1FFF, 0, g_ram + 0x1FFF},       // low mirror
      {0xBF, 0x0010, 0, g_ram + 0x10},         // low mirror of the upper half
      {0x01, 0x8000, 0x10, rom + 0x8010},      // ROM
      {0x00, 0xFFFF, 0x8001, rom + 0x8000},    // carries into bank $01
      {0x7F, 0xFFFF, 1, g_ram},                // $80:0000, the low mirror again
  };
  for (const Case &c : cases)
    EXPECT_EQ(IndirPtr_Slow(LongPtr{c.addr, c.bank}, c.offset), c.want)
        << std::hex << int(c.bank) << ":" << c.addr << "+" << c.offset;
  EXPECT_EQ(g_fail, 0);
  EXPECT_EQ(IndirPtr_Slow(LongPtr{0x2000, 0x00}, 0), rom) << "I/O space is off rails";
  EXPECT_EQ(g_fail, 1);
  g_fail = 0;
}

TEST_F(IoRouting, UnreachableMarksTheLastWramByte) {
  g_ram[0x1FFFF] = 0;
  testing::internal::CaptureStderr();
  EXPECT_EQ(Unreachable(), 0);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "Unreachable!\n");
  EXPECT_EQ(g_ram[0x1FFFF], 1);
}
