// Stand-ins for what the game's hooks call that does not exist yet, with
// the interfaces the hooks rely on.  Each group goes when its subsystem
// lands.

#pragma once

#include <cstdint>

#include "machine/frame_driver.h"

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
