// What the picture unit asks of the machine that owns `g_ppu`: the beam at
// the access being served and the H/V counter latch enable.  The machine
// core answers (machine/snes.cpp); with no machine the beam reads as line 0,
// position 0, and the latch as enabled (its reset value).
#pragma once

#include <cstdint>

struct Ppu;
extern Ppu *g_ppu;

int ppu_machine_vline();          // V line 0-261
int ppu_machine_hpos();           // master clocks into the line
bool ppu_machine_latch_enable();  // last $4201 bit 7

// The H dot at a position `h` in master clocks into a line.  Dots are 4
// clocks, but two of a normal line are 6 (dot 323 from 1,292 and dot 327
// from 1,310), so the dot never steps back inside either of them; the short
// line has no long dots.  The H/V latch and the render-time OAM read share
// this one rule.
inline unsigned ppu_machine_dot_at(int h, bool shortLine) {
  if (shortLine || h <= 1292) return unsigned(h) / 4;
  if (h < 1298) return 323;
  if (h < 1310) return unsigned(h - 2) / 4;
  if (h < 1316) return 327;
  return unsigned(h) / 4 - 1;
}
