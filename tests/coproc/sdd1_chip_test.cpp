// The S-DD1 record: its registers, the mapping of $C0-$FF and of the LoROM
// window, the DMA and read-back paths, the save section and the tool
// entry points.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "coproc/sdd1.h"
#include "sdd1_encoder.h"
#include "support/test_stream.h"

namespace {

using Bytes = std::vector<uint8_t>;

// The record reads ROM straight from `rom`, which is why a test can place a stream after creation
// and still have it decoded. So `rom` must not be reallocated while `s` lives, and a Chip must not
// be copied, since both copies would destroy the same record.
struct Chip {
  explicit Chip(uint32_t romBytes = 0x600000) : rom(romBytes) {
    // Mixing in the higher offset bytes makes equal positions in different banks differ: offset
    // $001234 holds $26 and $101234 holds $36, so a read from the wrong MiB shows up.
    for (uint32_t i = 0; i < romBytes; i++) rom[i] = static_cast<uint8_t>(i ^ (i >> 8) ^ (i >> 16));
    s = sdd1_create(rom.data(), romBytes, nullptr, 0);
    sdd1_reset(s);
  }
  ~Chip() { sdd1_destroy(s); }
  // Compressed `plain` at a ROM offset; the packed size.
  size_t Place(uint32_t offset, const Bytes &plain, uint8_t planeType = 0xC0) {
    Bytes packed = sdd1test::Encode(plain, planeType, 0x20);
    // A stream placed near the end is cut at the ROM's last byte, yet the returned size is still
    // that of the whole stream.
    for (size_t i = 0; i < packed.size() && offset + i < rom.size(); i++) rom[offset + i] = packed[i];
    return packed.size();
  }
  // A channel decompresses only when its bit is set in both registers, so the two always get the
  // same mask here.
  void Enable(uint8_t bits) {
    sdd1_write(s, 0x4800, bits);
    sdd1_write(s, 0x4801, bits);
  }
  // Read-back registers of a channel as the DMA register writes set them.
  void Channel(int ch, uint32_t source, uint16_t size) {
    // Each channel has 16 register addresses, so channel 3 starts at $4330. Its source goes low
    // byte first to $4332-$4334 and its size to $4335-$4336.
    uint16_t base = static_cast<uint16_t>(0x4300 + 16 * ch);
    for (int i = 0; i < 3; i++) sdd1_dma_channel_write(s, uint16_t(base + 2 + i), uint8_t(source >> (8 * i)));
    sdd1_dma_channel_write(s, uint16_t(base + 5), uint8_t(size));
    sdd1_dma_channel_write(s, uint16_t(base + 6), uint8_t(size >> 8));
  }
  Bytes rom;
  Sdd1 *s;
};

// Six nonzero bytes and then 18 zeros, repeating every 24 bytes. The cycle of five values runs
// across the repeats, so the first group is 81 82 83 84 85 81 and the second starts at 85.
Bytes Plain(size_t n) {
  Bytes d(n);
  for (size_t i = 0; i < n; i++) d[i] = (i % 24 < 6) ? static_cast<uint8_t>(0x81 + i % 5) : 0;
  return d;
}

TEST(Sdd1Registers, ResetValuesMasksAndUnmappedAddresses) {
  Chip chip;
  // After a reset, bank register i holds i, which maps $C0-$FF linearly onto the first 4 MiB.
  for (int i = 0; i < 4; i++) EXPECT_EQ(sdd1_read(chip.s, uint16_t(0x4804 + i)), i);
  sdd1_write(chip.s, 0x4805, 0xFF);
  // Bits 4-6 are dropped on write: $FF & $8F = $8F. Bit 7 and the low four bits survive.
  EXPECT_EQ(sdd1_read(chip.s, 0x4805), 0x8F);
  sdd1_write(chip.s, 0x4800, 0x12);
  sdd1_write(chip.s, 0x4801, 0x34);
  EXPECT_EQ(sdd1_read(chip.s, 0x4800), 0x12);
  EXPECT_EQ(sdd1_read(chip.s, 0x4801), 0x34);
  EXPECT_EQ(sdd1_read(chip.s, 0x4802), 0);
  EXPECT_EQ(sdd1_read(chip.s, 0x4808), 0);
  // Decoding only the low three address bits would turn $480C into $4804, so the next read checks
  // that $4804 still holds its reset value.
  sdd1_write(chip.s, 0x480C, 0x07);  // bit 3 set: ignored
  EXPECT_EQ(sdd1_read(chip.s, 0x4804), 0);
  sdd1_reset(chip.s);
  EXPECT_EQ(sdd1_read(chip.s, 0x4800), 0);
  EXPECT_EQ(sdd1_read(chip.s, 0x4805), 1);
}

TEST(Sdd1Mapping, BankRegistersSelectOneMiBBlocks) {
  // Address bits 20-21 choose the register, whose low bits replace them as the MiB number. With
  // $4806 = 5, $E12345 gives $512345; with $4807 = 6, $F00000 gives $600000, the first offset past
  // the ROM, hence -1.
  struct Case {
    uint8_t reg;  // 0-3 for $4804-$4807, 0xFF for none
    uint8_t value;
    uint32_t address;
    int32_t want;
  } cases[] = {
      {0xFF, 0, 0xC01234, 0x001234},  {0xFF, 0, 0xD0FFFF, 0x10FFFF}, {0xFF, 0, 0xFF8000, 0x3F8000},
      {2, 5, 0xE12345, 0x512345},     {0, 0x83, 0xC00010, 0x300010},  // bit 7 is not address
      {3, 6, 0xF00000, -1},           // beyond the 6 MiB ROM
      {1, 0x0F, 0xD00000, -1},
  };
  for (const auto &t : cases) {
    // A new chip for each case keeps one case's bank write out of the next.
    Chip chip;
    if (t.reg != 0xFF) sdd1_write(chip.s, uint16_t(0x4804 + t.reg), t.value);
    EXPECT_EQ(sdd1_mmc_offset(chip.s, t.address), t.want) << std::hex << t.address;
    uint8_t want = t.want < 0 ? 0 : chip.rom[size_t(t.want)];
    EXPECT_EQ(sdd1_mmc_read(chip.s, t.address), want);
  }
  EXPECT_EQ(sdd1_mmc_offset(nullptr, 0xC00000), -1);
  Sdd1 *bare = sdd1_create(nullptr, 0, nullptr, 0);
  EXPECT_EQ(sdd1_mmc_offset(bare, 0xC00000), -1);
  EXPECT_EQ(sdd1_mmc_read(bare, 0xC00000), 0);
  sdd1_destroy(bare);
}

TEST(Sdd1Mapping, LoRomWindowFoldsBanksWithBitFive) {
  // The plain offset is (bank & $7F) * $8000 plus the low 15 address bits, so bank $20 starts at
  // $100000. Bit 7 of $4805 drops bank bit 5 for $20-$3F, and bit 7 of $4807 does so for $A0-$BF;
  // neither register affects the other's banks.
  struct Case {
    uint8_t bank;
    uint16_t address;
    uint8_t r4805, r4807;
    int32_t want;
  } cases[] = {
      {0x00, 0x8000, 0, 0, 0x000000},    {0x00, 0x7FFF, 0, 0, -1},         {0x01, 0x8123, 0, 0, 0x008123},
      {0x20, 0x8000, 0, 0, 0x100000},    {0x20, 0x8000, 0x80, 0, 0x000000}, {0x3F, 0xFFFF, 0x80, 0, 0x0FFFFF},
      {0xA0, 0x8000, 0x80, 0, 0x100000}, {0xA0, 0x8000, 0, 0x80, 0x000000}, {0x9F, 0xFFFF, 0, 0x80, 0x0FFFFF},
      {0x40, 0x8000, 0, 0, -1},          {0xC0, 0x8000, 0, 0, -1},
  };
  for (const auto &t : cases) {
    Chip chip;
    sdd1_write(chip.s, 0x4805, t.r4805);
    sdd1_write(chip.s, 0x4807, t.r4807);
    EXPECT_EQ(sdd1_lorom_window_offset(chip.s, t.bank, t.address), t.want)
        << std::hex << int(t.bank) << ":" << t.address << " " << int(t.r4805) << "/" << int(t.r4807);
  }
  Chip small(0x80000);
  // A 512 KiB ROM fills 16 banks of 32 KiB: $0F:FFFF is its last byte and $10:8000 the first one
  // past it.
  EXPECT_EQ(sdd1_lorom_window_offset(small.s, 0x0F, 0xFFFF), 0x07FFFF);
  EXPECT_EQ(sdd1_lorom_window_offset(small.s, 0x10, 0x8000), -1) << "beyond the ROM";
}

TEST(Sdd1Dma, ArmedChannelDeliversTheDecompressedBlock) {
  Chip chip;
  Bytes plain = Plain(300);
  chip.Place(0x123400, plain);
  // Channels 2 and 5 are both enabled, so the later read of $04 proves that the end of channel 5
  // clears only its own bit.
  chip.Enable(0x24);
  sdd1_dma_init(chip.s, 5, 0xD23400, 300);
  ASSERT_EQ(sdd1_dma_active(chip.s, 5), 1);
  EXPECT_EQ(sdd1_dma_src_addr(chip.s, 5), 0xD23400u);
  // $D2:3400 maps through $4805 (1): ROM offset $123400.
  Bytes got;
  while (sdd1_dma_active(chip.s, 5)) got.push_back(sdd1_dma_get_byte(chip.s, 5));
  EXPECT_EQ(got, plain);
  EXPECT_EQ(sdd1_read(chip.s, 0x4801), 0x04) << "the channel's bit clears at the end";
  EXPECT_EQ(sdd1_dma_get_byte(chip.s, 5), 0);

  // Channels whose bits are not both set are left to read the ROM.
  for (uint8_t dma : {0x00, 0x04}) {
    Chip other;
    sdd1_write(other.s, 0x4800, dma);
    // The XOR sets channel 2's bit in exactly one register: $4801 on the first pass, $4800 on the
    // second.
    sdd1_write(other.s, 0x4801, static_cast<uint8_t>(0x04 ^ dma));
    sdd1_dma_init(other.s, 2, 0xC00000, 16);
    EXPECT_EQ(sdd1_dma_active(other.s, 2), 0);
  }
  Chip none;
  // With all eight bits set, only the channel range check can turn away channels 8 and -1.
  none.Enable(0xFF);
  sdd1_dma_init(none.s, 8, 0xC00000, 16);
  sdd1_dma_init(none.s, -1, 0xC00000, 16);
  EXPECT_EQ(sdd1_dma_active(none.s, 8), 0);
  EXPECT_EQ(sdd1_dma_get_byte(none.s, 8), 0);
}

TEST(Sdd1Dma, CountZeroDeliversSixtyFourKiB) {
  Chip chip;
  Bytes plain = Plain(0x10000);
  chip.Place(0x200000, plain, 0x00);
  chip.Enable(0x01);
  sdd1_dma_init(chip.s, 0, 0xE00000, 0);  // $4806 = 2: offset $200000
  Bytes got;
  while (sdd1_dma_active(chip.s, 0) && got.size() <= 0x10000) got.push_back(sdd1_dma_get_byte(chip.s, 0));
  // The loop above gives up after one byte too many, so a transfer that never ends fails here
  // instead of hanging.
  EXPECT_EQ(got.size(), 0x10000u);
  EXPECT_EQ(got, plain);
}

TEST(Sdd1ReadBack, CpuReadsOfTheSourceStreamTheBlock) {
  Chip chip;
  Bytes plain = Plain(8);
  chip.Place(0x008000, plain);
  chip.Channel(3, 0xC08000, 8);
  uint8_t v = 0;
  EXPECT_EQ(sdd1_cpu_read(chip.s, 0xC08000, &v), 0) << "nothing enabled";
  chip.Enable(0x08);
  EXPECT_EQ(sdd1_cpu_read(chip.s, 0xC08001, &v), 0) << "not the source address";
  Bytes got;
  // The address stays the same for all eight reads; each read of the source address hands out the
  // next decompressed byte.
  for (int i = 0; i < 8; i++) {
    ASSERT_EQ(sdd1_cpu_read(chip.s, 0xC08000, &v), 1) << i;
    got.push_back(v);
  }
  EXPECT_EQ(got, plain);
  EXPECT_EQ(sdd1_read(chip.s, 0x4801), 0) << "an exhausted stream disarms its channel";
  EXPECT_EQ(sdd1_cpu_read(chip.s, 0xC08000, &v), 0);
}

TEST(Sdd1ReadBack, ClearingTheDecompressionBitFreesTheStreamMidway) {
  Chip chip;
  Bytes plain = Plain(64);
  chip.Place(0x008000, plain);
  chip.Channel(0, 0xC08000, 64);
  chip.Enable(0x01);
  uint8_t v = 0;
  for (int i = 0; i < 10; i++) sdd1_cpu_read(chip.s, 0xC08000, &v);
  EXPECT_EQ(v, plain[9]);
  sdd1_write(chip.s, 0x4801, 0x00);
  EXPECT_EQ(sdd1_cpu_read(chip.s, 0xC08000, &v), 0);
  // The source and size written earlier outlive the dropped stream, so setting the bit again is
  // enough to start over.
  sdd1_write(chip.s, 0x4801, 0x01);
  ASSERT_EQ(sdd1_cpu_read(chip.s, 0xC08000, &v), 1);
  EXPECT_EQ(v, plain[0]) << "a fresh stream from the first byte";
}

TEST(Sdd1Save, SectionOfRegistersAndChannelsWithoutBuffers) {
  using skvtest::LoadingStream;
  using skvtest::SavingStream;
  Chip chip;
  Bytes plain = Plain(32);
  chip.Place(0x008000, plain);
  chip.Enable(0x02);
  sdd1_write(chip.s, 0x4806, 0x85);
  sdd1_dma_init(chip.s, 1, 0xC08000, 32);
  // Taking one byte before saving puts the channel midway, with 31 of its 32 bytes left.
  uint8_t first = sdd1_dma_get_byte(chip.s, 1);
  EXPECT_EQ(first, plain[0]);
  Bytes bytes;
  auto save = SavingStream(bytes);
  // The same call saves and loads; the stream passed in decides the direction.
  sdd1_saveload(chip.s, &save.base);
  EXPECT_EQ(bytes.size(), size_t(kSdd1SaveBytes));

  // A loaded channel that claims decompressed data has no buffer: zeros.
  Chip other;
  auto load = LoadingStream(bytes);
  sdd1_saveload(other.s, &load.base);
  EXPECT_EQ(sdd1_read(other.s, 0x4806), 0x85);
  EXPECT_EQ(sdd1_dma_active(other.s, 1), 1);
  EXPECT_EQ(sdd1_dma_get_byte(other.s, 1), 0);
  // Starts at 1 to count the read just above, so the total is the 31 bytes that remained at the
  // save.
  int left = 1;
  while (sdd1_dma_active(other.s, 1)) {
    sdd1_dma_get_byte(other.s, 1);
    left++;
  }
  EXPECT_EQ(left, 31);

  // Saving again into the same chip keeps its buffer.
  Bytes again;
  auto save2 = SavingStream(again);
  sdd1_saveload(chip.s, &save2.base);
  EXPECT_EQ(sdd1_dma_get_byte(chip.s, 1), plain[1]);

  // Out-of-range values are forced back.
  bytes[6 + 14 + 11] = 0xFF;  // channel 1's remaining, high bytes
  bytes[6 + 14 + 12] = 0xFF;
  bytes[6 + 14 + 13] = 7;  // decompressed flag
  auto bad = LoadingStream(bytes);
  sdd1_saveload(other.s, &bad.base);
  int n = 0;
  // The guard is twice the accepted limit, so an unclamped count ends the loop and then fails the
  // check below.
  while (sdd1_dma_active(other.s, 1) && n < 0x20000) {
    sdd1_dma_get_byte(other.s, 1);
    n++;
  }
  EXPECT_LE(n, 0x10000);
}

TEST(Sdd1Tools, DecompressFromTheMappedStreamOrACopy) {
  Chip chip(0x100000);
  Bytes plain = Plain(200);
  chip.Place(0x0FFF80, plain);  // the block runs off the ROM's end
  Bytes a(200), b(200), c(200);
  // The result is the smaller of the requested length and the buffer's capacity: 500 into 200
  // gives 200, and 150 into 200 gives 150.
  EXPECT_EQ(sdd1_decompress_to_buf(chip.s, 0xCFFF80, 500, a.data(), 200), 200u);
  EXPECT_EQ(sdd1_test_decompress(chip.s, 0xCFFF80, 150, b.data(), 200), 150u);
  // These are the ROM's last 128 bytes, decoded as a bounded buffer to compare with the mapped
  // path.
  Bytes tail(chip.rom.begin() + 0x0FFF80, chip.rom.end());
  sdd1_decompress(c.data(), tail.data(), uint32_t(tail.size()), 200);
  EXPECT_EQ(a, c) << "the stream reads 0 beyond the ROM, as the bounded buffer does";
  EXPECT_TRUE(std::equal(b.begin(), b.begin() + 150, c.begin()));
  EXPECT_EQ(sdd1_test_decompress(chip.s, 0xD00000, 10, b.data(), 10), 0u) << "unmapped";
  EXPECT_EQ(sdd1_test_decompress(chip.s, 0xC00000, 0, b.data(), 10), 0u);
  EXPECT_EQ(sdd1_decompress_to_buf(chip.s, 0xC00000, 10, b.data(), 0), 0u);
  EXPECT_EQ(sdd1_decompress_to_buf(nullptr, 0xC00000, 10, b.data(), 10), 0u);
  Bytes big(0x10000, 0xEE);
  // The decoder takes a 16-bit length in which 0 means 65,536, so huge requests are held to
  // 65,535. The last byte of `big` must therefore keep its filler.
  EXPECT_EQ(sdd1_decompress_to_buf(chip.s, 0xC00000, 0xFFFFFFFF, big.data(), 0xFFFFFFFF), 65535u);
  EXPECT_EQ(big[65535], 0xEE);
}

TEST(Sdd1Api, NullRecordsAreHarmless) {
  uint8_t v = 0;
  EXPECT_EQ(sdd1_read(nullptr, 0x4800), 0);
  sdd1_write(nullptr, 0x4800, 1);
  sdd1_reset(nullptr);
  sdd1_destroy(nullptr);
  EXPECT_EQ(sdd1_cpu_read(nullptr, 0xC00000, &v), 0);
  sdd1_dma_channel_write(nullptr, 0x4302, 1);
  sdd1_dma_init(nullptr, 0, 0xC00000, 1);
  EXPECT_EQ(sdd1_dma_active(nullptr, 0), 0);
  EXPECT_EQ(sdd1_dma_get_byte(nullptr, 0), 0);
  EXPECT_EQ(sdd1_dma_src_addr(nullptr, 0), 0u);
  // A missing mapping is -1 rather than 0, because 0 is a valid ROM offset.
  EXPECT_EQ(sdd1_lorom_window_offset(nullptr, 0, 0x8000), -1);
}

}  // namespace

