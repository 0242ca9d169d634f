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

SNAPFUZZ_TARGET(kKind)
