// Stand-ins for what the game's hooks call that does not exist yet, with
// the interfaces the hooks rely on.  Each group goes when its subsystem
// lands.
//
// The beam frame driver's snapshot extension (execution-state residue) is
// not built yet: these keep no state, under their own identity
// ("beam-frame-standin"), so no snapshot claims to resume mid-frame.
#pragma once

#include <cstdint>

#include "runtime/frame_driver.h"

struct SaveLoadInfo;

// ---------------------------------------------------------------------------
// Runtime: beam frame driver
// ---------------------------------------------------------------------------
void snes_beam_frame_driver_state_save(SaveLoadInfo *sli);
void snes_beam_frame_driver_state_load(SaveLoadInfo *sli, int version);
void snes_beam_frame_driver_state_loaded(int version);
const char *snes_beam_frame_driver_state_identity();
bool snes_beam_frame_driver_state_preflight(const uint8_t *payload, uint64_t size);

// ---------------------------------------------------------------------------
// Game layer: subtitles, voices, intro text, translation table
// ---------------------------------------------------------------------------
void IntroTextInit();
void IntroTextAfterFrame();
void SubtitlesInit();
void SubtitlesAfterFrame();
void VoicesAfterFrame();
// 1 when the table at path loaded for the language; 0 with a reason.
int snes_text_xlate_init_c(const char *path, const char *language);
void snes_text_xlate_on_frame_c();
const char *snes_text_xlate_last_error_c();
