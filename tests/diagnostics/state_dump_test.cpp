// The state dump on a small machine: the file family and its contents, the
// cases without a picture, battery RAM or machine, and the result, which
// must fail with its reason whenever any file of the set failed.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "diagnostics/audio_trace.h"
#include "diagnostics/state_dump.h"
#include "platform/fs.h"
#include "ppu/ppu.h"
#include "machine/cart.h"
#include "machine/dma.h"
#include "machine/frame_driver.h"
#include "machine/rtl.h"
#include "support/machine_helpers.h"
#include "machine/snes.h"
#include "support/fs_fault.h"
#include "support/json.h"
#include "support/test_support.h"

namespace {

using skvtest::Le32;
using skvtest::ReadText;

const std::vector<std::string> kAllFiles = {"s.apu.tsv",   "s.cgram.bin", "s.dma.tsv",  "s.fb.bgrx", "s.fb.bmp",
                                            "s.info.json", "s.oam.bin",   "s.ppuw.tsv", "s.regs.json", "s.sram.bin",
                                            "s.vram.bin",  "s.wram.bin"};

class StateDump : public ::testing::Test {
 protected:
  // A LoROM cartridge with 2 KiB of battery RAM, its memories filled with
  // recognisable bytes, and a 300 x 3 surface whose 256-pixel view starts
  // at column 22.
  void SetUp() override { MakeMachine(1); }
  void TearDown() override { FreeMachine(); }
  void MakeMachine(uint8_t ram_code) {
    FreeMachine();
    std::vector<uint8_t> rom(0x10000, 0);
    mtest::HeaderSpec h;
    h.ramCode = ram_code;
    h.chipset = ram_code ? 0x02 : 0x00;  // ROM, RAM and battery
    mtest::PutHeader(rom, h);
    ASSERT_NE(SnesInit(rom.data(), rom.size()), nullptr);
    for (size_t i = 0; i < kWramSize; i++) g_ram[i] = uint8_t(i * 7);
    for (int i = 0; i < 32768; i++) g_ppu->vram[i] = uint16_t(0xA000 + i);
    for (int i = 0; i < 256; i++) g_ppu->cgram[i] = uint16_t(i * 3);
    for (int i = 0; i < 256; i++) g_ppu->oam[i] = uint16_t(0x5500 + i);
    for (int i = 0; i < 32; i++) g_ppu->oamHighTable[i] = uint8_t(0xE0 + i);
    g_ppu->regs.bgmode = 1;
    g_ppu->regs.bg12nba = 0x21;
    g_ppu->regs.bg34nba = 0x43;
    g_ppu->regs.m7matrix[1] = -5;
    g_ppu->regs.tm = 0x13;
    g_snes->dma->channels[7].bAdr = 0x18;
    if (g_snes->cart->sram)
      for (int32_t i = 0; i < g_snes->cart->sramSize; i++) g_snes->cart->sram[i] = uint8_t(i ^ 0x5A);
    surface.assign(300 * 3, 0);
    for (int y = 0; y < 3; y++)
      for (int x = 0; x < 300; x++) surface[size_t(y) * 300 + x] = uint32_t(y << 16 | x << 4 | 0xFF000000u);
  }
  void FreeMachine() {
    if (g_snes) snes_free(g_snes);
    g_snes = nullptr;
    g_ppu = nullptr;
  }
  int Dump(const char *stem = "s", bool picture = true) {
    return snes_state_dump(dir.path().c_str(), stem, picture ? surface.data() : nullptr, 300 * 4, 22, 3, 77);
  }

