// The frame dumper's files and switches, and the present copy with its
// frame-BMP modes.  Both keep process-wide state read from the environment,
// so each test sets the variables it needs first.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "diagnostics/frame_dump.h"
#include "diagnostics/widescreen.h"
#include "ppu/ppu.h"
#include "machine/rtl.h"
#include "support/json.h"
#include "platform/fs.h"
#include "support/fs_fault.h"
#include "support/test_support.h"
#include "util/run_output.h"

namespace {

using skvtest::Le32;
using skvtest::ReadText;

void ClearEnv() {
  for (const char *v : {"DIDEDIRORO_FRAMEDUMP_PIXELS", "DIDEDIRORO_FRAMEDUMP_VIDEO", "DIDEDIRORO_FRAMEDUMP_START",
                        "DIDEDIRORO_FRAMEDUMP_END", "DIDEDIRORO_FRAME_BMP", "DIDEDIRORO_FRAME_BMP_FRAME",
                        "DIDEDIRORO_FRAME_BMP_DIR", "DIDEDIRORO_FRAME_BMP_START", "DIDEDIRORO_FRAME_BMP_END",
                        "DIDEDIRORO_FRAME_BMP_STEP"})
    unsetenv(v);
}

class FrameDump : public ::testing::Test {
 protected:
  void SetUp() override { ClearEnv(); }
  void TearDown() override {
    ClearEnv();
    g_framedump_callback = nullptr;
    // What a test turned on must not reach the runs later tests fork.
    FrameDump_ResetForTests();
  }
  void Init() {
    testing::internal::CaptureStderr();
    FrameDump_Init(dir.path().c_str());
    init_message = testing::internal::GetCapturedStderr();
  }
  std::string File(uint32_t frame, const char *suffix) const {
    char name[48];
    snprintf(name, sizeof name, "frame_%06u%s", frame, suffix);
    return dir.file(name);
  }
  skvtest::TempDir dir;
  std::string init_message;
};

TEST_F(FrameDump, WramRecordsForTheFramesInRange) {
  setenv("DIDEDIRORO_FRAMEDUMP_END", "0x3", 1);  // strtoul base 0
  setenv("DIDEDIRORO_FRAMEDUMP_START", "2", 1);
  setenv("DIDEDIRORO_FRAMEDUMP_PIXELS", "1 ", 1);  // not exactly "1": pixels stay off
  Init();
  EXPECT_EQ(init_message, "framedump: writing to '" + dir.path() + "' frames 2..3\n");
  ASSERT_EQ(g_framedump_callback, &framedump_callback);
  std::vector<uint8_t> wram(131072);
  for (size_t i = 0; i < wram.size(); i++) wram[i] = uint8_t(i * 13 + 1);
  for (uint32_t f = 1; f <= 4; f++) g_framedump_callback(f, wram.data());
  g_framedump_callback(3, nullptr);  // no WRAM: nothing
  EXPECT_EQ(skvtest::ListDir(dir.path()),
            (std::vector<std::string>{"frame_000002.json", "frame_000002_wram.bin", "frame_000003.json",
                                      "frame_000003_wram.bin"}));
  char want[128];
  snprintf(want, sizeof want, "{\n  \"frame\": 3,\n  \"wram_size\": 131072,\n  \"crc32_wram\": \"0x%08X\"\n}\n",
           unsigned(crc32(0, wram.data(), uInt(wram.size()))));
  EXPECT_EQ(ReadText(File(3, ".json")), want);
  EXPECT_EQ(ReadText(File(3, "_wram.bin")), std::string(wram.begin(), wram.end()));
  // Pixels are off: the present hooks write nothing.
  uint32_t px[4] = {};
  FrameDump_Present(2, px, 8, 2, 2);
  EXPECT_FALSE(skvtest::FileExists(File(2, ".bmp")));
}

// A folder the dumps cannot go to is refused with the system's reason and
// no hook is installed (a run would otherwise write nothing and pass for a
// dump); a missing folder whose parent exists is made.
TEST_F(FrameDump, AFolderThatCannotTakeTheDumpsIsRefused) {
  ASSERT_TRUE(skvtest::WriteFileBytes(dir.file("plain"), "x", 1));
  ASSERT_EQ(mkdir(dir.file("locked").c_str(), 0555), 0);
  struct Case {
    std::string path;
    const char *reason;  // null: accepted
  } cases[] = {
      {dir.file("plain/frames"), "Not a directory"},
      {dir.file("none/frames"), "No such file or directory"},
      {dir.file("plain"), "Not a directory"},
      {dir.file("locked"), "Permission denied"},
      {dir.file("made"), nullptr},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.path);
    if (c.path == dir.file("locked") && geteuid() == 0) continue;  // root writes anywhere
    g_framedump_callback = nullptr;
    testing::internal::CaptureStderr();
    const bool ok = FrameDump_Init(c.path.c_str());
    const std::string err = testing::internal::GetCapturedStderr();
    if (c.reason) {
      EXPECT_FALSE(ok);
      EXPECT_EQ(err, "framedump: cannot write to '" + c.path + "': " + c.reason + "\n");
      EXPECT_EQ(g_framedump_callback, nullptr);
    } else {
      EXPECT_TRUE(ok);
      EXPECT_EQ(err, "framedump: writing to '" + c.path + "' frames 0..4294967295\n");
      EXPECT_EQ(g_framedump_callback, &framedump_callback);
      EXPECT_TRUE(std::filesystem::is_directory(c.path));
    }
  }
}

