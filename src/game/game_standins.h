// Stand-ins for what the game's hooks call that does not exist yet, with
// the interfaces the hooks rely on.  Each group goes when its subsystem
// lands.

#pragma once

#include <cstdint>

#include "machine/frame_driver.h"

// ---------------------------------------------------------------------------
// Game layer: subtitles and intro text
// ---------------------------------------------------------------------------
void IntroTextInit();
void IntroTextAfterFrame();
void SubtitlesInit();
void SubtitlesAfterFrame();