  skvtest::TempDir dir;
  std::vector<uint32_t> surface;
};

TEST_F(StateDump, WritesTheWholeFamilyWithItsContents) {
  audio_trace_on_cpu_port_write(2, 0x5A);
  ASSERT_EQ(Dump(), 0);
  EXPECT_EQ(skvtest::ListDir(dir.path()), kAllFiles);
  // The 256-pixel view of each row, as stored and as a bottom-up 24-bit BMP.
  std::string bgrx = ReadText(dir.file("s.fb.bgrx")), bmp = ReadText(dir.file("s.fb.bmp"));
  ASSERT_EQ(bgrx.size(), 3u * 1024);
  EXPECT_EQ(memcmp(bgrx.data() + 1024, &surface[300 + 22], 1024), 0);
  ASSERT_EQ(bmp.size(), 54u + 3 * 768);
  EXPECT_EQ(bmp.substr(0, 2), "BM");
  EXPECT_EQ(Le32(bmp, 2), 54u + 3 * 768);
  EXPECT_EQ(Le32(bmp, 10), 54u);
  EXPECT_EQ(Le32(bmp, 18), 256u);
  EXPECT_EQ(Le32(bmp, 22), 3u);  // positive: bottom row first
  EXPECT_EQ(bmp[28], 24);
  EXPECT_EQ(Le32(bmp, 34), 3u * 768);
  for (int file_row = 0; file_row < 3; file_row++) {
    const uint8_t *px = reinterpret_cast<const uint8_t *>(bmp.data()) + 54 + file_row * 768 + 5 * 3;
    uint32_t want = surface[size_t(2 - file_row) * 300 + 22 + 5];
    EXPECT_EQ(uint32_t(px[0] | px[1] << 8 | px[2] << 16), want & 0xFFFFFF) << file_row;
  }
  // Memories, 16-bit words low byte first.
  std::string wram = ReadText(dir.file("s.wram.bin")), vram = ReadText(dir.file("s.vram.bin"));
  ASSERT_EQ(wram.size(), 131072u);
  EXPECT_EQ(memcmp(wram.data(), g_ram, 131072), 0);
  ASSERT_EQ(vram.size(), 65536u);
  EXPECT_EQ(uint8_t(vram[2]), 0x01);
  EXPECT_EQ(uint8_t(vram[3]), 0xA0);
  EXPECT_EQ(ReadText(dir.file("s.cgram.bin")).size(), 512u);
  std::string oam = ReadText(dir.file("s.oam.bin"));
  ASSERT_EQ(oam.size(), 544u);
  EXPECT_EQ(uint8_t(oam[510]), 0xFF);
  EXPECT_EQ(uint8_t(oam[511]), 0x55);
  EXPECT_EQ(uint8_t(oam[543]), 0xFF);
  std::string sram = ReadText(dir.file("s.sram.bin"));
  ASSERT_EQ(sram.size(), size_t(g_snes->cart->sramSize));
  EXPECT_EQ(uint8_t(sram[3]), 3 ^ 0x5A);

  skvtest::JsonDoc regs, info;
  ASSERT_TRUE(regs.ParseFile(dir.file("s.regs.json"))) << regs.error();
  EXPECT_EQ(regs.root()["frame"].asInt(), 77);
  EXPECT_EQ(regs.root()["bgmode"].asInt(), 1);
  EXPECT_EQ(regs.root()["bg_tile_adr"].asInt(), 0x4321);
  EXPECT_EQ(regs.root()["m7matrix"][1].asInt(), -5);
  EXPECT_EQ(regs.root()["tm"].asInt(), 0x13);
  ASSERT_EQ(regs.root()["dma"].size(), 8u);
  EXPECT_EQ(regs.root()["dma"][7]["ch"].asInt(), 7);
  EXPECT_EQ(regs.root()["dma"][7]["bAdr"].asInt(), 0x18);
  ASSERT_TRUE(info.ParseFile(dir.file("s.info.json"))) << info.error();
  EXPECT_EQ(info.root()["frame"].asInt(), 77);
  EXPECT_EQ(info.root()["fb_width"].asInt(), 256);
  EXPECT_EQ(info.root()["fb_height"].asInt(), 3);
  EXPECT_EQ(info.root()["pixel_format"].text(), "BGRX8888");
  EXPECT_EQ(info.root()["sram_size"].asInt(), g_snes->cart->sramSize);
  EXPECT_EQ(info.root()["vpos"].asInt(), g_snes->vPos);
  // The trace tables: headers (no recorder has entries in this machine).
  EXPECT_EQ(ReadText(dir.file("s.dma.tsv")), "# frame\tline\tphase\tchannel\tdir\tsource\tbreg\tdest\tsize\n");
  // The audio trace's port events, oldest first: the newest is the write
  // made just before the dump.
  std::string apu = ReadText(dir.file("s.apu.tsv"));
  EXPECT_EQ(apu.rfind("# frame\tscanline\thclock\tevent\tport\tvalue\tsample\n", 0), 0u);
  size_t last = apu.rfind('\n', apu.size() - 2);
  ASSERT_NE(last, std::string::npos);
  EXPECT_NE(apu.find("\tcpu_wr\t2\t5A\t", last), std::string::npos) << apu.substr(last);
  EXPECT_EQ(ReadText(dir.file("s.ppuw.tsv")).rfind("# frame\tline\taddr\tvalue\tsource", 0), 0u);
}

TEST_F(StateDump, WithoutPictureBatteryRamOrMachine) {
  MakeMachine(0);
  ASSERT_EQ(Dump("s", false), 0);
  std::vector<std::string> want = kAllFiles;
  std::erase_if(want, [](const std::string &n) { return n == "s.fb.bgrx" || n == "s.fb.bmp" || n == "s.sram.bin"; });
  EXPECT_EQ(skvtest::ListDir(dir.path()), want);
  skvtest::JsonDoc info;
  ASSERT_TRUE(info.ParseFile(dir.file("s.info.json")));
  EXPECT_EQ(info.root()["fb_height"].asInt(), 0);
  EXPECT_EQ(info.root()["sram_size"].asInt(), 0);

  // No machine at all: no picture-unit memories, empty registers file.
  FreeMachine();
  skvtest::TempDir bare;
  ASSERT_EQ(snes_state_dump(bare.path().c_str(), "n", nullptr, 0, 0, 0, 1), 0);
  EXPECT_EQ(skvtest::ListDir(bare.path()),
            (std::vector<std::string>{"n.apu.tsv", "n.dma.tsv", "n.info.json", "n.ppuw.tsv", "n.regs.json",
                                      "n.wram.bin"}));
  EXPECT_EQ(ReadText(bare.file("n.regs.json")), "");
}

TEST_F(StateDump, EmptyDirectoryMeansTheWorkingDirectory) {
  char here[4096];
  ASSERT_NE(getcwd(here, sizeof here), nullptr);
  ASSERT_EQ(chdir(dir.path().c_str()), 0);
  int r = snes_state_dump("", "cwd", nullptr, 0, 0, 0, 1);
  ASSERT_EQ(chdir(here), 0);
  EXPECT_EQ(r, 0);
  EXPECT_TRUE(skvtest::FileExists(dir.file("cwd.wram.bin")));
  EXPECT_TRUE(skvtest::FileExists(dir.file("cwd.info.json")));
}

// Any file of the set that cannot be written makes the dump fail with that
// file's reason, and that file is whole or absent: a folder or a planted
// link at its name stays as it was (nothing is written through the link),
// and a file cut short by a full disk never takes its name.  The other
// files are still written.
TEST_F(StateDump, AFileThatCannotBeWrittenIsAbsentAndItsReasonTold) {
  const char *suffixes[] = {".fb.bgrx", ".fb.bmp",    ".wram.bin", ".vram.bin", ".cgram.bin", ".oam.bin",
                            ".sram.bin", ".regs.json", ".ppuw.tsv", ".dma.tsv",  ".apu.tsv",   ".info.json"};
  enum Block { kFolder, kLink, kFullDisk };
  for (const char *suffix : suffixes) {
    for (Block block : {kFolder, kLink, kFullDisk}) {
      SCOPED_TRACE(std::string(suffix) + (block == kFolder ? " folder" : block == kLink ? " link" : " full disk"));
      skvtest::TempDir d, outside;
      const std::string name = std::string("s") + suffix, blocker = d.file(name), kept = outside.file("kept");
      ASSERT_TRUE(skvtest::WriteFileBytes(kept, "mine", 4));
      std::string reason;
      if (block == kFolder) {
        ASSERT_EQ(mkdir(blocker.c_str(), 0777), 0);
        reason = "a folder is there, not a file";
      } else if (block == kLink) {
        ASSERT_EQ(symlink(kept.c_str(), blocker.c_str()), 0);
        reason = "a symbolic link is there, and it is not followed";
      } else {
        skvtest::InstallFsFault(skvtest::FsFault::kShortWrite, name.c_str());
        reason = skvtest::FsFaultReason(skvtest::FsFault::kShortWrite);
      }
      testing::internal::CaptureStderr();
      SnesStateDumpReport report;
      int r = snes_state_dump_report(d.path().c_str(), "s", surface.data(), 300 * 4, 22, 3, 77, &report);
      platform_fs_restore_defaults();
      std::string err = testing::internal::GetCapturedStderr();
      EXPECT_EQ(r, -1);
      EXPECT_EQ(report.missing, 1);
      EXPECT_STREQ(report.missing_names, suffix);
      EXPECT_EQ(report.written, int(kAllFiles.size()) - 1);
      const std::string told = "cannot write '" + blocker + "': " + reason;
      EXPECT_EQ(report.failure, told);
      EXPECT_NE(err.find("state_dump: " + told + "\n"), std::string::npos) << err;
      std::vector<std::string> want = kAllFiles;
      if (block == kFullDisk) std::erase(want, name);
      EXPECT_EQ(skvtest::ListDir(d.path()), want) << "no temporary file is left either";
      EXPECT_EQ(ReadText(kept), "mine");
      EXPECT_EQ(skvtest::ListDir(outside.path()), std::vector<std::string>{"kept"});
      if (std::string(suffix) != ".wram.bin") {
        EXPECT_EQ(ReadText(d.file("s.wram.bin")).size(), 131072u);
      }
    }
  }
}

// A dump folder that is not there yet is made with its parents and takes
// the set; one that cannot be made (its parent is a file) writes nothing
// and says why.
TEST_F(StateDump, AMissingFolderIsMadeAndOneThatCannotBeMadeIsTold) {
  SnesStateDumpReport report;
  ASSERT_EQ(snes_state_dump_report(dir.file("dumps/d2").c_str(), "s", surface.data(), 300 * 4, 22, 3, 77, &report),
            0);
  EXPECT_EQ(report.written, int(kAllFiles.size()));
  EXPECT_EQ(report.missing, 0);
  EXPECT_STREQ(report.missing_names, "");
  EXPECT_STREQ(report.failure, "");
  EXPECT_EQ(skvtest::ListDir(dir.file("dumps/d2")), kAllFiles);

  ASSERT_TRUE(skvtest::WriteFileBytes(dir.file("plain"), "x", 1));
  testing::internal::CaptureStderr();
  int r = snes_state_dump_report(dir.file("plain/dumps").c_str(), "s", surface.data(), 300 * 4, 22, 3, 77, &report);
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(r, -1);
  EXPECT_EQ(report.written, 0);
  EXPECT_EQ(report.missing, int(kAllFiles.size()));
  EXPECT_STREQ(report.missing_names,
               ".fb.bgrx .fb.bmp .wram.bin .vram.bin .cgram.bin .oam.bin .sram.bin .regs.json .ppuw.tsv .dma.tsv "
               ".apu.tsv .info.json");
  const std::string told = "cannot make the folder '" + dir.file("plain/dumps") + "': " + strerror(ENOTDIR);
  EXPECT_EQ(report.failure, told);
  EXPECT_NE(err.find("state_dump: " + told + "\n"), std::string::npos) << err;
}

TEST_F(StateDump, StemMayNotLeaveTheDirectory) {
  skvtest::TempDir inner;
  std::string escape = "../" + inner.path().substr(inner.path().rfind('/') + 1) + "/x";
  for (const char *stem : {"", ".", "..", "a/b", "a\\b", escape.c_str()}) {
    SCOPED_TRACE(stem);
    EXPECT_FALSE(snes_state_dump_stem_ok(stem));
    testing::internal::CaptureStderr();
    EXPECT_EQ(snes_state_dump(dir.path().c_str(), stem, nullptr, 0, 0, 0, 1), -1);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), std::string("state_dump: refusing stem '") + stem + "'\n");
  }
  EXPECT_EQ(snes_state_dump(dir.path().c_str(), nullptr, nullptr, 0, 0, 0, 1), -1);
  EXPECT_TRUE(skvtest::ListDir(dir.path()).empty());
  EXPECT_TRUE(skvtest::ListDir(inner.path()).empty());
}

