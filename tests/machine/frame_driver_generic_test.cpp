// The generic frame driver: its game table and boot policy, frames that end
// in WAI, and its frame-at-once picture (HDMA stepped per line, the V-timer
// IRQ run on its line), which must match the beam driver's recorded picture
// wherever nothing changes in the middle of a line.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "cpu/cpu_state.h"
#include "machine/audio_sync.h"
#include "machine/frame_driver.h"
#include "machine/rtl.h"
#include "machine/snes.h"
#include "ppu/ppu.h"
#include "cpu/dispatch.h"
#include "cpu/guest_stack.h"
#include "support/hang_helpers.h"
#include "support/test_support.h"

namespace {

using Picture = std::vector<uint32_t>;

void BeamGameInit() { RtlApuUseMasterClock(true, 0); }

class GenericDriver : public ::testing::Test {
 protected:
  void TearDown() override {
    snes_generic_frame_driver_set_boot_policy(nullptr);
    snes_generic_frame_driver_reset();
    snes_beam_frame_driver_reset();
    snes_free(g_snes);
    g_snes = nullptr;
    RtlRegisterGame(nullptr);
    RtlApuUseMasterClock(false, 0);
  }
  void Boot(const RtlGameInfo *game, const char *rom) {
    snes_free(g_snes);
    g_snes = nullptr;
    snes_generic_frame_driver_reset();
    snes_beam_frame_driver_reset();
    RtlRegisterGame(game);
    image_ = skvtest::LoadRom(rom);
    ASSERT_NE(SnesInit(image_.data(), image_.size()), nullptr);
  }
  // Runs frames the way the host does, drawing after each; the last
  // frame's picture.
  Picture Frames(int n) {
    Picture px(256 * 224, 0);
    for (int f = 0; f < n; f++) {
      RtlRunFrame(0);
      PpuBeginDrawing(g_snes->ppu, px.data(), 256 * 4, kPpuRenderFast);
      g_rtl_game_info->draw_ppu_frame();
    }
    return px;
  }
  uint8_t Data(uint32_t offset) const { return g_ram[skvtest::kRomResultBase + 0x10 + offset]; }
  std::vector<uint8_t> image_;
};

TEST_F(GenericDriver, GameTableNamesTheVariantAndFillsOnlyItsOwnSlots) {
  const RtlGameInfo *g = snes_generic_frame_driver_game_info(nullptr);
  ASSERT_NE(g, nullptr);
  EXPECT_STREQ(g->title, "variant");
  EXPECT_STREQ(g->save_prefix, "save");
  EXPECT_EQ(g->run_frame, snes_generic_frame_driver_run_frame);
  EXPECT_EQ(g->draw_ppu_frame, snes_generic_frame_driver_draw_ppu_frame);
  EXPECT_EQ(g->reset_hook_a, snes_generic_frame_driver_reset);
  EXPECT_EQ(g->reset_hook_b, nullptr);  // RtlReset never calls this driver
  EXPECT_EQ(g->init, nullptr);
  EXPECT_EQ(g->snapshot_save, nullptr);
  EXPECT_EQ(g->snapshot_identity, nullptr);
  EXPECT_EQ(g->pre_frame, nullptr);
  EXPECT_EQ(g->post_frame, nullptr);
  std::string longName(100, 'x');
  g = snes_generic_frame_driver_game_info(longName.c_str());
  EXPECT_EQ(std::string(g->title), std::string(63, 'x'));
  EXPECT_STREQ(snes_generic_frame_driver_game_info("beta")->title, "beta");
}

TEST_F(GenericDriver, BootPolicyPokesAndEntersBeforeTheFirstFrameOnly) {
  EXPECT_EQ(snes_generic_frame_driver_boot_policy(), nullptr);
  SnesGenericBootPolicy p{};
  p.pokes[0] = {0x7E1000, 0xAB};
  p.pokes[1] = {0x001001, 0xCD};  // the WRAM mirror of bank 0
  p.count = 12;                   // more than there are: counts as 8
  p.entry = 0x008003;
  p.has_entry = true;
  snes_generic_frame_driver_set_boot_policy(&p);
  ASSERT_NE(snes_generic_frame_driver_boot_policy(), nullptr);
  EXPECT_EQ(snes_generic_frame_driver_boot_policy()->count, 8u);
  p.count = 2;
  snes_generic_frame_driver_set_boot_policy(&p);

  Boot(snes_generic_frame_driver_game_info("policy"), "generic_picture");
  testing::internal::CaptureStderr();
  RtlRunFrame(0);
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("[frame-driver] boot policy: 2 poke(s), entry $008003\n"), std::string::npos) << err;
  EXPECT_EQ(g_ram[0x1000], 0xAB);
  EXPECT_EQ(g_ram[0x1001], 0xCD);
  EXPECT_EQ(Data(0), 0xA5);  // the second entry ran, not the reset code
  EXPECT_FALSE(skvtest::ReadRomResult(g_ram).signature);

