/*
 * Holds the filled-in table of game addresses and a binary search over its polling-loop list,
 * which finds an address only while that list stays in ascending order.
 */
#include "cpu/game_sites.h"

const BridgeGameSites kBridgeGameSites = {
    {0xC0, 0x84B2, 0x84B4, 0x84B6, 0xD9, {0xA5, 0xD9, 0xF0, 0xFC}, 216},
    {0xC0849E, 0xC084A1, 0xC084A3, 0xC084A6, 0xC20B51, 0xC20B57, 0xC20B82, 0xC20B87,
     0xC2DB39, 0xC2DB3E, 0xC618D1, 0xC618D6, 0xC8F40F, 0xC8F414, 0xC8F425, 0xC8F42A,
     0xCA6D13, 0xCA6D18, 0xCC0538, 0xCC053D, 0xCC054E, 0xCC0553},
    0xC2FC40,
    0xC2FF00,
    {{0x40, 0x7D}, {0xC0, 0xFF}},
};

bool game_sites_is_vblank_poll(uint32_t pc24) {
  const uint32_t *p = kBridgeGameSites.vblank_polls;
  // Every loop lies in a bank at or above the first one's: most PCs leave here.
  if (pc24 < p[0] || pc24 > p[kGameVblankPolls - 1]) return false;
  // Both bounds are inclusive, so each miss moves one past mid and the loop ends at lo > hi.
  int lo = 0, hi = kGameVblankPolls - 1;
  while (lo <= hi) {
    int mid = (lo + hi) / 2;
    if (p[mid] == pc24) return true;
    if (p[mid] < pc24)
      lo = mid + 1;
    else
      hi = mid - 1;
  }
  return false;
}
