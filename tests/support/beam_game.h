// A game table as this game fills it for the beam frame driver: the driver
// in the run-frame and draw slots, its snapshot extension and its reset.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "machine/audio_sync.h"
#include "machine/frame_driver.h"
#include "machine/frame_driver_state.h"
#include "machine/rtl.h"
#include "machine/snes.h"
#include "support/test_support.h"

namespace skvtest {

inline RtlGameInfo BeamGameTable(const char *title, void (*init)()) {
  RtlGameInfo g{};
  g.title = title;
  g.init = init;
  g.run_frame = snes_beam_frame_driver_run_frame;
  g.draw_ppu_frame = snes_beam_frame_driver_draw_ppu_frame;
  g.save_prefix = "save";
  g.snapshot_save = snes_beam_frame_driver_state_save;
  g.snapshot_load = snes_beam_frame_driver_state_load;
  g.snapshot_loaded = snes_beam_frame_driver_state_loaded;
  g.reset_hook_a = snes_beam_frame_driver_reset;
  g.reset_hook_b = snes_beam_frame_driver_reset;
  g.snapshot_identity = snes_beam_frame_driver_state_identity;
  g.load_preflight = snes_beam_frame_driver_state_preflight;
  return g;
}

// A test with the table registered and one of our ROMs read; the machine
// is freed and the table dropped afterwards.
class BeamGameTest : public ::testing::Test {
 protected:
  void UseBeamGame(const char *title, void (*init)(), const char *rom) {
    game_ = BeamGameTable(title, init);
    RtlRegisterGame(&game_);
    image_ = LoadRom(rom);
    ASSERT_FALSE(image_.empty());
  }
  void TearDown() override {
    snes_beam_frame_driver_reset();
    snes_free(g_snes);
    g_snes = nullptr;
    RtlRegisterGame(nullptr);
    RtlApuUseMasterClock(false, 0);
  }
  RtlGameInfo game_{};
  std::vector<uint8_t> image_;
};

}  // namespace skvtest
