// The Cx4's data ROM: the closed-form table, the cross-check against an
// image on disk with its search order and messages, and the RDROM read
// with its statistics.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/env_path.h"
#include "coproc/cx4.h"
#include "cx4_fixture.h"

namespace {

namespace fs = std::filesystem;
using cx4test::Chip;
using namespace hg;

// The fixture's chip already has its table built. The entries are copied out because the chip is
// gone when the function returns.
std::vector<uint32_t> Table() {
  Chip chip;
  return std::vector<uint32_t>(chip.c->dataRom, chip.c->dataRom + kCx4DataRomEntries);
}

// Entry 3 is $800000 / 3 rounded down. Entry 260 is the root of 4 with 20 fraction bits, 2 << 20 =
// $200000. Entries must fit in 24 bits, so $FFFFFF is the largest possible value.
TEST(Cx4DataRom, KnownEntries) {
  std::vector<uint32_t> e = Table();
  struct {
    int index;
    uint32_t value;
  } known[] = {
      {0, 0xFFFFFF},   {1, 0x800000},   {3, 0x2AAAAA},   {255, 0x008080}, {256, 0},
      {257, 0x100000}, {260, 0x200000}, {511, 0xFF7FDF}, {576, 0xB504F3}, {960, 0xB504F3},
      {704, 0x2AAAAA}, {832, 0x010000}, {896, 0xFFFFFF}, {513, 0x03243A}, {1023, 0x03243A},
  };
  for (const auto &k : known) EXPECT_EQ(e[k.index], k.value) << "e[" << k.index << "]";
  for (uint32_t v : e) EXPECT_LE(v, 0xFFFFFFu);
}

TEST(Cx4DataRom, ReciprocalsAndRootsAreExact) {
  std::vector<uint32_t> e = Table();
  for (uint32_t i = 1; i < 256; i++) EXPECT_EQ(e[i], 0x800000u / i) << i;
  for (uint64_t k = 1; k < 256; k++) {
    // Entry 256 + k is the root of k x 2^40 rounded down, which holds exactly when r^2 <= n < (r +
    // 1)^2. The squares need up to 48 bits, so the 32-bit entry is widened before it is
    // multiplied.
    unsigned __int128 n = static_cast<unsigned __int128>(k) << 40, r = e[256 + k];
    EXPECT_TRUE(r * r <= n && (r + 1) * (r + 1) > n) << "sqrt entry " << k;
  }
}

// A scratch working directory for the file search, left afterwards.
class DataRomFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    old_ = fs::current_path();
    char tmpl[] = "cx4_datarom_XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    // mkdtemp has filled in the template, which is relative, so the absolute path must be taken
    // before the working directory changes.
    dir_ = fs::absolute(tmpl);
    fs::current_path(dir_);
    platform_note_start_folder();  // as a run started here: its relative variables name files here
    // A value from the surrounding environment would come first in the search and decide the
    // results.
    unsetenv("DIDEDIRORO_CX4_ROM");
  }
  void TearDown() override {
    unsetenv("DIDEDIRORO_CX4_ROM");
    // The working directory moves back before the scratch one is removed, and the start folder is
    // noted again so that later tests do not resolve paths in a deleted place.
    fs::current_path(old_);
    platform_note_start_folder();
    fs::remove_all(dir_);
  }
  // The built table as a file, with entry `change` (when not -1) off by one
  // and `size` bytes in all.
  static void WriteImage(const fs::path &path, int change = -1, size_t size = kCx4DataRomFileBytes) {
    std::vector<uint32_t> e = Table();
    // Flipping the lowest bit is the smallest difference there is, so the comparison must be exact
    // to notice it.
    if (change >= 0) e[change] ^= 1;
    std::vector<uint8_t> bytes(size, 0x5A);
    // Three bytes per entry, low byte first, 1024 x 3 = 3072 in all. A size of 3000 stops after
    // entry 999, and 3100 leaves 28 filler bytes at the end.
    for (uint32_t i = 0; i < kCx4DataRomEntries && 3 * i + 2 < size; i++) {
      bytes[3 * i] = static_cast<uint8_t>(e[i]);
      bytes[3 * i + 1] = static_cast<uint8_t>(e[i] >> 8);
      bytes[3 * i + 2] = static_cast<uint8_t>(e[i] >> 16);
    }
    if (path.has_parent_path()) fs::create_directories(path.parent_path());
    FILE *f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
  }
  // Loads the firmware into a fresh chip; the messages it printed.
  static std::string Load(Chip &chip, const char *romPath = nullptr) {
    testing::internal::CaptureStderr();
    // Loading succeeds whether an image was found or the built table is kept; only the messages
    // tell the two apart.
    EXPECT_EQ(cx4_load_firmware(chip.c, romPath), 1);
    return testing::internal::GetCapturedStderr();
  }
  fs::path old_, dir_;
};