// A bound past the last frame number is refused with the reason before
// anything is made: cut to 32 bits it would dump other frames.
TEST_F(FrameDump, BoundsPastTheLastFrameAreRefused) {
  struct Case {
    const char *name, *value;
    bool ok;
  } cases[] = {
      {"DIDEDIRORO_FRAMEDUMP_END", "4294967296", false},
      {"DIDEDIRORO_FRAMEDUMP_END", "0x100000000", false},
      {"DIDEDIRORO_FRAMEDUMP_START", "99999999999999999999999", false},
      {"DIDEDIRORO_FRAMEDUMP_START", "-1", false},
      {"DIDEDIRORO_FRAMEDUMP_END", "4294967295", true},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(std::string(c.name) + "=" + c.value);
    ClearEnv();
    setenv(c.name, c.value, 1);
    g_framedump_callback = nullptr;
    const std::string folder = dir.file("frames");
    testing::internal::CaptureStderr();
    const bool ok = FrameDump_Init(folder.c_str());
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(ok, c.ok);
    if (c.ok) {
      EXPECT_EQ(err, "framedump: writing to '" + folder + "' frames 0..4294967295\n");
      continue;
    }
    EXPECT_EQ(err, std::string("framedump: ") + c.name + "=" + c.value + " is past the last frame, 4294967295\n");
    EXPECT_EQ(g_framedump_callback, nullptr);
    EXPECT_FALSE(skvtest::FileExists(folder));
  }
}

