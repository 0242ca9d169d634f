// Game-data tables: the built-in copy from the configure-time file, or a
// test's fixture.
#include "game/game_data.h"

#ifdef SKV_GAME_DATA_FILE
#include SKV_GAME_DATA_FILE
#endif

namespace {

#ifdef SKV_VOICE_CLIP_OFFSETS
const uint32_t kVoiceClipOffsets[] = SKV_VOICE_CLIP_OFFSETS;
static_assert(sizeof kVoiceClipOffsets / sizeof kVoiceClipOffsets[0] == 229,
              "the game has 229 voice clips");
const GameDataU32Table kBuiltVoiceClips = {kVoiceClipOffsets, 229};
#else
const GameDataU32Table kBuiltVoiceClips = {nullptr, 0};
#endif

GameDataU32Table s_voice_clips = kBuiltVoiceClips;

}  // namespace

GameDataU32Table GameDataVoiceClipOffsets() { return s_voice_clips; }

void GameDataInjectVoiceClipOffsets(const uint32_t *values, uint32_t count) {
  s_voice_clips = values ? GameDataU32Table{values, count} : kBuiltVoiceClips;
}
