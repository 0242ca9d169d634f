// A game table as this game fills it for the beam frame driver: the driver
// in the run-frame and draw slots, its snapshot extension and its reset.
#pragma once

#include "machine/frame_driver.h"
#include "machine/frame_driver_state.h"
#include "machine/rtl.h"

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

}  // namespace skvtest
