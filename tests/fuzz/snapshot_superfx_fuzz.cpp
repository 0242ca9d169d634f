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

SNAPFUZZ_TARGET(kKind)
