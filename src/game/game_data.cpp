// Game-data tables: the built-in copy from the configure-time file, or a
// test's fixture.
#include "game/game_data.h"

#ifdef SKV_GAME_DATA_FILE
#include SKV_GAME_DATA_FILE
#endif

namespace {

#ifdef SKV_VOICE_CLIP_OFFSETS
const uint32_t kVoiceClipOffsets[] = SKV_VOICE_CLIP_OFFSETS;
// The count 229 is written again in the table below, so this check stops the build if the
// configured list and that number drift apart.
static_assert(sizeof kVoiceClipOffsets / sizeof kVoiceClipOffsets[0] == 229,
              "the game has 229 voice clips");
const GameDataU32Table kBuiltVoiceClips = {kVoiceClipOffsets, 229};
#else
// Without configured offsets the table is null with a count of 0.
const GameDataU32Table kBuiltVoiceClips = {nullptr, 0};
#endif

GameDataU32Table s_voice_clips = kBuiltVoiceClips;

#ifdef SKV_SUBTITLE_SCREENS
const uint64_t kScreens[] = SKV_SUBTITLE_SCREENS;
static_assert(sizeof kScreens / sizeof kScreens[0] == kSubScreenCount, "ten subtitle screens");
#define SKV_SCREENS_PTR kScreens
#else
// Each of the four subtitle tables falls back to null on its own, so one can be absent while the
// others are present.
#define SKV_SCREENS_PTR nullptr
#endif
#ifdef SKV_SUBTITLE_LINES
const uint64_t kLineFingerprints[] = SKV_SUBTITLE_LINES;
static_assert(sizeof kLineFingerprints / sizeof kLineFingerprints[0] == kGameDataSubtitleLines, "43 subtitle lines");
#define SKV_LINES_PTR kLineFingerprints
#else
#define SKV_LINES_PTR nullptr
#endif
#ifdef SKV_SUBTITLE_ENDING_KEYS
const char *const kEndingKeys[] = SKV_SUBTITLE_ENDING_KEYS;
static_assert(sizeof kEndingKeys / sizeof kEndingKeys[0] == kGameDataSubtitleEndingKeys, "24 ending lines");
#define SKV_ENDING_PTR kEndingKeys
#else
#define SKV_ENDING_PTR nullptr
#endif
#ifdef SKV_SUBTITLE_OLD_LABEL
const uint8_t kOldLabel[] = SKV_SUBTITLE_OLD_LABEL;
// Elements are single bytes, so sizeof is already the count.
static_assert(sizeof kOldLabel == kGameDataSubtitleLabelBytes, "the label has ten bytes");
#define SKV_LABEL_PTR kOldLabel
#else
#define SKV_LABEL_PTR nullptr
#endif

const GameDataSubtitleTables kBuiltSubtitles = {SKV_SCREENS_PTR, SKV_LINES_PTR, SKV_ENDING_PTR, SKV_LABEL_PTR};
GameDataSubtitleTables s_subtitles = kBuiltSubtitles;

}  // namespace

// Returned by value: a table fetched before an injection keeps the earlier pointer and count.
GameDataU32Table GameDataVoiceClipOffsets() { return s_voice_clips; }

// Null restores the built-in table and ignores count. No elements are copied here, so the caller's
// array must outlive its use.
void GameDataInjectVoiceClipOffsets(const uint32_t *values, uint32_t count) {
  s_voice_clips = values ? GameDataU32Table{values, count} : kBuiltVoiceClips;
}

GameDataSubtitleTables GameDataSubtitles() { return s_subtitles; }

// Replaces all four pointers together; a null one in the fixture stays null instead of falling
// back to the built-in table.
void GameDataInjectSubtitles(const GameDataSubtitleTables *tables) {
  s_subtitles = tables ? *tables : kBuiltSubtitles;
}
