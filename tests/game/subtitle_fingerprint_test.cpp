// Screen fingerprints over a real PPU's memories, and the text survey's
// dumps.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "game/subtitles.h"
#include "machine/audio_sync.h"
#include "platform/fs.h"
#include "subtitle_fixture.h"
#include "support/fs_fault.h"

namespace {

using subtest::Bg1Band;
using subtest::Bg3Text;

uint64_t Mix(uint64_t h, uint64_t v) { return (h ^ v) * 0x100000001B3ull; }

struct Fingerprints : subtest::SubtitleFixture {};

TEST_F(Fingerprints, ValuesMixedInTheirOrder) {
  Ppu *p = ppu.get();
  subtest::UseLayers(p);
  EXPECT_EQ(SubtitleBg3Fingerprint(p), kSubtitleH0) << "no text";
  // One BG3 tile at entry 5: i, the entry's attribute bits, eight words.
  Bg3Text(p, 5, 3, 2);
  p->vram[0x800 + 5] |= 0x4000;  // horizontal flip
  uint64_t h = Mix(Mix(kSubtitleH0, 5), 0x4000 | 2 << 10);
  for (int k = 0; k < 8; k++) h = Mix(h, p->vram[0x2000 + 3 * 8 + k]);
  EXPECT_EQ(SubtitleBg3Fingerprint(p), h);
  // A BG1 entry: i, the whole entry, sixteen words.
  Bg1Band(p, 40, 41, 7);
  uint64_t b = Mix(Mix(kSubtitleH0, 40), 7);
  for (int k = 0; k < 16; k++) b = Mix(b, p->vram[0x1000 + 7 * 16 + k]);
  EXPECT_EQ(SubtitleBg1BandHash(p, 32, 96), b);
  EXPECT_EQ(SubtitleBg1BandHash(p, 41, 96), kSubtitleH0);
  // A sprite: both words.
  ppuscene::SetSprite(p, 9, 0x20, 0x90, 0x31, 3, 2);
  EXPECT_EQ(SubtitleSpriteHash(p), Mix(Mix(kSubtitleH0, p->oam[18]), p->oam[19]));
  g_ppu = p;
  EXPECT_EQ(IntroTextFingerprint(), h);
}

TEST_F(Fingerprints, WhatChangesThemAndWhatDoesNot) {
  Ppu *p = ppu.get();
  auto bg3 = [&] { return SubtitleBg3Fingerprint(p); };
  subtest::UseLayers(p);
  p->vram[0x2000] = 1;  // tile 0 with a pixel: every empty map entry shows it
  EXPECT_NE(bg3(), kSubtitleH0) << "the blank test looks at pixels, not at the tile number";
  p->vram[0x2000] = 0;
  Bg3Text(p, 10, 1, 0);
  uint64_t base = bg3();
  struct Case {
    const char *what;
    void (*change)(Ppu *);
    bool changes;
  } cases[] = {
      {"moved one entry right", [](Ppu *q) { q->vram[0x800 + 11] = q->vram[0x800 + 10], q->vram[0x800 + 10] = 0; },
       true},
      {"palette bits", [](Ppu *q) { q->vram[0x800 + 10] |= 1 << 10; }, true},
      {"another tile number, same pixels",
       [](Ppu *q) {
         for (int k = 0; k < 8; k++) q->vram[0x2000 + 16 + k] = q->vram[0x2000 + 8 + k];
         q->vram[0x800 + 10] = 2;
       },
       false},
      {"a blank tile elsewhere", [](Ppu *q) { q->vram[0x800 + 20] = 0x55; }, false},
  };
  for (const Case &c : cases) {
    std::vector<uint16_t> saved(p->vram, p->vram + 0x8000);
    c.change(p);
    EXPECT_EQ(bg3() != base, c.changes) << c.what;
    std::copy(saved.begin(), saved.end(), p->vram);
  }
  // BG1 mixes the whole entry: the same pixels under another number count.
  Bg1Band(p, 32, 33, 4);
  uint64_t band = SubtitleBg1BandHash(p, 32, 96);
  for (int k = 0; k < 16; k++) p->vram[0x1000 + 5 * 16 + k] = p->vram[0x1000 + 4 * 16 + k];
  p->vram[32] = 5;
  EXPECT_NE(SubtitleBg1BandHash(p, 32, 96), band);
  // Sprites count from row 0x90 to 0xDF only.
  uint64_t none = SubtitleSpriteHash(p);
  for (int y : {0x8F, 0xE0, 0x90, 0xDF}) {
    ppuscene::HideSprites(p);
    ppuscene::SetSprite(p, 0, 0x40, y, 1, 0, 0);
    EXPECT_EQ(SubtitleSpriteHash(p) != none, y == 0x90 || y == 0xDF) << y;
  }
  // Addresses wrap at the end of VRAM instead of reading past it.
  p->regs.bgsc[0] = 0x7C;
  p->regs.bg12nba = 0x07;
  p->vram[0x7C00 + 300] = 0x3FF;
  EXPECT_NE(SubtitleBg1BandHash(p, 0, 1024), kSubtitleH0);
  p->regs.bgsc[2] = 0xFF;
  p->regs.bg34nba = 0x07;
  SubtitleBg3Fingerprint(p);
}

struct Survey : subtest::SubtitleFixture {
  std::string folder;
  void SetUp() override {
    SubtitleFixture::SetUp();
    folder = dir.file("survey");
    mkdir(folder.c_str(), 0755);
    setenv("SKARVELO_TEXT_SURVEY", folder.c_str(), 1);
    IntroTextInit();
    subtest::UseLayers(ppu.get());
  }
  void Hold(int frames) {
    for (int i = 0; i < frames; i++) {
      IntroTextAfterFrame();
      snes_frame_counter++;
    }
  }
  std::vector<std::string> Files() { return skvtest::ListDir(folder); }
};

TEST_F(Survey, NinthStableFrameDumpsOnceInARow) {
  Hold(3);  // blank screen: H0, never dumped
  EXPECT_TRUE(Files().empty());
  Bg3Text(ppu.get(), 1, 1, 0);
  Hold(8);
  EXPECT_TRUE(Files().empty()) << "eight frames are not enough";
  Hold(1);
  ASSERT_EQ(Files().size(), 1u);
  Hold(30);
  EXPECT_EQ(Files().size(), 1u);
  // Away and back without another dump in between: no second file.
  Bg3Text(ppu.get(), 2, 1, 0);
  Hold(3);
  ppu->vram[0x800 + 2] = 0;
  Hold(20);
  EXPECT_EQ(Files().size(), 1u);
  // After another screen was dumped, the first one is dumped again.
  Bg3Text(ppu.get(), 2, 1, 0);
  Hold(9);
  ppu->vram[0x800 + 2] = 0;
  Hold(9);
  EXPECT_EQ(Files().size(), 3u);
}

// With run-ahead each shown frame is followed by frames ahead that are
// taken back: they neither count towards the nine nor name the dump.
TEST_F(Survey, RunAheadFramesAreNotCounted) {
  Bg3Text(ppu.get(), 1, 1, 0);
  const uint64_t fp = SubtitleBg3Fingerprint(ppu.get());
  snes_frame_counter = 100;
  auto shown_frames = [&](int frames) {
    for (int i = 0; i < frames; i++) {
      IntroTextAfterFrame();
      const uint32_t shown = snes_frame_counter;
      RtlSetSpeculativeFrame(true);
      for (int ahead = 1; ahead <= 2; ahead++) {
        snes_frame_counter = shown + ahead;
        IntroTextAfterFrame();
      }
      RtlSetSpeculativeFrame(false);
      snes_frame_counter = shown + 1;
    }
  };
  shown_frames(8);
  EXPECT_TRUE(Files().empty());
  shown_frames(1);
  char name[64];
  snprintf(name, sizeof name, "f%06d_%016llx.bin", 108, static_cast<unsigned long long>(fp));
  EXPECT_EQ(Files(), std::vector<std::string>{name});
}

TEST_F(Survey, DumpLayoutAndName) {
  Ppu *p = ppu.get();
  Bg3Text(p, 1, 1, 0);
  p->regs.bgsc[2] = 0x09;  // same map base, other size bits
  p->vram[0x4321] = 0xBEEF;
  p->cgram[0x11] = 0x7ABC;
  uint64_t fp = SubtitleBg3Fingerprint(p);
  snes_frame_counter = 41;
  Hold(9);
  char name[64];
  snprintf(name, sizeof name, "f%06d_%016llx.bin", 49, static_cast<unsigned long long>(fp));
  ASSERT_EQ(Files(), std::vector<std::string>{name});
  std::vector<uint8_t> d;
  ASSERT_TRUE(skvtest::ReadFileBytes(folder + "/" + name, d));
  ASSERT_EQ(d.size(), 66050u);
  EXPECT_EQ(d[0], 0x09);
  EXPECT_EQ(d[1], 0x02);
  EXPECT_EQ(d[2 + 2 * 0x4321], 0xEF);
  EXPECT_EQ(d[3 + 2 * 0x4321], 0xBE);
  EXPECT_EQ(d[65538 + 2 * 0x11], 0xBC);
  EXPECT_EQ(d[65539 + 2 * 0x11], 0x7A);
}

// A record whose write fails is told with its reason and leaves nothing
// under its name, nor a temporary file: a cut record would be read offline
// as a screen that never was.
TEST_F(Survey, ARecordThatCannotBeWrittenIsToldAndLeavesNoFile) {
  Bg3Text(ppu.get(), 1, 1, 0);
  skvtest::InstallFsFault(skvtest::FsFault::kShortWrite, "/survey/f");
  testing::internal::CaptureStderr();
  Hold(9);
  const std::string err = testing::internal::GetCapturedStderr();
  platform_fs_restore_defaults();
  EXPECT_TRUE(Files().empty());
  const size_t at = err.find("[introtext] cannot write '" + folder + "/f");
  ASSERT_NE(at, std::string::npos) << err;
  EXPECT_NE(err.find(".bin': File too large\n", at), std::string::npos) << err;
}

TEST_F(Survey, UnwritableFoldersAndTooLongPathsWriteNothing) {
  struct Case {
    std::string folder;
  } cases[] = {{dir.file("missing/folder")}, {dir.file(std::string(240, 'x') + "/" + std::string(240, 'y'))}};
  mkdir(dir.file(std::string(240, 'x')).c_str(), 0755);
  ASSERT_EQ(mkdir(cases[1].folder.c_str(), 0755), 0);
  for (const Case &c : cases) {
    SubtitlesResetForTests();
    setenv("SKARVELO_TEXT_SURVEY", c.folder.c_str(), 1);
    IntroTextInit();
    Bg3Text(ppu.get(), 1, 1, 0);
    Hold(40);
    EXPECT_TRUE(skvtest::ListDir(c.folder).empty()) << c.folder.size();
  }
  // A cut path would have named another file beside the survey folder.
  EXPECT_EQ(skvtest::ListDir(dir.file(std::string(240, 'x'))), std::vector<std::string>{std::string(240, 'y')});
  // No survey folder, or no PPU: nothing happens.
  SubtitlesResetForTests();
  unsetenv("SKARVELO_TEXT_SURVEY");
  IntroTextInit();
  Hold(20);
  g_ppu = nullptr;
  setenv("SKARVELO_TEXT_SURVEY", folder.c_str(), 1);
  IntroTextInit();
  Hold(20);
  EXPECT_TRUE(Files().empty());
}

TEST_F(Survey, TraceNamesEachNewFingerprintOnce) {
  setenv("SKARVELO_TEXT_TRACE", "", 1);  // set at all
  SubtitlesResetForTests();
  IntroTextInit();
  testing::internal::CaptureStderr();
  Hold(2);
  Bg3Text(ppu.get(), 1, 1, 0);
  uint64_t fp = SubtitleBg3Fingerprint(ppu.get());
  Hold(3);
  std::string err = testing::internal::GetCapturedStderr();
  char want[128];
  snprintf(want, sizeof want, "[introtext] f=0 fp=%016llx\n[introtext] f=2 fp=%016llx\n",
           static_cast<unsigned long long>(kSubtitleH0), static_cast<unsigned long long>(fp));
  EXPECT_EQ(err, want);
}

}  // namespace
