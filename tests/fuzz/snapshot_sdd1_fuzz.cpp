// libFuzzer target for snapshot loading over an S-DD1 board, the state
// taken with the chip armed for the decompressing DMA of every frame (see snapshot_fuzz_core.h).
#include "snapshot_fuzz_core.h"
#include "snapshot_rom.h"
#include <algorithm>

#include "../coproc/sdd1_encoder.h"
#include "coproc/sdd1.h"

namespace {

// The ROM decompresses the block at $C0:8000 (bank 1 of the image) every
// frame: a 64 KiB one of sparse tile rows, as graphics hold them.
std::vector<uint8_t> Image() {
  std::vector<uint8_t> rom = snapfuzz::boot_rom();
  std::vector<uint8_t> block(0x10000);
  for (size_t i = 0; i < block.size(); i++)
    block[i] = (i / 32) % 7 == 0 && i % 2 ? uint8_t(0x81 << (i % 3)) : 0;
  const std::vector<uint8_t> packed = sdd1test::Encode(block, 0x80, 0x30);
  if (rom.size() < 0x10000 || packed.size() > 0x8000) return {};
  std::copy(packed.begin(), packed.end(), rom.begin() + 0x8000);
  return rom;
}

// A decompressing transfer runs whole inside one slice, so no point
// between slices falls within one: busy is the chip armed for the next
// ($4800 enabling channels), with the last block's state in its registers.
bool Sdd1Busy() { return sdd1_read(g_snes->cart->sdd1, 0x4800) != 0; }

const snapfuzz::Kind kKind = {"sdd1", Image, 2, Sdd1Busy, 4};

}  // namespace

SNAPFUZZ_TARGET(kKind)
