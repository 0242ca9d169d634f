// Bodies of the game layer's stand-ins (see game_standins.h).
#include "game/game_standins.h"

// ---------------------------------------------------------------------------
// Subtitles, voices, intro text, translation table
// ---------------------------------------------------------------------------
void IntroTextInit() {}
void IntroTextAfterFrame() {}
void SubtitlesInit() {}
void SubtitlesAfterFrame() {}
void VoicesAfterFrame() {}
int snes_text_xlate_init_c(const char *, const char *) { return 0; }
void snes_text_xlate_on_frame_c() {}
const char *snes_text_xlate_last_error_c() { return "the translation-table engine is not part of this build yet"; }