TEST_F(DataRomFiles, CrossCheckVerifiesReplacesOrIgnores) {
  WriteImage("same.rom");
  WriteImage("off.rom", 700);
  WriteImage("short.rom", -1, 3000);
  WriteImage("long.rom", 5, 3100);
  {
    Chip chip;
    testing::internal::CaptureStderr();
    EXPECT_EQ(cx4_verify_against_file(chip.c, "same.rom"), 1);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "[cx4] data ROM synthesis VERIFIED bit-exact against same.rom (1024/1024)\n");
  }
  {
    Chip chip;
    // The built value is saved first, because the check replaces the table when the file differs.
    uint32_t built = chip.c->dataRom[700];
    testing::internal::CaptureStderr();
    EXPECT_EQ(cx4_verify_against_file(chip.c, "off.rom"), 1);
    std::string out = testing::internal::GetCapturedStderr();
    EXPECT_NE(out.find("[cx4] ***  SYNTHESIS MISMATCH  ***"), std::string::npos) << out;
    EXPECT_NE(out.find("[cx4] 1 of 1024 synthesized entries differ from off.rom (first at 700:"), std::string::npos)
        << out;
    char pair[80];
    // The width of 8 includes the 0x, which leaves six hex digits, as in 0x2aaaaa.
    std::snprintf(pair, sizeof pair, "synth=%#08x file=%#08x", built, built ^ 1);
    EXPECT_NE(out.find(pair), std::string::npos) << out;
    // A file of the right size wins over the built table, even though the mismatch is reported.
    EXPECT_EQ(chip.c->dataRom[700], built ^ 1);
  }
  {
    Chip chip;
    // The whole table comes from the file, not only the entries that differ.
    chip.c->dataRom[3] = 0;
    chip.c->dataRom[5] ^= 1;
    testing::internal::CaptureStderr();
    EXPECT_EQ(cx4_verify_against_file(chip.c, "off.rom"), 1);
    std::string out = testing::internal::GetCapturedStderr();
    // Entries 3 and 5 were changed in the chip and entry 700 in the file, which makes three. The
    // file holds the built values of 3 and 5, so loading it restores them.
    EXPECT_NE(out.find("3 of 1024"), std::string::npos) << out;
    EXPECT_EQ(chip.c->dataRom[3], 0x2AAAAAu);
    EXPECT_EQ(chip.c->dataRom[5], Table()[5]);
  }
  {
    Chip chip;
    testing::internal::CaptureStderr();
    EXPECT_EQ(cx4_verify_against_file(chip.c, "short.rom"), 0);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "[cx4] short.rom is 3000 bytes, expected 3072 \u2014 ignoring\n");
    EXPECT_EQ(chip.c->dataRom[1], 0x800000u);
  }
  {
    Chip chip;
    testing::internal::CaptureStderr();
    EXPECT_EQ(cx4_verify_against_file(chip.c, "long.rom"), 0) << "a longer file is no data ROM";
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "[cx4] long.rom is 3100 bytes, expected 3072 \u2014 ignoring\n");
    // Entry 5 is the one changed in the long file, so finding the built value shows that nothing
    // was taken from it.
    EXPECT_EQ(chip.c->dataRom[5], Table()[5]);
  }
  Chip chip;
  EXPECT_EQ(cx4_verify_against_file(chip.c, "missing.rom"), 0);
}

