// libFuzzer target for snapshot loading over a SuperFX board, the state
// taken while the GSU draws (see snapshot_fuzz_core.h).
#include "snapshot_fuzz_core.h"
#include "snapshot_rom.h"

namespace {

const snapfuzz::Kind kKind = {
    "superfx",
    snapfuzz::boot_rom,
    2,
    [] { return g_snes->cart->superfx && superfx_is_running(g_snes->cart->superfx); },
    8,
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
