// The beam driver's drawing refuses a field whose recorded history is
// incomplete (never recorded, or too many events for the record): it says
// so, sets the failure flag and leaves the host's picture untouched, and
// draws again once a complete field has been recorded; a field with HDMA
// on all eight channels of every line draws.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "machine/audio_sync.h"
#include "machine/frame_driver.h"
#include "machine/io_regs.h"
#include "machine/rtl.h"
#include "machine/snes.h"
#include "ppu/ppu.h"
#include "support/test_support.h"

namespace {

const char kRefusal[] = "[snes] incomplete beam picture history; refusing a stale field\n";

void GameInit() { RtlApuUseMasterClock(true, 0); }

// More events than the raster record holds for one field, on top of the
// frame the beam driver runs.
void FloodedFrame() {
  for (int i = 0; i <= 65536; i++) ppu_rasterRecord(0x2100, 10, 0x0F);
  snes_beam_frame_driver_run_frame();
}

class BeamDraw : public ::testing::Test {
 protected:
  RtlGameInfo table{};
  std::vector<uint8_t> image;
  std::vector<uint32_t> px = std::vector<uint32_t>(256 * 224);
  void SetUp() override {
    table.title = "beamdraw";
    table.init = GameInit;
    table.run_frame = snes_beam_frame_driver_run_frame;
    RtlRegisterGame(&table);
    Boot("frame_nmi");
  }
  void Boot(const char *rom) {
    if (g_snes) snes_free(g_snes);
    g_snes = nullptr;
    image = skvtest::LoadRom(rom);
    snes_beam_frame_driver_reset();
    ASSERT_NE(SnesInit(image.data(), image.size()), nullptr);
    g_fail = 0;
  }
  void TearDown() override {
    snes_beam_frame_driver_reset();
    snes_free(g_snes);
    g_snes = nullptr;
    g_fail = 0;
    RtlRegisterGame(nullptr);
    RtlApuUseMasterClock(false, 0);
  }
  // Draws into a surface filled with a marker; returns what was printed.
  std::string Draw() {
    std::fill(px.begin(), px.end(), 0x12345678u);
    PpuBeginDrawing(g_snes->ppu, px.data(), 256 * 4, kPpuRenderFast);
    testing::internal::CaptureStderr();
    snes_beam_frame_driver_draw_ppu_frame();
    return testing::internal::GetCapturedStderr();
  }
  bool Untouched() const {
    return std::all_of(px.begin(), px.end(), [](uint32_t p) { return p == 0x12345678u; });
  }
};

}  // namespace

TEST_F(BeamDraw, IncompleteHistoryIsRefusedAndTheNextCompleteFieldDraws) {
  struct Step {
    const char *what;
    void (*frame)();  // null: no frame before the draw
    bool refused;
  } steps[] = {
      {"nothing recorded since the start", nullptr, true},
      {"a complete field", snes_beam_frame_driver_run_frame, false},
      {"a field that overflowed its record", FloodedFrame, true},
      {"the next complete field", snes_beam_frame_driver_run_frame, false},
  };
  for (const Step &s : steps) {
    SCOPED_TRACE(s.what);
    if (s.frame) {
      table.run_frame = s.frame;
      RtlRunFrame(0);
    }
    g_fail = 0;
    std::string err = Draw();
    EXPECT_EQ(err, s.refused ? kRefusal : "");
    EXPECT_EQ(g_fail, s.refused ? 1 : 0);
    EXPECT_EQ(Untouched(), s.refused) << "a refused field leaves the picture as it was";
  }
}

// All eight channels of HDMA on every visible line, the heaviest load a
// program can set: the guest still runs between the transfers and every
// field draws, the backdrop colour all over the picture.
TEST_F(BeamDraw, EightHdmaChannelsOnEveryLineStillDraw) {
  table.title = "hdmamax";
  Boot("hdma_max");
  uint16_t loops_before = 0;
  for (int f = 0; f < 10; f++) {
    RtlRunFrame(0);
    std::string err = Draw();
    if (f < 2) continue;  // the first fields are set up
    EXPECT_EQ(err.find(kRefusal), std::string::npos) << f;
    EXPECT_EQ(g_fail, 0) << f;
    EXPECT_EQ(px[100 * 256 + 128], px[0]) << f;
    EXPECT_NE(px[0], 0x12345678u) << f;
    uint16_t loops = uint16_t(g_ram[0x0F12] | g_ram[0x0F13] << 8);
    EXPECT_NE(loops, loops_before) << f;
    loops_before = loops;
  }
  skvtest::RomResult r = skvtest::ReadRomResult(g_ram);
  EXPECT_EQ(r.status, skvtest::kRomPass);
  EXPECT_EQ(uint16_t(r.data[0] | r.data[1] << 8), 9);
}