// The images are added from the last name tried to the first: firmware/cx4.rom, cx4.data.rom,
// cx4.rom, then the variable. Each new file must take over from those already there. Every load
// gets a new chip, because a differing image replaces the table.
TEST_F(DataRomFiles, SearchOrderStopsAtTheFirstImageOfTheRightSize) {
  const std::string synthesized =
      "[cx4] data ROM synthesized from closed forms (no cx4.rom present to cross-check against; none is "
      "required)\n";
  {
    Chip chip;
    EXPECT_EQ(Load(chip), synthesized);
    EXPECT_EQ(cx4_firmware_loaded(chip.c), 1u);
  }
  // Each name in turn, the later ones differing so the one used shows.
  WriteImage("firmware/cx4.rom", 40);
  {
    Chip chip;
    EXPECT_NE(Load(chip).find("differ from firmware/cx4.rom"), std::string::npos);
  }
  WriteImage("cx4.data.rom", 30);
  {
    Chip chip;
    EXPECT_NE(Load(chip).find("differ from cx4.data.rom"), std::string::npos);
  }
  // A short cx4.rom is reported and the search goes on.
  WriteImage("cx4.rom", -1, 3000);
  {
    Chip chip;
    std::string out = Load(chip);
    EXPECT_NE(out.find("[cx4] cx4.rom is 3000 bytes, expected 3072"), std::string::npos) << out;
    EXPECT_NE(out.find("differ from cx4.data.rom"), std::string::npos) << out;
    // Entry 30 is the one changed in cx4.data.rom, so the table really came from the second file
    // and not just the message.
    EXPECT_EQ(chip.c->dataRom[30], Table()[30] ^ 1);
  }
  // The unchanged table now has the right size under the earlier name. A match ends the search
  // too, so cx4.data.rom is not reached.
  WriteImage("cx4.rom");
  {
    Chip chip;
    EXPECT_NE(Load(chip).find("VERIFIED bit-exact against cx4.rom"), std::string::npos);
  }
  WriteImage("env.rom", 20);
  setenv("DIDEDIRORO_CX4_ROM", "env.rom", 1);
  {
    Chip chip;
    // A relative variable is taken from the start folder, and named so.
    EXPECT_NE(Load(chip).find("differ from " + (dir_ / "env.rom").string()), std::string::npos);
  }
  setenv("DIDEDIRORO_CX4_ROM", "", 1);  // empty: not a candidate
  {
    Chip chip;
    EXPECT_NE(Load(chip).find("against cx4.rom"), std::string::npos);
  }
}

TEST_F(DataRomFiles, TheRomDirectoryIsTriedLastAndOnlyForShortPaths) {
  WriteImage("game/cx4.rom", 50);
  {
    Chip chip;
    // Only the folder part of the ROM path is used, with cx4.rom put in place of the file name.
    // The ROM itself does not exist here.
    std::string out = Load(chip, "game/title.sfc");
    EXPECT_NE(out.find("differ from game/cx4.rom"), std::string::npos) << out;
  }
  // A backslash separates too (on this host it is part of the file name).
  WriteImage("game\\cx4.rom", 60);
  {
    Chip chip;
    std::string out = Load(chip, "game\\title.sfc");
    EXPECT_NE(out.find("differ from game\\cx4.rom"), std::string::npos) << out;
  }
  {
    // The two paths lie on either side of the limit: 1,008 characters skip the folder although
    // game/cx4.rom is there, 1,007 still find it.
    std::string longPath = "game/" + std::string(1003, 'x');  // 1,008 characters
    Chip chip;
    EXPECT_NE(Load(chip, longPath.c_str()).find("synthesized from closed forms"), std::string::npos);
    std::string shortPath = "game/" + std::string(1002, 'x');  // 1,007 characters
    Chip other;
    EXPECT_NE(Load(other, shortPath.c_str()).find("differ from game/cx4.rom"), std::string::npos);
  }
}

