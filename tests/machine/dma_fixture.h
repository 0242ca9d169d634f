// Fixture of the DMA tests: a LoROM machine whose ROM holds a known byte
// pattern, a log of every picture-unit register write as the raster record
// receives it (register, beam line, value) with the access source, and
// helpers to program channels through the bus and to move the beam.
#pragma once

#include <gtest/gtest.h>

#include <vector>

#include "ppu/ppu_local.h"
#include "support/machine_helpers.h"
#include "machine/dma.h"

namespace dmatest {

struct BWrite {
  int line;
  uint8_t adr;  // $21xx low byte
  uint8_t value;
  uint8_t src;  // 1 DMA, 2 HDMA
  bool operator==(const BWrite &o) const {
    return line == o.line && adr == o.adr && value == o.value && src == o.src;
  }
};
inline std::ostream &operator<<(std::ostream &os, const BWrite &w) {
  return os << "{line " << w.line << " $21" << std::hex << int(w.adr) << "=" << int(w.value) << std::dec << " src "
            << int(w.src) << "}";
}

// The ROM byte at file offset i: distinct over any 256-byte stretch and
// different from the offset's low byte.
inline uint8_t RomByte(size_t i) { return static_cast<uint8_t>(i * 7 + 0x35 + (i >> 8)); }

inline std::vector<BWrite> &Log() {
  static std::vector<BWrite> log;
  return log;
}
inline void Observe(uint16_t code, int line, uint8_t value) {
  if ((code & 0xFF00) == 0x2100) Log().push_back({line, static_cast<uint8_t>(code), value, g_ppu_wlog_src});
}

class DmaTest : public mtest::MachineTest {
 protected:
  Snes *s = nullptr;
  Dma *d = nullptr;

  void SetUp() override { BootImage(0x00); }
  void TearDown() override {
    g_ppu_raster_record_observer = nullptr;
    Log().clear();
    mtest::MachineTest::TearDown();
  }
  // A 128 KiB LoROM image (S-DD1 board with chipset $43 and maker $33).
  void BootImage(uint8_t chipset, uint8_t maker = 0) {
    mtest::HeaderSpec h;
    h.chipset = chipset;
    h.maker = maker;
    std::vector<uint8_t> img(0x20000);
    for (size_t i = 0; i < img.size(); i++) img[i] = RomByte(i);
    mtest::PutHeader(img, h);
    s = Boot(img);
    ASSERT_NE(s, nullptr);
    d = s->dma;
    Log().clear();
    g_ppu_raster_record_observer = Observe;
  }
  // Programs channel `ch` through the bus: $43x0 control, $43x1 B address,
  // $43x2-$43x4 A address, $43x5-$43x6 count (or indirect address), $43x7.
  void Channel(int ch, uint8_t control, uint8_t bAdr, uint32_t a24, uint16_t size, uint8_t indBank = 0) {
    uint32_t base = 0x4300 + 0x10 * ch;
    snes_write(s, base + 0, control);
    snes_write(s, base + 1, bAdr);
    snes_write(s, base + 2, static_cast<uint8_t>(a24));
    snes_write(s, base + 3, static_cast<uint8_t>(a24 >> 8));
    snes_write(s, base + 4, static_cast<uint8_t>(a24 >> 16));
    snes_write(s, base + 5, static_cast<uint8_t>(size));
    snes_write(s, base + 6, static_cast<uint8_t>(size >> 8));
    snes_write(s, base + 7, indBank);
  }
  void Wram(uint32_t at, std::initializer_list<uint8_t> bytes) {
    for (uint8_t b : bytes) s->ram[at++ & 0x1FFFF] = b;
  }
  // Moves the beam (and the CPU clock with it) to (line, h) of the current
  // or the next frame; HDMA time goes to the installed charge hook.
  void RunTo(int line, int h) {
    uint64_t ahead;
    if (s->vPos == line && s->hPos <= h)
      ahead = static_cast<uint64_t>(h - s->hPos);
    else
      ahead = snes_master_clocks_until_line(s, line) + static_cast<uint64_t>(h);
    g_cpu.master_clock = s->beamClock + ahead;
    snes_sync_master_clock(s, g_cpu.master_clock);
  }
};

}  // namespace dmatest
