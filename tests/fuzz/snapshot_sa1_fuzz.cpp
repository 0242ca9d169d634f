// libFuzzer target for snapshot loading over an SA-1 board, the state
// taken while both processors run (see snapshot_fuzz_core.h).
#include "snapshot_fuzz_core.h"
#include "snapshot_rom.h"

#include "coproc/sa1.h"

namespace {

// Running: it executed instructions since the last look.
bool Sa1Busy() {
  static uint64_t last = 0;
  Sa1 *sa1 = g_snes->cart->sa1;
  if (!sa1) return false;
  const uint64_t now = sa1_instructions_executed(sa1);
  const bool ran = last != 0 && now > last;
  last = now;
  return ran;
}

const snapfuzz::Kind kKind = {"sa1", snapfuzz::boot_rom, 3, Sa1Busy, 2};

}  // namespace

SNAPFUZZ_TARGET(kKind)
