// Buses for the interpreter tests: a flat 16 MiB space that can log every
// callback access, and a small LoROM machine stand-in that runs our test ROMs.
#pragma once

#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "cpu/interp816.h"

namespace interptest {

struct Access {
  uint32_t adr;
  uint8_t val;
  bool write;
  bool operator==(const Access &o) const { return adr == o.adr && val == o.val && write == o.write; }
};

// Flat 16 MiB memory; with `logging` on, every callback access is recorded.
struct FlatBus {
  std::unique_ptr<uint8_t[]> mem{new uint8_t[1 << 24]()};
  bool logging = false;
  std::vector<Access> log;

  static uint8_t Read(void *u, uint32_t adr) {
    auto *b = static_cast<FlatBus *>(u);
    uint8_t v = b->mem[adr & 0xFFFFFF];
    if (b->logging) b->log.push_back({adr, v, false});
    return v;
  }
  static void Write(void *u, uint32_t adr, uint8_t v) {
    auto *b = static_cast<FlatBus *>(u);
    b->mem[adr & 0xFFFFFF] = v;
    if (b->logging) b->log.push_back({adr, v, true});
  }
  // A record over this bus in the reset-free state of interp816_init.
  Interp816 MakeCpu() {
    Interp816 c;
    memset(&c, 0, sizeof c);
    c.user = this;
    c.read = Read;
    c.write = Write;
    c.brkReport = 1;
    return c;
  }
};

// LoROM: WRAM at $7E-$7F and mirrored at $0000-$1FFF of banks $00-$3F and
// $80-$BF; ROM at $8000-$FFFF of banks $00-$7D and $80-$FF.  Everything else
// reads 0 and ignores writes, except the test doorbell: a write of v to $21F0
// in a system bank raises NMI (bit 0), asserts IRQ (bit 1), releases IRQ
// (bit 2), or raises NMI (bit 3) or asserts IRQ (bit 4) once the CPU waits.
struct LoRomBus {
  std::vector<uint8_t> rom;
  std::unique_ptr<uint8_t[]> wram{new uint8_t[0x20000]()};
  Interp816 *cpu = nullptr;
  bool nmiOnWait = false, irqOnWait = false;

  uint8_t *Map(uint32_t adr) {
    uint32_t bank = (adr >> 16) & 0xFF, off = adr & 0xFFFF;
    if (bank == 0x7E || bank == 0x7F) return &wram[adr - 0x7E0000];
    uint32_t b = bank & 0x7F;
    if (b < 0x40 && off < 0x2000) return &wram[off];
    return nullptr;
  }
  static uint8_t Read(void *u, uint32_t adr) {
    auto *b = static_cast<LoRomBus *>(u);
    if (uint8_t *p = b->Map(adr)) return *p;
    uint32_t bank = (adr >> 16) & 0x7F, off = adr & 0xFFFF;
    if (off >= 0x8000 && bank < 0x7E && !b->rom.empty())
      return b->rom[((bank << 15) | (off & 0x7FFF)) % b->rom.size()];
    return 0;
  }
  static void Write(void *u, uint32_t adr, uint8_t v) {
    auto *b = static_cast<LoRomBus *>(u);
    if (uint8_t *p = b->Map(adr)) {
      *p = v;
      return;
    }
    if ((adr & 0xFFFF) == 0x21F0 && ((adr >> 16) & 0x7F) < 0x40) {
      if (v & 1) b->cpu->nmiWanted = 1;
      if (v & 2) b->cpu->irqWanted = 1;
      if (v & 4) b->cpu->irqWanted = 0;
      if (v & 8) b->nmiOnWait = true;
      if (v & 16) b->irqOnWait = true;
    }
  }

  // Resets and runs the ROM until it stops (STP) or `maxSteps` pass.
  // Returns the number of steps taken.
  uint64_t Run(Interp816 *c, uint64_t maxSteps) {
    cpu = c;
    interp816_reset(c);
    uint64_t n = 0;
    while (!c->stopped && n < maxSteps) {
      interp816_runOpcode(c);
      n++;
      if (c->waiting && nmiOnWait) {
        nmiOnWait = false;
        c->nmiWanted = 1;
      }
      if (c->waiting && irqOnWait) {
        irqOnWait = false;
        c->irqWanted = 1;
      }
    }
    return n;
  }
};

}  // namespace interptest