  // Later frames neither poke nor boot again.
  g_ram[0x1000] = 0;
  testing::internal::CaptureStderr();
  RtlRunFrame(0);
  err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(err.find("boot policy"), std::string::npos);
  EXPECT_EQ(g_ram[0x1000], 0);

  snes_generic_frame_driver_set_boot_policy(nullptr);
  EXPECT_EQ(snes_generic_frame_driver_boot_policy(), nullptr);
}

// The boot entry is any address: $00:0000, the low mirror of work RAM,
// runs the code the pokes put there (a counter loop), not the reset code,
// and the frames after go on in it.
TEST_F(GenericDriver, ABootEntryAtZeroRunsThere) {
  SnesGenericBootPolicy p{};
  const uint8_t loop[] = {0xEE, 0x00, 0x10, 0x80, 0xFB};  // INC $1000 / BRA back
  for (uint32_t i = 0; i < sizeof loop; i++) p.pokes[i] = {i, loop[i]};
  p.count = sizeof loop;
  p.entry = 0x000000;
  p.has_entry = true;
  snes_generic_frame_driver_set_boot_policy(&p);
  Boot(snes_generic_frame_driver_game_info("zero"), "generic_picture");
  testing::internal::CaptureStderr();
  RtlRunFrame(0);
  EXPECT_NE(testing::internal::GetCapturedStderr().find("entry $000000"), std::string::npos);
  const uint8_t first = g_ram[0x1000];
  RtlRunFrame(0);
  EXPECT_NE(first, 0);
  EXPECT_NE(g_ram[0x1000], first);
  EXPECT_FALSE(skvtest::ReadRomResult(g_ram).signature);  // the reset code never ran
  snes_generic_frame_driver_set_boot_policy(nullptr);
}

TEST_F(GenericDriver, FramesTakeTheNmiAtTheirStartAndEndInWai) {
  Boot(snes_generic_frame_driver_game_info("frames"), "generic_picture");
  testing::internal::CaptureStderr();
  RtlRunFrame(0);  // no policy: the reset vector, silently
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  ASSERT_EQ(skvtest::ReadRomResult(g_ram).status, skvtest::kRomPass);
  for (int f = 1; f <= 5; f++) {
    uint64_t before = g_cpu.master_clock;
    RtlRunFrame(0);
    EXPECT_EQ(Data(2), f);
    // The guest waits again soon after its NMI: the frame ends there, far
    // short of a frame of master clocks.
    EXPECT_LT(g_cpu.master_clock - before, uint64_t(kFrameClocks));
    EXPECT_EQ(g_snes->nmiFlag, 0);
  }
}

