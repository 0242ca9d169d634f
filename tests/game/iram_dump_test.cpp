// The test memory dump on an SA-1 cartridge: the chip's I-RAM is written
// beside the other files, and only when the cartridge has an SA-1.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "coproc/sa1.h"
#include "cpu/cpu_bus.h"
#include "game/game.h"
#include "machine/cart.h"
#include "machine/rtl.h"
#include "machine/snes.h"
#include "support/test_support.h"

namespace {

const char *const kDumpVars[] = {"SKARVELO_TEST_RAMDUMP", "SKARVELO_TEST_RAMDUMP_FROM", "SKARVELO_TEST_RAMDUMP_EVERY",
                                 "SKARVELO_TEST_RAMDUMP_TO"};

std::vector<std::string> DumpFiles(const char *rom, bool fillIram) {
  for (const char *v : kDumpVars) unsetenv(v);
  GameResetForTests();
  GameResetDumpSettingsForTests();
  std::vector<uint8_t> image = skvtest::LoadRom(rom);
  RtlRegisterGame(&kGameInfo);
  EXPECT_NE(SnesInit(image.data(), image.size()), nullptr);
  if (fillIram && g_snes->cart->sa1)
    for (int i = 0; i < 2048; i++) g_snes->cart->sa1->iram[i] = uint8_t(i * 5 + 1);
  skvtest::TempDir dir;
  setenv("SKARVELO_TEST_RAMDUMP", dir.path().c_str(), 1);
  setenv("SKARVELO_TEST_RAMDUMP_FROM", "4", 1);
  setenv("SKARVELO_TEST_RAMDUMP_TO", "4", 1);
  snes_frame_counter = 4;
  TestRamDump();
  for (const char *v : kDumpVars) unsetenv(v);
  std::vector<std::string> names = skvtest::ListDir(dir.path());
  if (fillIram) {
    std::vector<uint8_t> iram;
    EXPECT_TRUE(skvtest::ReadFileBytes(dir.file("000004.iram"), iram));
    EXPECT_EQ(iram.size(), 2048u);
    for (size_t i = 0; i < iram.size(); i++) EXPECT_EQ(iram[i], uint8_t(i * 5 + 1)) << i;
  }
  g_sram = nullptr;
  g_sram_size = 0;
  snes_free(g_snes);
  g_snes = nullptr;
  g_ppu = nullptr;
  GameResetForTests();
  return names;
}

TEST(IramDump, WrittenOnlyForAnSa1Cartridge) {
  std::vector<std::string> sa1 = DumpFiles("sa1_units", true);
  EXPECT_NE(std::find(sa1.begin(), sa1.end(), "000004.iram"), sa1.end());
  EXPECT_NE(std::find(sa1.begin(), sa1.end(), "000004.bwram"), sa1.end());
  std::vector<std::string> plain = DumpFiles("demo", false);
  EXPECT_EQ(std::find(plain.begin(), plain.end(), "000004.iram"), plain.end());
  EXPECT_NE(std::find(plain.begin(), plain.end(), "000004.wram"), plain.end());
}

}  // namespace
