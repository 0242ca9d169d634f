// A SuperFX ROM of ours on the whole machine with the beam frame driver:
// the main CPU starts a GSU job that draws a pattern, takes the GSU's IRQ,
// copies the bitmap into VRAM and shows it.  The picture is checked against
// the pattern and a golden CRC (a PNG through headless capture on a
// mismatch), the register checks in the result block, the job log as the
// state dump writes it, and a snapshot taken mid-job that runs on exactly
// like the straight run.
#include <gtest/gtest.h>

#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "coproc/superfx.h"
#include "diagnostics/headless_capture.h"
#include "diagnostics/state_dump.h"
#include "host/host_args.h"
#include "machine/audio_sync.h"
#include "machine/cart.h"
#include "machine/frame_driver.h"
#include "machine/rtl.h"
#include "machine/snapshot.h"
#include "machine/snes.h"
#include "ppu/ppu.h"
#include "support/machine_helpers.h"
#include "support/test_support.h"
#include "util/digest.h"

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
  uint16_t Word(int at) const {
    return static_cast<uint16_t>(g_ram[skvtest::kRomResultBase + 0x10 + at] |
                                 g_ram[skvtest::kRomResultBase + 0x11 + at] << 8);
  }
  Bytes Sram() const { return Bytes(g_snes->cart->sram, g_snes->cart->sram + g_snes->cart->sramSize); }
};

// Writes the picture as frame 0 of a headless capture into superfx_golden/.
void WritePng(const std::vector<uint32_t> &px) {
  HeadlessCapture_ResetForTests();
  SnesHostArgs args{};
  args.capture_out = "superfx_golden";
  args.capture_from = args.capture_to = args.exit_at_frame = -1;
  args.capture_every = 1;
  args.capture_width = 768;
  args.capture_height = 672;
  if (HeadlessCapture_Configure(&args)) HeadlessCapture_Present(px.data(), 256 * 4, 256, 224, 0, 0, 0, 0, 0);
  HeadlessCapture_Finish();
  HeadlessCapture_ResetForTests();
}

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

  uint32_t crc = crc32_compute(px.data(), px.size() * 4);
  if (crc != kGoldenCrc) WritePng(px);
  EXPECT_EQ(crc, kGoldenCrc) << std::hex << "picture differs; see superfx_golden/frame_000000.png";

  // The state dump's job log: one line per job, the drawing job and then
  // the marking one, both finished.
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
