// A SuperFX ROM of ours on the whole machine with the beam frame driver:
// the main CPU starts a GSU job that draws a pattern, takes the GSU's IRQ,
// copies the bitmap into VRAM and shows it.  The picture is checked against
// the pattern and a golden CRC (a PNG under canvas_failures/ on a mismatch),
// the register checks in the result block, and a snapshot taken mid-job that
// runs on exactly like the straight run.  The job log as the state dump
// writes it is the state dump's test (tests/diagnostics).
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "coproc/superfx.h"
#include "machine/audio_sync.h"
#include "machine/cart.h"
#include "machine/frame_driver.h"
#include "machine/rtl.h"
#include "machine/snapshot.h"
#include "machine/snes.h"
#include "ppu/ppu.h"
#include "support/canvas_check.h"
#include "support/machine_helpers.h"
#include "support/test_support.h"

namespace {

using Bytes = std::vector<uint8_t>;

constexpr uint32_t kGoldenCrc = 0xF3765F59;

class SuperFxRom : public mtest::BeamRomTest {
 protected:
  void SetUp() override { UseBeamGame("superfx", "superfx_draw"); }
  void Boot() {
    snes_beam_frame_driver_reset();
    snes_free(g_snes);
    g_snes = nullptr;
    ASSERT_NE(SnesInit(image_.data(), image_.size()), nullptr);
    ASSERT_NE(g_snes->cart->superfx, nullptr);
  }
  std::vector<uint32_t> Picture() {
    std::vector<uint32_t> px(256 * 224, 0);
    PpuBeginDrawing(g_snes->ppu, px.data(), 256 * 4, kPpuRenderFast);
    snes_beam_frame_driver_draw_ppu_frame();
    return px;
  }
  Bytes Sram() const { return Bytes(g_snes->cart->sram, g_snes->cart->sram + g_snes->cart->sramSize); }
};

TEST_F(SuperFxRom, JobDrawsThePatternShownThroughVram) {
  Boot();
  skvtest::RomResult r{};
  int frames = 0;
  for (; frames < 40; frames++) {
    RtlRunFrame(0);
    r = skvtest::ReadRomResult(g_ram);
    if (r.signature && r.status != skvtest::kRomRunning) break;
  }
  ASSERT_TRUE(r.signature);
  ASSERT_EQ(r.status, skvtest::kRomPass) << "check " << r.failedCheck;
  EXPECT_GT(frames, 2) << "the job should span frames at 10.7 MHz without the cache";
  RtlRunFrame(0);  // a whole field with the screen on
  std::vector<uint32_t> px = Picture();

  // Every pixel shows palette entry ((x ^ y) >> 4) of its BG row, and the
  // entries are distinct colours; below the bitmap only the backdrop.
  std::map<int, uint32_t> colourOf;
  bool consistent = true;
  for (int line = 0; line < 224 && consistent; line++) {
    int bgRow = line + 1;  // the first line of the field is not shown
    for (int x = 0; x < 256; x++) {
      int index = bgRow < 128 ? ((x ^ bgRow) >> 4) : 0;
      auto it = colourOf.emplace(index, px[line * 256 + x]).first;
      if (it->second != px[line * 256 + x]) {
        ADD_FAILURE() << "pixel " << x << "," << line << " is not colour " << index;
        consistent = false;
        break;
      }
    }
  }
  EXPECT_EQ(colourOf.size(), 16u);
  std::map<uint32_t, int> distinct;
  for (auto &e : colourOf) distinct[e.second]++;
  EXPECT_EQ(distinct.size(), 16u);

  EXPECT_TRUE(skvtest::CanvasCrcIs("superfx_draw", px.data(), 256, 224, kGoldenCrc));
}

TEST_F(SuperFxRom, SnapshotMidJobRunsOnLikeTheStraightRun) {
  constexpr int kSnapFrame = 2, kEndFrame = 12;
  Boot();
  for (int f = 0; f < kEndFrame; f++) RtlRunFrame(0);
  Bytes straightSram = Sram(), straightWram(g_ram, g_ram + kWramSize);
  std::vector<uint32_t> straightPicture = Picture();
  ASSERT_EQ(skvtest::ReadRomResult(g_ram).status, skvtest::kRomPass);

  Boot();
  for (int f = 0; f < kSnapFrame; f++) RtlRunFrame(0);
  ASSERT_TRUE(superfx_is_running(g_snes->cart->superfx)) << "the snapshot must fall inside the job";
  uint64_t n = RtlSaveSnapshotToMemory(nullptr, 0);
  Bytes snap(n);
  ASSERT_EQ(RtlSaveSnapshotToMemory(snap.data(), n), n);
  for (int f = kSnapFrame; f < kEndFrame; f++) RtlRunFrame(0);
  EXPECT_EQ(Sram(), straightSram);

  // Loaded into a fresh machine, the rest of the job runs the same.
  Boot();
  RtlRunFrame(0);
  ASSERT_TRUE(RtlLoadSnapshotFromMemory(snap.data(), snap.size()));
  ASSERT_TRUE(superfx_is_running(g_snes->cart->superfx));
  for (int f = kSnapFrame; f < kEndFrame; f++) RtlRunFrame(0);
  EXPECT_EQ(Sram(), straightSram);
  EXPECT_EQ(Bytes(g_ram, g_ram + kWramSize), straightWram);
  EXPECT_EQ(Picture(), straightPicture);
}

// The GSU's IRQ stops an interpreted slice as the CPU's own IRQ does: jobs
// that stop at once, started after delays from 1 to 106 loop passes (more
// than a scanline apart), are each taken on the first pass of the polling
// loop that follows with I clear.  A slice that ran on to its deadline
// would count several passes.
class SuperFxIrqRom : public mtest::BeamRomTest {
 protected:
  void SetUp() override { UseBeamGame("superfx", "superfx_irq_poll"); }
};

TEST_F(SuperFxIrqRom, PendingIrqIsTakenOnTheFirstPollingPass) {
  BootFresh();
  ASSERT_NE(g_snes->cart->superfx, nullptr);
  skvtest::RomResult r{};
  for (int frame = 0; frame < 10; frame++) {
    RtlRunFrame(0);
    r = skvtest::ReadRomResult(g_ram);
    if (r.signature && r.status != skvtest::kRomRunning) break;
  }
  ASSERT_EQ(r.status, skvtest::kRomPass) << "rounds done: " << r.progress;
  const std::vector<int> passes(r.data, r.data + 16);
  EXPECT_EQ(passes, std::vector<int>(16, 1));
}

}  // namespace
