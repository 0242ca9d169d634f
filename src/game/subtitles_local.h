// What the subtitle overlay's files share and nobody else touches: the
// decoding rule, the text-trace switch, the caption state and the
// line-caption steps.
#pragma once

#include <cstdint>

#include "game/subtitles.h"

// One character of a UTF-8 run starting at p (p < end), with the quote and
// dash mapping applied; returns the next position (never past end).
const char *SubtitleDecode(const char *p, const char *end, uint32_t *code);
// The glyph for a code in the current font: its own, else "?", else null.
const SubtitleGlyph *SubtitleGlyphFor(uint32_t code);
SubtitleFont *SubtitleCurrentFont();

// SKARVELO_TEXT_TRACE, set at all (read once).
int SubtitleTextTrace();
void SubtitleForgetTraceSwitch();

// BG3 text tilemap entry i (0..1023) and its tile's eight words, VRAM
// addresses wrapping at 64 KiB; 0 when the tile is blank (all words zero).
int SubtitleBg3Entry(const Ppu *ppu, uint32_t i, uint16_t *entry, uint16_t words[8]);
// Sprite n's X bit 8 from the OAM high table.
int SubtitleSpriteHighX(const Ppu *ppu, int n);

inline uint64_t SubtitleMix(uint64_t h, uint64_t v) { return (h ^ v) * 0x100000001B3ull; }

// Caption state shared by the menu and line captions.
extern int32_t s_sub_shown;
// SKARVELO_SUBTITLES: -1 unset, 0 off, 1 on; set by SubtitlesInit.
extern int32_t s_sub_force;
// Line group size; any recognised menu screen empties the group.
extern int32_t s_sub_ngroup;

// The line-caption step (display visible, no menu screen recognised).
void SubtitleLineStep(const Ppu *ppu);
// Clears a shown line caption and forgets the caption cache.
void SubtitleForgetLine();
// Forgets only the cache, so that the next line caption is drawn afresh.
void SubtitleForgetLineCache();
void SubtitleLinesResetForTests();
void SubtitleTextResetForTests();
void IntroTextResetForTests();
