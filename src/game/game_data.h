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

// The subtitle overlay's screens, in the order of the screen table.
enum GameDataSubtitleScreen {
  kSubScreenContinue,
  kSubScreenMainMenu,
  kSubScreenNameEntry,
  kSubScreenSetup,
  kSubScreenStageSelect,
  kSubScreenRankingTable,
  kSubScreenRankingMenu,
  kSubScreenRecordsMenu,
  kSubScreenRecords,
  kSubScreenTitleName,
  kSubScreenCount
};
constexpr int kGameDataSubtitleLines = 43;
constexpr int kGameDataSubtitleEndingKeys = 24;  // lines 20-43
constexpr int kGameDataSubtitleLabelBytes = 10;

// Each pointer is null when the table is not known; a zero fingerprint
// never matches anything.
struct GameDataSubtitleTables {
  const uint64_t *screens;         // kSubScreenCount fingerprints
  const uint64_t *lines;           // kGameDataSubtitleLines fingerprints, table order
  const char *const *ending_keys;  // kGameDataSubtitleEndingKeys script keys
  const uint8_t *old_label;        // the ROM's label bytes before the swap
};
GameDataSubtitleTables GameDataSubtitles();
// Replaces the tables (which must outlive their use); null puts the
// built-in ones back.
void GameDataInjectSubtitles(const GameDataSubtitleTables *tables);
