// The beam frame driver: runs one guest frame from a start of line 225 to
// the next, in master-clock slices through the interpreter bridge.  It
// delivers NMI at the frame start and timer IRQs when they come due, handles
// WAI, charges DRAM refresh and leaves the beam exactly at the frame end.
// The picture is not drawn while the guest runs: the picture unit records
// register writes per line and the driver's draw replays the field later.
//
// Between frames the driver keeps only the resume PC and the WAI flag (the
// snapshot extension carries both).  Main thread only.
#pragma once

#include <cstdint>

struct Ppu;
struct Interp816;

// Optional observer table (nothing in this system installs one).
struct SnesBeamFrameHooks {
  void (*frame_start)(uint64_t frameEnd, bool firstFrame);
  // After an interrupt entry: whether it is the NMI, the frame end, and the
  // machine's nmiFlag at that moment.
  void (*interrupt_taken)(bool nmi, uint64_t frameEnd, bool nmiFlag);
  void (*before_nmi_slice)();
  bool (*nmi_veto)(uint64_t frameEnd);  // true skips this frame's NMI
  int (*slice_done)();                  // non-zero: the slice does not count towards the limit
};

enum : uint32_t {
  kBeamSliceLimit = 1024,        // counted slices per frame
  kBeamPollSliceLimit = 200000,  // one-instruction polling slices per frame
  kBeamSoftEndClocks = 12,       // the loop runs until E + 12
  kBeamResetClock = 186,         // first-frame idle before the reset vector
};

void snes_beam_frame_driver_run_frame();
void snes_beam_frame_driver_draw_ppu_frame();
void snes_beam_frame_driver_draw_ppu_frame_observed(void (*after_line)(Ppu *ppu, int line, void *user), void *user);
// The next frame boots from the reset vector (the game's reset hook calls it).
void snes_beam_frame_driver_reset();
void snes_beam_frame_driver_get_position(uint32_t *resumePc, uint8_t *waiHalted);
void snes_beam_frame_driver_set_position(uint32_t resumePc, uint8_t waiHalted);
// Stopping inside a frame (for snapshots taken there): the frames that
// follow return to their caller at the first point between slices at or
// after master clock `clock` that lies before the frame end (0: never; a
// stop clears itself when taken; the booting frame is not stopped).  The frame is then open: the next frame
// call continues it to its end, without the NMI of a frame start.  The
// open flag travels in the execution-state residue; the driver's reset
// clears both.  RtlRunFrame counts every call as a frame, so the part
// before the stop is run by calling the driver directly, and RtlRunFrame
// runs the rest.
void snes_beam_frame_driver_stop_at(uint64_t clock);
bool snes_beam_frame_driver_frame_open();
void snes_beam_frame_driver_set_frame_open(bool open);
// Exact mode: DIDEDIRORO_BEAM_EXACT, else the audio master-clock mode.
bool snes_beam_frame_driver_exact();
void snes_beam_frame_driver_set_hooks(const SnesBeamFrameHooks *hooks);
void snes_beam_frame_driver_deadlines(uint64_t *deadline, uint64_t *hardDeadline);
uint32_t snes_beam_frame_driver_last_pc();

// This game's main-CPU patch: PEA $C2AE clears Y.  The driver's set-up gives
// it to the bridge's main-CPU interpreter (never to an SA-1 instance).
void snes_beam_frame_driver_pea_hook(void *user, Interp816 *cpu, uint16_t operand);
