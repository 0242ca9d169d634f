// The game's own data tables that the program does not ship (they are data
// of the cartridge's game): taken from the optional game-data file named at
// configure time (-DSKV_GAME_DATA_FILE=path), empty without one.  The file
// is a C++ fragment defining each table it supplies as a brace list, e.g.
//   #define SKV_VOICE_CLIP_OFFSETS { 1617855, 1667267, ... }
// Tests put their own fixtures in place through the injection functions.
#pragma once

#include <cstdint>

struct GameDataU32Table {
  const uint32_t *values;  // null when the table is empty
  uint32_t count;
};

// Byte offsets of the voice clips in the ROM image, clip n at entry n - 1.
GameDataU32Table GameDataVoiceClipOffsets();
// Replaces the table (the values must outlive their use); a null pointer
// puts the built-in table back.
void GameDataInjectVoiceClipOffsets(const uint32_t *values, uint32_t count);
