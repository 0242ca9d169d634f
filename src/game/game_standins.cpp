// Bodies of the game layer's stand-ins (see game_standins.h).
#include "game/game_standins.h"

// ---------------------------------------------------------------------------
// Subtitles and intro text
// ---------------------------------------------------------------------------
void IntroTextInit() {}
void IntroTextAfterFrame() {}
void SubtitlesInit() {}
void SubtitlesAfterFrame() {}
