// The test memory dump on an SA-1 cartridge: the chip's I-RAM is written
// beside the other files, and only when the cartridge has an SA-1.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <regex>
#include <string>
#include <vector>

#include "coproc/sa1.h"
#include "cpu/cpu_bus.h"
#include "game/game.h"
#include "machine/cart.h"
#include "machine/rtl.h"
#include "machine/snes.h"
#include "platform/fs.h"
#include "support/fs_fault.h"
#include "support/test_support.h"

namespace {

const char *const kDumpVars[] = {"SKARVELO_TEST_RAMDUMP", "SKARVELO_TEST_RAMDUMP_FROM", "SKARVELO_TEST_RAMDUMP_EVERY",
                                 "SKARVELO_TEST_RAMDUMP_TO"};

// With `failing`, that file's writes are cut short and *err gets what the
// dump told.
std::vector<std::string> DumpFiles(const char *rom, bool fillIram, const char *failing = nullptr,
                                   std::string *err = nullptr) {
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
  if (failing) {
    skvtest::InstallFsFault(skvtest::FsFault::kShortWrite, failing);
    testing::internal::CaptureStderr();
  }
  TestRamDump();
  if (failing) {
    *err = testing::internal::GetCapturedStderr();
    platform_fs_restore_defaults();
    *err = std::regex_replace(*err, std::regex(dir.path()), "<dir>");
  }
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

// A dump file whose write fails is told with its name and reason and
// leaves nothing under that name, nor a temporary file; the other files
// of the frame are whole.
TEST(RamDump, AFileThatCannotBeWrittenIsToldAndLeavesNoFile) {
  std::string err;
  std::vector<std::string> names = DumpFiles("demo", false, "000004.wram", &err);
  EXPECT_EQ(err, "[ramdump] cannot write '<dir>/000004.wram': File too large\n");
  EXPECT_EQ(std::find(names.begin(), names.end(), "000004.wram"), names.end());
  EXPECT_NE(std::find(names.begin(), names.end(), "000004.vram"), names.end());
  for (const std::string &name : names) EXPECT_EQ(name.find(".tmp"), std::string::npos) << name;
}

}  // namespace
