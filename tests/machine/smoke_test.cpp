#include <gtest/gtest.h>

#include "support/test_support.h"

// The build assembles our ROMs with a valid header checksum.
TEST(TestRoms, DemoRomHasConsistentChecksum) {
  std::vector<uint8_t> rom = skvtest::LoadRom("demo");
  ASSERT_EQ(rom.size(), 128u * 1024);
  uint32_t sum = 0;
  for (uint8_t b : rom) sum += b;
  uint16_t ck = rom[0x7FDE] | rom[0x7FDF] << 8;
  uint16_t cp = rom[0x7FDC] | rom[0x7FDD] << 8;
  EXPECT_EQ(ck, static_cast<uint16_t>(sum));
  EXPECT_EQ(static_cast<uint16_t>(ck ^ cp), 0xFFFF);
  EXPECT_EQ(rom[0x7FD5], 0x20);
  EXPECT_EQ(rom[0x7FFC] | rom[0x7FFD] << 8, 0x8000);  // reset vector at the CODE start
}
