// An S-DD1 board on the whole machine: the real DMA unit takes compressed
// blocks from $C0+ decompressed into WRAM and VRAM (a count of 0 giving
// 65,536 bytes), the CPU reads a block back through its source address,
// and a channel without its enable bits reads the ROM plainly.
#include <gtest/gtest.h>

#include <vector>

#include "coproc/sdd1.h"
#include "machine/cart.h"
#include "machine/snes.h"
#include "ppu/ppu.h"
#include "sdd1_encoder.h"
#include "support/rom_runner.h"

namespace {

using Bytes = std::vector<uint8_t>;

Bytes Tiles(size_t n, int shape) {
  Bytes d(n);
  for (size_t i = 0; i < n; i++) {
    size_t tile = i / 32, row = i % 32;
    d[i] = shape == 0 ? static_cast<uint8_t>((row < 16 ? 0x3C : 0x00) ^ (tile % 5 == 0 ? 0xFF : 0))
                      : static_cast<uint8_t>(tile % 7 == 0 && row % 2 ? 0x81 << (row % 3) : 0);
  }
  return d;
}

TEST(Sdd1Rom, DmaDecompressesIntoWramAndVramAndTheCpuReadsBack) {
  Bytes image = skvtest::LoadRom("sdd1_dma");
  ASSERT_EQ(image.size(), 0x20000u);
  const Bytes first = Tiles(0x1000, 0), second = Tiles(0x10000, 1);
  const Bytes a = sdd1test::Encode(first, 0x40, 0x10), b = sdd1test::Encode(second, 0x80, 0x30);
  ASSERT_LE(a.size(), 0x1000u);
  ASSERT_LE(b.size(), 0x7000u);
  std::copy(a.begin(), a.end(), image.begin() + 0x8000);
  std::copy(b.begin(), b.end(), image.begin() + 0x9000);

  skvtest::RomRunner run;
  ASSERT_TRUE(run.Boot(image));
  ASSERT_EQ(run.snes()->cart->type, kCartSdd1);
  skvtest::RomResult r = run.Run(10);
  ASSERT_EQ(r.status, skvtest::kRomPass);
  EXPECT_EQ(r.data[0], 0) << "both channels' $4801 bits cleared at their ends";
  EXPECT_EQ(r.data[1], 0) << "the read-back channel's bit cleared when exhausted";

  EXPECT_TRUE(std::equal(first.begin(), first.end(), g_ram + 0x10000)) << "WRAM $7F:0000";
  const uint16_t *vram = run.snes()->ppu->vram;
  size_t bad = 0;
  for (size_t i = 0; i < 0x8000; i++)
    if (vram[i] != (second[2 * i] | second[2 * i + 1] << 8)) bad++;
  EXPECT_EQ(bad, 0u) << "all 64 KiB of VRAM";
  EXPECT_TRUE(std::equal(first.begin(), first.begin() + 16, g_ram + 0x2000)) << "read back through the CPU";
  EXPECT_TRUE(std::equal(a.begin(), a.begin() + 256, g_ram + 0x3000)) << "a plain channel copies the ROM";

  // Direct pointers follow the bank registers and the LoROM window.
  Cart *cart = run.snes()->cart;
  sdd1_write(cart->sdd1, 0x4807, 0x81);  // $F0-$FF: the second MiB, beyond this image
  EXPECT_EQ(cart_getRomPtr(cart, 0xC1, 0x2345), cart->rom + 0x12345);
  EXPECT_EQ(cart_getRomPtr(cart, 0xF0, 0x0010), nullptr) << "no pointer beyond the ROM";
  EXPECT_EQ(cart_getRomPtr(cart, 0xA1, 0x8000), cart->rom + 0x8000) << "bank $A1 folded to $01";
  EXPECT_EQ(cart_getRomPtr(cart, 0x00, 0x4800), nullptr);
}

}  // namespace
