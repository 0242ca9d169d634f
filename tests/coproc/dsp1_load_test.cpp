// Firmware search and loading, under a temporary working directory.
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "platform/env_path.h"
#include "coproc/dsp1_fixture.h"

using namespace upd;

namespace {

class Dsp1Load : public Dsp1Chip {
 protected:
  void SetUp() override {
    Dsp1Chip::SetUp();
    char buf[4096];
    ASSERT_NE(getcwd(buf, sizeof buf), nullptr);
    oldCwd_ = buf;
    ASSERT_EQ(chdir(tmp_.path().c_str()), 0);
    platform_note_start_folder();  // as a run started here: its relative variables name files here
    ASSERT_NE(getcwd(buf, sizeof buf), nullptr);
    start_ = buf;
    const char *env = std::getenv("DIDEDIRORO_DSP1_ROM");
    hadEnv_ = env != nullptr;
    if (env) oldEnv_ = env;
    unsetenv("DIDEDIRORO_DSP1_ROM");
  }
  void TearDown() override {
    if (hadEnv_) setenv("DIDEDIRORO_DSP1_ROM", oldEnv_.c_str(), 1);
    else unsetenv("DIDEDIRORO_DSP1_ROM");
    EXPECT_EQ(chdir(oldCwd_.c_str()), 0);
    platform_note_start_folder();
    Dsp1Chip::TearDown();
  }
  // An image whose first data word tells which file it came from.
  static bool WriteMarked(const std::string &path, uint16_t marker) {
    Program p;
    p.emit(ld(0, kDstNon));
    p.data.push_back(marker);
    return write_image(path, p);
  }
  static bool WriteBytes(const std::string &path, size_t size) {
    std::vector<uint8_t> b(size, 0);
    return skvtest::WriteFileBytes(path, b.data(), b.size());
  }
  // Loads with stderr captured; returns the result.
  int LoadCaptured(const char *romPath, std::string *err) {
    testing::internal::CaptureStderr();
    int r = dsp1_load_firmware(d, romPath);
    *err = testing::internal::GetCapturedStderr();
    return r;
  }

