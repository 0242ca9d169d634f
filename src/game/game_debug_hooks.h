// The game layer's debug hooks, called by the machine core on every WRAM
// write and by the interpreter bridge before every interpreted step.  This
// game watches nothing, so they are empty; they must stay cheap.
#pragma once

#include <cstdint>

void debug_on_wram_write_byte(uint32_t wram_offset, uint8_t old_byte, uint8_t new_byte);
void debug_on_wram_write_word(uint32_t wram_offset, uint16_t old_word, uint16_t new_word);
// Before every interpreted step, with the registers already copied to the
// CPU record (pc24 is the step's 24-bit PC); whatever it leaves there is
// what the step runs with.
void debug_on_block_enter(uint32_t pc24);
// Whether debug_on_block_enter may change the registers it is shown.  The
// bridge copies them back into the step only when it may: this game's hook
// is empty, and the copy back is then the costliest part of calling it.
inline constexpr bool kDebugBlockEnterChangesRegisters = false;