TEST_F(FrameDump, PictureAndVideoMemoryWhenAskedFor) {
  setenv("DIDEDIRORO_FRAMEDUMP_PIXELS", "1", 1);
  Init();
  // Two rows of three pixels in a surface four pixels wide.
  const uint32_t surface[8] = {0x11, 0x12, 0x13, 0xDEAD, 0x21, 0x22, 0x23, 0xBEEF};
  FrameDump_Present(5, surface, 16, 3, 2);
  std::string bmp = ReadText(File(5, ".bmp"));
  ASSERT_EQ(bmp.size(), 54u + 24);
  EXPECT_EQ(bmp.substr(0, 2), "BM");
  EXPECT_EQ(Le32(bmp, 2), 78u);
  EXPECT_EQ(Le32(bmp, 10), 54u);
  EXPECT_EQ(Le32(bmp, 14), 40u);
  EXPECT_EQ(Le32(bmp, 18), 3u);
  EXPECT_EQ(int32_t(Le32(bmp, 22)), -2);  // top row first
  EXPECT_EQ(bmp[28], 32);
  EXPECT_EQ(Le32(bmp, 34), 24u);
  EXPECT_EQ(Le32(bmp, 54 + 12), 0x21u);  // second row starts one pitch on
  // Arguments that do not describe a picture write nothing.
  FrameDump_Present(6, surface, 8, 3, 2);        // pitch below the width
  FrameDump_Present(7, nullptr, 16, 3, 2);
  FrameDump_Present(8, surface, 16, 0, 2);
  FrameDump_Present(9, surface, 16, 3, 16385);
  for (uint32_t f = 6; f <= 9; f++) EXPECT_FALSE(skvtest::FileExists(File(f, ".bmp"))) << f;

  auto ppu = std::make_unique<Ppu>();
  memset(ppu.get(), 0, sizeof(Ppu));
  ppu->vram[1] = 0xBEEF;
  ppu->cgram[255] = 0x7FFF;
  ppu->regs.bgmode = 7;
  ppu->regs.bgsc[3] = 0x7C;
  ppu->regs.w12sel = 0x01;
  ppu->regs.wobjsel = 0x02;
  ppu->regs.window[2] = 200;
  FrameDump_Ppu(5, ppu.get());
  EXPECT_FALSE(skvtest::FileExists(File(5, "_vram.bin")));  // the video switch is read at each call
  setenv("DIDEDIRORO_FRAMEDUMP_VIDEO", "1", 1);
  FrameDump_Ppu(5, ppu.get());
  std::string vram = ReadText(File(5, "_vram.bin"));
  ASSERT_EQ(vram.size(), 65536u);
  EXPECT_EQ(uint8_t(vram[2]), 0xEF);
  EXPECT_EQ(uint8_t(vram[3]), 0xBE);
  EXPECT_EQ(ReadText(File(5, "_cgram.bin")).size(), 512u);
  skvtest::JsonDoc doc;
  ASSERT_TRUE(doc.ParseFile(File(5, "_ppu.json"))) << doc.error();
  EXPECT_EQ(doc.root()["frame"].asInt(), 5);
  EXPECT_EQ(doc.root()["bgmode"].asInt(), 7);
  EXPECT_EQ(doc.root()["bg_maps"][3].asInt(), 0x7C);
  EXPECT_EQ(doc.root()["windowsel"].asInt(), 0x020001);
  EXPECT_EQ(doc.root()["window_positions"][2].asInt(), 200);
}

// ---------------------------------------------------------------------------
// Present copy
// ---------------------------------------------------------------------------

class PresentCopy : public ::testing::Test {
 protected:
  void SetUp() override {
    ClearEnv();
    RtlWidescreenPresentResetForTests();
    saved_counter = snes_frame_counter;
  }
  void TearDown() override {
    ClearEnv();
    RtlWidescreenPresentResetForTests();
    snes_frame_counter = saved_counter;
  }
  void Present(uint32_t frame) {
    snes_frame_counter = frame;
    RtlWidescreenPresent(dst, 12, src, 2, 2);
  }
  skvtest::TempDir dir;
  uint32_t saved_counter = 0;
  const uint32_t src[4] = {1, 2, 3, 4};
  uint32_t dst[6] = {9, 9, 9, 9, 9, 9};
};

TEST_F(PresentCopy, CopiesRowsIntoThePitch) {
  Present(1);
  const uint32_t want[6] = {1, 2, 9, 3, 4, 9};
  EXPECT_EQ(memcmp(dst, want, sizeof want), 0);
}

TEST_F(PresentCopy, PeriodicAndOneShotBmp) {
  std::string path = dir.file("f.bmp");
  setenv("DIDEDIRORO_FRAME_BMP", path.c_str(), 1);
  for (int i = 1; i < 60; i++) Present(uint32_t(i));
  EXPECT_FALSE(skvtest::FileExists(path));
  Present(60);
  std::string bmp = ReadText(path);
  ASSERT_EQ(bmp.size(), 54u + 16);
  EXPECT_EQ(Le32(bmp, 54 + 8), 3u);

  // Frame 0: written at the first present, once, even when it failed.
  RtlWidescreenPresentResetForTests();
  std::string blocked = dir.file("blocked.bmp");
  ASSERT_TRUE(std::filesystem::create_directory(blocked));
  setenv("DIDEDIRORO_FRAME_BMP", blocked.c_str(), 1);
  setenv("DIDEDIRORO_FRAME_BMP_FRAME", "0", 1);
  Present(0);
  std::filesystem::remove(blocked);
  Present(1);
  EXPECT_FALSE(skvtest::FileExists(blocked));
}