  skvtest::TempDir tmp_;
  std::string oldCwd_, oldEnv_;
  std::string start_;  // the folder a relative DIDEDIRORO_DSP1_ROM is taken from, as it is named
  bool hadEnv_ = false;
};

TEST_F(Dsp1Load, ByteOrderFromTheFirstWord) {
  struct Case { uint8_t b0, b1, b2; bool reversed; uint32_t word0; } cases[] = {
      {0x00, 0xC0, 0x97, false, 0x97C000}, {0x97, 0xC0, 0x00, true, 0x97C000},
      {0x01, 0x00, 0xC0, false, 0xC00001},  // a load instruction read little-endian
      {0xC0, 0x00, 0x01, true, 0xC00001},   // ... or only when reversed
      {0xC0, 0x00, 0xC0, false, 0xC000C0},  // both: little-endian first
      {0x00, 0x00, 0x00, false, 0x000000},  // neither: little-endian
  };
  for (const Case &c : cases) {
    std::vector<uint8_t> img(8192, 0);
    img[0] = c.b0, img[1] = c.b1, img[2] = c.b2;
    img[3] = 0x11, img[4] = 0x22, img[5] = 0x33;
    img[6144] = 0x12, img[6145] = 0x34;
    ASSERT_TRUE(skvtest::WriteFileBytes("image.bin", img.data(), img.size()));
    setenv("DIDEDIRORO_DSP1_ROM", "image.bin", 1);
    d->hle_active = 1;
    d->pc = 5;
    std::string err;
    ASSERT_EQ(LoadCaptured(nullptr, &err), 1) << err;
    const char *order = c.reversed ? "reversed" : "little-endian";
    EXPECT_NE(err.find("[dsp1] implementation=LLE (build-fixed)\n"), std::string::npos);
    EXPECT_NE(err.find("[dsp1] loaded " + start_ + "/image.bin (" + order + " firmware byte order)\n"), std::string::npos)
        << err;
    EXPECT_EQ(d->program_rom[0], c.word0) << order;
    EXPECT_EQ(d->program_rom[1], c.reversed ? 0x112233u : 0x332211u);
    EXPECT_EQ(d->data_rom[0], c.reversed ? 0x1234 : 0x3412);
    EXPECT_EQ(dsp1_firmware_loaded(d), 1);
    EXPECT_EQ(dsp1_hle_active(d), 0) << "loading fixes the instruction level";
    EXPECT_EQ(d->pc, 0) << "a load resets the chip";
  }
}

TEST_F(Dsp1Load, WrongSizesAreSkippedWithTheirSize) {
  struct { const char *name; size_t size; unsigned reported; } cases[] = {
      {"short.bin", 8191, 8191}, {"long.bin", 8193, 8193}, {"longer.bin", 20000, 20000}, {"empty.bin", 0, 0}};
  ASSERT_TRUE(WriteMarked("dsp1.bin", 0xD1));
  for (auto &c : cases) {
    ASSERT_TRUE(WriteBytes(c.name, c.size));
    setenv("DIDEDIRORO_DSP1_ROM", c.name, 1);
    std::string err;
    ASSERT_EQ(LoadCaptured(nullptr, &err), 1) << "the search goes on past it";
    EXPECT_NE(err.find("[dsp1] " + start_ + "/" + c.name + " is " + std::to_string(c.reported) +
                       " bytes, expected 8192 - ignoring\n"),
              std::string::npos)
        << err;
    EXPECT_EQ(d->data_rom[0], 0xD1);
  }
}

TEST_F(Dsp1Load, SearchOrder) {
  const char *cwdNames[] = {"dsp1b.rom", "dsp1.rom", "dsp1.bin", "firmware/dsp1b.rom", "firmware/dsp1.rom",
                            "firmware/dsp1.bin"};
  ASSERT_EQ(system("mkdir -p firmware romdir"), 0);
  for (int i = 0; i < 6; i++) ASSERT_TRUE(WriteMarked(cwdNames[i], uint16_t(0x100 + i)));
  ASSERT_TRUE(WriteMarked("romdir/dsp1b.rom", 0x200));
  ASSERT_TRUE(WriteMarked("romdir/dsp1.rom", 0x201));
  ASSERT_TRUE(WriteMarked("romdir/dsp1.bin", 0x202));
  ASSERT_TRUE(WriteMarked("elsewhere.img", 0x300));
  std::string err;

  // The variable comes first; an empty one is passed over.
  setenv("DIDEDIRORO_DSP1_ROM", "elsewhere.img", 1);
  ASSERT_EQ(LoadCaptured("romdir/game.sfc", &err), 1);
  EXPECT_EQ(d->data_rom[0], 0x300);
  setenv("DIDEDIRORO_DSP1_ROM", "", 1);
  ASSERT_EQ(LoadCaptured("romdir/game.sfc", &err), 1);
  EXPECT_EQ(d->data_rom[0], 0x100);
  unsetenv("DIDEDIRORO_DSP1_ROM");

  // Then the working directory's six names in order, then beside the ROM.
  for (int i = 0; i < 6; i++) {
    ASSERT_EQ(LoadCaptured("romdir/game.sfc", &err), 1);
    EXPECT_EQ(d->data_rom[0], 0x100 + i) << cwdNames[i];
    ASSERT_EQ(std::remove(cwdNames[i]), 0);
  }
  for (int i = 0; i < 3; i++) {
    ASSERT_EQ(LoadCaptured("romdir/game.sfc", &err), 1);
    EXPECT_EQ(d->data_rom[0], 0x200 + i);
    const char *names[] = {"romdir/dsp1b.rom", "romdir/dsp1.rom", "romdir/dsp1.bin"};
    if (i < 2) {
      ASSERT_EQ(std::remove(names[i]), 0);
    }
  }

  // A backslash also ends the directory (here part of a file name).
  ASSERT_TRUE(WriteMarked("win\\dsp1.rom", 0x400));
  ASSERT_EQ(LoadCaptured("win\\game.sfc", &err), 1);
  EXPECT_EQ(d->data_rom[0], 0x400);

  // A ROM path of 1,003 characters is searched beside; one more is not.
  std::string at1003 = "romdir/" + std::string(1003 - 7, 'x');
  ASSERT_EQ(LoadCaptured(at1003.c_str(), &err), 1);
  EXPECT_EQ(d->data_rom[0], 0x202);
  std::string at1004 = at1003 + "x";
  EXPECT_EQ(LoadCaptured(at1004.c_str(), &err), 0);
  EXPECT_EQ(LoadCaptured("", &err), 0);
  EXPECT_EQ(LoadCaptured(nullptr, &err), 0);
}

TEST_F(Dsp1Load, NothingFoundLeavesAChipThatNeverAnswers) {
  d->firmware_loaded = 1;  // an earlier image does not survive a failed search
  d->a = 7;
  std::string err;
  EXPECT_EQ(LoadCaptured(nullptr, &err), 0);
  // The message names the folders searched, so a player knows where to put the file.
  char cwd[1024];
  ASSERT_TRUE(getcwd(cwd, sizeof cwd));
  const std::string here = cwd;
  EXPECT_NE(err.find("[dsp1] LLE build requires an 8192-byte DSP-1 firmware image. Set DIDEDIRORO_DSP1_ROM or place "
                     "dsp1b.rom, dsp1.rom or dsp1.bin in " + here + " or " + here +
                     "/firmware. DSP-1 will not execute without firmware.\n"),
            std::string::npos)
      << err;
  EXPECT_EQ(LoadCaptured("romdir/game.sfc", &err), 0);
  EXPECT_NE(err.find("dsp1.bin in " + here + " or " + here + "/firmware, or beside the ROM in romdir/. DSP-1"),
            std::string::npos)
      << err;
  EXPECT_EQ(dsp1_firmware_loaded(d), 0);
  EXPECT_EQ(d->a, 0) << "reset";
  testing::internal::CaptureStderr();
  for (uint64_t t = 100000; t <= 1000000; t += 100000) {
    dsp1_sync(d, t);
    EXPECT_EQ(dsp1_read(d, 1) & 0x80, 0);
  }
  testing::internal::GetCapturedStderr();
  EXPECT_EQ(dsp1_instructions_executed(d), 0u);
}

}  // namespace
