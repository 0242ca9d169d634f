// Joypads and pad state: the two controller ports with up to eight pads (a
// standard pad or a multitap on each port), the serial reads of $4016/$4017,
// the auto read that the beam starts at V-blank ($4218-$421F), and the
// runtime's reset of the running game.
//
// Button word (12 bits, in the order the pad shifts them out): bit 0 B, 1 Y,
// 2 Select, 3 Start, 4 Up, 5 Down, 6 Left, 7 Right, 8 A, 9 X, 10 L, 11 R.
// The auto-read registers present it bit-reversed over 16 bits, so $4219
// bit 7 is B.
#pragma once

#include <cstddef>
#include <cstdint>

struct Snes;
struct SaveLoadInfo;

// 58 bytes in snapshots, little-endian, in this field order.
struct JoypadState {
  uint16_t pads[8];       // current button words of pads 1-8
  uint8_t connected[8];   // pad connected flags
  uint8_t multitap[2];    // multitap on port 1, port 2
  uint8_t iobit[2];       // $4201 bit 6 (port 1) and bit 7 (port 2)
  uint16_t latched[8];    // words latched by the strobe or the auto read
  uint8_t bitIndex[4];    // serial positions: port 1 [0], [1]; port 2 [2], [3]
  uint16_t autoRead[4];   // $4218/9, $421A/B, $421C/D, $421E/F in multitap mode
  uint8_t autoReadValid;  // an auto read has filled autoRead
  uint8_t unused;
};
enum : size_t { kJoypadStateBytes = 58 };

extern JoypadState g_jp;

// The runtime's entries (pad index 0-7, port 0 or 1; others ignored on
// writes and read as 0 / false).
void RtlSetPadState(int pad, uint16_t word);
uint16_t RtlGetPadState(int pad);
void RtlSetPadConnected(int pad, bool connected);
bool RtlGetPadConnected(int pad);
void RtlSetMultitap(int port, bool on);
bool RtlGetMultitap(int port);
int RtlPlayerCount();
// Resets the running game; bit 0 of flags keeps battery SRAM.  Under the
// audio lock the output renderer's recovery and the host's music player
// (g_spc_player) are reset.  The game's reset hook runs last (it gives no
// result, so neither does this).
void RtlReset(int flags);

// The unit's own operations behind them.
void joypad_reset_state();
void joypad_set_pad(int pad, uint16_t word);
uint16_t joypad_get_pad(int pad);
void joypad_set_connected(int pad, bool connected);
bool joypad_get_connected(int pad);
void joypad_set_multitap(int port, bool on);
bool joypad_get_multitap(int port);
int joypad_player_count();

// Register side.
void joypad_write_strobe(Snes *snes, uint8_t value);  // $4016
void joypad_write_iobit(uint8_t value);               // $4201: bits 7 and 6
uint8_t joypad_read_iobit();                          // $4213
uint8_t joypad_read_port(Snes *snes, int port, uint8_t value);  // $4016/$4017
void joypad_auto_read(Snes *snes);
uint8_t joypad_auto_read_reg_addr(Snes *snes, uint16_t address);  // $4218-$421F
uint16_t joypad_auto_read_word(uint16_t word);  // bit i to bit 15 - i

void joypad_saveload(SaveLoadInfo *sli);
const uint8_t *joypad_state_blob(size_t *size);
// Older forms kept for their callers' sake (nothing calls them).
uint8_t joypad_read_serial(Snes *snes, int port, uint8_t value);
uint8_t joypad_auto_read_reg(uint16_t word, bool high);