TEST(Cx4DataRom, RdromReadsTheTableAndCountsItsUse) {
  Chip chip;
  chip.SetR(0, 0x1401);  // A & $3FF = 1
  // A is loaded from R0 again because the copy of ROMDR has overwritten it, and the indexed read
  // needs $1401.
  chip.RunProgram({RdRom(0x240), Ld(kToA, kRomdr), St(R(1)), Ld(kToA, R(0)), RdRomA(), RdRom(3), RdRom(0x3FF),
                   Halt()});
  EXPECT_EQ(chip.c->reg.r[1], chip.c->dataRom[0x240]);
  EXPECT_EQ(chip.c->reg.romdr, chip.c->dataRom[0x3FF]);
  EXPECT_EQ(cx4_rdrom_hits(chip.c), 4u);
  EXPECT_EQ(cx4_rdrom_distinct(chip.c), 4u);
  // A block is 256 entries. Indices 1 and 3 fall in block 0, $240 in block 2 and $3FF in block 3.
  // Block 4 lies past the table and counts 0.
  EXPECT_EQ(cx4_rdrom_block_hits(chip.c, 0), 2u);
  EXPECT_EQ(cx4_rdrom_block_hits(chip.c, 2), 1u);
  EXPECT_EQ(cx4_rdrom_block_hits(chip.c, 3), 1u);
  EXPECT_EQ(cx4_rdrom_block_hits(chip.c, 4), 0u);
  uint32_t low = 0, high = 0;
  EXPECT_EQ(cx4_rdrom_index_range(chip.c, &low, &high), 1);
  EXPECT_EQ(low, 1u);
  EXPECT_EQ(high, 0x3FFu);
  cx4_reset(chip.c);
  EXPECT_EQ(cx4_rdrom_hits(chip.c), 4u) << "statistics outlive a reset";
}

TEST(Cx4DataRom, RdromBeforeTheTableWarnsOncePerChip) {
  std::vector<uint8_t> rom(0x8000, 0);
  // The chip is created directly, without the fixture, so that its data ROM is still empty.
  Cx4 *c = cx4_create(rom.data(), uint32_t(rom.size()), nullptr, 0);
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(cx4_rdrom_index_range(c, nullptr, nullptr), 0);
  const uint16_t prog[] = {RdRom(1), RdRom(2), Halt()};
  // The program is written after the chip was created, so the test relies on the chip reading the
  // caller's buffer. That buffer has to outlive the chip.
  std::memcpy(rom.data(), prog, sizeof prog);
  cx4_write(c, 0x7F49, 0x00);
  cx4_write(c, 0x7F4A, 0x80);
  testing::internal::CaptureStderr();
  for (int i = 0; i < 2; i++) {
    cx4_write(c, 0x7F4F, 0);
    // The sync takes an absolute time, so the second pass needs twice the first value to grant any
    // cycles.
    cx4_sync(c, cx4test::MasterFor(5000) * (i + 1));
  }
  std::string out = testing::internal::GetCapturedStderr();
  EXPECT_EQ(out,
            "[cx4] RDROM executed before the HG51B S169 data ROM was initialized \u2014\n[cx4] every result derived "
            "from it will be wrong (reading zeros).\n[cx4] Call cx4_load_firmware() during cartridge "
            "initialization.\n");
  EXPECT_EQ(c->reg.romdr, 0u);
  // Two runs of two reads each: reads from the empty table still count, while the warning appears
  // only once.
  EXPECT_EQ(cx4_rdrom_hits(c), 4u);
  cx4_destroy(c);
}

}  // namespace
