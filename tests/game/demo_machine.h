// A machine made by SnesInit from the demo ROM under this game's table, for
// the game layer's fixtures; freed again with the globals it set.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "game/game.h"
#include "machine/rtl.h"
#include "machine/snes.h"
#include "support/test_support.h"

namespace skvtest {

inline void StartDemoMachine(std::vector<uint8_t> &rom) {
  rom = LoadRom("demo");
  ASSERT_FALSE(rom.empty());
  RtlRegisterGame(&kGameInfo);
  ASSERT_NE(SnesInit(rom.data(), rom.size()), nullptr);
}

inline void StopDemoMachine() {
  snes_free(g_snes);
  g_snes = nullptr;
  g_ppu = nullptr;
}

}  // namespace skvtest