namespace {

// The trace switches are read once per process, so the traced run happens
// in a child process of this test binary with the switches set.
TEST(Sdd1Debug, DISABLED_TracedRun) {
  Chip chip;
  // The loops up to the decompression passes each run past the line limit of their tag, for
  // example 60 reads against 50 lines, so the parent test sees the limits take effect.
  for (int i = 0; i < 60; i++) sdd1_mmc_read(chip.s, 0xC00000 + uint32_t(i));
  for (int i = 0; i < 40; i++) sdd1_write(chip.s, 0x4800, uint8_t(i));
  for (int i = 0; i < 40; i++) sdd1_dma_channel_write(chip.s, 0x4302, uint8_t(i));
  uint8_t v;
  for (int i = 0; i < 25; i++) sdd1_cpu_read(chip.s, 0xC08000, &v);
  chip.Place(0x1000, Plain(4));
  for (int i = 0; i < 12; i++) {
    // A one-byte transfer ends at once and clears its $4801 bit, so the channel must be enabled
    // again on every pass.
    chip.Enable(0x01);
    sdd1_dma_init(chip.s, 0, 0xC01000, 1);
    sdd1_dma_get_byte(chip.s, 0);
  }
  // The last two addresses must leave no trace: the parent expects three map lines, the third
  // being for $CA6000.
  for (uint32_t a : {0xC20010u, 0xC2DFFFu, 0xCA6000u, 0xC21000u, 0xCA7000u}) sdd1_mmc_offset(chip.s, a);
}

TEST(Sdd1Debug, TraceLinesKeepTheirFormsAndLimits) {
  // The parent's own pid is written into the path because /proc/self would name whichever process
  // resolves it in the child shell. The redirections depend on their order: stderr goes to the
  // pipe first, then stdout is discarded, leaving only the trace lines to read.
  std::string cmd = "DIDEDIRORO_SDD1_DEBUG=1 DIDEDIRORO_MMC_MAP=1 /proc/" + std::to_string(getpid()) +
                    "/exe --gtest_also_run_disabled_tests --gtest_filter=Sdd1Debug.DISABLED_TracedRun 2>&1 >/dev/null";
  FILE *p = popen(cmd.c_str(), "r");
  ASSERT_NE(p, nullptr);
  std::map<std::string, int> count;
  std::vector<std::string> map;
  char line[512];
  while (std::fgets(line, sizeof line, p)) {
    std::string s(line);
    // Without a ']' find returns npos, and npos + 1 wraps to 0, so such a line is counted under an
    // empty tag.
    std::string tag = s.substr(0, s.find(']') + 1);
    count[tag]++;
    if (tag == "[MMC_MAP]") map.push_back(s);
  }
  // A zero status also means that the traced run itself passed in the child.
  EXPECT_EQ(pclose(p), 0);
  EXPECT_EQ(count["[SDD1_MMC_READ]"], 50);
  EXPECT_EQ(count["[SDD1_WRITE]"], 30);
  EXPECT_EQ(count["[SDD1_CH_WRITE]"], 30);
  EXPECT_EQ(count["[SDD1_CPU_READ]"], 20);
  EXPECT_EQ(count["[SDD1_DECOMP]"], 10);
  // Unlike the capped tags, this one covers all 12 one-byte passes at 8 bits each, 96 lines.
  EXPECT_EQ(count["[SDD1_CM]"], 12 * 8) << "one line per decoded bit";
  EXPECT_EQ(count["[SDD1_BG_PRE]"], count["[SDD1_CM]"]);
  EXPECT_GT(count["[SDD1_GCR]"], 0);
  ASSERT_EQ(map.size(), 3u);
  // p4-p7 show $4804-$4807, still at their reset values, and `off` is the ROM offset they give.
  EXPECT_EQ(map[0], "[MMC_MAP] addr24=C20010 off=020010 p4=00 p5=01 p6=02 p7=03\n");
  EXPECT_EQ(map[2], "[MMC_MAP] addr24=CA6000 off=0A6000 p4=00 p5=01 p6=02 p7=03\n");
}

}  // namespace