// A frame hung in the main code or in the NMI handler is abandoned by the
// watchdog with the hooks and flags it installed put back, and the guest
// goes on where it hung: once the hang is gone, every return address and
// interrupt frame it left is unwound and the game counts its NMIs again.
TEST_F(GenericDriver, HungFramesResumeWhereTheyHung) {
  static const DispatchEntry kTable[] = {
      {0x008100, {skvtest::HangForever, skvtest::HangForever, skvtest::HangForever, skvtest::HangForever}, 0}};
  static InterpBridgePcHook *const kPrior = [](uint32_t, bool, bool) {};
  for (uint8_t mode : {1, 2}) {
    SCOPED_TRACE(mode == 1 ? "main code" : "NMI handler");
    Boot(snes_generic_frame_driver_game_info("hang"), "frame_watchdog");
    RtlRunFrame(0);  // the booting frame
    const uint16_t stack = g_cpu.S;
    cpu_select_program(kTable, 1, nullptr, 0);
    g_ram[0x0F80] = mode;
    g_interp_bridge_pc_hook = kPrior;
    WatchdogSetTimeoutMs(100);
    WatchdogSetClockForTest(skvtest::FastWatchdogClock);
    int trips = 0;
    for (int f = 0; f < 4; f++) {
      testing::internal::CaptureStderr();
      RtlRunFrame(0);
      testing::internal::GetCapturedStderr();
      trips += g_watchdog_tripped;
      EXPECT_EQ(g_interp_bridge_pc_hook, kPrior) << f;
      EXPECT_EQ(g_snes->nmiFlag, 0) << f;
    }
    EXPECT_GE(trips, 2);
    g_ram[0x0F80] = 0;
    cpu_select_interpreted_program();
    for (int f = 0; f < 8; f++) RtlRunFrame(0);
    EXPECT_EQ(g_watchdog_tripped, 0);
    EXPECT_EQ(g_cpu.S, stack) << "nothing the hung frames pushed is left on the stack";
    uint16_t nmis = uint16_t(Data(0) | Data(1) << 8);
    RtlRunFrame(0);
    EXPECT_EQ(uint16_t(Data(0) | Data(1) << 8), uint16_t(nmis + 1));
    WatchdogSetTimeoutMs(0);
    WatchdogSetClockForTest(nullptr);
    g_interp_bridge_pc_hook = nullptr;
  }
}

TEST_F(GenericDriver, PictureMatchesTheBeamDriversWithoutMidLineEffects) {
  RtlGameInfo beam{};
  beam.title = "beam";
  beam.init = BeamGameInit;
  beam.run_frame = snes_beam_frame_driver_run_frame;
  beam.draw_ppu_frame = snes_beam_frame_driver_draw_ppu_frame;
  beam.reset_hook_a = snes_beam_frame_driver_reset;
  Boot(&beam, "generic_picture");
  Picture want = Frames(6);
  RtlApuUseMasterClock(false, 0);

  Boot(snes_generic_frame_driver_game_info("picture"), "generic_picture");
  Picture got = Frames(6);
  std::set<uint32_t> colours(want.begin(), want.end());
  EXPECT_GE(colours.size(), 8u);  // the HDMA tables show
  for (int row = 0; row < 224; row++) {
    ASSERT_EQ(std::vector<uint32_t>(got.begin() + row * 256, got.begin() + row * 256 + 256),
              std::vector<uint32_t>(want.begin() + row * 256, want.begin() + row * 256 + 256))
        << "row " << row;
  }
}

TEST_F(GenericDriver, VTimerIrqRunsOnItsLineWithTheIrqFlagRaised) {
  SnesGenericBootPolicy p{};
  p.pokes[0] = {0x7E0F80, 1};  // CFG: the V-IRQ at line 100 instead of the colour table
  p.count = 1;
  snes_generic_frame_driver_set_boot_policy(&p);
  Boot(snes_generic_frame_driver_game_info("irq"), "generic_picture");
  testing::internal::CaptureStderr();
  Picture px = Frames(3);
  testing::internal::GetCapturedStderr();
  EXPECT_EQ(Data(1) & 0x80, 0x80);  // $4211 read the flag raised around the handler
  EXPECT_EQ(g_snes->irqFlag, 0);
  // The handler's white shows from the line after the IRQ's (row r of the
  // surface is line r + 1).
  uint32_t base = px[0], white = px[223 * 256];
  EXPECT_NE(base, white);
  for (int row = 0; row < 224; row++) {
    ASSERT_EQ(px[row * 256 + 128], row + 1 <= 100 ? base : white) << "row " << row;
  }
}

}  // namespace
