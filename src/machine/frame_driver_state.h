// The beam frame driver's snapshot extension "BFS1", written right after
// the machine payload of every snapshot of a game that runs on the driver:
//   0   4  "BFS1"
//   4   4  header size, 16
//   8   4  resume PC (24-bit guest address; $00:0000 too)
//   12  4  flags: bit 0 the WAI flag, bit 1 the guest has booted and the
//          resume PC is where it goes on.  Files written before bit 1 hold
//          the WAI flag alone; their resume PC 0 means the next frame
//          boots, and any other is where the guest goes on.
//   16     the execution state (exec_residue.h): 18,620 bytes, 18,628 or
//          18,636 with a Cx4 or DSP-1 clock; files written with an older
//          record hold 18,612-18,628 (version 8) or 18,580-18,596 (version 6)
//   then   the picture unit's raster state "PJR2"
// These are the game table's snapshot slots (identity, load preflight,
// extension save and load, post-load hook).
#pragma once

#include <cstdint>

struct SaveLoadInfo;

const char *snes_beam_frame_driver_state_identity();  // "beam-frame-state-v1"
// The whole extension checked in the payload before anything changes: the
// version-12 machine size, the header, the execution state and the raster
// state.
bool snes_beam_frame_driver_state_preflight(const uint8_t *payload, uint64_t size);
// The CPU master clock the extension (of a payload that passed the
// preflight) installs: the game table's loaded-machine-clock slot.
bool snes_beam_frame_driver_state_machine_clock(const uint8_t *extension, uint64_t size, uint64_t *clock);
// A raster state that cannot be saved (mid-replay, overflowed field) fails
// the stream.
void snes_beam_frame_driver_state_save(SaveLoadInfo *sli);
// Reads and checks the extension; the execution state waits for the
// post-load hook.  Any failure fails the stream.
void snes_beam_frame_driver_state_load(SaveLoadInfo *sli, int version);
void snes_beam_frame_driver_state_loaded(int version);