TEST_F(PresentCopy, DirectorySeriesCatchesUpSkippedFrames) {
  setenv("DIDEDIRORO_FRAME_BMP_DIR", dir.path().c_str(), 1);
  setenv("DIDEDIRORO_FRAME_BMP_START", "100", 1);
  setenv("DIDEDIRORO_FRAME_BMP_END", "230", 1);
  setenv("DIDEDIRORO_FRAME_BMP_STEP", "0", 1);  // below 1: every 60
  Present(99);
  EXPECT_TRUE(skvtest::ListDir(dir.path()).empty());
  Present(250);  // one jump past three scheduled numbers
  EXPECT_EQ(skvtest::ListDir(dir.path()),
            (std::vector<std::string>{"frame_000100.bmp", "frame_000160.bmp", "frame_000220.bmp"}));
  Present(400);  // past the end
  EXPECT_EQ(skvtest::ListDir(dir.path()).size(), 3u);
}

// A picture that cannot be written leaves no cut file under its name, is
// told once and fails the run (the run was asked for the series); the
// series ends there, also once the writes would go through again.
TEST_F(PresentCopy, APictureThatCannotBeWrittenEndsTheSeriesAndFailsTheRun) {
  RunOutputResetForTests();
  setenv("DIDEDIRORO_FRAME_BMP_DIR", dir.path().c_str(), 1);
  setenv("DIDEDIRORO_FRAME_BMP_STEP", "1", 1);
  testing::internal::CaptureStderr();
  skvtest::InstallFsFault(skvtest::FsFault::kShortWrite, "/frame_");
  Present(0);
  Present(1);
  platform_fs_restore_defaults();
  Present(2);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "frame_bmp: cannot write '" + dir.file("frame_000000.bmp") + "': File too large\n");
  EXPECT_TRUE(skvtest::ListDir(dir.path()).empty());
  ASSERT_NE(RunOutputFailure(), nullptr);
  EXPECT_EQ(std::string(RunOutputFailure()),
            "frame_bmp cannot write '" + dir.file("frame_000000.bmp") + "': File too large");
  RunOutputResetForTests();
}

// A series whose names do not fit their 512-byte path is refused rather
// than cut short into files of another name: told once of its folder, and
// the run fails; the picture is still shown.
TEST_F(PresentCopy, DirectorySeriesRefusesNamesThatDoNotFit) {
  RunOutputResetForTests();
  std::string deep = dir.path();
  while (500 - deep.size() > 150) deep += "/" + std::string(99, 'd');
  deep += "/" + std::string(500 - deep.size() - 1, 'e');
  ASSERT_TRUE(std::filesystem::create_directories(deep));
  ASSERT_EQ(deep.size(), 500u);
  setenv("DIDEDIRORO_FRAME_BMP_DIR", deep.c_str(), 1);
  setenv("DIDEDIRORO_FRAME_BMP_STEP", "1", 1);
  testing::internal::CaptureStderr();
  Present(0);
  Present(1);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "frame_bmp: cannot write '" + deep + "': " + strerror(ENAMETOOLONG) + "\n");
  EXPECT_TRUE(skvtest::ListDir(deep).empty());
  ASSERT_NE(RunOutputFailure(), nullptr);
  EXPECT_EQ(std::string(RunOutputFailure()), "frame_bmp cannot write '" + deep + "': " + strerror(ENAMETOOLONG));
  RunOutputResetForTests();
  const uint32_t want[6] = {1, 2, 9, 3, 4, 9};
  EXPECT_EQ(memcmp(dst, want, sizeof want), 0) << "the picture is still copied";
}

}  // namespace
