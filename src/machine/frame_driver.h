// The beam frame driver: runs one guest frame from a start of line 225 to
// the next, in master-clock slices through the interpreter bridge.  It
// delivers NMI at the frame start and timer IRQs when they come due, handles
// WAI, charges DRAM refresh and leaves the beam exactly at the frame end.
// The picture is not drawn while the guest runs: the picture unit records
// register writes per line and the driver's draw replays the field later.
//
// Between frames the driver keeps only whether the guest has booted, its
// resume PC and the WAI flag (the snapshot extension carries them).  Main
// thread only.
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
// The resume PC is any 24-bit address ($00:0000 included) once the guest
// has booted; before that it is 0 and the next frame boots.
void snes_beam_frame_driver_get_position(uint32_t *resumePc, uint8_t *waiHalted);
bool snes_beam_frame_driver_booted();
// `booted` false: the next frame boots (the resume PC is not used).
void snes_beam_frame_driver_set_position(uint32_t resumePc, uint8_t waiHalted, bool booted);
// Stopping inside a frame (for snapshots taken there): the frames that
// follow return to their caller at the first point between slices at or
// after master clock `clock` that lies before the frame end (a stop clears
// itself when taken, or by cancel_stop; the booting frame is not stopped).  The frame is then open: the next frame
// call continues it to its end, without the NMI of a frame start.  The
// open flag travels in the execution-state residue; the driver's reset
// clears both.  RtlRunFrame counts every call as a frame, so the part
// before the stop is run by calling the driver directly, and RtlRunFrame
// runs the rest.
void snes_beam_frame_driver_stop_at(uint64_t clock);
void snes_beam_frame_driver_cancel_stop();
bool snes_beam_frame_driver_frame_open();
void snes_beam_frame_driver_set_frame_open(bool open);
// Exact mode: DIDEDIRORO_BEAM_EXACT, else the audio master-clock mode.
bool snes_beam_frame_driver_exact();
void snes_beam_frame_driver_set_hooks(const SnesBeamFrameHooks *hooks);
void snes_beam_frame_driver_deadlines(uint64_t *deadline, uint64_t *hardDeadline);
// The last instruction started in the slice in progress, when there was one.
[[nodiscard]] bool snes_beam_frame_driver_last_pc(uint32_t *pc);

// This game's main-CPU patch: PEA $C2AE clears Y.  The driver's set-up gives
// it to the bridge's main-CPU interpreter (never to an SA-1 instance).
void snes_beam_frame_driver_pea_hook(void *user, Interp816 *cpu, uint16_t operand);

// ---------------------------------------------------------------------------
// The generic frame driver: a frame in coarse slices with a frame-at-once
// picture, for program variants that do not run on the beam.  Its game
// table is built at run time.
// ---------------------------------------------------------------------------

struct RtlGameInfo;

enum : uint32_t { kGenericBootPokes = 8, kGenericSlicesPerFrame = 64 };

// Bytes written through the machine's bus before the first frame, and where
// that frame starts (the reset vector unless an entry is given).
struct SnesGenericBootPoke {
  uint32_t address;  // 24-bit
  uint8_t value;
};
struct SnesGenericBootPolicy {
  SnesGenericBootPoke pokes[kGenericBootPokes];
  uint32_t count;  // pokes in use; more than 8 counts as 8
  uint32_t entry;  // 24-bit start address ($00:0000 too) when has_entry
  bool has_entry;
};

// The generic driver's game table: title = the variant name (at most 63
// characters; "variant" for null or empty), save prefix "save", and its own
// run-frame, draw and first reset hook; every other slot empty.  The table
// lives in the driver and is rebuilt by each call.
const RtlGameInfo *snes_generic_frame_driver_game_info(const char *variant);
// Stores a copy of the policy (null clears it); the reader gives the stored
// policy or null.
void snes_generic_frame_driver_set_boot_policy(const SnesGenericBootPolicy *policy);
const SnesGenericBootPolicy *snes_generic_frame_driver_boot_policy();
// The next frame boots (boot policy, no NMI).
void snes_generic_frame_driver_reset();
// One frame: NMI at its start (not when booting), then up to 64 slices of
// the bridge within one frame of master clocks; a WAI without an IRQ to
// take ends it.
void snes_generic_frame_driver_run_frame();
// The whole picture from the picture unit's live state: HDMA stepped line
// by line, the V-timer IRQ's handler run on its line, lines 0..224 drawn.
void snes_generic_frame_driver_draw_ppu_frame();
