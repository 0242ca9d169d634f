// Whole frames of our ROMs on the machine with the picture unit recorded by
// the beam, drawn afterwards from the raster log as the beam frame driver
// draws them.
#include <gtest/gtest.h>

#include "ppu/ppu.h"
#include "ppu/ppu_scene.h"
#include "machine/snes.h"
#include "machine/audio_sync.h"
#include "support/rom_runner.h"

using namespace ppuscene;
using skvtest::RomRunner;

namespace {

// Boots the ROM with the beam driving the picture unit's line jobs and the
// raster log armed, as the beam frame driver does before its first frame.
bool BootRecorded(RomRunner &r, const char *rom) {
  ppu_rasterReset();
  if (!r.BootRom(rom)) return false;
  snes_set_ppu_beam_enabled(r.snes(), true);
  ppu_rasterBeginPicture(g_ppu);
  ppu_runLineState(g_ppu, 0);
  return true;
}

bool DrawField(Picture &pic, uint32_t flags = kPpuRenderFast) {
  if (!ppu_rasterReplayReady()) return false;
  PpuBeginDrawing(g_ppu, pic.px.data(), 256 * 4, flags);
  ppu_rasterRenderBegin(g_ppu);
  for (int n = 1; n <= 224; n++) {
    ppu_rasterApplyLine(g_ppu, n - 1);
    ppu_renderRasterLine(g_ppu, n);
  }
  ppu_rasterRenderEnd(g_ppu);
  return true;
}

}  // namespace

TEST(PpuRasterRom, IrqAtLine100ChangesTheBackdropFromRow101) {
  RomRunner r;
  ASSERT_TRUE(BootRecorded(r, "raster_irq"));
  for (int f = 0; f < 3; f++) r.Frame();
  ASSERT_GE(r.Result().progress, 2) << "the timer IRQ did not run";
  Picture pic;
  ASSERT_TRUE(DrawField(pic));
  for (int row = 1; row <= 224; row++) {
    uint32_t want = Rgb(row <= 100 ? 0x001F : 0x7C00);
    ASSERT_EQ(pic.at(0, row), want) << row;
    ASSERT_EQ(pic.at(255, row), want) << row;
  }
  EXPECT_EQ(g_ppu->cgram[0], 0x001F);  // live state: the NMI's colour for the next field
  ppu_rasterReset();
}

// The demo: the same field drawn twice, by either renderer and after a
// second boot, is the same picture.
TEST(PpuRasterRom, DemoFrameIsStableAndTheRenderersAgree) {
  // The demo uploads its sound program first, which needs the audio unit
  // run in step with the ports (the mode this game's init selects).
  struct MasterClock {
    MasterClock() { RtlApuUseMasterClock(true, 0); }
    ~MasterClock() { RtlApuUseMasterClock(false, 0); }
  } masterClock;
  Picture first;
  {
    RomRunner r;
    ASSERT_TRUE(BootRecorded(r, "demo"));
    for (int f = 0; f < 20; f++) r.Frame();
    ASSERT_GT(r.Result().progress, 10);  // the NMI ran
    ASSERT_TRUE(DrawField(first));
    Picture again, perPixel;
    ASSERT_TRUE(DrawField(again));
    ASSERT_TRUE(DrawField(perPixel, 0));
    EXPECT_EQ(again.px, first.px);
    int line = 0, x = FirstDifference(first, perPixel, &line);
    EXPECT_EQ(x, -1) << "per-pixel renderer differs at " << x << "," << line;
    ppu_rasterReset();
  }
  RomRunner r;
  ASSERT_TRUE(BootRecorded(r, "demo"));
  for (int f = 0; f < 20; f++) r.Frame();
  Picture second;
  ASSERT_TRUE(DrawField(second));
  EXPECT_EQ(second.px, first.px);
  ppu_rasterReset();
}
