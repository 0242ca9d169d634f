// Voice-clip detector.
#include "game/voices.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "game/game_data.h"
#include "machine/cart.h"
#include "machine/rtl.h"
#include "machine/snes.h"

namespace {

constexpr uint32_t kWindowStart = 0xD700;  // audio RAM
constexpr uint32_t kWindowBytes = 36;

uint8_t s_last_window[kWindowBytes];  // as last examined; zero at start
int s_clip;
int s_trace = -1;  // -1 = not read yet

}  // namespace

void VoicesAfterFrame() {
  if (!g_snes || !g_snes->apu || !g_snes->cart || !g_snes->cart->rom) return;
  const uint8_t *window = g_snes->apu->ram + kWindowStart;
  // Unchanged since the last look: nothing to do (so a silent, all-zero
  // window at start-up is never scanned).
  if (memcmp(window, s_last_window, kWindowBytes) == 0) return;
  memcpy(s_last_window, window, kWindowBytes);
  const Cart *cart = g_snes->cart;
  GameDataU32Table clips = GameDataVoiceClipOffsets();
  for (uint32_t i = 0; i < clips.count; i++) {
    uint64_t at = clips.values[i];
    if (at + kWindowBytes > cart->romSize) continue;  // a short ROM lacks this clip
    if (memcmp(cart->rom + at, window, kWindowBytes) != 0) continue;
    int clip = int(i) + 1;
    if (s_trace < 0) s_trace = getenv("SKARVELO_VOICE_TRACE") ? 1 : 0;
    if (clip != s_clip && s_trace) fprintf(stderr, "[voice] f=%d clip=%03d\n", int(snes_frame_counter), clip);
    s_clip = clip;
    return;
  }
}

int VoiceCurrentClip() { return s_clip; }

void VoiceResetForTests() {
  memset(s_last_window, 0, sizeof s_last_window);
  s_clip = 0;
  s_trace = -1;
}
