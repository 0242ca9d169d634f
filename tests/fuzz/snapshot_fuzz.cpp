// libFuzzer target for snapshot loading over the demo ROM, a plain
// cartridge (see snapshot_fuzz_core.h for the input and what is checked).
#include "game/demo_rom.h"
#include "snapshot_fuzz_core.h"

namespace {

const snapfuzz::Kind kKind = {
    "plain",
    [] { return std::vector<uint8_t>(g_demo_rom, g_demo_rom + g_demo_rom_size); },
    20,
    nullptr,
    8,
};

}  // namespace

SNAPFUZZ_TARGET(kKind)
