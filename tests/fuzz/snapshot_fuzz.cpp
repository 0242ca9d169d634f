// libFuzzer target for snapshot loading: a crafted snapshot file is outside
// input.  The machine runs the demo ROM under this game's own tables (so the
// beam driver's extension, the execution-state residue and the raster state
// are all in the image); each input is a list of edits applied to a real
// snapshot of it, whose guard checksum is then made valid again, as anyone
// crafting a file can.  A refused load must leave the machine exactly as it
// was; an accepted one must run and draw frames and then give way to the
// original snapshot again.
//
// Input: byte 0 bit 0 truncates the image to the length in bytes 1-3; then
// records of five bytes: a 24-bit offset (bit 23 counts from the end), an
// operation (set, xor, add) and a value.
#include <cstdint>
#include <cstring>
#include <vector>

#include "game/demo_rom.h"
#include "game/game.h"
#include "machine/rtl.h"
#include "machine/snapshot.h"
#include "machine/snes.h"
#include "ppu/ppu.h"
#include "util/digest.h"
#include "util/le_bytes.h"

namespace {

void check(bool ok) {
  if (!ok) __builtin_trap();
}

std::vector<uint8_t> g_ref;
std::vector<uint32_t> g_pixels(256 * 240);

std::vector<uint8_t> Save() {
  std::vector<uint8_t> out(RtlSaveSnapshotToMemory(nullptr, 0));
  check(!out.empty() && RtlSaveSnapshotToMemory(out.data(), out.size()) == out.size());
  return out;
}

void Frame() {
  RtlRunFrame(0);
  PpuBeginDrawing(g_snes->ppu, g_pixels.data(), 256 * 4, kPpuRenderFast);
  kGameInfo.draw_ppu_frame();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  RtlRegisterGame(&kGameInfo);
  check(SnesInit(g_demo_rom, g_demo_rom_size) != nullptr);
  for (int i = 0; i < 20; i++) Frame();
  g_ref = Save();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size < 4) return 0;
  std::vector<uint8_t> image = g_ref;
  const uint32_t cut = data[1] | data[2] << 8 | uint32_t(data[3]) << 16;
  if (data[0] & 1) image.resize(cut % image.size());
  for (size_t i = 4; i + 5 <= size && !image.empty(); i += 5) {
    const uint32_t v = data[i] | data[i + 1] << 8 | uint32_t(data[i + 2]) << 16;
    const size_t at = (v & 0x800000) ? image.size() - 1 - (v & 0x7FFFFF) % image.size() : v % image.size();
    switch (data[i + 3] % 3) {
      case 0: image[at] = data[i + 4]; break;
      case 1: image[at] ^= data[i + 4]; break;
      default: image[at] = uint8_t(image[at] + data[i + 4]); break;
    }
  }
  // Keep the guard's checksum valid so the edits reach the sections.
  if (image.size() >= 8 && std::memcmp(image.data(), g_ref.data(), 8) == 0)
    le_put32(image.data() + image.size() - 4, crc32_compute(image.data(), image.size() - 4));

  if (!RtlLoadSnapshotFromMemory(image.data(), image.size())) {
    check(Save() == g_ref);  // all or nothing
    return 0;
  }
  Frame();
  Frame();
  check(RtlLoadSnapshotFromMemory(g_ref.data(), g_ref.size()));
  return 0;
}
