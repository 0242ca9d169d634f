// libFuzzer target for snapshot loading over a DSP-1 board, the state
// taken while the chip runs.  The chip runs a firmware of
// our own (the product commands), since no other firmware may be present
// (see snapshot_fuzz_core.h).
#include "snapshot_fuzz_core.h"
#include "snapshot_rom.h"
#include <unistd.h>

#include "../support/upd77c25_asm.h"
#include "coproc/dsp1.h"

namespace {

// The firmware is read when the cartridge loads; its file is not needed
// after that.
std::vector<uint8_t> Image() {
  char dir[] = "/tmp/skv-snapshot-dsp1-XXXXXX";
  if (!mkdtemp(dir)) return {};
  const std::string fw = std::string(dir) + "/fw.rom";
  if (!upd::write_image(fw, upd::product_firmware(), true)) return {};
  setenv("DIDEDIRORO_DSP1_ROM", fw.c_str(), 1);
  std::vector<uint8_t> rom = snapfuzz::boot_rom();
  std::atexit([] {
    if (const char *p = std::getenv("DIDEDIRORO_DSP1_ROM")) {
      std::string f = p;
      unlink(f.c_str());
      rmdir(f.substr(0, f.rfind('/')).c_str());
    }
  });
  return rom;
}

// The ROM's commands all finish inside the booting frame, which is never
// stopped part-way; after them the firmware runs its command loop, waiting
// on the port.  Busy: it executed instructions since the last look.
bool Dsp1Busy() {
  static uint64_t last = 0;
  Dsp1 *d = g_snes->cart->dsp1;
  if (!d || !dsp1_firmware_loaded(d)) snapfuzz::fail("the DSP-1 has no firmware");
  const uint64_t now = dsp1_instructions_executed(d);
  const bool ran = last != 0 && now > last;
  last = now;
  return ran;
}

const snapfuzz::Kind kKind = {"dsp1", Image, 0, Dsp1Busy, 8};

}  // namespace

SNAPFUZZ_TARGET(kKind)