TEST_F(StateDump, PictureViewOutsideTheSurfaceIsRefused) {
  // The view would read past each row: no picture files, a partial dump.
  testing::internal::CaptureStderr();
  int r = snes_state_dump(dir.path().c_str(), "s", surface.data(), 300 * 4, 60, 3, 1);
  testing::internal::GetCapturedStderr();
  EXPECT_EQ(r, -1);
  EXPECT_FALSE(skvtest::FileExists(dir.file("s.fb.bgrx")));
  EXPECT_TRUE(skvtest::FileExists(dir.file("s.wram.bin")));
}

// The SuperFX job log of a real job: our SuperFX ROM on the whole machine
// starts a GSU job that draws a pattern and then one that marks the result;
// the dump's ".gsu.tsv" has a line per job, the drawing job and then the
// marking one, both finished.
class StateDumpSuperFx : public mtest::BeamRomTest {
 protected:
  void SetUp() override { UseBeamGame("superfx", "superfx_draw"); }
  uint16_t Word(int at) const {
    return static_cast<uint16_t>(g_ram[skvtest::kRomResultBase + 0x10 + at] |
                                 g_ram[skvtest::kRomResultBase + 0x11 + at] << 8);
  }
};

TEST_F(StateDumpSuperFx, JobLogHasOneLinePerFinishedJob) {
  BootFresh();
  skvtest::RomResult r{};
  for (int frames = 0; frames < 40; frames++) {
    RtlRunFrame(0);
    r = skvtest::ReadRomResult(g_ram);
    if (r.signature && r.status != skvtest::kRomRunning) break;
  }
  ASSERT_TRUE(r.signature);
  ASSERT_EQ(r.status, skvtest::kRomPass) << "check " << r.failedCheck;
  RtlRunFrame(0);

  skvtest::TempDir dir;
  ASSERT_EQ(snes_state_dump(dir.path().c_str(), "gsu", nullptr, 0, 0, 0, 1), 0);
  std::istringstream tsv(skvtest::ReadText(dir.file("gsu.gsu.tsv")));
  std::string line;
  std::vector<std::string> lines;
  while (std::getline(tsv, line)) lines.push_back(line);
  ASSERT_GE(lines.size(), 3u);
  EXPECT_EQ(lines[0], "# start_master\tstop_master\tclocks\tpc24");
  auto field = [](const std::string &l, int n) {
    std::istringstream s(l);
    std::string f;
    for (int i = 0; i <= n; i++) std::getline(s, f, '\t');
    return f;
  };
  char draw[8], mark[8];
  snprintf(draw, sizeof draw, "%06X", Word(10));
  snprintf(mark, sizeof mark, "%06X", Word(12));
  const std::string &first = lines[lines.size() - 2], &second = lines.back();
  EXPECT_EQ(field(first, 3), draw);
  EXPECT_EQ(field(second, 3), mark);
  EXPECT_GT(std::stoll(field(first, 2)), 1000000) << "drawing 32,768 pixels from ROM";
  EXPECT_GT(std::stoll(field(second, 2)), 0);
  EXPECT_LT(std::stoull(field(first, 1)), std::stoull(field(second, 0)));
}

}  // namespace
