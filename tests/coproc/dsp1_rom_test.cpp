// End to end: our ROMs drive a firmware of our own that implements the
// product commands 0x00 and 0x20 in uPD77C25 code; the answers must equal
// the high-level arithmetic, so each level checks the other.
#include <cstdlib>
#include <cstring>

#include "coproc/dsp1_fixture.h"
#include "machine/cart.h"
#include "machine/saveload.h"
#include "machine/snes.h"
#include "support/rom_runner.h"

using namespace upd;

namespace {

// The parameterized test boots a cartridge image on the whole machine, lets it send the table's
// rows through the chip's port, and compares the words it stored with dsp1_hle_execute. The
// snapshot test needs no machine: Host plays the CPU's part against two bare chips, and save_chip
// carries the state from one to the other. Both tests name the firmware file through
// DIDEDIRORO_DSP1_ROM, so the file and the variable must be in place before the chip loads.
struct ProductCase {
  uint8_t cmd;
  uint16_t p0, p1;
};
// The table the ROMs send, in their order.
const ProductCase kRomCases[] = {
    {0x00, 0x4000, 0x4000}, {0x20, 0x4000, 0x4000}, {0x00, 0x7FFF, 0x7FFF}, {0x00, 0x8000, 0x4000}, {0x00, 0xFFFF, 0x0001},
    {0x20, 0x1234, 0x5678}, {0x00, 0x8000, 0x8000}, {0x20, 0x0000, 0x0000}, {0x00, 0xC000, 0x3000},
};

// The casts reinterpret the table's bit patterns as signed words, so 0x8000 goes in as -32768.
// Only the first result word is returned.
int16_t expected(const ProductCase &c) {
  int16_t p[2] = {int16_t(c.p0), int16_t(c.p1)}, r[4] = {};
  int n = 0;
  EXPECT_TRUE(dsp1_hle_execute(c.cmd, p, 2, r, 4, &n));
  return r[0];
}

class Dsp1Rom : public ::testing::TestWithParam<const char *> {
 protected:
  void SetUp() override {
    ASSERT_TRUE(write_image(tmp_.file("fw.rom"), product_firmware(), true));
    setenv("DIDEDIRORO_DSP1_ROM", tmp_.file("fw.rom").c_str(), 1);
  }
  void TearDown() override { unsetenv("DIDEDIRORO_DSP1_ROM"); }
  skvtest::TempDir tmp_;
};

TEST_P(Dsp1Rom, ProductsThroughThePortEqualTheFormulas) {
  skvtest::RomRunner r;
  ASSERT_TRUE(r.BootRom(GetParam()));
  Dsp1 *chip = r.snes()->cart->dsp1;
  ASSERT_NE(chip, nullptr);
  ASSERT_EQ(dsp1_firmware_loaded(chip), 1);
  skvtest::RomResult res = r.Run(10);
  ASSERT_EQ(res.status, skvtest::kRomPass) << "answered " << res.progress << ", chip ran " << dsp1_instructions_executed(chip)
                                          << ", pc " << chip->pc << ", clock " << chip->clock;
  ASSERT_EQ(res.progress, 9);
  for (size_t i = 0; i < 9; i++) {
    // Two bytes a case, low byte first, so case 8 lies in bytes 16 and 17.
    int16_t got = int16_t(res.data[2 * i] | res.data[2 * i + 1] << 8);
    EXPECT_EQ(got, expected(kRomCases[i])) << "case " << i << " command " << int(kRomCases[i].cmd);
  }
  EXPECT_EQ(dsp1_command_count(chip, 0x00), 6u);
  EXPECT_EQ(dsp1_command_count(chip, 0x20), 3u);
  // Each case costs five writes, the command byte and two 16-bit parameters: 45 in all.
  EXPECT_EQ(dsp1_host_writes(chip), 9u * 5);
  EXPECT_GT(dsp1_instructions_executed(chip), 0u);
}

INSTANTIATE_TEST_SUITE_P(Boards, Dsp1Rom, ::testing::Values("dsp1_mul", "dsp1_mul_hirom"));

// The host side of the protocol in C++, for the snapshot check.
struct Host {
  Dsp1 *chip;
  uint64_t t;
  void wait() {
    // Polls until bit 7 of port 1 is set, moving the absolute clock 37 ahead after each miss. The
    // bound turns a stuck chip into a wrong answer instead of a hang.
    for (int i = 0; i < 100000 && !(dsp1_read(chip, 1) & 0x80); i++) dsp1_sync(chip, t += 37);
  }
  void put(uint8_t v) {
    wait();
    dsp1_sync(chip, t += 11);
    dsp1_write(chip, 0, v);
  }
  int16_t command(const ProductCase &c) {
    put(c.cmd);
    put(uint8_t(c.p0)), put(uint8_t(c.p0 >> 8)), put(uint8_t(c.p1)), put(uint8_t(c.p1 >> 8));
    wait();
    uint8_t lo = dsp1_read(chip, 0);
    // The chip must signal ready before each byte of the answer, not once for the word.
    wait();
    return int16_t(lo | dsp1_read(chip, 0) << 8);
  }
};

std::vector<uint8_t> save_chip(Dsp1 *c) {
  std::vector<uint8_t> buf(716 + 8);
  MemorySaveLoadInfo m = sli_memory_stream(buf.data(), buf.size(), 0, true);
  dsp1_saveload(c, &m.base);
  dsp1_saveload_clock(c, &m.base);
  // The two calls must fill the buffer exactly, so a change to the saved layout fails here.
  EXPECT_EQ(m.position, buf.size());
  return buf;
}

TEST(Dsp1Snapshot, ASnapshotBetweenCommandsRunsOnLikeTheStraightRun) {
  skvtest::TempDir tmp;
  ASSERT_TRUE(write_image(tmp.file("fw.rom"), product_firmware()));
  setenv("DIDEDIRORO_DSP1_ROM", tmp.file("fw.rom").c_str(), 1);
  Dsp1 *straight = dsp1_create(), *resumed = dsp1_create();
  testing::internal::CaptureStderr();
  ASSERT_EQ(dsp1_load_firmware(straight, nullptr), 1);
  ASSERT_EQ(dsp1_load_firmware(resumed, nullptr), 1);
  testing::internal::GetCapturedStderr();
  unsetenv("DIDEDIRORO_DSP1_ROM");

  Host a{straight, 0};
  for (int i = 0; i < 4; i++) EXPECT_EQ(a.command(kRomCases[i]), expected(kRomCases[i])) << i;
  std::vector<uint8_t> snap = save_chip(straight);
  MemorySaveLoadInfo m = sli_memory_stream(snap.data(), snap.size(), 0, false);
  dsp1_saveload(resumed, &m.base);
  dsp1_saveload_clock(resumed, &m.base);
  ASSERT_FALSE(m.failed);
  // The second host starts at the first one's time, since the restored clock belongs to that
  // moment.
  Host b{resumed, a.t};
  for (int i = 4; i < 9; i++) {
    int16_t x = a.command(kRomCases[i]), y = b.command(kRomCases[i]);
    EXPECT_EQ(x, expected(kRomCases[i])) << i;
    EXPECT_EQ(y, x) << i;
  }
  EXPECT_EQ(a.t, b.t);
  // The byte comparison also covers chip state that the five answers would not show.
  EXPECT_EQ(save_chip(resumed), save_chip(straight));
  dsp1_destroy(straight);
  dsp1_destroy(resumed);
}

}  // namespace
