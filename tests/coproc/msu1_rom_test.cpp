// The MSU-1 on the whole machine: our ROM reaches the data port both with
// the CPU and by DMA, through the register path and the bus the DMA uses.
#include <gtest/gtest.h>

#include <cstdlib>

#include "coproc/msu1.h"
#include "support/rom_runner.h"
#include "support/test_support.h"

namespace {

class Msu1Rom : public ::testing::Test {
 protected:
  void TearDown() override {
    unsetenv("DIDEDIRORO_MSU1");
    msu1_init();
  }
  skvtest::TempDir dir;
};

// The same 8 bytes arrive by LDA and by a DMA from $2001, and a B-to-A DMA
// into $2000-$2003 seeks the port.
TEST_F(Msu1Rom, DmaReadsAndSeeksTheDataPortAsTheCpuDoes) {
  const uint8_t data[] = {0x5A, 0xC3, 0x10, 0x99, 0x42, 0x7E, 0x01, 0xF0, 0x66};
  ASSERT_TRUE(skvtest::WriteFileBytes(dir.file("pack.msu"), data, sizeof data));
  setenv("DIDEDIRORO_MSU1", dir.file("pack").c_str(), 1);
  testing::internal::CaptureStdout();
  skvtest::RomRunner r;
  bool booted = r.BootRom("msu_dma");
  testing::internal::GetCapturedStdout();
  ASSERT_TRUE(booted);
  ASSERT_TRUE(msu1_enabled());
  skvtest::RomResult res = r.Run(3);
  ASSERT_TRUE(res.signature);
  EXPECT_EQ(res.status, skvtest::kRomPass) << "failed check " << res.failedCheck;
  for (int i = 0; i < 8; i++) {
    EXPECT_EQ(res.data[i], data[i]) << "LDA byte " << i;
    EXPECT_EQ(res.data[8 + i], data[i]) << "DMA byte " << i;
  }
  EXPECT_EQ(res.data[16], data[4]);
  EXPECT_EQ(res.data[17], data[5]);
}

// Switched off, the registers are not the chip's on either path: the ROM
// finds no id and the DMA brings no file bytes.
TEST_F(Msu1Rom, WithoutTheChipNeitherPathReachesIt) {
  const uint8_t data[] = {0x5A, 0xC3, 0x10, 0x99, 0x42, 0x7E, 0x01, 0xF0};
  ASSERT_TRUE(skvtest::WriteFileBytes(dir.file("pack.msu"), data, sizeof data));
  unsetenv("DIDEDIRORO_MSU1");
  skvtest::RomRunner r;
  ASSERT_TRUE(r.BootRom("msu_dma"));
  ASSERT_FALSE(msu1_enabled());
  skvtest::RomResult res = r.Run(3);
  ASSERT_TRUE(res.signature);
  EXPECT_EQ(res.failedCheck, 1);
  for (int i = 0; i < 8; i++) EXPECT_NE(res.data[8 + i], data[i]) << "DMA byte " << i;
}

}  // namespace
