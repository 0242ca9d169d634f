// The game's own code addresses that the interpreter bridge's wait-loop fast
// paths and diagnostics know.  They are facts about this game's ROM, kept in
// one table so that nothing else in the bridge names a game address.
#pragma once

#include <cstdint>

// A wait loop "LDA dp; BEQ back" that spins on a direct-page flag byte until
// the timer IRQ handler sets it.
struct GameFlagWaitLoop {
  uint8_t bank;          // program bank the loop runs in
  uint16_t lda_pc;       // LDA dp
  uint16_t beq_pc;       // BEQ back to lda_pc
  uint16_t exit_pc;      // fall-through of the BEQ
  uint8_t flag_dp;       // the flag's direct-page offset (D = $0000)
  uint8_t code[4];       // the loop's bytes, checked once before first use
  uint16_t irq_line;     // the V-IRQ line whose handler sets the flag
};

enum { kGameVblankPolls = 22 };

struct BridgeGameSites {
  GameFlagWaitLoop flag_wait;
  // PCs (24-bit, sorted) of loops that poll $4212 until V-blank begins or ends.
  uint32_t vblank_polls[kGameVblankPolls];
  // Range of PCs the "[c2w]" watch reports.
  uint32_t watch_lo, watch_hi;
  // Program banks the game never executes from through the interpreter: an
  // interpreted step there means a corrupted control transfer.
  uint8_t bad_pb_ranges[2][2];
};

extern const BridgeGameSites kBridgeGameSites;

// Whether pc24 is one of the V-blank polling loops.
bool game_sites_is_vblank_poll(uint32_t pc24);
