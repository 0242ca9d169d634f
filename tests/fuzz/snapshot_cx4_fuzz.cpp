// libFuzzer target for snapshot loading over a Cx4 board, the state taken
// while the chip runs a program (see snapshot_fuzz_core.h).
#include "snapshot_fuzz_core.h"
#include "snapshot_rom.h"

namespace {

const snapfuzz::Kind kKind = {
    "cx4",
    snapfuzz::boot_rom,
    2,
    [] { return g_snes->cart->cx4 && g_snes->cart->cx4->ctl.halted == 0; },
    4,
};

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  snapfuzz::init(kKind);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  snapfuzz::one(data, size);
  return 0;
}
